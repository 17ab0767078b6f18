// New treatments registered through the real server the way the editor does it, by several
// clients at once (on one server or several of one archive), and the check of the register they
// leave: in every partition of the numbering options the Codes run 1..n with no gap or repeat,
// and every key is distinct.
#pragma once

#include "appserver/codings.h"
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <latch>
#include <memory>

namespace TreatmentSaves {

// The numbering options: one sequence, per treatment type, per department, or both.
struct Partitioning
{
    bool perType = false;
    bool perDept = false;
};

// Sets the archive's numbering options (read by the server at each numbering).
inline bool setPartitioning(ServerHarness &server, Partitioning p)
{
    const auto set = [&server](const char *name, bool on) {
        return server.archiveExec(QStringLiteral("Update Settings Set Setting_value = '%1' Where Upper(Setting_name) = '%2' "
                                                 "And User_ID = 0 And Dept_ID = 0")
                                      .arg(on ? QStringLiteral("True") : QStringLiteral("False"), QString::fromLatin1(name).toUpper()));
    };
    return set("Each_treatment_type_has_a_separate_arrangement", p.perType) && set("Each_dept_has_separate_Order", p.perDept);
}

// The Code the editor shows for a new treatment (TdocAdmin.GenerateTreatmentSerial); 0 when the
// call failed.
inline qint64 shownCode(WireClient &rpc, qint64 dept, int type)
{
    const CallResult r = rpc.call(QStringLiteral("TdocAdmin.GenerateTreatmentSerial"),
                                  {Value::currency(Currency::fromWhole(dept)), Value::int32(type), Value()});
    return r.ok() && r.result.toBool() ? r.out(2).toCurrency().toWhole() : 0;
}

struct Saved
{
    qint64 key = 0;  // Treatment_id; 0: refused
    qint64 code = 0; // Treatment_id_
    QString serial;
    QString error;
};

// TdocAdmin.TreatmentSave of a new treatment in folder 1. refuse: with an assignment that is not
// the treatment's, which the server refuses after the row is numbered and inserted.
inline Saved save(WireClient &rpc, qint64 dept, int type, bool refuse = false)
{
    QVariantMap row {{"Treatment_Name", "Register"}, {"Dept_id", dept}, {"Treat_type_Id", type}};
    if (refuse)
        row.insert(QStringLiteral("Current_Assignment_Id"), 999999);
    const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact));
    const auto url = [](const QString &s) { return Value::string(encodeArgument(ArgCoding::UrlScrambled, s)); };
    const CallResult r = rpc.call(QStringLiteral("TdocAdmin.TreatmentSave"),
                                  {Value::currency(Currency()), Value::int32(1), Value::int32(0), url(json), url(QString()),
                                   url(QString()), url(QString()), Value::int32(0), Value(), Value(), Value()});
    Saved s;
    if (!r.ok() || !r.result.toBool()) {
        s.error = r.ok() ? rpc.errorMessage() : r.error.message;
        return s;
    }
    s.key = r.out(0).toCurrency().toWhole();
    s.code = r.out(8).toCurrency().toWhole();
    s.serial = r.out(9).toString();
    return s;
}

// The type and department of a client's i-th treatment: two types and three departments mixed.
inline int typeOf(int client, int i) { return 1 + (client + i) % 2; }
inline qint64 deptOf(int client, int i) { return 1 + (client + 2 * i) % 3; }

// clients workers, spread over the servers in turn, start together and register perClient
// treatments each as the editor does (the Code shown, then the save); before every fifth one a
// save is refused. The saved treatments; failures (anything but the refusals) in *failures.
inline QList<Saved> saveConcurrently(const QList<const ServerHarness *> &servers, int clients, int perClient,
                                     QStringList *failures)
{
    QMutex mutex;
    QList<Saved> saved;
    std::latch start(clients);
    const auto worker = [&](int client) {
        WireClient rpc;
        QString error;
        const bool connected = servers.at(client % servers.size())->connectClient(rpc, false, &error);
        start.arrive_and_wait();
        QList<Saved> mine;
        QStringList problems;
        if (!connected)
            problems << error;
        for (int i = 0; connected && i < perClient; ++i) {
            const int type = typeOf(client, i);
            const qint64 dept = deptOf(client, i);
            if (shownCode(rpc, dept, type) <= 0)
                problems << QStringLiteral("no Code shown");
            if (i % 5 == 0) {
                const Saved refused = save(rpc, dept, type, true);
                if (refused.key != 0 || !refused.error.contains(QLatin1String("is not an assignment of the treatment")))
                    problems << QStringLiteral("the refused save answered: %1 %2").arg(refused.key).arg(refused.error);
            }
            const Saved s = save(rpc, dept, type);
            if (s.key <= 0)
                problems << s.error;
            else
                mine << s;
        }
        QMutexLocker lock(&mutex);
        saved << mine;
        *failures << problems;
    };
    // A thread each: they wait for one another at the start, which the shared pool (a thread a
    // core) could never let them all reach on a machine with fewer cores than clients.
    QThreadPool pool;
    pool.setMaxThreadCount(clients);
    QList<QFuture<void>> work;
    for (int c = 0; c < clients; ++c)
        work << QtConcurrent::run(&pool, worker, c);
    for (QFuture<void> &f : work)
        f.waitForFinished();
    return saved;
}

// The archive's treatments checked against the partitioning: the Codes of each partition are
// 1..n, every key is distinct, and the count is expected. Empty when right, else the problems.
inline QStringList checkRegister(const ServerHarness &server, Partitioning p, int expected)
{
    QStringList problems;
    DbConfig config;
    QString error;
    if (!DbConfig::fromIni(IniFile(server.iniFile()), &config, &error))
        return {error};
    Tx11AdoConnection db(config);
    if (!db.Open())
        return {db.ErrorMessage()};
    auto q = db.OpenRecordSet(QStringLiteral("SELECT Treatment_id, Treatment_id_, Treat_type_Id, Dept_id FROM Doc_TreatmentStore"));
    if (!q)
        return {db.ErrorMessage()};
    QMap<QString, QList<qint64>> codes;
    QSet<qint64> keys;
    int rows = 0;
    while (q->next()) {
        ++rows;
        keys.insert(qRound64(q->value(0).toDouble()));
        const QString partition = QStringLiteral("type %1, department %2")
                                      .arg(p.perType ? q->value(2).toString() : QStringLiteral("any"),
                                           p.perDept ? QString::number(qRound64(q->value(3).toDouble())) : QStringLiteral("any"));
        codes[partition] << qRound64(q->value(1).toDouble());
    }
    if (rows != expected)
        problems << QStringLiteral("%1 treatments stored, %2 saved").arg(rows).arg(expected);
    if (keys.size() != rows)
        problems << QStringLiteral("%1 distinct keys for %2 treatments").arg(keys.size()).arg(rows);
    for (auto it = codes.begin(); it != codes.end(); ++it) {
        std::sort(it->begin(), it->end());
        for (int i = 0; i < it->size(); ++i)
            if (it->at(i) != i + 1) {
                problems << QStringLiteral("%1: Code %2 where %3 was due").arg(it.key()).arg(it->at(i)).arg(i + 1);
                break;
            }
    }
    return problems;
}

} // namespace TreatmentSaves
