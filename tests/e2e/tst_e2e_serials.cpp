// Numbers of new treatments through the real server program, on SQLite and PostgreSQL: the Code
// a new treatment's window shows continues its partition and reserves nothing; four sessions
// registering at once under each numbering option leave every partition numbered 1..n, with
// distinct keys, however many windows were opened and saves refused meanwhile.
#include "e2e/serverharness.h"
#include "e2e/treatmentsaves.h"
#include "e2e/wireclient.h"

#include <QtTest>

using namespace TreatmentSaves;

class TestE2ESerials : public QObject
{
    Q_OBJECT
public:
    explicit TestE2ESerials(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ServerHarness> m_server;
    WireClient m_admin;

private slots:
    void initTestCase()
    {
        if (m_engine == ServerHarness::PostgreSQL && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        m_server = std::make_unique<ServerHarness>(m_engine);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QString error;
        QVERIFY2(m_server->connectClient(m_admin, false, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_admin.disconnectFromServer();
        m_server.reset();
    }

    void init() { QVERIFY(m_server->archiveExec(QStringLiteral("Delete From Doc_TreatmentStore"))); }

    // Per department: the shown Code is one more than the department's largest, the same each
    // time it is asked; the save takes it (its key past every stored one), the next window shows
    // the one after.
    void shownCodeReservesNothing()
    {
        QVERIFY(m_server->archiveExec(QStringLiteral(
            "Insert Into Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id) "
            "Values (40, 7, 1, 0, 1)")));
        QVERIFY(m_server->archiveExec(QStringLiteral(
            "Insert Into Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id) "
            "Values (12, 3, 2, 0, 1)")));
        QVERIFY(setPartitioning(*m_server, {false, true}));
        const auto restore = qScopeGuard([this] { setPartitioning(*m_server, {}); });
        QCOMPARE(shownCode(m_admin, 1, 1), 8);
        QCOMPARE(shownCode(m_admin, 1, 1), 8);
        QCOMPARE(shownCode(m_admin, 2, 1), 4);
        QCOMPARE(shownCode(m_admin, 9, 1), 1);
        const Saved s = save(m_admin, 1, 1);
        QVERIFY2(s.key > 40, qPrintable(s.error));
        QCOMPARE(s.code, 8);
        QCOMPARE(s.serial, QStringLiteral("8"));
        QCOMPARE(shownCode(m_admin, 1, 1), 9);
        QVERIFY(setPartitioning(*m_server, {}));
        QCOMPARE(shownCode(m_admin, 2, 1), 9);
    }

    void concurrentSaves_data()
    {
        QTest::addColumn<bool>("perType");
        QTest::addColumn<bool>("perDept");
        QTest::newRow("one sequence") << false << false;
        QTest::newRow("per type") << true << false;
        QTest::newRow("per department") << false << true;
        QTest::newRow("per type and department") << true << true;
    }
    // 4 sessions × 40 treatments: every partition numbered 1..n, 160 distinct keys, the serial
    // each save answered is its Code.
    void concurrentSaves()
    {
        QFETCH(bool, perType);
        QFETCH(bool, perDept);
        QVERIFY(setPartitioning(*m_server, {perType, perDept}));
        const auto restore = qScopeGuard([this] { setPartitioning(*m_server, {}); });
        QStringList failures;
        const QList<Saved> saved = saveConcurrently({m_server.get()}, 4, 40, &failures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(saved.size(), 160);
        for (const Saved &s : saved)
            QCOMPARE(s.serial, QString::number(s.code));
        const QStringList problems = checkRegister(*m_server, {perType, perDept}, 160);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
};

ENGINES_TEST_MAIN(TestE2ESerials, QCoreApplication)
#include "tst_e2e_serials.moc"
