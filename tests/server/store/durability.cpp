// Kill-and-restart rounds and the archive's consistency check (see durability.h).
#include "server/store/durability.h"

#include "appserver/rpcclient.h"
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "e2e/serverharness.h"
#include "e2e/waituntil.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>
#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>


// Walks /proc for the process whose command line contains "TarvaneServer" and whose environment
// carries this harness's home, so servers of other homes are passed over. Answers 0 when none
// matches; RunKillRounds must test for that, since kill() with pid 0 would signal its own process
// group.
qint64 ServerProcessId(const ServerHarness &server)
{
    const QByteArray marker = "TARVANE_HOME=" + QFile::encodeName(server.home());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // /proc also lists names such as "self" and "sys"; only numeric directories are processes.
        if (!ok)
            continue;
        QFile exe(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process may end between the listing and this open, so a failed open only skips the
        // entry.
        if (!exe.open(QIODevice::ReadOnly) || !exe.readAll().contains("TarvaneServer"))
            continue;
        QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
        // The entries of environ are separated by NUL bytes. Comparing whole entries keeps the
        // home /tmp/a from matching a server whose home is /tmp/ab.
        if (env.open(QIODevice::ReadOnly) && env.readAll().split('\0').contains(marker))
            return pid;
    }
    return 0;
}

// Compares the archive in both directions: every Doc_Ver row must have its file, and every stored
// file its row. Problems are collected rather than ending the check at the first one; only an
// unreadable Doc_Ver returns early.
StoreConsistency CheckStoreConsistency(Tx11AdoConnection &conn, const QString &storageRoot)
{
    StoreConsistency out;
    // Paths are compared as strings further down, so the root must end in one slash whether the
    // caller passed "/a" or "/a/".
    const QString root = storageRoot.endsWith(u'/') ? storageRoot : storageRoot + u'/';
    QHash<int, QString> dirOf; // folder -> directory
    if (auto q = conn.OpenRecordSet(QStringLiteral("SELECT Folder_id, Map FROM Folders"))) {
        while (q->next()) {
            // A folder with an empty Map keeps its files directly in the root, so several folders
            // can share one directory.
            const QString map = q->value(1).toString().trimmed();
            dirOf.insert(q->value(0).toInt(), map.isEmpty() ? root : root + map + u'/');
        }
    }
    QSet<QString> named; // directory + name of every row
    auto q = conn.OpenRecordSet(QStringLiteral("SELECT Folder_ID, Doc_id, Doc_ver, Doc_map FROM Doc_Ver"));
    // Without the rows, every file on disk would be reported as having none, so the check stops
    // here.
    if (!q) {
        out.problems.append(QStringLiteral("cannot read Doc_Ver: ") + conn.ErrorMessage());
        return out;
    }
    while (q->next()) {
        ++out.rows;
        const QString path = dirOf.value(q->value(0).toInt()) + q->value(3).toString().trimmed();
        named.insert(path);
        if (!QFile::exists(path))
            out.problems.append(QStringLiteral("row without file: document %1 version %2 (%3)")
                                    .arg(q->value(1).toInt()).arg(q->value(2).toInt()).arg(path));
    }
    // Each folder's count is the documents it holds.
    if (auto counts = conn.OpenRecordSet(QStringLiteral("SELECT F.Folder_id, F.Doc_count, (SELECT COUNT(*) FROM Doc_Store D "
                                                        "WHERE D.Folder_id = F.Folder_id) FROM Folders F"))) {
        // The subquery gives 0 for a folder without documents, so a stale count on an empty folder
        // is found too.
        while (counts->next())
            if (counts->value(1).toInt() != counts->value(2).toInt())
                out.problems.append(QStringLiteral("Doc_count of folder %1 is %2, it holds %3")
                                        .arg(counts->value(0).toInt()).arg(counts->value(1).toInt()).arg(counts->value(2).toInt()));
    } else {
        out.problems.append(QStringLiteral("cannot read the folders' counts: ") + conn.ErrorMessage());
    }
    // Only names of 32 upper-case hex digits are taken as stored files; anything else without a
    // leading dot is ignored.
    static const QRegularExpression stored(QStringLiteral("^[0-9A-F]{32}$"));
    // A set, because folders sharing a directory would otherwise have its files counted and
    // reported once per folder. The root is added even if no folder maps to it.
    QSet<QString> dirs(dirOf.begin(), dirOf.end());
    dirs.insert(root);
    for (const QString &dir : dirs) {
        // Names with a leading dot are hidden on Unix and would be missing from the list without
        // QDir::Hidden, and with them the leftovers looked for below.
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name.startsWith(u'.')) {
                out.problems.append(QStringLiteral("leftover of a write: ") + dir + name);
                continue;
            }
            if (!stored.match(name).hasMatch())
                continue;
            ++out.files;
            if (!named.contains(dir + name))
                out.problems.append(QStringLiteral("file without row: ") + dir + name);
        }
    }
    return out;
}

namespace {

std::shared_ptr<QBuffer> bufferOf(const QByteArray &plain) { return packedStream(plain); }
int crcOf(const QByteArray &plain) { return plainCrc(plain); }

// Uploads until a call fails (the server went away) or stop is set; answers the ids received.
// Every third document also gets a second version and is moved between two folders of its own
// round, so moves are killed too and moved documents keep all their versions.
int uploadUntilFailure(const ServerHarness &server, std::atomic<bool> &stop, std::atomic<bool> &ready, quint32 seed)
{
    WireClient client;
    QString error;
    const bool connected = server.connectClient(client, false, &error);
    // The killer waits for the first answered upload (or for this side to give up), so a slow
    // machine still kills during uploads rather than before the first one.
    auto readyOnReturn = qScopeGuard([&] { ready = true; });
    if (!connected) {
        qWarning("upload session: %s", qPrintable(error));
        return 0;
    }
    QRandomGenerator rng(seed);
    // A call counts only if it went through and answered a number above 0. The warning is left out
    // once stop is set, as a failure is then expected.
    auto succeeded = [&](const CallResult &r, const char *what) {
        if (r.ok() && r.result.toInt32() > 0)
            return true;
        if (!stop.load())
            qWarning("%s ended: %s", what, qPrintable(r.ok() ? QStringLiteral("answer 0") : r.error.message));
        return false;
    };
    int folders[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // The seed differs in each round, so the names do too: seed 7 gives "moves 7-0" and "moves
        // 7-1".
        const CallResult r = client.call(QStringLiteral("TdocAdmin.FolderAdd"),
                                         {Value::int32(1), Value::string(QStringLiteral("moves %1-%2").arg(seed).arg(i)),
                                          Value::string(QString()), Value::int32(0)});
        if (!succeeded(r, "folder"))
            return 0;
        folders[i] = r.result.toInt32();
    }
    int done = 0;
    int lastMoved = 0;
    while (!stop.load()) {
        // From 1 to 204800 bytes, never 0, so bytes[0] below exists.
        const int size = 1 + int(rng.bounded(200 * 1024));
        QByteArray bytes(size, Qt::Uninitialized);
        // One random byte in each 4096 is enough to vary the content: a size of 10000 sets the
        // bytes 0, 4096 and 8192.
        for (int i = 0; i < size; i += 4096)
            bytes[i] = char(rng.generate());
        const CallResult r = client.call(
            QStringLiteral("TdocAdmin.DocAddNew"),
            {Value::string(QStringLiteral("k%1.bin").arg(done)), Value::string(QString()), Value::currency(Currency{}),
             Value::int32(1), Value::int32(size), Value::int32(crcOf(bytes)), Value::int32(0),
             Value::stream(bufferOf(bytes)), Value::callback([](const QJsonValue &) {})});
        if (!succeeded(r, "upload"))
            break;
        // Counted as soon as the upload is answered, so a later failure of its check-in or move
        // does not take it back.
        ++done;
        ready = true;
        if (done % 3 != 0)
            continue;
        const int doc = r.result.toInt32();
        // One changed byte gives the second version other content and another CRC at the same
        // size.
        bytes[0] = char(bytes[0] + 1);
        const CallResult in = client.call(
            QStringLiteral("TdocAdmin.DocCheckIn"),
            {Value::currency(Currency{}), Value::int32(1), Value::int32(doc), Value::int32(crcOf(bytes)),
             Value::int32(size), Value::int32(0), Value::stream(bufferOf(bytes)), Value::string(QStringLiteral("v1")),
             Value::callback([](const QJsonValue &) {})});
        if (!succeeded(in, "check-in"))
            break;
        auto move = [&](int id, int to) {
            return succeeded(client.call(QStringLiteral("TdocAdmin.DocMove"),
                                         {Value::int32(id), Value::int32(0), Value::int32(to), Value::int32(0)}),
                             "move");
        };
        // The third document goes to the first folder; the sixth follows it there, and the third
        // then moves on to the second folder. A lastMoved of 0 means that nothing was moved yet.
        if (!move(doc, folders[0]) || (lastMoved > 0 && !move(lastMoved, folders[1])))
            break;
        lastMoved = doc;
    }
    return done;
}

} // namespace

// Each round kills the server during uploads, and the next start has to cope with what was left.
// The archive is checked once, after the last restart. A failed start, ini or database ends the
// run early with the problem noted.
KillRounds RunKillRounds(ServerHarness &server, int rounds, int maxDelayMs, quint32 seed)
{
    KillRounds out;
    QRandomGenerator rng(seed);
    for (int round = 0; round < rounds; ++round) {
        if (!server.isRunning() && !server.start()) {
            out.problems.append(QStringLiteral("start: ") + server.errorText());
            return out;
        }
        // The thread holds these by reference, so it must be joined before the round's scope ends.
        std::atomic<bool> stop{false}, ready{false};
        int done = 0;
        std::thread uploader([&] { done = uploadUntilFailure(server, stop, ready, seed + quint32(round)); });
        // The kill comes while uploads run: after the first upload was answered (bounded wait).
        waitUntil([&ready] { return ready.load(); }, 30000);
        QThread::msleep(rng.bounded(maxDelayMs)); // a random moment is the point of the round
        const qint64 pid = ServerProcessId(server);
        // SIGKILL cannot be caught, so the server gets no chance to finish or tidy up a write.
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        else
            out.problems.append(QStringLiteral("server process not found"));
        // Set only after the kill, so that it is the kill that cuts the uploads off; it also ends
        // the loop if no process was found.
        stop = true;
        // done is a plain int written by the thread, so it may be read only after the join.
        uploader.join();
        server.waitForExit(30000);
        out.uploads += done;
        ++out.kills;
    }
    // The last start runs the clean-up; then the archive must be whole.
    if (!server.start()) {
        out.problems.append(QStringLiteral("restart: ") + server.errorText());
        return out;
    }
    DbConfig config;
    QString error;
    if (!DbConfig::fromIni(IniFile(server.iniFile()), &config, &error)) {
        out.problems.append(QStringLiteral("ini: ") + error);
        return out;
    }
    Tx11AdoConnection conn(config);
    if (!conn.Open()) {
        out.problems.append(QStringLiteral("database: ") + conn.ErrorMessage());
        return out;
    }
    const StoreConsistency c = CheckStoreConsistency(conn, server.storagePath());
    const QStringList spools = QDir(server.home() + QStringLiteral("/Temp"))
                                   .entryList({QStringLiteral("tarvane-upload-*")}, QDir::Files | QDir::Hidden);
    if (!spools.isEmpty())
        out.problems.append(QStringLiteral("%1 upload spool files left in Temp").arg(spools.size()));
    out.problems += c.problems;
    // Only a lower bound: six answered uploads with their two check-ins make 8 rows, and a call
    // cut off before its answer may have left a row as well. Fewer rows than answers means that a
    // confirmed document was lost.
    if (c.rows < out.uploads)
        out.problems.append(QStringLiteral("%1 uploads answered, %2 rows").arg(out.uploads).arg(c.rows));
    conn.Close();
    return out;
}
