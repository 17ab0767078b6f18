// Pickers of the archive screens.
#pragma once

#include <QString>

// The folder tree (provider "Folders") in a modal dialog; true with the chosen folder's id and
// caption after OK or a double click, false when cancelled.
bool SelectFolder(int &folderId, QString &folderName);
