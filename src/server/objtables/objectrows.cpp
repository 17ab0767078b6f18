// Row import, AutoNo numbering and picture moves of object tables.
#include "server/objtables/objectrows.h"

#include "core/errors.h"
#include "data/dataset.h"
#include "data/field.h"
#include "db/boundsql.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"
#include "server/objtables/objecttablesql.h"
#include "server/store/namedstoredfiles.h"
#include "server/store/storagefiles.h"

#include <QDate>
#include <QSaveFile>
#include <QSqlError>

using namespace ObjectTableSql;

namespace {

// Letter case is ignored, since the database may hold another spelling than the caller uses. The
// pointer leads into cols and is invalid once that list is destroyed or assigned again.
const ObjectColumn *column(const QList<ObjectColumn> &cols, const QString &name)
{
    for (const ObjectColumn &c : cols)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// The value of a dataset field as the database binds it.
QVariant bindable(const Field &f)
{
    if (f.isNull())
        return QVariant();
    switch (f.dataType()) {
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::Float:
        return f.asFloat();
    case FieldType::Date:
        return f.asDate();
    case FieldType::Time:
        return f.asTime().toString(QStringLiteral("HH:mm:ss"));
    case FieldType::DateTime:
        return f.asDateTime();
    case FieldType::Blob:
        return f.asBytes();
    case FieldType::Boolean:
        return f.asBoolean() ? 1 : 0;
    default:
        return f.value();
    }
}

QString locator(const Tx11AdoConnection &conn) { return EngineSql::rowLocator(conn.engine()); }
QString locatorMatch(const Tx11AdoConnection &conn) { return EngineSql::rowLocatorMatch(conn.engine()); }

// A picture of a row as a file of the storage folder, recorded as a kept file in the caller's
// transaction: it stays known when its row is cleared or deleted later.
QString storeFile(Tx11AdoConnection &conn, const QString &folder, const QByteArray &bytes, int userId, QStringList *written)
{
    const QString name = NewFileName();
    QSaveFile f(folder + name);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves no half file under the name. A short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw ObjectTableError(QStringLiteral("Cannot write the file %1: %2").arg(folder + name, f.errorString()));
    // Noted before the database record is made: if recording fails, the caller still learns of the
    // file, which a rollback does not remove.
    if (written)
        *written << folder + name;
    try {
        recordKeptFile(conn, name, QStringLiteral("object table"), userId);
    } catch (const AppError &e) {
        throw ObjectTableError(e.message());
    }
    return name;
}

// The catalogue's names of a table and of one of its columns (empty when there is none).
QString tableOf(Tx11AdoConnection &conn, const QString &table) { return EngineSql::catalogueTableName(conn, table); }
// Gives the column's spelling in the database; a name that is not found comes back as it was asked
// for, not empty.
QString columnOf(Tx11AdoConnection &conn, const QString &table, const QString &name)
{
    const QList<ObjectColumn> cols = readColumns(conn, table);
    const ObjectColumn *c = column(cols, name);
    return c ? c->name : name;
}

qint64 nextAutoNo(Tx11AdoConnection &conn, const QString &table)
{
    const DbEngine e = conn.engine();
    const QList<QVariantList> max = query(conn, QStringLiteral("SELECT max(%1) FROM %2")
                                                    .arg(ident(columnOf(conn, table, QStringLiteral("AutoNo")), e),
                                                         ident(tableOf(conn, table), e)));
    // A largest value of 17 gives 18; on an empty table max is NULL, which converts to 0 and so
    // gives 1.
    return max.isEmpty() ? 1 : max.front().at(0).toLongLong() + 1;
}

} // namespace

// Copies the uploaded dataset row by row into the table, matching columns by name. It opens no
// transaction, so after an exception the fate of rows already inserted is up to the caller's;
// files already stored are listed in written. tableExisted switches two things: an uploaded AutoNo
// is ignored, and a picture may go to a file instead of into the row.
void importRows(Tx11AdoConnection &conn, const QString &table, const QByteArray &rowsXml, bool tableExisted, int userId,
                const QString &storageFolder, const RowProgress &progress, QStringList *written)
{
    const DbEngine e = conn.engine();
    DataSet src;
    try {
        src.loadFromXml(rowsXml);
    } catch (const std::exception &ex) {
        throw ObjectTableError(QStringLiteral("The uploaded rows cannot be read: %1").arg(errorMessage(ex)));
    }
    const QList<ObjectColumn> dest = readColumns(conn, table);
    if (dest.isEmpty())
        throw ObjectTableError(QStringLiteral("The table %1 does not exist.").arg(table));
    const QString destTable = ident(tableOf(conn, table), e);
    const ObjectColumn *autoNo = column(dest, QStringLiteral("AutoNo"));
    const qint64 start = autoNo ? nextAutoNo(conn, table) : 1;
    bool explicitCounter = false;
    int reported = 0;
    int i = 0;
    std::unique_ptr<BoundSql::Prepared> insert;
    QString preparedSql;
    for (src.first(); !src.eof(); src.next(), ++i) {
        QStringList names;
        QVariantList values;
        // A later value replaces an earlier one of the same name, whatever its case. The fixed
        // values below rely on this: an uploaded User_ID is overwritten and not listed twice,
        // which the INSERT would reject.
        auto set = [&](const QString &name, const QVariant &v) {
            for (int k = 0; k < names.size(); ++k)
                if (names[k].compare(name, Qt::CaseInsensitive) == 0) {
                    values[k] = v;
                    return;
                }
            names << name;
            values << v;
        };
        for (Field *f : src.fields()) {
            const QString name = f->fieldName();
            if (tableExisted && name == QLatin1String("AutoNo"))
                continue;
            if (tableExisted && f->dataType() == FieldType::Blob) {
                // A picture X with a text column X_1 beside it is stored as a file, and X_1 gets
                // the file name. An empty or null picture leaves X_1 out of the row.
                const ObjectColumn *twin = column(dest, name + QStringLiteral("_1"));
                if (twin && (twin->adoType == AdoType::VarChar || twin->adoType == AdoType::LongVarChar)) {
                    if (!f->isNull() && !f->asBytes().isEmpty())
                        set(twin->name, storeFile(conn, storageFolder, f->asBytes(), userId, written));
                    // Set even when the picture is empty. With start 18 the first three rows get
                    // 18, 19 and 20; a second picture in the same row sets the same value again.
                    if (autoNo)
                        set(autoNo->name, start + i);
                    continue;
                }
            }
            const ObjectColumn *d = column(dest, name);
            if (!d)
                continue; // columns the table lacks are left out
            if (d->identity() && !f->isNull())
                explicitCounter = true;
            set(d->name, bindable(*f));
        }
        if (const ObjectColumn *c = column(dest, QStringLiteral("User_ID")))
            set(c->name, userId);
        if (const ObjectColumn *c = column(dest, QStringLiteral("Card_Date")))
            set(c->name, QDate::currentDate());
        if (const ObjectColumn *c = column(dest, QStringLiteral("Print_count")))
            set(c->name, 0);
        QStringList ids, marks;
        for (const QString &n : names) {
            ids << ident(n, e);
            marks << QStringLiteral("?");
        }
        // Rows of one upload share their columns: the statement is prepared once.
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(destTable, ids.join(u','), marks.join(u','));
        try {
            // Compared by text, since a row without a picture lacks the X_1 column and so needs
            // another statement. The old one is released before the new one is prepared.
            if (sql != preparedSql) {
                insert.reset();
                insert = std::make_unique<BoundSql::Prepared>(conn, sql);
                preparedSql = sql;
            }
            insert->run(values);
        } catch (const AppError &ex) {
            throw ObjectTableError(QStringLiteral("Row %1 cannot be imported: %2").arg(i + 1).arg(ex.message()));
        }
        // The callback gets the rows done since the last report, not a total: 0 at the first row,
        // then 100 at a time.
        if (i % 100 == 0 && progress) {
            progress(i - reported);
            reported = i;
        }
    }
    // Explicit values do not move the identity counter on engines such as PostgreSQL; without this
    // the next generated number could collide with an imported one.
    if (explicitCounter)
        resyncIdentity(conn, table);
}

int numberEmptyAutoNo(Tx11AdoConnection &conn, const QString &table, const std::function<void(int)> &before,
                      const std::function<void()> &each)
{
    const DbEngine e = conn.engine();
    const QString t = ident(tableOf(conn, table), e), a = ident(columnOf(conn, table, QStringLiteral("AutoNo")), e);
    QVariantList rows;
    // The handles are collected before the first update, so the loop does not change rows under a
    // running query.
    for (const QVariantList &row : query(conn, QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS NULL ORDER BY %4")
                                                   .arg(locator(conn), t, a, EngineSql::rowLocatorOrder(e))))
        rows << row.at(0);
    // Called for zero rows too, so that a progress display gets its total.
    if (before)
        before(int(rows.size()));
    if (rows.isEmpty())
        return 0;
    // max skips the empty numbers, so counting goes on after the largest one: with 17 present,
    // three empty rows become 18, 19 and 20.
    const qint64 start = nextAutoNo(conn, table);
    BoundSql::Prepared update(conn, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(t, a, locatorMatch(conn)));
    for (int i = 0; i < rows.size(); ++i) {
        if (each)
            each();
        update.run({start + i, rows[i]});
    }
    return int(rows.size());
}

// Treats each Blob column in turn: adds the text column and AutoNo if missing, numbers the rows,
// writes the pictures to files and then drops the Blob column. The drop comes last, so a file that
// cannot be written throws while that column is still there. No transaction is opened here;
// undoing a partial run is up to the caller's.
void moveImagesToFiles(Tx11AdoConnection &conn, const QString &table, const QString &storageFolder,
                       const RowProgress &progress, QStringList *written)
{
    const DbEngine e = conn.engine();
    const QString t = ident(tableOf(conn, table), e);
    QList<ObjectColumn> cols = readColumns(conn, table);
    // Walks a copy, because cols is assigned again inside the loop after columns have been added
    // or dropped.
    for (const ObjectColumn &pic : QList<ObjectColumn>(cols)) {
        if (pic.adoType != AdoType::Blob)
            continue;
        const QString twinName = pic.name + QStringLiteral("_1");
        QStringList add;
        if (!column(cols, twinName))
            add << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(t, columnDefinition(ObjectColumn{twinName, AdoType::VarChar, 2048}, e));
        if (!column(cols, QStringLiteral("AutoNo")))
            add << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(t, columnDefinition(ObjectColumn{QStringLiteral("AutoNo"), AdoType::Integer}, e));
        run(conn, add);
        cols = readColumns(conn, table);
        numberEmptyAutoNo(conn, table, nullptr, nullptr);

        // Handles of the rows that hold a picture (flag) and of all rows (for the progress).
        QList<QPair<QVariant, bool>> rows;
        // Queried after the numbering, so the handles belong to the rows as those updates left
        // them. The pictures are not fetched here but one by one below, so they are not all in
        // memory at once.
        for (const QVariantList &row : query(conn, QStringLiteral("SELECT %1, CASE WHEN %2 IS NULL THEN 0 ELSE 1 END FROM %3")
                                                       .arg(locator(conn), ident(pic.name, e), t)))
            rows.append({row.at(0), row.at(1).toInt() != 0});
        const QString twin = ident(column(cols, twinName)->name, e);
        BoundSql::Prepared read(conn, QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(ident(pic.name, e), t, locatorMatch(conn)));
        BoundSql::Prepared write(conn, QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(t, twin, locatorMatch(conn)));
        int i = 1, reported = 0;
        for (const auto &row : rows) {
            if (row.second) {
                const QByteArray bytes = read.value({row.first}).toByteArray();
                if (!bytes.isEmpty())
                    write.run({storeFile(conn, storageFolder, bytes, 0, written), row.first});
            }
            ++i;
            if (i % 100 == 0 && progress) {
                progress(i - reported);
                reported = i;
            }
        }
        TableChange drop;
        drop.drops << pic.name;
        applyChange(conn, table, drop);
        cols = readColumns(conn, table);
    }
}
