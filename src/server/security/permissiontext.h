// The rights masks turned into the 27 flags of a user record and back, and the 30-field
// permission text ("|"-joined: id, name, group id, then the 27 flags as TRUE/FALSE) that
// TdocSecurity exchanges with its callers.
#pragma once

#include "server/security/userrecord.h"

#include <QString>

// Flag i of each rights record := bit i of its mask (bits above the record's flags ignored).
void GetUserFullPremRecValues(int features, int folder, int doc, int treat, TzSecUserInfo &R);
// The four masks of a record's flags.
void GetUserFullPremMainValues(const TzSecUserInfo &R, int &features, int &folder, int &doc, int &treat);

QString UserPermRecToString(const TzSecUserInfo &R);
// A fresh record from a permission text; missing fields stay 0, empty or false.
TzSecUserInfo UserPermStringToRec(const QString &text);
