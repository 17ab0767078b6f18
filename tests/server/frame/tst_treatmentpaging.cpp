// The work lists read by key: the treatment search with the users filter, the late treatments,
// the assigned treatments, the assigned documents and the folder browser's list, each in every
// order a user can sort them by (the lookups they join too), read in packets of 7 rows through an in-process server (SQLite; PostgreSQL with
// TARVANE_TEST_PG) by a clerk who sees only some of the treatments. Every paged order must give
// exactly the rows of the whole statement sorted by the engine in one go (the spooled form of a
// two-column order), in the same order, without a spool, and the count must equal the rows.
#include "client/datamodule.h"
#include "client/providerconnection.h"
#include "client/serverclasses.h"
#include "client/sqlconnection.h"
#include "core/assignees.h"
#include "core/errors.h"
#include "data/datapacket.h"
#include "data/dataset.h"
#include "db/assignmentusers.h"
#include "db/sortkeys.h"
#include "server/archivefixture.h"
#include "server/frame/assigneewalk.h"
#include "server/frame/loggedinclient.h"
#include "server/frame/providerpaging.h"
#include "server/security/credentialstore.h"
#include "server/security/loginthrottle.h"
#include "treatments/treatmentsearchcriteria.h"
#include "workflow/workflowtimer.h"

#include <QApplication>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <utility>

namespace {

constexpr int kTreatments = 80;
constexpr int kDocs = 24;
constexpr int kPacket = 7;
constexpr int kClerk = 4;
constexpr int kStaff = 3;
constexpr int kToday = 20260301;
const QString kClerkPassword = QStringLiteral("clerk-Pw1");

} // namespace

class TestTreatmentPaging : public QObject, private ServerArchiveFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(startServer(&error), qPrintable(error));
        ProviderPagingSettings paging;
        paging.packetRows = kPacket;
        setProviderPagingSettings(paging);
        secUser.User_id = kClerk;
        secUser.Parent_ID = kStaff;
    }
    void cleanupTestCase() { m_server->stop(); }
    void init()
    {
        LoginThrottle::instance().reset();
        // A statement built with an argument left over still runs, so only its warning shows it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^QString::arg")));
    }
    void cleanup()
    {
        m_provider.reset();
        m_client.reset();
        dropArchive();
    }

    void pagedEqualsWholeStatement_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("list");
        QStringList lists{QStringLiteral("search"),           QStringLiteral("search, joined permission rows"),
                          QStringLiteral("search, wide name"), QStringLiteral("search, narrow name"), QStringLiteral("late"),
                          QStringLiteral("assigned treatments"), QStringLiteral("assigned documents"),
                          QStringLiteral("folder browser"),      QStringLiteral("folder browser, assigned to me"),
                          QStringLiteral("custom columns"),
                          QStringLiteral("custom columns, one folder"),
                          QStringLiteral("custom columns, every treatment valued"),
                          QStringLiteral("folder browser, wide"),  QStringLiteral("folder browser, narrow"),
                          QStringLiteral("custom columns, wide"),  QStringLiteral("custom columns, narrow")};
        for (const bool postgres : {false, true}) {
            if (!testEngineWanted(postgres))
                continue;
            // "%1" and "%2" in a condition reach the database as written.
            const QStringList percent{QStringLiteral("search, percent signs"), QStringLiteral("late, percent signs"),
                                      QStringLiteral("folder browser, percent signs"),
                                      QStringLiteral("assigned documents, percent signs"),
                                      QStringLiteral("custom columns, percent signs")};
            for (const QString &list :
                 lists + QStringList{QStringLiteral("late, walked"), QStringLiteral("assigned treatments, walked"),
                                     QStringLiteral("folder browser, assigned to me, walked")} + percent)
                QTest::addRow("%s, %s", postgres ? "PostgreSQL" : "SQLite", qPrintable(list)) << postgres << list;
        }
    }
    // Each list in each order, one archive per engine and list (the orders share it).
    void pagedEqualsWholeStatement()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, list);
        QVERIFY(openArchive(postgres));
        // The late and assigned lists walk the order's index with the assignee test per entry
        // for users with many assignments (here: any), else start from their assignments.
        const ProviderPagingSettings paging = providerPagingSettings();
        const auto restorePaging = qScopeGuard([paging] { setProviderPagingSettings(paging); });
        if (list.endsWith(QLatin1String(", walked"))) {
            list.chop(QStringLiteral(", walked").size());
            ProviderPagingSettings walked = paging;
            walked.walkedAssigneePackets = 0;
            setProviderPagingSettings(walked);
        }
        // On SQLite the treatment browser reads a list of more than three packets by its keys,
        // from the order's index, and a shorter one in one statement (the list's size probed
        // once): packets of three or of thirty make the same list one or the other.
        for (const auto &[suffix, rows] : {std::pair{QStringLiteral(", wide"), 3}, std::pair{QStringLiteral(", narrow"), 30}}) {
            if (!list.endsWith(suffix))
                continue;
            list.chop(suffix.size());
            ProviderPagingSettings sized = providerPagingSettings();
            sized.packetRows = rows;
            setProviderPagingSettings(sized);
        }
        m_percentSigns = list.endsWith(QLatin1String(", percent signs"));
        if (m_percentSigns)
            list.chop(QStringLiteral(", percent signs").size());
        QString provider, key = QStringLiteral("Treatment_id");
        // Treatment columns: with nulls, equal values over packets, texts in other cases and
        // with marks.
        QStringList orders{QString(),
                           QStringLiteral("Treatment_Name"),
                           QStringLiteral("Treatment_Name DESC"),
                           QStringLiteral("Status_date"),
                           QStringLiteral("Status_date DESC"),
                           QStringLiteral("FollowMustReplyDate DESC"),
                           QStringLiteral("treatment_Serial"),
                           QStringLiteral("Treatment_Date DESC"),
                           QStringLiteral("State"),
                           QStringLiteral("Treatment_id DESC")};
        // The lookups the lists join: ties over packets, treatments without a lookup row and
        // lookup rows without a value.
        const QStringList lookups{QStringLiteral("Caption"),         QStringLiteral("Caption DESC"),
                                  QStringLiteral("State_name"),      QStringLiteral("State_name DESC"),
                                  QStringLiteral("type_Name"),       QStringLiteral("type_Name DESC"),
                                  QStringLiteral("Init_EntityName"), QStringLiteral("Init_EntityName DESC")};
        if (list == QLatin1String("search")) {
            provider = QStringLiteral("Treatment_Searchdb");
            TreatmentSearchCriteria c;
            c.underMyControl = true;
            c.others = QStringLiteral("9,12");
            c.userId = kClerk;
            c.groupId = kStaff;
            setParams(provider, treatmentSearchWhere(c));
            orders += lookups;
        } else if (list.startsWith(QLatin1String("search, "))  && list.endsWith(QLatin1String(" name"))) {
            // A name that most treatments start with, and one that a few (two packets) do: on
            // SQLite the keys then walk the order's index, or the name's index with the packet's
            // range tested per row.
            provider = QStringLiteral("Treatment_Searchdb");
            TreatmentSearchCriteria c;
            const bool wide = list.contains(QLatin1String("wide"));
            if (wide) {
                // Packets of three: the clerk's treatments of that name fill more than the few
                // packets a narrow search has.
                ProviderPagingSettings small = providerPagingSettings();
                small.packetRows = 3;
                setProviderPagingSettings(small);
            } else
                QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Name = 'tr 6' || Treatment_Name "
                                                    "WHERE Treatment_id BETWEEN 21 AND 30")));
            c.name = wide ? QStringLiteral("tr") : QStringLiteral("TR 6");
            c.userId = kClerk;
            c.groupId = kStaff;
            setParams(provider, treatmentSearchWhere(c));
        } else if (list == QLatin1String("search, joined permission rows")) {
            // An older client's users filter names the joined permission rows: each treatment
            // comes once per row of its folder, and the keys are made distinct.
            provider = QStringLiteral("Treatment_Searchdb");
            TreatmentSearchCriteria c;
            c.underMyControl = true;
            c.userId = kClerk;
            c.groupId = kStaff;
            QString where = treatmentSearchWhere(c);
            const qsizetype from = where.indexOf(QLatin1String("EXISTS (SELECT 1 FROM SecFolderDoc UF"));
            QVERIFY(from > 0);
            const qsizetype to = where.indexOf(QLatin1String(")))or"), from);
            where.replace(from, to + 2 - from, QStringLiteral("SecFolderDoc.User_Id in (%1,%2)").arg(kClerk).arg(kStaff));
            setParams(provider, QStringLiteral("Where (1=1)And") + where.mid(where.indexOf(QLatin1String(" ((SecFolderDoc"))));
            orders += lookups;
        } else if (list == QLatin1String("late")) {
            provider = QStringLiteral("Treatment_Latedb");
            TreatmentLateCriteria c;
            c.automatic = true;
            c.today = kToday;
            c.others = QStringLiteral("9,12");
            setParams(provider, treatmentLateWhere(c));
            orders += lookups;
        } else if (list == QLatin1String("folder browser")) {
            provider = QStringLiteral("TreatmentList");
            setParams(provider, QStringLiteral("Doc_TreatmentStore.Folder_id IN (1000, 1001)"));
            orders.removeAll(QStringLiteral("FollowMustReplyDate DESC")); // not one of its columns
            orders += lookups + QStringList{QStringLiteral("OwnerUserName"), QStringLiteral("OwnerUserName DESC"),
                                            QStringLiteral("ModUserName")};
        } else if (list == QLatin1String("folder browser, assigned to me")) {
            // The folders of every caption case: a caption shared by two folders, none, a
            // folder without a row; the clerk named directly or through his group.
            provider = QStringLiteral("TreatmentList");
            setParams(provider, QStringLiteral("Doc_TreatmentStore.Folder_id IN (1000, 1001, 1003, 1004, 1005) AND ")
                                    + assignmentNamesAnyOf(QStringLiteral("Doc_TreatmentStore.Current_Assignment_Id"),
                                                           {kClerk, kStaff}));
            orders = QStringList{QString(), QStringLiteral("Treatment_Name")} + lookups;
        } else if (list.startsWith(QLatin1String("custom columns"))) {
            // A custom field's smallest value: ties over packets, treatments without a value,
            // with a null, with two values or with a document's value of the field only.
            provider = QStringLiteral("TreatmentList1");
            // Every treatment with a value: no row lacks a sort key, so none is looked for.
            if (list.endsWith(QLatin1String("valued")))
                QVERIFY2(m_conn->Exec(QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data, "
                                                     "Dept_ID) SELECT DISTINCT 0, 0, Treatment_id, 1, 'w', 2 FROM Doc_TreatmentStore T "
                                                     "WHERE NOT EXISTS (SELECT 1 FROM VelmoraTreatmentKeys K WHERE K.Treatment_id = "
                                                     "T.Treatment_id AND K.Field_id = 1)")),
                         qPrintable(m_conn->ErrorMessage()));
            const QString condition = (list.endsWith(QLatin1String("folder")) ? QStringLiteral("Doc_TreatmentStore.Folder_id = 1000")
                                                                               : QStringLiteral("Doc_TreatmentStore.Folder_id IN (1000, 1001)"))
                                      + percentSigns(provider);
            const TDBXResult r = m_client->Execute(
                TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("AddCalssFieldsEncrToTreatmentListView")),
                {{"FieldList_ids", QStringLiteral("1")}, {"EncrSQLWhere", QStringLiteral(" (%1) ").arg(condition)}});
            QVERIFY(r.result.toBool());
            orders = QStringList{QString(), QStringLiteral("FieldOne"), QStringLiteral("FieldOne DESC"),
                                 QStringLiteral("Treatment_Name")};
        } else if (list == QLatin1String("assigned treatments")) {
            provider = QStringLiteral("Doc_Treatment_Assigned"); // the server writes its condition
        } else {
            provider = QStringLiteral("DocList3");
            key = QStringLiteral("Doc_id");
            setParams(provider, assignedDocumentsCondition(kClerk, kStaff));
            // Its own columns (one the assignment's index does not carry: Remarks), the
            // version's and the lookups' (a document without a folder row).
            orders = QStringList{QString(),
                                 QStringLiteral("Remarks"),
                                 QStringLiteral("Doc_name"),
                                 QStringLiteral("Doc_name DESC"),
                                 QStringLiteral("Status_date"),
                                 QStringLiteral("Doc_id DESC"),
                                 QStringLiteral("Doc_size"),
                                 QStringLiteral("Doc_size DESC"),
                                 QStringLiteral("Caption"),
                                 QStringLiteral("Caption DESC"),
                                 QStringLiteral("User_name DESC"),
                                 QStringLiteral("State")};
        }
        int listed = -1;
        pagedAsWhole(provider, orders, key, &listed);
        if (QTest::currentTestFailed())
            return;
        // The clerk sees some of the rows, not all.
        QVERIFY(listed < (key == QLatin1String("Doc_id") ? kDocs : kTreatments));
    }

    // The custom column shows each treatment's smallest own value (document 0, folder 0): the
    // smaller of two, none for a null alone or for a document's value of the field only, a
    // value stored under a folder left out; in every order and on every page.
    void customColumnValues_data() { addEngineRows(); }
    void customColumnValues()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data, Dept_ID) "
                                            "VALUES (0, 0, 14, 1, 'b4', 1), (0, 1000, 21, 1, 'a21', 0)")));
        const TDBXResult r = m_client->Execute(
            TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("AddCalssFieldsEncrToTreatmentListView")),
            {{"FieldList_ids", QStringLiteral("1")}, {"EncrSQLWhere", QStringLiteral(" (Doc_TreatmentStore.Folder_id IN (1000, 1001)) ")}});
        QVERIFY(r.result.toBool());
        // The fixture's values: 'v' and the id modulo 4 where the id is not a multiple of 6.
        const auto expected = [](qint64 id) -> QString {
            static const QHash<qint64, QString> changed{{5, QStringLiteral("a5")}, {9, QStringLiteral("V1")}, {14, QStringLiteral("b4")}};
            return changed.contains(id) ? changed[id] : id % 6 == 0 ? QString() : QStringLiteral("v%1").arg(id % 4);
        };
        for (const QString &order : {QString(), QStringLiteral("FieldOne DESC"), QStringLiteral("Treatment_Name")}) {
            ProviderPacket p = m_provider->openPaged(QStringLiteral("TreatmentList1"), order);
            DataSet rowsRead;
            rowsRead.loadFromPacket(p.data);
            while (p.more) {
                const ProviderPacket next = m_provider->fetchPacket(p.instance);
                appendDataPacket(next.data, rowsRead);
                p.more = next.more;
            }
            m_provider->closePaged(p.instance);
            const int key = rowsRead.fieldByName(QStringLiteral("Treatment_id"))->index();
            const int value = rowsRead.fieldByName(QStringLiteral("FieldOne"))->index();
            QSet<qint64> seen;
            for (int row = 0; row < rowsRead.rowCount(); ++row) {
                const qint64 id = qint64(rowsRead.displayTextAt(row, key).remove(u',').toDouble());
                seen.insert(id);
                QCOMPARE(rowsRead.displayTextAt(row, value), expected(id));
            }
            // Among them two values, the null alone, the document's value alone, the folder's.
            for (const qint64 id : {14, 12, 18, 21})
                QVERIFY2(seen.contains(id), qPrintable(QStringLiteral("%1 by \"%2\"").arg(id).arg(order)));
        }
    }

    // The joined assignee test per row by the assignment's key: where the users' assignments
    // are many, fenced on PostgreSQL; never under a NOT (a null assignment differs there), nor
    // a test of the assignment's own row (the late list's joined form).
    void assigneeTestsByKeyForms_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("many");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("expected");
        const QString mine = assignmentNamesAnyOf(QStringLiteral("T.Current_Assignment_Id"), {kClerk, kStaff});
        const QString perRow = QStringLiteral(
            "(EXISTS (SELECT 1 FROM Doc_Assignent_Users DAU WHERE DAU.Assignment_Id = T.Current_Assignment_Id AND DAU.User_id IN (4,3)))");
        const QString fenced = QString(perRow).replace(QStringLiteral("(4,3))"), QStringLiteral("(4,3) OFFSET 0)"));
        const QString joined = assignmentTestsJoined(
            assignmentNamesAnyOf(QStringLiteral("T.Current_Assignment_Id"), {kClerk}, QStringLiteral("DAA.Doc_ID = 0")));
        QTest::newRow("SQLite, many") << false << true << QStringLiteral("(T.Folder_id = 1) and ") + mine
                                      << QStringLiteral("(T.Folder_id = 1) and ") + perRow;
        QTest::newRow("PostgreSQL, many") << true << true << QStringLiteral("A AND ") + mine + QStringLiteral(" OR ") + mine
                                          << QStringLiteral("A AND ") + fenced + QStringLiteral(" OR ") + fenced;
        QTest::newRow("few") << false << false << mine << mine;
        QTest::newRow("under a NOT") << false << true << QStringLiteral("NOT ( ") + mine + QStringLiteral(")")
                                     << QStringLiteral("NOT ( ") + mine + QStringLiteral(")");
        QTest::newRow("the assignment's row tested") << true << true << joined << joined;
    }
    void assigneeTestsByKeyForms()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, many);
        QFETCH(QString, condition);
        QFETCH(QString, expected);
        const ListPlanSql sql(postgres ? DbEngine::PostgreSQL : DbEngine::SQLite);
        QCOMPARE(assigneeTestsByKey(sql, condition, [many](const QList<qint64> &ids) {
                     return many && ids == QList<qint64>{kClerk, kStaff};
                 }),
                 expected);
    }

    // The treatments' sort keys follow every write of the row or of its lookups: the row's own
    // insert and moves to another folder, type, state or entity; a client statement's rename
    // (of the case alone too), insert, delete and change of a lookup row's key; the server's own
    // rename. Each key then equals its lookup's name as stored, and the late list by each key
    // pages as the whole statement sorts.
    void sortKeysFollowEveryWrite_data() { addEngineRows(); }
    void sortKeysFollowEveryWrite()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        QCOMPARE(staleSortKeys(), QString());
        for (const QString &sql :
             {QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, "
                             "Folder_id, Treatment_Name, State_ID, Init_Entity, Current_Assignment_Id) VALUES "
                             "(81, 81, 0, 0, 2, 1001, 'new', 5, 3, 0)"),
              QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 1005, Treat_type_Id = 3 WHERE Treatment_id IN (2, 4, 6)"),
              QStringLiteral("UPDATE Doc_TreatmentStore SET State_ID = 4, Init_Entity = 9 WHERE Treatment_id = 5"),
              QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 1000 WHERE Treatment_id = 19")})
            QVERIFY2(m_conn->Exec(sql), qPrintable(m_conn->ErrorMessage()));
        TdocAdminClient clerk(m_client.get());
        for (const QString &sql : {QStringLiteral("UPDATE Folders SET Caption = 'EVEN' WHERE Folder_id = 1001"),
                                   QStringLiteral("UPDATE Folders SET Caption = 'zeta' WHERE Folder_id = 1000"),
                                   QStringLiteral("INSERT INTO Treat_type (Type_ID, type_Name) VALUES (3, 'circular')"),
                                   QStringLiteral("UPDATE Treat_type SET type_Name = NULL WHERE Type_ID = 1"),
                                   QStringLiteral("DELETE FROM Treat_Entity WHERE Entity_ID = 2"),
                                   QStringLiteral("UPDATE Treat_Entity SET Entity_ID = 4 WHERE Entity_ID = 3"),
                                   QStringLiteral("UPDATE States SET State_name = 'Open' WHERE state_ID = 2")})
            QVERIFY2(clerk.Exec(sql), qPrintable(sql));
        QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Folders SET Caption = 'alpha' WHERE Folder_id = 1005")));
        QCOMPARE(staleSortKeys(), QString());
        // The client may not write a key itself.
        QVERIFY(!clerk.Exec(QStringLiteral("UPDATE Doc_TreatmentStore SET SK_Folder_Caption = 'x' WHERE Treatment_id = 1")));
        TreatmentLateCriteria c;
        c.automatic = true;
        c.today = kToday;
        setParams(QStringLiteral("Treatment_Latedb"), treatmentLateWhere(c));
        pagedAsWhole(QStringLiteral("Treatment_Latedb"),
                     {QStringLiteral("Caption"), QStringLiteral("Caption DESC"), QStringLiteral("type_Name"),
                      QStringLiteral("type_Name DESC"), QStringLiteral("State_name DESC"), QStringLiteral("Init_EntityName")},
                     QStringLiteral("Treatment_id"));
    }

    // The assignees' rows of an archive made before them come from the stored lists; they then
    // answer the assignee test as the lists do.
    void assigneesFilledFromTheLists_data() { addEngineRows(); }
    void assigneesFilledFromTheLists()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM Doc_Assignent_Users")));
        QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Doc_Assignent SET Assigned_to_IDS = ' 12, 5,,x,12' WHERE Assignment_Id = 2")));
        AssignmentUsers::fillAll(*m_conn);
        QCOMPARE(assignees(2), QStringLiteral("5,12"));
        for (const QVariantMap &a : rows(QStringLiteral("SELECT Assignment_Id, Assigned_to_IDS FROM Doc_Assignent "
                                                        "WHERE Assignment_Id <> 2"))) {
            QStringList want;
            for (int id : AssignmentUsers::itemsOf(a.value(QStringLiteral("assigned_to_ids")).toString()))
                want << QString::number(id);
            std::sort(want.begin(), want.end(), [](const QString &x, const QString &y) { return x.toInt() < y.toInt(); });
            QCOMPARE(assignees(a.value(QStringLiteral("assignment_id")).toInt()), want.join(u','));
        }
    }

private:
    bool openArchive(bool postgres)
    {
        QString storage;
        if (!createArchive(postgres, QStringLiteral("trpaging"), false, &storage))
            return false;
        const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
        const QString treatments = numbers.arg(kTreatments);
        const QString docs = numbers.arg(kDocs);
        const QString arabic = QStringLiteral("أحمد"), bare = QStringLiteral("احمد"), marked = QStringLiteral("اَحمد");
        const QStringList lists{QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("9,4"), QStringLiteral("12,5"),
                                QStringLiteral("5"), QStringLiteral("7,14")};
        QString listCase = QStringLiteral("CASE i % 6");
        for (int k = 0; k < lists.size(); ++k)
            listCase += QStringLiteral(" WHEN %1 THEN '%2'").arg(k).arg(lists[k]);
        listCase += QStringLiteral(" END");
        const QStringList script{
            QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, "
                           "Folder_Code) VALUES (1000, 1, 'odd', 0, 'M1', 0, 2, '11'), (1001, 1, 'even', 0, 'M2', 0, 2, '12')"),
            // The clerk (group Staff) may see the folders, but not every treatment or document.
            QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) VALUES "
                           "(3, 0, 'Staff', 0, '1'), (4, 3, 'clerk', 0, ''), (5, 0, 'bob', 0, ''), (9, 3, 'ann', 0, ''), "
                           "(12, 3, 'sam', 0, '')"),
            QStringLiteral("UPDATE secUsers SET Folder_perm = 0, Doc_perm = 0 WHERE User_id = 4"),
            QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
                           "(4, 1, 'Doc_Admin_Form', 0), (4, 2, 'Doc_Treatment_Admin', 0)"),
            QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, "
                           "Treat_Perm) SELECT U.User_id, F.Folder_id, 0, 0, 255, 255, 255 FROM Folders F, secUsers U "
                           "WHERE F.Folder_id >= 1000 AND U.User_id IN (2, 4, 9)"),
            // Treatments: names with nulls, ties and Arabic forms, dates with nulls and ties,
            // assignments (some late) with lists of one or several users; every fifth has none.
            treatments + QStringLiteral(
                "INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, Folder_id, "
                "Treatment_Name, treatment_Serial, Status_date, NeedFollow, FollowMustReplyDate, FollowReplyDate, "
                "User_id, Current_Assignment_Id, State_ID) SELECT i, i, 0, 0, 1 + i % 3, 1000 + i % 2, "
                "'tr ' || (100 - i), 'S-' || (i % 9), 20260100 + i % 4, i % 2, 20260200 + i % 5, 0, "
                "CASE WHEN i % 7 = 0 THEN 4 ELSE 2 END, CASE WHEN i % 5 = 0 THEN 0 ELSE i END, 1 + i % 2 FROM n"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Name = NULL WHERE Treatment_id IN (3, 11, 20, 33)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Name = 'alpha' WHERE Treatment_id IN (4, 16, 27)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Name = 'ALPHA' WHERE Treatment_id IN (6, 13)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Name = '%1' WHERE Treatment_id = 8").arg(arabic),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Name = '%1' WHERE Treatment_id IN (9, 21)").arg(bare),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Name = '%1' WHERE Treatment_id = 10").arg(marked),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Status_date = NULL WHERE Treatment_id IN (2, 12, 19, 26)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET treatment_Serial = NULL WHERE Treatment_id IN (7, 14)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Date = 20260300 + Treatment_id % 3, State = CASE Treatment_id % 3 "
                           "WHEN 0 THEN 'open' WHEN 1 THEN 'closed' END"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Date = NULL WHERE Treatment_id IN (4, 9, 31)"),
            // Lookups: states 1 and 2 named alike, 3 without a name, 4 none; users and
            // entities for some treatments only.
            QStringLiteral("DELETE FROM States"),
            QStringLiteral("INSERT INTO States (state_ID, State_name) VALUES (1, 'open'), (2, 'open'), (3, NULL), (5, 'closed')"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET State_ID = 3 WHERE Treatment_id IN (5, 15, 25)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET State_ID = 4 WHERE Treatment_id IN (6, 18)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET State_ID = 5 WHERE Treatment_id IN (1, 22, 39)"),
            QStringLiteral("DELETE FROM Treat_type"),
            QStringLiteral("INSERT INTO Treat_type (Type_ID, type_Name) VALUES (1, 'letter'), (2, 'memo')"),
            QStringLiteral("DELETE FROM Treat_Entity"),
            QStringLiteral("INSERT INTO Treat_Entity (Entity_ID, Entity_Name) VALUES (1, 'north'), (2, 'south'), (3, 'North')"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Init_Entity = 1 + Treatment_id % 4"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Owner_USer_ID = 9 WHERE Treatment_id < 12"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Owner_USer_ID = 12, Last_Mod_User_id = 5 WHERE Treatment_id > 30"),
            treatments + QStringLiteral(
                             "INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Treatment_id, Assigned_to_IDS, "
                             "DeadeLine_Date, Completed) SELECT i, 0, 1000 + i % 2, i, %1, "
                             "CASE WHEN i % 3 = 0 THEN 20260110 ELSE 20261231 END, 0 FROM n WHERE i % 5 <> 0")
                             .arg(listCase),
            // A custom field of the treatments (their own values: document 0, folder 0).
            QStringLiteral("DELETE FROM CustomFields WHERE Field_id = 1"),
            QStringLiteral("INSERT INTO CustomFields (Field_id, Field_name, Data_type) VALUES (1, 'FieldOne', 1)"),
            treatments + QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                        "SELECT 0, 0, i, 1, 'v' || (i % 4) FROM n WHERE i % 6 <> 0"),
            QStringLiteral("UPDATE VelmoraInfo SET Field_data = 'V1' WHERE Treatment_id = 9 AND Field_id = 1"),
            QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data, Dept_ID) VALUES "
                           "(0, 0, 5, 1, 'a5', 1), (0, 0, 7, 1, 'v3', 1), (0, 0, 12, 1, NULL, 1), (3, 1000, 18, 1, 'a0', 0)"),
            // Documents with assignments of their own, for the assigned-documents list.
            docs + QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, "
                                  "Owner_USer_ID, User_id, Status_date, Current_Assignment_Id) SELECT i, 0, "
                                  "CASE WHEN i % 4 = 0 THEN 'same' ELSE 'doc ' || (100 - i) END, 1000 + i % 2, 1, 0, 2, "
                                  "CASE WHEN i % 5 = 0 THEN 4 ELSE 2 END, 20260100 + i % 3, 100 + i FROM n"),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = NULL WHERE Doc_id IN (5, 17)"),
            docs + QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size, Date_in) "
                                  "SELECT 1000 + i % 2, i, 0, 2, 1000 + i, 20260101 FROM n"),
            docs + QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Treatment_id, "
                                  "Assigned_to_IDS, Completed) SELECT 100 + i, i, 1000 + i % 2, 0, %1, 0 FROM n")
                       .arg(listCase),
            // Assignments naming the clerk and his group both; documents in a folder the clerk
            // may not see (1002) and in one without a folder row (1003).
            QStringLiteral("UPDATE Doc_Assignent SET Assigned_to_IDS = '3,4' WHERE Assignment_Id IN (13, 103, 104)"),
            QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, "
                           "Folder_Code) VALUES (1002, 1, 'hidden', 0, 'M3', 0, 2, '13')"),
            QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, "
                           "Treat_Perm) VALUES (9, 1002, 0, 0, 255, 255, 255), (2, 1003, 0, 0, 255, 255, 255), "
                           "(4, 1003, 0, 0, 255, 255, 255)"),
            QStringLiteral("UPDATE Doc_Store SET Folder_id = 1002 WHERE Doc_id IN (2, 7)"),
            QStringLiteral("UPDATE Doc_Ver SET Folder_ID = 1002 WHERE Doc_id IN (2, 7)"),
            QStringLiteral("UPDATE Doc_Store SET Folder_id = 1003 WHERE Doc_id IN (1, 8, 13)"),
            QStringLiteral("UPDATE Doc_Ver SET Folder_ID = 1003 WHERE Doc_id IN (1, 8, 13)"),
            // Treatments of the odd folder by caption: a caption two folders share in other cases
            // (1005), a folder without one (1004), one the clerk may not see (1002), one without a
            // row (1003).
            QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, "
                           "Folder_Code) VALUES (1004, 1, NULL, 0, 'M4', 0, 2, '14'), (1005, 1, 'ODD', 0, 'M5', 0, 2, '15')"),
            QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, "
                           "Treat_Perm) VALUES (2, 1004, 0, 0, 255, 255, 255), (4, 1004, 0, 0, 255, 255, 255), "
                           "(2, 1005, 0, 0, 255, 255, 255), (4, 1005, 0, 0, 255, 255, 255)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 1002 WHERE Treatment_id IN (17, 23)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 1003 WHERE Treatment_id IN (3, 31, 37)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 1004 WHERE Treatment_id IN (19, 29)"),
            QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 1005 WHERE Treatment_id IN (1, 13, 33, 35, 39)"),
        };
        for (const QString &s : script)
            if (!m_conn->Exec(s)) {
                qWarning("%s\n%s", qPrintable(s), qPrintable(m_conn->ErrorMessage()));
                return false;
            }
        try {
            AssignmentUsers::fillAll(*m_conn);
        } catch (const std::exception &e) {
            qWarning("%s", qPrintable(errorMessage(e)));
            return false;
        }
        QString error;
        if (!CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Account, kClerk, kClerkPassword, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        serveArchive(storage);
        m_client = loggedInClient(m_server->tcpPort(), QStringLiteral("clerk"), kClerkPassword);
        if (!m_client)
            return false;
        m_provider = std::make_unique<TDSProviderConnection>(m_client.get(), QStringLiteral("TdocAdmin"));
        return true;
    }

    // Each order of the provider paged by key (never spooled) against the whole statement
    // sorted at once: the same rows in the same order, over more than one packet, and the count.
    // *listed: the rows of every order (the first sets it).
    void pagedAsWhole(const QString &provider, const QStringList &orders, const QString &key, int *listed = nullptr)
    {
        int rowsListed = -1;
        for (const QString &order : orders) {
            const QString whole = order.isEmpty() ? key + u';' + QStringLiteral("Status_date") : order + u';' + key;
            int count = -1;
            const QList<qint64> expected = read(provider, whole, key, nullptr);
            QList<qint64> paged;
            {
                // Paged by key, never spooled: a list that fell back to its spool finds no room.
                const ProviderPagingSettings before = providerPagingSettings();
                ProviderPagingSettings noSpool = before;
                noSpool.spoolBytes = 1;
                setProviderPagingSettings(noSpool);
                const auto restore = qScopeGuard([&before] { setProviderPagingSettings(before); });
                paged = read(provider, order, key, &count);
            }
            QVERIFY2(expected.size() > kPacket, qPrintable(order)); // more than one packet
            QCOMPARE(QSet<qint64>(paged.begin(), paged.end()).size(), paged.size());
            if (paged != expected)
                QFAIL(qPrintable(QStringLiteral("%1 by \"%2\":\n paged %3\n whole %4")
                                     .arg(provider, order, ids(paged), ids(expected))));
            QCOMPARE(count, paged.size());
            if (rowsListed < 0)
                rowsListed = int(paged.size());
            QCOMPARE(int(paged.size()), rowsListed);
        }
        if (listed)
            *listed = rowsListed;
    }

    // The treatments whose sort key differs from its lookup's name as stored ("<key> <id>"
    // each), empty when none.
    QString staleSortKeys()
    {
        QStringList stale;
        const bool pg = m_conn->engine() == DbEngine::PostgreSQL;
        for (const SortKey &k : sortKeys()) {
            const QString differs = pg ? QStringLiteral("(T.%1 COLLATE \"C\") IS DISTINCT FROM (L.%2 COLLATE \"C\")")
                                       : QStringLiteral("T.%1 COLLATE BINARY IS NOT L.%2");
            for (const QVariantMap &r : rows(QStringLiteral("SELECT T.Treatment_id FROM %1 T LEFT JOIN %2 L ON L.%3 = T.%4 "
                                                            "WHERE %5 ORDER BY T.Treatment_id")
                                                 .arg(k.table, k.lookup, k.lookupId, k.joining, differs.arg(k.column, k.lookupName))))
                stale << k.column + u' ' + r.value(QStringLiteral("treatment_id")).toString();
        }
        return stale.join(QStringLiteral(", "));
    }

    void setParams(const QString &provider, const QString &params)
    {
        const TDBXResult r = m_client->Execute(TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("SetProviderParams")),
                                               {{"pProviderName", provider}, {"pParams", params + percentSigns(provider)}});
        QVERIFY(r.result.toBool());
    }

    // A test of the list's name that holds "%1", "%2" and "%9" and passes every row.
    QString percentSigns(const QString &provider) const
    {
        if (!m_percentSigns)
            return QString();
        const QString name = provider == QLatin1String("DocList3") ? QStringLiteral("Doc_Store.Doc_name")
                                                                    : QStringLiteral("Doc_TreatmentStore.Treatment_Name");
        return QStringLiteral(" AND (") + name + QStringLiteral(" IS NULL OR (") + name + QStringLiteral(" <> '%1%2' AND ") + name
               + QStringLiteral(" NOT LIKE '%%9%9%'))");
    }

    // The keys of a provider's rows in the order the server sends them, packet after packet;
    // *count (when asked) the server's count of the instance, asked after the first packet.
    QList<qint64> read(const QString &provider, const QString &order, const QString &key, int *count)
    {
        ProviderPacket p = m_provider->openPaged(provider, order);
        DataSet rowsRead;
        rowsRead.loadFromPacket(p.data);
        if (count)
            *count = m_provider->recordCount(p.instance);
        while (p.more) {
            p.more = false;
            const ProviderPacket next = m_provider->fetchPacket(p.instance);
            appendDataPacket(next.data, rowsRead);
            p.more = next.more;
        }
        m_provider->closePaged(p.instance);
        QList<qint64> keys;
        const int column = rowsRead.fieldByName(key)->index();
        for (int r = 0; r < rowsRead.rowCount(); ++r)
            keys.append(qint64(rowsRead.displayTextAt(r, column).remove(u',').toDouble()));
        return keys;
    }

    static QString ids(const QList<qint64> &keys)
    {
        QStringList out;
        for (qint64 k : keys)
            out << QString::number(k);
        return out.join(u' ');
    }

    QString assignees(int assignment)
    {
        QStringList out;
        for (const QVariantMap &r : rows(QStringLiteral("SELECT User_id FROM Doc_Assignent_Users WHERE Assignment_Id = %1 "
                                                        "ORDER BY User_id").arg(assignment)))
            out << r.value(QStringLiteral("user_id")).toString();
        return out.join(u',');
    }

    std::unique_ptr<TSQLConnection> m_client;
    std::unique_ptr<TDSProviderConnection> m_provider;
    bool m_percentSigns = false;
};

QTEST_MAIN(TestTreatmentPaging)
#include "tst_treatmentpaging.moc"
