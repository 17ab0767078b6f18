// E-mail from the client: the server sends it (it keeps the SMTP settings and password), the
// client names the recipients, the texts and the files to attach. Failures come back as a text
// in the user's language.
#pragma once

#include <QString>
#include <QStringList>

// How a send ended (the server's failure kinds).
enum class MailOutcome {
    Sent = 0,
    BadInput = 1,
    NotAllowed = 2,
    NotConfigured = 3,
    RateLimited = 4,
    ServerDown = 5,
    LoginRefused = 6,
    Timeout = 7,
    TlsFailed = 8,
    Refused = 9,
    Failed = 10,
    PasswordUnreadable = 11, // this server cannot open the stored mail password
    NoConnection = 100, // the call itself failed (server unreachable, local file unreadable)
};

// Sends one message to ReceiversAddress (an archive user's or employee's address); the mail
// settings' CC and BCC are added by the server, cc and bcc add further addresses. Attachments
// are local files. With an inbox id the server marks that WorkflowInbox row sent when the mail
// went out, or keeps its error. True when sent; otherwise Result holds the reason.
bool SendEmail(const QString &ReceiversAddress, const QString &cc, const QString &bcc, const QString &subject,
               const QString &body, const QStringList &attachmentFiles, QString &Result, int inboxId = 0,
               MailOutcome *outcome = nullptr);
// The single-file form the screens use (an empty attachmentfile attaches nothing).
bool SendEmail(const QString &ReceiversAddress, const QString &cc, const QString &bcc, const QString &subject,
               const QString &body, const QString &attachmentfile, QString &Result);

// The text of a failure in the program's language, with the server's detail.
QString mailErrorText(MailOutcome outcome, const QString &detail);
// A failure the server kept in WorkflowInbox.Message_Notify (its kind, a tab, the transport's
// text) on one line in the program's language; a text of an older row is shown after the
// general failure text. Empty for an empty text.
QString storedMailErrorText(const QString &stored);

// Stores a new SMTP password on the server (needs CanEditPerm there). The password is
// write-only: nothing reads it back, and an empty text keeps the stored one. False with *error
// when the server refused.
bool SetMailPassword(const QString &password, QString *error = nullptr);
