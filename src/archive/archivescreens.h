// Registers the archive's screens (the archive window, its dialogs, reports and labels, and the
// document screens of docviewscreens.h) with the screen and procedure registries; the client's
// start-up calls it once.
#pragma once

void RegisterArchiveScreens();
