// The program's plain-text log file (LogFilename()): one line per call, UTF-8, CR LF endings,
// no time stamp of its own. Every thread may write: each line is appended whole under a
// process-wide lock, and a line that cannot be written is dropped without failing the caller.
// A program whose standard error is the systemd journal also writes each line there.
//
// Lines of one form (compared without a leading "yyyy-MM-dd hh:mm:ss " stamp, every run of
// digits taken as one number, so a session's id or a time in ms makes no new form) are written
// at most 5 different ones a minute, each once: the first at once, the rest held back and
// counted; once the minute has passed, one line, stamped with the time of that writing, says
// how many were held back (" (repeated N more times within a minute)" behind a line repeated
// as it was, else behind the last one held back). So an outage that fails every call, or a
// flood of logins, leaves a readable log. A log that reaches 8 MiB is moved aside to
// "<name>.1" (replacing the one moved before), so the two stay near 16 MiB whatever happens.
#pragma once

#include <QString>

// Appends one line: the calling thread's margin in spaces, then pText.
void LogAdd(const QString &pText);
// LogAdd(pmText) when pmText is not empty, then indents the thread's next lines by 4 more.
void LogStart(const QString &pmText);
// Takes 4 from the thread's margin, never going below 0; writes nothing.
void LogEnd();
// Appends S exactly, without margin (the shared records unit's log routine).
void AddToLog(const QString &S);
// The calling thread's current margin in spaces.
int CurLogMargin();
// Writes the counts of repeated lines whose minute has passed (all of them with all set: at the
// end of the program). Every line written does this too; a program calls it now and then so a
// count is not held back while nothing else is logged.
void LogFlushRepeats(bool all = false);
// True when standard error is the systemd journal (JOURNAL_STREAM names it): every log line
// is written there too.
bool logGoesToJournal();
