// Tests of the document service frame: provider macros and named providers over a real archive
// (data packets out, change logs in, the session policy and the read-only file columns).
#include "core/paths.h"
#include "data/datapacket.h"
#include "data/dataset.h"
#include "data/field.h"
#include "db/archivedatabase.h"
#include "db/clientsqlpolicy.h"
#include "db/tx11adoconnection.h"
#include "server/frame/providerdata.h"
#include "server/frame/providermacros.h"
#include "server/context/servercontext.h"
#include "server/frame/docadminproviders.h"
#include "server/frame/tx11providerlist.h"
#include "server/host/newarchive.h"
#include "server/host/adminarchiveanswers.h"
#include "server/host/serverprompt.h"

#include "server/headlesshome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks macro filling, table name lookup and the provider name rule on tables of small inputs,
// then runs one long scenario against a newly created archive. In the scenario a packet leaves a
// provider, is edited in a DataSet, and its delta goes back through applyUpdates; the result is
// then checked mostly by direct queries on the same connection. The scenario's steps share that
// connection and provider list, and later steps use rows left by earlier ones, so their order
// matters. The temporary home is the one state shared between test functions.
class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other test functions and skips them all if the check here
    // fails, so none runs without the temporary home.
    void initTestCase()
    {
        QVERIFY(UseHeadlessServerHome(m_home));
    }

    // Qt Test calls this before macros() and runs that once per row. Column names and types must
    // match the QFETCH lines there, or the run stops.
    void macros_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("expected");
        // The semicolon splits the values into 5 and 'abc'. The SQL text is raised to capitals but
        // the filled-in values are not, so abc stays small; :p2 is matched in either letter case.
        QTest::newRow("two values keep their case")
            << "select * from t where a = :P1 and b = :p2" << "5;'abc'"
            << "SELECT * FROM T WHERE A = 5 AND B = 'abc'";
        QTest::newRow("fewer values leave macros") << "x :P1 :P2" << "7" << "X 7 :P2";
        QTest::newRow("first occurrence only") << "a :P1 b :P1" << "9" << "A 9 B :P1";
        // The text before the semicolon is an empty first value, not a missing one: :P1 is
        // replaced by nothing, which leaves two spaces between A and B.
        QTest::newRow("empty value used") << "a :P1 b :P2" << ";z" << "A  B z";
        // The doubled quote does not end the quoted text, so both semicolons before r belong to
        // the first value. The split comes at the one after r', and z goes to :P2.
        QTest::newRow("a quoted ; stays in its value")
            << "a :P1 b :P2" << "x like 'p;q'' ;r';z" << "A x like 'p;q'' ;r' B z";
        // Quotes in the SQL itself give no protection from the raising: 'ab' becomes 'AB', unlike
        // quoted text that arrives as a value.
        QTest::newRow("only a-z raised") << "é ä 'ab'" << "" << "é ä 'AB'";
        // Macros are found as plain text, in number order. The value a therefore lands in the
        // first three characters of :P10, giving a0, and the real :P1 stays. The tenth value, j,
        // finds no :P10 left and is dropped.
        QTest::newRow(":P1 before :P10")
            << ":P10 :P1 :P2 :P3 :P4 :P5 :P6 :P7 :P8 :P9" << "a;b;c;d;e;f;g;h;i;j"
            << "a0 :P1 b c d e f g h i";
    }

    void macros()
    {
        QFETCH(QString, sql);
        QFETCH(QString, values);
        QFETCH(QString, expected);
        QCOMPARE(fillProviderMacros(sql, values), expected);
    }

    void baseTable_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("table");
        QTest::newRow("plain") << "Select * From Folders ORDER BY parent_ID" << "Folders";
        QTest::newRow("brackets") << "Select * From [ClassFields] where x" << "ClassFields";
        // Opening brackets and spaces after FROM are skipped, and the first table of the join is
        // the one returned.
        QTest::newRow("parentheses") << "SELECT a FROM ((( ( Doc_Store INNER JOIN Doc_Ver" << "Doc_Store";
        QTest::newRow("none") << "select 1" << "";
    }

    void baseTable()
    {
        QFETCH(QString, sql);
        QFETCH(QString, table);
        QCOMPARE(providerBaseTable(sql), table);
    }

    // A name starts with a letter or underscore, digits may follow, and spaces or an empty name
    // are refused.
    void providerNames()
    {
        QVERIFY(isValidProviderName(QStringLiteral("DocList3")));
        QVERIFY(isValidProviderName(QStringLiteral("_x")));
        QVERIFY(!isValidProviderName(QStringLiteral("3Doc")));
        QVERIFY(!isValidProviderName(QStringLiteral("Doc List")));
        QVERIFY(!isValidProviderName(QString()));
    }

    void providers_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        // The variable holds the server's host name, which providers() passes on; without it only
        // the SQLite row runs.
        if (!qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
            QTest::newRow("PostgreSQL") << true;
    }

    void providers()
    {
        QFETCH(bool, postgres);
        QTemporaryDir root;
        // The process id keeps the names apart when two runs use the same PostgreSQL server at
        // once: process 4711 creates frame4711.
        const QString archiveName = QStringLiteral("frame%1").arg(QCoreApplication::applicationPid());
        const NewArchiveAnswers a =
            adminArchiveAnswers(archiveName, root.filePath(QStringLiteral("store/") + archiveName), QStringLiteral("pw"),
                                postgres, qEnvironmentVariable("TARVANE_TEST_PG"));
        DbConfig config;
        QString error;
        QVERIFY2(CreateArchive(a, &config, &error), qPrintable(error));
        // Placed after the creation check, so only an archive that was made is dropped. Locals are
        // destroyed in reverse order: on any return, a failed check included, conn goes first,
        // then the archive is dropped, then root removes its folder.
        auto cleanup = qScopeGuard([&] { QString e; ArchiveDatabase::drop(config, &e); });
        Tx11AdoConnection conn(config);
        QVERIFY(conn.Open());
        QVERIFY2(conn.installClientPolicy(*defaultClientSqlPolicy()), qPrintable(conn.ErrorMessage()));

        // The written return type matters: without it the lambda would return a copy instead of
        // conn itself. The list refers to conn, so conn must be declared before it.
        Tx11ProviderList list([&]() -> Tx11AdoConnection & { return conn; }, [] { return defaultClientSqlPolicy(); });
        addDocAdminProviders(list);
        QVERIFY(list.find(QStringLiteral("doclist")) != nullptr); // names ignore letter case

        // Every designed provider opens on a fresh archive with its default values.
        for (const char *name : {"Folders", "Doc_Ver", "Doc_Store", "DocList", "Doc_Classes", "Value_Lists",
                                 "Value_ListD", "Custom_Fields", "Doc_Search", "SecUser", "Doc_His", "User_log",
                                 "SecFolderDoc", "FolderDetails", "Doc_Relationship"}) {
            Tx11ProviderItem *item = list.find(QString::fromLatin1(name));
            QVERIFY(item);
            // A failed open arrives as an exception; catching it here lets the failure message
            // name the provider.
            try {
                item->packet();
            } catch (const std::exception &e) {
                QFAIL(qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(name), QString::fromUtf8(e.what()))));
            }
        }
        // The credentials never reach a client dataset, even through a run-time provider.
        Tx11ProviderItem &secret = list.add(QStringLiteral("Sneaky"), QStringLiteral("Select * From secCredentials"));
        QVERIFY_THROWS_EXCEPTION(std::exception, secret.packet());

        // Folders: read, rename the root, refuse a change of its storage directory.
        Tx11ProviderItem *folders = list.find(QStringLiteral("Folders"));
        DataSet ds;
        ds.loadFromPacket(folders->packet());
        QCOMPARE(ds.recordCount(), 1);
        ds.first();
        ds.edit();
        ds.fieldByName(u"Caption")->setValue(QStringLiteral("الأرشيف"));
        ds.post();
        // Starts at -1 so that the check for 0 proves applyUpdates wrote the count.
        int errors = -1;
        ApplyResult result = decodeApplyResult(folders->applyUpdates(ds.delta(), 0, &errors));
        QCOMPARE(errors, 0);
        QVERIFY(result.committed);
        QCOMPARE(conn.DLookup(QStringLiteral("Folders"), QStringLiteral("Caption"), QStringLiteral("Folder_id = 1")).toString(),
                 QStringLiteral("الأرشيف"));

        DataSet ds2;
        ds2.loadFromPacket(folders->packet());
        ds2.first();
        ds2.edit();
        ds2.fieldByName(u"Map")->setValue(QStringLiteral("../../etc"));
        ds2.post();
        // The second argument is the number of errors allowed: 0 accepts none, -1 accepts any
        // number.
        result = decodeApplyResult(folders->applyUpdates(ds2.delta(), -1, &errors));
        QCOMPARE(errors, 1);
        QVERIFY(result.errors.value(0).message.contains(QLatin1String("stored file")));
        QCOMPARE(conn.DLookup(QStringLiteral("Folders"), QStringLiteral("Map"), QStringLiteral("Folder_id = 1")).toString(), QString());

        // A provider over secUsers: the default policy keeps the security tables read-only.
        Tx11ProviderItem *users = list.find(QStringLiteral("SecUser"));
        users->SetParams(QStringLiteral("where User_id = 2"));
        QVERIFY(users->isOpen());
        DataSet ds3;
        ds3.loadFromPacket(users->packet());
        QCOMPARE(ds3.recordCount(), 1);
        ds3.first();
        ds3.edit();
        ds3.fieldByName(u"Features")->setValue(1);
        ds3.post();
        result = decodeApplyResult(users->applyUpdates(ds3.delta(), 0, &errors));
        QCOMPARE(errors, 1);
        QVERIFY(!result.committed);
        QCOMPARE(conn.DLookup(QStringLiteral("secUsers"), QStringLiteral("Features"), QStringLiteral("User_id = 2")).toInt(), 4095);

        // Insert and delete through a run-time provider; a key that is gone is reported.
        Tx11ProviderItem &classes = list.add(QStringLiteral("Classes1"), QStringLiteral("Select * From Classes"));
        DataSet ds4;
        ds4.loadFromPacket(classes.packet());
        // Counted first because a new archive may already hold classes; the later check is
        // relative to this.
        const int before = ds4.recordCount();
        ds4.append();
        ds4.fieldByName(u"Class_id")->setValue(900);
        // The apostrophe checks that a quote inside a value survives being written.
        ds4.fieldByName(u"Class_name")->setValue(QStringLiteral("O'Brien"));
        ds4.post();
        result = decodeApplyResult(classes.applyUpdates(ds4.delta(), 0, &errors));
        QCOMPARE(errors, 0);
        classes.refresh();
        DataSet ds5;
        ds5.loadFromPacket(classes.packet());
        QCOMPARE(ds5.recordCount(), before + 1);
        QVERIFY(ds5.locate(QStringLiteral("Class_id"), 900));
        ds5.deleteRecord();
        // Kept so the same deletion can be sent twice: the first removes class 900, the second
        // finds no such row and counts one error.
        const QByteArray deletion = ds5.delta();
        QCOMPARE(decodeApplyResult(classes.applyUpdates(deletion, 0, &errors)).errorCount, 0);
        QCOMPARE(decodeApplyResult(classes.applyUpdates(deletion, -1, &errors)).errorCount, 1);

        // A refused row in the middle of a change log applied with any number of errors: the
        // rows around it are applied together, in the one transaction.
        DataSet ds6;
        ds6.loadFromPacket(classes.packet());
        // The changes have indexes 0, 1 and 2. The twin repeats key 910 and is refused, so the
        // error must carry index 1, while 910 keeps the name first and 911 is still added.
        for (const auto &[id, name] : {std::pair{910, "first"}, std::pair{910, "twin"}, std::pair{911, "last"}}) {
            ds6.append();
            ds6.fieldByName(u"Class_id")->setValue(id);
            ds6.fieldByName(u"Class_name")->setValue(QString::fromLatin1(name));
            ds6.post();
        }
        result = decodeApplyResult(classes.applyUpdates(ds6.delta(), -1, &errors));
        QCOMPARE(errors, 1);
        QVERIFY(result.committed);
        QCOMPARE(result.errors.value(0).changeIndex, 1);
        QCOMPARE(conn.DLookup(QStringLiteral("Classes"), QStringLiteral("Class_name"), QStringLiteral("Class_id = 910")).toString(),
                 QStringLiteral("first"));
        QCOMPARE(conn.DCount(QStringLiteral("Classes"), QStringLiteral("Class_id = 911")), 1);
        QVERIFY(conn.beginWrite()); // nothing of the apply is left open
        conn.rollback();

        // Money columns (the whole-number ids) are written and matched as numbers.
        Tx11ProviderItem &employees = list.add(QStringLiteral("Employees1"), QStringLiteral("Select * From Employees"));
        DataSet ds7;
        ds7.loadFromPacket(employees.packet());
        ds7.append();
        ds7.fieldByName(u"Emp_id")->setValue(77);
        ds7.fieldByName(u"Name_a")->setValue(QStringLiteral("a"));
        ds7.post();
        result = decodeApplyResult(employees.applyUpdates(ds7.delta(), 0, &errors));
        QVERIFY2(result.errorCount == 0, qPrintable(result.errors.value(0).message));
        QCOMPARE(conn.DCount(QStringLiteral("Employees"), QStringLiteral("Emp_id = 77")), 1);
        // Narrows the provider to the row just added, so first() below is sure to stand on
        // employee 77.
        employees.setCommandText(QStringLiteral("Select * From Employees Where Emp_id = 77"));
        DataSet ds8;
        ds8.loadFromPacket(employees.packet());
        QCOMPARE(ds8.recordCount(), 1);
        ds8.first();
        ds8.edit();
        ds8.fieldByName(u"Name_a")->setValue(QStringLiteral("b"));
        ds8.post();
        result = decodeApplyResult(employees.applyUpdates(ds8.delta(), 0, &errors));
        QVERIFY2(result.errorCount == 0, qPrintable(result.errors.value(0).message));
        QCOMPARE(conn.DLookup(QStringLiteral("Employees"), QStringLiteral("Name_a"), QStringLiteral("Emp_id = 77")).toString(),
                 QStringLiteral("b"));

        // A refused row's statement is logged without the values it carried (a password here).
        DataSet ds9;
        ds9.loadFromPacket(employees.packet());
        ds9.append();
        ds9.fieldByName(u"Emp_id")->setValue(77); // taken
        ds9.fieldByName(u"Password")->setValue(QStringLiteral("Sesame-2026"));
        ds9.post();
        QCOMPARE(decodeApplyResult(employees.applyUpdates(ds9.delta(), 0, &errors)).errorCount, 1);
        QFile log(LogFilename());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        // Shows that the refused statement did reach the log; otherwise the missing password would
        // prove nothing.
        QVERIFY(logged.contains("INSERT INTO [Employees]"));
        QVERIFY(!logged.contains("Sesame-2026"));

        // SetParams with an unknown name or failing SQL is only logged.
        list.SetParams(QStringLiteral("NoSuchProvider"), QStringLiteral("1"));
        Tx11ProviderItem *store = list.find(QStringLiteral("Doc_Store"));
        // Doc_Store gave a packet in the loop above. The unknown column makes its new query fail,
        // which must leave it closed without an exception reaching this test.
        store->SetParams(QStringLiteral("1 and nosuchcolumn = 2"));
        QVERIFY(!store->isOpen());
        conn.Close();
    }

private:
    // A member, so the folder outlives every test function; it is deleted with the test object.
    QTemporaryDir m_home;
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below
// it, or the meta-object code would be missing at link time.
QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
