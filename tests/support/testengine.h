// A program that runs on both engines can be narrowed to one: TARVANE_TEST_ENGINE ("sqlite" or
// "postgresql") names it, so CTest runs a long program's two halves side by side
// (tests/CMakeLists.txt, PER_ENGINE). PostgreSQL also needs TARVANE_TEST_PG.
#pragma once

#include <QString>
#include <QtGlobal>

inline bool testEngineWanted(bool postgres)
{
    if (postgres && qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
        return false;
    const QString only = qEnvironmentVariable("TARVANE_TEST_ENGINE").toLower();
    return only.isEmpty() || only == (postgres ? QLatin1String("postgresql") : QLatin1String("sqlite"));
}
