// Memory of two servers over a long steady day on an archive that does not grow: two servers of
// one PostgreSQL archive, nginx in front of both (as docs/server.md shows) for the HTTP sessions,
// the TCP sessions split between the servers. Each session keeps a fixed number of its own
// documents in a folder of its own: it uploads one, deletes its oldest and reads its folder's
// document list and the folder list, on a steady pace (all sessions together about --rate
// uploads a second), and logs out and in again now and then. Every --sample seconds the
// resident memory (VmRSS, of it anonymous RssAnon), threads and open files of each server are
// printed and written as a line of the CSV file, with the archive's document count and the
// work done so far.
//
//   bench_memsoak [--minutes 90] [--http 20] [--tcp 10] [--rate 3] [--docs 20] [--kib 32]
//                 [--sample 30] [--relogin 10] [--csv FILE]
//   (needs TARVANE_TEST_PG; without nginx every session speaks TCP to one of the servers)
#include "appserver/codings.h"
#include "core/scrambler.h"
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "e2e/nginxproxy.h"
#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// Runs one Session per pool thread against two servers on one archive, while the main thread
// samples both processes. Each session works through its own WireClient and shares only the Counts
// totals and the stop flag with the others; the main thread copies those totals into each sample.
// Sessions keep references to the servers, settings and counters, so these have to outlive them.
// At the end the main thread sets stop, keeps draining server output until each session has
// finished and logged out, and only then stops the servers.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    // Flushed after each line so that progress shows at once even when stdout is a pipe or a file,
    // which the C library buffers in blocks.
    std::fflush(stdout);
}

// Written by all session threads and read by the main thread. The counters are atomics and need no
// lock; the QString is not, so the mutex guards it. The counters are read one after another, so a
// sample may mix slightly different moments.
struct Counts
{
    std::atomic<int> uploads{0}, deletes{0}, lists{0}, logins{0}, failures{0};
    QMutex mutex;
    // Holds only the latest failure, with its UTC time; each new one replaces it.
    QString lastFailure;

    void failed(const QString &what)
    {
        ++failures;
        const QMutexLocker lock(&mutex);
        lastFailure = QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm:ss ")) + what;
    }
};

// Where a session connects: the proxy's port with http set, or one server's TCP port. It stays the
// same for the session's life, so a new login goes back to the same port.
struct Endpoint
{
    quint16 port = 0;
    bool http = false;
};

struct Settings
{
    // A reloginMinutes of 0 or less turns the periodic new login off.
    int docs = 20, kib = 32, reloginMinutes = 10;
    double periodMs = 10000; // between two uploads of one session
};

// Builds the text of upload n of a session. The seed comes from both numbers, so the same pair
// gives the same bytes in each run, and the prefix (such as "3-17 ") keeps documents different. A
// number and its space are at most 11 bytes, so the text ends at most 10 bytes above kib * 1024.
QByteArray content(int session, int n, int kib)
{
    QByteArray plain = QByteArray::number(session) + '-' + QByteArray::number(n) + ' ';
    QRandomGenerator gen(quint32(session * 1000003 + n));
    while (plain.size() < kib * 1024)
        plain += QByteArray::number(gen.generate()) + ' ';
    return plain;
}

// One simulated user. Its run() stays on one thread, so its own fields need no lock. Folder and
// document ids outlive a login, because the folder and its documents stay in the archive; only the
// client is replaced.
class Session
{
public:
    Session(int number, Endpoint at, const ServerHarness &server, const Settings &settings, Counts &counts)
        : m_number(number), m_at(at), m_server(server), m_settings(settings), m_counts(counts)
    {
    }

    // Loops until stop is set: log in if needed, make the folder once, do one step, wait for the
    // next turn. A call in progress is not interrupted; stop is seen between steps and waits.
    void run(const std::atomic<bool> &stop)
    {
        // Seeded by the session number, so the delays differ between sessions but repeat from run
        // to run.
        QRandomGenerator gen{quint32(m_number + 1)};
        // Spread the sessions over the period, and their logins over the relogin time.
        QThread::msleep(gen.bounded(quint32(m_settings.periodMs)));
        QElapsedTimer loggedIn;
        // With 10 minutes the limit lies between 600000 and 659999 ms, so the sessions do not all
        // log in again at the same moment.
        const qint64 reloginMs = qint64(m_settings.reloginMinutes) * 60000 + gen.bounded(60000);
        QElapsedTimer pace;
        pace.start();
        qint64 next = 0;
        for (int n = 0; !stop; ++n) {
            // Covers the first login, a client dropped after a failure, and a login that has grown
            // too old.
            if (!m_client || (m_settings.reloginMinutes > 0 && loggedIn.elapsed() > reloginMs)) {
                if (!logIn()) {
                    QThread::msleep(2000);
                    continue;
                }
                loggedIn.start();
            }
            // A failed makeFolder drops the client, so the next pass starts with a login.
            if (m_folder == 0 && !makeFolder())
                continue;
            step(n);
            // The schedule moves by a fixed period, not from the end of the step, so a slow step
            // shortens the next wait and the average rate holds. With a period of 10000 ms, a
            // first step of 12000 ms is followed at once by the second, and the third is due at
            // 20000 ms.
            next += qint64(m_settings.periodMs);
            // Sleeps at most 200 ms at a time so that stop is noticed soon.
            while (!stop && pace.elapsed() < next)
                QThread::msleep(std::min<qint64>(200, next - pace.elapsed()));
        }
        if (m_client)
            logOut();
    }

private:
    // Ends the old login first, so a session does not hold two at once. If connecting or logging
    // in fails, the client is dropped again; a null m_client is what makes run() try once more.
    bool logIn()
    {
        if (m_client)
            logOut();
        m_client = std::make_unique<WireClient>();
        QString error;
        if (!m_client->connect(m_at.port, m_at.http, QString(), &error)
            || !m_client->login(m_server.adminUser(), m_server.adminPassword(), &error)) {
            m_counts.failed(QStringLiteral("session %1 login: %2").arg(m_number).arg(error));
            m_client.reset();
            return false;
        }
        ++m_counts.logins;
        return true;
    }
    // Needs a client; both callers test m_client first.
    void logOut()
    {
        m_client->disconnectFromServer(); // an HTTP session is closed, a TCP one ends with its connection
        m_client.reset();
    }
    // Makes the session's folder and keeps its id. An id of 0 or less counts as a failure and is
    // put back to 0, the value by which run() knows that the folder is still to be made.
    bool makeFolder()
    {
        m_folder = m_client->integer(QStringLiteral("FolderAdd"), {Value::int32(1), Value::string(QStringLiteral("soak %1").arg(m_number)),
                                                                  Value::string(QString()), Value::int32(0)});
        if (m_folder <= 0) {
            // The message comes from the client, so it has to be read before the client is reset.
            m_counts.failed(QStringLiteral("session %1 FolderAdd: %2").arg(m_number).arg(m_client->errorMessage()));
            m_folder = 0;
            m_client.reset();
            return false;
        }
        return true;
    }
    // One turn: an upload, the oldest deleted once the session holds its share, the lists read.
    void step(int n)
    {
        const QByteArray plain = content(m_number, n, m_settings.kib);
        // Size and checksum are taken from the plain bytes, while the stream carries their packed
        // form.
        const CallResult up = m_client->call(
            QStringLiteral("DocAddNew"),
            {Value::string(QStringLiteral("soak.txt")), Value::string(QStringLiteral("C:/soak/")), Value::currency(Currency{}),
             Value::int32(m_folder), Value::int32(qint32(plain.size())), Value::int32(plainCrc(plain)), Value::int32(0),
             Value::stream(packedStream(plain)), Value::callback([](const QJsonValue &) {})});
        // A call can fail in two ways: it does not come through, and the text is in up.error, or
        // it is answered without a positive id, and the text comes from the client. The delete
        // below makes the same distinction.
        if (up.ok() && up.result.toInt32() > 0) {
            ++m_counts.uploads;
            m_docs.append(up.result.toInt32());
        } else {
            m_counts.failed(QStringLiteral("session %1 DocAddNew: %2").arg(m_number).arg(up.ok() ? m_client->errorMessage() : up.error.message));
        }
        // Ids are appended, so the first is the oldest. With a share of 20 the 21st upload brings
        // the first delete. An id leaves the list only after a successful delete, so a failed one
        // is tried again in the next turn.
        if (m_docs.size() > m_settings.docs) {
            const CallResult del = m_client->call(QStringLiteral("DocDelete"), {Value::int32(m_docs.first()), Value::int32(m_folder), Value::int32(0)});
            if (del.ok() && del.result.toBool()) {
                ++m_counts.deletes;
                m_docs.removeFirst();
            } else {
                m_counts.failed(QStringLiteral("session %1 DocDelete: %2").arg(m_number).arg(del.ok() ? m_client->errorMessage() : del.error.message));
            }
        }
        // A session that a proxy moved to the other server is asked to repeat its list once,
        // as the user would.
        if (readLists(false) || readLists(true))
            ++m_counts.lists;
    }
    // The archive window's document list of the folder (without custom columns), then the
    // folder tree.
    bool readLists(bool again)
    {
        // The folder filter is sent, scrambled, before DocList is opened; Folders is read without
        // one.
        const CallResult view = m_client->call(
            QStringLiteral("SetProviderEncrParams"),
            {Value::string(QStringLiteral("DocList")), Value::string(scrambleUrl(QStringLiteral(" (Doc_Store.Folder_id = %1) ").arg(m_folder)))});
        if (!view.ok() || !view.result.toBool()) {
            // A failed first try is not counted, since step() repeats the read; only the failure
            // of the repeat is.
            if (again)
                m_counts.failed(QStringLiteral("session %1 document list: %2").arg(m_number).arg(view.error.message));
            return false;
        }
        for (const char *provider : {"DocList", "Folders"}) {
            if (!readList(QString::fromLatin1(provider), again))
                return false;
        }
        return true;
    }
    // Reads one list to its end: opening gives an instance number and a flag for further packets,
    // each packet renews the flag, and the instance is closed after the last one. The rows
    // themselves are not kept.
    bool readList(const QString &provider, bool again)
    {
        const CallResult opened = m_client->call(QStringLiteral("Provider_OpenPaged"), {Value::string(provider), Value::string(QString()), Value(), Value()});
        if (!opened.ok()) {
            if (again)
                m_counts.failed(QStringLiteral("session %1 %2: %3").arg(m_number).arg(provider, opened.error.message));
            return false;
        }
        const int instance = opened.out(2).toInt32();
        // If opening already reports that nothing more follows, no packet is fetched.
        for (bool more = opened.out(3).toBool(); more;) {
            const CallResult packet = m_client->call(QStringLiteral("Provider_FetchPacket"), {Value::int32(instance), Value()});
            if (!packet.ok()) {
                if (again)
                    m_counts.failed(QStringLiteral("session %1 %2 packet: %3").arg(m_number).arg(provider, packet.error.message));
                return false;
            }
            more = packet.out(1).toBool();
        }
        m_client->call(QStringLiteral("Provider_ClosePaged"), {Value::int32(instance)});
        return true;
    }

    const int m_number;
    const Endpoint m_at;
    const ServerHarness &m_server;
    const Settings &m_settings;
    Counts &m_counts;
    // Null while the session is not logged in.
    std::unique_ptr<WireClient> m_client;
    int m_folder = 0;
    // Ids of the session's documents in the archive, oldest first.
    QList<int> m_docs;
};

struct ProcessSample
{
    double rssMb = 0, anonMb = 0;
    int threads = 0, files = 0;
};

// Reads the figures from Linux's /proc. A value that cannot be read stays 0, for instance when the
// process has ended.
ProcessSample sample(qint64 pid)
{
    ProcessSample s;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            // The lines are padded with tabs and spaces; simplified() makes these single spaces,
            // so "VmRSS:", "51200" and "kB" become separate parts. Dividing 51200 kB by 1024 gives
            // 50 MB.
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts.first() == "VmRSS:")
                s.rssMb = parts.at(1).toDouble() / 1024;
            else if (parts.first() == "RssAnon:")
                s.anonMb = parts.at(1).toDouble() / 1024;
            else if (parts.first() == "Threads:")
                s.threads = parts.at(1).toInt();
        }
    }
    // The entries are symbolic links, and those of sockets and pipes lead to no file path; QDir
    // lists such entries only with the System filter.
    s.files = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    return s;
}

// Counts over a database connection of its own, opened for each call, so neither server does the
// work. Returns -1 if connecting or the query fails, and that value goes into the sample.
int documentCount(const DbConfig &config)
{
    Tx11AdoConnection conn(config);
    if (!conn.Open())
        return -1;
    QSqlQuery q(conn.database());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM Doc_Store")) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// Returns 2 without a PostgreSQL server to use, 1 if the setup fails, and 0 once the sessions have
// run, whatever failures they counted.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Takes the argument after the name. A missing option, or one with nothing after it, gives the
    // fallback; text that is not a number gives 0.
    auto value = [&](const char *name, double fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toDouble() : fallback;
    };
    auto text = [&](const char *name, const QString &fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
    };
    const QString csvPath = text("--csv", QStringLiteral("memsoak.csv"));
    const double minutes = value("--minutes", 90), rate = value("--rate", 3);
    const int sampleS = int(value("--sample", 30));
    int httpSessions = int(value("--http", 20));
    const int tcpSessions = int(value("--tcp", 10));
    Settings settings;
    settings.docs = int(value("--docs", 20));
    settings.kib = int(value("--kib", 32));
    settings.reloginMinutes = int(value("--relogin", 10));
    if (!ServerHarness::postgresAvailable()) {
        say(QStringLiteral("bench_memsoak needs TARVANE_TEST_PG (host:port of a PostgreSQL server)"));
        return 2;
    }
    const bool proxied = !NginxProxy::program().isEmpty();
    if (!proxied)
        httpSessions = 0;
    const int sessions = httpSessions + tcpSessions;
    // 30 sessions at 3 uploads a second upload every 10000 ms each. Without nginx the 10 TCP
    // sessions get about 3333 ms, so the total rate stays the same.
    settings.periodMs = 1000.0 * sessions / rate;

    ServerHarness one(ServerHarness::PostgreSQL), two(ServerHarness::PostgreSQL);
    if (!one.start()) {
        say(QStringLiteral("server 1 did not start: ") + one.errorText());
        return 1;
    }
    two.shareArchiveOf(one);
    if (!two.start()) {
        say(QStringLiteral("server 2 did not start: ") + two.errorText());
        return 1;
    }
    NginxProxy proxy;
    QString error;
    if (proxied && !proxy.start({one.httpPort(), two.httpPort()}, &error)) {
        say(error);
        return 1;
    }
    DbConfig config;
    if (!DbConfig::fromIni(IniFile(one.iniFile()), &config, &error)) {
        say(error);
        return 1;
    }
    QFile csv(csvPath);
    if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        say(csvPath + QStringLiteral(": ") + csv.errorString());
        return 1;
    }
    csv.write("minute,server,rss_mb,rss_anon_mb,threads,open_files,documents,uploads,deletes,list_reads,logins,failures\n");
    csv.flush();
    say(QStringLiteral("%1 sessions (%2 HTTP through nginx, %3 TCP), %4 uploads/s with as many deletes, %5 documents of %6 KiB "
                       "per session, relogin every %7 min; %8 minutes, a sample every %9 s into %10")
            .arg(sessions).arg(httpSessions).arg(tcpSessions).arg(rate).arg(settings.docs).arg(settings.kib)
            .arg(settings.reloginMinutes).arg(minutes).arg(sampleS).arg(csvPath));

    Counts counts;
    std::atomic<bool> stop{false};
    QThreadPool pool;
    // Each session holds its thread for the whole run; with fewer threads some sessions would not
    // start until others ended.
    pool.setMaxThreadCount(sessions);
    // Held by pointer, so a Session keeps its address when the vector grows and the pointer given
    // to its thread stays valid.
    std::vector<std::unique_ptr<Session>> all;
    QList<QFuture<void>> running;
    for (int i = 0; i < sessions; ++i) {
        // TCP sessions alternate between the servers by number. For an HTTP session the home
        // server supplies only the login name and password, as its port is the proxy's.
        const ServerHarness &home = i % 2 == 0 ? one : two;
        const Endpoint at = i < httpSessions ? Endpoint{proxy.port(), true} : Endpoint{home.tcpPort(), false};
        all.push_back(std::make_unique<Session>(i, at, home, settings, counts));
        Session *s = all.back().get();
        running << QtConcurrent::run(&pool, [s, &stop] { s->run(stop); });
    }

    QElapsedTimer clock;
    clock.start();
    const qint64 endMs = qint64(minutes * 60000);
    // Sample times are multiples of the interval from the start, so they do not drift. The end is
    // tested only after a sample: 90 minutes at 30 s give 181 samples, and 1 minute at 40 s ends
    // at 80 s.
    for (qint64 nextSample = 0;; nextSample += qint64(sampleS) * 1000) {
        // Output is drained during the wait because a process that writes to a full pipe blocks
        // until someone reads it.
        while (clock.elapsed() < nextSample) {
            one.drainOutput(0);
            two.drainOutput(0);
            QThread::msleep(200);
        }
        if (!one.isRunning() || !two.isRunning()) {
            say(QStringLiteral("a server ended: ") + (one.isRunning() ? two : one).processOutput().right(2000));
            break;
        }
        const double minute = double(clock.elapsed()) / 60000;
        // Taken once per sample, so both rows carry the same count. The work counters are also
        // totals over both servers and must not be added up across the two rows.
        const int docs = documentCount(config);
        QStringList line;
        int serverNo = 1;
        for (const ServerHarness *server : {&one, &two}) {
            const ProcessSample s = sample(server->processId());
            const QString row = QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11,%12\n")
                                    .arg(minute, 0, 'f', 1).arg(serverNo).arg(s.rssMb, 0, 'f', 1).arg(s.anonMb, 0, 'f', 1)
                                    .arg(s.threads).arg(s.files).arg(docs).arg(counts.uploads.load()).arg(counts.deletes.load())
                                    .arg(counts.lists.load()).arg(counts.logins.load()).arg(counts.failures.load());
            csv.write(row.toUtf8());
            line << QStringLiteral("server %1 %2 MB (anon %3) %4 threads %5 files").arg(serverNo).arg(s.rssMb, 0, 'f', 1)
                        .arg(s.anonMb, 0, 'f', 1).arg(s.threads).arg(s.files);
            ++serverNo;
        }
        // Flushed after each sample so that the file can be read during the run and keeps its rows
        // if the run is broken off.
        csv.flush();
        say(QStringLiteral("%1 min: %2; %3 documents, %4 uploads, %5 deletes, %6 list reads, %7 logins, %8 failures")
                .arg(minute, 5, 'f', 1).arg(line.join(QStringLiteral("; "))).arg(docs).arg(counts.uploads.load())
                .arg(counts.deletes.load()).arg(counts.lists.load()).arg(counts.logins.load()).arg(counts.failures.load()));
        if (clock.elapsed() >= endMs)
            break;
    }
    stop = true;
    for (QFuture<void> &f : running) {
        // Sessions still finish their current call and log out here, so both servers have to be
        // running and drained until the last one is done.
        while (!f.isFinished()) {
            one.drainOutput(0);
            two.drainOutput(0);
            QThread::msleep(100);
        }
    }
    {
        const QMutexLocker lock(&counts.mutex);
        if (!counts.lastFailure.isEmpty())
            say(QStringLiteral("last failure: ") + counts.lastFailure);
    }
    // The second server works on the first one's archive, so it is stopped first.
    two.stop();
    one.stop();
    return 0;
}
