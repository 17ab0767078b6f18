// The answers for a new archive that a test or a benchmark creates for itself: its
// administrator is Admin in the group "Administrators".
#pragma once

#include "server/host/newarchive.h"

// On PostgreSQL at pgHost (logging in as postgres) when postgres is set, else on SQLite.
inline NewArchiveAnswers adminArchiveAnswers(const QString &name, const QString &storagePath, const QString &password,
                                             bool postgres, const QString &pgHost)
{
    NewArchiveAnswers a;
    a.archiveName = name;
    a.storagePath = storagePath;
    a.adminGroup = QStringLiteral("Administrators");
    a.userName = QStringLiteral("Admin");
    a.password = a.password2 = password;
    if (postgres) {
        a.engine = ArchiveEngine::PostgreSQL;
        a.host = pgHost;
        a.login = QStringLiteral("postgres");
    }
    return a;
}
