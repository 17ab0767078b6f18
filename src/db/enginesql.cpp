// Engine-specific SQL pieces (see enginesql.h).
#include "db/enginesql.h"

#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "db/archiveschema.h"
#include "db/schemaddl.h"
#include "db/tx11adoconnection.h"

#include <QSqlError>
#include <QSqlQuery>

namespace EngineSql {

namespace {

// The driver's text goes to the log; the caller's the connection's (a restart's own text).
QString failed(Tx11AdoConnection &conn, const QSqlQuery &q, const QString &sql)
{
    AddToLog(QStringLiteral("SQL: %1\r\n%2").arg(q.lastError().text(), sql));
    return conn.failureText(q.lastError());
}

// Binds the values by position, so their order and number must match the question marks in sql.
// Failure to prepare or run is thrown as AppError. The result stands before its first row and,
// being forward only, can be read just once with next().
QSqlQuery bound(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw AppError(failed(conn, q, sql));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw AppError(failed(conn, q, sql));
    return q;
}


} // namespace

// The text form lets a PostgreSQL row address travel as an ordinary value to rowLocatorMatch. It
// is good only for a short time: an update gives the row a new ctid.
QString rowLocator(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("ctid::text") : QStringLiteral("rowid");
}

// Sorts by the plain ctid and not its text, since as text "(10,1)" would come before "(9,1)".
QString rowLocatorOrder(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("ctid") : QStringLiteral("rowid");
}

// The value to bind is what rowLocator selected; on PostgreSQL the cast turns that text back into
// a row address.
QString rowLocatorMatch(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("ctid = CAST(? AS tid)") : QStringLiteral("rowid = ?");
}

// The bytes 01 AB become '\x01ab'::bytea or X'01ab'. Only hex digits enter the text, so nothing
// needs quoting, and an empty array gives a valid empty blob on both engines.
QString blobLiteral(const QByteArray &bytes, DbEngine e)
{
    const QString hex = QString::fromLatin1(bytes.toHex());
    return isPostgres(e) ? QStringLiteral("'\\x%1'::bytea").arg(hex) : QStringLiteral("X'%1'").arg(hex);
}

// Quoting makes PostgreSQL take the case literally, so the name must have its stored case first;
// hence keptCaseName comes before the quotes. A quote inside is doubled: a"b becomes "a""b".
QString quotedName(const QString &name, DbEngine e)
{
    QString n = keptCaseName(name, e);
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
}

// Folds every name on PostgreSQL, whereas keptCaseName folds only those isArchiveName accepts. The
// two are not interchangeable for other names.
QString catalogName(const QString &name, DbEngine e)
{
    return isPostgres(e) ? name.toLower() : name;
}

QString archiveSchemaName(DbEngine e)
{
    // The catalogue queries below and counterResyncSql spell this schema name out themselves, so a
    // change here has to be made there too.
    return isPostgres(e) ? QStringLiteral("tarvane") : QString();
}

QString keptCaseName(const QString &name, DbEngine e)
{
    return isPostgres(e) && isArchiveName(name) ? name.toLower() : name;
}

QString catalogueTableName(Tx11AdoConnection &conn, const QString &name)
{
    if (isPostgres(conn.engine())) {
        // PostgreSQL can hold both "Notes" and "notes". The comparison in ORDER BY is true for the
        // exact spelling, and true sorts first under DESC, so the exact name wins and the folded
        // one is the fallback.
        QSqlQuery q = bound(conn, QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = 'tarvane' "
                                                 "AND table_name IN (?, lower(?)) ORDER BY table_name = ? DESC LIMIT 1"),
                            {name, name, name});
        return q.next() ? q.value(0).toString() : QString();
    }
    // NOCASE folds only the ASCII letters. The name is returned as the catalogue spells it, not as
    // the caller did, and is empty when no table matches.
    QSqlQuery q = bound(conn, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE "
                                             "AND name NOT LIKE 'sqlite_%'"),
                        {name});
    return q.next() ? q.value(0).toString() : QString();
}

// Even the case-sensitive question accepts two spellings on PostgreSQL: for "Notes" it finds
// "Notes" or "notes", but not "NOTES". On SQLite it takes the exact spelling only.
bool catalogueHasTable(Tx11AdoConnection &conn, const QString &name, Qt::CaseSensitivity cs)
{
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    if (isPostgres(conn.engine())) {
        // A name as designed, or folded as tables made before names kept their case.
        q.prepare(cs == Qt::CaseSensitive
                      ? QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = 'tarvane' AND table_name IN (?, lower(?))")
                      : QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = 'tarvane' AND lower(table_name) = lower(?)"));
        q.addBindValue(name);
        // The case-sensitive text has two question marks, the other one; the number of bound
        // values has to follow.
        if (cs == Qt::CaseSensitive)
            q.addBindValue(name);
    } else {
        q.prepare(cs == Qt::CaseSensitive
                      ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? AND name NOT LIKE 'sqlite_%'")
                      : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE "
                                       "AND name NOT LIKE 'sqlite_%'"));
        q.addBindValue(name);
    }
    if (!q.exec())
        throw AppError(failed(conn, q, q.lastQuery()));
    return q.next();
}

QStringList compactStatements(DbEngine e)
{
    // SQLite's VACUUM takes the write lock: other sessions' writers wait for it (busy time-out)
    // with their connections left open; PostgreSQL's plain VACUUM runs beside them.
    if (isPostgres(e))
        return {QStringLiteral("VACUUM (ANALYZE)")};
    // The order matters: the checkpoint first moves the write-ahead log into the database file and
    // empties it, then VACUUM rebuilds the file. Neither engine's VACUUM can run inside a
    // transaction, so the caller has to run these statements outside one.
    return {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), QStringLiteral("VACUUM")};
}

QString archiveLocation(const DbConfig &c)
{
    if (!isPostgres(c.engine))
        return c.database;
    return QStringLiteral("%1 on %2:%3").arg(c.database, c.host).arg(c.port);
}

// An empty answer means there is nothing to report: SQLite, a superuser (who passes without the
// single privileges), or a role row that could not be read. CREATEDB is asked for only when a
// database is to be made.
QString missingArchivePrivileges(Tx11AdoConnection &conn, bool createDatabase)
{
    if (!isPostgres(conn.engine()))
        return QString();
    auto q = conn.OpenRecordSet(QStringLiteral("SELECT rolsuper, rolcreatedb, rolcreaterole, current_user "
                                               "FROM pg_roles WHERE rolname = current_user"));
    if (!q || !q->next())
        return QString();
    if (q->value(0).toBool())
        return QString();
    QStringList missing;
    if (createDatabase && !q->value(1).toBool())
        missing << QStringLiteral("CREATEDB");
    if (!q->value(2).toBool())
        missing << QStringLiteral("CREATEROLE");
    if (missing.isEmpty())
        return QString();
    // The list is joined twice because the sentence and the command differ: "CREATEDB and
    // CREATEROLE" for the reader, "CREATEDB CREATEROLE" for ALTER ROLE.
    return QStringLiteral("The PostgreSQL login \"%1\" lacks the privilege %2: the server needs CREATEDB to make "
                          "an archive and CREATEROLE for the roles its client SQL runs under "
                          "(ALTER ROLE %1 %3; see docs/server.md).")
        .arg(q->value(3).toString(), missing.join(QStringLiteral(" and ")), missing.join(u' '));
}

bool canCreateArchive(const DbConfig &config, QString *error)
{
    if (!isPostgres(config.engine))
        return true;
    // A PostgreSQL connection must name an existing database and the archive's may not exist yet,
    // so a copy of the config points at "postgres" with the same server and login.
    DbConfig maintenance = config;
    maintenance.database = QStringLiteral("postgres");
    Tx11AdoConnection admin(maintenance);
    if (!admin.Open()) {
        *error = admin.ErrorMessage();
        return false;
    }
    const QString missing = missingArchivePrivileges(admin, true);
    if (!missing.isEmpty()) {
        *error = missing + QStringLiteral(" Nothing was created.");
        return false;
    }
    return true;
}

bool prefersPerRowLookups(DbEngine e)
{
    // SQLite runs inside the process, so a query per row costs no round trip to a server as it
    // does on PostgreSQL.
    return !isPostgres(e);
}

QList<CatalogueColumn> tableColumns(Tx11AdoConnection &conn, const QString &table)
{
    QList<CatalogueColumn> out;
    const DbEngine e = conn.engine();
    if (isPostgres(e)) {
        const QString actual = catalogueTableName(conn, table);
        if (actual.isEmpty())
            return out;
        QSqlQuery q = bound(conn, QStringLiteral("SELECT column_name, data_type, coalesce(character_maximum_length, 0), is_identity "
                                                 "FROM information_schema.columns WHERE table_schema = 'tarvane' AND table_name = ? "
                                                 "ORDER BY ordinal_position"),
                            {actual});
        // The length is 0 for types without a maximum. The SQLite branch always reports 0, and a
        // declared length stays inside the type text, as in VARCHAR(50).
        while (q.next())
            out << CatalogueColumn{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString() == u"YES"};
        return out;
    }
    // An INTEGER PRIMARY KEY aliases the row id: SQLite's counter column.
    QSqlQuery q = bound(conn, QStringLiteral("SELECT name, type, pk, (SELECT count(*) FROM pragma_table_info(?) WHERE pk > 0) "
                                             "FROM pragma_table_info(?) ORDER BY cid"),
                        {table, table});
    while (q.next()) {
        // All three conditions are needed: a key of two columns is no alias of the row id, and
        // neither is a key declared INT instead of INTEGER. The last value of each row is the
        // table's number of key columns.
        const bool counter = q.value(2).toInt() > 0 && q.value(3).toInt() == 1
                             && q.value(1).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        out << CatalogueColumn{q.value(0).toString(), q.value(1).toString(), 0, counter};
    }
    return out;
}

// Looks for a unique index or key over this one column; an index over the column and a second one
// does not count. indexName may be null.
bool uniqueIndexOn(Tx11AdoConnection &conn, const QString &table, const QString &column, QString *indexName)
{
    const DbEngine e = conn.engine();
    if (isPostgres(e)) {
        // indkey counts from 0, so indkey[0] is the first indexed column. One attribute and no
        // expressions leaves only plain single-column indexes; the ORDER BY prefers the exact
        // spelling of the column over the folded one.
        QSqlQuery q = bound(conn, QStringLiteral(
            "SELECT ic.relname FROM pg_index x JOIN pg_class t ON t.oid = x.indrelid JOIN pg_class ic ON ic.oid = x.indexrelid "
            "JOIN pg_namespace n ON n.oid = t.relnamespace JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = x.indkey[0] "
            "WHERE n.nspname = 'tarvane' AND t.relname = ? AND x.indnatts = 1 AND x.indexprs IS NULL "
            "AND (x.indisunique OR x.indisprimary) AND a.attname IN (?, lower(?)) ORDER BY a.attname = ? DESC"),
            {catalogueTableName(conn, table), column, column, column});
        if (!q.next())
            return false;
        if (indexName)
            *indexName = q.value(0).toString();
        return true;
    }
    QSqlQuery q = bound(conn, QStringLiteral("SELECT l.name, l.\"unique\", l.origin FROM pragma_index_list(?) l"), {table});
    QList<QPair<QString, bool>> indexes;
    while (q.next())
        indexes.append({q.value(0).toString(), q.value(1).toInt() != 0});
    for (const auto &ix : indexes) {
        if (!ix.second)
            continue;
        // An indexed expression has a NULL name here, which reads as an empty string and so does
        // not match the column.
        QSqlQuery cols = bound(conn, QStringLiteral("SELECT name FROM pragma_index_info(?)"), {ix.first});
        QStringList names;
        while (cols.next())
            names << cols.value(0).toString();
        if (names.size() == 1 && names.first().compare(column, Qt::CaseInsensitive) == 0) {
            if (indexName)
                *indexName = ix.first;
            return true;
        }
    }
    // An INTEGER PRIMARY KEY has no index of its own.
    QSqlQuery p = bound(conn, QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk > 0"), {table});
    QStringList keys;
    while (p.next())
        keys << p.value(0).toString();
    // Reached when no index matched. True from here leaves *indexName untouched, so a caller that
    // wants the name must be ready for a key without one.
    return keys.size() == 1 && keys.first().compare(column, Qt::CaseInsensitive) == 0;
}

bool hasKeyConstraint(Tx11AdoConnection &conn, const QString &table)
{
    const DbEngine e = conn.engine();
    // On SQLite the answer is false whatever keys the table has; only PostgreSQL's catalogue is
    // asked.
    if (!isPostgres(e))
        return false;
    QSqlQuery q = bound(conn, QStringLiteral("SELECT 1 FROM information_schema.table_constraints WHERE table_schema = 'tarvane' "
                                             "AND table_name = ? AND constraint_type = 'PRIMARY KEY'"),
                        {catalogueTableName(conn, table)});
    return q.next();
}

// BY DEFAULT lets rows be inserted with their own key values, but such inserts do not move
// PostgreSQL's sequence, which is what counterResyncSql is for. AUTOINCREMENT keeps SQLite from
// giving out the key of a deleted row again.
QString counterColumnSql(const QString &ident, DbEngine e)
{
    return isPostgres(e) ? ident + QStringLiteral(" INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                         : ident + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
}

// In SQLite BIT is just a declared name with numeric affinity, so 0 and 1 are stored as integers.
// PostgreSQL's own BIT is a bit string, hence SMALLINT there.
QString flagTypeSql(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("SMALLINT") : QStringLiteral("BIT");
}

// On SQLite this is half of the definition; boundedTextCheck has to be added to the column for the
// length to hold. TARVANE is not one of SQLite's built-in collations, so a connection must have it
// registered before it compares or sorts such a column.
QString boundedTextSql(int length, DbEngine e)
{
    if (isPostgres(e)) {
        SchemaColumn s;
        s.type = ColumnType::VarChar;
        s.length = length;
        return columnTypeSql(s, e);
    }
    // SQLite keeps the declared length visible to the catalogue; the CHECK enforces it.
    return QStringLiteral("VARCHAR(%1) COLLATE TARVANE").arg(length);
}

// Starts with a blank so that it can follow the type directly. ident goes in as given, so it must
// already be quoted. A NULL value passes, as a CHECK rejects only what is false.
QString boundedTextCheck(const QString &ident, int length, DbEngine e)
{
    return isPostgres(e) ? QString() : QStringLiteral(" CHECK (length(%1) <= %2)").arg(ident).arg(length);
}

// SQLite's ALTER TABLE has no way to change the type of an existing column.
bool altersColumnsInPlace(DbEngine e)
{
    return isPostgres(e);
}

// Builds PostgreSQL text only. Both names are quoted here, while type is inserted as it stands and
// must be valid SQL. A value the cast cannot read, such as an empty text under Numeric, makes the
// whole statement fail.
QString changeColumnTypeSql(const QString &table, const QString &column, const QString &type, ColumnCast cast)
{
    const DbEngine e = DbEngine::PostgreSQL;
    QString using_;
    switch (cast) {
    case ColumnCast::None: break;
    case ColumnCast::Text: using_ = QStringLiteral("::text"); break;
    // The step through numeric is needed for text such as '12.0', which PostgreSQL refuses to cast
    // straight to integer; fractions are rounded, so '12.7' becomes 13.
    case ColumnCast::Integer: using_ = QStringLiteral("::numeric::integer"); break;
    case ColumnCast::Numeric: using_ = QStringLiteral("::numeric"); break;
    case ColumnCast::Date: using_ = QStringLiteral("::date"); break;
    case ColumnCast::Time: using_ = QStringLiteral("::time"); break;
    case ColumnCast::Bytes: using_ = QStringLiteral("::text::bytea"); break;
    }
    return QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 USING %2%4")
        .arg(quotedName(table, e), quotedName(column, e), type, using_);
}

// To be run in this order: an identity needs an integer column that is already NOT NULL. The key
// comes last and fails on duplicate values. The new sequence starts at 1, so a table with rows
// needs counterResyncSql afterwards.
QStringList makeCounterSql(const QString &table, const QString &column)
{
    const DbEngine e = DbEngine::PostgreSQL;
    const QString t = quotedName(table, e), c = quotedName(column, e);
    return {QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE INTEGER USING %2::numeric::integer").arg(t, c),
            QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET NOT NULL").arg(t, c),
            QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 ADD GENERATED BY DEFAULT AS IDENTITY").arg(t, c),
            QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (%2)").arg(t, c)};
}

QString counterResyncSql(const QString &table, const QString &column, DbEngine e)
{
    // With false as its last argument, setval makes the next key exactly the given number: a
    // largest key of 41 gives 42 next, and an empty table gives 0 + 1 = 1.
    if (!isPostgres(e))
        return QString(); // SQLite's counter continues after the largest key by itself
    const QString t = quotedName(table, e), c = quotedName(column, e);
    // The table is parsed as SQL (so quoted); the column is taken literally.
    return QStringLiteral("SELECT setval(pg_get_serial_sequence(%1, %2), coalesce((SELECT max(%3) FROM %4), 0) + 1, false)")
        .arg(sqlQuote(QStringLiteral("tarvane.") + t), sqlQuote(keptCaseName(column, e)), c, t);
}

} // namespace EngineSql

// Values are bound in this order: key, table, field, criteria, those inside candidate, the floor,
// the count if counted, those inside from, and the count again if counted. With candidate 8, floor
// 1, 10 stored and n = 3, the insert proposes 8 + 3 - 1 = 10, the update takes the larger of 10
// and 10 + 3, and 13 is returned: the caller owns 11 to 13. The Coalesce is needed because
// SQLite's max() is NULL as soon as one argument is.
QString EngineSql::allocatorUpsert(DbEngine e, const QString &candidate, const QString &from, bool counted)
{
    // SQLite's two-argument max() is PostgreSQL's greatest(); a NULL stored value counts as none.
    // n values: the first is the larger of the candidate, the floor and one past the stored
    // value, and the last (first + n - 1) is stored and answered.
    const QString greatest = isPostgres(e) ? QStringLiteral("Greatest") : QStringLiteral("Max");
    // The count enters twice: n - 1 is added to the proposed first value, but n to the stored one,
    // since that was already given out. Without a count both texts equal the case n = 1.
    const QString more = counted ? QStringLiteral(" + CAST(? AS NUMERIC) - 1") : QString();
    const QString step = counted ? QStringLiteral("CAST(? AS NUMERIC)") : QStringLiteral("1");
    return QStringLiteral("INSERT INTO Id_Allocator AS a (Alloc_key, Table_name, Field_name, Criteria, Last_value) "
                          "SELECT ?, ?, ?, ?, CAST(%1(CAST(%2 AS NUMERIC), CAST(? AS NUMERIC))%4 AS VARCHAR(255))%3 "
                          "ON CONFLICT (Alloc_key) DO UPDATE SET Last_value = CAST(%1(CAST(EXCLUDED.Last_value AS NUMERIC), "
                          "Coalesce(CAST(a.Last_value AS NUMERIC) + %5, CAST(EXCLUDED.Last_value AS NUMERIC))) AS VARCHAR(255)) "
                          "RETURNING Last_value")
        .arg(greatest, candidate, from, more, step);
}

// clock_timestamp() moves on within a transaction, where now() would stand still. julianday counts
// days, so the Julian day of 1970-01-01 is subtracted and the rest multiplied by the milliseconds
// of a day: half a day gives 43200000.
QString EngineSql::epochMsNow(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral("CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)")
                         : QStringLiteral("CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)");
}

// Begins with a blank, to be appended to a SELECT. SQLite has no such clause, as it locks the
// database and not single rows. The PostgreSQL lock lasts until the transaction ends, so it
// protects nothing beyond the statement without an open one.
QString EngineSql::forUpdate(DbEngine e)
{
    return isPostgres(e) ? QStringLiteral(" FOR UPDATE") : QString();
}

// PostgreSQL sorts NULL as the largest value and SQLite as the smallest. The clause gives
// PostgreSQL SQLite's order: NULLs first ascending, last descending.
QString EngineSql::nullsOrder(bool descending, DbEngine e)
{
    if (!isPostgres(e))
        return QString();
    return descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
}

bool EngineSql::foldsNames(DbEngine e)
{
    return isPostgres(e);
}

// The added commas make only whole items match: the list 1,12,3 becomes ,1,12,3, which holds ,12,
// but not ,2,. Items must therefore be stored without blanks around the commas. A NULL list gives
// NULL, which a WHERE treats as no match. listExpr is inserted as SQL next to the || operator, so
// an expression that binds more loosely needs its own parentheses.
QString EngineSql::listHoldsItem(const QString &listExpr, int item, DbEngine e)
{
    if (isPostgres(e))
        return QStringLiteral("strpos(((',' || %1 || ',') COLLATE \"C\"), ',%2,') > 0").arg(listExpr).arg(item);
    return QStringLiteral("instr((',' || %1 || ','), ',%2,') > 0").arg(listExpr).arg(item);
}
