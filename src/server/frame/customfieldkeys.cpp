// Keys of the lists sorted by a custom-field column (see customfieldkeys.h).
#include "server/frame/customfieldkeys.h"

#include "core/errors.h"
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

void setCustomFieldKeys(ListPlan *source, Tx11ProviderList &list, const CustomFieldList &l)
{
    const QString f = QString::number(l.field);
    // The field's rows of one listed key: a document's values whatever folder or treatment they
    // were stored with; a treatment's own values (VelmoraInfo_K1 finds them).
    const auto valuesOf = [&](const QString &alias, const QString &key) {
        return l.treatments ? QStringLiteral("%1.Field_id = %2 AND %1.Folder_ID = 0 AND %1.Treatment_id = %3 AND %1.Doc_id = 0")
                                  .arg(alias, f, key)
                            : QStringLiteral("%1.Doc_id = %3 AND %1.Field_id = %2").arg(alias, f, key);
    };
    const ListPlanSql sql(list.connection().engine());
    // SQLite keeps the order of a CROSS JOIN (the plan chooses the walk); its statistics average
    // document 0 (every treatment's values) with the documents: a treatment's values are found
    // by VelmoraInfo_K1 (field, folder, treatment) and walked in order by VelmoraInfo_K4, named
    // there, not by an index it takes for a few rows per document.
    const bool sqlite = sql.keepsJoinOrder();
    const auto indexed = [&](const char *index) { return l.treatments ? sql.indexedBy(QLatin1String(index)) : QString(); };
    const QString probe = QStringLiteral("VelmoraInfo CW") + indexed("VelmoraInfo_K1");
    const QString valueKey = l.treatments ? QStringLiteral("CV.Treatment_id") : QStringLiteral("CV.Doc_id");
    source->keysSortExpr = QStringLiteral("CV.Field_data");
    source->keysKeyExpr = valueKey;
    // A value counts where no smaller one of the same key precedes it (the list shows the
    // smallest); equal ones come together in the keys' order and count once.
    source->keysValueTest = QStringLiteral("CV.Field_data IS NOT NULL AND NOT EXISTS (SELECT 1 FROM %1 WHERE %2 AND "
                                           "CW.Field_data < CV.Field_data)")
                                .arg(probe, valuesOf(QStringLiteral("CW"), valueKey));
    source->keysNullTest = QStringLiteral("NOT EXISTS (SELECT 1 FROM %1 WHERE %2 AND CW.Field_data IS NOT NULL)")
                               .arg(probe, valuesOf(QStringLiteral("CW"), l.key));
    const QString listed = both(l.where, l.test);
    // The keys without a value: the table by its key, each tested, up to a packet.
    source->keys = [table = l.table, listed](const QString &condition, const QString &columns) {
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, table, both(listed, condition));
    };
    // The keys with a value: the field's rows in (value, key) order (VelmoraInfo_K3 for
    // documents, VelmoraInfo_K4 (field, value, treatment) for treatments), each joined to its one row of the table by the
    // table's key. A short list (a folder) is read from its table instead and its values
    // sorted: walking the field for its few rows would read most of the field's index.
    const QString fieldRows = l.treatments ? QStringLiteral("CV.Field_id = %1 AND CV.Doc_id = 0 AND CV.Folder_ID = 0").arg(f)
                                           : QStringLiteral("CV.Field_id = %1").arg(f);
    const QString join = QStringLiteral("%1 = %2").arg(l.key, valueKey);
    // PostgreSQL would hash the whole field for a folder: its values are looked up per row
    // there (the fenced subquery is not joined as a whole).
    const QString lookedUp = QStringLiteral("(%1) CV").arg(sql.fencedSubquery(
        QStringLiteral("SELECT V.Doc_id, V.Treatment_id, V.Field_data FROM VelmoraInfo V WHERE ") + valuesOf(QStringLiteral("V"), l.key)));
    const QString walked = QStringLiteral("VelmoraInfo CV") + indexed("VelmoraInfo_K4");
    const QString looked = QStringLiteral("VelmoraInfo CV") + indexed("VelmoraInfo_K1");
    auto narrow = std::make_shared<int>(-1); // decided at the instance's first read
    source->keysValues = [&list, table = l.table, where = l.where, listed, fieldRows, join, lookedUp, sqlite, walked,
                          looked, narrow](const QString &condition, const QString &columns) {
        const QString tests = both(listed, condition);
        if (*narrow < 0)
            *narrow = narrowList(list, table, where) ? 1 : 0;
        if (*narrow && sqlite)
            return QStringLiteral("SELECT %1 FROM %2 CROSS JOIN %3 WHERE %4 AND %5 AND %6")
                .arg(columns, table, looked, join, fieldRows, tests);
        if (*narrow)
            return QStringLiteral("SELECT %1 FROM %2 CROSS JOIN LATERAL %3 WHERE %4").arg(columns, table, lookedUp, tests);
        // SQLite keeps the order of a CROSS JOIN; PostgreSQL's planner walks the index itself.
        if (sqlite)
            return QStringLiteral("SELECT %1 FROM %2 CROSS JOIN %3 WHERE %4 AND %5 AND %6")
                .arg(columns, walked, table, fieldRows, join, tests);
        return QStringLiteral("SELECT %1 FROM VelmoraInfo CV INNER JOIN %2 ON (%3) WHERE %4 AND %5")
            .arg(columns, table, join, fieldRows, tests);
    };
}
