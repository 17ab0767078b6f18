// Numbers of new treatments through the real server program, on SQLite and PostgreSQL: two
// sessions asking at the same time never get the same key or the same number, the numbers
// continue after the partition's stored ones, and each department counts on its own when the
// option says so.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include <QSet>
#include <QtConcurrent>
#include <QtTest>

namespace {

struct Numbers
{
    qint64 key = 0;
    qint64 number = 0;
};

// One call of TdocAdmin.GenerateTreatmentSerial; key 0 when it failed.
Numbers allocate(WireClient &rpc, qint64 dept, int type)
{
    const CallResult r = rpc.call(QStringLiteral("TdocAdmin.GenerateTreatmentSerial"),
                                  {Value::currency(Currency::fromWhole(dept)), Value::int32(type), Value(), Value()});
    if (!r.ok() || !r.result.toBool())
        return {};
    return {r.out(2).toCurrency().toWhole(), r.out(3).toCurrency().toWhole()};
}

} // namespace

class TestE2ESerials : public QObject
{
    Q_OBJECT
public:
    explicit TestE2ESerials(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ServerHarness> m_server;
    WireClient m_admin;

    bool exec(const QString &sql)
    {
        const CallResult r = m_admin.call(QStringLiteral("TdocAdmin.Exec"),
                                          {Value::string(encodeArgument(ArgCoding::UrlScrambled, sql))});
        return r.ok() && r.result.toBool();
    }
    bool setOption(const QString &name, const QString &value)
    {
        return exec(QStringLiteral("Update Settings Set Setting_value = '%1' Where Setting_name = '%2' And User_ID = 0 "
                                   "And Dept_ID = 0").arg(value, name.toUpper()));
    }

private slots:
    void initTestCase()
    {
        if (m_engine == ServerHarness::PostgreSQL && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        m_server = std::make_unique<ServerHarness>(m_engine);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QString error;
        QVERIFY2(m_server->connectClient(m_admin, false, &error), qPrintable(error));
        // Stored treatments: keys up to 40; department 1 numbered up to 7.
        QVERIFY(m_server->archiveExec(QStringLiteral(
            "Insert Into Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id) "
            "Values (40, 7, 1, 0, 1)")));
        QVERIFY(m_server->archiveExec(QStringLiteral(
            "Insert Into Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id) "
            "Values (12, 3, 2, 0, 1)")));
    }

    void cleanupTestCase()
    {
        m_admin.disconnectFromServer();
        m_server.reset();
    }

    void perDepartment()
    {
        QVERIFY(setOption(QStringLiteral("Each_dept_has_separate_Order"), QStringLiteral("True")));
        const auto restore = qScopeGuard([this] { setOption(QStringLiteral("Each_dept_has_separate_Order"), QStringLiteral("False")); });
        const Numbers a = allocate(m_admin, 1, 1);
        const Numbers b = allocate(m_admin, 2, 1);
        const Numbers c = allocate(m_admin, 9, 1);
        QCOMPARE(a.number, 8);
        QCOMPARE(b.number, 4);
        QCOMPARE(c.number, 1);
        QVERIFY(a.key > 40);
        QVERIFY(b.key > a.key && c.key > b.key);
    }

    void twoSessionsNeverRepeat()
    {
        const ServerHarness *server = m_server.get();
        const auto run = [server] {
            QList<Numbers> got;
            WireClient rpc;
            QString error;
            if (!server->connectClient(rpc, false, &error))
                return got;
            for (int i = 0; i < 40; ++i)
                got.append(allocate(rpc, 1, 1));
            return got;
        };
        QFuture<QList<Numbers>> first = QtConcurrent::run(run);
        QFuture<QList<Numbers>> second = QtConcurrent::run(run);
        const QList<Numbers> all = first.result() + second.result();
        QCOMPARE(all.size(), 80);
        QSet<qint64> keys, numbers;
        for (const Numbers &n : all) {
            QVERIFY(n.key > 40);
            QVERIFY(n.number > 7);
            keys.insert(n.key);
            numbers.insert(n.number);
        }
        QCOMPARE(keys.size(), 80);
        QCOMPARE(numbers.size(), 80);
    }
};

ENGINES_TEST_MAIN(TestE2ESerials, QCoreApplication)
#include "tst_e2e_serials.moc"
