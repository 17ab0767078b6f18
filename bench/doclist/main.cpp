// Opening the archive window's document list with custom-field columns through the server: an
// in-process application server on a fresh archive of documents with three custom-field values
// each, and a logged-in client that calls AddCalssFieldsEncrToDocListView and opens the provider
// "DocList1" in packets (Provider_OpenPaged), as the archive window's dataset does. Timed: the
// first page of a folder of 1/100 of the archive and of the whole archive, the first page of
// the whole archive sorted by a column (a header click), and reading the whole archive to its
// end into one dataset; the peak memory of the process (server and client
// together) is printed before that read and for the read alone.
// Usage: bench_doclist [--docs 1000000] [--folders 100] [--runs 5] [--pg host:port] [--keep]
// (--keep leaves the archive in place and prints its database, to study the plans.)
#include "appserver/appserver.h"
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/rpcprovider.h"
#include "common/servedarchive.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "data/dataseterror.h"
#include "db/tx11adoconnection.h"
#include "server/frame/tdocadmin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

bool fill(Tx11AdoConnection &conn, int docs, int folders)
{
    const QString numbers = numbersUpTo(docs);
    const QString folderOf = QStringLiteral("(1000 + (i - 1) % %1)").arg(folders);
    QStringList script = foldersScript(folders) + documentsScript(docs, folderOf);
    for (const int field : {1, 3, 6})
        script << QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                 "%1 SELECT i, %2, 0, %3, 'value %3-' || i FROM n")
                      .arg(numbers, folderOf)
                      .arg(field);
    return runScript(conn, script);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("docs"), QStringLiteral("documents"), QStringLiteral("n"), QStringLiteral("100000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("runs per list"), QStringLiteral("n"), QStringLiteral("5")});
    p.addOption({QStringLiteral("folders"), QStringLiteral("folders"), QStringLiteral("n"), QStringLiteral("100")});
    ServedArchive::addEngineOption(p);
    p.addOption({QStringLiteral("keep"), QStringLiteral("keep the archive")});
    p.addOption({QStringLiteral("no-read"), QStringLiteral("skip reading the whole archive to its end")});
    p.process(app);
    const int docs = p.value(QStringLiteral("docs")).toInt();
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());
    const int folders = std::max(1, p.value(QStringLiteral("folders")).toInt());

    ServedArchive archive;
    if (!archive.create(p, QStringLiteral("benchdoclist"), p.isSet(QStringLiteral("keep"))))
        return 1;
    double seconds = 0;
    if (!archive.fill([&](Tx11AdoConnection &conn) { return fill(conn, docs, folders); }, &seconds))
        return 1;
    std::printf("engine %s, %d documents in %d folders, 3 custom-field values each; filled in %.1f s\n",
                archive.engineName(), docs, folders, seconds);
    if (!archive.serve())
        return 1;
    RpcClient &client = archive.client();

    RpcProvider provider(client);
    // One list: the two calls of the archive window and its first packet read into a dataset.
    auto openList = [&](DataSet &ds, const QString &where) {
        QElapsedTimer w;
        w.start();
        const CallResult set = client.call(QStringLiteral("TdocAdmin.AddCalssFieldsEncrToDocListView"),
                                           {Value::string(QStringLiteral("1|3|6")), Value::string(scrambleUrl(where)), Value()});
        if (!set.ok() || !set.result.toBool()) {
            std::fprintf(stderr, "list failed: %s\n", qPrintable(set.error.message));
            return -1.0;
        }
        const qint64 tSet = w.nsecsElapsed();
        ds.close();
        ds.setRemoteServer(&provider);
        ds.setProviderName(QStringLiteral("DocList1"));
        try {
            ds.open();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "list failed: %s\n", e.what());
            return -1.0;
        }
        const qint64 tAll = w.nsecsElapsed();
        std::printf("  set %.1f ms, first packet %.1f ms\n", tSet / 1e6, (tAll - tSet) / 1e6);
        return tAll / 1e6;
    };

    struct Case
    {
        const char *name;
        QString where;
    };
    const QList<Case> cases{
        {"folder of 1/folders of the archive", QStringLiteral(" (Doc_Store.Folder_id = %1) ").arg(1000 + folders / 2)},
        {"whole archive in one list", QStringLiteral(" (Doc_Store.Folder_id >= 1000) ")},
    };
    for (const Case &c : cases) {
        std::vector<double> ms;
        int rows = 0, count = 0;
        for (int i = 0; i < runs; ++i) {
            DataSet ds;
            const double v = openList(ds, c.where);
            if (v < 0)
                return 1;
            ms.push_back(v);
            rows = ds.rowCount();
            if (i == 0)
                count = ds.recordCount();
        }
        std::printf("%-36s first page %6d of %7d rows  median %8.1f ms  best %8.1f ms\n", c.name, rows, count,
                    median(ms), best(ms));
    }
    // The whole archive sorted by a column, as a header click asks the server: the time from
    // the click to the first page in that order.
    const QList<std::pair<const char *, QString>> sorts{
        {"by name", QStringLiteral("Doc_name")},
        {"by name, descending", QStringLiteral("Doc_name DESC")},
        {"by folder", QStringLiteral("Folder_id")},
        {"by folder caption", QStringLiteral("Caption")},
        {"by folder caption, descending", QStringLiteral("Caption DESC")},
        {"by a custom column", QStringLiteral("City")},
        {"by a custom column, descending", QStringLiteral("City DESC")},
        {"by size", QStringLiteral("Doc_size")},
        {"by version's user", QStringLiteral("User_name")},
        {"by locking user", QStringLiteral("lockUserName")},
        {"by class", QStringLiteral("Class_name")},
        {"by state", QStringLiteral("State")},
    };
    for (const auto &[name, order] : sorts) {
        std::vector<double> ms, nextMs;
        QString first;
        for (int i = 0; i < runs; ++i) {
            DataSet ds;
            if (openList(ds, cases.last().where) < 0)
                return 1;
            const QStringList words = order.split(u' ');
            ds.addIndex(QStringLiteral("bench"), words.front(), words.size() > 1 ? quint8(IndexDef::Descending) : quint8(0));
            QElapsedTimer w;
            w.start();
            try {
                ds.setIndexName(QStringLiteral("bench"));
            } catch (const std::exception &e) {
                std::printf("whole archive sorted %-22s failed after %.1f ms: %s\n", name, w.nsecsElapsed() / 1e6, e.what());
                break;
            }
            ms.push_back(w.nsecsElapsed() / 1e6);
            ds.first();
            first = ds.fieldByName(words.front())->asString();
            // The next page in that order, as the view scrolls.
            w.restart();
            ds.fetchMore();
            nextMs.push_back(w.nsecsElapsed() / 1e6);
        }
        if (ms.empty())
            continue;
        std::printf("whole archive sorted %-30s first page median %8.1f ms  best %8.1f ms  next page median %8.1f ms  "
                    "(first value \"%s\")\n",
                    name, median(ms), best(ms), median(nextMs), qPrintable(first));
    }
    // Before the read to the end: the peak of the lists above, the spooled sorts among them.
    std::printf("peak memory of server and client after the sorted lists %.0f MiB\n", peakMiB());
    if (!p.isSet(QStringLiteral("no-read"))) {
        // The whole archive read to its end, packet after packet, into one dataset.
        resetPeak();
        DataSet ds;
        const double first = openList(ds, cases.last().where);
        if (first < 0)
            return 1;
        QElapsedTimer w;
        w.start();
        ds.fetchAll();
        std::printf("whole archive read to the end: %d rows in %.1f s (first page %.1f ms); dataset %.0f MiB; "
                    "peak memory of server and client together during the read %.0f MiB\n",
                    ds.rowCount(), w.elapsed() / 1000.0, first, ds.memoryUsed() / 1048576.0, peakMiB());
    }
    archive.server().stop();
    return 0;
}
