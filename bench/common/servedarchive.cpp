// The start-up of the in-process server benchmarks (see servedarchive.h).
#include "common/servedarchive.h"

#include "common/benchsql.h"
#include "db/tx11adoconnection.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLoggingCategory>

namespace {

// The administrator's password of every benchmark archive.
const QString kPassword = QStringLiteral("Bench-Pw1");

} // namespace

// The rule applies to the whole process and turns off just the info level of the categories under
// "tarvane."; their warnings still appear.
ServedArchive::ServedArchive()
{
    QLoggingCategory::setFilterRules(QStringLiteral("tarvane.*.info=false"));
}

void ServedArchive::addEngineOption(QCommandLineParser &p)
{
    p.addOption({QStringLiteral("pg"), QStringLiteral("PostgreSQL host:port (default: SQLite)"), QStringLiteral("hp")});
}

// The presence of --pg selects PostgreSQL, and its value supplies the host and port.
bool ServedArchive::create(const QCommandLineParser &p, const QString &name, bool keep)
{
    m_archive.keep = keep;
    return m_archive.create(home(), name, kPassword, p.isSet(QStringLiteral("pg")), p.value(QStringLiteral("pg")));
}

// The steps run left to right and stop at the first failure, in which case seconds is left
// unwritten. The time includes opening the connection and the ANALYZE, which comes last so that it
// sees the filled tables: 2500 ms give 2.5.
bool ServedArchive::fill(const std::function<bool(Tx11AdoConnection &)> &fill, double *seconds)
{
    QElapsedTimer t;
    t.start();
    Tx11AdoConnection conn(m_archive.config);
    if (!conn.Open() || !fill(conn) || !runScript(conn, {QStringLiteral("ANALYZE")}))
        return false;
    *seconds = t.elapsed() / 1000.0;
    return true;
}

const char *ServedArchive::engineName() const
{
    return m_archive.answers.engine == ArchiveEngine::PostgreSQL ? "PostgreSQL" : "SQLite";
}

// Needs create() first, which sets the answers and the config passed on here.
bool ServedArchive::serve()
{
    return m_host.start(m_archive.answers, m_archive.config, home(), kPassword);
}

// Needs serve() first, because the login takes the port from the running server. With an empty
// user the given password is ignored.
bool ServedArchive::logIn(RpcClient &client, const QString &user, const QString &password)
{
    return user.isEmpty() ? m_host.logIn(client, m_archive.answers.userName, kPassword) : m_host.logIn(client, user, password);
}
