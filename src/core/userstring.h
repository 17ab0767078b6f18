// The two texts in which a user travels between server and client: the user string (14 fields
// joined by "|") and the screen-rights string (key|open|add|edit|delete per screen, joined by
// "|"). Texts are not escaped: a "|" inside a name or key splits it.
#pragma once

#include "core/commontypes.h"
#include "core/values.h"

void RecToString(const TzSecUserInfo &pData, const QList<TzSecUsersFormPreviliges> &ScrSec,
                 QString &UserGrPerm, QString &UserScrPerm);
// Fills the 14 fields of a user string; the folder, document and treatment flags keep their values.
void getUserMainStringToRec(const QString &UserGrPerm, TzSecUserInfo &pData);
// The screen rights of a screen-rights string (captions from the screen registry). An empty
// string or "|" gives an empty list: every screen closed.
QList<TzSecUsersFormPreviliges> screenRightsFromString(const QString &UserScrPerm);
// A fresh pData from the user string, ScreenSec() from the screen-rights string, and every
// folder, document and treatment flag of pData set.
void StringToRec(const QString &UserGrPerm, const QString &UserScrPerm, TzSecUserInfo &pData);

// The next token as a whole-number Currency (64-bit); 0 when it is not an integer in range.
Currency GetCurrency(QString &source, TDelimiters delimiters);
QString Getstring(QString &source, TDelimiters delimiters);

// The Features mask of the six administration flags, and back.
void GetUserPremMainValues(const TzSecUserInfo &R, int &sFeatures);
void GetUserPremRecValues(int sFeatures, TzSecUserInfo &R);
