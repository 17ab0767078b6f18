// Opening a folder in the treatment browser through the server: an in-process application
// server on a fresh archive of treatments (with their type, entities and state names and two
// custom-field values each), and a logged-in client that makes the browser's calls: the list's
// condition for the folder (SetProviderEncrParams "TreatmentList", or
// AddCalssFieldsEncrToTreatmentListView for "TreatmentList1" with custom columns), the first
// packet (Provider_OpenPaged) and the row count of the status bar. Timed per list: a folder of
// --per-folder treatments without and with the two custom columns, and the same folder with
// "Show Assigned to me".
// Usage: bench_trbrowser [--treatments 100000] [--per-folder 10000] [--runs 5] [--pg host:port]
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

bool fill(Tx11AdoConnection &conn, int treatments, int perFolder)
{
    const QString numbers = numbersUpTo(treatments);
    const int folders = std::max(1, (treatments + perFolder - 1) / perFolder);
    const QString folderOf = QStringLiteral("(1000 + (i - 1) / %1)").arg(perFolder);
    QStringList script = foldersScript(folders);
    script += {
        QStringLiteral("INSERT INTO Treat_type (Type_ID, type_Name) VALUES (101, 'Letter'), (102, 'Memo')"),
        QStringLiteral("INSERT INTO Treat_Entity (Entity_ID, Entity_Name) VALUES (101, 'Ministry'), (102, 'Branch'), (103, 'Office')"),
        QStringLiteral("INSERT INTO States (state_ID, State_name) VALUES (101, 'Received'), (102, 'Closed')"),
        QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, Folder_id, "
                       "treatment_Serial, Treatment_Name, Init_Entity, Receipt_Entity, From_Entity, To_Entity, Status_date, "
                       "Status_id, State, State_ID, Locked, User_id, Owner_USer_ID, Current_Assignment_Id, Remarks) "
                       "%1 SELECT i, i, 0, 0, 101 + i % 2, %2, 'S-' || i, 'treatment ' || i, 101, 102, 103, 101, 20260101 + i % 28, "
                       "0, 'Received', 101 + i % 2, 0, 2, 2, 0, 'remark ' || i FROM n")
            .arg(numbers, folderOf),
    };
    // Every tenth treatment is assigned to user 2 among others.
    script << QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Treatment_id, Assigned_to_IDS) "
                             "%1 SELECT i, i, '5,2' FROM n WHERE i % 10 = 0")
                  .arg(numbers)
           << QStringLiteral("UPDATE Doc_TreatmentStore SET Current_Assignment_Id = CAST(Treatment_id AS INTEGER) "
                             "WHERE CAST(Treatment_id AS INTEGER) % 10 = 0");
    for (const int field : {1, 3})
        script << QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                 "%1 SELECT 0, 0, i, %2, 'value %2-' || i FROM n")
                      .arg(numbers)
                      .arg(field);
    return runScript(conn, script);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("treatments"), QStringLiteral("treatments"), QStringLiteral("n"), QStringLiteral("100000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("runs per list"), QStringLiteral("n"), QStringLiteral("5")});
    p.addOption({QStringLiteral("per-folder"), QStringLiteral("treatments per folder"), QStringLiteral("n"), QStringLiteral("10000")});
    ServedArchive::addEngineOption(p);
    p.process(app);
    const int treatments = p.value(QStringLiteral("treatments")).toInt();
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());
    const int perFolder = std::max(1, p.value(QStringLiteral("per-folder")).toInt());

    ServedArchive archive;
    if (!archive.create(p, QStringLiteral("benchtrbrowser")))
        return 1;
    double seconds = 0;
    if (!archive.fill([&](Tx11AdoConnection &conn) { return fill(conn, treatments, perFolder); }, &seconds))
        return 1;
    std::printf("engine %s, %d treatments, %d per folder, 2 custom-field values each; filled in %.1f s\n",
                archive.engineName(), treatments, perFolder, seconds);
    if (!archive.serve())
        return 1;
    RpcClient &client = archive.client();

    RpcProvider provider(client);
    // One opening of the folder as the browser makes it: the condition, the first packet and
    // the row count of the status bar.
    double lastOpenMs = 0;
    auto openList = [&](DataSet &ds, const QString &where, bool custom) {
        QElapsedTimer w;
        w.start();
        const CallResult set = custom
            ? client.call(QStringLiteral("TdocAdmin.AddCalssFieldsEncrToTreatmentListView"),
                          {Value::string(QStringLiteral("1|3")), Value::string(scrambleUrl(where)), Value()})
            : client.call(QStringLiteral("TdocAdmin.SetProviderEncrParams"),
                          {Value::string(QStringLiteral("TreatmentList")), Value::string(scrambleUrl(where))});
        if (!set.ok() || !set.result.toBool()) {
            std::fprintf(stderr, "list failed: %s\n", qPrintable(set.error.message));
            return -1.0;
        }
        ds.close();
        ds.setRemoteServer(&provider);
        ds.setProviderName(custom ? QStringLiteral("TreatmentList1") : QStringLiteral("TreatmentList"));
        try {
            ds.open();
            lastOpenMs = w.nsecsElapsed() / 1e6;
            ds.recordCount();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "list failed: %s\n", e.what());
            return -1.0;
        }
        return w.nsecsElapsed() / 1e6;
    };

    const QString folder = QStringLiteral(" (Doc_TreatmentStore.Folder_id = 1000) ");
    QStringList tests;
    for (const char *pattern : {"2,*", "*,2", "*,2,*", "2"})
        tests << QStringLiteral("(( Doc_Assignent.Assigned_to_IDS) like ('%1'))").arg(QLatin1String(pattern));
    const QString assigned = folder + QStringLiteral(" and ( exists (select 1 from Doc_Assignent where "
                                                     "Doc_Assignent.Assignment_Id = Doc_TreatmentStore.Current_Assignment_Id "
                                                     "and (%1)))")
                                          .arg(tests.join(QStringLiteral(" or ")));
    struct Case
    {
        const char *name;
        QString where;
        bool custom;
    };
    const QList<Case> cases{
        {"folder, system columns", folder, false},
        {"folder, with 2 custom columns", folder, true},
        {"folder, Show Assigned to me", assigned, false},
    };
    for (const Case &c : cases) {
        std::vector<double> ms, opens;
        int rows = 0, count = 0;
        for (int i = 0; i < runs; ++i) {
            DataSet ds;
            const double v = openList(ds, c.where, c.custom);
            if (v < 0)
                return 1;
            ms.push_back(v);
            opens.push_back(lastOpenMs);
            rows = ds.rowCount();
            count = ds.recordCount();
        }
        std::printf("%-32s first page %6d of %7d rows  median %8.1f ms (first page %6.1f)  best %8.1f ms\n", c.name, rows,
                    count, median(ms), median(opens), best(ms));
    }
    archive.server().stop();
    return 0;
}
