// Registers the document screens (preview, history, properties, search) with the screen and
// procedure registries; the client's start-up calls it.
#pragma once

void RegisterDocViewScreens();
