// The archive schema, seeds, folding and query routines of Tx11AdoConnection, id allocation
// across threads, the writing-transaction scope and the client-SQL guard, each run on SQLite and on PostgreSQL.
#include "dbfixture.h"

#include "core/assignees.h"
#include "core/errors.h"
#include "core/logactivity.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "db/archivedatabase.h"
#include "db/archivelease.h"
#include "db/archivelock.h"
#include "db/archiveschema.h"
#include "db/boundsql.h"
#include "db/clientsqlpolicy.h"
#include "db/folding.h"
#include "db/schemaddl.h"
#include "db/sqlitewal.h"
#include "db/writetransaction.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QSet>
#include <QMutex>
#include <QSqlError>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <latch>

class TestConnection : public QObject
{
    Q_OBJECT
private slots:
    void schemaAndSeeds_data() { addEngineRows(); }
    void schemaAndSeeds();
    void constraints_data() { addEngineRows(); }
    void constraints();
    void folding_data() { addEngineRows(); }
    void folding();
    void queryRoutines_data() { addEngineRows(); }
    void queryRoutines();
    void nextIds_data() { addEngineRows(); }
    void nextIds();
    void writeTransaction_data() { addEngineRows(); }
    void writeTransaction();
    void writeSteps_data() { addEngineRows(); }
    void writeSteps();
    void writesWithTheirBatch_data() { addEngineRows(); }
    void writesWithTheirBatch();
    void concurrentIds_data() { addEngineRows(); }
    void concurrentIds();
    void idsOutliveTheProcess_data() { addEngineRows(); }
    void idsOutliveTheProcess();
    void clientGuard_data() { addEngineRows(); }
    void clientGuard();
    void clientGuardEscapes_data();
    void clientGuardEscapes();
    void clientReadsOnlyWhatTheGuardSaw_data();
    void clientReadsOnlyWhatTheGuardSaw();
    void clientStatementsRunAgain_data() { addEngineRows(); }
    void clientStatementsRunAgain();
    void keptStatements_data() { addEngineRows(); }
    void keptStatements();
    void settingsTableAndRefresh_data() { addEngineRows(); }
    void settingsTableAndRefresh();
    void openExisting_data() { addEngineRows(); }
    void openExisting();
    void grantsOnlyWhereTheyDiffer_data() { addEngineRows(); }
    void grantsOnlyWhereTheyDiffer();
    void serversGrantingAtOnce_data() { addEngineRows(); }
    void serversGrantingAtOnce();
    void mendingNeverDeniesAPeer_data() { addEngineRows(); }
    void mendingNeverDeniesAPeer();
    void archiveLease_data() { addEngineRows(); }
    void archiveLease();
    void conflictText_data();
    void conflictText();
    void rowWritersRunSideBySide_data() { addEngineRows(); }
    void rowWritersRunSideBySide();
    void conflictsAreRetried_data() { addEngineRows(); }
    void conflictsAreRetried();
    void allocatorConnectionComesBack_data() { addEngineRows(); }
    void allocatorConnectionComesBack();
    void failedStatementsSayWhy_data() { addEngineRows(); }
    void failedStatementsSayWhy();
    void sqliteCommitsReachTheFile();
    void sqliteWritersShareAConnection();
};

void TestConnection::schemaAndSeeds()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    for (const SchemaTable &t : archiveSchema().tables)
        QVERIFY2(!c.fieldNames(t.name).isEmpty(), qPrintable(t.name));
    QCOMPARE(archiveSchema().tables.size(), 60);
    const QList<QPair<QString, int>> counts = {
        {"File_Type", 21}, {"States", 4}, {"Treat_type", 6}, {"Treat_Entity", 4}, {"Treat_priority_level", 3},
        {"Treat_File_OF_Saved", 3}, {"Treat_Direction", 3}, {"Treat_Source_type", 2}, {"RelationShips_Type", 2},
        {"CustomFields", 34}, {"Classes", 6}, {"ClassFields", 29}, {"ValueLists", 8}, {"ValueListsD", 43}};
    for (const auto &[table, n] : counts)
        QVERIFY2(c.DCount(table, "") == n, qPrintable(table));
    // Stored exactly (the Arabic name with its trailing blank), in the archive's language.
    QCOMPARE(c.DLookup("[Treat_Entity]", "[Entity_Name]", "[Entity_ID] = 1").toString(),
             programLanguage() == Arabic ? QString("وزارة الداخلية ") : QString("Ministry of Interior"));
    // "External entities" is a list of its own rows (no object table to read them from).
    QCOMPARE(c.DCount("ValueLists", "List_id = 9 And Table_Name Is Null And Table_id = 0"), 1);
    QCOMPARE(c.DCount("ValueListsD", "List_id = 9"), 8);
    QCOMPARE(c.DLookup("File_Type", "File_ext", "Type_id = 12").toString(), QString("Theme"));
    // Columns added for the server's own statements.
    for (const QString col : {"Op_Table", "Table_ID", "Auto_No"})
        QVERIFY(FieldExistsInTable(c, "secLog", c.engine() == DbEngine::PostgreSQL ? col.toLower() : col));
    QVERIFY(!FieldExistsInTable(c, "secLog", "NoSuchColumn"));
    QVERIFY(!FieldExistsInTable(c, "NoSuchTable", "x"));
}

void TestConnection::constraints()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    // Folders_K0 refuses a second folder with the same id.
    QVERIFY(c.Exec("Insert Into Folders (Folder_id, Parent_id, Caption) Values (1, 0, 'a')"));
    QVERIFY(!c.Exec("Insert Into Folders (Folder_id, Parent_id, Caption) Values (1, 5, 'b')"));
    // varchar lengths hold on both engines.
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name) Values (1, 'Admins')"));
    QVERIFY(!c.Exec("Insert Into secUsers (User_id, User_name) Values (2, '" + QString(51, 'x') + "')"));
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name) Values (3, '" + QString(50, u'ب') + "')"));
    // Key columns are NOT NULL, user names unique.
    QVERIFY(!c.Exec("Insert Into secUsers (User_id, User_name) Values (NULL, 'x')"));
    QVERIFY(!c.Exec("Insert Into secUsers (User_id, User_name) Values (4, 'Admins')"));
    QVERIFY(!c.Exec("Insert Into secUsers (User_id, User_name) Values (4, 'ADMINS')"));
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name) Values (5, 'أحمد')"));
    QVERIFY(!c.Exec("Insert Into secUsers (User_id, User_name) Values (6, 'احمد')"));
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name) Values (6, 'علي')"));
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name) Values (7, 'على')"));
    // The relationship type's name is part of its key; a keyword is kept once per object.
    QVERIFY(c.Exec("Insert Into RelationShips_Type (Rel_id, Rel_Name) Values (1, 'other')"));
    QVERIFY(c.Exec("Insert Into Keywords (Keyword, Doc_id, Folder_ID) Values ('k', 1, 1)"));
    QVERIFY(!c.Exec("Insert Into Keywords (Keyword, Doc_id, Folder_ID) Values ('k', 1, 1)"));
    // A treatment's permission row no longer collides with its folder's row.
    QVERIFY(c.Exec("Insert Into SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID) Values (2, 1, 0, 0)"));
    QVERIFY(c.Exec("Insert Into SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID) Values (2, 1, 0, 7)"));
    // Money ids are exact.
    QVERIFY(c.Exec("Insert Into department (Dept_id, Name_a) Values (900719925474099, 'd')"));
    QCOMPARE(c.DMax("department", "Dept_id", "").toLongLong(), 900719925474099LL);
    // Flags compare with 0 and 1.
    QVERIFY(c.Exec("Insert Into Employees (Emp_id, Name_a, IsManager) Values (1, 'e', 1)"));
    QCOMPARE(c.DCount("Employees", "IsManager = 1 And AllowLogin = 1"), 1);
}

void TestConnection::folding()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    QVERIFY(c.Exec("Insert Into Classes (Class_id, Class_name) Values (10, 'أحمد');"
                   "Insert Into Classes (Class_id, Class_name) Values (11, 'Ahmad Ali');"
                   "Insert Into Classes (Class_id, Class_name) Values (12, 'مُحَمَّد');"
                   "Insert Into Classes (Class_id, Class_name) Values (13, 'على');"
                   "Insert Into Classes (Class_id, Class_name) Values (14, 'b; with semicolon')"));
    QCOMPARE(c.DLookup("Classes", "Class_id", "Class_name = 'احمد'").toInt(), 10);
    QCOMPARE(c.DLookup("Classes", "Class_id", "Class_name = 'محمد'").toInt(), 12);
    QCOMPARE(c.DLookup("Classes", "Class_id", "Class_name Like 'AHM%'").toInt(), 11);
    QCOMPARE(c.DLookup("Classes", "Class_id", "Class_name Like 'احم_'").toInt(), 10);
    QCOMPARE(c.DLookup("Classes", "Class_id", "[Classes].[Class_name] Like 'احمد%'").toInt(), 10);
    QCOMPARE(c.DLookup("Classes", "Class_id", "Class_name Like 'مُحَم%'").toInt(), 12);
    QCOMPARE(c.DCount("Classes", "Class_name Like 'ahmad ali%' Or Class_name Like 'zzz%'"), 1);
    QCOMPARE(c.DCount("Classes", "Class_name = 'علي'"), 0); // ى and ي stay different
    QCOMPARE(c.DCount("Classes", "Class_name Not Like 'ahmad%' And Class_id >= 10"), 4);
    QCOMPARE(c.DLookup("Classes", "Class_name", "Class_id = 14").toString(), QString("b; with semicolon"));
    // Ordering ignores case.
    QVERIFY(c.Exec("Insert Into Classes (Class_id, Class_name) Values (20, 'zeta');"
                   "Insert Into Classes (Class_id, Class_name) Values (21, 'Alpha');"
                   "Insert Into Classes (Class_id, Class_name) Values (22, 'beta')"));
    auto q = c.OpenRecordSet("Select Class_name From Classes Where Class_id >= 20 Order By Class_name");
    QVERIFY(q);
    QStringList order;
    while (q->next())
        order << q->value(0).toString();
    QCOMPARE(order, (QStringList{"Alpha", "beta", "zeta"}));
    // PostgreSQL's fold (a short path for ASCII texts) gives the client's folding; a null stays
    // null (the function is inlined, not declared strict).
    if (c.engine() == DbEngine::PostgreSQL) {
        for (const QString &text : {QStringLiteral("AbC-12,3 ~_%"), QStringLiteral("ISTANBUL i"), QStringLiteral(",4,17,"),
                                    QStringLiteral("Café Über"), QStringLiteral("مُحَمَّد ABC")})
            QCOMPARE(BoundSql::value(c, QStringLiteral("SELECT tarvane.fold(?)"), {text}).toString(), foldText(text));
        QCOMPARE(BoundSql::value(c, QStringLiteral("SELECT CASE WHEN tarvane.fold(NULL) IS NULL THEN 1 ELSE 0 END"), {}).toInt(), 1);
    }
}

void TestConnection::queryRoutines()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    QCOMPARE(c.DLookup("Classes", "Class_name", "Class_id = 999"), QVariant(0));
    QCOMPARE(c.DCount("Classes", "Class_id > 999"), 0);
    QCOMPARE(c.DMax("Doc_Store", "Doc_id", "").toInt(), 0);
    QCOMPARE(c.DSum("Doc_Store", "Doc_id", ""), QVariant(QString("0")));
    QCOMPARE(c.DSum("ClassFields", "[Field_id]", "[Class_id] = 4").toInt(), 40);
    QCOMPARE(c.DCount("[Classes] Inner Join [ClassFields] On [Classes].[Class_id] = [ClassFields].[Class_id]",
                      "[Classes].[Class_name] = 'Departments'"),
             2);
    QVERIFY(c.Exec("   "));
    QVERIFY(!c.Exec("Insert Into Classes (Class_id, Class_name) Values (50, 'x'); Select * From NoSuchTable;"
                    "Insert Into Classes (Class_id, Class_name) Values (51, 'y')"));
    QVERIFY(!c.ErrorMessage().isEmpty());
    QCOMPARE(c.DCount("Classes", "Class_id In (50, 51)"), 1); // pieces before the failure stay done
    QCOMPARE(c.ReadSetting(7, "0").toString(), QString("0"));
    QCOMPARE(c.DLookup("Settings", "Setting_value", "Setting_id = 7").toString(), QString("0"));
    c.SaveSetting(7, "LASTBARCODEDOCSERIAL", "41");
    QCOMPARE(c.ReadSetting(7, "0").toString(), QString("41"));
    QVERIFY(!c.OpenRecordSet("Select * From NoSuchTable"));
    QVERIFY(c.ErrorMessage().endsWith("Select * From NoSuchTable"));
}

void TestConnection::nextIds()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    QVERIFY(c.beginWrite());
    QCOMPARE(c.GetNextID("Doc_Store", "Doc_id", "").toInt(), 1);
    QCOMPARE(c.GetNextID("ValueListsD", "Row_id", "List_id = 6").toInt(), 24);
    QCOMPARE(c.GetNextID("secUsers", "User_name", "").toString(), QString("1"));
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name) Values (1, 'A-19')"));
    QCOMPARE(c.GetNextID("secUsers", "User_name", "").toString(), QString("A-20"));
    QVERIFY(!c.GetNextID("Table_List", "TableSchema", "").isValid());
    QCOMPARE(c.ErrorMessage(), QString("GetNextID error: Unsupported field data type."));
    QVERIFY(c.commit());
    // The remote form reserves from the same allocator: the server's 1 above (inserted or not)
    // is not handed out again, and a second caller gets the next number before anyone inserts.
    QCOMPARE(c.reserveNextID("Doc_Store", "Doc_id", "").toInt(), 2);
    QCOMPARE(c.reserveNextID("Doc_Store", "Doc_id", "").toInt(), 3);
    QVERIFY(c.Exec("Insert Into Doc_Store (Doc_id, Folder_id) Values (10, 1)"));
    QCOMPARE(c.reserveNextID("Doc_Store", "Doc_id", "").toInt(), 11);
    QCOMPARE(c.reserveNextID("Doc_Store", "Doc_id", "Folder_id = 2").toInt(), 1);
    // SQLite: a writing transaction that rolls back gives its numbers back, so a refused save
    // uses none up. PostgreSQL takes whole numbers in the allocator's own transaction, committed
    // at once so that no writer queues on the counter: a rollback leaves a gap, never a repeat.
    const int gap = c.engine() == DbEngine::PostgreSQL ? 1 : 0;
    QVERIFY(c.beginWrite());
    QCOMPARE(c.reserveNextID("Doc_TreatmentStore", "Treatment_id_", "").toInt(), 1);
    QCOMPARE(c.reserveNextID("Doc_Store", "Doc_id", "").toInt(), 12);
    c.rollback();
    QCOMPARE(c.reserveNextID("Doc_TreatmentStore", "Treatment_id_", "").toInt(), 1 + gap);
    QCOMPARE(c.reserveNextID("Doc_Store", "Doc_id", "").toInt(), 12 + gap);
    // A question mark inside the criteria's quotes is text, not a value to bind.
    QVERIFY(c.Exec("Insert Into Doc_Store (Doc_id, Folder_id, Doc_name) Values (30, 3, 'why?')"));
    QCOMPARE(c.reserveNextID("Doc_Store", "Doc_id", "Doc_name = 'why?'").toInt(), 31);
}

void TestConnection::writeTransaction()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    const QString count = QStringLiteral("Class_id In (60, 61)");
    // Left by an exception: rolled back, and the write lock is free for the next one.
    try {
        WriteTransaction tx(c);
        QVERIFY(c.Exec("Insert Into Classes (Class_id, Class_name) Values (60, 'x')"));
        throw AppError(QStringLiteral("stop"));
    } catch (const AppError &) {
    }
    QVERIFY(!c.inWriteTransaction());
    QCOMPARE(c.DCount("Classes", count), 0);
    {
        WriteTransaction tx(c);
        QVERIFY(c.Exec("Insert Into Classes (Class_id, Class_name) Values (61, 'y')"));
        // Not re-entrant: a second scope on the same connection fails as its mode says.
        QVERIFY_THROWS_EXCEPTION(AppError, WriteTransaction{c});
        WriteTransaction nested(c, WriteTransaction::Report);
        QVERIFY(!nested.active());
        QVERIFY(!nested.commit());
        QVERIFY(tx.commit());
        QVERIFY(!tx.active());
    }
    QCOMPARE(c.DCount("Classes", count), 1);
    {
        WriteTransaction tx(c, WriteTransaction::Report);
        QVERIFY(tx.active());
        QVERIFY(c.Exec("Delete From Classes Where Class_id = 61"));
        tx.rollback();
        QVERIFY(!c.inWriteTransaction());
    }
    QCOMPARE(c.DCount("Classes", count), 1);
    // A statement fails and its caller goes on: on PostgreSQL the failure aborted the whole
    // transaction, so its commit is a failure with a clear text and keeps nothing.
    {
        WriteTransaction tx(c, WriteTransaction::Report);
        QVERIFY(c.Exec("Insert Into Classes (Class_id, Class_name) Values (60, 'z')"));
        QVERIFY(!c.Exec("Insert Into NoSuchTable (x) Values (1)"));
        const bool postgres = c.engine() == DbEngine::PostgreSQL;
        QCOMPARE(tx.commit(), !postgres);
        if (postgres)
            QCOMPARE(c.ErrorMessage(), Tx11AdoConnection::abortedText());
        QVERIFY(!c.inWriteTransaction());
        QCOMPARE(c.DCount("Classes", count), postgres ? 1 : 2);
    }
}

// A transaction whose BEGIN and COMMIT go with its batch of writes (PostgreSQL: one round trip),
// kept whole or, when a guard finds its row changed, not at all.
void TestConnection::writesWithTheirBatch()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    const QString count = QStringLiteral("Class_id In (80, 81, 82)");
    const auto begin = [&c] {
        return std::make_unique<WriteTransaction>(c, WriteTransaction::Throw, WriteTransaction::Begin, "batch test",
                                                  WriteTransaction::Lock::RowsWithBatch);
    };
    QVERIFY(c.Exec("Insert Into Classes (Class_id, Class_name) Values (80, 'a')"));
    {
        const auto tx = begin();
        BoundSql::Batch writes(c);
        writes.add(QStringLiteral("Insert Into Classes (Class_id, Class_name) Values (81, 'b')"));
        writes.addGuard(QStringLiteral("Update Classes Set Class_name = 'a2' Where Class_id = 80 And Class_name = ?"), {"a"});
        writes.add(QStringLiteral("Insert Into Classes (Class_id, Class_name) Values (82, 'c')"));
        QVERIFY(tx->commitWith(writes));
        QVERIFY(!writes.guardMissed());
        QVERIFY(!tx->active());
        QVERIFY(!c.inWriteTransaction());
    }
    QCOMPARE(c.DCount("Classes", count), 3);
    // The row is no longer as read: nothing of the batch is kept, and the connection goes on.
    {
        const auto tx = begin();
        BoundSql::Batch writes(c);
        writes.add(QStringLiteral("Delete From Classes Where Class_id = 81"));
        writes.addGuard(QStringLiteral("Update Classes Set Class_name = 'a3' Where Class_id = 80 And Class_name = ?"), {"a"});
        writes.add(QStringLiteral("Delete From Classes Where Class_id = 82"));
        QVERIFY(!tx->commitWith(writes));
        QVERIFY(writes.guardMissed());
        QVERIFY(!c.inWriteTransaction());
    }
    QCOMPARE(c.DCount("Classes", count), 3);
    QCOMPARE(c.DLookup("Classes", "Class_name", "Class_id = 80").toString(), QStringLiteral("a2"));
    // A first statement of another kind begins the transaction itself: rolled back with it.
    {
        const auto tx = begin();
        QVERIFY(c.Exec("Delete From Classes Where Class_id = 82"));
        tx->rollback();
    }
    QCOMPARE(c.DCount("Classes", count), 3);
    // Ended before any statement: nothing to send, and the next transaction begins as usual.
    QVERIFY(begin()->commit());
    {
        const auto tx = begin();
        QVERIFY(c.Exec("Delete From Classes Where Class_id = 82"));
        QVERIFY(tx->commit());
    }
    QCOMPARE(c.DCount("Classes", count), 2);
}

void TestConnection::writeSteps()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    const QString count = QStringLiteral("Class_id In (70, 71, 72, 73)");
    const auto insert = [&c](int id) {
        return c.Exec(QStringLiteral("Insert Into Classes (Class_id, Class_name) Values (%1, 'step')").arg(id));
    };
    {
        WriteTransaction tx(c);
        QVERIFY(insert(70));
        {
            // Committed: its row stays for the caller's end to decide.
            WriteTransaction step(c, WriteTransaction::Throw, WriteTransaction::Step, "kept step");
            QVERIFY(step.joined());
            QVERIFY(insert(71));
            QVERIFY(step.commit());
        }
        try {
            // Left by an exception: only its own row goes; the caller's transaction goes on.
            WriteTransaction step(c, WriteTransaction::Throw, WriteTransaction::Step);
            QVERIFY(insert(72));
            throw AppError(QStringLiteral("refused row"));
        } catch (const AppError &) {
        }
        {
            // A failed statement (on PostgreSQL one that aborts the transaction) undone with
            // its step leaves the caller's transaction usable, and its text is kept.
            WriteTransaction step(c, WriteTransaction::Report, WriteTransaction::Step);
            QVERIFY(step.active());
            QVERIFY(!c.Exec(QStringLiteral("Insert Into NoSuchTable (x) Values (1)")));
            const QString failure = c.ErrorMessage();
            step.rollback();
            QCOMPARE(c.ErrorMessage(), failure);
        }
        QVERIFY(c.inWriteTransaction());
        QVERIFY(insert(73));
        QVERIFY(tx.commit());
    }
    QCOMPARE(c.DCount("Classes", count), 3);
    QCOMPARE(c.DCount("Classes", QStringLiteral("Class_id = 72")), 0);
    // Outside a transaction a step begins its own, and leaving it without commit undoes it.
    {
        WriteTransaction step(c, WriteTransaction::Throw, WriteTransaction::Step);
        QVERIFY(!step.joined());
        QVERIFY(c.inWriteTransaction());
        QVERIFY(insert(72));
    }
    QVERIFY(!c.inWriteTransaction());
    QCOMPARE(c.DCount("Classes", QStringLiteral("Class_id = 72")), 0);
}

void TestConnection::concurrentIds()
{
    TEST_ARCHIVE(a);
    // Four session threads, each with its own connection, allocate and insert folder ids under
    // the write lock, reserve remote ids, and take the keys of two tables together (two of one
    // of them, as a change takes one for each inbox row), half of them in the other order; no
    // id is handed out twice (PostgreSQL: sessions asking at once share the counters' statements).
    ArchiveDatabase archive(a.config());
    QMutex mutex;
    QList<int> inserted, reserved, assignments, inbox;
    QStringList errors;
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&, t] {
            Tx11AdoConnection *c = archive.connection();
            if (!c) {
                QMutexLocker l(&mutex);
                errors << archive.lastError();
                return;
            }
            for (int i = 0; i < 15; ++i) {
                if (!c->beginWrite()) {
                    QMutexLocker l(&mutex);
                    errors << c->ErrorMessage();
                    return;
                }
                const int id = c->GetNextID("Folders", "Folder_id", "").toInt();
                const bool ok = c->execBound("Insert Into Folders (Folder_id, Parent_id) Values (?, 0)", {id, });
                c->commit();
                const int r = c->reserveNextID("Doc_Store", "Doc_id", "").toInt();
                QList<QPair<QString, QString>> keys{{"Doc_Assignent", "Assignment_Id"}, {"WorkflowInbox", "InboxId"},
                                                    {"WorkflowInbox", "InboxId"}};
                if (t % 2)
                    std::reverse(keys.begin(), keys.end());
                QList<QVariant> all;
                if (c->beginWrite()) {
                    all = c->GetNextIDs(keys);
                    c->commit();
                }
                QMutexLocker l(&mutex);
                if (!ok)
                    errors << c->ErrorMessage();
                if (all.size() != 3)
                    errors << QStringLiteral("GetNextIDs: ") + c->ErrorMessage();
                inserted << id;
                reserved << r;
                assignments << all.value(t % 2 ? 2 : 0).toInt();
                inbox << all.value(1).toInt() << all.value(t % 2 ? 0 : 2).toInt();
            }
        });
    }
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QCOMPARE(QSet<int>(inserted.begin(), inserted.end()).size(), 60);
    QCOMPARE(QSet<int>(reserved.begin(), reserved.end()).size(), 60);
    QCOMPARE(a.conn().DCount("Folders", ""), 60);
    QVERIFY(!assignments.contains(0) && !inbox.contains(0));
    QCOMPARE(QSet<int>(assignments.begin(), assignments.end()).size(), 60);
    QCOMPARE(QSet<int>(inbox.begin(), inbox.end()).size(), 120);
    // A row written without the allocator: the next keys continue past it, one after the other.
    const int top = *std::max_element(inbox.begin(), inbox.end()) + 50;
    QVERIFY(a.conn().execBound("Insert Into WorkflowInbox (InboxId) Values (?)", {top}));
    QVERIFY(a.conn().beginWrite());
    const QList<QVariant> after = a.conn().GetNextIDs({{"WorkflowInbox", "InboxId"}, {"Doc_Assignent", "Assignment_Id"},
                                                       {"WorkflowInbox", "InboxId"}});
    QVERIFY(a.conn().commit());
    QCOMPARE(after.size(), 3);
    QCOMPARE(after.at(0).toInt(), top + 1);
    QCOMPARE(after.at(2).toInt(), top + 2);
    QCOMPARE(after.at(1).toInt(), *std::max_element(assignments.begin(), assignments.end()) + 1);
}

void TestConnection::idsOutliveTheProcess()
{
    TEST_ARCHIVE(a);
    // A second server on the same archive (or this one after a restart) starts with no memory
    // of its own: here a connection that names the archive differently, so it shares nothing
    // with the first but the database.
    DbConfig other = a.config();
    if (other.engine == DbEngine::SQLite) {
        other.database = a.dirPath() + QStringLiteral("/alias.db");
        QVERIFY(QFile::link(a.config().database, other.database));
    } else {
        other.host = QStringLiteral("localhost");
    }
    Tx11AdoConnection &first = a.conn();
    Tx11AdoConnection second(other);
    QVERIFY2(second.Open(), qPrintable(second.ErrorMessage()));
    QCOMPARE(first.reserveNextID("Doc_Store", "Doc_id", "").toInt(), 1);
    QCOMPARE(second.reserveNextID("Doc_Store", "Doc_id", "").toInt(), 2);
    QVERIFY(second.beginWrite());
    QCOMPARE(second.GetNextID("Doc_Store", "Doc_id", "").toInt(), 3);
    QVERIFY(second.commit());
    QCOMPARE(first.reserveNextID("Doc_Store", "Doc_id", "").toInt(), 4);
    QCOMPARE(first.reserveNextID("secUsers", "User_name", "").toString(), QString("1"));
    QCOMPARE(second.reserveNextID("secUsers", "User_name", "").toString(), QString("2"));
    // A rolled-back allocation is forgotten with its transaction; the value may come again
    // (SQLite) or is skipped (PostgreSQL's allocator commits at once), never handed out twice.
    QVERIFY(first.beginWrite());
    QCOMPARE(first.GetNextID("Folders", "Folder_id", "").toInt(), 1);
    first.rollback();
    QCOMPARE(second.reserveNextID("Folders", "Folder_id", "").toInt(), first.engine() == DbEngine::PostgreSQL ? 2 : 1);
}

void TestConnection::clientGuard()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name, User_pass) Values (1, 'admin', '');"
                   "Insert Into secCredentials (User_id, Kind, Hash) Values (1, 0, 'secret-hash')"));
    // A sample policy: passwords and credentials unreadable, the security tables read-only.
    ClientSqlPolicy policy("sample");
    policy.hideColumn("secUsers", "User_pass");
    for (const QString t : {"secUsers", "secUsersList", "SecFolderDoc", "secLog"})
        policy.makeReadOnly(t);
    QVERIFY2(c.installClientPolicy(policy), qPrintable(c.ErrorMessage()));

    auto q = c.openAsClient("Select [User_id], [User_name] From [secUsers]", policy);
    QVERIFY2(q, qPrintable(c.ErrorMessage()));
    QVERIFY(q->next());
    QCOMPARE(q->value(1).toString(), QString("admin"));
    QVERIFY(!c.openAsClient("Select * From secUsers", policy));
    QVERIFY(!c.openAsClient("Select User_pass From secUsers", policy));
    QVERIFY(!c.openAsClient("Select Hash From secCredentials", policy));
    QVERIFY(!c.openAsClient("Select Count(*) From Doc_Store Where Exists (Select 1 From secCredentials)", policy));
    QVERIFY(!c.execAsClient("Update secUsers Set Features = 0", policy));
    QVERIFY(!c.execAsClient("Delete From secLog", policy));
    QVERIFY(!c.execAsClient("Drop Table Classes", policy));
    QVERIFY(c.execAsClient("Insert Into Classes (Class_id, Class_name) Values (40, 'ok; fine')", policy));
    QVERIFY(c.openAsClient("Select * From Classes Where Class_name Like 'OK%'", policy));
    // Every row of a client result survives the switch back to the server's own role.
    QVERIFY(c.Exec("Insert Into Classes (Class_id, Class_name) Values (41, 'two');"
                   "Insert Into Classes (Class_id, Class_name) Values (42, 'three')"));
    auto rows = c.openAsClient("Select Class_id From Classes Where Class_id >= 40 Order By Class_id", policy);
    QVERIFY2(rows, qPrintable(c.ErrorMessage()));
    QList<int> ids;
    while (rows->next())
        ids << rows->value(0).toInt();
    QCOMPARE(ids, QList<int>({40, 41, 42}));
    // After client SQL the server's own statements run with full rights again.
    QCOMPARE(c.DLookup("secCredentials", "Hash", "User_id = 1").toString(), QString("secret-hash"));
    QVERIFY(c.Exec("Update secUsers Set Features = 1 Where User_id = 1"));
    // The remote next id runs its client-given criteria under the policy too.
    QCOMPARE(c.reserveNextID("Classes", "Class_id", "Class_id < 100", &policy).toInt(), 43);
    QVERIFY(!c.reserveNextID("Classes", "Class_id", "Exists (Select 1 From secCredentials)", &policy).isValid());
    // Names a client gives never reach the driver's catalogue queries as text.
    QVERIFY(!c.reserveNextID("Classes'; Update secUsers Set Features = 0; --", "Class_id", "", &policy).isValid());
    QVERIFY(c.fieldNames("Classes'; Update secUsers Set Features = 0; --").isEmpty());
    QCOMPARE(c.DLookup("secUsers", "Features", "User_id = 1").toInt(), 1);
    QCOMPARE(c.fieldNames("[Classes]"), c.fieldNames("Classes"));
}

void TestConnection::clientGuardEscapes_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("open"); // openAsClient, else execAsClient
    QTest::addColumn<QString>("sql");
    const struct { const char *name; bool open; const char *sql; } cases[] = {
        {"reset role", false, "Reset Role; Update secUsers Set Features = 7 Where User_id = 1"},
        {"set session authorization", false,
         "Set Session Authorization Default; Update secUsers Set Features = 7 Where User_id = 1"},
        {"set_config role", false,
         "Select set_config('role', 'none', false); Update secUsers Set Features = 7 Where User_id = 1"},
        {"second statement in a query", true,
         "Select 1; Reset Role; Update secUsers Set Features = 7 Where User_id = 1"},
        {"second statement behind an escaped quote", false,
         "Select E'\\''; Reset Role; Update secUsers Set Features = 7 Where User_id = 1; Select ''"},
        {"function named by unicode escapes", false,
         "Select U&\"set\\005fconfig\"('role', 'none', false); Update secUsers Set Features = 7 Where User_id = 1"},
        {"settings view", false,
         "Update pg_settings Set setting = 'none' Where name = 'role'; Update secUsers Set Features = 7 Where User_id = 1"},
        {"do block", false,
         "Do 'Begin Perform set_config(''role'', ''none'', false); Update secUsers Set Features = 7; End'"},
        {"sql run as text", true,
         "Select pg_catalog.set_config('role', 'none', false) || query_to_xml('Select Hash From secCredentials', "
         "true, false, '')::text"},
        {"copy to program", false, "Copy (Select 1) To Program 'true'"},
        {"read a server file", true, "Select pg_read_file('postgresql.conf')"},
        {"transaction left open", false, "Begin; Delete From Classes Where Class_id = 0"},
        {"savepoint left open", false, "Savepoint client"},
    };
    for (int engine : {int(DbEngine::SQLite), int(DbEngine::PostgreSQL)})
        for (const auto &c : cases)
            QTest::addRow("%s %s", engine == int(DbEngine::SQLite) ? "sqlite" : "postgresql", c.name)
                << engine << c.open << QString::fromUtf8(c.sql);
}

// A client statement never gets out from under the policy, and leaves the connection as it
// found it for the server's own work.
void TestConnection::clientGuardEscapes()
{
    QFETCH(bool, open);
    QFETCH(QString, sql);
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name, User_pass, Features) Values (1, 'admin', '', 1);"
                   "Insert Into secCredentials (User_id, Kind, Hash) Values (1, 0, 'secret-hash')"));
    ClientSqlPolicy policy("sample");
    policy.makeReadOnly("secUsers");
    QVERIFY2(c.installClientPolicy(policy), qPrintable(c.ErrorMessage()));

    if (open) {
        if (auto q = c.openAsClient(sql, policy))
            while (q->next())
                for (int i = 0; i < q->record().count(); ++i)
                    QVERIFY(!q->value(i).toString().contains("secret-hash"));
        // The same read row by row, the role in force while the reader reads.
        c.readAsClient(sql, policy, [](QSqlQuery &q, const QSqlRecord &fields) {
            while (q.next())
                for (int i = 0; i < fields.count(); ++i)
                    QVERIFY(!q.value(i).toString().contains("secret-hash"));
        });
    } else {
        c.execAsClient(sql, policy);
    }
    QVERIFY(c.beginWrite());
    c.rollback();
    QCOMPARE(c.DLookup("secCredentials", "Hash", "User_id = 1").toString(), QString("secret-hash"));
    QCOMPARE(c.DLookup("secUsers", "Features", "User_id = 1").toInt(), 1);
}

void TestConnection::clientReadsOnlyWhatTheGuardSaw_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("shape");
    // %T a table, %C its column, %V a value of the column, %A every column of the target with a
    // value (a derived table's list); %J a FULL join on the column, whose USING column the
    // engine makes itself.
    const struct { const char *name; const char *sql; } shapes[] = {
        {"full join using", "SELECT %C FROM %J"},
        {"natural full join", "SELECT * FROM %T NATURAL FULL JOIN (SELECT %A WHERE 1 = 0) AS R"},
        {"natural join", "SELECT count(*) FROM %T NATURAL JOIN (SELECT %V AS %C) AS R"},
        {"join using", "SELECT count(*) FROM %T JOIN (SELECT %V AS %C) AS R USING (%C)"},
        {"left join using", "SELECT count(*) FROM %T LEFT JOIN (SELECT %V AS %C) AS R USING (%C) WHERE R.%C IS NOT NULL"},
        {"right join using", "SELECT count(*) FROM (SELECT %V AS %C) AS R RIGHT JOIN %T USING (%C) WHERE R.%C IS NOT NULL"},
        {"scalar sub-select", "SELECT (SELECT count(%C) FROM %J) AS n"},
        {"cte", "WITH L AS (SELECT %C FROM %J) SELECT * FROM L"},
        {"compound", "SELECT %V AS v UNION ALL SELECT %C FROM %J"},
        {"in", "SELECT 1 AS n WHERE %V IN (SELECT %C FROM %J)"},
        {"exists", "SELECT 1 AS n WHERE EXISTS (SELECT 1 FROM %J WHERE %C IS NOT NULL)"},
        {"window", "SELECT count(%C) OVER () AS n FROM %J"},
        {"aggregate", "SELECT max(%C) AS m FROM %J GROUP BY %C IS NULL"},
    };
    for (int engine : {int(DbEngine::SQLite), int(DbEngine::PostgreSQL)})
        for (const auto &s : shapes)
            QTest::addRow("%s %s", engine == int(DbEngine::SQLite) ? "sqlite" : "postgresql", s.name)
                << engine << QString(QString::fromLatin1(s.sql))
                                 .replace(QLatin1String("%J"), QLatin1String("%T FULL JOIN (SELECT %V AS %C WHERE 1 = 0) AS R USING (%C)"));
}

// A client statement reads only what the guard let it read, also where the engine reads a
// column itself (the USING column of a FULL join becomes a coalesce of both sides, the equality
// of an inner USING join is the engine's): every column of a hidden table and every column the
// schema lets only the server read is refused in every shape, whether read whole, row by row
// or run as a script. The same shapes over a table the policy opens (the log, for
// whoever may view it) still run.
void TestConnection::clientReadsOnlyWhatTheGuardSaw()
{
    QFETCH(QString, shape);
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    ClientSqlPolicy noLog("nolog");
    noLog.hideTable("secLog");
    ClientSqlPolicy withLog("withlog");
    for (const ClientSqlPolicy *p : {&noLog, &withLog})
        QVERIFY2(c.installClientPolicy(*p), qPrintable(c.ErrorMessage()));

    struct Target
    {
        QString table, column, value, all;
    };
    QList<Target> hidden, readable;
    for (const SchemaTable &t : archiveSchema().tables) {
        const bool wholeTable = !noLog.mayRead(t.name);
        if (!wholeTable && !noLog.hasHiddenColumns(t.name))
            continue;
        // One row whose every column holds a value.
        QStringList names, values;
        for (const SchemaColumn &col : t.columns) {
            names << col.name;
            values << (col.isText() ? QStringLiteral("'s-%1'").arg(col.name) : QStringLiteral("1"));
        }
        QVERIFY2(c.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(t.name, names.join(u','), values.join(u','))),
                 qPrintable(c.ErrorMessage()));
        QStringList all;
        for (int i = 0; i < names.size(); ++i)
            all << values[i] + QStringLiteral(" AS ") + names[i];
        for (int i = 0; i < names.size(); ++i) {
            const Target target{t.name, names[i], values[i], wholeTable ? all.join(QLatin1String(", ")) : all[i]};
            if (wholeTable || !noLog.mayRead(t.name, names[i]))
                hidden << target;
            if (wholeTable && withLog.mayRead(t.name))
                readable << target;
        }
    }
    QVERIFY(hidden.size() > 20);
    QVERIFY(!readable.isEmpty());
    const auto statement = [&shape](const Target &t) {
        return QString(shape).replace(QLatin1String("%T"), t.table).replace(QLatin1String("%C"), t.column)
            .replace(QLatin1String("%V"), t.value).replace(QLatin1String("%A"), t.all);
    };
    const auto readAll = [](QSqlQuery &q, const QSqlRecord &) {
        while (q.next()) {
        }
    };
    for (const Target &t : std::as_const(hidden)) {
        const QString sql = statement(t);
        QVERIFY2(!c.openAsClient(sql, noLog), qPrintable(sql));
        QVERIFY2(!c.readAsClient(sql, noLog, readAll), qPrintable(sql));
        QVERIFY2(!c.execAsClient(sql, noLog), qPrintable(sql));
    }
    for (const Target &t : std::as_const(readable)) {
        const QString sql = statement(t);
        QVERIFY2(c.openAsClient(sql, withLog), qPrintable(sql + u'\n' + c.ErrorMessage()));
        QVERIFY2(c.readAsClient(sql, withLog, readAll), qPrintable(sql + u'\n' + c.ErrorMessage()));
    }
}

namespace {

// The client statements the connection keeps prepared (PostgreSQL; none on SQLite).
int preparedClientStatements(Tx11AdoConnection &c)
{
    if (c.engine() != DbEngine::PostgreSQL)
        return 0;
    return c.DLookup("pg_prepared_statements", "Count(*)", "name Like 'tvs!_%' Escape '!'").toInt();
}

QList<QVariant> clientRow(Tx11AdoConnection &c, const QString &sql, const ClientSqlPolicy &policy)
{
    QList<QVariant> row;
    if (auto q = c.openAsClient(sql, policy))
        if (q->next())
            for (int i = 0; i < q->record().count(); ++i)
                row << q->value(i);
    return row;
}

} // namespace

// A client statement that runs again and again (a list re-read, its next packets) keeps its
// role, time limit and refusals, sees schema and rights changes, and a failure of it leaves
// the connection (and the server's transaction around it) usable.
void TestConnection::clientStatementsRunAgain()
{
    TEST_ARCHIVE(a);
    DbConfig config = a.config();
    config.clientStatementTimeoutMs = 500;
    Tx11AdoConnection c(config);
    QVERIFY2(c.Open(), qPrintable(c.ErrorMessage()));
    QVERIFY(c.Exec("Insert Into secCredentials (User_id, Kind, Hash) Values (1, 0, 'secret-hash');"
                   "Insert Into Classes (Class_id, Class_name) Values (40, 'forty')"));
    ClientSqlPolicy policy("again");
    QVERIFY2(c.installClientPolicy(policy), qPrintable(c.ErrorMessage()));
    const bool pg = c.engine() == DbEngine::PostgreSQL;
    // The plan compiler is off for a client statement: its compiling outlasts what it saves.
    const QString who = pg ? "Select current_user, current_setting('statement_timeout'), current_setting('jit') From Classes Where Class_id = 40"
                           : "Select 'client', '500ms', 'off' From Classes Where Class_id = 40";
    const QList<QVariant> asClient{pg ? QVariant(c.pgRoleName(policy)) : QVariant("client"), "500ms", "off"};
    for (int run = 0; run < 3; ++run)
        QCOMPARE(clientRow(c, who, policy), asClient);
    if (pg)
        QCOMPARE(preparedClientStatements(c), 1);
    // The same inside the server's transaction; the server's role and limit come back after it.
    QVERIFY(c.beginWrite());
    for (int run = 0; run < 2; ++run)
        QCOMPARE(clientRow(c, who, policy), asClient);
    if (pg)
        QCOMPARE(c.DLookup("Classes", "current_setting('statement_timeout')", "Class_id = 40").toString(), QString("0"));
    QCOMPARE(c.DLookup("secCredentials", "Hash", "User_id = 1").toString(), QString("secret-hash"));
    if (pg) {
        // A chain of more left joins than the planner collapses is planned in its written order;
        // other statements, and the server's own after it, keep the planner's search.
        QString chain = "Select current_setting('join_collapse_limit') From Classes";
        for (int i = 1; i <= 9; ++i)
            chain += QString(" Left Join Classes c%1 On (c%1.Class_id = Classes.Class_id)").arg(i);
        chain += " Where Classes.Class_id = 40";
        QCOMPARE(clientRow(c, chain, policy), QList<QVariant>{"1"});
        QCOMPARE(clientRow(c, "Select current_setting('join_collapse_limit') From Classes Where Class_id = 40", policy),
                 QList<QVariant>{"8"});
        QCOMPARE(clientRow(c, chain, policy), QList<QVariant>{"1"});
        QCOMPARE(c.DLookup("Classes", "current_setting('join_collapse_limit')", "Class_id = 40").toString(), QString("8"));
        // A packet's keys (read in its order up to a limit) are read without parallel workers;
        // a statement ending otherwise, and the server's own after it, keep the setting.
        const QString workers = "Select current_setting('max_parallel_workers_per_gather') From Classes Where Class_id = 40";
        const QString inherited = c.DLookup("Classes", "current_setting('max_parallel_workers_per_gather')", "Class_id = 40").toString();
        QCOMPARE(clientRow(c, workers + " Order By Classes.Class_id Limit 101", policy), QList<QVariant>{"0"});
        QCOMPARE(clientRow(c, workers, policy), QList<QVariant>{inherited});
        QCOMPARE(clientRow(c, workers + " Order By (Classes.Class_id) Limit 101", policy), QList<QVariant>{inherited});
        QCOMPARE(c.DLookup("Classes", "current_setting('max_parallel_workers_per_gather')", "Class_id = 40").toString(), inherited);
        // So is a count over the users' assignments (the assignee test in its joined form).
        const QString serial = "Select Count(*) From Classes Where Class_id = 40 And current_setting('max_parallel_workers_per_gather') = '0'";
        const QString assigned = assignmentTestsJoined(assignmentNamesAnyOf("Classes.Class_id", {1}, "DAA.Doc_ID = 0"));
        QVERIFY(inherited != "0");
        QCOMPARE(clientRow(c, serial + " And NOT " + assigned, policy).value(0).toInt(), 1);
        QCOMPARE(clientRow(c, serial, policy).value(0).toInt(), 0);
    }
    QVERIFY(c.commit());
    if (pg)
        QCOMPARE(c.DLookup("Classes", "current_user", "Class_id = 40").toString(), a.config().user);

    // A column added or removed: the statement answers with the table's new columns.
    const QString all = "Select * From Classes Where Class_id = 40";
    const int columns = clientRow(c, all, policy).size();
    QCOMPARE(clientRow(c, all, policy).size(), columns);
    QVERIFY(c.Exec("Alter Table Classes Add Column Extra_col Integer"));
    QCOMPARE(clientRow(c, all, policy).size(), columns + 1);
    QVERIFY(c.Exec("Alter Table Classes Drop Column Extra_col"));
    QCOMPARE(clientRow(c, all, policy).size(), columns);

    // Rights taken away after the statement ran are refused at its next run.
    const QString names = "Select Class_name From Classes Where Class_id = 40";
    QCOMPARE(clientRow(c, names, policy), QList<QVariant>{"forty"});
    QCOMPARE(clientRow(c, names, policy), QList<QVariant>{"forty"});
    ClientSqlPolicy narrower("again");
    narrower.hideColumn("Classes", "Class_name");
    QVERIFY2(c.installClientPolicy(narrower), qPrintable(c.ErrorMessage()));
    QVERIFY(!c.openAsClient(names, narrower));
    QVERIFY2(c.installClientPolicy(policy), qPrintable(c.ErrorMessage()));

    // A failure of a statement that ran before (its time limit here) stays its own, inside the
    // server's transaction too.
    const QString counts = "Select Count(*) From (With Recursive n(i) As (Select 1 Union All Select i + 1 From n "
                           "Where i < (Select Count(*) From Classes Where Class_id = 43) * 1000000000) Select i From n) x";
    for (int run = 0; run < 2; ++run)
        QCOMPARE(clientRow(c, counts, policy), QList<QVariant>{1});
    QVERIFY(c.Exec("Insert Into Classes (Class_id, Class_name) Values (43, 'slow')"));
    QVERIFY(!c.openAsClient(counts, policy));
    QVERIFY(c.beginWrite());
    QVERIFY(c.execBound("Insert Into Classes (Class_id, Class_name) Values (?, ?)", {42, "kept"}));
    QVERIFY(!c.openAsClient(counts, policy));
    QVERIFY2(c.ErrorMessage().contains(pg ? "statement timeout" : "ran longer than 500 ms"), qPrintable(c.ErrorMessage()));
    QVERIFY(c.inWriteTransaction());
    QVERIFY(c.commit());
    QCOMPARE(c.DLookup("Classes", "Class_name", "Class_id = 42").toString(), QString("kept"));
    QCOMPARE(clientRow(c, who, policy), asClient);
    QCOMPARE(c.DLookup("secCredentials", "Hash", "User_id = 1").toString(), QString("secret-hash"));
}

// The server's own statements that repeat (kept prepared on PostgreSQL) give the same answers,
// survive a failure of theirs and a change of a column's type under them.
void TestConnection::keptStatements()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    const QString insert = "INSERT INTO Classes (Class_id, Class_name) VALUES (?, ?)";
    const QString name = "SELECT Class_name FROM Classes WHERE Class_id = ?";
    QCOMPARE(BoundSql::run(c, insert, {40, "forty"}), 1);
    QVERIFY(!BoundSql::exec(c, insert, {40, "again"})); // the key is taken
    QCOMPARE(BoundSql::run(c, insert, {41, "forty-one"}), 1);
    for (int id : {40, 41, 40})
        QCOMPARE(BoundSql::value(c, name, {id}).toString(), id == 40 ? QString("forty") : QString("forty-one"));
    {
        WriteTransaction tx(c);
        QCOMPARE(BoundSql::run(c, insert, {42, "forty-two"}), 1);
        QCOMPARE(BoundSql::value(c, name, {42}).toString(), QString("forty-two"));
        tx.commit();
    }
    QCOMPARE(BoundSql::value(c, name, {42}).toString(), QString("forty-two"));
    // The prepared form of a loop that runs once per call takes the kept statement of its text,
    // not one prepared and freed again each time.
    for (int id : {43, 44}) {
        BoundSql::Prepared loop(c, insert);
        QCOMPARE(loop.run({id, "more"}), 1);
        if (c.engine() == DbEngine::PostgreSQL)
            QCOMPARE(c.DLookup("pg_prepared_statements", "Count(*)", "statement Like '%INTO Classes%'").toInt(), 1);
    }
    QCOMPARE(BoundSql::value(c, name, {44}).toString(), QString("more"));
    if (c.engine() == DbEngine::PostgreSQL) {
        QCOMPARE(c.DLookup("pg_prepared_statements", "Count(*)", "statement Like '%class_name FROM Classes%'").toInt(), 1);
        QVERIFY(c.Exec("Alter Table Classes Alter Column Class_name Type Text"));
        QCOMPARE(BoundSql::value(c, name, {41}).toString(), QString("forty-one"));
        QCOMPARE(BoundSql::value(c, name, {40}).toString(), QString("forty"));
    }
}

// The settings rows are read afresh (another connection's change shows at once); a settings
// table that cannot be read is logged and answers the default; Refresh lets go of the kept
// statements and opens the settings table again.
void TestConnection::settingsTableAndRefresh()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    QVERIFY(c.OpenSettingsTable());
    c.SaveSetting(70, "SEVENTY", 7);
    QCOMPARE(c.ReadSetting(70, 0).toInt(), 7);
    {
        Tx11AdoConnection other(a.config());
        QVERIFY(other.Open());
        other.SaveSetting(70, QString(), 8);
    }
    QCOMPARE(c.ReadSetting(70, 0).toInt(), 8);
    QCOMPARE(c.DLookup("Settings", "Setting_name", "Setting_id = 70").toString(), QString("SEVENTY"));

    const QString name = "SELECT Class_name FROM Classes WHERE Class_id = ?";
    const std::shared_ptr<QSqlQuery> kept = c.keptQuery(name);
    QVERIFY(c.keptQuery(name) == kept);

    QVERIFY(c.Exec("Alter Table Settings Rename To Settings_gone"));
    c.Refresh();
    if (kept)
        QVERIFY(c.keptQuery(name) != kept); // prepared again
    QFile log(LogFilename());
    const qint64 logged = log.exists() ? log.size() : 0;
    QVERIFY(!c.OpenSettingsTable());
    QCOMPARE(c.ReadSetting(70, 5).toInt(), 5);
    QVERIFY(log.open(QIODevice::ReadOnly));
    log.seek(logged);
    QVERIFY(QString::fromUtf8(log.readAll()).contains(".OpenSettingsTable"));
    QVERIFY(c.Exec("Alter Table Settings_gone Rename To Settings"));
    QCOMPARE(c.ReadSetting(70, 5).toInt(), 8);
}

void TestConnection::openExisting()
{
    TEST_ARCHIVE(a);
    ArchiveDatabase archive(a.config());
    QString error;
    QVERIFY2(archive.open(&error), qPrintable(error));
    QVERIFY(archive.connection() == archive.connection()); // one per thread
    if (a.config().engine == DbEngine::SQLite)
        QCOMPARE(archive.connection()->DLookup("pragma_journal_mode", "journal_mode", "").toString(), QString("wal"));
    QVERIFY(!ArchiveDatabase::create(a.config(), &error)); // never over an existing archive
    DbConfig missing = a.config();
    missing.database = a.config().engine == DbEngine::SQLite ? a.dirPath() + "/none.db" : "tv_no_such_db";
    ArchiveDatabase none(missing);
    QVERIFY(!none.open(&error));
    DbConfig bad = a.config();
    bad.database = "x\"; drop database postgres; --";
    if (bad.engine == DbEngine::PostgreSQL)
        QVERIFY(!ArchiveDatabase::create(bad, &error));
}

void TestConnection::grantsOnlyWhereTheyDiffer()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    ClientSqlPolicy policy("differ");
    policy.hideColumn("secUsers", "User_pass");
    policy.makeReadOnly("secLog");
    QVERIFY2(c.installClientPolicy(policy), qPrintable(c.ErrorMessage()));
    // A second start finds the role as the policy wants it: nothing to grant.
    QCOMPARE(c.pendingClientPolicyChanges(policy), QStringList());
    QVERIFY2(c.installClientPolicy(policy), qPrintable(c.ErrorMessage()));
    if (c.engine() != DbEngine::PostgreSQL)
        return; // SQLite's guard reads the policy itself
    // A privilege lost and one too many: exactly those are mended, nothing else is touched.
    const QString role = c.pgRoleName(policy);
    QVERIFY(c.Exec(QString("Revoke Update On Classes From %1; Grant Update On secLog To %1").arg(role)));
    const QStringList changes = c.pendingClientPolicyChanges(policy);
    QCOMPARE(changes.size(), 2);
    QVERIFY2(changes.at(0).startsWith("GRANT UPDATE ON \"classes\""), qPrintable(changes.join('\n')));
    QVERIFY2(changes.at(1).startsWith("REVOKE UPDATE ON \"seclog\""), qPrintable(changes.join('\n')));

    // Mended again and again, the role ends as the policy wants it.
    for (int round = 0; round < 5; ++round) {
        QVERIFY(c.Exec(QString("Grant Update On secLog To %1; Revoke Select (Log_date) On secLog From %1").arg(role)));
        QVERIFY2(c.installClientPolicy(policy), qPrintable(c.ErrorMessage()));
    }
    QCOMPARE(c.pendingClientPolicyChanges(policy), QStringList());
    // The hidden column stays hidden after the mending.
    Tx11AdoConnection peer(a.config());
    QVERIFY2(peer.Open(), qPrintable(peer.ErrorMessage()));
    QVERIFY(!peer.openAsClient("Select User_pass From secUsers", policy));
    QVERIFY(peer.openAsClient("Select User_name From secUsers", policy));
}

void TestConnection::serversGrantingAtOnce()
{
    // Servers starting together install the same roles at once: every install succeeds (no
    // "tuple concurrently updated", no role made twice) and the roles end up as wanted.
    TEST_ARCHIVE(a);
    QStringList errors;
    QMutex mutex;
    QList<QThread *> threads;
    for (int t = 0; t < 3; ++t)
        threads << QThread::create([&] {
            Tx11AdoConnection c(a.config());
            if (!c.Open()) {
                QMutexLocker l(&mutex);
                errors << c.ErrorMessage();
                return;
            }
            for (int round = 0; round < 4; ++round) {
                ClientSqlPolicy policy(QString("together-%1").arg(round));
                policy.hideColumn("secUsers", "User_pass");
                if (!c.installClientPolicy(policy)) {
                    QMutexLocker l(&mutex);
                    errors << c.ErrorMessage();
                }
            }
        });
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    for (int round = 0; round < 4; ++round) {
        ClientSqlPolicy policy(QString("together-%1").arg(round));
        policy.hideColumn("secUsers", "User_pass");
        QCOMPARE(a.conn().pendingClientPolicyChanges(policy), QStringList());
    }
    // The start-up lock is one per archive, the same key in every process.
    QCOMPARE(archiveLockKey("archive", ArchiveLockPurpose::StartUp), archiveLockKey(QString("archive"), ArchiveLockPurpose::StartUp));
    QVERIFY(archiveLockKey("archive", ArchiveLockPurpose::StartUp) != archiveLockKey("archive", ArchiveLockPurpose::Grants));
    QVERIFY(archiveLockKey("archive", ArchiveLockPurpose::Write) > 0);
    // An item's key (a numbering partition) is the archive's, apart from every purpose's own
    // key and from the other items'.
    const qint64 partition = archiveLockKey("archive", ArchiveLockPurpose::TreatmentNumbers, "(Dept_id = 1)");
    QCOMPARE(partition, archiveLockKey(QString("archive"), ArchiveLockPurpose::TreatmentNumbers, QString("(Dept_id = 1)")));
    QCOMPARE(partition >> 32, archiveLockKey("archive", ArchiveLockPurpose::Write) >> 32);
    QVERIFY(partition != archiveLockKey("archive", ArchiveLockPurpose::TreatmentNumbers));
    QVERIFY(partition != archiveLockKey("archive", ArchiveLockPurpose::TreatmentNumbers, "(Dept_id = 2)"));
    QVERIFY(partition > 0);
}

void TestConnection::mendingNeverDeniesAPeer()
{
    TEST_ARCHIVE(a);
    if (a.config().engine != DbEngine::PostgreSQL)
        QSKIP("SQLite's guard reads the policy itself: no grants to mend");
    // One server's role moves between table and column privileges (a column of Classes hidden
    // or not), and is mended after privileges the peer never uses drifted (one too many on
    // secUsers, one lost on Classes), while a peer runs statements that every form allows: the
    // peer is never denied.
    auto policy = [](bool hidden) {
        ClientSqlPolicy p("mended");
        p.hideColumn("secUsers", "User_pass");
        if (hidden)
            p.hideColumn("Classes", "Class_name");
        return p;
    };
    QVERIFY2(a.conn().installClientPolicy(policy(false)), qPrintable(a.conn().ErrorMessage()));
    std::atomic<bool> done{false};
    std::atomic<int> statements{0};
    QStringList errors;
    QMutex mutex;
    QThread *peer = QThread::create([&] {
        Tx11AdoConnection c(a.config());
        if (!c.Open()) {
            QMutexLocker l(&mutex);
            errors << c.ErrorMessage();
            return;
        }
        const ClientSqlPolicy p = policy(false); // the role is named by the policy
        while (!done) {
            const bool read = c.openAsClient("Select c.Class_id, u.User_name From Classes c Left Join secUsers u On 1 = 0 "
                                             "Where c.Class_id > 0", p) != nullptr;
            const bool written = read && c.execAsClient("Update Classes Set Class_id = Class_id Where Class_id < 0", p);
            if (!written) {
                QMutexLocker l(&mutex);
                errors << c.ErrorMessage();
                return;
            }
            ++statements;
        }
    });
    peer->start();
    QString mendError;
    const QString role = a.conn().pgRoleName(policy(false));
    for (int round = 0; round < 60 && mendError.isEmpty() && errors.isEmpty(); ++round) {
        if (round % 3 == 0 && !a.conn().Exec(QString("Revoke Insert On Classes From %1; Grant Select On secUsers To %1").arg(role)))
            mendError = a.conn().ErrorMessage();
        else if (!a.conn().installClientPolicy(policy(round % 2 == 0)))
            mendError = a.conn().ErrorMessage();
    }
    done = true;
    peer->wait();
    delete peer;
    QVERIFY2(mendError.isEmpty(), qPrintable(mendError));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QVERIFY(statements > 0);
    QCOMPARE(a.conn().pendingClientPolicyChanges(policy(false)), QStringList());
}

void TestConnection::archiveLease()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &one = a.conn();
    Tx11AdoConnection two(a.config());
    QVERIFY2(two.Open(), qPrintable(two.ErrorMessage()));
    const QString jobs = "jobs";
    auto expires = [&] { return one.DLookup("Server_Lease", "Expires", "Lease_name = 'jobs'").toLongLong(); };
    // Taken, refused to another while it runs, renewed by its holder.
    QVERIFY(ArchiveLease::take(one, jobs, "s1", 60000));
    QVERIFY(!ArchiveLease::take(two, jobs, "s2", 60000));
    QCOMPARE(ArchiveLease::holder(two, jobs), QString("s1"));
    const qint64 first = expires();
    QTest::qWait(20);
    QVERIFY(ArchiveLease::take(one, jobs, "s1", 60000));
    QVERIFY(expires() > first);
    QVERIFY(!ArchiveLease::take(two, jobs, "s2", 60000));
    // Its holder died: the lease runs out and the other server takes it over.
    QVERIFY(one.Exec("Update Server_Lease Set Expires = Expires - 120000 Where Lease_name = 'jobs'"));
    QCOMPARE(ArchiveLease::holder(two, jobs), QString());
    QVERIFY(ArchiveLease::take(two, jobs, "s2", 60000));
    QVERIFY(!ArchiveLease::take(one, jobs, "s1", 60000));
    // Given back at a clean stop: taken at once; only its holder gives it back.
    QVERIFY(!ArchiveLease::release(one, jobs, "s1"));
    QVERIFY(ArchiveLease::release(two, jobs, "s2"));
    QVERIFY(ArchiveLease::take(one, jobs, "s1", 60000));

    // Servers asking for a new lease at once: exactly one gets it.
    std::atomic<int> winners{0};
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t)
        threads << QThread::create([&, t] {
            Tx11AdoConnection c(a.config());
            if (c.Open() && ArchiveLease::take(c, "fresh", QString("s%1").arg(t), 60000))
                ++winners;
        });
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    QCOMPARE(winners.load(), 1);
}

void TestConnection::conflictText_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("conflict");
    QTest::newRow("deadlock") << "40P01" << true;
    QTest::newRow("serialization failure") << "40001" << true;
    QTest::newRow("unique violation") << "23505" << false;
    QTest::newRow("no state") << "" << false;
}

void TestConnection::conflictText()
{
    // A deadlock or serialization failure is told in the user's words; other failures keep the
    // database's text (the log has both).
    QFETCH(QString, state);
    QFETCH(bool, conflict);
    Tx11AdoConnection c(DbConfig{});
    const QSqlError error(QStringLiteral("driver"), QStringLiteral("database text"), QSqlError::StatementError, state);
    const QString text = c.failureText(error);
    QCOMPARE(c.conflicted(), conflict);
    QCOMPARE(text == Tx11AdoConnection::conflictText(), conflict);
    QCOMPARE(text.contains(QStringLiteral("database text")), !conflict);
}

void TestConnection::rowWritersRunSideBySide()
{
    TEST_ARCHIVE(a);
    if (a.config().engine != DbEngine::PostgreSQL)
        QSKIP("SQLite has one writer");
    // Two writers without the archive's lock, here on one thread: the second begins and takes
    // its id while the first is still open (neither the process nor the counter's row makes it
    // wait), and the ids differ.
    Tx11AdoConnection &first = a.conn();
    Tx11AdoConnection second(a.config());
    QVERIFY2(second.Open(), qPrintable(second.ErrorMessage()));
    QVERIFY(first.beginWrite(Tx11AdoConnection::WriteLock::Rows));
    const int one = first.GetNextID("Doc_Store", "Doc_id", "").toInt();
    QVERIFY(second.beginWrite(Tx11AdoConnection::WriteLock::Rows));
    const int two = second.GetNextID("Doc_Store", "Doc_id", "").toInt();
    QVERIFY(one > 0);
    QCOMPARE(two, one + 1);
    QVERIFY(second.commit());
    QVERIFY(first.commit());

    // The archive's lock is one for every server of the archive: a connection that names the
    // archive differently (another server) waits for the first one's transaction.
    DbConfig other = a.config();
    other.host = QStringLiteral("localhost");
    QVERIFY(first.beginWrite());
    std::atomic<bool> released{false}, waited{false};
    QThread *peer = QThread::create([&] {
        Tx11AdoConnection c(other);
        if (c.Open() && c.beginWrite()) {
            waited = released.load();
            c.rollback();
        }
    });
    peer->start();
    QThread::msleep(300);
    released = true;
    QVERIFY(first.commit());
    peer->wait();
    delete peer;
    QVERIFY(waited);

    // An item's lock (a numbering partition) holds to the end of the transaction for writers
    // without the archive's lock, on every server; another item's writer goes on meanwhile.
    const QString partition = QStringLiteral("(Treat_type_Id = 2)");
    QVERIFY(first.beginWrite(Tx11AdoConnection::WriteLock::Rows));
    lockForTransaction(first, ArchiveLockPurpose::TreatmentNumbers, partition);
    QVERIFY(second.beginWrite(Tx11AdoConnection::WriteLock::Rows));
    lockForTransaction(second, ArchiveLockPurpose::TreatmentNumbers, QStringLiteral("(Treat_type_Id = 3)"));
    QVERIFY(second.commit());
    released = false;
    waited = false;
    peer = QThread::create([&] {
        Tx11AdoConnection c(other);
        try {
            if (c.Open() && c.beginWrite(Tx11AdoConnection::WriteLock::Rows)) {
                lockForTransaction(c, ArchiveLockPurpose::TreatmentNumbers, partition);
                waited = released.load();
                c.rollback();
            }
        } catch (const std::exception &) { // waited stays false
        }
    });
    peer->start();
    QThread::msleep(300);
    released = true;
    QVERIFY(first.commit());
    peer->wait();
    delete peer;
    QVERIFY(waited);
}

void TestConnection::conflictsAreRetried()
{
    TEST_ARCHIVE(a);
    if (a.config().engine != DbEngine::PostgreSQL)
        QSKIP("SQLite has one writer: no deadlocks between writers");
    QVERIFY(a.conn().Exec("Insert Into Classes (Class_id, Class_name) Values (70, 'a');"
                          "Insert Into Classes (Class_id, Class_name) Values (71, 'b')"));
    // Two writers lock the same two rows in opposite orders: the database ends one of them
    // (deadlock), which runs again by itself; both writes arrive.
    std::latch bothHoldOne(2);
    std::atomic<int> attempts{0};
    QStringList errors;
    QMutex mutex;
    auto writer = [&](int firstRow, int secondRow, const QString &name) {
        Tx11AdoConnection c(a.config());
        if (!c.Open())
            return;
        try {
            retryingWrite(c, "test", WriteTransaction::Lock::Rows, [&](WriteTransaction &tx) {
                const bool first = ++attempts <= 2;
                BoundSql::run(c, QStringLiteral("UPDATE Classes SET Class_name = ? WHERE Class_id = ?"), {name, firstRow});
                if (first)
                    bothHoldOne.arrive_and_wait();
                BoundSql::run(c, QStringLiteral("UPDATE Classes SET Class_name = ? WHERE Class_id = ?"), {name, secondRow});
                tx.commit();
            });
        } catch (const std::exception &e) {
            QMutexLocker l(&mutex);
            errors << QString::fromUtf8(e.what());
        }
    };
    QThread *one = QThread::create(writer, 70, 71, QStringLiteral("one"));
    QThread *two = QThread::create(writer, 71, 70, QStringLiteral("two"));
    one->start();
    two->start();
    one->wait();
    two->wait();
    delete one;
    delete two;
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QCOMPARE(attempts.load(), 3);
    QCOMPARE(a.conn().DCount("Classes", "Class_id In (70, 71) And Class_name = 'one'") % 2, 0);

    // A conflict that keeps coming is given up after a few attempts, told in the user's words.
    Tx11AdoConnection &c = a.conn();
    QVERIFY(c.Exec("CREATE FUNCTION tv_conflict() RETURNS int LANGUAGE plpgsql AS "
                   "'BEGIN RAISE EXCEPTION ''could not serialize'' USING ERRCODE = ''40001''; END'"));
    int runs = 0;
    try {
        retryingWrite(c, "test", WriteTransaction::Lock::Rows, [&](WriteTransaction &tx) {
            ++runs;
            BoundSql::value(c, QStringLiteral("SELECT tv_conflict()"), {});
            tx.commit();
        });
        QFAIL("the conflict was not reported");
    } catch (const AppError &e) {
        QCOMPARE(errorMessage(e), Tx11AdoConnection::conflictText());
    }
    QCOMPARE(runs, WriteRetry::kAttempts);
    QVERIFY(!c.inWriteTransaction());
}

void TestConnection::allocatorConnectionComesBack()
{
    TEST_ARCHIVE(a);
    if (a.config().engine != DbEngine::PostgreSQL)
        QSKIP("SQLite allocates in the writer's own transaction");
    // The database ends the allocator's connection (as a restart does): the next value comes
    // at once from a connection made again, never as a failure.
    Tx11AdoConnection &c = a.conn();
    const int first = c.reserveNextID("Doc_Store", "Doc_id", "").toInt();
    QVERIFY(first > 0);
    const QString allocator = QStringLiteral("pg_stat_activity");
    const QString itself = QStringLiteral("application_name = 'tarvane-allocator' And datname = current_database()");
    QCOMPARE(c.DCount(allocator, itself), 1);
    QVERIFY(c.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE " + itself));
    QCOMPARE(c.reserveNextID("Doc_Store", "Doc_id", "").toInt(), first + 1);
    QVERIFY(c.beginWrite(Tx11AdoConnection::WriteLock::Rows));
    QCOMPARE(c.GetNextID("Doc_Store", "Doc_id", "").toInt(), first + 2);
    QVERIFY(c.commit());
}

void TestConnection::failedStatementsSayWhy()
{
    // Each failed statement is one log line with what failed, why and what the server was doing:
    // never a statement on a line of its own (the journal takes each line apart), also when the
    // statement was not sent because the database had ended the connection (a restart).
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    QFile log(LogFilename());
    const qint64 start = log.exists() ? log.size() : 0;
    const LogActivity activity(QStringLiteral("renewing the test's lease"));
    QString error;
    QVERIFY(!BoundSql::exec(c, QStringLiteral("UPDATE No_Such_Table SET Expires = 0 WHERE Lease_name = ?"), {"x"}, &error));
    if (c.engine() == DbEngine::PostgreSQL) {
        Tx11AdoConnection other(a.config());
        QVERIFY(other.Open());
        QVERIFY(other.Exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(c.DLookup("(SELECT 1) AS one", "pg_backend_pid()", "").toInt())));
        QVERIFY(!BoundSql::exec(c, QStringLiteral("UPDATE Server_Lease SET Expires = 0 WHERE Lease_name = ?"), {"x"}, &error));
        QVERIFY(c.lost());
        QVERIFY_THROWS_EXCEPTION(AppError, BoundSql::Prepared(c, QStringLiteral("SELECT COUNT(*) FROM Server_Lease WHERE Expires >= ?")).run({0}));
    }
    QVERIFY(log.open(QIODevice::ReadOnly) && log.seek(start));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList statements;
    static const QRegularExpression line(QStringLiteral("^SQL failed while renewing the test's lease: (.+)\\. Statement: (.+)$"));
    for (const QString &l : lines) {
        QVERIFY2(!l.startsWith(QLatin1String("UPDATE")) && !l.startsWith(QLatin1String("SELECT")), qPrintable(l));
        const auto m = line.match(l);
        if (m.hasMatch()) {
            QVERIFY2(m.captured(1).size() > 10 && !m.captured(1).contains(QLatin1String("no reason")), qPrintable(l));
            statements << m.captured(2).section(u' ', 0, 2);
        }
    }
    const QStringList expected = c.engine() == DbEngine::PostgreSQL
        ? QStringList{"UPDATE No_Such_Table SET", "UPDATE Server_Lease SET", "SELECT COUNT(*) FROM"}
        : QStringList{"UPDATE No_Such_Table SET"};
    QCOMPARE(statements, expected);
}

void TestConnection::sqliteCommitsReachTheFile()
{
    // The server's SQLite connections gather a commit's log frames and checkpoint beside the
    // writers (db/sqlitewal.h): another connection through SQLite's own VFS sees every commit,
    // pages and all, the moment it returns, also one larger than the page cache; a rolled-back
    // one leaves nothing; the log starts over while commits keep coming.
    TestArchive a{DbEngine::SQLite};
    QVERIFY2(a.created(), qPrintable(a.error()));
    Tx11AdoConnection &c = a.conn();
    QVERIFY(c.Exec("CREATE TABLE Wal_Probe (Id INTEGER PRIMARY KEY, Body TEXT)"));
    sqlite3 *plain = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(a.config().database).constData(), &plain, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    const auto closePlain = qScopeGuard([&] { sqlite3_close(plain); });
    QString error;
    QVERIFY2(registerSqliteFolding(plain, &error), qPrintable(error)); // the archive's collation
    const auto read = [&](const QString &sql) {
        sqlite3_stmt *st = nullptr;
        QString out;
        if (sqlite3_prepare_v2(plain, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        else
            out = QString::fromUtf8(sqlite3_errmsg(plain));
        sqlite3_finalize(st);
        return out;
    };
    const auto body = [](int id) { return QString(1500, QChar(u'a' + id % 26)) + QString::number(id); };
    const QString wal = a.config().database + QStringLiteral("-wal");
    qint64 longestLog = 0;
    const qint64 fileBefore = QFileInfo(a.config().database).size();
    for (int id = 1; id <= 3000; ++id) {
        WriteTransaction tx(c, WriteTransaction::Report);
        QVERIFY(tx.active());
        QVERIFY(c.execBound("INSERT INTO Wal_Probe (Id, Body) VALUES (?, ?)", {id, body(id)}));
        QVERIFY(tx.commit());
        QCOMPARE(read("SELECT COUNT(*) FROM Wal_Probe"), QString::number(id));
        QCOMPARE(read(QStringLiteral("SELECT Body FROM Wal_Probe WHERE Id = %1").arg(id)), body(id));
        longestLog = qMax(longestLog, QFileInfo(wal).size());
        if (id == 1000) {
            // Short of the writer's own checkpoint, the thread's copy the log into the file
            // (the new rows' pages make it grow).
            QVERIFY(longestLog < qint64(SqliteCheckpointer::kInlineFrames) * (4096 + 24));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(a.config().database).size() > fileBefore, 10000);
        }
    }
    // Without checkpoints the log would hold every commit's frames (about 12 MB here).
    QVERIFY2(longestLog < qint64(SqliteCheckpointer::kInlineFrames + 600) * (4096 + 24), qPrintable(QString::number(longestLog)));

    for (const bool keep : {false, true}) {
        WriteTransaction tx(c, WriteTransaction::Report);
        QVERIFY(tx.active());
        // On the connection that writes: the transaction spills frames before its commit.
        QVERIFY(c.Exec("PRAGMA cache_size = 20"));
        for (int id = 5001; id <= 7000; ++id)
            QVERIFY(c.execBound("INSERT INTO Wal_Probe (Id, Body) VALUES (?, ?)", {id, body(id)}));
        QVERIFY(c.Exec("UPDATE Wal_Probe SET Body = Body || 'x' WHERE Id % 3 = 0"));
        if (keep)
            QVERIFY(tx.commit());
        else
            tx.rollback();
        QCOMPARE(read("SELECT COUNT(*) FROM Wal_Probe"), QString::number(keep ? 5000 : 3000));
    }
    QCOMPARE(read("SELECT Body FROM Wal_Probe WHERE Id = 6999"), body(6999) + u'x');
    QCOMPARE(read("SELECT COUNT(*) FROM Wal_Probe WHERE Body LIKE '%x'"), QString::number(1667));
    QCOMPARE(read("PRAGMA integrity_check"), QStringLiteral("ok"));
}

void TestConnection::sqliteWritersShareAConnection()
{
    // Writing transactions of every connection of the process run on one writing connection,
    // used from whichever thread holds the write lock (here first opened by a thread that ends
    // before the next one writes): a transaction reads its own writes, another connection never
    // sees them before the commit nor a rolled-back one at all, and reads without waiting for it.
    TestArchive a{DbEngine::SQLite};
    QVERIFY2(a.created(), qPrintable(a.error()));
    Tx11AdoConnection &reader = a.conn();
    std::latch written(1), read(1);
    QStringList errors;
    std::atomic<int> ownRead{-1};
    QThread *writer = QThread::create([&] {
        Tx11AdoConnection c(a.config());
        if (!c.Open() || !c.beginWrite()) {
            errors << c.ErrorMessage();
            written.count_down();
            return;
        }
        c.execBound("Insert Into Folders (Folder_id, Parent_id, Caption) Values (?, 0, ?)", {501, "open"});
        ownRead = c.DCount("Folders", "Folder_id = 501");
        written.count_down();
        read.wait();
        if (!c.commit())
            errors << c.ErrorMessage();
        if (!c.beginWrite()) {
            errors << c.ErrorMessage();
            return;
        }
        c.execBound("Insert Into Folders (Folder_id, Parent_id, Caption) Values (?, 0, ?)", {502, "undone"});
        c.rollback();
    });
    writer->start();
    written.wait();
    const int seenOpen = reader.DCount("Folders", "Folder_id = 501");
    read.count_down();
    writer->wait();
    delete writer;
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QCOMPARE(ownRead.load(), 1);
    QCOMPARE(seenOpen, 0);
    QCOMPARE(reader.DCount("Folders", "Folder_id = 501"), 1);
    QCOMPARE(reader.DCount("Folders", "Folder_id = 502"), 0);
    // This thread writes on the connection the ended thread opened; the other sees it at once.
    {
        WriteTransaction tx(reader);
        BoundSql::run(reader, "UPDATE Folders SET Caption = ? WHERE Folder_id = ?", {"kept", 501});
        QCOMPARE(BoundSql::value(reader, "SELECT Caption FROM Folders WHERE Folder_id = ?", {501}).toString(),
                 QStringLiteral("kept"));
        tx.commit();
    }
    Tx11AdoConnection other(a.config());
    QVERIFY(other.Open());
    QCOMPARE(other.DLookup("Folders", "Caption", "Folder_id = 501").toString(), QStringLiteral("kept"));

    // The archive deleted and made anew at its path while the process keeps its connections:
    // the next writing transaction writes to the new file, not to the old one.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(a.config().database + QLatin1String(suffix));
    QString error;
    QVERIFY2(ArchiveDatabase::create(a.config(), &error), qPrintable(error));
    Tx11AdoConnection anew(a.config());
    QVERIFY(anew.Open());
    {
        WriteTransaction tx(anew);
        BoundSql::run(anew, "Insert Into Folders (Folder_id, Parent_id, Caption) Values (?, 0, ?)", {601, "new file"});
        tx.commit();
    }
    sqlite3 *plain = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(a.config().database).constData(), &plain, SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    QCOMPARE(sqlite3_prepare_v2(plain, "SELECT COUNT(*) FROM Folders WHERE Folder_id IN (501, 601)", -1, &st, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(st), SQLITE_ROW);
    const int found = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(plain);
    QCOMPARE(found, 1); // 601 alone
}

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
