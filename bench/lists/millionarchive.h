// The list benchmark's archive: documents in many folders with versions, custom-field values,
// keywords, statuses and several users, and treatments with their current assignments (to
// several users each), completed earlier assignments and state histories. Filled once per
// engine and size into a cache folder and used again by later runs: the SQLite file with its
// storage stays in the folder, the PostgreSQL database stays on its server (a marker file in the
// folder names what was filled). A later run brings the cached archive to this build's schema
// (indexes added since are built then).
#pragma once

#include "db/dbconfig.h"
#include "server/host/newarchive.h"

#include <QString>

struct MillionSizes
{
    int documents = 1000000;
    int treatments = 1000000;
    int folders = 10000;
    int users = 20;
    // Treatments lie in folders of this many (the treatment browser's large folder).
    int treatmentsPerFolder = 10000;
};

class MillionArchive
{
public:
    // The folder under which archives are cached: the given one, else TARVANE_BENCH_CACHE, else
    // ~/.cache/tarvane-bench.
    static QString cacheFolder(const QString &given);

    // Opens the cached archive of these sizes on the engine (pgHost "host:port", empty for
    // SQLite), or creates and fills it (refill: always). False, with the reason printed, on failure.
    bool prepare(const QString &cache, const MillionSizes &sizes, const QString &pgHost, bool refill);

    const NewArchiveAnswers &answers() const { return m_answers; }
    const DbConfig &config() const { return m_config; }
    QString home() const { return m_home; }
    QString password() const;
    double fillSeconds() const { return m_fillSeconds; } // 0 when the cached archive was used
    double indexSeconds() const { return m_indexSeconds; }

    // The session user's ids (the archive's administrator and his group).
    static constexpr int SessionUser = 2;
    static constexpr int SessionGroup = 1;
    // The folders start here; documents go round all of them, treatments fill the first ones.
    static constexpr int FirstFolder = 1000;
    // Deadlines: every late one lies on this day, every other one far ahead.
    static constexpr int LateDay = 20200115;
    static constexpr int LaterDay = 29991231;

private:
    bool filled(const MillionSizes &sizes) const;
    bool create();
    bool fill(const MillionSizes &sizes);

    NewArchiveAnswers m_answers;
    DbConfig m_config;
    QString m_home;
    QString m_marker;
    double m_fillSeconds = 0;
    double m_indexSeconds = 0;
};
