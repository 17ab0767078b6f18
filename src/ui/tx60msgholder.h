// The T60 message holder (numbered text pairs kept with a form: SQL templates and captions) and
// the data store (a register of control properties under a section name).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

struct MsgHolderItemRec {
    int Item_id = 0;
    QString Name_a;
    QString Name_e;
};

class Tx60MsgHolder : public QObject
{
    Q_OBJECT
public:
    explicit Tx60MsgHolder(QObject *owner = nullptr, const QString &name = QStringLiteral("Msg1"));
    QString About() const;

    // Appends; a number already present asks whether to replace (default No).
    void Add(int id, const QString &nameA, const QString &nameE);
    // Name_a when the owning form is right-to-left (or, without a form, the application), else Name_e.
    QString GetItem(int id) const;
    // Name_e whatever the language (the SQL templates).
    QString GetStrE(int id) const;
    MsgHolderItemRec GetItemRec(int index) const;
    int GetIndex(int id) const;
    int GetCount() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }
    void Assign(const Tx60MsgHolder *other);
    void Sort();
    // Reads items as a form definition stores them, then sorts.
    void readItems(const QList<MsgHolderItemRec> &items);
    bool Encrypt = false;

private:
    QList<MsgHolderItemRec> m_items;
};

class Tx60DataStore : public QObject
{
    Q_OBJECT
public:
    struct Entry {
        QPointer<QObject> Control;
        QString PropName;
        int PropType = 0;  // the property's QMetaType id
    };

    explicit Tx60DataStore(QObject *owner = nullptr);
    QString SectionName() const { return m_section; }
    void SetSection(const QString &name);
    // Registers a property of a plain value type; other kinds are refused (T60 RaiseError).
    void AddControl(QObject *control, const QString &propName);
    void DeleteControl(const QString &controlName);
    void DeleteControl(QObject *control);
    const QList<Entry> &Items() const { return m_items; }

private:
    QString m_section;
    QList<Entry> m_items;
};
