// The WHERE text of the server's provider "Doc_Search" built from the search panel's criteria.
// Every typed value is written as an SQL literal (quotes doubled); "*" is the user's wildcard
// and becomes "%"; a typed "%", "_" or "\" is matched as itself through an ESCAPE clause, which
// is added only to the values that hold one, so ordinary criteria keep their plain form.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

struct DocSearchCriteria
{
    QString keywords;                       // words separated by blanks
    int folderId = 0;                       // 0: any
    int classId = 0;                        // 0: any
    QList<QPair<int, QString>> classValues; // (field id, value) in editor order; empty values left out
    QString docName;                        // start of the name
    int lastModify = 0;                     // yyyymmdd, 0: not checked
    int checkInDate = 0;                    // yyyymmdd, 0: not checked
    int status = -1;                        // -1 any, 0 archived, 1 checked out
    int locked = -1;                        // -1 any, 0 unlocked, 1 locked
    int userId = 0, groupId = 0;            // the session user and the user's group
};

// The LIKE operand for a typed value: a quoted literal, followed by " ESCAPE '\'" when needed.
QString searchLikeOperand(const QString &value);
// "  [Keywords].[Keyword] in ('w1' ,'w2' )" for the words separated by blanks (each adjusted
// as stored keywords are); empty when there is none.
QString searchKeywordList(const QString &keywords);
// The rows holding one of the words: " exists (select 1 from Keywords KW where KW.<keywordIdColumn>
// = <idColumn> and KW.Keyword in ('w1' ,'w2' ))", or (exists false) " <idColumn> in (select
// KW.<keywordIdColumn> from Keywords KW where KW.Keyword in (...))"; empty when there is none.
QString searchKeywordCondition(const QString &idColumn, const QString &keywordIdColumn, const QString &keywords, bool exists);
// The rows whose id (the expression idColumn) has the class-field value: infoIdColumn is the
// id's column in VelmoraInfo (Doc_ID or Treatment_id). "id in (...)": the engine may start
// from the values; the Exists form tests each row found otherwise.
QString searchClassValueCondition(const QString &idColumn, const QString &infoIdColumn, int fieldId, const QString &value);
QString searchClassValueExists(const QString &idColumn, const QString &infoIdColumn, int fieldId, const QString &value);
// The provider parameter; empty when no criterion is given (nothing is searched).
QString docSearchWhere(const DocSearchCriteria &c);
