// End-to-end tests of the server program: start-up with an unattended new archive, the
// "server not ready"/login gate, the generic methods, providers and their change logs over TCP
// and HTTP, on SQLite and PostgreSQL; refused upgrades and ports in use end the program.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "core/scrambler.h"
#include "e2e/packettools.h"
#include "e2e/enginerows.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"
#include "support/testtime.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Both helpers encode a string argument, and a call works only with the coding its method expects.
// In the calls below table and field names go through scr(), while criteria and SQL text mostly go
// through url(). Get_Next_ID is the exception, as it takes its criteria through scr() too.
QString scr(const QString &s) { return encodeArgument(ArgCoding::Scrambled, s); }
QString url(const QString &s) { return encodeArgument(ArgCoding::UrlScrambled, s); }

} // namespace

// Drives real server processes through ServerHarness and talks to them with WireClient. The class
// has no fields: each test makes its own harness, so no test builds on what another one left
// behind. The tests with a _data slot run once per row of engine and transport, and the last three
// are about how the program ends and need no rows.
class TestE2EServer : public QObject
{
    Q_OBJECT

private:
    // Starts a server for the row's engine (skips PostgreSQL without TARVANE_TEST_PG).
    std::unique_ptr<ServerHarness> startServer(bool postgres)
    {
        // The skip for PostgreSQL is made by the callers before they come here, because QSKIP only
        // returns from the function it stands in.
        auto server = std::make_unique<ServerHarness>(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        // A failed start only warns, since QVERIFY needs a function returning void. The harness
        // comes back either way, so the caller has to check isRunning() before using it.
        if (!server->start())
            qWarning("%s", qPrintable(server->errorText()));
        return server;
    }

private slots:
    void engines_data()
    {
        // Fills the postgres and http columns that the tests fetch. Qt Test does not run slots
        // ending in _data as tests of their own, so this one serves just as the common body of the
        // other data slots.
        E2ERows::addEnginesAndTransports();
    }

    void genericMethods_data() { engines_data(); }

    void genericMethods()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, http);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        auto server = startServer(postgres);
        QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
        // The password of the unattended section is gone once the archive exists.
        {
            QFile ini(server->iniFile());
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QVERIFY(!QString::fromUtf8(ini.readAll()).contains(server->adminPassword()));
        }

        WireClient c;
        QString error;
        // This connects without logging in, which the next checks need: GetVersion is answered
        // before a login, DCount is refused with NotLoggedIn.
        QVERIFY2(c.connect(server->port(http), http, QString(), &error), qPrintable(error));
        CallResult r = c.call(QStringLiteral("TdocAdmin.GetVersion"));
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QCOMPARE(r.result.toString(), QStringLiteral("1.0.47"));
        r = c.call(QStringLiteral("TdocAdmin.DCount"), {Value::string(scr(QStringLiteral("secUsers"))), Value::string(url(QString()))});
        QCOMPARE(r.error.code, QString::fromLatin1(RpcErrorCode::NotLoggedIn));

        QVERIFY(!c.login(server->adminUser(), QStringLiteral("wrong")));
        QVERIFY(!c.login(QStringLiteral("Administrators"), server->adminPassword())); // groups never log in
        QVERIFY(c.login(server->adminUser(), server->adminPassword()));

        r = c.call(QStringLiteral("TdocAdmin.Get_ServerDate"));
        QVERIFY(r.ok());
        QVERIFY(qAbs(r.result.toInt32() - QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toInt()) <= 1);
        r = c.call(QStringLiteral("TdocAdmin.Get_ServerTime"));
        // The range fits hours and minutes written as one number, for example 2359 for one minute
        // to midnight.
        QVERIFY(r.ok() && r.result.toInt32() >= 0 && r.result.toInt32() <= 2359);

        // "*" in criteria is the LIKE wildcard.
        r = c.call(QStringLiteral("TdocAdmin.DCount"),
                   {Value::string(scr(QStringLiteral("secUsers"))), Value::string(url(QStringLiteral("User_name like 'Ad*'")))});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QCOMPARE(r.result.toInt32(), 2); // the group and the first user
        // The same text without the "*" has to match a whole name, so the count drops from 2 to 0.
        // This shows that the server adds no wildcard by itself.
        r = c.call(QStringLiteral("TdocAdmin.DCount"),
                   {Value::string(scr(QStringLiteral("secUsers"))), Value::string(url(QStringLiteral("User_name like 'Ad'")))});
        QCOMPARE(r.result.toInt32(), 0);
        r = c.call(QStringLiteral("TdocAdmin.DLookup"),
                   {Value::string(scr(QStringLiteral("Folders"))), Value::string(scr(QStringLiteral("Caption"))),
                    Value::string(url(QStringLiteral("Folder_id = 1")))});
        QCOMPARE(r.result.toString(), server->archiveName());
        r = c.call(QStringLiteral("TdocAdmin.DLookup"),
                   {Value::string(scr(QStringLiteral("Folders"))), Value::string(scr(QStringLiteral("Caption"))),
                    Value::string(url(QStringLiteral("Folder_id = 99")))});
        // A lookup that finds no row answers the text "0", neither an empty string nor an error,
        // so a caller cannot tell it from a stored "0".
        QCOMPARE(r.result.toString(), QStringLiteral("0"));

        // Reserved keys: two calls never answer the same number.
        auto nextId = [&] {
            return c.call(QStringLiteral("TdocAdmin.Get_Next_ID"),
                          {Value::string(scr(QStringLiteral("Classes"))), Value::string(scr(QStringLiteral("Class_id"))),
                           Value::string(scr(QString()))}).result.toInt32();
        };
        // The two declarators are evaluated from left to right, so id1 is reserved before id2.
        const int id1 = nextId(), id2 = nextId();
        QVERIFY(id1 > 0);
        QCOMPARE(id2, id1 + 1);
        {
            // Another session (its own thread and connection) continues after them.
            WireClient other;
            // The second client takes the other transport (!http), so one run checks that TCP and
            // HTTP sessions draw from the same numbers.
            QVERIFY2(server->connectClient(other, !http, &error), qPrintable(error));
            const CallResult o = other.call(QStringLiteral("TdocAdmin.Get_Next_ID"),
                                            {Value::string(scr(QStringLiteral("Classes"))),
                                             Value::string(scr(QStringLiteral("Class_id"))), Value::string(scr(QString()))});
            // No row has been added to Classes yet, so the server cannot get this from the highest
            // stored key. It has to count the reserved ones: after 7 and 8 the other session must
            // get 9.
            QCOMPARE(o.result.toInt32(), id2 + 1);
        }
        // The criteria of a reserved key are client SQL like any other.
        for (const char *criteria : {"Exists (Select 1 From secCredentials)",
                                     "1 = 1); Update secUsers Set Features = 0 Where (1 = 1"}) {
            r = c.call(QStringLiteral("TdocAdmin.Get_Next_ID"),
                       {Value::string(scr(QStringLiteral("Classes"))), Value::string(scr(QStringLiteral("Class_id"))),
                        Value::string(scr(QString::fromLatin1(criteria)))});
            // A refusal shows in the result and not as an error of the call: the call succeeds and
            // the key is 0, which no caller may use as an id.
            QVERIFY2(r.ok(), qPrintable(r.error.message));
            QCOMPARE(r.result.toInt32(), 0);
        }
        // So are its table and field names.
        for (const char *table : {"x'; Update secUsers Set Features = 0; --", "Classes'; Update secUsers Set Features = 0; --"}) {
            r = c.call(QStringLiteral("TdocAdmin.Get_Next_ID"),
                       {Value::string(scr(QString::fromLatin1(table))), Value::string(scr(QStringLiteral("Class_id"))),
                        Value::string(scr(QString()))});
            QVERIFY2(r.ok(), qPrintable(r.error.message));
            QCOMPARE(r.result.toInt32(), 0);
        }
        // Three of the texts above carry an Update that would set Features to 0. A count of 0 here
        // proves that none of them ran, which the answers alone would not show.
        r = c.call(QStringLiteral("TdocAdmin.DCount"),
                   {Value::string(scr(QStringLiteral("secUsers"))), Value::string(url(QStringLiteral("Features = 0")))});
        QCOMPARE(r.result.toInt32(), 0);

        // Scripts run as client SQL: ordinary tables yes, credentials and security tables no.
        r = c.call(QStringLiteral("TdocAdmin.Exec"),
                   {Value::string(url(QStringLiteral("Insert Into Classes (Class_id, Class_name) Values (%1, 'عقود'); "
                                                     "Update Classes Set Class_name = 'Contracts' Where Class_id = %1").arg(id1)))});
        // One Exec runs both statements, and arg() puts id1 in place of both %1 marks. The DSum
        // and DeleteRecord calls below need this row.
        QVERIFY(r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.Exec"), {Value::string(url(QStringLiteral("Update secCredentials Set Hash = ''")))});
        QVERIFY(!r.result.toBool());
        // Exec only answers false; the reason has to be fetched with a second call on the same
        // session.
        r = c.call(QStringLiteral("TdocAdmin.ErrorMessage"));
        QVERIFY(!r.result.toString().isEmpty());
        r = c.call(QStringLiteral("TdocAdmin.DLookup"),
                   {Value::string(scr(QStringLiteral("secCredentials"))), Value::string(scr(QStringLiteral("Hash"))),
                    Value::string(url(QString()))});
        // Argon2 hashes in their usual text form begin with "$argon2". The test leaves open what
        // the lookup answers, as long as it is not the stored hash.
        QVERIFY(!r.result.toString().startsWith(QLatin1String("$argon2")));
        r = c.call(QStringLiteral("TdocAdmin.DSum"),
                   {Value::string(scr(QStringLiteral("Classes"))), Value::string(scr(QStringLiteral("Class_id"))),
                    Value::string(url(QStringLiteral("Class_id = %1").arg(id1)))});
        // A currency is held as an integer scaled by 10000, so a sum of 7 arrives as 70000.
        QCOMPARE(r.result.toCurrency().scaled, qint64(id1) * 10000);
        r = c.call(QStringLiteral("TdocAdmin.DeleteRecord"),
                   {Value::string(scr(QStringLiteral("Classes"))), Value::string(url(QString()))});
        QVERIFY(!r.result.toBool()); // "where " without a condition fails
        r = c.call(QStringLiteral("TdocAdmin.DeleteRecord"),
                   {Value::string(scr(QStringLiteral("Classes"))), Value::string(url(QStringLiteral("Class_id = %1").arg(id1)))});
        QVERIFY(r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.FreeFileList"), {Value::int32(5)});
        QVERIFY(!r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.ErrorMessageCode"));
        // A result of false does not have to come with an error code: after the FreeFileList call
        // the code is still 0.
        QCOMPARE(r.result.toInt32(), 0);
    }

    void providers_data() { engines_data(); }

    void providers()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, http);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        auto server = startServer(postgres);
        QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
        WireClient c;
        QString error;
        QVERIFY2(server->connectClient(c, http, &error), qPrintable(error));

        // A run-time provider with a criteria ("*" is the wildcard).
        CallResult r = c.call(QStringLiteral("TdocAdmin.Exec"),
                              {Value::string(url(QStringLiteral("Insert Into Classes (Class_id, Class_name) Values (501, 'Letters'); "
                                                                "Insert Into Classes (Class_id, Class_name) Values (502, 'Memos')")))});
        QVERIFY(r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.SetProviderSQLEncr"),
                   {Value::string(scr(QStringLiteral("DocList3"))), Value::string(url(QStringLiteral("Select * From Classes"))),
                    Value::string(url(QStringLiteral("Class_name like 'Let*'")))});
        QVERIFY(r.result.toBool());
        // The provider was registered as DocList3 and is opened as doclist3, so its name is
        // matched without regard to case. Here the name travels as plain text, while
        // SetProviderSQLEncr takes it scrambled.
        r = c.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("doclist3"))});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QCOMPARE(packetRowCount(r.result.toBytes()), 1);
        // Of rows 501 and 502 only 501 matches 'Let*', so the first row of the packet is known to
        // be 501. The new name still starts with "Let", which the row count after the refresh
        // depends on.
        const QByteArray delta = editFirstRowDelta(r.result.toBytes(), QStringLiteral("Class_name"), QStringLiteral("Letters in"));
        r = c.call(QStringLiteral("TdocAdmin.Provider_ApplyUpdates"),
                   {Value::string(QStringLiteral("DocList3")), Value::bytes(delta), Value::int32(0), Value()});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        // The fourth argument is an output: it is sent empty and read back as out(3), counting
        // from 0.
        QCOMPARE(r.out(3).toInt32(), 0);
        r = c.call(QStringLiteral("TdocAdmin.DLookup"),
                   {Value::string(scr(QStringLiteral("Classes"))), Value::string(scr(QStringLiteral("Class_name"))),
                    Value::string(url(QStringLiteral("Class_id = 501")))});
        // The lookup reads the table itself, so it shows that the change reached the database and
        // not just the provider's own rows.
        QCOMPARE(r.result.toString(), QStringLiteral("Letters in"));

        // A designed provider with its macro filled by the client.
        r = c.call(QStringLiteral("TdocAdmin.SetProviderParams"), {Value::string(QStringLiteral("Doc_Classes")), Value::string(QString())});
        QVERIFY(r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.SetProviderEncrParams"),
                   {Value::string(QStringLiteral("SecUser")), Value::string(url(QStringLiteral("where User_name like 'Adm*' and Parent_id > 0")))});
        QVERIFY(r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("SecUser"))});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        // The name pattern alone could also match the Administrators group. The condition on
        // Parent_id has to reach the query as well to leave a single row.
        QCOMPARE(packetRowCount(r.result.toBytes()), 1);
        // Refresh sees rows added since; close is accepted for any name.
        r = c.call(QStringLiteral("TdocAdmin.Exec"),
                   {Value::string(url(QStringLiteral("Insert Into Classes (Class_id, Class_name) Values (503, 'Letters out')")))});
        QVERIFY(r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.RefreshProvider"), {Value::string(scr(QStringLiteral("DOCLIST3")))});
        QVERIFY(r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("DocList3"))});
        // Rows 501 "Letters in" and 503 "Letters out" match the criteria set at the start, and 502
        // "Memos" does not. The provider therefore keeps its SQL and criteria through a refresh.
        QCOMPARE(packetRowCount(r.result.toBytes()), 2);
        r = c.call(QStringLiteral("TdocAdmin.CloseProvider"), {Value::string(QStringLiteral("NoSuch"))});
        QVERIFY(r.result.toBool());
        r = c.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("NoSuch"))});
        // Opening an unknown provider fails the call itself, whereas closing one succeeds and
        // setting up a badly named one answers false.
        QVERIFY(!r.ok());
        // A provider name that is no identifier is refused.
        r = c.call(QStringLiteral("TdocAdmin.SetProviderSQLEncr"),
                   {Value::string(scr(QStringLiteral("bad name"))), Value::string(url(QStringLiteral("Select 1"))),
                    Value::string(url(QString()))});
        QVERIFY(!r.result.toBool());
    }

    void withoutLoginTheSessionEnds_data() { engines_data(); }

    void withoutLoginTheSessionEnds()
    {
        // The limits of the server ini's [Limits]: a session that does not log in ends soon,
        // a logged-in one stays.
        QFETCH(bool, postgres);
        QFETCH(bool, http);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("PostgreSQL is not available (TARVANE_TEST_PG)");
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        // The limit is in milliseconds and must be in the ini before start(), which is why this
        // test does not use startServer().
        server.setIniValue(QStringLiteral("Limits"), QStringLiteral("LoginTimeout"), QStringLiteral("3000"));
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        WireClient member;
        WireClient stranger;
        QString error;
        QVERIFY2(member.connect(server.port(http), http, QString(), &error), qPrintable(error));
        QVERIFY(member.login(server.adminUser(), server.adminPassword()));
        QVERIFY2(stranger.connect(server.port(http), http, QString(), &error), qPrintable(error));
        QVERIFY(stranger.call(QStringLiteral("TdocAdmin.GetVersion")).ok());
        if (http) {
            // Over HTTP a client that has not logged in holds no session: nothing is kept for
            // it, so nothing ends, and its version queries go on.
            QTest::qWait(3500); // past the limit: the passing time is what is tested
            QVERIFY(stranger.call(QStringLiteral("TdocAdmin.GetVersion")).ok());
            QVERIFY(stranger.rpc().sessionToken().isEmpty());
        } else {
            // Over TCP the server closes the connection (a transport error).
            QString code;
            // The macro evaluates its expression again and again, so each try makes a new call and
            // stores its code, which stays empty while calls succeed. These calls must not extend
            // the limit: it runs until login, not from the last activity.
            QTRY_VERIFY_WITH_TIMEOUT(!(code = stranger.call(QStringLiteral("TdocAdmin.GetVersion")).error.code).isEmpty(), 15000);
            QCOMPARE(code, QString(RpcErrorCode::Transport));
        }
        // This comes last on purpose: by now the member's session has outlived the limit too, and
        // only its login keeps it alive.
        QVERIFY(member.call(QStringLiteral("TdocAdmin.Get_ServerDate")).ok());
    }

    void refusedUpgradeStopsTheServer()
    {
        ServerHarness server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        server.stop();
        // An archive of a schema version newer than the server knows: the upgrade refuses it.
        {
            // The inner block destroys db and the query before removeDatabase() is called. Qt
            // warns about a connection that is still in use when it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-version"));
            db.setDatabaseName(server.storagePath() + QStringLiteral(".db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("Update Settings Set Setting_value = '1.0.99' Where Setting_id = 1")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-version"));
        QVERIFY(!server.start());
        // The exit code tells the reasons apart: 8 for a refused upgrade, 4 in the tests below for
        // a port in use.
        QCOMPARE(server.exitCode(), 8);
        QVERIFY2(server.logText().contains(QLatin1String("1.0.99")), qPrintable(server.logText()));
    }

    void portInUseEndsTheProgram()
    {
        ServerHarness first;
        QVERIFY2(first.start(), qPrintable(first.errorText()));
        ServerHarness second;
        // Only the TCP port clashes and the HTTP port is free, so a single taken port is enough to
        // end the program.
        second.setPorts(first.tcpPort(), ServerHarness::freePort());
        QVERIFY(!second.start());
        QCOMPARE(second.exitCode(), 4);
        QVERIFY(second.logText().contains(QLatin1String("Could not bind socket. Address and port are already in use")));
        QVERIFY(!QFile::exists(second.storagePath())); // nothing touched after the failed bind
    }

    void twoServersStartedOnOnePort()
    {
        // Started together, both bind the port before either listens (a bound port listens once
        // the archive is ready, and two sockets that do not listen yet may share it): the first
        // ready takes it, the other ends with the port-in-use message and never reports ready.
        const quint16 port = ServerHarness::freePort();
        ServerHarness first;
        ServerHarness second;
        first.setPorts(port, ServerHarness::freePort());
        second.setPorts(port, ServerHarness::freePort());
        // launch() leaves the waiting to the test. With start() the first server would already be
        // serving before the second one began, and the race would not take place.
        QVERIFY2(first.launch(), qPrintable(first.errorText()));
        QVERIFY2(second.launch(), qPrintable(second.errorText()));
        const QString ready = QStringLiteral("Server ready");
        // The wait also ends when both report ready. That is the failure looked for, and the next
        // check then names it at once instead of after a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!first.isRunning() || !second.isRunning()
                                     || (first.logText().contains(ready) && second.logText().contains(ready)),
                                 scaledMs(120000));
        QVERIFY2(!first.isRunning() || !second.isRunning(), "both servers run on one port");
        // If both had ended, this would take first as the ended one and second as the serving one,
        // and waitUntilServing() below is left to catch it.
        ServerHarness &ended = first.isRunning() ? second : first;
        ServerHarness &serving = first.isRunning() ? first : second;
        QVERIFY(ended.waitForExit());
        QCOMPARE(ended.exitCode(), 4);
        QVERIFY2(ended.logText().contains(QLatin1String("Could not bind socket. Address and port are already in use")),
                 qPrintable(ended.logText()));
        QVERIFY(!ended.logText().contains(ready));
        QVERIFY2(!ended.logText().contains(QLatin1String("Listening")), qPrintable(ended.logText())); // it never did
        // The loser may exit before the winner has finished starting, so the winner's log is read
        // only after this wait.
        QVERIFY2(serving.waitUntilServing(), qPrintable(serving.errorText()));
        QVERIFY(serving.logText().contains(QStringLiteral("Listening: TCP port %1").arg(port)));
        WireClient client;
        QString error;
        QVERIFY2(serving.connectClient(client, false, &error), qPrintable(error));
    }
};

QTEST_MAIN(TestE2EServer)
#include "tst_e2e_server.moc"
