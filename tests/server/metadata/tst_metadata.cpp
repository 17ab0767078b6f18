// The descriptive-data methods of TdocAdmin over the wire: an in-process application server
// with the real server classes on a fresh archive (SQLite, and PostgreSQL when TARVANE_TEST_PG
// is set), and RpcClient sessions of an administrator and of a clerk without edit rights.
#include "appserver/appserver.h"
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "e2e/wireclient.h"
#include "core/paths.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "data/field.h"
#include "db/settingsstore.h"
#include "db/archivedatabase.h"
#include "db/tx11adoconnection.h"
#include "server/frame/docadminproviders.h"
#include "server/frame/providermacros.h"
#include "server/context/servercontext.h"
#include "server/frame/tdocadmin.h"
#include "server/host/newarchive.h"
#include "server/host/serverprompt.h"
#include "server/metadata/docmetadata.h"
#include "server/security/credentialstore.h"
#include "server/security/loginthrottle.h"
#include "server/security/screenrights.h"
#include "server/security/securityservices.h"

#include "server/archivefixture.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Compared letter by letter with the refusal the server sends, so this spelling has to stay in
// step with the server's text.
const QString kNoPermission = QStringLiteral("You have no premission to do this task");

// The refusal's first line: a refusal for a missing document right names it on a second line.
QString firstLine(const QString &message)
{
    // section returns the whole message when it has no line break, so the helper also serves
    // refusals of a single line.
    return message.section(u'\n', 0, 0);
}
const QString kClerkPassword = QStringLiteral("clerk-Pw1");
// These ids are repeated as plain numbers in the SQL of makeArchive (user 2 as owner, user 4 as
// the clerk, folder 10), so a change here needs the same change there.
constexpr int kAdmin = 2;
constexpr int kClerk = 4;
constexpr int kFolder = 10;

// Short forms for call arguments. The calls in this test pass treatment ids as whole currency
// amounts, and folder, document and user ids mostly as 32-bit integers; GetClassFieldsData is the
// exception and takes its five owner ids as currency.
Value money(qint64 whole) { return Value::currency(Currency::fromWhole(whole)); }
Value i32(int v) { return Value::int32(v); }
Value str(const QString &s) { return Value::string(s); }

// One Client is one session with its own login, so a test can hold the administrator and the clerk
// side by side. The methods here only fix the argument order and types of the calls used most; the
// tests make the rarer calls directly through call and boolean.
class Client : public WireClient
{
public:
    using WireClient::WireClient;

    // The five ids together name one owner, and an id that plays no part is 0. The sixth argument
    // is an empty slot which the server fills, read back as out(5). A failed call gives
    // "<failed>", so that it cannot pass for an owner without values, whose string is empty.
    QString classData(qint64 doc, qint64 folder, qint64 treatment, qint64 dept = 0, qint64 emp = 0)
    {
        const CallResult r = call(QStringLiteral("GetClassFieldsData"),
                                  {money(doc), money(folder), money(treatment), money(dept), money(emp), Value()});
        return r.ok() && r.result.toBool() ? r.out(5).toString() : QStringLiteral("<failed>");
    }
    // Takes the folder before the document, while classData takes the document first; both are
    // numbers, so the compiler does not notice a swap. With user 0 the session acts for itself,
    // and the tests pass another id only to see it refused.
    bool setDocValues(int folder, int doc, qint64 treatment, const QString &data, int user = 0)
    {
        return boolean(QStringLiteral("UpdateClassFieldsData"), {i32(folder), i32(doc), money(treatment), str(data), i32(user)});
    }
    // The order on the wire differs from the parameters here: treatment, folder, document, words,
    // user. The defaults suit documents 100 and 101, which lie in folder 10 and have no treatment.
    bool setDocKeywords(int doc, const QString &words, qint64 treatment = 0, int folder = kFolder)
    {
        return boolean(QStringLiteral("UpdateDocKeywords"), {money(treatment), i32(folder), i32(doc), str(words), i32(0)});
    }
    QString docKeywords(int doc)
    {
        const CallResult r = call(QStringLiteral("GetDocKeywords"), {i32(doc), Value(), i32(0)});
        return r.out(1).toString();
    }
    // The answer joins the treatment's own words with those of its documents, so a word stored in
    // both places comes back twice. The keywords and properties tests rely on that to see that
    // both were written.
    QString treatmentKeywords(qint64 t)
    {
        const CallResult r = call(QStringLiteral("GetTreatmentKeywords"), {money(t), Value(), i32(0)});
        return r.out(1).toString();
    }

};

} // namespace

// One server runs for the whole class, while each row of an engine test builds a fresh archive
// with makeArchive and has it served. The tests change data through Client sessions and look at
// the result through m_conn, the test's own database connection, so a wrong answer and a wrong row
// are noticed separately. Rows may therefore run in any order.
class TestMetadata : public QObject, protected ServerArchiveFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls these four by name: the first two once around the whole class, init and
    // cleanup around every single data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void valueStrings_data();
    void valueStrings();
    void dayCounts_data();
    void dayCounts();

    // Qt Test does not run slots ending in "_data" as tests, and it looks for the rows of a test
    // under the test's own name plus that ending. That is why each engine test below needs its
    // one-line forwarder to this function.
    void engines_data();
    void classFieldValues_data() { engines_data(); }
    void classFieldValues();
    void keywords_data() { engines_data(); }
    void keywords();
    void relationships_data() { engines_data(); }
    void relationships();
    void deletionChecksAndLists_data() { engines_data(); }
    void deletionChecksAndLists();
    void properties_data() { engines_data(); }
    void properties();
    void treatmentSaveWithFolderRights_data() { engines_data(); }
    void treatmentSaveWithFolderRights();
    void settingsLogAndAssignments_data() { engines_data(); }
    void settingsLogAndAssignments();
    void docListColumns_data() { engines_data(); }
    void docListColumns();

private:
    bool makeArchive(bool postgres);
    bool sql(const QString &statement, const QVariantList &values = {});
    QList<QVariantMap> rows(const QString &select, const QVariantList &values = {});
    QVariant scalar(const QString &select, const QVariantList &values = {});
    int auditCount(const QString &remark);
};

void TestMetadata::initTestCase()
{
    // The server starts before there is an archive; makeArchive hands it one later through
    // serveArchive. The error text is passed on so that a failed start, for instance, shows its
    // cause in the test log.
    QString error;
    QVERIFY2(startServer(&error), qPrintable(error));
}

void TestMetadata::cleanupTestCase() { m_server->stop(); }

// The login throttle is one instance for the whole process, shared with the in-process server and
// kept outside the archive. Dropping the archive would not clear it, so it is reset before each
// row and no row starts with the login counts of an earlier one.
void TestMetadata::init() { LoginThrottle::instance().reset(); }

// Qt Test calls this after a failed row too, so the next row does not meet the archive of the
// failed one. It also runs after the rows of valueStrings and dayCounts, which make no archive.
void TestMetadata::cleanup()
{
    dropArchive();
}

void TestMetadata::engines_data()
{
    // The rows carry the bool column "postgres", which each engine test fetches first and passes
    // to makeArchive.
    addEngineRows();
}

// Writes straight to the database, past the server and its rights, to set up states that no call
// in the test produces. It returns false instead of using QVERIFY, which cannot return from a
// function with a result; the database's message goes to the log, so the caller's QVERIFY need not
// repeat it.
bool TestMetadata::sql(const QString &statement, const QVariantList &values)
{
    if (m_conn->execBound(statement, values))
        return true;
    qWarning("%s", qPrintable(m_conn->ErrorMessage()));
    return false;
}

// Reads the database directly, past the server. A select that cannot be prepared or executed gives
// an empty list, just like one that finds no row, so callers check the size or a value they
// expect.
QList<QVariantMap> TestMetadata::rows(const QString &select, const QVariantList &values)
{
    QList<QVariantMap> out;
    QSqlQuery q(m_conn->database());
    if (!q.prepare(m_conn->translate(select)))
        return out;
    // Values bind by position: the first one goes to the first question mark of the select.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        return out;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord rec = q.record();
        // PostgreSQL reports unquoted column names in lower case while SQLite keeps the spelling
        // of the statement. Lower-casing the keys lets the tests write value("rel_id") for both
        // engines.
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i).toLower(), rec.value(i));
        out.append(row);
    }
    return out;
}

QVariant TestMetadata::scalar(const QString &select, const QVariantList &values)
{
    // Meant for selects of a single column: the row is a map sorted by column name, so with
    // several columns first() would give the alphabetically first and not the first selected. No
    // row gives an invalid QVariant, which reads as 0 or as an empty string.
    const auto r = rows(select, values);
    return r.isEmpty() ? QVariant() : r.first().first();
}

int TestMetadata::auditCount(const QString &remark)
{
    // The remark must match in full, so blanks and spelling in the expected texts count. Tests
    // compare with an exact number rather than "more than 0", which also shows that a refused call
    // added no second row.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = ?"), {remark}).toInt();
}

// The archive of every test: folder 10 with documents 100, 101 (no treatment) and 102
// (treatment 500), classes 1 and 2 with custom fields 7, 8 and 9 (7 inheritable in class 1),
// value list 5, an administrator (user 2) and a clerk (user 4) who may read but not edit.
bool TestMetadata::makeArchive(bool postgres)
{
    // createArchive fills this path and serveArchive receives it at the very end, after the direct
    // writes, so that sessions meet only the finished data.
    QString storage;
    if (!createArchive(postgres, QStringLiteral("meta"), false, &storage))
        return false;
    QString error;
    // The rows form a chain that the deletion tests depend on: list 5 is used by field 9, field 9
    // by class 2, and class 2 by no document, while class 1 is held by all three documents. Field
    // 7 is the inheritable one of class 1 and field 8 is not, which the properties test needs to
    // tell inherited values from the folder's own.
    const QStringList setup{
        // The seeded classes, fields and lists give way to the fixture's own.
        "DELETE FROM ClassFields", "DELETE FROM Classes", "DELETE FROM CustomFields", "DELETE FROM ValueListsD",
        "DELETE FROM ValueLists",
        "INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) VALUES (3, 0, 'Staff', 0, '1')",
        "INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Folder_perm, Doc_perm, Treat_perm) "
        "VALUES (4, 3, 'clerk', 0, 31, 9, 9)",
        "INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, Folder_Code, Class_ID) "
        "VALUES (10, 1, 'Letters', 3, 'M10', 0, 2, '11', 0)",
        "INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) VALUES (2, 10, 0)",
        "INSERT INTO Classes (Class_id, Class_name) VALUES (1, 'Invoice')",
        "INSERT INTO Classes (Class_id, Class_name) VALUES (2, 'Letter')",
        "INSERT INTO CustomFields (Field_id, Field_name, Data_type, List_id) VALUES (7, 'Subject', 0, 0)",
        "INSERT INTO CustomFields (Field_id, Field_name, Data_type, List_id) VALUES (8, 'Amount', 6, 0)",
        "INSERT INTO CustomFields (Field_id, Field_name, Data_type, List_id) VALUES (9, 'Colour', 5, 5)",
        "INSERT INTO ClassFields (Field_id, Class_id, Allow_Inhirit) VALUES (7, 1, 1)",
        "INSERT INTO ClassFields (Field_id, Class_id, Allow_Inhirit) VALUES (8, 1, 0)",
        "INSERT INTO ClassFields (Field_id, Class_id, Allow_Inhirit) VALUES (9, 2, 0)",
        "INSERT INTO ValueLists (List_id, List_name) VALUES (5, 'Colours')",
        "INSERT INTO ValueListsD (List_id, Row_id, Row_data) VALUES (5, 1, 'Red')",
        "INSERT INTO ValueListsD (List_id, Row_id, Row_data) VALUES (5, 2, 'Blue')",
        "INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Remarks, Class_id) VALUES (500, 10, 'old', 0)",
    };
    // Stops at the first statement that fails; sql has logged the reason by then.
    for (const QString &s : setup)
        if (!sql(s))
            return false;
    // Each pair is a document and its treatment, 0 for none. The three share class 1, owner 2 and
    // version 0, with a version row to match. Names come out as "doc100.txt" and so on, which the
    // name condition in docListColumns relies on.
    for (const auto &[doc, treatment] : QList<QPair<int, int>>{{100, 0}, {101, 0}, {102, 500}}) {
        if (!sql(QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, "
                                "Owner_USer_ID) VALUES (?, ?, ?, 10, 1, 0, 2)"),
                 {doc, treatment, QStringLiteral("doc%1.txt").arg(doc)})
            || !sql(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size) VALUES (10, ?, 0, 2, 10)"),
                    {doc}))
            return false;
    }
    // The user row written above holds no password, so the clerk could not log in without this
    // step. It goes through the credential store so that the stored form is the one the login
    // checks.
    CredentialStore store(*m_conn);
    if (!store.setPassword(CredentialStore::Kind::Account, kClerk, kClerkPassword, &error))
        return false;
    // The clerk holds every screen: his folder and document rights alone stop him.
    if (!ScreenRights::writeMissing(*m_conn, kClerk, ScreenRights::AllBits, &error))
        return false;
    // Last on purpose: a step that fails above returns before the server is given the archive.
    serveArchive(storage);
    return true;
}

// ---------------------------------------------------------------------------------------------

void TestMetadata::valueStrings_data()
{
    // The text form of class field values: "id;value" items separated by "|". It is the format
    // that the save calls take and that classData returns.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("parsed"); // id=value items joined by ","

    QTest::newRow("empty") << QString() << true << QString();
    QTest::newRow("two items") << "12;Invoice|14;True" << true << "12=Invoice,14=True";
    // An empty value is still an item: "12;" gives field 12 with an empty text, unlike an empty
    // string, which gives no items.
    QTest::newRow("empty value") << "12;" << true << "12=";
    // A closing bar adds no empty item, so "12;a|" is the same as "12;a". The properties test
    // saves "8;1|" and reads back "8;1".
    QTest::newRow("trailing bar") << "12;a|" << true << "12=a";
    QTest::newRow("Arabic value") << QStringLiteral("3;فاتورة") << true << QStringLiteral("3=فاتورة");
    // The format has no escape for its separators, so a second ";" in an item is an error and not
    // part of the value.
    QTest::newRow("second semicolon") << "12;a;b" << false << QString();
    QTest::newRow("id not a number") << "x;a" << false << QString();
    QTest::newRow("id with decimals") << "1.5;a" << false << QString();
}

void TestMetadata::valueStrings()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, parsed);
    QList<ClassFieldItem> items;
    QString error;
    QCOMPARE(parseClassFieldData(text, &items, &error), ok);
    // For a refused text only the result and the presence of a message count; what the list holds
    // by then is left unchecked.
    if (!ok) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QStringList got;
    for (const ClassFieldItem &i : items)
        got << QString::number(i.fieldId) + u'=' + i.value;
    QCOMPARE(got.join(u','), parsed);
}

void TestMetadata::dayCounts_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("days");
    // Dates are whole numbers of the form yyyymmdd. The expected count weighs the parts
    // separately, a month as 12 and a day as 1, so one month and 14 days give 12 + 14 = 26 and not
    // the number of calendar days.
    QTest::newRow("1 month 14 days") << 20260101 << 20260215 << 26;
    QTest::newRow("same day") << 20260310 << 20260310 << 0;
    // A year weighs 365, so one year, one month and one day give 365 + 12 + 1 = 378.
    QTest::newRow("1 year 1 month 1 day") << 20250101 << 20260202 << 365 + 12 + 1;
    // A date of 0 means that nothing was assigned, and it must give 0 days rather than a
    // difference from year 0.
    QTest::newRow("no assign date") << 0 << 20260215 << 0;
}

void TestMetadata::dayCounts()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, days);
    QCOMPARE(assignmentDayCount(from, to), days);
}

// ---------------------------------------------------------------------------------------------

void TestMetadata::classFieldValues()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));

    // Each owner keeps its own values: document (with its folder), folder, treatment,
    // department, employee.
    QVERIFY(admin.setDocValues(kFolder, 100, 0, QStringLiteral("7;Invoice|8;12")));
    // With document 0 the values belong to the folder itself. Field 7 now has a value for both
    // document 100 and its folder, and the reads below must keep the two apart.
    QVERIFY(admin.setDocValues(kFolder, 0, 0, QStringLiteral("7;Folder subject")));
    QVERIFY(admin.setDocValues(0, 0, 500, QStringLiteral("7;Treatment")));
    // Department and employee values have a save call of their own, with the arguments department,
    // employee, values, user. The id that is not meant is 0.
    QVERIFY(admin.boolean(QStringLiteral("UpdateEmpDeptClassFieldsData"), {money(3), money(0), str(QStringLiteral("9;Red")), i32(0)}));
    QVERIFY(admin.boolean(QStringLiteral("UpdateEmpDeptClassFieldsData"), {money(0), money(44), str(QStringLiteral("9;Blue")), i32(0)}));
    QCOMPARE(admin.classData(100, kFolder, 0), QStringLiteral("7;Invoice|8;12"));
    QCOMPARE(admin.classData(0, kFolder, 0), QStringLiteral("7;Folder subject"));
    QCOMPARE(admin.classData(0, 0, 500), QStringLiteral("7;Treatment"));
    QCOMPARE(admin.classData(0, 0, 0, 3, 0), QStringLiteral("9;Red"));
    QCOMPARE(admin.classData(0, 0, 0, 0, 44), QStringLiteral("9;Blue"));
    // All five ids must match: the document read under another folder has no values.
    QCOMPARE(admin.classData(100, 1, 0), QString());
    // One audit row per save, with a text that depends on the kind of owner. The texts are
    // compared exactly, down to the two blanks in front of ":44".
    QCOMPARE(auditCount(QStringLiteral("Update Doc Class data of Doc ID :100")), 1);
    QCOMPARE(auditCount(QStringLiteral("Update Doc Class data of Folder ID :10")), 1);
    QCOMPARE(auditCount(QStringLiteral("Update Treatment Class data of Treatment Id :500")), 1);
    QCOMPARE(auditCount(QStringLiteral("Update Department Class data :3")), 1);
    QCOMPARE(auditCount(QStringLiteral("Update Employee Class data  :44")), 1);

    // A bad string is refused whole: the old values stay and nothing is audited.
    struct Bad
    {
        QString data;
        QString errorPart;
    };
    // Each string begins with a good or harmless looking item for field 7, so a save that wrote
    // item by item would show "new" in place of "Invoice". The 101 characters of the last one must
    // be refused on SQLite too, although SQLite itself does not enforce a declared text length.
    const QList<Bad> bad{{QStringLiteral("7;new|x;1"), QStringLiteral("not a whole number")},
                         {QStringLiteral("7;new|8;1;2"), QStringLiteral("\";\"")},
                         {QStringLiteral("7;new|7;again"), QString()}, // the table's key refuses the second row
                         {QStringLiteral("7;") + QString(101, u'x'), QString()}};
    for (const Bad &b : bad) {
        QVERIFY2(!admin.setDocValues(kFolder, 100, 0, b.data), qPrintable(b.data));
        QVERIFY(!admin.errorMessage().isEmpty());
        // An empty errorPart is contained in any message, so for the last two strings only the
        // presence of a message is checked, by the line above.
        QVERIFY2(admin.errorMessage().contains(b.errorPart), qPrintable(admin.errorMessage()));
        QCOMPARE(admin.classData(100, kFolder, 0), QStringLiteral("7;Invoice|8;12"));
    }
    // Still the one row of the first save after four refused ones.
    QCOMPARE(auditCount(QStringLiteral("Update Doc Class data of Doc ID :100")), 1);

    // An empty string removes every value of the owner, and only of that owner.
    QVERIFY(admin.setDocValues(kFolder, 100, 0, QString()));
    QCOMPARE(admin.classData(100, kFolder, 0), QString());
    QCOMPARE(admin.classData(0, kFolder, 0), QStringLiteral("7;Folder subject"));

    // The clerk may not edit; nor may anyone act as another user.
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), kClerkPassword));
    QVERIFY(!clerk.setDocValues(kFolder, 101, 0, QStringLiteral("7;mine")));
    // Compared in full for once: the second line names the missing right and the folder in which
    // it was looked for. Other places compare the first line alone.
    QCOMPARE(clerk.errorMessage(), kNoPermission + QStringLiteral("\nMissing right: Documents: Edit (folder %1)").arg(kFolder));
    // Naming the administrator as the acting user must not lend the clerk that user's rights.
    QVERIFY(!clerk.setDocValues(kFolder, 101, 0, QStringLiteral("7;mine"), kAdmin));
    QCOMPARE(firstLine(clerk.errorMessage()), kNoPermission);
    // The rule holds in the other direction too: even the administrator may not act as the clerk.
    // Document 101 stays without values after all three attempts.
    QVERIFY(!admin.setDocValues(kFolder, 101, 0, QStringLiteral("7;x"), kClerk));
    QCOMPARE(admin.classData(101, kFolder, 0), QString());
    // Reading needs no right.
    QCOMPARE(clerk.classData(0, kFolder, 0), QStringLiteral("7;Folder subject"));
}

void TestMetadata::keywords()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));

    // Stored normalised (hamza forms of alef, teh marbuta, punctuation), each word once.
    QVERIFY(admin.setDocKeywords(100, QStringLiteral("Invoice  أحمد مدرسة invoice, Tax")));
    // The text has five words. "invoice" repeats "Invoice" in another case and is dropped with the
    // first spelling kept, the comma goes, and the two Arabic words are stored in their plain
    // letters. The answer is sorted, which is why "Tax" comes before the Arabic words although it
    // was typed last.
    QCOMPARE(admin.docKeywords(100), QStringLiteral("Invoice Tax احمد مدرسه"));
    QCOMPARE(auditCount(QStringLiteral("Update Doc Key words  Of Doc Id:100")), 1);

    // A stored word kept while it occurs in the new text, even inside a longer word; the others go.
    QVERIFY(admin.setDocKeywords(100, QStringLiteral("Taxes Invoice")));
    // "Invoice" is in the new text and "Tax" occurs inside "Taxes", so both stay; the two Arabic
    // words are gone and "Taxes" is added. That makes three words from a text of two.
    QCOMPARE(admin.docKeywords(100), QStringLiteral("Invoice Tax Taxes"));

    // A word longer than the column is refused with its name; nothing changes.
    QVERIFY(!admin.setDocKeywords(100, QStringLiteral("Invoice ") + QString(30, u'k')));
    // The long word has 30 letters against a limit of 24. The good word "Invoice" in front of it
    // must not be saved on its own.
    QVERIFY(admin.errorMessage().contains(QStringLiteral("longer than 24")));
    QCOMPARE(admin.docKeywords(100), QStringLiteral("Invoice Tax Taxes"));

    // Treatment keywords: the treatment's own rows and its documents' rows.
    QVERIFY(admin.boolean(QStringLiteral("UpdateTreatMentKeywords"), {money(500), str(QStringLiteral("contract urgent")), i32(0)}));
    // Each word appears twice, once from the treatment's own row and once from document 102, the
    // only document of treatment 500.
    QCOMPARE(admin.treatmentKeywords(500), QStringLiteral("contract contract urgent urgent"));
    QCOMPARE(admin.docKeywords(102), QStringLiteral("contract urgent"));
    QCOMPARE(auditCount(QStringLiteral("Update Treatment Key words  Of Treatment Id :500")), 1);
    // A word removed from the text leaves the treatment and all its documents.
    QVERIFY(admin.boolean(QStringLiteral("UpdateTreatMentKeywords"), {money(500), str(QStringLiteral("contract")), i32(0)}));
    // "urgent" has gone from both places and "contract" still counts twice, so the removal reached
    // the document's rows and left the kept word alone.
    QCOMPARE(admin.treatmentKeywords(500), QStringLiteral("contract contract"));
    QCOMPARE(admin.docKeywords(102), QStringLiteral("contract"));
    // A treatment without documents has only its own rows.
    QVERIFY(admin.boolean(QStringLiteral("UpdateTreatMentKeywords"), {money(700), str(QStringLiteral("alone")), i32(0)}));
    // Makes no use of a stored treatment: the fixture has no treatment 700, and the words are
    // accepted and read back all the same.
    QCOMPARE(admin.treatmentKeywords(700), QStringLiteral("alone"));

    // The clerk cannot edit the documents, so neither the treatment's words.
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), kClerkPassword));
    QVERIFY(!clerk.setDocKeywords(100, QStringLiteral("hacked")));
    QCOMPARE(firstLine(clerk.errorMessage()), kNoPermission);
    QVERIFY(!clerk.boolean(QStringLiteral("UpdateTreatMentKeywords"), {money(500), str(QStringLiteral("hacked")), i32(0)}));
    QCOMPARE(firstLine(clerk.errorMessage()), kNoPermission);
    // Read through the clerk's own session: the refused calls changed nothing, and reading
    // keywords asks for no edit right.
    QCOMPARE(clerk.treatmentKeywords(500), QStringLiteral("contract contract"));
    QCOMPARE(clerk.docKeywords(100), QStringLiteral("Invoice Tax Taxes"));
}

void TestMetadata::relationships()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    const QString add = QStringLiteral("AddDocRelationShip");
    const QString is = QStringLiteral("ISDocRelated");

    QVERIFY(admin.boolean(add, {i32(100), i32(101), i32(kFolder), i32(0)}));
    // A link has a direction. 100 to 101 was added, so the same question with the two ids
    // exchanged must answer False.
    QVERIFY(admin.boolean(is, {i32(100), i32(101), i32(0)}));
    QVERIFY(!admin.boolean(is, {i32(101), i32(100), i32(0)}));
    QCOMPARE(auditCount(QStringLiteral("Update Document Reltionshiips Of Doc Id:100")), 1);
    // Twice: the key refuses it with the database's text and no second audit row.
    QVERIFY(!admin.boolean(add, {i32(100), i32(101), i32(kFolder), i32(0)}));
    QVERIFY(!admin.errorMessage().isEmpty());
    QCOMPARE(auditCount(QStringLiteral("Update Document Reltionshiips Of Doc Id:100")), 1);

    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), kClerkPassword));
    // A pair that does not exist yet, so the refusal can only come from the missing right and not
    // from the key.
    QVERIFY(!clerk.boolean(add, {i32(101), i32(102), i32(kFolder), i32(0)}));
    QCOMPARE(firstLine(clerk.errorMessage()), kNoPermission);
    QVERIFY(!clerk.boolean(QStringLiteral("DeleteRelatedDoc"), {i32(100), i32(101), i32(kFolder), i32(0)}));
    // The clerk's refused deletion left the link in place, and asking about it needs no edit
    // right.
    QVERIFY(clerk.boolean(is, {i32(100), i32(101), i32(0)}));

    QVERIFY(admin.boolean(QStringLiteral("DeleteRelatedDoc"), {i32(100), i32(101), i32(kFolder), i32(0)}));
    QVERIFY(!admin.boolean(is, {i32(100), i32(101), i32(0)}));
    QVERIFY(admin.boolean(QStringLiteral("DeleteRelatedDoc"), {i32(100), i32(101), i32(kFolder), i32(0)})); // none: still True

    // Treatment links carry the type's name and a remark, URL-coded and scrambled (Arabic too).
    const QString name = QStringLiteral("مرتبط بـ");
    // The percent sign and the ampersand have a meaning of their own in URL coding, so the stored
    // remark equals this text only if it is coded and decoded exactly once.
    const QString remark = QStringLiteral("see 50% & more");
    QVERIFY(admin.boolean(QStringLiteral("AddTreatmentRelationShip"),
                      {money(500), money(501), i32(kFolder), i32(0), i32(3), str(scrambleUrl(name)), str(scrambleUrl(remark))}));
    const auto link = rows(QStringLiteral("SELECT Rel_id, Rel_Name, Rel_Remark FROM Treatment_RelationShips "
                                          "WHERE Treatment_id = 500 AND Rel_Treatment_id = 501"));
    QCOMPARE(link.size(), 1);
    // The relation type's id travels as the fifth argument, after the acting user, and is stored
    // next to the name and the remark.
    QCOMPARE(link[0].value("rel_id").toInt(), 3);
    QCOMPARE(link[0].value("rel_name").toString(), name);
    QCOMPARE(link[0].value("rel_remark").toString(), remark);
    QCOMPARE(auditCount(QStringLiteral("Update Treatment Reltionshiips Of Treatment:500")), 1);
    QVERIFY(!clerk.boolean(QStringLiteral("DeleteRelatedTreatment"), {money(500), money(501), i32(kFolder), i32(0)}));
    QVERIFY(admin.boolean(QStringLiteral("DeleteRelatedTreatment"), {money(500), money(501), i32(kFolder), i32(0)}));
    // Counts the whole table: the only link ever added was the one from 500 to 501.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Treatment_RelationShips")).toInt(), 0);
}

void TestMetadata::deletionChecksAndLists()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), kClerkPassword));

    QVERIFY(!admin.boolean(QStringLiteral("CanDeleteClass"), {i32(1)}));      // documents have it
    // Class 2 has field 9 assigned to it, but no document carries the class. An assigned field
    // alone does not block the deletion of a class.
    QVERIFY(admin.boolean(QStringLiteral("CanDeleteClass"), {i32(2)}));
    QVERIFY(admin.boolean(QStringLiteral("CanDeleteClassField"), {i32(1), i32(7)}));
    // The same question is asked before and after this save. One stored value of field 7, for a
    // document of class 1, is enough to turn the answer from True to False.
    QVERIFY(admin.setDocValues(kFolder, 100, 0, QStringLiteral("7;x")));
    QVERIFY(!admin.boolean(QStringLiteral("CanDeleteClassField"), {i32(1), i32(7)}));
    QVERIFY(!admin.boolean(QStringLiteral("CanDeleteCustomField"), {i32(9)})); // class 2 uses it
    QVERIFY(!admin.boolean(QStringLiteral("CanDeleteVlaueLists"), {i32(5)}));  // field 9 uses it
    // List 6 does not exist yet, and a list that no field uses may be deleted.
    QVERIFY(admin.boolean(QStringLiteral("CanDeleteVlaueLists"), {i32(6)}));

    // Value lists: own entries, or rows of a table named by the list.
    CallResult list = admin.call(QStringLiteral("GetList"), {i32(5), Value()});
    QVERIFY(list.result.toBool());
    // The format of a list is "key.text" for each entry, joined by "|".
    QCOMPARE(list.out(1).toString(), QStringLiteral("1.Red|2.Blue"));
    list = admin.call(QStringLiteral("GetList"), {i32(6), Value()});
    // An unknown list is no error: it answers True with an empty text, while the lists 7 and 8
    // further down answer False.
    QVERIFY(list.result.toBool());
    QCOMPARE(list.out(1).toString(), QString());
    QVERIFY(sql(QStringLiteral("INSERT INTO ValueLists (List_id, List_name, Table_Name, Tb_Key, Tb_FieldName) "
                               "VALUES (6, 'Classes', 'Classes', 'Class_id', 'Class_name')")));
    list = admin.call(QStringLiteral("GetList"), {i32(6), Value()});
    QVERIFY(list.result.toBool());
    // Sorted before the comparison, because the rows of a table come in no promised order when the
    // list names no order.
    QStringList entries = list.out(1).toString().split(u'|');
    entries.sort();
    QCOMPARE(entries, (QStringList{QStringLiteral("1.Invoice"), QStringLiteral("2.Letter")}));
    // A list naming what no client may read, or what does not exist, answers nothing.
    QVERIFY(sql(QStringLiteral("INSERT INTO ValueLists (List_id, List_name, Table_Name, Tb_Key, Tb_FieldName) "
                               "VALUES (7, 'Secrets', 'secCredentials', 'User_id', 'Hash')")));
    QVERIFY(sql(QStringLiteral("INSERT INTO ValueLists (List_id, List_name, Table_Name, Tb_Key, Tb_FieldName) "
                               "VALUES (8, 'Bad', 'Classes', 'Class_id', 'Class_name FROM secUsers --')")));
    // List 7 names an existing table that holds credentials; list 8 has a field name that goes on
    // with more SQL. For both the call must answer False, leave the text empty and set a message.
    for (int bad : {7, 8}) {
        list = admin.call(QStringLiteral("GetList"), {i32(bad), Value()});
        QVERIFY(!list.result.toBool());
        QCOMPARE(list.out(1).toString(), QString());
        QVERIFY(!admin.errorMessage().isEmpty());
    }

    // Next auto-number of a field: by value, not by text ("9" sorts after "10").
    CallResult next = admin.call(QStringLiteral("GetNextClassField_ID"), {i32(1), i32(8), Value()});
    // Field 8 has no values so far, so numbering begins at 1 and out(2) reports that this is the
    // first.
    QCOMPARE(next.result.toString(), QStringLiteral("1"));
    QVERIFY(next.out(2).toBool());
    QVERIFY(admin.setDocValues(kFolder, 100, 0, QStringLiteral("8;9")));
    QVERIFY(admin.setDocValues(kFolder, 101, 0, QStringLiteral("8;10")));
    next = admin.call(QStringLiteral("GetNextClassField_ID"), {i32(1), i32(8), Value()});
    // With 9 and 10 stored the next is 11. Taken as text the largest would be "9", which would
    // give 10, a number already in use.
    QCOMPARE(next.result.toString(), QStringLiteral("11"));
    QVERIFY(!next.out(2).toBool());

    // The stored name is "Letter" and the condition asks for 'letter', so a count of 1 means that
    // the comparison ignores case. A plain "=" in PostgreSQL would find nothing.
    QCOMPARE(admin.call(QStringLiteral("NameExistCount"), {str(QStringLiteral("Classes")), str(QStringLiteral("Class_name='letter'"))})
                 .result.toInt32(),
             1);

    // Deletions are system-wide setup: the clerk is refused, the administrator's are audited.
    QVERIFY(!clerk.boolean(QStringLiteral("DeleteClass"), {i32(2), i32(0)}));
    // Class 2 is free to be deleted at this point, so the refusal comes from the missing right.
    // The rights message is checked for this call; for the next two only the refusal.
    QCOMPARE(firstLine(clerk.errorMessage()), kNoPermission);
    QVERIFY(!clerk.boolean(QStringLiteral("DeleteVlaueLists"), {i32(5), i32(0)}));
    QVERIFY(!clerk.boolean(QStringLiteral("DeleteCustomField"), {i32(9), i32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Classes")).toInt(), 2);
    // What is in use stays, also for a caller that skipped the check.
    QVERIFY(!admin.boolean(QStringLiteral("DeleteClass"), {i32(1), i32(0)}));
    QVERIFY(!admin.boolean(QStringLiteral("DeleteCustomField"), {i32(9), i32(0)}));
    QVERIFY(!admin.boolean(QStringLiteral("DeleteVlaueLists"), {i32(5), i32(0)}));
    // The message must name what is in use, so that the user knows which list to look at.
    QVERIFY(admin.errorMessage().contains(QStringLiteral("value list 5")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Classes")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM CustomFields WHERE Field_id = 9")).toInt(), 1);
    // The entries of list 5 are counted as well as the list's users: a refused deletion must not
    // have removed part of the data first.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ValueListsD WHERE List_id = 5")).toInt(), 2);
    // The order matters from here on. Deleting class 2 releases field 9, deleting field 9 releases
    // list 5, and only then can the list go. Each of the last two was refused a few lines above.
    QVERIFY(admin.boolean(QStringLiteral("DeleteClass"), {i32(2), i32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Classes WHERE Class_id = 2")).toInt(), 0);
    // The assignments of fields to the class go with the class.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ClassFields WHERE Class_id = 2")).toInt(), 0);
    QCOMPARE(auditCount(QStringLiteral("Delete Class ID :2")), 1);
    QVERIFY(admin.boolean(QStringLiteral("DeleteCustomField"), {i32(9), i32(0)}));
    QCOMPARE(auditCount(QStringLiteral("Delete properity Id :9")), 1);
    QVERIFY(admin.boolean(QStringLiteral("DeleteVlaueLists"), {i32(5), i32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ValueListsD")).toInt(), 0);
    QCOMPARE(auditCount(QStringLiteral("Delete value List Id  :5")), 1);

    // A failed deletion is not audited; a check whose count fails answers "cannot delete".
    QVERIFY(m_conn->Exec(QStringLiteral("DROP TABLE ValueListsD")));
    // List 6 still has its row and no field uses it, so the deletion is allowed and gets as far as
    // the entries table, which is gone. This forces a database error without touching the server.
    // The dropped tables end this archive's use, which is why the block stands last.
    QVERIFY(!admin.boolean(QStringLiteral("DeleteVlaueLists"), {i32(6), i32(0)}));
    QVERIFY(!admin.errorMessage().isEmpty());
    QCOMPARE(auditCount(QStringLiteral("Delete value List Id  :6")), 0);
    // The list's own row is still there, so a deletion that fails halfway is undone as a whole.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ValueLists WHERE List_id = 6")).toInt(), 1);
    QVERIFY(m_conn->Exec(QStringLiteral("DROP TABLE VelmoraInfo")));
    // VelmoraInfo holds the field values. Class 2 and its documents have none for field 7, so with
    // a working count nothing would speak against the deletion; False can only come from the
    // failed count.
    QVERIFY(!admin.boolean(QStringLiteral("CanDeleteClassField"), {i32(2), i32(7)}));
}

void TestMetadata::properties()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    const QString update = QStringLiteral("UpdateFolderDocProp");
    // Builds the twelve arguments of GetFolderDocProp: folder, document and user go in, and nine
    // empty slots come back as out(3) to out(11). Document 0 asks for the folder itself.
    auto docProps = [&](int folder, int doc) {
        QList<Value> args{i32(folder), i32(doc), i32(0)};
        for (int i = 0; i < 9; ++i)
            args << Value();
        return admin.call(QStringLiteral("GetFolderDocProp"), args);
    };

    // The folder's class goes to every document with its inheritable values (a quote included),
    // which replace the documents' own values of those fields.
    QVERIFY(admin.setDocValues(kFolder, 101, 0, QStringLiteral("7;own|8;5")));
    // Document 0 makes this a save of the folder. The arguments are document, folder, treatment,
    // remark, keywords, values, class, user.
    QVERIFY(admin.boolean(update, {i32(0), i32(kFolder), money(0), str(QString()), str(QString()),
                               str(QStringLiteral("7;O'Brien|8;99")), i32(1), i32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Class_ID FROM Folders WHERE Folder_id = 10")).toInt(), 1);
    // All three documents now have the folder's class, both as their own and as the class they
    // inherited.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Class_id = 1 AND Parent_Class_ID = 1")).toInt(), 3);
    QCOMPARE(admin.classData(0, kFolder, 0), QStringLiteral("7;O'Brien|8;99"));
    // Only field 7 is marked inheritable in class 1, so the documents get it without field 8.
    // Inherited values are filed under folder 0, apart from the values a document has of its own
    // under folder 10.
    QCOMPARE(admin.classData(100, 0, 0), QStringLiteral("7;O'Brien"));
    QCOMPARE(admin.classData(102, 0, 500), QStringLiteral("7;O'Brien"));
    QCOMPARE(admin.classData(101, kFolder, 0), QStringLiteral("8;5")); // its own value of field 7 is gone
    QCOMPARE(auditCount(QStringLiteral("Update properities Of Folder Id:10")), 1);

    CallResult folder = docProps(kFolder, 0);
    QVERIFY(folder.result.toBool());
    // For a folder the answer has its class in out(7) and out(8) and its values in out(10).
    // GetFolderProp below gives the same facts at other positions.
    QCOMPARE(folder.out(3).toInt32(), kFolder);
    QCOMPARE(folder.out(7).toInt32(), 1);
    QCOMPARE(folder.out(8).toString(), QStringLiteral("Invoice"));
    QCOMPARE(folder.out(10).toString(), QStringLiteral("7;O'Brien|8;99"));
    QList<Value> fp{i32(kFolder), i32(0), Value(), Value(), Value(), Value(), Value()};
    const CallResult fprop = admin.call(QStringLiteral("GetFolderProp"), fp);
    QVERIFY(fprop.result.toBool());
    QCOMPARE(fprop.out(3).toInt32(), 1);
    QCOMPARE(fprop.out(4).toString(), QStringLiteral("Invoice"));
    QCOMPARE(fprop.out(6).toString(), QStringLiteral("7;O'Brien|8;99"));

    // A document's properties in one save: remark, class, keywords, values.
    QVERIFY(admin.boolean(update, {i32(100), i32(kFolder), money(0), str(QStringLiteral("It's paid")), str(QStringLiteral("paid")),
                               str(QStringLiteral("8;1|")), i32(2), i32(0)}));
    // The answer keeps two classes apart: out(5) and out(6) are the document's own, now 2, and
    // out(7) and out(8) the inherited one, still 1 from the folder. The values are split in the
    // same way, own ones in out(10) and the folder's in out(11).
    CallResult doc = docProps(kFolder, 100);
    QVERIFY(doc.result.toBool());
    QCOMPARE(doc.out(3).toInt32(), kFolder);
    QCOMPARE(doc.out(4).toString(), QStringLiteral("It's paid"));
    QCOMPARE(doc.out(5).toInt32(), 2);
    QCOMPARE(doc.out(6).toString(), QStringLiteral("Letter"));
    QCOMPARE(doc.out(7).toInt32(), 1);
    QCOMPARE(doc.out(8).toString(), QStringLiteral("Invoice"));
    QCOMPARE(doc.out(9).toString(), QStringLiteral("paid"));
    QCOMPARE(doc.out(10).toString(), QStringLiteral("8;1"));
    QCOMPARE(doc.out(11).toString(), QStringLiteral("7;O'Brien|8;99"));
    QCOMPARE(auditCount(QStringLiteral("Update properities Of Doc Id:100")), 1);
    // An unknown document answers its folder and nothing else.
    doc = docProps(kFolder, 999);
    // The call itself succeeds, so a caller must look at the class or the other fields to see that
    // there is no such document.
    QVERIFY(doc.result.toBool());
    QCOMPARE(doc.out(3).toInt32(), kFolder);
    QCOMPARE(doc.out(5).toInt32(), 0);

    // The properties never relocate a document: another folder is refused, nothing changes.
    QVERIFY(!admin.boolean(update, {i32(100), i32(1), money(0), str(QStringLiteral("moved?")), str(QString()), str(QString()),
                                i32(2), i32(0)}));
    QVERIFY(admin.errorMessage().contains(QStringLiteral("move")));
    // Both the folder and the remark are read again, since the refused save carried a new remark
    // too.
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = 100")).toInt(), kFolder);
    QCOMPARE(scalar(QStringLiteral("SELECT Remarks FROM Doc_Store WHERE Doc_id = 100")).toString(), QStringLiteral("It's paid"));
    // A bad value string undoes the remark and keywords of the same save.
    QVERIFY(!admin.boolean(update, {i32(100), i32(kFolder), money(0), str(QStringLiteral("changed")), str(QStringLiteral("other")),
                                str(QStringLiteral("8;1;2")), i32(2), i32(0)}));
    // "8;1;2" has a second semicolon. The values are refused after a new remark and new keywords
    // were given in the same call, and neither of the two may stay.
    QCOMPARE(scalar(QStringLiteral("SELECT Remarks FROM Doc_Store WHERE Doc_id = 100")).toString(), QStringLiteral("It's paid"));
    QCOMPARE(admin.docKeywords(100), QStringLiteral("paid"));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), kClerkPassword));
    QVERIFY(!clerk.boolean(update, {i32(100), i32(kFolder), money(0), str(QStringLiteral("x")), str(QString()), str(QString()),
                                i32(2), i32(0)}));
    QCOMPARE(firstLine(clerk.errorMessage()), kNoPermission);
    // A document checked out by another user keeps its holder: the save is refused.
    QVERIFY(sql(QStringLiteral("UPDATE Doc_Store SET Status_id = 1, User_id = 4 WHERE Doc_id = 101")));
    QVERIFY(!admin.boolean(update, {i32(101), i32(kFolder), money(0), str(QStringLiteral("x")), str(QString()), str(QString()),
                                i32(2), i32(0)}));
    QVERIFY(admin.errorMessage().contains(QStringLiteral("another user")));
    // The holder's id shares its column with nothing the save may set: user 4 must still be there
    // after the refusal.
    QCOMPARE(scalar(QStringLiteral("SELECT User_id FROM Doc_Store WHERE Doc_id = 101")).toInt(), kClerk);
    // Gives the document back, so that the rest of the test does not work on one that is checked
    // out.
    QVERIFY(sql(QStringLiteral("UPDATE Doc_Store SET Status_id = 0, User_id = 0 WHERE Doc_id = 101")));

    // Treatment: its rows and its documents' values; the clerk changes nothing.
    const QList<Value> treat{money(500), str(QStringLiteral("new remark")), str(QStringLiteral("deal")),
                             str(QStringLiteral("8;7")), i32(2), i32(0)};
    // The clerk tries first, while the remark is still "old". After the administrator's save the
    // same check could not tell whether the clerk's call had written anything.
    QVERIFY(!clerk.boolean(QStringLiteral("UpdateFolderTreatmentProp"), treat));
    QCOMPARE(scalar(QStringLiteral("SELECT Remarks FROM Doc_TreatmentStore WHERE Treatment_id = 500")).toString(), QStringLiteral("old"));
    QVERIFY(admin.boolean(QStringLiteral("UpdateFolderTreatmentProp"), treat));
    // The treatment's remark is copied to its document 102.
    QCOMPARE(scalar(QStringLiteral("SELECT Remarks FROM Doc_Store WHERE Doc_id = 102")).toString(), QStringLiteral("new remark"));
    QCOMPARE(admin.classData(0, 0, 500), QStringLiteral("8;7"));
    // The values are stored twice, once for the treatment alone and once for document 102 under
    // its folder and treatment.
    QCOMPARE(admin.classData(102, kFolder, 500), QStringLiteral("8;7"));
    QList<Value> targs{money(500), i32(0)};
    for (int i = 0; i < 9; ++i)
        targs << Value();
    const CallResult t = admin.call(QStringLiteral("GetFolderTreatmentProp"), targs);
    QVERIFY(t.result.toBool());
    QCOMPARE(t.out(2).toInt32(), kFolder);
    QCOMPARE(t.out(3).toString(), QStringLiteral("new remark"));
    QCOMPARE(t.out(4).toInt32(), 2);
    QCOMPARE(t.out(5).toString(), QStringLiteral("Letter"));
    // The keyword of the treatment and that of document 102, as in the keywords test.
    QCOMPARE(t.out(8).toString(), QStringLiteral("deal deal"));
    QCOMPARE(t.out(9).toString(), QStringLiteral("8;7"));
    QCOMPARE(auditCount(QStringLiteral("Update properities Of Treatment:500")), 1);

    // The class of the current assignment; none gives 0 and an empty name.
    QVERIFY(sql(QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Assign_Date, Doc_ID, Folder_id, Class_ID) "
                               "VALUES (40, 20260101, 101, 10, 2)")));
    // Inserting an assignment is not enough: the document points to its current one through this
    // column, and the call follows that pointer.
    QVERIFY(sql(QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = 40 WHERE Doc_id = 101")));
    QList<Value> aargs{i32(kFolder), i32(101), i32(0)};
    for (int i = 0; i < 10; ++i)
        aargs << Value();
    CallResult asg = admin.call(QStringLiteral("GetFolderDocAssignmentProp"), aargs);
    QVERIFY(asg.result.toBool());
    // Class 2 comes from the assignment; document 101 itself has class 1 from the folder.
    QCOMPARE(asg.out(5).toInt32(), 2);
    QCOMPARE(asg.out(6).toString(), QStringLiteral("Letter"));
    QCOMPARE(asg.out(12).toInt32(), 40);
    // Document 100 has no current assignment. The same argument list is used again with only the
    // document changed.
    aargs[1] = i32(100);
    asg = admin.call(QStringLiteral("GetFolderDocAssignmentProp"), aargs);
    QCOMPARE(asg.out(5).toInt32(), 0);
    QCOMPARE(asg.out(6).toString(), QString());
    QCOMPARE(asg.out(12).toInt32(), 0);
}

// A user whose own masks hold no right and whose folder row holds them all saves treatments in
// that folder through the editor's save (row, properties, class values and keywords in one
// call): the properties are judged in the treatment's folder, not on his own masks. The clerk,
// whose masks lack Documents: Edit and who has no row, is still refused.
void TestMetadata::treatmentSaveWithFolderRights()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    constexpr int kFiler = 5;
    const QString filerPassword = QStringLiteral("filer-Pw1");
    QVERIFY(sql(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Folder_perm, Doc_perm, Treat_perm) "
                               "VALUES (5, 3, 'filer', 0, 0, 0, 0)")));
    QVERIFY(sql(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm, Treat_Perm) "
                               "VALUES (5, 10, 0, 31, 255, 255)")));
    // The filer needs what makeArchive gives the clerk: a password for the login and all screen
    // rights, so that only folder, document and treatment rights can decide the result.
    QString error;
    CredentialStore store(*m_conn);
    QVERIFY2(store.setPassword(CredentialStore::Kind::Account, kFiler, filerPassword, &error), qPrintable(error));
    QVERIFY2(ScreenRights::writeMissing(*m_conn, kFiler, ScreenRights::AllBits, &error), qPrintable(error));

    // Saves a treatment the way the editor does and returns its id, or 0 with the reason in *why.
    // An id of 0 asks for a new treatment; the first argument is also an output, in which the
    // server returns the id it used.
    const auto save = [](Client &c, qint64 id, const QString &remark, QString *why) -> qint64 {
        const QVariantMap row{{"Treatment_Name", "Lease"}, {"Dept_id", 1}, {"Treat_type_Id", 1}, {"Class_id", 2}};
        const QString json = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact));
        // The text arguments of TreatmentSave travel URL-coded and scrambled, the row as compact
        // JSON inside that coding.
        const auto url = [](const QString &s) { return Value::string(encodeArgument(ArgCoding::UrlScrambled, s)); };
        const CallResult r = c.call(QStringLiteral("TreatmentSave"),
                                    {money(id), i32(kFolder), i32(0), url(json), url(remark), url(QStringLiteral("lease")),
                                     url(QStringLiteral("9;Red")), i32(0), Value(), Value(), Value()});
        // Two kinds of failure: the call itself broke, and the reason is in r.error, or it ran and
        // answered False, and the reason is asked from the session.
        if (!r.ok() || !r.result.toBool()) {
            *why = r.ok() ? c.errorMessage() : r.error.message;
            return 0;
        }
        return r.out(0).toCurrency().toWhole();
    };
    Client filer(m_server->tcpPort());
    QVERIFY(filer.login(QStringLiteral("filer"), filerPassword));
    QString why;
    const qint64 id = save(filer, 0, QStringLiteral("new"), &why);
    QVERIFY2(id > 0, qPrintable(why));
    // The row names class 2, whose field is 9, so the values and the keyword show that the one
    // call wrote more than the treatment's row.
    QCOMPARE(filer.classData(0, 0, id), QStringLiteral("9;Red"));
    QCOMPARE(filer.treatmentKeywords(id), QStringLiteral("lease"));
    // His own treatment saved again, with a remark of its own.
    QCOMPARE(save(filer, id, QStringLiteral("again"), &why), id);
    // The save above had to return the same id, so it changed the existing row; the new remark
    // shows that it really was written.
    QCOMPARE(scalar(QStringLiteral("SELECT Remarks FROM Doc_TreatmentStore WHERE Treatment_id = ?"), {id}).toString(),
             QStringLiteral("again"));
    // The properties alone, on a treatment with a document in the folder.
    QVERIFY2(filer.boolean(QStringLiteral("UpdateFolderTreatmentProp"),
                           {money(500), str(QStringLiteral("filed")), str(QString()), str(QStringLiteral("8;3")), i32(1), i32(0)}),
             qPrintable(filer.errorMessage()));
    // The value reached document 102 in folder 10, so the folder row's rights also cover the
    // documents of the treatment.
    QCOMPARE(filer.classData(102, kFolder, 500), QStringLiteral("8;3"));
    // Without the folder row's Treatments right a save is refused, the right named.
    for (const auto &[mask, right] : QList<QPair<int, QString>>{{254, QStringLiteral("Add")}, {191, QStringLiteral("Edit")}}) {
        // The row held 255. 254 lacks the bit of 1 and must be refused as "Add"; 191 lacks the bit
        // of 64 and must be refused as "Edit". The filer stays logged in while the mask changes,
        // so the server has to read the right at each save and not only at login.
        QVERIFY(sql(QStringLiteral("UPDATE SecFolderDoc SET Treat_Perm = %1 WHERE User_id = 5").arg(mask)));
        // Id 0 makes a new treatment and needs "Add"; the id from the first save needs "Edit". A
        // wrong pairing would ask for a right the mask still has.
        QCOMPARE(save(filer, right == QLatin1String("Add") ? 0 : id, QStringLiteral("refused"), &why), 0);
        QCOMPARE(why, kNoPermission + QStringLiteral("\nMissing right: Treatments: %1 (folder %2)").arg(right).arg(kFolder));
    }

    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), kClerkPassword));
    QCOMPARE(save(clerk, 0, QStringLiteral("x"), &why), 0);
    QCOMPARE(firstLine(why), kNoPermission);
}

void TestMetadata::settingsLogAndAssignments()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), kClerkPassword));

    // A missing setting is created with its default; the name is stored upper-cased.
    QCOMPARE(admin.call(QStringLiteral("ReadGeneralSetting"), {i32(900), str(QStringLiteral("abc"))}).result.toString(),
             QStringLiteral("abc"));
    // An ordinary setting may be written by the clerk. The read that follows passes "abc" as its
    // default again and must still get "xyz", since a stored value goes before the default.
    QVERIFY(clerk.call(QStringLiteral("SaveGeneralSetting"), {i32(900), str(QStringLiteral("my.option")), str(QStringLiteral("xyz"))}).ok());
    QCOMPARE(clerk.call(QStringLiteral("ReadGeneralSetting"), {i32(900), str(QStringLiteral("abc"))}).result.toString(),
             QStringLiteral("xyz"));
    // No call has mentioned setting 901 yet. Without a row scalar gives an invalid QVariant, which
    // reads as the empty string.
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id = 901")).toString(), QString());
    const QString name900 = scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id = 900")).toString();
    // Setting 900 was first created by a read, which passes no name. The check accepts a row that
    // stays unnamed, but a name that is there must be in upper case.
    QVERIFY2(name900.isEmpty() || name900 == QStringLiteral("MY.OPTION"), qPrintable(name900));
    QVERIFY(admin.call(QStringLiteral("SaveGeneralSetting"), {i32(901), str(QStringLiteral("lower.name")), str(QStringLiteral("1"))}).ok());
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id = 901")).toString(), QStringLiteral("LOWER.NAME"));

    // Storage and backup: CanEditPerm, absolute paths, an existing storage folder.
    const QString storage = scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 2")).toString();
    // An existing folder with an absolute path, so that a refusal of the clerk's attempts cannot
    // be blamed on the path.
    QTemporaryDir other;
    const QString save = QStringLiteral("SaveGeneralSetting");
    // The answers of these five calls are not looked at; the table is read afterwards instead. The
    // clerk lacks the permission, and the administrator gives a relative storage path, a storage
    // folder that does not exist and a relative backup path.
    clerk.call(save, {i32(2), str(QStringLiteral("Storage_path")), str(other.path())});
    clerk.call(save, {i32(4), str(QStringLiteral("BackupPath")), str(other.path())});
    admin.call(save, {i32(2), str(QStringLiteral("Storage_path")), str(QStringLiteral("relative/store"))});
    admin.call(save, {i32(2), str(QStringLiteral("Storage_path")), str(other.filePath(QStringLiteral("missing")))});
    admin.call(save, {i32(4), str(QStringLiteral("BackupPath")), str(QStringLiteral("backup"))});
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 2")).toString(), storage);
    const QString backup = scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 4")).toString();
    // The backup path of a fresh archive is not known here, so the test asks only that it is
    // absolute, which rules out "backup", and that it is not the clerk's folder.
    QVERIFY(QDir::isAbsolutePath(backup));
    QVERIFY(backup != other.path());
    admin.call(save, {i32(2), str(QStringLiteral("Storage_path")), str(other.path())});
    // The backup folder "later" is never created and is accepted all the same: only the storage
    // folder has to exist beforehand.
    admin.call(save, {i32(4), str(QStringLiteral("BackupPath")), str(other.filePath(QStringLiteral("later")))});
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 2")).toString(), other.path());
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 4")).toString(),
             other.filePath(QStringLiteral("later")));

    // The mail sender's password: write-only, CanEditPerm, kept sealed with the credentials;
    // empty keeps it.
    const QString setPassword = QStringLiteral("SetMailPassword");
    // Reads the password through the server's own store on the test's connection, as there is no
    // call that would return it to a client.
    const auto mailSecret = [&] { return SettingsStore::readMailPassword(*m_conn).password; };
    QVERIFY(!clerk.boolean(setPassword, {str(scrambleUrl(QStringLiteral("clerk-pw")))}));
    QVERIFY(mailSecret() != QStringLiteral("clerk-pw"));
    // The blank, the "ä" and the plus sign each suffer from a coding slip: a plus, for example,
    // becomes a blank when URL text is decoded once too often.
    QVERIFY(admin.boolean(setPassword, {str(scrambleUrl(QStringLiteral("smtp pässword+1")))}));
    QCOMPARE(mailSecret(), QStringLiteral("smtp pässword+1"));
    // Looks at the stored column itself: the readable part of the password must not occur in it.
    QVERIFY(!scalar(QStringLiteral("SELECT Params FROM secCredentials WHERE User_id = 0 AND Kind = 2")).toString().contains(u"pässword"));
    QVERIFY(admin.boolean(setPassword, {str(QString())}));
    QCOMPARE(mailSecret(), QStringLiteral("smtp pässword+1"));
    // The password must not appear among the ordinary settings, which any session may read by
    // number.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Settings WHERE Upper(Setting_name) = 'MAIL.SENDERPASSWORD'")).toInt(), 0);

    // User-log entries of object tables, for the session user only.
    const QList<Value> logArgs{i32(0), i32(0), i32(16), str(QStringLiteral("Data Deleted")), Value::int16(3), Value::real(42)};
    // The first argument is the user, 0 for the session's own. The third, fifth and sixth are the
    // table, the id and the automatic number that the checks below find as 16, 3 and 42.
    QVERIFY(clerk.call(QStringLiteral("UpdateLogUser"), logArgs).ok());
    QList<Value> forged = logArgs;
    forged[0] = i32(kAdmin);
    // The answer is ignored; the single row found below shows that the entry for another user was
    // not written.
    clerk.call(QStringLiteral("UpdateLogUser"), forged);
    const auto log = rows(QStringLiteral("SELECT User_id, Op_Table, Table_ID, Auto_No FROM secLog WHERE OP_Remarks = 'Data Deleted'"));
    QCOMPARE(log.size(), 1);
    // The 0 that was sent has become the clerk's id.
    QCOMPARE(log[0].value("user_id").toInt(), kClerk);
    QCOMPARE(log[0].value("op_table").toInt(), 16);
    QCOMPARE(log[0].value("table_id").toInt(), 3);
    QCOMPARE(log[0].value("auto_no").toDouble(), 42.0);

    // Completing the current assignment: once, with the completing user and the day count.
    const QDate today = QDate::currentDate();
    // A month and two days back from today, so the day count is never 0 whatever day the test runs
    // on. On 20260320 this gives 20260218, and the count is 12 + 2 = 14.
    const int assigned = today.addMonths(-1).addDays(-2).toString(QStringLiteral("yyyyMMdd")).toInt();
    const int now = today.toString(QStringLiteral("yyyyMMdd")).toInt();
    QVERIFY(sql(QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Assign_Date, Doc_ID, Completed) VALUES (41, ?, 100, 0)"),
                {assigned}));
    QVERIFY(sql(QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = 41 WHERE Doc_id = 100")));
    QVERIFY(!clerk.boolean(QStringLiteral("MarkAssignedTaskComplted"), {i32(101), i32(0)})); // no assignment
    // Document 100 does have an open assignment, so only the foreign user id can be the reason.
    // The next call, with user 0, succeeds.
    QVERIFY(!clerk.boolean(QStringLiteral("MarkAssignedTaskComplted"), {i32(100), i32(kAdmin)}));
    QVERIFY(clerk.boolean(QStringLiteral("MarkAssignedTaskComplted"), {i32(100), i32(0)}));
    auto done = rows(QStringLiteral("SELECT Completed, Complete_Date, Completed_User_ID, Actual_Days FROM Doc_Assignent "
                                    "WHERE Assignment_Id = 41"));
    QCOMPARE(done[0].value("completed").toInt(), 1);
    QCOMPARE(done[0].value("complete_date").toInt(), now);
    QCOMPARE(done[0].value("completed_user_id").toInt(), kClerk);
    // The expected number changes with the day of the run and is computed by the same function as
    // in dayCounts, where the counting rule is pinned with fixed dates.
    QCOMPARE(done[0].value("actual_days").toInt(), assignmentDayCount(assigned, now));
    // Already completed: True, and the first completion stays.
    QVERIFY(admin.boolean(QStringLiteral("MarkAssignedTaskComplted"), {i32(100), i32(0)}));
    done = rows(QStringLiteral("SELECT Completed_User_ID FROM Doc_Assignent WHERE Assignment_Id = 41"));
    QCOMPARE(done[0].value("completed_user_id").toInt(), kClerk);
}

void TestMetadata::docListColumns()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));

    // Document 100 has two values of field 7 under different owners: the smaller shows.
    QVERIFY(admin.setDocValues(kFolder, 100, 0, QStringLiteral("7;Zeta|8;5")));
    // Folder 0 makes this a second owner for the same document, so the first value stays. The
    // smallest of "Zeta" and "Alpha" is expected in the list.
    QVERIFY(admin.setDocValues(0, 100, 0, QStringLiteral("7;Alpha")));
    QVERIFY(admin.setDocValues(kFolder, 101, 0, QStringLiteral("8;6")));
    // Brackets delimit the column names in the answer and the semicolon separates items, so a
    // field name must lose them: 'Amount [EUR];x' becomes "Amount EURx".
    QVERIFY(sql(QStringLiteral("UPDATE CustomFields SET Field_name = 'Amount [EUR];x' WHERE Field_id = 8")));

    // The asterisk is the wildcard of the client's conditions. SQL knows only "%" and "_", so the
    // server has to translate it before "doc100.txt" can match.
    const QString where = QStringLiteral(" (Doc_Store.Folder_id = 10) and (Doc_Store.Doc_name like 'doc*') ");
    CallResult r = admin.call(QStringLiteral("AddCalssFieldsEncrToDocListView"),
                              {str(QStringLiteral("7|8|77")), str(scrambleUrl(where)), Value()});
    QVERIFY(r.ok());
    QVERIFY(r.result.toBool());
    // One name per id, in the order of the ids. Field 77 does not exist and still gets a column,
    // named "0", so positions in the answer match positions in the request.
    QCOMPARE(r.out(2).toString(), QStringLiteral("[Subject]|[Amount EURx]|[0]"));
    // The call above only prepared the list for this session; opening DocList1 runs it. The two
    // calls must come in this order.
    r = admin.call(QStringLiteral("Provider_Open"), {str(QStringLiteral("DocList1"))});
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    DataSet ds;
    ds.loadFromPacket(r.result.toBytes());
    QCOMPARE(ds.recordCount(), 3);
    QHash<int, QStringList> seen;
    for (ds.first(); !ds.eof(); ds.next()) {
        const QVariant subject = ds.fieldByName(u"Subject")->value();
        const QVariant amount = ds.fieldByName(u"Amount EURx")->value();
        const QVariant none = ds.fieldByName(u"0")->value();
        // The column of the unknown field exists in every record and is empty in each.
        QVERIFY(!none.isValid() || none.isNull());
        seen[ds.fieldByName(u"Doc_id")->value().toInt()] = {subject.toString(), amount.toString()};
    }
    QCOMPARE(seen.value(100), (QStringList{QStringLiteral("Alpha"), QStringLiteral("5")}));
    QCOMPARE(seen.value(101), (QStringList{QString(), QStringLiteral("6")}));
    // Document 102 has no values and is listed nevertheless: missing values must not drop a row.
    QCOMPARE(seen.value(102), (QStringList{QString(), QString()}));

    // The values come from a subquery restricted by the list's condition: each condition gives
    // exactly the rows and values of the unrestricted aggregate over the whole archive. Folder 11
    // holds document 103 with values of its own, and a value of document 100 filed under it.
    QVERIFY(sql(QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, "
                               "Folder_Code, Class_ID) VALUES (11, 1, 'Other', 1, 'M11', 0, 2, '12', 0)")));
    // One of the conditions below asks for SecFolderDoc.User_id = 2, and document 103 can match it
    // only through such a row.
    QVERIFY(sql(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) VALUES (2, 11, 0)")));
    QVERIFY(sql(QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, "
                               "Owner_USer_ID) VALUES (103, 0, 'other.txt', 11, 1, 0, 2)")));
    QVERIFY(sql(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size) VALUES (11, 103, 0, 2, 10)")));
    QVERIFY(admin.setDocValues(11, 103, 0, QStringLiteral("7;Other|8;9")));
    // "Aardvark" sorts before "Alpha", so it becomes the value shown for document 100, although it
    // is filed under folder 11 and the document lies in folder 10. A subquery that restricted the
    // values by their folder would miss it; they have to be chosen by document.
    QVERIFY(admin.setDocValues(11, 100, 0, QStringLiteral("7;Aardvark")));
    // The reference to compare with: one row per document over all of VelmoraInfo, with min
    // picking the smallest value, as CASE gives NULL for other fields and min ignores NULL. It
    // ends in WHERE, so that each condition can be appended.
    const QString unrestricted =
        QStringLiteral("SELECT distinct Doc_Store.Doc_id, Ty.A7, Ty.A8 FROM ") + DocListTables()
        + QStringLiteral(" left join (select Doc_id, min(case when Field_id=7 then Field_data end) as A7, "
                         "min(case when Field_id=8 then Field_data end) as A8 from VelmoraInfo where Field_id in (7,8) "
                         "group by Doc_id) Ty on (Doc_Store.Doc_id = Ty.Doc_id) WHERE ");
    // The conditions differ in what can go wrong when they are moved into a subquery: a folder on
    // its own, another folder, an OR over two tables that needs brackets, an ORDER BY that must
    // not end up inside, and a folder without documents.
    for (const QString &condition : {QStringLiteral("Doc_Store.Folder_id = 10"), QStringLiteral("Doc_Store.Folder_id = 11"),
                                     QStringLiteral("Folders.Caption = 'Other' or Doc_Store.Doc_id = 101"),
                                     QStringLiteral("SecFolderDoc.User_id = 2 and Doc_Store.Doc_id > 100 order by Doc_Store.Doc_id"),
                                     QStringLiteral("Doc_Store.Folder_id = 12")}) {
        QString plain, orderBy;
        // The ORDER BY part is cut off and left unused here, because the comparison does not look
        // at the order.
        QVERIFY(SplitProviderCondition(condition, &plain, &orderBy));
        // Keyed by document, so neither order nor a repeated row matters. NULL and an empty text
        // both read as an empty string on the two sides.
        QMap<int, QStringList> expected;
        for (const QVariantMap &row : rows(unrestricted + plain))
            expected[row.value("doc_id").toInt()] = {row.value("a7").toString(), row.value("a8").toString()};
        // This variant takes the condition as plain text, where the one above takes it scrambled.
        // Each call replaces the columns and the condition of the session's list.
        r = admin.call(QStringLiteral("AddCalssFieldsToDocListView"), {str(QStringLiteral("7|8")), str(condition), Value()});
        QVERIFY(r.result.toBool());
        r = admin.call(QStringLiteral("Provider_Open"), {str(QStringLiteral("DocList1"))});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        ds.loadFromPacket(r.result.toBytes());
        QMap<int, QStringList> listed;
        for (ds.first(); !ds.eof(); ds.next())
            listed[ds.fieldByName(u"Doc_id")->value().toInt()] = {ds.fieldByName(u"Subject")->value().toString(),
                                                                  ds.fieldByName(u"Amount EURx")->value().toString()};
        // Compares the documents as well as their values, so a row too many fails just like a
        // wrong value. For folder 12 both maps are empty.
        QCOMPARE(listed, expected);
    }
    // rows gives an empty list for a select that fails, so this proves that the reference query
    // really runs and finds the three documents of folder 10.
    QCOMPARE(rows(unrestricted + QStringLiteral("Doc_Store.Folder_id = 10")).size(), 3);

    // The plain variant with another condition; ids that are not numbers are refused.
    r = admin.call(QStringLiteral("AddCalssFieldsToDocListView"),
                   {str(QStringLiteral("8")), str(QStringLiteral("Doc_Store.Doc_id = 101")), Value()});
    QVERIFY(r.result.toBool());
    QCOMPARE(r.out(2).toString(), QStringLiteral("[Amount EURx]"));
    r = admin.call(QStringLiteral("Provider_Open"), {str(QStringLiteral("DocList1"))});
    ds.loadFromPacket(r.result.toBytes());
    // One column and one record: nothing is left of the earlier ids and conditions of the same
    // session.
    QCOMPARE(ds.recordCount(), 1);
    r = admin.call(QStringLiteral("AddCalssFieldsEncrToDocListView"),
                   {str(QStringLiteral("7|1) as x from Classes --")), str(scrambleUrl(where)), Value()});
    QVERIFY(r.ok());
    // The call goes through but answers False. The ids become part of the SQL text, so anything
    // that is not a whole number has to be refused before the statement is built.
    QVERIFY(!r.result.toBool());
    QVERIFY(admin.errorMessage().contains(QStringLiteral("not a whole number")));
}

// Runs without a display, as the test needs only an event loop for the server and its sockets. The
// moc file is included below because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestMetadata)
#include "tst_metadata.moc"
