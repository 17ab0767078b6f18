// Widget tests of the security screens against the real server, on both engines: the groups
// and users tree with its group and user editors (rights, passwords never read back, refusals
// that keep the dialog open), a second session that meets the rights the screens gave, the
// deletion rules, the group's rights and department passed on to its members, and the user
// log (listing by period, operation names, printing and clearing one user's rows).
#include "admin/accountparts.h"
#include "admin/adminscreens.h"
#include "admin/groupdetails.h"
#include "admin/groupsec.h"
#include "admin/userdetails.h"
#include "admin/userlog.h"
#include "appserver/codings.h"
#include "client/clientsession.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "reports/reportpreview.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/grids/tx11dbgrid.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTableWidget>

namespace {

const QString kPassword = QStringLiteral("Clerk-Pw1");

int accountId(const QString &name)
{
    return DLookup_S(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name='%1'").arg(name))
        .toInt();
}

int accountValue(int id, const char *field)
{
    return DLookup_S(QStringLiteral("secUsers"), QLatin1String(field), QStringLiteral("User_id=%1").arg(id)).toInt();
}

bool stillOpen(QDialog *d)
{
    return d->isVisible() && d->result() == 0;
}

} // namespace

class TestSecurityScreens : public QObject
{
    Q_OBJECT
public:
    explicit TestSecurityScreens(ServerHarness::Engine engine) : m_session(engine) { }

private:
    ClientSession m_session;
    int m_groupId = 0, m_clerkId = 0;

    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }

    // Each kind of dialog gets its own answer; others are cancelled.
    std::function<void(TGroupDetails *)> onGroup;
    std::function<void(TUserDetails *)> onUser;
    std::function<void(TUserLog *)> onLog;
    std::function<void(TAskForRangeF *)> onRange;

    bool wireLoginAs(WireClient &c, const QString &user, const QString &password)
    {
        return c.connect(m_session.server().tcpPort()) && c.login(user, password);
    }

    // A top-level group made through the group editor, holding no right: its id.
    int makeGroup(const QString &name)
    {
        onGroup = [&](TGroupDetails *g) {
            g->DB->fieldByName(u"User_name")->setValue(name);
            g->btnOk->click();
        };
        return ShowGroupDetails(0, 0, 0) ? accountId(name) : 0;
    }

    // A user made through the editor in group, with the administration rights features.
    int makeUser(TGroupsUsersSec &w, int group, const QString &name, int features)
    {
        onUser = [&](TUserDetails *u) {
            u->DB->fieldByName(u"User_name")->setValue(name);
            u->Rights->setFeatures(features);
            u->edtPass->setText(kPassword);
            u->edtConfirm->setText(kPassword);
            u->btnOk->click();
        };
        if (!w.Tree->SelectItem(group))
            return 0;
        w.miAddUser->trigger();
        return accountId(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        if (!procRegistered(QStringLiteral("ShowGroupSec"))) // once for both engines
            RegisterAdminScreens();
        m_session.dialog = [this](QDialog *d) {
            if (auto *g = qobject_cast<TGroupDetails *>(d); g && onGroup)
                onGroup(g);
            else if (auto *u = qobject_cast<TUserDetails *>(d); u && onUser)
                onUser(u);
            else if (auto *l = qobject_cast<TUserLog *>(d); l && onLog)
                onLog(l);
            else if (auto *r = qobject_cast<TAskForRangeF *>(d); r && onRange)
                onRange(r);
            else
                d->reject();
        };
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, "
                                                   "Name_e, Class_id) Values (7, '7', 0, 'الأرشيف', 'Archive', 0)")));
    }

    void init() { m_session.script.messages.clear(); }

    void cleanup()
    {
        SetApplicationLanguage(false);
        onGroup = nullptr;
        onUser = nullptr;
        onLog = nullptr;
        onRange = nullptr;
        m_session.script.answerYes = true;
    }

    void cleanupTestCase() { m_session.stop(); }

    void operationNames_data()
    {
        QTest::addColumn<int>("security");
        QTest::addColumn<int>("folder");
        QTest::addColumn<int>("doc");
        QTest::addColumn<QString>("name");
        QTest::newRow("document first") << 0 << 2 << 4 << " Delete_Doc";
        QTest::newRow("folder") << 0 << 2 << 0 << " Delete_Folder";
        QTest::newRow("login") << 128 << 0 << 0 << " Log_in_user";
        QTest::newRow("last document bit") << 0 << 0 << 128 << " Lock_unlock_Doc";
        QTest::newRow("no code") << 0 << 0 << 0 << "";
        QTest::newRow("not a single code") << 3 << 0 << 0 << "";
    }
    void operationNames()
    {
        QFETCH(int, security);
        QFETCH(int, folder);
        QFETCH(int, doc);
        QFETCH(QString, name);
        QCOMPARE(userLogOperationName(security, folder, doc), name);
    }

    // A group and a user made in the screens; the user logs in elsewhere and meets his rights.
    void createGroupAndUser()
    {
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        w.show();
        QVERIFY(w.Tree->itemOfId(secUser.User_id));
        QVERIFY(!w.Tree->itemOfId(0));

        // "Add Main": a top-level group with no right until ticked; a "|" in its name is refused
        // first.
        onGroup = [](TGroupDetails *g) {
            QCOMPARE(g->Rights->features(), 0);
            g->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Clerks|x"));
            g->btnOk->click();
            QVERIFY(stillOpen(g));
            g->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Clerks"));
            g->btnOk->click();
        };
        w.btnAddMain->click();
        QCOMPARE(m_session.script.messages, QStringList {"Invalid group name"});
        m_groupId = accountId(QStringLiteral("Clerks"));
        QVERIFY(m_groupId > secUser.User_id);
        QCOMPARE(accountValue(m_groupId, "Features"), 0);
        for (const char *mask : {"Folder_perm", "Doc_perm", "Treat_perm"})
            QCOMPARE(accountValue(m_groupId, mask), 0);
        // Every screen listed, closed.
        QVERIFY(DCount_S(QStringLiteral("secUsersList"), QStringLiteral("User_id=%1").arg(m_groupId)) > 0);
        QCOMPARE(DCount_S(QStringLiteral("secUsersList"), QStringLiteral("User_id=%1 and Features <> 0").arg(m_groupId)), 0);
        QCOMPARE(accountValue(m_groupId, "Parent_id"), 0);
        QVERIFY(w.Tree->itemOfId(m_groupId));

        // A user in it: the group's name and every registered screen; rights and one screen set.
        QVERIFY(w.Tree->SelectItem(m_groupId));
        onUser = [](TUserDetails *u) {
            QCOMPARE(u->lblGroup->text(), QStringLiteral("Clerks"));
            QCOMPARE(u->Rights->features(), 0); // the group's, as the new user's start
            QCOMPARE(u->ScreenGrid->rowCount(), int(registeredScreenKeys().size()));
            u->DB->fieldByName(u"User_name")->setValue(QStringLiteral("clerk"));
            u->Rights->setFeatures(32); // view user log only
            u->OperateAll->click();     // ticked: every screen may be opened
            for (const TzSecUsersFormPreviliges &s : u->screenRights())
                QVERIFY(s.CanOperate);
            for (int r = 0; r < u->ScreenGrid->rowCount(); ++r)
                if (u->ScreenGrid->item(r, 0)->data(Qt::UserRole).toString() == QLatin1String("Dep_Tree"))
                    u->ScreenGrid->item(r, 1)->setCheckState(Qt::Unchecked);
            u->edtPass->setText(kPassword);
            u->edtConfirm->setText(kPassword);
            u->btnOk->click();
        };
        w.miAddUser->trigger();
        QCOMPARE(m_session.script.messages.size(), 1);
        m_clerkId = accountId(QStringLiteral("clerk"));
        QVERIFY(m_clerkId > 0);
        QCOMPARE(accountValue(m_clerkId, "Parent_id"), m_groupId);
        QCOMPARE(accountValue(m_clerkId, "Features") & 63, 32);
        QVERIFY(w.Tree->itemOfId(m_clerkId));
        QString userString, screens;
        UserSec->GetUserInfo(m_clerkId, userString, screens);
        QVERIFY2(screens.contains(QStringLiteral("Dep_Tree|FALSE|FALSE|FALSE|FALSE")), qPrintable(screens));
        // The group's stored masks, not the table's all-rights default.
        QCOMPARE(accountValue(m_clerkId, "Folder_perm"), 0);
        QVERIFY(screens.contains(QStringLiteral("Group_Sec|TRUE")));
        // The password went to the server's hash; nothing is left in the table.
        QCOMPARE(DCount_S(QStringLiteral("secUsers"), QStringLiteral("User_id=%1 and User_pass <> ''").arg(m_clerkId)),
                 0);

        // The clerk logs in elsewhere: he may view and clear logs, not change accounts.
        WireClient clerk;
        QVERIFY(wireLoginAs(clerk, QStringLiteral("clerk"), kPassword));
        QVERIFY(!clerk.exec(QStringLiteral("Update secUsers set Features = 4095 where User_id = %1").arg(m_clerkId)));
        QVERIFY(!clerk.boolean(QStringLiteral("TUserSecurity.OverrideChildrenPremissions"),
                               {Value::int32(m_groupId), Value::int32(0)}));
        QVERIFY(clerk.boolean(QStringLiteral("TdocSecurity.CLearUserLog"),
                              {Value::int32(m_clerkId), Value::int32(19000101), Value::int32(19000102)}));
        QCOMPARE(accountValue(m_clerkId, "Features") & 63, 32);
        WireClient wrong;
        QVERIFY(!wireLoginAs(wrong, QStringLiteral("clerk"), QStringLiteral("guess")));
    }

    void userEditorRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty password") << "newbie"
                                        << ""
                                        << ""
                                        << "Password is empty";
        QTest::newRow("not the same") << "newbie"
                                      << "Pw-1"
                                      << "Pw-2"
                                      << "Password not the same";
        QTest::newRow("duplicate name") << "clerk"
                                        << "Pw-1"
                                        << "Pw-1"
                                        << "User name already exist";
        QTest::newRow("separator in name") << "new|bie"
                                           << "Pw-1"
                                           << "Pw-1"
                                           << "Invalid user name";
        QTest::newRow("blank name") << "  "
                                    << "Pw-1"
                                    << "Pw-1"
                                    << "Invalid user name";
    }
    void userEditorRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        const int before = DCount_S(QStringLiteral("secUsers"), QString());
        onUser = [&](TUserDetails *u) {
            u->DB->fieldByName(u"User_name")->setValue(name);
            u->edtPass->setText(password);
            u->edtConfirm->setText(confirm);
            u->btnOk->click();
            QVERIFY(stillOpen(u));
            QCOMPARE(u->DB->state(), DataSetState::Insert);
            u->btnCancel->click();
        };
        QVERIFY(!ShowUserDetails(0, m_groupId, 0, 0, 0));
        QCOMPARE(m_session.script.messages, QStringList {message});
        QCOMPARE(DCount_S(QStringLiteral("secUsers"), QString()), before);
    }

    void rightsNeedEditPermission()
    {
        const TzSecUsersPreviliges kept = secUser.secUser;
        secUser.secUser.CanEditPerm = false;
        onUser = [](TUserDetails *u) {
            u->Rights->GViewUserLog->click();
            QVERIFY(u->Rights->GViewUserLog->isChecked()); // undone
            u->btnOk->click();
            QVERIFY(stillOpen(u));
            u->btnCancel->click();
        };
        QVERIFY(!ShowUserDetails(m_clerkId, m_groupId, 0, 0, 0));
        secUser.secUser = kept;
        QCOMPARE(m_session.script.messages,
                 QStringList(2, QStringLiteral("You have no premission to do this task\nMissing right: Edit permissions")));
        QCOMPARE(accountValue(m_clerkId, "Features") & 63, 32);
    }

    void editUser()
    {
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        QVERIFY(w.Tree->SelectItem(m_clerkId));
        // The password is never read back; left empty, the old one stays.
        onUser = [](TUserDetails *u) {
            QVERIFY(u->edtPass->text().isEmpty());
            QVERIFY(u->edtConfirm->text().isEmpty());
            QCOMPARE(u->Rights->features(), 32);
            u->DB->edit();
            u->DB->fieldByName(u"Phone")->setValue(QStringLiteral("555-0100"));
            u->btnOk->click();
        };
        w.miModify->trigger();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(
            DLookup_S(QStringLiteral("secUsers"), QStringLiteral("Phone"), QStringLiteral("User_id=%1").arg(m_clerkId))
                .toString(),
            QStringLiteral("555-0100"));
        WireClient same;
        QVERIFY(wireLoginAs(same, QStringLiteral("clerk"), kPassword));

        // Renamed like another account: refused, the dialog stays; then a new password.
        onUser = [](TUserDetails *u) {
            u->DB->edit();
            u->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Clerks"));
            u->btnOk->click();
            QVERIFY(stillOpen(u));
            u->DB->fieldByName(u"User_name")->setValue(QStringLiteral("clerk"));
            u->edtPass->setText(QStringLiteral("Changed-Pw2"));
            u->edtConfirm->setText(QStringLiteral("Changed-Pw2"));
            u->btnSave->click();
        };
        w.miModify->trigger();
        QCOMPARE(m_session.script.messages, QStringList {"User name already exist"});
        WireClient old, fresh;
        QVERIFY(!wireLoginAs(old, QStringLiteral("clerk"), kPassword));
        QVERIFY(wireLoginAs(fresh, QStringLiteral("clerk"), QStringLiteral("Changed-Pw2")));
    }

    // The user editor shows its long list of screens many rows at once, beside the account and
    // its rights (under them it showed five at a time).
    void userEditorShowsScreens()
    {
        int shownRows = 0, rows = 0;
        onUser = [&](TUserDetails *u) {
            QCoreApplication::processEvents();
            rows = u->ScreenGrid->rowCount();
            shownRows = u->ScreenGrid->viewport()->height() / qMax(1, u->ScreenGrid->rowHeight(0));
            u->btnCancel->click();
        };
        QVERIFY(!ShowUserDetails(secUser.User_id, secUser.Parent_ID, 0, 0, 0));
        QVERIFY(rows > 40);
        QVERIFY2(shownRows >= 15, qPrintable(QString::number(shownRows)));
    }

    // Assistive technology reads the user editor's screen list as ticks: each right's cell is
    // named by its screen and right, tells that it can be ticked and whether it is, and its
    // Toggle action ticks it (not selecting the row), in either language.
    void screenTableAccessible_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void screenTableAccessible()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        QStringList faults;
        onUser = [&](TUserDetails *u) {
            QTableWidget *grid = u->ScreenGrid;
            QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
            QAccessibleTableInterface *cells = table ? table->tableInterface() : nullptr;
            if (!cells) {
                faults << QStringLiteral("no table for assistive technology");
                u->btnCancel->click();
                return;
            }
            const int row = 3;
            for (int column = 1; column < grid->columnCount(); ++column) {
                QTableWidgetItem *item = grid->item(row, column);
                QAccessibleInterface *cell = cells->cellAt(row, column);
                const QString name = grid->item(row, 0)->text() + QStringLiteral(": ") + grid->horizontalHeaderItem(column)->text();
                if (!cell || cell->text(QAccessible::Name) != name)
                    faults << QStringLiteral("column %1 is named \"%2\"").arg(column).arg(cell ? cell->text(QAccessible::Name) : QString());
                if (!cell || !cell->state().checkable || bool(cell->state().checked) != (item->checkState() == Qt::Checked))
                    faults << QStringLiteral("column %1 hides its tick").arg(column);
                QAccessibleActionInterface *actions = cell ? cell->actionInterface() : nullptr;
                const Qt::CheckState before = item->checkState();
                if (actions)
                    actions->doAction(QAccessibleActionInterface::toggleAction());
                if (item->checkState() == before)
                    faults << QStringLiteral("Toggle does not tick column %1").arg(column);
                if (cell && bool(cell->state().checked) != (item->checkState() == Qt::Checked))
                    faults << QStringLiteral("column %1 does not tell its new tick").arg(column);
                if (grid->selectionModel()->isRowSelected(row, QModelIndex()))
                    faults << QStringLiteral("Toggle selected the row");
            }
            u->btnCancel->click();
        };
        QVERIFY(!ShowUserDetails(secUser.User_id, secUser.Parent_ID, 0, 0, 0));
        SetApplicationLanguage(false);
        m_session.script.messages.clear();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // A save the server refuses shows its text and keeps the dialog with what was typed.
    void serverRefusalKeepsDialog()
    {
        const int before = accountValue(secUser.User_id, "Features");
        onUser = [](TUserDetails *u) {
            u->Rights->GEditPerm->setChecked(false); // the last administrator's own right
            u->btnOk->click();
            QVERIFY(stillOpen(u));
            QVERIFY(!u->Rights->GEditPerm->isChecked());
            u->btnCancel->click();
        };
        QVERIFY(!ShowUserDetails(secUser.User_id, secUser.Parent_ID, 0, 0, 0));
        QCOMPARE(m_session.script.messages.size(), 1);
        QVERIFY2(m_session.script.messages.first().contains(QStringLiteral("last administrator")),
                 qPrintable(m_session.script.messages.first()));
        QCOMPARE(accountValue(secUser.User_id, "Features"), before);
    }

    // A top-level group passes its rights and department to its members.
    void groupPassesOn()
    {
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        QVERIFY(w.Tree->SelectItem(m_groupId));
        onGroup = [](TGroupDetails *g) {
            QCOMPARE(g->edtName->text(), QStringLiteral("Clerks"));
            g->Rights->setFeatures(1 | 16);
            g->DB->edit();
            g->DB->fieldByName(u"Dept_ID")->setValue(7);
            g->btnOk->click();
        };
        w.miModify->trigger();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(accountValue(m_groupId, "Features"), 17);
        QCOMPARE(accountValue(m_clerkId, "Features"), 17);
        QCOMPARE(accountValue(m_clerkId, "Dept_ID"), 7);
        // Back to viewing the log only, for the tests that follow.
        onUser = [](TUserDetails *u) {
            u->Rights->setFeatures(32);
            u->btnOk->click();
        };
        QVERIFY(w.Tree->SelectItem(m_clerkId));
        w.miModify->trigger();
        QCOMPARE(accountValue(m_clerkId, "Features") & 63, 32);
    }

    // The group editor's department list: the department chosen in it is the one saved (the
    // first choice after the list was filled used to be taken for the fill and dropped).
    void groupDepartmentFromList()
    {
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        onGroup = [](TGroupDetails *g) {
            g->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Registry"));
            const int index = g->cbDept->values().indexOf(QStringLiteral("7"));
            QVERIFY(index >= 0);
            g->cbDept->setCurrentIndex(index); // as a click on the list's item
            QCOMPARE(g->cbDept->GetData(), QStringLiteral("7"));
            g->btnOk->click();
        };
        w.btnAddMain->click();
        QCOMPARE(m_session.script.messages, QStringList());
        const int group = accountId(QStringLiteral("Registry"));
        QVERIFY(group > 0);
        QCOMPARE(accountValue(group, "Dept_ID"), 7);
    }

    // The office's clerk: a group given folder and document rights in its editor, a user made in
    // it starting from them, a folder ticked for him; he files a document. A clerk without the
    // document rights is refused naming the right he lacks.
    void clerkGivenWorkRights()
    {
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        const int folderAdd = 1, docRights = 1 | 2 | 8 | 16 | 64; // add, copy out, check in/out, undo, edit
        onGroup = [&](TGroupDetails *g) {
            // A new group holds none until ticked.
            QCOMPARE(g->WorkRights->folderMask(), 0);
            QCOMPARE(g->WorkRights->docMask(), 0);
            g->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Filers"));
            g->WorkRights->box(0, folderAdd)->click();
            for (int bit = 1; bit <= 128; bit <<= 1)
                if (docRights & bit) {
                    g->WorkRights->box(1, bit)->click();
                    g->WorkRights->box(2, bit)->click();
                }
            g->btnOk->click();
        };
        w.btnAddMain->click();
        QCOMPARE(m_session.script.messages, QStringList());
        const int group = accountId(QStringLiteral("Filers"));
        QVERIFY(group > 0);
        QCOMPARE(accountValue(group, "Folder_perm"), folderAdd);
        QCOMPARE(accountValue(group, "Doc_perm"), docRights);
        QCOMPARE(accountValue(group, "Treat_perm"), docRights);

        QVERIFY(w.Tree->SelectItem(group));
        onUser = [&](TUserDetails *u) {
            // A new user starts from his group's rights.
            QCOMPARE(u->WorkRights->folderMask(), folderAdd);
            QCOMPARE(u->WorkRights->docMask(), docRights);
            u->DB->fieldByName(u"User_name")->setValue(QStringLiteral("filer"));
            u->edtPass->setText(kPassword);
            u->edtConfirm->setText(kPassword);
            u->btnOk->click();
        };
        w.miAddUser->trigger();
        QCOMPARE(m_session.script.messages, QStringList());
        const int filer = accountId(QStringLiteral("filer"));
        QVERIFY(filer > 0);
        QCOMPARE(accountValue(filer, "Doc_perm"), docRights);

        // A folder ticked for him and for the clerk without rights.
        const int folder = docAdmin->FolderAdd(1, QStringLiteral("Incoming mail"),
                                               QStringLiteral("%1|%2").arg(filer).arg(m_clerkId), secUser.User_id);
        QVERIFY2(folder > 1, qPrintable(docAdmin->ErrorMessage()));

        const auto add = [&](WireClient &c, const QByteArray &plain) {
            return c.call(QStringLiteral("TdocAdmin.DocAddNew"),
                          {Value::string(QStringLiteral("letter.txt")), Value::string(QString()), Value::currency(Currency {}),
                           Value::int32(folder), Value::int32(int(plain.size())), Value::int32(plainCrc(plain)), Value::int32(0),
                           Value::stream(packedStream(plain)), Value::callback([](const QJsonValue &) {})});
        };
        WireClient k;
        QVERIFY(wireLoginAs(k, QStringLiteral("filer"), kPassword));
        const CallResult filed = add(k, QByteArray("a letter from a supplier"));
        QVERIFY2(filed.ok() && filed.result.toInt32() > 0, qPrintable(k.errorMessage()));

        WireClient clerk;
        QVERIFY(wireLoginAs(clerk, QStringLiteral("clerk"), QStringLiteral("Changed-Pw2"))); // set by editUser
        const CallResult refused = add(clerk, QByteArray("another letter"));
        QVERIFY(refused.ok() && refused.result.toInt32() <= 0);
        QCOMPARE(clerk.errorMessage(), QStringLiteral("You have no premission to do this task\nMissing right: Documents: Add "
                                                      "(folder %1)")
                                           .arg(folder));
    }

    // Rights changed on a user's page reach the folders he is already ticked in when the
    // administrator answers Yes, within the administrator's own rights in each; No leaves them.
    void pageRightsReachHisFolders()
    {
        const int filer = accountId(QStringLiteral("filer"));
        const int folder =
            DLookup_S(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QStringLiteral("Caption='Incoming mail'")).toInt();
        const int doc =
            DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id"), QStringLiteral("Folder_id=%1").arg(folder)).toInt();
        QVERIFY(filer > 0 && folder > 1 && doc > 0);
        const auto folderRow = [&] {
            return DLookup_S(QStringLiteral("SecFolderDoc"), QStringLiteral("Folder_perm"),
                             QStringLiteral("User_id=%1 and Folder_ID=%2 and Doc_ID=0").arg(filer).arg(folder))
                .toInt();
        };
        QCOMPARE(folderRow(), 1);
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        const auto tickFolderRight = [&](int bit) {
            onUser = [bit](TUserDetails *u) {
                u->WorkRights->box(0, bit)->click();
                u->btnOk->click();
            };
            QVERIFY(w.Tree->SelectItem(filer));
            w.miModify->trigger();
        };
        WireClient k;
        QVERIFY(wireLoginAs(k, QStringLiteral("filer"), kPassword));
        const auto assign = [&] {
            const auto text = [](const QString &t) { return Value::string(encodeArgument(ArgCoding::UrlScrambled, t)); };
            const CallResult r = k.call(QStringLiteral("TdocAdmin.DocAssignmentSave"),
                                        {Value::int32(0), Value::int32(doc), Value::currency(Currency {}), text(QStringLiteral("Reply")),
                                         text(QString()), Value::int32(0), Value::string(QString::number(filer)), Value::int32(0),
                                         Value::boolean(false), Value::boolean(true), Value::int32(0)});
            return r.ok() && r.result.toBool();
        };

        // No: his folder keeps the rights he had there, and assigning there is refused naming the right.
        m_session.script.answerYes = false;
        tickFolderRight(16);
        QCOMPARE(accountValue(filer, "Folder_perm"), 1 | 16);
        QCOMPARE(m_session.script.messages.size(), 1); // the question
        QVERIFY2(m_session.script.messages.first().contains(QStringLiteral("1 folder")), qPrintable(m_session.script.messages.first()));
        QCOMPARE(folderRow(), 1);
        QVERIFY(!assign());
        QCOMPARE(k.errorMessage(),
                 QStringLiteral("You have no premission to do this task\nMissing right: Folders: Assign (folder %1)").arg(folder));

        // Yes: the folder takes his page's rights.
        m_session.script.answerYes = true;
        m_session.script.messages.clear();
        tickFolderRight(8);
        QCOMPARE(m_session.script.messages.size(), 1);
        QCOMPARE(folderRow(), 1 | 8 | 16);
        QVERIFY2(assign(), qPrintable(k.errorMessage()));

        // Only what the administrator holds there himself: a right he lacks in that folder is
        // refused by name and the folder keeps its rights; his page keeps what was saved.
        // (His own row there, made with the folder, lacks the move for this test.)
        const QString adminRow = QStringLiteral(" Where User_id = %1 And Folder_ID = %2 And Doc_ID = 0").arg(secUser.User_id).arg(folder);
        const QVariant adminPerm = DLookup_S(QStringLiteral("SecFolderDoc"), QStringLiteral("Folder_perm"), adminRow.mid(7));
        QVERIFY(adminPerm.isValid());
        QVERIFY(m_session.archiveExec(QStringLiteral("Update SecFolderDoc Set Folder_perm = 25") + adminRow));
        m_session.script.messages.clear();
        tickFolderRight(4);
        QVERIFY(m_session.archiveExec(QStringLiteral("Update SecFolderDoc Set Folder_perm = %1").arg(adminPerm.toInt()) + adminRow));
        QCOMPARE(accountValue(filer, "Folder_perm"), 1 | 4 | 8 | 16);
        QCOMPARE(m_session.script.messages.size(), 2);
        QVERIFY2(m_session.script.messages.last().contains(QStringLiteral("Folders: Move (folder %1)").arg(folder)),
                 qPrintable(m_session.script.messages.last()));
        QCOMPARE(folderRow(), 1 | 8 | 16);
    }

    // Nobody grants a right he does not hold: an editor who may add groups, with document
    // rights but no lock, cannot give a group the lock; the server names what is refused.
    void workRightsWithinOwn()
    {
        onGroup = [](TGroupDetails *g) {
            g->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Lockers"));
            g->WorkRights->box(1, 128)->click();
            g->btnOk->click();
            QVERIFY(stillOpen(g));
            g->btnCancel->click();
        };
        // The administrator's own account lacks the lock for this test.
        QVERIFY(m_session.archiveExec(QStringLiteral("Update secUsers set Doc_perm = 127 where User_id = %1").arg(secUser.User_id)));
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        w.btnAddMain->click();
        QVERIFY(m_session.archiveExec(QStringLiteral("Update secUsers set Doc_perm = 4095 where User_id = %1").arg(secUser.User_id)));
        QCOMPARE(m_session.script.messages.size(), 1);
        QVERIFY2(m_session.script.messages.first().contains(QStringLiteral("Rights you do not hold cannot be granted")),
                 qPrintable(m_session.script.messages.first()));
        QCOMPARE(accountId(QStringLiteral("Lockers")), 0);
    }

    void popupCommands()
    {
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        w.Tree->setCurrentItem(nullptr);
        w.btnTask->click();
        QCOMPARE(m_session.script.messages, QStringList {"Please select user or group first."});
        QVERIFY(w.Tree->SelectItem(m_clerkId));
        w.preparePopup();
        QVERIFY(!w.miAddGroup->isVisible());
        QVERIFY(!w.miAddUser->isVisible());
        QVERIFY(w.miModify->isVisible());
        QVERIFY(w.miLog->isVisible());
        QVERIFY(w.Tree->SelectItem(m_groupId));
        w.preparePopup();
        QVERIFY(w.miAddUser->isVisible());
        QVERIFY(!w.miLog->isVisible());
        // Without the right to view logs the entry never shows.
        const TzSecUsersPreviliges kept = secUser.secUser;
        secUser.secUser.CanViewUserLog = false;
        QVERIFY(w.Tree->SelectItem(m_clerkId));
        w.preparePopup();
        QVERIFY(!w.miLog->isVisible());
        secUser.secUser = kept;
    }

    void userLog()
    {
        // Rows of other users stay whatever the administrator clears.
        const QString clerkRows = QStringLiteral("User_id=%1").arg(m_clerkId);
        const int clerkBefore = DCount_S(QStringLiteral("secLog"), clerkRows);
        QVERIFY(clerkBefore > 0);
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        QVERIFY(w.Tree->SelectItem(secUser.User_id));
        onLog = [&](TUserLog *l) {
            DataSet &d = *l->DB;
            QVERIFY(d.recordCount() > 0); // today's rows: at least the login
            bool login = false;
            for (d.first(); !d.eof(); d.next()) {
                QCOMPARE(d.fieldByName(u"User_id")->asInteger(), secUser.User_id);
                QCOMPARE(d.fieldByName(u"Log_date")->asInteger(), todayInt());
                login |= d.fieldByName(u"Operation")->asString() == QLatin1String(" Log_in_user");
            }
            QVERIFY(login);
            // The list shows its dates as the boxes above it do.
            QCOMPARE(l->edtFrom->text(), displayDate(todayInt()));
            QCOMPARE(d.fieldByName(u"LogDate")->asString(), l->edtFrom->text());
            QCOMPARE(l->lblUserName->text(), secUser.User_name);
            // The operation column shows the longest name whole.
            const int margin = l->Grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, l->Grid) + 1;
            bool operationColumn = false;
            for (int c = 0; c < l->Grid->columnCount(); ++c) {
                if (l->Grid->Columns(c)->FieldName() != QLatin1String("Operation"))
                    continue;
                operationColumn = true;
                const int needs = l->Grid->fontMetrics().horizontalAdvance(userLogOperationName(0, 0, 8)) + 2 * margin;
                QVERIFY2(l->Grid->columnWidth(c) >= needs, qPrintable(QStringLiteral("%1 < %2").arg(l->Grid->columnWidth(c)).arg(needs)));
            }
            QVERIFY(operationColumn);
            const int today = d.recordCount();
            // A period in the past lists nothing; no bounds list everything.
            l->edtFrom->setDate(20140101);
            l->edtTo->setDate(20140131);
            l->btnSearch->click();
            QCOMPARE(d.recordCount(), 0);
            QTest::keyClick(l->edtFrom, Qt::Key_Backspace);
            QTest::keyClick(l->edtTo, Qt::Key_Backspace);
            QCOMPARE(l->edtFrom->text(), QString());
            l->btnSearch->click();
            QCOMPARE(d.recordCount(), today);
            // Printed through the report layer.
            l->btnPrint->click();
            QVERIFY(l->preview());
            QTRY_VERIFY(l->preview()->report()->finished());
            QVERIFY(l->preview()->report()->pageCount() >= 1);
            ClientSession::saveShot(l, QStringLiteral("userlog-%1.png").arg(m_session.engineName()));
            l->preview()->close();
            // A cancelled range clears nothing; a range of today clears the user's rows, and
            // the list then holds only the trace of the clearing.
            onRange = [](TAskForRangeF *r) { r->btnCancel->click(); };
            l->btnClear->click();
            QCOMPARE(d.recordCount(), today);
            onRange = [](TAskForRangeF *r) {
                QCOMPARE(r->edtStart->date(), todayInt());
                r->btnOk->click();
            };
            l->btnClear->click();
            QCOMPARE(d.recordCount(), 1);
            d.first();
            QVERIFY(d.fieldByName(u"OP_Remarks")->asString().contains(QStringLiteral("user %1").arg(secUser.User_id)));
            QCOMPARE(d.fieldByName(u"Operation")->asString(), QString());
            l->btnOk->click();
        };
        w.miLog->trigger();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(DCount_S(QStringLiteral("secLog"), clerkRows), clerkBefore);
    }

    void deletions()
    {
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        // A user who may delete users but edits no permissions: the server's rules meet him.
        const int deleter = makeUser(w, m_groupId, QStringLiteral("deleter"), 8);
        QVERIFY(deleter > 0);
        WireClient other;
        QVERIFY(wireLoginAs(other, QStringLiteral("deleter"), kPassword));
        QVERIFY(!other.boolean(QStringLiteral("TUserSecurity.CanDeleteUser"),
                               {Value::int32(secUser.User_id), Value::boolean(false)}));
        QVERIFY(!other.boolean(QStringLiteral("TUserSecurity.CanDeleteUser"),
                               {Value::int32(deleter), Value::boolean(false)}));
        QVERIFY(!other.boolean(QStringLiteral("TdocSecurity.CLearUserLog"),
                               {Value::int32(m_clerkId), Value::int32(19000101), Value::int32(30000101)}));
        QCOMPARE(other.errorMessage(QStringLiteral("TdocSecurity")),
                 QStringLiteral("You have no premission to do this task\nMissing right: View user log"));

        // In the screen: a group with members, and oneself, are refused.
        QVERIFY(w.Tree->SelectItem(m_groupId));
        w.miDelete->trigger();
        QVERIFY(w.Tree->SelectItem(secUser.User_id));
        w.miDelete->trigger();
        QCOMPARE(m_session.script.messages, (QStringList {"This Group contain groups or users",
                                                          "You can't delete the account you are logged in with"}));
        // A user: asked first (No keeps him), then deleted with his credentials.
        m_session.script.messages.clear();
        QVERIFY(w.Tree->SelectItem(m_clerkId));
        m_session.script.answerYes = false;
        w.miDelete->trigger();
        QCOMPARE(accountId(QStringLiteral("clerk")), m_clerkId);
        m_session.script.answerYes = true;
        QVERIFY(w.Tree->SelectItem(m_clerkId));
        w.miDelete->trigger();
        QCOMPARE(m_session.script.messages.size(), 2);
        QVERIFY(m_session.script.messages.last().contains(QStringLiteral("clerk")));
        QCOMPARE(accountId(QStringLiteral("clerk")), 0);
        QVERIFY(!w.Tree->itemOfId(m_clerkId));
        WireClient gone;
        QVERIFY(!wireLoginAs(gone, QStringLiteral("clerk"), QStringLiteral("Changed-Pw2")));
        QVERIFY(w.Tree->SelectItem(deleter));
        w.miDelete->trigger();
        // The empty group goes too.
        QVERIFY(w.Tree->SelectItem(m_groupId));
        w.miDelete->trigger();
        QCOMPARE(accountId(QStringLiteral("Clerks")), 0);
        QCOMPARE(m_session.script.messages.size(), 4);
    }

    void rightsAndEntry()
    {
        QVERIFY(procRegistered(QStringLiteral("ShowGroupSec")));
        // Allowed, every call opens another window.
        const auto openTrees = [] {
            QList<QWidget *> trees;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (qobject_cast<TGroupsUsersSec *>(w) && w->isVisible())
                    trees << w;
            return trees;
        };
        QVERIFY(ExecProc(QStringLiteral("ShowGroupSec")));
        QVERIFY(ExecProc(QStringLiteral("ShowGroupSec")));
        QCOMPARE(openTrees().size(), 2);
        for (QWidget *w : openTrees())
            w->close();
        TzSecUsersFormPreviliges r;
        r.ScreenKey = QStringLiteral("Group_Sec");
        setScreenSec(QList<TzSecUsersFormPreviliges>{r} + allScreenRights(true));
        const int before = QApplication::topLevelWidgets().size();
        QVERIFY(ExecProc(QStringLiteral("ShowGroupSec")));
        QCOMPARE(QApplication::topLevelWidgets().size(), before);
        // The tree names the right it lacks.
        QCOMPARE(m_session.script.messages,
                 QStringList {"You do not have permission to do this task\nMissing right: Open on the screen \"Groups and Users\""});
        m_session.script.messages.clear();
        // The editors, opened from the tree only, refuse silently.
        r.ScreenKey = QStringLiteral("Group_Details");
        TzSecUsersFormPreviliges u = r, l = r;
        u.ScreenKey = QStringLiteral("User_Details");
        l.ScreenKey = QStringLiteral("User_Log");
        setScreenSec(QList<TzSecUsersFormPreviliges>{r, u, l} + allScreenRights(true));
        QVERIFY(!ShowGroupDetails(0, 0, 0));
        QVERIFY(!ShowUserDetails(0, 1, 0, 0, 0));
        QCOMPARE(m_session.script.messages, QStringList());
        HandleErrors([] { ShowUserLog(secUser.User_id); });
        // The refusal names what is missing on a second line.
        QCOMPARE(m_session.script.messages,
                 QStringList {"You do not have permission to do this task\nMissing right: Open on the screen \"User Log\""});
        setScreenSec(allScreenRights(true));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void screenshots()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        ClientSession::saveShot(&w, QStringLiteral("security-tree-%1-%2.png").arg(lang(), m_session.engineName()));
        QVERIFY(w.Tree->SelectItem(secUser.User_id));
        onUser = [this](TUserDetails *u) {
            QVERIFY(u->edtPass->text().isEmpty());
            ClientSession::saveShot(u, QStringLiteral("user-details-%1-%2.png").arg(lang(), m_session.engineName()));
            u->btnCancel->click();
        };
        w.miModify->trigger();
        QVERIFY(w.Tree->SelectItem(secUser.Parent_ID));
        onGroup = [this](TGroupDetails *g) {
            ClientSession::saveShot(g, QStringLiteral("group-details-%1-%2.png").arg(lang(), m_session.engineName()));
            g->btnCancel->click();
        };
        w.miModify->trigger();
        // A new group: nothing ticked.
        onGroup = [this](TGroupDetails *g) {
            QCOMPARE(g->Rights->features(), 0);
            ClientSession::saveShot(g, QStringLiteral("group-new-%1-%2.png").arg(lang(), m_session.engineName()));
            g->btnCancel->click();
        };
        w.btnAddMain->click();
        QVERIFY(w.Tree->SelectItem(secUser.User_id));
        onLog = [this](TUserLog *l) {
            QVERIFY(l->DB->recordCount() > 0);
            ClientSession::saveShot(l, QStringLiteral("user-log-%1-%2.png").arg(lang(), m_session.engineName()));
            onRange = [this](TAskForRangeF *r) {
                ClientSession::saveShot(r, QStringLiteral("date-range-%1-%2.png").arg(lang(), m_session.engineName()));
                r->btnCancel->click();
            };
            l->btnClear->click();
            l->btnOk->click();
        };
        w.miLog->trigger();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
    }

    // The tree marks groups, sub-groups included, apart from users; the rights list names each
    // screen as a person reads it, in either language (its key stays what is stored).
    void groupsMarkedAndScreensNamed_data() { screenshots_data(); }
    void groupsMarkedAndScreensNamed()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        TGroupsUsersSec w;
        w.FxBeforeOpen();
        int sub = accountId(QStringLiteral("Readers"));
        if (sub <= 0) {
            QVERIFY(w.Tree->SelectItem(secUser.Parent_ID));
            onGroup = [](TGroupDetails *g) {
                g->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Readers"));
                g->btnOk->click();
            };
            w.miAddGroup->trigger();
            sub = accountId(QStringLiteral("Readers"));
            QVERIFY(sub > 0);
        }
        for (int id : {secUser.Parent_ID, sub})
            QVERIFY(w.Tree->itemOfId(id) && !w.Tree->itemOfId(id)->icon(0).isNull());
        QVERIFY(w.Tree->itemOfId(secUser.User_id) && w.Tree->itemOfId(secUser.User_id)->icon(0).isNull());
        QVERIFY(w.Tree->SelectItem(secUser.User_id));
        // Only this program's modules caption their screens here; the others show their keys.
        QSet<QString> captioned;
        for (const TScreen_List &s : ScreenNames())
            if (s.ScreenNameE != s.Key)
                captioned << s.Key;
        QStringList unread;
        onUser = [&](TUserDetails *u) {
            for (int r = 0; r < u->ScreenGrid->rowCount(); ++r) {
                if (!captioned.contains(u->ScreenGrid->item(r, 0)->data(Qt::UserRole).toString()))
                    continue;
                const QString name = u->ScreenGrid->item(r, 0)->text();
                const bool script = std::any_of(name.begin(), name.end(), [&](QChar c) {
                    return c.script() == (arabic ? QChar::Script_Arabic : QChar::Script_Latin);
                });
                if (name.contains(u'_') || !script)
                    unread << name;
            }
            u->btnCancel->click();
        };
        w.miModify->trigger();
        QVERIFY2(unread.isEmpty(), qPrintable(unread.join(QStringLiteral(", "))));
    }

    // An account whose expiry date has passed reads as expired in the user editor, with its date.
    void userEditorShowsExpiredAccount()
    {
        onGroup = [](TGroupDetails *g) {
            g->DB->fieldByName(u"User_name")->setValue(QStringLiteral("Seasonal"));
            g->btnOk->click();
        };
        QVERIFY(ShowGroupDetails(0, 0, 0));
        const int group = accountId(QStringLiteral("Seasonal"));
        onUser = [](TUserDetails *u) {
            u->DB->fieldByName(u"User_name")->setValue(QStringLiteral("lapsed"));
            u->edtPass->setText(kPassword);
            u->edtConfirm->setText(kPassword);
            u->btnOk->click();
        };
        QVERIFY(ShowUserDetails(0, group, 0, 0, 0));
        const int id = accountId(QStringLiteral("lapsed"));
        QVERIFY(id > 0);
        QCOMPARE(m_session.script.messages, QStringList());
        // As the administrator set it long ago: expiring on 15-01-2020.
        QVERIFY(ClientSession::exec(
            QStringLiteral("Update secUsers set Expires = 1, Expire_date = 20200115 where User_id = %1").arg(id)));
        for (const bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            QString shown;
            bool ticked = false;
            onUser = [&](TUserDetails *u) {
                ticked = u->chkExpires->isChecked();
                shown = u->lblExpireDate->text();
                u->btnCancel->click();
            };
            QVERIFY(!ShowUserDetails(id, group, 0, 0, 0));
            QVERIFY(ticked);
            QCOMPARE(shown, (arabic ? QStringLiteral("منتهي الصلاحية") : QStringLiteral("Expired"))
                                + QStringLiteral(" (15-01-2020)"));
        }
    }

    // "Expires at" ticked without a date would expire the account at once: the editor shows no
    // expiry yet, asks for the date, in the user's language, saves nothing and puts the focus on
    // the date's button.
    void expiryWithoutADateIsAskedFor()
    {
        const int group = makeGroup(QStringLiteral("Temporaries"));
        QVERIFY(group > 0);
        for (const bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            m_session.script.messages.clear();
            QWidget *focused = nullptr;
            bool open = false;
            onUser = [&](TUserDetails *u) {
                u->DB->fieldByName(u"User_name")->setValue(QStringLiteral("temporary"));
                u->edtPass->setText(kPassword);
                u->edtConfirm->setText(kPassword);
                u->chkExpires->click();
                QVERIFY(u->chkExpires->isChecked());
                QCOMPARE(u->lblExpireDate->text(), QString()); // nothing has expired before a date is chosen
                u->btnOk->click();
                open = stillOpen(u);
                focused = u->focusWidget();
                QVERIFY(focused == u->btnExpireDate);
                u->btnCancel->click();
            };
            QVERIFY(!ShowUserDetails(0, group, 0, 0, 0));
            QVERIFY(open);
            QCOMPARE(m_session.script.messages,
                     QStringList {arabic ? QStringLiteral("اختر تاريخ انتهاء الحساب بالزر «...»، أو ألغِ علامة «ينتهي في».")
                                         : QStringLiteral("Choose the date the account expires with the \"...\" button, or "
                                                          "untick \"Expires at\".")});
            QCOMPARE(accountId(QStringLiteral("temporary")), 0);
        }
    }

    // A holder of "Add/edit user" without "Edit permissions", logged in as himself, makes an
    // account in the user editor; its employee, whose login the link would carry, is not his
    // to choose: the list is closed to him and says why, in his language.
    void delegateLinksNoEmployee()
    {
        const int group = makeGroup(QStringLiteral("Delegates"));
        QVERIFY(group > 0);
        onUser = [](TUserDetails *u) {
            QVERIFY(u->cbEmp->isEnabled()); // an administrator links employees
            u->DB->fieldByName(u"User_name")->setValue(QStringLiteral("delegate"));
            u->Rights->setFeatures(4); // Add/edit user
            for (int r = 0; r < u->ScreenGrid->rowCount(); ++r) {
                const QString key = u->ScreenGrid->item(r, 0)->data(Qt::UserRole).toString();
                if (key == QLatin1String("User_Details") || key == QLatin1String("Group_Sec"))
                    u->ScreenGrid->item(r, 1)->setCheckState(Qt::Checked);
            }
            u->edtPass->setText(kPassword);
            u->edtConfirm->setText(kPassword);
            u->btnOk->click();
        };
        QVERIFY(ShowUserDetails(0, group, 7, 0, 0));
        QVERIFY(accountId(QStringLiteral("delegate")) > 0);

        m_session.loginAs(QStringLiteral("delegate"), kPassword);
        QVERIFY(AppLogin());
        QVERIFY(secUser.secUser.CanAddUser && !secUser.secUser.CanEditPerm);
        for (const bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            m_session.script.messages.clear();
            const QString name = arabic ? QStringLiteral("newcomer-ar") : QStringLiteral("newcomer");
            onUser = [&](TUserDetails *u) {
                QVERIFY(!u->cbEmp->isEnabled());
                QCOMPARE(u->cbEmp->toolTip(),
                         arabic ? QStringLiteral("لا يربط الحساب بموظف إلا من يملك صلاحية تعديل الصلاحيات.")
                                : QStringLiteral("Only a user with \"Edit permissions\" links an account to an employee."));
                u->DB->fieldByName(u"User_name")->setValue(name);
                u->edtPass->setText(kPassword);
                u->edtConfirm->setText(kPassword);
                u->btnOk->click();
            };
            QVERIFY(ShowUserDetails(0, group, 7, 0, 0));
            QCOMPARE(m_session.script.messages, QStringList());
            const int made = accountId(name);
            QVERIFY(made > 0);
            QCOMPARE(accountValue(made, "Emp_Id"), 0);
        }
        m_session.loginAs(QString(), QString());
        QVERIFY(AppLogin());
        QVERIFY(secUser.secUser.CanEditPerm);
    }

    // The delegate of the guide ("Add/edit user" with the security tree's screens, made above)
    // adds a user with an expiry in the tree; Modify, on the account he has just made too,
    // needs "Edit permissions": refused before any editor opens, the second line naming the
    // right in his language.
    void delegateModifyNamesTheRight()
    {
        const int group = accountId(QStringLiteral("Delegates"));
        QVERIFY(group > 0 && accountId(QStringLiteral("delegate")) > 0);
        m_session.loginAs(QStringLiteral("delegate"), kPassword);
        QVERIFY(AppLogin());
        const auto asAdministrator = qScopeGuard([this] {
            m_session.loginAs(QString(), QString());
            AppLogin();
        });
        for (const bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            m_session.script.messages.clear();
            const QString name = arabic ? QStringLiteral("contractor-ar") : QStringLiteral("contractor");
            TGroupsUsersSec w;
            w.FxBeforeOpen();
            onUser = [&](TUserDetails *u) {
                u->DB->fieldByName(u"User_name")->setValue(name);
                u->edtPass->setText(kPassword);
                u->edtConfirm->setText(kPassword);
                u->chkExpires->click();
                u->DB->fieldByName(u"Expire_date")->setValue(20991231); // as the date button stores it
                u->btnOk->click();
            };
            QVERIFY(w.Tree->SelectItem(group));
            w.preparePopup();
            QVERIFY(w.miAddUser->isVisible() && w.miAddUser->isEnabled());
            w.miAddUser->trigger();
            QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
            const int made = accountId(name);
            QVERIFY(made > 0);
            QCOMPARE(accountValue(made, "Expires"), 1);
            QCOMPARE(accountValue(made, "Expire_date"), 20991231);

            onUser = [](TUserDetails *u) {
                QFAIL("the user editor opened");
                u->btnCancel->click();
            };
            QVERIFY(w.Tree->SelectItem(made));
            w.preparePopup();
            QVERIFY(w.miModify->isVisible() && w.miModify->isEnabled());
            w.miModify->trigger();
            QCOMPARE(m_session.script.messages,
                     QStringList {arabic ? QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر\nالصلاحية الناقصة: تعديل الصلاحيات")
                                         : QStringLiteral("You have no premission to do this task\nMissing right: Edit permissions")});
        }
    }
};

CLIENT_SESSION_TEST_MAIN(TestSecurityScreens)
#include "tst_security.moc"
