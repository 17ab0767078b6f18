// TdocAdmin.SendMail: the one way a client sends e-mail. The server keeps the mail settings and
// the SMTP password (the password never leaves it).
//
// Rules of the method:
// - the session must be logged in (the dispatcher sees to it); the sender is the configured
//   Mail.SenderAdress, never a text the client chooses;
// - every recipient is an address of one of the archive's users (secUsers.Email) or employees
//   (Employees.Email), or one of the configured Mail.CC / Mail.BCC addresses, which are added to
//   every message; anything else is refused before a connection is made;
// - header texts with line breaks and malformed addresses are refused;
// - each user may send at most Mail.MaxPerMinute messages in any 60 seconds (all sessions of
//   the user together);
// - every attempt is audited in secLog under the session user, sent or not;
// - with an inbox id, the WorkflowInbox row is marked EmailSent only when the server accepted
//   the message; otherwise the row keeps EmailSent 0 and Message_Notify holds the error.
#pragma once

class ServiceRegistry;

namespace MailService {

// Registers SendMail with TdocAdmin's entries of the registry.
void registerWith(ServiceRegistry &registry);

} // namespace MailService
