// The client program: the connection component, then the main window, then the event loop.
#include "admin/adminscreens.h"
#include "archive/archivescreens.h"
#include "client/clientmainform.h"
#include "client/clientscreens.h"
#include "client/datamodule.h"
#include "client/mailsender.h"
#include "core/paths.h"
#include "imaging/imagingprocs.h"
#include "objects/objectscreens.h"
#include "ui/msgdialogs.h"
#include "treatments/treatmentscreens.h"
#include "workflow/workflowscreens.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initProgPaths(QStringLiteral("Tarvane"));
    QApplication::setApplicationName(QStringLiteral("Tarvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvane  System - Tarvane  System"));
    initUiLibrary();
    // Each subsystem registers its screens; the main window opens them by procedure name.
    RegisterClientScreens();
    RegisterAdminScreens();
    RegisterArchiveScreens();
    RegisterImagingProcedures();
    RegisterObjectTableScreens();
    TDM dm;
    RegisterMailSenderScreens();
    RegisterWorkflowScreens();
    RegisterTreatmentScreens();
    auto *mainForm = new TClientMainForm;
    mainForm->show();
    const int code = app.exec();
    delete ClientMainForm; // still there when the program ended from the start-up sequence
    return code;
}
