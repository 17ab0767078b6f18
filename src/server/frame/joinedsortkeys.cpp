// The keys of a document list sorted by a lookup table's column.
#include "server/frame/joinedsortkeys.h"

#include "db/archiveschema.h"
#include "server/frame/providerpaging.h"


namespace {

struct Lookup
{
    const char *alias, *table, *id; // the lookup table in the lists, its key
    const char *documentColumn;     // the column of Doc_Store or Doc_Ver that joins it
};

// The lists' lookups: left joins of Doc_Store's columns, and the version's user (an inner
// join of Doc_Ver's).
constexpr Lookup kLookups[]{
    {"Folders", "Folders", "Folder_ID", "Doc_Store.Folder_id"},
    {"Classes", "Classes", "Class_Id", "Doc_Store.Class_ID"},
    {"Sec1", "secUsers", "User_id", "Doc_Store.User_id"},
    {"secUsers", "secUsers", "User_id", "Doc_Ver.User_id"},
};

bool notNull(const QString &table, const QString &column)
{
    const SchemaTable *t = archiveSchema().table(table);
    const SchemaColumn *c = t ? t->column(column) : nullptr;
    return c && c->notNull;
}

QString and_(const QString &a, const QString &b)
{
    return b.isEmpty() ? a : a.isEmpty() ? b : a + QStringLiteral(" AND ") + b;
}

} // namespace

QString unnamedLookupTest(const ListPlanSql &sql, const QString &ownTable, const QString &ownColumn, const QString &table,
                          const QString &id, const QString &column, const LookupCandidates &candidates, const QString &key)
{
    // The rows without a value: those whose joining value has no lookup row with one. The few
    // such values are found first, then their rows by the own table's index of the column,
    // rather than testing every row. Without candidates the values are read from that index
    // one distinct value at a time (a walk of MIN(value) > the previous one).
    const auto named = [&](const QString &value) {
        return QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 JN WHERE JN.%2 = %3 AND JN.%4 IS NOT NULL)").arg(table, id, value, column);
    };
    const QString plainColumn = ownColumn.mid(ownColumn.indexOf(u'.') + 1);
    QString unnamed;
    if (!candidates.isEmpty()) {
        unnamed = QStringLiteral("SELECT C.%1 FROM %2 C WHERE ").arg(candidates.column, candidates.table) + named(QStringLiteral("C.") + candidates.column);
    } else {
        unnamed = QStringLiteral("WITH RECURSIVE JV(v) AS (SELECT MIN(D.%1) FROM %2 D UNION ALL SELECT (SELECT "
                                 "MIN(D.%1) FROM %2 D WHERE D.%1 > JV.v) FROM JV WHERE JV.v IS NOT NULL) "
                                 "SELECT JV.v FROM JV WHERE JV.v IS NOT NULL AND ")
                      .arg(plainColumn, ownTable)
                  + named(QStringLiteral("JV.v"));
    }
    const bool nullable = !notNull(ownTable, plainColumn);
    if (!key.isEmpty()) {
        // Tested against the values (with the nulls beside them) per row, the engines walked
        // the key's index through the whole table (SQLite 1 s, PostgreSQL 0.24 s before the
        // first page of a million treatments): the rows' keys are listed first from the
        // column's index, then probed in the key's order (PostgreSQL: 2 ms).
        const QString keyColumn = key.mid(key.indexOf(u'.') + 1);
        QString keys = QStringLiteral("SELECT X.%1 FROM %2 X WHERE X.%3 IN (%4)").arg(keyColumn, ownTable, plainColumn, unnamed);
        if (nullable)
            keys += QStringLiteral(" UNION ALL SELECT X.%1 FROM %2 X WHERE X.%3 IS NULL").arg(keyColumn, ownTable, plainColumn);
        return sql.inListFirst(key, keys);
    }
    // On PostgreSQL the values as one array: an index condition of the own table, where a
    // subquery is planned as a join the whole table may be read for.
    QString test = sql.inListFirst(ownColumn, unnamed);
    if (nullable)
        test = QStringLiteral("(%1 IS NULL OR %2)").arg(ownColumn, test);
    return test;
}

std::optional<JoinedSortKeys> joinedSortKeys(const ListPlanSql &sql, const QString &alias, const QString &column,
                                             const QString &visibleTests, const QString &versionJoin,
                                             const QString &versionTests)
{
    const Lookup *lookup = nullptr;
    for (const Lookup &l : kLookups)
        if (alias.compare(QLatin1String(l.alias), Qt::CaseInsensitive) == 0)
            lookup = &l;
    const QString table = lookup ? QString::fromLatin1(lookup->table) : QString();
    if (!lookup || !archiveSchema().table(table) || !archiveSchema().table(table)->column(column))
        return std::nullopt;
    const QString id = QString::fromLatin1(lookup->id), docColumn = QString::fromLatin1(lookup->documentColumn);
    // The tests with each EXISTS subquery kept a per-row test: pulled up into a join, the
    // version's test (three columns equal) is estimated to pass one document in a million, and
    // the planner then sorts the whole archive rather than walk an index in order.
    const QString visible = sql.existsPerRow(visibleTests), versionVisible = sql.existsPerRow(versionTests);
    const QString on = QStringLiteral("JS.%1 = %2").arg(id, docColumn);
    JoinedSortKeys keys;
    keys.sortExpr = QStringLiteral("JS.") + column;
    keys.documents = [visible](const QString &where, const QString &columns) {
        return QStringLiteral("SELECT %1 FROM Doc_Store WHERE %2").arg(columns, and_(where, visible));
    };
    if (docColumn.startsWith(QLatin1String("Doc_Ver."))) {
        // The version's user: an inner join, so every listed document has one. The lookup's
        // rows in the column's order, each with its versions by Doc_Ver's (User_id, Doc_id),
        // the current ones kept by the join to Doc_Store.
        if (!notNull(table, column))
            return std::nullopt; // the rows without a value would need the lookup joined too
        keys.keyExpr = QStringLiteral("Doc_Ver.Doc_id");
        keys.nullTest = QStringLiteral("1=0");
        if (sql.joinsLaterally()) {
            // Per user (LATERAL), at most a packet of his current versions by the key: the
            // planner does not know the name to be unique, so it would sort all versions of a
            // name by the key. Inside, the version meets its document on Doc_id alone, the other
            // columns tested per row (a fenced subquery): the three columns equal are estimated
            // to match a few rows, and the planner then sorts every version rather than walk
            // Doc_Ver_K2 in the key's order (or start from a folder's documents). The text is
            // filled in one pass: the list's condition may hold "%1".
            keys.values = [sql, table, on, versionJoin, versionVisible](const QString &where, const QString &columns) {
                return QStringLiteral("SELECT %1 FROM %2 JS CROSS JOIN LATERAL (SELECT Doc_Ver.Doc_id FROM Doc_Ver INNER JOIN "
                                      "Doc_Store ON (Doc_Store.Doc_id = Doc_Ver.Doc_id) WHERE EXISTS (%3) AND %4 ORDER BY "
                                      "Doc_Ver.Doc_id LIMIT %5) Doc_Ver")
                    .arg(columns, table, sql.fencedSubquery(QStringLiteral("SELECT 1 WHERE ") + versionJoin),
                         and_(and_(on, where), versionVisible), QString::number(providerPagingSettings().packetRows + 1));
            };
        } else {
            // SQLite walks the unique name's index outermost ("CROSS JOIN"), then each user's
            // versions by Doc_Ver_K2 in the key's order, or a folder's documents first where the
            // condition names one. The range on Doc_id holds for every version (the column is
            // a whole number, never null); without it SQLite expects each user's versions to be
            // a tenth of the version table, two million document lookups in all, and builds a
            // Bloom filter over the whole of Doc_Store before the first row (150 ms a packet).
            keys.values = [table, on, versionJoin, versionVisible](const QString &where, const QString &columns) {
                const QString allVersions = QStringLiteral("Doc_Ver.Doc_id >= -9223372036854775808");
                return QStringLiteral("SELECT %1 FROM %2 JS CROSS JOIN (Doc_Ver INNER JOIN Doc_Store ON (%3)) WHERE %4")
                    .arg(columns, table, versionJoin, and_(and_(and_(on, allVersions), where), versionVisible));
            };
        }
        return keys;
    }
    // A column of Doc_Store: the lookup's rows in the column's order (its index), each with its
    // documents by Doc_Store's index of the joining column and the key; a lookup key is unique,
    // so each document comes once without a DISTINCT. "CROSS JOIN" keeps SQLite from starting
    // at the list's condition instead.
    keys.keyExpr = QStringLiteral("Doc_Store.Doc_id");
    keys.values = [table, on, visible](const QString &where, const QString &columns) {
        return QStringLiteral("SELECT %1 FROM %2 JS CROSS JOIN Doc_Store WHERE %3 AND %4").arg(columns, table, on, and_(where, visible));
    };
    // A listed document's folder has permission rows: the folders are those of its rows.
    const LookupCandidates candidates = table == QLatin1String("Folders")
                                            ? LookupCandidates{QStringLiteral("SecFolderDoc"), QStringLiteral("Folder_ID")}
                                            : LookupCandidates{};
    keys.nullTest = unnamedLookupTest(sql, QStringLiteral("Doc_Store"), docColumn, table, id, column, candidates);
    return keys;
}
