// Binary packets and the XML form: round trips, the change log as the server reads it,
// and malformed input of every kind.
#include <QtTest>

#include "data/datapacket.h"
#include "data/dataseterror.h"
#include "data/valuetext.h"

#include <QRandomGenerator>

#include <limits>

namespace {
// Column positions matter as much as names here: the tests address Id as 0, Name as 1 and Small as
// 2 by bare number, and fullRow lists its values in this order. A type added in the middle shifts
// the ones after it and needs a matching value in fullRow.
FieldDefs allTypes()
{
    return {{QStringLiteral("Id"), FieldType::Integer, 0, FieldDef::InKey},
            {QStringLiteral("Name"), FieldType::String, 40},
            {QStringLiteral("Small"), FieldType::SmallInt},
            {QStringLiteral("W"), FieldType::Word},
            {QStringLiteral("Big"), FieldType::LargeInt},
            {QStringLiteral("Auto"), FieldType::AutoInc},
            {QStringLiteral("Flag"), FieldType::Boolean},
            {QStringLiteral("Ratio"), FieldType::Float},
            {QStringLiteral("Money"), FieldType::Currency},
            {QStringLiteral("Dec"), FieldType::BCD, 18},
            {QStringLiteral("Day"), FieldType::Date},
            {QStringLiteral("At"), FieldType::Time},
            {QStringLiteral("Stamp"), FieldType::DateTime},
            {QStringLiteral("Notes"), FieldType::Memo},
            {QStringLiteral("Pic"), FieldType::Blob}};
}

// One value per field of allTypes, in the same order, many at an edge: the smallest SmallInt, the
// largest Word, a Float of 0.1 that has no exact binary form, text with separators, quotes and a
// control character. The blob is built with an explicit length of 3, since its first byte is zero
// and would end a C string.
QVariantList fullRow()
{
    return {7, QStringLiteral("وثيقة; a|b, \"q\" <x>"), -32768, 65535, Q_INT64_C(-9000000000000), 12, true,
            0.1, QVariant::fromValue(*parseCurrency(u"-12345.6789")), QVariant::fromValue(*parseCurrency(u"0.0001")),
            QDate(1447, 1, 1), QTime(23, 59, 59, 999), QDateTime(QDate(2024, 3, 5), QTime(9, 5)),
            QStringLiteral("line1\r\nline2\ttab\x01 ctrl"), QByteArray("\x00\xff\x10", 3)};
}

// Leaves three settled rows: 7 with all fields set, 8 with nulls beyond the key, 9 with an empty
// Name. The closing merge takes the appends out of the change log, so changeCount starts at 0 and
// the tests count their own edits alone.
void fill(DataSet &ds)
{
    ds.setFieldDefs(allTypes());
    ds.createDataSet();
    ds.appendRecord(fullRow());
    // A list sized this way holds invalid QVariants, which the dataset stores as nulls.
    QVariantList nulls(allTypes().size());
    nulls[0] = 8;
    ds.appendRecord(nulls);
    ds.appendRecord({9, QString()}); // an empty text is not a null
    ds.mergeChangeLog();
}

// The null flag is checked apart from the value, so an empty text that came back as a null is
// caught. A failed QCOMPARE returns from this helper alone: the calling test is marked as failed
// but runs on.
void compareRows(DataSet &a, DataSet &b)
{
    QCOMPARE(b.fieldDefs(), a.fieldDefs());
    QCOMPARE(b.rowCount(), a.rowCount());
    for (int r = 0; r < a.rowCount(); ++r)
        for (int f = 0; f < a.fieldCount(); ++f) {
            QCOMPARE(b.isNullAt(r, f), a.isNullAt(r, f));
            QCOMPARE(b.valueAt(r, f), a.valueAt(r, f));
        }
}
} // namespace

// QtTest calls the private slots as tests. A slot ending in _data fills a table for the slot of
// the same name, which then runs once per row of it.
class TestDataPacket : public QObject
{
    Q_OBJECT
private slots:
    void packetRoundTrip()
    {
        DataSet a, b;
        fill(a);
        b.loadFromPacket(a.toPacket());
        compareRows(a, b);
        // Row 2 is record 9. compareRows proves that both sides agree; this proves that what they
        // agree on is an empty text and not a null.
        QVERIFY(!b.isNullAt(2, 1));
        QCOMPARE(b.valueAt(2, 1).toString(), QString());
    }

    // XML 1.0 cannot hold character 1 directly, so the control character in Notes, like the raw
    // bytes of Pic, needs an encoded form to come back unchanged.
    void xmlRoundTrip()
    {
        DataSet a, b;
        fill(a);
        const QByteArray xml = a.toXml();
        b.loadFromXml(xml);
        compareRows(a, b);
    }

    // Makes one change of each kind: 7 is edited, 8 deleted, 10 inserted. Loading has to bring
    // back the current rows (7, 9, 10) and enough of the log to undo the changes.
    void packetKeepsChangeLog()
    {
        DataSet a, b;
        fill(a);
        a.first();
        a.edit();
        a.fieldByName(u"Name")->setAsString(QStringLiteral("new"));
        a.post();
        a.next();
        a.deleteRecord();
        a.appendRecord({10, QStringLiteral("ins")});
        b.loadFromPacket(a.toPacket());
        QCOMPARE(b.changeCount(), 3);
        compareRows(a, b);
        b.first();
        QCOMPARE(b.fieldByName(u"Name")->oldValue(), fullRow()[1]);
        b.cancelUpdates();
        // Cancelling removes 10 and brings back 8: 3 - 1 + 1 = 3.
        QCOMPARE(b.recordCount(), 3);
    }

    // The log entries come out in the order the changes were made: 0 is the edit of 7, 1 the
    // delete of 8, 2 the insert of 10. The reader works from the delta alone, with no dataset
    // behind it.
    void changeLogReaderSeesEveryChange()
    {
        DataSet a;
        fill(a);
        a.first();
        a.edit();
        a.fieldByName(u"Money")->setAsString(QStringLiteral("1.5"));
        a.post();
        a.next();
        a.deleteRecord();
        a.appendRecord({10, QStringLiteral("ins")});

        ChangeLogReader log;
        QVERIFY(log.open(a.delta()));
        QCOMPARE(log.count(), 3);
        QCOMPARE(log.keyFields(), QList<int>({0}));
        const int money = log.fieldIndex(QStringLiteral("money"));
        QCOMPARE(log.kind(0), UpdateStatus::Modified);
        QVERIFY(log.isChanged(0, money));
        QVERIFY(!log.isChanged(0, 1));
        QCOMPARE(log.oldValue(0, 0).toInt(), 7); // the key the server finds the row by
        QCOMPARE(currencyText(log.newValue(0, money).value<Currency>()), QStringLiteral("1.5"));
        QCOMPARE(currencyText(log.oldValue(0, money).value<Currency>()), QStringLiteral("-12345.6789"));
        QCOMPARE(log.newValue(0, 1), fullRow()[1]); // unchanged fields give the old value
        QCOMPARE(log.kind(1), UpdateStatus::Deleted);
        QCOMPARE(log.oldValue(1, 0).toInt(), 8);
        QCOMPARE(log.kind(2), UpdateStatus::Inserted);
        QCOMPARE(log.newValue(2, 1).toString(), QStringLiteral("ins"));
        // The insert supplied Id and Name, so Name counts as changed while Money, left out, does
        // not.
        QVERIFY(log.isChanged(2, 1));
        QVERIFY(!log.isChanged(2, money));
    }

    // The refused rows come before finish(), so a refusal must leave nothing of its row behind:
    // bad fails at its third value, after two good ones, and the packet still has to load as two
    // records.
    void writerBuildsWhatTheClientLoads()
    {
        DataPacketWriter w(allTypes());
        w.addRow(fullRow());
        w.addRow(QVariantList(allTypes().size()));
        QVERIFY_THROWS_EXCEPTION(DataSetError, w.addRow({1}));
        // The macro takes one expression, so the statements are wrapped in a lambda that is called
        // at once.
        QVERIFY_THROWS_EXCEPTION(DataSetError, [&] {
            QVariantList bad = fullRow();
            bad[2] = 70000; // does not fit a small integer
            w.addRow(bad);
        }());
        DataSet ds;
        ds.loadFromPacket(w.finish());
        QCOMPARE(ds.recordCount(), 2);
        QCOMPARE(ds.changeCount(), 0);
        for (int f = 0; f < ds.fieldCount(); ++f)
            QCOMPARE(ds.valueAt(0, f), fullRow()[f]);
    }

    // The row-by-row calls write the very bytes addRow writes, and refuse what it refuses.
    void rowByRowWritesWhatAddRowWrites_data()
    {
        // The rows do not say whether a value is acceptable: the test learns that from addRow and
        // demands the same of the other calls.
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        auto row = [](const char *name, FieldType t, const QVariant &v) { QTest::newRow(name) << int(t) << v; };
        row("null", FieldType::Integer, QVariant());
        row("int min", FieldType::Integer, std::numeric_limits<qint32>::min());
        row("int max", FieldType::Integer, std::numeric_limits<qint32>::max());
        // One past the 32-bit maximum of 2147483647, held as a 64-bit value so that the writer
        // sees the number uncut and has to check the range.
        row("int too big", FieldType::Integer, Q_INT64_C(2147483648));
        row("autoinc", FieldType::AutoInc, 12);
        row("small min", FieldType::SmallInt, -32768);
        row("small too big", FieldType::SmallInt, 32768);
        row("small too small", FieldType::SmallInt, -32769);
        row("large", FieldType::LargeInt, Q_INT64_C(-9000000000000));
        row("integer into word", FieldType::Word, 65535);
        row("integer into float", FieldType::Float, 3);
        // The test gives String fields a size of 3, so these 14 characters exceed it; both ways
        // have to treat the excess alike.
        row("ascii", FieldType::String, QStringLiteral("document 1.pdf"));
        // In Qt 6 a QVariant holding a null QString is not itself null, so this row goes through
        // addText and not addNull.
        row("empty", FieldType::String, QString());
        row("arabic", FieldType::Memo, QStringLiteral("وثيقة أ"));
        row("control chars", FieldType::Memo, QStringLiteral("a\x01\r\nb\x7f"));
        // Half a surrogate pair has no valid UTF-8 form.
        row("lone surrogate", FieldType::Memo, QString(QChar(0xD800)));
        row("text into integer", FieldType::Integer, QStringLiteral("42"));
        row("bad text into integer", FieldType::Integer, QStringLiteral("x"));
        row("text into blob", FieldType::Blob, QStringLiteral("b"));
    }

    void rowByRowWritesWhatAddRowWrites()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        const FieldDefs defs{{QStringLiteral("Id"), FieldType::Integer},
                             {QStringLiteral("V"), FieldType(type), type == int(FieldType::String) ? 3 : 0}};
        DataPacketWriter byList(defs);
        QByteArray expected;
        bool listRefused = false;
        try {
            byList.addRow({1, value});
            expected = byList.finish();
        } catch (const DataSetError &) {
            listRefused = true;
        }
        DataPacketWriter byValue(defs);
        try {
            // A row is beginRow, one add call per field in field order, then endRow. The whole
            // sequence sits in the try block because a refusal may come from more than one of
            // these calls.
            byValue.beginRow();
            byValue.addInteger(1);
            if (value.isNull())
                byValue.addNull();
            else if (value.metaType().id() == QMetaType::QString)
                byValue.addText(value.toString());
            else if (value.metaType().id() == QMetaType::Int || value.metaType().id() == QMetaType::LongLong)
                byValue.addInteger(value.toLongLong());
            else
                byValue.addValue(value);
            byValue.endRow();
            // The flag is checked before the bytes, because expected is still empty when addRow
            // refused the value.
            QVERIFY2(!listRefused, "addRow refused the value, the row-by-row calls took it");
            QCOMPARE(byValue.finish(), expected);
            QCOMPARE(byValue.rowCount(), 1);
        } catch (const DataSetError &) {
            QVERIFY2(listRefused, "the row-by-row calls refused a value addRow took");
        }
    }

    void latin1TextIsWrittenAsItsCharacters()
    {
        const FieldDefs defs{{QStringLiteral("T"), FieldType::Memo}, {QStringLiteral("I"), FieldType::Integer}};
        // Byte E9 is a letter in Latin-1 but not valid UTF-8 on its own, so the writer has to
        // convert the last text rather than take its bytes for UTF-8.
        for (const char *text : {"", "plain", "caf\xe9"}) {
            DataPacketWriter a(defs), b(defs);
            for (DataPacketWriter *w : {&a, &b})
                w->beginRow();
            a.addText(QLatin1String(text));
            b.addText(QString::fromLatin1(text));
            a.addText(QLatin1String("7")); // into an integer field: converted as addRow converts
            b.addValue(QStringLiteral("7"));
            for (DataPacketWriter *w : {&a, &b})
                w->endRow();
            QCOMPARE(a.finish(), b.finish());
        }
    }

    void rowByRowCountsItsValues()
    {
        // Two fields, Id and Name. A missing value is noticed when the row is ended, a surplus one
        // by the add call itself, and beginRow has to work again after the failed endRow.
        DataPacketWriter w(allTypes().mid(0, 2));
        w.beginRow();
        w.addInteger(1);
        QVERIFY_THROWS_EXCEPTION(DataSetError, w.endRow()); // a value short
        w.beginRow();
        w.addNull();
        w.addNull();
        QVERIFY_THROWS_EXCEPTION(DataSetError, w.addText(u"x")); // one too many
    }

    void applyResultRoundTrip()
    {
        // The change indexes 0 and 3 are not consecutive, so the index has to travel with its
        // error and cannot be rebuilt from the position in the list.
        const ApplyResult r{2, false, {UpdateError{0, 5, QStringLiteral("خطأ")}, UpdateError{3, 7, QString()}}};
        const ApplyResult back = decodeApplyResult(encodeApplyResult(r));
        QCOMPARE(back.errorCount, 2);
        QCOMPARE(back.committed, false);
        QCOMPARE(back.errors.size(), 2);
        QCOMPARE(back.errors[0].message, QStringLiteral("خطأ"));
        QCOMPARE(back.errors[1].changeIndex, 3);
        QByteArray cut = encodeApplyResult(r);
        cut.chop(1);
        QVERIFY_THROWS_EXCEPTION(DataSetError, decodeApplyResult(cut));
    }

    // Every prefix of a valid packet, and random corruptions of it, must be refused or
    // loaded cleanly, never crash; a refused packet leaves the dataset as it was.
    void malformedPacketsAreRefused()
    {
        DataSet a;
        fill(a);
        a.first();
        a.edit();
        a.fieldByName(u"Name")->setAsString(QStringLiteral("x"));
        a.post();
        // The posted edit is part of the packet, so the cuts and corruptions below can hit the
        // change log as well as the rows.
        const QByteArray good = a.toPacket();
        DataSet target;
        fill(target);
        for (qsizetype n = 0; n < good.size(); ++n) {
            try {
                target.loadFromPacket(good.left(n));
                QFAIL(qPrintable(QStringLiteral("a packet cut at %1 bytes was accepted").arg(n)));
            } catch (const DataSetError &) {
            }
            QCOMPARE(target.recordCount(), 3);
        }
        QVERIFY_THROWS_EXCEPTION(DataSetError, target.loadFromPacket(good + QByteArray("x")));
        // The fixed seed gives the same corruptions on each run, so a failure can be reproduced.
        QRandomGenerator rng(42);
        for (int round = 0; round < 3000; ++round) {
            QByteArray bad = good;
            // The limit is drawn anew at each check, so one to four bytes are hit: k = 0 passes
            // whatever is drawn, k = 4 cannot, as the largest limit is 1 + 3. A byte may even get
            // its old value, so the packet can still be valid and both outcomes are accepted.
            for (int k = 0; k < 1 + int(rng.bounded(4)); ++k)
                bad[qsizetype(rng.bounded(quint32(bad.size())))] = char(rng.bounded(256));
            DataSet ds;
            try {
                ds.loadFromPacket(bad);
            } catch (const DataSetError &) {
            }
            ChangeLogReader log;
            log.open(bad);
        }
    }

    void malformedPacketHeaders_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("error");
        // Numbers are written low byte first: header(1, 0, 1) is the four letters, then 01 00, 00,
        // 00 and 01 00, ten bytes in all.
        const auto header = [](quint16 version, quint8 kind, quint16 fields) {
            QByteArray b("TVDP");
            b.append(char(version & 0xff)).append(char(version >> 8)).append(char(kind)).append('\0');
            b.append(char(fields & 0xff)).append(char(fields >> 8));
            return b;
        };
        // The name length takes four bytes, of which only the lowest is filled, so names here must
        // stay under 256 bytes. field("A", 3) is 01 00 00 00, 41, 03 and five zeros.
        const auto field = [](const QByteArray &name, quint8 type) {
            QByteArray b;
            b.append(char(name.size())).append(3, '\0').append(name).append(char(type)).append(4, '\0').append('\0');
            return b;
        };
        QTest::newRow("empty") << QByteArray() << "truncated";
        QTest::newRow("other magic") << QByteArray("XXXX\1\0\0\0\1\0", 10) << "Not a data packet";
        // No field follows this header, yet the version is the expected complaint: it has to be
        // checked before the fields are read.
        QTest::newRow("newer version") << header(2, 0, 1) << "version 2 is not supported";
        QTest::newRow("unknown kind") << header(1, 9, 1) << "unknown kind";
        QTest::newRow("no fields") << header(1, 0, 0) << "bad field count";
        QTest::newRow("unknown type") << header(1, 0, 1) + field("A", 99) << "unknown field type";
        // Names that differ in case alone count as duplicates.
        QTest::newRow("duplicate names") << header(1, 0, 2) + field("A", 3) + field("a", 3) + QByteArray(4, '\0') << "duplicate field";
        // Low byte first this is 2147483647 rows with no data behind them. The count itself must
        // be refused, not the shortage of bytes.
        QTest::newRow("huge row count") << header(1, 0, 1) + field("A", 3) + QByteArray("\xff\xff\xff\x7f", 4) << "bad row count";
        // One row, two zero bytes, then a text length of 2147483647 with nothing after it: the
        // length has to be measured against the bytes left.
        QTest::newRow("huge string") << header(1, 0, 1) + field("S", 1) + QByteArray("\1\0\0\0\0\0\xff\xff\xff\x7f", 10) << "truncated";
        QTest::newRow("bad row state") << header(1, 0, 1) + field("A", 3) + QByteArray("\1\0\0\0\x09\1", 6) << "bad row state";
    }
    void malformedPacketHeaders()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, error);
        DataSet ds;
        try {
            ds.loadFromPacket(packet);
            QFAIL("accepted");
        } catch (const DataSetError &e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
        ChangeLogReader log;
        // The reader refuses by return value and errorString, where the dataset throws.
        QVERIFY(!log.open(packet));
        QVERIFY(!log.errorString().isEmpty());
    }

    void malformedXml_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("error");
        // Two fields, so a row in the cases below is complete with exactly two values.
        const QByteArray fields = "<fields><field name=\"A\" type=\"integer\"/><field name=\"B\" type=\"string\" size=\"5\"/></fields>";
        QTest::newRow("not xml") << QByteArray("hello") << "Malformed";
        QTest::newRow("other root") << QByteArray("<x version=\"1\"/>") << "root element";
        QTest::newRow("newer version") << QByteArray("<dataset version=\"2\">" + fields + "</dataset>") << "version 2";
        // The error has to name the document type: the entity must not get as far as being
        // resolved.
        QTest::newRow("dtd") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                                           "<dataset version=\"1\">" + fields + "<rows><row><v>1</v><v>&e;</v></row></rows></dataset>")
                             << "document type";
        QTest::newRow("entity bomb") << QByteArray("<!DOCTYPE d [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><dataset version=\"1\"/>")
                                     << "document type";
        QTest::newRow("unknown type") << QByteArray("<dataset version=\"1\"><fields><field name=\"A\" type=\"money\"/></fields></dataset>") << "unknown type";
        QTest::newRow("too many values") << QByteArray("<dataset version=\"1\">" + fields + "<rows><row><v>1</v><v>x</v><v>y</v></row></rows></dataset>") << "more values";
        QTest::newRow("too few values") << QByteArray("<dataset version=\"1\">" + fields + "<rows><row><v>1</v></row></rows></dataset>") << "1 values for 2";
        // The text is refused whole; reading the leading 1 and dropping the x would be wrong.
        QTest::newRow("bad integer") << QByteArray("<dataset version=\"1\">" + fields + "<rows><row><v>1x</v><v/></row></rows></dataset>") << "not a valid";
        QTest::newRow("bad base64") << QByteArray("<dataset version=\"1\">" + fields + "<rows><row><v>1</v><v enc=\"base64\">*</v></row></rows></dataset>") << "base64";
        QTest::newRow("unclosed") << QByteArray("<dataset version=\"1\">" + fields + "<rows><row>") << "Malformed";
        // XML allows one root element, so the loader has to read on after the closing tag to
        // notice this.
        QTest::newRow("trailing element") << QByteArray("<dataset version=\"1\">" + fields + "</dataset><x/>") << "Malformed";
    }
    void malformedXml()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, error);
        DataSet ds;
        fill(ds);
        try {
            ds.loadFromXml(xml);
            QFAIL("accepted");
        } catch (const DataSetError &e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
        QCOMPARE(ds.recordCount(), 3); // the dataset is left as it was
    }

    void xmlWithoutRowsAndWithLongValues()
    {
        DataSet ds;
        // A stored design may hold a value longer than the field allows today: it is kept.
        ds.loadFromXml("<dataset version=\"1\"><fields><field name=\"B\" type=\"string\" size=\"2\"/></fields>"
                       "<rows><row><v>long</v></row></rows></dataset>");
        QCOMPARE(ds.fieldByName(u"b")->asString(), QStringLiteral("long"));
        // The second load replaces the fields and the row of the first, and a document with no
        // rows element is an empty dataset, not an error.
        ds.loadFromXml("<dataset version=\"1\"><fields><field name=\"B\" type=\"string\" size=\"2\"/></fields></dataset>");
        QVERIFY(ds.isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because a class with Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestDataPacket)
#include "tst_datapacket.moc"
