// The server program started on a fresh archive for a benchmark (the end-to-end harness), with
// the archive's settings read back so that the benchmark can fill it directly, and a wire client
// connected to it.
#pragma once

#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "e2e/serverharness.h"

#include <QStringList>

#include <memory>

class WireClient;

// The server program on a fresh archive of the engine the command line names (--postgres, which
// needs TARVANE_TEST_PG; SQLite without), with a connection of the benchmark's own to it.
class HarnessArchive
{
public:
    explicit HarnessArchive(const QStringList &args);
    // False, with the reason said, when the server does not start, its settings do not read
    // or the archive does not open.
    bool start();
    Tx11AdoConnection &conn() { return *m_conn; }

    ServerHarness server;
    DbConfig config;

private:
    std::unique_ptr<Tx11AdoConnection> m_conn;
};

// Fills the archive of a started server directly with script, then lets the engine analyse the
// tables; false, with the reason printed, when the archive cannot be opened or a statement fails.
bool fillHarnessArchive(const ServerHarness &server, const QStringList &script);

// False, with the reason said, when the client does not connect.
bool connectWireClient(ServerHarness &server, WireClient &client);
