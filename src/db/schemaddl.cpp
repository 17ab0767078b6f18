// DDL of the archive schema per engine.
#include "db/schemaddl.h"

#include "db/fieldsortkeys.h"
#include "db/foldercounts.h"
#include "db/folding.h"
#include "db/sortkeys.h"

// Writes the SQL that builds an empty archive on SQLite or PostgreSQL. archiveDdl() gathers it in
// an order that matters: the folding functions first, since PostgreSQL's columns and indexes name
// them, then the tables with their indexes, then the triggers. tableDdl() does the work for one
// table, taking its names from ddlIdentifier() and its types from columnTypeSql(), while
// seedStatements() makes the inserts separately. Identifiers are quoted but not escaped, so a
// declared name must hold no double quote.
QString ddlIdentifier(const QString &name, DbEngine engine)
{
    if (engine == DbEngine::PostgreSQL)
        return u'"' + name.toLower() + u'"';
    return u'"' + name + u'"';
}

QString columnTypeSql(const SchemaColumn &c, DbEngine engine)
{
    const bool pg = engine == DbEngine::PostgreSQL;
    switch (c.type) {
    case ColumnType::Integer:
        return QStringLiteral("INTEGER");
    case ColumnType::BigInt:
        return pg ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    case ColumnType::SmallInt:
    case ColumnType::TinyInt:
    case ColumnType::Bit:
        return pg ? QStringLiteral("SMALLINT") : QStringLiteral("INTEGER");
    case ColumnType::Money:
        // Money ids are whole numbers; PostgreSQL keeps four exact decimals.
        return pg ? QStringLiteral("NUMERIC(19,4)") : QStringLiteral("INTEGER");
    case ColumnType::VarChar:
        // SQLite does not enforce a declared length, so the length is left out there and
        // tableDdl() adds a CHECK instead.
        return pg ? QStringLiteral("VARCHAR(%1) COLLATE tarvane.tarvane_ci_ai").arg(c.length)
                  : QStringLiteral("TEXT COLLATE TARVANE");
    case ColumnType::VarCharMax:
    case ColumnType::Text:
        return pg ? QStringLiteral("TEXT COLLATE tarvane.tarvane_ci_ai") : QStringLiteral("TEXT COLLATE TARVANE");
    case ColumnType::Blob:
        return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    }
    return {};
}

QStringList tableDdl(const SchemaTable &t, DbEngine engine)
{
    const bool pg = engine == DbEngine::PostgreSQL;
    QStringList defs;
    for (const SchemaColumn &c : t.columns) {
        const QString id = ddlIdentifier(c.name, engine);
        const bool inKey = t.primaryKey.contains(c.name, Qt::CaseInsensitive);
        QString type = columnTypeSql(c, engine);
        // On SQLite a lone INTEGER key would alias the rowid and turn a NULL into a new number
        // instead of refusing it; INT keeps the column an ordinary NOT NULL key.
        if (!pg && inKey && t.primaryKey.size() == 1 && type == QLatin1String("INTEGER"))
            type = QStringLiteral("INT");
        QString def = id + u' ' + type;
        // Key columns get NOT NULL even when the schema does not ask for it, because SQLite
        // otherwise admits NULL in an ordinary primary key.
        if (c.notNull || inKey)
            def += QLatin1String(" NOT NULL");
        // The default is pasted in as SQL, so a text default must bring its own quotes.
        if (!c.defaultValue.isEmpty())
            def += QLatin1String(" DEFAULT ") + c.defaultValue;
        // A VarChar of length 50 named Code gets CHECK (length("Code") <= 50); a NULL passes the
        // check.
        if (!pg && c.type == ColumnType::VarChar)
            def += QStringLiteral(" CHECK (length(%1) <= %2)").arg(id).arg(c.length);
        // PostgreSQL's SMALLINT refuses numbers outside this range by itself; SQLite's INTEGER
        // would take them.
        if (!pg && (c.type == ColumnType::SmallInt))
            def += QStringLiteral(" CHECK (%1 BETWEEN -32768 AND 32767)").arg(id);
        defs << def;
    }
    if (!t.primaryKey.isEmpty()) {
        QStringList cols;
        for (const QString &k : t.primaryKey)
            cols << ddlIdentifier(k, engine);
        defs << QStringLiteral("PRIMARY KEY (%1)").arg(cols.join(QLatin1String(", ")));
    }
    QStringList out;
    // PostgreSQL: a unique key over text also holds for the folded text, so both engines refuse
    // the same rows (SQLite's keys compare with the folding collation already).
    auto foldedUniqueTwin = [&](const QString &name, const QStringList &columns) {
        QStringList cols;
        bool anyText = false;
        // A unique index IX over Dept_ID and the text column Name gets the twin "ix_f" over
        // "dept_id" and the folded "name". Columns that are not text keep their plain form.
        for (const QString &c : columns) {
            const SchemaColumn *col = t.column(c);
            if (col && col->isText()) {
                anyText = true;
                cols << QStringLiteral("(tarvane.fold(%1) COLLATE \"C\")").arg(ddlIdentifier(c, engine));
            } else {
                cols << ddlIdentifier(c, engine);
            }
        }
        // Without a text column the twin would only repeat the key, so none is made.
        if (anyText)
            out << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                       .arg(ddlIdentifier(name + QStringLiteral("_F"), engine), ddlIdentifier(t.name, engine),
                            cols.join(QLatin1String(", ")));
    };
    out << QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(ddlIdentifier(t.name, engine), defs.join(QLatin1String(",\n  ")));
    for (const SchemaIndex &ix : t.indexes) {
        if (ix.nameKey) {
            // The name as the server finds a setting: Upper(Trim(name)) compared with the
            // engine's text equality (folded on PostgreSQL), so no two rows answer one name.
            const QString name = ddlIdentifier(ix.columns.value(0), engine);
            QString key = QStringLiteral("UPPER(TRIM(%1))").arg(name);
            if (pg)
                key = QStringLiteral("(tarvane.fold(%1) COLLATE \"C\")").arg(key);
            // The first column is the name; the columns after it join the key unfolded, so one
            // name may appear again with other values in them.
            QStringList cols{key};
            for (qsizetype i = 1; i < ix.columns.size(); ++i)
                cols << ddlIdentifier(ix.columns[i], engine);
            // The WHERE leaves out blank and NULL names, so any number of those rows may exist.
            out << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3) WHERE TRIM(%4) <> ''")
                       .arg(ddlIdentifier(ix.name, engine), ddlIdentifier(t.name, engine), cols.join(QLatin1String(", ")), name);
            continue;
        }
        // A folded index covers its first column alone.
        if (ix.folded) {
            if (!pg)
                continue; // SQLite compares with the TARVANE collation; the plain index serves
            out << QStringLiteral("CREATE INDEX %1 ON %2 ((tarvane.fold(%3)) COLLATE \"C\")")
                       .arg(ddlIdentifier(ix.name, engine), ddlIdentifier(t.name, engine),
                            ddlIdentifier(ix.columns.value(0), engine));
            continue;
        }
        QStringList cols;
        // value() answers false past the end of the list, so a column without an entry there is
        // ascending.
        for (qsizetype i = 0; i < ix.columns.size(); ++i)
            cols << ddlIdentifier(ix.columns[i], engine) + (ix.descending.value(i) ? QStringLiteral(" DESC") : QString());
        QStringList included;
        for (const QString &c : ix.included)
            included << ddlIdentifier(c, engine);
        // Included columns are written for PostgreSQL alone, as SQLite has no INCLUDE; the index
        // is made there without them.
        out << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)%5")
                   .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(), ddlIdentifier(ix.name, engine),
                        ddlIdentifier(t.name, engine), cols.join(QLatin1String(", ")),
                        pg && !included.isEmpty() ? QStringLiteral(" INCLUDE (%1)").arg(included.join(QLatin1String(", "))) : QString());
        if (pg && ix.unique)
            foldedUniqueTwin(ix.name, ix.columns);
    }
    // The primary key gets its twin too, named after the table: Settings gives "settings_pk_f".
    if (pg && !t.primaryKey.isEmpty())
        foldedUniqueTwin(t.name + QStringLiteral("_PK"), t.primaryKey);
    return out;
}

QList<ArchiveTriggers::Kept> archiveKept(DbEngine engine)
{
    return {fieldSortKeysKept(engine), sortKeysKept(engine), FolderCounts::treatmentsKept(engine), FolderCounts::documentsKept(engine),
            FolderCounts::fieldKeysKept(engine)};
}

QStringList archiveDdl(DbEngine engine)
{
    QStringList out;
    if (engine == DbEngine::PostgreSQL)
        out << pgFoldingDdl();
    for (const SchemaTable &t : archiveSchema().tables)
        out << tableDdl(t, engine);
    // The triggers follow the whole loop over the tables, so the tables they name exist by then.
    for (const ArchiveTriggers::Kept &kept : archiveKept(engine))
        out << kept.ddl();
    return out;
}

QList<BoundStatement> seedStatements(DbEngine engine, TLanguage language)
{
    QList<BoundStatement> out;
    for (const SeedRows &s : archiveSeeds(language)) {
        QStringList cols, marks;
        for (const QString &c : s.columns) {
            cols << ddlIdentifier(c, engine);
            marks << QStringLiteral("?");
        }
        // One text serves all the rows of a table. The values are bound in the order of s.columns,
        // so every row must hold as many values as there are columns.
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(ddlIdentifier(s.table, engine), cols.join(u','), marks.join(u','));
        for (const QVariantList &row : s.rows)
            out << BoundStatement{sql, row};
    }
    return out;
}
