// The WHERE texts of the server's providers "Treatment_Searchdb" (the treatment search) and
// "Treatment_Latedb" (the late treatments), built from the panels' criteria. Typed text goes
// through the document search's literal and LIKE helpers (quotes doubled, "*" the wildcard, a
// typed "%", "_" or "\" matched as itself); everything else is written as a number. The server
// narrows the rows further to the treatments the user may see.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

struct TreatmentSearchCriteria
{
    QString keywords;                       // words separated by blanks
    int folderId = 0;                       // 0: any
    int classId = 0;                        // 0: any
    QList<QPair<int, QString>> classValues; // (field id, value) in editor order
    QString name;                           // start of the treatment's name
    int lastModify = 0;                     // yyyymmdd, 0: not checked
    int checkInDate = 0;                    // yyyymmdd, 0: not checked
    int status = -1;                        // -1 any, 0 archived, 1 checked out
    int locked = -1;                        // -1 any, 0 unlocked, 1 locked
    // The lookup combos' values as the combos hold them; "-1" (or anything not a number) is no
    // condition. In the order department, type, initiating, receiving, from and to entity,
    // priority, saved file, direction, source type.
    QList<QString> lookups;
    QString treatmentId; // as typed; a text that is not a non-zero integer adds nothing
    bool needFollow = false;
    int mustReplyFrom = 0, mustReplyTo = 0; // 0: not checked
    int replyFrom = 0, replyTo = 0;         // 0: not checked
    bool underMyControl = false;            // "Employee under my manage"
    QString others;                         // the managed users' ids, comma-separated
    int userId = 0, groupId = 0;            // the session user and his group
};

// The columns the lookup values of TreatmentSearchCriteria::lookups test, in their order.
const QList<QString> &treatmentLookupColumns();

QString treatmentKeywordsCri(const TreatmentSearchCriteria &c);
QString treatmentClassDataCri(const TreatmentSearchCriteria &c);
// Treatments in a folder of the user, his group or the others, or whose current assignment
// names one of them (the session user's assignments read from the client's login).
QString treatmentUsersList(const TreatmentSearchCriteria &c);
// The provider's value: "Where 1=1" (every treatment) when nothing narrows the search.
QString treatmentSearchWhere(const TreatmentSearchCriteria &c);

struct TreatmentLateCriteria
{
    bool needFollow = true;
    int mustReplyFrom = 0, mustReplyTo = 0; // 0: not checked
    int replyFrom = 0, replyTo = 0;         // 0: not checked
    bool deadline = true;                   // the current assignment's deadline passed
    bool automatic = false;                 // the main window's immediate late search
    int today = 0;                          // the server's date, yyyymmdd
    QString others;                         // managed users ("Employee under my manage")
    // The user filter: the current assignment names the session user, his group or others; or
    // there is none and one of them registered the treatment (workflow/latecondition.h).
};

// The late conditions (check boxes or the automatic expression).
QString treatmentLateCri(const TreatmentLateCriteria &c);
QString treatmentLateWhere(const TreatmentLateCriteria &c);
