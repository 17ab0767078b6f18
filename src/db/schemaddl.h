// Turns the declared archive schema into the DDL and seed inserts of one engine.
#pragma once

#include "db/archiveschema.h"
#include "db/archivetriggers.h"
#include "db/dbconfig.h"

#include <QStringList>

// Column type as the engine declares it (without NOT NULL, default or check).
QString columnTypeSql(const SchemaColumn &c, DbEngine engine);

// CREATE TABLE and CREATE INDEX statements of one table.
QStringList tableDdl(const SchemaTable &t, DbEngine engine);

// Identifier as it appears in generated SQL: "Name" on SQLite, "name" on PostgreSQL.
QString ddlIdentifier(const QString &name, DbEngine engine);

// Every statement that builds an empty archive with its seed rows, in order. On PostgreSQL
// the folding functions and operators come first.
QStringList archiveDdl(DbEngine engine);

// What the archive keeps by triggers of its own, in the order they are made: the custom-field
// sort keys, the lookup-name sort keys, the folders' row counts.
QList<ArchiveTriggers::Kept> archiveKept(DbEngine engine);

// The seed inserts, in the archive's language, as statements with their bound values.
struct BoundStatement
{
    QString sql;
    QVariantList values;
};
QList<BoundStatement> seedStatements(DbEngine engine, TLanguage language);
