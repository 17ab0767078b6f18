// The keys of the lists of rows assigned to the session user (the assigned documents, the
// assigned treatments), found from the side that an index serves: the few assigned documents
// from the assignees' rows, the assigned treatments by the order's index with the assignee test
// per row by the assignment's key.
#pragma once

#include "db/listplansql.h"
#include "server/frame/listplan.h"

#include <QString>

#include <functional>

struct AssignedList
{
    explicit AssignedList(const ListPlanSql &planSql) : sql(planSql) {}

    ListPlanSql sql;
    bool treatments = false;
    QString key;  // the listed row's key ("Doc_Store.Doc_id", "Doc_TreatmentStore.Treatment_id")
    // Documents: the list's tables without the permission rows' join, and that join's test.
    // Treatments: their own table (the assignment's join left to the test).
    QString from, test;
    // Documents, where the order's column is the document's or a left-joined lookup's (folder,
    // class, locking user): the document's other inner joins as a test (the list's own test).
    bool ownColumns = false;
    QString ownTest;
    bool byKey = false; // in the key's order (no sort column)
    // Whether these users' assignments are many enough for a walk of the order's index
    // (server/frame/assigneewalk.h).
    std::function<bool(const QList<qint64> &userIds)> manyAssigned;
    // Treatments: the server's assignee test on the joined assignment, as the condition holds it.
    QString assigneeTest;
    // The list's condition, filled, with a packet's condition added (empty: none).
    std::function<QString(const QString &condition)> where;
};

// Sets the keys' statements and the count of the plan for the list in its order (the keys of
// any order read from `keys` alone), when the list's condition is the assignee test that it
// knows; false (the plan as it was) otherwise.
bool setAssignedKeys(ListPlan *plan, const AssignedList &l);
