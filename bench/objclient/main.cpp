// Object tables on the client: migrates a 100,000-row table from a SQLite database made here
// (rows per second, the whole call from reading the source to the server's commit) and opens
// the migrated table in the data-entry window (time until its first rows are shown).
// Run: bench_objclient [rows] [--postgres]  (--postgres needs TARVANE_TEST_PG).
#include "client/clientsession.h"

#include "client/commonclient.h"
#include "core/errors.h"
#include "objects/generaltableform.h"
#include "objects/objectdesigner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

// Fills a SQLite source table, drives the migration dialog's own methods to copy it into the
// archive of a freshly started server, then looks up the new table's id and opens it three times.
// Source creation, server start and field selection lie outside the timed parts. Setup and
// migration failures end the program with 1.
int main(int argc, char *argv[])
{
    // Has to be set before QApplication is constructed, which loads the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool postgres = args.contains(QStringLiteral("--postgres"));
    int rows = 100000;
    // Any argument that is a positive number sets the row count, and the last one wins;
    // "--postgres" converts to 0 and is passed over.
    for (const QString &a : args.mid(1))
        if (a.toInt() > 0)
            rows = a.toInt();
    if (postgres && !ServerHarness::postgresAvailable()) {
        std::fprintf(stderr, "TARVANE_TEST_PG is not set\n");
        return 1;
    }
    ClientSession session(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
    if (!session.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorText()));
        return 1;
    }
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("source.db"));
    {
        // The block ends the life of db and q before removeDatabase, which Qt requires to be
        // called with no open query or connection object left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("src"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE Items (Name VARCHAR(50), Price DECIMAL(10,2), Bought DATETIME, Qty INTEGER)"));
        // One transaction for all rows; otherwise SQLite would commit each insert by itself, which
        // is far slower.
        db.transaction();
        q.prepare(QStringLiteral("INSERT INTO Items VALUES (?, ?, ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(QStringLiteral("صنف %1").arg(i));
            q.addBindValue(i * 0.25);
            // Days run from 01 to 28, padded to two digits: row 30 gives 2026-01-03.
            q.addBindValue(QStringLiteral("2026-01-%1 10:00:00").arg(1 + i % 28, 2, 10, QChar(u'0')));
            q.addBindValue(i % 1000);
            q.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("src"));
    std::printf("%s, %d rows\n", postgres ? "PostgreSQL" : "SQLite", rows);

    {
        TMigrateDb d;
        d.xTableName->setText(QStringLiteral("BenchItems"));
        if (!d.source().open(QStringLiteral("QSQLITE"), path))
            return 1;
        d.chooseSourceTable(QStringLiteral("Items"));
        // Comes after the table is chosen, since it ticks the entries the list holds at that
        // moment.
        for (int i = 0; i < d.lstFields->count(); ++i)
            d.lstFields->item(i)->setCheckState(Qt::Checked);
        QElapsedTimer t;
        t.start();
        if (!HandleErrors([&] { d.migrateSelected(); })) {
            std::fprintf(stderr, "migration failed: %s\n", qPrintable(session.script.messages.join(u'|')));
            return 1;
        }
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // 100000 rows in 2000 ms print as 50000 rows/s.
        std::printf("  migration               %10.1f ms %10.0f rows/s\n", ms, rows / (ms / 1000.0));
    }

    const int id = DLookup_S(QStringLiteral("Table_List"), QStringLiteral("Table_id"), QStringLiteral("Table_Name = 'BenchItems'")).toInt();
    // Each round builds a new form, so costs that arise only once show up in the first round
    // alone.
    for (int round = 0; round < 3; ++round) {
        TGeneralTableForm form(id, QStringLiteral("BenchItems"), QString(), QString());
        form.resize(1200, 760);
        QElapsedTimer t;
        t.start();
        form.ConnectDB();
        const double openMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        form.runSearch();
        const double searchMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("  open %d: window %8.1f ms, first rows of %d shown after %8.1f ms\n", round + 1, openMs,
                    form.dbTable->recordCount(), searchMs);
    }
    return 0;
}
