// E-mail through the real server program against a real SMTP server (aiosmtpd), on SQLite and
// PostgreSQL: a message with an Arabic subject, body and attachments arrives as sent, with the
// configured CC/BCC and the password the server keeps; the inbox row is marked and the send
// audited. A refused login, a server that is down or silent, a stranger's address, a line break
// in the subject and the rate limit each give their failure kind, keep the inbox row unsent with
// its error and send nothing.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"
#include "e2e/smtprecorder.h"
#include "core/inifile.h"
#include "core/scrambler.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "server/security/deltas.h"

#include <QBuffer>
#include <QDirIterator>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// The server's failure kinds (server/mail/smtpsender.h).
enum Kind { Sent = 0, BadInput = 1, NotAllowed = 2, RateLimited = 4, ServerDown = 5, LoginRefused = 6, Timeout = 7,
            // The server holds a sealed password, but its home has no key that opens it;
            // passwordSealed brings this about by moving the key file away.
            PasswordUnreadable = 11 };

// Serves both as the configured sender address and as the login the recorder is started with, so
// the tests compare the SMTP login, the envelope sender and the From header with this one value.
const QString kSender = QStringLiteral("archive@example.test");
// The last character lies outside ASCII, so a login with it also shows that the text survives
// saving, sealing and the SMTP login. Searches through raw files must use its UTF-8 bytes.
const QString kSmtpPassword = QStringLiteral("smtp-secret-٣");
const QString kAdminMail = QStringLiteral("admin@example.test");
const QString kEmployeeMail = QStringLiteral("huda@example.test");

QString enc(ArgCoding c, const QString &s) { return encodeArgument(c, s); }

// One file to send. The send method joins the bytes of its attachments into one stream and
// describes them in a separate list of sizes and names.
struct Attachment
{
    QString name;
    QByteArray bytes;
};

} // namespace

// The tests share one server, one administrator session and one recorder, all set up in
// initTestCase. Qt Test runs the slots in the order they are declared, and this matters:
// sendsWithAttachments waits for the recorder's first message, and passwordSealed stops the server
// and moves its key away. Later tests compare message counts with a count taken at their own
// start, because the recorder keeps what earlier ones sent.
class TestE2EMail : public QObject
{
    Q_OBJECT
public:
    explicit TestE2EMail(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    // Created in initTestCase, after the check that the engine is available, so a skipped
    // PostgreSQL run starts no server.
    std::unique_ptr<ServerHarness> m_server;
    WireClient m_admin;
    SmtpRecorder m_smtp;

    // Calls as the administrator, under the TdocAdmin prefix. The sessions of the other test
    // accounts call the same kind of methods without a prefix.
    CallResult call(const char *method, QList<Value> args = {})
    {
        return m_admin.call(QStringLiteral("TdocAdmin.") + QLatin1String(method), std::move(args));
    }
    // True takes both a call that went through and a true answer from the server, so a broken call
    // and a refused statement look the same to the caller.
    bool exec(const QString &sql)
    {
        const CallResult r = call("Exec", {Value::string(enc(ArgCoding::UrlScrambled, sql))});
        return r.ok() && r.result.toBool();
    }
    // Table and field go in one coding and the criteria in another; a value sent in the wrong one
    // would not be read back as it was written.
    QString lookup(const QString &table, const QString &field, const QString &criteria)
    {
        return call("DLookup", {Value::string(enc(ArgCoding::Scrambled, table)), Value::string(enc(ArgCoding::Scrambled, field)),
                                Value::string(enc(ArgCoding::UrlScrambledCriteria, criteria))})
            .result.toString();
    }
    // The rows are found by the upper-case name: "Mail.Host" is looked for as 'MAIL.HOST', in the
    // row with user 0 and department 0. An Update adds no row, so the setting must already exist.
    // The value is pasted into the SQL text and must therefore hold no single quote.
    bool setOption(const QString &name, const QString &value)
    {
        return exec(QStringLiteral("Update Settings Set Setting_value = '%1' Where Setting_name = '%2' And User_ID = 0 "
                                   "And Dept_ID = 0").arg(value, name.toUpper()));
    }
    // Returns the new row's id, or 0 when the template or the row could not be made. The template
    // is inserted at the first use; later calls find its subject 's' and skip the Insert, which
    // would otherwise add Notify_ID 1 a second time.
    int newInbox()
    {
        // Inbox rows are the server's: a template to the administrator through WorkflowInboxAdd.
        if (lookup(QStringLiteral("Notification"), QStringLiteral("Notify_Subject"), QStringLiteral("Notify_ID = 1")) != QLatin1String("s")
            && !exec(QStringLiteral("Insert Into Notification (Notify_ID, Notify_UserIds, Notify_Subject) Values (1, '2', 's')")))
            return 0;
        const CallResult r = m_admin.call(QStringLiteral("TdocAdmin.WorkflowInboxAdd"), {Value::int32(1), Value::int32(2)});
        return r.ok() ? r.result.toInt32() : 0;
    }
    // The kind stays -1 when the call itself failed, which no value of Kind equals; the error then
    // holds the call's own message instead of the mail failure's text.
    struct Outcome
    {
        int kind = -1;
        QString error;
    };
    // Sends as the administrator and returns the server's kind with its error text. Attachments
    // travel as one stream of joined bytes plus a list with a line "size, tab, name" for each: a
    // 15-byte notes.txt after a PDF of 153600 bytes gives "153600\tname.pdf" and then
    // "15\tnotes.txt".
    Outcome send(int inbox, const QString &to, const QString &subject, const QString &body,
                 const QList<Attachment> &attachments = {})
    {
        QByteArray data;
        QString list;
        for (const Attachment &a : attachments) {
            // Bytes and list lines must be added in the same order, because the sizes in the list
            // are what tells where one file ends in the stream and the next begins.
            data += a.bytes;
            list += QStringLiteral("%1\t%2\n").arg(a.bytes.size()).arg(a.name);
        }
        auto stream = std::make_shared<QBuffer>();
        // The data has to be set before the buffer is opened: QBuffer ignores setData while it is
        // open.
        stream->setData(data);
        stream->open(QIODevice::ReadOnly);
        // The arguments count from 0, so the empty Value at the end is number 8, the place where
        // the server puts its error text. Adding or removing an argument before it means changing
        // the index in r.out(8) below.
        const CallResult r = call("SendMail", {Value::int32(inbox), Value::string(enc(ArgCoding::UrlScrambled, to)),
                                               Value::string(enc(ArgCoding::UrlScrambled, QString())),
                                               Value::string(enc(ArgCoding::UrlScrambled, QString())),
                                               Value::string(enc(ArgCoding::UrlScrambled, subject)),
                                               Value::string(enc(ArgCoding::UrlScrambled, body)),
                                               Value::string(enc(ArgCoding::UrlScrambled, list)), Value::stream(stream),
                                               Value()});
        if (!r.ok())
            return {-1, r.error.message};
        return {r.result.toInt32(), r.out(8).toString()};
    }
    // An account added as the user editor adds it (its password sent scrambled).
    bool addAccount(const QVariantMap &row)
    {
        // This query gives the provider the columns of secUsers; the packet opened from it is the
        // base to which the new account's row is appended.
        const QString sql = QStringLiteral("select * from [secUsers]  Where User_ID=0");
        // The three calls build on each other: set the provider's SQL, open it, apply the changes.
        // They must name the same provider, scrambled in this call and plain in the two that
        // follow.
        if (!call("SetProviderSQLEncr", {Value::string(EncryptStr(QStringLiteral("SecUser1"))), Value::string(scrambleUrl(sql)),
                                         Value::string(QString())})
                 .ok())
            return false;
        const QByteArray none = call("Provider_Open", {Value::string(QStringLiteral("SecUser1"))}).result.toBytes();
        const CallResult added = call("Provider_ApplyUpdates", {Value::string(QStringLiteral("SecUser1")),
                                                                Value::bytes(Deltas::append(none, row)), Value::int32(-1), Value()});
        // A row the server refuses comes back inside the returned packet while the call itself
        // succeeds, so the packet's error count has to be 0 as well.
        return added.ok() && Deltas::decode(added.result.toBytes()).errorCount == 0;
    }
    // Points the server at a mail server on the loopback.
    bool mailServer(quint16 port)
    {
        return setOption(QStringLiteral("Mail.Host"), QStringLiteral("127.0.0.1"))
            && setOption(QStringLiteral("Mail.Port"), QString::number(port));
    }

private slots:
    // The order counts: the settings are written through the administrator's session, which needs
    // the running server, and the mail port is known once the recorder has started.
    void initTestCase()
    {
        // Skipping here, in initTestCase, skips the tests of the whole class for this engine.
        if (m_engine == ServerHarness::PostgreSQL && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        m_server = std::make_unique<ServerHarness>(m_engine);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QString error;
        QVERIFY2(m_server->connectClient(m_admin, false, &error), qPrintable(error));
        QVERIFY2(m_smtp.start(SmtpRecorder::Login, kSender, kSmtpPassword), qPrintable(m_smtp.errorText()));
        // Gives account 2 an address of its own, which makes kAdminMail an allowed recipient for
        // the tests that follow.
        QVERIFY(exec(QStringLiteral("Update secUsers Set Email = '%1' Where User_id = 2").arg(kAdminMail)));
        QVERIFY(exec(QStringLiteral("Insert Into Employees (Emp_id, Name_e, Email) Values (5, 'Huda', '%1')").arg(kEmployeeMail)));
        // Huda's account has no address of its own: hers is her employee's.
        QVERIFY(addAccount({{"User_id", 8}, {"Parent_id", 1}, {"User_name", QStringLiteral("Huda")}, {"Emp_Id", 5},
                            {"User_pass", EncryptStr(QStringLiteral("Huda-Pw1"))}, {"Features", 0}}));
        QVERIFY(mailServer(m_smtp.port()));
        QVERIFY(setOption(QStringLiteral("Mail.SenderAdress"), kSender));
        QVERIFY(setOption(QStringLiteral("Mail.Security"), QStringLiteral("none")));
        // The configured copies add two recipients to a message: sendsWithAttachments expects them
        // in the envelope, and recipientsAreAccounts counts them against the rate limit.
        QVERIFY(setOption(QStringLiteral("Mail.CC"), QStringLiteral("copies@example.test")));
        QVERIFY(setOption(QStringLiteral("Mail.BCC"), QStringLiteral("audit@example.test")));
        // Kept small so that the "server silent" case of failures reaches its timeout soon.
        QVERIFY(setOption(QStringLiteral("Mail.Timeout"), QStringLiteral("2")));
        // The password goes in write-only; an empty text afterwards keeps it.
        for (const QString &pw : {kSmtpPassword, QString()}) {
            // The first round saves the password, the second an empty text. That the second kept
            // the first shows later, when the recorder accepts the login in sendsWithAttachments.
            QVERIFY(call("SaveGeneralSetting", {Value::int32(0), Value::string(QStringLiteral("Mail.SenderPassword")),
                                                Value::string(pw)}).ok());
            // A refused setting is reported through ErrorMessage, as settingsNeedEditPerm shows,
            // so a call that went through does not yet mean that the value was saved.
            QCOMPARE(call("ErrorMessage").result.toString(), QString());
        }
    }

    // The client leaves before its server is torn down.
    void cleanupTestCase()
    {
        m_smtp.stop();
        m_admin.disconnectFromServer();
        m_server.reset();
    }

    void passwordStaysOnTheServer()
    {
        // The password was saved under the name Mail.SenderPassword in initTestCase, yet no
        // Settings row may carry such a name. Names are stored in upper case and the asterisks are
        // wildcards, so the criteria would find MAIL.SENDERPASSWORD.
        const CallResult rows = call("DCount", {Value::string(enc(ArgCoding::Scrambled, QStringLiteral("Settings"))),
                                                Value::string(enc(ArgCoding::UrlScrambledCriteria,
                                                                  QStringLiteral("Setting_name like '*PASSWORD*'")))});
        // Checked first, so that a failed call cannot pass for a count of 0.
        QVERIFY(rows.ok());
        QCOMPARE(rows.result.toInt32(), 0);
        QVERIFY(!lookup(QStringLiteral("secCredentials"), QStringLiteral("Params"), QStringLiteral("Kind = 2")).contains(kSmtpPassword));
    }

    void sendsWithAttachments()
    {
        const int inbox = newInbox();
        QVERIFY(inbox > 0);
        // Long enough for several encoded words, with a character outside the BMP.
        const QString subject = QStringLiteral("إشعار: معاملة جديدة بانتظار المراجعة والاعتماد من الإدارة 📄 رقم ٤٢");
        // In SMTP a line with a single dot ends the message, so the sender has to double a leading
        // dot and the receiver takes it off again. The lone dot would cut the body short, and
        // ".hidden" would lose its dot, if either side missed this.
        const QString body = QStringLiteral("السلام عليكم،\nوصلت معاملة جديدة.\n.\nA line that starts with a dot follows.\n.hidden");
        QByteArray binary(150 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run. 150 * 1024 = 153600 bytes make 38400
        // whole 32-bit numbers, so no uninitialized byte is left at the end.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(binary.data()), binary.size() / 4);
        // The first name needs encoding in the headers. The second file mixes both kinds of line
        // end, so it arrives changed if it is treated as text and its line ends are converted.
        const QList<Attachment> files = {{QStringLiteral("تقرير الأرشيف.pdf"), binary},
                                         {QStringLiteral("notes.txt"), QByteArray("line 1\r\nline 2\n")}};
        // The recipients go in separated by a semicolon and are expected in the To header
        // separated by a comma and a space.
        const Outcome o = send(inbox, kAdminMail + u';' + kEmployeeMail, subject, body, files);
        QVERIFY2(o.kind == Sent, qPrintable(o.error));
        QVERIFY(m_smtp.waitForMessages(1));
        const QJsonObject m = m_smtp.messages().last();
        // The login, the envelope sender and the From header are set separately in SMTP, so each
        // is compared for itself.
        QCOMPARE(m.value("login").toString(), kSender);
        QCOMPARE(m.value("mail_from").toString(), kSender);
        QCOMPARE(m.value("from").toString(), kSender);
        QCOMPARE(m.value("subject").toString(), subject);
        QCOMPARE(m.value("to").toString(), kAdminMail + QStringLiteral(", ") + kEmployeeMail);
        QCOMPARE(m.value("cc").toString(), QStringLiteral("copies@example.test"));
        QCOMPARE(m.value("bcc").toString(), QString()); // blind copies stay out of the headers
        QStringList rcpt;
        for (const QJsonValue &v : m.value("rcpt_tos").toArray())
            rcpt << v.toString();
        // The envelope has to name the blind copy, which the headers leave out; without it that
        // recipient would get no mail. The order is To, then CC, then BCC.
        QCOMPARE(rcpt, QStringList({kAdminMail, kEmployeeMail, QStringLiteral("copies@example.test"),
                                    QStringLiteral("audit@example.test")}));
        QString received = m.value("body").toString();
        // SMTP sends lines ending in CR LF while the body was written with LF. Trimming both sides
        // then drops a line break added at the end of the message.
        received.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QCOMPARE(received.trimmed(), body.trimmed());
        const QJsonArray att = m.value("attachments").toArray();
        QCOMPARE(att.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(att[i].toObject().value("name").toString(), files[i].name);
            // The recorder hands the content over as base64 text inside JSON, so it is decoded
            // before the bytes are compared.
            QCOMPARE(QByteArray::fromBase64(att[i].toObject().value("data").toString().toLatin1()), files[i].bytes);
        }
        QCOMPARE(lookup(QStringLiteral("WorkflowInbox"), QStringLiteral("EmailSent"), QStringLiteral("InboxId = %1").arg(inbox)),
                 QStringLiteral("1"));
        QVERIFY(!lookup(QStringLiteral("secLog"), QStringLiteral("OP_Remarks"),
                        QStringLiteral("OP_Remarks like 'E-mail sent to %1*'").arg(kAdminMail)).isEmpty());
    }

    void failures_data()
    {
        // The first three rows use a valid address and subject, so their failure has to come from
        // the mail server. The last three point at the working recorder, so the refusal has to
        // come from the server program itself.
        QTest::addColumn<QString>("target"); // refuse, down, silent, or the recorder
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("kind");
        QTest::newRow("login refused") << "refuse" << kAdminMail << "s" << int(LoginRefused);
        QTest::newRow("server down") << "down" << kAdminMail << "s" << int(ServerDown);
        QTest::newRow("server silent") << "silent" << kAdminMail << "s" << int(Timeout);
        QTest::newRow("stranger's address") << "recorder" << "someone@elsewhere.test" << "s" << int(NotAllowed);
        // A CR LF inside an address or subject would start a new header line, here a Bcc of the
        // caller's choosing. Such input is expected back as BadInput and not with the line break
        // quietly removed.
        QTest::newRow("address with a header") << "recorder" << "admin@example.test\r\nBcc: x@y.test" << "s" << int(BadInput);
        QTest::newRow("line break in the subject") << "recorder" << kAdminMail << "Hi\r\nBcc: x@elsewhere.test" << int(BadInput);
    }

    void failures()
    {
        QFETCH(QString, target);
        QFETCH(QString, to);
        QFETCH(QString, subject);
        QFETCH(int, kind);
        SmtpRecorder refusing;
        SilentListener silent;
        // The shared recorder is the default target; the branches below replace its port where the
        // row asks for another mail server.
        quint16 port = m_smtp.port();
        if (target == QLatin1String("refuse")) {
            QVERIFY2(refusing.start(SmtpRecorder::RefuseLogin), qPrintable(refusing.errorText()));
            port = refusing.port();
        } else if (target == QLatin1String("down")) {
            // Nothing is started on this port, so the connection is refused at once, unlike the
            // silent case, where it is accepted and no answer follows.
            port = ServerHarness::freePort();
        } else if (target == QLatin1String("silent")) {
            QVERIFY(silent.listen());
            port = silent.port();
        }
        QVERIFY(mailServer(port));
        // QVERIFY and QCOMPARE return from the function when they fail. The guard still points the
        // server back at the recorder, so a failed row does not spoil the ones after it.
        const auto restore = qScopeGuard([this] { mailServer(m_smtp.port()); });
        const int before = int(m_smtp.messages().size());
        const int inbox = newInbox();
        const Outcome o = send(inbox, to, subject, QStringLiteral("body"));
        QVERIFY2(o.kind == kind, qPrintable(QStringLiteral("%1: %2").arg(o.kind).arg(o.error)));
        QVERIFY(!o.error.isEmpty());
        const QString cri = QStringLiteral("InboxId = %1").arg(inbox);
        // The row stays marked as unsent, and Message_Notify holds the reason for the failure.
        QCOMPARE(lookup(QStringLiteral("WorkflowInbox"), QStringLiteral("EmailSent"), cri), QStringLiteral("0"));
        QVERIFY(!lookup(QStringLiteral("WorkflowInbox"), QStringLiteral("Message_Notify"), cri).isEmpty());
        QCOMPARE(int(m_smtp.messages().size()), before);
        QCOMPARE(refusing.messages().size(), 0);
    }

    // A user without CanEditPerm can send, but not steer the mail settings or the password.
    void settingsNeedEditPerm()
    {
        const QString sql = QStringLiteral("select * from [secUsers]  Where User_ID=0");
        // Adds the account in the same three steps as addAccount. This one has an Email of its own
        // and Features 0.
        QVERIFY(call("SetProviderSQLEncr", {Value::string(EncryptStr(QStringLiteral("SecUser1"))),
                                            Value::string(scrambleUrl(sql)), Value::string(QString())}).ok());
        const QByteArray none = call("Provider_Open", {Value::string(QStringLiteral("SecUser1"))}).result.toBytes();
        const CallResult added = call("Provider_ApplyUpdates",
            {Value::string(QStringLiteral("SecUser1")),
             Value::bytes(Deltas::append(none, {{"User_id", 7}, {"Parent_id", 1}, {"User_name", QStringLiteral("Clerk")},
                                                {"User_pass", EncryptStr(QStringLiteral("Clerk-Pw1"))}, {"Features", 0},
                                                {"Email", QStringLiteral("clerk@example.test")}})),
             Value::int32(-1), Value()});
        QVERIFY(added.ok());
        QCOMPARE(Deltas::decode(added.result.toBytes()).errorCount, 0);

        WireClient clerk(m_server->tcpPort());
        QVERIFY(clerk.ok());
        QVERIFY(clerk.login(QStringLiteral("Clerk"), QStringLiteral("Clerk-Pw1")));
        const auto clerkCall = [&clerk](const char *method, QList<Value> args) {
            return clerk.call(QLatin1String(method), std::move(args));
        };
        // Looked up as the administrator, so that the clerk's call names the real row and is
        // refused for want of permission, not because the row does not exist.
        const QString hostId = lookup(QStringLiteral("Settings"), QStringLiteral("Setting_id"), QStringLiteral("Setting_name = 'MAIL.HOST'"));
        clerkCall("SaveGeneralSetting", {Value::int32(hostId.toInt()), Value::string(QStringLiteral("Mail.Host")),
                                         Value::string(QStringLiteral("evil.example"))});
        // The refusal is read in the same session, directly after the call it belongs to and
        // before the next one.
        QVERIFY(!clerkCall("ErrorMessage", {}).result.toString().isEmpty());
        clerkCall("SaveGeneralSetting", {Value::int32(0), Value::string(QStringLiteral("Mail.SenderPassword")),
                                         Value::string(QStringLiteral("guess"))});
        QVERIFY(!clerkCall("ErrorMessage", {}).result.toString().isEmpty());
        QVERIFY(!clerkCall("Exec", {Value::string(scrambleUrl(QStringLiteral("Update Settings Set Setting_value = 'x' "
                                                                             "Where Setting_name = 'MAIL.BCC'")))})
                     .result.toBool());
        QCOMPARE(lookup(QStringLiteral("Settings"), QStringLiteral("Setting_value"), QStringLiteral("Setting_name = 'MAIL.HOST'")),
                 QStringLiteral("127.0.0.1"));

        // Still the stored password: the recorder accepts the login, and the clerk's mail goes out.
        const int before = int(m_smtp.messages().size());
        auto empty = std::make_shared<QBuffer>();
        empty->open(QIODevice::ReadOnly);
        const auto url = [](const QString &t) { return Value::string(scrambleUrl(t)); };
        // Inbox 0 sends without an inbox row to mark. The empty attachment list goes with a stream
        // that holds no bytes.
        const CallResult r = clerkCall("SendMail", {Value::int32(0), url(kAdminMail), url(QString()), url(QString()),
                                                    url(QStringLiteral("from the clerk")), url(QStringLiteral("b")),
                                                    url(QString()), Value::stream(empty), Value()});
        QVERIFY(r.ok());
        QCOMPARE(r.result.toInt32(), int(Sent));
        QVERIFY(m_smtp.waitForMessages(before + 1));
        QCOMPARE(m_smtp.messages().last().value("subject").toString(), QStringLiteral("from the clerk"));
    }

    // Mail goes only to the address an account has (its own, else its employee's): an employee
    // row that names an outside address and no account receives nothing. Every recipient counts
    // against the limit, and only the sender's own inbox rows are marked.
    void recipientsAreAccounts()
    {
        // Unlike employee 5, whose account 8 makes the address allowed, employee 6 belongs to no
        // account.
        QVERIFY(exec(QStringLiteral("Insert Into Employees (Emp_id, Name_e, Email) Values (6, 'Outside', 'outside@elsewhere.test')")));
        const int before = int(m_smtp.messages().size());
        Outcome o = send(0, QStringLiteral("outside@elsewhere.test"), QStringLiteral("s"), QStringLiteral("b"));
        QCOMPARE(o.kind, int(NotAllowed));

        QVERIFY(addAccount({{"User_id", 9}, {"Parent_id", 1}, {"User_name", QStringLiteral("Mailer")},
                            {"User_pass", EncryptStr(QStringLiteral("Mailer-Pw1"))}, {"Features", 0}}));
        WireClient mailer(m_server->tcpPort());
        QVERIFY(mailer.login(QStringLiteral("Mailer"), QStringLiteral("Mailer-Pw1")));
        // Sends in the new user's session and returns the server's kind, or -1 when the call
        // itself failed.
        const auto mail = [&mailer](int inbox, const QString &to) {
            auto empty = std::make_shared<QBuffer>();
            empty->open(QIODevice::ReadOnly);
            const auto url = [](const QString &t) { return Value::string(scrambleUrl(t)); };
            const CallResult r = mailer.call(QStringLiteral("SendMail"), {Value::int32(inbox), url(to), url(QString()), url(QString()),
                                                                        url(QStringLiteral("s")), url(QStringLiteral("b")),
                                                                        url(QString()), Value::stream(empty), Value()});
            return r.ok() ? r.result.toInt32() : -1;
        };
        // Another user's inbox row is not his to mark.
        const int inbox = newInbox();
        QVERIFY(inbox > 0);
        // The address alone would be allowed, so the refusal comes from the inbox row, which
        // belongs to the administrator.
        QCOMPARE(mail(inbox, kAdminMail), int(NotAllowed));
        // A failed send normally writes its error into the inbox row, as failures checks. Here the
        // row is not the sender's, so its error field must still be null and its sent mark 0;
        // exactly one row matches.
        const CallResult untouched = call("DCount", {Value::string(enc(ArgCoding::Scrambled, QStringLiteral("WorkflowInbox"))),
                                                     Value::string(enc(ArgCoding::UrlScrambledCriteria,
                                                                       QStringLiteral("InboxId = %1 and Message_Notify is null "
                                                                                      "and EmailSent = 0").arg(inbox)))});
        QCOMPARE(untouched.result.toInt32(), 1);
        // One message to the administrator has three recipients with the configured copies.
        QVERIFY(setOption(QStringLiteral("Mail.MaxPerMinute"), QStringLiteral("2")));
        const auto restore = qScopeGuard([this] { setOption(QStringLiteral("Mail.MaxPerMinute"), QStringLiteral("30")); });
        // One address plus one CC and one BCC make 3 recipients, over the limit of 2, so this
        // user's first permitted message is already refused.
        QCOMPARE(mail(0, kAdminMail), int(RateLimited));
        QCOMPARE(int(m_smtp.messages().size()), before);
    }

    void rateLimited()
    {
        QVERIFY(setOption(QStringLiteral("Mail.MaxPerMinute"), QStringLiteral("1")));
        const auto restore = qScopeGuard([this] { setOption(QStringLiteral("Mail.MaxPerMinute"), QStringLiteral("30")); });
        // Its outcome does not matter: the second message with its copies counts three recipients
        // by itself, over the limit of 1 whether or not the first went out.
        send(0, kAdminMail, QStringLiteral("first"), QStringLiteral("b"));
        const Outcome o = send(0, kAdminMail, QStringLiteral("second"), QStringLiteral("b"));
        QCOMPARE(o.kind, int(RateLimited));
    }

    // The password set through the mail settings is sealed with the key in the server's home:
    // neither the database (its column, its file, a dump) nor a backup set holds it. A home
    // without the key (a restore onto a new home) cannot open it: the send fails with its own
    // kind and the log asks for the password again; entered again, mail goes out with it.
    // Runs last: it restarts the server.
    void passwordSealed()
    {
        const QByteArray secret = kSmtpPassword.toUtf8();
        const QString keyFile = QDir(m_server->home()).filePath(QStringLiteral("mail.key"));
        QVERIFY(QFileInfo(keyFile).isFile());
        // The mask keeps the rights of the group and of others; the result must be empty, so the
        // key file is open to its owner alone.
        QCOMPARE(QFileInfo(keyFile).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
        // Read from the server's own ini file, so the checks below look into the very database the
        // server uses.
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(m_server->iniFile()), &config, &error), qPrintable(error));
        {
            // The inner block closes this connection before the server is stopped and the database
            // is read from outside.
            Tx11AdoConnection conn(config);
            QVERIFY(conn.Open());
            const QString params = conn.DLookup(QStringLiteral("secCredentials"), QStringLiteral("Params"),
                                                QStringLiteral("User_id = 0 And Kind = 2")).toString();
            QVERIFY(!params.isEmpty());
            QVERIFY(!params.contains(kSmtpPassword));
        }
        m_admin.disconnectFromServer();
        m_server->stop();
        QByteArray database;
        if (m_engine == ServerHarness::SQLite) {
            // SQLite in WAL mode may still hold committed pages in the -wal file, so both files
            // are searched. The -wal file can be absent after a clean close, which is why a failed
            // open is passed over.
            for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
                QFile f(config.database + suffix);
                if (f.open(QIODevice::ReadOnly))
                    database += f.readAll();
            }
        } else {
            QProcess dump;
            // The plain format writes the rows as SQL text, in which a byte search can find a
            // stored value; a compressed format would hide it.
            dump.start(QStringLiteral("pg_dump"), {QStringLiteral("-h"), config.host, QStringLiteral("-p"), QString::number(config.port),
                                                   QStringLiteral("-U"), config.user, QStringLiteral("-Fp"), config.database});
            QVERIFY(dump.waitForFinished(120000));
            QCOMPARE(dump.exitCode(), 0);
            database = dump.readAllStandardOutput();
        }
        QVERIFY(database.contains(kSender.toUtf8())); // the search sees the archive's text
        QVERIFY(!database.contains(secret));

        QTemporaryDir backups;
        // Written while the server is stopped, before the backup command starts the program and
        // reads its settings.
        IniFile(m_server->iniFile()).writeString(QStringLiteral("Backup"), QStringLiteral("BackupPath"), backups.path());
        QString out;
        QVERIFY2(m_server->runCommand({QStringLiteral("--backup-now")}, &out) == 0, qPrintable(out));
        int sets = 0;
        // Subfolders are searched too, so that every file of the backup set is checked for the
        // password.
        for (QDirIterator it(backups.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains(secret), qPrintable(f.fileName()));
            sets += f.fileName().endsWith(QLatin1String(".bak"));
        }
        // One .bak file proves that a set was written; in an empty folder the search above would
        // have passed without looking at anything.
        QCOMPARE(sets, 1);

        // Renaming the key leaves the database with its sealed password as it was, which is the
        // state after a restore onto a new home.
        QVERIFY(QFile::rename(keyFile, keyFile + QStringLiteral(".elsewhere")));
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QVERIFY2(m_server->connectClient(m_admin, false, &error), qPrintable(error));
        const int before = int(m_smtp.messages().size());
        const Outcome refused = send(0, kAdminMail, QStringLiteral("after a restore"), QStringLiteral("b"));
        QCOMPARE(refused.kind, int(PasswordUnreadable));
        QVERIFY2(refused.error.contains(QLatin1String("enter it again")), qPrintable(refused.error));
        QVERIFY2(m_server->logText().contains(QLatin1String("enters the mail password again")), qPrintable(m_server->logText()));
        QCOMPARE(int(m_smtp.messages().size()), before);

        // The server seals the new entry with a newly made key, since the old one is still under
        // its other name. The same password is used because the recorder accepts no other.
        QVERIFY(call("SaveGeneralSetting", {Value::int32(0), Value::string(QStringLiteral("Mail.SenderPassword")),
                                            Value::string(kSmtpPassword)}).ok());
        QCOMPARE(call("ErrorMessage").result.toString(), QString());
        QVERIFY(QFileInfo(keyFile).isFile()); // made on this first need
        const Outcome sent = send(0, kAdminMail, QStringLiteral("entered again"), QStringLiteral("b"));
        QVERIFY2(sent.kind == Sent, qPrintable(sent.error));
        QVERIFY(m_smtp.waitForMessages(before + 1));
        // The recorder saw a login as the sender, so the password entered again was opened with
        // the new key and accepted.
        QCOMPARE(m_smtp.messages().last().value("login").toString(), kSender);
    }
};

// Supplies main and hands the class its engine through the constructor. The .moc include after it
// is needed because a class with Q_OBJECT is defined in this .cpp file.
ENGINES_TEST_MAIN(TestE2EMail, QCoreApplication)
#include "tst_e2e_mail.moc"
