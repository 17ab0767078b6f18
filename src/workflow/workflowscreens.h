// Registers the workflow screens and procedures with the screen and procedure registries.
#pragma once

void RegisterWorkflowScreens();
