// The assignees of assignments, one row each (see assignmentusers.h).
#include "db/assignmentusers.h"

#include "db/boundsql.h"
#include "db/tx11adoconnection.h"

#include <QStringList>

namespace AssignmentUsers {

// Items are trimmed before conversion and a partly numeric one is refused, so "12, 5x,0,12,-3"
// yields 12 and -3, in the order first met. Negative numbers pass.
QList<int> itemsOf(const QString &list)
{
    QList<int> out;
    for (const QString &item : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = item.trimmed().toInt(&ok);
        if (ok && id != 0 && !out.contains(id))
            out.append(id);
    }
    return out;
}

namespace {

const QString kInsert = QStringLiteral("INSERT INTO Doc_Assignent_Users (Assignment_Id, User_id) VALUES (?, ?)");

} // namespace

void write(Tx11AdoConnection &conn, int assignmentId, const QString &list)
{
    // Runs before the empty check below, so a list cleared to nothing still loses its old rows.
    BoundSql::run(conn, QStringLiteral("DELETE FROM Doc_Assignent_Users WHERE Assignment_Id = ?"), {assignmentId});
    const QList<int> ids = itemsOf(list);
    if (ids.isEmpty())
        return;
    BoundSql::Prepared insert(conn, kInsert);
    for (int id : ids)
        insert.run({assignmentId, id});
}

// Only queues the inserts; they take effect when the caller runs the batch. Unlike write, it
// deletes nothing first.
void add(BoundSql::Batch &batch, int assignmentId, const QString &list)
{
    for (int id : itemsOf(list))
        batch.add(kInsert, {assignmentId, id});
}

void forget(Tx11AdoConnection &conn, const QString &assignmentIds, const QVariantList &values)
{
    // Only the subquery's text is spliced in; its values stay bound, in the order of its
    // placeholders.
    BoundSql::run(conn, QStringLiteral("DELETE FROM Doc_Assignent_Users WHERE Assignment_Id IN (%1)").arg(assignmentIds), values);
}

void fillAll(Tx11AdoConnection &conn)
{
    // Starts from an empty table, so a repeated fill keeps no rows from older lists.
    BoundSql::run(conn, QStringLiteral("DELETE FROM Doc_Assignent_Users"), {});
    BoundSql::Prepared insert(conn, kInsert);
    // The lists are collected first, so the read has ended before the first insert runs.
    QList<QPair<int, QString>> lists;
    BoundSql::Prepared read(conn, QStringLiteral("SELECT Assignment_Id, Assigned_to_IDS FROM Doc_Assignent "
                                                 "WHERE Assigned_to_IDS IS NOT NULL AND Assigned_to_IDS <> ''"));
    read.each({}, [&](const QVariantList &row) { lists.append({row.at(0).toInt(), row.at(1).toString()}); });
    for (const auto &[assignment, list] : lists)
        for (int id : itemsOf(list))
            insert.run({assignment, id});
}

} // namespace AssignmentUsers
