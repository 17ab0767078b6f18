// Custom-field columns of the document list: per requested field a column of the smallest
// value stored for each document, captioned with the field's name, filled into the list
// provider "DocList1" (select list, the derived table joined as Ty, condition).
#include "server/metadata/docmetadata.h"

#include "core/logfile.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"
#include "server/frame/docadminproviders.h"
#include "server/frame/providermacros.h"
#include "server/frame/tdocadmin.h"
#include "server/metadata/metadata_p.h"

#include <QRegularExpression>
#include <QSet>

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

// The list's own condition as a restriction of the aggregated values to the documents it lists,
// so that a folder's list does not aggregate the values of the whole archive. Every listed row
// meets the condition, so each keeps exactly the values it had. A condition that cannot be
// split is left to the list itself, which refuses it; one that names the custom columns (Ty)
// cannot run inside their own subquery and keeps the unrestricted form. A list read in packets
// adds each packet's key condition inside this "where (...)" (ProviderDocumentRows::repeatsCondition).
QString listedDocuments(const QString &where)
{
    static const QRegularExpression namesColumns(QStringLiteral("\\bTy\\s*\\."), QRegularExpression::CaseInsensitiveOption);
    QString condition, orderBy;
    if (!SplitProviderCondition(where.trimmed(), &condition, &orderBy) || condition.trimmed().isEmpty()
        || condition.contains(namesColumns))
        return QString();
    return QStringLiteral(" and Doc_id in (select Doc_Store.Doc_id from %1 where (%2))").arg(DocListTables(), condition);
}

} // namespace

bool DocMetadata::setDocListColumns(const QString &FieldList_ids, const QString &where, QString &FieldsNames)
{
    FieldsNames.clear();
    // The ids become part of the SQL: only whole numbers are taken.
    QList<int> ids;
    QSet<int> seen;
    for (const QString &piece : FieldList_ids.split(u'|')) {
        const QString t = piece.trimmed();
        if (t.isEmpty())
            continue;
        bool ok = false;
        const int id = t.toInt(&ok);
        if (!ok)
            throw AppError(QStringLiteral("The custom-field id \"%1\" is not a whole number.").arg(t));
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
    // Each engine gets the form it runs fast for a folder's list in a large archive:
    // SQLite looks the values of each listed document up through the table's key (a
    // derived table would be built over the whole archive for every list), PostgreSQL
    // aggregates the requested fields once in a hash table. Both give, per document and
    // field, the smallest value stored under that document id, or null. The hash table holds
    // only the documents the list's condition selects.
    const bool perRow = EngineSql::prefersPerRowLookups(conn().engine());
    QStringList pivot, select, names, idTexts;
    for (const int id : ids) {
        const QVariant name = value(conn(), QStringLiteral("SELECT Field_name FROM CustomFields WHERE Field_id = ?"), {id});
        const QString caption = name.isValid() && !name.isNull() ? captionOf(name.toString()) : QStringLiteral("0");
        const QString n = QString::number(id);
        if (perRow) {
            select << QStringLiteral("(select min(V.Field_data) from VelmoraInfo V where V.Doc_id = Doc_Store.Doc_id "
                                     "and V.Field_id = %1) as [%2]")
                          .arg(n, caption);
        } else {
            pivot << QStringLiteral("min(case when Field_id=%1 then Field_data end) as A%1").arg(n);
            select << QStringLiteral("Ty.A%1 as [%2]").arg(n, caption);
        }
        names << u'[' + caption + u']';
        idTexts << n;
    }
    FieldsNames = names.join(u'|');
    // Without ids there is nothing to join: the list then has no rows to show.
    QString derived;
    if (!ids.isEmpty() && perRow)
        derived = QStringLiteral(" select Doc_id from VelmoraInfo where 1=0 ");
    else if (!ids.isEmpty())
        derived = QStringLiteral(" select Doc_id, %1 from VelmoraInfo where Field_id in (%2)%3 group by Doc_id ")
                      .arg(pivot.join(QStringLiteral(", ")), idTexts.join(u','), listedDocuments(where));
    const QString params = u' ' + select.join(u',') + u';' + derived + u';' + where;
    return m_admin->SetProviderParams(QStringLiteral("DocList1"), params);
}

bool DocMetadata::AddCalssFieldsEncrToTreatmentListView(const QString &FieldList_ids, const QString &EncrSQLWhere,
                                                       QString &FieldsNames)
{
    FieldsNames.clear();
    QList<int> ids;
    for (const QString &piece : FieldList_ids.split(u'|', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = piece.trimmed().toInt(&ok);
        if (!ok)
            throw AppError(QStringLiteral("The custom-field id \"%1\" is not a whole number.").arg(piece.trimmed()));
        if (!ids.contains(id))
            ids << id;
    }
    // A treatment's own values are stored under document 0 and folder 0. As for the document
    // list: SQLite looks each listed treatment's value up through VelmoraInfo_K1 (Field_id,
    // Folder_ID, Treatment_ID), PostgreSQL aggregates the fields once for the treatments the
    // list's condition selects (and a packet's key condition, repeated inside, for its own).
    const bool perRow = EngineSql::prefersPerRowLookups(conn().engine());
    QStringList pivot, select, names, idTexts;
    for (const int id : ids) {
        const QVariant name = value(conn(), QStringLiteral("SELECT Field_name FROM CustomFields WHERE Field_id = ?"), {id});
        const QString caption = name.isValid() && !name.isNull() ? captionOf(name.toString()) : QStringLiteral("0");
        const QString n = QString::number(id);
        if (perRow) {
            select << QStringLiteral("(select min(V.Field_data) from VelmoraInfo V where V.Field_id = %1 and V.Folder_ID = 0 "
                                     "and V.Treatment_id = Doc_TreatmentStore.Treatment_id and V.Doc_id = 0) as [%2]")
                          .arg(n, caption);
        } else {
            pivot << QStringLiteral("min(case when Field_id=%1 then Field_data end) as A%1").arg(n);
            select << QStringLiteral("Ty.A%1 as [%2]").arg(n, caption);
        }
        names << u'[' + caption + u']';
        idTexts << n;
    }
    if (select.isEmpty())
        select << QStringLiteral("0 as NoCustomFields");
    FieldsNames = names.join(u'|');
    QString derived = QStringLiteral(" select Treatment_id from VelmoraInfo where 1=0 ");
    if (!perRow && !ids.isEmpty()) {
        static const QRegularExpression namesColumns(QStringLiteral("\\bTy\\s*\\."), QRegularExpression::CaseInsensitiveOption);
        QString condition, orderBy, listed;
        if (SplitProviderCondition(EncrSQLWhere.trimmed(), &condition, &orderBy) && !condition.trimmed().isEmpty()
            && !condition.contains(namesColumns))
            listed = QStringLiteral(" and Treatment_id in (select Doc_TreatmentStore.Treatment_id from Doc_TreatmentStore "
                                    "where (%1))")
                         .arg(condition);
        derived = QStringLiteral(" select Treatment_id, %1 from VelmoraInfo where Doc_id = 0 and Folder_ID = 0 and "
                                 "Field_id in (%2)%3 group by Treatment_id ")
                      .arg(pivot.join(QStringLiteral(", ")), idTexts.join(u','), listed);
    }
    return m_admin->SetProviderParams(QStringLiteral("TreatmentList1"),
                                      u' ' + select.join(u',') + u';' + derived + u';' + EncrSQLWhere);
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
