// The answers for a new archive that a test or a benchmark creates for itself, on SQLite or on
// the PostgreSQL server it names.
#pragma once

#include "server/host/newarchive.h"

// Points the answers at the PostgreSQL server at host, logging in as postgres.
inline void answersOnPostgres(NewArchiveAnswers &a, const QString &host)
{
    a.engine = ArchiveEngine::PostgreSQL;
    a.host = host;
    a.login = QStringLiteral("postgres");
}

// Administrator Admin in the group "Administrators"; on PostgreSQL at pgHost when postgres is
// set, else on SQLite.
inline NewArchiveAnswers adminArchiveAnswers(const QString &name, const QString &storagePath, const QString &password,
                                             bool postgres, const QString &pgHost)
{
    NewArchiveAnswers a;
    a.archiveName = name;
    a.storagePath = storagePath;
    a.adminGroup = QStringLiteral("Administrators");
    a.userName = QStringLiteral("Admin");
    a.password = a.password2 = password;
    if (postgres)
        answersOnPostgres(a, pgHost);
    return a;
}
