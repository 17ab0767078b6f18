// The treatment screens' keys and entry procedures: each window's unit registers its own.
#include "treatments/treatmentscreens.h"

#include "treatments/treatmentbrowser.h"

void RegisterTreatmentScreens()
{
    RegisterTreatmentBrowser();
}
