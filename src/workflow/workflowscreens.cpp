// The workflow screens' keys and entry procedures.
#include "workflow/workflowscreens.h"

#include "core/errors.h"
#include "core/registries.h"
#include "workflow/lookuptables.h"
#include "workflow/mainsetup.h"
#include "workflow/notificationview.h"
#include "workflow/workflowedit.h"
#include "workflow/workflowreports.h"
#include "workflow/workflowtimer.h"

void RegisterWorkflowScreens()
{
    AddToScreenList(QStringLiteral("State_Change_Edit"), QStringLiteral("Workflow Change State"), QStringLiteral("تغيير حالة وثيقة "));
    AddToScreenList(QStringLiteral("Doc_Assign_User_Edits"), QStringLiteral("Document Assign to user"),
                    QStringLiteral(" تحديد مستخدم لوثيقة"));
    AddToScreenList(QStringLiteral("Notification_View_Edit"), QStringLiteral("Notification Edit"), QStringLiteral("اعداد تنبيه"));
    RegisterProc(QStringLiteral("Notification_Views"), [] { HandleErrors(Notification_Views); });
    RegisterProc(QStringLiteral("WorkflowTTimer"), [] { HandleErrors(UpdateNotification); });
    RegisterLookupTableScreens();
    RegisterWorkflowDesignerScreens();
    RegisterMainSetupScreens();
    RegisterWorkflowReports();
}
