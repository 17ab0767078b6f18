// The schema upgrade on frozen older archives: the chain, the conforming step, refusals and a
// failed step, on SQLite and PostgreSQL.
#include "core/assignees.h"
#include "core/scrambler.h"
#include "db/archiveschema.h"
#include "db/clientsqlpolicy.h"
#include "db/fieldsortkeys.h"
#include "db/schemaddl.h"
#include "db/dbfixture.h"
#include "db/settingsstore.h"
#include "maintenance/schemaupgrade.h"
#include "server/security/credentialstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <array>

namespace {

// Turns a fresh archive into one of an older version: tables dropped, and tables made again
// without some columns (their key and indexes without them too).
void degrade(Tx11AdoConnection &c, const QStringList &dropTables, const QMap<QString, QStringList> &removeColumns)
{
    QSqlQuery q(c.database());
    for (const QString &t : dropTables)
        QVERIFY2(q.exec(QStringLiteral("DROP TABLE %1").arg(ddlIdentifier(t, c.engine()))), qPrintable(t));
    for (auto it = removeColumns.cbegin(); it != removeColumns.cend(); ++it) {
        SchemaTable t = *archiveSchema().table(it.key());
        auto gone = [&](const QString &col) { return it.value().contains(col, Qt::CaseInsensitive); };
        t.columns.removeIf([&](const SchemaColumn &col) { return gone(col.name); });
        t.primaryKey.removeIf(gone);
        t.indexes.removeIf([&](const SchemaIndex &ix) {
            return std::any_of(ix.columns.cbegin(), ix.columns.cend(), gone) || std::any_of(ix.included.cbegin(), ix.included.cend(), gone);
        });
        QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(ddlIdentifier(t.name, c.engine()))));
        for (const QString &ddl : tableDdl(t, c.engine()))
            QVERIFY2(q.exec(ddl), qPrintable(ddl));
    }
}

void setVersion(Tx11AdoConnection &c, const QString &v)
{
    QVERIFY(c.execBound(QStringLiteral("Delete From [Settings] Where [Setting_id] = 1"), {}));
    QVERIFY(c.execBound(QStringLiteral("Insert Into [Settings] ([Setting_id], [Setting_name], [Setting_value]) Values (1, 'VERSION', ?)"), {v}));
}

SchemaCatalogue catalogue(Tx11AdoConnection &c)
{
    SchemaCatalogue cat;
    QString error;
    if (!readSchemaCatalogue(c, &cat, &error))
        qWarning() << error;
    return cat;
}

void compareCatalogues(const SchemaCatalogue &a, const SchemaCatalogue &b)
{
    QCOMPARE(a.tables.keys(), b.tables.keys());
    for (const QString &t : a.tables.keys())
        QVERIFY2(a.tables.value(t) == b.tables.value(t),
                 qPrintable(t + QStringLiteral(":\n") + a.tables.value(t) + QStringLiteral("\n---\n") + b.tables.value(t)));
    QCOMPARE(a.indexes.keys(), b.indexes.keys());
    for (const QString &i : a.indexes.keys())
        QCOMPARE(a.indexes.value(i), b.indexes.value(i));
}

} // namespace

class TestUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void currentArchiveIsLeftAlone_data() { addEngineRows(); }
    void currentArchiveIsLeftAlone()
    {
        TEST_ARCHIVE(a);
        setVersion(a.conn(), QStringLiteral("1.0.47"));
        const SchemaCatalogue before = catalogue(a.conn());
        QVERIFY(!before.tables.isEmpty());
        SchemaUpgrade up(a.conn());
        // Nothing to upgrade: no step announced (the server would log it at every start).
        QStringList announced;
        up.setProgress([&](int, int, const QString &step) {
            if (!step.isEmpty())
                announced << step;
        });
        QCOMPARE(up.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(announced, QStringList());
        QCOMPARE(up.structureChanges(), 0);
        compareCatalogues(catalogue(a.conn()), before);
    }

    // An archive whose treatments' folder index lacks the columns it carries on PostgreSQL (made
    // before it carried them) gets them at start; SQLite's index has its two columns alone.
    void folderIndexGetsItsCarriedColumns_data() { addEngineRows(); }
    void folderIndexGetsItsCarriedColumns()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        const bool pg = c.engine() == DbEngine::PostgreSQL;
        setVersion(c, QStringLiteral("1.0.47"));
        const SchemaCatalogue fresh = catalogue(c);
        QCOMPARE(fresh.indexes.value(QStringLiteral("doc_treatmentstore_k2")).contains(QLatin1String("INCLUDE (current_assignment_id")), pg);
        QSqlQuery q(c.database());
        const QString index = ddlIdentifier(QStringLiteral("Doc_TreatmentStore_K2"), c.engine());
        QVERIFY(q.exec(QStringLiteral("DROP INDEX %1").arg(index)));
        QVERIFY(q.exec(QStringLiteral("CREATE INDEX %1 ON %2 (%3, %4)")
                           .arg(index, ddlIdentifier(QStringLiteral("Doc_TreatmentStore"), c.engine()),
                                ddlIdentifier(QStringLiteral("Folder_id"), c.engine()), ddlIdentifier(QStringLiteral("Treatment_id"), c.engine()))));
        SchemaUpgrade up(c);
        QCOMPARE(up.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(up.structureChanges(), pg ? 2 : 0); // dropped and made again
        compareCatalogues(catalogue(c), fresh);
    }

    // A PostgreSQL archive made by an older version gets the current folding function at start;
    // what it folds stays the same.
    void foldFunctionIsRenewed()
    {
        if (qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
            QSKIP("PostgreSQL only (TARVANE_TEST_PG)");
        TestArchive a(DbEngine::PostgreSQL);
        QVERIFY2(a.created(), qPrintable(a.error()));
        Tx11AdoConnection &c = a.conn();
        setVersion(c, QStringLiteral("1.0.47"));
        QSqlQuery older(c.database());
        QVERIFY2(older.exec(QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.fold(t text) RETURNS text LANGUAGE plpgsql "
                                           "IMMUTABLE STRICT PARALLEL SAFE AS $f$ BEGIN RETURN lower(t); END $f$")),
                 qPrintable(older.lastError().text()));
        SchemaUpgrade up(c);
        QCOMPARE(up.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(up.structureChanges(), 1);
        QVERIFY(c.Exec(QStringLiteral("Insert Into Classes (Class_id, Class_name) Values (40, 'Café');"
                                      "Insert Into Classes (Class_id, Class_name) Values (41, 'مُحَمَّد')")));
        QCOMPARE(c.DLookup("Classes", "Class_id", "Class_name = 'CAFE'").toInt(), 40);
        QCOMPARE(c.DLookup("Classes", "Class_id", "Class_name Like 'محم%'").toInt(), 41);
        SchemaUpgrade again(c);
        QCOMPARE(again.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(again.structureChanges(), 0);
    }

    // Versions between the listed steps join the chain where they belong; items that exist are
    // skipped; tables that are no part of the declaration (object tables) stay as they are.
    void chainFromAnyKnownVersion_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("version");
        for (const char *v : {"1.0.5", "1.0.18", "1.0.23", "1.0.46"}) {
            QTest::newRow(qPrintable(QStringLiteral("sqlite %1").arg(v))) << int(DbEngine::SQLite) << QString::fromLatin1(v);
            QTest::newRow(qPrintable(QStringLiteral("postgresql %1").arg(v))) << int(DbEngine::PostgreSQL) << QString::fromLatin1(v);
        }
    }
    void chainFromAnyKnownVersion()
    {
        QFETCH(QString, version);
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        const SchemaCatalogue fresh = catalogue(c);
        QVERIFY(c.Exec(QStringLiteral("Create Table Obj_Visits (Auto_No Integer, Visitor Varchar(50))")));
        QVERIFY(c.Exec(QStringLiteral("Insert Into Obj_Visits (Auto_No, Visitor) Values (1, 'guest')")));
        QVERIFY(SettingsStore::WriteOption(c, QStringLiteral("BackupCount"), 9, 0, 5));
        // An index the declaration does not know, declared ones missing (one descending), and a
        // descending one made ascending.
        QVERIFY(fresh.indexes.value(QStringLiteral("doc_store_k10")).contains(QLatin1String("DESC"), Qt::CaseInsensitive));
        QVERIFY(c.Exec(QStringLiteral("Create Index Folders_Extra On Folders (Map)")));
        QVERIFY(c.Exec(QStringLiteral("Drop Index Doc_Store_K4")));
        QVERIFY(c.Exec(QStringLiteral("Drop Index Doc_Store_K10")));
        QVERIFY(c.Exec(QStringLiteral("Drop Index Doc_Store_K11")));
        // Written as a person would by hand (SQLite keeps the text as written).
        QVERIFY(c.Exec(QStringLiteral("Create Index Doc_Store_K11 on Doc_Store (Doc_ver, Doc_id)")));
        setVersion(c, version);
        SchemaUpgrade up(c);
        { const auto r = up.run(); QVERIFY2(r == SchemaUpgrade::Result::Upgraded, qPrintable(up.message())); }
        QCOMPARE(c.ReadSetting(1, QVariant()).toString(), QStringLiteral("1.0.47"));
        compareCatalogues(catalogue(c), fresh);
        QCOMPARE(c.DLookup("Obj_Visits", "Visitor", "Auto_No = 1").toString(), QStringLiteral("guest"));
        // The backup settings are written afresh by the steps from 1.0.18 and 1.0.19 only.
        const bool reset = version == QLatin1String("1.0.5") || version == QLatin1String("1.0.18");
        QCOMPARE(c.ReadSetting(5, QVariant()).toString(), reset ? QStringLiteral("1") : QStringLiteral("9"));
    }

    void fromOneZeroZero_data() { addEngineRows(); }
    void fromOneZeroZero()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        const SchemaCatalogue fresh = catalogue(c);
        degrade(c,
                {"Doc_RelationShips", "department", "Employees", "Groups", "Treat_type", "Treat_Entity",
                 "Treat_priority_level", "Treat_File_OF_Saved", "Treat_Direction", "Treat_Source_type",
                 "Doc_TreatmentStore", "Treatment_RelationShips", "RelationShips_Type", "secCredentials", "Firms",
                 "EmpUsers", "List_Names", "Lists"},
                {{"Doc_Ver", {"Folder_ID", "Time_In", "Treatment_id", "Dept_id", "Emp_id"}},
                 {"Folders", {"User_id", "Folder_Code", "Class_ID"}},
                 {"Doc_Store", {"Parent_Class_ID", "Treatment_id", "Dept_id", "Emp_id", "State", "State_ID"}},
                 {"secLog", {"Op_Table", "Table_ID", "Auto_No"}},
                 {"SecFolderDoc", {"Treat_Perm", "Treatment_ID", "User_name"}},
                 {"secUsers", {"Treat_perm", "Dept_ID", "Emp_Id", "wFeatures"}},
                 {"Table_List", {"TableSchemab"}},
                 {"workflowStates", {"sate_Period_Days", "State_ID"}}});
        QSqlQuery q(c.database());
        QVERIFY(q.exec(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3, %4)")
                           .arg(ddlIdentifier("Doc_Ver_K0", c.engine()), ddlIdentifier("Doc_Ver", c.engine()),
                                ddlIdentifier("Doc_id", c.engine()), ddlIdentifier("Doc_ver", c.engine()))));
        for (const auto &f : QList<QVariantList>{{1, 0, "Root"}, {2, 1, "A"}, {3, 1, "B"}, {4, 2, "C"}})
            QVERIFY(c.execBound(QStringLiteral("Insert Into [Folders] ([Folder_id], [Parent_id], [Caption]) Values (?, ?, ?)"), f));
        QVERIFY(c.execBound(QStringLiteral("Insert Into [Doc_Store] ([Doc_id], [Folder_id], [Doc_name]) Values (7, 2, 'letter')"), {}));
        QVERIFY(c.execBound(QStringLiteral("Insert Into [Doc_Ver] ([Doc_id], [Doc_ver], [Date_in]) Values (7, 1, 20140301)"), {}));
        QVERIFY(c.execBound(QStringLiteral("Insert Into [secUsers] ([User_id], [Parent_id], [User_name], [User_pass]) Values (2, 1, 'clerk', ?)"),
                            {EncryptStr(QStringLiteral("s3cret"))}));
        QVERIFY(c.execBound(QStringLiteral("Insert Into [SecFolderDoc] ([User_id], [Folder_ID], [Doc_ID], [Doc_perm]) Values (2, 1, 0, 17)"), {}));
        setVersion(c, QStringLiteral("1.0.0"));

        SchemaUpgrade up(c);
        { const auto r = up.run(); QVERIFY2(r == SchemaUpgrade::Result::Upgraded, qPrintable(up.message())); }
        QCOMPARE(c.ReadSetting(1, QVariant()).toString(), QStringLiteral("1.0.47"));
        compareCatalogues(catalogue(c), fresh);
        // Rows kept, with what the steps fill in.
        QCOMPARE(c.DLookup("Doc_Ver", "Folder_ID", "Doc_id = 7").toInt(), 2);
        QCOMPARE(c.DLookup("Doc_Store", "Doc_name", "Doc_id = 7").toString(), QStringLiteral("letter"));
        QCOMPARE(c.DLookup("SecFolderDoc", "Treat_Perm", "User_id = 2").toInt(), 17);
        QCOMPARE(c.DLookup("Folders", "Folder_Code", "Folder_id = 1").toString(), QStringLiteral("0 . 1"));
        QCOMPARE(c.DLookup("Folders", "Folder_Code", "Folder_id = 2").toString(), QStringLiteral("0 . 1 . 1"));
        QCOMPARE(c.DLookup("Folders", "Folder_Code", "Folder_id = 3").toString(), QStringLiteral("0 . 1. 2"));
        QCOMPARE(c.DLookup("Folders", "Folder_Code", "Folder_id = 4").toString(), QStringLiteral("0 . 1 . 1 . 1"));
        QCOMPARE(c.DCount("Treat_type", ""), 6);
        // The scrambled password became a hash; the old column is empty.
        QCOMPARE(up.passwordsMoved(), 1);
        QCOMPARE(c.DCount("secUsers", "User_id = 2 And (User_pass Is Null Or User_pass = '')"), 1);
        QVERIFY(CredentialStore(c).verify(CredentialStore::Kind::Account, 2, QStringLiteral("s3cret")));
        // The next start finds nothing to do.
        SchemaUpgrade again(c);
        QCOMPARE(again.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(again.structureChanges(), 0);
        compareCatalogues(catalogue(c), fresh);
    }

    void unknownVersionIsRefused_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("version");
        for (const char *v : {"1.0.48", "2.0.0", "", "1.0"}) {
            QTest::newRow(qPrintable(QStringLiteral("sqlite %1").arg(v))) << int(DbEngine::SQLite) << QString::fromLatin1(v);
            QTest::newRow(qPrintable(QStringLiteral("postgresql %1").arg(v))) << int(DbEngine::PostgreSQL) << QString::fromLatin1(v);
        }
    }
    void unknownVersionIsRefused()
    {
        QFETCH(QString, version);
        TEST_ARCHIVE(a);
        QSqlQuery q(a.conn().database());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(ddlIdentifier("Firms", a.conn().engine()))));
        setVersion(a.conn(), version);
        const SchemaCatalogue before = catalogue(a.conn());
        SchemaUpgrade up(a.conn());
        QCOMPARE(up.run(), SchemaUpgrade::Result::Refused);
        QVERIFY(up.message().contains(QStringLiteral("does not know")));
        compareCatalogues(catalogue(a.conn()), before);
        QCOMPARE(a.conn().ReadSetting(1, QVariant()).toString(), version);
    }

    // A step that cannot be made leaves that step undone and the version where it was.
    // An archive of an earlier build of 1.0.47: the allocator's table is added, and (PostgreSQL)
    // a client role that still has table-wide UPDATE gets the column grants of the schema's list.
    void allocatorAndClientGrants_data() { addEngineRows(); }
    void allocatorAndClientGrants()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        degrade(c, {QStringLiteral("Id_Allocator")}, {});
        setVersion(c, QStringLiteral("1.0.47"));
        const ClientSqlPolicy old(QStringLiteral("client"));
        const QString role = c.pgRoleName(old);
        const bool pg = c.engine() == DbEngine::PostgreSQL;
        if (pg) {
            QVERIFY(c.installClientPolicy(old));
            QVERIFY(c.Exec(QStringLiteral("GRANT INSERT, UPDATE, DELETE ON folders, doc_store, doc_ver TO %1").arg(role)));
        }
        SchemaUpgrade up(c);
        QCOMPARE(up.run(), SchemaUpgrade::Result::Current);
        QVERIFY(!c.fieldNames(QStringLiteral("Id_Allocator")).isEmpty());
        QCOMPARE(c.reserveNextID(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id"), QString()).toInt(), 1);
        QCOMPARE(c.DCount(QStringLiteral("Id_Allocator"), QString()), 1);
        if (!pg)
            return;
        auto privilege = [&](const QString &sql) {
            auto q = c.OpenRecordSet(sql.arg(role));
            return q && q->next() && q->value(0).toBool();
        };
        QVERIFY(!privilege(QStringLiteral("SELECT has_table_privilege('%1', 'tarvane.folders', 'UPDATE')")));
        QVERIFY(!privilege(QStringLiteral("SELECT has_table_privilege('%1', 'tarvane.doc_store', 'INSERT')")));
        QVERIFY(!privilege(QStringLiteral("SELECT has_table_privilege('%1', 'tarvane.doc_ver', 'DELETE')")));
        QVERIFY(!privilege(QStringLiteral("SELECT has_column_privilege('%1', 'tarvane.folders', 'map', 'UPDATE')")));
        QVERIFY(privilege(QStringLiteral("SELECT has_column_privilege('%1', 'tarvane.folders', 'caption', 'UPDATE')")));
        QVERIFY(privilege(QStringLiteral("SELECT has_table_privilege('%1', 'tarvane.classes', 'INSERT')")));
    }

    // The value list "External entities" of a new archive is a list of its own rows; an archive
    // seeded before, whose list reads a table "الادارات" no archive has, gets the same at start
    // (once); a site that made that object table keeps its list.
    void externalEntitiesList_data() { addEngineRows(); }
    void externalEntitiesList()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        setVersion(c, QStringLiteral("1.0.47"));
        auto listIsPlain = [&c] {
            return c.DCount(QStringLiteral("ValueLists"), QStringLiteral("List_id = 9 And Table_id = 0 And Table_Name Is Null")) == 1;
        };
        QVERIFY(listIsPlain());
        const int entities = c.DCount(QStringLiteral("ValueListsD"), QStringLiteral("List_id = 9"));
        QCOMPARE(entities, 8);
        QCOMPARE(c.DCount(QStringLiteral("ValueListsD"), QStringLiteral("List_id = 7")), 0);

        auto seedAsBefore = [&c] {
            QVERIFY(c.Exec(QStringLiteral("Update ValueLists Set Table_id = 3, Table_Name = 'الادارات', Tb_Key = 'AutoNo', "
                                          "Tb_FieldName = 'Name' Where List_id = 9;"
                                          "Update ValueListsD Set List_id = 7 Where List_id = 9")));
        };
        seedAsBefore();
        SchemaUpgrade up(c);
        QCOMPARE(up.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(up.structureChanges(), 1);
        QVERIFY(listIsPlain());
        QCOMPARE(c.DCount(QStringLiteral("ValueListsD"), QStringLiteral("List_id = 9")), entities);
        QCOMPARE(c.DCount(QStringLiteral("ValueListsD"), QStringLiteral("List_id = 7")), 0);
        SchemaUpgrade again(c);
        QCOMPARE(again.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(again.structureChanges(), 0);

        // The object table exists: the list reads it, as its maker meant.
        seedAsBefore();
        QSqlQuery q(c.database());
        QVERIFY2(q.exec(QStringLiteral("CREATE TABLE %1 (AutoNo int, Name varchar(50))")
                            .arg(ddlIdentifier(QStringLiteral("الادارات"), c.engine()))),
                 qPrintable(q.lastError().text()));
        SchemaUpgrade kept(c);
        QCOMPARE(kept.run(), SchemaUpgrade::Result::Current);
        QVERIFY(!listIsPlain());
    }

    // An archive made before the assignees were kept one row each gets them from its stored
    // lists at start, each whole-number item once; the test on them then finds the assignments.
    void assigneesFilledAtUpgrade_data() { addEngineRows(); }
    void assigneesFilledAtUpgrade()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        degrade(c, {QStringLiteral("Doc_Assignent_Users")}, {});
        setVersion(c, QStringLiteral("1.0.47"));
        QVERIFY(c.Exec(QStringLiteral("Insert Into Doc_Assignent (Assignment_Id, Doc_ID, Assigned_to_IDS) Values (1, 10, '12,5');"
                                      "Insert Into Doc_Assignent (Assignment_Id, Doc_ID, Assigned_to_IDS) Values (2, 11, ' 5,,5,x');"
                                      "Insert Into Doc_Assignent (Assignment_Id, Doc_ID, Assigned_to_IDS) Values (3, 12, '')")));
        SchemaUpgrade up(c);
        QCOMPARE(up.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(c.DCount(QStringLiteral("Doc_Assignent_Users"), QString()), 3);
        QCOMPARE(c.DCount(QStringLiteral("Doc_Assignent_Users"), QStringLiteral("Assignment_Id = 1 And User_id In (5, 12)")), 2);
        QCOMPARE(c.DCount(QStringLiteral("Doc_Assignent_Users"), QStringLiteral("Assignment_Id = 2 And User_id = 5")), 1);
        QCOMPARE(c.DCount(QStringLiteral("Doc_Assignent"), assignmentNamesAnyOf(QStringLiteral("Doc_Assignent.Assignment_Id"), {5})), 2);
        QCOMPARE(c.DCount(QStringLiteral("Doc_Assignent"), assignmentNamesAnyOf(QStringLiteral("Doc_Assignent.Assignment_Id"), {2, 1})), 0);
        // A second start leaves them as they are.
        SchemaUpgrade again(c);
        QCOMPARE(again.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(again.structureChanges(), 0);
        QCOMPARE(c.DCount(QStringLiteral("Doc_Assignent_Users"), QString()), 3);
    }

    // Treatments saved before their registrar had a column get it as best known: the audit row
    // of the save that added the treatment, else its first own state change, else its user while
    // unlocked (never a lock's holder); and the day of the change that set their state.
    void treatmentRegistrarsAtUpgrade_data() { addEngineRows(); }
    void treatmentRegistrarsAtUpgrade()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        degrade(c, {}, {{QStringLiteral("Doc_TreatmentStore"), {QStringLiteral("Registrar_User_ID")}}});
        setVersion(c, QStringLiteral("1.0.47"));
        // (id, locked, user, state); 501 is locked by user 9 and was added by user 4; 502 was
        // unlocked (its owner 0) after user 5 gave it its first state and user 6 its second.
        const QList<std::array<int, 4>> rows{{500, 0, 4, 0}, {501, 1, 9, 0}, {502, 0, 0, 2}, {503, 1, 9, 0}};
        for (const auto &r : rows)
            QVERIFY(c.execBound(QStringLiteral("Insert Into Doc_TreatmentStore (Treatment_id, Locked, User_id, State_ID, "
                                               "Status_id, Status_date) Values (?, ?, ?, ?, ?, 0)"),
                                {r[0], r[1], r[2], r[3], r[3]}));
        QVERIFY(c.Exec(QStringLiteral(
            "Insert Into secLog (Log_date, Log_time, User_id, OP_Remarks) Values (20240101, 9000000, 4, 'Add Treatment:501');"
            "Insert Into secLog (Log_date, Log_time, User_id, OP_Remarks) Values (20240102, 9000000, 7, 'Edit Treatment:501');"
            "Insert Into DocumentTransitionHistory (Transition_Id, Treatment_id, Doc_Id, User_ID, TransitionDate, Trans_Order, "
            "InitialState, DestinationState) Values (1, 502, 0, 5, 20240201, 1, '', 'one');"
            "Insert Into DocumentTransitionHistory (Transition_Id, Treatment_id, Doc_Id, User_ID, TransitionDate, Trans_Order, "
            "InitialState, DestinationState) Values (2, 502, 0, 6, 20240301, 2, 'one', 'two');"
            "Insert Into DocumentTransitionHistory (Transition_Id, Treatment_id, Doc_Id, User_ID, TransitionDate, Trans_Order, "
            "InitialState, DestinationState) Values (3, 502, 77, 8, 20240401, 1, '', 'doc')")));
        SchemaUpgrade up(c);
        QCOMPARE(up.run(), SchemaUpgrade::Result::Current);
        const auto registrar = [&c](int id) {
            return c.DLookup(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Registrar_User_ID"),
                             QStringLiteral("Treatment_id = %1").arg(id))
                .toInt();
        };
        QCOMPARE(registrar(500), 4);
        QCOMPARE(registrar(501), 4);
        QCOMPARE(registrar(502), 5);
        QCOMPARE(registrar(503), 0);
        QCOMPARE(c.DLookup(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Status_date"), QStringLiteral("Treatment_id = 502"))
                     .toInt(),
                 20240301);
        QCOMPARE(c.DLookup(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Status_date"), QStringLiteral("Treatment_id = 500"))
                     .toInt(),
                 0);
        // A second start leaves them as they are.
        QVERIFY(c.Exec(QStringLiteral("Update Doc_TreatmentStore Set Registrar_User_ID = 12 Where Treatment_id = 500")));
        SchemaUpgrade again(c);
        QCOMPARE(again.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(again.structureChanges(), 0);
        QCOMPARE(registrar(500), 12);
    }

    // An archive made before the custom-field sort keys gets their tables and triggers at
    // start, the keys filled from the stored values (the smallest per owner and field, none for
    // a null value or a missing owner); a second start changes nothing, and later writes keep them.
    void fieldSortKeysAtUpgrade_data() { addEngineRows(); }
    void fieldSortKeysAtUpgrade()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        QSqlQuery q(c.database());
        for (const QString &sql : fieldSortKeysKept(c.engine()).dropSql(c.engine()))
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        degrade(c, {QStringLiteral("VelmoraDocKeys"), QStringLiteral("VelmoraTreatmentKeys")}, {});
        setVersion(c, QStringLiteral("1.0.47"));
        QVERIFY(c.Exec(QStringLiteral(
            "Insert Into Doc_Store (Doc_id, Folder_id, Doc_name) Values (10, 1, 'a');"
            "Insert Into Doc_Store (Doc_id, Folder_id, Doc_name) Values (11, 1, 'b');"
            "Insert Into Doc_TreatmentStore (Treatment_id, Dept_id, Emp_id, Treat_type_Id) Values (500, 0, 0, 1);"
            "Insert Into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) Values (10, 1, 0, 7, 'k');"
            "Insert Into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) Values (10, 0, 0, 7, 'b');"
            "Insert Into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) Values (11, 1, 0, 7, NULL);"
            "Insert Into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) Values (12, 1, 0, 7, 'gone');"
            "Insert Into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) Values (0, 0, 500, 7, 't');"
            "Insert Into VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) Values (0, 0, 501, 7, 'gone')")));
        SchemaUpgrade up(c);
        QCOMPARE(up.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(c.DCount(QStringLiteral("VelmoraDocKeys"), QString()), 1);
        QCOMPARE(c.DLookup("VelmoraDocKeys", "Field_data", "Doc_id = 10 And Field_id = 7").toString(), QStringLiteral("b"));
        QCOMPARE(c.DCount(QStringLiteral("VelmoraTreatmentKeys"), QString()), 1);
        QCOMPARE(c.DLookup("VelmoraTreatmentKeys", "Field_data", "Treatment_id = 500").toString(), QStringLiteral("t"));
        SchemaUpgrade again(c);
        QCOMPARE(again.run(), SchemaUpgrade::Result::Current);
        QCOMPARE(again.structureChanges(), 0);
        QVERIFY(c.Exec(QStringLiteral("Update VelmoraInfo Set Field_data = 'a' Where Doc_id = 11")));
        QCOMPARE(c.DLookup("VelmoraDocKeys", "Field_data", "Doc_id = 11 And Field_id = 7").toString(), QStringLiteral("a"));
    }

    void failedStepChangesNothing_data() { addEngineRows(); }
    void failedStepChangesNothing()
    {
        TEST_ARCHIVE(a);
        Tx11AdoConnection &c = a.conn();
        QSqlQuery q(c.database());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(ddlIdentifier("Doc_Ver", c.engine()))));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE Doc_Ver (Doc_id INTEGER, Doc_ver INTEGER, Date_in INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("CREATE INDEX Doc_Ver_K0 ON Doc_Ver (Doc_id)")));
        QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(ddlIdentifier("Firms", c.engine()))));
        // The same version of a document twice: the unique key the first step makes cannot
        // hold it.
        QVERIFY(c.execBound(QStringLiteral("Insert Into [Doc_Ver] ([Doc_id], [Doc_ver], [Date_in]) Values (7, 1, 1)"), {}));
        QVERIFY(c.execBound(QStringLiteral("Insert Into [Doc_Ver] ([Doc_id], [Doc_ver], [Date_in]) Values (7, 1, 2)"), {}));
        setVersion(c, QStringLiteral("1.0.0"));
        const SchemaCatalogue before = catalogue(c);
        SchemaUpgrade up(c);
        { const auto r = up.run(); QVERIFY2(r == SchemaUpgrade::Result::Failed, qPrintable(up.message())); }
        QVERIFY(up.message().startsWith(QStringLiteral("Upgrade Fail.")));
        QCOMPARE(c.ReadSetting(1, QVariant()).toString(), QStringLiteral("1.0.0"));
        compareCatalogues(catalogue(c), before);
        QCOMPARE(c.DCount("Doc_Ver", "Doc_id = 7"), 2);
    }
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
