// Speed of the database layer on an archive of many documents: a folder's document list, a
// prefix search on the document name and the next document id, each timed through
// Tx11AdoConnection and through the engine's own client API with the same SQL.
//
//   bench_db [--rows N] [--folders F] [--engine sqlite|postgresql|both] [--pg host:port]
// PostgreSQL is used when --pg or TARVANE_TEST_PG names a server (user postgres).
#include "db/archivedatabase.h"
#include "db/folding.h"
#include "db/tx11adoconnection.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Shared by the benchmark functions below; report() flushes it after each result line, so progress
// shows during a long run.
QTextStream out(stdout);

// The size of this list enters docName(), so adding or removing a word changes nearly all the
// generated names and with them the rows that the name prefix query finds.
const QStringList Words = {"Invoice", "Report", "Contract", "Letter", "Minutes", "Memo", "Scan",
                           "Order", "Receipt", "Budget", "خطاب", "تقرير", "عقد", "أمر", "فاتورة"};

// The product is cut to 32 bits, which scatters neighbouring ids over words and numbers while
// giving the same name on each run and engine. For i = 1, h is 2654435761; modulo 15 that is 1
// (Report), modulo 1000000 it is 435761, and 1 % 3 picks docx, so the name is "Report
// 435761.docx".
QString docName(qint64 i)
{
    // Deterministic names: a word, a number and an extension.
    const quint32 h = quint32(i * 2654435761u);
    return QStringLiteral("%1 %2.%3").arg(Words[int(h % quint32(Words.size()))]).arg(h % 1000000)
        .arg(i % 3 == 0 ? "pdf" : (i % 3 == 1 ? "docx" : "jpg"));
}

struct Query
{
    QString title;
    QString sql;
};

// Titles and order both matter to the callers: timeLayer() and report() recognise "next id" by its
// title, and benchPg() takes the name prefix query by its index 1. The prefix is in lower case
// although the stored word is "Invoice", so the match has to ignore case.
QList<Query> queries(int folder)
{
    return {
        {"folder list", QStringLiteral("Select Doc_id, Doc_name, Doc_ver, Locked, Status_id, Class_id, Remarks "
                                       "From Doc_Store Where Folder_id = %1 Order By Doc_id").arg(folder)},
        {"name prefix", QStringLiteral("Select Doc_id, Doc_name From Doc_Store Where Doc_name Like 'invoice 12%'")},
        {"next id", QStringLiteral("Select Max (Doc_id) As The_Max_Value From Doc_Store")},
    };
}

// The last argument holds the row count, except for "next id", where it is the id itself and is
// labelled so. A raw time of zero prints the ratio as 0 instead of dividing by it.
void report(const QString &engine, const QString &title, double layer, double raw, qint64 rows)
{
    // Negative widths pad on the right, which keeps the text columns left-aligned and the numbers
    // right-aligned.
    out << QStringLiteral("%1  %2  layer %3 ms  raw %4 ms  ratio %5  (%6)\n")
               .arg(engine, -11).arg(title, -12).arg(layer, 8, 'f', 3).arg(raw, 8, 'f', 3)
               .arg(raw > 0 ? layer / raw : 0.0, 5, 'f', 2)
               .arg(title == QLatin1String("next id") ? QStringLiteral("id %1").arg(rows) : QStringLiteral("%1 rows").arg(rows));
    out.flush();
}

// Layer side: every query through Tx11AdoConnection; the next id through the reserving form.
void timeLayer(Tx11AdoConnection &c, const QString &engine, const std::function<double(const Query &, qint64 *)> &raw,
               int folder, int repeats)
{
    for (const Query &q : queries(folder)) {
        qint64 rows = 0, rawRows = 0;
        std::function<qint64()> viaLayer;
        if (q.title == QLatin1String("next id")) {
            // This returns the id and not a count, which is why report() words its last column
            // differently for this query.
            viaLayer = [&] { return qint64(c.reserveNextID("Doc_Store", "Doc_id", "").toLongLong()); };
        } else {
            viaLayer = [&] {
                auto rs = c.OpenRecordSet(q.sql);
                qint64 n = 0;
                // A null record set gives zero columns and skips the loop, so a query without a
                // result counts as 0 rows.
                const int cols = rs ? rs->record().count() : 0;
                while (rs && rs->next()) {
                    // Each column is fetched although the value is dropped, because the raw side
                    // also reads each column; without this the layer would be timed for stepping
                    // alone.
                    for (int i = 0; i < cols; ++i)
                        rs->value(i);
                    ++n;
                }
                return n;
            };
        }
        // The raw side runs the statement as the engine receives it from the layer. Runs of
        // the two sides alternate so that a busy machine weighs on both alike.
        const Query translated{q.title, c.translate(q.sql)};
        // One untimed run of each side first, so that the cost of first access to the pages falls
        // on neither series.
        viaLayer();
        raw(translated, &rawRows); // warm-up
        QList<double> layerTimes, rawTimes;
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer t;
            t.start();
            rows = viaLayer();
            layerTimes << t.nsecsElapsed() / 1e6;
            // The raw function times itself and returns milliseconds, so its result is stored
            // directly.
            rawTimes << raw(translated, &rawRows);
        }
        std::sort(layerTimes.begin(), layerTimes.end());
        std::sort(rawTimes.begin(), rawTimes.end());
        // After sorting, the middle element is the median: with 31 repeats it is index 15, with 15
        // times on either side. The lists hold one entry per repeat, so repeats must be at least
        // 1.
        report(engine, q.title, layerTimes[repeats / 2], rawTimes[repeats / 2], rows);
        // Where the layer rewrites the statement, the original text is run once on the raw side to
        // show what the rewriting gains. This is a single run, not a median.
        if (translated.sql != q.sql) {
            const double untranslated = raw(q, &rawRows);
            out << QStringLiteral("%1  %2  raw, statement as written (no range): %3 ms\n")
                       .arg(engine, -11).arg(q.title, -12).arg(untranslated, 8, 'f', 2);
        }
    }
}

bool benchSqlite(qint64 rowCount, int folders, int repeats)
{
    // Declared first and so destroyed last: the folder with the database file is removed only
    // after the layer's connection object is gone.
    QTemporaryDir dir;
    DbConfig cfg;
    cfg.database = dir.filePath("bench.db");
    QString error;
    QElapsedTimer build;
    build.start();
    if (!ArchiveDatabase::create(cfg, &error)) {
        out << "SQLite archive: " << error << "\n";
        return false;
    }
    sqlite3 *db = nullptr;
    sqlite3_open(cfg.database.toUtf8().constData(), &db);
    // SQLite keeps functions and collations per connection, so this handle needs its own
    // registration before it writes to or queries the archive's tables.
    registerSqliteFolding(db, &error);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Doc_ver, Remarks) VALUES (?,?,?,?,?)",
                       -1, &ins, nullptr);
    for (qint64 i = 1; i <= rowCount; ++i) {
        const QByteArray name = docName(i).toUtf8();
        sqlite3_bind_int64(ins, 1, i);
        // Folder ids run from 1 to folders in turn: with 1000 folders, document 999 goes to folder
        // 1000 and document 1000 to folder 1. The value of folders must not be zero.
        sqlite3_bind_int(ins, 2, int(i % folders) + 1);
        // Bindings outlive sqlite3_reset, while name is freed at the end of each pass, so SQLite
        // has to take its own copy. The literal bound below lives for the whole program and needs
        // none.
        sqlite3_bind_text(ins, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 4, 0);
        sqlite3_bind_text(ins, 5, "bench", -1, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    for (int f = 1; f <= folders; ++f)
        sqlite3_exec(db, QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count) VALUES (%1, 0, 'F%1', %2)")
                             .arg(f).arg(rowCount / folders).toUtf8().constData(), nullptr, nullptr, nullptr);
    // ANALYZE follows the load so that the planner's statistics describe the full tables.
    sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
    out << QStringLiteral("SQLite: %1 documents in %2 folders built in %3 s\n").arg(rowCount).arg(folders).arg(build.elapsed() / 1000.0);

    // Preparing, stepping and finalizing all fall within the measured time. Text columns are
    // turned into QString, as a caller of the layer would receive them.
    auto raw = [&](const Query &q, qint64 *rows) {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, q.sql.toUtf8().constData(), -1, &st, nullptr);
        qint64 n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                if (sqlite3_column_type(st, i) == SQLITE_TEXT)
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
                else
                    sqlite3_column_int64(st, i);
            ++n;
        }
        sqlite3_finalize(st);
        *rows = n;
        return t.nsecsElapsed() / 1e6;
    };
    Tx11AdoConnection conn(cfg);
    conn.Open();
    // Half the folder count picks a folder in the middle: with the default sizes folder 500, which
    // holds documents 499, 1499 and so on, 1000 rows in all.
    timeLayer(conn, "SQLite", raw, folders / 2, repeats);
    conn.Close();
    sqlite3_close(db);
    return true;
}

bool benchPg(const QString &server, qint64 rowCount, int folders, int repeats)
{
    DbConfig cfg;
    cfg.engine = DbEngine::PostgreSQL;
    cfg.host = server.section(':', 0, 0);
    cfg.port = server.section(':', 1, 1).toInt();
    cfg.user = "postgres";
    // The process id keeps benchmarks running at the same time on one server from sharing a
    // database.
    cfg.database = QStringLiteral("tv_bench_%1").arg(QCoreApplication::applicationPid());
    QString error;
    QElapsedTimer build;
    build.start();
    if (!ArchiveDatabase::create(cfg, &error)) {
        out << "PostgreSQL archive: " << error << "\n";
        return false;
    }
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 user=postgres dbname=%3")
                                    .arg(cfg.host).arg(cfg.port).arg(cfg.database).toUtf8();
    PGconn *pg = PQconnectdb(conninfo.constData());
    // The setting belongs to this session and lets the unqualified table names here and in the raw
    // queries resolve to the tarvane schema.
    PQclear(PQexec(pg, "SET search_path = tarvane, pg_catalog, public"));
    // Indexes after the load, as a bulk import would do.
    PQclear(PQexec(pg, "DROP INDEX doc_store_k1, doc_store_k2, doc_store_kf1"));
    PQclear(PQexec(pg, "COPY doc_store (doc_id, folder_id, doc_name, doc_ver, remarks) FROM STDIN"));
    QByteArray chunk;
    for (qint64 i = 1; i <= rowCount; ++i) {
        // COPY's text format separates columns by tabs and rows by newlines, with backslash as the
        // escape. docName() produces none of these, so the name goes in unescaped.
        chunk += QStringLiteral("%1\t%2\t%3\t0\tbench\n").arg(i).arg(i % folders + 1).arg(docName(i)).toUtf8();
        // Rows are sent in pieces of just over 1 MiB (1 << 20 bytes), which bounds the buffer
        // whatever the row count; the remainder goes out after the loop.
        if (chunk.size() > 1 << 20) {
            PQputCopyData(pg, chunk.constData(), int(chunk.size()));
            chunk.clear();
        }
    }
    PQputCopyData(pg, chunk.constData(), int(chunk.size()));
    PQputCopyEnd(pg, nullptr);
    // The outcome of the COPY arrives only after the end marker and must be collected before the
    // connection takes the next command.
    PQclear(PQgetResult(pg));
    for (int f = 1; f <= folders; ++f)
        PQclear(PQexec(pg, QStringLiteral("INSERT INTO folders (folder_id, parent_id, caption, doc_count) VALUES (%1, 0, 'F%1', %2)")
                               .arg(f).arg(rowCount / folders).toUtf8().constData()));
    PQclear(PQexec(pg, "CREATE INDEX doc_store_k1 ON doc_store (doc_name)"));
    PQclear(PQexec(pg, "CREATE INDEX doc_store_k2 ON doc_store (folder_id, doc_id)"));
    // Under the "C" collation names sort by their bytes, so all folded names with one prefix lie
    // next to each other and can be read as one index range.
    PQclear(PQexec(pg, "CREATE INDEX doc_store_kf1 ON doc_store ((tarvane.fold(doc_name)) COLLATE \"C\")"));
    // VACUUM cannot run inside a transaction block, so it has its own call. Coming after the
    // indexes, ANALYZE also gathers statistics for the folded expression.
    PQclear(PQexec(pg, "VACUUM ANALYZE doc_store"));
    out << QStringLiteral("PostgreSQL: %1 documents in %2 folders built in %3 s\n").arg(rowCount).arg(folders).arg(build.elapsed() / 1000.0);
    // EXPLAIN plans the statement without running it and returns one text line per row. The folder
    // number 1 has no effect here, as the name prefix query does not use it.
    PGresult *plan = PQexec(pg, QStringLiteral("EXPLAIN %1").arg(queries(1)[1].sql).toUtf8().constData());
    for (int r = 0; r < PQntuples(plan); ++r)
        out << "  plan: " << QString::fromUtf8(PQgetvalue(plan, r, 0)) << "\n";
    PQclear(plan);

    // PQexec returns once the whole result is in client memory, so the time includes the transfer
    // of all rows as well as their conversion to QString.
    auto raw = [&](const Query &q, qint64 *rows) {
        QElapsedTimer t;
        t.start();
        PGresult *res = PQexec(pg, q.sql.toUtf8().constData());
        const int n = PQntuples(res);
        for (int r = 0; r < n; ++r)
            for (int i = 0; i < PQnfields(res); ++i)
                QString::fromUtf8(PQgetvalue(res, r, i));
        PQclear(res);
        *rows = n;
        return t.nsecsElapsed() / 1e6;
    };
    {
        // The scope ends the layer's connection before the drop below, and PQfinish ends the raw
        // one: PostgreSQL refuses to drop a database that still has sessions.
        Tx11AdoConnection conn(cfg);
        conn.Open();
        timeLayer(conn, "PostgreSQL", raw, folders / 2, repeats);
    }
    PQfinish(pg);
    ArchiveDatabase::drop(cfg, &error);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 rows = 1000000;
    int folders = 1000;
    QString engine = "both";
    QString pg = qEnvironmentVariable("TARVANE_TEST_PG");
    const QStringList args = app.arguments();
    // Options are read as pairs of name and value. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rows")
            rows = args[i + 1].toLongLong();
        else if (args[i] == "--folders")
            folders = args[i + 1].toInt();
        else if (args[i] == "--engine")
            engine = args[i + 1];
        else if (args[i] == "--pg")
            pg = args[i + 1];
    }
    const int repeats = 31;
    bool ok = true;
    // Each engine is left out only when the other is named, so "both" runs the two. The benchmark
    // call stands before && ok, so an earlier failure does not keep it from running.
    if (engine != "postgresql")
        ok = benchSqlite(rows, folders, repeats) && ok;
    if (engine != "sqlite") {
        // A missing server is reported but is not a failure; the exit code stays 0 if the SQLite
        // part succeeded.
        if (pg.isEmpty())
            out << "PostgreSQL skipped: no server (--pg or TARVANE_TEST_PG)\n";
        else
            ok = benchPg(pg, rows, folders, repeats) && ok;
    }
    return ok ? 0 : 1;
}
