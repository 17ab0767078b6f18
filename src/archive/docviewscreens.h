// Registers the document screens (preview, history, properties, search) with the screen and
// procedure registries; RegisterArchiveScreens calls it.
#pragma once

void RegisterDocViewScreens();
