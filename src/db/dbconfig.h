// Where an archive's database lives and how to reach it: the engine, the SQLite file or the
// PostgreSQL server and database, read from the server ini's "Connection" section.
#pragma once

#include <QString>
#include <functional>

class IniFile;

enum class DbEngine { SQLite, PostgreSQL };

struct DbConfig
{
    DbEngine engine = DbEngine::SQLite;
    QString database;     // SQLite: path of the database file; PostgreSQL: database name
    QString host;         // PostgreSQL only
    int port = 5432;      // PostgreSQL only
    QString user;         // PostgreSQL only; no default
    QString password;     // PostgreSQL only; no default
    int busyTimeoutMs = 10000; // SQLite: how long a writer waits for another one
    // Longest run of one statement a client sends (its SQL, criteria, provider queries, change
    // logs); 0 means no limit. Key "Statement timeout" (milliseconds) of the section.
    int clientStatementTimeoutMs = 30000;

    // The "Host" value that means "no archive configured".
    static constexpr char NoArchiveHost[] = "***";

    // Reads the "Connection" section through value(key) (already unscrambled where the ini
    // stores a value scrambled). Keys: "Engine" ("SQLite" or "PostgreSQL"; default SQLite),
    // "Host", "Port", "Data source", "User name", "Password". SQLite uses "Data source" as the
    // file name (relative names from the program folder) and any "Host" but "***". Returns false when "Host" is
    // "***" or missing (no archive configured) or when a PostgreSQL entry lacks its login.
    // "Statement timeout" sets clientStatementTimeoutMs when it is a whole number >= 0.
    static bool fromConnectionSection(const std::function<QString(const QString &key)> &value,
                                      DbConfig *config, QString *error);

    // The same from the server ini's "Connection" section, with "User name" and "Password"
    // unscrambled as the ini stores them.
    static bool fromIni(const IniFile &ini, DbConfig *config, QString *error);

    QString engineName() const { return engine == DbEngine::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"); }
};
