// Doc_Assignent_Users: the users and groups an assignment's stored list ("12,5" in
// Doc_Assignent.Assigned_to_IDS) names, one row each, so that "assigned to these users" is a
// join an index serves instead of a text search over every assignment. The stored list stays
// the record; the server writes these rows in the same transaction as every change of it.
// core/assignees.h writes the test on them.
#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

class Tx11AdoConnection;
namespace BoundSql {
class Batch;
}

namespace AssignmentUsers {

// The whole-number items of a stored list, each once, 0 and other text left out.
QList<int> itemsOf(const QString &list);
// The assignment's rows made anew from its list. Throws AppError.
void write(Tx11AdoConnection &conn, int assignmentId, const QString &list);
// The rows of a new assignment (it has none yet), added to the batch that inserts it.
void add(BoundSql::Batch &batch, int assignmentId, const QString &list);
// The rows of the assignments this subquery selects ("SELECT Assignment_Id FROM Doc_Assignent
// WHERE …", values bound to "?"), before those assignments go. Throws AppError.
void forget(Tx11AdoConnection &conn, const QString &assignmentIds, const QVariantList &values);
// Every assignment's rows made from the stored lists (an archive that had none). Throws AppError.
void fillAll(Tx11AdoConnection &conn);

} // namespace AssignmentUsers
