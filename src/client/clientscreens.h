// Registers the client folder's own screens with the screen and procedure registries.
#pragma once

void RegisterClientScreens();
