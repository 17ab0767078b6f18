// The client program's set-up (see clientprogram.h).
#include "clientprogram.h"

#include "admin/adminscreens.h"
#include "archive/archivescreens.h"
#include "client/clientmainform.h"
#include "client/clientscreens.h"
#include "client/datamodule.h"
#include "client/mailsender.h"
#include "core/paths.h"
#include "imaging/imagingprocs.h"
#include "objects/objectscreens.h"
#include "treatments/treatmentscreens.h"
#include "ui/msgdialogs.h"
#include "workflow/workflowscreens.h"

#include <QApplication>

ClientProgram::ClientProgram()
{
    initProgPaths(QStringLiteral("Tarvane"));
    nameProgram();
    initUiLibrary();
    registerScreens();
    m_dm = std::make_unique<TDM>();
}

void ClientProgram::nameProgram()
{
    QApplication::setApplicationName(QStringLiteral("Tarvane"));
}

void ClientProgram::registerScreens()
{
    // Each subsystem registers its screens; the main window opens them by procedure name.
    RegisterClientScreens();
    RegisterAdminScreens();
    RegisterArchiveScreens();
    RegisterImagingProcedures();
    RegisterObjectTableScreens();
    RegisterMailSenderScreens();
    RegisterWorkflowScreens();
    RegisterTreatmentScreens();
}

ClientProgram::~ClientProgram()
{
    // The main window goes before the connection its windows still name.
    delete ClientMainForm;
}

TClientMainForm *ClientProgram::showMainWindow()
{
    auto *mainForm = new TClientMainForm;
    mainForm->show();
    return mainForm;
}
