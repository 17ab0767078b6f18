// Filling a benchmark's archive: one statement with bound values, or a script of statements;
// a failure is printed.
#pragma once

#include "common/benchtools.h"
#include "db/tx11adoconnection.h"

#include <QStringList>
#include <QVariantList>

#include <cstdio>

inline bool run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values = {})
{
    if (conn.execBound(sql, values))
        return true;
    say(QStringLiteral("failed: %1: %2").arg(sql, conn.ErrorMessage()));
    return false;
}

// Each statement of script in turn; the first that fails is printed with the database's text
// and stops the rest.
inline bool runScript(Tx11AdoConnection &conn, const QStringList &script)
{
    for (const QString &s : script)
        if (!conn.Exec(s)) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(s), qPrintable(conn.ErrorMessage()));
            return false;
        }
    return true;
}
