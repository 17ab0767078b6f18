// Named providers of a server class: SQL texts with ":Pn" macros that the client fills,
// opened as data packets for the client's datasets, re-read on request, and the client's
// change log applied back to the provider's base table by its key. Every statement runs as
// the session's client SQL (under its policy). One list per server-class instance, used only
// on its session's thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ClientSqlPolicy;
class Tx11AdoConnection;
class Tx11ProviderList;

class Tx11ProviderItem
{
public:
    Tx11ProviderItem(Tx11ProviderList &list, const QString &name);

    QString Name() const { return m_name; }
    QString CommandText() const { return m_commandText; }
    // Sets the SQL text; it also becomes OriginalCommandText (macros included). Closes the item.
    void setCommandText(const QString &sql);
    QString OriginalCommandText() const { return m_originalCommandText; }
    QString DefaultValues() const { return m_defaultValues; }
    void setDefaultValues(const QString &values) { m_defaultValues = values; }
    bool isOpen() const { return m_open; }
    bool Busy() const { return m_busy; }

    // Closes, fills the macros from Values and opens. A failure is logged, not raised.
    void SetParams(const QString &Values);
    // Opens with the default values when the text still holds macros; throws AppError when
    // the query fails. The rows are kept as the data packet the client fetches.
    void open();
    void close();
    // Re-runs the current SQL of an open item.
    void refresh();
    // The rows of the open item as a data packet (opens it first when closed).
    QByteArray packet();
    // Applies the client's change log to the base table; answers the refused rows as a
    // packet of errors and sets *errorCount. Throws AppError when the log cannot be read.
    QByteArray applyUpdates(const QByteArray &delta, int maxErrors, int *errorCount);

private:
    void DataSetBeforeOpen();
    void runQuery();

    Tx11ProviderList &m_list;
    QString m_name;
    QString m_commandText;
    QString m_originalCommandText;
    QString m_defaultValues;
    bool m_busy = false;
    bool m_open = false;
    QByteArray m_packet;
};

class Tx11ProviderList
{
public:
    // The connection and policy are looked up at each use: a session opens its connection
    // only when a call needs it.
    using ConnectionSource = std::function<Tx11AdoConnection &()>;
    using PolicySource = std::function<std::shared_ptr<const ClientSqlPolicy>()>;

    Tx11ProviderList(ConnectionSource connection, PolicySource policy);
    ~Tx11ProviderList();

    Tx11ProviderItem &add(const QString &name, const QString &sql, const QString &defaultValues = QString());
    // Case-insensitive; nullptr when none.
    Tx11ProviderItem *find(const QString &name) const;
    int GetItemIndex(const QString &name) const;
    int count() const { return int(m_items.size()); }

    // SetParams of the first item of that name; an unknown name is only logged.
    void SetParams(const QString &Name, const QString &Values);
    // Re-queries every open item of that name.
    void Refresh(const QString &Name);

    Tx11AdoConnection &connection() const { return m_connection(); }
    std::shared_ptr<const ClientSqlPolicy> policy() const { return m_policy(); }

private:
    ConnectionSource m_connection;
    PolicySource m_policy;
    QList<Tx11ProviderItem *> m_items;
};

// True for names that a provider may carry: letters, digits and "_", not beginning with a digit.
bool IsValidProviderName(const QString &name);

// Columns that name stored files (a folder's directory, a version's file): a client's change
// log may not change them.
bool IsFileNameColumn(const QString &table, const QString &column);
