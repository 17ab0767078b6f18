// The folders' maintained treatment counts through the real server program, on SQLite and
// PostgreSQL: after writes by every path (the editor's saves, four sessions saving into one
// folder at once, a move and a delete through the server, statements inserting, moving and
// deleting many rows at once) each folder's count equals its rows, and the treatment browser's
// count of whole folders equals a real count. Where the user's rights or the condition ask more
// of the rows, the list is counted as before; an archive whose triggers went missing gets them
// and its counts again at the next start.
#include "appserver/codings.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "e2e/serverharness.h"
#include "e2e/treatmentsaves.h"
#include "e2e/wireclient.h"

#include <QtTest>

using namespace TreatmentSaves;

class TestE2EFolderCounts : public QObject
{
    Q_OBJECT
public:
    explicit TestE2EFolderCounts(ServerHarness::Engine engine) : m_engine(engine) {}

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ServerHarness> m_server;
    WireClient m_admin;

    // Per folder: its maintained count and its rows, from the archive itself.
    QString mismatches()
    {
        DbConfig config;
        QString error;
        if (!DbConfig::fromIni(IniFile(m_server->iniFile()), &config, &error))
            return error;
        Tx11AdoConnection db(config);
        if (!db.Open())
            return db.ErrorMessage();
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
        DbConfig config;
        QString error;
        if (!DbConfig::fromIni(IniFile(m_server->iniFile()), &config, &error))
            return -1;
        Tx11AdoConnection db(config);
        if (!db.Open())
            return -1;
        auto q = db.OpenRecordSet(QStringLiteral("SELECT COUNT(DISTINCT Treatment_id) FROM Doc_TreatmentStore WHERE ") + condition);
        return q && q->next() ? q->value(0).toLongLong() : -1;
    }

    // The treatment browser's count for the condition, as its status bar asks for it.
    int listCount(WireClient &client, const QString &condition)
    {
        if (!client.boolean(QStringLiteral("TdocAdmin.SetProviderParams"),
                            {Value::string(QStringLiteral("TreatmentList")), Value::string(condition)}))
            return -1;
        const CallResult opened = client.call(QStringLiteral("TdocAdmin.Provider_OpenPaged"),
                                              {Value::string(QStringLiteral("TreatmentList")), Value::string(QString()), Value(), Value()});
        if (!opened.ok())
            return -1;
        const CallResult counted = client.call(QStringLiteral("TdocAdmin.Provider_RecordCount"), {opened.out(2)});
        client.call(QStringLiteral("TdocAdmin.Provider_ClosePaged"), {opened.out(2)});
        return counted.ok() ? counted.result.toInt32() : -1;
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

    bool dropTriggers()
    {
        for (const char *name : {"Folder_Treatments_Added", "Folder_Treatments_Removed", "Folder_Treatments_Moved"})
            if (!m_server->archiveExec(m_engine == ServerHarness::SQLite
                                           ? QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(name))
                                           : QStringLiteral("DROP TRIGGER %1 ON Doc_TreatmentStore").arg(QLatin1String(name))))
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

    // The browser's count comes from the kept counts only where they are the list's rows.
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
        // Triggers gone (a table made again by an upgrade loses them): the next start makes them
        // and the counts again, rows written meanwhile included.
        QVERIFY(dropTriggers());
        QVERIFY(m_server->archiveExec(QStringLiteral(
            "INSERT INTO Doc_TreatmentStore (Treatment_id, Treatment_id_, Dept_id, Emp_id, Treat_type_Id, Folder_id) "
            "VALUES (950001, 950001, 0, 0, 1, 2)")));
        m_admin.disconnectFromServer();
        m_server->stop();
        m_server->setCreateArchive(false);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        QString error;
        QVERIFY2(m_server->connectClient(m_admin, false, &error), qPrintable(error));
        checkCounts();
        QVERIFY(m_server->archiveExec(QStringLiteral("DELETE FROM Doc_TreatmentStore WHERE Treatment_id = 950001")));
        checkCounts();
    }
};

ENGINES_TEST_MAIN(TestE2EFolderCounts, QCoreApplication)
#include "tst_e2e_foldercounts.moc"
