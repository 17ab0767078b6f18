// The stored files an archive names (see namedstoredfiles.h).
#include "server/store/namedstoredfiles.h"

#include "core/dates.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "db/boundsql.h"
#include "db/tx11adoconnection.h"
#include "server/store/docstore.h"
#include "server/store/storagefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <functional>

using BoundSql::field;

namespace {

// Where a version row's file lies: the Map of its folder, read with a LEFT JOIN so that a row
// whose folder is gone names the storage folder itself, where the store looks for its file.
const QString kVersionFiles =
    QStringLiteral("SELECT F.Map, V.Doc_map FROM Doc_Ver V LEFT JOIN Folders F ON F.Folder_id = V.Folder_ID");

// The one read and the one write of Kept_Files records.
const QString kKeptRecords = QStringLiteral("SELECT File_name, Stored_by, User_id, Date_in, Time_in FROM Kept_Files");
// The values are bound by position: recordKeptFile and keepRecordsAfterRestore must both list them
// in this column order.
const QString kKeepRecord =
    QStringLiteral("INSERT INTO Kept_Files (File_name, Stored_by, User_id, Date_in, Time_in) VALUES (?, ?, ?, ?, ?)");

// No field names is taken to mean no such table; the readers below then treat the archive as
// having no kept files instead of failing on the query.
bool hasKeptFiles(Tx11AdoConnection &conn) { return !conn.fieldNames(QStringLiteral("Kept_Files")).isEmpty(); }

// Each text value of an object table's row that is a stored file's name (upper-case), for which
// wanted answers true.
void eachObjectRowName(Tx11AdoConnection &conn, const std::function<bool(const QString &)> &wanted,
                       const std::function<void(const QString &)> &found)
{
    for (const QVariantMap &t : BoundSql::rows(conn, QStringLiteral("SELECT Table_Name FROM Table_List"), {})) {
        QString table;
        try {
            // A table name cannot be a bound value and goes into the SQL text below, so it is
            // checked first.
            table = checkedTableName(conn, field(t, QStringLiteral("Table_Name")).toString());
        } catch (const AppError &) {
            continue; // a listed table that does not exist (any more)
        }
        QStringList columns;
        // The condition is never true, so no row is read, but the result still describes the
        // columns. Only text columns can hold a file name; the second query reads just those.
        if (auto q = conn.OpenRecordSet(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table))) {
            const QSqlRecord rec = q->record();
            for (int i = 0; i < rec.count(); ++i)
                if (rec.field(i).metaType().id() == QMetaType::QString)
                    columns << u'[' + rec.fieldName(i) + u']';
        }
        if (columns.isEmpty())
            continue;
        auto q = conn.OpenRecordSet(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), table));
        // Skipping a table that cannot be read would make the files its rows name look unnamed, so
        // this ends the whole question.
        if (!q)
            throw AppError(conn.ErrorMessage());
        while (q->next())
            for (int i = 0; i < columns.size(); ++i) {
                const QString value = q->value(i).toString().trimmed();
                // The whole trimmed value must be the name; one inside a longer text does not
                // count. The length test comes first and spares most other texts the pattern
                // match.
                if (value.size() == 32 && isStoredFileName(value) && wanted(value.toUpper()))
                    found(value.toUpper());
            }
    }
}

// The upper-case names of the Kept_Files records for which wanted answers true.
QSet<QString> keptNames(Tx11AdoConnection &conn, const std::function<bool(const QString &)> &wanted)
{
    QSet<QString> out;
    if (!hasKeptFiles(conn))
        return out;
    BoundSql::Prepared read(conn, kKeptRecords);
    read.each({}, [&](const QVariantList &row) {
        // Upper-case before asking wanted, because callers look the name up among upper-case keys.
        const QString name = row.value(0).toString().trimmed().toUpper();
        if (isStoredFileName(name) && wanted(name))
            out.insert(name);
    });
    return out;
}

} // namespace

QString NamedStoredFiles::pathOf(const QString &map, const QString &name)
{
    const QString m = map.trimmed(), n = name.trimmed();
    // Both patterns exclude a slash, so a path has at most one, between map and name; inRoot and
    // namedNow rely on that. A NULL map from the LEFT JOIN reads as empty, which is valid and
    // gives the bare name.
    if (!isFolderMapName(m) || !isStoredFileName(n))
        return QString();
    return m.isEmpty() ? n : m + u'/' + n;
}

// A path with a folder's directory keeps its case and must match exactly: "ab…" in the storage
// folder itself is found as "AB…", but "{MAP}/ab…" is not.
QString NamedStoredFiles::key(const QString &path) { return inRoot(path) ? path.toUpper() : path; }

bool NamedStoredFiles::names(const QString &path) const
{
    const QString k = key(path);
    return m_promisedKeys.contains(k) || (inRoot(path) && m_rowNamedKeys.contains(k));
}

bool NamedStoredFiles::promises(const QString &path) const { return m_promisedKeys.contains(key(path)); }

void NamedStoredFiles::addPromised(const QString &path)
{
    // pathOf answers empty for a row with an invalid map or name; such a row is dropped here and
    // promises nothing.
    if (path.isEmpty())
        return;
    // Two sets, kept in step: the first keeps the spelling for promised(), the second is what
    // lookups by key() use.
    m_promised.insert(path);
    m_promisedKeys.insert(key(path));
}

NamedStoredFiles NamedStoredFiles::read(Tx11AdoConnection &conn, const QSet<QString> *rootFiles)
{
    NamedStoredFiles out;
    BoundSql::Prepared versions(conn, kVersionFiles);
    versions.each({}, [&](const QVariantList &row) { out.addPromised(pathOf(row.value(0).toString(), row.value(1).toString())); });
    for (const QString &name : keptNames(conn, [](const QString &) { return true; }))
        out.addPromised(name);
    QSet<QString> wanted;
    // eachObjectRowName hands over upper-case names, so the given ones are made upper-case to
    // compare.
    if (rootFiles)
        for (const QString &name : *rootFiles)
            wanted.insert(name.toUpper());
    // A null rootFiles asks for every name. An empty set can match nothing, so the reading of all
    // object tables is skipped.
    if (!rootFiles || !wanted.isEmpty())
        eachObjectRowName(
            conn, [&](const QString &name) { return !rootFiles || wanted.contains(name); },
            [&](const QString &name) { out.m_rowNamedKeys.insert(name); });
    return out;
}

QSet<QString> NamedStoredFiles::namedNow(Tx11AdoConnection &conn, const QSet<QString> &paths)
{
    QSet<QString> named;
    QHash<QString, QString> rootLeft; // key -> path, for the kept files and object rows
    for (const QString &path : paths) {
        // Without a slash the index is -1, so mid(0) takes the whole path as the name.
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString map = slash < 0 ? QString() : path.left(slash);
        const QString name = path.mid(slash + 1);
        bool byVersion = false;
        // The query finds the name in whatever folder, so each row's path is rebuilt and compared:
        // a version in another folder does not name this file.
        for (const QVariantMap &v : BoundSql::rows(conn, kVersionFiles + QStringLiteral(" WHERE V.Doc_map = ?"), {name}))
            if (pathOf(field(v, QStringLiteral("Map")).toString(), name) == path) {
                byVersion = true;
                break;
            }
        if (byVersion)
            named.insert(path);
        else if (inRoot(path))
            rootLeft.insert(key(path), path);
    }
    // Object tables are read in full, so this is done once for all remaining paths, and not at all
    // when none remain.
    if (rootLeft.isEmpty())
        return named;
    // The lookup turns the upper-case key back into the path as the caller spelled it, so the
    // result is a subset of paths.
    for (const QString &k : keptNames(conn, [&](const QString &name) { return rootLeft.contains(name); }))
        named.insert(rootLeft.value(k));
    eachObjectRowName(
        conn, [&](const QString &name) { return rootLeft.contains(name); },
        [&](const QString &name) { named.insert(rootLeft.value(name)); });
    return named;
}

void recordKeptFile(Tx11AdoConnection &conn, const QString &name, const QString &storedBy, int userId)
{
    // Stored upper-case; forgetKeptFile makes its name upper-case too, so that its equality test
    // finds the record.
    BoundSql::run(conn, kKeepRecord, {name.toUpper(), storedBy, userId, todayInt(), BoundSql::nowHhmm()});
}

void forgetKeptFile(Tx11AdoConnection &conn, const QString &name)
{
    // Only the record goes; the file itself is not touched here.
    BoundSql::run(conn, QStringLiteral("DELETE FROM Kept_Files WHERE File_name = ?"), {name.toUpper()});
}

QList<QVariantMap> keptFileRecords(Tx11AdoConnection &conn)
{
    if (!hasKeptFiles(conn))
        return {};
    return BoundSql::select(conn, kKeptRecords, {}).value_or(QList<QVariantMap>());
}

QSet<QString> keepRecordsAfterRestore(Tx11AdoConnection &conn, const QString &storageRoot, const QList<QVariantMap> &keptBefore)
{
    const QDir root(storageRoot);
    QSet<QString> present;
    for (const QVariantMap &r : keptBefore) {
        const QString name = field(r, QStringLiteral("File_name")).toString().trimmed().toUpper();
        // A record promises that its file exists, so one whose file is gone from the storage
        // folder is not carried over.
        if (isStoredFileName(name) && QFileInfo(root.filePath(name)).isFile())
            present.insert(name);
    }
    if (present.isEmpty() || !hasKeptFiles(conn))
        return present;
    // Names the restored archive already records are left out below, so they get no second record.
    // With A, B and C kept before, files for A and B, and A restored, only B is written and the
    // answer is A and B.
    const QSet<QString> restored = keptNames(conn, [&](const QString &name) { return present.contains(name); });
    int written = 0;
    for (const QVariantMap &r : keptBefore) {
        const QString name = field(r, QStringLiteral("File_name")).toString().trimmed().toUpper();
        if (!present.contains(name) || restored.contains(name))
            continue;
        // The old values are copied, so the record keeps who stored the file and when. A failed
        // insert does not throw: it is only left out of the count, and the name stays in the
        // answer.
        if (BoundSql::exec(conn, kKeepRecord,
                           {name, field(r, QStringLiteral("Stored_by")), field(r, QStringLiteral("User_id")),
                            field(r, QStringLiteral("Date_in")), field(r, QStringLiteral("Time_in"))}))
            ++written;
    }
    if (written)
        LogAdd(QStringLiteral("Storage: %1 files kept without a row, stored after the backup's moment, stay kept").arg(written));
    return present;
}
