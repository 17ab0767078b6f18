// The program's plain-text log file (LogFilename()): one line per call, UTF-8, CR LF endings,
// no time stamp of its own. Every thread may write: each line is appended whole under a
// process-wide lock, and a line that cannot be written is dropped without failing the caller.
// A program whose standard error is the systemd journal also writes each line there.
//
// A line repeated within a minute of its first writing (compared without a leading
// "yyyy-MM-dd hh:mm:ss " stamp) is written once: the first at once, then, once the minute
// has passed, the line again with " (repeated N more times within a minute)" behind the time
// of that writing, so an outage that fails every call leaves a readable log.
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
