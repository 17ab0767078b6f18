// Widget tests of the user picker and the departments against the real server, in both
// languages: the account tree without the system account or credentials, the three return
// shapes, the department rules (codes, names, deletions refused), custom-field values, rights
// and the department picker.
#include "admin/adminscreens.h"
#include "admin/deptree.h"
#include "client/userselect.h"
#include "client/classfields.h"
#include "client/clientsession.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/dbaware/tx60dbcontrols.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

// Drives the user picker, the department tree and the department picker through their widgets
// against a running client session. initTestCase starts the session and inserts the departments
// and the employee the tests share. A dialog is answered by the function stored in
// m_session.dialog, which must be set before the call that opens it, and the messages and
// questions shown are collected in script.messages for checking. The tests use one database in
// turn, so rows that a test stores and does not remove are there for the next.
class TestAdmin : public QObject
{
    Q_OBJECT
public:
    explicit TestAdmin(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;

    static QString lang() { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }
    // Looks the column up separately instead of reading the window's dataset, so a check through
    // it shows what was really stored.
    static QString deptValue(int id, const char *field)
    {
        return DLookup_S(QStringLiteral("department"), QLatin1String(field), QStringLiteral("Dept_id = %1").arg(id)).toString();
    }
    // Leaves the dataset on the row found, which the Add and Delete buttons then act on. If the id
    // is missing, the dataset stands at its end and the result is false, so callers wrap the call
    // in QVERIFY.
    static bool locateDept(TDepTree &w, int id)
    {
        DataSet &d = *w.DB;
        for (d.first(); !d.eof(); d.next())
            if (d.fieldByName(u"Dept_id")->asInteger() == id)
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        // Department 3 has the child 41 and department 50 has the employee, so each reason for
        // refusing a deletion has its own row. Code 341 begins with the parent's id 3, as the code
        // rule demands.
        const QStringList sql = {
            "Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, Name_e, Class_id) Values (3, '3', 0, 'الإدارة', 'Management', 0)",
            "Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, Name_e, Class_id) Values (41, '341', 3, 'الحسابات', 'Accounts', 0)",
            "Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, Name_e, Class_id) Values (50, '050', 0, 'المخازن', 'Stores', 0)",
            "Insert Into Employees (Emp_id, Dept_ID, Name_a, Name_e) Values (1, 50, 'موظف', 'Clerk')",
        };
        for (const QString &s : sql)
            QVERIFY(ClientSession::exec(s));
    }

    void init() { m_session.script.messages.clear(); }

    void cleanup()
    {
        // Qt Test calls cleanup after a failed test too, so a test that stops halfway does not
        // pass its language, rights or dialog handler on to the next one.
        SetApplicationLanguage(false);
        setScreenSec(allScreenRights(true));
        m_session.dialog = nullptr;
    }

    void cleanupTestCase() { m_session.stop(); }

    // Qt Test finds a test's data by its name plus _data, so each test that runs in both languages
    // has such a slot calling this one.
    void language_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }

    void userPicker_data() { language_data(); }
    void userPicker()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // Runs while the picker is open, inside SelectUsers. A failed check here leaves only this
        // function and not the test itself.
        m_session.dialog = [](QDialog *d) {
            auto *f = qobject_cast<TSelectUser *>(d);
            QVERIFY(f);
            QVERIFY(!f->Tree->itemOfId(0)); // never the system account
            QVERIFY(f->Tree->itemOfId(2));
            QVERIFY(!f->DB->findField(u"User_pass")); // named columns only
            QCOMPARE(f->DB->fieldCount(), 3);
            QVERIFY(f->Tree->SelectItem(1)); // a group is chosen like a user
            ClientSession::saveShot(f, QStringLiteral("picker-user-%1.png").arg(lang()));
            f->btnOk->click();
        };
        int id = 0;
        QString name;
        QVERIFY(SelectUsers(id, name));
        QCOMPARE(id, 1);
        QVERIFY(!name.isEmpty());
        // Kept to compare with the text that the double click returns further down.
        const QString group = name;

        m_session.dialog = [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); };
        // The three calls treat Escape differently: SelectUsers sets the id to 0 and keeps the
        // name, SelectUserData keeps the id and empties the name, and SelectUser returns an empty
        // string. The values 7 and "kept" make it visible which argument was touched.
        name = QStringLiteral("kept");
        QVERIFY(!SelectUsers(id, name));
        QCOMPARE(id, 0);
        QCOMPARE(name, QStringLiteral("kept"));
        id = 7;
        QVERIFY(!SelectUserData(id, name));
        QCOMPARE(id, 7);
        QCOMPARE(name, QString());
        QCOMPARE(SelectUser(), QString());
        m_session.dialog = [](QDialog *d) {
            auto *f = static_cast<TSelectUser *>(d);
            f->Tree->SelectItem(1);
            // Emitting the signal directly spares the test from finding the item's position for a
            // mouse click.
            emit f->Tree->itemDoubleClicked(f->Tree->currentItem(), 0);
        };
        QCOMPARE(SelectUser(), group);
        QCOMPARE(m_session.script.messages, QStringList());
    }

    void departmentRules()
    {
        TDepTree w;
        w.FxBeforeOpen();
        w.show();
        QVERIFY(w.DB->active());
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(w.Tree->itemOfId(41));
        // A sub-department of 3, whose children reach 41: code 342.
        QVERIFY(locateDept(w, 3));
        w.btnAdd->click();
        QCOMPARE(w.DB->fieldByName(u"Parent_id")->asInteger(), 3);
        QCOMPARE(w.DB->fieldByName(u"Dept_Code")->asString(), QStringLiteral("342"));
        const int newId = w.DB->fieldByName(u"Dept_id")->asInteger();
        // 50 is the highest id inserted above, so a new id must lie beyond it.
        QVERIFY(newId > 50);
        // Both names empty: refused, the row stays in insert mode.
        w.btnSave->click();
        // value returns an empty string when no message came, so the comparison fails instead of
        // reading past the list's end. The list is not cleared before the next refusal, which is
        // therefore at index 1.
        QCOMPARE(m_session.script.messages.value(0), QStringLiteral("Incorrect name."));
        QCOMPARE(w.DB->state(), DataSetState::Insert);
        // A code that does not start with the parent's id: refused.
        w.DB->fieldByName(u"Name_a")->setValue(QStringLiteral("الرواتب"));
        w.DB->fieldByName(u"Dept_Code")->setValue(QStringLiteral("99"));
        w.btnSave->click();
        QCOMPARE(m_session.script.messages.value(1), QStringLiteral("The number must starts with the main record number."));
        w.DB->fieldByName(u"Dept_Code")->setValue(QStringLiteral("342"));
        w.btnSave->click();
        // Still only the two refusals: the accepted save showed nothing.
        QCOMPARE(m_session.script.messages.size(), 2);
        QCOMPARE(deptValue(newId, "Name_e"), QStringLiteral("الرواتب")); // the empty name took the other
        // Compared as a number, so 3 and 3.00 both pass, however the value is written.
        QCOMPARE(deptValue(newId, "Parent_id").toDouble(), 3.0);
        QVERIFY(w.Tree->itemOfId(newId));

        // Deletions: with a sub-department, and used by an employee, are refused.
        m_session.script.messages.clear();
        QVERIFY(locateDept(w, 3));
        w.btnDelete->click();
        QVERIFY(locateDept(w, 50));
        w.btnDelete->click();
        // Exactly these two, in the order of the clicks. Questions are recorded as well, so this
        // also shows that a refused deletion does not ask first.
        QCOMPARE(m_session.script.messages,
                 (QStringList{"Can't delete this records because there are child records.",
                              "Can't delete this record because it is already used."}));
        // A leaf is deleted after the question (answered No first, then Yes).
        m_session.script.messages.clear();
        QVERIFY(locateDept(w, newId));
        m_session.script.answerYes = false;
        w.btnDelete->click();
        // After the answer No the row must still be stored.
        QCOMPARE(DCount_S(QStringLiteral("department"), QStringLiteral("Dept_id = %1").arg(newId)), 1);
        m_session.script.answerYes = true;
        QVERIFY(locateDept(w, newId));
        w.btnDelete->click();
        // One question for each of the two clicks; the deletion itself adds no message.
        QCOMPARE(m_session.script.messages.size(), 2);
        QVERIFY(m_session.script.messages.last().contains(QStringLiteral("الرواتب")));
        QCOMPARE(DCount_S(QStringLiteral("department"), QStringLiteral("Dept_id = %1").arg(newId)), 0);
        QVERIFY(!w.Tree->itemOfId(newId));
        // "Main" makes a top-level department.
        w.btnMain->click();
        QCOMPARE(w.DB->fieldByName(u"Parent_id")->asInteger(), 0);
        // Drops the new row before it is stored, so no extra department remains for the later
        // tests.
        w.btnCancel->click();
        QCOMPARE(w.DB->state(), DataSetState::Browse);
    }

    void departmentFields_data() { language_data(); }
    void departmentFields()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        TDepTree w;
        w.FxBeforeOpen();
        w.show();
        // The width check below needs the sizes the layout gives once the window is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Filled before it was shown (as the screen opens it), the tree names the departments in
        // the interface's language from the first showing on.
        QVERIFY(w.Tree->itemOfId(41));
        QCOMPARE(w.Tree->itemOfId(41)->text(0), arabic ? QStringLiteral("الحسابات") : QStringLiteral("Accounts"));
        QVERIFY(locateDept(w, 41));
        // The name boxes show a long name whole at the window's first size.
        for (QLineEdit *name : {static_cast<QLineEdit *>(w.edtNameA), static_cast<QLineEdit *>(w.edtNameE)}) {
            const QString longName = name == w.edtNameA ? QStringLiteral("الإدارة العامة للشؤون المالية") : QStringLiteral("General administration");
            const int frame = name->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, name);
            // Text width plus a frame on both sides and 4 px to spare: a text of 150 px with a
            // frame of 2 needs 158.
            const int needs = name->fontMetrics().horizontalAdvance(longName) + 2 * frame + 4;
            QVERIFY2(name->width() >= needs, qPrintable(QStringLiteral("%1: %2 px for \"%3\" (needs %4)").arg(name->objectName()).arg(name->width()).arg(longName).arg(needs)));
        }
        // Class 4 of the seed carries custom fields: choosing it builds empty editors.
        w.DB->edit();
        w.DB->fieldByName(u"Class_id")->setValue(4);
        // The test sets the class field itself and not through a control, so it calls the handler
        // directly, with 41 as the department and 4 as the class.
        Class_idChange_(&w, w.ScrollBox1, Currency(), Currency::fromWhole(41), 4);
        const auto edits = w.ScrollBox1->widget()->findChildren<QLineEdit *>();
        QVERIFY(!edits.isEmpty());
        edits.first()->setText(QStringLiteral("قيمة"));
        // One Save has to store both the department row and the custom field's text. The class is
        // checked by a lookup, the text through a second window.
        w.btnSave->click();
        QCOMPARE(m_session.script.messages, QStringList());
        QCOMPARE(deptValue(41, "Class_id"), QStringLiteral("4"));
        ClientSession::saveShot(&w, QStringLiteral("departments-%1-%2.png").arg(lang(), m_session.engineName()));
        // Read back in a new window.
        TDepTree again;
        again.FxBeforeOpen();
        QVERIFY(locateDept(again, 41));
        // Called directly, so that the editors searched for next belong to the current row, 41.
        again.DB->afterScroll(*again.DB);
        const auto shown = again.ScrollBox1->widget()->findChildren<QLineEdit *>();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.first()->text(), arabic ? QStringLiteral("قيمة") : QStringLiteral("قيمة"));
    }

    void departmentRights()
    {
        TzSecUsersFormPreviliges r;
        // Rights to open and edit the departments screen, with neither Add nor Delete set.
        r.ScreenKey = QStringLiteral("Dep_Tree");
        r.CanOperate = true;
        r.CanEdit = true;
        // The restricted record is put in front of the full rights, and the checks below show that
        // it is the one that counts for this screen.
        setScreenSec(QList<TzSecUsersFormPreviliges>{r} + allScreenRights(true));
        TDepTree w;
        w.FxBeforeOpen();
        w.btnMain->click();
        // The second line names the screen by its caption once the screens' list is read, else by
        // its key.
        QCOMPARE(m_session.script.messages.size(), 1);
        QVERIFY2(m_session.script.messages.first().startsWith(
                     QStringLiteral("You do not have permission to do this task\nMissing right: Add on the screen ")),
                 qPrintable(m_session.script.messages.first()));
        QCOMPARE(w.DB->state(), DataSetState::Browse);
        // Without the Delete flag the button does nothing.
        QVERIFY(locateDept(w, 41));
        w.btnDelete->click();
        // Still the single message from the Add button.
        QCOMPARE(m_session.script.messages.size(), 1);
        // A refused screen right opens nothing and names the right.
        RegisterAdminScreens();
        QVERIFY(procRegistered(QStringLiteral("DepTree")));
        r.CanOperate = false;
        setScreenSec(QList<TzSecUsersFormPreviliges>{r} + allScreenRights(true));
        // topLevelWidgets also counts hidden windows, so an equal number shows that the refused
        // screen was not even left behind unseen. The window w is in both counts.
        const int before = QApplication::topLevelWidgets().size();
        // The result is true although the screen is refused: it does not tell whether a window
        // opened.
        QVERIFY(ExecProc(QStringLiteral("DepTree")));
        QCOMPARE(QApplication::topLevelWidgets().size(), before);
        QCOMPARE(m_session.script.messages.size(), 2);
        QCOMPARE(m_session.script.messages.last(),
                 QStringLiteral("You do not have permission to do this task\nMissing right: Open on the screen \"Departments tree\""));
    }

    void departmentPicker_data() { language_data(); }
    void departmentPicker()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        m_session.dialog = [](QDialog *d) {
            auto *f = qobject_cast<TDepSelect *>(d);
            QVERIFY(f);
            QVERIFY(f->Tree->SelectItem(41));
            ClientSession::saveShot(f, QStringLiteral("picker-department-%1.png").arg(lang()));
            f->btnOk->click();
        };
        QString name;
        QCOMPARE(SelectDept(name).toWhole(), 41);
        // The picker returns the Arabic name in both runs, whereas the tree's text follows the
        // interface language.
        QCOMPARE(name, QStringLiteral("الحسابات"));
        m_session.dialog = [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); };
        // Escape yields department 0.
        QCOMPARE(SelectDept(name).toWhole(), 0);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
CLIENT_SESSION_TEST_MAIN(TestAdmin)
#include "tst_admin.moc"
