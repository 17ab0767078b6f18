// The designed named providers of TdocAdmin.
#pragma once

#include <QString>

class Tx11ProviderList;

// The tables of the document list "DocList1" without its custom-field columns: the list's
// condition may name any of them, so a subquery restricted by that condition joins the same.
QString DocListTables();

// The tables of the treatment list "TreatmentList": each treatment once with the names of its
// folder, class, department, flow, state (by State_ID), type, entities, lookups and users.
QString TreatmentListTables();

// Adds the providers with their SQL texts and default values.
void addDocAdminProviders(Tx11ProviderList &list);
