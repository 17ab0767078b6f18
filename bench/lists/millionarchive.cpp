// The list benchmark's cached archive (see millionarchive.h).
#include "lists/millionarchive.h"

#include "common/benchsql.h"
#include "core/paths.h"
#include "db/archivedatabase.h"
#include "db/fieldsortkeys.h"
#include "db/foldercounts.h"
#include "db/tx11adoconnection.h"
#include "maintenance/schemaupgrade.h"
#include "server/host/adminarchiveanswers.h"
#include "server/host/serverprompt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// Raised when the rows a fill makes change, so that older caches are filled again.
const int kFillVersion = 2;

// The tables the fill writes: their indexes (other than the keys) are dropped before it and
// built again after it by the schema upgrade, which gives every table its declared indexes.
const QStringList kFilledTables{QStringLiteral("Doc_Store"),          QStringLiteral("Doc_Ver"),
                                QStringLiteral("VelmoraInfo"),        QStringLiteral("Keywords"),
                                QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Doc_Assignent"),
                                QStringLiteral("Doc_Assignent_Users"), QStringLiteral("DocumentTransitionHistory")};

// The current assignments of treatments, the completed ones before them, and the documents'.
const int kCurrentAssignment = 10000000, kHistoryAssignment = 20000000, kDocumentAssignment = 30000000;

// After a fill or an upgrade that rewrote rows: the planner's statistics, and on PostgreSQL the
// visibility map too (VACUUM), which a rewrite clears: without it every index-only read went to
// the table as well (a live archive's autovacuum sets it again; the cached archive was left so
// after the sort keys' upgrade, no page marked all-visible).
QString settledStatistics(const Tx11AdoConnection &conn)
{
    return conn.engine() == DbEngine::PostgreSQL ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE");
}

QString dateOf(const QString &i)
{
    // A valid yyyymmdd spread over six years.
    return QStringLiteral("(20200101 + (%1 % 6) * 10000 + (%1 % 12) * 100 + %1 % 28)").arg(i);
}

QString stateOf(const QString &i)
{
    return QStringLiteral("CASE %1 % 3 WHEN 0 THEN 'Received' WHEN 1 THEN 'Review' ELSE 'Closed' END").arg(i);
}

// Two or three of the users, with the session user in every tenth list (first, last, in the middle
// or alone).
QString assigneesOf(const QString &i, int users)
{
    const QString a = QStringLiteral("(3 + %1 % %2)").arg(i).arg(users);
    const QString b = QStringLiteral("(3 + (%1 + 7) % %2)").arg(i).arg(users);
    const QString me = QString::number(MillionArchive::SessionUser);
    return QStringLiteral("CASE %1 % 40 WHEN 0 THEN '%2,' || %3 WHEN 10 THEN %3 || ',%2' WHEN 20 THEN %3 || ',%2,' || %4 "
                          "WHEN 30 THEN '%2' ELSE %3 || ',' || %4 END")
        .arg(i, me, a, b);
}

// The one-row-per-assignee form of assigneesOf(i) for the assignments "assignment" (an
// expression of i) of the rows of n that pass "filter".
QString assigneeRowsOf(const QString &n, const QString &assignment, const QString &i, int users, const QString &filter)
{
    const QString a = QStringLiteral("(3 + %1 % %2)").arg(i).arg(users);
    const QString b = QStringLiteral("(3 + (%1 + 7) % %2)").arg(i).arg(users);
    const QString me = QString::number(MillionArchive::SessionUser);
    // UNION: a user named twice in one list (few users) is one row.
    return QStringLiteral("INSERT INTO Doc_Assignent_Users (Assignment_Id, User_id) %1"
                          "SELECT %2, %3 FROM n WHERE %6 AND %7 % 40 <> 30 "
                          "UNION SELECT %2, %4 FROM n WHERE %6 AND %7 % 40 NOT IN (0, 10, 30) "
                          "UNION SELECT %2, %5 FROM n WHERE %6 AND %7 % 40 IN (0, 10, 20, 30)")
        .arg(n, assignment, a, b, me, filter, i);
}

QStringList lookupScript(int users)
{
    return {
        QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name) %1SELECT 2 + i, 1, 'user ' || i FROM n")
            .arg(numbersUpTo(users)),
        QStringLiteral("INSERT INTO Treat_type (Type_ID, type_Name) VALUES (101, 'Letter'), (102, 'Memo')"),
        QStringLiteral("INSERT INTO Treat_Entity (Entity_ID, Entity_Name) VALUES (101, 'Ministry'), (102, 'Branch'), "
                       "(103, 'Office')"),
        QStringLiteral("INSERT INTO States (state_ID, State_name) VALUES (101, 'Received'), (102, 'Review'), (103, 'Closed')"),
    };
}

QStringList documentScript(const MillionSizes &z)
{
    const QString n = numbersUpTo(z.documents);
    const QString folder = QStringLiteral("(%1 + (i - 1) % %2)").arg(MillionArchive::FirstFolder).arg(z.folders);
    const QString users = QString::number(z.users);
    QStringList script;
    script << QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_type, Doc_name, Folder_id, Class_id, Remarks, "
                             "Status_id, Status_date, Locked, User_id, Doc_ver, Flow_ID, Owner_USer_ID, Current_Assignment_Id, "
                             "State, State_ID) %1SELECT i, 0, 1, 'document ' || i || '.pdf', %2, 1, 'remark ' || i, i % 2, %3, "
                             "0, CASE WHEN i % 50 = 0 THEN 3 + i % %4 ELSE 0 END, i % 3, 0, 3 + i % %4, "
                             "CASE WHEN i % 10 = 0 THEN %5 + i ELSE 0 END, %6, 101 + i % 3 FROM n")
                  .arg(n, folder, dateOf(QStringLiteral("i")), users)
                  .arg(kDocumentAssignment)
                  .arg(stateOf(QStringLiteral("i")));
    // Versions 0 up to the document's own.
    for (int v = 0; v <= 2; ++v)
        script << QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, Date_in, Time_In, Doc_map, Doc_size, "
                                 "Doc_CRC, User_id) %1SELECT %2, i, %3, %4, 900, 'M' || i || '_%3', 1000 + (i * 37) % 100000 "
                                 "+ %3, 0, 3 + (i + %3) % %5 FROM n WHERE i % 3 >= %3")
                      .arg(n, folder)
                      .arg(v)
                      .arg(dateOf(QStringLiteral("(i + %1)").arg(v)), users);
    // Custom fields of class 1: Age, Name (one per document) and City (1,000 of them).
    const QList<std::pair<int, QString>> fields{{1, QStringLiteral("CAST(18 + i % 60 AS VARCHAR(10))")},
                                                {3, QStringLiteral("'name ' || i")},
                                                {6, QStringLiteral("'city ' || (i % 1000)")}};
    for (const auto &[field, value] : fields)
        script << QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Emp_ID, Dept_ID, Field_id, "
                                 "Field_data) %1SELECT i, %2, 0, 0, 0, %3, %4 FROM n")
                      .arg(n, folder)
                      .arg(field)
                      .arg(value);
    script << QStringLiteral("INSERT INTO Keywords (Keyword, Doc_id, Folder_ID, Treatment_id) %1SELECT 'kw' || (i % 5000), "
                             "i, %2, 0 FROM n")
                  .arg(n, folder);
    // Every tenth document is assigned, to the session user in every tenth of those.
    script << QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Assign_Date, Assign_Time, User_id, Doc_ID, Folder_id, "
                             "Treatment_id, Class_ID, Name_title, Assigned_to_IDS, DeadeLine_Date, Completed) "
                             "%1SELECT %2 + i, %3, 900, 3 + i % %4, i, %5, 0, 1, 'review ' || i, %6, %7, 0 FROM n WHERE i % 10 = 0")
                  .arg(n)
                  .arg(kDocumentAssignment)
                  .arg(dateOf(QStringLiteral("i")), users, folder, assigneesOf(QStringLiteral("(i / 10)"), z.users))
                  .arg(MillionArchive::LaterDay);
    script << assigneeRowsOf(n, QStringLiteral("%1 + i").arg(kDocumentAssignment), QStringLiteral("(i / 10)"), z.users,
                             QStringLiteral("i % 10 = 0"));
    return script;
}

QStringList treatmentScript(const MillionSizes &z)
{
    const QString n = numbersUpTo(z.treatments);
    const int folders = std::min(z.folders, std::max(1, (z.treatments + z.treatmentsPerFolder - 1) / z.treatmentsPerFolder));
    const QString folder = QStringLiteral("(%1 + (i - 1) % %2)").arg(MillionArchive::FirstFolder).arg(folders);
    const QString users = QString::number(z.users);
    // Every fourth needs a reply, half of those past their date; every other current
    // assignment is past its deadline.
    const QString late = QString::number(MillionArchive::LateDay), later = QString::number(MillionArchive::LaterDay);
    return {
        QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, Folder_id, "
                       "treatment_Serial, Treatment_Name, Treatment_Date, Treatment_Time, Init_Entity, Receipt_Entity, "
                       "From_Entity, To_Entity, NeedFollow, FollowMustReplyDate, FollowReplyDate, Status_id, Status_date, State, "
                       "State_ID, Locked, User_id, Owner_USer_ID, Last_Mod_User_id, Class_id, Current_Assignment_Id, Remarks) "
                       "%1SELECT i, i, 0, 0, 101 + i % 2, %2, 'S-' || i, 'treatment ' || i, %3, 900, 101, 102, 103, 101, "
                       "CASE WHEN i % 4 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 8 = 0 THEN %4 WHEN i % 4 = 0 THEN %5 ELSE 0 END, "
                       "0, i % 2, %3, %6, 101 + i % 3, 0, 3 + i % %7, 3 + i % %7, 3 + (i + 1) % %7, 0, %8 + i, 'remark ' || i "
                       "FROM n")
            .arg(n, folder, dateOf(QStringLiteral("i")), late, later, stateOf(QStringLiteral("i")), users)
            .arg(kCurrentAssignment),
        QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Assign_Date, Assign_Time, User_id, Doc_ID, Folder_id, "
                       "Treatment_id, Class_ID, Name_title, Assigned_to_IDS, DeadeLine_Date, Completed) %1SELECT %2 + i, %3, "
                       "900, 3 + i % %4, 0, %5, i, 0, 'follow ' || i, %6, CASE WHEN i % 4 = 2 THEN %7 ELSE %8 END, 0 FROM n")
            .arg(n)
            .arg(kCurrentAssignment)
            .arg(dateOf(QStringLiteral("i")), users, folder, assigneesOf(QStringLiteral("i"), z.users), late, later),
        QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Assign_Date, Assign_Time, User_id, Doc_ID, Folder_id, "
                       "Treatment_id, Class_ID, Name_title, Assigned_to_IDS, DeadeLine_Date, Completed, Complete_Date, "
                       "Completed_User_ID, Assumed_Days, Actual_Days) %1SELECT %2 + i, %3, 900, 3 + i % %4, 0, %5, i, 0, "
                       "'received ' || i, CAST(3 + (i + 3) % %4 AS VARCHAR(10)), %3, 1, %3, 3 + (i + 3) % %4, 3, 1 + i % 7 "
                       "FROM n")
            .arg(n)
            .arg(kHistoryAssignment)
            .arg(dateOf(QStringLiteral("i")), users, folder),
        assigneeRowsOf(n, QStringLiteral("%1 + i").arg(kCurrentAssignment), QStringLiteral("i"), z.users, QStringLiteral("1 = 1")),
        QStringLiteral("INSERT INTO Doc_Assignent_Users (Assignment_Id, User_id) %1SELECT %2 + i, 3 + (i + 3) % %3 FROM n")
            .arg(n)
            .arg(kHistoryAssignment)
            .arg(users),
        QStringLiteral("INSERT INTO DocumentTransitionHistory (Transition_Id, Folder_id, Treatment_id, Doc_Id, User_ID, "
                       "TransitionTime, TransitionDate, Trans_Order, flow_ID, InitialStateID, InitialState, "
                       "DestinationStateID, DestinationState, Description) %1SELECT i, %2, i, 0, 3 + i % %3, 900, %4, 1, 0, "
                       "101, 'Received', 101 + i % 3, %5, 'moved' FROM n")
            .arg(n, folder, users, dateOf(QStringLiteral("i")), stateOf(QStringLiteral("i"))),
        QStringLiteral("INSERT INTO Keywords (Keyword, Doc_id, Folder_ID, Treatment_id) %1SELECT 'tk' || (i % 5000), 0, 0, i "
                       "FROM n")
            .arg(n),
        QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Emp_ID, Dept_ID, Field_id, Field_data) "
                       "%1SELECT 0, 0, i, 0, 0, 1, CAST(18 + i % 60 AS VARCHAR(10)) FROM n")
            .arg(n),
        QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Emp_ID, Dept_ID, Field_id, Field_data) "
                       "%1SELECT 0, 0, i, 0, 0, 3, 'subject ' || i FROM n")
            .arg(n),
    };
}

// The names of the indexes of the filled tables other than their keys.
QStringList secondaryIndexes(Tx11AdoConnection &conn)
{
    QStringList tables;
    for (const QString &t : kFilledTables)
        tables << QStringLiteral("'%1'").arg(conn.engine() == DbEngine::PostgreSQL ? t.toLower() : t);
    const QString sql = conn.engine() == DbEngine::PostgreSQL
        ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND tablename IN (%1) "
                         "AND indexname NOT LIKE '%\\_pkey'")
        : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name IN (%1)");
    QStringList names;
    auto q = conn.OpenRecordSet(sql.arg(tables.join(u',')));
    while (q && q->next())
        names << q->value(0).toString();
    return names;
}

} // namespace

QString MillionArchive::cacheFolder(const QString &given)
{
    if (!given.isEmpty())
        return given;
    const QString env = qEnvironmentVariable("TARVANE_BENCH_CACHE");
    return env.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/tarvane-bench") : env;
}

QString MillionArchive::password() const
{
    return QStringLiteral("Bench-Pw1");
}

bool MillionArchive::prepare(const QString &cache, const MillionSizes &sizes, const QString &pgHost, bool refill)
{
    const bool postgres = !pgHost.isEmpty();
    // Short: the storage path goes into a settings row of 128 characters.
    const QString name = QStringLiteral("bl%1_d%2_t%3_f%4_u%5_p%6")
                             .arg(kFillVersion)
                             .arg(sizes.documents)
                             .arg(sizes.treatments)
                             .arg(sizes.folders)
                             .arg(sizes.users)
                             .arg(sizes.treatmentsPerFolder);
    m_home = cache + (postgres ? QStringLiteral("/pg/") : QStringLiteral("/sqlite/")) + name;
    m_marker = m_home + QStringLiteral("/filled");
    QDir().mkpath(m_home);
    qputenv("TARVANE_HOME", m_home.toUtf8());
    initProgPaths(QStringLiteral("TarvaneServer"));
    setServerHeadless(true);
    m_answers = adminArchiveAnswers(name, m_home + QStringLiteral("/store"), password(), postgres, pgHost);
    m_config = newArchiveDbConfig(m_answers);

    if (refill || !filled(sizes)) {
        QFile::remove(m_marker);
        QString error;
        ArchiveDatabase::drop(m_config, &error);
        QDir(m_home + QStringLiteral("/store")).removeRecursively();
        if (!create() || !fill(sizes))
            return false;
        QFile marker(m_marker);
        if (!marker.open(QIODevice::WriteOnly))
            return false;
        marker.write(QStringLiteral("%1 %2\n").arg(m_config.engineName(), m_config.database).toUtf8());
        return true;
    }
    // A cached archive gets what this build adds to the schema (new indexes), as a server start does.
    QElapsedTimer t;
    t.start();
    Tx11AdoConnection conn(m_config);
    SchemaUpgrade upgrade(conn);
    if (!conn.Open()) {
        std::fprintf(stderr, "cached archive: %s\n", qPrintable(conn.ErrorMessage()));
        return false;
    }
    const SchemaUpgrade::Result result = upgrade.run();
    if (result != SchemaUpgrade::Result::Current && result != SchemaUpgrade::Result::Upgraded) {
        std::fprintf(stderr, "cached archive: %s%s\n", qPrintable(conn.ErrorMessage()), qPrintable(upgrade.message()));
        return false;
    }
    if (upgrade.structureChanges() > 0) {
        runScript(conn, {settledStatistics(conn)});
        std::printf("cached archive brought to this build's schema (%d changes) in %.1f s\n", upgrade.structureChanges(),
                    t.elapsed() / 1000.0);
    }
    return true;
}

bool MillionArchive::filled(const MillionSizes &sizes) const
{
    if (!QFile::exists(m_marker))
        return false;
    Tx11AdoConnection conn(m_config);
    if (!conn.Open())
        return false;
    // Treatment ids are NUMERIC on PostgreSQL, read as text.
    const auto max = [&conn](const char *table, const char *column) {
        return qRound64(conn.DMax(QLatin1String(table), QLatin1String(column), QString()).toDouble());
    };
    return max("Doc_Store", "Doc_id") == sizes.documents && max("Doc_TreatmentStore", "Treatment_id") == sizes.treatments;
}

bool MillionArchive::create()
{
    QString error;
    if (!CreateArchive(m_answers, &m_config, &error)) {
        std::fprintf(stderr, "archive: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

bool MillionArchive::fill(const MillionSizes &sizes)
{
    QElapsedTimer t;
    t.start();
    Tx11AdoConnection conn(m_config);
    if (!conn.Open()) {
        std::fprintf(stderr, "database: %s\n", qPrintable(conn.ErrorMessage()));
        return false;
    }
    QStringList script;
    for (const QString &index : secondaryIndexes(conn))
        script << QStringLiteral("DROP INDEX \"%1\"").arg(index);
    // Without the sort keys' and document counts' triggers: the upgrade below makes them again
    // and fills the keys and counts.
    script += fieldSortKeysKept(conn.engine()).dropSql(conn.engine());
    script += FolderCounts::documentsKept(conn.engine()).dropSql(conn.engine());
    // One statement per table and column group: each is one transaction of up to a million rows.
    script += lookupScript(sizes.users) + foldersScript(sizes.folders) + documentScript(sizes) + treatmentScript(sizes);
    // Room for the large statements and index builds of this connection.
    script.prepend(conn.engine() == DbEngine::SQLite ? QStringLiteral("PRAGMA cache_size = -262144")
                                                     : QStringLiteral("SET maintenance_work_mem = '512MB'"));
    for (const QString &s : script) {
        QElapsedTimer step;
        step.start();
        if (!runScript(conn, {s}))
            return false;
        if (step.elapsed() > 2000)
            std::printf("  %.1f s  %s\n", step.elapsed() / 1000.0, qPrintable(s.left(60)));
    }
    m_fillSeconds = t.elapsed() / 1000.0;
    t.restart();
    // The indexes, as the schema declares them.
    SchemaUpgrade upgrade(conn);
    if (upgrade.run() != SchemaUpgrade::Result::Current) {
        std::fprintf(stderr, "indexes: %s\n", qPrintable(upgrade.message()));
        return false;
    }
    if (!runScript(conn, {settledStatistics(conn)}))
        return false;
    m_indexSeconds = t.elapsed() / 1000.0;
    return true;
}
