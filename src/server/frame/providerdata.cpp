// Data packets of named providers: query rows out, change logs in.
#include "server/frame/providerdata.h"

#include "core/currency.h"
#include "core/errors.h"
#include "data/datapacket.h"
#include "data/dataseterror.h"
#include "db/archiveschema.h"
#include "db/clientsqlpolicy.h"
#include "db/sqliterows.h"
#include "db/sqltext.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/frame/tx11providerlist.h"
#include "server/security/changerowguard.h"
#include "server/security/columnvalues.h"
#include "core/refusal.h"
#include "db/boundsql.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <optional>
#include <limits>

namespace {

FieldType typeOfSchemaColumn(const SchemaColumn &c, int *size)
{
    *size = 0;
    switch (c.type) {
    case ColumnType::Integer: return FieldType::Integer;
    case ColumnType::BigInt: return FieldType::LargeInt;
    case ColumnType::SmallInt:
    case ColumnType::TinyInt: return FieldType::SmallInt;
    case ColumnType::Bit: return FieldType::Boolean;
    case ColumnType::Money: return FieldType::Currency;
    case ColumnType::VarChar: *size = c.length; return FieldType::String;
    case ColumnType::VarCharMax:
    case ColumnType::Text: return FieldType::Memo;
    case ColumnType::Blob: return FieldType::Blob;
    }
    return FieldType::Memo;
}

FieldType typeOfMeta(const QSqlField &f)
{
    switch (f.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt: return FieldType::Integer;
    case QMetaType::Short:
    case QMetaType::UShort: return FieldType::SmallInt;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FieldType::LargeInt;
    case QMetaType::Double: return FieldType::Float;
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::QByteArray: return FieldType::Blob;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QTime: return FieldType::Time;
    case QMetaType::QDateTime: return FieldType::DateTime;
    default: return FieldType::Memo;
    }
}

// A column of a table the archive's declaration does not know (an object table): its type as
// the engine declares it, so that dates, times and flags reach the client as such and come back
// as values of their type, never as display text. The driver's guess otherwise.
FieldType typeOfUndeclared(const QSqlQuery &query, const QSqlField &f, int column, int *size)
{
    *size = 0;
    const QString declared = sqliteDeclaredType(query, column).trimmed().toLower();
    if (!declared.isEmpty()) {
        static const QRegularExpression sized(QStringLiteral("^(?:var)?char(?:acter)?(?: varying)?\\s*\\((\\d+)\\)"));
        if (declared.startsWith(u"bit") || declared.startsWith(u"bool"))
            return FieldType::Boolean;
        if (declared == u"date")
            return FieldType::Date;
        if (declared.startsWith(u"datetime") || declared.startsWith(u"timestamp"))
            return FieldType::DateTime;
        if (declared.startsWith(u"time"))
            return FieldType::Time;
        if (const QRegularExpressionMatch m = sized.match(declared); m.hasMatch()) {
            *size = m.captured(1).toInt();
            return FieldType::String;
        }
        return typeOfMeta(f);
    }
    // PostgreSQL keeps an object table's logical column as smallint (the archive's own smallint
    // columns are declared above).
    constexpr int pgInt2 = 21;
    if (!f.tableName().isEmpty() && f.typeID() == pgInt2 && query.driver()
        && query.driver()->dbmsType() == QSqlDriver::PostgreSQL)
        return FieldType::Boolean;
    return typeOfMeta(f);
}

QVariant fitValue(const QVariant &v, FieldType type)
{
    if (v.isNull())
        return QVariant();
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc: return v.toInt();
    case FieldType::SmallInt: return int(v.toInt());
    case FieldType::LargeInt: return v.toLongLong();
    case FieldType::Boolean: return v.toBool();
    case FieldType::Float: return v.toDouble();
    case FieldType::Currency:
    case FieldType::BCD: return std::round(v.toDouble() * 10000.0) / 10000.0;
    case FieldType::Blob: return v.toByteArray();
    case FieldType::String:
    case FieldType::Memo: return v.toString();
    default: return v;
    }
}

void writeQueryValue(DataPacketWriter &writer, FieldType type, const QVariant &v)
{
    if (v.isNull()) {
        writer.addNull();
        return;
    }
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::SmallInt: writer.addInteger(v.toInt()); break;
    case FieldType::String:
    case FieldType::Memo: writer.addText(v.toString()); break;
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
    case FieldType::Boolean:
        // SQLite keeps whatever text a column was given: a value of an older row that does not
        // read as its column's type is shown empty rather than failing the whole list.
        try {
            writer.addValue(fitValue(v, type));
        } catch (const DataSetError &) {
            writer.addNull();
        }
        break;
    default: writer.addValue(fitValue(v, type)); break;
    }
}

// One column of the statement's current row, the value the driver would give written as
// writeQueryValue writes it.
void writeSqliteValue(DataPacketWriter &writer, FieldType type, const SqliteRows &rows, int i)
{
    const bool integer = type == FieldType::Integer || type == FieldType::AutoInc || type == FieldType::SmallInt;
    const bool text = type == FieldType::String || type == FieldType::Memo;
    switch (rows.kind(i)) {
    case SqliteRows::Kind::Null: writer.addNull(); return;
    case SqliteRows::Kind::Integer: {
        const qint64 v = rows.integer(i);
        if (integer && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            writer.addInteger(v);
        else
            writeQueryValue(writer, type, QVariant(v));
        return;
    }
    case SqliteRows::Kind::Real: writeQueryValue(writer, type, QVariant(rows.real(i))); return;
    case SqliteRows::Kind::Blob: writeQueryValue(writer, type, rows.blob(i)); return;
    case SqliteRows::Kind::Text: break;
    }
    QLatin1String ascii;
    if (text && rows.asciiText(i, &ascii)) {
        writer.addText(ascii);
        return;
    }
    // Other texts through UTF-16, as the driver reads them.
    writeQueryValue(writer, type, rows.text(i));
}

// A value as an SQL literal of the engine (the change log's values become part of the text
// because client statements run under the session's policy as text).
QString sqlLiteral(const QVariant &v, const Tx11AdoConnection &conn)
{
    if (v.isNull() || !v.isValid())
        return QStringLiteral("NULL");
    if (v.metaType() == QMetaType::fromType<Currency>()) {
        // Exact, and with a point whatever the locale (Currency::toString is for people).
        const qint64 scaled = v.value<Currency>().scaled;
        const qint64 whole = scaled / Currency::Scale;
        const qint64 frac = qAbs(scaled % Currency::Scale);
        QString text = (scaled < 0 && whole == 0 ? QStringLiteral("-") : QString()) + QString::number(whole);
        if (frac != 0)
            text += u'.' + QString::number(frac).rightJustified(4, u'0');
        return text;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QString::number(v.toLongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            throw AppError(QStringLiteral("A number of the change log is not finite."));
        return QString::number(d, 'g', 17);
    }
    case QMetaType::QByteArray: return EngineSql::blobLiteral(v.toByteArray(), conn.engine());
    // Dates and times in the ISO forms both engines read and SQLite's date functions compare.
    case QMetaType::QDate: return sqlQuote(v.toDate().toString(Qt::ISODate));
    case QMetaType::QTime: return sqlQuote(v.toTime().toString(v.toTime().msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")));
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return sqlQuote(dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    default:
        // Money values of the change log come as Currency, which QVariant cannot turn into text.
        if (v.metaType() == QMetaType::fromType<Currency>()) {
            const Currency c = v.value<Currency>();
            return c.isWhole() ? QString::number(c.toWhole()) : QString::number(c.toDouble(), 'f', 4);
        }
        return sqlQuote(v.toString());
    }
}

QString quoteIdent(const QString &name) { return QStringLiteral("[%1]").arg(name); }

} // namespace

QString providerBaseTable(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("\\bFROM\\s*[(\\s]*\\[?([A-Za-z_][A-Za-z0-9_]*)\\]?"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    return m.hasMatch() ? m.captured(1) : QString();
}

QByteArray providerPacketFromQuery(QSqlQuery &query)
{
    QByteArray packet;
    ProviderPacketsFromQuery(query, 0, QString(), [&packet](const QByteArray &p, int, const QVariant &) {
        packet = p;
        return true;
    });
    return packet;
}

void ProviderPacketsFromQuery(QSqlQuery &query, int maxRows, const QString &keyColumn, const ProviderPacketSink &sink,
                              const QSqlRecord *fields)
{
    const QStringList keys = keyColumn.isEmpty() ? QStringList() : QStringList{keyColumn};
    ProviderPacketsFromQuery(
        query, maxRows, keys,
        [&sink](const QByteArray &packet, int rows, const QVariantList &last) {
            return sink(packet, rows, last.isEmpty() ? QVariant() : last.front());
        },
        fields);
}

void ProviderPacketsFromQuery(QSqlQuery &query, int maxRows, const QStringList &keyColumns, const ProviderKeysSink &sink,
                              const QSqlRecord *fields)
{
    const QSqlRecord rec = fields ? *fields : query.record();
    FieldDefs defs;
    QList<FieldType> types;
    const ArchiveSchema &schema = archiveSchema();
    QList<int> keyIndex(keyColumns.size(), -1);
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        FieldDef def;
        def.name = f.name();
        for (qsizetype k = 0; k < keyColumns.size(); ++k)
            if (keyIndex[k] < 0 && def.name.compare(keyColumns[k], Qt::CaseInsensitive) == 0)
                keyIndex[k] = i;
        const SchemaTable *table = f.tableName().isEmpty() ? nullptr : schema.table(f.tableName());
        const SchemaColumn *column = table ? table->column(f.name()) : nullptr;
        if (column) {
            def.type = typeOfSchemaColumn(*column, &def.size);
            if (table->primaryKey.contains(column->name, Qt::CaseInsensitive))
                def.flags |= FieldDef::InKey;
            if (isFileNameColumn(table->name, column->name))
                def.flags |= FieldDef::ReadOnly;
        } else {
            def.type = typeOfUndeclared(query, f, i, &def.size);
        }
        types.append(def.type);
        defs.append(def);
    }
    for (qsizetype k = 0; k < keyColumns.size(); ++k)
        if (keyIndex[k] < 0)
            throw AppError(QStringLiteral("The result has no column %1 to page by.").arg(keyColumns[k]));
    // Value by value straight into the packet: a list of 100,000 rows holds millions of
    // values, and integers and texts (nearly all of them) need no converted copy.
    std::optional<DataPacketWriter> writer(std::in_place, defs);
    const int n = int(defs.size());
    QVariantList lastKey(keyColumns.size());
    bool given = false;
    // Hands a full packet over; false when the sink wants no more.
    auto flush = [&]() -> bool {
        given = true;
        const int rows = writer->rowCount();
        const QByteArray packet = writer->finish();
        writer.emplace(defs);
        return sink(packet, rows, lastKey);
    };
    auto full = [&] { return maxRows > 0 && writer->rowCount() >= maxRows; };
    SqliteRows sqliteRows(query);
    bool rest = false;
    while (query.next()) {
        if (full() && !flush())
            return;
        writer->beginRow();
        for (int i = 0; i < n; ++i)
            writeQueryValue(*writer, types[i], query.value(i));
        writer->endRow();
        for (qsizetype k = 0; k < keyIndex.size(); ++k)
            lastKey[k] = query.value(keyIndex[k]);
        if (sqliteRows.isValid()) {
            // The driver has handed out the row it read ahead; the rest come from the statement
            // (never stepped once it is done: SQLite would run it again).
            rest = true;
            break;
        }
    }
    if (rest) {
        // As the driver steps, without its cache of QVariants and its UTF-16 copies. An error
        // (the client time limit among them) fails the read: the rows so far are not the result.
        while (sqliteRows.next()) {
            if (full() && !flush())
                return;
            writer->beginRow();
            for (int i = 0; i < n; ++i)
                writeSqliteValue(*writer, types[i], sqliteRows, i);
            writer->endRow();
            for (qsizetype k = 0; k < keyIndex.size(); ++k)
                lastKey[k] = sqliteRows.value(keyIndex[k]);
        }
    }
    if (writer->rowCount() > 0 || !given)
        flush();
}

QByteArray applyProviderDelta(Tx11AdoConnection &conn, const ClientSqlPolicy &policy, const QString &baseTable,
                              const QByteArray &delta, int maxErrors, int *errorCount)
{
    ChangeLogReader log;
    if (!log.open(delta))
        throw AppError(QStringLiteral("The change log cannot be read: ") + log.errorString());
    const FieldDefs &fields = log.fields();

    // The base table's columns, and its key: the primary key, else its first unique index.
    const QStringList columns = conn.fieldNames(baseTable);
    if (columns.isEmpty())
        throw AppError(QStringLiteral("The table %1 does not exist.").arg(baseTable));
    auto baseColumn = [&columns](const QString &name) -> QString {
        for (const QString &c : columns)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return QString();
    };
    QStringList key;
    if (const SchemaTable *t = archiveSchema().table(baseTable)) {
        key = t->primaryKey;
        if (key.isEmpty())
            for (const SchemaIndex &ix : t->indexes)
                if (ix.unique) {
                    key = ix.columns;
                    break;
                }
    } else {
        for (int f : log.keyFields())
            key.append(fields[f].name);
    }
    if (key.isEmpty())
        throw AppError(QStringLiteral("The table %1 has no key to apply changes by.").arg(baseTable));
    QList<int> keyFieldIndexes;
    for (const QString &k : key) {
        const int f = log.fieldIndex(k);
        if (f < 0)
            throw AppError(QStringLiteral("The change log lacks the key column %1 of %2.").arg(k, baseTable));
        keyFieldIndexes.append(f);
    }

    ApplyResult result;
    auto refuse = [&result](int change, const QString &message) {
        result.errors.append(UpdateError{change, 1, message});
        ++result.errorCount;
    };
    // Report: a failed commit becomes the packet's last refusal.
    WriteTransaction tx(conn, WriteTransaction::Report);
    if (!tx.active())
        throw AppError(conn.ErrorMessage());
    const QString table = quoteIdent(baseTable);
    const SchemaTable *declared = archiveSchema().table(baseTable);
    for (int change = 0; change < log.count(); ++change) {
        if (maxErrors >= 0 && result.errorCount > maxErrors)
            break;
        try {
            // One rule for every row: the client's values in their columns' declared types
            // before any check, and the row as stored (read by its key inside this writing
            // transaction) in place of the old values the client claims.
            ClientChangeRow guarded;
            guarded.table = baseTable;
            guarded.kind = log.kind(change) == UpdateStatus::Inserted ? ClientChangeRow::Kind::Insert
                : log.kind(change) == UpdateStatus::Deleted             ? ClientChangeRow::Kind::Delete
                                                                        : ClientChangeRow::Kind::Update;
            if (guarded.kind != ClientChangeRow::Kind::Delete)
                for (int f = 0; f < fields.size(); ++f) {
                    const QString column = log.isChanged(change, f) ? baseColumn(fields[f].name) : QString();
                    if (!column.isEmpty()) // else a joined or computed column
                        guarded.newValues.insert(column, log.newValue(change, f));
                }
            QString refusal;
            if (declared && !ColumnValues::fitAll(*declared, guarded.newValues, &refusal))
                throw AppError(refusal);
            QStringList where;
            for (int i = 0; i < key.size(); ++i) {
                QVariant old = log.oldValue(change, keyFieldIndexes[i]);
                if (const SchemaColumn *c = declared ? declared->column(key[i]) : nullptr) {
                    const std::optional<QVariant> fitted = ColumnValues::fit(declared->name, *c, old, &refusal);
                    if (!fitted)
                        throw AppError(refusal);
                    old = *fitted;
                }
                where.append(old.isNull() ? quoteIdent(key[i]) + QStringLiteral(" IS NULL")
                                          : quoteIdent(key[i]) + QStringLiteral(" = ") + sqlLiteral(old, conn));
            }
            const QString located = where.join(QStringLiteral(" AND "));
            // Each row a step of its own: a refused row leaves the others applied.
            WriteTransaction row(conn, WriteTransaction::Throw, WriteTransaction::Step);
            const auto rowPolicy = ChangeRowGuard::rowPolicy(conn, std::shared_ptr<const ClientSqlPolicy>(
                                                                        std::shared_ptr<const ClientSqlPolicy>(), &policy));
            if (guarded.kind != ClientChangeRow::Kind::Insert) {
                // Read with the server's rights, so only from a table the client may read.
                if (!rowPolicy->mayRead(baseTable))
                    throw AppError(Server::noPermissionTextEnglish());
                const std::optional<QVariantMap> stored = BoundSql::selectOne(
                    conn, QStringLiteral("SELECT * FROM %1 WHERE %2").arg(table, located) + EngineSql::forUpdate(conn.engine()),
                    {}, &refusal);
                if (!stored)
                    throw AppError(refusal);
                if (stored->isEmpty())
                    throw AppError(QStringLiteral("The record was changed or deleted by another user."));
                for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
                    const SchemaColumn *c = declared ? declared->column(it.key()) : nullptr;
                    guarded.oldValues.insert(it.key(), c ? ColumnValues::stored(*c, it.value()) : it.value());
                }
            }
            // Only what changes is written: a column sent with its stored value is left alone.
            QStringList names, values, sets;
            for (auto it = guarded.newValues.cbegin(); it != guarded.newValues.cend(); ++it) {
                const QString &column = it.key();
                if (guarded.kind == ClientChangeRow::Kind::Update && !guarded.changes(column))
                    continue;
                if (isFileNameColumn(baseTable, column))
                    throw AppError(QStringLiteral("The column %1 names a stored file and cannot be changed.").arg(column));
                if (const SchemaColumn *c = declared ? declared->column(column) : nullptr; c && c->clientWrite == ClientWrite::Server)
                    throw AppError(QStringLiteral("The column %1 of %2 is written only by the server.").arg(c->name, declared->name));
                const QString literal = sqlLiteral(it.value(), conn);
                names.append(quoteIdent(column));
                values.append(literal);
                sets.append(quoteIdent(column) + QStringLiteral(" = ") + literal);
            }
            QString sql;
            switch (guarded.kind) {
            case ClientChangeRow::Kind::Insert:
                sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), values.join(u','));
                break;
            case ClientChangeRow::Kind::Update:
                if (sets.isEmpty())
                    continue;
                sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(u','), located);
                break;
            case ClientChangeRow::Kind::Delete:
                sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, located);
                break;
            }
            // The accounts layer checks the row against the session user's rights.
            if (!ChangeRowGuard::before(conn, guarded, &refusal))
                throw AppError(refusal);
            auto q = conn.openAsClient(sql, *rowPolicy);
            if (!q)
                throw AppError(conn.ErrorMessage());
            const int affected = q->numRowsAffected();
            q.reset();
            if (affected != 1 && guarded.kind != ClientChangeRow::Kind::Insert)
                throw AppError(QStringLiteral("The record was changed or deleted by another user."));
            // Passwords into hashes, and the result read again by its stored key and compared.
            if (!ChangeRowGuard::after(conn, guarded, &refusal))
                throw AppError(refusal);
            row.commit();
        } catch (const std::exception &e) {
            refuse(change, errorMessage(e));
        }
    }
    if (maxErrors >= 0 && result.errorCount > maxErrors) {
        tx.rollback();
        result.committed = false;
    } else if (!tx.commit()) {
        result.committed = false;
        refuse(-1, conn.ErrorMessage());
    }
    *errorCount = result.errorCount;
    return encodeApplyResult(result);
}
