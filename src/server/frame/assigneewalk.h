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
