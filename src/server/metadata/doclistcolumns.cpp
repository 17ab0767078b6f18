// Custom-field columns of the document list: per requested field a column of the smallest
// value stored for each document, captioned with the field's name, filled into the list
// provider "DocList1" (select list, the derived table joined as Ty, condition).
#include "server/metadata/docmetadata.h"

#include "core/logfile.h"
#include "db/enginesql.h"
#include "db/listplansql.h"
#include "db/tx11adoconnection.h"
#include "server/frame/docadminproviders.h"
#include "server/frame/providermacros.h"
#include "server/frame/tdocadmin.h"
#include "server/metadata/metadata_p.h"

#include <QRegularExpression>

using namespace MetaSql;

namespace {

// A field name as a column caption: characters that would end the bracketed name, split the
// provider's parameters or quote an identifier are left out.
QString captionOf(const QString &name)
{
    QString out;
    for (const QChar ch : name)
        if (ch != u'[' && ch != u']' && ch != u';' && ch != u'"' && ch != u'\'' && ch != u'`' && ch.unicode() >= 32)
            out += ch;
    return out.trimmed();
}

// The list's own condition as a restriction of the aggregated values to the rows it lists
// (documents or treatments, by keyColumn), so that a folder's list does not aggregate the values
// of the whole archive. Every listed row meets the condition, so each keeps exactly the values it
// had. A condition that cannot be split is left to the list itself, which refuses it; one that
// names the custom columns (Ty) cannot run inside their own subquery and keeps the unrestricted
// form. A list read in packets adds each packet's key condition inside this "where (...)"
// (ProviderDocumentRows::repeatsCondition).
QString listedRows(const QString &where, const QString &keyColumn, const QString &listKey, const QString &tables)
{
    static const QRegularExpression namesColumns(QStringLiteral("\\bTy\\s*\\."), QRegularExpression::CaseInsensitiveOption);
    QString condition, orderBy;
    if (!SplitProviderCondition(where.trimmed(), &condition, &orderBy) || condition.trimmed().isEmpty()
        || condition.contains(namesColumns))
        return QString();
    return QStringLiteral(" and %1 in (select %2 from %3 where (%4))").arg(keyColumn, listKey, tables, condition);
}

// The requested field ids: they become part of the SQL, so only whole numbers are taken, each once.
QList<int> fieldIds(const QString &FieldList_ids)
{
    QList<int> ids;
    for (const QString &piece : FieldList_ids.split(u'|', Qt::SkipEmptyParts)) {
        const QString t = piece.trimmed();
        if (t.isEmpty())
            continue;
        bool ok = false;
        const int id = t.toInt(&ok);
        if (!ok)
            throw AppError(QStringLiteral("The custom-field id \"%1\" is not a whole number.").arg(t));
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

// The select-list items of the custom columns, their bracketed names and, where the values are
// aggregated, the pivot items of the derived table Ty. perRowLookup (%1 the field id, %2 the
// caption) reads one row's value where the engine looks values up row by row.
struct CustomColumns
{
    QStringList select, pivot, names, idTexts;
};

CustomColumns customColumns(Tx11AdoConnection &conn, const QList<int> &ids, bool perRow, const QString &perRowLookup)
{
    CustomColumns c;
    for (const int id : ids) {
        const QVariant name = value(conn, QStringLiteral("SELECT Field_name FROM CustomFields WHERE Field_id = ?"), {id});
        const QString caption = name.isValid() && !name.isNull() ? captionOf(name.toString()) : QStringLiteral("0");
        const QString n = QString::number(id);
        if (perRow) {
            c.select << perRowLookup.arg(n, caption);
        } else {
            c.pivot << QStringLiteral("min(case when Field_id=%1 then Field_data end) as A%1").arg(n);
            c.select << QStringLiteral("Ty.A%1 as [%2]").arg(n, caption);
        }
        c.names << u'[' + caption + u']';
        c.idTexts << n;
    }
    return c;
}

} // namespace

bool DocMetadata::setDocListColumns(const QString &FieldList_ids, const QString &where, QString &FieldsNames)
{
    FieldsNames.clear();
    const QList<int> ids = fieldIds(FieldList_ids);
    // Each engine gets the form it runs fast for a folder's list in a large archive:
    // SQLite looks the values of each listed document up through the table's key (a
    // derived table would be built over the whole archive for every list), PostgreSQL
    // aggregates the requested fields once in a hash table. Both give, per document and
    // field, the smallest value stored under that document id, or null. The hash table holds
    // only the documents the list's condition selects.
    const bool perRow = EngineSql::prefersPerRowLookups(conn().engine());
    const CustomColumns c = customColumns(conn(), ids, perRow,
                                          QStringLiteral("(select min(V.Field_data) from VelmoraInfo V where "
                                                         "V.Doc_id = Doc_Store.Doc_id and V.Field_id = %1) as [%2]"));
    FieldsNames = c.names.join(u'|');
    // Without ids there is nothing to join: the list then has no rows to show.
    QString derived;
    if (!ids.isEmpty() && perRow)
        derived = QStringLiteral(" select Doc_id from VelmoraInfo where 1=0 ");
    else if (!ids.isEmpty())
        derived = QStringLiteral(" select Doc_id, %1 from VelmoraInfo where Field_id in (%2)%3 group by Doc_id ")
                      .arg(c.pivot.join(QStringLiteral(", ")), c.idTexts.join(u','),
                           listedRows(where, QStringLiteral("Doc_id"), QStringLiteral("Doc_Store.Doc_id"), DocListTables()));
    const QString params = u' ' + c.select.join(u',') + u';' + derived + u';' + where;
    return m_admin->SetProviderParams(QStringLiteral("DocList1"), params);
}

bool DocMetadata::AddCalssFieldsEncrToTreatmentListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                                       QString &FieldsNames)
{
    FieldsNames.clear();
    const QList<int> ids = fieldIds(FieldList_ids);
    // A treatment's own values are stored under document 0 and folder 0. Both engines look each
    // listed treatment's value up through VelmoraInfo_K7 (Field_id, Folder_ID, Treatment_ID,
    // Doc_id, Field_data), which holds every column the lookup reads (VelmoraInfo_K1 lacks the
    // document: a read of the table per treatment). SQLite is told the index: its statistics
    // average document 0 (every treatment's values) with the documents and would take
    // VelmoraInfo_K2 (Doc_id, Field_id), reading the whole field per row. PostgreSQL computes
    // the lookups of a sorted page after its sort and limit, for the rows it returns; it
    // aggregated the fields for the listed treatments before, a third slower a page.
    CustomColumns c = customColumns(
        conn(), ids, true,
        QStringLiteral("(select min(V.Field_data) from VelmoraInfo V%1 where V.Field_id = %2 and V.Folder_ID = 0 and "
                       "V.Treatment_id = Doc_TreatmentStore.Treatment_id and V.Doc_id = 0) as [%3]")
            .arg(ListPlanSql(conn().engine()).indexedBy(QStringLiteral("VelmoraInfo_K7")), QStringLiteral("%1"),
                 QStringLiteral("%2")));
    if (c.select.isEmpty())
        c.select << QStringLiteral("0 as NoCustomFields");
    FieldsNames = c.names.join(u'|');
    // The list joins Ty (:P2), here a derived table that reads no table.
    const QString derived = QStringLiteral(" select 0 as Treatment_id where 1=0 ");
    return m_admin->SetProviderParams(QStringLiteral("TreatmentList1"),
                                      u' ' + c.select.join(u',') + u';' + derived + u';' + EncrSQLWhere);
}

bool DocMetadata::AddCalssFieldsToDocListView(const QString &FieldList_ids, const QString &SQLWhere, QString &FieldsNames)
{
    return setDocListColumns(FieldList_ids, SQLWhere, FieldsNames);
}

bool DocMetadata::AddCalssFieldsEncrToDocListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                                  QString &FieldsNames)
{
    return setDocListColumns(FieldList_ids, EncrSQLWhere, FieldsNames);
}
