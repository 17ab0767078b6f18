// Registration of the treatment screens with the screen list and the procedure registry.
#pragma once

void RegisterTreatmentScreens();
