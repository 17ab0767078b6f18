// The inbox notifications and the mail sender window against the real server program and a real
// SMTP server, on SQLite and PostgreSQL: notifications written while the mail server is down all
// reach the inbox, unsent with their error; the window lists those of documents with the error in
// the user's language (screenshots in English and Arabic), mails the selected one to its recipient once the mail server is back, and reports a
// failure in the user's language without losing the row.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/email.h"
#include "client/mailsender.h"
#include "client/notifications.h"
#include "client/seclogin.h"
#include "clienttesthooks.h"
#include "core/commontypes.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/field.h"
#include "e2e/serverharness.h"
#include "e2e/smtprecorder.h"
#include "ui/formroutines.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

namespace {

// Both sides use these two values: the recorder is started with them for its Login mode, and the
// client gets them through Mail.SenderAdress and SetMailPassword(). Change them here only, so that
// the two stay equal.
const QString kSender = QStringLiteral("archive@example.test");
const QString kSmtpPassword = QStringLiteral("relay-pass");

// ExecProc() reports only success, so the window itself is searched for among the application's
// top-level widgets. The result is null when the procedure fails or no such window exists. The
// caller does not own the window.
TMailSender *openWindow()
{
    if (!ExecProc(QStringLiteral("MailSenderMan")))
        return nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<TMailSender *>(w))
            return m;
    return nullptr;
}

} // namespace

// The slots depend on their order, which Qt Test takes from the declarations: the first leaves two
// unsent rows for a document, the second mails the row of user 3, and the third expects just the
// row of user 2. What links them is the server's database and the recorder's message list, so a
// slot run alone does not find the rows it counts.
class TestMailSender : public QObject
{
    Q_OBJECT
public:
    explicit TestMailSender(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ServerHarness> m_server;
    QTemporaryDir m_home;
    std::unique_ptr<TDM> m_dm;
    SmtpRecorder m_smtp;
    // Stands in for a mail server that is down: Mail.Port is pointed here while the recorder goes
    // on listening on its own port, so its message list can still be checked.
    quint16 m_downPort = 0;

    // Changes the row for user 0 and department 0 and inserts nothing, so the setting must already
    // have a row. The name is matched in upper case: "Mail.Port" looks for MAIL.PORT.
    bool setOption(const QString &name, const QString &value)
    {
        return Exec_S(QStringLiteral("Update Settings Set Setting_value = '%1' Where Setting_name = '%2' And User_ID = 0 "
                                     "And Dept_ID = 0").arg(value, name.toUpper()));
    }
    bool mailServerUp(bool up) { return setOption(QStringLiteral("Mail.Port"), QString::number(up ? m_smtp.port() : m_downPort)); }
    // Looks a row up by recipient only. Once row 90 is added, user 2 has two rows; both should
    // have EmailSent 0, so the later checks hold whichever row is read.
    QString inboxValue(int toUser, const QString &field)
    {
        return DLookup_S(QStringLiteral("WorkflowInbox"), field, QStringLiteral("To_User_ID = %1").arg(toUser)).toString();
    }
    // Does nothing unless the output directory is set in the environment. A failed QVERIFY here
    // marks the test as failed but returns only from this helper, so the calling slot runs on.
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
        if (m_engine == ServerHarness::PostgreSQL && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        m_server = std::make_unique<ServerHarness>(m_engine);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QVERIFY2(m_smtp.start(SmtpRecorder::Login, kSender, kSmtpPassword), qPrintable(m_smtp.errorText()));
        m_downPort = ServerHarness::freePort();
        // Must come before initProgPaths(), so that the paths can be set up from the temporary
        // home.
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("Tarvane"));
        initUiLibrary();
        RegisterMailSenderScreens();
        m_dm = std::make_unique<TDM>();
        // The connection settings have to be written before ServerConnect(), and the TCP port is
        // known only once the harness has started.
        IniFile ini(ConfigFile());
        ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("Type"), 0);
        ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("TCP"), m_server->tcpPort());
        ini.writeString(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        QVERIFY(m_dm->ServerConnect());
        DialogScript script;
        // Answers the login dialog that AppLogin() brings up, so the script must be installed
        // before that call. Any other dialog fails the cast and with it the test.
        script.other = [this](QDialog *d) {
            auto *l = qobject_cast<TSecLogin *>(d);
            QVERIFY(l);
            l->xUserName->setText(m_server->adminUser());
            l->xPassword->setText(m_server->adminPassword());
            l->btnOk->click();
        };
        script.install();
        QVERIFY(AppLogin());

        // Two users with addresses; the template notifies both. Admin (user 2) is the author.
        QVERIFY(Exec_S(QStringLiteral("Update secUsers Set Email = 'admin@example.test' Where User_id = 2")));
        QVERIFY(Exec_S(QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name, Email) "
                                      "Values (3, 1, 'sara', 'sara@example.test')")));
        // The user list '3,2' leads to one inbox row for each of the two; the first test asks for
        // this template by its ID, 1.
        QVERIFY(Exec_S(QStringLiteral("Insert Into Notification (Notify_ID, Notify_UserIds, Notify_Subject, Notify_Message) "
                                      "Values (1, '3,2', 'معاملة جديدة', 'وصلتك معاملة جديدة للمراجعة')")));
        // The document the notifications are about, in its workflow state.
        for (const char *sql : {"Insert Into workflow (flow_ID, FlowName) Values (1, 'Incoming')",
                                "Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (1, 1, 1, 'Received')",
                                "Insert Into Doc_Store (Doc_id, Folder_id, Doc_name, Flow_ID, State_ID) "
                                "Values (40, 1, 'letter.txt', 1, 1)"})
            QVERIFY2(m_server->archiveExec(QString::fromLatin1(sql)), qPrintable(m_server->errorText()));
        QVERIFY(setOption(QStringLiteral("Mail.Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(setOption(QStringLiteral("Mail.SenderAdress"), kSender));
        QVERIFY(setOption(QStringLiteral("Mail.Security"), QStringLiteral("none")));
        QVERIFY(setOption(QStringLiteral("Mail.CC"), QString()));
        QVERIFY(setOption(QStringLiteral("Mail.BCC"), QString()));
        QString error;
        QVERIFY2(SetMailPassword(kSmtpPassword, &error), qPrintable(error));
        // The proof comes later: windowMailsTheRecipient() can log in to the recorder only if this
        // call kept the password.
        QVERIFY(SetMailPassword(QString(), &error)); // "unchanged"
        TSetupDataRec options = SetupData();
        options.AllowMailSender = true;
        setSetupData(options);
    }

    void cleanupTestCase()
    {
        // m_dm is null when initTestCase() was skipped or failed early. Otherwise the proxies and
        // the connection are closed while the server still runs, which is why the server is reset
        // after them.
        if (m_dm) {
            m_dm->freeProxies();
            m_dm->Conn->Close();
        }
        m_dm.reset();
        m_smtp.stop();
        m_server.reset();
        SetApplicationLanguage(false);
    }

    void notificationsSurviveAMailServerThatIsDown()
    {
        QVERIFY(mailServerUp(false));
        DialogScript script;
        script.install();
        // Must succeed although neither mail can go out: a failed mail does not make the
        // notification fail.
        QVERIFY(AddSpecificInboxNotifications(1));
        for (int user : {3, 2}) {
            QCOMPARE(inboxValue(user, QStringLiteral("EmailSent")), QStringLiteral("0"));
            QCOMPARE(inboxValue(user, QStringLiteral("From_User_ID")), QStringLiteral("2"));
            const QString kept = inboxValue(user, QStringLiteral("Message_Notify"));
            QVERIFY2(!kept.isEmpty() && kept != QLatin1String("0"), qPrintable(kept)); // DLookup's "0": no value
        }
        QCOMPARE(m_smtp.messages().size(), 0);
        // Both become notifications of the document; one of a treatment without a document
        // stays unsent beside them.
        QVERIFY(m_server->archiveExec(QStringLiteral("Update WorkflowInbox Set Doc_Id = 40, Folder_id = 1, flow_ID = 1, StateID = 1")));
        // Added after the update above, which has no Where clause and would otherwise give this
        // row document 40 as well. With Doc_Id 0 it stays out of the window, which then lists 2 of
        // the 3 unsent rows.
        QVERIFY(m_server->archiveExec(
            QStringLiteral("Insert Into WorkflowInbox (InboxId, Action_Notify_ID, flow_ID, StateID, Doc_Id, Folder_id, "
                           "From_User_ID, To_User_ID, IssueDate, IssueTime, Treatment_id, Dept_id, Emp_id, Seen, InboxIgnore, "
                           "EmailSent) Values (90, 1, 1, 1, 0, 1, 2, 2, 20260101, 1200, 7, 0, 0, 0, 0, 0)")));
    }

    void windowMailsTheRecipient()
    {
        QVERIFY(mailServerUp(true));
        DialogScript script;
        script.install();
        QPointer<TMailSender> w = openWindow();
        QVERIFY(w);
        // Closes the window when a failed check leaves the slot early. The QPointer turns null
        // once the window is deleted, so the guard then does nothing.
        const auto closeIt = qScopeGuard([w] { if (w) w->close(); });
        QCOMPARE(w->objectName(), QStringLiteral("MailSender"));
        QVERIFY(w->DB2->active());
        QCOMPARE(w->DB2->recordCount(), 2);
        QCOMPARE(w->btnSend->text(), QStringLiteral("Send Email"));
        QVERIFY(ExecProc(QStringLiteral("MailSenderMan"))); // one window at a time
        QCOMPARE(openWindow(), w.data());
        // Makes the row of user 3 current; it is the one btnSend mails.
        QVERIFY(w->DB2->locate(QStringLiteral("To_User_ID"), 3));
        QCOMPARE(w->DB2->fieldByName(u"To_User_name")->asString(), QStringLiteral("sara"));
        QCOMPARE(w->DB2->fieldByName(u"Doc_name")->asString(), QStringLiteral("letter.txt"));
        // The kept failure in the user's language, the transport's text after it.
        const QString error = w->DB2->fieldByName(u"LastError")->asString();
        QVERIFY2(error.startsWith(QStringLiteral("The e-mail was not sent: the mail server cannot be reached. ")), qPrintable(error));
        w->resize(900, 420);
        QCoreApplication::processEvents();
        saveShot(w, QStringLiteral("mail-sender-en.png"));

        w->btnSend->click();
        // Success is told in the Status label, without a message box.
        QVERIFY2(script.messages.isEmpty(), qPrintable(script.messages.join(u'\n')));
        QCOMPARE(w->Status->text(), QStringLiteral("The e-mail was sent."));
        // Wait first: constFirst() below needs a list that is not empty.
        QVERIFY(m_smtp.waitForMessages(1));
        const QJsonObject m = m_smtp.messages().constFirst();
        QCOMPARE(m.value("to").toString(), QStringLiteral("sara@example.test"));
        QCOMPARE(m.value("subject").toString(), QStringLiteral("معاملة جديدة"));
        QCOMPARE(m.value("body").toString().trimmed(), QStringLiteral("وصلتك معاملة جديدة للمراجعة"));
        QCOMPARE(inboxValue(3, QStringLiteral("EmailSent")), QStringLiteral("1"));
        QCOMPARE(inboxValue(2, QStringLiteral("EmailSent")), QStringLiteral("0"));
        w->close();
        // Deletion after close() needs the event loop, hence the retry. A window left over would
        // be found by openWindow() in the next test.
        QTRY_VERIFY(w.isNull());
    }

    void failureInTheUsersLanguage()
    {
        SetApplicationLanguage(true);
        // Declared before closeIt and so run after it: the window closes first, then the language
        // goes back to English, also when a check fails.
        const auto english = qScopeGuard([] { SetApplicationLanguage(false); });
        QVERIFY(mailServerUp(false));
        DialogScript script;
        script.install();
        QPointer<TMailSender> w = openWindow();
        QVERIFY(w);
        const auto closeIt = qScopeGuard([w] { if (w) w->close(); });
        QCOMPARE(w->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(w->DB2->recordCount(), 1); // the sent one is gone
        // This row was written while the application ran in English, so the Arabic text shows that
        // the reason is put into words when the row is read, not when it is stored.
        QVERIFY(w->DB2->fieldByName(u"LastError")->asString().startsWith(QStringLiteral("لم يرسل البريد: لا يمكن الاتصال بخادم البريد.")));
        QCOMPARE(w->btnSend->text(), QStringLiteral("ارسال ايميل"));
        w->resize(900, 420);
        QCoreApplication::processEvents();
        saveShot(w, QStringLiteral("mail-sender-ar.png"));
        w->btnSend->click();
        // Unlike success, a failure brings up a message box, and just one. Only its beginning is
        // compared, as in the English test, where the transport's own text follows.
        QCOMPARE(script.messages.size(), 1);
        QVERIFY2(script.messages.first().startsWith(QStringLiteral("لم يرسل البريد: لا يمكن الاتصال بخادم البريد.")),
                 qPrintable(script.messages.first()));
        QCOMPARE(inboxValue(2, QStringLiteral("EmailSent")), QStringLiteral("0"));
        // The one message is the mail to user 3 from the previous test; this attempt added none.
        QCOMPARE(m_smtp.messages().size(), 1);
        w->close();
        QTRY_VERIFY(w.isNull());
    }
};

ENGINES_TEST_MAIN(TestMailSender, QApplication)
#include "tst_mailsender.moc"
