// The folders' maintained treatment and document counts through the real server program, on
// SQLite and PostgreSQL: after writes by every path (the editor's saves, four sessions saving
// into one folder at once, uploads, check-ins, moves and deletes through the server, statements
// inserting, moving and deleting many rows at once, versions and users written alone) each
// folder's count equals its rows, and the lists' counts of whole folders equal a real count.
// Where the user's rights or the condition ask more of the rows, the list is counted as
// before; an archive whose triggers went missing gets them and its counts again at the next
// start. On PostgreSQL two writers whose connections share a slot never deadlock over the counts.
#include "appserver/codings.h"
#include "db/dbconfig.h"
#include "db/foldercounts.h"
#include "db/tx11adoconnection.h"
#include "e2e/serverharness.h"
#include "e2e/treatmentsaves.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "support/testtime.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace TreatmentSaves;

namespace {

// One PostgreSQL connection of the archive on a thread of its own (Qt Sql connections belong
// to their thread), so that a statement waiting for a lock leaves the test free to go on.
class ConnectionThread
{
public:
    struct Result
    {
        QString error; // empty when the statement ran
        QVariant value; // its first row's first column
    };

    explicit ConnectionThread(const DbConfig &config) : m_thread([this, config] { loop(config); }) {}
    ~ConnectionThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    std::future<Result> run(const QString &sql)
    {
        std::promise<Result> promise;
        std::future<Result> result = promise.get_future();
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back({sql, std::move(promise)});
        }
        m_wake.notify_one();
        return result;
    }

    Result runNow(const QString &sql) { return run(sql).get(); }

private:
    struct Job
    {
        QString sql;
        std::promise<Result> promise;
    };

    void loop(const DbConfig &config)
    {
        const QString name = QStringLiteral("slot-writer-%1").arg(quintptr(this));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(config.host);
            db.setPort(config.port);
            db.setDatabaseName(config.database);
            db.setUserName(config.user);
            db.setPassword(config.password);
            const bool open = db.open();
            if (open)
                QSqlQuery(db).exec(QStringLiteral("SET search_path = tarvane, public"));
            for (;;) {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    break;
                Job job = std::move(m_jobs.front());
                m_jobs.pop_front();
                lock.unlock();
                Result result;
                QSqlQuery q(db);
                if (!open)
                    result.error = db.lastError().text();
                else if (!q.exec(job.sql))
                    result.error = q.lastError().text();
                else if (q.next())
                    result.value = q.value(0);
                job.promise.set_value(result);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

class TestE2EFolderCounts : public QObject
{
    Q_OBJECT
public:
    explicit TestE2EFolderCounts(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ServerHarness> m_server;
    WireClient m_admin;
    QList<int> m_folders; // of the documents: the first folder and two made by the test

    // The test server's archive on a connection of the test's own; null with *error on failure.
    std::unique_ptr<Tx11AdoConnection> openArchive(QString *error) const
    {
        DbConfig config;
        if (!DbConfig::fromIni(IniFile(m_server->iniFile()), &config, error))
            return nullptr;
        auto db = std::make_unique<Tx11AdoConnection>(config);
        if (!db->Open()) {
            *error = db->ErrorMessage();
            return nullptr;
        }
        return db;
    }

    // Per folder: its maintained count and its rows, from the archive itself.
    QString mismatches()
    {
        QString error;
        const std::unique_ptr<Tx11AdoConnection> archive = openArchive(&error);
        if (!archive)
            return error;
        Tx11AdoConnection &db = *archive;
        QMap<qint64, qint64> kept, real;
        for (const auto &[sql, into] :
             {std::pair{QStringLiteral("SELECT Folder_id, SUM(Row_count) FROM Folder_Treatments GROUP BY Folder_id"), &kept},
              std::pair{QStringLiteral("SELECT Folder_id, COUNT(*) FROM Doc_TreatmentStore WHERE Folder_id IS NOT NULL "
                                       "GROUP BY Folder_id"),
                        &real}}) {
            auto q = db.OpenRecordSet(sql);
            if (!q)
                return db.ErrorMessage();
            while (q->next())
                if (q->value(1).toLongLong() != 0)
                    into->insert(q->value(0).toLongLong(), q->value(1).toLongLong());
        }
        if (kept == real)
            return {};
        QStringList out;
        for (auto it = real.cbegin(); it != real.cend(); ++it)
            out << QStringLiteral("folder %1: %2 rows, kept %3").arg(it.key()).arg(it.value()).arg(kept.value(it.key()));
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            if (!real.contains(it.key()))
                out << QStringLiteral("folder %1: no rows, kept %2").arg(it.key()).arg(it.value());
        return out.join(u'\n');
    }

    qint64 realCount(const QString &condition)
    {
        QString error;
        const std::unique_ptr<Tx11AdoConnection> archive = openArchive(&error);
        if (!archive)
            return -1;
        Tx11AdoConnection &db = *archive;
        auto q = db.OpenRecordSet(QStringLiteral("SELECT COUNT(DISTINCT Treatment_id) FROM Doc_TreatmentStore WHERE ") + condition);
        return q && q->next() ? q->value(0).toLongLong() : -1;
    }

    // A paged list's count as a status bar asks for it: its values set, opened, counted, closed.
    static int providerCount(WireClient &client, const QString &provider, const QString &values)
    {
        if (!client.boolean(QStringLiteral("TdocAdmin.SetProviderParams"), {Value::string(provider), Value::string(values)}))
            return -1;
        const CallResult opened = client.call(QStringLiteral("TdocAdmin.Provider_OpenPaged"),
                                              {Value::string(provider), Value::string(QString()), Value(), Value()});
        if (!opened.ok())
            return -1;
        const CallResult counted = client.call(QStringLiteral("TdocAdmin.Provider_RecordCount"), {opened.out(2)});
        client.call(QStringLiteral("TdocAdmin.Provider_ClosePaged"), {opened.out(2)});
        return counted.ok() ? counted.result.toInt32() : -1;
    }

    // The treatment browser's count for the condition.
    static int listCount(WireClient &client, const QString &condition)
    {
        return providerCount(client, QStringLiteral("TreatmentList"), condition);
    }

    // Every folder's count kept, and the browser's counts of whole folders equal to the rows.
    void checkCounts()
    {
        const QString problems = mismatches();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        for (const QString &folders : {QStringLiteral("= 1"), QStringLiteral("= 2"), QStringLiteral("IN (1, 2, 3)"),
                                       QStringLiteral(">= 2")})
            QCOMPARE(listCount(m_admin, QStringLiteral(" (Doc_TreatmentStore.Folder_id %1) ").arg(folders)),
                     realCount(QStringLiteral("Folder_id ") + folders));
    }

    // Per folder: the documents' kept counts and the rows they count (each document with its
    // current version and that version's user; in its own folder, or in another).
    QString documentMismatches()
    {
        QString error;
        const std::unique_ptr<Tx11AdoConnection> archive = openArchive(&error);
        if (!archive)
            return error;
        Tx11AdoConnection &db = *archive;
        QMap<qint64, QPair<qint64, qint64>> kept, real;
        for (const auto &[sql, into] :
             {std::pair{QStringLiteral("SELECT Folder_id, SUM(Row_count), SUM(Other_count) FROM Folder_Documents GROUP BY Folder_id"),
                        &kept},
              std::pair{QStringLiteral("SELECT D.Folder_id, SUM(CASE WHEN V.Folder_ID = D.Folder_id THEN 1 ELSE 0 END), "
                                       "SUM(CASE WHEN V.Folder_ID = D.Folder_id THEN 0 ELSE 1 END) FROM Doc_Store D JOIN Doc_Ver V "
                                       "ON V.Doc_id = D.Doc_id AND V.Doc_ver = D.Doc_ver JOIN secUsers U ON U.User_id = V.User_id "
                                       "GROUP BY D.Folder_id"),
                        &real}}) {
            auto q = db.OpenRecordSet(sql);
            if (!q)
                return db.ErrorMessage();
            while (q->next())
                if (q->value(1).toLongLong() != 0 || q->value(2).toLongLong() != 0)
                    into->insert(q->value(0).toLongLong(), {q->value(1).toLongLong(), q->value(2).toLongLong()});
        }
        if (kept == real)
            return {};
        QStringList out;
        for (const qint64 folder : QSet<qint64>(kept.keyBegin(), kept.keyEnd()) + QSet<qint64>(real.keyBegin(), real.keyEnd()))
            if (kept.value(folder) != real.value(folder))
                out << QStringLiteral("folder %1: rows %2/%3, kept %4/%5")
                           .arg(folder)
                           .arg(real.value(folder).first)
                           .arg(real.value(folder).second)
                           .arg(kept.value(folder).first)
                           .arg(kept.value(folder).second);
        return out.join(u'\n');
    }

    // The archive window's count of a document list (DocList, or DocList1 with a custom column)
    // for the condition.
    int documentCount(const QString &provider, const QString &condition)
    {
        const QString values = provider == QLatin1String("DocList1")
                                   ? QStringLiteral("0 as Extra;select 0 as Doc_id;") + condition
                                   : condition;
        return providerCount(m_admin, provider, values);
    }

    // The kept counts equal their rows, and both lists' counts of whole folders equal the
    // lists counted as before (a condition that tests more than the folder).
    void checkDocumentCounts()
    {
        QCOMPARE(m_folders.size(), 3);
        const QString problems = documentMismatches();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        for (const QString &provider : {QStringLiteral("DocList"), QStringLiteral("DocList1")})
            for (const QString &folders : {QStringLiteral("= %1").arg(m_folders[0]), QStringLiteral("= %1").arg(m_folders[1]),
                                           QStringLiteral("IN (%1, %2, %3)").arg(m_folders[0]).arg(m_folders[1]).arg(m_folders[2]),
                                           QStringLiteral(">= 1")}) {
                const QString condition = QStringLiteral(" (Doc_Store.Folder_id %1) ").arg(folders);
                const int asBefore = documentCount(provider, condition + QStringLiteral("and (Doc_Store.Doc_id > 0)"));
                QVERIFY(asBefore >= 0);
                QCOMPARE(documentCount(provider, condition), asBefore);
            }
    }

    int upload(int folder, const QByteArray &plain)
    {
        return m_admin.integer(QStringLiteral("DocAddNew"),
                               {Value::string(QStringLiteral("doc.txt")), Value::string(QStringLiteral("C:/e2e/")),
                                Value::currency(Currency{}), Value::int32(folder), Value::int32(qint32(plain.size())),
                                Value::int32(plainCrc(plain)), Value::int32(0), Value::stream(packedStream(plain)),
                                Value::callback([](const QJsonValue &) {})});
    }

    bool dropTriggers()
    {
        const DbEngine engine = m_engine == ServerHarness::SQLite ? DbEngine::SQLite : DbEngine::PostgreSQL;
        for (const QString &sql : FolderCounts::treatmentsKept(engine).dropSql(engine) + FolderCounts::documentsKept(engine).dropSql(engine))
            if (!m_server->archiveExec(sql))
                return false;
        return true;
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
    }

    void cleanupTestCase()
    {
        m_admin.disconnectFromServer();
        m_server.reset();
    }

    void countsFollowEveryWrite()
    {
        // Many rows in one statement, over three folders and none.
        QVERIFY(m_server->archiveExec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
            "INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, Folder_id) "
            "SELECT i + 900000, i + 900000, 0, 0, 1, CASE WHEN i % 4 = 0 THEN NULL ELSE i % 4 END FROM n")));
        checkCounts();
        // The editor's saves (folder 1), one at a time and from four sessions at once.
        for (int i = 0; i < 3; ++i) {
            const Saved s = save(m_admin, 1, 1);
            QVERIFY2(s.key > 0, qPrintable(s.error));
        }
        QStringList failures;
        const QList<Saved> saved = saveConcurrently({m_server.get()}, 4, 10, &failures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QCOMPARE(saved.size(), 40);
        checkCounts();
        // A move and a delete through the server.
        QVERIFY2(m_admin.boolean(QStringLiteral("TdocAdmin.TreatmentMove"),
                                 {Value::currency(Currency::fromWhole(saved[0].key)), Value::int32(1), Value::int32(2), Value::int32(0)}),
                 qPrintable(m_admin.errorMessage()));
        QVERIFY2(m_admin.boolean(QStringLiteral("TdocAdmin.TreatmentDelete"),
                                 {Value::currency(Currency::fromWhole(saved[1].key)), Value::int32(0)}),
                 qPrintable(m_admin.errorMessage()));
        checkCounts();
        // Statements moving and deleting many rows, a row leaving every folder and one
        // coming back, and a change that moves nothing.
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 3 WHERE Folder_id = 1 "
                                                     "AND Treatment_id BETWEEN 900001 AND 900300")));
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = NULL WHERE Treatment_id = 900002")));
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 2 WHERE Treatment_id = 900004")));
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_TreatmentStore SET Folder_id = 2 WHERE Treatment_id = 900008")));
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_TreatmentStore SET Treatment_Name = 'renamed', Folder_id = Folder_id")));
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM Doc_TreatmentStore WHERE Folder_id = 3")));
        checkCounts();
    }

    void documentCountsFollowEveryWrite()
    {
        m_folders = {1};
        for (const char *name : {"two", "three"}) {
            m_folders << m_admin.integer(QStringLiteral("FolderAdd"), {Value::int32(1), Value::string(QLatin1String(name)),
                                                                        Value::string(QString()), Value::int32(0)});
            QVERIFY2(m_folders.back() > 1, qPrintable(m_admin.errorMessage()));
        }
        checkDocumentCounts();
        // Uploads through the server into three folders.
        QList<int> docs;
        for (int folder : {m_folders[0], m_folders[0], m_folders[0], m_folders[1], m_folders[1], m_folders[2]}) {
            const int doc = upload(folder, QByteArray("content of a document in folder ") + QByteArray::number(folder));
            QVERIFY2(doc > 0, qPrintable(m_admin.errorMessage()));
            docs << doc;
        }
        checkDocumentCounts();
        QCOMPARE(documentCount(QStringLiteral("DocList"), QStringLiteral(" (Doc_Store.Folder_id = 1) ")), 3);
        const QString one = QString::number(m_folders[0]), two = QString::number(m_folders[1]), three = QString::number(m_folders[2]);
        // A new version (checked out, then in), a move and a delete through the server.
        const CallResult out = m_admin.call(QStringLiteral("DocCopyOut"), {Value::int32(1), Value::int32(docs[0]), Value::int32(0),
                                                                           Value::string(QStringLiteral("C:/e2e/out/")), Value()});
        QVERIFY2(out.ok(), qPrintable(out.error.message));
        const QByteArray second("the second version");
        QVERIFY2(m_admin.boolean(QStringLiteral("DocCheckIn"),
                                 {Value::currency(Currency{}), Value::int32(1), Value::int32(docs[0]), Value::int32(plainCrc(second)),
                                  Value::int32(qint32(second.size())), Value::int32(0), Value::stream(packedStream(second)),
                                  Value::string(QStringLiteral("second")), Value::callback([](const QJsonValue &) {})}),
                 qPrintable(m_admin.errorMessage()));
        QVERIFY2(m_admin.boolean(QStringLiteral("DocMove"), {Value::int32(docs[1]), Value::int32(m_folders[0]), Value::int32(m_folders[1]), Value::int32(0)}),
                 qPrintable(m_admin.errorMessage()));
        QVERIFY2(m_admin.boolean(QStringLiteral("DocDelete"), {Value::int32(docs[3]), Value::int32(m_folders[1]), Value::int32(0)}),
                 qPrintable(m_admin.errorMessage()));
        checkDocumentCounts();
        // Rows written alone: a document without its version row, then its version by a user
        // who does not exist, the user made, a version in another folder, the document's
        // current version changed, the user deleted, and many rows in one statement.
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Doc_Store (Doc_id, Doc_name, Folder_id, Doc_ver, User_id) "
                                                     "VALUES (900001, 'alone', %1, 1, 0)").arg(three)));
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id) VALUES (%1, 900001, 1, 9001)").arg(three)));
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO secUsers (User_id, User_name) VALUES (9001, 'counted user')")));
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id) VALUES (%1, 900001, 2, 9001)").arg(one)));
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_Store SET Doc_ver = 2 WHERE Doc_id = 900001")));
        checkDocumentCounts(); // a version in another folder: DocList leaves it out, DocList1 counts it as before
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_Ver SET Folder_ID = %1 WHERE Doc_id = 900001 AND Doc_ver = 2").arg(three)));
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE secUsers SET User_id = 9002 WHERE User_id = 9001")));
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM secUsers WHERE User_id = 9002")));
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_Store SET Folder_id = %1 WHERE Folder_id = %2").arg(two, one)));
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_Ver SET Folder_ID = %1 WHERE Folder_ID = %2").arg(two, one)));
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Doc_Store SET Doc_name = 'renamed', Folder_id = Folder_id")));
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM Doc_Ver WHERE Folder_ID = %1").arg(three)));
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM Doc_Store")));
        checkDocumentCounts();
        QCOMPARE(documentCount(QStringLiteral("DocList"), QStringLiteral(" (Doc_Store.Folder_id >= 1) ")), 0);
    }

    // The browser's count comes from the kept counts only where they are the list's rows.
    void sameSlotWritersNeverDeadlock()
    {
        // Two transactions of connections whose backends share pid % 64 (the slot each used to
        // add to), interleaved as an upload into one folder and a delete in it meet there: the
        // upload adds its document (the documents' count of the slot) and then its version
        // (the folder's count), the delete takes its versions (the folder's count) and then its
        // document (the documents' count). Adding to one slot row each, they waited on each
        // other until the database broke one off as a deadlock. A second upload, into the other
        // folder, runs beside them.
        if (m_engine != ServerHarness::PostgreSQL)
            QSKIP("SQLite writes one transaction at a time");
        DbConfig config;
        QString error;
        QVERIFY2(DbConfig::fromIni(IniFile(m_server->iniFile()), &config, &error), qPrintable(error));
        const int other = m_admin.integer(QStringLiteral("FolderAdd"), {Value::int32(1), Value::string(QStringLiteral("slots")),
                                                                         Value::string(QString()), Value::int32(0)});
        QVERIFY2(other > 1, qPrintable(m_admin.errorMessage()));
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Doc_Store (Doc_id, Doc_name, Folder_id, Doc_ver, User_id) "
                                                     "VALUES (970001, 'to delete', 1, 1, 1)")));
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id) VALUES (1, 970001, 1, 1)")));

        // Connections until two backends share a slot (among 65 two always do), and a third of
        // another slot.
        std::vector<std::unique_ptr<ConnectionThread>> connections;
        QMap<int, int> bySlot; // pid % 64 -> index in connections
        std::unique_ptr<ConnectionThread> uploader, deleter, besides;
        int shared = -1;
        while (!besides && connections.size() < 70) {
            connections.push_back(std::make_unique<ConnectionThread>(config));
            const ConnectionThread::Result pid = connections.back()->runNow(QStringLiteral("SELECT pg_backend_pid()"));
            QVERIFY2(pid.error.isEmpty(), qPrintable(pid.error));
            const int slot = pid.value.toInt() % FolderCounts::Slots;
            if (!uploader && bySlot.contains(slot)) {
                uploader = std::move(connections[size_t(bySlot.value(slot))]);
                deleter = std::move(connections.back());
                shared = slot;
            }
            bySlot.insert(slot, int(connections.size()) - 1);
            for (auto it = bySlot.cbegin(); uploader && !besides && it != bySlot.cend(); ++it)
                if (it.key() != shared && connections[size_t(it.value())])
                    besides = std::move(connections[size_t(it.value())]);
        }
        QVERIFY(uploader && deleter && besides);
        connections.clear();
        ConnectionThread &beside = *besides;

        const auto ran = [](std::future<ConnectionThread::Result> &f) {
            if (f.wait_for(std::chrono::milliseconds(scaledMs(60000))) != std::future_status::ready)
                return QStringLiteral("no answer within a minute");
            return f.get().error;
        };
        for (ConnectionThread *c : {uploader.get(), deleter.get(), &beside})
            QVERIFY(c->runNow(QStringLiteral("BEGIN")).error.isEmpty());
        const QString add = QStringLiteral("INSERT INTO doc_store (doc_id, doc_name, folder_id, doc_ver, user_id) VALUES (%1, 'upload', %2, 0, 1)");
        const QString addVersion = QStringLiteral("INSERT INTO doc_ver (folder_id, doc_id, doc_ver, user_id) VALUES (%2, %1, 0, 1)");
        QCOMPARE(uploader->runNow(add.arg(970002).arg(1)).error, QString());
        QCOMPARE(beside.runNow(add.arg(970003).arg(other)).error, QString());
        QCOMPARE(deleter->runNow(QStringLiteral("DELETE FROM doc_ver WHERE doc_id = 970001")).error, QString());
        std::future<ConnectionThread::Result> version = uploader->run(addVersion.arg(970002).arg(1));
        std::future<ConnectionThread::Result> besideVersion = beside.run(addVersion.arg(970003).arg(other));
        QTest::qWait(scaledMs(300)); // the version's count waits, if it waits, before the delete goes on
        std::future<ConnectionThread::Result> removed = deleter->run(QStringLiteral("DELETE FROM doc_store WHERE doc_id = 970001"));
        QCOMPARE(ran(version), QString());
        QCOMPARE(ran(besideVersion), QString());
        QCOMPARE(ran(removed), QString());
        for (ConnectionThread *c : {uploader.get(), deleter.get(), &beside})
            QCOMPARE(c->runNow(QStringLiteral("COMMIT")).error, QString());
        const QString problems = documentMismatches();
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM Doc_Ver WHERE Doc_id IN (970002, 970003)")));
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM Doc_Store WHERE Doc_id IN (970002, 970003)")));
    }

    void keptCountsServeWholeFoldersOnly()
    {
        const qint64 folderOne = realCount(QStringLiteral("Folder_id = 1"));
        QVERIFY(folderOne > 0);
        // A count kept wrong shows in a list of whole folders (so that is where it is read)...
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Folder_Treatments (Folder_id, Slot, Row_count) "
                                                     "VALUES (1, 99, 1000)")));
        QCOMPARE(listCount(m_admin, QStringLiteral(" (Doc_TreatmentStore.Folder_id = 1) ")), folderOne + 1000);
        // ...and not where the condition tests more than the folder.
        QCOMPARE(listCount(m_admin, QStringLiteral(" (Doc_TreatmentStore.Folder_id = 1) and (Doc_TreatmentStore.Treatment_id > 0) ")),
                 folderOne);
        QCOMPARE(listCount(m_admin, QStringLiteral(" (Doc_TreatmentStore.Folder_id = 1 or Doc_TreatmentStore.Folder_id = 1) ")),
                 folderOne);
        // The same for the documents; and a version in another folder kept makes DocList1 count
        // its rows (none here) as before.
        const int docsOne = documentCount(QStringLiteral("DocList"), QStringLiteral(" (Doc_Store.Folder_id = 1) and (Doc_Store.Doc_id > 0) "));
        QVERIFY(docsOne >= 0);
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Folder_Documents (Folder_id, Slot, Row_count, Other_count) "
                                                     "VALUES (1, 99, 1000, 0)")));
        QCOMPARE(documentCount(QStringLiteral("DocList"), QStringLiteral(" (Doc_Store.Folder_id = 1) ")), docsOne + 1000);
        QCOMPARE(documentCount(QStringLiteral("DocList1"), QStringLiteral(" (Doc_Store.Folder_id = 1) ")), docsOne + 1000);
        QCOMPARE(documentCount(QStringLiteral("DocList1"), QStringLiteral(" (Doc_Store.Folder_id = 1) and (Doc_Store.Doc_id > 0) ")), docsOne);
        QVERIFY(m_server->archiveExec(QStringLiteral("UPDATE Folder_Documents SET Other_count = 1 WHERE Slot = 99")));
        QCOMPARE(documentCount(QStringLiteral("DocList"), QStringLiteral(" (Doc_Store.Folder_id = 1) ")), docsOne + 1000);
        QCOMPARE(documentCount(QStringLiteral("DocList1"), QStringLiteral(" (Doc_Store.Folder_id = 1) ")), docsOne);
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM Folder_Documents WHERE Slot = 99")));
        // Triggers gone (a table made again by an upgrade loses them): the next start makes them
        // and the counts again, rows written meanwhile included.
        QVERIFY(dropTriggers());
        QVERIFY(m_server->archiveExec(QStringLiteral(
            "INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, Folder_id) "
            "VALUES (950001, 950001, 0, 0, 1, 2)")));
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Doc_Store (Doc_id, Doc_name, Folder_id, Doc_ver, User_id) "
                                                     "VALUES (950001, 'meanwhile', 1, 1, 0)")));
        QVERIFY(m_server->archiveExec(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id) VALUES (1, 950001, 1, 1)")));
        m_admin.disconnectFromServer();
        m_server->stop();
        m_server->setCreateArchive(false);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QString error;
        QVERIFY2(m_server->connectClient(m_admin, false, &error), qPrintable(error));
        checkCounts();
        checkDocumentCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM Doc_TreatmentStore WHERE Treatment_id = 950001")));
        checkCounts();
    }
};

ENGINES_TEST_MAIN(TestE2EFolderCounts, QCoreApplication)
#include "tst_e2e_foldercounts.moc"
