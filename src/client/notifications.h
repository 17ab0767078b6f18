// Routines the treatment screens, the workflow and the main window share: the numbers and
// printed serial of a new treatment, the users and departments a manager oversees, the criteria
// of the treatments assigned to a user, user names and e-mail addresses, and the inbox
// notifications with their e-mail.
#pragma once

#include "core/commontypes.h"
#include "core/currency.h"
#include "core/treatmentserial.h" // composeTreatmentSerial, Curr2Str

#include <QList>
#include <QString>

class Field;

// The Code (number within its partition) a new treatment would get now and the serial built
// from it: what the editor shows. Nothing is reserved; the save takes the Code again.
struct TreatmentSerial
{
    Currency number;
    QString serial;
    bool ok = false;
};

// Asks the server for the Code and builds the serial from the numbering options. ok is false
// when the server failed.
TreatmentSerial newTreatmentSerial(Currency pDept_ID, int pTreat_type_Id, int pDate);
// Fills a new treatment row: Treatment_id_ := the Code, Trtreatment_Serial := the serial. False
// (fields untouched) on failure.
bool GenerateTreatmentSerial(Field *Treatment_id_, Field *Trtreatment_Serial, Currency pDept_ID, int pTreat_type_Id,
                             int pDate);

// The department and every department below it, as a "," list of ids.
QString GetDeptTreeUnderMyManage(Currency Dept_ID);
// The ids of the users that UserID oversees as a manager (UserID alone when none).
QString GeUsersUnderMyManage(int UserID);
// The names of the users of an id list, in the list's order, joined by ",".
QString GetAssigned_to_UserNames(const QString &Action_AssignToUserIDs);
// Criteria keeping the rows of TableName whose current assignment names the logged-in user, the
// user's group or one of UsersUnderMycntr, each a whole item of the assignment's list.
QString GetTreatmentAssignedToUsersList(const QString &TableName, const QString &UsersUnderMycntr);
// Criteria keeping the rows of TableName that have no current assignment (Doc_Assignent, left
// joined on it, has no row) and that the logged-in user or one of UsersUnderMycntr registered
// (their Registrar_User_ID): whose such a treatment is when nobody was assigned it.
QString GetTreatmentUnassignedOfUsersList(const QString &TableName, const QString &UsersUnderMycntr);
// The user's e-mail address (else the employee's), or empty.
QString GetUserEmail(int User_id);

// The users a template's list notifies, each once, in list order: a listed user, and for a
// listed group its users (sub-groups are not entered). A group gets no inbox row of its own: its
// members read and mark each their own.
QList<int> InboxRecipients(const QList<int> &listed);
// Notifies every user listed in the template, and every member of a group listed there: all
// inbox rows are written first, then (when
// AllowMailSender is on) each user with an address is mailed. A failed mail leaves its row
// unsent with the error kept, for the mail sender window to retry. Returns true.
bool AddSpecificInboxNotifications(int Notification_ID);
// One user's inbox row (and its e-mail when sendMail and AllowMailSender are on); the row's
// InboxId, 0 when it could not be written.
int AddInboxNotification(int User_id, int Notification_ID, bool sendMail = true);
// Mails the notification of an inbox row to its recipient (To_User_ID); true when it went out.
// The server marks the row sent, or keeps the error in it. Result: the failure's text.
bool sendInboxNotificationMail(int InboxId, int To_User_ID, const QString &subject, const QString &body,
                               QString &Result);
