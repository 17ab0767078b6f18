// Rights from users, groups and permission rows, the upkeep of the rows, the permission text
// and the credential store, on a real archive (SQLite, and PostgreSQL with TARVANE_TEST_PG).
#include "core/commontypes.h"
#include "core/scrambler.h"
#include "db/archivedatabase.h"
#include "db/tx11adoconnection.h"
#include "server/security/accountops.h"
#include "server/security/credentialstore.h"
#include "server/security/folderdocsecurity.h"
#include "server/security/permissiontext.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The flags of a result as their masks: features, folder, document, treatment.
QList<int> masksOf(const TzSecUserInfo &info)
{
    int f = 0, fo = 0, d = 0, t = 0;
    GetUserFullPremMainValues(info, f, fo, d, t);
    return {f, fo, d, t};
}

} // namespace

class TestPermissions : public QObject
{
    Q_OBJECT

private slots:
    void masksAndText();
    void effectiveRights_data();
    void effectiveRights();
    void rowUpkeep_data() { engines(); }
    void rowUpkeep();
    void deletionChecks_data() { engines(); }
    void deletionChecks();
    void credentials_data() { engines(); }
    void credentials();
    void cleanup();

private:
    void engines();
    bool makeArchive(bool postgres);
    bool run(const QString &sql) { return m_conn->execBound(sql, {}); }
    int count(const QString &sql) { return m_conn->DCount(QStringLiteral("SecFolderDoc"), sql); }

    std::unique_ptr<QTemporaryDir> m_dir;
    DbConfig m_config;
    std::unique_ptr<Tx11AdoConnection> m_conn;
    bool m_have = false;
};

void TestPermissions::engines()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    if (!qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
        QTest::newRow("PostgreSQL") << true;
}

bool TestPermissions::makeArchive(bool postgres)
{
    static int serial = 0;
    m_dir = std::make_unique<QTemporaryDir>();
    m_config = DbConfig();
    if (postgres) {
        const QString hostPort = qEnvironmentVariable("TARVANE_TEST_PG");
        m_config.engine = DbEngine::PostgreSQL;
        m_config.host = hostPort.section(u':', 0, 0);
        m_config.port = hostPort.section(u':', 1, 1).toInt();
        m_config.user = QStringLiteral("postgres");
        m_config.database = QStringLiteral("perm%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    } else {
        m_config.database = m_dir->filePath(QStringLiteral("perm.db"));
    }
    QString error;
    if (!ArchiveDatabase::create(m_config, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    m_have = true;
    m_conn = std::make_unique<Tx11AdoConnection>(m_config);
    // Group 3 and its users 4 and 5; user 8 of group 1 has no rights of his own.
    return m_conn->Open()
        && run(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Folder_perm, Doc_perm, Treat_perm) VALUES "
                              "(1, 0, 'Admins', 63, 4095, 4095, 4095), (3, 0, 'Staff', 0, 31, 255, 255), "
                              "(4, 3, 'clerk', 0, 4095, 4095, 4095), (5, 3, 'typist', 0, 4095, 4095, 4095), "
                              "(8, 1, 'nobody', 0, 0, 0, 0)"));
}

void TestPermissions::cleanup()
{
    if (m_conn)
        m_conn->Close();
    m_conn.reset();
    if (m_have) {
        QString e;
        ArchiveDatabase::drop(m_config, &e);
        m_have = false;
    }
}

void TestPermissions::masksAndText()
{
    TzSecUserInfo r;
    GetUserFullPremRecValues(4095, 4095, 4095, 4095, r);
    QCOMPARE(masksOf(r), (QList<int>{63, 31, 255, 255}));
    GetUserFullPremRecValues(0, 0, 256, 1, r);   // bit 8 is no document flag
    QCOMPARE(masksOf(r), (QList<int>{0, 0, 0, 1}));
    QVERIFY(r.secTreat.CanAdd && !r.secDoc.CanAdd);

    TzSecUserInfo u;
    u.User_id = 12;
    u.User_name = QStringLiteral("سارة");
    u.Parent_ID = 3;
    GetUserFullPremRecValues(36, 1, 64, 128, u);
    const QString text = UserPermRecToString(u);
    QCOMPARE(text.count(u'|'), 29);
    QCOMPARE(text.section(u'|', 0, 5), QStringLiteral("12|سارة|3|FALSE|FALSE|TRUE"));
    const TzSecUserInfo back = UserPermStringToRec(text);
    QCOMPARE(back.User_id, 12);
    QCOMPARE(back.User_name, u.User_name);
    QCOMPARE(back.Parent_ID, 3);
    QCOMPARE(masksOf(back), (QList<int>{36, 1, 64, 128}));
    // Missing fields stay empty; flags read in any letter case.
    const TzSecUserInfo partial = UserPermStringToRec(QStringLiteral("7|x|0|true"));
    QCOMPARE(masksOf(partial), (QList<int>{1, 0, 0, 0}));
    QCOMPARE(UserPermStringToRec(QString()).User_id, 0);
}

void TestPermissions::effectiveRights_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("rows");   // statements run before asking
    QTest::addColumn<int>("user");
    QTest::addColumn<int>("doc");
    QTest::addColumn<int>("treatment");
    QTest::addColumn<QList<int>>("masks"); // folder, document, treatment

    const QList<bool> engines = qEnvironmentVariableIsEmpty("TARVANE_TEST_PG") ? QList<bool>{false} : QList<bool>{false, true};
    for (bool pg : engines) {
        const char *e = pg ? "PostgreSQL" : "SQLite";
        auto row = [&](const char *name) { return &QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(e), QLatin1String(name)))); };
        *row("no rows: the user's own masks") << pg << QString() << 4 << 0 << 0 << QList<int>{31, 255, 255};
        *row("folder row with 0 and 0: own masks instead") << pg
            << "INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm, Treat_Perm) VALUES (4, 50, 0, 0, 0, 3)"
            << 4 << 0 << 0 << QList<int>{31, 255, 255};
        *row("all masks 0: no rights") << pg << QString() << 8 << 0 << 0 << QList<int>{0, 0, 0};
        *row("no account at all: no rights") << pg << QString() << 99 << 0 << 0 << QList<int>{0, 0, 0};
        *row("document without own row: the folder row") << pg
            << "INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm, Treat_Perm) VALUES (4, 50, 0, 0, 1, 0)"
            << 4 << 7 << 0 << QList<int>{0, 1, 0};
        *row("document with own row") << pg
            << "INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm, Treat_Perm) VALUES "
               "(4, 50, 0, 1, 1, 0), (4, 50, 7, 2, 64, 0)"
            << 4 << 7 << 0 << QList<int>{2, 64, 0};
        *row("user without rows: the group's row") << pg
            << "INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm, Treat_Perm) VALUES (3, 50, 0, 4, 8, 16)"
            << 5 << 0 << 0 << QList<int>{4, 8, 16};
        *row("treatment only from a row carrying it") << pg
            << "INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, Treat_Perm) VALUES "
               "(4, 50, 0, 0, 1, 1, 1), (4, 50, 9, 77, 2, 2, 128)"
            << 4 << 9 << 77 << QList<int>{2, 2, 128};
        *row("treatment without its row: own masks") << pg
            << "INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, Treat_Perm) VALUES "
               "(4, 50, 0, 0, 1, 1, 1)"
            << 4 << 0 << 78 << QList<int>{31, 255, 255};
    }
}

void TestPermissions::effectiveRights()
{
    QFETCH(bool, postgres);
    QFETCH(QString, rows);
    QFETCH(int, user);
    QFETCH(int, doc);
    QFETCH(int, treatment);
    QFETCH(QList<int>, masks);
    QVERIFY(makeArchive(postgres));
    // The user's own masks, for the cases that fall back to them.
    QVERIFY(run(QStringLiteral("UPDATE secUsers SET Folder_perm = 31, Doc_perm = 255, Treat_perm = 255 WHERE User_id = 4")));
    if (!rows.isEmpty())
        QVERIFY2(run(rows), qPrintable(m_conn->ErrorMessage()));
    TFolderDocSecurity security([this]() -> Tx11AdoConnection & { return *m_conn; });
    const TzSecUserInfo info = security.GetEffectivePermissions(user, 50, doc, treatment);
    QCOMPARE(masksOf(info).mid(1), masks);
    QCOMPARE(masksOf(info).first(), 0); // administration flags are not part of the answer
    const PermissionMasks m = security.effectiveMasks(user, 50, doc, treatment);
    QCOMPARE((QList<int>{m.folder, m.doc, m.treat}), masks);
    QCOMPARE(masksOf(doc || treatment ? security.getUserDocPerm(user, 50, doc, treatment) : security.getUserFolderPerm(user, 50)).mid(1), masks);
}

void TestPermissions::rowUpkeep()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    TFolderDocSecurity s([this]() -> Tx11AdoConnection & { return *m_conn; });

    // A folder row from the user's own masks, then a document row copied from it.
    QVERIFY(run(QStringLiteral("UPDATE secUsers SET Folder_perm = 3, Doc_perm = 5, Treat_perm = 7 WHERE User_id = 4")));
    QVERIFY(s.InitializeDocPermissions(4, 3, 7));
    QCOMPARE(count(QStringLiteral("User_id = 4 AND Folder_ID = 3 AND Doc_ID = 0 AND Folder_perm = 3 AND Doc_perm = 5 AND Treat_Perm = 7")), 1);
    QCOMPARE(count(QStringLiteral("User_id = 4 AND Folder_ID = 3 AND Doc_ID = 7 AND Folder_perm = 3 AND Doc_perm = 5 AND Treat_Perm = 4095")), 1);
    QVERIFY(s.InitializeFolderPermissions(4, 3)); // present already: nothing added
    QCOMPARE(count(QStringLiteral("User_id = 4")), 2);

    // The permission text of a row, with the user's name.
    QCOMPARE(s.GetFolderDocPermissionsText(4, 3, 7, 0).section(u'|', 0, 2), QStringLiteral("4|clerk|0"));
    QCOMPARE(s.GetFolderDocPermissionsText(4, 3, 8, 0), QString());

    // Deleting document 7's rows touches every user's document rows and no folder row.
    QVERIFY(run(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) VALUES (5, 3, 7), (5, 3, 0)")));
    QVERIFY(s.DeleteDocPermissions(0, 3, 7, 0));
    QCOMPARE(count(QStringLiteral("Doc_ID = 7")), 0);
    QCOMPARE(count(QStringLiteral("Folder_ID = 3 AND Doc_ID = 0")), 2);

    // Copying rights leaves the destination's treatment masks alone.
    QVERIFY(run(QStringLiteral("UPDATE SecFolderDoc SET Folder_perm = 1, Doc_perm = 2, Treat_Perm = 3 WHERE User_id = 5")));
    QVERIFY(s.CopyUserPermissions(5, 4));
    QCOMPARE(count(QStringLiteral("User_id = 4 AND Folder_ID = 3 AND Folder_perm = 1 AND Doc_perm = 2 AND Treat_Perm = 7")), 1);

    // A new member takes the group's rows he does not have yet; his own stay.
    QVERIFY(run(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Folder_perm, Doc_perm) VALUES (3, 3, 0, 9, 9), (3, 4, 0, 10, 10)")));
    QVERIFY(s.CopyGroupPermissionsToUser(4));
    QCOMPARE(count(QStringLiteral("User_id = 4 AND Folder_ID = 3 AND Folder_perm = 1")), 1);
    QCOMPARE(count(QStringLiteral("User_id = 4 AND Folder_ID = 4 AND Folder_perm = 10")), 1);

    // The group's masks over all its members' rows.
    QVERIFY(s.UpdateChildrenFolderDocPermissions(3));
    QCOMPARE(count(QStringLiteral("User_id IN (4, 5) AND NOT (Folder_perm = 31 AND Doc_perm = 255 AND Treat_Perm = 255)")), 0);

    QVERIFY(s.MoveDocPermissions(4, 3, 6, 0));
    QCOMPARE(count(QStringLiteral("User_id = 4 AND Folder_ID = 6")), 1);
    QVERIFY(s.DeleteFolderPermissions(0, 4));
    QCOMPARE(count(QStringLiteral("Folder_ID = 4")), 0);
    QVERIFY(s.DeleteUserPermissions(4));
    QCOMPARE(count(QStringLiteral("User_id = 4")), 0);

    // A failing statement is reported as a failure, with its text.
    QVERIFY2(m_conn->Exec(QStringLiteral("DROP TABLE SecFolderDoc")), qPrintable(m_conn->ErrorMessage()));
    QVERIFY(!s.DeleteUserPermissions(5));
    QVERIFY(!s.ErrorText.isEmpty());
}

void TestPermissions::deletionChecks()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    // A group with members stays; an empty one may go.
    QVERIFY(!AccountOps::canDeleteUser(*m_conn, 3, true));
    QVERIFY(AccountOps::canDeleteUser(*m_conn, 9, true));
    // A user who owns a document stays; so does the last user of the archive.
    QVERIFY(AccountOps::canDeleteUser(*m_conn, 5, false));
    QVERIFY(run(QStringLiteral("INSERT INTO Doc_Store (Doc_id, Folder_id, User_id, Doc_name) VALUES (1, 1, 5, 'a.pdf')")));
    QVERIFY(!AccountOps::canDeleteUser(*m_conn, 5, false));
    QVERIFY(run(QStringLiteral("DELETE FROM secUsers WHERE User_id IN (4, 5)")));
    QVERIFY(!AccountOps::canDeleteUser(*m_conn, 8, false));
    // What makes a group: no parent or the editor's mark. A user row that another row names
    // (written before a Parent_id had to name a group) stays a user; no account may name it now.
    QVERIFY(run(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, wFeatures) VALUES "
                               "(10, 1, 'marked', '1'), (11, 8, 'under nobody', '')")));
    QVERIFY(AccountOps::isGroup(*m_conn, 1));
    QVERIFY(AccountOps::isGroup(*m_conn, 10));
    QVERIFY(!AccountOps::isGroup(*m_conn, 8));
    QVERIFY(AccountOps::hasMembers(*m_conn, 8));
    QVERIFY(!AccountOps::isGroup(*m_conn, 11));
    QVERIFY(AccountOps::parentRefusal(*m_conn, 12, 10).isEmpty());
    QVERIFY(AccountOps::parentRefusal(*m_conn, 12, 0).isEmpty());
    QVERIFY(!AccountOps::parentRefusal(*m_conn, 12, 8).isEmpty());
    QVERIFY(!AccountOps::parentRefusal(*m_conn, 12, 99).isEmpty()); // no such row
    QVERIFY(!AccountOps::parentRefusal(*m_conn, 10, 10).isEmpty()); // itself
    // Names compare by the archive's folding rule.
    QVERIFY(!AccountOps::isUserNameValid(*m_conn, 0, QStringLiteral("NOBODY")));
    QVERIFY(AccountOps::isUserNameValid(*m_conn, 8, QStringLiteral("nobody")));
}

void TestPermissions::credentials()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    CredentialStore store(*m_conn);
    QVERIFY(store.setPassword(CredentialStore::Kind::Account, 4, QStringLiteral("kalimat-Sirr")));
    QVERIFY(store.verify(CredentialStore::Kind::Account, 4, QStringLiteral("kalimat-Sirr")));
    QVERIFY(!store.verify(CredentialStore::Kind::Account, 4, QStringLiteral("KALIMAT-SIRR")));
    QVERIFY(!store.verify(CredentialStore::Kind::Employee, 4, QStringLiteral("kalimat-Sirr")));
    const QString params = m_conn->DLookup(QStringLiteral("secCredentials"), QStringLiteral("Params"), QStringLiteral("User_id = 4")).toString();
    QVERIFY2(params.startsWith(QLatin1String("argon2id;m=")), qPrintable(params));
    QVERIFY(store.setPassword(CredentialStore::Kind::Account, 4, QStringLiteral("new")));
    QCOMPARE(m_conn->DCount(QStringLiteral("secCredentials"), QStringLiteral("User_id = 4")), 1);
    QVERIFY(!store.verify(CredentialStore::Kind::Account, 4, QStringLiteral("kalimat-Sirr")));

    // Passwords of an older archive: an account's is taken over at its first login; the
    // upgrade's migration moves the rest and blanks the columns; group markers just go.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = 5"), {EncryptStr(QStringLiteral("old-5"))}));
    QVERIFY(!store.verify(CredentialStore::Kind::Account, 5, QStringLiteral("old-6")));
    QVERIFY(store.verify(CredentialStore::Kind::Account, 5, QStringLiteral("old-5")));
    QCOMPARE(m_conn->DCount(QStringLiteral("secUsers"), QStringLiteral("User_id = 5 AND User_pass IS NULL")), 1);
    QVERIFY(store.verify(CredentialStore::Kind::Account, 5, QStringLiteral("old-5")));

    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = 8"), {EncryptStr(QStringLiteral("old-8"))}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = 3"), {EncryptStr(QStringLiteral("TEAMROW"))}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Employees (Emp_id, Name_a, Password) VALUES (40, 'Huda', 'emp-40')"), {}));
    // An employee's old password is not honoured before the migration: anyone may write that table.
    QVERIFY(!store.verify(CredentialStore::Kind::Employee, 40, QStringLiteral("emp-40")));
    QString error;
    QCOMPARE(store.migrateLegacyPasswords(&error), 2);
    QVERIFY(store.verify(CredentialStore::Kind::Account, 8, QStringLiteral("old-8")));
    QVERIFY(store.verify(CredentialStore::Kind::Employee, 40, QStringLiteral("emp-40")));
    QVERIFY(!store.hasPassword(CredentialStore::Kind::Account, 3));
    QCOMPARE(m_conn->DCount(QStringLiteral("secUsers"), QStringLiteral("User_pass IS NOT NULL")), 0);
    QCOMPARE(m_conn->DCount(QStringLiteral("Employees"), QStringLiteral("Password IS NOT NULL")), 0);
}

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
