// What the server host calls once at start: the two security classes registered with the
// method registry, and the per-session client-SQL policy installed.
#pragma once

class ServiceRegistry;

void RegisterSecurityServices(ServiceRegistry &registry);
