// A backup taken while the office works, restored and checked, run after run: the real server
// with N documents in two folders; two sessions move, delete and upload documents without a
// pause while the backup (the code of --backup-now, beside the running server) takes its set and
// zip; then the guide's restore on the stopped server (the day's zip unpacked, the set
// restored), --verify-storage, and every restored document copied out through the server and
// compared with the content uploaded for it. Prints one line per run and a summary.
//
//   bench_backupoffice [--postgres] [--runs R] [--docs N] [--kib K]
//   (defaults: SQLite, 10 runs, 200 documents of 48 KiB; --postgres needs TARVANE_TEST_PG)
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "maintenance/archivebackup.h"
#include "maintenance/backupfile.h"
#include "maintenance/dailybackup.h"
#include "server/host/serverprompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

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

int upload(WireClient &c, int folder, const QByteArray &plain)
{
    return c.integer(QStringLiteral("DocAddNew"),
                     {Value::string(QStringLiteral("office.txt")), Value::string(QStringLiteral("C:/office/")),
                      Value::currency(Currency{}), Value::int32(folder), Value::int32(qint32(plain.size())),
                      Value::int32(plainCrc(plain)), Value::int32(0), Value::stream(packedStream(plain)),
                      Value::callback([](const QJsonValue &) {})});
}

struct Counts
{
    std::atomic<int> moves{0}, deletes{0}, uploads{0}, refused{0};
};

// One session's work until stop: its own documents moved between the folders, deleted and new
// ones uploaded, in turn.
void work(const ServerHarness &server, int session, QList<QPair<int, int>> docs, const QList<int> &folders, int kib,
          Contents &contents, const std::atomic<bool> &stop, Counts &counts)
{
    WireClient c;
    QString error;
    if (!server.connectClient(c, false, &error)) {
        say(QStringLiteral("session %1: %2").arg(session).arg(error));
        return;
    }
    QRandomGenerator gen{quint32(session)};
    for (int n = 0; !stop; ++n) {
        const int kind = n % 3;
        if (kind == 2 || docs.isEmpty()) {
            const int folder = folders.at(int(gen.bounded(folders.size())));
            const int doc = upload(c, folder, contents.make(session, 100000 + n, kib));
            doc > 0 ? (++counts.uploads, docs.append({doc, folder})) : (++counts.refused, void());
            continue;
        }
        const int at = int(gen.bounded(docs.size()));
        const auto [doc, folder] = docs.at(at);
        if (kind == 0) {
            const int to = folder == folders.first() ? folders.last() : folders.first();
            if (c.boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(folder), Value::int32(to), Value::int32(0)})) {
                ++counts.moves;
                docs[at].second = to;
            } else {
                ++counts.refused;
            }
        } else if (c.boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(folder), Value::int32(0)})) {
            ++counts.deletes;
            docs.removeAt(at);
        } else {
            ++counts.refused;
        }
    }
}

int unzip(const QString &zip, const QString &into)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unzip"), {QStringLiteral("-o"), QStringLiteral("-q"), zip, QStringLiteral("-d"), into});
    p.waitForFinished(600000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

struct RunResult
{
    bool whole = false;
    QString line;
};

RunResult oneRun(ServerHarness::Engine engine, int run, int docCount, int kib)
{
    RunResult result;
    ServerHarness server(engine);
    const QString backups = server.home() + QStringLiteral("/backups");
    server.setIniValue(QStringLiteral("NewArchive"), QStringLiteral("BackupPath"), backups);
    if (!server.start()) {
        result.line = server.errorText();
        return result;
    }
    Contents contents;
    WireClient admin;
    QString error;
    if (!server.connectClient(admin, false, &error)) {
        result.line = error;
        return result;
    }
    const int other = admin.integer(QStringLiteral("FolderAdd"), {Value::int32(1), Value::string(QStringLiteral("other")),
                                                                  Value::string(QString()), Value::int32(0)});
    const QList<int> folders{1, other};
    QList<QPair<int, int>> docs[2];
    for (int i = 0; i < docCount; ++i) {
        const int folder = folders.at(i % 2);
        const int doc = upload(admin, folder, contents.make(i % 2, i, kib));
        if (doc <= 0) {
            result.line = QStringLiteral("upload: ") + admin.errorMessage();
            return result;
        }
        docs[i % 2].append({doc, folder});
    }

    DbConfig config;
    if (!DbConfig::fromIni(IniFile(server.iniFile()), &config, &error)) {
        result.line = error;
        return result;
    }
    std::atomic<bool> stop{false};
    Counts counts;
    QList<QFuture<void>> sessions;
    for (int s = 0; s < 2; ++s)
        sessions << QtConcurrent::run([&, s] { work(server, s, docs[s], folders, kib, contents, stop, counts); });
    QThread::msleep(300);
    QElapsedTimer took;
    took.start();
    QStringList made;
    DailyBackupOutcome outcome;
    {
        Tx11AdoConnection conn(config);
        conn.Open();
        const IniFile ini(server.iniFile());
        outcome = RunBackupNow(conn, ini, &made, &error);
    }
    const qint64 backupMs = took.elapsed();
    const int opsDuring = counts.moves + counts.deletes + counts.uploads;
    QThread::msleep(200);
    stop = true;
    for (QFuture<void> &f : sessions)
        f.waitForFinished();
    if (outcome != DailyBackupOutcome::Done) {
        result.line = QStringLiteral("backup: ") + error;
        return result;
    }
    QString month, zip;
    for (const QString &f : std::as_const(made))
        (f.endsWith(QLatin1String(".bak")) ? month : zip) = f;

    // The guide's restore.
    admin.disconnectFromServer();
    server.stop();
    if (unzip(zip, server.storagePath()) != 0) {
        result.line = QStringLiteral("unzip failed");
        return result;
    }
    QList<BackupSetInfo> sets;
    BackupFile::listSets(month, &sets, &error);
    QString out;
    if (server.runCommand({QStringLiteral("--restore"), month, QStringLiteral("--set"), QString::number(sets.size())}, &out) != 0) {
        result.line = QStringLiteral("restore: ") + out;
        return result;
    }
    const auto aside = QRegularExpression(QStringLiteral("(\\d+) stored files that no restored row names")).match(out);
    const int verify = server.runCommand({QStringLiteral("--verify-storage")}, &out);
    if (!server.start()) {
        result.line = server.errorText();
        return result;
    }
    // Every restored document handed out with the content uploaded for it.
    QList<QPair<int, int>> restored; // document, the CRC its row records
    {
        Tx11AdoConnection conn(config);
        conn.Open();
        QSqlQuery q(conn.database());
        q.exec(QStringLiteral("SELECT S.Doc_id, V.Doc_CRC FROM Doc_Store S INNER JOIN Doc_Ver V ON V.Doc_id = S.Doc_id "
                              "AND V.Doc_ver = S.Doc_ver"));
        while (q.next())
            restored.append({q.value(0).toInt(), q.value(1).toInt()});
    }
    WireClient c;
    server.connectClient(c, false, &error);
    int equal = 0;
    for (const auto &[doc, crc] : std::as_const(restored)) {
        const CallResult r = c.call(QStringLiteral("DocCopyOutForPreview"), {Value::int32(0), Value::int32(doc), Value::int32(0),
                                                                             Value::string(QStringLiteral("C:/office/view/")), Value()});
        if (!r.ok() || !r.result.device())
            continue;
        const QByteArray plain = unpackedContent(r.result.device()->readAll());
        r.result.device()->close();
        c.call(QStringLiteral("FreeFileList"), {r.out(4)});
        if (!plain.isEmpty() && plain == contents.byCrc.value(crc) && plainCrc(plain) == crc)
            ++equal;
    }
    result.whole = verify == 0 && equal == restored.size();
    result.line = QStringLiteral("run %1: backup %2 ms, %3 changes during it (%4 moves, %5 deletes, %6 uploads in all, %7 "
                                 "refused); restored %8 documents, %9 equal; set aside %10; --verify-storage exit %11: %12")
                      .arg(run).arg(backupMs).arg(opsDuring).arg(counts.moves.load()).arg(counts.deletes.load())
                      .arg(counts.uploads.load()).arg(counts.refused.load()).arg(restored.size()).arg(equal)
                      .arg(aside.hasMatch() ? aside.captured(1) : QStringLiteral("0")).arg(verify)
                      .arg(result.whole ? QStringLiteral("WHOLE") : QStringLiteral("NOT WHOLE"));
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setServerHeadless(true);
    const QStringList args = app.arguments();
    auto value = [&](const char *name, int fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
    };
    const bool postgres = args.contains(QStringLiteral("--postgres"));
    if (postgres && !ServerHarness::postgresAvailable()) {
        say(QStringLiteral("--postgres needs TARVANE_TEST_PG"));
        return 2;
    }
    const int runs = value("--runs", 10), docs = value("--docs", 200), kib = value("--kib", 48);
    say(QStringLiteral("%1: %2 runs, %3 documents of %4 KiB, 2 sessions").arg(postgres ? "PostgreSQL" : "SQLite").arg(runs).arg(docs).arg(kib));
    int whole = 0;
    for (int run = 1; run <= runs; ++run) {
        const RunResult r = oneRun(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite, run, docs, kib);
        whole += r.whole ? 1 : 0;
        say(r.line);
    }
    say(QStringLiteral("%1 of %2 runs restored whole").arg(whole).arg(runs));
    return whole == runs ? 0 : 1;
}
