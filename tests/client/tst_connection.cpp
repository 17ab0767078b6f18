// The client's connection layer against an in-process echo server: connection parameters by
// type, the connect step and its failures, the settings dialog, every proxy method against the
// method table, and a call in flight (window alive, callbacks on the user-interface thread, no
// second call, timer work deferred).
#include "client/datamodule.h"
#include "client/mycallback.h"
#include "client/setupconnection.h"
#include "clienttesthooks.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "echoserver.h"
#include "ui/tx11edits.h"
#include "ui/tx11form.h"

#include <QBuffer>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

// Starts from an empty file, so keys that another test added, such as TLS or Fingerprint, do not
// leak into this one. Type is 0 for local, 1 for network and 2 for internet; a port of 0 means
// that the protocol is not offered.
void writeConnection(int type, int tcp, int http, const QString &host = {}, const QString &path = {})
{
    QFile::remove(ConfigFile());
    IniFile ini(ConfigFile());
    ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("Type"), type);
    ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("TCP"), tcp);
    ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("HTTP"), http);
    ini.writeString(QStringLiteral("Connection"), QStringLiteral("Host"), host);
    ini.writeString(QStringLiteral("Connection"), QStringLiteral("Path"), path);
}

// Port 0 lets the system choose a free port. The number is read before the listener closes, so a
// connection made to it soon afterwards should find nobody there.
quint16 unusedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort(); // closed again when s goes
}

// Makes execute callable from the tests, so that argument lists can be sent which the typed proxy
// methods could not produce.
class RawClient : public TDSAdminClient
{
public:
    using TDSAdminClient::TDSAdminClient;
    using TDSAdminClient::execute;
};

} // namespace

// The tests share one echo server, one data module and one configuration file in a temporary home.
// A test that needs a session writes the file and connects again through connectEcho, so it does
// not depend on what the test before it left behind. Proxies such as docAdmin and UserSec are
// globals that become usable through ServerConnect.
class TestConnection : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // The calls the server records are read and cleared through static functions, so a test that
    // compares them clears the list after connecting; otherwise the login would be in it.
    EchoServer m_server;
    std::unique_ptr<TDM> m_dm;

    // The ports must be in the file before ServerConnect runs, and the login needs the proxy that
    // connecting provides.
    void connectEcho()
    {
        writeConnection(0, m_server.tcpPort(), m_server.httpPort());
        QVERIFY(m_dm->ServerConnect());
        QVERIFY(UserSec->Login_User(QStringLiteral("u"), QStringLiteral("p")));
    }

private slots:
    void initTestCase()
    {
        // The environment variable is set before the paths are worked out, so that the
        // configuration file the tests delete and rewrite belongs to the temporary home. The data
        // module comes last, once paths, user interface library and server are ready.
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("Tarvane"));
        initUiLibrary();
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_dm = std::make_unique<TDM>();
    }

    // Ends the client side while the echo server, a member of this object, still exists.
    void cleanupTestCase() { m_dm.reset(); }

    void buildConnectionParams_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("tcp");
        QTest::addColumn<int>("http");
        // The expected text is the parameter list joined with bars, so the order of the entries is
        // tested too.
        QTest::addColumn<QString>("expected");
        QTest::newRow("local ignores the host") << 0 << 2010 << 8080
                                                << "HostName=LocalHost|CommunicationProtocol=tcp/ip|Port=2010";
        // A local connection has no fallback to HTTP: with TCP at 0 it keeps just the host name,
        // although port 8080 is set.
        QTest::newRow("local without TCP") << 0 << 0 << 8080 << "HostName=LocalHost";
        QTest::newRow("network TCP") << 1 << 2011 << 8080 << "CommunicationProtocol=tcp/ip|Port=2011|HostName=srv";
        QTest::newRow("network falls back to HTTP") << 1 << 0 << 8081
                                                    << "CommunicationProtocol=http|Port=8081|HostName=srv";
        QTest::newRow("network without ports") << 1 << 0 << 0 << "HostName=srv";
        // Internet prefers HTTP where network prefers TCP. With both 2010 and 8080 set, type 2
        // takes 8080, and it also adds the path.
        QTest::newRow("internet HTTP") << 2 << 2010 << 8080
                                       << "CommunicationProtocol=http|Port=8080|HostName=srv|URLPath=app";
        QTest::newRow("internet falls back to TCP") << 2 << 2010 << 0
                                                    << "CommunicationProtocol=tcp/ip|Port=2010|HostName=srv|URLPath=app";
        // A type outside the three known ones gives an empty list, even with both ports and a host
        // at hand.
        QTest::newRow("unknown type 5") << 5 << 2010 << 8080 << "";
    }

    void buildConnectionParams()
    {
        QFETCH(int, type);
        QFETCH(int, tcp);
        QFETCH(int, http);
        QFETCH(QString, expected);
        // The ports are globals that BuildConnectionParams reads; type, host and path are passed
        // in.
        Port_TCP = tcp;
        Port_HTTP = http;
        // The list starts with an old entry to show that it is replaced and not added to. In the
        // row for type 5 the entry must go as well, although nothing takes its place.
        QStringList params{QStringLiteral("stale=1")};
        m_dm->BuildConnectionParams(params, TConnectionTypes(type), QStringLiteral("srv"), QStringLiteral("app"));
        QCOMPARE(params.join(u'|'), expected);
    }

    // The server down, a port that speaks HTTP to a TCP client, TLS chosen against a plain
    // server: each ends in the connection message and no proxies.
    void connectFailures_data()
    {
        // The number picks the port and the TLS settings in the test: 0 uses a closed port, 1 the
        // echo server's HTTP port, 2 and 3 its TCP port with TLS switched on.
        QTest::addColumn<int>("what");
        QTest::newRow("nothing listens") << 0;
        QTest::newRow("another protocol on the port") << 1;
        QTest::newRow("TLS chosen, plain server") << 2;
        QTest::newRow("TLS chosen without trust") << 3;
    }

    void connectFailures()
    {
        QFETCH(int, what);
        // Drops the proxies of an earlier session, so that a failed connect cannot appear to work
        // through them.
        m_dm->freeProxies();
        writeConnection(0, what == 0 ? unusedPort() : what == 1 ? m_server.httpPort() : m_server.tcpPort(), 0);
        IniFile ini(ConfigFile());
        if (what >= 2)
            ini.writeString(QStringLiteral("Connection"), QStringLiteral("TLS"), QStringLiteral("1"));
        // Case 2 gets a fingerprint of full length, so it fails because the server does not speak
        // TLS. Case 3 has neither fingerprint nor CA file and must be refused for that reason.
        if (what == 2)
            ini.writeString(QStringLiteral("Connection"), QStringLiteral("Fingerprint"), QString(64, u'a'));
        DialogScript script;
        script.install();
        // Limits the wait for a peer that accepts the connection but does not answer in the
        // expected protocol.
        m_dm->Conn->ConnectTimeoutMs = 3000;
        bool connected = m_dm->ServerConnect();
        // HandleErrors gives false when the call threw, and that counts as not connected. The
        // error then has to be among the script's messages, which are checked next.
        if (what == 1 && connected) // the TCP handshake may pass; the first call must fail
            connected = !HandleErrors([] { docAdmin->GetVersion(); }) ? false : true;
        QVERIFY(!connected);
        QVERIFY(!script.messages.isEmpty());
        // Case 1 is left out because its message may come from the first call and not from the
        // connect step.
        if (what != 1)
            QVERIFY2(script.messages.first().startsWith(
                         QStringLiteral("Can't connect to Tarvane server due to the following error:\r\n")),
                     qPrintable(script.messages.first()));
        if (what == 3)
            QVERIFY(script.messages.first().contains(QStringLiteral("TLS")));
        // The address follows the line break; a port of another kind is named as such.
        QVERIFY2(script.messages.first().contains(QStringLiteral("\r\nLocalHost:")) || what == 1 || what == 3,
                 qPrintable(script.messages.first()));
        if (what == 1)
            QVERIFY2(script.messages.first().contains(QStringLiteral("does not answer as a Tarvane server")),
                     qPrintable(script.messages.first()));
    }

    void settingsDialog()
    {
        DialogScript script;
        script.install();
        // Type 5 is unknown, so the dialog must open on "Local machine", yet the stored host still
        // has to appear in the network panel.
        writeConnection(5, 2010, 8080, QStringLiteral("old-host"), QStringLiteral("old"));
        {
            TSetupConnection d;
            QVERIFY(d.rbLocal->isChecked());
            QVERIFY(d.pnlLocal->isEnabled() && !d.pnlNetwork->isEnabled());
            QCOMPARE(d.xHost2->text(), QStringLiteral("old-host"));
            // A failing test shows its reason and writes nothing.
            d.rbNetwork->setChecked(true);
            d.xHost2->setText(QStringLiteral("127.0.0.1"));
            d.xTCP2->setText(QString::number(unusedPort()));
            // OK tries the connection before it saves. With nobody on the port the dialog stays
            // unaccepted, one message appears, and the file still holds type 5.
            d.btnOk->click();
            QCOMPARE(d.result(), 0);
            QCOMPARE(script.messages.size(), 1);
            QCOMPARE(IniFile(ConfigFile()).readInteger(QStringLiteral("Connection"), QStringLiteral("Type"), -1), 5);
            // A working one is saved.
            d.xTCP2->setText(QString::number(m_server.tcpPort()));
            // The same dialog can be tried again after a failure; just the port has changed.
            d.btnOk->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        IniFile ini(ConfigFile());
        QCOMPARE(ini.readInteger(QStringLiteral("Connection"), QStringLiteral("Type"), -1), 1);
        QCOMPARE(ini.readString(QStringLiteral("Connection"), QStringLiteral("Host")), QStringLiteral("127.0.0.1"));
        QCOMPARE(ini.readInteger(QStringLiteral("Connection"), QStringLiteral("TCP"), -1), int(m_server.tcpPort()));
        // A network connection has no path, so the old one, "old", is emptied on saving.
        QCOMPARE(ini.readString(QStringLiteral("Connection"), QStringLiteral("Path")), QString());
        // "Local machine" stores no host and no path.
        TSetupConnection d2;
        // The second dialog opens on the type that the first one saved.
        QVERIFY(d2.rbNetwork->isChecked());
        d2.rbLocal->setChecked(true);
        d2.xTCP1->setText(QString::number(m_server.tcpPort()));
        d2.btnOk->click();
        QCOMPARE(d2.result(), int(QDialog::Accepted));
        // The reader was opened before the second dialog saved, so it has to see values written to
        // the file through another object.
        QCOMPARE(ini.readString(QStringLiteral("Connection"), QStringLiteral("Host")), QString());
        QCOMPARE(ini.readInteger(QStringLiteral("Connection"), QStringLiteral("Type"), -1), 0);
    }

    // The TLS choice is in the dialog (tested like the rest before it is saved), and the fields
    // of every panel start at one edge.
    void settingsDialogTls_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void settingsDialogTls()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // A failed check returns from the test at once; the guard puts the language back in that
        // case too.
        const auto restore = qScopeGuard([] { SetApplicationLanguage(false); });
        DialogScript script;
        script.install();
        writeConnection(1, m_server.tcpPort(), 0, QStringLiteral("127.0.0.1"));
        IniFile ini(ConfigFile());
        // A CA file without a TLS key: the path is shown, but the choice stays off and its panel
        // disabled.
        ini.writeString(QStringLiteral("Connection"), QStringLiteral("CAFile"), QStringLiteral("/etc/tarvane/ca.pem"));
        TSetupConnection d;
        d.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        d.show();
        QVERIFY(!d.xTLS->isChecked());
        QVERIFY(!d.pnlTLS->isEnabled());
        QCOMPARE(d.xCAFile->text(), QStringLiteral("/etc/tarvane/ca.pem"));
        // Gives the side on which a field starts, in dialog coordinates. In Arabic that is the
        // right side: a field at x 100 with width 200 starts at 300.
        const auto edge = [&](QWidget *w) {
            const QPoint p = w->mapTo(&d, QPoint(0, 0));
            return arabic ? p.x() + w->width() : p.x();
        };
        // Lets the layout settle, as positions read before that would not be final.
        QCoreApplication::processEvents();
        for (QWidget *w : {static_cast<QWidget *>(d.xTCP2), static_cast<QWidget *>(d.xHTTP),
                           static_cast<QWidget *>(d.xCAFile), static_cast<QWidget *>(d.xFingerprint)})
            QCOMPARE(edge(w), edge(d.xTCP1));
        // Saves a picture of the dialog in both languages when an output folder is named; without
        // one the test writes no picture.
        if (const QString dir = qEnvironmentVariable("TARVANE_TEST_OUTPUT"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(d.grab().save(dir + (arabic ? "/client-setup-connection-ar.png" : "/client-setup-connection-en.png")));
        }

        // TLS against the plain test server: refused with its reason, nothing written.
        d.xTLS->setChecked(true);
        QVERIFY(d.pnlTLS->isEnabled());
        // With the CA file cleared, the fingerprint is the one means of trust that the attempt can
        // use.
        d.xCAFile->clear();
        d.xFingerprint->setText(QString(64, u'b'));
        d.btnOk->click();
        QCOMPARE(d.result(), 0);
        QCOMPARE(script.messages.size(), 1);
        QVERIFY2(script.messages.first().contains(QStringLiteral("TLS")), qPrintable(script.messages.first()));
        // The key was absent from the fresh file, so its absence now shows that the refused
        // attempt did not write even part of the settings.
        QVERIFY(!ini.valueExists(QStringLiteral("Connection"), QStringLiteral("TLS")));
        // Plain again: saved, with the choice written for the next start.
        d.xTLS->setChecked(false);
        d.btnOk->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(ini.readString(QStringLiteral("Connection"), QStringLiteral("TLS")), QStringLiteral("0"));
        // The fingerprint is saved although TLS is off, so the user finds it again on switching
        // TLS back on.
        QCOMPARE(ini.readString(QStringLiteral("Connection"), QStringLiteral("Fingerprint")), QString(64, u'b'));
        QVERIFY(!readConnectionTls().enabled);
    }

    // Every proxy method runs against the table's declaration: arguments accepted by the
    // server's kind check, var and out values read back, results by kind.
    void everyProxyMethod()
    {
        connectEcho();
        EchoServer::clearCalls();
        // Taken after connecting, since the proxy belongs to the session just opened.
        TdocAdminClient &a = *docAdmin;
        const Currency t = Currency::fromWhole(12);
        QString s = QStringLiteral("name"), s2, s3, s4, s5, s6, s7, s8;
        int i1 = 5, i2 = 0, i3 = 0, i4 = 0, i5 = 0;
        bool b = false;
        // Makes a new stream for every upload, because one already read would stand at its end.
        // The data is set before opening, as QBuffer does not accept setData while it is open.
        auto stream = [] {
            auto buf = std::make_shared<QBuffer>();
            buf->setData("abc");
            buf->open(QIODevice::ReadOnly);
            return buf;
        };
        QList<int> progress;
        TDBXCallback cb = [&progress](const QJsonValue &v) { progress << v.toInt(); };

        // The same method is called twice on purpose: the count of prepared commands at the end
        // must rise by one for both.
        QCOMPARE(a.Get_Next_ID(u"T"_qs, u"F"_qs, u"C"_qs), 99);
        QCOMPARE(a.Get_Next_ID(u"T"_qs, u"F"_qs, u"C"_qs), 99);
        QCOMPARE(a.Get_ServerDate(), 99);
        a.Get_ServerTime();
        // The echo server builds its answers from positions. A returned text is "out-1"; an out
        // value at position n, counted from 0, is "out" with n for text and 100 + n for a number.
        QCOMPARE(a.DLookup(u"T"_qs, u"F"_qs, u"C"_qs), QStringLiteral("out-1"));
        a.DCount(u"T"_qs, u"C"_qs);
        QVERIFY(a.Exec(u"x"_qs));
        a.ErrorMessage();
        a.FreeFileList(1);
        a.GetVersion();
        a.SetProviderParams(u"p"_qs, u"x"_qs);
        a.SetProviderEncrParams(u"p"_qs, u"x"_qs);
        a.SetProviderSQLEncr(u"p"_qs, u"x"_qs, u"y"_qs);
        a.RefreshProvider(u"p"_qs);
        a.CloseProvider(u"p"_qs);
        a.FolderAdd(1, u"f"_qs, u""_qs, 1);
        a.FolderEdit(1, u"f"_qs, u""_qs, 1);
        a.FolderMove(1, 2, 3, 1);
        a.FolderDelete(1, 1);
        a.FolderLock(1, 1);
        a.FolderUnlock(1, 1);
        a.FolderFullPath(1, u"\\"_qs);
        a.FolderChildren(1);
        a.FolderTotalDocSize(1, 1);
        QVERIFY(a.DocExists(7, s, i2, s2, 1));
        QCOMPARE(s, QStringLiteral("name!")); // var: sent and read back
        // The document id is at position 2 of the arguments, hence 102, and the text after it at
        // position 3 gives "out3".
        QCOMPARE(i2, 102);
        QCOMPARE(s2, QStringLiteral("out3"));
        a.DocAddNew(u"d"_qs, u"p"_qs, t, 1, 3, 4, 1, stream(), cb);
        a.TreatmentDelete(t, 1);
        a.DocDelete(1, 1, 1);
        TStreamPtr out = a.DocCopyOut(1, 1, 1, u"c"_qs, i3);
        QVERIFY(out);
        QCOMPARE(out->readAll(), QByteArray("stream-content"));
        QCOMPARE(i3, 104);
        QVERIFY(a.DocCopyOutForPreview(1, 1, 1, u"c"_qs, i3));
        a.DocCheckIn(t, 1, 1, 2, 3, 1, stream(), u"r"_qs, cb);
        a.DocUndoCheckout(1, 1, 1);
        a.TreatmentMove(t, 1, 2, 1);
        a.DocMove(1, 1, 2, 1);
        a.TreatmentLock(t, 1);
        a.TreatmentUnLock(t, 1);
        a.DocLock(1, 1, 1);
        a.DocUnLock(1, 1, 1);
        a.GetNextClassField_ID(1, 2, b);
        QVERIFY(b);
        QVERIFY(a.GetFolderTreatmentProp(t, 1, i2, s2, i3, s3, i4, s4, s5, s6, s7));
        QCOMPARE(s7, QStringLiteral("out10"));
        QVERIFY(a.GetFolderDocProp(1, 1, 1, i2, s2, i3, s3, i4, s4, s5, s6, s7));
        QCOMPARE(i2, 103);
        QVERIFY(a.GetFolderDocAssignmentProp(1, 1, 1, i2, s2, i3, s3, i4, s4, s5, s6, i5, i1));
        // This out number stands at position 12, the last of thirteen arguments, so a value
        // shifted by one place would be noticed.
        QCOMPARE(i1, 112);
        a.UpdateFolderTreatmentProp(t, u"r"_qs, u"k"_qs, u"c"_qs, 1, 1);
        a.UpdateFolderDocProp(1, 1, t, u"r"_qs, u"k"_qs, u"c"_qs, 1, 1);
        a.AddDocRelationShip(1, 2, 1, 1);
        a.AddTreatmentRelationShip(t, t, 1, 1, 1, u"n"_qs, u"r"_qs);
        a.ISDocRelated(1, 2, 1);
        a.DeleteRelatedDoc(1, 2, 1, 1);
        a.DeleteRelatedTreatment(t, t, 1, 1);
        a.NameExistCount(u"T"_qs, u"c"_qs);
        a.UpdateEmpDeptClassFieldsData(t, t, u"1;x"_qs, 1);
        QVERIFY(a.GetClassFieldsData(t, t, t, t, t, s8));
        QCOMPARE(s8, QStringLiteral("out5"));
        a.CanDeleteClass(1);
        a.CanDeleteClassField(1, 2);
        a.DeleteClass(1, 1);
        a.CanDeleteCustomField(1);
        a.DeleteCustomField(1, 1);
        a.CanDeleteVlaueLists(1);
        a.DeleteVlaueLists(1, 1);
        a.GetList(1, s8);
        QCOMPARE(s8, QStringLiteral("out1"));
        a.AddCalssFieldsEncrToDocListView(u"1|2"_qs, u"w"_qs, s8);
        QCOMPARE(s8, QStringLiteral("out2"));
        a.CreateTableSchema(u"T"_qs, 1, stream(), cb, 1);
        // A var number is sent and comes back one higher, 4 as 5, which shows that the server
        // received the value.
        int classId = 4;
        QVERIFY(a.GetTableSchema(u"T"_qs, classId, 1, i3));
        QCOMPARE(classId, 5);
        a.MigrateTableData(u"T"_qs, 1, u"create"_qs, stream(), cb, 1);
        a.UpdateTableSchema(u"T"_qs, 1, stream(), u""_qs, u""_qs, cb, 1);
        a.Update_TableList_Schema(u"T"_qs, u"f"_qs, u""_qs, u""_qs, 1);
        a.UpgradeImageToArchive(u"T"_qs, 1, cb);
        a.MarkAssignedTaskComplted(1, 1);

        docSec->CLearUserLog(1, 20240101, 20240201);
        docSec->UserCanViewFolder(1, 1, 1, t);

        QString gr, scr;
        UserSec->IsUserNameValid(1, u"x"_qs);
        UserSec->GetAccountInfo(u"x"_qs, gr, scr);
        QCOMPARE(gr, QStringLiteral("out1"));
        QCOMPARE(scr, QStringLiteral("out2"));
        UserSec->GetUserInfo(1, gr, scr);
        UserSec->UpdateAccountInfo(1, u"a"_qs, u"b"_qs);
        UserSec->CanDeleteUser(1, true);
        UserSec->OverrideChildrenPremissions(1, 3);

        // This proxy has methods of the same names as docAdmin, but they belong to another server
        // class and some take other arguments.
        TMethodAdminClient &m = *MethodAdmin;
        m.Get_Next_ID(u"T"_qs, u"F"_qs, u""_qs);
        m.ErrorMessage();
        m.FreeFileList(1);
        m.RefreshProvider(u"p"_qs);
        m.CloseProvider(u"p"_qs);
        QVERIFY(m.GetTableSchema(u"T"_qs, cb, 1, i3));
        m.UpdateLogUser(1, 2, 3, u"r"_qs, 4, 5.5);
        m.DocCopyOutForPreview(1, 1, u"T"_qs, u"F"_qs, u"c"_qs, i3);
        QCOMPARE(m.DocCheckIn(1, 1, u"T"_qs, u"F"_qs, stream(), cb, u"p"_qs), QStringLiteral("out-1"));
        m.GetList(1, s8);
        m.CheckIfTableExist(u"T"_qs);

        // Callbacks ran on this thread, in order.
        QVERIFY(progress.mid(0, 3) == (QList<int>{10, 20, 30}));
        // Calls are recorded as server class, dot and method, so a call sent to the wrong class
        // would not match.
        const QStringList calls = EchoServer::calls();
        QCOMPARE(calls.count(QStringLiteral("TdocAdmin.Get_Next_ID")), 2);
        QVERIFY(calls.contains(QStringLiteral("TMethodAdmin.CheckIfTableExist")));
        QVERIFY(calls.contains(QStringLiteral("TdocSecurity.UserCanViewFolder")));
        QVERIFY(calls.contains(QStringLiteral("TUserSecurity.OverrideChildrenPremissions")));
        // One prepared command per method, reused by the second call.
        QCOMPARE(a.preparedCommandCount(), 67);
    }

    void mismatchRefusedBeforeSending_data()
    {
        // Each row breaks the declared argument list in one of these ways: kind, number, name,
        // order or direction.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QList<TDBXArg>>("args");
        const QString t = u"T"_qs, f = u"F"_qs, c = u"C"_qs;
        QTest::newRow("wrong kind") << u"Get_Next_ID"_qs << QList<TDBXArg>{{"TableName", 1}};
        QTest::newRow("missing") << u"Get_Next_ID"_qs << QList<TDBXArg>{{"TableName", t}, {"FieldName", f}};
        QTest::newRow("unknown method") << u"NoSuchMethod"_qs << QList<TDBXArg>{};
        // All three arguments are texts, so a check of kinds alone would accept them; the names
        // have to match by position.
        QTest::newRow("swapped") << u"Get_Next_ID"_qs
                                 << QList<TDBXArg>{{"FieldName", f}, {"TableName", t}, {"Criteria", c}};
        QTest::newRow("misnamed") << u"Get_Next_ID"_qs
                                  << QList<TDBXArg>{{"TableName", t}, {"FieldNam", f}, {"Criteria", c}};
        // Mixing up the old and new parent would move a folder wrongly without any error of kind,
        // so order is checked for numbers too.
        QTest::newRow("swapped integers") << u"FolderMove"_qs
                                          << QList<TDBXArg>{{"pNewParent_id", 2}, {"pFolder_id", 1},
                                                            {"pOldParent", 3}, {"pUser_ID", 1}};
        // FileName is a var argument and has to be sent, while pDoc_id is filled in by the server
        // and must not be.
        QTest::newRow("out parameter passed") << u"DocExists"_qs
                                              << QList<TDBXArg>{{"pDoc_CRC", 1}, {"FileName", f}, {"pDoc_id", 1},
                                                                {"PuserID", 1}};
        QTest::newRow("extra") << u"FolderChildren"_qs << QList<TDBXArg>{{"pFolder_id", 1}, {"pUser_ID", 1}};
    }

    void mismatchRefusedBeforeSending()
    {
        QFETCH(QString, method);
        QFETCH(QList<TDBXArg>, args);
        connectEcho();
        // Cleared after the login, so that the empty list at the end proves the refused call did
        // not reach the server.
        EchoServer::clearCalls();
        RawClient raw(m_dm->Conn, QStringLiteral("TdocAdmin"));
        QVERIFY_THROWS_EXCEPTION(AppError, raw.execute(method, args));
        QVERIFY(EchoServer::calls().isEmpty());
    }

    // The table codes text arguments on the way out and decodes coded out values on the way back.
    void codingsAppliedByTheTable()
    {
        connectEcho();
        RawClient raw(m_dm->Conn, QStringLiteral("TUserSecurity"));
        // Arabic text takes the argument through the coding with characters outside ASCII.
        const TDBXResult r = raw.execute(QStringLiteral("GetAccountInfo"), {{"pUserName", u"اسم"_qs}});
        QCOMPARE(r.out(QStringLiteral("UserGrPerm")).toString(), QStringLiteral("out1"));
        // Values are read by name, and just those that come back can be read. pUserName was sent
        // in and NoSuch is not declared; both throw instead of giving an empty value.
        QVERIFY_THROWS_EXCEPTION(AppError, r.out(QStringLiteral("pUserName")));
        QVERIFY_THROWS_EXCEPTION(AppError, r.out(QStringLiteral("NoSuch")));
    }

    // A call made where windows go away waits for nothing: it is checked at once, sent just
    // before the next call in the order made, and dropped with the session it was meant for.
    void laterCallsGoWithTheNext()
    {
        connectEcho();
        EchoServer::clearCalls();
        int eventsRun = 0;
        // A timer of zero fires as soon as any event loop runs, so the counter reveals whether
        // queuing a call let events in.
        QTimer::singleShot(0, [&] { ++eventsRun; });
        docAdmin->CloseProviderLater(u"A"_qs);
        MethodAdmin->CloseProviderLater(u"B"_qs);
        // A number where a text belongs is refused while queuing, when the caller can still be
        // told. The refused call does not count among the two pending.
        QVERIFY_THROWS_EXCEPTION(AppError, m_dm->Conn->ExecuteLater(TSQLConnection::Prepare(u"TdocAdmin"_qs, u"CloseProvider"_qs),
                                                                    {{"pProviderName", 1}}));
        QCOMPARE(eventsRun, 0); // no event loop ran under the caller
        QCOMPARE(m_dm->Conn->pendingLaterCalls(), 2);
        QVERIFY(EchoServer::calls().isEmpty());
        // Any ordinary call takes the queued ones along. They go first and in the order they were
        // made, even though they belong to two different proxies.
        docAdmin->GetVersion();
        QCOMPARE(EchoServer::calls(),
                 (QStringList{u"TdocAdmin.CloseProvider"_qs, u"TMethodAdmin.CloseProvider"_qs, u"TdocAdmin.GetVersion"_qs}));
        QCOMPARE(m_dm->Conn->pendingLaterCalls(), 0);
        // A new session has none of the old one's providers.
        docAdmin->CloseProviderLater(u"C"_qs);
        // Connects again with C still queued, then clears the record so that what GetVersion sends
        // can be compared alone.
        connectEcho();
        EchoServer::clearCalls();
        docAdmin->GetVersion();
        QCOMPARE(EchoServer::calls(), QStringList{u"TdocAdmin.GetVersion"_qs});
    }

    // While DocAddNew runs (about 600 ms with progress), the window keeps running: a timer
    // fires, a second call is refused, work queued with whenIdle waits for the end.
    void callInFlight()
    {
        connectEcho();
        bool timerFired = false, secondRefused = false, idleRan = false, idleRanDuringCall = false;
        QThread *const ui = QThread::currentThread();
        bool callbacksOnUi = true;
        // Fires in the middle of the upload below, which is possible just because the waiting call
        // keeps the event loop running.
        QTimer::singleShot(100, [&] {
            timerFired = true;
            QVERIFY(m_dm->Conn->busy());
            // The refusal is caught here because an exception must not travel out through the
            // event loop.
            try {
                docAdmin->GetVersion();
            } catch (const AppError &) {
                secondRefused = true;
            }
            // Queued while the connection is busy, so the work must be held back; it notes whether
            // the call was still running when its turn came.
            m_dm->Conn->whenIdle([&] {
                idleRan = true;
                idleRanDuringCall = m_dm->Conn->busy();
            });
        });
        auto buf = std::make_shared<QBuffer>();
        buf->setData(QByteArray(1000, 'x'));
        buf->open(QIODevice::ReadOnly);
        QList<int> progress;
        // Returns when the server has finished, so the callback may safely refer to local
        // variables.
        docAdmin->DocAddNew(u"d"_qs, u"p"_qs, Currency(), 1, 1000, 1, 1, buf, [&](const QJsonValue &v) {
            callbacksOnUi = callbacksOnUi && QThread::currentThread() == ui;
            progress << v.toInt();
        });
        QVERIFY(timerFired);
        QVERIFY(secondRefused);
        // No events are processed between the call and this check, so the queued work must have
        // run before DocAddNew returned.
        QVERIFY(idleRan);
        QVERIFY(!idleRanDuringCall);
        QVERIFY(callbacksOnUi);
        QCOMPARE(progress, (QList<int>{10, 20, 30}));
        QVERIFY(!m_dm->Conn->busy());
    }

    // The progress bar of a server call: each report adds its number, text included; text that
    // is no number adds nothing; the bar stops at its maximum; a bar gone meanwhile is no harm.
    void progressBarCallback()
    {
        connectEcho();
        // Made on the heap because the test deletes it while callbacks to it are still around.
        auto *bar = new QProgressBar;
        bar->setRange(0, 100);
        // Starting at 40 shows that making the callback sets the bar back to 0.
        bar->setValue(40);
        TMyCallBack cb(bar);
        QCOMPARE(bar->value(), 0);
        auto buf = std::make_shared<QBuffer>();
        buf->setData(QByteArray(1000, 'x'));
        buf->open(QIODevice::ReadOnly);
        docAdmin->DocAddNew(u"d"_qs, u"p"_qs, Currency(), 1, 1000, 1, 1, buf, cb.callback());
        QCOMPARE(bar->value(), 60); // 10 + 20 + 30
        // Text is read as a number with the spaces around it ignored: 60 + 15 = 75. The answer to
        // the server is a null value.
        QVERIFY(cb.Execute(QJsonValue(QStringLiteral(" 15 "))).isNull());
        QCOMPARE(bar->value(), 75);
        cb.Execute(QJsonValue(QStringLiteral("Update:1")));
        QCOMPARE(bar->value(), 75);
        // QProgressBar ignores a value beyond its range, so the sum of 1075 has to be cut to the
        // maximum first; otherwise the bar would stay at 75.
        cb.Execute(QJsonValue(1000));
        QCOMPARE(bar->value(), 100);
        // Taken while the bar exists and called after it is deleted, as happens when a window
        // closes during a call. Both this copy and the callback object must notice that the bar is
        // gone.
        const TDBXCallback later = cb.callback();
        delete bar;
        later(QJsonValue(5));
        QVERIFY(cb.Execute(QJsonValue(5)).isNull());
    }
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
