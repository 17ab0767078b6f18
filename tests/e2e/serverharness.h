// End-to-end harness: runs the real TarvaneServer program on free loopback ports with a fresh
// home (ini, log, Temp) and a fresh archive made through the unattended "NewArchive" section,
// waits until it serves, and stops it. Other areas' end-to-end tests reuse it.
//
//   ServerHarness server;                          // SQLite archive
//   ServerHarness server(ServerHarness::PostgreSQL);  // needs TARVANE_TEST_PG ("host:port")
//   QVERIFY2(server.start(), qPrintable(server.errorText()));
//   ... connect a client to 127.0.0.1:server.tcpPort() (or server.httpPort()) ...
#pragma once

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class RpcClient;
class Tx11AdoConnection;
class WireClient;

class ServerHarness
{
public:
    enum Engine { SQLite, PostgreSQL };

    explicit ServerHarness(Engine engine = SQLite);
    ~ServerHarness();

    // PostgreSQL runs need TARVANE_TEST_PG; tests QSKIP when this is false.
    static bool postgresAvailable();
    // The TarvaneServer program under test (its path is compiled in).
    static QString serverProgram();
    // A loopback port that was free a moment ago.
    static quint16 freePort();

    // Extra ini lines written before the start: section -> key -> value.
    void setIniValue(const QString &section, const QString &key, const QString &value);
    // False keeps the HTTP transport off (no [Port] HTTP).
    void setHttpEnabled(bool enabled) { m_http = enabled; }
    // Fixed ports in place of free ones (0: pick a free one).
    void setPorts(quint16 tcp, quint16 http) { m_fixedTcp = tcp; m_fixedHttp = http; }
    // False writes no [NewArchive] section (the server then has no archive to make).
    void setCreateArchive(bool create) { m_createArchive = create; }
    // A second server of first's archive and storage folder (first has started once): its ini's
    // sections but the ports are copied at each start, and this harness never drops the archive.
    void shareArchiveOf(const ServerHarness &first);
    // The PostgreSQL login of the new archive (default "postgres").
    void setPgLogin(const QString &login) { m_pgLogin = login; }
    // A program that starts the server (its arguments first), e.g. {"taskset", "-c", "0"} to
    // hold it to one core; empty: the server is started itself.
    void setLauncher(const QStringList &launcher) { m_launcher = launcher; }
    // Environment variables the program is started without (besides the harness's own
    // QT_QPA_PLATFORM=offscreen, which a name given here also drops).
    void unsetEnvironment(const QString &name) { m_unsetEnv.append(name); }

    // Runs the program once with arguments on this home (a command-line command) and waits for
    // its end; its exit code, -1 when it did not end in time. *output: stdout and stderr.
    int runCommand(const QStringList &arguments, QString *output, int timeoutMs = 120000) const;

    // Writes the home, starts the program and waits (at most timeoutMs) until it answers
    // TdocAdmin.GetVersion with the schema version. False with errorText() on failure.
    bool start(int timeoutMs = 60000);
    // The two halves of start(): writes the home and starts the program without waiting (so
    // several servers start at once), then waits until it serves.
    bool launch();
    bool waitUntilServing(int timeoutMs = 60000);
    // Ends the program (SIGTERM, then kill after a while). start() may run it again on the same
    // home and archive. The destructor also drops a PostgreSQL archive.
    void stop();
    // The exit code of the last run (after it ended).
    int exitCode() const { return m_exitCode; }
    // Waits (bounded) for the program to end by itself; false when it is still running.
    bool waitForExit(int timeoutMs = 30000);
    bool isRunning() const;
    // The process id of the running program (0 when it is not running).
    qint64 processId() const;

    // Connects client to this server over TCP or HTTP and, when logIn is set, logs in as the
    // first user. False with *error on failure.
    bool connectClient(WireClient &client, bool http, QString *error, bool logIn = true) const;
    // Logs the client's session in as the first user. False with *error on failure.
    bool login(RpcClient &client, QString *error) const;

    // Runs sql on the running server's archive over a connection of its own, past the client-SQL
    // guard: fixtures of tables only the server's methods write (treatments, assignments). The
    // statements are written in the client dialect ([x] identifiers). False with errorText().
    bool archiveExec(const QString &sql);

    quint16 tcpPort() const { return m_tcpPort; }
    quint16 httpPort() const { return m_httpPort; }
    quint16 port(bool http) const { return http ? m_httpPort : m_tcpPort; }
    QString home() const { return m_home.path(); }
    QString iniFile() const;
    QString logText() const;            // the server's log file
    QString processOutput() const;      // what the program wrote to stdout/stderr
    // Takes in what the program wrote, waiting up to waitMs for more: a test whose thread is busy
    // elsewhere calls it now and then, so that a full output pipe never holds the server up.
    void drainOutput(int waitMs) const;
    QString storagePath() const;
    QString archiveName() const { return m_archiveName; }
    QString adminUser() const { return QStringLiteral("Admin"); }
    QString adminPassword() const { return QStringLiteral("e2e-Secret-1"); }
    QString errorText() const { return m_error; }
    Engine engine() const { return m_engine; }

private:
    QProcessEnvironment environment() const;

    Engine m_engine;
    QTemporaryDir m_home;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<Tx11AdoConnection> m_archive;
    QMap<QString, QMap<QString, QString>> m_extraIni;
    bool m_http = true;
    bool m_createArchive = true;
    bool m_ownsArchive = true;
    QString m_sharedIni; // the first server's ini (shareArchiveOf)
    QString m_pgLogin = QStringLiteral("postgres");
    QStringList m_unsetEnv;
    QStringList m_launcher;
    quint16 m_fixedTcp = 0;
    quint16 m_fixedHttp = 0;
    int m_exitCode = -1;
    qsizetype m_logStart = 0;
    quint16 m_tcpPort = 0;
    quint16 m_httpPort = 0;
    QString m_archiveName;
    QString m_error;
    mutable QString m_output;
    qsizetype m_outputPassedOn = 0; // what stop() has looked through for warnings
};

// main() of a test class built for one engine: SQLite first, then PostgreSQL when TARVANE_TEST_PG
// is set. AppClass is QCoreApplication or QApplication.
#define ENGINES_TEST_MAIN(TestClass, AppClass)                                                               \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        AppClass app(argc, argv);                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        int rc = 0;                                                                                          \
        {                                                                                                    \
            TestClass sqlite(ServerHarness::SQLite);                                                         \
            rc |= QTest::qExec(&sqlite, argc, argv);                                                         \
        }                                                                                                    \
        if (ServerHarness::postgresAvailable()) {                                                            \
            TestClass pg(ServerHarness::PostgreSQL);                                                         \
            rc |= QTest::qExec(&pg, argc, argv);                                                             \
        }                                                                                                    \
        return rc;                                                                                           \
    }
