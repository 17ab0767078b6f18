// A month of daily SQLite backup sets: a database of --mb MiB (default 1024) of 4 KiB pages,
// each row one page of random bytes; every day --percent (default 1) of the pages, picked at
// random, get new content, then the day's set is appended to the month's file. Prints each
// set's time and the file's size, and the month's file size against the database size.
// Usage: bench_backup [--mb 1024] [--days 30] [--percent 1] [--dir DIR]
#include "db/tx11adoconnection.h"
#include "maintenance/archivebackup.h"
#include "server/host/serverprompt.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setServerHeadless(true);
    QCommandLineParser p;
    p.addOptions({{"mb", "database size in MiB", "n", "1024"},
                  {"days", "backup sets", "n", "30"},
                  {"percent", "pages changed a day", "p", "1"},
                  {"dir", "working folder (default: a temporary one)", "path"}});
    p.process(app);
    const qint64 mb = p.value("mb").toLongLong();
    const int days = p.value("days").toInt();
    const double percent = p.value("percent").toDouble();
    QTemporaryDir temp;
    const QString dir = p.isSet("dir") ? p.value("dir") : temp.path();

    DbConfig config;
    config.database = dir + QStringLiteral("/bench.db");
    QFile::remove(config.database);
    Tx11AdoConnection conn(config);
    if (!conn.Open()) {
        std::fprintf(stderr, "%s\n", qPrintable(conn.ErrorMessage()));
        return 1;
    }
    // A row of 3,900 bytes fills one 4 KiB page of its own (stored in the table's b-tree leaf).
    const int rowBytes = 3900;
    const qint64 rows = mb * 1024 * 1024 / 4096;
    QSqlDatabase db = conn.database();
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA page_size = 4096"));
    q.exec(QStringLiteral("CREATE TABLE pages (id INTEGER PRIMARY KEY, data BLOB)"));
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO pages (id, data) VALUES (?, ?)"));
    for (qint64 i = 1; i <= rows; ++i) {
        q.bindValue(0, i);
        q.bindValue(1, randomBytes(rowBytes));
        q.exec();
    }
    db.commit();
    const qint64 dbSize = QFileInfo(config.database).size();
    std::printf("database: %.1f MiB, %lld rows; %d days, %.2f %% of the pages changed a day\n",
                dbSize / 1048576.0, qlonglong(rows), days, percent);

    const QString file = dir + QStringLiteral("/month.bak");
    QFile::remove(file);
    const qint64 changes = std::max<qint64>(1, qint64(rows * percent / 100.0));
    for (int day = 1; day <= days; ++day) {
        if (day > 1) {
            db.transaction();
            q.prepare(QStringLiteral("UPDATE pages SET data = ? WHERE id = ?"));
            for (qint64 i = 0; i < changes; ++i) {
                q.bindValue(0, randomBytes(rowBytes));
                q.bindValue(1, 1 + qint64(QRandomGenerator::global()->bounded(quint64(rows))));
                q.exec();
            }
            db.commit();
        }
        QElapsedTimer t;
        t.start();
        QString error;
        if (!BackUpRestoreArchive::BackupDatabaseToFile(conn, file, &error)) {
            std::fprintf(stderr, "day %d: %s\n", day, qPrintable(error));
            return 1;
        }
        std::printf("day %2d: set in %6lld ms, file %8.1f MiB\n", day, qlonglong(t.elapsed()),
                    QFileInfo(file).size() / 1048576.0);
        std::fflush(stdout);
    }
    const qint64 fileSize = QFileInfo(file).size();
    std::printf("month's file: %.1f MiB = %.2f x the database (%d full copies would be %.1f MiB)\n",
                fileSize / 1048576.0, double(fileSize) / dbSize, days, days * dbSize / 1048576.0);
    return 0;
}
