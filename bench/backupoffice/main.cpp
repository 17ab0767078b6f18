// A backup taken while the office works, restored and checked, run after run: the real server
// with N documents in two folders; two sessions move, delete and upload documents without a
// pause while the backup takes its set and zip; then the guide's restore on the stopped server
// (the day's zip unpacked, the day's last set restored), --verify-storage, and every restored
// document copied out through the server and compared with the content uploaded for it. Prints
// one line per run and a summary.
//
// Without --fault the backup is the code of --backup-now beside the running server. --fault
// adds a fault to each run (the restore then always goes into an EMPTY storage folder, as on a
// new machine; --empty asks the same of a run without a fault):
//   kill-after-zip        the day's job (the server's own code, run in a child process beside the
//                         server) is killed once its zip is in place (during the storage check,
//                         before the day's date); the office works on, and the job runs again
//                         (as the next day check does) until it is done
//   pg-restart-after-zip  the same job is paused once its zip is in place, PostgreSQL restarted
//                         (scripts/pg-test-server.sh restart --pg-dir), the job resumed; then the
//                         retry as above (PostgreSQL only)
//   slow-upload-two-servers  no backup: two servers of one archive; a client logs in over HTTP on
//                         the first, is served by the second (as a proxy moves it), and uploads
//                         a new document to the first with a body that arrives across the
//                         first's check for copies another server took over (a twentieth of
//                         [Port] SessionTimeout, --session-timeout ms, default 120000: the body
//                         takes that twentieth and 3 s more); every upload must be answered with
//                         its document's id (PostgreSQL only)
//   peer-restart          a second server of the same archive, with four sessions of its own that
//                         delete and upload, is
//                         killed and started again while the backup (--backup-now of a third
//                         home) runs, so its start-up clean-up runs while the backup holds the
//                         archive's files; the backup's exit code is shown (PostgreSQL only:
//                         servers share an archive there)
//   restart-lock-live-thread  no backup: a server is killed and started again while its lock
//                         file names a live thread of another running server (thread and process
//                         ids come from the same numbers); each run says whether the restart
//                         was ready and in how long
//
//   bench_backupoffice [--postgres] [--runs R] [--docs N] [--kib K] [--empty]
//                      [--fault kill-after-zip|pg-restart-after-zip|peer-restart|restart-lock-live-thread]
//                      [--pg-dir DIR]
//   bench_backupoffice --postgres --fault slow-upload-two-servers [--runs R] [--session-timeout MS]
//   (defaults: SQLite, 10 runs, 200 documents of 48 KiB (1000 with peer-restart, so that the
//   backup outlasts several restarts); --postgres needs TARVANE_TEST_PG, and
//   pg-restart-after-zip the folder that scripts/pg-test-server.sh started it in)
#include "core/dates.h"
#include "core/inifile.h"
#include "db/archivelease.h"
#include "db/dbconfig.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "appserver/codings.h"
#include "e2e/httprequest.h"
#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "maintenance/archivebackup.h"
#include "maintenance/backupfile.h"
#include "maintenance/dailybackup.h"
#include "server/host/serverprompt.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtConcurrent>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/types.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

enum class Fault { None, KillAfterZip, PgRestartAfterZip, PeerRestart, RestartLockLiveThread };
constexpr int kPeerSessions = 4;

struct Options
{
    ServerHarness::Engine engine = ServerHarness::SQLite;
    int docs = 200, kib = 48;
    Fault fault = Fault::None;
    bool empty = false;
    QString pgDir;
};

// Every content ever uploaded, by its CRC: a restored document must have one of them, the one
// its restored row records.
struct Contents
{
    QMutex mutex;
    QHash<int, QByteArray> byCrc;

    QByteArray make(int session, int n, int kib)
    {
        QByteArray plain = QByteArray::number(session) + '-' + QByteArray::number(n) + ' ';
        QRandomGenerator gen(quint32(session * 1000003 + n));
        while (plain.size() < kib * 1024)
            plain += QByteArray::number(gen.generate()) + ' ';
        const QMutexLocker lock(&mutex);
        byCrc.insert(plainCrc(plain), plain);
        return plain;
    }
};

CallResult upload(WireClient &c, int folder, const QByteArray &plain)
{
    return c.call(QStringLiteral("DocAddNew"),
                  {Value::string(QStringLiteral("office.txt")), Value::string(QStringLiteral("C:/office/")),
                   Value::currency(Currency{}), Value::int32(folder), Value::int32(qint32(plain.size())),
                   Value::int32(plainCrc(plain)), Value::int32(0), Value::stream(packedStream(plain)),
                   Value::callback([](const QJsonValue &) {})});
}

struct Counts
{
    std::atomic<int> moves{0}, deletes{0}, uploads{0}, refused{0}, reconnects{0};
    std::atomic<int> deleterDeletes{0}; // of the sessions that delete and upload only
};

// One session's work until stop: its own documents moved between the folders, deleted and new
// ones uploaded, in turn. A call that does not go through (its server killed, the database
// restarted) is followed by a new connection, as a client program would make.
// deleter: deletes and uploads only, in turn (a peer's sessions, so that its kill often comes
// between a delete's commit and what follows it).
void work(const ServerHarness &server, int session, QList<QPair<int, int>> docs, const QList<int> &folders, int kib,
          Contents &contents, const std::atomic<bool> &stop, Counts &counts, bool deleter = false)
{
    WireClient c;
    QString error;
    bool connected = false;
    QRandomGenerator gen{quint32(session)};
    for (int n = 0; !stop; ++n) {
        if (!connected) {
            connected = server.connectClient(c, false, &error);
            if (!connected) {
                QThread::msleep(200);
                continue;
            }
        }
        const int kind = deleter ? 1 + n % 2 : n % 3;
        CallResult r;
        if (kind == 2 || docs.isEmpty()) {
            const int folder = folders.at(int(gen.bounded(folders.size())));
            r = upload(c, folder, contents.make(session, 100000 + n, kib));
            const int doc = r.ok() ? r.result.toInt32() : 0;
            doc > 0 ? (++counts.uploads, docs.append({doc, folder})) : (++counts.refused, void());
        } else {
            const int at = int(gen.bounded(docs.size()));
            const auto [doc, folder] = docs.at(at);
            if (kind == 0) {
                const int to = folder == folders.first() ? folders.last() : folders.first();
                r = c.call(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(folder), Value::int32(to), Value::int32(0)});
                if (r.ok() && r.result.toBool()) {
                    ++counts.moves;
                    docs[at].second = to;
                } else {
                    ++counts.refused;
                }
            } else {
                r = c.call(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(folder), Value::int32(0)});
                if (r.ok() && r.result.toBool()) {
                    ++counts.deletes;
                    if (deleter)
                        ++counts.deleterDeletes;
                    docs.removeAt(at);
                } else {
                    ++counts.refused;
                }
            }
        }
        if (!r.ok()) {
            c.disconnectFromServer();
            connected = false;
            ++counts.reconnects;
        }
    }
}

// True when a delete of server (its id) has a stored file below storage under its deleting
// name (".NAME@SERVER.del").
bool deleting(const QString &storage, const QString &server)
{
    QDirIterator it(storage, {QStringLiteral(".*@%1.del").arg(server)}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext();
}

int unzip(const QString &zip, const QString &into)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unzip"), {QStringLiteral("-o"), QStringLiteral("-q"), zip, QStringLiteral("-d"), into});
    p.waitForFinished(600000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

std::unique_ptr<Tx11AdoConnection> openArchive(const DbConfig &config)
{
    auto conn = std::make_unique<Tx11AdoConnection>(config);
    return conn->Open() ? std::move(conn) : nullptr;
}

int optionValue(const DbConfig &config, const QString &name)
{
    const auto conn = openArchive(config);
    if (!conn)
        return -1;
    SettingsStore store;
    store.ReadServerOptions(*conn);
    return store.options().integer(name);
}

QString outcomeName(int code)
{
    using O = DailyBackupOutcome;
    static const QHash<int, const char *> names{{int(O::Off), "off"},           {int(O::AlreadyDone), "already done"},
                                                {int(O::NoArchiveConfigured), "no archive"},
                                                {int(O::BackupFailed), "backup failed"},
                                                {int(O::ZipFailed), "zip failed"},  {int(O::Busy), "busy"},
                                                {int(O::Incomplete), "incomplete"}, {int(O::Done), "done"}};
    const char *name = names.value(code - 20);
    return name ? QString::fromLatin1(name) : QStringLiteral("exit %1").arg(code);
}

// The day's job as the server runs it (RunDailyBackup), in a child process of this program
// (--job INI) beside the running server; its log goes to home.
class DayJob
{
public:
    explicit DayJob(const QString &ini, const QString &home)
    {
        QDir().mkpath(home);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVANE_HOME"), home);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--job"), ini});
        m_process.waitForStarted(10000);
    }
    ~DayJob()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool running() { return !m_process.waitForFinished(1); }
    void signal(int sig) const { ::kill(pid_t(m_process.processId()), sig); }
    // The job's outcome (20 + DailyBackupOutcome), -1 when it was killed or did not end in time.
    int finish(int timeoutMs = 600000)
    {
        m_process.waitForFinished(timeoutMs);
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
                   ? m_process.exitCode()
                   : -1;
    }

private:
    QProcess m_process;
};

int runJobChild(const QString &iniPath)
{
    setServerHeadless(true);
    const IniFile ini(iniPath);
    DbConfig config;
    QString error;
    if (!DbConfig::fromIni(ini, &config, &error)) {
        say(error);
        return 2;
    }
    Tx11AdoConnection conn(config);
    if (!conn.Open()) {
        say(conn.ErrorMessage());
        return 2;
    }
    return 20 + int(RunDailyBackup(conn, ini));
}

struct RunResult
{
    bool whole = false, faultMet = false;
    QString line;
};

class Run
{
public:
    Run(const Options &o, int number) : m_o(o), m_number(number), m_server(o.engine) {}

    RunResult go()
    {
        RunResult result;
        result.whole = prepare() && backUp() && restore() && check();
        result.faultMet = m_faultMet;
        result.line = QStringLiteral("run %1: ").arg(m_number) + m_notes.join(QStringLiteral("; "))
                      + (result.whole ? QStringLiteral(": WHOLE") : QStringLiteral(": NOT WHOLE"));
        return result;
    }

private:
    bool fail(const QString &why)
    {
        m_notes << why;
        return false;
    }

    bool prepare()
    {
        m_backups = m_server.home() + QStringLiteral("/backups");
        m_server.setIniValue(QStringLiteral("NewArchive"), QStringLiteral("BackupPath"), m_backups);
        if (!m_server.start())
            return fail(m_server.errorText());
        QString error;
        if (!DbConfig::fromIni(IniFile(m_server.iniFile()), &m_config, &error))
            return fail(error);
        WireClient admin;
        if (!m_server.connectClient(admin, false, &error))
            return fail(error);
        const int other = admin.integer(QStringLiteral("FolderAdd"), {Value::int32(1), Value::string(QStringLiteral("other")),
                                                                      Value::string(QString()), Value::int32(0)});
        m_folders = {1, other};
        const int sessions = m_o.fault == Fault::PeerRestart ? 2 + kPeerSessions : 2;
        m_docs.resize(sessions);
        for (int i = 0; i < m_o.docs; ++i) {
            const int folder = m_folders.at(i % 2);
            const CallResult r = upload(admin, folder, m_contents.make(i % sessions, i, m_o.kib));
            if (!r.ok() || r.result.toInt32() <= 0)
                return fail(QStringLiteral("upload: ") + (r.ok() ? admin.errorMessage() : r.error.message));
            m_docs[i % sessions].append({r.result.toInt32(), folder});
        }
        if (m_o.fault == Fault::PeerRestart) {
            m_peer = std::make_unique<ServerHarness>(m_o.engine);
            m_peer->shareArchiveOf(m_server);
            m_peer->setHttpEnabled(false);
            if (!m_peer->start())
                return fail(QStringLiteral("peer: ") + m_peer->errorText());
            m_peer->setPorts(m_peer->tcpPort(), 0); // its sessions find it again after each restart
            // The home of the backup on demand: its ini is written by a start.
            m_third = std::make_unique<ServerHarness>(m_o.engine);
            m_third->shareArchiveOf(m_server);
            m_third->setHttpEnabled(false);
            if (!m_third->start())
                return fail(QStringLiteral("third home: ") + m_third->errorText());
            m_third->stop();
        }
        if (m_o.fault == Fault::KillAfterZip || m_o.fault == Fault::PgRestartAfterZip) {
            // The day's job is on and not done today (the running server's own job found it
            // off at its start and leaves the day to this one).
            const auto conn = openArchive(m_config);
            if (!conn || !SettingsStore::WriteOption(*conn, QStringLiteral("DoBackup"), true, 0, 3)
                || !SettingsStore::WriteOption(*conn, QStringLiteral("BackupLastDate"), 0, 0, 6))
                return fail(QStringLiteral("the day's job could not be switched on"));
        }
        return true;
    }

    void startWork()
    {
        for (int s = 0; s < m_docs.size(); ++s) {
            const ServerHarness *on = s < 2 ? &m_server : m_peer.get();
            m_sessions << QtConcurrent::run(&m_pool, [this, s, on] {
                work(*on, s, m_docs[s], m_folders, m_o.kib, m_contents, m_stop, m_counts, s >= 2);
            });
        }
    }
    void stopWork()
    {
        m_stop = true;
        for (QFuture<void> &f : m_sessions)
            f.waitForFinished();
    }
    int changes() const { return m_counts.moves + m_counts.deletes + m_counts.uploads; }

    bool backUp()
    {
        m_pool.setMaxThreadCount(8);
        startWork();
        QThread::msleep(300);
        QElapsedTimer took;
        took.start();
        const int before = changes();
        bool ok = false;
        switch (m_o.fault) {
        case Fault::None:
            ok = backUpNow();
            break;
        case Fault::KillAfterZip:
        case Fault::PgRestartAfterZip:
            ok = dayJobWithFault();
            break;
        case Fault::PeerRestart:
            ok = backUpBesidePeerRestarts();
            break;
        case Fault::RestartLockLiveThread: // no backup: runRestartLockLiveThread
            break;
        }
        m_notes.insert(0, QStringLiteral("backup %1 ms, %2 changes during it").arg(took.elapsed()).arg(changes() - before));
        QThread::msleep(200);
        stopWork();
        m_notes << QStringLiteral("%1 moves, %2 deletes, %3 uploads in all, %4 refused, %5 reconnects")
                       .arg(m_counts.moves.load()).arg(m_counts.deletes.load()).arg(m_counts.uploads.load())
                       .arg(m_counts.refused.load()).arg(m_counts.reconnects.load());
        return ok;
    }

    bool backUpNow()
    {
        QString error;
        QStringList made;
        DailyBackupOutcome outcome;
        {
            Tx11AdoConnection conn(m_config);
            conn.Open();
            outcome = RunBackupNow(conn, IniFile(m_server.iniFile()), &made, &error);
        }
        if (outcome != DailyBackupOutcome::Done)
            return fail(QStringLiteral("backup: ") + error);
        return true;
    }

    QString dayZip() const
    {
        return QDir(m_backups).filePath(BackUpRestoreArchive::now().date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip"));
    }

    // The day's job, ended (or its database restarted) once its zip is in place; then the job
    // again while the office works, until it is done, as the next day checks run it.
    bool dayJobWithFault()
    {
        const auto leases = openArchive(m_config);
        if (!leases)
            return fail(QStringLiteral("no connection to the archive"));
        QString faultNote;
        {
            DayJob job(m_server.iniFile(), m_server.home() + QStringLiteral("/job"));
            while (job.running() && !QFileInfo::exists(dayZip()))
                ;
            if (!QFileInfo::exists(dayZip()))
                return fail(QStringLiteral("the job ended without a zip: ") + outcomeName(job.finish()));
            // In place: the storage check runs once the hold is given back; the kill comes then
            // (so the next run is not kept waiting for the hold), or a moment after the zip at
            // the latest. The database's restart comes at once: the paused job waits for it.
            QElapsedTimer wait;
            wait.start();
            while (m_o.fault == Fault::KillAfterZip && job.running() && wait.elapsed() < 30
                   && ArchiveLease::running(*leases, QLatin1String(ArchiveLease::BackupHold)))
                ;
            if (m_o.fault == Fault::KillAfterZip) {
                job.signal(SIGKILL);
                faultNote = QStringLiteral("job killed %1 ms after its zip").arg(wait.elapsed());
            } else {
                job.signal(SIGSTOP);
                const qint64 pausedAt = wait.elapsed();
                QProcess restart;
                restart.start(QStringLiteral("bash"), {QStringLiteral(TARVANE_SOURCE_DIR "/scripts/pg-test-server.sh"),
                                                       QStringLiteral("restart"), m_o.pgDir});
                restart.waitForFinished(120000);
                job.signal(SIGCONT);
                faultNote = QStringLiteral("job paused %1 ms after its zip, PostgreSQL restarted (rc %2), job then %3")
                                .arg(pausedAt).arg(restart.exitCode()).arg(outcomeName(job.finish()));
            }
            job.finish();
        }
        const bool settled = optionValue(m_config, QStringLiteral("BackupLastDate")) == QDateToInt(BackUpRestoreArchive::now().date());
        m_faultMet = !settled;
        m_notes << faultNote + (settled ? QStringLiteral(" (too late: the day was settled)") : QString());
        // The office works on until the next day check.
        QThread::msleep(1500);
        QElapsedTimer retry;
        retry.start();
        int outcome = -1, tries = 0;
        while (retry.elapsed() < 180000) {
            ++tries;
            DayJob job(m_server.iniFile(), m_server.home() + QStringLiteral("/job"));
            outcome = job.finish();
            if (outcome < 20 || dayIsSettled(DailyBackupOutcome(outcome - 20)))
                break;
            QThread::msleep(3000);
        }
        m_notes << QStringLiteral("re-run: %1 after %2 tries").arg(outcomeName(outcome)).arg(tries);
        return outcome == 20 + int(DailyBackupOutcome::Done) || outcome == 20 + int(DailyBackupOutcome::AlreadyDone)
                   ? true
                   : fail(QStringLiteral("the day's job never succeeded"));
    }

    // --backup-now of a third home, while the peer server is killed and started again.
    bool backUpBesidePeerRestarts()
    {
        std::atomic<bool> done{false};
        QString output;
        QFuture<int> backup = QtConcurrent::run([&] {
            const int rc = m_third->runCommand({QStringLiteral("--backup-now")}, &output, 600000);
            done = true;
            return rc;
        });
        int kills = 0, duringDelete = 0, restartMs = 0;
        const auto id = QRegularExpression(QStringLiteral("Server id: (\\S+)")).match(m_peer->logText());
        const QString peerId = id.hasMatch() ? id.captured(1) : QStringLiteral("?");
        QRandomGenerator gen{quint32(m_number)};
        while (!done) {
            // Its sessions log in again and delete; the kill comes while a delete's file is under
            // its deleting name (before or after the commit), or after a while.
            const int next = m_counts.deleterDeletes + 1 + int(gen.bounded(3));
            QElapsedTimer working;
            working.start();
            while (!done && m_counts.deleterDeletes < next && working.elapsed() < 10000)
                QThread::msleep(5);
            working.restart();
            while (!done && !deleting(m_server.storagePath(), peerId) && working.elapsed() < 3000)
                QThread::msleep(1);
            if (done)
                break;
            duringDelete += deleting(m_server.storagePath(), peerId) ? 1 : 0;
            ::kill(pid_t(m_peer->processId()), SIGKILL);
            m_peer->waitForExit(10000);
            ++kills;
            QElapsedTimer up;
            up.start();
            if (!m_peer->start()) {
                backup.waitForFinished();
                return fail(QStringLiteral("the peer did not start again: ") + m_peer->errorText());
            }
            restartMs = std::max(restartMs, int(up.elapsed()));
        }
        const int rc = backup.result();
        m_faultMet = duringDelete > 0;
        const QStringList missing = output.split(u'\n').filter(QStringLiteral("missing"));
        m_notes << QStringLiteral("peer killed and started again %1 times (%2 of them during a delete; slowest start %3 ms), %4 deletes on it; "
                                  "--backup-now exit %5%6")
                       .arg(kills).arg(duringDelete).arg(restartMs).arg(m_counts.deleterDeletes.load()).arg(rc)
                       .arg(missing.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(missing.first().left(160)));
        return rc == 0 || rc == 14 ? true : fail(QStringLiteral("backup: ") + output.right(2000));
    }

    // The guide's restore: the day's zip unpacked into the storage folder (an empty one for a
    // fault run), the day's last set restored.
    bool restore()
    {
        if (m_peer)
            m_peer->stop();
        m_server.stop();
        const QString month = BackUpRestoreArchive::monthFileName(m_backups, BackUpRestoreArchive::now().date());
        const QString storage = m_server.storagePath();
        if (m_o.empty || m_o.fault != Fault::None) {
            QDir().rename(storage, storage + QStringLiteral(".before-restore"));
            QDir().mkpath(storage);
        }
        if (unzip(dayZip(), storage) != 0)
            return fail(QStringLiteral("unzip failed"));
        QList<BackupSetInfo> sets;
        QString error, out;
        BackupFile::listSets(month, &sets, &error);
        if (m_server.runCommand({QStringLiteral("--restore"), month, QStringLiteral("--set"), QString::number(sets.size())}, &out) != 0)
            return fail(QStringLiteral("restore: ") + out);
        const auto aside = QRegularExpression(QStringLiteral("(\\d+) stored files that no restored row names")).match(out);
        m_verify = m_server.runCommand({QStringLiteral("--verify-storage")}, &out);
        m_notes << QStringLiteral("set %1 of %2 restored%3; set aside %4; --verify-storage exit %5")
                       .arg(sets.size()).arg(sets.size())
                       .arg(m_o.empty || m_o.fault != Fault::None ? QStringLiteral(" into an empty storage folder") : QString())
                       .arg(aside.hasMatch() ? aside.captured(1) : QStringLiteral("0")).arg(m_verify);
        return true;
    }

    // Every restored document handed out with the content uploaded for it.
    bool check()
    {
        // The restored archive's day's job stays off: this start only serves the check.
        m_server.setIniValue(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("False"));
        if (!m_server.start())
            return fail(m_server.errorText());
        QList<QPair<int, int>> restored; // document, the CRC its row records
        {
            const auto conn = openArchive(m_config);
            if (!conn)
                return fail(QStringLiteral("no connection to the restored archive"));
            QSqlQuery q(conn->database());
            q.exec(QStringLiteral("SELECT S.Doc_id, V.Doc_CRC FROM Doc_Store S INNER JOIN Doc_Ver V ON V.Doc_id = S.Doc_id "
                                  "AND V.Doc_ver = S.Doc_ver"));
            while (q.next())
                restored.append({q.value(0).toInt(), q.value(1).toInt()});
        }
        WireClient c;
        QString error;
        m_server.connectClient(c, false, &error);
        int equal = 0;
        for (const auto &[doc, crc] : std::as_const(restored)) {
            const CallResult r = c.call(QStringLiteral("DocCopyOutForPreview"), {Value::int32(0), Value::int32(doc), Value::int32(0),
                                                                                 Value::string(QStringLiteral("C:/office/view/")), Value()});
            if (!r.ok() || !r.result.device())
                continue;
            const QByteArray plain = unpackedContent(r.result.device()->readAll());
            r.result.device()->close();
            c.call(QStringLiteral("FreeFileList"), {r.out(4)});
            if (!plain.isEmpty() && plain == m_contents.byCrc.value(crc) && plainCrc(plain) == crc)
                ++equal;
        }
        m_notes << QStringLiteral("restored %1 documents, %2 equal").arg(restored.size()).arg(equal);
        return m_verify == 0 && equal == restored.size();
    }

    const Options &m_o;
    const int m_number;
    ServerHarness m_server;
    std::unique_ptr<ServerHarness> m_peer, m_third;
    DbConfig m_config;
    QString m_backups;
    QList<int> m_folders;
    QList<QList<QPair<int, int>>> m_docs; // per session: document, folder
    Contents m_contents;
    Counts m_counts;
    std::atomic<bool> m_stop{false};
    QThreadPool m_pool;
    QList<QFuture<void>> m_sessions;
    int m_verify = -1;
    bool m_faultMet = false; // the fault came where it was meant to
    QStringList m_notes;
};

// --fault slow-upload-two-servers (see the top): one line per run, then how many uploads were
// answered with an id. 0 when all were.
int slowUploadAcrossTwoServers(int runs, int sessionTimeoutMs)
{
    ServerHarness one(ServerHarness::PostgreSQL), two(ServerHarness::PostgreSQL);
    one.setIniValue(QStringLiteral("Port"), QStringLiteral("SessionTimeout"), QString::number(sessionTimeoutMs));
    if (!one.start()) {
        say(QStringLiteral("the first server did not start: ") + one.errorText());
        return 2;
    }
    two.shareArchiveOf(one);
    if (!two.start()) {
        say(QStringLiteral("the second server did not start: ") + two.errorText());
        return 2;
    }
    const int checkAfterMs = qBound(1000, sessionTimeoutMs / 20, 60000);
    const int spanMs = checkAfterMs + 3000;
    say(QStringLiteral("PostgreSQL, two servers: %1 runs, SessionTimeout %2 ms (the first server checks an idle copy after "
                       "%3 ms), each upload's body spread over %4 ms")
            .arg(runs).arg(sessionTimeoutMs).arg(checkAfterMs).arg(spanMs));
    const auto call = [](const ServerHarness &server, const QString &token, const QByteArray &method, const QJsonArray &callArgs) {
        return httpRequest(server.httpPort(), "/datasnap/rest/" + method, token, callArgs);
    };
    int answered = 0;
    for (int run = 1; run <= runs; ++run) {
        const HttpReply opened = httpRequest(one.httpPort(), "/datasnap/session", QString());
        const HttpReply login = call(one, opened.body.value(QStringLiteral("session")).toString(), "TUserSecurity/Login_User",
                                     {encodeArgument(ArgCoding::UrlScrambled, one.adminUser()),
                                      encodeArgument(ArgCoding::UrlScrambled, one.adminPassword())});
        const QString token = login.token;
        const int movedStatus = call(two, token, "TdocAdmin/Get_ServerDate", {}).status;
        QByteArray plain(256 * 1024, Qt::Uninitialized);
        QRandomGenerator gen{quint32(run)};
        for (char &c : plain)
            c = char(gen.bounded(256));
        QElapsedTimer took;
        took.start();
        const HttpReply uploaded = httpSlowUpload(one.httpPort(), docAddNewTarget(QStringLiteral("slow.bin"), 1, plain), token,
                                                  packedContent(plain), spanMs, spanMs + 60000);
        const int id = uploaded.status == 200 ? uploaded.body.value(QStringLiteral("result")).toInt() : 0;
        const int after = call(one, token, "TdocAdmin/Get_ServerDate", {}).status;
        const bool ok = !token.isEmpty() && movedStatus == 200 && id > 0;
        answered += ok ? 1 : 0;
        say(QStringLiteral("run %1: login %2, moved %3, upload HTTP %4 in %5 ms, document %6, next call there %7: %8")
                .arg(run).arg(token.isEmpty() ? QStringLiteral("refused") : QStringLiteral("ok")).arg(movedStatus)
                .arg(uploaded.status).arg(took.elapsed()).arg(id).arg(after)
                .arg(ok ? QStringLiteral("answered with an id") : QStringLiteral("LOST: ") + uploaded.errorMessage()));
    }
    say(QStringLiteral("%1 of %2 uploads answered with an id").arg(answered).arg(runs));
    return answered == runs ? 0 : 1;
}

// A thread of the running process pid other than its main one; empty when it has none.
QString threadOf(qint64 pid)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks)
        if (t != QString::number(pid))
            return t;
    return QString();
}

// restart-lock-live-thread: each run starts two servers, kills one, writes a live thread of the
// other into its lock file in place of its own number, and starts it again.
int runRestartLockLiveThread(const Options &o, int runs)
{
    int ready = 0;
    for (int run = 1; run <= runs; ++run) {
        ServerHarness other(o.engine), killed(o.engine);
        other.setHttpEnabled(false);
        killed.setHttpEnabled(false);
        if (!other.start() || !killed.start()) {
            say(QStringLiteral("run %1: a server did not start: %2%3").arg(run).arg(other.errorText(), killed.errorText()));
            continue;
        }
        ::kill(pid_t(killed.processId()), SIGKILL);
        killed.waitForExit(10000);
        const QString thread = threadOf(other.processId());
        QFile lock(QDir(killed.home()).filePath(QStringLiteral("TarvaneServer.lock")));
        QList<QByteArray> lines;
        if (lock.open(QIODevice::ReadOnly))
            lines = lock.readAll().split('\n');
        lock.close();
        if (thread.isEmpty() || lines.isEmpty() || !lock.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            say(QStringLiteral("run %1: no thread of the running server or no lock file to name it in").arg(run));
            continue;
        }
        lines[0] = thread.toLatin1();
        lock.write(lines.join('\n'));
        lock.close();
        QElapsedTimer took;
        took.start();
        const bool started = killed.start();
        const qint64 ms = took.elapsed();
        const bool alive = QFileInfo::exists(QStringLiteral("/proc/%1/task/%2").arg(other.processId()).arg(thread));
        ready += started ? 1 : 0;
        say(QStringLiteral("run %1: the lock file named thread %2 of the running server %3 (%4 at the restart); restart %5 in %6 ms%7")
                .arg(run)
                .arg(thread)
                .arg(other.processId())
                .arg(alive ? QStringLiteral("alive") : QStringLiteral("gone"))
                .arg(started ? QStringLiteral("READY") : QStringLiteral("REFUSED"))
                .arg(ms)
                .arg(started ? QString() : QStringLiteral(": ") + killed.errorText().simplified().left(300)));
    }
    say(QStringLiteral("%1 of %2 restarts ready").arg(ready).arg(runs));
    return ready == runs ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--job"))
        return runJobChild(args.at(2));
    setServerHeadless(true);
    auto text = [&](const char *name) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };
    auto value = [&](const char *name, int fallback) {
        const QString v = text(name);
        return v.isEmpty() ? fallback : v.toInt();
    };
    Options o;
    const bool postgres = args.contains(QStringLiteral("--postgres"));
    o.engine = postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite;
    o.docs = value("--docs", 0);
    o.kib = value("--kib", 48);
    o.empty = args.contains(QStringLiteral("--empty"));
    o.pgDir = text("--pg-dir");
    const QString fault = text("--fault");
    if (fault == QLatin1String("slow-upload-two-servers")) {
        if (!postgres || !ServerHarness::postgresAvailable()) {
            say(QStringLiteral("--fault slow-upload-two-servers needs --postgres and TARVANE_TEST_PG"));
            return 2;
        }
        return slowUploadAcrossTwoServers(value("--runs", 10), value("--session-timeout", 120000));
    }
    if (fault == QLatin1String("kill-after-zip"))
        o.fault = Fault::KillAfterZip;
    else if (fault == QLatin1String("pg-restart-after-zip"))
        o.fault = Fault::PgRestartAfterZip;
    else if (fault == QLatin1String("peer-restart"))
        o.fault = Fault::PeerRestart;
    else if (fault == QLatin1String("restart-lock-live-thread"))
        o.fault = Fault::RestartLockLiveThread;
    else if (!fault.isEmpty()) {
        say(QStringLiteral("--fault takes kill-after-zip, pg-restart-after-zip, peer-restart or restart-lock-live-thread"));
        return 2;
    }
    if (postgres && !ServerHarness::postgresAvailable()) {
        say(QStringLiteral("--postgres needs TARVANE_TEST_PG"));
        return 2;
    }
    if ((o.fault == Fault::PgRestartAfterZip || o.fault == Fault::PeerRestart) && !postgres) {
        say(QStringLiteral("--fault %1 needs --postgres").arg(fault));
        return 2;
    }
    if (o.fault == Fault::PgRestartAfterZip && !QFileInfo::exists(o.pgDir + QStringLiteral("/data"))) {
        say(QStringLiteral("--fault pg-restart-after-zip needs --pg-dir, the folder scripts/pg-test-server.sh started the server in"));
        return 2;
    }
    if (o.docs <= 0) // a backup long enough for several restarts of the peer
        o.docs = o.fault == Fault::PeerRestart ? 1000 : 200;
    const int runs = value("--runs", 10);
    if (o.fault == Fault::RestartLockLiveThread) {
        say(QStringLiteral("%1: %2 runs, fault %3").arg(postgres ? "PostgreSQL" : "SQLite").arg(runs).arg(fault));
        return runRestartLockLiveThread(o, runs);
    }
    say(QStringLiteral("%1: %2 runs, %3 documents of %4 KiB, %5 sessions%6")
            .arg(postgres ? "PostgreSQL" : "SQLite").arg(runs).arg(o.docs).arg(o.kib)
            .arg(o.fault == Fault::PeerRestart ? 2 + kPeerSessions : 2)
            .arg(fault.isEmpty() ? QString() : QStringLiteral(", fault ") + fault));
    int whole = 0, met = 0;
    for (int run = 1; run <= runs; ++run) {
        const RunResult r = Run(o, run).go();
        whole += r.whole ? 1 : 0;
        met += r.faultMet ? 1 : 0;
        say(r.line);
    }
    say(QStringLiteral("%1 of %2 runs restored whole").arg(whole).arg(runs)
        + (o.fault == Fault::None ? QString() : QStringLiteral("; the fault came where it was meant to in %1 of them").arg(met)));
    return whole == runs ? 0 : 1;
}
