// Registration of the work lists (assigned documents and treatments), the treatment history
// and the treatment labels with the screen list and the procedure registry.
#pragma once

void RegisterWorkListScreens();
