// Whether a treatment list with an assignee test walks its order's index (the late treatments,
// the treatment search, the assigned treatments).
#pragma once

#include "db/listplansql.h"

#include <QList>
#include <QString>

#include <functional>

class Tx11AdoConnection;

// True when the users' assignees' rows fill ten packets or more (Doc_Assignent_Users_K1, read up
// to that many; ProviderPagingSettings::walkedAssigneePackets). The order's indexes carry the
// columns the lists test per treatment (the current assignment, the folder, the follow-up
// dates), so a walk in the list's order reads the index
// alone and tests each entry until a packet is full: about treatments / assigned entries per
// row listed. A user with many assignments is served best so (a million treatments, 100,000
// his: a packet's keys in 0.06-0.2 s instead of 0.5-1.3 s from his assignments sorted); one
// with few is served from his assignments (none: 3 ms, against 0.9-1.7 s for a walk through
// every entry).
bool manyAssigned(Tx11AdoConnection &conn, const QList<qint64> &userIds);

// The condition with each assignee test by the assignment's key ("EXISTS (SELECT 1 FROM
// Doc_Assignent_Users DAU WHERE DAU.Assignment_Id = <expr> AND DAU.User_id IN (…))", written by
// core/assignees.h) kept a per-row test where the engine would pull it up
// (ListPlanSql::fencedSubquery) and `walked` holds for its users (manyAssigned); otherwise
// unchanged. Pulled up into a
// semi-join, the test (beside the late test) is estimated to pass far fewer treatments than it does, and the
// planner hashed the assignees and sorted every treatment before the first row.
QString assigneeTestPerRow(const ListPlanSql &sql, const QString &condition,
                           const std::function<bool(const QList<qint64> &userIds)> &walked);

// The condition with each assignee test in the joined form of core/assignees.h ("(<expr> IN
// (SELECT DAU.Assignment_Id FROM Doc_Assignent_Users DAU WHERE DAU.User_id IN (…)))", as the
// client and the server's visibility write it) tested per row by the assignment's key instead
// (the EXISTS form, fenced where the engine would pull it up) when `walked` holds for its users;
// a test under a NOT is left as written (the forms differ there for a null assignment). Read
// first, the joined form lists all of a user's assignments (100,000 at a million treatments)
// and reads each one's treatment before the folder or the page's keys narrow them: SQLite
// 0.3-0.4 s for a page by its keys, PostgreSQL hashed them all (1 s).
QString assigneeTestsByKey(const ListPlanSql &sql, const QString &condition,
                           const std::function<bool(const QList<qint64> &userIds)> &walked);
