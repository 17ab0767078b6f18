// A dataset bound to a provider that answers in packets: a view scrolling to the end reads on
// (rows inserted, not the model reset), record counts include the rows still on the server,
// and the provider instance is given back when the dataset closes or goes.
#include "data/datapacket.h"
#include "data/datasetmodel.h"
#include "data/datasource.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

namespace {

// Rows 1..count in packets of `packet` rows; each open is a new instance.
class PagedProvider : public DataProviderClient
{
public:
    PagedProvider(int count, int packet) : m_count(count), m_packet(packet) {}

    QByteArray fetchData(const QString &) override { return {}; }
    ApplyResult applyUpdates(const QString &, const QByteArray &, int) override { return {}; }
    ProviderPacket openPaged(const QString &, const QString &) override
    {
        m_next[++m_instances] = 1;
        return fetchPacket(m_instances);
    }
    ProviderPacket fetchPacket(int instance) override
    {
        DataPacketWriter w({{QStringLiteral("Id"), FieldType::Integer}, {QStringLiteral("Name"), FieldType::String, 20}});
        int &next = m_next[instance];
        for (int n = 0; n < m_packet && next <= m_count; ++n, ++next)
            w.addRow({next, QStringLiteral("row %1").arg(next)});
        ++fetches;
        return ProviderPacket{w.finish(), next <= m_count, instance};
    }
    int recordCount(int) override { return m_count; }
    void closePaged(int instance) override { closed.append(instance); }

    int fetches = 0;
    QList<int> closed;

private:
    int m_count, m_packet, m_instances = 0;
    QHash<int, int> m_next;
};

} // namespace

class TestPaging : public QObject
{
    Q_OBJECT

private slots:
    void viewReadsOnAsItScrolls()
    {
        PagedProvider provider(500, 50);
        DataSet ds;
        ds.setRemoteServer(&provider);
        ds.setProviderName(QStringLiteral("Rows"));
        ds.open();
        DataSource source(&ds);
        DataSetModel model(&source);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTableView view;
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int before = model.rowCount(); // the tester itself may have read on
        QVERIFY(before < 500);
        ds.moveBy(3);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        view.scrollToBottom();
        QTRY_VERIFY(model.rowCount() > before);
        QCOMPARE(resets.count(), 0);
        QVERIFY(inserted.count() > 0);
        QCOMPARE(ds.recNo(), 4); // the current row stays
        while (model.canFetchMore({})) {
            view.scrollToBottom();
            QCoreApplication::processEvents();
        }
        QCOMPARE(model.rowCount(), 500);
        QCOMPARE(ds.valueAt(499, 0).toInt(), 500);
    }

    void countsAndInstances()
    {
        PagedProvider provider(100, 30);
        {
            DataSet ds;
            ds.setRemoteServer(&provider);
            ds.setProviderName(QStringLiteral("Rows"));
            ds.open();
            QCOMPARE(ds.rowCount(), 30);
            QCOMPARE(ds.recordCount(), 100);
            ds.append();
            ds.fieldByName(u"Id")->setAsInteger(1000);
            ds.post();
            ds.first();
            ds.deleteRecord();
            QCOMPARE(ds.recordCount(), 100); // one row added, one taken away
            QVERIFY(ds.lookup(QStringLiteral("Id"), 95, QStringLiteral("Name")).toString() == QStringLiteral("row 95"));
            QCOMPARE(ds.rowCount(), 100); // 99 read rows and the new one
            ds.cancelUpdates();
            ds.close();
            QCOMPARE(provider.closed, QList<int>{1});
            ds.open();
            ds.last(); // reads every row
            QCOMPARE(ds.rowCount(), 100);
            QCOMPARE(ds.fieldByName(u"Id")->asInteger(), 100);
        }
        QCOMPARE(provider.closed, (QList<int>{1, 2})); // the dataset went with its instance open
    }
};

QTEST_MAIN(TestPaging)
#include "tst_paging.moc"
