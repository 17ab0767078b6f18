// Registers the object-table screens with the screen and procedure registries.
#pragma once

void RegisterObjectTableScreens();
