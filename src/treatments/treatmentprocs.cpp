// Calls of the treatment windows by name (see treatmentprocs.h).
#include "treatments/treatmentprocs.h"

#include "core/registries.h"

#include <QVariantMap>

// Wraps calls between windows in typed functions: each packs its parameters into named arguments,
// runs the registered procedure through ExecProcArgs and, where an answer is expected, unpacks the
// returned QVariant. Treatment ids pass through procArg on the way out, and currencyArg reads one
// back. The key strings are the contract with the registered side, so a renamed key has to change
// in both places.
void callTreatmentEdits(Currency Treatment_Id, int Locked, int Folder_ID)
{
    ExecProcArgs(QStringLiteral("Treatment_Edits"), {{QStringLiteral("Treatment_Id"), procArg(Treatment_Id)},
                                                     {QStringLiteral("Locked"), Locked},
                                                     {QStringLiteral("Folder_ID"), Folder_ID}});
}

void callShowTreatmentHistory(Currency Treatment_ID)
{
    ExecProcArgs(QStringLiteral("ShowTreatmentHistory"), {{QStringLiteral("Treatment_ID"), procArg(Treatment_ID)}});
}

void callPrintTreatmentBarCode(Currency Treatment_ID, int date, int attachmentCount, const QString &serial)
{
    ExecProcArgs(QStringLiteral("PrintTreatmentBarCode"), {{QStringLiteral("Treatment_ID"), procArg(Treatment_ID)},
                                                           {QStringLiteral("Date"), date},
                                                           {QStringLiteral("AttachmentCount"), attachmentCount},
                                                           {QStringLiteral("Serial"), serial}});
}

bool callGetTreatmentRelationData(Currency Treatment_ID, Currency &REL_Treatment_ID, QString &Remarks, int &Rel_Id,
                                  QString &RelName)
{
    const QVariantMap chosen =
        ExecProcArgs(QStringLiteral("GetTreatmentRelationData"), {{QStringLiteral("Treatment_ID"), procArg(Treatment_ID)}}).toMap();
    // An empty map is the answer for a cancelled choice; the caller's variables are then left as
    // they were.
    if (chosen.isEmpty())
        return false;
    REL_Treatment_ID = currencyArg(chosen, QStringLiteral("REL_Treatment_ID"));
    Remarks = chosen.value(QStringLiteral("Remarks")).toString();
    Rel_Id = chosen.value(QStringLiteral("Rel_Id")).toInt();
    RelName = chosen.value(QStringLiteral("RelName")).toString();
    return true;
}

bool callTreatmentBrowserGoTo(int Folder_ID, Currency Treatment_ID)
{
    // An empty QVariant converts to false, so a procedure that gives no answer counts as not
    // shown.
    return ExecProcArgs(QStringLiteral("TreatmentBrowserGoTo"),
                        {{QStringLiteral("Folder_ID"), Folder_ID}, {QStringLiteral("Treatment_ID"), procArg(Treatment_ID)}})
        .toBool();
}
