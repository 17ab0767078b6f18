// Registers the archive's report and label screens with the screen and procedure registries.
#pragma once

void RegisterArchiveReports();
