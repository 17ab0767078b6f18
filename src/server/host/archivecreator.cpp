// Creating and attaching archives: the database work of the wizard and of the unattended
// "NewArchive" section, and the "Connection" section of the server ini.
#include "server/host/newarchive.h"

#include "core/errors.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "core/scrambler.h"
#include "core/version.h"
#include "db/archivedatabase.h"
#include "db/boundsql.h"
#include "db/dbconfig.h"
#include "db/enginesql.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/security/passwordhash.h"
#include "server/security/screenrights.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Shared by writeConnectionSection and readConnectionSection, so the section is written and read
// back under one name.
const QString kConnection = QStringLiteral("Connection");

// Splits at the last colon: "db1:5433" gives host "db1" and port 5433, while "db1" alone gets
// PostgreSQL's usual port 5432. If the text after the colon is not a number from 1 to 65535, the
// whole trimmed text stays the host and the port is 5432.
void splitHostPort(const QString &hostPort, QString *host, int *port)
{
    const QString text = hostPort.trimmed();
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = false;
    // ok turns true only through toInt, so a text without a colon, or with nothing after it, takes
    // the default branch below.
    const int p = colon < 0 ? 0 : text.mid(colon + 1).toInt(&ok);
    if (colon >= 0 && ok && p > 0 && p <= 65535) {
        *host = text.left(colon);
        *port = p;
    } else {
        *host = text;
        *port = 5432;
    }
}

// The seed rows the archive needs before its first login, in one writing transaction.
void seedFirstRows(Tx11AdoConnection &conn, const NewArchiveAnswers &a)
{
    // The commit is the last step of the function, so an exception from any step before it leaves
    // without committing.
    WriteTransaction tx(conn);
    auto run = [&conn](const QString &sql, const QVariantList &values) { BoundSql::run(conn, sql, values); };
    // The ids are fixed: 1 is the group at the top (Parent_id 0) and 2 is the administrator inside
    // it. The rows below refer to these numbers literally, so a change here has to be carried
    // through all of them.
    run(QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name, Features, Folder_perm, Doc_perm) "
                       "Values (1, 0, ?, 4095, 4095, 4095)"),
        {a.adminGroup.trimmed()});
    run(QStringLiteral("Insert Into secUsers (User_id, Parent_id, User_name, Features, Folder_perm, Doc_perm) "
                       "Values (2, 1, ?, 4095, 4095, 4095)"),
        {a.userName.trimmed()});
    // The first group and its administrator hold every screen.
    for (int account : {1, 2}) {
        // writeMissing reports failure by its return value. Turning that into an exception skips
        // the commit and brings CreateArchive to its cleanup.
        QString error;
        if (!ScreenRights::writeMissing(conn, account, ScreenRights::AllBits, &error))
            throw AppError(error);
    }
    // Kind 1: the login password. The hash lives where client SQL cannot reach it.
    run(QStringLiteral("Insert Into secCredentials (User_id, Kind, Hash) Values (2, 1, ?)"),
        {hashPassword(a.password)});
    // Folder 1 is the root and carries the archive's name. The two SecFolderDoc rows that follow
    // give the group and the administrator their rights on it.
    run(QStringLiteral("Insert Into Folders ([Folder_id], [Parent_id], [Caption], [Doc_count], [Map], [Locked], "
                       "[User_id], Folder_Code) Values (1, 0, ?, 0, '', 0, 0, '0 . 1')"),
        {a.archiveName.trimmed()});
    run(QStringLiteral("Insert Into [SecFolderDoc] ([User_id], [Folder_ID], [Doc_ID], [Folder_perm], [Doc_perm]) "
                       "Values (1, 1, 0, 4095, 4095)"),
        {});
    run(QStringLiteral("Insert Into [SecFolderDoc] ([User_id], [Folder_ID], [Doc_ID], [Folder_perm], [Doc_perm]) "
                       "Values (2, 1, 0, 4095, 4095)"),
        {});
    // A treatment needs a department: the first one is there, so the first treatment saves.
    run(QStringLiteral("Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, Name_e, Level_id, Count_id, Is_main, "
                       "Class_id, Parent_Class_ID) Values (1, '1', 0, ?, ?, 0, 0, 1, 0, 0)"),
        {QStringLiteral("الإدارة العامة"), QStringLiteral("General administration")});
    // The first user works in it: a new treatment takes the user's department.
    run(QStringLiteral("Update secUsers Set Dept_ID = 1 Where User_id = 2"), {});
    tx.commit();
}

// Takes the options as the new database has them and overrides only the six set here, so the
// others keep what was read. Backup answers that were not given become: no backup, the "BackUp/"
// folder under ProgPath(), and one copy. Needs an open connection; throws AppError when the
// options cannot be saved.
void saveFirstOptions(Tx11AdoConnection &conn, const QString &storagePath, const BackupSettings &backup)
{
    SettingsStore store(ProgPath());
    store.ReadServerOptions(conn);
    ServerOptions o = store.options();
    o.set(QStringLiteral("Version"), QString::fromLatin1(SchemaVersion));
    // CreateArchive passes a cleaned path, which normally has lost its closing slash: "/srv/docs"
    // is stored as "/srv/docs/".
    o.set(QStringLiteral("Storage_path"), storagePath.endsWith(u'/') ? storagePath : storagePath + u'/');
    o.set(QStringLiteral("DoBackup"), backup.doBackup.value_or(false));
    o.set(QStringLiteral("BackupPath"), backup.backupPath.value_or(ProgPath() + QStringLiteral("BackUp/")));
    o.set(QStringLiteral("BackupCount"), backup.backupCount.value_or(1));
    o.set(QStringLiteral("BackupLastDate"), 0);
    store.setOptions(o);
    QString error;
    if (!store.SaveServerOptions(conn, &error))
        throw AppError(error);
}

} // namespace

// Only maps answers to a connection and touches neither disk nor server. The embedded engine uses
// just a file derived from storage path and archive name; host and login answers are ignored for
// it. TArchiveNew::UseExistingArchive also calls this and then replaces the database name.
DbConfig newArchiveDbConfig(const NewArchiveAnswers &a)
{
    DbConfig c;
    if (a.engine == ArchiveEngine::SQLite) {
        c.engine = DbEngine::SQLite;
        c.database = embeddedArchiveFile(a.storagePath.trimmed(), a.archiveName.trimmed());
    } else {
        c.engine = DbEngine::PostgreSQL;
        splitHostPort(a.host, &c.host, &c.port);
        // PostgreSQL folds unquoted names to lower case, so "Tarvane" becomes the database
        // "tarvane".
        c.database = a.archiveName.trimmed().toLower();
        c.user = a.login;
        c.password = a.loginPassword;
    }
    return c;
}

// Makes the database, its first rows and options, and then the storage folder. *config is assigned
// only on success; every failure returns false with the reason in *error. What has to be undone
// depends on how far the work got, so a new step must go in at a place whose cleanup covers it.
bool CreateArchive(const NewArchiveAnswers &a, DbConfig *config, QString *error)
{
    // The wizard runs the same check beforehand to find the field to focus; repeating it here
    // covers callers that do not.
    const QString problem = checkNewArchiveAnswers(a);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    const DbConfig c = newArchiveDbConfig(a);
    // Checked before anything is made, so a login that cannot finish leaves nothing behind.
    if (!EngineSql::canCreateArchive(c, error))
        return false;
    // Cleaning drops a closing slash. With "/srv/docs/" QFileInfo::absolutePath() would answer
    // "/srv/docs" itself instead of the parent "/srv" needed below.
    const QString storage = QDir::cleanPath(a.storagePath.trimmed());
    // Remembered before anything is made: the cleanup may delete only a folder that this call
    // created.
    const bool storageExisted = QFileInfo::exists(storage);
    // The embedded database lies next to the storage folder: their common parent must exist.
    const QString parent = QFileInfo(storage).absolutePath();
    const bool parentExisted = QFileInfo::exists(parent);
    if (!parentExisted && !QDir().mkpath(parent)) {
        *error = QStringLiteral("The folder %1 cannot be created.").arg(parent);
        return false;
    }
    if (!ArchiveDatabase::create(c, error, a.language)) {
        if (!parentExisted)
            QDir().rmdir(parent);
        return false;
    }
    // From here on a database exists, so every step reports failure by throwing and the catch
    // block drops it again.
    try {
        {
            // The inner block ends the connection's life before the storage folder is made. When a
            // step throws, unwinding destroys conn before the catch block asks for the drop;
            // PostgreSQL refuses to drop a database that still has sessions.
            Tx11AdoConnection conn(c);
            if (!conn.Open())
                throw AppError(conn.ErrorMessage());
            seedFirstRows(conn, a);
            saveFirstOptions(conn, storage, a.backup);
            conn.Close();
        }
        // The storage folder comes last: the archive is complete once it exists.
        if (!QDir().mkpath(storage))
            throw AppError(QStringLiteral("The storage folder %1 cannot be created.").arg(storage));
    } catch (const std::exception &e) {
        *error = errorMessage(e);
        AddToLog(QStringLiteral("New archive %1: %2").arg(a.archiveName, *error));
        // Kept apart from *error, so the caller still sees the first cause; a failed drop only
        // goes to the log.
        QString dropError;
        if (!ArchiveDatabase::drop(c, &dropError))
            AddToLog(QStringLiteral("New archive %1: the half-made database could not be removed: %2")
                         .arg(a.archiveName, dropError));
        if (!storageExisted)
            QDir(storage).removeRecursively();
        // Has to follow the drop and the removal of the storage folder, because rmdir takes only
        // an empty folder.
        if (!parentExisted)
            QDir().rmdir(parent);
        return false;
    }
    *config = c;
    return true;
}

// The counterpart of readConnectionSection: key names and the scrambling of user name and password
// must stay the same on both sides. "Data source" holds a file path for SQLite and a database name
// for PostgreSQL.
void writeConnectionSection(IniFile &ini, const DbConfig &c)
{
    ini.writeString(kConnection, QStringLiteral("Engine"), c.engineName());
    if (c.engine == DbEngine::SQLite) {
        ini.writeString(kConnection, QStringLiteral("Host"), QStringLiteral("(embedded)"));
        // An ini that pointed to a server before would otherwise keep its old port beside the
        // embedded engine.
        ini.deleteKey(kConnection, QStringLiteral("Port"));
    } else {
        ini.writeString(kConnection, QStringLiteral("Host"), c.host);
        ini.writeInteger(kConnection, QStringLiteral("Port"), c.port);
    }
    ini.writeString(kConnection, QStringLiteral("Data source"), c.database);
    ini.writeString(kConnection, QStringLiteral("User name"), EncryptStr(c.user));
    ini.writeString(kConnection, QStringLiteral("Password"), EncryptStr(c.password));
    // The scrambled login is only hidden from a glance: keep the file to its owner.
    if (!c.password.isEmpty())
        QFile::setPermissions(ini.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// DbConfig::fromConnectionSection asks for values by key through the lambda, so it needs to know
// neither the ini nor the scrambling.
bool readConnectionSection(IniFile &ini, DbConfig *config, QString *error)
{
    auto value = [&ini](const QString &key) {
        const QString raw = ini.readString(kConnection, key);
        // Exactly the two keys that writeConnectionSection passes through EncryptStr; the others
        // are stored as plain text.
        if (key == QLatin1String("User name") || key == QLatin1String("Password")) {
            return DecryptStr(raw);
        }
        return raw;
    };
    return DbConfig::fromConnectionSection(value, config, error);
}

QStringList requiredArchiveTables()
{
    return {QStringLiteral("Classes"), QStringLiteral("ClassFields"), QStringLiteral("Doc_Store"),
            QStringLiteral("Folders"), QStringLiteral("Keywords")};
}

// Returns an empty string when the database is an archive, otherwise the message to show. A table
// without any field names counts as missing, and isArchive is asked only once all the required
// tables were found.
QString checkArchiveStructure(Tx11AdoConnection &conn)
{
    for (const QString &table : requiredArchiveTables())
        if (conn.fieldNames(table).isEmpty())
            return archiveWizardMessage(10);
    if (!ArchiveDatabase::isArchive(conn))
        return archiveWizardMessage(10);
    return QString();
}

// Opens each readable *.db file directly in the folder and keeps the absolute paths of those that
// pass checkArchiveStructure. Files that do not open or are something else are left out without a
// message.
QStringList listEmbeddedArchives(const QString &folder)
{
    QStringList files;
    // An empty path would make QDir look in the current working directory.
    if (folder.trimmed().isEmpty())
        return files;
    const QDir dir(folder.trimmed());
    for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("*.db")}, QDir::Files | QDir::Readable, QDir::Name)) {
        DbConfig c;
        c.engine = DbEngine::SQLite;
        c.database = fi.absoluteFilePath();
        Tx11AdoConnection conn(c);
        if (conn.Open() && checkArchiveStructure(conn).isEmpty())
            files.append(fi.absoluteFilePath());
        conn.Close();
    }
    return files;
}

// Works in two passes: one session reads the database names, then each database is opened by
// itself, because a PostgreSQL session is bound to a single database. A database that cannot be
// opened with this login is skipped silently; *error speaks only of the first pass.
QStringList ListServerDatabases(const QString &host, const QString &login, const QString &password, QString *error)
{
    DbConfig c;
    c.engine = DbEngine::PostgreSQL;
    splitHostPort(host, &c.host, &c.port);
    // A session needs some database to connect to before the names are known, and "postgres" is
    // the customary one. The query leaves it out of the list.
    c.database = QStringLiteral("postgres");
    c.user = login;
    c.password = password;
    QStringList names;
    {
        Tx11AdoConnection server(c);
        if (!server.Open()) {
            *error = server.ErrorMessage();
        } else {
            const auto rows = BoundSql::select(server, QStringLiteral("SELECT datname FROM pg_database WHERE NOT datistemplate "
                                                                      "AND datname <> 'postgres' AND datallowconn ORDER BY datname"),
                                               {}, error);
            // A failed query gives no rows value; the empty list in its place lets the function
            // end normally with no names.
            for (const QVariantMap &row : rows.value_or(QList<QVariantMap>()))
                names.append(BoundSql::text(row, QStringLiteral("datname")));
        }
    }
    // Only the databases that hold an archive.
    QStringList archives;
    for (const QString &name : std::as_const(names)) {
        DbConfig one = c;
        one.database = name;
        Tx11AdoConnection conn(one);
        if (conn.Open() && checkArchiveStructure(conn).isEmpty())
            archives.append(name);
        conn.Close();
    }
    return archives;
}
