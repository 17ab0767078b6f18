// Accounts made the way an administrator makes them: the real group and user editors, answered
// through the test session's dialog hook (ClientSession or ClientProgramSession).
#pragma once

#include "admin/groupdetails.h"
#include "admin/userdetails.h"
#include "client/commonclient.h"
#include "data/dataset.h"

#include <QTableWidget>

// A user in a group of his own ("Group of <name>"), holding "Open" on the screens given (and
// "Edit" on editScreens) and no administration right. False when an editor refused or a
// message was shown.
template <typename Session>
bool makeAccountInEditors(Session &session, const QString &name, const QString &password, const QStringList &openScreens,
                          const QStringList &editScreens = {})
{
    session.dialog = [&](QDialog *d) {
        if (auto *g = qobject_cast<TGroupDetails *>(d)) {
            g->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Group of ") + name);
            g->btnOk->click();
        } else if (auto *u = qobject_cast<TUserDetails *>(d)) {
            u->DB->fieldByName(u"User_name")->setValue(name);
            u->edtPass->setText(password);
            u->edtConfirm->setText(password);
            for (int r = 0; r < u->ScreenGrid->rowCount(); ++r)
            {
                const QString key = u->ScreenGrid->item(r, 0)->data(Qt::UserRole).toString();
                if (openScreens.contains(key))
                    u->ScreenGrid->item(r, 1)->setCheckState(Qt::Checked);
                if (editScreens.contains(key))
                    u->ScreenGrid->item(r, 3)->setCheckState(Qt::Checked);
            }
            u->btnOk->click();
        } else {
            d->reject();
        }
    };
    bool made = ShowGroupDetails(0, 0, 0);
    const int group = made ? DLookup_S(QStringLiteral("secUsers"), QStringLiteral("User_id"),
                                       QStringLiteral("User_name='Group of %1'").arg(name))
                                 .toInt()
                           : 0;
    made = group > 0 && ShowUserDetails(0, group, 0, 0, 0);
    session.dialog = nullptr;
    return made && session.script.messages.isEmpty();
}
