// Named providers of a server class: SQL texts with ":Pn" macros that the client fills,
// opened as data packets for the client's datasets, re-read on request, and the client's
// change log applied back to the provider's base table by its key. Every statement runs as
// the session's client SQL (under its policy). One list per server-class instance, used only
// on its session's thread.
#pragma once

#include "server/frame/providerpaging.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ClientSqlPolicy;
class Tx11AdoConnection;
class Tx11ProviderList;

// A designed provider that lists documents: the rows are narrowed to the documents the session
// user may see (server/security/docvisibility.h). The client's condition is kept whole inside
// parentheses; a condition that could reach beyond them is refused.
struct ProviderDocumentRows
{
    enum class Form {
        Condition,   // the macro is the WHERE condition (an ORDER BY may follow it)
        WhereClause, // the macro is the whole WHERE text, the word WHERE included
        Operand,     // the macro is an operand of the designed condition
        None         // no macro: the condition is appended
    };
    Form form = Form::Condition;
    int macro = 1;          // the macro's number (Condition, WhereClause, Operand)
    QString docIdColumn;    // the expression of the listed document's id
    bool keepEmpty = false; // rows without a document (a folder's own row) stay
    // Each row lists one document and the condition macro ends the text: read in packets by
    // the document id (keyset), unless the client orders the rows itself.
    bool keyset = false;
    // A macro whose value repeats the condition as "where (<condition>))" (the custom-value
    // subquery of DocList1): a packet's key condition goes there too, so each packet computes
    // only its own rows.
    int repeatsCondition = 0;
    // The tables that hold every listed row once per document: the record count runs over
    // these alone (empty: over the whole statement). With the WhereClause form the tables the
    // clause tests, whose rows the statement lists once per id.
    QString countFrom;
    // Not empty: the rows are treatments, narrowed by the visibility of the Doc_TreatmentStore
    // row under this alias instead of the document's.
    QString treatmentAlias;
    // Columns inner-joined to the document id (Doc_Ver.Doc_id): a packet's key range names
    // them too, so that the database reads only that range of their tables.
    QStringList keyAlso;
    // Not empty: only the rows whose assignment (its id in this column) names the session user
    // or his group among its assignees, a test the server writes itself.
    QString assignmentColumn;
    // Joins of the text (and of countFrom) left out when the condition does not name their
    // table (second): outer joins whose extra rows the statement ignores (an IN list, a count
    // of distinct ids), so that a list does not read them for nothing.
    QList<QPair<QString, QString>> joinsIfNamed;
    // The page's keys first on both engines (over countFrom, which must be set), then the
    // page's rows by those keys alone: from pageSql (a statement ending in "WHERE ", to which
    // the keys' condition and the visibility test are added), or, without one, from the text
    // with its condition left out.
    bool keysFirst = false;
    QString pageSql;
    // A join of the text and of countFrom that only narrows the rows, repeating each document
    // once per row of its table (the folders' permission rows), and the same narrowing as a
    // test (an EXISTS). Where the condition does not name that table, the keys, the count and
    // the pages run without the join and with the test: each document then comes once (the
    // other joins are by unique keys), so that no DISTINCT over the joined rows keeps the
    // engine from reading an index in the list's order and stopping after a packet.
    // Where the condition names none of the other tables of countFrom either, the count and
    // the keys of a list in the key's order or by a column of the own table come from that
    // table alone, its inner joins written as a test too: the engine then walks the table's
    // index in the list's order, rather than joining the tables first on an estimate.
    // pageLeaves: a join term of the text that the keys met and that a page read by its keys
    // leaves out (a term that makes PostgreSQL expect one row of thousands and pick its plan
    // for one).
    struct Narrowing
    {
        QString join, table, test;
        QString own, ownTest;
        QStringList others;
        QString pageLeaves;
        // The keys by a column of this inner-joined table (alias) start from it, joined to the
        // own table by firstJoin, with the own table's other inner joins as firstTest.
        QString first, firstJoin, firstTest;
    } narrowing;
    // The WhereClause form's keys and count read each "<docIdColumn> IN (SELECT …)" of the
    // condition as a list first (ListPlanSql::keyListsFirst, db/listplansql.h).
    bool keyListsFirst = false;
    // A list of the rows assigned to the session user (the client's or the server's assignee
    // test): its keys from the side an index serves (server/frame/assignedkeys.h).
    bool assignedKeys = false;
    // Counted from the folders' maintained document counts (db/foldercounts.h) where the
    // condition tests the document's folder alone and the session user sees every document of
    // the folders he may see: the list's rows are the documents whose current version (in the
    // document's folder, or in any) and its user exist, in folders with permission rows.
    enum class FolderCounted { No, VersionInFolder, VersionAnywhere };
    FolderCounted folderCounted = FolderCounted::No;
};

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
    // Makes the item a list of documents (see ProviderDocumentRows); a new SQL text ends it.
    void setDocumentRows(const ProviderDocumentRows &rows);
    bool Busy() const { return m_busy; }
    // Taken over from another server: the text and values the client set there are gone, so
    // the first read that the client did not prepare here is answered "please repeat" (the
    // client then sets them again) instead of reading the designed text.
    void forgetClientState() { m_settledHere = false; }

    // Closes, fills the macros from Values and opens. A failure is logged, not raised.
    void SetParams(const QString &Values);
    // Opens with the default values when the text still holds macros. No query runs until
    // rows are asked for, so every read sees the archive as it is then.
    void open();
    void close();
    // Nothing is kept between reads: an open item's next read is already fresh.
    void refresh() {}
    // The rows of the open item as one data packet (opens it first when closed). Throws
    // AppError when the query fails or the rows pass one packet (they are then read through
    // an instance, in packets).
    QByteArray packet();
    // What an instance of the item reads: its current statement, ordered by the result
    // columns in `order` (";"-separated names, each perhaps followed by " DESC"; empty: as the
    // statement orders). Opens the item first. Throws AppError for an order it cannot take.
    ProviderInstance::Source instanceSource(const QString &order);
    // Applies the client's change log to the base table; answers the refused rows as a
    // packet of errors and sets *errorCount. Throws AppError when the log cannot be read.
    QByteArray applyUpdates(const QByteArray &delta, int maxErrors, int *errorCount);

private:
    void DataSetBeforeOpen();
    // The keyset form of instanceSource for a list of documents or treatments; false where
    // the order needs the rows spooled.
    bool keysetSource(const QString &order, ProviderInstance::Source *source) const;
    // The SQL text with the macros filled from values (and the documents narrowed).
    QString filled(const QString &values) const;

    Tx11ProviderList &m_list;
    QString m_name;
    QString m_commandText;
    QString m_originalCommandText;
    QString m_defaultValues;
    bool m_busy = false;
    bool m_open = false;
    bool m_settledHere = true; // see forgetClientState()
    QString m_values; // what filled the macros of the open item
    std::optional<ProviderDocumentRows> m_documentRows;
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

    // Instances: each client dataset reads its own (see providerpaging.h). openInstance
    // answers the instance's number and its first packet; the others throw AppError for an
    // unknown number. At most ProviderPagingSettings::maxInstances are open at once.
    int openInstance(const QString &name, const QString &order, QByteArray *packet, bool *more);
    // A number outside this list's range was handed out by another server that held the
    // session before: asking for it answers that the operation must be repeated.
    ProviderInstance &instance(int id) const;
    // Numbers start above base, within Session::NumberSpan (the session's range).
    void setNumberBase(int base)
    {
        m_numberBase = base;
        m_nextInstance = base + 1;
    }
    // The session was taken over from another server (see Tx11ProviderItem::forgetClientState).
    void forgetClientState()
    {
        for (Tx11ProviderItem *item : m_items)
            item->forgetClientState();
    }
    bool closeInstance(int id);
    int instanceCount() const { return int(m_instances.size()); }
    // The spool space this list's instances share with the session's other lists.
    std::shared_ptr<ProviderSpoolBudget> spoolBudget() const { return m_spoolBudget; }
    void setSpoolBudget(std::shared_ptr<ProviderSpoolBudget> budget) { m_spoolBudget = std::move(budget); }

    Tx11AdoConnection &connection() const { return m_connection(); }
    std::shared_ptr<const ClientSqlPolicy> policy() const { return m_policy(); }

    // The condition "the document whose id is this expression may be seen by the session
    // user"; without one, lists of documents show nothing.
    using DocumentCondition = std::function<QString(const QString &docIdColumn)>;
    void setDocumentCondition(DocumentCondition condition) { m_documentCondition = std::move(condition); }
    QString documentCondition(const QString &docIdColumn) const
    {
        return m_documentCondition ? m_documentCondition(docIdColumn) : QStringLiteral("1=0");
    }
    // The same for the Doc_TreatmentStore row under an alias; without one, lists of treatments
    // show nothing.
    void setTreatmentCondition(DocumentCondition condition) { m_treatmentCondition = std::move(condition); }
    QString treatmentCondition(const QString &treatmentAlias) const
    {
        return m_treatmentCondition ? m_treatmentCondition(treatmentAlias) : QStringLiteral("1=0");
    }
    // Where the session user sees every treatment of the folders he may see (his rights
    // ask nothing of the treatment itself): the condition "the folder whose id is this
    // expression may be seen"; otherwise empty (and without one).
    void setTreatmentFolderCondition(DocumentCondition condition) { m_treatmentFolderCondition = std::move(condition); }
    QString treatmentFolderCondition(const QString &folderColumn) const
    {
        return m_treatmentFolderCondition ? m_treatmentFolderCondition(folderColumn) : QString();
    }
    // The same for documents: where the session user sees every document of the folders he
    // may see, the condition "the folder whose id is this expression may be seen".
    void setDocumentFolderCondition(DocumentCondition condition) { m_documentFolderCondition = std::move(condition); }
    QString documentFolderCondition(const QString &folderColumn) const
    {
        return m_documentFolderCondition ? m_documentFolderCondition(folderColumn) : QString();
    }
    // The condition "the assignment whose id is in this column names the session user or his
    // group"; without one, lists narrowed to the user's assignments show nothing.
    void setAssigneeCondition(DocumentCondition condition) { m_assigneeCondition = std::move(condition); }
    QString assigneeCondition(const QString &assignmentColumn) const
    {
        return m_assigneeCondition ? m_assigneeCondition(assignmentColumn) : QStringLiteral("1=0");
    }

private:
    ConnectionSource m_connection;
    PolicySource m_policy;
    DocumentCondition m_documentCondition;
    DocumentCondition m_treatmentCondition;
    DocumentCondition m_assigneeCondition;
    DocumentCondition m_treatmentFolderCondition;
    DocumentCondition m_documentFolderCondition;
    QList<Tx11ProviderItem *> m_items;
    std::shared_ptr<ProviderSpoolBudget> m_spoolBudget = std::make_shared<ProviderSpoolBudget>();
    std::map<int, std::unique_ptr<ProviderInstance>> m_instances;
    int m_numberBase = 0;
    int m_nextInstance = 1;
};

// True for names that a provider may carry: letters, digits and "_", not beginning with a digit.
bool isValidProviderName(const QString &name);

// Columns that name stored files (a folder's directory, a version's file): a client's change
// log may not change them.
bool isFileNameColumn(const QString &table, const QString &column);

// True when the text names a column of this table or alias ("T.c", "[T].[c]").
bool namesColumnOf(const QString &text, const QString &table);
