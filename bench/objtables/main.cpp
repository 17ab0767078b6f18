// Object-table work on a fresh archive: importing rows, changing the type of a column of a filled
// table (a rebuild on SQLite, ALTER ... TYPE on PostgreSQL) and moving pictures into files.
// Run: bench_objtables [rows]  (PostgreSQL too when TARVANE_TEST_PG names a server).
#include "core/paths.h"
#include "data/dataset.h"
#include "db/archivedatabase.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"
#include "server/host/adminarchiveanswers.h"
#include "server/host/newarchive.h"
#include "server/host/serverprompt.h"
#include "server/objtables/objectrows.h"
#include "server/objtables/objecttablesql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Creates a throwaway archive per engine, fills one object table and times three steps on it, each
// with its own transaction and commit inside the measured time. The steps build on each other: the
// type change and the picture move work on the rows that the import wrote. The archive is dropped
// at the end, after its connection has closed.
void measure(const char *what, int rows, const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("  %-34s %8d rows %10.1f ms %10.0f rows/s\n", what, rows, ms, rows / (ms / 1000.0));
}

// Does the whole sequence for one engine. If the archive cannot be created it prints the reason
// and returns, so main goes on with the next engine.
void run(bool postgres, int rows, const QString &root)
{
    // The process id in the name keeps runs at the same time on one PostgreSQL server apart, and
    // each engine gets its own storage folder.
    const NewArchiveAnswers a = adminArchiveAnswers(
        QStringLiteral("benchobj%1").arg(QCoreApplication::applicationPid()),
        root + (postgres ? QStringLiteral("/store-pg") : QStringLiteral("/store-sqlite")), QStringLiteral("Bench-Pw1"),
        postgres, qEnvironmentVariable("TARVANE_TEST_PG"));
    DbConfig config;
    QString error;
    if (!CreateArchive(a, &config, &error)) {
        std::printf("cannot create the archive: %s\n", qPrintable(error));
        return;
    }
    ServerContext::setStoragePath(a.storagePath + u'/');
    {
        // Lives only in this block: PostgreSQL refuses to drop a database that still has
        // connections.
        Tx11AdoConnection conn(config);
        conn.Open();
        std::printf("%s\n", postgres ? "PostgreSQL" : "SQLite");
        using namespace ObjectTableSql;
        // Qty starts as text although it holds only digits, which gives the later change to
        // integer real values to convert.
        const QList<ObjectColumn> cols{{QStringLiteral("AutoNo"), AdoType::Integer}, {QStringLiteral("Name"), AdoType::VarChar, 50, true},
                                       {QStringLiteral("Qty"), AdoType::VarChar, 20}, {QStringLiteral("Note"), AdoType::VarChar, 400},
                                       {QStringLiteral("Photo"), AdoType::Blob}};
        // Qualified because the enclosing function is also called run.
        ObjectTableSql::run(conn, createStatements(QStringLiteral("Bench"), cols, conn.engine()));
        DataSet src;
        src.setFieldDefs({{QStringLiteral("Name"), FieldType::String, 50}, {QStringLiteral("Qty"), FieldType::String, 20},
                          {QStringLiteral("Note"), FieldType::String, 400}, {QStringLiteral("Photo"), FieldType::Blob}});
        src.createDataSet();
        const QByteArray picture(20000, 'p');
        // Every tenth row carries a picture of 20000 bytes, so 20000 rows hold 2000 pictures, 40
        // MB in all. AutoNo is not among the source fields.
        for (int i = 0; i < rows; ++i)
            src.appendRecord({QStringLiteral("name %1").arg(i), QString::number(i), QStringLiteral("a note of some length"),
                              i % 10 == 0 ? QVariant(picture) : QVariant()});
        // Built before the timer starts, so making the XML is not part of the import time.
        const QByteArray xml = src.toXml();
        QStringList written;
        measure("import (one transaction)", rows, [&] {
            conn.beginWrite();
            importRows(conn, QStringLiteral("Bench"), xml, false, 2, a.storagePath + u'/', nullptr, &written);
            conn.commit();
        });
        measure("column type change Qty -> integer", rows, [&] {
            TableChange ch;
            ch.design = {{QStringLiteral("Qty"), AdoType::Integer}};
            conn.beginWrite();
            applyChange(conn, QStringLiteral("Bench"), ch);
            conn.commit();
        });
        measure("pictures to files (1 in 10 rows)", rows, [&] {
            conn.beginWrite();
            moveImagesToFiles(conn, QStringLiteral("Bench"), a.storagePath + u'/', nullptr, &written);
            conn.commit();
        });
    }
    ArchiveDatabase::drop(config, &error);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Removed with its contents when main returns, so it is declared before the runs that keep
    // their storage in it.
    QTemporaryDir home;
    // Set before initProgPaths, so that the program's paths are worked out with the temporary
    // folder already in place.
    qputenv("TARVANE_HOME", home.path().toUtf8());
    initProgPaths(QStringLiteral("TarvaneServer"));
    setServerHeadless(true);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    run(false, rows, home.path());
    // The PostgreSQL run comes second and only when the variable names a server; SQLite needs
    // none.
    if (!qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
        run(true, rows, home.path());
    return 0;
}
