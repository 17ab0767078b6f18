// The notification template editor (see notificationedit.h).
#include "workflow/notificationedit.h"

#include "client/userselect.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"
#include "data/field.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11label.h"
#include "workflow/useridlist.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Edits one row of the Notification table in a dialog whose dataset stays open as long as the
// dialog lives. The form is filled once from that row, and every later write goes through the one
// saving routine, which inserts when the dataset is empty and updates otherwise. The dataset must
// therefore be opened before anything is saved. Adding or removing a recipient also saves the
// whole form, so such changes are stored before the dialog is confirmed and stay after a cancel.
const QString kProvider = QStringLiteral("Notification_Edit");
}

TNotificationEdit::TNotificationEdit(int notifyId, QWidget *parent) : QDialog(parent), m_notifyId(notifyId)
{
    setObjectName(QStringLiteral("Notification_Edit"));
    m_db = new DataSet(this);
    auto *layout = dialogFrame(this, QStringLiteral("اعداد تنبيه"), QStringLiteral("Notification Edit"), FrameMargins::Narrow);
    auto *form = new QFormLayout;
    lbCode = new QLabel(this);
    xSubject = new QLineEdit(this);
    xSubject->setObjectName(QStringLiteral("xSubject"));
    xSubject->setMaxLength(1024);
    xBody = new QPlainTextEdit(this);
    xBody->setObjectName(QStringLiteral("xBody"));
    form->addRow(new Tx11Label(QStringLiteral("كود"), QStringLiteral("Code"), this), lbCode);
    form->addRow(new Tx11Label(QStringLiteral("الموضوع"), QStringLiteral("Subject"), this), xSubject);
    form->addRow(new Tx11Label(QStringLiteral("الرسالة"), QStringLiteral("Body"), this), xBody);
    layout->addLayout(form);
    auto *group = new Tx11GroupBox(QStringLiteral("المستقبلون"), QStringLiteral("Recipients"), this);
    auto *g = new QHBoxLayout(group);
    Users = new TUserIdList(group);
    g->addWidget(Users, 1);
    auto *side = new QVBoxLayout;
    btnAdd = new Tx11BitBtn(QStringLiteral("اضافة"), QStringLiteral("Add "), group);
    btnRemove = new Tx11BitBtn(QStringLiteral("حذف"), QStringLiteral("Remove"), group);
    side->addWidget(btnAdd);
    side->addWidget(btnRemove);
    side->addStretch(1);
    g->addLayout(side);
    layout->addWidget(group, 1);
    // Fills btnOk and btnCancel, so the lines that use the two buttons have to come after it.
    addOkCancel(this, layout, &btnOk, &btnCancel);
    // Only a user who may assign confirms the template.
    btnOk->setVisible(secUser.secFolder.CanAssign);
    btnCancel->setVisible(secUser.secFolder.CanAssign);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { ok(); }); });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // Saving first makes a missing subject show up before the user picker opens, and gives
            // a new template its row and id before a recipient is added.
            save();
            int id = 0;
            QString name;
            // An id of 0 or less counts as no choice, even when the picker returns true.
            if (SelectUsers(id, name) && id > 0)
                addUser(id, name);
        });
    });
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // The count is tested first, so an empty list asks no question.
            if (Users->count() > 0 && Sure(BiMsg(QStringLiteral("سيتم حذف المستخدم"), QStringLiteral("User will be deleted")), false))
                removeCurrentUser();
        });
    });
    resize(480, 460);
}

TNotificationEdit::~TNotificationEdit()
{
    // This body runs before QObject deletes the children, so m_db still exists here.
    closeDataSetProvider(*m_db, kProvider);
}

void TNotificationEdit::open()
{
    // For a new template the id is 0 and the query finds no row, because save() accepts new ids
    // above 0 only.
    SetTable(*m_db, kProvider, QStringLiteral("Select * from Notification  where (Notify_ID=%1)").arg(m_notifyId), QString(), true);
    // The dataset stays open and empty, and save() takes that as the sign to insert.
    if (m_db->isEmpty())
        return;
    lbCode->setText(QString::number(m_notifyId));
    xSubject->setText(m_db->fieldByName(u"Notify_Subject")->asString());
    xBody->setPlainText(m_db->fieldByName(u"Notify_Message")->asString());
    Users->load(m_db->fieldByName(u"Notify_UserIds")->asString());
}

// Writes subject, message and the full recipient list in one post. An error raised on the way
// leaves the method at once, so callers do not go on to their next step.
void TNotificationEdit::save()
{
    // Trimming serves the test alone: a subject of blanks is refused, but the text is stored as
    // typed.
    if (xSubject->text().trimmed().isEmpty())
        RaiseError(BiMsg(QStringLiteral("من فضلك اكتب موضوع التنبيه "), QStringLiteral("Please write subject")), xSubject);
    // Emptiness decides, not the id: if the dialog was opened with 7 and no row 7 exists, the
    // template gets a new id.
    if (m_db->isEmpty()) {
        m_notifyId = Get_Next_ID_S(QStringLiteral("Notification"), QStringLiteral("Notify_ID"));
        // Checked before append(), so a failed id request leaves the dataset without a half-made
        // row and the next save asks again.
        if (m_notifyId <= 0)
            RaiseErrr(BiMsg(QStringLiteral("تعذر حفظ التنبيه"), QStringLiteral("The template could not be saved")));
        m_db->append();
        m_db->fieldByName(u"Notify_ID")->setValue(m_notifyId);
    } else {
        m_db->edit();
    }
    m_db->fieldByName(u"Notify_Subject")->setAsString(xSubject->text());
    m_db->fieldByName(u"Notify_Message")->setAsString(xBody->toPlainText());
    // The field holds the whole list as one string, so each save replaces the stored recipients.
    m_db->fieldByName(u"Notify_UserIds")->setAsString(Users->ids());
    m_db->post();
    AfterPost_(*m_db, kProvider);
    lbCode->setText(QString::number(m_notifyId));
}

void TNotificationEdit::addUser(int userId, const QString &userName)
{
    // A refused duplicate raises before save(), so nothing is written for it.
    if (!Users->add(userId, userName))
        RaiseErrr(BiMsg(QStringLiteral("المستخدم مضاف بالفعل  "), QStringLiteral("User Already Exist")));
    save();
}

void TNotificationEdit::removeCurrentUser()
{
    // Without a removed entry there is nothing to store.
    if (Users->removeCurrent())
        save();
}

void TNotificationEdit::ok()
{
    // If save() raises, accept() is not reached and the dialog stays open with the input.
    save();
    accept();
}

bool Notification_Edits(int &Notify_ID)
{
    TNotificationEdit f(Notify_ID);
    f.open();
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Notification Edit: cancelled (no display)")) != QDialog::Accepted)
        return false;
    // Read back because save() may have assigned an id: the caller passes 0 and gets, say, 12. On
    // any other result the caller's variable keeps its value.
    Notify_ID = f.notifyId();
    return true;
}
