// The group editor.
#include "admin/groupdetails.h"

#include "admin/accountparts.h"
#include "core/rightnames.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/modal.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The key is asked about twice: "Open" in ShowGroupDetails before the dialog is built, and "Edit"
// in the dataset hook before a stored row goes into edit.
const QString ScreenKey = QStringLiteral("Group_Details");
const QString Provider = QStringLiteral("SecUser1");

} // namespace

// Builds the dialog around one dataset filtered to a single User_ID. Name and department are bound
// to it through DS, but the two rights boxes are not: Open fills them from the row and Save hands
// them to postAccountRow. Open must run before Save, which answers false while the dataset is
// closed.
TGroupDetails::TGroupDetails(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GroupDetails"));
    auto *layout = dialogFrame(this, QStringLiteral("بيانات مجموعة"), QStringLiteral("Group  details"), FrameMargins::Narrow);
    DB = new DataSet(this);
    DS = new DataSource(DB, this);

    auto *form = new QFormLayout;
    edtName = new Tx11dbEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setDataSource(DS);
    edtName->setDataField(QStringLiteral("User_name"));
    form->addRow(new QLabel(BiStr(QStringLiteral("اسم المجموعة"), QStringLiteral("Group name")), this), edtName);
    addDepartmentRow(this, form, cbDept, btnDept);
    // Buttons in a QDialog are auto-default, so without this Enter could open the department
    // picker instead of pressing OK.
    btnDept->setAutoDefault(false);
    layout->addLayout(form);
    Rights = new TAdminRightsBox(this);
    layout->addWidget(Rights);
    WorkRights = new TWorkRightsBox(this);
    layout->addWidget(WorkRights, 1);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    btnOk->setText(BiStr(QStringLiteral("موافق"), QStringLiteral("OK")));
    btnCancel->setText(BiStr(QStringLiteral("الغاء"), QStringLiteral("Cancel")));

    // Both hooks work by raising an error: a bad name stops the post and a refused "Edit" stops
    // the row from entering edit, whichever code asked for it.
    DB->beforePost = [this](DataSet &) { beforePost(); };
    DB->beforeEdit = [](DataSet &) {
        requireScreenOperation(ScreenKey, QStringLiteral("Edit"));
    };
    // Only a Save that answers true closes the dialog. After false or a raised error it stays open
    // with what was typed.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            if (Save())
                accept();
        });
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { HandleErrors([this] { DB->cancel(); }); });
    connect(btnDept, &QPushButton::clicked, this, [this] { HandleErrors([this] { pickDepartment(); }); });
    m_opened.setParts({this});
    keepOpenWhileUnsaved(this, [this] { return m_opened.changed(); });
    resize(460, 560);
}

// DB is a child object and outlives this body, while the beforePost hook captures the dialog. The
// hooks are cleared first so that closing the dataset cannot call into a half-destroyed dialog.
TGroupDetails::~TGroupDetails()
{
    DB->beforePost = nullptr;
    DB->beforeEdit = nullptr;
    DB->close();
}

void TGroupDetails::keyPressEvent(QKeyEvent *event)
{
    // Escape with typed changes is refused before it gets here (keepOpenWhileUnsaved).
    if (!cancelOnEscape(this, *DB, event))
        QDialog::keyPressEvent(event);
}

// The same query runs in both cases. For group 0 it gives the dataset its columns so that a row
// can be appended; for another id it loads the stored row, and parentId and features are then not
// used.
void TGroupDetails::Open(int groupId, int parentId, int features)
{
    fillDepartmentList(cbDept);
    cbDept->set_DataSource(DS);
    cbDept->set_DataField(QStringLiteral("Dept_ID"));
    SetTable(
        *DB, Provider,
        QStringLiteral("select User_id, Parent_id, User_name, Dept_ID, Emp_Id, Features, Folder_perm, Doc_perm, Treat_perm, "
                       "wFeatures from [secUsers] "),
        QStringLiteral("User_ID=%1").arg(groupId), true);
    // Without an open dataset there is nothing to fill in. The values are still remembered, so the
    // empty dialog does not count as changed.
    if (!DB->active()) {
        m_opened.remember();
        return;
    }
    if (groupId == 0) {
        // The number is reserved before the append, so a failure raises while no half-filled row
        // exists yet.
        const int id = Get_Next_ID_S(QStringLiteral("secUsers"), QStringLiteral("User_ID"));
        if (id <= 0)
            RaiseError(BiMsg(QStringLiteral("تعذر حجز رقم للمجموعة"),
                             QStringLiteral("No number could be reserved for the group")));
        DB->append();
        DB->fieldByName(u"User_id")->setValue(id);
        DB->fieldByName(u"Emp_Id")->setValue(0);
        DB->fieldByName(u"Dept_ID")->setValue(0);
        DB->fieldByName(u"wFeatures")->setValue(QStringLiteral("1"));
        // 0 makes a top-level group; any other value is the id of the group it will sit under.
        DB->fieldByName(u"Parent_id")->setValue(parentId);
        // A new group holds nothing until its creator ticks it: an office that only types a name
        // and presses OK must not have made administrators.
        DB->fieldByName(u"Features")->setValue(features);
        for (const char16_t *mask : {u"Folder_perm", u"Doc_perm", u"Treat_perm"})
            DB->fieldByName(mask)->setValue(0);
        edtName->setFocus();
    }
    // An id without a row leaves the dataset empty, and its fields must not be read; the boxes
    // then show 0. A row being inserted counts as present even if the dataset still reports itself
    // empty.
    const bool none = DB->isEmpty() && DB->state() != DataSetState::Insert;
    const auto value = [&](const char16_t *column) { return none ? 0 : DB->fieldByName(column)->asInteger(); };
    Rights->setFeatures(value(u"Features"));
    WorkRights->setMasks(value(u"Folder_perm"), value(u"Doc_perm"), value(u"Treat_perm"));
    // Comes after the defaults and the rights boxes are set, so that these do not count as typed
    // changes.
    m_opened.remember();
}

void TGroupDetails::pickDepartment()
{
    pickAccountDepartment(*DB);
}

void TGroupDetails::beforePost()
{
    const QString name = DB->fieldByName(u"User_name")->asString();
    if (!accountNameValid(name))
        RaiseError(BiMsg(QStringLiteral("اسم المجموعة غير صحيح"), QStringLiteral("Invalid group name")), edtName);
    // The id goes along with the name because an edited group already owns its stored name.
    if (!UserSec->IsUserNameValid(DB->fieldByName(u"User_id")->asInteger(), name))
        RaiseError(BiMsg(QStringLiteral("اسم المجموعة موجود مسبقا"), QStringLiteral("Group name already Exist")),
                   edtName);
}

bool TGroupDetails::Save()
{
    if (!DB->active())
        return false;
    // Read before the post, which takes the dataset out of the Insert state; both the right to ask
    // for and the work after the post depend on it.
    const bool isNew = DB->state() == DataSetState::Insert;
    // "Add/edit group" makes a group; changing one needs the right to edit permissions.
    if (isNew)
        requireAdminRight(AdminRight::CanAddGroup);
    else
        requireEditPerm();
    // The rights boxes are not bound to the dataset, so ticking them does not start an edit.
    // Without this call a change of rights alone would have no row in edit to go into.
    if (DB->state() == DataSetState::Browse)
        DB->edit();
    // This mark is how the security tree tells a sub-group from a user: with Parent_id 7 and "1"
    // here the row is a group, with Parent_id 7 and no mark a user.
    DB->fieldByName(u"wFeatures")->setValue(QStringLiteral("1"));
    if (!postAccountRow(*DB, *Rights, *WorkRights))
        return false;
    const int id = DB->fieldByName(u"User_id")->asInteger();
    // A group just created has no members yet, so the passing on below is for edited groups only.
    if (isNew) {
        // A new group gets every screen listed, closed.
        if (!storeClosedScreens(id, DB->fieldByName(u"User_name")->asString(), Rights->features()))
            return false;
        return true;
    }
    // Rights are passed on from a top-level group only; for a sub-group the && skips the call.
    if (DB->fieldByName(u"Parent_id")->asInteger() == 0 && !UserSec->OverrideChildrenPremissions(id, 0)) {
        ShowError(UserSec->ErrorMessage());
        return false;
    }
    // The department goes to direct members only, matched by Parent_id, and a null is written as
    // 0. Group 12 without a department gives Dept_ID = 0 for the rows with Parent_id=12.
    const Field *dept = DB->fieldByName(u"Dept_ID");
    return Exec_S(QStringLiteral("Update secUsers set Dept_ID = %1  where Parent_id=%2")
                      .arg(dept->isNull() ? QStringLiteral("0") : dept->asCurrency().toString())
                      .arg(id));
}

// An error raised by Open reaches the caller before the dialog is shown. Callers re-read their
// tree only on true.
bool ShowGroupDetails(int pGroup_ID, int pParent_Id, int pFeatures)
{
    if (!CanUserDoOperation(ScreenKey, QStringLiteral("Open")))
        return false;
    TGroupDetails f;
    f.Open(pGroup_ID, pParent_Id, pFeatures);
    return execModal(&f, QDialog::Rejected, QStringLiteral("Group details: cancelled (no display)"))
           == QDialog::Accepted;
}
