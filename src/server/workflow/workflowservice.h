// TdocAdmin's workflow methods and the server's late redirection. The engine
// (server/workflow/engine) does the database work; this area adds the session's rights, the mail
// after the commit and the registration.
//
// Rules of the methods:
// - the acting user is the session user (pUser_ID 0 or the session user, else refused);
// - a state change (and a treatment's save) needs the item to be visible to the session user
//   (docvisibility.h) and the edit right on the document (or the treatment) in its folder; an
//   assignment needs the folder's assign right; the folder is the item's, never an argument;
// - marking an inbox row read or ignored is allowed for the session user's own rows and for
//   rows of the users he manages (the users of the departments under the department his
//   employee record manages);
// - an inbox row from a template (WorkflowInboxAdd) needs the folder right CanAssign on some
//   folder, as the templates' own rows do;
// - mail goes out after the commit; a failed send keeps the inbox row with EmailSent 0 and the
//   error in Message_Notify, and the change stays made.
#pragma once

#include "server/workflow/engine/workflowengine.h"

#include <QList>
#include <QString>

class ServiceRegistry;
class Tx11AdoConnection;

namespace WorkflowService {

// The engine's actor for a user: the user's department and employee.
Workflow::Actor actorOf(Tx11AdoConnection &conn, int user);
// Sends the mails of committed changes; a failure stays in its inbox row for the mail sender.
void sendMails(Tx11AdoConnection &conn, int user, const QList<Workflow::PendingMail> &mails);

void registerWith(ServiceRegistry &registry);

// The document (doc > 0), else the treatment, is visible to the user.
bool itemVisible(Tx11AdoConnection &conn, int user, int doc, qint64 treatment);

// The ids of the users userId manages, userId first (userId alone when he manages nobody).
QList<int> managedUsers(Tx11AdoConnection &conn, int userId);

// One pass of the automatic late redirection as the system (rows with User_ID 0), mails
// included. Answers the number of treatments reassigned.
int runLateRedirection(Tx11AdoConnection &conn);

} // namespace WorkflowService
