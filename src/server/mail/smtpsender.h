// Sends one MailMessage to an SMTP server through libcurl: STARTTLS (required, or used when the
// server offers it) or implicit TLS, login when a password is set, a time limit on every wait.
// Blocking: it runs on the calling session's thread.
#pragma once

#include "server/mail/mailmessage.h"

#include <QString>

enum class SmtpSecurity {
    StartTlsRequired, // STARTTLS or fail (the default)
    StartTlsIfOffered,
    ImplicitTls,      // smtps://, usually port 465
    None,             // plain SMTP, for a relay on the same machine
};

struct SmtpSettings
{
    QString host;
    int port = 587;
    SmtpSecurity security = SmtpSecurity::StartTlsRequired;
    QString userName;   // the login; empty: no login
    QString password;
    int timeoutSeconds = 30;
    QString caFile;     // extra CA bundle for the server's certificate (empty: the system's)
};

// Why a send failed; the client turns the kind into a text in the user's language.
enum class MailError {
    None = 0,
    BadInput = 1,       // an address, a header text or an attachment is not acceptable
    NotAllowed = 2,     // a recipient outside the archive's users and employees
    NotConfigured = 3,  // no host or sender address in the mail settings
    RateLimited = 4,
    ServerDown = 5,     // cannot resolve or connect
    LoginRefused = 6,
    Timeout = 7,
    TlsFailed = 8,      // STARTTLS required but not offered, or the certificate did not verify
    Refused = 9,        // the server refused the sender, a recipient or the message
    Failed = 10,        // anything else
    PasswordUnreadable = 11, // the stored password is sealed with a key this server lacks: enter it again
};

struct SmtpResult
{
    MailError error = MailError::None;
    QString detail; // the transport's own text (English)
    bool ok() const { return error == MailError::None; }
};

SmtpResult sendSmtp(const SmtpSettings &settings, const MailMessage &message);
SmtpSecurity smtpSecurityFromText(const QString &text, int port);
