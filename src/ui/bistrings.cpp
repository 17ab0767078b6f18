// Bilingual text holders (see bistrings.h).
#include "ui/bistrings.h"

#include "core/errors.h"
#include "core/language.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"

#include <QAction>
#include <QWidget>

// Keeps numbered Arabic and English message pairs and the bilingual captions of a form's menu
// actions, and picks the text by the language in force. Messages go in through Add, which looks
// the ID up, lets PAction settle a duplicate, writes the pair and sorts; Assign and readItems
// clear the list and refill it through Add. Menu entries start unbound, so ResolveMenuItems has to
// tie them to actions by name before UpdateAllMenus can caption them.
void TxBiStrings::Add(int PID, const QString &PStrArabic, const QString &PStrEnglish, TxRepeatAction PAction)
{
    int pos = IndexOf(PID);
    int id = PID;
    if (pos < 0) {
        m_items.append(TxBilingualItem());
        pos = int(m_items.size()) - 1;
    } else {
        switch (PAction) {
        case RaNothing:
            // pos still points at the item found, so the assignment after the switch replaces its
            // texts in place.
            break;
        case RaAbort:
            return;
        case RaError:
            RaiseError(QStringLiteral("TxBiStrings.Add\r\nItem ID already exists."));
        case RaConfirm:
            if (!SelectYes(QStringLiteral("TxBiStrings.Add\r\nItem ID already exists. Do you want to replace existing item?"), false))
                return;
            break;
        case RaNewID:
            // The existing item stays; the new texts get a fresh ID.
            id = GetNextID();
            // With IDs 3 and 7 held, a repeated 3 is stored as a second item with ID 8.
            m_items.append(TxBilingualItem());
            pos = int(m_items.size()) - 1;
            break;
        }
    }
    m_items[pos] = {id, PStrArabic, PStrEnglish};
    Sort();
}

QString TxBiStrings::GetItem(int PID) const
{
    const int pos = IndexOf(PID);
    if (pos < 0)
        RaiseError(QStringLiteral("The item (%1) does not exist.").arg(PID));
    return isRightToLeft() ? m_items[pos].StrArabic : m_items[pos].StrEnglish;
}

int TxBiStrings::IndexOf(int PID) const
{
    // A plain scan, so lookup does not depend on the order, which Exchange can disturb until the
    // next Add or Sort.
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].ID == PID)
            return i;
    return -1;
}

TxBilingualItem TxBiStrings::GetBilingualItem(int PItemIndex) const
{
    if (PItemIndex < 0 || PItemIndex >= m_items.size())
        RaiseError(QStringLiteral("TxBiStrings.GetBilingualItem: item index out of range."));
    return m_items[PItemIndex];
}

void TxBiStrings::Exchange(int i, int j)
{
    if (i >= 0 && j >= 0 && i < m_items.size() && j < m_items.size())
        m_items.swapItemsAt(i, j);
}

void TxBiStrings::Sort()
{
    // Exchange sort: 1, 5, 9 with 3 appended becomes 1, 3, 9, 5 and then 1, 3, 5, 9.
    for (int i = 0; i + 1 < m_items.size(); ++i)
        for (int j = i + 1; j < m_items.size(); ++j)
            if (m_items[j].ID < m_items[i].ID)
                m_items.swapItemsAt(i, j);
}

int TxBiStrings::GetNextID() const
{
    // Starting from 0 keeps the new ID at 1 or above even when the held IDs are negative.
    int maxId = 0;
    for (const TxBilingualItem &item : m_items)
        maxId = qMax(maxId, item.ID);
    return m_items.isEmpty() ? 1 : maxId + 1;
}

void TxBiStrings::Assign(const TxBiStrings &Source)
{
    // Without this test, assigning a list to itself would clear the very items about to be copied.
    if (&Source == this)
        return;
    m_items.clear();
    for (const TxBilingualItem &item : Source.m_items)
        Add(item.ID, item.StrArabic, item.StrEnglish, RaNothing);
}

void TxBiStrings::readItems(const QList<TxBilingualItem> &items)
{
    m_items.clear();
    for (const TxBilingualItem &item : items)
        Add(item.ID, item.StrArabic, item.StrEnglish, RaAbort);
}

void TxBiMenuItems::Add(const QString &itemName, const QString &capA, const QString &capE)
{
    m_items.append({nullptr, itemName, capA, capE});
}

void TxBiMenuItems::ResolveMenuItems()
{
    QWidget *form = m_form ? m_form->OwnerForm() : nullptr;
    // A name that matches no child, or a missing form, leaves the action null. Entries added later
    // stay unbound until this runs again.
    for (TxMenuItemRec &rec : m_items)
        rec.MenuItem = form ? form->findChild<QAction *>(rec.ItemName) : nullptr;
}

void TxBiMenuItems::UpdateAllMenus()
{
    if (!m_form)
        return;
    const bool arabic = m_form->Language() == Qt::RightToLeft;
    // MenuItem is a QPointer, so an action deleted since it was resolved reads as null and is
    // skipped.
    for (const TxMenuItemRec &rec : m_items)
        if (rec.MenuItem)
            rec.MenuItem->setText(arabic ? rec.CapA : rec.CapE);
}
