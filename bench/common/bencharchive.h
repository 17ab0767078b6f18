// A fresh archive for a benchmark, created as the server program creates one, with the server's
// paths under the benchmark's temporary home; dropped again when the benchmark ends unless kept.
#pragma once

#include "core/paths.h"
#include "db/archivedatabase.h"
#include "db/dbconfig.h"
#include "server/host/adminarchiveanswers.h"
#include "server/host/newarchive.h"
#include "server/host/serverprompt.h"

#include <QCoreApplication>

#include <cstdio>

class BenchArchive
{
public:
    NewArchiveAnswers answers;
    DbConfig config;
    bool keep = false;

    // name gets the process id appended; false, with the reason printed, when it is not created.
    bool create(const QString &home, const QString &name, const QString &password, bool postgres, const QString &hostPort)
    {
        qputenv("TARVANE_HOME", home.toUtf8());
        initProgPaths(QStringLiteral("TarvaneServer"));
        setServerHeadless(true);
        const QString archiveName = name + QString::number(QCoreApplication::applicationPid());
        answers = adminArchiveAnswers(archiveName, home + QStringLiteral("/store/") + archiveName, password, postgres, hostPort);
        QString error;
        if (!CreateArchive(answers, &config, &error)) {
            std::fprintf(stderr, "archive: %s\n", qPrintable(error));
            return false;
        }
        m_created = true;
        return true;
    }

    ~BenchArchive()
    {
        if (!m_created)
            return;
        QString error;
        if (keep)
            std::printf("archive kept: %s\n", qPrintable(config.database));
        else
            ArchiveDatabase::drop(config, &error);
    }

private:
    bool m_created = false;
};
