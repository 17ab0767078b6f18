// The test "an assignment names one of these users or groups", written on the rows of
// Doc_Assignent_Users (one per item of the stored "12,5" list, kept by the server), so that
// the engine finds the assignments through the (User_id, Assignment_Id) index instead of
// searching the text of every assignment. Both programs write it: the server for its own
// lists, the client in the conditions it sends.
#pragma once

#include <QList>
#include <QString>

// "(<assignmentIdExpr> IN (SELECT … WHERE User_id IN (ids)))"; no ids: nothing matches. The ids
// are numbers and are written as such. assignmentCondition, when given, also tests the
// assignment's own row under the alias DAA (e.g. "DAA.Doc_ID = 0"); the test is then two
// EXISTS by the assignment's key, which the engine checks per row of a list walked in order.
QString assignmentNamesAnyOf(const QString &assignmentIdExpr, const QList<qint64> &ids,
                             const QString &assignmentCondition = QString());
// The ids and the assignment's expression of a test assignmentNamesAnyOf wrote without an
// assignment condition, when `test` is exactly that text (outer spaces aside); else false.
bool assigneeTestIds(const QString &test, QString *assignmentIdExpr, QList<qint64> *ids);
// The condition with each of those two-EXISTS tests (a DAA condition without parentheses)
// joined into one "IN (…)": the form for a statement that tests every row (a count), which
// the engine reads once instead of probing per row; the rest of the text is kept as it is.
QString assignmentTestsJoined(const QString &condition);
// Whether the condition holds an assignee test in any of the forms above.
bool hasAssigneeTest(const QString &condition);
// Whether the text holds a test in the joined form of assignmentTestsJoined.
bool hasJoinedAssigneeTest(const QString &text);
