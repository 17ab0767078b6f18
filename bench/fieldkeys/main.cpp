// The write cost of the custom-field sort keys (db/fieldsortkeys.h), of their counts per field
// and of the folders' document counts (db/foldercounts.h) at the size of the list benchmark's archive: for the
// keys and their counts a value inserted, changed and deleted, a document inserted and deleted; for the counts
// a document and its versions inserted, a new version, a move and the deletes; each as single
// statements, with the triggers and then without them, in one transaction that is rolled back
// (the cached archive stays as it was). Also prints how long each fill of the whole archive
// takes (the step an existing archive runs once at its upgrade).
//
//   bench_fieldkeys [--sqlite] [--pg host:port] [--cache DIR] [--docs N] [--treatments N] [--ops N]
#include "db/boundsql.h"
#include "db/fieldsortkeys.h"
#include "db/foldercounts.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "lists/millionarchive.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>
#include <functional>

namespace {

struct Operation
{
    const char *name;
    QString sql;
    std::function<QVariantList(int)> values;
};

// Microseconds per statement of each operation, run ops times.
QList<double> timeOperations(Tx11AdoConnection &conn, const QList<Operation> &operations, int ops)
{
    QList<double> out;
    for (const Operation &op : operations) {
        BoundSql::Prepared statement(conn, op.sql);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < ops; ++i)
            statement.run(op.values(i));
        out << t.nsecsElapsed() / 1000.0 / ops;
    }
    return out;
}

int measure(const QCommandLineParser &p, bool postgres)
{
    MillionSizes z;
    z.documents = p.value(QStringLiteral("docs")).toInt();
    z.treatments = p.value(QStringLiteral("treatments")).toInt();
    MillionArchive archive;
    QString pgHost = p.value(QStringLiteral("pg"));
    if (postgres && pgHost.isEmpty())
        pgHost = qEnvironmentVariable("TARVANE_TEST_PG");
    QElapsedTimer prepared;
    prepared.start();
    if (!archive.prepare(MillionArchive::cacheFolder(p.value(QStringLiteral("cache"))), z, postgres ? pgHost : QString(), false))
        return 1;
    const char *engine = postgres ? "PostgreSQL" : "SQLite";
    std::printf("%s: archive opened and brought to this build's schema in %.1f s\n", engine, prepared.elapsed() / 1000.0);
    Tx11AdoConnection conn(archive.config());
    if (!conn.Open()) {
        std::fprintf(stderr, "database: %s\n", qPrintable(conn.ErrorMessage()));
        return 1;
    }
    const int ops = std::max(1, p.value(QStringLiteral("ops")).toInt());
    const int docs = z.documents;
    // Documents spread over the archive; a field of its own, so the values are new ones.
    const auto doc = [docs](int i) { return int((qint64(i) * 7919) % docs) + 1; };
    constexpr int kField = 9001;
    const QList<Operation> operations{
        {"value insert", QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                        "VALUES (?, 0, 0, %1, ?)").arg(kField),
         [&](int i) { return QVariantList{doc(i), QStringLiteral("value %1").arg(i % 97)}; }},
        {"value update", QStringLiteral("UPDATE VelmoraInfo SET Field_data = ? WHERE Doc_id = ? AND Folder_ID = 0 AND "
                                        "Treatment_id = 0 AND Field_id = %1").arg(kField),
         [&](int i) { return QVariantList{QStringLiteral("other %1").arg(i % 89), doc(i)}; }},
        {"value delete", QStringLiteral("DELETE FROM VelmoraInfo WHERE Doc_id = ? AND Folder_ID = 0 AND Treatment_id = 0 AND "
                                        "Field_id = %1").arg(kField),
         [&](int i) { return QVariantList{doc(i)}; }},
        {"document insert", QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, "
                                           "Doc_ver, Owner_USer_ID) VALUES (?, 0, ?, %1, 1, 0, 2)").arg(MillionArchive::FirstFolder),
         [&](int i) { return QVariantList{docs + 1 + i, QStringLiteral("new %1").arg(i)}; }},
        {"document delete", QStringLiteral("DELETE FROM Doc_Store WHERE Doc_id = ?"),
         [&](int i) { return QVariantList{docs + 1 + i}; }},
    };
    // A new document at a time (beyond the archive's), with its first version, a second one,
    // moved to the next folder with its versions, and deleted.
    const auto added = [docs](int i) { return QVariantList{docs + 1 + i}; };
    const int folder = MillionArchive::FirstFolder;
    const QList<Operation> counted{
        {"document insert", QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, "
                                           "Doc_ver, Owner_USer_ID) VALUES (?, 0, ?, %1, 1, 1, 2)").arg(folder),
         [&](int i) { return QVariantList{docs + 1 + i, QStringLiteral("new %1").arg(i)}; }},
        {"version insert", QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id) VALUES (%1, ?, 1, 2)").arg(folder),
         added},
        {"2nd version", QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id) VALUES (%1, ?, 2, 2)").arg(folder),
         added},
        {"version set", QStringLiteral("UPDATE Doc_Store SET Doc_ver = 2 WHERE Doc_id = ?"), added},
        {"document move", QStringLiteral("UPDATE Doc_Store SET Folder_id = %1 WHERE Doc_id = ?").arg(folder + 1), added},
        {"versions move", QStringLiteral("UPDATE Doc_Ver SET Folder_ID = %1 WHERE Doc_id = ?").arg(folder + 1), added},
        {"versions delete", QStringLiteral("DELETE FROM Doc_Ver WHERE Doc_id = ?"), added},
        {"document delete", QStringLiteral("DELETE FROM Doc_Store WHERE Doc_id = ?"), added},
    };
    const auto print = [&](const char *what, const QList<Operation> &done, const QList<double> &with, const QList<double> &without,
                           double fillMs) {
        std::printf("%s, %d documents, %d statements each (one transaction, rolled back):\n", engine, docs, ops);
        std::printf("  %-16s %12s %12s %8s\n", "statement", "with us", "without us", "ratio");
        for (qsizetype i = 0; i < done.size(); ++i)
            std::printf("  %-16s %12.1f %12.1f %8.2f\n", done[i].name, with[i], without[i],
                        without[i] > 0 ? with[i] / without[i] : 0.0);
        std::printf("  %s of the whole archive filled in %.1f s\n", what, fillMs / 1000.0);
    };
    // Each with its triggers, then without; the fill last.
    const auto run = [&](const QList<Operation> &done, const ArchiveTriggers::Kept &kept, const char *what) {
        QList<double> with, without;
        double fillMs = 0;
        {
            WriteTransaction tx(conn); // never committed: rolled back at the end of the scope
            timeOperations(conn, done, std::min(ops, 200)); // warm the pages the statements read
            with = timeOperations(conn, done, ops);
            BoundSql::runScript(conn, kept.dropSql(conn.engine()));
            without = timeOperations(conn, done, ops);
            QElapsedTimer t;
            t.start();
            kept.fill(conn);
            fillMs = t.elapsed();
        }
        print(what, done, with, without, fillMs);
    };
    run(operations, fieldSortKeysKept(conn.engine()), "the keys");
    run(operations, FolderCounts::fieldKeysKept(conn.engine()), "the key counts");
    run(counted, FolderCounts::documentsKept(conn.engine()), "the document counts");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tarvane.*.info=false"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("The write cost of the custom-field sort keys and the folders' document counts on the list "
                                                 "benchmark's archive."));
    p.addHelpOption();
    p.addOption({QStringLiteral("sqlite"), QStringLiteral("run SQLite (default unless --pg alone)")});
    p.addOption({QStringLiteral("pg"), QStringLiteral("PostgreSQL server"), QStringLiteral("host:port")});
    p.addOption({QStringLiteral("cache"), QStringLiteral("the archives' cache folder"), QStringLiteral("dir")});
    p.addOption({QStringLiteral("docs"), QStringLiteral("documents"), QStringLiteral("n"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("treatments"), QStringLiteral("treatments"), QStringLiteral("n"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("ops"), QStringLiteral("statements per operation"), QStringLiteral("n"), QStringLiteral("2000")});
    p.process(app);
    int rc = 0;
    if (p.isSet(QStringLiteral("sqlite")) || !p.isSet(QStringLiteral("pg")))
        rc |= measure(p, false);
    if (p.isSet(QStringLiteral("pg")))
        rc |= measure(p, true);
    return rc;
}
