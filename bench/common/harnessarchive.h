// The server program started on a fresh archive for a benchmark, with the archive's settings
// read back so that the benchmark can fill it directly.
#pragma once

#include "common/benchtools.h"
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "e2e/serverharness.h"

// False, with the reason said, when the server does not start or its settings do not read.
inline bool startHarnessArchive(ServerHarness &server, DbConfig &config)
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
    return true;
}
