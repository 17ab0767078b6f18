// How late a treatment's reply is: the days from its must-reply date to the reply (or today when
// there is none yet), counted without sign. Dates are yyyymmdd in either calendar.
#pragma once

// -1 when the treatment is not late: no must-reply date, or one that is today or later.
int treatmentLateDays(int mustReplyDate, int replyDate, int today);
