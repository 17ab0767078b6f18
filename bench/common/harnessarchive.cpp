// The server program on a fresh benchmark archive (see harnessarchive.h).
#include "common/harnessarchive.h"

#include "common/benchsql.h"
#include "common/benchtools.h"
#include "core/inifile.h"
#include "e2e/wireclient.h"

#include <cstdio>

// Picks the engine only; the server is not started before start().
HarnessArchive::HarnessArchive(const QStringList &args)
    : server(args.contains(QStringLiteral("--postgres")) ? ServerHarness::PostgreSQL : ServerHarness::SQLite)
{
}

// The order matters: the settings file is read once the server has started, and the connection is
// built from those settings. conn() dereferences m_conn, so it may be used only after this has
// returned true.
bool HarnessArchive::start()
{
    if (!server.start()) {
        say(QStringLiteral("server: ") + server.errorText());
        return false;
    }
    QString error;
    if (!DbConfig::fromIni(IniFile(server.iniFile()), &config, &error)) {
        say(error);
        return false;
    }
    // m_conn is declared after server in the class, so it is destroyed first and the connection is
    // closed before the harness goes.
    m_conn = std::make_unique<Tx11AdoConnection>(config);
    return m_conn->Open();
}

// Works on a connection of its own that closes on return, so it needs no HarnessArchive. ANALYZE
// has to follow the script, because statistics taken before the fill would describe the tables
// without the new rows.
bool fillHarnessArchive(const ServerHarness &server, const QStringList &script)
{
    DbConfig config;
    QString error;
    if (!DbConfig::fromIni(IniFile(server.iniFile()), &config, &error)) {
        std::fprintf(stderr, "ini: %s\n", qPrintable(error));
        return false;
    }
    Tx11AdoConnection conn(config);
    if (!conn.Open()) {
        std::fprintf(stderr, "database: %s\n", qPrintable(conn.ErrorMessage()));
        return false;
    }
    if (!runScript(conn, script))
        return false;
    // The statistics only speed the plans up: a failure here is printed but fails no fill.
    runScript(conn, {QStringLiteral("ANALYZE")});
    return true;
}

bool connectWireClient(ServerHarness &server, WireClient &client)
{
    QString error;
    if (server.connectClient(client, false, &error))
        return true;
    say(error);
    return false;
}
