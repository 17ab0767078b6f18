// The screens the main window's menus and its "Go to" panel open, by their procedures (scanning
// and the camera need devices and are left out): the tests that open every screen share it.
#pragma once

#include <QStringList>

inline const QStringList kScreens = {
    QStringLiteral("DocAdminForm"), QStringLiteral("DocTreatmentAdmin"), QStringLiteral("DocTreatmentAssigned"),
    QStringLiteral("Assignment_ListViews"), QStringLiteral("SearchTreatmentLate"), QStringLiteral("Notification_Views"),
    QStringLiteral("SearchTreatment"), QStringLiteral("SearchDoc"), QStringLiteral("ShowDocBarcode"),
    QStringLiteral("ShowTreatmentBarcode"), QStringLiteral("ShowRepFolderDetails"),
    QStringLiteral("ShowRepAssignmentDocuments"), QStringLiteral("ShowRep_Late_Document"),
    QStringLiteral("ShowRep_User_Performance"), QStringLiteral("ShowMainSetup"), QStringLiteral("DepTree"),
    QStringLiteral("EmpList"), QStringLiteral("ShowGroupSec"), QStringLiteral("ShowSetupOptions"),
    QStringLiteral("WorkFlowEdit"), QStringLiteral("StateEdit"), QStringLiteral("MailSenderMan"),
    QStringLiteral("ShowGeneralTableForms"), QStringLiteral("ObjectEdit"), QStringLiteral("Treatment_Edits"),
};
