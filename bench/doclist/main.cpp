// Opening the archive window's document list with custom-field columns through the server: an
// in-process application server on a fresh archive of 100,000 documents with three custom-field
// values each, and a logged-in client that calls AddCalssFieldsEncrToDocListView and fetches
// the provider "DocList1" (Provider_Open), then reads the packet into a dataset, as the archive
// window does. Two lists are timed: a folder of 1,000 documents in an archive of 100 such
// folders, and one folder holding all 100,000 documents.
// Usage: bench_doclist [--docs 100000] [--runs 5] [--pg host:port]
#include "appserver/appserver.h"
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "core/paths.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "db/archivedatabase.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"
#include "server/frame/tdocadmin.h"
#include "server/host/docadminservices.h"
#include "server/host/adminarchiveanswers.h"
#include "server/host/newarchive.h"
#include "server/host/serverprompt.h"
#include "server/security/securityservices.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("Bench-Pw1");

bool fill(Tx11AdoConnection &conn, int docs, int folders)
{
    // Numbers 1..docs from a recursive query, so both engines fill the tables in a few statements.
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                                .arg(docs);
    const QString folderOf = QStringLiteral("(1000 + (i - 1) % %1)").arg(folders);
    QStringList script{
        QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, Folder_Code) "
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "SELECT 999 + i, 1, 'F' || i, 0, 'M' || i, 0, 2, '1' || i FROM n")
            .arg(folders),
        QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) SELECT 2, Folder_id, 0 FROM Folders "
                       "WHERE Folder_id >= 1000"),
        QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, Owner_USer_ID, "
                       "Remarks) %1 SELECT i, 0, 'document ' || i || '.pdf', %2, 1, 0, 2, 'remark ' || i FROM n")
            .arg(numbers, folderOf),
        QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size, Date_in) "
                       "%1 SELECT %2, i, 0, 2, 1000 + i, 20260101 FROM n")
            .arg(numbers, folderOf),
    };
    for (const int field : {1, 3, 6})
        script << QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                 "%1 SELECT i, %2, 0, %3, 'value %3-' || i FROM n")
                      .arg(numbers, folderOf)
                      .arg(field);
    script << QStringLiteral("ANALYZE");
    for (const QString &s : script)
        if (!conn.Exec(s)) {
            std::fprintf(stderr, "%s\n", qPrintable(conn.ErrorMessage()));
            return false;
        }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("docs"), QStringLiteral("documents"), QStringLiteral("n"), QStringLiteral("100000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("runs per list"), QStringLiteral("n"), QStringLiteral("5")});
    p.addOption({QStringLiteral("pg"), QStringLiteral("PostgreSQL host:port (default: SQLite)"), QStringLiteral("hp")});
    p.process(app);
    const int docs = p.value(QStringLiteral("docs")).toInt();
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());
    QLoggingCategory::setFilterRules(QStringLiteral("tarvane.*.info=false"));

    QTemporaryDir home;
    qputenv("TARVANE_HOME", home.path().toUtf8());
    InitProgPaths(QStringLiteral("TarvaneServer"));
    setServerHeadless(true);

    const QString archiveName = QStringLiteral("benchdoclist%1").arg(QCoreApplication::applicationPid());
    const NewArchiveAnswers a =
        adminArchiveAnswers(archiveName, home.filePath(QStringLiteral("store/") + archiveName), kPassword,
                            p.isSet(QStringLiteral("pg")), p.value(QStringLiteral("pg")));
    DbConfig config;
    QString error;
    if (!CreateArchive(a, &config, &error)) {
        std::fprintf(stderr, "archive: %s\n", qPrintable(error));
        return 1;
    }
    struct Drop
    {
        DbConfig c;
        ~Drop()
        {
            QString e;
            ArchiveDatabase::drop(c, &e);
        }
    } drop{config};

    QElapsedTimer t;
    t.start();
    {
        Tx11AdoConnection conn(config);
        if (!conn.Open() || !fill(conn, docs, 100))
            return 1;
    }
    std::printf("engine %s, %d documents, 3 custom-field values each; filled in %.1f s\n",
                a.engine == ArchiveEngine::PostgreSQL ? "PostgreSQL" : "SQLite", docs, t.elapsed() / 1000.0);

    ServiceRegistry registry;
    RegisterDocAdminServices(registry);
    RegisterSecurityServices(registry);
    AppServerSettings settings;
    settings.address = QHostAddress::LocalHost;
    settings.tcpPort = 0;
    settings.httpEnabled = false;
    settings.tempDir = home.path();
    AppServer server(registry, settings);
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    ServerContext::setArchive(config);
    ServerContext::setStoragePath(a.storagePath);
    server.setReady(true);

    RpcClient client;
    ClientSettings cs;
    cs.port = server.tcpPort();
    cs.ioTimeoutMs = 600000;
    if (!client.connectToServer(cs, &error)
        || !client.call(QStringLiteral("TUserSecurity.Login_User"),
                        {Value::string(ScrambleUrl(a.userName)), Value::string(ScrambleUrl(kPassword))})
                .result.toBool()) {
        std::fprintf(stderr, "login failed %s\n", qPrintable(error));
        return 1;
    }

    // One list: the two calls of the archive window and the packet read into a dataset.
    auto openList = [&](const QString &where, int *rows, qint64 *bytes) {
        QElapsedTimer w;
        w.start();
        const CallResult set = client.call(QStringLiteral("TdocAdmin.AddCalssFieldsEncrToDocListView"),
                                           {Value::string(QStringLiteral("1|3|6")), Value::string(ScrambleUrl(where)), Value()});
        const qint64 tSet = w.nsecsElapsed();
        const CallResult open = client.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("DocList1"))});
        const qint64 tOpen = w.nsecsElapsed();
        if (!set.ok() || !set.result.toBool() || !open.ok()) {
            std::fprintf(stderr, "list failed: %s\n", qPrintable(open.error.message));
            return -1.0;
        }
        DataSet ds;
        ds.loadFromPacket(open.result.toBytes());
        *rows = ds.recordCount();
        *bytes = open.result.toBytes().size();
        const qint64 tAll = w.nsecsElapsed();
        std::printf("  query+packet %.1f ms, transfer %.1f ms, dataset %.1f ms\n", tSet / 1e6, (tOpen - tSet) / 1e6,
                    (tAll - tOpen) / 1e6);
        return tAll / 1e6;
    };

    struct Case
    {
        const char *name;
        QString where;
    };
    const QList<Case> cases{
        {"folder of 1/100 of the archive", QStringLiteral(" (Doc_Store.Folder_id = 1042) ")},
        {"whole archive in one list", QStringLiteral(" (Doc_Store.Folder_id >= 1000) ")},
    };
    // For comparison: the same lists without custom-field columns (provider "DocList").
    for (const Case &c : cases) {
        QElapsedTimer w;
        w.start();
        client.call(QStringLiteral("TdocAdmin.SetProviderEncrParams"),
                    {Value::string(QStringLiteral("DocList")), Value::string(ScrambleUrl(c.where))});
        const CallResult open = client.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("DocList"))});
        DataSet ds;
        ds.loadFromPacket(open.result.toBytes());
        std::printf("%-34s rows %7d  without custom columns: %8.1f ms\n", c.name, ds.recordCount(), w.nsecsElapsed() / 1e6);
    }
    for (const Case &c : cases) {
        std::vector<double> ms;
        int rows = 0;
        qint64 bytes = 0;
        for (int i = 0; i < runs; ++i) {
            const double v = openList(c.where, &rows, &bytes);
            if (v < 0)
                return 1;
            ms.push_back(v);
        }
        std::printf("%-34s rows %7d  packet %6.1f MiB  median %8.1f ms  best %8.1f ms\n", c.name, rows, bytes / 1048576.0,
                    median(ms), *std::min_element(ms.begin(), ms.end()));
    }
    server.stop();
    return 0;
}
