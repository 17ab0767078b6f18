// How late a treatment's reply is: the days from its must-reply date to the reply (or today when
// there is none yet), counted without sign. Dates are yyyymmdd in either calendar.
#pragma once

#include <QString>

// -1 when the treatment is not late: no must-reply date, or one that is today or later.
int treatmentLateDays(int mustReplyDate, int replyDate, int today);

// The late-days label of the editor and the history: "Late days :" followed by the days. In
// Arabic a blank keeps the caption's colon off the number (read right to left, " :16" put the
// colon on the number's far side, where it reads as the number's own).
QString lateDaysText(int days);
