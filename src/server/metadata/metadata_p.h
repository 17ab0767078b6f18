// Shared pieces of the metadata methods' source files: the bound-statement helpers they use,
// ids as bound values and the refusal text (core/refusal.h).
#pragma once

#include "core/currency.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/refusal.h"
#include "db/boundsql.h"

#include <QDate>
#include <QTime>
#include <QVariant>

namespace MetaSql {

using BoundSql::field;
using BoundSql::integer;
using BoundSql::nowHhmm;
using BoundSql::rows;
using BoundSql::run;
using BoundSql::text;
using BoundSql::value;

using Server::noPermissionText;

// A money id as a bound value: whole ids as integers, others as decimals.
inline QVariant idValue(Currency c)
{
    return c.isWhole() ? QVariant(c.toWhole()) : QVariant(c.toDouble());
}

// A money id as the text of audit remarks.
inline QString idText(Currency c) { return c.toString(); }

} // namespace MetaSql
