// Criteria of the treatment search and the late treatments.
#include "treatments/treatmentsearchcriteria.h"

#include "archive/docsearchcriteria.h"
#include "client/notifications.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "workflow/latecondition.h"

#include <QStringList>

namespace {

// Turns the criteria of the search and of the late list into WHERE text. A search builds a keyword
// and folder part and a field part separately, then treatmentSearchWhere brackets what is not
// empty and appends the user restriction; treatmentLateWhere does the like with the text of
// treatmentLateCri. A criterion that is not set adds no text, so an empty part means that nothing
// was asked. Ids that arrive as text are parsed and written back as numbers before they reach the
// SQL.
const QString kTable = QStringLiteral("Doc_TreatmentStore");

// The whole-number value of a typed or chosen id; false when it is none.
bool wholeNumber(const QString &text, qint64 *value)
{
    // toLongLong reports failure for blank text, for "12a" and for a number too large for 64 bits;
    // *value is then 0, so callers must test the result and not the value.
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok);
    return ok;
}

// Comma-separated ids, each written back as a number; anything else is dropped.
QStringList idList(const QString &ids)
{
    QStringList out;
    // "7, x,,07" gives 7 and 7: the blank around an item is trimmed, the text and the empty item
    // go, and duplicates stay.
    for (const QString &item : ids.split(u',', Qt::SkipEmptyParts)) {
        qint64 id = 0;
        if (wholeNumber(item, &id))
            out << QString::number(id);
    }
    return out;
}

QStringList userIds(int userId, int groupId, const QString &others)
{
    // The user and group ids come first, so the list is never empty and can stand inside an SQL
    // "in (...)". User 5, group 2 and others "5,9" give 5, 2, 9.
    QStringList ids {QString::number(userId), QString::number(groupId)};
    for (const QString &id : idList(others))
        if (!ids.contains(id))
            ids << id;
    return ids;
}

QString between(const QString &column, int from, int to)
{
    // SQL's between includes both ends; a range whose start lies after its end matches no row.
    return QStringLiteral("([Doc_TreatmentStore].[%1] between %2 and %3 )").arg(column).arg(from).arg(to);
}

} // namespace

const QList<QString> &treatmentLookupColumns()
{
    // Position is the only link to the criteria: entry i of the lookups is tested against entry i
    // here, so a column inserted in the middle would shift the later values onto wrong columns.
    static const QList<QString> columns {QStringLiteral("Dept_ID"),
                                         QStringLiteral("Treat_type_Id"),
                                         QStringLiteral("Init_Entity"),
                                         QStringLiteral("Receipt_Entity"),
                                         QStringLiteral("From_Entity"),
                                         QStringLiteral("To_Entity"),
                                         QStringLiteral("priority_level_Id"),
                                         QStringLiteral("File_OF_Saved"),
                                         QStringLiteral("Treat_Direction_ID"),
                                         QStringLiteral("Treat_Source_type_ID")};
    return columns;
}

QString treatmentKeywordsCri(const TreatmentSearchCriteria &c)
{
    QString k = searchKeywordList(c.keywords);
    // The folder condition carries its own "And" only when keyword text precedes it; alone it must
    // start the expression.
    if (c.folderId > 0)
        k += k.isEmpty() ? QStringLiteral(" ([Doc_TreatmentStore].[Folder_ID] =%1 )").arg(c.folderId)
                         : QStringLiteral("And([Doc_TreatmentStore].[Folder_ID] =%1 )").arg(c.folderId);
    return k;
}

QString treatmentClassDataCri(const TreatmentSearchCriteria &c)
{
    QString d;
    for (const auto &[fieldId, value] : c.classValues)
        if (!value.isEmpty())
            AddTo(searchClassValueCondition(QStringLiteral("Doc_TreatmentStore.Treatment_id"),
                                            QStringLiteral("Treatment_id"), fieldId, value),
                  d, true);
    // The star is added before searchLikeOperand converts the text, so it acts as the wildcard and
    // "Let" finds names that start with Let.
    if (!c.name.isEmpty())
        AddTo(QStringLiteral("[Doc_TreatmentStore].[Treatment_Name] like %1 ").arg(searchLikeOperand(c.name + u'*')), d,
              true);
    if (c.classId > 0)
        AddTo(QStringLiteral("[Doc_TreatmentStore].[Class_id] =%1 ").arg(c.classId), d, true);
    if (c.lastModify > 0)
        AddTo(QStringLiteral("[Doc_TreatmentStore].[Status_date] =%1 ").arg(c.lastModify), d, true);
    // The date belongs to the versions, so the treatment matches when at least one of its versions
    // has it, and the subquery keeps it to one row.
    if (c.checkInDate > 0)
        AddTo(
            QStringLiteral("[Doc_TreatmentStore].[Treatment_id] in ( select [Doc_Ver].[Treatment_id]  From   [Doc_Ver] "
                           "where  [Doc_Ver].[Date_in]=%1)")
                .arg(c.checkInDate),
            d, true);
    // Zero is a real status, so the two valid values are named instead of testing for a positive
    // number.
    if (c.status == 0 || c.status == 1)
        AddTo(QStringLiteral("[Doc_TreatmentStore].[Status_id]=%1").arg(c.status), d, true);
    if (c.locked == 0 || c.locked == 1)
        AddTo(QStringLiteral("[Doc_TreatmentStore].[Locked]=%1").arg(c.locked), d, true);
    const QList<QString> &columns = treatmentLookupColumns();
    // The second bound lets a caller pass fewer lookups than there are columns, even none.
    for (int i = 0; i < columns.size() && i < c.lookups.size(); ++i) {
        qint64 value = 0;
        // Zero is a usable lookup value, unlike in the treatment id below. "3" at index 1 gives
        // Treat_type_Id=3.
        if (wholeNumber(c.lookups[i], &value) && value != -1)
            AddTo(QStringLiteral("[Doc_TreatmentStore].%1=%2").arg(columns[i]).arg(value), d, true);
    }
    qint64 id = 0;
    if (wholeNumber(c.treatmentId, &id) && id != 0)
        AddTo(QStringLiteral("[Doc_TreatmentStore].Treatment_ID=%1").arg(id), d, true);
    if (c.needFollow)
        AddTo(QStringLiteral("[Doc_TreatmentStore].NeedFollow=1"), d, true);
    // A range counts only when both ends are set; with one end at 0 the other is ignored.
    if (c.mustReplyFrom > 0 && c.mustReplyTo > 0)
        AddTo(between(QStringLiteral("FollowMustReplyDate"), c.mustReplyFrom, c.mustReplyTo), d, true);
    if (c.replyFrom > 0 && c.replyTo > 0)
        AddTo(between(QStringLiteral("FollowReplyDate"), c.replyFrom, c.replyTo), d, true);
    return d;
}

QString treatmentUsersList(const TreatmentSearchCriteria &c)
{
    // The managed users count only while the check box is on. The same cleaned list feeds the
    // folder test and the assignment test, so both cover the same people.
    const QString others = c.underMyControl ? idList(c.others).join(u',') : QString();
    const QStringList ids = userIds(c.userId, c.groupId, others);
    // The folder's permission rows as a test of the treatment (their index by folder and user):
    // joined, they repeated each treatment once per row and the list had to be made distinct.
    return QStringLiteral(" ((EXISTS (SELECT 1 FROM SecFolderDoc UF WHERE UF.Folder_ID = Doc_TreatmentStore.Folder_id AND "
                          "UF.User_id in (")
           + ids.join(u',') + QStringLiteral(")))or ") + GetTreatmentAssignedToUsersList(kTable, others) + QStringLiteral(" )");
}

QString treatmentSearchWhere(const TreatmentSearchCriteria &c)
{
    const QString kw = treatmentKeywordsCri(c), cd = treatmentClassDataCri(c);
    // Each part gets its own brackets so that an "or" inside one cannot escape the "and" that
    // joins them.
    if (!kw.isEmpty() && !cd.isEmpty())
        return QStringLiteral("Where (") + kw + QStringLiteral(") and (") + cd + QStringLiteral(")And")
               + treatmentUsersList(c);
    // Exactly one part has text here, so joining the two strings yields just that one.
    if (!kw.isEmpty() || !cd.isEmpty())
        return QStringLiteral("Where (") + kw + cd + QStringLiteral(")And") + treatmentUsersList(c);
    // The managed-users check box is a criterion by itself: the user restriction then becomes the
    // whole condition.
    if (c.underMyControl)
        return QStringLiteral("Where ") + treatmentUsersList(c);
    return QStringLiteral("Where 1=1");
}

QString treatmentLateCri(const TreatmentLateCriteria &c)
{
    // The automatic search depends on today's date alone; the check boxes and date ranges are not
    // read.
    if (c.automatic)
        return lateTreatmentCondition(c.today);
    QString cri;
    if (c.needFollow)
        AddTo(QStringLiteral("[Doc_TreatmentStore].NeedFollow=1"), cri, true);
    if (c.mustReplyFrom > 0 && c.mustReplyTo > 0)
        AddTo(between(QStringLiteral("FollowMustReplyDate"), c.mustReplyFrom, c.mustReplyTo), cri, true);
    if (c.replyFrom > 0 && c.replyTo > 0)
        AddTo(between(QStringLiteral("FollowReplyDate"), c.replyFrom, c.replyTo), cri, true);
    if (c.deadline)
        AddTo(lateTreatmentAssignmentCondition(c.today), cri, true);
    return cri;
}

QString treatmentLateWhere(const TreatmentLateCriteria &c)
{
    // Without a late condition the managed users are not applied either, since the user filter is
    // only attached to a condition.
    const QString cri = treatmentLateCri(c);
    if (cri.isEmpty())
        return QStringLiteral("Where 1=1");
    const QString users = lateTreatmentUsersCondition(idList(c.others).join(u','));
    return QStringLiteral("Where (") + cri + QStringLiteral(")And") + users + u' ';
}
