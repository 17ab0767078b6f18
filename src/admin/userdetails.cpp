// The user account editor.
#include "admin/userdetails.h"

#include "admin/accountparts.h"
#include "core/rightnames.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "core/scrambler.h"
#include "core/userstring.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/ticktable.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/modal.h"
#include "ui/tx11buttons.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Lets one user account be created or changed, with its screen rights, in a modal dialog.
// ShowUserDetails checks the caller's right and runs the dialog, and Open loads the account row
// into DB and the rights into the boxes and the grid. The bound controls edit the row through DS,
// while the password, the rights boxes and the screen grid are held outside it until a save. Save
// posts the row, which beforePost checks on the way, and then sends the rights as strings through
// UserSec. The flag m_filling marks changes the code itself makes to the grid, and m_opened holds
// the values that typed changes are measured against, so Open must record them last.
const QString ScreenKey = QStringLiteral("User_Details");
const QString Provider = QStringLiteral("SecUser1");

// Ids 1 to 3 have their own case and any other id gives the text for a name already in use;
// beforePost passes 4 for that one.
QString userMsg(int id)
{
    switch (id) {
    case 1: return BiMsg(QStringLiteral("يوجد اختلاف فى كلمة السر"), QStringLiteral("Password not the same"));
    case 2: return BiMsg(QStringLiteral("لا يوجد كلمة سر"), QStringLiteral("Password is empty"));
    case 3: return BiMsg(QStringLiteral("اسم المستخدم غير صحيح"), QStringLiteral("Invalid user name"));
    default: return BiMsg(QStringLiteral("اسم المستخدم موجود مسبقا"), QStringLiteral("User name already exist"));
    }
}

// A text that travels inside the user string, where "|" separates the fields.
QString fieldText(const QString &s)
{
    // "Sales|North" becomes "Sales North". Without this a bar typed into a name would be read as
    // the end of the field and shift all that follow it. The change is made on a copy, so the row
    // in DB keeps the text as typed.
    return QString(s).replace(u'|', u' ');
}

} // namespace

// Builds the controls, then connects them. DB and DS come first because the bound edits take DS as
// they are made. Nothing is loaded here: Open must run before the dialog is shown.
TUserDetails::TUserDetails(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UserDetails"));
    auto *layout = dialogFrame(this, QStringLiteral("بيانات مستخدم"), QStringLiteral("User  details"), FrameMargins::Narrow);
    DB = new DataSet(this);
    DS = new DataSource(DB, this);

    auto *top = new QHBoxLayout;
    auto *form = new QFormLayout;
    const auto edit = [this](const char *name, const char *field) {
        auto *e = new Tx11dbEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setDataSource(DS);
        e->setDataField(QLatin1String(field));
        return e;
    };
    edtName = edit("edtName", "User_name");
    // The two password boxes are plain edits, not bound ones, so a half-typed password never gets
    // into the row. beforePost copies it there once both boxes agree.
    edtPass = new QLineEdit(this);
    edtPass->setObjectName(QStringLiteral("edtPass"));
    edtPass->setEchoMode(QLineEdit::Password);
    edtConfirm = new QLineEdit(this);
    edtConfirm->setObjectName(QStringLiteral("edtConfirm"));
    edtConfirm->setEchoMode(QLineEdit::Password);
    edtPhone = edit("edtPhone", "Phone");
    edtEmail = edit("edtEmail", "Email");
    lblGroup = new QLabel(this);
    lblGroup->setObjectName(QStringLiteral("lblGroup"));
    form->addRow(new QLabel(BiStr(QStringLiteral("اسم المستخدم"), QStringLiteral("User name")), this), edtName);
    form->addRow(new QLabel(BiStr(QStringLiteral("كلمة السر"), QStringLiteral("Password")), this), edtPass);
    form->addRow(new QLabel(BiStr(QStringLiteral("تأكيد كلمة السر"), QStringLiteral("Confirm password")), this),
                 edtConfirm);
    form->addRow(new QLabel(BiStr(QStringLiteral("الهاتف"), QStringLiteral("Phone")), this), edtPhone);
    form->addRow(new QLabel(BiStr(QStringLiteral("البريد الالكتروني"), QStringLiteral("E-mail")), this), edtEmail);
    form->addRow(new QLabel(BiStr(QStringLiteral("المجموعة"), QStringLiteral("Group")), this), lblGroup);
    auto *expiry = new QHBoxLayout;
    chkExpires = new QCheckBox(BiStr(QStringLiteral("ينتهي في :"), QStringLiteral("Expires at :")), this);
    chkExpires->setObjectName(QStringLiteral("chkExpires"));
    btnExpireDate = new QPushButton(QStringLiteral("..."), this);
    btnExpireDate->setObjectName(QStringLiteral("btnExpireDate"));
    btnExpireDate->setFixedWidth(32);
    lblExpireDate = new QLabel(this);
    expiry->addWidget(chkExpires);
    expiry->addWidget(lblExpireDate, 1);
    expiry->addWidget(btnExpireDate);
    form->addRow(expiry);
    // This call supplies cbDept and btnDept, which the connections further down use, so it has to
    // stay ahead of them.
    addDepartmentRow(this, form, cbDept, btnDept);
    cbEmp = new Tx60DBFixedLookupCombo(this);
    cbEmp->setObjectName(QStringLiteral("cbEmp"));
    form->addRow(new QLabel(BiStr(QStringLiteral("الموظف"), QStringLiteral("Employee")), this), cbEmp);
    // The account and its rights on the left, the screens beside them over the whole height,
    // so that the long list of screens shows many rows at once.
    auto *account = new QVBoxLayout;
    account->addLayout(form);
    Rights = new TAdminRightsBox(this);
    account->addWidget(Rights);
    WorkRights = new TWorkRightsBox(this);
    account->addWidget(WorkRights);
    account->addStretch(1);
    top->addLayout(account);
    auto *screens = new QVBoxLayout;
    top->addLayout(screens, 1);
    layout->addLayout(top, 1);

    auto *allRow = new QHBoxLayout;
    // Makes one "all" box for a grid column. The column number is captured by value because the
    // handler runs long after this constructor has returned.
    const auto allBox = [this, allRow](const char *name, const char *a, const char *e, int column) {
        auto *c = new QCheckBox(BiStr(QString::fromUtf8(a), QString::fromUtf8(e)), this);
        c->setObjectName(QLatin1String(name));
        allRow->addWidget(c);
        // The signal is clicked and not toggled: setChecked in the handler does not emit clicked,
        // so putting the tick back cannot start the handler again.
        connect(c, &QCheckBox::clicked, this, [this, c, column](bool on) {
            HandleErrors([&] {
                if (!secUser.secUser.CanEditPerm) {
                    // The tick is put back before requireEditPerm, as nothing after an exception
                    // would run. The handler also counts on that exception to keep setColumn from
                    // being reached.
                    c->setChecked(!on);
                    requireEditPerm();
                }
                setColumn(column, on);
            });
        });
        return c;
    };
    // The numbers 1 to 4 are the grid's tick columns; column 0 holds the screen's name.
    OperateAll = allBox("OperateAll", "تشغيل الكل", "Operate All", 1);
    AddAll = allBox("AddAll", "أضافة الكل", "Add All", 2);
    EditAll = allBox("EditAll", "تعديل الكل", "Edit All", 3);
    DeleteAll = allBox("DeleteAll", "حذف الكل", "Delete All", 4);
    allRow->addStretch(1);
    screens->addLayout(allRow);

    // Assistive technology reads each tick and ticks it by its Toggle action.
    ScreenGrid = new TickTable(0, 5, this);
    ScreenGrid->setObjectName(QStringLiteral("ScreenGrid"));
    ScreenGrid->setHorizontalHeaderLabels({BiStr(QStringLiteral("الشاشة"), QStringLiteral("Screen")),
                                           BiStr(QStringLiteral("تشغيل"), QStringLiteral("Operate")),
                                           BiStr(QStringLiteral("اضافة"), QStringLiteral("Add")),
                                           BiStr(QStringLiteral("تعديل"), QStringLiteral("Edit")),
                                           BiStr(QStringLiteral("حذف"), QStringLiteral("Delete"))});
    ScreenGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 5; ++c)
        ScreenGrid->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    ScreenGrid->verticalHeader()->hide();
    ScreenGrid->verticalHeader()->setDefaultSectionSize(ScreenGrid->fontMetrics().height() + 8);
    ScreenGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ScreenGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ScreenGrid->setMinimumWidth(460);
    screens->addWidget(ScreenGrid, 1);

    auto *buttons = new QHBoxLayout;
    btnSave = new Tx11BitBtn(QStringLiteral("حفظ"), QStringLiteral("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new Tx11BitBtn(QStringLiteral("الغاء"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *b : {btnSave, btnOk, btnCancel})
        b->setAutoDefault(false);
    // Enter presses OK. With auto-default off, Save and Cancel do not take Enter over when they
    // have the focus.
    btnOk->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // The checks hang on the dataset's own post, so they run for any post of DB and not only for
    // one started by Save.
    DB->beforePost = [this](DataSet &) { beforePost(); };
    connect(DS, &DataSource::stateChanged, this, [this] { updateButtons(); });
    // For a user who may edit permissions there is nothing to do, since the grid itself stores the
    // ticks until screenRights reads them. For others the tick is undone: a cell just ticked
    // arrives here as Checked and is set back to Unchecked.
    connect(ScreenGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        HandleErrors([&] {
            if (m_filling || secUser.secUser.CanEditPerm)
                return;
            // setCheckState signals itemChanged again while this handler is still running. The
            // flag makes that inner call return at once; without it the two would flip the tick
            // back and forth without end.
            m_filling = true;
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            m_filling = false;
            requireEditPerm();
        });
    });
    // Save and OK share this action: both save and close. When Save returns false or raises,
    // accept is not reached and the dialog stays open with what was typed.
    const auto save = [this] {
        HandleErrors([this] {
            if (Save())
                accept();
        });
    };
    connect(btnSave, &QPushButton::clicked, this, save);
    connect(btnOk, &QPushButton::clicked, this, save);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        HandleErrors([this] { DB->cancel(); });
        // This stands outside HandleErrors, so an error while cancelling the row, once handled,
        // does not keep the dialog open.
        reject();
    });
    connect(chkExpires, &QCheckBox::clicked, this, [this](bool on) {
        HandleErrors([&] {
            // A value can be set only while the row is being edited. A new account is already in
            // the insert state and must stay there, so edit is called from Browse alone.
            if (DB->state() == DataSetState::Browse)
                DB->edit();
            DB->fieldByName(u"Expires")->setValue(on ? 1 : 0);
            // Refreshes the label and the date button. It sets the tick as well, but through
            // setChecked, which does not emit clicked, so this handler is not entered again.
            showExpiry();
        });
    });
    connect(btnExpireDate, &QPushButton::clicked, this, [this] { HandleErrors([this] { pickExpiryDate(); }); });
    connect(btnDept, &QPushButton::clicked, this, [this] { HandleErrors([this] { pickDepartment(); }); });
    // Another department brings another list of employees. With department 12 the condition is
    // "Dept_ID=12"; with none chosen it is "Dept_ID=0", because "Dept_ID=" with nothing after it
    // would not be valid SQL.
    connect(cbDept, &LookupComboBase::changed, this, [this] {
        HandleErrors([this] {
            fillEmployees(QStringLiteral("Dept_ID=")
                          + (cbDept->GetData().isEmpty() ? QStringLiteral("0") : cbDept->GetData()));
        });
    });
    m_opened.setParts({this});
    // The test is called when the window is about to close, so it compares against whatever
    // m_opened remembered last, not against the state at this point.
    keepOpenWhileUnsaved(this, [this] { return m_opened.changed(); });
    resize(1080, 700);
}

TUserDetails::~TUserDetails()
{
    // The data set and its source outlive this body (they are children): their last state
    // changes must not reach the buttons of a window that is gone.
    disconnect(DS, nullptr, this, nullptr);
    DB->beforePost = nullptr;
    DB->close();
}

// cancelOnEscape sees each key first, and QDialog gets only the ones it did not take.
void TUserDetails::keyPressEvent(QKeyEvent *event)
{
    // Escape with typed changes is refused before it gets here (keepOpenWhileUnsaved).
    if (!cancelOnEscape(this, *DB, event))
        QDialog::keyPressEvent(event);
}

// Fills the employee list from one of two places. With Emp_Table_Id at 0 or below it reads the
// Employees table, limited by criteria, with a name for each language. Otherwise it reads the
// table and fields named in the setup data: there criteria is not used, the whole table is listed
// and one name field serves both languages.
void TUserDetails::fillEmployees(const QString &criteria)
{
    const TSetupDataRec o = SetupData();
    // The box is unbound while its list is replaced and bound to Emp_Id again afterwards, so that
    // it meets the row's value with the new list in place.
    cbEmp->set_DataSource(nullptr);
    if (o.Emp_Table_Id <= 0)
        FillListData(cbEmp, QStringLiteral("select * from [Employees] where ") + criteria, QStringLiteral("Emp_id"),
                     QStringLiteral("Name_a"), QStringLiteral("Name_e"), true, true);
    else
        FillListData(cbEmp,
                     QStringLiteral("select ") + o.Emp_Field_Key + u',' + o.Emp_Field_Name + QStringLiteral(" from  ")
                         + o.Emp_Table,
                     o.Emp_Field_Key, o.Emp_Field_Name, o.Emp_Field_Name, true, true);
    cbEmp->set_DataSource(DS);
    cbEmp->set_DataField(QStringLiteral("Emp_Id"));
}

// Loads the dialog for one account. User 0 takes the branch that appends a row with defaults, any
// other number the one that shows the stored rights. The group is read in both cases, for its name
// and for the screen rights a new account starts with.
void TUserDetails::Open(int userId, int groupId, int deptId, int empId, int features)
{
    m_groupId = groupId;
    // The department list is filled before the box is bound, so the row's Dept_ID has entries to
    // be matched with.
    fillDepartmentList(cbDept);
    cbDept->set_DataSource(DS);
    cbDept->set_DataField(QStringLiteral("Dept_ID"));
    // For user 0 the same select is used, because append and the field assignments below need the
    // dataset open with these columns.
    SetTable(*DB, Provider,
             QStringLiteral("select User_id, Parent_id, User_name, User_pass, Emp_Id, Dept_ID, Features, Folder_perm, "
                            "Doc_perm, Treat_perm, Expires, Expire_date, Expired, Phone, Email, wFeatures from [secUsers] "),
             QStringLiteral("User_ID=%1").arg(userId), true);
    // With no open dataset there are no fields to read, so the rest is skipped. The state is still
    // remembered, so that the empty dialog does not count as having unsaved changes.
    if (!DB->active()) {
        m_opened.remember();
        return;
    }
    // At first the list is limited to the employee given by the caller, for example "Emp_ID=57".
    // The wider list of a department comes only when the department is changed.
    fillEmployees(QStringLiteral("Emp_ID=%1").arg(empId));
    // The employee carries his login to the account: the server takes the link only from a
    // holder of "Edit permissions".
    const bool linksEmployees = secUser.secUser.CanEditPerm;
    cbEmp->setEnabled(linksEmployees);
    cbEmp->setToolTip(linksEmployees ? QString()
                                     : BiStr(QStringLiteral("لا يربط الحساب بموظف إلا من يملك صلاحية تعديل الصلاحيات."),
                                             QStringLiteral("Only a user with \"Edit permissions\" links an account to an employee.")));

    QString userString, screens;
    UserSec->GetUserInfo(groupId, userString, screens);
    TzSecUserInfo group;
    getUserMainStringToRec(userString, group);
    m_groupName = group.User_name;
    lblGroup->setText(m_groupName);
    // These are the group's screen rights. They stay in use for a new account and are replaced
    // below by the account's own when there is one.
    QList<TzSecUsersFormPreviliges> rights = screenRightsFromString(screens);
    if (userId != 0) {
        UserSec->GetUserInfo(userId, userString, screens);
        rights = screenRightsFromString(screens);
        // Reads 0 for every mask when the select found no row, instead of asking for a field of a
        // record that is not there.
        const auto value = [this](const char16_t *column) {
            return DB->isEmpty() ? 0 : DB->fieldByName(column)->asInteger();
        };
        Rights->setFeatures(value(u"Features"));
        WorkRights->setMasks(value(u"Folder_perm"), value(u"Doc_perm"), value(u"Treat_perm"));
        // Taken from the box and not from the fields, so that Save compares values read in the
        // same way. For a new account the list stays empty, which tells Save to make no offer
        // about folders.
        m_storedMasks = {WorkRights->folderMask(), WorkRights->docMask(), WorkRights->treatMask()};
    } else {
        // The number is reserved before the row is appended, so a failure leaves no half-filled
        // new row behind.
        const int id = Get_Next_ID_S(QStringLiteral("secUsers"), QStringLiteral("User_ID"));
        if (id <= 0)
            RaiseError(BiMsg(QStringLiteral("تعذر حجز رقم للمستخدم"),
                             QStringLiteral("No number could be reserved for the user")));
        // append puts DB in the insert state. beforePost relies on that state to demand a
        // password, and Save to choose which right to ask for.
        DB->append();
        DB->fieldByName(u"User_id")->setValue(id);
        DB->fieldByName(u"Parent_id")->setValue(groupId);
        DB->fieldByName(u"Dept_ID")->setValue(deptId);
        DB->fieldByName(u"Emp_Id")->setValue(0);
        DB->fieldByName(u"Features")->setValue(features);
        // The default masks come from the group as stored, never from the table's all-rights
        // default.
        for (const char16_t *mask : {u"Folder_perm", u"Doc_perm", u"Treat_perm"}) {
            const QVariant v = DLookup_S(QStringLiteral("secUsers"), QString::fromUtf16(mask),
                                         QStringLiteral("User_id=%1").arg(groupId));
            // A group mask of 5 is copied as 5. A missing group or a null mask gives 0, which sets
            // no bit.
            DB->fieldByName(mask)->setValue(v.isValid() && !v.isNull() ? v.toInt() : 0);
        }
        DB->fieldByName(u"Expires")->setValue(0);
        DB->fieldByName(u"wFeatures")->setValue(QString());
        // The box does not read the row by itself, so it is given the same features value as the
        // field above.
        Rights->setFeatures(features);
        WorkRights->setMasks(DB->fieldByName(u"Folder_perm")->asInteger(), DB->fieldByName(u"Doc_perm")->asInteger(),
                             DB->fieldByName(u"Treat_perm")->asInteger());
        edtName->setFocus();
    }
    fillScreenGrid(rights);
    showExpiry();
    updateButtons();
    // Has to be last: filling the controls changes them, and anything set after this call would
    // count as typed by the user.
    m_opened.remember();
}

void TUserDetails::fillScreenGrid(const QList<TzSecUsersFormPreviliges> &given)
{
    // Every registered screen is listed: one the account's list leaves out is closed.
    const QList<TzSecUsersFormPreviliges> rights = completeScreenRights(given);
    // Putting items in the grid signals itemChanged. Without the flag the handler would undo the
    // ticks for a user who may not edit permissions and raise the refusal while the dialog is
    // loading.
    m_filling = true;
    ScreenGrid->setRowCount(int(rights.size()));
    for (int r = 0; r < rights.size(); ++r) {
        const TzSecUsersFormPreviliges &s = rights[r];
        // A screen with no name in the current language is listed by its key, so that no row is
        // blank.
        auto *name = new QTableWidgetItem(
            BiStr(s.ScreenNameA, s.ScreenNameE).isEmpty() ? s.ScreenKey : BiStr(s.ScreenNameA, s.ScreenNameE));
        // The key travels with the item because screenRights needs it back, and the text shown may
        // be a name in either language.
        name->setData(Qt::UserRole, s.ScreenKey);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        ScreenGrid->setItem(r, 0, name);
        // The order here is the order of the columns: flags[0] goes to column 1 and flags[3] to
        // column 4. screenRights reads them back in the same order, so the two must be changed
        // together.
        const bool flags[] = {s.CanOperate, s.CanAdd, s.CanEdit, s.CanDel};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(flags[c] ? Qt::Checked : Qt::Unchecked);
            ScreenGrid->setItem(r, c + 1, item);
        }
    }
    m_filling = false;
}

// Turns the grid back into a list, one entry for each row, with the key and the four ticks. It
// depends on fillScreenGrid having put an item in every cell, since item() gives null for an empty
// one.
QList<TzSecUsersFormPreviliges> TUserDetails::screenRights() const
{
    QList<TzSecUsersFormPreviliges> rights;
    for (int r = 0; r < ScreenGrid->rowCount(); ++r) {
        TzSecUsersFormPreviliges s;
        s.ScreenKey = ScreenGrid->item(r, 0)->data(Qt::UserRole).toString();
        s.CanOperate = ScreenGrid->item(r, 1)->checkState() == Qt::Checked;
        s.CanAdd = ScreenGrid->item(r, 2)->checkState() == Qt::Checked;
        s.CanEdit = ScreenGrid->item(r, 3)->checkState() == Qt::Checked;
        s.CanDel = ScreenGrid->item(r, 4)->checkState() == Qt::Checked;
        rights.append(s);
    }
    return rights;
}

// The column must be 1 to 4, as 0 would put a tick on the screen's name. The right to edit
// permissions is not checked here; the "all" boxes do that before they call.
void TUserDetails::setColumn(int column, bool on)
{
    // Keeps the itemChanged handler out while the whole column is being changed.
    m_filling = true;
    for (int r = 0; r < ScreenGrid->rowCount(); ++r)
        ScreenGrid->item(r, column)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
}

// Brings the tick, the date button and the label in line with the row. With today 20240310 and an
// expiry date of 20240309 the label reads "Expired" with the date in brackets; with 20240310 it
// shows only the date, because the last day still counts as valid.
void TUserDetails::showExpiry()
{
    // A null Expires counts as not ticked, and so does a dataset that is not open.
    const bool expires = DB->active() && !DB->fieldByName(u"Expires")->isNull()
                         && DB->fieldByName(u"Expires")->asInteger() != 0;
    chkExpires->setChecked(expires);
    btnExpireDate->setEnabled(expires);
    const QDate d = DB->active() ? intToQDate(DB->fieldByName(u"Expire_date")->asInteger()) : QDate();
    QString text = expires && d.isValid() ? displayDate(d) : QString();
    // As the server decides it: Expired set, or an expiry date before today. A box just ticked
    // has no date yet: nothing has expired until one is chosen.
    const bool expired = DB->active()
                         && (DB->fieldByName(u"Expired")->asInteger() != 0
                             || (expires && d.isValid() && DB->fieldByName(u"Expire_date")->asInteger() < todayInt()));
    // When Expired is set but the box is not ticked, text is still empty, and the word stands
    // alone without brackets.
    if (expired)
        text = BiStr(QStringLiteral("منتهي الصلاحية"), QStringLiteral("Expired"))
               + (text.isEmpty() ? QString() : QStringLiteral(" (") + text + u')');
    lblExpireDate->setText(text);
}

void TUserDetails::pickExpiryDate()
{
    // Zero means no date to start from. When the picker is cancelled, the row is not even put in
    // the edit state.
    int d = 0;
    if (!Select_Date(d, false))
        return;
    if (DB->state() == DataSetState::Browse)
        DB->edit();
    DB->fieldByName(u"Expire_date")->setValue(d);
    showExpiry();
}

void TUserDetails::pickDepartment()
{
    const Currency dept = pickAccountDepartment(*DB);
    // A zero value stands for no department chosen, so the list of employees is left as it was.
    if (dept == Currency())
        return;
    fillEmployees(QStringLiteral("Dept_ID=") + dept.toString());
}

// Only Save follows the row's state. OK stays enabled, because ticks in the screen grid do not
// touch DB and must be savable without an edit of the row.
void TUserDetails::updateButtons()
{
    btnSave->setEnabled(DB->state() == DataSetState::Edit || DB->state() == DataSetState::Insert);
}

// Runs as the row is posted. Each failed check raises an error that stops the post and names the
// control concerned. The checks that need only the typed text come before the one that asks
// UserSec about the name.
void TUserDetails::beforePost()
{
    const QString name = DB->fieldByName(u"User_name")->asString();
    if (!accountNameValid(name))
        RaiseError(userMsg(3), edtName);
    const QString password = edtPass->text();
    // Only a new account must have a password. On an existing one an empty box means that the
    // stored password is to stay.
    if (password.isEmpty() && DB->state() == DataSetState::Insert)
        RaiseError(userMsg(2), edtPass);
    // This also catches a single filled box: "abc" with an empty confirmation is refused, while
    // two empty boxes are equal and pass.
    if (password != edtConfirm->text())
        RaiseError(userMsg(1), edtConfirm);
    if (!UserSec->IsUserNameValid(DB->fieldByName(u"User_id")->asInteger(), name))
        RaiseError(userMsg(4), edtName);
    // Ticked without a date, the account would expire at once (the server takes a missing date
    // for one long past).
    const Field *expires = DB->fieldByName(u"Expires");
    if (!expires->isNull() && expires->asInteger() != 0 && !intToQDate(DB->fieldByName(u"Expire_date")->asInteger()).isValid())
        RaiseError(BiMsg(QStringLiteral("اختر تاريخ انتهاء الحساب بالزر «...»، أو ألغِ علامة «ينتهي في»."),
                         QStringLiteral("Choose the date the account expires with the \"...\" button, or untick \"Expires at\".")),
                   btnExpireDate);
    // Only a typed password travels (scrambled; the server hashes it and keeps no copy).
    if (!password.isEmpty())
        DB->fieldByName(u"User_pass")->setValue(EncryptStr(password));
}

// Saves in two steps: first the account row with the rights boxes, through postAccountRow, then
// the account's details and screen rights as strings, through UpdateAccountInfo. The right is
// asked for first, and which one depends on DB still being in the insert state, so nothing may
// post the row before that.
bool TUserDetails::Save()
{
    // "Add/edit user" makes a user; changing one needs the right to edit permissions.
    if (DB->state() == DataSetState::Insert)
        requireAdminRight(AdminRight::CanAddUser);
    else
        requireEditPerm();
    // An empty dataset is accepted only while a new row is being inserted. In other states there
    // is no account to save.
    if (!DB->active() || (DB->isEmpty() && DB->state() != DataSetState::Insert))
        return false;
    if (!postAccountRow(*DB, *Rights, *WorkRights))
        return false;
    // Cleared once the row is posted, so that another Save from the same dialog finds the boxes
    // empty and does not send the password again.
    edtPass->clear();
    edtConfirm->clear();

    // Built from the posted row, not from the arguments of Open, so the string carries the values
    // just saved. Null numbers become zero, and the names lose any bar that would split them.
    TzSecUserInfo rec;
    rec.User_id = DB->fieldByName(u"User_id")->asInteger();
    rec.User_name = fieldText(DB->fieldByName(u"User_name")->asString());
    rec.Parent_ID = m_groupId;
    rec.Group_Name = fieldText(m_groupName);
    rec.Dept_ID = DB->fieldByName(u"Dept_ID")->isNull() ? Currency() : DB->fieldByName(u"Dept_ID")->asCurrency();
    rec.Dept_Name = fieldText(cbDept->currentText());
    rec.Emp_Id = DB->fieldByName(u"Emp_Id")->isNull() ? Currency() : DB->fieldByName(u"Emp_Id")->asCurrency();
    rec.Emp_Name = fieldText(cbEmp->currentText());
    GetUserPremRecValues(Rights->features(), rec);
    QString userString, screens;
    RecToString(rec, screenRights(), userString, screens);
    // The row is already posted when this fails. Returning false keeps the dialog open with the
    // reason shown.
    if (!UserSec->UpdateAccountInfo(rec.User_id, userString, screens)) {
        ShowError(UserSec->ErrorMessage());
        return false;
    }
    const QList<int> masks {WorkRights->folderMask(), WorkRights->docMask(), WorkRights->treatMask()};
    // An example: stored masks 3, 1, 0 and now 3, 5, 0 lead to the offer. The new masks are
    // remembered before it is made, so a later save without further changes does not ask again.
    if (!m_storedMasks.isEmpty() && masks != m_storedMasks) {
        m_storedMasks = masks;
        offerPageRightsInFolders(rec.User_id, rec.User_name);
    }
    return true;
}

// The dialog is loaded before it is run, so an error in Open leaves this function before any
// window appears. A run without a display counts as cancelled.
bool ShowUserDetails(int pUSer_ID, int Group_Id, int Dept_ID, int Emp_Id, int sFeatures)
{
    if (!CanUserDoOperation(ScreenKey, QStringLiteral("Open")))
        return false;
    TUserDetails f;
    f.Open(pUSer_ID, Group_Id, Dept_ID, Emp_Id, sFeatures);
    return execModal(&f, QDialog::Rejected, QStringLiteral("User details: cancelled (no display)"))
           == QDialog::Accepted;
}
