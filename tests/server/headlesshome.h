// The start of every test that runs server code in-process: a throw-away home folder for the
// server program, and no prompts (a dialog would wait for a person).
#pragma once

#include "core/paths.h"
#include "server/host/serverprompt.h"

#include <QTemporaryDir>

// False when the temporary home could not be made.
inline bool UseHeadlessServerHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    qputenv("TARVANE_HOME", home.path().toUtf8());
    initProgPaths(QStringLiteral("TarvaneServer"));
    setServerHeadless(true);
    return true;
}
