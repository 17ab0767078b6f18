// The table schema dataset, the field readers and the index helpers of the list screens.
#include <QtTest>

#include "core/paths.h"
#include "data/dataseterror.h"
#include "data/fieldreaders.h"
#include "data/tableoperation.h"

// Checks the helpers that turn a table schema into designer rows, read fields with fallbacks, and
// sort or index a dataset. The schema tests build a file with schemaFile, hand its name to a
// TTable_Operation through Schema_FileName, and load the file that the conversion returns to
// inspect the rows. Generated files go under TempPath, so initTestCase has to set up the program
// paths first. The reader and index tests work on small datasets in memory and need no files.
class TestTableOperation : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;

    // Writes schema rows (type code, length, list flag, unique flag) to a file.
    QString schemaFile(const QList<QVariantList> &rows, bool withUnique = true)
    {
        auto op = TTable_Operation::Create_();
        DataSet &s = *op->TbSchema;
        // Mimics a schema file without the ISUnique column. The dataset comes from Create_ already
        // laid out, so it must be closed before its fields are replaced and then created anew.
        if (!withUnique) {
            FieldDefs defs = TTable_Operation::schemaFieldDefs();
            defs.removeIf([](const FieldDef &d) { return d.name == u"ISUnique"; });
            s.close();
            s.setFieldDefs(defs);
            s.createDataSet();
        }
        int n = 0;
        for (const QVariantList &r : rows) {
            s.append();
            s.fieldByName(u"COLUMN_NAME")->setAsString(QStringLiteral("C%1").arg(++n));
            s.fieldByName(u"DATA_TYPE")->setAsString(r[0].toString());
            // value(4) gives an invalid variant for rows with only four entries, where r[4] would
            // be out of range; only the row that names a domain passes a fifth.
            s.fieldByName(u"DOMAIN_NAME")->setValue(r.value(4));
            s.fieldByName(u"CHARACTER_MAXIMUM_LENGTH")->setValue(r[1]);
            s.fieldByName(u"ISList")->setValue(r[2]);
            // List columns get list 4, the number the designer test later expects back for C5.
            s.fieldByName(u"List_ID")->setAsInteger(r[2].toBool() ? 4 : 0);
            if (withUnique)
                s.fieldByName(u"ISUnique")->setValue(r[3]);
            s.post();
        }
        const QString path = TTable_Operation::GenFilename(QStringLiteral(".Xml"), true);
        s.saveToFile(path, DataSet::FileFormat::Xml);
        return path;
    }

private slots:
    void initTestCase()
    {
        // Set before initProgPaths, so that the variable is already in place when the paths are
        // worked out.
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("TarvaneTest"));
    }

    void fieldDataTypeNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("135") << 135 << "Time";
        QTest::newRow("5") << 5 << "numeric";
        // Codes 1 and 15 have no type name and must give the placeholder instead of failing.
        QTest::newRow("1") << 1 << "<Unknown>";
        QTest::newRow("15") << 15 << "<Unknown>";
        QTest::newRow("140") << 140 << "AutoInc";
        QTest::newRow("205") << 205 << "varbinary(max)";
        QTest::newRow("6") << 6 << "MONEY";
    }
    void fieldDataTypeNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(TTable_Operation::GetFieldDataType(quint16(code)), name);
    }

    void genFilename()
    {
        // With false the extension is ignored and only the 32 hex digits come back; with true the
        // result is a full path under TempPath.
        const QString bare = TTable_Operation::GenFilename(QStringLiteral(".Xml"), false);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(bare).hasMatch());
        const QString full = TTable_Operation::GenFilename(QStringLiteral(".Xml"), true);
        QVERIFY(full.startsWith(TempPath()));
        QVERIFY(full.endsWith(QStringLiteral(".Xml")));
        // The folder must exist once a name is handed out, because schemaFile saves to that path
        // without creating anything.
        QVERIFY(QDir(TempPath()).exists());
        QVERIFY(full != TTable_Operation::GenFilename(QStringLiteral(".Xml"), true));
    }

    void designerRowsFromSchema()
    {
        TTable_Operation op;
        op.Schema_FileName = schemaFile({
            {128, 0, false, false},
            {140, 0, false, true},
            {6, 0, false, false},
            {8, 0, false, false},
            {8, 1024, true, false},
            {200, 2048, false, false},
            {133, 0, false, false, QStringLiteral("Time")}, // a DBDate named by its domain
        });
        DataSet db;
        const QString path = op.GenerateDataSetFromSchema(db);
        // The dataset passed in is left closed; the result is in the file, which the caller loads
        // itself.
        QVERIFY(!db.active());
        db.loadFromFile(path);
        QCOMPARE(db.recordCount(), 7);
        QList<int> kinds, dup, order;
        QList<bool> image;
        for (db.first(); !db.eof(); db.next()) {
            kinds << db.fieldByName(u"data_type")->asInteger();
            dup << db.fieldByName(u"Duplicate")->asInteger();
            image << db.fieldByName(u"ISIMAge")->asBoolean();
            order << db.fieldByName(u"Design_order")->asInteger();
        }
        // Rows are inserted before the current one, as the design expects.
        QCOMPARE(kinds, QList<int>({3, 0, 8, 100, 1, 5, 6}));
        // The flag is the reverse of unique: only C2 was marked unique, so only the sixth entry is
        // 0.
        QCOMPARE(dup, QList<int>({1, 1, 1, 1, 1, 0, 1}));
        QCOMPARE(image, QList<bool>({false, true, false, false, false, false, false}));
        QCOMPARE(order, QList<int>({7, 6, 5, 4, 3, 2, 1}));
        db.first();
        QVERIFY(db.locate(QStringLiteral("Field_name"), QStringLiteral("C5")));
        QCOMPARE(db.fieldByName(u"List_ID")->asInteger(), 4);
    }

    void olderSchemaWithoutUniqueLeavesDuplicateUnset()
    {
        TTable_Operation op;
        op.Schema_FileName = schemaFile({{200, 10, false, false}}, false);
        DataSet db;
        db.loadFromFile(op.GenerateDataSetFromSchema(db));
        // Null, not 0 or 1: without the column it is not known whether repeated values are
        // allowed.
        QVERIFY(db.fieldByName(u"Duplicate")->isNull());
    }

    void unreadableSchemaFileLeavesDesignerEmpty()
    {
        TTable_Operation op;
        op.Schema_FileName = m_home.filePath(QStringLiteral("nothing.Xml"));
        DataSet db;
        QVERIFY_THROWS_EXCEPTION(DataSetError, op.GenerateDataSetFromSchema(db));
        // The exception leaves the dataset open with its layout but no rows, so a caller that
        // catches it still has a usable empty designer table.
        QVERIFY(db.active());
        QVERIFY(db.isEmpty());
    }

    void oldTemplateSkipsUnknownFields()
    {
        DataSet old;
        old.setFieldDefs({{QStringLiteral("Field_name"), FieldType::String, 64},
                          {QStringLiteral("Data_type"), FieldType::Word},
                          {QStringLiteral("Colour"), FieldType::String, 10}});
        old.createDataSet();
        old.appendRecord({QStringLiteral("Name"), 0, QStringLiteral("red")});
        // Fits the 64 characters of the old layout but not the new field. The row must survive
        // with its other value.
        old.appendRecord({QStringLiteral("A name longer than thirty-two characters"), 1, QStringLiteral("blue")});
        const QString src = m_home.filePath(QStringLiteral("old.Xml"));
        old.saveToFile(src, DataSet::FileFormat::Xml);

        TTable_Operation op;
        std::unique_ptr<DataSet> db;
        TTable_Operation::CreateExtDBForSchema(db);
        QCOMPARE(db->fieldCount(), 12);
        const QString path = op.GenerateDataSetFromOLDTemplate(src, *db);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(4) == "TVDP"); // the binary form
        DataSet back;
        back.loadFromFile(path);
        QCOMPARE(back.recordCount(), 2);
        QCOMPARE(back.fieldByName(u"Field_name")->asString(), QStringLiteral("Name"));
        back.next();
        QVERIFY(back.fieldByName(u"Field_name")->isNull()); // too long for the layout: skipped
        QCOMPARE(back.fieldByName(u"Data_type")->asInteger(), 1);
    }

    void fieldReaders()
    {
        // German uses a decimal comma, so "2,5" is read as 2.5 and 0.75 is shown as "0,75". The
        // default locale is shared by the whole process, hence the reset at the end.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        DataSet ds;
        ds.setFieldDefs({{QStringLiteral("I"), FieldType::Integer}, {QStringLiteral("S"), FieldType::String, 10},
                         {QStringLiteral("M"), FieldType::Currency}, {QStringLiteral("F"), FieldType::Float}});
        ds.createDataSet();
        ds.appendRecord({5, QStringLiteral("abc"), QStringLiteral("2,5"), 1.23456});
        ds.appendRecord({});
        // Makes 5 and 2.5 the stored values. After the edit below, readers called with true return
        // these, while a plain call returns 6 and 3.
        ds.mergeChangeLog();
        ds.first();
        ds.edit();
        ds.fieldByName(u"I")->setAsInteger(6);
        ds.fieldByName(u"M")->setAsString(QStringLiteral("3"));
        ds.post();
        QCOMPARE(AsIntegerF(ds.fieldByName(u"I")), 6);
        QCOMPARE(AsIntegerF(ds.fieldByName(u"I"), true), 5);
        QCOMPARE(AsIntegerF(ds.fieldByName(u"S")), 0); // not a number: the fallback
        QCOMPARE(AsStringF(ds.fieldByName(u"S")), QStringLiteral("abc"));
        QCOMPARE(AscurrencyF(ds.fieldByName(u"M"), true).toString(), QStringLiteral("2.5"));
        // Currency keeps four decimals, so 1.23456 is rounded to 1.2346.
        QCOMPARE(AscurrencyF(ds.fieldByName(u"F"), true).toString(), QStringLiteral("1.2346"));
        QCOMPARE(currAsStrF(ds.fieldByName(u"M")), QStringLiteral("3"));
        ds.edit();
        ds.fieldByName(u"M")->setAsString(QStringLiteral("0,75"));
        ds.post();
        QCOMPARE(currAsStrF(ds.fieldByName(u"M")), QStringLiteral("0,75"));
        // Moves to the row appended without values, where null fields give 0, an empty string and
        // "0".
        ds.next();
        QCOMPARE(AsIntegerF(ds.fieldByName(u"I")), 0);
        QCOMPARE(AsStringF(ds.fieldByName(u"S")), QString());
        QCOMPARE(currAsStrF(ds.fieldByName(u"M")), QStringLiteral("0"));
        QCOMPARE(AsIntegerF(nullptr), 0);
        // Unlike AsStringF on a null field, which gives an empty string, this variant reader falls
        // back to "0".
        QCOMPARE(AsStringF_(QVariant()), QStringLiteral("0"));
        QCOMPARE(AsStringF_(QStringLiteral("x")), QStringLiteral("x"));
        QCOMPARE(AsIntegerF_(QStringLiteral("12")), 12);
        QLocale::setDefault(QLocale::c());
    }

    void sortTogglesAndUniqueIndex()
    {
        DataSet ds;
        ds.setFieldDefs({{QStringLiteral("N"), FieldType::Integer}, {QStringLiteral("P"), FieldType::Blob}});
        ds.createDataSet();
        for (int v : {2, 3, 1})
            ds.appendRecord({v});
        // Reads rows by position, which follows the current index, and leaves the cursor alone.
        const auto order = [&] {
            QList<int> out;
            for (int r = 0; r < ds.rowCount(); ++r)
                out << ds.valueAt(r, 0).toInt();
            return out;
        };
        // Sorting by the same field again flips the direction: ascending, descending, then
        // ascending. The lower-case "n" finds the field, and the index takes its name from the
        // field's own spelling.
        QVERIFY(SortCustomClientDataSet(&ds, QStringLiteral("n")));
        QCOMPARE(ds.indexName(), QStringLiteral("N__IdxA"));
        QCOMPARE(order(), QList<int>({1, 2, 3}));
        QVERIFY(SortCustomClientDataSet(&ds, QStringLiteral("N")));
        QCOMPARE(order(), QList<int>({3, 2, 1}));
        QVERIFY(SortCustomClientDataSet(&ds, QStringLiteral("N")));
        QCOMPARE(ds.indexName(), QStringLiteral("N__IdxA"));
        QVERIFY(!SortCustomClientDataSet(&ds, QStringLiteral("P"))); // blobs do not sort
        QVERIFY(!SortCustomClientDataSet(&ds, QStringLiteral("missing")));

        QVERIFY(CreateCustomUniqueIdex(&ds, QStringLiteral("N")));
        QCOMPARE(ds.indexName(), QStringLiteral("N__IdxUnique"));
        ds.append();
        ds.fieldByName(u"N")->setAsInteger(2);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.post());
        // The refused post leaves the new record pending, so it has to be cancelled before the
        // next attempt.
        ds.cancel();
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.appendRecord({1}));
        // Neither refused row, 2 nor 1, may stay behind: the count is still the original three.
        QCOMPARE(ds.recordCount(), 3);
    }

    void uniqueIndexOnRepeatedValuesIsNotTaken()
    {
        DataSet ds;
        ds.setFieldDefs({{QStringLiteral("N"), FieldType::Integer}});
        ds.createDataSet();
        ds.appendRecord({1});
        ds.appendRecord({1});
        QVERIFY(!CreateCustomUniqueIdex(&ds, QStringLiteral("N")));
        // On failure the helper returns false and must also leave no index definition behind.
        QVERIFY(ds.indexDefs().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTableOperation)
#include "tst_tableoperation.moc"
