// The settings that steer the server (storage, backups, mail, every option it reads) over the
// wire: written only with "Edit permissions", judged by the name the server reads them by and
// by the stored rows, whatever id, key type or old values a change log claims; one row per
// name, kept by the archive's index and checked when the server starts. Plain settings stay
// writable by everyone. An in-process server on a fresh archive (SQLite, and PostgreSQL when
// TARVANE_TEST_PG is set).
#include "data/fielddef.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "e2e/wireclient.h"
#include "maintenance/schemaupgrade.h"
#include "server/security/credentialstore.h"
#include "server/security/loginthrottle.h"

#include "server/archivefixture.h"

#include "deltas.h"

#include <QtTest>

namespace {

class Client : public WireClient
{
public:
    using WireClient::WireClient;
    Deltas::Applied apply(const QString &name, const QByteArray &delta)
    {
        if (delta.isEmpty())
            return Deltas::Applied{-1, {QStringLiteral("no change log")}};
        const CallResult r = call(QStringLiteral("TdocAdmin.Provider_ApplyUpdates"),
                                  {Value::string(name), Value::bytes(delta), Value::int32(-1), Value()});
        if (!r.ok())
            return Deltas::Applied{1, {r.error.message}};
        return Deltas::decode(r.result.toBytes());
    }
    bool saveGeneralSetting(int id, const QString &name, const QString &value)
    {
        return call(QStringLiteral("TdocAdmin.SaveGeneralSetting"), {Value::int32(id), Value::string(name), Value::string(value)}).ok();
    }
};

constexpr int kNote = 500;      // a plain setting of the archive
constexpr int kUserRow = 501;   // a plain setting of the clerk's own
const QString kSelect = QStringLiteral("Select * from Settings");

} // namespace

class TestSettingsGuard : public QObject, protected ServerArchiveFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(startServer(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_server->stop(); }
    void init() { LoginThrottle::instance().reset(); }
    void cleanup() { dropArchive(); }

    void changeLogs_data() { addEngineRows(); }
    void changeLogs();
    void statementsAndSaveGeneralSetting_data() { addEngineRows(); }
    void statementsAndSaveGeneralSetting();
    void oneRowPerNameAtStart_data() { addEngineRows(); }
    void oneRowPerNameAtStart();
    void respelledNamesAreRefused_data() { addEngineRows(); }
    void respelledNamesAreRefused();
    void optionsNeedTheRightOfWhatTheySteer_data() { addEngineRows(); }
    void optionsNeedTheRightOfWhatTheySteer();

private:
    // Admin (2, every right), the group Staff (3) with clerk (4, no right), keeper (5, who
    // may edit permissions), optioner (6) and viewer (7); the options of a new archive, a plain
    // setting and a user's row.
    bool makeArchive(bool postgres)
    {
        QString storage;
        if (!createArchive(postgres, QStringLiteral("sg"), false, &storage))
            return false;
        CredentialStore store(*m_conn);
        QString error;
        const QList<QVariantList> users = {{3, 0, QStringLiteral("Staff"), 0, QStringLiteral("1")},
                                           {4, 3, QStringLiteral("clerk"), 0, QString()},
                                           {5, 3, QStringLiteral("keeper"), 16, QString()}};
        for (const QVariantList &u : users)
            if (!m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) "
                                                  "VALUES (?, ?, ?, ?, ?)"),
                                   u))
                return false;
        // optioner (6) holds the "Setup options" screen with its Edit flag, viewer (7) opens it only.
        if (!m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) "
                                              "VALUES (6, 3, 'optioner', 0), (7, 3, 'viewer', 0)"),
                               {})
            || !m_conn->execBound(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) "
                                                 "VALUES (6, 1, 'Setup_Options', 5), (7, 1, 'Setup_Options', 1)"),
                                  {}))
            return false;
        for (int id : {4, 5, 6, 7})
            if (!store.setPassword(CredentialStore::Kind::Account, id, QStringLiteral("Pw-%1").arg(id), &error))
                return false;
        if (!m_conn->execBound(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                                              "VALUES (?, 'NOTE', 'x', 0, 0), (?, 'GRIDLAYOUT', 'a', 0, 4)"),
                               {kNote, kUserRow}))
            return false;
        serveArchive(storage);
        return true;
    }

    // Every Settings row, to show that a refused write left them as they were.
    QList<QVariantMap> settingRows()
    {
        return rows(QStringLiteral("SELECT Setting_id, Dept_ID, User_ID, Setting_name, Setting_value FROM Settings "
                                   "ORDER BY Setting_id, Dept_ID, User_ID"));
    }
    int idOf(const QString &name)
    {
        return scalar(QStringLiteral("SELECT Setting_id FROM Settings WHERE User_ID = 0 AND Dept_ID = 0 AND UPPER(Setting_name) = '%1'")
                          .arg(name))
            .toInt();
    }
};

void TestSettingsGuard::changeLogs()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    Client keeper(m_server->tcpPort());
    QVERIFY(keeper.login(QStringLiteral("keeper"), QStringLiteral("Pw-5")));
    const QByteArray clerkRows = clerk.provider(QStringLiteral("Settingdb"), kSelect);
    const QByteArray keeperRows = keeper.provider(QStringLiteral("Settingdb"), kSelect);
    QVERIFY(Deltas::recordCount(clerkRows) > 50);
    const int backupPath = idOf(QStringLiteral("BACKUPPATH"));
    const int mailPort = idOf(QStringLiteral("MAIL.PORT"));
    const int treatPart = idOf(QStringLiteral("TREATPART1"));
    QCOMPARE(backupPath, 4);
    QVERIFY(mailPort > 7 && treatPart > 7);
    const QVariantMap archiveRow{{"Dept_ID", 0}, {"User_ID", 0}};
    const auto newRow = [&archiveRow](int id, const QString &name, const QString &value) {
        QVariantMap v = archiveRow;
        v.insert(QStringLiteral("Setting_id"), id);
        v.insert(QStringLiteral("Setting_name"), name);
        v.insert(QStringLiteral("Setting_value"), value);
        return v;
    };
    const QByteArray currencyKeys = Deltas::retype(clerkRows, QStringLiteral("Setting_id"), int(FieldType::Currency));

    struct Case
    {
        const char *what;
        Client *by;
        QByteArray delta;
        bool accepted;
    };
    const QList<Case> cases = {
        // Settings the server reads, without the right: every shape is refused.
        {"new row with a lower id", &clerk, Deltas::append(clerkRows, newRow(0, QStringLiteral("BACKUPPATH"), QStringLiteral("/tmp/evil/"))), false},
        {"new row, lower case and blanks", &clerk, Deltas::append(clerkRows, newRow(-1, QStringLiteral(" dobackup "), QStringLiteral("True"))), false},
        {"new row of a department", &clerk,
         Deltas::append(clerkRows, QVariantMap{{"Setting_id", 1}, {"Dept_ID", -1}, {"User_ID", 0}, {"Setting_name", "STORAGE_PATH"},
                                               {"Setting_value", "/tmp/evil/"}}), false},
        {"rename to a steering name", &clerk, Deltas::edit(clerkRows, QStringLiteral("Setting_id"), kNote, {{"Setting_name", " backuppath "}}), false},
        {"rename to a mail name", &clerk, Deltas::edit(clerkRows, QStringLiteral("Setting_id"), kNote, {{"Setting_name", "mail.host"}}), false},
        {"rename from a steering name", &clerk, Deltas::edit(clerkRows, QStringLiteral("Setting_id"), treatPart, {{"Setting_name", "NOTE2"}}), false},
        {"old name claimed", &clerk,
         Deltas::editClaiming(clerkRows, QStringLiteral("Setting_id"), mailPort, {{"Setting_name", "NOTE"}}, {{"Setting_value", "2525"}}), false},
        {"Currency key", &clerk, Deltas::edit(currencyKeys, QStringLiteral("Setting_id"), backupPath, {{"Setting_value", "/tmp/evil/"}}), false},
        {"fractional Currency key", &clerk,
         Deltas::edit(currencyKeys, QStringLiteral("Setting_id"), kNote,
                      {{"Setting_id", QVariant::fromValue(Currency::fromScaled(40001))}}), false},
        {"key change of a steering row", &clerk, Deltas::edit(clerkRows, QStringLiteral("Setting_id"), treatPart, {{"User_ID", 4}}), false},
        {"an option the server reads", &clerk, Deltas::edit(clerkRows, QStringLiteral("Setting_id"), treatPart, {{"Setting_value", "Dept_id"}}), false},
        {"delete a steering row", &clerk, Deltas::remove(clerkRows, QStringLiteral("Setting_id"), backupPath), false},
        {"an option only the client makes", &clerk, Deltas::append(clerkRows, newRow(700, QStringLiteral("TreatSerialSepartor"), QStringLiteral("-"))), false},
        // With the right: one row per name, and the mail password never a Settings row.
        {"second row of a name", &keeper, Deltas::append(keeperRows, newRow(900, QStringLiteral(" backuppath "), QStringLiteral("/tmp/x/"))), false},
        {"rename onto a name", &keeper, Deltas::edit(keeperRows, QStringLiteral("Setting_id"), kNote, {{"Setting_name", "Mail.Port"}}), false},
        {"mail password row", &keeper, Deltas::append(keeperRows, newRow(901, QStringLiteral("Mail.SenderPassword"), QStringLiteral("pw"))), false},
    };
    for (const Case &c : cases) {
        const QList<QVariantMap> before = settingRows();
        const Deltas::Applied a = c.by->apply(QStringLiteral("Settingdb"), c.delta);
        QVERIFY2(a.errorCount == 1, qPrintable(QLatin1String(c.what) + QString::number(a.errorCount) + a.messages.join(u' ')));
        QVERIFY2(settingRows() == before, c.what);
    }

    // What ordinary users write stays theirs: the settings the server does not read, their
    // own rows.
    const QByteArray fresh = clerk.provider(QStringLiteral("Settingdb"), kSelect);
    const QList<Case> accepted = {
        {"a setting the server does not read", &clerk, Deltas::append(fresh, newRow(700, QStringLiteral("LASTFOLDER"), QStringLiteral("3"))), true},
        {"plain value", &clerk, Deltas::edit(fresh, QStringLiteral("Setting_id"), kNote, {{"Setting_value", "y"}}), true},
        {"plain rename", &clerk, Deltas::edit(fresh, QStringLiteral("Setting_id"), kNote, {{"Setting_name", "REMARK"}}), true},
        {"steering row left as it is", &clerk,
         Deltas::edit(fresh, QStringLiteral("Setting_id"), mailPort, {{"Setting_value", scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = %1").arg(mailPort))}}), true},
        {"own row", &clerk, Deltas::edit(fresh, QStringLiteral("Setting_id"), kUserRow, {{"Setting_value", "b"}}), true},
        {"own new row", &clerk,
         Deltas::append(fresh, QVariantMap{{"Setting_id", 701}, {"Dept_ID", 0}, {"User_ID", 4}, {"Setting_name", "GRIDWIDTH"}, {"Setting_value", "9"}}), true},
        {"with the right", &keeper, Deltas::edit(keeperRows, QStringLiteral("Setting_id"), backupPath, {{"Setting_value", "/srv/backup/"}}), true},
        {"key as Currency with the right", &keeper,
         Deltas::edit(Deltas::retype(keeperRows, QStringLiteral("Setting_id"), int(FieldType::Currency)), QStringLiteral("Setting_id"), treatPart,
                      {{"Setting_value", "Dept_id"}}), true},
    };
    for (const Case &c : accepted) {
        const Deltas::Applied a = c.by->apply(QStringLiteral("Settingdb"), c.delta);
        QVERIFY2(a.errorCount == 0, qPrintable(QLatin1String(c.what) + u' ' + a.messages.join(u' ')));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 4 AND Dept_ID = 0 AND User_ID = 0")).toString(),
             QStringLiteral("/srv/backup/"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Settings WHERE Setting_name IN ('REMARK', 'LASTFOLDER', 'GRIDWIDTH')")).toInt(), 3);
}

void TestSettingsGuard::statementsAndSaveGeneralSetting()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    Client keeper(m_server->tcpPort());
    QVERIFY(keeper.login(QStringLiteral("keeper"), QStringLiteral("Pw-5")));
    const int mailPort = idOf(QStringLiteral("MAIL.PORT"));

    struct Case
    {
        const char *what;
        Client *by;
        QString sql;
    };
    // Statements: no Settings write without the right; with it, never a second row of a name.
    const QList<Case> refused = {
        {"insert", &clerk, QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (0, 'BACKUPPATH', '/tmp/evil/')")},
        {"rename", &clerk, QStringLiteral("UPDATE Settings SET Setting_name = 'BACKUPPATH' WHERE Setting_id = %1").arg(kNote)},
        {"plain value", &clerk, QStringLiteral("UPDATE Settings SET Setting_value = 'z' WHERE Setting_id = %1").arg(kNote)},
        {"second row", &keeper, QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (0, ' backuppath ', '/tmp/evil/')")},
        {"second row, lower case", &keeper, QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (-2, 'mail.port', '2525')")},
        {"rename onto a name", &keeper, QStringLiteral("UPDATE Settings SET Setting_name = 'Storage_Path ' WHERE Setting_id = %1").arg(kNote)},
    };
    for (const Case &c : refused) {
        const QList<QVariantMap> before = settingRows();
        QVERIFY2(!c.by->exec(c.sql), c.what);
        QVERIFY2(settingRows() == before, c.what);
    }
    QVERIFY(keeper.exec(QStringLiteral("UPDATE Settings SET Setting_value = '25' WHERE Setting_id = %1 AND Dept_ID = 0 AND User_ID = 0").arg(mailPort)));

    // SaveGeneralSetting: by the name given and by the stored row its id names.
    const QList<QVariantMap> before = settingRows();
    clerk.saveGeneralSetting(99, QStringLiteral("BackupPath"), QStringLiteral("/tmp/evil/"));
    clerk.saveGeneralSetting(98, QStringLiteral(" mail.host"), QStringLiteral("evil.example"));
    clerk.saveGeneralSetting(mailPort, QStringLiteral("NOTE"), QStringLiteral("2525"));
    QCOMPARE(settingRows(), before);
    QVERIFY(clerk.saveGeneralSetting(kNote, QStringLiteral("NOTE"), QStringLiteral("w")));
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = %1").arg(kNote)).toString(), QStringLiteral("w"));
}

void TestSettingsGuard::oneRowPerNameAtStart()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    // An archive of an older version: no index, two rows of one name with the same value and
    // two of another with different values (an id below the option's own).
    QVERIFY2(m_conn->Exec(QStringLiteral("DROP INDEX \"%1\"").arg(postgres ? QStringLiteral("settings_name") : QStringLiteral("Settings_Name"))), qPrintable(m_conn->ErrorMessage()));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) "
                                             "SELECT 600, 'namePrefix ', Setting_value FROM Settings WHERE UPPER(Setting_name) = 'NAMEPREFIX'"),
                              {}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (0, 'BACKUPPATH', '/tmp/evil/')"), {}));

    // The options are not read from such rows, and the start stops with the rows named.
    SettingsStore store;
    QString error;
    QVERIFY(!store.ReadServerOptions(*m_conn, 0, 0, &error));
    QVERIFY2(error.contains(QLatin1String("BACKUPPATH")), qPrintable(error));
    const QList<QVariantMap> before = settingRows();
    SchemaUpgrade refused(*m_conn);
    QCOMPARE(refused.run(), SchemaUpgrade::Result::Refused);
    QVERIFY2(refused.message().contains(QLatin1String("BACKUPPATH")) && refused.message().contains(QLatin1String("id 0 \"/tmp/evil/\"")),
             qPrintable(refused.message()));
    QVERIFY2(!refused.message().contains(QLatin1String("NAMEPREFIX")), qPrintable(refused.message()));
    QCOMPARE(settingRows(), before); // nothing destroyed, nothing merged

    // Once the administrator removed the wrong row: the same values merge, the index is back.
    QVERIFY(m_conn->execBound(QStringLiteral("DELETE FROM Settings WHERE Setting_id = 0"), {}));
    SchemaUpgrade upgrade(*m_conn);
    QCOMPARE(upgrade.run(), SchemaUpgrade::Result::Current);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Settings WHERE UPPER(TRIM(Setting_name)) = 'NAMEPREFIX'")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Settings WHERE Setting_id = 600")).toInt(), 0);
    QVERIFY(!m_conn->execBound(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (0, 'backupPath', '/tmp/evil/')"), {}));
    QVERIFY(store.ReadServerOptions(*m_conn, 0, 0, &error));
    QCOMPARE(store.options().text(QStringLiteral("BackupPath")), scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 4")).toString());
}

void TestSettingsGuard::respelledNamesAreRefused()
{
    // A name that the engines would read otherwise than it says (marks, tatweel, invisible or
    // control characters, other forms of letters) is refused, with or without the right, by
    // change log, by SaveGeneralSetting and by statements: it can stand in for no setting on
    // either engine, new names included. A row written before the rule keeps working.
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    QVERIFY(m_conn->execBound(QStringLiteral("DELETE FROM Settings WHERE UPPER(Setting_name) IN ('CHECKIN_ACCESS_PHRASE', "
                                             "'TREATSERIALSEPARTOR', 'FIRM', 'CRFOOTER3', 'DEBFOOTER5')"),
                              {}));
    QVERIFY(m_conn->execBound(
        QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (899, ?, 'old')"),
        {QStringLiteral("LEGACY\u0301")}));
    Client clerk(m_server->tcpPort());
    QVERIFY(clerk.login(QStringLiteral("clerk"), QStringLiteral("Pw-4")));
    Client keeper(m_server->tcpPort());
    QVERIFY(keeper.login(QStringLiteral("keeper"), QStringLiteral("Pw-5")));
    const QStringList spellings = {
        QStringLiteral("CHECKIN_ACCESS_PHRASE\u0301"), // a combining mark
        QStringLiteral("CHECKIN_ACCESS_PHRAS\u00C9"),  // a letter that decomposes
        QStringLiteral("TREATSERIAL\u0640SEPARTOR"),   // tatweel
        QStringLiteral("FI\u200BRM"),                  // an invisible character
        QStringLiteral("CRFOOTER3\u0001"),             // a control character
        QStringLiteral("\uFF24\uFF25\uFF22FOOTER5"),   // width forms
        QStringLiteral("DEBFOOTER5\u00A0"),            // another blank
        QStringLiteral("DEBFOOTER5\u1680"),            // blanks C++ trims and SQL does not
        QStringLiteral("\u2028FIRM"),
        QStringLiteral("CRFOOTER3\u2029"),
        QStringLiteral("crfooter\u0131"),              // a letter upper-cased to ASCII
        QStringLiteral("MYNOTE\u0301"),                // a new name
    };
    const QByteArray clerkRows = clerk.provider(QStringLiteral("Settingdb"), kSelect);
    const QByteArray keeperRows = keeper.provider(QStringLiteral("Settingdb"), kSelect);
    int id = 800;
    for (const QString &name : spellings) {
        const QList<QVariantMap> before = settingRows();
        for (Client *by : {&clerk, &keeper}) {
            const QByteArray &rowsSeen = by == &clerk ? clerkRows : keeperRows;
            by->saveGeneralSetting(++id, name, QStringLiteral("evil")); // refused: the rows below stay
            const QVariantMap row{{"Setting_id", ++id}, {"Dept_ID", 0}, {"User_ID", 0}, {"Setting_name", name}, {"Setting_value", "evil"}};
            QVERIFY2(by->apply(QStringLiteral("Settingdb"), Deltas::append(rowsSeen, row)).errorCount == 1, qPrintable(name));
            const QByteArray renamed = Deltas::edit(rowsSeen, QStringLiteral("Setting_id"), kNote, {{"Setting_name", name}});
            QVERIFY2(by->apply(QStringLiteral("Settingdb"), renamed).errorCount == 1, qPrintable(name));
        }
        // Statements of the one whose right opens the table to them: a new row, a renamed one.
        const QString literal = QString(name).replace(u'\'', QStringLiteral("''"));
        const QStringList statements = {
            QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) VALUES "
                           "(%1, '%2', 'evil', 0, 0)")
                .arg(++id)
                .arg(literal),
            QStringLiteral("UPDATE Settings SET Setting_name = '%1' WHERE Setting_id = %2").arg(literal).arg(kNote)};
        for (const QString &sql : statements) {
            QVERIFY2(!keeper.exec(sql), qPrintable(sql));
            QCOMPARE(keeper.errorMessage(), SettingsStore::nameRefusal(name));
        }
        QVERIFY2(settingRows() == before, qPrintable(name));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Settings WHERE Setting_value = 'evil'")).toInt(), 0);
    // Plain spellings keep working: a new name, and the phrase by the one with the right.
    QVERIFY(clerk.saveGeneralSetting(900, QStringLiteral("MyNote"), QStringLiteral("fine")));
    QVERIFY(keeper.saveGeneralSetting(901, QStringLiteral(" checkin_access_phrase "), QStringLiteral("phrase")));
    clerk.saveGeneralSetting(902, QStringLiteral("CHECKIN_ACCESS_PHRASE"), QStringLiteral("evil"));
    // By statement: a plain name, an Arabic one, and the older row's value.
    QVERIFY(keeper.exec(QStringLiteral(
        "INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (903, 'Remark', 'fine')")));
    QVERIFY(keeper.exec(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (904, "
                                       "'\u0645\u0644\u0627\u062D\u0638\u0629', 'fine')")));
    QVERIFY(keeper.exec(QStringLiteral("UPDATE Settings SET Setting_value = 'fine' WHERE Setting_id = 899")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Settings WHERE Setting_value IN ('fine', 'phrase')")).toInt(),
             5);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Settings WHERE Setting_value = 'evil'")).toInt(), 0);
}

void TestSettingsGuard::optionsNeedTheRightOfWhatTheySteer()
{
    // The "Setup options" screen's Edit right saves the options of file names and numbering;
    // paths, backups, mail, the check-in phrase and the tables read as departments and
    // employees still need "Edit permissions".
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    Client optioner(m_server->tcpPort());
    QVERIFY(optioner.login(QStringLiteral("optioner"), QStringLiteral("Pw-6")));
    Client viewer(m_server->tcpPort());
    QVERIFY(viewer.login(QStringLiteral("viewer"), QStringLiteral("Pw-7")));
    const QByteArray optionerRows = optioner.provider(QStringLiteral("Settingdb"), kSelect);
    const QByteArray viewerRows = viewer.provider(QStringLiteral("Settingdb"), kSelect);
    struct Case
    {
        const char *name;
        const char *value;
        bool optionerMay;
    };
    const Case cases[] = {{"NAMEPREFIX", "IN-", true},           {"TREATPART1", "Dept_id", true},
                          {"USEHIJRI", "True", true},            {"ENABLE_FILE_NAME_FORMAT", "True", true},
                          {"STORAGE_PATH", "/tmp/evil/", false}, {"BACKUPPATH", "/tmp/evil/", false},
                          {"MAIL.HOST", "evil.example", false},  {"ALLOWMAILSENDER", "True", false},
                          {"EMP_TABLE", "secLog", false},        {"VERSION", "0", false}};
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const int id = idOf(name);
        QVERIFY2(id > 0, c.name);
        const QList<QVariantMap> before = settingRows();
        const Deltas::Applied seen =
            viewer.apply(QStringLiteral("Settingdb"), Deltas::edit(viewerRows, QStringLiteral("Setting_id"), id, {{"Setting_value", c.value}}));
        QVERIFY2(seen.errorCount == 1, c.name);
        QVERIFY2(settingRows() == before, c.name);
        // The refusal names the right the options dialog asks for.
        if (c.optionerMay)
            QVERIFY2(seen.messages.value(0).contains(QStringLiteral("Setup options: Edit")), qPrintable(seen.messages.value(0)));
        const Deltas::Applied a = optioner.apply(QStringLiteral("Settingdb"),
                                                 Deltas::edit(optionerRows, QStringLiteral("Setting_id"), id, {{"Setting_value", c.value}}));
        QVERIFY2((a.errorCount == 0) == c.optionerMay, qPrintable(name + u' ' + a.messages.join(u';')));
        if (c.optionerMay)
            QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = %1 AND User_ID = 0 AND Dept_ID = 0").arg(id))
                         .toString(),
                     QString::fromLatin1(c.value));
        else
            QVERIFY2(settingRows() == before, c.name);
    }
    // SaveGeneralSetting follows the same split.
    const QList<QVariantMap> before = settingRows();
    optioner.saveGeneralSetting(idOf(QStringLiteral("DOBACKUP")), QStringLiteral("DoBackup"), QStringLiteral("True"));
    optioner.saveGeneralSetting(950, QStringLiteral("CHECKIN_ACCESS_PHRASE"), QStringLiteral("evil"));
    viewer.saveGeneralSetting(idOf(QStringLiteral("NAMEPREFIX")), QStringLiteral("NamePrefix"), QStringLiteral("evil"));
    QCOMPARE(settingRows(), before);
    QVERIFY(optioner.saveGeneralSetting(idOf(QStringLiteral("NAMEPOSTFIX")), QStringLiteral("NamePostfix"), QStringLiteral("-x")));
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE UPPER(Setting_name) = 'NAMEPOSTFIX'")).toString(),
             QStringLiteral("-x"));
}

QTEST_GUILESS_MAIN(TestSettingsGuard)
#include "tst_settingsguard.moc"
