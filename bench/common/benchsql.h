// Filling a benchmark's archive: one statement with bound values; a failure is printed.
#pragma once

#include "common/benchtools.h"
#include "db/tx11adoconnection.h"

#include <QVariantList>

inline bool run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values = {})
{
    if (conn.execBound(sql, values))
        return true;
    say(QStringLiteral("failed: %1: %2").arg(sql, conn.ErrorMessage()));
    return false;
}
