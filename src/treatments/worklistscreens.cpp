// The work lists', treatment history's and the labels' keys and entry procedures.
#include "treatments/worklistscreens.h"

#include "core/errors.h"
#include "core/registries.h"
#include "treatments/assignmentlistedit.h"
#include "treatments/docbarcodeprint.h"
#include "treatments/doctreatmentassigned.h"
#include "treatments/treatmentbrowser.h"
#include "treatments/treatmenthistory.h"

#include <QVariantMap>

// Makes the work list, history and label windows known to the program by name, and opens none of
// them itself. Screen keys go to the screen list with an English and an Arabic caption, and entry
// procedures are registered as lambdas that call the window functions inside HandleErrors.
// Procedures that need values take them by name from a QVariantMap.
void RegisterWorkListScreens()
{
    AddToScreenList(QStringLiteral("Assignment_List_Edit"), QStringLiteral("Assignment List"), QStringLiteral("قائمة المحول لى"));
    RegisterProc(QStringLiteral("Assignment_ListViews"), [] { HandleErrors(Assignment_ListViews); }, {QStringLiteral("Assignment_List_Edit")});
    AddToScreenList(QStringLiteral("Doc_Treatment_Admin"), QStringLiteral("Document Treatments Assigned"),
                    QStringLiteral("  معاملات الوثائق الموجهة"));
    // The screen keys come from treatmentWindowScreens, which is called once, at registration.
    RegisterProc(QStringLiteral("DocTreatmentAssigned"), [] { HandleErrors(ShowDocTreatmentAssigned); }, treatmentWindowScreens());
    AddToScreenList(QStringLiteral("Treatment_History"), QStringLiteral("Treatment History"), QStringLiteral("تاريخ المعاملة"));
    RegisterProcArgs(QStringLiteral("ShowTreatmentHistory"), [](const QVariantMap &a) {
        HandleErrors([&] { ShowTreatmentHistory(currencyArg(a, QStringLiteral("Treatment_ID"))); });
        // The procedure type must return a value; an empty QVariant stands for no result.
        return QVariant();
    });
    AddToScreenList(QStringLiteral("Treatment_Barcode_Print"), QStringLiteral("Treatment BarCode printer"),
                    QStringLiteral(" طباعة الباركود للمعاملة"));
    // This one is tied to Doc_Barcode_Print, a key that this function does not add to the screen
    // list.
    RegisterProc(QStringLiteral("ShowDocBarcode"), [] { HandleErrors(ShowDocBarcode); }, {QStringLiteral("Doc_Barcode_Print")});
    RegisterProc(QStringLiteral("ShowTreatmentBarcode"), [] { HandleErrors(ShowTreatmentBarcode); }, {QStringLiteral("Treatment_Barcode_Print")});
    RegisterProcArgs(QStringLiteral("PrintTreatmentBarCode"), [](const QVariantMap &a) {
        // A name absent from the map yields an invalid QVariant, so Date and AttachmentCount
        // become 0 and Serial an empty string.
        HandleErrors([&] {
            PrintTreatmentBarCode(currencyArg(a, QStringLiteral("Treatment_ID")), a.value(QStringLiteral("Date")).toInt(),
                                  a.value(QStringLiteral("AttachmentCount")).toInt(), a.value(QStringLiteral("Serial")).toString());
        });
        return QVariant();
    });
}
