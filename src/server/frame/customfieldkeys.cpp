// Keys of the lists sorted by a custom-field column (see customfieldkeys.h).
#include "server/frame/customfieldkeys.h"

#include "core/errors.h"
#include "db/foldercounts.h"
#include "db/listplansql.h"
#include "db/tx11adoconnection.h"
#include "server/frame/clientquery.h"
#include "server/frame/tx11providerlist.h"

#include <QSqlQuery>

#include <memory>

namespace {

QString both(const QString &a, const QString &b)
{
    return b.isEmpty() ? a : a.isEmpty() ? b : a + QStringLiteral(" AND ") + b;
}

} // namespace

bool narrowList(Tx11ProviderList &list, const QString &table, const QString &where)
{
    const int rows = kNarrowPackets * providerPagingSettings().packetRows;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 WHERE %2 LIMIT %3) listed")
                            .arg(table, where, QString::number(rows + 1)); // one pass: the condition may hold "%1"
    QString error;
    const std::unique_ptr<QSqlQuery> query = openClientQuery(list.connection(), sql, *list.policy(), &error);
    if (!query)
        throw AppError(error);
    return query->next() && query->value(0).toInt() <= rows;
}

std::optional<QVariantList> narrowListKeys(Tx11ProviderList &list, const QString &table, const QString &where,
                                           const QString &key)
{
    const int rows = kNarrowPackets * providerPagingSettings().packetRows;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT %4").arg(key, table, where, QString::number(rows + 1));
    QVariantList keys;
    readClientQuery(list.connection(), sql, *list.policy(), [&](QSqlQuery &query, const QSqlRecord &) {
        while (keys.size() <= rows && query.next())
            keys << query.value(0);
    });
    if (keys.size() > rows)
        return std::nullopt;
    return keys;
}

bool everyRowKeyed(Tx11ProviderList &list, bool treatments, int field)
{
    // A key exists only for an owner's row and a value (db/fieldsortkeys.h): equal counts mean
    // no row lacks one. Rows of one treatment id counted twice make the difference positive,
    // never zero, so a doubt reads the rows after all. Both counts are kept (Field_Key_Counts):
    // counted here they read a million entries each (0.2-0.4 s on PostgreSQL).
    QString error;
    const std::unique_ptr<QSqlQuery> query =
        openClientQuery(list.connection(), FolderCounts::unkeyedCountSql(treatments, field), *list.policy(), &error);
    if (!query)
        throw AppError(error);
    return query->next() && query->value(0).toLongLong() == 0;
}

void setCustomFieldKeys(ListPlan *source, Tx11ProviderList &list, const CustomFieldList &l)
{
    const QString f = QString::number(l.field);
    const QString keyTable = l.treatments ? QStringLiteral("VelmoraTreatmentKeys") : QStringLiteral("VelmoraDocKeys");
    const QString keyColumn = l.treatments ? QStringLiteral("Treatment_id") : QStringLiteral("Doc_id");
    const ListPlanSql sql(list.connection().engine());
    const bool sqlite = sql.keepsJoinOrder();
    const QString valueKey = QStringLiteral("CK.") + keyColumn;
    // The sort key of a row is the value the list shows, kept beside the row: one key per row
    // and field, none for a row without a value.
    source->keysSortExpr = QStringLiteral("CK.Field_data");
    source->keysKeyExpr = valueKey;
    source->keysValueTest = QStringLiteral("CK.Field_data IS NOT NULL");
    source->keysNullTest =
        QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 CW WHERE CW.%2 = %3 AND CW.Field_id = %4)").arg(keyTable, keyColumn, l.key, f);
    const QString listed = both(l.where, l.test);
    // The keys without a value: the table by its key, each tested, up to a packet; none at all
    // where every row of the table has a key (asked once per instance of a long list), so that an
    // ascending list whose rows all have a value does not read them all to find none.
    // A short list (a folder) walks its few rows rather than counting the archive's.
    auto narrow = std::make_shared<int>(-1); // decided at the instance's first read
    source->keys = [&list, table = l.table, where = l.where, listed, treatments = l.treatments, field = l.field, narrow,
                    keyed = std::make_shared<int>(-1)](const QString &condition, const QString &columns) {
        if (*narrow < 0)
            *narrow = narrowList(list, table, where) ? 1 : 0;
        if (*keyed < 0)
            *keyed = !*narrow && everyRowKeyed(list, treatments, field) ? 1 : 0;
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, table, *keyed ? QStringLiteral("1=0") : both(listed, condition));
    };
    // The keys with a value: the field's keys in (value, key) order (K1, or K2 descending), each
    // joined to its one row of the table by the table's key. A short list (a folder) is read
    // from its table instead, each row's key found by the key table's own key, and sorted:
    // walking the field for its few rows would read most of the field's keys.
    const QString fieldKeys = QStringLiteral("CK.Field_id = %1").arg(f);
    const QString join = QStringLiteral("%1 = %2").arg(l.key, valueKey);
    // PostgreSQL would hash the whole field for a folder: its keys are looked up per row there
    // (the fenced subquery is not joined as a whole).
    const QString lookedUp = QStringLiteral("(%1) CK").arg(sql.fencedSubquery(
        QStringLiteral("SELECT K.%1, K.Field_data FROM %2 K WHERE K.%1 = %3 AND K.Field_id = %4").arg(keyColumn, keyTable, l.key, f)));
    source->keysValues = [&list, table = l.table, where = l.where, listed, keyTable, fieldKeys, join, lookedUp, sqlite,
                          narrow](const QString &condition, const QString &columns) {
        const QString tests = both(listed, condition);
        if (*narrow < 0)
            *narrow = narrowList(list, table, where) ? 1 : 0;
        if (*narrow && sqlite)
            return QStringLiteral("SELECT %1 FROM %2 CROSS JOIN %3 CK WHERE %4 AND %5 AND %6")
                .arg(columns, table, keyTable, join, fieldKeys, tests);
        if (*narrow)
            return QStringLiteral("SELECT %1 FROM %2 CROSS JOIN LATERAL %3 WHERE %4").arg(columns, table, lookedUp, tests);
        // SQLite keeps the order of a CROSS JOIN; PostgreSQL's planner walks the index itself.
        if (sqlite)
            return QStringLiteral("SELECT %1 FROM %2 CK CROSS JOIN %3 WHERE %4 AND %5 AND %6")
                .arg(columns, keyTable, table, fieldKeys, join, tests);
        return QStringLiteral("SELECT %1 FROM %2 CK INNER JOIN %3 ON (%4) WHERE %5 AND %6")
            .arg(columns, keyTable, table, join, fieldKeys, tests);
    };
}
