// The designed named providers of TdocAdmin.
#pragma once

class Tx11ProviderList;

// Adds the providers with their SQL texts and default values.
void AddDocAdminProviders(Tx11ProviderList &list);
