// End-to-end tests of the client against the real server program on loopback with a fresh
// archive: start-up in both languages (with screenshots), the version gate, login success and
// failures, the connection settings after a failed connect, the options bootstrap and save, a
// provider-bound grid that edits, posts and refreshes, the "Go to" buttons, the user switch and
// the end of the program.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "client/clientmainform.h"
#include "client/clientoptions.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/seclogin.h"
#include "client/setupconnection.h"
#include "clienttesthooks.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/scrambler.h"
#include "data/datasource.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/tx11edits.h"
#include "ui/tx11form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>

namespace {

// A child window whose closing the test decides. goToAndSwitchUser() puts it in the main window,
// checks that switchUser() gives up while refuse is true, then clears the flag and switches again.
class StubbornChild : public QWidget
{
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent *e) override { refuse ? e->ignore() : e->accept(); }
};

// The procedures passed to RegisterProc() capture nothing and count here instead, so they do not
// depend on the test object that registered them. Each test sets its counter to 0 before it starts
// the client.
int g_archiveOpened = 0;
int g_workflowRuns = 0;

// Binding to port 0 makes the system choose a free port. The listener closes when s goes out of
// scope, so a client sent to the returned number finds nobody listening.
quint16 unusedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

// One server, one archive and one data module serve the whole run, while each test makes its own
// main window. A typical test writes the ini, installs a DialogScript, calls newForm() and then
// TimerTimer(), which runs start-up to its end, and compares the messages, the exit codes and the
// number of login dialogs. Changes to the archive outlast a test, so a test must undo them or cope
// with finding them there.
class TestE2EClient : public QObject
{
    Q_OBJECT
public:
    explicit TestE2EClient(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ServerHarness> m_server;
    // The client's home for the run, through TARVANE_HOME, so the tests write their settings here
    // and not in the home of whoever runs them.
    QTemporaryDir m_home;
    std::unique_ptr<TDM> m_dm;
    // The codes passed to Terminate, in order. The tests expect 0 for an ordinary end, 1 for
    // cancelled connection settings, 2 for a version mismatch and 3 for a login that failed or was
    // cancelled. An empty list means the program is still running.
    QList<int> m_exits;
    // A QPointer turns null if the window is deleted elsewhere, so the delete in cleanup() is
    // right in both cases.
    QPointer<TClientMainForm> m_form;
    // Counts the dialogs that opened, not the attempts made in them: three wrong passwords in one
    // dialog still count as 1.
    int m_loginDialogs = 0;

    // Type 0 makes the client connect over TCP and 1 over HTTP. A test that must prove which of
    // the two was used gives the other port as 0.
    void writeIni(int tcp, int http, int type = 0, const QString &gui = QString())
    {
        // The old file goes first, so that keys left by an earlier test, such as the last user
        // name or the language, cannot influence this one.
        QFile::remove(ConfigFile());
        IniFile ini(ConfigFile());
        ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("Type"), type);
        ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("TCP"), tcp);
        ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("HTTP"), http);
        ini.writeString(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        // A null gui leaves the key out altogether, which is a case of its own in startup(). An
        // empty but non-null string would still write the key.
        if (!gui.isNull())
            ini.writeString(QStringLiteral("Global"), QStringLiteral("GUI"), gui);
    }
    void writeIni() { writeIni(m_server->tcpPort(), m_server->httpPort()); }

    // Answers the login dialog with the given credentials (every attempt).
    std::function<void(QDialog *)> loginAs(const QString &user, const QString &password)
    {
        // User and password are captured by value because the returned function is called long
        // after loginAs() has returned, whenever a dialog appears.
        return [this, user, password](QDialog *d) {
            // Any other dialog is rejected at once, since an unexpected modal dialog with nobody
            // to answer it would hang the test.
            auto *l = qobject_cast<TSecLogin *>(d);
            if (!l) {
                d->reject();
                return;
            }
            ++m_loginDialogs;
            // The dialog has a title of its own.
            QVERIFY(!l->windowTitle().trimmed().isEmpty());
            l->xUserName->setText(user);
            // With the right password the first click sets a result and the loop stops after one
            // round. With a wrong one the dialog stays open, so the same text is entered again, up
            // to the third refusal. The visibility test keeps the loop from clicking in a dialog
            // that has already closed.
            for (int i = 0; i < 3 && l->isVisible() && l->result() == 0; ++i) {
                l->xPassword->setText(password);
                l->btnOk->click();
            }
        };
    }

    // The window is only shown here. The tests call TimerTimer() themselves, so they can look at
    // the window before login and read the result of start-up directly.
    TClientMainForm *newForm()
    {
        m_form = new TClientMainForm;
        m_form->show();
        return m_form;
    }

    // Admin calls made beside the client, for test set-up.
    bool adminExec(const QString &sql)
    {
        // This is a separate connection with a login of its own for each call, so it works while
        // the client is not connected, as versionGate() needs. The result is false if either the
        // login or the statement fails.
        WireClient admin(m_server->tcpPort());
        return admin.login(m_server->adminUser(), m_server->adminPassword()) && admin.exec(sql);
    }

    // Connects and logs in without a main window, for tests that need only the data functions. The
    // caller must have installed the script already, or nothing would answer the login dialog. A
    // failed QVERIFY leaves only this helper, not the test that called it.
    void loginDirect(DialogScript &script)
    {
        writeIni();
        QVERIFY(m_dm->ServerConnect());
        script.other = loginAs(m_server->adminUser(), m_server->adminPassword());
        QVERIFY(AppLogin());
    }

    // Without the environment variable no picture is written and the test goes on, so an ordinary
    // run leaves no files behind.
    static void saveShot(QWidget *w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("TARVANE_TEST_OUTPUT");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QVERIFY(w->grab().save(dir + u'/' + name));
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ServerHarness>(m_engine);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        // The home must be set before initProgPaths() is called, and the data module is created
        // only after the paths and the interface library are ready.
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("Tarvane"));
        initUiLibrary();
        m_dm = std::make_unique<TDM>();
        // Replaces the real end of the program with a note of its code; otherwise the first test
        // that ends the client would end the test run too. The hook is static and stays in place
        // for every window made later.
        TClientMainForm::Terminate = [this](int code) { m_exits << code; };
    }

    void init()
    {
        m_exits.clear();
        m_loginDialogs = 0;
    }

    void cleanup()
    {
        // The window goes first, while the data module and the connection it works with still
        // exist; then the proxies are freed, and only then is the connection closed.
        delete m_form;
        m_dm->freeProxies();
        m_dm->Conn->Close();
        // The language belongs to the whole application. Without this the Arabic row of startup()
        // would carry over into the tests that compare English messages.
        SetApplicationLanguage(false);
    }

    void cleanupTestCase()
    {
        // The client side is taken down while the server is still running.
        m_dm.reset();
        m_server.reset();
    }

    void startup_data()
    {
        QTest::addColumn<QString>("gui");
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("http");
        QTest::addColumn<QString>("shot");
        QTest::newRow("no GUI key: English") << QString() << false << false << "client-main-window-en.png";
        QTest::newRow("GUI=1: Arabic") << "1" << true << false << "client-main-window-ar.png";
        // The null file name means that no picture is taken for this row. The row also shows that
        // GUI=2 is not taken for Arabic.
        QTest::newRow("GUI=2: English, over HTTP") << "2" << false << true << QString();
    }

    void startup()
    {
        QFETCH(QString, gui);
        QFETCH(bool, arabic);
        QFETCH(bool, http);
        QFETCH(QString, shot);
        // The HTTP row writes 0 as the TCP port, so a successful start cannot have come over TCP
        // by mistake.
        if (http)
            writeIni(0, m_server->httpPort(), 1, gui);
        else
            writeIni(m_server->tcpPort(), m_server->httpPort(), 0, gui);
        // A name that differs from the one used to log in, so that the check further down proves
        // that a successful login replaces it.
        IniFile(ConfigFile()).writeString(QStringLiteral("Login"), QStringLiteral("User name"), QStringLiteral("Nobody"));
        DialogScript script;
        script.other = loginAs(m_server->adminUser(), m_server->adminPassword());
        script.install();
        TClientMainForm *f = newForm();
        QCOMPARE(f->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        QCOMPARE(isRightToLeft(), arabic);
        // The button names the language it switches to, not the current one, and does so in both
        // scripts so that a reader of either can find it.
        QCOMPARE(f->GUI->text(), arabic ? QStringLiteral("الواجهة الإنجليزية English Interface")
                                        : QStringLiteral("الواجهة العربية Arabic interface"));
        QCOMPARE(f->windowTitle(), arabic ? QStringLiteral("نظام تارفين للأرشفة") : QStringLiteral("Tarvane  System"));
        // Connecting, the version check and the login all happen inside this call, with the script
        // answering the dialog, so the results can be compared right after it.
        const bool started = f->TimerTimer();
        QVERIFY2(started && script.messages.isEmpty(), qPrintable(script.messages.join(u'\n')));
        QCOMPARE(m_exits, QList<int>());
        QCOMPARE(m_loginDialogs, 1);
        QCOMPARE(secUser.User_name, m_server->adminUser());
        QVERIFY(secUser.User_id > 0);
        QCOMPARE(secUserID, secUser.User_id);
        QVERIFY(secUser.secUser.CanEditPerm);
        // The English window is titled in English, the Arabic one in Arabic.
        QCOMPARE(f->windowTitle(), arabic ? QStringLiteral("نظام تارفين للأرشفة    Tarvane     (Admin)")
                                          : QStringLiteral("Tarvane  System (Admin)"));
        QCOMPARE(IniFile(ConfigFile()).readString(QStringLiteral("Login"), QStringLiteral("User name")),
                 m_server->adminUser());
        QCOMPARE(SetupData().Version, QStringLiteral("1.0.47"));
        QVERIFY(f->Cap1->text().isEmpty());
        QCOMPARE(f->CategoryPanel1->text(), arabic ? QStringLiteral("الذهاب الى ") : QStringLiteral("Go to"));
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(f->btnMain), static_cast<QAbstractButton *>(f->btnSettings),
                                   static_cast<QAbstractButton *>(f->btnClose)})
            QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
        // A first run fills the screen's work area.
        QTRY_COMPARE(f->frameGeometry(), f->screen()->availableGeometry());
        // The picture is taken for one engine only, because every engine would write the same file
        // name. Pending events are handled first so that the grabbed window is fully laid out and
        // painted.
        if (!shot.isEmpty() && m_engine == ServerHarness::SQLite) {
            QCoreApplication::processEvents();
            saveShot(f, shot);
        }
    }

    void versionGate()
    {
        QVERIFY(adminExec(QStringLiteral("Update Settings Set Setting_value = '1.0.46' Where Setting_id = 1")));
        // The guard puts the version back even when a check below fails and leaves the test early.
        // Otherwise every later test that starts the client would stop at the version gate.
        const auto restore = qScopeGuard(
            [this] { adminExec(QStringLiteral("Update Settings Set Setting_value = '1.0.47' Where Setting_id = 1")); });
        writeIni();
        DialogScript script;
        script.other = loginAs(m_server->adminUser(), m_server->adminPassword());
        script.install();
        TClientMainForm *f = newForm();
        QVERIFY(!f->TimerTimer());
        // No login dialog may have appeared: the versions are compared before the user is asked
        // for anything, and the connection is closed again after the refusal.
        QCOMPARE(m_loginDialogs, 0);
        QCOMPARE(script.messages, QStringList(QStringLiteral("The Server version and client version are not the same.")));
        QCOMPARE(m_exits, QList<int>{2});
        QVERIFY(!m_dm->Conn->Connected());
    }

    void loginFailures_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("three wrong passwords") << false;
        QTest::newRow("cancel") << true;
    }

    void loginFailures()
    {
        QFETCH(bool, cancel);
        writeIni();
        // The stored name serves two checks: the dialog offers it, and neither a cancelled nor a
        // failed login overwrites it.
        IniFile(ConfigFile()).writeString(QStringLiteral("Login"), QStringLiteral("User name"), QStringLiteral("Earlier"));
        DialogScript script;
        script.other = cancel ? std::function<void(QDialog *)>([this](QDialog *d) {
            ++m_loginDialogs;
            auto *l = qobject_cast<TSecLogin *>(d);
            QVERIFY(l);
            QCOMPARE(l->xUserName->text(), QStringLiteral("Earlier"));
            l->btnCancel->click();
        })
                              : loginAs(m_server->adminUser(), QStringLiteral("wrong-password"));
        script.install();
        TClientMainForm *f = newForm();
        QVERIFY(!f->TimerTimer());
        QCOMPARE(m_loginDialogs, 1);
        const QString incorrect = QStringLiteral("Incorrect user name or password.");
        const QString ends = incorrect + QStringLiteral("\r\nThe user name or password was wrong three times; the program ends.");
        // The third refusal gives one message, not two: the usual text with the notice that the
        // program ends on the next line. Cancelling shows no message at all, yet both rows end
        // with code 3.
        const QStringList expected = cancel ? QStringList() : QStringList{incorrect, incorrect, ends};
        QCOMPARE(script.messages, expected);
        QCOMPARE(m_exits, QList<int>{3});
        QCOMPARE(IniFile(ConfigFile()).readString(QStringLiteral("Login"), QStringLiteral("User name")),
                 QStringLiteral("Earlier"));
    }

    // The right password of an account that has expired: the login dialog shows the server's
    // reason, over TCP and over HTTP (where the refused login's answer names a session that keeps
    // the reason for the client's next call).
    void expiredAccountReasonShown_data()
    {
        QTest::addColumn<bool>("http");
        QTest::newRow("TCP") << false;
        QTest::newRow("HTTP") << true;
    }

    void expiredAccountReasonShown()
    {
        QFETCH(bool, http);
        // A user of a group of his own whose account expired (his password as an older archive
        // kept it; his first login stores its hash).
        const QString user = QStringLiteral("lapsed");
        const QString password = QStringLiteral("Lapsed-Pw1");
        // Both rows run on the same archive, so each insert is skipped when its row exists
        // already. The second run would otherwise fail on the duplicate ids 9100 and 9101.
        QVERIFY2(m_server->archiveExec(QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name) Select 9100, 0, "
                                                      "'Group of lapsed' Where Not Exists (Select 1 From secUsers Where User_id = 9100)")),
                 qPrintable(m_server->errorText()));
        QVERIFY2(m_server->archiveExec(QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name, User_pass, Expired) "
                                                      "Select 9101, 9100, '%1', '%2', 1 Where Not Exists "
                                                      "(Select 1 From secUsers Where User_id = 9101)")
                                           .arg(user, EncryptStr(password))),
                 qPrintable(m_server->errorText()));
        writeIni(http ? 0 : m_server->tcpPort(), m_server->httpPort(), http ? 1 : 0);
        QVERIFY(m_dm->ServerConnect());
        DialogScript script;
        script.other = [&](QDialog *d) {
            auto *l = qobject_cast<TSecLogin *>(d);
            QVERIFY(l);
            l->xUserName->setText(user);
            l->xPassword->setText(password);
            // The refused attempt leaves the dialog open, so Cancel is needed to end it and let
            // AppLogin() return false. Cancel adds no message, so the list holds just the server's
            // reason.
            l->btnOk->click();
            l->btnCancel->click();
        };
        script.install();
        QVERIFY(!AppLogin());
        QCOMPARE(script.messages, QStringList{QStringLiteral("This account has expired. Ask your administrator.")});
    }

    // After a failed attempt the password is selected, so typing replaces it; an attempt during
    // the server's short delay after failures waits for the answer instead of being refused.
    void loginRetypeAndServerDelay()
    {
        writeIni();
        QVERIFY(m_dm->ServerConnect());
        DialogScript script;
        // A success first clears the name's earlier failures on the server.
        script.other = loginAs(m_server->adminUser(), m_server->adminPassword());
        script.install();
        QVERIFY(AppLogin());
        QStringList selected;
        const QString user = m_server->adminUser();
        script.other = [&](QDialog *d) {
            auto *l = qobject_cast<TSecLogin *>(d);
            QVERIFY(l);
            l->xUserName->setText(user);
            for (int i = 0; i < 3; ++i) {
                l->xPassword->setText(QStringLiteral("wrong-%1").arg(i));
                l->btnOk->click();
                // Only the first two failures are looked at, because the third one ends the
                // dialog.
                if (i < 2)
                    selected << l->xPassword->selectedText();
            }
        };
        QVERIFY(!AppLogin());
        QCOMPARE(selected, (QStringList{QStringLiteral("wrong-0"), QStringLiteral("wrong-1")}));
        // One more failure starts the server's delay; the right password typed at once still
        // gets in.
        script.other = [&](QDialog *d) {
            auto *l = qobject_cast<TSecLogin *>(d);
            QVERIFY(l);
            l->xUserName->setText(user);
            l->xPassword->setText(QStringLiteral("wrong-again"));
            l->btnOk->click();
            // A result of 0 means the dialog was neither accepted nor rejected, so it is still
            // waiting for another attempt.
            QCOMPARE(l->result(), 0);
            // The password has to be typed with key events here: setText() would replace the text
            // whether or not it was selected, and the check on the next line would prove nothing.
            QTest::keyClicks(l->xPassword, m_server->adminPassword()); // replaces the selection
            QCOMPARE(l->xPassword->text(), m_server->adminPassword());
            l->btnOk->click();
        };
        // The three messages of the failed login before this are dropped, so that the comparison
        // below sees only the single new failure.
        script.messages.clear();
        QVERIFY(AppLogin());
        QCOMPARE(script.messages, QStringList{QStringLiteral("Incorrect user name or password.")});
    }

    // The server is not where the ini says: the message, then the settings dialog; a failed test
    // keeps the dialog open, a working one saves and start-up goes on. Cancel ends the program.
    void connectionSettingsAfterFailure_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("otherProtocol");
        QTest::newRow("server down, fixed in the dialog") << false << false;
        QTest::newRow("server down, cancelled") << true << false;
    }

    void connectionSettingsAfterFailure()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, otherProtocol);
        // No GUI value is passed, so the broken one appended below is the only one in the file.
        // The later check for a left-to-right window shows that it was read as English.
        writeIni(otherProtocol ? m_server->httpPort() : unusedPort(), 0);
        // A broken line in the ini is read as its default.
        QFile ini(ConfigFile());
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("\r\n[Global]\r\nGUI=abc\r\n\x01\x02 garbage without equals\r\n");
        // The file must be closed, and so written out, before the main window reads its settings.
        ini.close();
        DialogScript script;
        int dialogs = 0;
        const auto login = loginAs(m_server->adminUser(), m_server->adminPassword());
        // Two kinds of dialog arrive in this test: the connection settings are handled here and
        // everything else goes to the ordinary login answer.
        script.other = [&](QDialog *d) {
            if (auto *s = qobject_cast<TSetupConnection *>(d)) {
                ++dialogs;
                if (cancel) {
                    s->btnCancel->click();
                    return;
                }
                s->rbLocal->setChecked(true);
                // Both attempts are made in the same dialog: first a port where nobody listens,
                // which must leave the result at 0, then the server's real port. That is why
                // dialogs ends at 1 while two messages are shown, one from start-up and one from
                // this failed attempt.
                s->xTCP1->setText(QString::number(unusedPort()));
                s->btnOk->click(); // fails: stays open
                QCOMPARE(s->result(), 0);
                s->xTCP1->setText(QString::number(m_server->tcpPort()));
                s->btnOk->click();
                return;
            }
            login(d);
        };
        script.install();
        TClientMainForm *f = newForm();
        QCOMPARE(f->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(f->TimerTimer(), !cancel);
        QCOMPARE(dialogs, 1);
        // value(0) gives an empty string when there was no message, so the check fails cleanly
        // instead of reading past the end of the list.
        QVERIFY(script.messages.value(0).startsWith(
            QStringLiteral("Can't connect to Tarvane server due to the following error:\r\n")));
        if (cancel) {
            QCOMPARE(m_exits, QList<int>{1});
            QCOMPARE(script.messages.size(), 1);
        } else {
            QCOMPARE(m_exits, QList<int>());
            QCOMPARE(script.messages.size(), 2); // the failed test in the dialog
            QCOMPARE(IniFile(ConfigFile()).readInteger(QStringLiteral("Connection"), QStringLiteral("TCP"), 0),
                     int(m_server->tcpPort()));
            QCOMPARE(secUser.User_name, m_server->adminUser());
        }
    }

    void optionsBootstrapAndSave()
    {
        DialogScript script;
        script.install();
        loginDirect(script);
        // An archive without the option rows: reading makes them with their defaults.
        QVERIFY(Exec_S(QStringLiteral("Delete From Settings Where Setting_id > 7")));
        QCOMPARE(DCount_S(QStringLiteral("Settings"), QStringLiteral("Setting_id > 7")), 0);
        // Values that differ from the defaults are put in memory first, so that the defaults found
        // after ReadOptions() must have come from the reading and not from what was there before.
        TSetupDataRec stale = SetupData();
        stale.Mail.Port = 1;
        stale.TreatSerialSepartor = QStringLiteral("?");
        setSetupData(stale);
        ReadOptions(secUser.User_id, 0);
        TSetupDataRec r = SetupData();
        QCOMPARE(r.Mail.Port, 587);
        QCOMPARE(r.TreatSerialSepartor, QStringLiteral("/"));
        QCOMPARE(r.Orignal_File_Name, true);
        QCOMPARE(r.TreatPart1, QStringLiteral("Treatment_id"));
        const QStringList names = clientOptionNames();
        for (const QString &n : names)
            QVERIFY2(DCount_S(QStringLiteral("Settings"), QStringLiteral("Setting_name = '%1'").arg(n.toUpper())) == 1,
                     qPrintable(n));
        // The first seven options keep the ids 1 to 7 and were not deleted; each remaining name
        // must have been given one new row above 7.
        QCOMPARE(DCount_S(QStringLiteral("Settings"), QStringLiteral("Setting_id > 7")), names.size() - 7);
        // Fixed ids for the first seven; the others take the next ids in table order.
        QCOMPARE(DLookup_S(QStringLiteral("Settings"), QStringLiteral("Setting_id"),
                           QStringLiteral("Setting_name = 'LASTBARCODEDOCSERIAL'")).toInt(), 7);
        const auto idOf = [](const QString &n) {
            return DLookup_S(QStringLiteral("Settings"), QStringLiteral("Setting_id"),
                             QStringLiteral("Setting_name = '%1'").arg(n.toUpper())).toInt();
        };
        // The loop starts at 8 because names[7] is the first option without a fixed id. From there
        // each id must be one more than that of the name before it, so names[8] is compared with
        // names[7] + 1.
        for (int i = 8; i < names.size(); ++i)
            QVERIFY2(idOf(names[i]) == idOf(names[i - 1]) + 1, qPrintable(names[i]));
        QCOMPARE(script.messages, QStringList());

        // A name stored in lower case is found; an empty value reads as the default and stays.
        QVERIFY(Exec_S(QStringLiteral("Update Settings Set Setting_name = 'usehijri', Setting_value = 'True' "
                                      "Where Setting_name = 'USEHIJRI'")));
        QVERIFY(Exec_S(QStringLiteral("Update Settings Set Setting_value = '' Where Setting_name = 'DATESEPARATOR'")));
        ReadOptions(secUser.User_id, 0);
        r = SetupData();
        QVERIFY(r.UseHijri);
        QCOMPARE(r.DateSeparator, QStringLiteral("-"));
        QCOMPARE(DCount_S(QStringLiteral("Settings"), QStringLiteral("Setting_name like '*hijri'")), 1);
        QCOMPARE(DLookup_S(QStringLiteral("Settings"), QStringLiteral("Setting_value"),
                           QStringLiteral("Setting_name = 'DATESEPARATOR'")).toString(), QString());

        // Saving writes every option; texts survive with Arabic letters and a "+".
        r.Mail.Port = 2525;
        r.UseHijri = false;
        r.NamePrefix = QStringLiteral("وثيقة+1");
        setSetupData(r);
        // The empty date separator was read as "-", so saving now writes "-" into its row, as
        // checked below. The option stored under a lower-case name is updated under that name.
        SaveSetupData(secUser.User_id, 0);
        const auto value = [](const char *name) {
            return DLookup_S(QStringLiteral("Settings"), QStringLiteral("Setting_value"),
                             QStringLiteral("Setting_name = '%1'").arg(QLatin1String(name))).toString();
        };
        QCOMPARE(value("MAIL.PORT"), QStringLiteral("2525"));
        QCOMPARE(value("usehijri"), QStringLiteral("False"));
        QCOMPARE(value("NAMEPREFIX"), QStringLiteral("وثيقة+1"));
        QCOMPARE(value("DATESEPARATOR"), QStringLiteral("-"));
        // The options in memory are blanked, so the values compared afterwards can only have been
        // read back from the archive.
        setSetupData(TSetupDataRec());
        ReadOptions(secUser.User_id, 0);
        QCOMPARE(SetupData().NamePrefix, QStringLiteral("وثيقة+1"));
        QCOMPARE(SetupData().Mail.Port, 2525);
        QCOMPARE(script.messages, QStringList());
    }

    void providerGrid()
    {
        DialogScript script;
        script.install();
        loginDirect(script);
        // The ids 31 and 32 go with the condition Type_ID > 30 used below, which keeps the types
        // that the archive may already hold out of the counts.
        QVERIFY(Exec_S(QStringLiteral("Insert Into Treat_type (Type_ID, type_Name) Values (31, 'Incoming')")));
        QVERIFY(Exec_S(QStringLiteral("Insert Into Treat_type (Type_ID, type_Name) Values (32, 'Outgoing')")));
        const QString prov = QStringLiteral("TreatTypesGrid");
        const QString sql = QStringLiteral("Select Type_ID, type_Name From Treat_type");
        DataSet db;
        // Posting and deleting both end in AfterPost_(), which sends the change to the server. The
        // handlers refer to prov, which is declared before the dataset and so outlives it.
        db.afterPost = [&prov](DataSet &d) { AfterPost_(d, prov); };
        db.afterDelete = [&prov](DataSet &d) { AfterPost_(d, prov); };
        // Criteria with "*" reach the database as "%".
        SetTable(db, prov, sql, QStringLiteral("(Type_ID > 30) and (type_Name like 'Inc*')"), true);
        QVERIFY(db.active());
        QCOMPARE(db.recordCount(), 1);
        // With false as the last argument the dataset gets its new query but stays closed until
        // open() is called.
        SetTable(db, prov, sql, QStringLiteral("Type_ID > 30"), false);
        QVERIFY(!db.active());
        db.open();
        QCOMPARE(db.recordCount(), 2);

        DataSource source(&db);
        Tx11dbGrid grid;
        grid.setDataSource(&source);
        grid.resize(400, 200);
        grid.show();
        QVERIFY(db.locate(QStringLiteral("Type_ID"), 31));
        const int row = db.currentRow();
        // Column 1 is type_Name, the second field of the query. The edit stays in the dataset
        // until post(), and the lookup afterwards asks the server, so it shows that the new text
        // really got there.
        QVERIFY(grid.writeCell(row, 1, QStringLiteral("وارد")));
        db.post();
        QCOMPARE(script.messages, QStringList());
        QCOMPARE(DLookup_S(QStringLiteral("Treat_type"), QStringLiteral("type_Name"), QStringLiteral("Type_ID = 31")).toString(),
                 QStringLiteral("وارد"));
        // A row another client changes shows after the dataset is opened again.
        QVERIFY(Exec_S(QStringLiteral("Update Treat_type Set type_Name = 'Sent' Where Type_ID = 32")));
        SetTable(db, prov, sql, QStringLiteral("Type_ID > 30"), true);
        QVERIFY(db.locate(QStringLiteral("Type_ID"), 32));
        QCOMPARE(grid.cellText(db.currentRow(), 1), QStringLiteral("Sent"));

        // A refused row: the server's text after "Error: ", and the grid shows the rows as before.
        db.append();
        db.fieldByName(u"Type_ID")->setValue(31);
        db.fieldByName(u"type_Name")->setValue(QStringLiteral("Duplicate"));
        db.post();
        QCOMPARE(script.messages.size(), 1);
        QVERIFY2(script.messages.first().startsWith(QStringLiteral("Error: ")), qPrintable(script.messages.first()));
        // "Error: " is 7 characters long, so a longer message proves that the server's own text
        // follows it.
        QVERIFY(script.messages.first().size() > 7);
        // The refused row is gone from the dataset and leaves no pending change behind. Otherwise
        // the next post would send it again.
        QCOMPARE(db.recordCount(), 2);
        QCOMPARE(db.changeCount(), 0);
        QCOMPARE(DCount_S(QStringLiteral("Treat_type"), QStringLiteral("Type_ID = 31")), 1);

        // Deleting posts through the same handler.
        QVERIFY(db.locate(QStringLiteral("Type_ID"), 32));
        db.deleteRecord();
        QCOMPARE(DCount_S(QStringLiteral("Treat_type"), QStringLiteral("Type_ID = 32")), 0);
        // Still the one message from the refused row, so the delete raised none.
        QCOMPARE(script.messages.size(), 1);
    }

    void goToAndSwitchUser()
    {
        writeIni();
        DialogScript script;
        script.other = loginAs(m_server->adminUser(), m_server->adminPassword());
        script.install();
        g_archiveOpened = 0;
        static bool registered = false;
        // The registration lasts as long as the process, so it is made only once even if this test
        // runs more than once.
        if (!registered) {
            registered = true;
            RegisterProc(QStringLiteral("DocAdminForm"), [] {
                ++g_archiveOpened;
                auto *w = new QLabel(QStringLiteral("archive"));
                // The window carries the name it is registered under, and the second click must
                // find it open: two clicks, but one call and one window.
                w->setObjectName(QStringLiteral("DocAdminForm"));
                showInMainWindow(w);
            });
        }
        TClientMainForm *f = newForm();
        QVERIFY(f->TimerTimer());
        f->btnMain->click();
        f->btnMain->click();
        QCOMPARE(g_archiveOpened, 1);
        QCOMPARE(f->Mdi->subWindowList().size(), 1);
        f->btnNotification->click();
        QCOMPARE(script.messages, QStringList(QStringLiteral("The specified procedure [Notification_Views] not registered.")));

        // A window that refuses to close keeps the user and the windows as they are.
        auto *stubborn = new StubbornChild;
        stubborn->setObjectName(QStringLiteral("Stubborn"));
        f->addChild(stubborn);
        const QString title = f->windowTitle();
        // The refusal must stop the switch before the login dialog, so the count stays at the 1
        // from start-up, and the window title still shows the same user.
        f->switchUser();
        QCOMPARE(m_loginDialogs, 1);
        QCOMPARE(f->windowTitle(), title);
        QVERIFY(f->ChildForm(QStringLiteral("Stubborn")));
        // Once it lets go, every window closes and the sequence runs again on the connection.
        stubborn->refuse = false;
        f->switchUser();
        QCOMPARE(m_loginDialogs, 2);
        QVERIFY(f->Mdi->subWindowList().isEmpty());
        QCOMPARE(secUser.User_name, m_server->adminUser());
        QCOMPARE(m_exits, QList<int>());
    }

    void endOfProgram()
    {
        writeIni();
        DialogScript script;
        script.other = loginAs(m_server->adminUser(), m_server->adminPassword());
        script.install();
        TClientMainForm *f = newForm();
        QVERIFY(f->TimerTimer());
        // "End program" and closing the window ask first; No keeps everything.
        script.answerYes = false;
        f->findChild<QAction *>(QStringLiteral("miEndProgram"))->trigger();
        // close() returns false when the window turns the request down. Together with the menu
        // command that makes two questions, hence two messages, and the connection stays open.
        QVERIFY(!f->close());
        QCOMPARE(script.messages.size(), 2);
        QVERIFY(script.messages.first().startsWith(QStringLiteral("Attempt to end the program. Are you sure?")));
        QCOMPARE(m_exits, QList<int>());
        QVERIFY(m_dm->Conn->Connected());
        script.answerYes = true;
        QVERIFY(f->close());
        QCOMPARE(m_exits, QList<int>{0});
        QVERIFY(!m_dm->Conn->Connected());
    }

    void closeImageEndsAtOnce()
    {
        writeIni();
        DialogScript script;
        script.other = loginAs(m_server->adminUser(), m_server->adminPassword());
        script.install();
        TClientMainForm *f = newForm();
        QVERIFY(f->TimerTimer());
        // Unlike closing the window, this button asks nothing: no message appears and the program
        // ends with code 0.
        f->btnClose->click();
        QCOMPARE(script.messages, QStringList());
        QCOMPARE(m_exits, QList<int>{0});
    }

    void languageSwitch()
    {
        writeIni(m_server->tcpPort(), m_server->httpPort(), 0, QStringLiteral("0"));
        DialogScript script;
        script.install();
        TClientMainForm *f = newForm();
        // The language can be switched before start-up has run, so no login is needed here. The
        // ini goes from 0 to 1 and the program ends, because the new language takes effect only at
        // the next start.
        f->guiClick();
        QCOMPARE(script.messages, QStringList(QStringLiteral("The program will be closed to take effect.")));
        // The default of -1 is neither language value, so a missing key could not pass for a saved
        // one.
        QCOMPARE(IniFile(ConfigFile()).readInteger(QStringLiteral("Global"), QStringLiteral("GUI"), -1), 1);
        QCOMPARE(m_exits, QList<int>{0});
        QCOMPARE(f->GUI->text(), QStringLiteral("الواجهة الإنجليزية English Interface"));
    }

    // Once the workflow module registers its pass, start-up runs it at once and then every
    // 50,000 ms. (Last: the registration stays for the rest of the run.)
    void workflowPassAtStartup()
    {
        static bool registered = false;
        if (!registered) {
            registered = true;
            RegisterProc(QStringLiteral("WorkflowTTimer"), [] {
                // The count goes up before the check, because a failed QVERIFY leaves only this
                // procedure and the run must still be counted. The query needs a logged-in
                // connection, so the pass has to come after the login.
                ++g_workflowRuns;
                QVERIFY(DCount_S(QStringLiteral("WorkflowInbox"), QStringLiteral("Seen = 0")) >= 0);
            });
        }
        g_workflowRuns = 0;
        writeIni();
        DialogScript script;
        script.other = loginAs(m_server->adminUser(), m_server->adminPassword());
        script.install();
        TClientMainForm *f = newForm();
        QVERIFY(f->TimerTimer());
        // One run during start-up itself; the timer is then active for the later ones, which the
        // test does not wait for.
        QCOMPARE(g_workflowRuns, 1);
        QVERIFY(f->WorkflowT->isActive());
        QCOMPARE(f->WorkflowT->interval(), 50000);
        QCOMPARE(script.messages, QStringList());
    }
};

ENGINES_TEST_MAIN(TestE2EClient, QApplication)
#include "tst_e2e_client.moc"
