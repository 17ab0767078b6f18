// The packed column store under the dataset: integer columns that widen as values arrive,
// UTF-8 text and blobs with length prefixes of one to three bytes, nulls beside empty values,
// and a dataset read in two packets whose older rows are edited, sorted, located and saved.
#include "data/columnstore.h"
#include "data/datapacket.h"
#include "data/dataset.h"
#include "data/field.h"

#include <QtTest>

#include <limits>

namespace {

FieldDefs storeDefs()
{
    return {{QStringLiteral("I"), FieldType::Integer},   {QStringLiteral("L"), FieldType::LargeInt},
            {QStringLiteral("W"), FieldType::Word},      {QStringLiteral("B"), FieldType::Boolean},
            {QStringLiteral("S"), FieldType::String, 0}, {QStringLiteral("X"), FieldType::Blob},
            {QStringLiteral("F"), FieldType::Float}};
}

QByteArray longBytes(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7);
    return b;
}

} // namespace

class TestColumnStore : public QObject
{
    Q_OBJECT

private slots:
    // Values written in this order into consecutive slots come back exactly, including the
    // earlier ones after a later value widened the column.
    void integersWiden_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QList<qint64>>("values");
        QTest::addColumn<QList<qint64>>("expected");
        const qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
        QTest::newRow("equal, then wider") << 0 << QList<qint64>{5, 5, 5, 6, -200, 70000, -5}
                                           << QList<qint64>{5, 5, 5, 6, -200, 70000, -5};
        QTest::newRow("int32 extremes") << 0 << QList<qint64>{2147483647, -2147483647 - 1, 0}
                                        << QList<qint64>{2147483647, -2147483647 - 1, 0};
        QTest::newRow("int64 extremes") << 1 << QList<qint64>{hi, lo, 0, -1, hi} << QList<qint64>{hi, lo, 0, -1, hi};
        QTest::newRow("integer truncates as before") << 0 << QList<qint64>{qint64(1) << 32 | 7} << QList<qint64>{7};
        QTest::newRow("word is unsigned") << 2 << QList<qint64>{0, 65535, -1} << QList<qint64>{0, 65535, 65535};
        QTest::newRow("boolean") << 3 << QList<qint64>{0, 2, 1} << QList<qint64>{0, 1, 1};
    }
    void integersWiden()
    {
        QFETCH(int, col);
        QFETCH(QList<qint64>, values);
        QFETCH(QList<qint64>, expected);
        ColumnStore st;
        st.reset(storeDefs());
        for (const qint64 v : values)
            st.setInt(col, st.appendSlot(), v);
        const int nullSlot = st.appendSlot();
        for (int s = 0; s < values.size(); ++s) {
            QVERIFY(!st.isNull(col, s));
            QCOMPARE(st.intValue(col, s), expected[s]);
        }
        QVERIFY(st.isNull(col, nullSlot));
        // Overwriting an old slot after widening, and copies between slots.
        st.setInt(col, 0, expected.last());
        QCOMPARE(st.intValue(col, 0), expected.last());
        st.copySlot(1, nullSlot);
        QCOMPARE(st.intValue(col, nullSlot), expected.size() > 1 ? expected[1] : expected[0]);
        QVERIFY(st.sameValues(1, nullSlot) || values.size() < 2);
    }

    // Text and blobs: null is not empty, lengths cross the one- and two-byte prefix sizes,
    // rewrites leave the other slots alone (also when the pool is compacted).
    void pooledValues()
    {
        ColumnStore st;
        st.reset(storeDefs());
        const QStringList texts{QString(), QStringLiteral(""), QStringLiteral("وثيقة رقم ١"), QString(127, u'a'),
                                QString(128, u'b'), QString(20000, u'ج'), QStringLiteral("x\u0000y")};
        for (const QString &t : texts) {
            const int s = st.appendSlot();
            if (!t.isNull())
                st.setText(4, s, t);
            st.setBytes(5, s, longBytes(int(t.size())).constData(), t.size());
        }
        for (int s = 0; s < texts.size(); ++s) {
            QCOMPARE(st.isNull(4, s), texts[s].isNull());
            QCOMPARE(st.variant(4, s), texts[s].isNull() ? QVariant() : QVariant(texts[s]));
            QCOMPARE(st.bytes(5, s), longBytes(int(texts[s].size())));
        }
        // Many rewrites of one slot make the pool compact itself; every value stays.
        for (int i = 0; i < 2000; ++i)
            st.setText(4, 1, QStringLiteral("edit %1").arg(i));
        QCOMPARE(st.text(4, 1), QStringLiteral("edit 1999"));
        for (int s = 2; s < texts.size(); ++s)
            QCOMPARE(st.text(4, s), texts[s]);
        st.setNull(4, 5);
        QVERIFY(st.isNull(4, 5));
        QVERIFY(st.text(4, 5).isEmpty());
        // Invalid UTF-8 from a packet is kept as the text it decodes to.
        const QByteArray bad("a\xff" "b");
        st.setTextUtf8(4, 0, bad.constData(), bad.size());
        QCOMPARE(st.text(4, 0), QString::fromUtf8(bad));
    }

    // Text order: code-point order case-sensitively; letter case folded beyond ASCII too.
    void textOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("ci");
        QTest::addColumn<int>("expected");
        QTest::newRow("prefix") << "abc" << "abcd" << false << -1;
        QTest::newRow("case counts") << "B" << "a" << false << -1;
        QTest::newRow("case folded") << "B" << "a" << true << 1;
        QTest::newRow("equal folded") << "Doc" << "dOC" << true << 0;
        QTest::newRow("non-ASCII folded") << "aÉ" << "aé" << true << 0;
        QTest::newRow("Arabic after Latin") << "ب" << "z" << false << 1;
        QTest::newRow("Arabic letters") << "أ" << "ب" << true << -1;
    }
    void textOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, ci);
        QFETCH(int, expected);
        QCOMPARE(ColumnStore::compareText(a.toUtf8(), b.toUtf8(), ci), expected);
        QCOMPARE(ColumnStore::compareText(b.toUtf8(), a.toUtf8(), ci), -expected);
    }

    // A dataset read in two packets: a row of the first packet is edited after the second
    // arrived (wider numbers, longer text, a null, a blob); the change log, sorting, locating and
    // a saved copy all see the stored values.
    void editsOfAnOlderPacket()
    {
        const FieldDefs defs{{QStringLiteral("Id"), FieldType::Integer, 0, FieldDef::InKey},
                             {QStringLiteral("Name"), FieldType::String, 400},
                             {QStringLiteral("Amount"), FieldType::Currency},
                             {QStringLiteral("Data"), FieldType::Blob}};
        const auto packetOf = [&](int from, int to) {
            DataPacketWriter w(defs);
            for (int i = from; i <= to; ++i)
                w.addRow({i, i % 3 ? QVariant(QStringLiteral("name %1").arg(i)) : QVariant(), QVariant(), QVariant()});
            return w.finish();
        };
        DataSet ds;
        ds.loadFromPacket(packetOf(1, 10));
        appendDataPacket(packetOf(11, 20), ds);
        QCOMPARE(ds.rowCount(), 20);

        QVERIFY(ds.locate(QStringLiteral("Id"), 4));
        ds.edit();
        ds.fieldByName(u"Id")->setAsInteger(100000);
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("اسم طويل ") + QString(300, u'ن'));
        ds.fieldByName(u"Amount")->setValue(QVariant::fromValue(Currency::fromScaled(-123456789012LL)));
        ds.fieldByName(u"Data")->setValue(longBytes(200));
        ds.post();
        QVERIFY(ds.locate(QStringLiteral("Id"), 5));
        ds.edit();
        ds.fieldByName(u"Name")->clear();
        ds.post();

        ChangeLogReader log;
        QVERIFY2(log.open(ds.delta()), qPrintable(log.errorString()));
        QCOMPARE(log.count(), 2);
        QCOMPARE(log.oldValue(0, 0).toInt(), 4);
        QCOMPARE(log.newValue(0, 0).toInt(), 100000);
        QCOMPARE(log.newValue(0, 3).toByteArray(), longBytes(200));
        QCOMPARE(log.oldValue(1, 1).toString(), QStringLiteral("name 5"));
        QVERIFY(log.isChanged(1, 1) && log.newValue(1, 1).isNull());

        // The other rows of both packets are as read.
        for (int id : {1, 3, 10, 11, 20}) {
            QVERIFY(ds.locate(QStringLiteral("Id"), id));
            QCOMPARE(ds.fieldByName(u"Name")->isNull(), id % 3 == 0);
            if (id % 3)
                QCOMPARE(ds.fieldByName(u"Name")->asString(), QStringLiteral("name %1").arg(id));
        }
        QVERIFY(ds.locate(QStringLiteral("Name"), QStringLiteral("اسم"), DataSet::LocatePartialKey));
        QCOMPARE(ds.fieldByName(u"Id")->asInteger(), 100000);
        QVERIFY(ds.locate(QStringLiteral("Name"), QStringLiteral("NAME 17"), DataSet::LocateCaseInsensitive));

        ds.setIndexFieldNames(QStringLiteral("Name"));
        ds.first(); // nulls first, then code-point order: Latin before Arabic
        QVERIFY(ds.fieldByName(u"Name")->isNull());
        ds.last();
        QCOMPARE(ds.fieldByName(u"Id")->asInteger(), 100000);
        ds.setIndexFieldNames(QStringLiteral("Amount;Id"));
        ds.first();
        QCOMPARE(ds.fieldByName(u"Id")->asInteger(), 1); // nulls first

        DataSet copy;
        copy.loadFromPacket(ds.toPacket());
        QVERIFY(copy.locate(QStringLiteral("Id"), 100000));
        QCOMPARE(copy.fieldByName(u"Amount")->value().value<Currency>().scaled, -123456789012LL);
        QCOMPARE(copy.fieldByName(u"Data")->value().toByteArray(), longBytes(200));
        QCOMPARE(copy.fieldByName(u"Name")->asString().size(), 309);
        QCOMPARE(QByteArray(copy.delta()), QByteArray(ds.delta()));
    }
};

QTEST_GUILESS_MAIN(TestColumnStore)
#include "tst_columnstore.moc"
