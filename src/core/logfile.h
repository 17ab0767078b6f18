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
// "<name>.1", the earlier ones to ".2" up to ".4" (the oldest given up), so they stay near
// 40 MiB whatever happens.
//
// Whatever a line holds, it stays one line of the file: control and format characters are
// written as <U+XXXX> (visibleLogText), except a line break, after which the text goes on in a
// line of its own marked "| " behind the margin, so no text reads as a line of the program's
// own. A line is cut at 8,192 characters (1,024 before a login) with its length named.
//
// Lines are folded only with lines of the same source (LogSource): a logged-in session, or
// before a login the address of the client. Lines of no source (the program's own, an outage's
// warnings) fold by form alone. Before a login one address writes at most 20 lines a minute,
// all addresses together 300; the rest are counted per address and the count written once the
// minute has passed.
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

// Text as a log line shows it: control and format characters, line and paragraph breaks and
// blanks other than the space written as <U+XXXX>; with marks also combining marks and the
// tatweel, as the login audit shows a typed name, so a respelling is seen for what it is.
QString visibleLogText(const QString &text, bool marks = false);
// A name a client sent (a class, a method, a user, a host) as a log line shows it: visible and
// cut at 160 characters with its length named ("... (8000 characters)").
QString outsideLogText(const QString &text);

// Who the lines a thread writes come from: a key (empty: the program itself) and whether no
// user has logged in there yet (the key is then the client's address).
struct LogOrigin
{
    QString key;
    bool beforeLogin = false;
};
class LogSource
{
public:
    virtual LogOrigin logOrigin() const = 0;

protected:
    ~LogSource() = default;
};
// A client address before any login.
class PeerLogSource final : public LogSource
{
public:
    explicit PeerLogSource(QString peer) : m_peer(std::move(peer)) {}
    LogOrigin logOrigin() const override { return {m_peer, true}; }

private:
    QString m_peer;
};
// The source of the calling thread's lines (null: the program itself), for a thread that works
// for one source all its life (a session's).
void setThreadLogSource(const LogSource *source);
// The calling thread's lines come from source while the scope lasts.
class LogSourceScope
{
public:
    explicit LogSourceScope(const LogSource *source);
    ~LogSourceScope();
    LogSourceScope(const LogSourceScope &) = delete;
    LogSourceScope &operator=(const LogSourceScope &) = delete;

private:
    const LogSource *m_previous;
};
