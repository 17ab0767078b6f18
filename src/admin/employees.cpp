// The employee register and the one-line prompt.
#include "admin/employees.h"

#include "admin/deptree.h"
#include "client/classfields.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "client/screenwindow.h"
#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/formroutines.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Runs the employee register: a department tree on the left, that department's employees in a
// grid, and the bound edit boxes with the class's custom fields on the right. Moving in the tree
// scrolls DBDept, which reloads DBEmp; scrolling DBEmp rebuilds the custom-field controls in
// ScrollBox1. Rules on rights, defaults and valid values sit in the DBEmp hooks, so the buttons
// only start dataset operations. m_loading silences the scroll hooks while tables are being
// filled. EmpList opens the one window and must run FxBeforeOpen on a new one. A small modal
// prompt serves the Jump and Find commands.
const QString ScreenKey = QStringLiteral("Emp_List");
const QString WindowName = QStringLiteral("EmpList");
const QString DeptProvider = QStringLiteral("Emp_ListFirms");
// Passed to SetTable when the list is loaded and to AfterPost_ after a post or delete; these calls
// must keep using the same name.
const QString EmpProvider = QStringLiteral("Emp_List");

// Ties an operation to this screen's key. Callers carry on straight after the call, so they rely
// on a missing right being raised as an error and not returned.
void requireRight(const QString &operation)
{
    requireScreenOperation(ScreenKey, operation);
}

QPushButton *toolButton(QWidget *parent, const char *name, const QString &a, const QString &e, const QKeySequence &key)
{
    return addCommandButton(parent, QLatin1String(name), a, e, key);
}

// Reads a null field as 0, which the rest of the window takes as "no department" or "no employee".
Currency currencyOf(const DataSet &ds, const char16_t *name)
{
    Field *f = ds.fieldByName(name);
    return f->isNull() ? Currency() : f->asCurrency();
}

// A whole number above 0 typed by the user, or 0.
qint64 employeeNumber(const QString &text)
{
    // " 120 " gives 120; "12a", "-5", an empty text and a number too large for 64 bits all give 0,
    // so callers need to test one value only.
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok && n > 0 ? n : 0;
}

} // namespace

TEmpList::TEmpList(QWidget *parent) : QWidget(parent)
{
    setObjectName(WindowName);
    // Closing deletes the window, which clears the QPointer in EmpList; the next opening then
    // builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Escape closes the window unless a row is being edited or inserted.
    closeOnEscape(this, [this] {
        if (DBEmp->state() != DataSetState::Edit && DBEmp->state() != DataSetState::Insert)
            closeHostWindow(this);
    });
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("قوائم الموظفين"));
    Fx->SetCapE(QStringLiteral("Employees List"));
    // A sub-window's placement, and no close over unsaved edits.
    Fx->SetOptions(FoSavePosition | FoSaveSize | FoCheckModified);
    TxBiStrings &m = Fx->BiStrings();
    // The numbers are the keys GetBiMsg is called with, so a changed number must be changed at its
    // caller too. 10 and 12 are the title and prompt of Jump, 11 and 13 those of Find.
    m.Add(10, QStringLiteral("تحديد"), QStringLiteral("Jump"));
    m.Add(11, QStringLiteral("بحث"), QStringLiteral("Find"));
    m.Add(12, QStringLiteral("رقم الموظف"), QStringLiteral("Employee no."));
    m.Add(13, QStringLiteral("اسم الموظف"), QStringLiteral("Employee name"));
    m.Add(100, QStringLiteral("لاتوجد بيانات للفروع والإدارات. من فضلك قم بإعداد شجرة الفروع والإدارات أولاً."),
          QStringLiteral("No records for departments. Please define departments first."));
    m.Add(101, QStringLiteral("اسم الموظف غير صحيح."), QStringLiteral("Incorrect employee name."));
    m.Add(104, QStringLiteral("رقم الموظف غير موجود."), QStringLiteral("Employee number doesn't exist."));
    m.Add(105, QStringLiteral("اسم الموظف غير موجود."), QStringLiteral("Employee name doesn't exist."));
    m.Add(107, QStringLiteral("لا يمكن تكرار رقم البطاقة"), QStringLiteral("Duplicate Badge id not allowed"));
    m.Add(111, QStringLiteral("رقم الموظف غير صحيح"), QStringLiteral("Incorrect employee no."));
    m.Add(112, QStringLiteral("سيتم حذف هذا الموظف"), QStringLiteral("Employee will be deleted"));

    DBDept = new DataSet(this);
    // Departments are only navigated here, never edited.
    DBDept->setReadOnly(true);
    DSDept = new DataSource(DBDept, this);
    DBEmp = new DataSet(this);
    DSEmp = new DataSource(DBEmp, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *title = new Tx11Panel(QStringLiteral("قوائم الموظفين"), QStringLiteral("Employees List"), this);
    title->setObjectName(QStringLiteral("FormCap"));
    title->setFixedHeight(28);
    layout->addWidget(title);
    auto *tools = new QHBoxLayout;
    btnAdd = toolButton(this, "btnAdd", QStringLiteral("إضافة"), QStringLiteral("Add"), QKeySequence(Qt::Key_F4));
    btnDelete = toolButton(this, "btnDelete", QStringLiteral("إلغاء"), QStringLiteral("Delete"),
                           QKeySequence(Qt::CTRL | Qt::Key_Delete));
    btnSave = toolButton(this, "btnSave", QStringLiteral("تخزين"), QStringLiteral("Save"), QKeySequence(Qt::Key_F12));
    btnCancel = toolButton(this, "btnCancel", QStringLiteral("تراجع"), QStringLiteral("Cancel"),
                           QKeySequence(Qt::CTRL | Qt::Key_F12));
    btnSelect = toolButton(this, "btnSelect", QStringLiteral("تحديد"), QStringLiteral("Select"),
                           QKeySequence(Qt::Key_F5));
    btnFind = toolButton(this, "btnFind", QStringLiteral("بحث"), QStringLiteral("Find"), QKeySequence(Qt::Key_F3));
    btnClose = toolButton(this, "btnClose", QStringLiteral("خروج"), QStringLiteral("Close"), QKeySequence());
    for (QPushButton *b : {btnAdd, btnDelete, btnSave, btnCancel, btnSelect, btnFind, btnClose})
        tools->addWidget(b);
    tools->addStretch();
    layout->addLayout(tools);

    auto *split = new QSplitter(this);
    // Tree and DBDept share DSDept, so selecting a department moves the dataset, and its
    // afterScroll hook loads that department's employees. goToEmployee depends on this chain.
    Tree = createDepartmentTree(split, DSDept);

    Grid = new Tx11dbGrid(split);
    Grid->setObjectName(QStringLiteral("Grid"));
    // Rows are edited in the boxes on the right, which are bound to the same DSEmp. Several rows
    // can be selected for moveToDept.
    Grid->setReadonly(true);
    Grid->setOptions(Grid->Options() | dgMultiSelect);
    // Each column gets the same field for both languages, so the name column shows Name_a in
    // English too. beforePost fills Name_a from Name_e when it is blank, so a row saved here has
    // something to show.
    for (const auto &[field, a, e, width] :
         {std::tuple {"Emp_id", "رقم الموظف", "Emp. #", 80}, std::tuple {"Name_a", "اسم الموظف", "Name", 200}}) {
        Tx11Column *c = Grid->addColumn();
        c->Title()->setCaption_a(QString::fromUtf8(a));
        c->Title()->setCaption_e(QLatin1String(e));
        c->_BiDiField()->setFieldName_a(QLatin1String(field));
        c->_BiDiField()->setFieldName_e(QLatin1String(field));
        c->setWidth(width);
    }
    Grid->setDataSource(DSEmp);
    GridMenu = new QMenu(Grid);
    QAction *move = GridMenu->addAction(
        BiStr(QStringLiteral("نقل إلى قسم آخر"), QStringLiteral("Move to another dept.")));
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Whether there is a row to move is decided each time the menu pops up, as the list changes
    // with the department.
    connect(Grid, &QWidget::customContextMenuRequested, this, [this, move](const QPoint &at) {
        move->setEnabled(DBEmp->active() && !DBEmp->isEmpty());
        GridMenu->popup(Grid->viewport()->mapToGlobal(at));
    });
    connect(move, &QAction::triggered, this, [this] { HandleErrors([this] { moveToDept(); }); });

    auto *detail = new QWidget(split);
    auto *dl = new QVBoxLayout(detail);
    auto *form = new QFormLayout;
    // Binds a box to DSEmp, so it follows the current employee. The owner matters: a box owned by
    // AdminPanel is hidden along with it.
    const auto edit = [&](QWidget *owner, const char *name, const char *field) {
        auto *e = new Tx11dbEdit(owner);
        e->setObjectName(QLatin1String(name));
        e->setDataSource(DSEmp);
        e->setDataField(QLatin1String(field));
        return e;
    };
    const auto label = [&](QWidget *owner, const char *a, const char *e) {
        return new QLabel(BiStr(QString::fromUtf8(a), QLatin1String(e)), owner);
    };
    edtName = edit(detail, "edtName", "Name_a");
    edtNameE = edit(detail, "edtNameE", "Name_e");
    edtEmpNo = edit(detail, "edtEmpNo", "Emp_id");
    // Accepts up to 15 digits and no sign or decimal point. An empty box passes as well, so
    // beforePost still has to reject a missing number.
    edtEmpNo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,15}")), edtEmpNo));
    edtEmail = edit(detail, "edtEmail", "Email");
    cbClass = new Tx60ADOLookupCombo(detail);
    cbClass->setObjectName(QStringLiteral("cbClass"));
    form->addRow(label(detail, "الاسم", "Name"), edtName);
    form->addRow(label(detail, "الاسم انجليزي", "English name"), edtNameE);
    form->addRow(label(detail, "رقم الموظف", "Emp. no."), edtEmpNo);
    form->addRow(label(detail, "البريد الالكتروني", "Email"), edtEmail);
    form->addRow(label(detail, "الفئة : ", "Class :"), cbClass);
    dl->addLayout(form);

    // Login and management: for users who may edit permissions only.
    AdminPanel = new QWidget(detail);
    AdminPanel->setObjectName(QStringLiteral("AdminPanel"));
    auto *admin = new QFormLayout(AdminPanel);
    admin->setContentsMargins(0, 0, 0, 0);
    chkIsManager = new Tx11dbCheckBox(AdminPanel);
    chkIsManager->setObjectName(QStringLiteral("chkIsManager"));
    chkIsManager->SetCaptionA(QStringLiteral("هل هو مدير ؟"));
    chkIsManager->SetCaptionE(QStringLiteral("Is Manager ?"));
    chkIsManager->setDataSource(DSEmp);
    chkIsManager->setDataField(QStringLiteral("IsManager"));
    cbManagedDept = new Tx60ADOLookupCombo(AdminPanel);
    cbManagedDept->setObjectName(QStringLiteral("cbManagedDept"));
    cbManagedGroup = new Tx60ADOLookupCombo(AdminPanel);
    cbManagedGroup->setObjectName(QStringLiteral("cbManagedGroup"));
    chkAllowLogin = new Tx11dbCheckBox(AdminPanel);
    chkAllowLogin->setObjectName(QStringLiteral("chkAllowLogin"));
    chkAllowLogin->SetCaptionA(QStringLiteral("السماح بالدخول"));
    chkAllowLogin->SetCaptionE(QStringLiteral("Allow Loging"));
    chkAllowLogin->setDataSource(DSEmp);
    chkAllowLogin->setDataField(QStringLiteral("AllowLogin"));
    edtPassword = edit(AdminPanel, "edtPassword", "Password");
    edtPassword->setEchoMode(QLineEdit::Password);
    admin->addRow(chkIsManager);
    admin->addRow(label(AdminPanel, "القسم الذى يديره :", "Managed Department :"), cbManagedDept);
    admin->addRow(label(AdminPanel, "المجموعة التى يديرها :", "Managed Group :"), cbManagedGroup);
    admin->addRow(chkAllowLogin);
    admin->addRow(label(AdminPanel, "كلمة المرور", "Password"), edtPassword);
    dl->addWidget(AdminPanel);

    ScrollBox1 = new QScrollArea(detail);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setMinimumSize(300, 150);
    dl->addWidget(ScrollBox1, 1);
    auto *fieldsRow = new QHBoxLayout;
    btnSaveFields = toolButton(detail, "btnSaveFields", QStringLiteral("تخزين"), QStringLiteral("Save"),
                               QKeySequence());
    fieldsRow->addStretch();
    fieldsRow->addWidget(btnSaveFields);
    dl->addLayout(fieldsRow);
    split->addWidget(Tree);
    split->addWidget(Grid);
    split->addWidget(detail);
    layout->addWidget(split, 1);

    // FxBeforeOpen moves DBDept while it fills the window. The flag keeps those moves from loading
    // employees, and one load is done at the end.
    DBDept->afterScroll = [this](DataSet &) {
        if (!m_loading)
            HandleErrors([this] { loadEmployees(); });
    };
    // The right is asked for in the hook and not at a button, so it holds whatever starts the
    // insert or the edit.
    DBEmp->beforeInsert = [](DataSet &) { requireRight(QStringLiteral("Add")); };
    DBEmp->beforeEdit = [](DataSet &) { requireRight(QStringLiteral("Edit")); };
    // A new employee starts in the department selected in the tree, with a proposed number that
    // the user may overtype; beforePost tests the number finally entered. Class_id and
    // Parent_Class_ID both start as the department's class, or 0 without one. The class box is
    // bound to Class_id alone, so a later choice there leaves Parent_Class_ID as set here.
    DBEmp->onNewRecord = [this](DataSet &d) {
        d.fieldByName(u"Dept_ID")->setAsCurrency(currentDept());
        d.fieldByName(u"Emp_id")->setAsCurrency(
            Currency::fromWhole(Get_Next_ID_S(QStringLiteral("Employees"), QStringLiteral("Emp_id"))));
        // No password of any kind is made up for a new employee; the login and management
        // columns keep the archive's defaults unless an administrator sets them.
        if (mayEditPerm()) {
            d.fieldByName(u"IsManager")->setAsBoolean(false);
            d.fieldByName(u"AllowLogin")->setAsBoolean(true);
        }
        const int cls = DBDept->active() && !DBDept->isEmpty() ? DBDept->fieldByName(u"Class_id")->asInteger() : 0;
        d.fieldByName(u"Class_id")->setValue(cls);
        d.fieldByName(u"Parent_Class_ID")->setValue(cls);
    };
    // Runs before the row is written; an error raised in it stops the post and leaves the row in
    // edit.
    DBEmp->beforePost = [this](DataSet &) { beforePost(); };
    DBEmp->afterPost = [this](DataSet &) { afterPost(); };
    DBEmp->afterDelete = [](DataSet &d) { AfterPost_(d, EmpProvider); };
    DBEmp->afterScroll = [this](DataSet &) { afterScroll(); };
    connect(DSEmp, &DataSource::stateChanged, this, [this] { updateButtons(); });

    connect(btnAdd, &QPushButton::clicked, this, [this] { HandleErrors([this] { addEmployee(); }); });
    // Posting goes through beforePost and afterPost, so this button stores the custom fields along
    // with the row, whereas btnSaveFields stores the custom fields alone.
    connect(btnSave, &QPushButton::clicked, this, [this] { HandleErrors([this] { DBEmp->post(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { HandleErrors([this] { DBEmp->cancel(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { HandleErrors([this] { deleteEmployee(); }); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { HandleErrors([this] { Jump(); }); });
    connect(btnFind, &QPushButton::clicked, this, [this] { HandleErrors([this] { Find(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnSaveFields, &QPushButton::clicked, this, [this] { HandleErrors([this] { saveFields(); }); });
    connect(cbClass, &LookupComboBase::changed, this, [this] {
        HandleErrors([this] {
            // Only a class chosen during an edit or insert rebuilds the custom fields here. In
            // browse state afterScroll builds them for the row's own class.
            if (!m_loading && DBEmp->active() && DBEmp->state() != DataSetState::Browse) {
                Class_idChange_(this, ScrollBox1, currentEmp(), Currency(), cbClass->GetData().toInt());
                if (DBEmp->fieldByName(u"Manage_Dept_ID")->asCurrency() > Currency())
                    DBEmp->fieldByName(u"Manage_Group_ID")->setValue(0);
            }
        });
    });
    // A manager manages a department or a group, never both.
    connect(cbManagedDept, &LookupComboBase::changed, this, [this] {
        // Choosing department 5 while group 3 is set writes 0 to the group. If that write makes
        // the group box report a change, its handler finds 0, which is not above 0, and leaves
        // department 5 alone. The "above 0" tests are what stop the two handlers from clearing
        // each other's value.
        HandleErrors([this] {
            if (!m_loading && DBEmp->state() != DataSetState::Browse
                && DBEmp->fieldByName(u"Manage_Dept_ID")->asCurrency() > Currency())
                DBEmp->fieldByName(u"Manage_Group_ID")->setValue(0);
        });
    });
    // The mirror of the handler above: a group above 0 clears the managed department.
    connect(cbManagedGroup, &LookupComboBase::changed, this, [this] {
        HandleErrors([this] {
            if (!m_loading && DBEmp->state() != DataSetState::Browse
                && DBEmp->fieldByName(u"Manage_Group_ID")->asInteger() > 0)
                DBEmp->fieldByName(u"Manage_Dept_ID")->setAsCurrency(Currency());
        });
    });
    resize(980, 520);
}

// The hooks and the state signal call back into this window, and closing a dataset can fire them.
// They are cut first, so that none runs while the window is being taken down; the datasets are
// closed explicitly because, as child objects, they outlive this destructor's body.
TEmpList::~TEmpList()
{
    DSEmp->disconnect(this);
    for (DataSet *d : {DBDept, DBEmp}) {
        d->beforePost = d->afterPost = d->afterDelete = d->afterScroll = nullptr;
        d->close();
    }
}

// One flag governs the login and management part: whether AdminPanel is visible, whether its two
// lists are filled, and whether onNewRecord sets IsManager and AllowLogin.
bool TEmpList::mayEditPerm() const
{
    return secUser.secUser.CanEditPerm;
}

// 0 when no department is loaded or the table is empty.
Currency TEmpList::currentDept() const
{
    return DBDept->active() && !DBDept->isEmpty() ? currencyOf(*DBDept, u"Dept_id") : Currency();
}

// The row on screen: the current one, or the one being inserted into an empty list.
static bool hasRow(const DataSet &d)
{
    return d.active() && (d.state() != DataSetState::Browse || !d.isEmpty());
}

// Also gives the number of a row still being inserted, as hasRow counts that as a row; 0 when
// there is none.
Currency TEmpList::currentEmp() const
{
    return hasRow(*DBEmp) ? currencyOf(*DBEmp, u"Emp_id") : Currency();
}

// The class in the row buffer, so during an edit it is the class just chosen and not yet the
// stored one.
int TEmpList::currentClass() const
{
    return hasRow(*DBEmp) ? DBEmp->fieldByName(u"Class_id")->asInteger() : 0;
}

// Fills the lookup lists and the department tree, then loads the first department's employees.
// Returns false, after telling the user, when there are no departments; the caller must then close
// the window. Other failures are passed on as exceptions, with m_loading reset so that the hooks
// are not left silent.
bool TEmpList::FxBeforeOpen()
{
    AdminPanel->setVisible(mayEditPerm());
    m_loading = true;
    try {
        FillListData(cbClass, QStringLiteral("Select * From Classes  order by Class_name"), QStringLiteral("Class_id"),
                     QStringLiteral("Class_name"), QStringLiteral("Class_name"));
        cbClass->set_DataSource(DSEmp);
        cbClass->set_DataField(QStringLiteral("Class_id"));
        // The lists of departments and groups are queried only for users who can see the panel
        // that holds them.
        if (mayEditPerm()) {
            FillListData(
                cbManagedDept,
                QStringLiteral("Select Dept_id, Name_a as NameA, Name_e as NameE, Count_id, Level_id From department "
                               "Order By Dept_Code"),
                QStringLiteral("Dept_id"), QStringLiteral("NameA"), QStringLiteral("NameA"));
            cbManagedDept->set_DataSource(DSEmp);
            cbManagedDept->set_DataField(QStringLiteral("Manage_Dept_ID"));
            FillListData(
                cbManagedGroup,
                QStringLiteral("Select Group_id, Name_a As NameA,Name_e As NameE  From  Groups Order By Group_id"),
                QStringLiteral("Group_id"), QStringLiteral("NameA"), QStringLiteral("NameE"));
            cbManagedGroup->set_DataSource(DSEmp);
            cbManagedGroup->set_DataField(QStringLiteral("Manage_Group_ID"));
        }
        // Each employee row takes its Dept_ID from the selected department, so without departments
        // the register cannot be used.
        if (DCount_S(QStringLiteral("department"), QString()) == 0) {
            m_loading = false;
            ShowError(Fx->GetBiMsg(100));
            return false;
        }
        SetTable(*DBDept, DeptProvider, QStringLiteral("Select * From department Order By Dept_Code"), QString(), true);
        Tree->expandAll();
        if (DBDept->active())
            DBDept->first();
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
    // The move to the first department happened while m_loading was set and loaded nothing, so the
    // load is made here.
    loadEmployees();
    return true;
}

// Replaces the list with the employees of the current department. It serves the opening of the
// window, each move in the tree and the reload after moveToDept.
void TEmpList::loadEmployees()
{
    clearClassControls(ScrollBox1);
    if (!DBDept->active() || DBDept->isEmpty())
        return;
    // SetTable scrolls DBEmp while opening it. With the flag set afterScroll does nothing, and it
    // is called once by hand when the rows are in.
    m_loading = true;
    // The selection holds bookmarks into the old rows; moveToDept must not meet them once another
    // department is loaded.
    Grid->SelectedRows().Clear();
    SetTable(*DBEmp, EmpProvider,
             QStringLiteral("Select * From Employees  Where Dept_id =") + currentDept().toString()
                 + QStringLiteral(" Order By Emp_id"),
             QString(), true);
    m_loading = false;
    afterScroll();
    updateButtons();
}

// Rebuilds the custom-field controls for the current employee and leaves the box empty for an
// empty list.
void TEmpList::afterScroll()
{
    // During an edit or insert the controls hold values that afterPost has yet to store, so they
    // must not be rebuilt. addEmployee and the class box build them in those states.
    if (m_loading || !DBEmp->active() || DBEmp->state() != DataSetState::Browse)
        return;
    clearClassControls(ScrollBox1);
    if (!DBEmp->isEmpty())
        AfterScroll_(this, ScrollBox1, currentEmp(), Currency(), currentClass());
}

// While a row is being edited only Save and Cancel of these five are on; otherwise Add needs an
// open list, and Delete and the custom-field Save need a row.
void TEmpList::updateButtons()
{
    const bool editing = DBEmp->state() == DataSetState::Edit || DBEmp->state() == DataSetState::Insert;
    const bool rows = DBEmp->active() && !DBEmp->isEmpty();
    btnAdd->setEnabled(DBEmp->active() && !editing);
    btnSave->setEnabled(editing);
    btnCancel->setEnabled(editing);
    btnDelete->setEnabled(rows && !editing);
    btnSaveFields->setEnabled(rows && !editing);
}

void TEmpList::addEmployee()
{
    if (!DBEmp->active())
        return;
    // Runs beforeInsert, which asks for the "Add" right, and then onNewRecord, so the class is
    // already set when the next line reads it.
    DBEmp->append();
    // afterScroll skips a row being inserted, so its custom-field controls are built here.
    // Employee 0 is passed because the new row is not stored yet.
    Class_idChange_(this, ScrollBox1, Currency(), Currency(), currentClass());
    edtEmpNo->setFocus();
}

// Checks and completes the row before it is written. Each RaiseError must leave the method, since
// the lines after it assume the test was passed.
void TEmpList::beforePost()
{
    DataSet &d = *DBEmp;
    // The number box takes digits only; a number of another source is checked all the same.
    Field *no = d.fieldByName(u"Emp_id");
    // Null, 0 and 2.5 are refused; 1 is the lowest number accepted.
    if (no->isNull() || no->asCurrency() < Currency::fromWhole(1) || !no->asCurrency().isWhole())
        RaiseError(Fx->GetBiMsg(111), edtEmpNo);
    Field *a = d.fieldByName(u"Name_a");
    Field *e = d.fieldByName(u"Name_e");
    const QString na = a->asString().trimmed(), ne = e->asString().trimmed();
    // One name is enough, and spaces alone do not count as a name. With only the English name
    // "Sara" entered, Name_a becomes "Sara" too, and the other way round.
    if (na.isEmpty() && ne.isEmpty())
        RaiseError(Fx->GetBiMsg(101), edtName);
    if (na.isEmpty())
        a->setValue(ne);
    if (ne.isEmpty())
        e->setValue(na);
    const QString number = no->asCurrency().toString();
    // An unchanged number must not be counted: saving a new email for employee 120 would find his
    // own row and report a duplicate. For an insert or a changed number the new value is not in
    // the table yet, so a count of 1 already means another employee has it.
    const bool changed = d.state() == DataSetState::Insert || no->oldValue() != no->value();
    if (changed && DCount_S(QStringLiteral("Employees"), QStringLiteral("Emp_id=") + number) > 0)
        RaiseError(Fx->GetBiMsg(107), edtEmpNo);
    // The badge follows the employee number on every post, which is why a repeated number is
    // reported with the badge message.
    d.fieldByName(u"Badge")->setValue(number);
}

void TEmpList::afterPost()
{
    // Number and class are read before AfterPost_ gets the dataset, so the custom fields are
    // stored for the row just posted whatever row is current afterwards.
    const Currency emp = currentEmp();
    const int cls = currentClass();
    AfterPost_(*DBEmp, EmpProvider);
    UpdateEmpDeptClassDataString(ScrollBox1, emp, Currency(), cls);
}

// Stores the custom fields of the current employee without posting the row. updateButtons turns
// its button off during an edit, when the main Save does this through afterPost.
void TEmpList::saveFields()
{
    if (!DBEmp->active() || DBEmp->isEmpty())
        return;
    UpdateEmpDeptClassDataString(ScrollBox1, currentEmp(), Currency(), currentClass());
}

void TEmpList::deleteEmployee()
{
    if (!DBEmp->active() || DBEmp->isEmpty())
        return;
    // DBEmp has hooks for the rights to add and edit but none for deleting, so the right is asked
    // for here, before the confirmation.
    requireRight(QStringLiteral("Delete"));
    if (!Sure(Fx->GetBiMsg(112), false))
        return;
    DBEmp->deleteRecord();
    // Clears the deleted employee's custom fields and shows those of the row now current, or
    // nothing if the list has become empty.
    afterScroll();
}

// Makes the employee the current row, changing department if needed. It looks up his department,
// selects it in the tree, which loads its employees, and then walks the list. False means the
// employee or his department was not found; the tree may have moved by then.
bool TEmpList::goToEmployee(qint64 empId)
{
    const QVariant dept = DLookup_S(QStringLiteral("Employees"), QStringLiteral("Dept_id"),
                                    QStringLiteral("Emp_id=%1").arg(empId));
    bool ok = false;
    const qint64 deptId = dept.toString().toDouble(&ok);
    // An unknown employee gives no number here, and a department absent from the tree could not be
    // selected.
    if (!ok || deptId == 0 || !Tree->itemOfId(int(deptId)))
        return false;
    // Nothing is selected when the department is already current, which spares a reload of the
    // same list.
    if (currentDept() != Currency::fromWhole(deptId))
        Tree->SelectItem(int(deptId));
    // Confirms that the selection really moved DBDept; otherwise the walk below would search
    // another department's list.
    if (currentDept() != Currency::fromWhole(deptId))
        return false;
    // Stops with the cursor on the match, so the grid and the boxes show the employee found.
    for (DBEmp->first(); !DBEmp->eof(); DBEmp->next())
        if (currentEmp() == Currency::fromWhole(empId))
            return true;
    return false;
}

void TEmpList::Jump()
{
    // The current employee's number is offered as the starting text.
    QString number = currentEmp().toString();
    if (!AskForStr(Fx->GetBiMsg(10), Fx->GetBiMsg(12), number, false))
        return;
    const qint64 n = employeeNumber(number);
    // Text that is no number, such as "abc", is told apart from a valid number nobody has, which
    // gets message 104.
    if (n == 0)
        RaiseError(Fx->GetBiMsg(111));
    if (!goToEmployee(n))
        RaiseError(Fx->GetBiMsg(104));
}

// Looks the name up over all departments, not just the listed one, and goes to the single employee
// number that the lookup returns.
void TEmpList::Find()
{
    QString name = DBEmp->active() && !DBEmp->isEmpty() ? DBEmp->fieldByName(u"Name_a")->asString() : QString();
    if (!AskForStr(Fx->GetBiMsg(11), Fx->GetBiMsg(13), name, false))
        return;
    // The typed pattern is a value ("*" is the server's wildcard).
    const QVariant found = DLookup_S(QStringLiteral("Employees"), QStringLiteral("Emp_id"),
                                     QStringLiteral("Name_a Like ") + sqlQuote(name));
    // No match gives an empty text, which converts to 0 and is reported below. The way through
    // double is exact for whole numbers up to 2^53, about 9.0e15, and so for the 15 digits the
    // number box allows.
    const qint64 n = qint64(found.toString().toDouble());
    if (n <= 0)
        RaiseError(Fx->GetBiMsg(105));
    if (!goToEmployee(n))
        RaiseError(Fx->GetBiMsg(104));
}

// Moves the selected employees to another department, or the current one if none is selected. The
// update goes straight to the table and not through DBEmp, hence the reload at the end.
void TEmpList::moveToDept()
{
    if (!DBEmp->active() || DBEmp->isEmpty())
        return;
    QString name;
    const Currency dept = SelectDept(name);
    // 0 means that no department was picked, so nothing is changed.
    if (dept == Currency())
        return;
    QStringList ids;
    TxBookmarkList &selected = Grid->SelectedRows();
    // Going to a bookmark makes its row current, which is how currentEmp reads each selected
    // number. A bookmark that can't be reached is left out.
    for (int i = 0; i < selected.Count(); ++i)
        if (Grid->binding()->gotoBookmark(selected.Items(i)))
            ids << currentEmp().toString();
    const QString target = dept.toString();
    bool ok = false;
    if (!ids.isEmpty()) {
        // With employees 7 and 9 selected and department 3 picked, this sends "Update Employees
        // Set Dept_ID=3 Where Emp_id In (7, 9)".
        ok = Exec_S(QStringLiteral("Update Employees Set Dept_ID=") + target + QStringLiteral(" Where Emp_id In (")
                    + ids.join(QStringLiteral(", ")) + u')');
        selected.Clear();
    } else {
        ok = Exec_S(QStringLiteral("Update Employees Set Dept_ID=") + target + QStringLiteral(" Where Emp_id=")
                    + currentEmp().toString());
    }
    Q_UNUSED(ok);
    // The list is still that of the old department, so employees who were moved drop out of it.
    loadEmployees();
}

void EmpList()
{
    // A user without the screen's right is told which right he lacks.
    static QPointer<TEmpList> window;
    // Noted before openScreen, which may set the pointer. FxBeforeOpen is run for a new window
    // only, so asking for an open one again keeps its current department and row.
    const bool wasOpen = window;
    TEmpList *f = openScreen(window, ScreenKey, [] { return new TEmpList; });
    if (f && !wasOpen && !f->FxBeforeOpen())
        closeHostWindow(f);
}

// ---------------------------------------------------------------- prompt

TFormAskFor::TFormAskFor(const QString &caption, const QString &prompt, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAskFor"));
    setWindowTitle(caption);
    // The caption arrives already in the user's language, so it is given for both.
    auto *layout = dialogFrame(this, caption, caption, FrameMargins::Narrow);
    auto *row = new QHBoxLayout;
    lblPrompt = new QLabel(prompt, this);
    edtData = new QLineEdit(this);
    edtData->setObjectName(QStringLiteral("edtData"));
    row->addWidget(lblPrompt);
    row->addWidget(edtData, 1);
    layout->addLayout(row);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    resize(360, 110);
}

// Closes the prompt only with an acceptable text. Spaces alone count as empty unless AllowNull is
// set; on an error the dialog stays open with the text as typed.
void TFormAskFor::okClick()
{
    if (!AllowNull && edtData->text().trimmed().isEmpty())
        RaiseError(BiMsg(QStringLiteral("من فضلك أدخل قيمة."), QStringLiteral("Please enter a value.")), edtData);
    accept();
}

void TFormAskFor::keyPressEvent(QKeyEvent *event)
{
    // Return takes the same path as the Ok button, so the test for an empty value applies to both.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        HandleErrors([this] { okClick(); });
        return;
    }
    QDialog::keyPressEvent(event);
}

// Data is both the starting text and the result. It is left untouched on cancel, and false tells
// the caller to stop.
bool AskForStr(const QString &Caption, const QString &Prompt, QString &Data, bool AllowNull)
{
    TFormAskFor f(Caption, Prompt);
    f.AllowNull = AllowNull;
    f.edtData->setText(Data);
    // With the old text selected, typing replaces it at once.
    f.edtData->selectAll();
    if (execModal(&f, QDialog::Rejected, QStringLiteral("%1: cancelled (no display)").arg(Prompt)) != QDialog::Accepted)
        return false;
    // Handed back as typed, with any outer spaces; employeeNumber trims them for Jump.
    Data = f.edtData->text();
    return true;
}
