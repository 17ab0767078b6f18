// Starting and stopping the real server program for end-to-end tests.
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "support/testtime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <iterator>

#ifndef TARVANE_SERVER_EXE
#error "TARVANE_SERVER_EXE must name the server program"
#endif

namespace {

// Drives the server as a child process: launch() writes the ini and starts it, waitUntilServing()
// polls its log, and stop() ends it and collects its output; start() joins the first two and tries
// again when a picked port was taken. m_home keeps the ini, log and archive folder across
// restarts, while m_process is made anew for each launch. m_output grows over all runs, and
// m_outputPassedOn marks how far stop() has searched it. Settings made through the setters take
// effect at the next launch().
QString pgHostPort() { return qEnvironmentVariable("TARVANE_TEST_PG"); }

void splitHostPort(const QString &hostPort, QString *host, int *port)
{
    // "db:5433" gives host db and port 5433; "db" alone gets PostgreSQL's usual port 5432.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    *host = colon < 0 ? hostPort : hostPort.left(colon);
    *port = colon < 0 ? 5432 : hostPort.mid(colon + 1).toInt();
}

void dropPgDatabase(const QString &name)
{
    QString host;
    int port = 0;
    splitHostPort(pgHostPort(), &host, &port);
    const QString connName = QStringLiteral("harness-drop-") + name;
    {
        // The inner scope destroys db and the query before removeDatabase(), which otherwise warns
        // that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connName);
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(QStringLiteral("postgres"));
        // PostgreSQL cannot drop the database a session is connected to, so this one uses the
        // maintenance database.
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery q(db);
            // A quoted name is not folded, so it is lowered here to match the stored one. FORCE
            // ends sessions that are still connected, which would make the drop fail.
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name.toLower()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connName);
}

// What a server program wrote that must never pass: a database connection used from another
// thread (Qt's warning), and a sanitizer's report of an instrumented build (whose server may
// well go on serving, or end in a way the test takes for an ordinary refusal). Each such line
// reaches the test's message handler, which fails the test program; a sanitizer's report is
// also shown whole, since its stack is what tells the fault.
void passOnFailures(const QString &output)
{
    static const QLatin1String sanitizerMarks[] = {QLatin1String("ERROR: AddressSanitizer"), QLatin1String("ERROR: LeakSanitizer"),
                                                   QLatin1String("runtime error:")};
    const QStringList lines = output.split(u'\n');
    bool reportShown = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const bool sanitizer = std::any_of(std::begin(sanitizerMarks), std::end(sanitizerMarks),
                                           [&](QLatin1String mark) { return line.contains(mark); });
        // The report is printed once per call, from its first marked line to the end of the
        // output, cut at 60000 characters; later marked lines still give a warning each.
        if (sanitizer && !reportShown) {
            reportShown = true;
            std::fprintf(stderr, "--- TarvaneServer's sanitizer report ---\n%s\n---\n",
                         qPrintable(lines.mid(i).join(u'\n').left(60000)));
        }
        if (sanitizer || line.contains(QLatin1String("does not belong to the calling thread")))
            qWarning("TarvaneServer: %s", qPrintable(line));
    }
}

} // namespace

// The name is e2e_ and the first 12 of a random UUID's 32 hex digits, so that harnesses sharing
// one PostgreSQL server do not meet in one archive.
ServerHarness::ServerHarness(Engine engine) : m_engine(engine)
{
    // Names begin with a letter; PostgreSQL folds them to lower case anyway.
    m_archiveName = QStringLiteral("e2e_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// The server and the harness's own connection end before the database is dropped. An SQLite
// archive needs no step here, as its storage path lies in m_home.
ServerHarness::~ServerHarness()
{
    stop();
    if (m_engine == PostgreSQL && postgresAvailable() && m_ownsArchive)
        dropPgDatabase(m_archiveName);
}

bool ServerHarness::postgresAvailable() { return !pgHostPort().isEmpty(); }

QString ServerHarness::serverProgram() { return QStringLiteral(TARVANE_SERVER_EXE); }

quint16 ServerHarness::freePort()
{
    // Port 0 lets the system choose. The probe closes on return, so nothing holds the port for the
    // caller.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool ServerHarness::connectClient(WireClient &client, bool http, QString *error, bool logIn) const
{
    if (!client.connect(port(http), http, QString(), error))
        return false;
    return !logIn || login(client.rpc(), error);
}

bool ServerHarness::login(RpcClient &client, QString *error) const
{
    return wireLogin(client, adminUser(), adminPassword(), error);
}

bool ServerHarness::archiveExec(const QString &sql)
{
    // The connection is opened at the first call from the ini that launch() wrote, and kept until
    // stop(). A failed Open() drops it, so the next call tries afresh.
    if (!m_archive) {
        DbConfig config;
        if (!DbConfig::fromIni(IniFile(iniFile()), &config, &m_error))
            return false;
        m_archive = std::make_unique<Tx11AdoConnection>(config);
        if (!m_archive->Open()) {
            m_error = m_archive->ErrorMessage();
            m_archive.reset();
            return false;
        }
    }
    if (m_archive->Exec(sql))
        return true;
    m_error = m_archive->ErrorMessage();
    return false;
}

void ServerHarness::shareArchiveOf(const ServerHarness &first)
{
    m_createArchive = false;
    m_ownsArchive = false;
    m_engine = first.m_engine;
    m_archiveName = first.m_archiveName;
    // Only the path is kept and launch() reads the file each time, so the first harness must still
    // exist then.
    m_sharedIni = first.iniFile();
}

void ServerHarness::setIniValue(const QString &section, const QString &key, const QString &value)
{
    m_extraIni[section][key] = value;
}

QString ServerHarness::iniFile() const { return m_home.filePath(QStringLiteral("TarvaneServer.ini")); }

QString ServerHarness::storagePath() const { return m_home.filePath(QStringLiteral("archive/") + m_archiveName); }

QString ServerHarness::logText() const
{
    QFile f(m_home.filePath(QStringLiteral("TarvaneServer.LOG")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void ServerHarness::drainOutput(int waitMs) const
{
    if (m_process && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(waitMs);
        processOutput();
    }
}

QString ServerHarness::processOutput() const
{
    // readAll() empties the pipe, so the text is appended to m_output; the result covers all runs
    // of this harness, not just the last.
    if (m_process)
        m_output += QString::fromUtf8(m_process->readAll());
    return m_output;
}

qint64 ServerHarness::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

bool ServerHarness::isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }

bool ServerHarness::start(int timeoutMs)
{
    // Free ports are probed, then given up until the server binds them, so a test running beside
    // this one may take the same port; the server that listens second ends with exit code 4.
    // Ports the harness picked itself are picked again; a fixed port's refusal is the answer.
    constexpr int kPortInUse = 4;
    for (int attempt = 1;; ++attempt) {
        // Cleared so that a code 4 from an earlier run cannot cause a retry. A timeout leaves it
        // at -1 and is not retried either.
        m_exitCode = -1;
        if (!launch())
            return false;
        if (waitUntilServing(timeoutMs))
            return true;
        // A fixed HTTP port counts only while HTTP is on: after setPorts(0, 8080) a refusal is
        // final with HTTP enabled, but is retried with it disabled.
        const bool pickedPorts = !m_fixedTcp && (!m_http || !m_fixedHttp);
        if (!pickedPorts || m_exitCode != kPortInUse || attempt == 5)
            return false;
    }
}

bool ServerHarness::launch()
{
    m_error.clear();
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary home folder");
        return false;
    }
    if (m_engine == PostgreSQL && !postgresAvailable()) {
        m_error = QStringLiteral("TARVANE_TEST_PG is not set");
        return false;
    }
    m_tcpPort = m_fixedTcp ? m_fixedTcp : freePort();
    m_httpPort = m_http ? (m_fixedHttp ? m_fixedHttp : freePort()) : 0;
    // The first probe has closed before the second opens, so the system may give the same number
    // twice; another is drawn until they differ.
    while (m_http && m_httpPort == m_tcpPort)
        m_httpPort = freePort();

    QDir(m_home.path()).mkpath(QStringLiteral("archive"));
    IniFile ini(iniFile());
    if (!m_sharedIni.isEmpty()) {
        const IniFile first(m_sharedIni);
        // NewArchive is left out along with the ports, since this server is to use the first one's
        // archive and not make its own.
        for (const QString &section : first.readSections())
            if (section != QLatin1String("Port") && section != QLatin1String("NewArchive"))
                for (const QString &key : first.readSection(section))
                    ini.writeString(section, key, first.readString(section, key, QString()));
    }
    // Written at each launch, so a restart replaces the ports of the last run; HTTP is 0 when that
    // transport is off.
    ini.writeInteger(QStringLiteral("Port"), QStringLiteral("TCP"), m_tcpPort);
    ini.writeInteger(QStringLiteral("Port"), QStringLiteral("HTTP"), m_httpPort);
    ini.writeString(QStringLiteral("Port"), QStringLiteral("Address"), QStringLiteral("127.0.0.1"));
    const QString s = QStringLiteral("NewArchive");
    if (m_createArchive) {
        ini.writeString(s, QStringLiteral("Engine"), m_engine == PostgreSQL ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"));
        ini.writeString(s, QStringLiteral("Archive name"), m_archiveName);
        ini.writeString(s, QStringLiteral("Storage path"), storagePath());
        if (m_engine == PostgreSQL) {
            ini.writeString(s, QStringLiteral("Host"), pgHostPort());
            ini.writeString(s, QStringLiteral("Login"), m_pgLogin);
            ini.writeString(s, QStringLiteral("Login password"), QString());
        }
        ini.writeString(s, QStringLiteral("Admin group"), QStringLiteral("Administrators"));
        ini.writeString(s, QStringLiteral("User name"), adminUser());
        ini.writeString(s, QStringLiteral("Password"), adminPassword());
    } else {
        // An earlier launch on this home may have left the section in the ini.
        ini.eraseSection(s);
    }
    // TARVANE_TEST_ARCHIVE_LANGUAGE=ar: a server speaking Arabic, so the new archive's seed rows
    // are Arabic (the user guide's Arabic pictures). A test's own [Global] GUI still wins.
    if (m_createArchive && qEnvironmentVariable("TARVANE_TEST_ARCHIVE_LANGUAGE") == QLatin1String("ar"))
        ini.writeInteger(QStringLiteral("Global"), QStringLiteral("GUI"), 1);
    // Written last, so a test's value replaces any written above. A port set this way would not
    // reach m_tcpPort or m_httpPort; setPorts() does.
    for (auto sec = m_extraIni.cbegin(); sec != m_extraIni.cend(); ++sec)
        for (auto kv = sec->cbegin(); kv != sec->cend(); ++kv)
            ini.writeString(sec.key(), kv.key(), kv.value());

    // The log outlives a restart, so its length is taken before the program starts. If it holds
    // 5000 characters, waitUntilServing() searches from 5000 on and does not take the last run's
    // "Server ready" for this one's.
    m_logStart = logText().size();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_home.path());
    // The launcher {"taskset", "-c", "0"} runs taskset with the arguments -c, 0 and the server's
    // path. processId() then gives the id of the process started as taskset.
    if (m_launcher.isEmpty())
        m_process->start(serverProgram(), {});
    else
        m_process->start(m_launcher.first(), m_launcher.mid(1) << serverProgram());
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(serverProgram(), m_process->errorString());
        return false;
    }
    return true;
}

QProcessEnvironment ServerHarness::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVANE_HOME"), m_home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Removed after the inserts, so a name in m_unsetEnv drops TARVANE_HOME too if given.
    for (const QString &name : m_unsetEnv)
        env.remove(name);
    return env;
}

int ServerHarness::runCommand(const QStringList &arguments, QString *output, int timeoutMs) const
{
    // A process of its own leaves m_process and m_output alone, so a command can run beside the
    // running server. Its output is searched here because stop() never sees it.
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_home.path());
    p.start(serverProgram(), arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        const QString all = QString::fromUtf8(p.readAll());
        passOnFailures(all);
        if (output)
            *output = all;
        return -1;
    }
    const QString all = QString::fromUtf8(p.readAll());
    passOnFailures(all);
    if (output)
        *output = all;
    // A crash gives -1 as well, the same as a timeout.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool ServerHarness::waitUntilServing(int timeoutMs)
{
    // The server logs "Server ready" once the archive is connected, upgraded and its options
    // are loaded; the transports were bound before. Poll the log a bounded number of times.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Checked before the log, so a server that wrote "Server ready" and then ended counts as
        // failed. launch() must have made m_process. The exit code kept here is what start()
        // compares with kPortInUse.
        if (!isRunning()) {
            m_exitCode = m_process->exitCode();
            m_error = QStringLiteral("the server ended (exit code %1)\n%2\n%3")
                          .arg(m_process->exitCode()).arg(processOutput(), logText());
            return false;
        }
        if (logText().mid(m_logStart).contains(QLatin1String("Server ready")))
            return true;
        // Paces the loop at up to 100 ms a round, and taking the output in keeps a full pipe from
        // blocking the server.
        m_process->waitForReadyRead(100);
        processOutput();
    }
    // The program is left running after a timeout; stop() or the destructor ends it.
    m_error = QStringLiteral("the server did not become ready in %1 ms\n%2\n%3")
                  .arg(timeoutMs).arg(processOutput(), logText());
    return false;
}

void ServerHarness::stop()
{
    // Closed with each stop, so archiveExec() reads the ini again after a restart.
    m_archive.reset();
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            // An instrumented build checks for leaks as it ends: give it the time to report.
            if (!m_process->waitForFinished(scaledMs(15000))) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        // The last output and the exit code are taken before reset() destroys the process object.
        // A killed or crashed server gives -1.
        processOutput();
        m_exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
        m_process.reset();
        // Only the text since the last stop is searched: with 300 characters passed on and 450 now
        // held, the last 150, so no warning is given twice.
        passOnFailures(m_output.mid(m_outputPassedOn));
        m_outputPassedOn = m_output.size();
    }
}

bool ServerHarness::waitForExit(int timeoutMs)
{
    if (!m_process)
        return true;
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(timeoutMs))
        return false;
    // The program has ended by now, so stop() signals nothing and just collects the output and
    // exit code.
    stop();
    return true;
}
