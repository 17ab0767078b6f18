// The treatment screens' keys and entry procedures: each window's unit registers its own.
#include "treatments/treatmentscreens.h"

#include "treatments/treatmentbrowser.h"
#include "treatments/treatmentedit.h"
#include "treatments/treatmentsearch.h"
#include "treatments/worklistscreens.h"

void RegisterTreatmentScreens()
{
    RegisterTreatmentBrowser();
    RegisterTreatmentEditScreen();
    RegisterTreatmentSearchScreens();
    RegisterWorkListScreens();
}
