// The server-call wrappers every screen uses: each handles failures the same way everywhere
// (the proxies apply the wire codings the method table declares). Lists and editable tables are client datasets bound to the server's named
// providers with SetTable and posted back with AfterPost_.
#pragma once

#include "core/currency.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class DataSet;

// The first matching row's value of FieldName as a string variant; empty when none matches
// or the server failed.
QVariant DLookup_S(const QString &TableName, const QString &FieldName, const QString &Criteria);
// The next key (largest FieldName among the matching rows + 1, 1 for none); 0 on failure.
int Get_Next_ID_S(const QString &TableName, const QString &FieldName, const QString &Criteria = QString());
QVariant GetNextID(const QString &TableName, const QString &FieldName, const QString &Criteria = QString());
// Rows of TableName (a table or a join) under Criteria ("*" for "%"); 0 on failure.
int DCount_S(const QString &TableName, const QString &Criteria);
// Runs an SQL statement; on failure shows the server's text and answers false.
bool Exec_S(const QString &Ps);
// Fills the ":P1", ":P2", ... macros of a provider (values separated by ";").
void SetProviderEncrParams(const QString &ProvName, const QString &Ps);
bool AddCalssFieldsEncrToDocListView(const QString &FieldList_ids, const QString &EncrSQLWhere, QString &FieldsNames);
bool AddTreatmentRelationShip(Currency Maintreatment_ID, Currency Related_Treatment_ID, int pFolder_id, int pUser_ID,
                              int Rel_ID, const QString &RelName, const QString &Remark);
// Binds db_ to the named provider of TdocAdmin with SQL and criteria (no WHERE word; "*" for
// "%"), and opens it when AutoOpen. Errors are shown as "Error: " + text, never raised.
void SetTable(DataSet &db_, const QString &provider_Name, const QString &SQL, const QString &CRI, bool AutoOpen);
// The AfterPost/AfterDelete handler of provider-bound datasets: applies the pending changes and
// has the server re-query the provider. On failure shows "Error: " + the server's text and
// cancels the pending changes.
// Tells the server a window no longer needs its named provider, so the next window reads the
// rows afresh; a server that cannot be told keeps it (a window going away has nobody to tell).
// Safe in destructors: the call goes with the next one and never waits (ExecuteLater).
void closeServerProvider(const QString &provider);
// Closes the dataset, then its provider on the server.
void closeDataSetProvider(DataSet &ds, const QString &provider);
// True when the changes were applied; a refusal is shown and the changes are cancelled.
bool AfterPost_(DataSet &DataSet, const QString &PName);
// The date part of a date-time as yyyymmdd.
int convert_Date(const QDateTime &pDate);
// The date picker in the Gregorian or the Hijri calendar; true when a date was picked, which is
// then in pDate (in the calendar asked for). pDate 0 starts on today.
bool Select_Date(int &pDate, bool PHijriCalendar);
