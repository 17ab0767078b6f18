// The program's home folder and the files derived from it (ini, log, Temp, Reports).
// ProgPath is TARVANE_HOME when that is set, else the folder of the running executable when it
// is writable, else $XDG_DATA_HOME/tarvane/<program name> (an installed program).
#pragma once

#include <QString>

// Each path to a folder ends with '/'. Computed on first use; safe from any thread.
QString ProgPath();
QString ReportPath();   // ProgPath + "Reports/"
QString TempPath();     // ProgPath + "Temp/"
QString AppName();      // the executable's file name without folder and extension
QString ConfigFile();   // ProgPath + AppName + ".ini"
QString LogFilename();  // ProgPath + AppName + ".LOG"

// Recomputes the paths, re-reading TARVANE_HOME. A non-empty appName replaces the
// executable's name (tests and tools that act as one of the two programs use it).
void initProgPaths(const QString &appName = QString());
