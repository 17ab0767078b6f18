// The start-up of the benchmarks that time calls through an in-process server: a fresh archive
// in a temporary home on the engine the command line names (--pg host:port, SQLite without),
// filled directly, then served on loopback with the administrator logged in.
#pragma once

#include "common/bencharchive.h"
#include "common/inprocessserver.h"

#include <QTemporaryDir>

#include <functional>

class QCommandLineParser;
class Tx11AdoConnection;

class ServedArchive
{
public:
    // Quiets the server's info log, which would interleave with the figures.
    ServedArchive();

    // The --pg option (PostgreSQL host:port) that create() reads.
    static void addEngineOption(QCommandLineParser &p);

    // The benchmark's temporary home, where the archive and the server's files go.
    QString home() const { return m_home.path(); }
    // Creates the archive name + process id; false, with the reason printed, when it is not.
    bool create(const QCommandLineParser &p, const QString &name, bool keep = false);
    // Runs fill on a connection of its own to the archive, then lets the engine analyse the
    // tables; false when either fails. seconds: the time taken.
    bool fill(const std::function<bool(Tx11AdoConnection &)> &fill, double *seconds);
    // "PostgreSQL" or "SQLite".
    const char *engineName() const;
    // Starts the server and logs the client in; false, with the reason printed, when it fails.
    bool serve();
    // Logs a further session in (from the thread the client belongs to): as user with password,
    // or as the administrator when user is empty; false, with the reason printed, when it fails.
    bool logIn(RpcClient &client, const QString &user = {}, const QString &password = {});

    const NewArchiveAnswers &answers() const { return m_archive.answers; }
    const DbConfig &config() const { return m_archive.config; }
    AppServer &server() { return *m_host.server; }
    RpcClient &client() { return m_host.client; }

private:
    QTemporaryDir m_home;
    BenchArchive m_archive;
    InProcessServer m_host;
};
