// TdocAdmin.SendMail: the one way a client sends e-mail. The server keeps the mail settings and
// the SMTP password (the password never leaves it).
//
// Rules of the method:
// - the session must be logged in (the dispatcher sees to it); the sender is the configured
//   Mail.SenderAdress, never a text the client chooses;
// - every recipient is the address of one of the archive's accounts as GetUserEmail gives it
//   (secUsers.Email, else that of the employee the account names), or one of the configured
//   Mail.CC / Mail.BCC addresses, which are added to every message; anything else is refused
//   before a connection is made;
// - header texts with line breaks and malformed addresses are refused;
// - each user may send to at most Mail.MaxPerMinute recipients in any 60 seconds (every
//   recipient of a message counts, the configured CC/BCC included; all sessions of the user
//   together);
// - every attempt is audited in secLog under the session user, sent or not;
// - with an inbox id, the row must be the session user's own (From_User_ID or To_User_ID),
//   else nothing is sent; the WorkflowInbox row is marked EmailSent only when the server accepted
//   the message; otherwise the row keeps EmailSent 0 and Message_Notify holds the error (its
//   MailError number, a tab, the transport's text).
#pragma once

class QString;
class ServiceRegistry;
class Tx11AdoConnection;

namespace MailService {

// Registers SendMail with TdocAdmin's entries of the registry.
void registerWith(ServiceRegistry &registry);

// Mails one inbox notification as user (0: the system) under the same rules as SendMail (the
// configured sender, known addresses only, the rate limit, the audit row) and marks the inbox
// row: EmailSent 1 when it went out, else the error kept in it. False with *error otherwise.
bool sendInboxMail(Tx11AdoConnection &conn, int user, int inboxId, const QString &to, const QString &subject,
                   const QString &body, QString *error = nullptr);

} // namespace MailService
