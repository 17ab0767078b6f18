// Object tables over the wire: an in-process server with the real server classes on a fresh
// archive (SQLite, and PostgreSQL when TARVANE_TEST_PG is set); designs created, changed in each
// way, filled, migrated and their pictures moved to files; files of rows; maintenance methods.
#include "appserver/appserver.h"
#include "appserver/rpcclient.h"
#include "e2e/wireclient.h"
#include "core/paths.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "data/field.h"
#include "data/tableoperation.h"
#include "db/archivedatabase.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"
#include "server/frame/tdocadmin.h"
#include "server/host/newarchive.h"
#include "server/host/serverprompt.h"
#include "server/methodadmin/tmethodadmin.h"
#include "server/store/storagefiles.h"
#include "server/security/credentialstore.h"
#include "server/security/securityservices.h"

#include "server/archivefixture.h"

#include <QJsonValue>
#include <QTemporaryDir>
#include <QtTest>

namespace {


// Column lists are turned into design XML by design() and sent to the in-process server by an
// Admin session and a clerk session, so each call runs through the real transport and rights
// checks. Effects are then checked past the server as well, by direct queries on the archive and
// by looking into the storage folder. One server runs for the whole class, while each data row
// calls makeArchive first and cleanup drops that archive afterwards. Within a test the steps build
// on each other: row counts, keys and file names expected later come from the calls before them.
struct Col
{
    const char *name;
    // Written to Data_type as it is. In these tests 5 asks for an automatic counter and 0 for
    // text, whose length is size.
    int kind;
    int size;
    // Reaches the design inverted: true is written as Duplicate 0, false as Duplicate 1.
    bool unique;
};

// Makes the design a client would send: one record per column, in list order, as dataset XML.
// CreateExtDBForSchema creates the dataset with the fields that are filled here.
QByteArray design(const QList<Col> &cols)
{
    std::unique_ptr<DataSet> ds;
    TTable_Operation::CreateExtDBForSchema(ds);
    int order = 0;
    for (const Col &c : cols) {
        ds->append();
        // Read before Design_order raises the counter below, so ids start at 1 and positions at 0:
        // the second column gets Field_id 2 and Design_order 1.
        ds->fieldByName(u"Field_id")->setAsInteger(order + 1);
        ds->fieldByName(u"Data_type")->setAsInteger(c.kind);
        ds->fieldByName(u"Duplicate")->setAsInteger(c.unique ? 0 : 1);
        ds->fieldByName(u"Field_name")->setAsString(QString::fromLatin1(c.name));
        ds->fieldByName(u"FSize")->setAsInteger(c.size);
        ds->fieldByName(u"Design_order")->setAsInteger(order++);
        ds->post();
    }
    return ds->toXml();
}

Value bytesStream(const QByteArray &bytes)
{
    // Shared ownership keeps the buffer alive after this function returns, since the stream is
    // read later, when the call is sent.
    auto buf = std::make_shared<QBuffer>();
    // Has to come before open, because QBuffer does not take new data while it is open.
    buf->setData(bytes);
    buf->open(QIODevice::ReadOnly);
    return Value::stream(buf);
}

// A callback that drops its messages, for calls that require one where the test does not look at
// the progress.
Value cb()
{
    return Value::callback([](const QJsonValue &) {});
}

class Client : public WireClient
{
public:
    using WireClient::WireClient;

};

// Collects a call's callback messages.
struct Reports
{
    // Shared with each callback made by value(), so a message that arrives after this object is
    // gone still has a list to go to.
    std::shared_ptr<QList<QJsonValue>> seen = std::make_shared<QList<QJsonValue>>();
    Value value() const
    {
        auto s = seen;
        return Value::callback([s](const QJsonValue &v) { s->append(v); });
    }
    // Brings numbers and texts to one form so that a whole sequence compares as a list: the number
    // 100 becomes "100", while "Reset:3" stays as it is.
    QStringList texts() const
    {
        QStringList out;
        for (const QJsonValue &v : *seen)
            out << (v.isString() ? v.toString() : QString::number(v.toDouble()));
        return out;
    }
};

} // namespace

// The server lives for the whole class, but m_conn belongs to the archive of the current data row,
// so nothing read through it may be kept for the next row.
class TestObjectTables : public QObject, protected ServerArchiveFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    // The _data ending makes QtTest treat this slot as a data function and not as a test; the
    // three tests below forward to it.
    void engines_data();
    void createAlterFillTable_data() { engines_data(); }
    void createAlterFillTable();
    void migrationAndPictures_data() { engines_data(); }
    void migrationAndPictures();
    void rowFilesAndMaintenance_data() { engines_data(); }
    void rowFilesAndMaintenance();

private:
    // Must be the first step of each test. It gives false as soon as one step fails, and the test
    // then stops at its QVERIFY.
    bool makeArchive(bool postgres);

    // Kept with a trailing slash, so a stored file name can be appended directly.
    QString m_storage;
};

void TestObjectTables::initTestCase()
{
    QString error;
    // The object-table services are added through the registry callback. No archive exists yet;
    // makeArchive hands one to the running server for each row.
    QVERIFY2(startServer(&error, [](ServiceRegistry &registry) { RegisterObjectTableServices(registry); }), qPrintable(error));
}

void TestObjectTables::cleanupTestCase() { m_server->stop(); }

// QtTest runs this after each data row, failed ones included, so the next row can create its
// archive afresh.
void TestObjectTables::cleanup()
{
    dropArchive();
}

void TestObjectTables::engines_data()
{
    addEngineRows();
}

bool TestObjectTables::makeArchive(bool postgres)
{
    if (!createArchive(postgres, QStringLiteral("obj")))
        return false;
    QString error;
    // A clerk without administration rights.
    CredentialStore store(*m_conn);
    // Features 0 leaves the clerk without rights. The row is inserted first, and the password goes
    // through CredentialStore so that the login can check it in the form it expects.
    if (!m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (3, 1, 'clerk', 0)"), {})
        || !store.setPassword(CredentialStore::Kind::Account, 3, QStringLiteral("clerk-Pw1"), &error))
        return false;
    m_storage = m_conn->ReadSetting(2, QString()).toString();
    if (!m_storage.endsWith(u'/'))
        m_storage += u'/';
    // Comes last, so the server gets the archive with the clerk account and the storage path
    // already in place.
    serveArchive(m_storage);
    return true;
}

void TestObjectTables::createAlterFillTable()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    // Two sessions on one archive let the same call be tried with and without administration
    // rights.
    Client admin(m_server->tcpPort()), clerk(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    const QString create = QStringLiteral("TdocAdmin.CreateTableSchema");
    const QByteArray items = design({{"AutoNo", 5, 0, false}, {"Name", 0, 50, true}, {"Qty", 1, 0, false},
                                     {"Extra", 0, 0, false}, {"Born", 2, 0, false}, {"Card_Date", 2, 0, false},
                                     {"User_Id", 1, 0, false}, {"Print_count", 1, 0, false}});

    // Refused: no administration right; two counters; a name that is no identifier.
    QVERIFY(!clerk.boolean(create, {Value::string(QStringLiteral("Items")), Value::int32(7), bytesStream(items), cb(), Value::int32(0)}));
    // Asked on the session that was refused. The text is compared letter for letter, its spelling
    // included.
    QCOMPARE(clerk.errorMessage(QStringLiteral("TdocAdmin")), QStringLiteral("You have no premission to do this task"));
    QVERIFY(!admin.boolean(create, {Value::string(QStringLiteral("Two")), Value::int32(7),
                                    bytesStream(design({{"A", 5, 0, false}, {"B", 5, 0, false}})), cb(), Value::int32(0)}));
    QVERIFY(admin.errorMessage(QStringLiteral("TdocAdmin")).contains(QStringLiteral("only one automatic counter")));
    // The table name ends up inside the DDL text, so it must pass as an identifier before a
    // statement is built from it.
    QVERIFY(!admin.boolean(create, {Value::string(QStringLiteral("x]; drop table secUsers; --")), Value::int32(7), bytesStream(items), cb(), Value::int32(0)}));
    QVERIFY(admin.errorMessage(QStringLiteral("TdocAdmin")).contains(QStringLiteral("not valid")));

    // The same name and design the clerk was refused with, so that refusal came from the missing
    // right alone.
    QVERIFY(admin.boolean(create, {Value::string(QStringLiteral("Items")), Value::int32(7), bytesStream(items), cb(), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Class_ID FROM Table_List WHERE Table_Name = 'Items'")).toInt(), 7);
    // The design is kept byte for byte as it was sent, not rebuilt from the table.
    QCOMPARE(scalar(QStringLiteral("SELECT TableSchema FROM Table_List WHERE Table_Name = 'Items'")).toByteArray(), items);
    // A second creation under a taken name must fail and must not leave a second entry in
    // Table_List either.
    QVERIFY(!admin.boolean(create, {Value::string(QStringLiteral("Items")), Value::int32(7), bytesStream(items), cb(), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Table_List WHERE Table_Name = 'Items'")).toInt(), 1);

    // The client-SQL guard knows the new table: a clerk's own SQL can fill it.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(clerk.boolean(QStringLiteral("TdocAdmin.Exec"),
                              {Value::string(scrambleUrl(QStringLiteral("INSERT INTO Items (Name, Qty, Extra) VALUES ('n%1', %1, 'x')").arg(i)))}));
    // The inserts did not mention AutoNo, so the engine numbered the three rows itself, from 1 to
    // 3.
    QCOMPARE(scalar(QStringLiteral("SELECT max(AutoNo) FROM Items")).toInt(), 3);
    // The unique index refuses a repeated name.
    QVERIFY(!clerk.boolean(QStringLiteral("TdocAdmin.Exec"), {Value::string(scrambleUrl(QStringLiteral("INSERT INTO Items (Name) VALUES ('n1')")))}));

    // Every kind of change at once: rename Name->Title, drop Extra, Qty to text, add Note.
    const QByteArray changed = design({{"AutoNo", 5, 0, false}, {"Title", 0, 50, true}, {"Qty", 0, 10, false},
                                       {"Born", 2, 0, false}, {"Note", 0, 20, false}, {"Card_Date", 2, 0, false},
                                       {"User_Id", 1, 0, false}, {"Print_count", 1, 0, false}});
    // The drop list " Extra | " names one column once blanks and the empty item are removed. The
    // class id moves from 7 to 8 in the same call.
    QVERIFY(admin.boolean(QStringLiteral("TdocAdmin.UpdateTableSchema"),
                          {Value::string(QStringLiteral("Items")), Value::int32(8), bytesStream(changed), Value::string(QStringLiteral(" Extra | ")),
                           Value::string(QStringLiteral("[Name].Title")), cb(), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Items")).toInt(), 3);
    QCOMPARE(scalar(QStringLiteral("SELECT Title FROM Items WHERE AutoNo = 2")).toString(), QStringLiteral("n2"));
    // The number 3 has been converted to the text '3' and not lost with the type change.
    QCOMPARE(scalar(QStringLiteral("SELECT Qty FROM Items WHERE AutoNo = 3")).toString(), QStringLiteral("3"));
    // Asked in both letter cases, so the answer does not depend on how the engine stores the name.
    QVERIFY(!FieldExistsInTable(*m_conn, QStringLiteral("Items"), QStringLiteral("Extra"))
            && !FieldExistsInTable(*m_conn, QStringLiteral("Items"), QStringLiteral("extra")));
    // Goes past the server to show that the added column exists and takes a value.
    QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Items SET Note = 'ok' WHERE AutoNo = 1")));
    QCOMPARE(scalar(QStringLiteral("SELECT Class_ID FROM Table_List WHERE Table_Name = 'Items'")).toInt(), 8);
    // The counter goes on after the kept rows; the renamed column stays unique.
    QVERIFY(clerk.boolean(QStringLiteral("TdocAdmin.Exec"), {Value::string(scrambleUrl(QStringLiteral("INSERT INTO Items (Title) VALUES ('n4')")))}));
    QCOMPARE(scalar(QStringLiteral("SELECT max(AutoNo) FROM Items")).toInt(), 4);
    // The unique rule set on Name must still hold under the name Title: the second n4 is refused.
    QVERIFY(!clerk.boolean(QStringLiteral("TdocAdmin.Exec"), {Value::string(scrambleUrl(QStringLiteral("INSERT INTO Items (Title) VALUES ('n4')")))}));
    // A failing change (text that is no number) leaves the table as it was.
    QVERIFY(admin.boolean(QStringLiteral("TdocAdmin.Exec"), {Value::string(scrambleUrl(QStringLiteral("UPDATE Items SET Qty = 'many' WHERE AutoNo = 1")))}));
    // Turns Qty back into a number column while row 1 holds 'many'.
    const QByteArray badTypes = design({{"AutoNo", 5, 0, false}, {"Title", 0, 50, true}, {"Qty", 1, 0, false}, {"Born", 2, 0, false}, {"Note", 0, 20, false}});
    // PostgreSQL raises an error when 'many' is cast to a number. SQLite's cast gives 0 and no
    // error, so the refusal is not expected there.
    if (postgres) {
        QVERIFY(!admin.boolean(QStringLiteral("TdocAdmin.UpdateTableSchema"),
                               {Value::string(QStringLiteral("Items")), Value::int32(8), bytesStream(badTypes), Value::string(QString()),
                                Value::string(QString()), cb(), Value::int32(0)}));
        QCOMPARE(scalar(QStringLiteral("SELECT Qty FROM Items WHERE AutoNo = 1")).toString(), QStringLiteral("many"));
    }
    // Adding a second counter beside the key is refused.
    QVERIFY(!admin.boolean(QStringLiteral("TdocAdmin.UpdateTableSchema"),
                           {Value::string(QStringLiteral("Items")), Value::int32(8),
                            bytesStream(design({{"AutoNo", 5, 0, false}, {"Other", 5, 0, false}})), Value::string(QString()),
                            Value::string(QString()), cb(), Value::int32(0)}));

    // The design read back from the catalogue, with the class id.
    const CallResult r = admin.call(QStringLiteral("TdocAdmin.GetTableSchema"), {Value::string(QStringLiteral("Items")), Value::int32(0), Value::int32(0), Value()});
    QVERIFY2(r.ok(), qPrintable(r.error.message));
    // out() takes the parameter's position counted from 0. Position 1 is the class id, which the
    // schema change set to 8.
    QCOMPARE(r.out(1).toInt32(), 8);
    QVERIFY(r.result.device());
    DataSet schema;
    schema.loadFromXml(r.result.device()->readAll());
    QVERIFY(schema.locate(QStringLiteral("COLUMN_NAME"), QStringLiteral("Title"))); // the designer's letters on both engines
    // locate has made Title the current record, so this check and the next one read that column's
    // properties; another locate must come before asking about AutoNo.
    QCOMPARE(schema.fieldByName(u"CHARACTER_MAXIMUM_LENGTH")->asInteger(), 50);
    QVERIFY(schema.fieldByName(u"ISUnique")->asBoolean());
    QVERIFY(schema.locate(QStringLiteral("COLUMN_NAME"), QStringLiteral("AutoNo"), 1));
    QCOMPARE(schema.fieldByName(u"DATA_TYPE")->asString(), QStringLiteral("140"));
    // Hands the value from position 3 back to the server, which ends the exchange begun by
    // GetTableSchema.
    QVERIFY(admin.boolean(QStringLiteral("TdocAdmin.FreeFileList"), {r.out(3)}));
}

// The steps add up: 3 rows from the first import and 250 from the second make the 253 that the
// picture step later numbers and converts.
void TestObjectTables::migrationAndPictures()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));

    // Rows of the migration screen: a table created from its statement, AutoNo copied as given.
    DataSet rows;
    rows.setFieldDefs({{QStringLiteral("AutoNo"), FieldType::Integer}, {QStringLiteral("Title"), FieldType::String, 40},
                       {QStringLiteral("Photo"), FieldType::Blob}});
    rows.createDataSet();
    // The three records cover a given key with a picture, a missing key with a picture, and a
    // missing key without one.
    rows.appendRecord({5, QStringLiteral("five"), QByteArray("JPEG-five")});
    rows.appendRecord({QVariant(), QStringLiteral("blank"), QByteArray("JPEG-blank")});
    rows.appendRecord({QVariant(), QStringLiteral("none"), QVariant()});
    Reports rep;
    QVERIFY(admin.boolean(QStringLiteral("TMethodAdmin.MigrateTableData"),
                          {Value::string(QStringLiteral("Pics")),
                           Value::string(QStringLiteral("Create table  Pics(\r\n[AutoNo] Integer \r\n,[Title] varchar  (40)\r\n"
                                                        ",[Photo] varbinary(max) \r\n,[Card_Date] Date \r\n,[User_Id] Integer \r\n"
                                                        ",[Print_count] Integer \r\n)\r\n")),
                           bytesStream(rows.toXml()), rep.value(), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Pics")).toInt(), 3);
    // The rows sent had no User_Id column, so the import itself filled in the number.
    QCOMPARE(scalar(QStringLiteral("SELECT User_Id FROM Pics WHERE AutoNo = 5")).toInt(), 2);
    // The import also registered the table, which is why the second import below can do without a
    // statement.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Table_List WHERE Table_Name = 'Pics'")).toInt(), 1);
    // A text that is not the table's "Create table" is refused, and nothing is created.
    for (const char *text : {"DROP TABLE Pics", "Create table  Other([a] Integer ); DROP TABLE Pics", "Create table  Pics2([a] Integer )"}) {
        // Tried in turn are a statement that is no creation, a creation with a second statement
        // behind it, and a creation that names Pics2 while the call names Other.
        QVERIFY(!admin.boolean(QStringLiteral("TMethodAdmin.MigrateTableData"),
                               {Value::string(QStringLiteral("Other")), Value::string(QString::fromLatin1(text)), bytesStream(QByteArray()), cb(), Value::int32(0)}));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Table_List WHERE Table_Name = 'Other'")).toInt(), 0);
    }
    // Still 3 rows, so neither DROP text reached the database.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Pics")).toInt(), 3);

    // 250 rows into the registered table: progress 0, 100, 100; a bad row fails the whole import.
    DataSet many;
    // Only Title is sent, so AutoNo stays empty in all 250 rows. With the two blank keys from
    // before, 252 rows are left to be numbered.
    many.setFieldDefs({{QStringLiteral("Title"), FieldType::String, 40}});
    many.createDataSet();
    for (int i = 0; i < 250; ++i)
        many.appendRecord({QStringLiteral("row %1").arg(i)});
    Reports counts;
    // An empty statement text means that the table must already be registered.
    QVERIFY(admin.boolean(QStringLiteral("TMethodAdmin.MigrateTableData"),
                          {Value::string(QStringLiteral("Pics")), Value::string(QString()), bytesStream(many.toXml()), counts.value(), Value::int32(0)}));
    // Compares just the last three messages, whatever came before them. The 50 rows after the
    // second hundred bring no message of their own.
    QCOMPARE(counts.texts().mid(counts.texts().size() - 3), (QStringList{QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("100")}));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Pics")).toInt(), 253);
    DataSet bad;
    // The dataset allows 60 characters so that the 50-character text gets as far as the server,
    // where the table's limit of 40 refuses it.
    bad.setFieldDefs({{QStringLiteral("Title"), FieldType::String, 60}});
    bad.createDataSet();
    bad.appendRecord({QStringLiteral("fine")});
    bad.appendRecord({QString(50, u'x')});
    QVERIFY(!admin.boolean(QStringLiteral("TMethodAdmin.MigrateTableData"),
                           {Value::string(QStringLiteral("Pics")), Value::string(QString()), bytesStream(bad.toXml()), cb(), Value::int32(0)}));
    // Rows are counted from 1 in the message, so the over-long second record is Row 2.
    QVERIFY(admin.errorMessage(QStringLiteral("TMethodAdmin")).contains(QStringLiteral("Row 2")));
    // The first record was valid and is missing too, so the import is undone as a whole.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Pics")).toInt(), 253);

    // Pictures to files: existing AutoNo kept, the 252 empty ones numbered after it, Photo
    // replaced by Photo_1; progress after rows 99 and 199.
    Reports moved;
    QVERIFY(admin.boolean(QStringLiteral("TMethodAdmin.UpgradeImageToArchive"), {Value::string(QStringLiteral("Pics")), moved.value()}));
    QCOMPARE(moved.texts(), (QStringList{QStringLiteral("100"), QStringLiteral("100")}));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Pics WHERE AutoNo IS NULL")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT count(DISTINCT AutoNo) FROM Pics")).toInt(), 253);
    // Key 5 was the largest, and the 252 empty rows take 6 to 257.
    QCOMPARE(scalar(QStringLiteral("SELECT max(AutoNo) FROM Pics")).toInt(), 257);
    QCOMPARE(scalar(QStringLiteral("SELECT Title FROM Pics WHERE AutoNo = 5")).toString(), QStringLiteral("five"));
    QVERIFY(!FieldExistsInTable(*m_conn, QStringLiteral("Pics"), QStringLiteral("Photo"))
            && !FieldExistsInTable(*m_conn, QStringLiteral("Pics"), QStringLiteral("photo")));
    const QString stored = scalar(QStringLiteral("SELECT Photo_1 FROM Pics WHERE AutoNo = 5")).toString();
    // The column now holds a bare name of the storage's own form, which is checked before it is
    // joined to the folder path.
    QVERIFY(isStoredFileName(stored));
    QFile f(m_storage + stored);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("JPEG-five"));
    // A row without a picture gets a null name, not the name of an empty file.
    QVERIFY(scalar(QStringLiteral("SELECT Photo_1 FROM Pics WHERE Title = 'none'")).isNull());
    // No stored design is left, so none can still describe the Photo column that was removed.
    QVERIFY(scalar(QStringLiteral("SELECT TableSchema FROM Table_List WHERE Table_Name = 'Pics'")).isNull());
}

void TestObjectTables::rowFilesAndMaintenance()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client admin(m_server->tcpPort()), clerk(m_server->tcpPort());
    QVERIFY(admin.login(QStringLiteral("Admin"), kAdminPassword));
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("clerk-Pw1")));
    // AutoNo is a plain number here (kind 1, not 5), so rows may lack a key, which the
    // FixAutoEmpty step below depends on. Pic_1 is text because it holds a file name.
    QVERIFY(admin.boolean(QStringLiteral("TMethodAdmin.CreateTableSchema"),
                          {Value::string(QStringLiteral("Cards")),
                           bytesStream(design({{"AutoNo", 1, 0, false}, {"Holder", 0, 30, false}, {"Pic_1", 0, 2048, false}})),
                           cb(), Value::int32(0)}));
    QVERIFY(clerk.boolean(QStringLiteral("TMethodAdmin.CheckIfTableExist"), {Value::string(QStringLiteral("Cards"))}));
    // The check goes by exact letters, although SQL itself would accept CARDS for the same table.
    QVERIFY(!clerk.boolean(QStringLiteral("TMethodAdmin.CheckIfTableExist"), {Value::string(QStringLiteral("CARDS"))}));
    // A value list that a custom field uses stays with its rows.
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO ValueLists (List_id, List_name) VALUES (70, 'Used')"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO ValueListsD (List_id, Row_id, Row_data) VALUES (70, 1, 'a')"), {}));
    // This reference from a custom field is what makes list 70 count as used.
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO CustomFields (Field_id, Field_name, Data_type, List_id) "
                                             "VALUES (70, 'Used', 5, 70)"), {}));
    QVERIFY(!admin.boolean(QStringLiteral("TMethodAdmin.DeleteVlaueLists"), {Value::int32(70), Value::int32(0), Value::string(QStringLiteral("Value_Lists"))}));
    // The refusal must come before the detail rows are touched, so the single row is still there.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ValueListsD WHERE List_id = 70")).toInt(), 1);

    // A picture stored, named in the row, handed out and deleted with its row.
    const QByteArray picture(40000, 'p');
    Reports up;
    // The ids are 0 and no table is named, so the call stores the bytes and returns the new file's
    // name. The row that refers to it is inserted by the test afterwards.
    const CallResult in = clerk.call(QStringLiteral("TMethodAdmin.DocCheckIn"),
                                     {Value::int32(0), Value::int32(0), Value::string(QString()), Value::string(QString()), bytesStream(picture),
                                      up.value(), Value::string(QString())});
    QVERIFY2(in.ok(), qPrintable(in.error.message));
    const QString name = in.result.toString();
    QVERIFY(isStoredFileName(name));
    // The messages fit pieces of 16384 bytes, each giving the size of the next one: after the
    // first piece of 40000 bytes another 16384 follow, then 7232, then 0.
    QCOMPARE(up.texts(), (QStringList{QStringLiteral("16384"), QStringLiteral("7232"), QStringLiteral("0")}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Cards (AutoNo, Holder, Pic_1) VALUES (10, 'A', ?)"), {name}));
    // Works through the row: key 10 in Cards has to exist, and the name passed is the one its
    // Pic_1 holds.
    const CallResult out = clerk.call(QStringLiteral("TMethodAdmin.DocCopyOutForPreview"),
                                      {Value::int32(10), Value::int32(0), Value::string(QStringLiteral("Cards")), Value::string(QString()),
                                       Value::string(name), Value()});
    QVERIFY2(out.ok() && out.result.device(), qPrintable(out.error.message));
    QCOMPARE(out.result.device()->readAll(), picture);
    QCOMPARE(out.out(5).toInt32(), 0);
    // A path that leaves the storage folder is never opened; a missing row names its number.
    QVERIFY(!clerk.call(QStringLiteral("TMethodAdmin.DocCopyOutForPreview_2"), {Value::int32(0), Value::string(QStringLiteral("../../etc/passwd")), Value()}).result.device());
    // The file name is the valid one from before and only the key is wrong, so the row is looked
    // for even when the file exists.
    QVERIFY(!clerk.call(QStringLiteral("TMethodAdmin.DocCopyOutForPreview"),
                        {Value::int32(99), Value::int32(0), Value::string(QStringLiteral("Cards")), Value::string(QString()), Value::string(name), Value()})
                 .result.device());
    QCOMPARE(clerk.errorMessage(QStringLiteral("TMethodAdmin")), QStringLiteral("The required document (99) not found in database!."));
    // Acting as another user is refused.
    QVERIFY(clerk.call(QStringLiteral("TMethodAdmin.DocCheckIn"),
                       {Value::int32(0), Value::int32(2), Value::string(QString()), Value::string(QString()), bytesStream("x"), cb(), Value::string(QString())})
                .result.toString().isEmpty());
    // This variant carries an encrypted password as an argument. With a wrong one it returns an
    // empty name and stores the reason for the next errorMessage call.
    QVERIFY(!clerk.call(QStringLiteral("TMethodAdmin.DocCheckIn_2"), {Value::int32(0), Value::string(EncryptStr(QStringLiteral("wrong"))), bytesStream("x"), cb()})
                 .result.toString().size());
    QCOMPARE(clerk.errorMessage(QStringLiteral("TMethodAdmin")), QStringLiteral("Incorrect Login"));
    // Names the column that holds the file name, so the server can find the file as well as the
    // row; both must be gone afterwards.
    QVERIFY(clerk.boolean(QStringLiteral("TMethodAdmin.DocDelete"),
                          {Value::int32(10), Value::int32(0), Value::string(QStringLiteral("Cards")), Value::string(QStringLiteral("Pic_1")), bytesStream(QByteArray()), cb(), Value::string(QString())}));
    QVERIFY(!QFile::exists(m_storage + name));
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Cards")).toInt(), 0);

    // FixAutoEmpty numbers only the empty keys, after the largest.
    QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO Cards (AutoNo, Holder) VALUES (10, 'k')")));
    // These three rows have no key, beside the one above that keeps 10.
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO Cards (Holder) VALUES ('e%1')").arg(i)));
    Reports fix;
    // The refused call sends no message, so the same collector can serve the permitted call after
    // it.
    QVERIFY(!clerk.boolean(QStringLiteral("TMethodAdmin.FixAutoEmpty"), {Value::string(QStringLiteral("Cards")), fix.value(), Value::int32(0)}));
    QVERIFY(admin.boolean(QStringLiteral("TMethodAdmin.FixAutoEmpty"), {Value::string(QStringLiteral("Cards")), fix.value(), Value::int32(0)}));
    // First comes the number of empty keys, then one message for each row as it is numbered.
    QCOMPARE(fix.texts(), (QStringList{QStringLiteral("Reset:3"), QStringLiteral("Update:1"), QStringLiteral("Update:1"), QStringLiteral("Update:1")}));
    // The largest key was 10, so the three rows take 11, 12 and 13, and 10 itself is unchanged.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Cards WHERE AutoNo IN (10, 11, 12, 13)")).toInt(), 4);
    // Administration rights are not enough here: Settings is not one of the object tables, and the
    // call is refused.
    QVERIFY(!admin.boolean(QStringLiteral("TMethodAdmin.FixAutoEmpty"), {Value::string(QStringLiteral("Settings")), cb(), Value::int32(0)}));

    // Compaction with the other session still connected; its next call works.
    Reports repair;
    QVERIFY(admin.call(QStringLiteral("TMethodAdmin.RepairDB"), {Value::int32(0), repair.value(), Value::boolean(true)}).ok());
    QCOMPARE(repair.texts(), (QStringList{QStringLiteral("Reset:6"), QStringLiteral("Update:1:1"), QStringLiteral("Update:1:1"), QStringLiteral("Update:1:1")}));
    // The same call from the clerk fails as a call, so ok() is tested and not a boolean result.
    QVERIFY(!clerk.call(QStringLiteral("TMethodAdmin.RepairDB"), {Value::int32(0), cb(), Value::boolean(false)}).ok());
    QVERIFY(clerk.boolean(QStringLiteral("TMethodAdmin.CheckIfTableExist"), {Value::string(QStringLiteral("Cards"))}));
    const CallResult type = clerk.call(QStringLiteral("TMethodAdmin.GetConnectionType"), {Value()});
    QVERIFY(type.result.toBool() && !type.out(0).toBool());
    QCOMPARE(clerk.call(QStringLiteral("TMethodAdmin.GetVersion"), {}).result.toString(), QStringLiteral("1.0.47"));

    // The method administrator's datasets open, refresh and close the provider they name.
    QVERIFY(admin.boolean(QStringLiteral("TMethodAdmin.SetProviderSQLEncr"),
                          {Value::string(EncryptStr(QStringLiteral("CardList"))), Value::string(scrambleUrl(QStringLiteral("Select * From Cards"))),
                           Value::string(scrambleUrl(QString()))}));
    // Depends on SetProviderSQLEncr above, which tied the name CardList to its SELECT. Refresh and
    // close then use the same name while it is open.
    const CallResult cards = admin.call(QStringLiteral("TMethodAdmin.Provider_Open"), {Value::string(QStringLiteral("CardList"))});
    QVERIFY2(cards.ok(), qPrintable(cards.error.message));
    QVERIFY(!cards.result.toBytes().isEmpty());
    QVERIFY(admin.call(QStringLiteral("TMethodAdmin.Provider_Refresh"), {Value::string(QStringLiteral("CardList"))}).ok());
    QVERIFY(admin.boolean(QStringLiteral("TMethodAdmin.Provider_Close"), {Value::string(QStringLiteral("CardList"))}));
    // No SQL was set under this name, so opening it must give an error and not an empty packet.
    QVERIFY(!admin.call(QStringLiteral("TMethodAdmin.Provider_Open"), {Value::string(QStringLiteral("NoSuch"))}).ok());
}

QTEST_MAIN(TestObjectTables)
#include "tst_objtables.moc"
