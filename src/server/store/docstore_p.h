// Shared pieces of the document store's source files.
#pragma once

#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/refusal.h"
#include "db/boundsql.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/store/docstore.h"

#include <QDate>
#include <QTime>
#include <QVariant>

namespace StoreSql {

using BoundSql::field;
using BoundSql::nowHhmm;
using BoundSql::rows;
using BoundSql::run;

using Server::noPermissionText;

inline QString notFoundText(const QString &what)
{
    return QStringLiteral("The required document (@) not found in database!.").replace(u'@', what);
}

// A treatment id as a bound value: whole ids as integers, others as decimals.
inline QVariant treatmentValue(Currency t)
{
    return t.scaled % 10000 == 0 ? QVariant(t.scaled / 10000) : QVariant(t.toDouble());
}


} // namespace StoreSql
