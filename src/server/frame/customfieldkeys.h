// The keys of a list sorted by a custom-field column (DocList1, TreatmentList1): the value of a
// row is the smallest the field stores for it, or none, kept beside the row as its sort key
// (VelmoraDocKeys, VelmoraTreatmentKeys: db/fieldsortkeys.h). The keys with a value come from
// the key table's index in (value, key) order, each tested against the list's own table by its
// key; the keys without one from that table walked by its key, unless every row of the table
// has a key. Both reads stop after a packet, so a first page costs a packet's rows, not the
// list's.
#pragma once

#include "server/frame/listplan.h"

#include <QString>
#include <QVariantList>

#include <optional>

class Tx11ProviderList;

struct CustomFieldList
{
    int field = 0;
    // Treatments: their own values (document 0, folder 0) keyed by Treatment_id; else the
    // documents' values keyed by Doc_id.
    bool treatments = false;
    QString table; // the list's rows, one per key: Doc_Store, Doc_TreatmentStore
    QString key;   // its key column ("Doc_Store.Doc_id")
    QString where; // the list's condition over that table alone, with the visibility
    QString test;  // what else a row of the table must meet to be listed (empty: nothing)
};

// A list of at most this many packets of rows is read from its own table and its values sorted
// (a folder); a longer one walks the order's index and stops after a packet (the whole archive).
constexpr int kNarrowPackets = 3;

// True when the list has at most kNarrowPackets packets of rows of its table (by its condition
// over that table alone); asked once per instance, at its first read.
bool narrowList(Tx11ProviderList &list, const QString &table, const QString &where);
// The same probe reading the rows' keys (key: their expression): all of them when the list is
// narrow, nothing when it is longer.
std::optional<QVariantList> narrowListKeys(Tx11ProviderList &list, const QString &table, const QString &where,
                                           const QString &key);

// True when every row of Doc_Store (treatments: Doc_TreatmentStore) has a sort key of the
// field: then no listed row lacks a value.
bool everyRowKeyed(Tx11ProviderList &list, bool treatments, int field);

// Sets the keys' statements of a sorted plan (ListPlan::keys and keysValues) for the list; the
// page is then read by its keys.
void setCustomFieldKeys(ListPlan *source, Tx11ProviderList &list, const CustomFieldList &l);
