// Object-table DDL on SQLite and PostgreSQL, and the catalogue read back.
#include "server/objtables/objecttablesql.h"

#include "db/boundsql.h"

#include "db/archiveschema.h"
#include "db/schemaddl.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

// Compares a wanted column design with the columns a table really has, and builds and runs the SQL
// that brings the two together. Client text enters through parseCreateTable and parseChange, which
// yield ObjectColumn lists; readColumns builds the same kind of list from the catalogue, and
// sameType decides whether two entries differ enough to need a conversion. createStatements
// returns SQL without running it, while applyChange reads the table, runs renames first, then
// either alters it in place or hands over to rebuildTable. No transaction is opened here: a change
// takes several statements, so the caller must hold one and roll back when an exception leaves
// applyChange.
bool ObjectColumn::sameType(const ObjectColumn &o) const
{
    // Codes that baseType stores alike are folded together, since a design saying SmallInt reads
    // back from the catalogue as Integer and would otherwise be converted again on each change.
    auto norm = [](int t) { return t == AdoType::LongVarChar ? AdoType::VarChar : t == AdoType::SmallInt ? AdoType::Integer : t; };
    if (norm(adoType) != norm(o.adoType))
        return false;
    // Length matters for text alone. VarChar 30 against VarChar 50 is a difference, while VarChar
    // 0 and LongVarChar 0 are both unlimited text and count as equal.
    return norm(adoType) != AdoType::VarChar || length == o.length;
}

namespace ObjectTableSql {

namespace {

// Declared type (SQLite) or catalogue type (PostgreSQL) back to a type code and length.
ObjectColumn fromTypeText(const QString &name, QString type, int length, bool identity)
{
    ObjectColumn c;
    c.name = name;
    type = type.trimmed().toLower();
    // Group 4 holds the digits, so "varchar(30)" and "character varying(30)" both give 30. The
    // length argument serves for type names that come without a length in parentheses.
    static const QRegularExpression withLength(QStringLiteral("^(var)?char(acter)?( varying)?\\s*\\((\\d+)\\)"));
    const QRegularExpressionMatch m = withLength.match(type);
    // The counter flag must be tested before the type text, because a counter's declared type may
    // look like an ordinary integer and the column would lose its identity.
    if (identity) {
        c.adoType = AdoType::AutoInc;
    } else if (m.hasMatch()) {
        c.adoType = AdoType::VarChar;
        c.length = m.captured(4).toInt();
    } else if (type.startsWith(u"character varying") || type.startsWith(u"varchar")) {
        c.adoType = AdoType::VarChar;
        c.length = length;
    } else if (type.startsWith(u"text")) {
        c.adoType = AdoType::LongVarChar;
    } else if (type == u"bit" || type == u"smallint" || type == u"boolean") {
        // A smallint reads back as a flag. The SmallInt code does not suffer from this, as
        // baseType declares it INTEGER.
        c.adoType = AdoType::Boolean;
    } else if (type.startsWith(u"int") || type == u"bigint") {
        c.adoType = AdoType::Integer;
    } else if (type == u"date") {
        c.adoType = AdoType::Date;
    } else if (type.startsWith(u"time")) {
        c.adoType = AdoType::Time;
    } else if (type == u"blob" || type == u"bytea") {
        c.adoType = AdoType::Blob;
    } else if (type.startsWith(u"numeric")) {
        c.adoType = AdoType::Money;
    } else {
        c.adoType = AdoType::Numeric;
    }
    return c;
}

QString baseType(const ObjectColumn &c, DbEngine e)
{
    SchemaColumn s;
    switch (c.adoType) {
    case AdoType::VarChar:
    case AdoType::LongVarChar:
        // The length decides between the two text codes here: a VarChar without a length becomes
        // unlimited text, and a LongVarChar with one becomes bounded text.
        if (c.length <= 0) {
            s.type = ColumnType::Text;
            return columnTypeSql(s, e);
        }
        return EngineSql::boundedTextSql(c.length, e);
    case AdoType::Integer:
    case AdoType::SmallInt:
        return QStringLiteral("INTEGER");
    case AdoType::Boolean:
        return EngineSql::flagTypeSql(e);
    case AdoType::Date:
        return QStringLiteral("DATE");
    case AdoType::Time:
        return QStringLiteral("TIME");
    case AdoType::Blob:
        s.type = ColumnType::Blob;
        return columnTypeSql(s, e);
    case AdoType::Money:
        return QStringLiteral("NUMERIC(19,4)");
    case AdoType::AutoInc:
        return QStringLiteral("INTEGER");
    default:
        return QStringLiteral("NUMERIC");
    }
}

} // namespace

QList<QVariantList> query(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    QList<QVariantList> rows;
    BoundSql::Prepared(conn, sql).each(values, [&](const QVariantList &row) { rows << row; });
    return rows;
}

bool isSystemColumn(const QString &name)
{
    // The comparison ignores case, so "user_id" is protected as well. applyChange uses this test
    // to refuse renaming these columns and to pass over them when it collects drops, additions,
    // conversions and new unique indexes.
    for (const char *s : {"AutoNo", "Card_Date", "Print_Card_Before_Expire", "Exp_date", "Print_count", "User_Id"})
        if (name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isValidName(const QString &name)
{
    // One leading character plus up to 62 more makes the limit of 63. "_2nd" passes and "2nd" does
    // not; a space, dot, quote or bracket inside the name fails the match.
    static const QRegularExpression re(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]{0,62}$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re.match(name).hasMatch();
}

QString checkedName(const QString &name, const QString &what)
{
    // Surrounding blanks are forgiven, but only the returned value is free of them; the message
    // quotes the text as it was given.
    const QString n = name.trimmed();
    if (!isValidName(n))
        throw ObjectTableError(QStringLiteral("The %1 name \"%2\" is not valid: use letters, digits and \"_\", "
                                              "beginning with a letter, at most 63 characters.")
                                   .arg(what, name));
    return n;
}

QString ident(const QString &name, DbEngine engine) { return EngineSql::quotedName(name, engine); }

QString columnDefinition(const ObjectColumn &c, DbEngine e)
{
    const QString id = ident(c.name, e);
    // A counter's whole definition comes from the engine helper, so neither baseType nor the
    // length check is applied to it.
    if (c.identity())
        return EngineSql::counterColumnSql(id, e);
    QString def = id + u' ' + baseType(c, e);
    if (c.adoType == AdoType::VarChar && c.length > 0)
        def += EngineSql::boundedTextCheck(id, c.length, e);
    return def;
}

void checkDesign(const QList<ObjectColumn> &columns)
{
    QStringList counters, seen;
    for (const ObjectColumn &c : columns) {
        // Names differing only in case count as duplicates, since findColumn ignores case too and
        // could not tell "Code" from "code" later on.
        if (seen.contains(c.name, Qt::CaseInsensitive))
            throw ObjectTableError(QStringLiteral("The design names the column \"%1\" twice.").arg(c.name));
        seen << c.name;
        if (c.identity())
            counters << c.name;
    }
    if (counters.size() > 1)
        throw ObjectTableError(QStringLiteral("A table can have only one automatic counter; the design has %1 (%2).")
                                   .arg(counters.size())
                                   .arg(counters.join(QLatin1String(", "))));
}

// Table Parts and column Code give Parts_Code_Ko. applyChange compares an index's name with this
// result to decide whether the index is renamed along with its column, so the pattern must stay
// the same for existing tables.
QString uniqueIndexName(const QString &table, const QString &column) { return table + u'_' + column + QStringLiteral("_Ko"); }

QStringList createStatements(const QString &table, const QList<ObjectColumn> &columns, DbEngine e)
{
    checkedName(table, QStringLiteral("table"));
    if (columns.isEmpty())
        throw ObjectTableError(QStringLiteral("The design of %1 has no columns.").arg(table));
    checkDesign(columns);
    QStringList defs, indexes;
    for (const ObjectColumn &c : columns) {
        checkedName(c.name, QStringLiteral("column"));
        defs << columnDefinition(c, e);
        // A counter gets no index of its own because it is already the table's key.
        if (c.unique && !c.identity())
            indexes << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                           .arg(ident(uniqueIndexName(table, c.name), e), ident(table, e), ident(c.name, e));
    }
    // The table comes first in the list, as the index statements refer to it; run must receive
    // them in this order.
    return QStringList{QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(ident(table, e), defs.join(QLatin1String(",\n  ")))} + indexes;
}

bool tableExists(Tx11AdoConnection &conn, const QString &table)
{
    return EngineSql::catalogueHasTable(conn, table, Qt::CaseInsensitive);
}

QList<ObjectColumn> readColumns(Tx11AdoConnection &conn, const QString &table)
{
    QList<ObjectColumn> out;
    // An unusable name, the empty one included, gives an empty list instead of an error.
    // applyChange reads an empty list as a missing table, and resyncIdentity then has nothing to
    // do.
    if (!isValidName(table))
        return out;
    for (const EngineSql::CatalogueColumn &c : EngineSql::tableColumns(conn, table))
        out << fromTypeText(c.name, c.type, c.length, c.counter);
    // Uniqueness is looked up separately for each column, after the types. The flag says that the
    // column is covered, not under which index name.
    for (ObjectColumn &c : out)
        c.unique = columnIsUnique(conn, table, c.name);
    return out;
}

bool columnIsUnique(Tx11AdoConnection &conn, const QString &table, const QString &column, QString *indexName)
{
    if (!isValidName(table))
        return false;
    return EngineSql::uniqueIndexOn(conn, table, column, indexName);
}

QList<ObjectColumn> parseCreateTable(const QString &text, QString *table)
{
    // The body group is greedy and runs to the last closing parenthesis, so the one in "[Code]
    // varchar(30)" does not end it early. Line breaks inside the body are matched too, and a final
    // semicolon is optional.
    static const QRegularExpression head(QStringLiteral("^\\s*create\\s+table\\s+\\[?([^\\s\\[\\]()]+)\\]?\\s*\\((.*)\\)\\s*;?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = head.match(text);
    if (!m.hasMatch())
        throw ObjectTableError(QStringLiteral("The table's structure is not a \"Create table\" text."));
    if (table)
        *table = checkedName(m.captured(1), QStringLiteral("table"));
    // One column per line: "[name] type", lines after the first beginning with ",".
    static const QRegularExpression line(QStringLiteral("^\\s*,?\\s*\\[([^\\]]+)\\]\\s*(.*?)\\s*$"));
    // "varchar(30)" is split into varchar and 30. "varbinary(max)" has no digits and stays whole,
    // which is why it is compared with its parentheses further down; "numeric(10,2)" also stays
    // whole and is refused as unknown.
    static const QRegularExpression sized(QStringLiteral("^(\\w+)\\s*\\(\\s*(\\d+)\\s*\\)$"));
    QList<ObjectColumn> cols;
    for (const QString &raw : m.captured(2).split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
        if (raw.trimmed().isEmpty())
            continue;
        // The separating comma is accepted only at the start of a line. With "[A] integer, [B]
        // text" on one line, the type of A becomes "integer, [b] text" and is refused below.
        const QRegularExpressionMatch lm = line.match(raw);
        if (!lm.hasMatch())
            throw ObjectTableError(QStringLiteral("The column line \"%1\" is not of the form [name] type.").arg(raw.trimmed()));
        ObjectColumn c;
        c.name = checkedName(lm.captured(1), QStringLiteral("column"));
        QString type = lm.captured(2).simplified().toLower();
        int size = 0;
        const QRegularExpressionMatch sm = sized.match(type);
        if (sm.hasMatch()) {
            type = sm.captured(1);
            size = sm.captured(2).toInt();
        }
        if (type == u"varchar" || type == u"char" || type == u"wchar" || type == u"varwchar" || type == u"longvarchar") {
            c.adoType = AdoType::VarChar;
            // Without a size the length stays 0, which baseType turns into unlimited text.
            c.length = size;
        } else if (type == u"text" || type == u"longvarwchar") {
            c.adoType = AdoType::LongVarChar;
        } else if (type == u"integer" || type == u"smallint" || type == u"tinyint" || type == u"unsignedsmallint"
                   || type == u"unsignedint") {
            c.adoType = AdoType::Integer;
        } else if (type == u"bit" || type == u"boolean") {
            c.adoType = AdoType::Boolean;
        } else if (type == u"money") {
            c.adoType = AdoType::Money;
        } else if (type == u"date" || type == u"dbdate") {
            c.adoType = AdoType::Date;
        } else if (type == u"time" || type == u"dbtime") {
            c.adoType = AdoType::Time;
        } else if (type == u"varbinary(max)") {
            c.adoType = AdoType::Blob;
        } else if (type == u"autoinc") {
            c.adoType = AdoType::AutoInc;
        } else if (type == u"guid") {
            c.adoType = AdoType::VarChar;
            // The type word carries no usable size, so a fixed length is set; left at 0 the column
            // would become unlimited text.
            c.length = 38;
        } else if (type == u"numeric" || type == u"decimal" || type == u"varnumeric" || type == u"single" || type == u"double"
                   || type == u"bigint" || type == u"unsignedbigint" || type == u"currency") {
            // bigint goes here and not to Integer, because INTEGER on PostgreSQL has four bytes
            // and could not hold its larger values.
            c.adoType = AdoType::Numeric;
        } else {
            // The message takes the type from the match, as the local copy has been lowercased and
            // may have lost its size.
            throw ObjectTableError(QStringLiteral("The column %1 has a type this server does not know: %2.").arg(c.name, lm.captured(2).trimmed()));
        }
        cols << c;
    }
    if (cols.isEmpty())
        throw ObjectTableError(QStringLiteral("The table's structure names no columns."));
    return cols;
}

TableChange parseChange(const QString &deleted, const QString &renamed, const QList<ObjectColumn> &design)
{
    TableChange ch;
    ch.design = design;
    for (const QString &item : deleted.split(u'|', Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            ch.drops << item.trimmed();
    for (const QString &item : renamed.split(u'|', Qt::SkipEmptyParts)) {
        const QString t = item.trimmed();
        if (t.isEmpty())
            continue;
        // "[old].new" as the designer writes it; "old.new" is taken as well.
        static const QRegularExpression re(QStringLiteral("^\\[?([^\\].]+)\\]?\\.\\[?([^\\].]+)\\]?$"));
        // "[Old].New" gives Old and New. Neither part may contain a dot or a closing bracket, so
        // the dot between them is unambiguous. Whether the old column exists and the new name is
        // valid is left to applyChange.
        const QRegularExpressionMatch m = re.match(t);
        if (!m.hasMatch())
            throw ObjectTableError(QStringLiteral("The renaming \"%1\" is not of the form [old].new.").arg(t));
        ch.renames.append({m.captured(1).trimmed(), m.captured(2).trimmed()});
    }
    return ch;
}

void run(Tx11AdoConnection &conn, const QStringList &statements)
{
    BoundSql::runScript(conn, statements);
}

namespace {

// The pointer refers into the given list, so it must not be kept past a change to that list or be
// taken from a temporary one.
const ObjectColumn *findColumn(const QList<ObjectColumn> &list, const QString &name)
{
    for (const ObjectColumn &c : list)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Where columns cannot change in place: the table made anew with the wanted columns; the rows copied over by column, kept
// columns converted by the engine's affinity. Runs inside the caller's transaction.
void rebuildTable(Tx11AdoConnection &conn, const QString &table, const QList<ObjectColumn> &target,
                  const QStringList &copied, const QStringList &uniques)
{
    const DbEngine e = conn.engine();
    const QString tmp = table + QStringLiteral("__rebuild");
    QStringList defs, cols;
    for (const ObjectColumn &c : target)
        defs << columnDefinition(c, e);
    for (const QString &c : copied)
        cols << ident(c, e);
    QStringList sql;
    // A leftover table of this name would make the CREATE fail, so it is removed first.
    sql << QStringLiteral("DROP TABLE IF EXISTS %1").arg(ident(tmp, e))
        << QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(ident(tmp, e), defs.join(QLatin1String(",\n  ")));
    // The same list names target and source columns, so values are paired by name and not by
    // position. Added columns are left out and take their defaults. When no column is kept there
    // is no list to write, and the new table starts empty.
    if (!cols.isEmpty())
        sql << QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(ident(tmp, e), cols.join(u','), ident(table, e));
    // The old table may go only after its rows are copied. Its indexes disappear with it, which
    // frees their names for the CREATE INDEX statements that follow the rename.
    sql << QStringLiteral("DROP TABLE %1").arg(ident(table, e))
        << QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(ident(tmp, e), ident(table, e));
    for (const QString &c : uniques)
        if (!findColumn(target, c)->identity())
            sql << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)").arg(ident(uniqueIndexName(table, c), e), ident(table, e), ident(c, e));
    run(conn, sql);
}

// How a kept column's values are converted to the column's new type.
EngineSql::ColumnCast castOf(const ObjectColumn &c)
{
    using EngineSql::ColumnCast;
    // Only the in-place branch of applyChange asks for this; rebuildTable copies values with a
    // plain INSERT from SELECT.
    switch (c.adoType) {
    case AdoType::VarChar:
    case AdoType::LongVarChar:
        return ColumnCast::Text;
    case AdoType::Boolean:
    case AdoType::Integer:
        return ColumnCast::Integer;
    case AdoType::Money:
        return ColumnCast::Numeric;
    case AdoType::Date:
        return ColumnCast::Date;
    case AdoType::Time:
        return ColumnCast::Time;
    case AdoType::Blob:
        return ColumnCast::Bytes;
    default:
        return ColumnCast::None;
    }
}

} // namespace

// Renames run at once and are mirrored in current; the remaining differences are then worked out
// against that updated list before any further statement runs. A refusal after the renames
// therefore leaves them executed until the caller rolls back.
void applyChange(Tx11AdoConnection &conn, const QString &tableName, const TableChange &change)
{
    const DbEngine e = conn.engine();
    checkedName(tableName, QStringLiteral("table"));
    // Statements name the table as the catalogue does (folded when it was made before names
    // kept their case).
    const QString table = EngineSql::catalogueTableName(conn, tableName);
    QList<ObjectColumn> current = table.isEmpty() ? QList<ObjectColumn>() : readColumns(conn, table);
    if (current.isEmpty())
        throw ObjectTableError(QStringLiteral("The table %1 does not exist.").arg(tableName));
    // Done before the first rename, so a contradictory design is refused while the table is still
    // untouched.
    checkDesign(change.design);

    // Renames first: the design already carries the new names.
    for (const auto &r : change.renames) {
        checkedName(r.second, QStringLiteral("column"));
        if (!findColumn(current, r.first))
            throw ObjectTableError(QStringLiteral("The table %1 has no column %2 to rename.").arg(table, r.first));
        if (isSystemColumn(r.first))
            throw ObjectTableError(QStringLiteral("The column %1 cannot be renamed.").arg(r.first));
        // Pairs are applied in order, so with columns A and B "B.C|A.B" works, while "A.B|B.C"
        // stops here because B is still taken. A rename that changes only the case of a name finds
        // itself and is let through.
        if (findColumn(current, r.second) && r.first.compare(r.second, Qt::CaseInsensitive) != 0)
            throw ObjectTableError(QStringLiteral("The table %1 already has a column %2.").arg(table, r.second));
        QString oldIndex;
        // Only an index following the table_column_Ko pattern is recreated under a new name; one
        // with another name is left as it is.
        const bool hadIndex = columnIsUnique(conn, table, r.first, &oldIndex)
                              && oldIndex.compare(uniqueIndexName(table, r.first), Qt::CaseInsensitive) == 0;
        // The old column is written as the catalogue spells it, since quoted names are
        // case-sensitive on PostgreSQL.
        run(conn, {QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(ident(table, e), ident(findColumn(current, r.first)->name, e), ident(r.second, e))});
        if (hadIndex) // the index keeps its name's meaning: table_column_Ko
            run(conn, {QStringLiteral("DROP INDEX %1").arg(ident(oldIndex, e)),
                       QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)").arg(ident(uniqueIndexName(table, r.second), e), ident(table, e), ident(r.second, e))});
        // Without this update the design's new name would not be found below and the column would
        // be added a second time.
        for (ObjectColumn &c : current)
            if (c.name.compare(r.first, Qt::CaseInsensitive) == 0)
                c.name = EngineSql::keptCaseName(r.second, e);
    }

    QStringList drops;
    for (const QString &d : change.drops) {
        const ObjectColumn *c = findColumn(current, d);
        if (!c || isSystemColumn(d)) // names the table lacks are skipped; system columns stay
            continue;
        drops << c->name;
    }
    QList<ObjectColumn> adds, converts;
    // Columns the table has but the design omits are kept, as removal takes an explicit entry in
    // the drop list. A column that is both dropped and in the design is dropped.
    for (const ObjectColumn &want : change.design) {
        if (isSystemColumn(want.name) || drops.contains(want.name, Qt::CaseInsensitive))
            continue;
        checkedName(want.name, QStringLiteral("column"));
        const ObjectColumn *have = findColumn(current, want.name);
        if (!have)
            adds << want;
        else if (!have->sameType(want))
            converts << ObjectColumn{have->name, want.adoType, want.length, want.unique};
    }
    // A counter is the table's key: it cannot join another key or counter.
    bool keyed = false;
    for (const ObjectColumn &c : current)
        keyed = keyed || (c.identity() && !drops.contains(c.name, Qt::CaseInsensitive));
    // Covers a key that does not belong to a counter column, which the flags checked above cannot
    // show.
    if (!keyed)
        keyed = EngineSql::hasKeyConstraint(conn, table);
    for (const ObjectColumn &c : adds + converts)
        if (c.identity() && keyed)
            throw ObjectTableError(QStringLiteral("The table %1 already has a key; the automatic counter %2 cannot be added beside it.")
                                       .arg(table, c.name));

    // Collects only missing unique indexes. A design that no longer asks for uniqueness does not
    // remove an existing index. Creating one fails if the rows already hold duplicate values.
    QStringList uniques;
    for (const ObjectColumn &want : change.design)
        if (want.unique && !isSystemColumn(want.name) && !drops.contains(want.name, Qt::CaseInsensitive)
            && !(findColumn(current, want.name) && findColumn(current, want.name)->unique))
            uniques << (findColumn(current, want.name) ? findColumn(current, want.name)->name : want.name);

    if (EngineSql::altersColumnsInPlace(e)) {
        QStringList sql;
        for (const QString &d : drops)
            sql << QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(ident(table, e), ident(d, e));
        for (const ObjectColumn &c : adds)
            sql << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(ident(table, e), columnDefinition(c, e));
        for (const ObjectColumn &c : converts) {
            if (c.identity()) {
                sql << EngineSql::makeCounterSql(table, c.name);
                continue;
            }
            sql << EngineSql::changeColumnTypeSql(table, c.name, baseType(c, e), castOf(c));
        }
        // Indexes come last, because they may name columns added just above and should be built on
        // converted values.
        for (const QString &u : uniques)
            sql << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)").arg(ident(uniqueIndexName(table, u), e), ident(table, e), ident(u, e));
        run(conn, sql);
        // A column that became a counter may already hold numbers, so its sequence has to move
        // past them. For a table without a counter the call does nothing.
        if (!converts.isEmpty() || !adds.isEmpty())
            resyncIdentity(conn, table);
        return;
    }

    // Otherwise ALTER can add plain columns; drops, conversions and counters need a rebuild.
    bool rebuild = !drops.isEmpty() || !converts.isEmpty();
    // SQLite cannot add a primary key column with ALTER TABLE, so a new counter forces the rebuild
    // even when nothing else does.
    for (const ObjectColumn &c : adds)
        rebuild = rebuild || c.identity();
    if (!rebuild) {
        QStringList sql;
        for (const ObjectColumn &c : adds)
            sql << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(ident(table, e), columnDefinition(c, e));
        for (const QString &u : uniques)
            sql << QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)").arg(ident(uniqueIndexName(table, u), e), ident(table, e), ident(u, e));
        run(conn, sql);
        return;
    }
    QList<ObjectColumn> target;
    QStringList copied, keepUnique;
    // Kept columns hold their order and additions follow at the end. From Id, Code, Name, with
    // Name dropped, Code converted and Note added, the target is Id, Code, Note and the copied
    // columns are Id and Code.
    for (const ObjectColumn &c : current) {
        if (drops.contains(c.name, Qt::CaseInsensitive))
            continue;
        const ObjectColumn *conv = findColumn(converts, c.name);
        target << (conv ? *conv : c);
        copied << c.name;
        // The rebuild loses the old indexes, so columns that were unique already are listed again
        // beside the newly wanted ones. The two lists do not overlap, since uniques leaves out
        // columns already unique.
        if (c.unique)
            keepUnique << c.name;
    }
    target += adds;
    rebuildTable(conn, table, target, copied, keepUnique + uniques);
}

void resyncIdentity(Tx11AdoConnection &conn, const QString &tableName)
{
    const QString table = EngineSql::catalogueTableName(conn, tableName);
    for (const ObjectColumn &c : readColumns(conn, table)) {
        if (!c.identity())
            continue;
        const QString sql = EngineSql::counterResyncSql(table, c.name, conn.engine());
        // An empty statement means there is nothing to run for this engine.
        if (!sql.isEmpty())
            run(conn, {sql});
    }
}

} // namespace ObjectTableSql
