// The whole TdocAdmin class: its generic methods and providers (frame) together with the
// methods the other areas add to it. Composed here, above the areas, so none of them depends
// on another to be registered.
#pragma once

class ServiceRegistry;

void RegisterDocAdminServices(ServiceRegistry &registry);
