// The settings store (options by name, defaults, firm rows) and the audit-log writer, on
// SQLite and on PostgreSQL.
#include "dbfixture.h"

#include "db/auditlog.h"
#include "db/settingsstore.h"

#include "core/paths.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QSqlRecord>
#include <QThread>

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstLoad_data() { addEngineRows(); }
    void firstLoad();
    void storedValues_data() { addEngineRows(); }
    void storedValues();
    void mailPasswordSealed_data() { addEngineRows(); }
    void mailPasswordSealed();
    void firmRowsKeepOptions_data() { addEngineRows(); }
    void firmRowsKeepOptions();
    void failedSaveKeepsOptions_data() { addEngineRows(); }
    void failedSaveKeepsOptions();
    void readWhileSaving();
    void auditRows_data() { addEngineRows(); }
    void auditRows();
    void auditTimeStamps_data();
    void auditTimeStamps();
    void auditClear_data() { addEngineRows(); }
    void auditClear();

private:
    QTemporaryDir m_home; // the server's home: its mail key file
};

void TestSettings::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("TARVANE_HOME", m_home.path().toUtf8());
    initProgPaths(QStringLiteral("TarvaneServer"));
}

void TestSettings::firstLoad()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    SettingsStore store("/srv/tarvane");
    store.ReadServerOptions(c);
    QCOMPARE(c.DCount("Settings", ""), 59); // the mail password lives with the credentials
    QCOMPARE(c.DLookup("secCredentials", "Params", "User_id = 0 And Kind = 2").toString(), QString("0"));
    // Ids 1-7 fixed, the others numbered from 8 upwards; names upper-cased.
    QCOMPARE(c.DLookup("Settings", "Setting_name", "Setting_id = 1").toString(), QString("VERSION"));
    QCOMPARE(c.DLookup("Settings", "Setting_value", "Setting_id = 7").toString(), QString("0"));
    QCOMPARE(c.DLookup("Settings", "Setting_name", "Setting_id = 7").toString(), QString("LASTBARCODEDOCSERIAL"));
    QCOMPARE(c.DMax("Settings", "Setting_id", "").toInt(), 59);
    QCOMPARE(c.DLookup("Settings", "Setting_value", "Setting_name = 'ORIGNAL_FILE_NAME'").toString(), QString("True"));
    // Every Boolean row is stored as "True" or "False".
    for (const OptionDef &d : serverOptionDefs("/srv/tarvane"))
        if (d.kind == OptionKind::Boolean)
            QVERIFY2(QStringList({"True", "False"})
                         .contains(c.DLookup("Settings", "Setting_value", "Setting_name = '" + d.name.toUpper() + "'").toString()),
                     qPrintable(d.name));
    QCOMPARE(c.DLookup("Settings", "Setting_value", "Setting_name = 'ALLOWMAILSENDER'").toString(), QString("False"));
    const ServerOptions o = store.options();
    QCOMPARE(o.text("Version"), QString("1.0.47"));
    QCOMPARE(o.text("Storage_path"), QString("/srv/tarvane/Archive/"));
    QCOMPARE(o.integer("BackupCount"), 10);
    QCOMPARE(o.flag("Orignal_File_Name"), true);
    QCOMPARE(o.flag("AllowMailSender"), false);
    QCOMPARE(o.integer("Mail.Port"), 587);
    QCOMPARE(o.integer("Mail.MaxPerMinute"), 30);
    store.ReadServerOptions(c); // a second load writes nothing new
    QCOMPARE(c.DCount("Settings", ""), 59);
}

void TestSettings::storedValues()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    QVERIFY(c.Exec("Insert Into Settings (Setting_id, Setting_name, Setting_value) Values (1, 'version', '1.0.40');"
                   "Insert Into Settings (Setting_id, Setting_name, Setting_value) Values (5, 'BACKUPCOUNT', 'x1');"
                   "Insert Into Settings (Setting_id, Setting_name, Setting_value) Values (3, 'DOBACKUP', 'TRUE');"
                   "Insert Into Settings (Setting_id, Setting_name, Setting_value) Values (4, 'BACKUPPATH', '');"
                   "Insert Into Settings (Setting_id, Setting_name, Setting_value) Values (30, 'Mail.SenderPassword', 's3cret')"));
    SettingsStore store("/srv/tarvane");
    store.ReadServerOptions(c);
    const ServerOptions o = store.options();
    QCOMPARE(o.text("Version"), QString("1.0.40"));       // found whatever its letter case
    QCOMPARE(o.integer("BackupCount"), 10);               // unreadable: default, and the load goes on
    QCOMPARE(o.flag("DoBackup"), true);
    QCOMPARE(o.text("BackupPath"), QString("/srv/tarvane/BackUp/")); // empty reads as the default
    QCOMPARE(c.DLookup("Settings", "Setting_value", "Setting_id = 4").toString(), QString()); // not rewritten
    QCOMPARE(o.flag("UseHijri"), false);
    // An older archive's mail password moves out of the Settings table, sealed; the snapshot
    // never holds it.
    QVERIFY(!o.text("Mail.SenderPassword").contains("s3cret"));
    QCOMPARE(c.DCount("Settings", "Setting_name = 'MAIL.SENDERPASSWORD'"), 0);
    QVERIFY(!c.DLookup("secCredentials", "Params", "User_id = 0 And Kind = 2").toString().contains("s3cret"));
    QCOMPARE(SettingsStore::readMailPassword(c).password, QString("s3cret"));
    // Saving writes the snapshot back, but never the mail password.
    ServerOptions changed = o;
    changed.set("NamePrefix", "INV");
    changed.set("BackupCount", 3);
    changed.set("Mail.SenderPassword", "n3w");
    store.setOptions(changed);
    QVERIFY(store.SaveServerOptions(c));
    SettingsStore other("/srv/tarvane");
    other.ReadServerOptions(c);
    QCOMPARE(other.options().text("NamePrefix"), QString("INV"));
    QCOMPARE(other.options().integer("BackupCount"), 3);
    QCOMPARE(SettingsStore::readMailPassword(c).password, QString("s3cret"));
    QCOMPARE(c.DCount("Settings", "Upper(Setting_name) = 'MAIL.SENDERPASSWORD'"), 0);
}

void TestSettings::mailPasswordSealed()
{
    // An older version kept the password in clear in the credential row: the first read seals
    // it with the home's key (made 0600 on this first need), and no clear copy stays in the file.
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    const QString keyFile = m_home.filePath("mail.key");
    QFile::remove(keyFile);
    const QString clear = QStringLiteral("clear-pw-كلمة");
    QVERIFY(c.Exec("Insert Into secCredentials (User_id, Kind, Hash, Params) Values (0, 2, '', '" + clear + "')"));
    SettingsStore store("/srv/tarvane");
    QVERIFY(store.ReadServerOptions(c));
    const QString marker = c.DLookup("secCredentials", "Hash", "User_id = 0 And Kind = 2").toString();
    QVERIFY2(marker.startsWith("sealed:"), qPrintable(marker));
    QVERIFY(!c.DLookup("secCredentials", "Params", "User_id = 0 And Kind = 2").toString().contains(clear));
    QCOMPARE(QFileInfo(keyFile).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFileDevice::Permissions());
    if (c.engine() == DbEngine::SQLite) {
        c.Close();
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile f(a.config().database + suffix);
            QVERIFY(!f.exists() || f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(clear.toUtf8()), qPrintable(f.fileName()));
        }
        QVERIFY(c.Open());
    }
    SettingsStore::MailPassword read = SettingsStore::readMailPassword(c);
    QCOMPARE(read.password, clear);
    QCOMPARE(read.problem, QString());

    // A home without the key (a restore onto a new home), or with another server's key, cannot
    // open it and says why; the password entered again is sealed anew and opens.
    const auto otherKey = [&keyFile] {
        QFile f(keyFile);
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(64, 'a') + '\n') == 65;
    };
    for (const bool another : {false, true}) {
        QVERIFY(QFile::remove(keyFile));
        if (another)
            QVERIFY(otherKey());
        read = SettingsStore::readMailPassword(c);
        QCOMPARE(read.password, QString("0"));
        QVERIFY2(read.problem.contains(another ? "another mail key" : "no mail key file"), qPrintable(read.problem));
        QCOMPARE(SettingsStore::ReadOption(c, "Mail.SenderPassword", "0").toString(), QString("0"));
        QString error;
        QVERIFY2(SettingsStore::writeMailPassword(c, "n3w", &error), qPrintable(error));
        QCOMPARE(SettingsStore::readMailPassword(c).password, QString("n3w"));
        QVERIFY(SettingsStore::writeMailPassword(c, clear, &error));
    }
    // A damaged key file is no key: nothing is stored in clear in its place.
    QVERIFY(QFile::remove(keyFile));
    QFile bad(keyFile);
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("not a key\n") > 0);
    bad.close();
    QString error;
    QVERIFY(!SettingsStore::writeMailPassword(c, "n3w", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!SettingsStore::readMailPassword(c).problem.isEmpty());
    QVERIFY(!c.DLookup("secCredentials", "Params", "User_id = 0 And Kind = 2").toString().contains("n3w"));
    QVERIFY(QFile::remove(keyFile));
}

void TestSettings::firmRowsKeepOptions()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    SettingsStore store("/srv/tarvane");
    store.ReadServerOptions(c);
    c.SaveSetting(7, "LASTBARCODEDOCSERIAL", "120");
    // Firm and footer rows are addressed by name and never take an option's id.
    QVERIFY(SettingsStore::WriteOption(c, SettingNames::Firm, "شركة; الأمل"));
    QVERIFY(SettingsStore::WriteOption(c, SettingNames::Phone, "555"));
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(SettingsStore::WriteOption(c, SettingNames::creditFooter(i), QString("cr%1").arg(i)));
        QVERIFY(SettingsStore::WriteOption(c, SettingNames::debitFooter(i), QString("deb%1").arg(i)));
    }
    QCOMPARE(SettingsStore::ReadOption(c, SettingNames::Firm, " ").toString(), QString("شركة; الأمل"));
    QCOMPARE(SettingsStore::ReadOption(c, SettingNames::Fax, "").toString(), QString());
    QCOMPARE(c.ReadSetting(7, "0").toString(), QString("120"));
    QCOMPARE(c.DCount("Settings", ""), 59 + 13);
    store.ReadServerOptions(c);
    QCOMPARE(store.options().text("LastBarcodeDocSerial"), QString("120"));
    QCOMPARE(store.options().text("TreatPart1"), QString("Treatment_id"));
    QCOMPARE(SettingsStore::ReadOption(c, "crFooter3", "").toString(), QString("cr3"));
}

void TestSettings::failedSaveKeepsOptions()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    SettingsStore store("/srv/tarvane");
    store.ReadServerOptions(c);
    ServerOptions changed = store.options();
    changed.set("Version", "9.9.9"); // written before the option that fails
    if (c.engine() == DbEngine::PostgreSQL) {
        changed.set("Storage_path", "/" + QString(200, u'p') + "/"); // wider than the column
    } else {
        QSqlQuery q(c.database()); // one statement with a ";" inside
        QVERIFY(q.exec("Create Trigger refuse_backup Before Update On Settings "
                       "When New.Setting_name = 'BACKUPCOUNT' Begin Select Raise(Abort, 'refused'); End"));
        changed.set("BackupCount", 4);
    }
    store.setOptions(changed);
    QString error;
    QVERIFY(!store.SaveServerOptions(c, &error));
    QVERIFY2(error.contains(c.engine() == DbEngine::PostgreSQL ? "Storage_path" : "BackupCount"), qPrintable(error));
    QVERIFY(!c.inWriteTransaction());
    // All or none: the option written before the failure is as it was.
    QCOMPARE(c.DLookup("Settings", "Setting_value", "Setting_id = 1").toString(), QString("1.0.47"));
    QCOMPARE(c.DLookup("Settings", "Setting_value", "Setting_id = 2").toString(), QString("/srv/tarvane/Archive/"));
}

void TestSettings::readWhileSaving()
{
    // Readers always see one whole snapshot, never a half-written one.
    SettingsStore store("/srv/tarvane");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    QThread *reader = QThread::create([&] {
        while (!stop) {
            const ServerOptions o = store.options();
            if (o.text("NamePrefix") != o.text("NamePostfix"))
                ++torn;
        }
    });
    reader->start();
    for (int i = 0; i < 2000; ++i) {
        ServerOptions o = store.options();
        o.set("NamePrefix", QString::number(i));
        o.set("NamePostfix", QString::number(i));
        store.setOptions(o);
    }
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(torn.load(), 0);
}

void TestSettings::auditRows()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    const QDateTime t(QDate(2024, 1, 15), QTime(13, 5, 7, 42));
    // Two events of one user at the same instant: both rows are kept.
    QVERIFY(AddSecLog(c, 2, 128, "Log in  success of User Name :O'Brien", t));
    QVERIFY(AddSecLogFolderDoc(c, 2, 0, 4, 0, "Folder; with semicolon", t));
    QVERIFY(AddSecLogTable(c, 2, 0, 1, "New  Table Created :T", 3, 17, t));
    QVERIFY(AddSecLog(c, 0, 128, QString(150, u'x'), t)); // too long a remark is cut, not lost
    QCOMPARE(c.DCount("secLog", ""), 4);
    QCOMPARE(c.DCount("secLog", "User_id = 2 And Log_date = 20240115"), 3);
    QCOMPARE(c.DLookup("secLog", "OP_Remarks", "Op_folder = 4").toString(), QString("Folder; with semicolon"));
    QCOMPARE(c.DLookup("secLog", "OP_Remarks", "Op_security = 128 And User_id = 2").toString(),
             QString("Log in  success of User Name :O'Brien"));
    QCOMPARE(c.DLookup("secLog", "Table_ID", "Op_Table = 1").toInt(), 3);
    QCOMPARE(c.DLookup("secLog", "Auto_No", "Op_Table = 1").toInt(), 17);
    QCOMPARE(c.DLookup("secLog", "Log_time", "Op_security = 128 And User_id = 2").toInt(), 13050704);
    QCOMPARE(c.DLookup("secLog", "OP_Remarks", "User_id = 0").toString().size(), 100);
    // The user-log listing joins the user's and the table's names.
    QVERIFY(c.Exec("Insert Into secUsers (User_id, User_name) Values (2, 'amal');"
                   "Insert Into Table_List (Table_id, Table_Name) Values (3, 'Cars')"));
    auto q = c.OpenRecordSet(userLogSelectSql() + "Where [secLog].[Op_Table] = 1");
    QVERIFY2(q, qPrintable(c.ErrorMessage()));
    QVERIFY(q->next());
    QCOMPARE(q->value(q->record().indexOf(c.engine() == DbEngine::PostgreSQL ? "user_name" : "User_name")).toString(),
             QString("amal"));
}

void TestSettings::auditTimeStamps_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QTime>("when");
    QTest::addColumn<QList<int>>("stamps"); // of three rows of one user at that instant
    const struct
    {
        const char *name;
        QTime when;
        QList<int> stamps;
    } cases[] = {
        {"hundredths, not milliseconds", QTime(13, 5, 7, 42), {13050704, 13050705, 13050706}},
        {"late in a second", QTime(14, 32, 59, 460), {14325946, 14325947, 14325948}},
        {"a shared stamp carries into the minute", QTime(13, 5, 59, 990), {13055999, 13060000, 13060001}},
        {"and into the hour", QTime(9, 59, 59, 995), {9595999, 10000000, 10000001}},
        {"midnight", QTime(0, 0), {0, 1, 2}},
    };
    for (DbEngine engine : {DbEngine::SQLite, DbEngine::PostgreSQL})
        for (const auto &c : cases)
            QTest::addRow("%s, %s", engine == DbEngine::SQLite ? "sqlite" : "postgresql", c.name)
                << int(engine) << c.when << c.stamps;
}

// The stored time reads hh:mm:ss:cc, each part in its range, also when rows share an instant.
void TestSettings::auditTimeStamps()
{
    QFETCH(QTime, when);
    QFETCH(QList<int>, stamps);
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    const QDateTime at(QDate(2024, 1, 15), when);
    for (int i = 0; i < stamps.size(); ++i)
        QVERIFY(AddSecLog(c, 7, 128, QStringLiteral("row %1").arg(i), at));
    for (int i = 0; i < stamps.size(); ++i)
        QCOMPARE(c.DLookup("secLog", "Log_time", QStringLiteral("User_id = 7 And OP_Remarks = 'row %1'").arg(i)).toInt(),
                 stamps[i]);
}

void TestSettings::auditClear()
{
    TEST_ARCHIVE(a);
    Tx11AdoConnection &c = a.conn();
    for (const QDate d : {QDate(2023, 12, 31), QDate(2024, 1, 1), QDate(2024, 1, 31), QDate(2024, 2, 1)})
        for (int user : {1, 2})
            QVERIFY(AddSecLog(c, user, 128, "x", QDateTime(d, QTime(9, 0))));
    QVERIFY(ClearUserLog(c, 2, 20240101, 20240131));
    QCOMPARE(c.DCount("secLog", ""), 6);
    QCOMPARE(c.DCount("secLog", "Log_date Between 20240101 And 20240131"), 2);
    QCOMPARE(c.DCount("secLog", "Log_date Between 20240101 And 20240131 And User_id = 2"), 0);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
