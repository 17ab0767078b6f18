// What the treatments' sort keys (db/sortkeys.h) cost their writers, on bench_lists' cached
// million-treatment archive (filled first when missing): single-row inserts and moves to
// another folder, a folder caption's and a type's rename (which rewrite every key holding the
// name) and the fill of every key, each with the keys and then without them (their triggers
// and indexes dropped). Everything runs in transactions rolled back: the archive stays as it was.
//
//   nice -n 5 build/release/bench/sortkeys/bench_sortkeys --sqlite --pg host:port [--cache DIR]
#include "db/sortkeys.h"
#include "db/tx11adoconnection.h"
#include "lists/millionarchive.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <functional>

namespace {

// Also the divisor that turns the time of the insert and move loops into milliseconds per row.
constexpr int kRows = 1000; // single-row writes per figure

struct Figures
{
    // insert and move are per row, while caption, type and fill are the time of one whole
    // statement.
    double insert = 0, move = 0, caption = 0, type = 0, fill = 0; // ms
    int captionRows = 0, typeRows = 0;
};

bool exec(QSqlQuery &q, const QString &sql)
{
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql.left(300)));
    return false;
}

// Once *ok is false the work is skipped, so after the first failure the later steps do nothing.
// Their times mean nothing then, and the caller must look at ok before using them.
double timed(const std::function<bool()> &work, bool *ok)
{
    QElapsedTimer t;
    t.start();
    *ok = *ok && work();
    return t.nsecsElapsed() / 1e6;
}

// One pass in a transaction rolled back at its end; without keys, their triggers and indexes go
// first (in the same transaction).
bool measure(Tx11AdoConnection &conn, bool withKeys, Figures *f)
{
    QSqlDatabase db = conn.database();
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    bool ok = true;
    if (!withKeys) {
        // Triggers go before the eight indexes. SQLite and PostgreSQL both undo a DROP on
        // rollback, so the next pass with keys finds them in place again.
        QStringList drops = sortKeysKept(conn.engine()).dropSql(conn.engine());
        for (int i = 1; i <= 8; ++i)
            drops << QStringLiteral("DROP INDEX Doc_TreatmentStore_SK%1").arg(i);
        for (const QString &sql : drops)
            ok = ok && exec(q, sql);
    }
    // New rows are numbered above the highest id: if that is 1000000, they get 1000001 to 1001000.
    // The move below finds them again through the same formula.
    const qint64 first = qRound64(conn.DMax(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id"), QString()).toDouble()) + 1;
    f->insert = timed([&] {
        QSqlQuery ins(db);
        // Prepared once for all rows, so parsing the statement is not paid for each row. The
        // values must be bound in the order of the question marks.
        ins.prepare(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, "
                                   "Folder_id, Treatment_Name, Init_Entity, State_ID, Status_date, Current_Assignment_Id) "
                                   "VALUES (?, ?, 0, 0, 101, ?, ?, 101, 101, 20260101, 0)"));
        for (int i = 0; i < kRows; ++i) {
            ins.addBindValue(first + i);
            ins.addBindValue(first + i);
            // Spreads the rows over 50 folders, 20 in each.
            ins.addBindValue(MillionArchive::FirstFolder + i % 50);
            ins.addBindValue(QStringLiteral("written %1").arg(i));
            if (!ins.exec()) {
                std::fprintf(stderr, "%s\n", qPrintable(ins.lastError().text()));
                return false;
            }
        }
        return true;
    }, &ok) / kRows;
    f->move = timed([&] {
        QSqlQuery up(db);
        up.prepare(QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = ?, Treat_type_Id = 102 WHERE Treatment_id = ?"));
        for (int i = 0; i < kRows; ++i) {
            // Moves each row to the next 50 folders: row 3 goes from FirstFolder + 3 to
            // FirstFolder + 53. The type changes in the same statement.
            up.addBindValue(MillionArchive::FirstFolder + 50 + i % 50);
            up.addBindValue(first + i);
            if (!up.exec()) {
                std::fprintf(stderr, "%s\n", qPrintable(up.lastError().text()));
                return false;
            }
        }
        return true;
    }, &ok) / kRows;
    // Counted outside the timing, and after the move: the 20 rows inserted into this folder have
    // left it by now, so the number covers only the archive's own rows.
    f->captionRows = conn.DCount(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Folder_id = %1").arg(MillionArchive::FirstFolder + 1));
    f->caption = timed([&] {
        return exec(q, QStringLiteral("UPDATE Folders SET Caption = 'renamed folder' WHERE Folder_id = %1").arg(MillionArchive::FirstFolder + 1));
    }, &ok);
    // The new rows carry type 102 since the move and are not in this count.
    f->typeRows = conn.DCount(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treat_type_Id = 101"));
    f->type = timed([&] { return exec(q, QStringLiteral("UPDATE Treat_type SET type_Name = 'renamed type' WHERE Type_ID = 101")); }, &ok);
    // Without the keys this step is left out and fill stays 0, which is why just one fill time is
    // printed.
    if (withKeys)
        f->fill = timed([&] { return exec(q, sortKeyFillSql(QStringLiteral("Doc_TreatmentStore"))); }, &ok);
    // Reached after a failed step too, since the steps record failure in ok instead of returning.
    // This takes back the written rows, the renames and the drops together.
    db.rollback();
    return ok;
}

// Handles one engine from archive to printed line: an empty pgHost means SQLite. Returns 1 when
// the archive, the connection or a measurement fails, and prints no figures then.
int runEngine(const QCommandLineParser &p, const QString &pgHost)
{
    MillionSizes z;
    if (p.isSet(QStringLiteral("docs")))
        z.documents = p.value(QStringLiteral("docs")).toInt();
    if (p.isSet(QStringLiteral("treatments")))
        z.treatments = p.value(QStringLiteral("treatments")).toInt();
    MillionArchive archive;
    if (!archive.prepare(MillionArchive::cacheFolder(p.value(QStringLiteral("cache"))), z, pgHost, false))
        return 1;
    Tx11AdoConnection conn(archive.config());
    if (!conn.Open()) {
        std::fprintf(stderr, "%s\n", qPrintable(conn.ErrorMessage()));
        return 1;
    }
    const char *engine = pgHost.isEmpty() ? "SQLite" : "PostgreSQL";
    Figures with, without;
    // Alternating, twice each: the second of each counts (the first warms the caches).
    for (int round = 0; round < 2; ++round)
        if (!measure(conn, true, &with) || !measure(conn, false, &without))
            return 1;
    std::printf("%-10s  insert %.2f / %.2f ms a row  move %.2f / %.2f ms a row  caption rename (%d rows) %.0f / %.1f ms  "
                "type rename (%d rows) %.0f / %.1f ms  fill %.0f ms  (with keys / without)\n",
                engine, with.insert, without.insert, with.move, without.move, with.captionRows, with.caption, without.caption,
                with.typeRows, with.type, without.type, with.fill);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tarvane.*.info=false"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("The write cost of the treatments' sort keys at a million."));
    p.addHelpOption();
    p.addOptions({{QStringLiteral("sqlite"), QStringLiteral("run SQLite")},
                  {QStringLiteral("pg"), QStringLiteral("PostgreSQL host:port"), QStringLiteral("hp")},
                  {QStringLiteral("cache"), QStringLiteral("bench_lists' cache folder"), QStringLiteral("dir")},
                  {QStringLiteral("docs"), QStringLiteral("documents (default a million)"), QStringLiteral("n")},
                  {QStringLiteral("treatments"), QStringLiteral("treatments (default a million)"), QStringLiteral("n")}});
    p.process(app);
    int rc = 0;
    // SQLite also runs when neither engine is named; naming both runs both, SQLite first.
    if (p.isSet(QStringLiteral("sqlite")) || !p.isSet(QStringLiteral("pg")))
        rc |= runEngine(p, QString());
    if (p.isSet(QStringLiteral("pg")))
        rc |= runEngine(p, p.value(QStringLiteral("pg")));
    return rc;
}
