// Cost of checking a client statement's program on SQLite (SqliteProgramReads) beside the
// statement itself: for a few statements of the kinds clients send often (a list page, a
// lookup, a count, a version history, a list with many lookups), the check alone, the whole
// client statement (checked, run and read) and the server's own run of the same text.
//
//   bench_clientsql [--rows N] [--repeats R]
#include "db/archivedatabase.h"
#include "db/clientsql.h"
#include "db/clientsqlpolicy.h"
#include "db/sqliteprogramreads.h"
#include "db/tx11adoconnection.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QTextStream out(stdout);

// Authorizer callback that permits each action without looking at its arguments, so the check-only
// figure carries no cost of real permission decisions.
int allowAll(void *, int, const char *, const char *, const char *, const char *) { return SQLITE_OK; }

// Mean wall time of one run in microseconds, the first run included. repeats must be positive,
// since it divides the total: 2000 runs in 50,000,000 ns give 25.0.
template<typename F>
double microseconds(int repeats, F &&run)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < repeats; ++i)
        run(i);
    return double(t.nsecsElapsed()) / 1000.0 / repeats;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = args.contains("--rows") ? args.value(args.indexOf("--rows") + 1).toInt() : 20000;
    const int repeats = args.contains("--repeats") ? args.value(args.indexOf("--repeats") + 1).toInt() : 2000;

    // Declared before the connection and so destroyed after it: the database file is closed before
    // its folder is removed.
    QTemporaryDir dir;
    DbConfig cfg;
    cfg.database = dir.filePath("bench.db");
    QString error;
    if (!ArchiveDatabase::create(cfg, &error)) {
        out << "SQLite archive: " << error << "\n";
        return 1;
    }
    Tx11AdoConnection c(cfg);
    if (!c.Open())
        return 1;
    // One transaction holds the whole fill; outside one, SQLite would commit every insert
    // separately, which dominates the fill time at 20,000 rows.
    c.beginWrite();
    for (int i = 1; i <= rows; ++i) {
        // The folder is i % 50 + 1, so documents spread evenly over folders 1 to 50. Folder 7 gets
        // documents 6, 56, 106 and so on, 400 of the default 20,000, enough to fill the Limit 50
        // of the list statements. Document 1234, used by the lookup and the history, exists from
        // 1234 rows up.
        c.execBound("INSERT INTO Doc_Store (Doc_id, Folder_id, Doc_name, Doc_ver, Remarks) VALUES (?, ?, ?, 0, 'bench')",
                    {i, i % 50 + 1, QStringLiteral("Document %1.pdf").arg(i)});
        // Doc_map is the document number as 32 hexadecimal digits padded with zeros, so it differs
        // for every document: 255 ends in ff after thirty zeros.
        c.execBound("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, Doc_map, Doc_size) VALUES (?, ?, 0, ?, 100)",
                    {i % 50 + 1, i, QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))});
    }
    c.commit();

    QString chain = "Select d.Doc_id, d.Doc_name From Doc_Store d";
    // arg() replaces both %1 of the piece, giving the aliases c1 to c12. The aliases must differ
    // because the same table is joined twelve times.
    for (int i = 1; i <= 12; ++i)
        chain += QStringLiteral(" Left Join Classes c%1 On (c%1.Class_id = d.Class_id)").arg(i);
    chain += " Where d.Folder_id = 7 Order By d.Doc_id Limit 50";
    const struct { const char *title; QString sql; } statements[] = {
        {"list page", "Select Doc_id, Doc_name, Doc_ver, Locked, Status_id, Class_id, Remarks From Doc_Store "
                      "Where Folder_id = 7 Order By Doc_id Limit 50"},
        {"lookup", "Select Doc_name From Doc_Store Where Doc_id = 1234"},
        {"count", "Select Count (*) As The_Total_Count From Doc_Store Where Folder_id = 7"},
        {"history", "Select Doc_id, Doc_ver, Doc_size, Date_in From Doc_Ver Where Doc_id = 1234"},
        {"12 lookups", chain},
    };
    ClientSqlPolicy policy("bench");
    sqlite3 *h = sqliteHandleOf(c.database());
    SqliteProgramReads check;
    for (const auto &s : statements) {
        const double checkOnly = microseconds(repeats, [&](int) { check.refusal(h, s.sql, policy, allowAll); });
        // SQLite keeps one authorizer per connection, not per statement. It is cleared here so
        // that the check-only pass leaves nothing behind that would slow the two timings below.
        sqlite3_set_authorizer(h, nullptr, nullptr);
        const double client = microseconds(repeats, [&](int) {
            auto q = c.openAsClient(s.sql, policy);
            // SQLite produces rows as they are stepped through, so the result is read to its end
            // to count the full cost. A null q ends the loop at once.
            while (q && q->next()) {
            }
        });
        const double server = microseconds(repeats, [&](int) {
            auto q = c.OpenRecordSet(s.sql);
            while (q && q->next()) {
            }
        });
        out << QStringLiteral("%1  check %2 us  client statement %3 us  server's own %4 us\n")
                   .arg(QString::fromLatin1(s.title), -11).arg(checkOnly, 7, 'f', 1).arg(client, 8, 'f', 1).arg(server, 8, 'f', 1);
    }
    return 0;
}
