// Opening a folder in the treatment browser through the server: an in-process application
// server on a fresh archive of treatments (with their type, entities and state names and two
// custom-field values each), and a logged-in client that makes the browser's calls: the list's
// condition for the folder (SetProviderEncrParams "TreatmentList", or
// AddCalssFieldsEncrToTreatmentListView for "TreatmentList1" with custom columns), the first
// packet (Provider_OpenPaged) and the row count of the status bar. Timed per list: a folder of
// --per-folder treatments without and with the two custom columns, and the same folder with
// "Show Assigned to me"; then the folder as a clerk sees it (no right to view every treatment:
// the client adds "assigned to me or mine"), each beside the document list of a folder of as
// many documents for the same user, and each list's first opening in a fresh session.
// Usage: bench_trbrowser [--treatments 100000] [--per-folder 10000] [--runs 5] [--pg host:port] [--keep]
#include "appserver/appserver.h"
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/rpcprovider.h"
#include "common/servedarchive.h"
#include "core/assignees.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "data/dataseterror.h"
#include "db/tx11adoconnection.h"
#include "server/frame/tdocadmin.h"
#include "server/security/credentialstore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

// The clerk: a user of group 3 who may open the folders but holds no right to view every
// treatment or document.
constexpr int kClerk = 4, kClerkGroup = 3;
const QString kClerkPassword = QStringLiteral("clerk-pass");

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
    // As many documents, in folders of the same size.
    script += documentsScript(treatments, folderOf);
    script += {
        QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) VALUES "
                       "(%1, 0, 'Staff', 0, '1'), (%2, %1, 'clerk', 0, '')")
            .arg(kClerkGroup)
            .arg(kClerk),
        QStringLiteral("UPDATE secUsers SET Folder_perm = 0, Doc_perm = 0 WHERE User_id = %1").arg(kClerk),
        QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
                       "(%1, 1, 'Doc_Admin_Form', 0), (%1, 2, 'Doc_Treatment_Admin', 0)")
            .arg(kClerk),
        QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, Treat_Perm) "
                       "SELECT %1, Folder_id, 0, 0, 255, 255, 255 FROM Folders WHERE Folder_id >= 1000")
            .arg(kClerk),
    };
    // Every tenth treatment is assigned to user 2 and the clerk among others (with the
    // assignees' rows the server keeps beside the list).
    script << QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Treatment_id, Assigned_to_IDS) "
                             "%1 SELECT i, i, '5,2,%2' FROM n WHERE i % 10 = 0")
                  .arg(numbers)
                  .arg(kClerk);
    for (const int user : {5, 2, kClerk})
        script << QStringLiteral("INSERT INTO Doc_Assignent_Users (Assignment_Id, User_id) %1 SELECT i, %2 FROM n WHERE i % 10 = 0")
                      .arg(numbers)
                      .arg(user)
           << QStringLiteral("UPDATE Doc_TreatmentStore SET Current_Assignment_Id = CAST(Treatment_id AS INTEGER) "
                             "WHERE CAST(Treatment_id AS INTEGER) % 10 = 0");
    for (const int field : {1, 3})
        script << QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                 "%1 SELECT 0, 0, i, %2, 'value %2-' || i FROM n")
                      .arg(numbers)
                      .arg(field);
    return runScript(conn, script) && CredentialStore(conn).setPassword(CredentialStore::Kind::Account, kClerk, kClerkPassword);
}

enum class Kind { Treatments, CustomTreatments, Documents };

struct ListCase
{
    const char *name;
    RpcClient *client;
    Kind kind;
    QString where;
};

struct Timing
{
    double conditionMs = 0, openMs = 0, countMs = 0;
    int rows = 0, count = 0;
};

// One opening of a list as the browsers make it: the condition, the first packet and the row
// count of the status bar, each timed.
bool openList(RpcClient &client, const ListCase &c, Timing *t)
{
    QElapsedTimer w;
    w.start();
    const CallResult set = c.kind == Kind::CustomTreatments
        ? client.call(QStringLiteral("TdocAdmin.AddCalssFieldsEncrToTreatmentListView"),
                      {Value::string(QStringLiteral("1|3")), Value::string(scrambleUrl(c.where)), Value()})
        : client.call(QStringLiteral("TdocAdmin.SetProviderEncrParams"),
                      {Value::string(c.kind == Kind::Documents ? QStringLiteral("DocList") : QStringLiteral("TreatmentList")),
                       Value::string(scrambleUrl(c.where))});
    if (!set.ok() || !set.result.toBool()) {
        std::fprintf(stderr, "%s failed: %s\n", c.name, qPrintable(set.error.message));
        return false;
    }
    t->conditionMs = w.nsecsElapsed() / 1e6;
    RpcProvider provider(client);
    DataSet ds;
    ds.setRemoteServer(&provider);
    ds.setProviderName(c.kind == Kind::CustomTreatments ? QStringLiteral("TreatmentList1")
                       : c.kind == Kind::Documents    ? QStringLiteral("DocList")
                                                      : QStringLiteral("TreatmentList"));
    try {
        w.restart();
        ds.open();
        t->openMs = w.nsecsElapsed() / 1e6;
        w.restart();
        t->count = ds.recordCount();
        t->countMs = w.nsecsElapsed() / 1e6;
        t->rows = ds.rowCount();
        ds.close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s failed: %s\n", c.name, e.what());
        return false;
    }
    return true;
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
    p.addOption({QStringLiteral("keep"), QStringLiteral("keep the archive")});
    p.process(app);
    const int treatments = p.value(QStringLiteral("treatments")).toInt();
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());
    const int perFolder = std::max(1, p.value(QStringLiteral("per-folder")).toInt());
    const int folders = std::max(1, (treatments + perFolder - 1) / perFolder);

    ServedArchive archive;
    if (!archive.create(p, QStringLiteral("benchtrbrowser"), p.isSet(QStringLiteral("keep"))))
        return 1;
    double seconds = 0;
    if (!archive.fill([&](Tx11AdoConnection &conn) { return fill(conn, treatments, perFolder); }, &seconds))
        return 1;
    std::printf("engine %s, %d treatments, %d per folder, 2 custom-field values each; filled in %.1f s\n",
                archive.engineName(), treatments, perFolder, seconds);
    if (!archive.serve())
        return 1;
    RpcClient &client = archive.client();
    // A second session, the clerk's.
    RpcClient clerk;
    if (!archive.logIn(clerk, QStringLiteral("clerk"), kClerkPassword))
        return 1;

    const QString folder = QStringLiteral(" (Doc_TreatmentStore.Folder_id = 1000) ");
    const QString docFolder = QStringLiteral(" (Doc_Store.Folder_id = 1000) ");
    // "Show Assigned to me" as the browser writes it for the administrator (user 2).
    const QString assigned =
        folder + QStringLiteral(" and ( ") + assignmentNamesAnyOf(QStringLiteral("Doc_TreatmentStore.Current_Assignment_Id"), {2}) + u')';
    // The conditions the browsers write for a user without the right to view every row.
    const auto mineOrAssigned = [](const QString &where, const QString &table, int user, int group) {
        return where + QStringLiteral(" and (( %1) or (%2.User_id=%3))")
                           .arg(assignmentNamesAnyOf(table + QStringLiteral(".Current_Assignment_Id"), {user, group}), table)
                           .arg(user);
    };
    const QList<ListCase> cases{
        {"folder, system columns", &client, Kind::Treatments, folder},
        {"folder, with 2 custom columns", &client, Kind::CustomTreatments, folder},
        {"folder, Show Assigned to me", &client, Kind::Treatments, assigned},
        {"document list, folder", &client, Kind::Documents, docFolder},
        {"clerk: folder, system columns", &clerk, Kind::Treatments,
         mineOrAssigned(folder, QStringLiteral("Doc_TreatmentStore"), kClerk, kClerkGroup)},
        {"clerk: document list, folder", &clerk, Kind::Documents,
         mineOrAssigned(docFolder, QStringLiteral("Doc_Store"), kClerk, kClerkGroup)},
    };
    std::printf("%-40s %9s %9s  %10s %10s %10s  %s\n", "list (median of runs, folders in turn)", "page rows", "count", "condition",
                "first page", "count", "fresh session: condition + first page + count");
    for (const ListCase &c : cases) {
        // The list's first opening in a session of its own, as after a login.
        RpcClient fresh;
        const bool admin = c.client == &client;
        if (!(admin ? archive.logIn(fresh) : archive.logIn(fresh, QStringLiteral("clerk"), kClerkPassword)))
            return 1;
        Timing first;
        if (!openList(fresh, c, &first))
            return 1;
        std::vector<double> conds, opens, counts;
        Timing t;
        for (int i = 0; i < runs; ++i) {
            // The folders in turn, as a user moves between them: each opening a text of its own.
            ListCase run = c;
            run.where.replace(QLatin1String("Folder_id = 1000)"), QStringLiteral("Folder_id = %1)").arg(1000 + i % folders));
            if (!openList(*c.client, run, &t))
                return 1;
            conds.push_back(t.conditionMs);
            opens.push_back(t.openMs);
            counts.push_back(t.countMs);
        }
        std::printf("%-40s %9d %9d  %7.1f ms %7.1f ms %7.1f ms  %.1f + %.1f + %.1f ms\n", c.name, t.rows, t.count,
                    median(conds), median(opens), median(counts), first.conditionMs, first.openMs, first.countMs);
    }
    archive.server().stop();
    return 0;
}
