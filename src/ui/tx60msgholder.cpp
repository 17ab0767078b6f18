// T60 message holder and data store (see tx60msgholder.h).
#include "ui/tx60msgholder.h"

#include "core/language.h"
#include "ui/t60.h"

#include <QMetaProperty>
#include <QWidget>

// Keeps two kinds of list in memory: text pairs looked up by number, and control properties
// registered under a section name. Texts enter the holder through Add, which keeps each number
// unique; Assign and readItems empty the list and refill it through Add, so the same rule covers
// copied and loaded items. The data store checks a property against the control's meta-object
// before registering it, and records the registration without reading the property's value.
Tx60MsgHolder::Tx60MsgHolder(QObject *owner, const QString &name)
    : QObject(owner)
{
    setObjectName(name);
}

QString Tx60MsgHolder::About() const
{
    return T60::Version();
}

void Tx60MsgHolder::Add(int id, const QString &nameA, const QString &nameE)
{
    const int i = GetIndex(id);
    if (i < 0) {
        m_items.append({id, nameA, nameE});
        return;
    }
    // Replacing changes the two texts only, so the item keeps its place in the list.
    if (T60::SelectYes(QStringLiteral("Item number %1 already exists. Do you want to replace ?").arg(id), false)) {
        m_items[i].Name_a = nameA;
        m_items[i].Name_e = nameE;
    }
}

QString Tx60MsgHolder::GetItem(int id) const
{
    const int i = GetIndex(id);
    if (i < 0)
        T60::RaiseError(objectName() + QStringLiteral(".GetItem\nItem ID (%1) not found.").arg(id));
    // The application's direction is a fallback: an owner that is a widget decides by its own, so
    // a left-to-right form in a right-to-left application gets Name_e.
    bool arabic = isRightToLeft();
    if (auto *form = qobject_cast<QWidget *>(parent()))
        arabic = form->layoutDirection() == Qt::RightToLeft;
    return arabic ? m_items[i].Name_a : m_items[i].Name_e;
}

QString Tx60MsgHolder::GetStrE(int id) const
{
    const int i = GetIndex(id);
    if (i < 0)
        T60::RaiseError((parent() ? parent()->objectName() : QString()) + QLatin1Char('.') + objectName()
                        + QStringLiteral(".GetStrE\nItem ID (%1) not found.").arg(id));
    return m_items[i].Name_e;
}

MsgHolderItemRec Tx60MsgHolder::GetItemRec(int index) const
{
    if (index < 0 || index >= m_items.size())
        T60::RaiseError(objectName() + QStringLiteral(".GetItemRec\nIndex (%1) out of range.").arg(index));
    return m_items[index];
}

int Tx60MsgHolder::GetIndex(int id) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].Item_id == id)
            return i;
    return -1;
}

void Tx60MsgHolder::Assign(const Tx60MsgHolder *other)
{
    // Assigning a holder to itself must stop here, as the clear() below would empty the source
    // before the loop reads it.
    if (!other || other == this)
        return;
    m_items.clear();
    for (const MsgHolderItemRec &r : other->m_items)
        Add(r.Item_id, r.Name_a, r.Name_e);
}

void Tx60MsgHolder::Sort()
{
    // Exchange sort in place: numbers 3, 1, 2 become 1, 3, 2 in the first pass and 1, 2, 3 in the
    // second. Positions obtained from GetIndex earlier may no longer fit.
    for (int i = 0; i + 1 < m_items.size(); ++i)
        for (int j = i + 1; j < m_items.size(); ++j)
            if (m_items[j].Item_id < m_items[i].Item_id)
                m_items.swapItemsAt(i, j);
}

void Tx60MsgHolder::readItems(const QList<MsgHolderItemRec> &items)
{
    m_items.clear();
    // Encrypt is read here, so it must be set before the call. It covers the two texts, not the
    // number; a repeated number brings up Add's question.
    for (const MsgHolderItemRec &r : items)
        Add(r.Item_id, Encrypt ? T60::B64Decode(r.Name_a) : r.Name_a, Encrypt ? T60::B64Decode(r.Name_e) : r.Name_e);
    Sort();
}

Tx60DataStore::Tx60DataStore(QObject *owner)
    : QObject(owner)
    , m_section(owner ? owner->objectName() : QString())
{
}

void Tx60DataStore::SetSection(const QString &name)
{
    // A blank name falls back to the owner's current object name; any other is stored untrimmed.
    m_section = name.trimmed().isEmpty() ? (parent() ? parent()->objectName() : QString()) : name;
}

void Tx60DataStore::AddControl(QObject *control, const QString &propName)
{
    if (!control)
        return;
    const QMetaObject *mo = control->metaObject();
    const int index = mo->indexOfProperty(propName.toLatin1().constData());
    int type = QMetaType::UnknownType;
    bool accepted = false;
    if (index >= 0) {
        const QMetaProperty prop = mo->property(index);
        type = prop.metaType().id();
        accepted = prop.isEnumType();
        switch (type) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Bool: case QMetaType::Double: case QMetaType::Float: case QMetaType::QString:
        case QMetaType::QChar: case QMetaType::Char: case QMetaType::Short: case QMetaType::UShort:
            accepted = true;
            break;
        default:
            break;
        }
    }
    if (!accepted)
        T60::RaiseError(objectName() + QStringLiteral(".AddControl ()\n") + control->objectName() + QLatin1Char('.')
                        + propName + QStringLiteral(": not of accepted data type."));
    m_items.append({control, propName, type});
    // When destroyed() is emitted the QPointer already reads null, so the test for an empty entry
    // is the one that matches. Each call removes one entry; a control registered for two
    // properties has two connections, and so loses both.
    connect(control, &QObject::destroyed, this, [this, control] {
        for (int i = 0; i < m_items.size(); ++i)
            if (m_items[i].Control == control || !m_items[i].Control) {
                m_items.removeAt(i);
                return;
            }
    });
}

void Tx60DataStore::DeleteControl(const QString &controlName)
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].Control && m_items[i].Control->objectName().compare(controlName, Qt::CaseInsensitive) == 0) {
            m_items.removeAt(i);
            return;
        }
}

void Tx60DataStore::DeleteControl(QObject *control)
{
    if (control)
        DeleteControl(control->objectName());
}
