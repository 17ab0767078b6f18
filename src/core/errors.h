// The error mechanism shared by both programs.
//
// RaiseError reports a text and ends the current operation with the silent abort (EAbort).
// How the text is reported depends on the program: the client's widget library installs an
// error presenter that shows a dialog; the server sets ErrorReporting::Record, and the text is
// kept per thread for the method that is running to return as its error message.
// Event handlers run their work through HandleErrors, so no exception reaches the event loop.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

class QObject;

// An error with a text for the user (the counterpart of the platform's Exception).
class AppError : public std::exception
{
public:
    explicit AppError(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent abort: ends an operation without any further message. Its text is
// "Operation aborted"; reportedText() is what RaiseError reported before throwing.
class EAbort : public AppError
{
public:
    explicit EAbort(QString reportedText = QString());
    const QString &reportedText() const noexcept { return m_reported; }

private:
    QString m_reported;
};

inline constexpr char OperationAbortedText[] = "Operation aborted";

// Shows an error text; pControl is the control (or field) to focus afterwards, may be null.
using ErrorPresenter = std::function<void(const QString &pMsg, QObject *pControl)>;

enum class ErrorReporting {
    Show,   // through the installed presenter (the client) on the user-interface thread;
            // recorded when none is installed or on any other thread
    Record  // kept as the calling thread's last error text (the server)
};

void setErrorPresenter(ErrorPresenter presenter);
void setErrorReporting(ErrorReporting mode);
ErrorReporting errorReporting();

// Reports pMsg (shown or recorded); the text of a silent abort, in any letter case, is ignored.
void ShowError(const QString &pMsg, QObject *pControl = nullptr);
// ShowError, then throws EAbort.
[[noreturn]] void RaiseError(const QString &pMsg, QObject *pControl = nullptr);
// RaiseError with the fixed English texts of the translation table replaced by their Arabic
// twins when the program runs in Arabic.
[[noreturn]] void RaiseErrr(const QString &Msg);
// In Arabic mode, each line of Msg that is a table text or names a missing right ("Missing
// right: Edit permissions") in Arabic, the other lines unchanged; else Msg unchanged. Every
// error the client shows passes here, so a server working in English refuses in Arabic too.
QString translateErrorText(const QString &Msg);

// The calling thread's recorded error text (ErrorReporting::Record, or no presenter installed).
QString lastErrorText();
// Returns the recorded text and clears it.
QString takeLastErrorText();
void clearLastErrorText();

// The text a caller reports for a caught exception: the reported text of a silent abort,
// the message of an AppError, what() of anything else.
QString errorMessage(const std::exception &e);

// Counts the handlers running on this thread (HandleErrors), one inside another through modal
// dialogs and waits; work given to afterHandlers runs once the outermost has returned.
class HandlerScope
{
public:
    HandlerScope();
    ~HandlerScope();
    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;
};
// Runs f once no handler runs on this thread (at once when none does).
void afterHandlers(std::function<void()> f);

// Runs f; a silent abort ends it quietly, any other exception is reported with ShowError.
// Returns true when f ran to its end. Use it at the top of event handlers.
template <typename F>
bool HandleErrors(F &&f)
{
    const HandlerScope handler;
    try {
        std::forward<F>(f)();
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        ShowError(errorMessage(e));
        return false;
    } catch (...) {
        ShowError(QStringLiteral("Unknown error"));
        return false;
    }
}
