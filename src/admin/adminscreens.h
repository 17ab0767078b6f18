// Registers the administration screens with the screen and procedure registries.
#pragma once

void RegisterAdminScreens();
