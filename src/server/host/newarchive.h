// Making a new archive, shared by the wizard and the unattended "NewArchive" ini section:
// the answers, their checks, and the creation itself (database, seeds, administrators group,
// first user, root folder, options, then the storage folder), which leaves nothing half-made.
#pragma once

#include "core/language.h"
#include "server/host/backupsettings.h"

#include <QString>
#include <QStringList>

class IniFile;

enum class ArchiveEngine { SQLite, PostgreSQL };

struct NewArchiveAnswers
{
    ArchiveEngine engine = ArchiveEngine::SQLite;
    QString archiveName;   // database name (PostgreSQL) or file base name (SQLite); root caption
    QString storagePath;   // the storage folder; the SQLite file lies next to it
    QString host;          // PostgreSQL: "host" or "host:port"
    QString login;         // PostgreSQL login
    QString loginPassword;
    QString adminGroup;
    QString userName;
    QString password;
    QString password2;
    BackupSettings backup; // the archive's first backup options (unset: backups off)
    TLanguage language = English; // the archive's language: its seed rows are named in it
};

// Which answer a check refers to, so the wizard can focus its field.
enum class ArchiveField { None, ArchiveName, StoragePath, AdminGroup, UserName, Password, Host };

// The wizard's messages 1..10 in the server's language.
QString archiveWizardMessage(int id);

// Names that become part of SQL text or of a path: Latin letters, digits and "_", beginning
// with a letter, at most 63 characters. Empty string when good, else the message.
QString checkArchiveName(const QString &name);
// An absolute path without "." or ".." parts that fits an option's value (checkPathWidth).
// Empty string when good, else the message.
QString checkStoragePath(const QString &path);
// A folder kept as an option (with a closing "/") must fit the Settings value's width on every
// engine. Empty string when it does, else the message in the program's language.
QString checkPathWidth(const QString &path);

// The checks of the new-archive page in their order. Empty string when the answers are good;
// otherwise the message, and *field names the answer to correct.
QString checkNewArchiveAnswers(const NewArchiveAnswers &answers, ArchiveField *field = nullptr);

// The SQLite database file of an archive made with this storage path and name: next to the
// storage folder, "<archive name>.db".
QString embeddedArchiveFile(const QString &storagePath, const QString &archiveName);

// Reads the unattended section "NewArchive" of the server ini; false when there is none. The
// archive takes the server's language.
bool readNewArchiveSection(IniFile &ini, NewArchiveAnswers *answers);
// Removes the passwords from the section (after the archive was made, or refused).
void forgetNewArchivePasswords(IniFile &ini);

struct DbConfig;

// The database configuration the answers describe.
DbConfig newArchiveDbConfig(const NewArchiveAnswers &answers);

// Creates the archive: database with schema and seeds, administrators group (user 1) and first
// user (user 2, password as a salted hash), root folder 1 with full rights for both, the options,
// and last the storage folder (an existing empty one is accepted). On failure nothing of it is
// left behind and *error says why. On success *config is the new archive's configuration.
bool CreateArchive(const NewArchiveAnswers &answers, DbConfig *config, QString *error);

// Writes section "Connection" of the server ini for config (login and password scrambled).
void writeConnectionSection(IniFile &ini, const DbConfig &config);
// Reads it back (unscrambling); false when no archive is configured.
bool readConnectionSection(IniFile &ini, DbConfig *config, QString *error);

// The tables an archive must have to be attached as an existing one.
QStringList requiredArchiveTables();
// Empty when conn holds an archive, else message 10.
QString checkArchiveStructure(class Tx11AdoConnection &conn);

// Existing archives: the SQLite archive files (*.db) in a folder, or the archive databases on a
// PostgreSQL server (host[:port], login); files and databases without the archive's tables are
// left out. *error on failure.
QStringList listEmbeddedArchives(const QString &folder);
QStringList ListServerDatabases(const QString &host, const QString &login, const QString &password, QString *error);
