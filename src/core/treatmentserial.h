// What the client (numbers shown before saving, checks before a save) and the server (numbers
// saved, the same checks) share about a treatment's numbers and dates, so the two agree.
#pragma once

#include "core/commontypes.h"
#include "core/currency.h"

#include <QString>

// The serial text of number under the options (custom parts, digits, separator).
QString composeTreatmentSerial(const TSetupDataRec &options, Currency number, Currency pDept_ID, int pDate);
// The number without decimals, padded with "0" on the left to the low four bits of pDigits.
QString Curr2Str(Currency pValue, int pDigits);
// A date a treatment may store: 0 (none), or a real day in either calendar (a Hijri day must
// exist in its month and have a Gregorian equivalent).
bool isStorableDate(int date);
