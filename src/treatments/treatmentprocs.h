// Calls between the treatment windows by name. Each goes through the procedure registry with its
// arguments by name, so a window reaches another without linking to it and answers "The specified
// procedure [...] not registered." while that one is missing. Argument keys:
//
// | procedure | arguments | answer |
// |---|---|---|
// | Treatment_Edits | Treatment_Id, Locked, Folder_ID | none |
// | ShowTreatmentHistory | Treatment_ID | none |
// | PrintTreatmentBarCode | Treatment_ID, Date, AttachmentCount, Serial | none |
// | GetTreatmentRelationData | Treatment_ID | map REL_Treatment_ID, Remarks, Rel_Id, RelName; empty when cancelled |
// | TreatmentBrowserGoTo | Folder_ID, Treatment_ID | true when the browser showed it |
//
// Ids of the Currency kind travel as their whole-number value (qlonglong).
#pragma once

#include "core/currency.h"

#include <QString>

void callTreatmentEdits(Currency Treatment_Id, int Locked, int Folder_ID);
void callShowTreatmentHistory(Currency Treatment_ID);
void callPrintTreatmentBarCode(Currency Treatment_ID, int date, int attachmentCount, const QString &serial);
bool callGetTreatmentRelationData(Currency Treatment_ID, Currency &REL_Treatment_ID, QString &Remarks, int &Rel_Id,
                                  QString &RelName);
bool callTreatmentBrowserGoTo(int Folder_ID, Currency Treatment_ID);
