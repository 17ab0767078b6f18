// The client folder's screens: the options dialog.
#include "client/clientscreens.h"

#include "client/setupoptions.h"
#include "core/errors.h"
#include "core/registries.h"

// Lists the options dialog as a screen and registers the procedure that opens it under the same
// screen key, run through HandleErrors.
void RegisterClientScreens()
{
    AddToScreenList(QStringLiteral("Setup_Options"), QStringLiteral("Setup options"), QStringLiteral("اعدادات عامة"));
    RegisterProc(QStringLiteral("ShowSetupOptions"), [] { HandleErrors(ShowSetupOptions); }, {QStringLiteral("Setup_Options")});
}
