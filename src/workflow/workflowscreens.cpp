// The workflow screens' keys and entry procedures.
#include "workflow/workflowscreens.h"

#include "core/errors.h"
#include "core/registries.h"
#include "workflow/docassignuseredit.h"
#include "workflow/lookuptables.h"
#include "workflow/mainsetup.h"
#include "workflow/notificationview.h"
#include "workflow/statechangeedit.h"
#include "workflow/workflowedit.h"
#include "workflow/workflowreports.h"
#include "workflow/workflowtimer.h"

// Enters the workflow screens into the screen list and ties procedure names to the functions
// behind them, so that other windows can start them by name. The two procedures with arguments
// unpack them from a map, run their dialog and return a yes or no. The lookup tables, the
// designer, the main setup and the reports add their own entries at the end.
void RegisterWorkflowScreens()
{
    AddToScreenList(QStringLiteral("State_Change_Edit"), QStringLiteral("Workflow Change State"), QStringLiteral("تغيير حالة وثيقة "));
    AddToScreenList(QStringLiteral("Doc_Assign_User_Edits"), QStringLiteral("Document Assign to user"),
                    QStringLiteral(" تحديد مستخدم لوثيقة"));
    AddToScreenList(QStringLiteral("Notification_View_Edit"), QStringLiteral("Notification Edit"), QStringLiteral("اعداد تنبيه"));
    RegisterProc(QStringLiteral("Notification_Views"), [] { HandleErrors(Notification_Views); }, {QStringLiteral("Notification_View_Edit")});
    // Registered without a screen key, unlike the procedure above: it refreshes counters and opens
    // no screen.
    RegisterProc(QStringLiteral("WorkflowTTimer"), [] { HandleErrors(UpdateNotification); });
    // The archive window reaches these two by name (archive/archiveprocs.h lists the keys).
    RegisterProcArgs(QStringLiteral("State_Change_Edits"), [](const QVariantMap &a) {
        // Stays false when the call fails, because it is assigned only after the dialog function
        // has returned.
        bool changed = false;
        HandleErrors([&] {
            // An argument absent from the map reads as 0, since an invalid QVariant converts to 0.
            changed = State_Change_Edits(a.value(QStringLiteral("Doc_ID")).toInt(), a.value(QStringLiteral("Folder_ID")).toInt(),
                                         a.value(QStringLiteral("Flow_ID")).toInt(), currencyArg(a, QStringLiteral("treatment_ID")),
                                         currencyArg(a, QStringLiteral("Emp_Id")), currencyArg(a, QStringLiteral("Dept_ID")));
        });
        return QVariant(changed);
    });
    RegisterProcArgs(QStringLiteral("Doc_Assign_User_Edits"), [](const QVariantMap &a) {
        bool assigned = false;
        HandleErrors([&] {
            // assignment and users are locals passed to the dialog function; whatever they hold
            // afterwards ends here, and the caller learns only whether the function returned true.
            int assignment = a.value(QStringLiteral("Assignment_Id")).toInt();
            QString users;
            assigned = Doc_Assign_User_Edits(assignment, a.value(QStringLiteral("Folder_ID")).toInt(),
                                             a.value(QStringLiteral("Doc_ID")).toInt(), users,
                                             a.value(QStringLiteral("Doc_path")).toString(),
                                             a.value(QStringLiteral("Doc_Name")).toString(), currencyArg(a, QStringLiteral("treatment_ID")),
                                             currencyArg(a, QStringLiteral("Emp_Id")), currencyArg(a, QStringLiteral("Dept_ID")));
        });
        return QVariant(assigned);
    });
    RegisterLookupTableScreens();
    RegisterWorkflowDesignerScreens();
    RegisterMainSetupScreens();
    RegisterWorkflowReports();
}
