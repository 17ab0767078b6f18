// The user list of the workflow dialogs (see useridlist.h).
#include "workflow/useridlist.h"

#include "client/commonclient.h"
#include "core/language.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

// Keeps a comma-separated list of user ids as editable rows, with the id in column 0 and the name
// in column 1. The grid cells are the only storage: load() fills them through add(), which refuses
// repeated ids, and ids() and names() read them back from top to bottom, so both results match by
// position.
TUserIdList::TUserIdList(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Grid = new QTableWidget(0, 2, this);
    Grid->setObjectName(QStringLiteral("UserGrid"));
    Grid->setHorizontalHeaderLabels({BiStr(QStringLiteral("رقم المستخدم"), QStringLiteral("User_id")),
                                     BiStr(QStringLiteral("المستخدم"), QStringLiteral("User Name"))});
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    layout->addWidget(Grid);
}

void TUserIdList::load(const QString &ids)
{
    // Emptied first, so loading an empty list leaves a grid without rows.
    Grid->setRowCount(0);
    for (const QString &item : ids.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = item.trimmed().toInt(&ok);
        // Entries that are not numbers, and zero, are dropped: "3,x,0,5" loads the users 3 and 5.
        if (!ok || id == 0)
            continue;
        add(id, DLookup_S(QStringLiteral("secUsers"), QStringLiteral("User_Name"), QStringLiteral("User_ID=%1").arg(id)).toString());
    }
}

bool TUserIdList::add(int userId, const QString &userName)
{
    for (int r = 0; r < Grid->rowCount(); ++r)
        if (Grid->item(r, 0)->text().toInt() == userId)
            return false;
    const int r = Grid->rowCount();
    Grid->insertRow(r);
    Grid->setItem(r, 0, new QTableWidgetItem(QString::number(userId)));
    Grid->setItem(r, 1, new QTableWidgetItem(userName));
    // The new row becomes current, so a removeCurrent() straight after takes out this user.
    Grid->setCurrentCell(r, 0);
    return true;
}

bool TUserIdList::removeCurrent()
{
    // currentRow() is -1 while no cell is current, as in an empty grid.
    const int r = Grid->currentRow();
    if (r < 0)
        return false;
    Grid->removeRow(r);
    return true;
}

QString TUserIdList::ids() const
{
    QStringList out;
    for (int r = 0; r < Grid->rowCount(); ++r)
        out << Grid->item(r, 0)->text();
    return out.join(u',');
}

QString TUserIdList::names(const QString &separator) const
{
    QStringList out;
    for (int r = 0; r < Grid->rowCount(); ++r)
        out << Grid->item(r, 1)->text();
    return out.join(separator);
}

int TUserIdList::count() const { return Grid->rowCount(); }
