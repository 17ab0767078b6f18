// The assignment window and the user-id list editor (see docassignuseredit.h).
#include "workflow/docassignuseredit.h"

#include "client/userselect.h"
#include "archive/pickers.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/workflowclient.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/field.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11label.h"
#include "workflow/useridlist.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Runs two modal editors built around a TUserIdList. Doc_Assign_User_Edits creates a
// TDocAssignUserEdit, has open() fill it from the Doc_Assignent row, and on Ok hands back the
// assignment id and the user ids; that window writes its row itself through save().
// State_Assign_User_Edits edits a list in memory and stores nothing, so its caller has to keep the
// ids it gets back. Both windows build their list with userGroup and share the two message texts,
// and their add and remove handlers run inside HandleErrors.
const QString kScreenKey = QStringLiteral("Doc_Assign_User_Edits");

QString userExists() { return BiMsg(QStringLiteral("المستخدم مضاف بالفعل  "), QStringLiteral("User Already Exist")); }
QString userDeleted() { return BiMsg(QStringLiteral("سيتم حذف المستخدم"), QStringLiteral("User will be deleted")); }

// The group of users with its "Add " and "Remove" buttons beside the list.
TUserIdList *userGroup(QWidget *owner, QBoxLayout *layout, QPushButton **add, QPushButton **remove)
{
    // The buttons come back through add and remove unconnected, because each window wires them
    // differently: one saves after a removal, the other only changes its list.
    auto *group = new Tx11GroupBox(QStringLiteral("المستخدمين والمجموعات"), QStringLiteral("Users and groups"), owner);
    auto *g = new QHBoxLayout(group);
    auto *list = new TUserIdList(group);
    g->addWidget(list, 1);
    auto *side = new QVBoxLayout;
    *add = new Tx11BitBtn(QStringLiteral("اضافة"), QStringLiteral("Add "), group);
    *remove = new Tx11BitBtn(QStringLiteral("حذف"), QStringLiteral("Remove"), group);
    side->addWidget(*add);
    side->addWidget(*remove);
    // The stretch keeps both buttons at the top when the list grows taller.
    side->addStretch(1);
    g->addLayout(side);
    layout->addWidget(group, 1);
    return list;
}

} // namespace

// Only builds and wires the controls; no stored values are read here. Call open() before showing
// the window for an existing assignment, or its fields stay blank and Ok would save them that way.
TDocAssignUserEdit::TDocAssignUserEdit(int assignmentId, int docId, const QString &docName, Currency treatmentId, QWidget *parent)
    : QDialog(parent), m_assignmentId(assignmentId), m_docId(docId), m_treatmentId(treatmentId)
{
    setObjectName(QStringLiteral("Doc_Assign_User_Edit"));
    auto *layout = dialogFrame(this, QStringLiteral("توجيه لمستخدم"), QStringLiteral("Assign to user"), FrameMargins::Narrow);
    auto *item = new QHBoxLayout;
    // Treated as a treatment only without a document and with a positive treatment id: docId 7
    // with a treatment id still shows the document caption, and so does docId 0 with treatment id
    // 0.
    const bool treatment = docId == 0 && treatmentId.scaled > 0;
    lbItem = new QLabel(treatment ? BiStr(QStringLiteral("المعاملة"), QStringLiteral("Treatment"))
                                  : BiStr(QStringLiteral("اسم الوثيقة :"), QStringLiteral("Doc Name:")),
                        this);
    lbItemName = new QLabel(docName, this);
    item->addWidget(lbItem);
    item->addWidget(lbItemName, 1);
    layout->addLayout(item);
    auto *form = new QFormLayout;
    lbCode = new QLabel(this);
    xName = new QLineEdit(this);
    xName->setObjectName(QStringLiteral("xName"));
    xName->setMaxLength(1024);
    auto *classRow = new QHBoxLayout;
    lbClass = new QLabel(this);
    btnClass = new QPushButton(QStringLiteral("..."), this);
    classRow->addWidget(lbClass, 1);
    classRow->addWidget(btnClass);
    auto *deadlineRow = new QHBoxLayout;
    lbDeadline = new QLabel(this);
    lbDeadline->setObjectName(QStringLiteral("lbDeadline"));
    btnDeadline = new QPushButton(QStringLiteral("..."), this);
    deadlineRow->addWidget(lbDeadline, 1);
    deadlineRow->addWidget(btnDeadline);
    xCompleted = new QCheckBox(BiStr(QStringLiteral("تم الانتهاء"), QStringLiteral("Completed")), this);
    xDescription = new QPlainTextEdit(this);
    xDescription->setMaximumHeight(70);
    form->addRow(new Tx11Label(QStringLiteral("كود"), QStringLiteral("Code"), this), lbCode);
    form->addRow(new Tx11Label(QStringLiteral("الاسم"), QStringLiteral("Name"), this), xName);
    form->addRow(new Tx11Label(QStringLiteral("فى الفئة"), QStringLiteral("In Class"), this), classRow);
    form->addRow(new Tx11Label(QStringLiteral("الموعد الاخير"), QStringLiteral("Deadline"), this), deadlineRow);
    form->addRow(QString(), xCompleted);
    form->addRow(new Tx11Label(QStringLiteral("الوصف"), QStringLiteral("Description"), this), xDescription);
    layout->addLayout(form);
    Users = userGroup(this, layout, &btnAdd, &btnRemove);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    // Ok goes through ok(), which saves before it accepts, and not straight to accept() as in
    // TStateAssignUserEdit.
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { ok(); }); });
    connect(btnClass, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // The selector works on a copy that starts at the present class, so m_classId and its
            // label change together in setClass, and only after a confirmed choice.
            int id = m_classId;
            QString name;
            if (SelectClass(id, name))
                setClass(id, name);
        });
    });
    connect(btnDeadline, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // A deadline of 0 means none, so the date selection then starts from today; the
            // deadline itself stays 0 unless a date is chosen.
            int date = m_deadline > 0 ? m_deadline : todayInt();
            if (Select_Date(date, false))
                setDeadline(date);
        });
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            int id = 0;
            QString name;
            // An id of 0 or less is ignored quietly, while a user that add() turns down is
            // reported as already present. An added user is not stored until the next save().
            if (SelectUsers(id, name) && id > 0 && !Users->add(id, name))
                RaiseErrr(userExists());
        });
    });
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // Nothing is asked when the list is empty. After a confirmed removal the whole row is
            // saved at once, with the other fields as they stand, so Cancel does not bring the
            // user back. makeCurrent stays false here; only ok() passes true.
            if (Users->count() > 0 && Sure(userDeleted(), false)) {
                Users->removeCurrent();
                save();
            }
        });
    });
    resize(520, 560);
}

QString TDocAssignUserEdit::userIds() const { return Users->ids(); }

void TDocAssignUserEdit::open()
{
    // Id 0 stands for a new assignment: there is no row to read, and the fields keep their blank
    // state until save() gets an id.
    if (m_assignmentId == 0)
        return;
    DataSet db;
    SetTable(db, QStringLiteral("Doc_Assign_User_Edits"),
             QStringLiteral("Select * from Doc_Assignent  where (Assignment_Id=%1)").arg(m_assignmentId), QString(), true);
    if (db.isEmpty())
        return;
    lbCode->setText(QString::number(m_assignmentId));
    xName->setText(db.fieldByName(u"Name_title")->asString());
    xDescription->setPlainText(db.fieldByName(u"Description")->asString());
    xCompleted->setChecked(db.fieldByName(u"Completed")->asInteger() != 0);
    const int cls = db.fieldByName(u"Class_ID")->asInteger();
    // The row holds only the class id, so the name shown is looked up in Classes; setClass ignores
    // that name when the id is 0.
    setClass(cls, DLookup_S(QStringLiteral("Classes"), QStringLiteral("Class_name"), QStringLiteral("Class_id=%1").arg(cls)).toString());
    setDeadline(db.fieldByName(u"DeadeLine_Date")->asInteger());
    Users->load(db.fieldByName(u"Assigned_to_IDS")->asString());
}

void TDocAssignUserEdit::setClass(int classId, const QString &name)
{
    // The id is kept as given, but a name shows only for a positive one, so a row without a class
    // gets an empty label.
    m_classId = classId;
    lbClass->setText(classId > 0 ? name : QString());
}

void TDocAssignUserEdit::setDeadline(int date)
{
    // m_deadline is what save() sends; the label is only its display form, and is empty for 0.
    m_deadline = date;
    lbDeadline->setText(date > 0 ? displayDate(date) : QString());
}

void TDocAssignUserEdit::save(bool makeCurrent)
{
    // The row is built anew from the controls and members on each save, so a new field of the
    // window must be added both here and in open().
    WorkflowCalls::AssignmentRow row;
    row.makeCurrent = makeCurrent;
    row.assignmentId = m_assignmentId;
    row.docId = m_docId;
    row.treatmentId = m_treatmentId;
    row.nameTitle = xName->text();
    row.description = xDescription->toPlainText();
    row.classId = m_classId;
    row.assignedToIds = Users->ids();
    row.deadline = m_deadline;
    row.completed = xCompleted->isChecked();
    if (!WorkflowCalls::SaveAssignment(row))
        RaiseErrr(WorkflowCalls::lastError());
    // The id is taken back from the row, so a later save of the same window, such as Ok after a
    // removal, carries that id and not 0.
    m_assignmentId = row.assignmentId;
    lbCode->setText(QString::number(m_assignmentId));
}

void TDocAssignUserEdit::ok()
{
    // A window opened on no assignment and left without users makes none.
    if (m_assignmentId > 0 || Users->count() > 0)
        save(true);
    // Also reached without a save: with id 0 and no users the caller gets true while its
    // assignment id is still 0.
    accept();
}

bool Doc_Assign_User_Edits(int &Assignment_Id_, int /*Folder_ID_*/, int Doc_ID_, QString &UserIDs, const QString & /*Path*/,
                           const QString &DocName, Currency Treatment_id_, Currency /*Emp_ID_*/, Currency /*Dept_ID_*/)
{
    // The right is checked before the window is built and before the row is read.
    requireScreenRight(kScreenKey);
    TDocAssignUserEdit f(Assignment_Id_, Doc_ID_, DocName, Treatment_id_);
    f.open();
    // On any result but Accepted the caller's Assignment_Id_ and UserIDs stay untouched.
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Assign to user: cancelled (no display)")) != QDialog::Accepted)
        return false;
    Assignment_Id_ = f.assignmentId();
    UserIDs = f.userIds();
    return true;
}

TStateAssignUserEdit::TStateAssignUserEdit(const QString &list, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("State_Assign_User_Edit"));
    auto *layout = dialogFrame(this, QStringLiteral("تحديد مستخدم"), QStringLiteral("Assign to user"), FrameMargins::Narrow);
    Users = userGroup(this, layout, &btnAdd, &btnRemove);
    Users->load(list);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    // Only a user who may assign confirms the list.
    btnOk->setVisible(secUser.secFolder.CanAssign);
    // Cancel is hidden along with Ok. The window is then left by closing it, which QDialog treats
    // as a rejection, so the caller's list stays as it was.
    btnCancel->setVisible(secUser.secFolder.CanAssign);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            int id = 0;
            QString name;
            if (SelectUsers(id, name) && id > 0)
                addUser(id, name);
        });
    });
    // Changes only the list in this window; unlike the assignment window, nothing is saved here,
    // so Cancel undoes a removal.
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            if (Users->count() > 0 && Sure(userDeleted(), false))
                Users->removeCurrent();
        });
    });
    // Without the two bottom buttons a lower window is enough.
    resize(360, secUser.secFolder.CanAssign ? 461 : 170);
}

void TStateAssignUserEdit::addUser(int userId, const QString &userName)
{
    // A repeated user is raised as an error, which the add button's HandleErrors receives; a
    // direct caller of addUser has to handle it itself.
    if (!Users->add(userId, userName))
        RaiseErrr(userExists());
}

bool State_Assign_User_Edits(QString &list)
{
    TStateAssignUserEdit f(list);
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Assign to user: cancelled (no display)")) != QDialog::Accepted)
        return false;
    // The window has closed but f still exists, so its list can be read here.
    list = f.Users->ids();
    return true;
}
