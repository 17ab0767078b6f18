// Making a new archive, shared by the wizard and the unattended "NewArchive" ini section:
// the answers, their checks, and the creation itself (database, seeds, administrators group,
// first user, root folder, options, then the storage folder), which leaves nothing half-made.
#pragma once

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
};

// Which answer a check refers to, so the wizard can focus its field.
enum class ArchiveField { None, ArchiveName, StoragePath, AdminGroup, UserName, Password, Host };

// The wizard's messages 1..10 (English texts; the server runs in English).
QString ArchiveWizardMessage(int id);

// Names that become part of SQL text or of a path: letters, digits, "_" and "-", beginning
// with a letter, at most 63 characters. Empty string when good, else the message.
QString CheckArchiveName(const QString &name);
// An absolute path without "." or ".." parts. Empty string when good, else the message.
QString CheckStoragePath(const QString &path);

// The checks of the new-archive page in their order. Empty string when the answers are good;
// otherwise the message, and *field names the answer to correct.
QString CheckNewArchiveAnswers(const NewArchiveAnswers &answers, ArchiveField *field = nullptr);

// The SQLite database file of an archive made with this storage path and name: next to the
// storage folder, "<archive name>.db".
QString EmbeddedArchiveFile(const QString &storagePath, const QString &archiveName);

// Reads the unattended section "NewArchive" of the server ini; false when there is none.
bool ReadNewArchiveSection(IniFile &ini, NewArchiveAnswers *answers);
// Removes the passwords from the section (after the archive was made, or refused).
void ForgetNewArchivePasswords(IniFile &ini);
