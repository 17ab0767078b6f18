// Treatment save benchmark: TreatmentSave through the real server program, one session.
// (1) An existing treatment with 5 documents saved with its first state change (the engine
// runs for the treatment and each document, properties and keywords stored, all in one
// transaction): target under 200 ms per save on SQLite. (2) A new treatment registered with
// its numbers and first state, for comparison.
//
//   bench_treatments [--saves 50] [--postgres]   (--postgres needs TARVANE_TEST_PG)
#include "appserver/codings.h"
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/harnessarchive.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "e2e/wireclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// Treatments 1..count without a workflow, each with 5 documents.
bool seed(Tx11AdoConnection &conn, int count)
{
    WriteTransaction tx(conn);
    if (!run(conn, QStringLiteral("INSERT INTO department (Dept_id, Name_a) VALUES (1, 'D')"))
        || !run(conn, QStringLiteral("INSERT INTO workflow (flow_ID, FlowName) VALUES (1, 'Bench')"))
        || !run(conn, QStringLiteral("INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName, Action_AssignToUserIDs, "
                                     "sate_Period_Days) VALUES (1, 1, 1, 'Received', '2', 3)")))
        return false;
    for (int t = 1; t <= count; ++t) {
        if (!run(conn, QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Folder_id, "
                                      "Treatment_Name) VALUES (?, ?, 1, 1, 'T')"),
                 {t, t}))
            return false;
        for (int d = 1; d <= 5; ++d)
            if (!run(conn, QStringLiteral("INSERT INTO Doc_Store (Doc_id, Folder_id, Treatment_id, Doc_name) VALUES (?, 1, ?, ?)"),
                     {t * 10 + d, t, QStringLiteral("doc%1").arg(d)}))
                return false;
    }
    return tx.commit();
}

bool save(WireClient &client, qint64 id, int serial)
{
    const QVariantMap row {{"Treatment_Name", QStringLiteral("Bench %1").arg(serial)}, {"Dept_id", 1}, {"Treat_type_Id", 2},
                           {"Treatment_Date", 20240115}, {"Flow_ID", 1}, {"State_ID", 1}};
    const auto url = [](const QString &s) { return Value::string(encodeArgument(ArgCoding::UrlScrambled, s)); };
    const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact));
    return client.boolean(QStringLiteral("TreatmentSave"),
                          {Value::currency(Currency::fromWhole(id)), Value::int32(1), Value::int32(0), url(json), url(QStringLiteral("remark")),
                           url(QStringLiteral("bench keyword")), url(QString()), Value::int32(0), Value(), Value(), Value()});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int saves = option(args, QStringLiteral("--saves"), 50);

    HarnessArchive archive(args);
    if (!archive.start() || !seed(archive.conn(), saves))
        return 1;
    WireClient client;
    if (!connectWireClient(archive.server, client))
        return 1;
    int failed = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= saves; ++i)
        if (!save(client, i, i))
            ++failed;
    double ms = t.nsecsElapsed() / 1e6 / saves;
    say(QStringLiteral("%1 saves of a treatment with 5 documents and its first state change: %2 ms each "
                       "(%3 failed; target < 200 ms on SQLite)")
            .arg(saves)
            .arg(ms, 0, 'f', 1)
            .arg(failed));
    t.restart();
    for (int i = 1; i <= saves; ++i)
        if (!save(client, 0, i))
            ++failed;
    ms = t.nsecsElapsed() / 1e6 / saves;
    say(QStringLiteral("%1 new treatments registered with numbers and first state: %2 ms each").arg(saves).arg(ms, 0, 'f', 1));
    if (failed)
        say(QStringLiteral("last error: ") + client.errorMessage());
    return failed == 0 ? 0 : 2;
}
