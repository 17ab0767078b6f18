// Two real servers on one PostgreSQL archive and one storage folder: concurrent uploads through
// both, folder moves racing from both (A into B on one, B into A on the other), and one server
// restarted while its clients upload. Afterwards every acknowledged upload is there with its
// file, no folder lies in a cycle, and the folders' document counts are right. Treatments
// registered through both at once get their Codes without a gap or a repeat in each partition.
#include "core/compressor.h"
#include "core/inifile.h"
#include "core/scrambler.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "e2e/serverharness.h"
#include "e2e/treatmentsaves.h"
#include "e2e/wireclient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <latch>

namespace {

struct Upload
{
    QString packedFile;
    qint64 plainSize = 0;
    quint32 crc = 0;
};

// A 20 KB document, compressed as the client uploads it.
Upload makeUpload(const QString &dir)
{
    QByteArray plain;
    QRandomGenerator gen(42);
    while (plain.size() < 20 * 1024)
        plain += QStringLiteral("سطر %1 / line %2 ").arg(gen.generate()).arg(plain.size()).toUtf8();
    Upload u;
    const QString plainFile = dir + QStringLiteral("/doc.txt");
    QFile f(plainFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(plain) != plain.size())
        return u;
    f.close();
    u.packedFile = dir + QStringLiteral("/doc.z");
    if (!FCompress(plainFile, u.packedFile))
        u.packedFile.clear();
    u.plainSize = plain.size();
    u.crc = GetFileCRC32(plainFile);
    return u;
}

CallResult upload(WireClient &c, const Upload &u, int folder, const QString &name)
{
    auto stream = std::make_shared<QFile>(u.packedFile);
    if (!stream->open(QIODevice::ReadOnly))
        return CallResult{RpcError::make(RpcErrorCode::Internal, stream->errorString()), {}, {}};
    return c.call("DocAddNew", {Value::string(name), Value::string(QStringLiteral("C:/e2e/")), Value::currency(Currency{}),
                                Value::int32(folder), Value::int32(qint32(u.plainSize)), Value::int32(qint32(u.crc)),
                                Value::int32(0), Value::stream(stream), Value::callback([](const QJsonValue &) {})});
}

bool moveFolder(WireClient &c, int folder, int parent)
{
    const CallResult r = c.call("FolderMove", {Value::int32(folder), Value::int32(parent), Value::int32(0), Value::int32(0)});
    return r.ok() && r.result.toBool();
}

} // namespace

class TestE2EServers : public QObject
{
    Q_OBJECT

private:
    ServerHarness m_first{ServerHarness::PostgreSQL};
    ServerHarness m_second{ServerHarness::PostgreSQL};
    std::unique_ptr<Tx11AdoConnection> m_db;
    QTemporaryDir m_work;
    Upload m_upload;
    int m_folders[4] = {};

    int folderAdd(WireClient &c, const QString &name)
    {
        const CallResult r =
            c.call("FolderAdd", {Value::int32(0), Value::string(name), Value::string(QString()), Value::int32(0)});
        return r.ok() ? r.result.toInt32() : -1;
    }

private slots:
    void initTestCase()
    {
        if (!ServerHarness::postgresAvailable())
            QSKIP("several servers share a PostgreSQL archive: TARVANE_TEST_PG is not set");
        QVERIFY2(m_first.start(), qPrintable(m_first.errorText()));
        m_second.shareArchiveOf(m_first);
        QVERIFY2(m_second.start(), qPrintable(m_second.errorText() + m_second.logText()));
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(m_first.iniFile()), &config, &error), qPrintable(error));
        m_db = std::make_unique<Tx11AdoConnection>(config);
        QVERIFY2(m_db->Open(), qPrintable(m_db->ErrorMessage()));
        m_upload = makeUpload(m_work.path());
        QVERIFY(!m_upload.packedFile.isEmpty());
        WireClient admin;
        QVERIFY2(m_first.connectClient(admin, false, &error), qPrintable(error));
        for (int i = 0; i < 4; ++i) {
            m_folders[i] = folderAdd(admin, QStringLiteral("مجلد %1").arg(i));
            QVERIFY(m_folders[i] > 0);
        }
    }

    // A into B through one server and B into A through the other, at once, many times: exactly
    // one of the two moves succeeds each time, never both.
    void crossMovesNeverMakeACycle()
    {
        const int a = m_folders[0], b = m_folders[1];
        WireClient one, two, reset;
        QString error;
        QVERIFY2(m_first.connectClient(one, false, &error), qPrintable(error));
        QVERIFY2(m_second.connectClient(two, false, &error), qPrintable(error));
        QVERIFY2(m_first.connectClient(reset, false, &error), qPrintable(error));
        int firstWon = 0, secondWon = 0;
        QThreadPool pool; // the two wait for each other: a thread each, whatever the cores
        pool.setMaxThreadCount(2);
        for (int round = 0; round < 60; ++round) {
            std::latch start(2);
            QFuture<bool> aIntoB = QtConcurrent::run(&pool, [&] {
                start.arrive_and_wait();
                return moveFolder(one, a, b);
            });
            QFuture<bool> bIntoA = QtConcurrent::run(&pool, [&] {
                start.arrive_and_wait();
                return moveFolder(two, b, a);
            });
            const bool x = aIntoB.result(), y = bIntoA.result();
            QVERIFY2(x != y, qPrintable(QStringLiteral("round %1: A into B %2, B into A %3").arg(round).arg(x).arg(y)));
            (x ? firstWon : secondWon)++;
            QVERIFY(moveFolder(reset, x ? a : b, 0));
        }
        qInfo("A into B won %d times, B into A %d times", firstWon, secondWon);
    }

    // Uploads from two clients on each server into shared and separate folders while the second
    // server restarts; then every acknowledged upload is there with its file, each version row
    // has its file, the counts are right and the tree has no cycle.
    void uploadsThroughARestart()
    {
        QMutex mutex;
        QList<int> acknowledged;
        QStringList failures;
        std::atomic<int> restarts{0}; // odd while the second server restarts
        const QDeadlineTimer deadline(120000);
        auto worker = [&](ServerHarness *server, int folder, int index) {
            WireClient c;
            QString error;
            int generation = restarts;
            bool connected = server->connectClient(c, false, &error);
            for (int i = 0; i < 30 && !deadline.hasExpired(); ++i) {
                if (!connected) {
                    QThread::msleep(100);
                    generation = restarts;
                    connected = generation % 2 == 0 && server->connectClient(c, false, &error);
                    --i;
                    continue;
                }
                const CallResult r = upload(c, m_upload, folder, QStringLiteral("وثيقة %1-%2.txt").arg(index).arg(i));
                QMutexLocker lock(&mutex);
                if (r.ok() && r.result.toInt32() > 0)
                    acknowledged.append(r.result.toInt32());
                else if (server == &m_second && generation != restarts)
                    connected = false; // its server went away under it: connect again
                else
                    failures << r.error.message;
            }
        };
        // All four at once, whatever the cores: the restart is to come in the middle of each one's uploads.
        QThreadPool pool;
        pool.setMaxThreadCount(4);
        QList<QFuture<void>> work;
        work << QtConcurrent::run(&pool, worker, &m_first, m_folders[2], 1) << QtConcurrent::run(&pool, worker, &m_first, m_folders[3], 2)
             << QtConcurrent::run(&pool, worker, &m_second, m_folders[2], 3) << QtConcurrent::run(&pool, worker, &m_second, m_folders[3], 4);
        QTest::qWait(700);
        ++restarts;
        m_second.stop();
        const bool restarted = m_second.start();
        ++restarts;
        for (QFuture<void> &f : work)
            f.waitForFinished();
        QVERIFY2(restarted, qPrintable(m_second.errorText()));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY(acknowledged.size() >= 100);

        // Every acknowledged document has its rows; ids are unique.
        QCOMPARE(QSet<int>(acknowledged.cbegin(), acknowledged.cend()).size(), acknowledged.size());
        QSet<int> stored;
        auto docs = m_db->OpenRecordSet(QStringLiteral("SELECT Doc_id FROM Doc_Store"));
        QVERIFY(docs);
        while (docs->next())
            stored.insert(docs->value(0).toInt());
        for (int id : acknowledged)
            QVERIFY2(stored.contains(id), qPrintable(QStringLiteral("document %1 was acknowledged but is missing").arg(id)));

        // Every version row has its file in the shared storage folder.
        QSet<QString> files;
        for (QDirIterator it(m_first.storagePath(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            it.next();
            files.insert(it.fileName());
        }
        auto versions = m_db->OpenRecordSet(QStringLiteral("SELECT Doc_id, Doc_map FROM Doc_Ver"));
        QVERIFY(versions);
        QStringList missing;
        while (versions->next())
            if (!files.contains(versions->value(1).toString().trimmed()))
                missing << versions->value(0).toString();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("versions without a file: ") + missing.join(u',')));

        // The folders' counts are their documents', and every folder reaches the root.
        auto counts = m_db->OpenRecordSet(QStringLiteral(
            "SELECT F.Folder_id, F.Doc_count, (SELECT COUNT(*) FROM Doc_Store D WHERE D.Folder_id = F.Folder_id) FROM Folders F"));
        QVERIFY(counts);
        while (counts->next())
            QCOMPARE(counts->value(1).toInt(), counts->value(2).toInt());
        QHash<int, int> parent;
        auto tree = m_db->OpenRecordSet(QStringLiteral("SELECT Folder_id, Parent_id FROM Folders"));
        QVERIFY(tree);
        while (tree->next())
            parent.insert(tree->value(0).toInt(), tree->value(1).toInt());
        for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
            QSet<int> seen;
            for (int id = it.key(); id != 0; id = parent.value(id, 0)) {
                QVERIFY2(!seen.contains(id), qPrintable(QStringLiteral("folder %1 lies in a cycle").arg(it.key())));
                seen.insert(id);
            }
        }
    }

    void treatmentCodesThroughBoth_data()
    {
        QTest::addColumn<bool>("perType");
        QTest::addColumn<bool>("perDept");
        QTest::newRow("one sequence") << false << false;
        QTest::newRow("per type") << true << false;
        QTest::newRow("per department") << false << true;
    }
    // Two sessions on each server register 40 treatments each at once: every partition is
    // numbered 1..n across both servers, with 160 distinct keys.
    void treatmentCodesThroughBoth()
    {
        QFETCH(bool, perType);
        QFETCH(bool, perDept);
        using namespace TreatmentSaves;
        QVERIFY(m_first.archiveExec(QStringLiteral("Delete From Doc_TreatmentStore")));
        QVERIFY(setPartitioning(m_first, {perType, perDept}));
        const auto restore = qScopeGuard([this] { setPartitioning(m_first, {}); });
        QStringList failures;
        const QList<Saved> saved = saveConcurrently({&m_first, &m_second}, 4, 40, &failures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(saved.size(), 160);
        const QStringList problems = checkRegister(m_first, {perType, perDept}, 160);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void cleanupTestCase()
    {
        m_db.reset();
        m_second.stop();
        m_first.stop();
    }
};

QTEST_GUILESS_MAIN(TestE2EServers)
#include "tst_e2e_servers.moc"
