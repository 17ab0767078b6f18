// The department window and the department picker.
#include "admin/deptree.h"

#include "client/classfields.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "client/screenwindow.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/formroutines.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Shows the departments as a tree beside edit boxes for the current one, and offers a smaller
// modal picker over the same kind of tree. In the window, one data set feeds tree, boxes and class
// combo through DS, and its event handlers hold the rules for rights, numbering and names. The
// constructor wires all this and FxBeforeOpen then loads the data. A post or a deletion ends in
// fillTree, which reads the rows again and returns to the current department, while m_refilling
// silences the scroll and class handlers. The custom-field boxes in ScrollBox1 follow the current
// id and class and are saved apart from the row.
const QString ScreenKey = QStringLiteral("Dep_Tree");
const QString Provider = QStringLiteral("Dep_Tree");

// This text goes into query conditions and into department codes, so another number format would
// change both.
QString idText(Currency c)
{
    return c.toString();
}

// Null is read as zero, which in this window stands for "no parent" and "no department".
Currency currencyOf(const DataSet &ds, const char16_t *name)
{
    Field *f = ds.fieldByName(name);
    return f->isNull() ? Currency() : f->asCurrency();
}

QPushButton *button(QWidget *parent, const char *name, const QString &a, const QString &e, const QKeySequence &key)
{
    return addCommandButton(parent, QLatin1String(name), a, e, key);
}

// Ties the checks made before an insert or an edit to the same screen key that DepTree opens the
// window with.
void requireRight(const QString &operation)
{
    requireScreenOperation(ScreenKey, operation);
}

} // namespace

// Used by both the window and the picker. The field names are set before the data source is
// attached, so the tree knows its columns when it is bound. Editing in place is switched off
// because changes are made in the edit boxes, where the posting rules can point at the faulty one.
Tx11dbTreeView *createDepartmentTree(QWidget *parent, DataSource *ds)
{
    auto *tree = new Tx11dbTreeView(parent);
    tree->setObjectName(QStringLiteral("Tree"));
    tree->set_Node_id(QStringLiteral("Dept_id"));
    tree->set_Parent_id(QStringLiteral("Parent_id"));
    tree->set_NodeText_a(QStringLiteral("Name_a"));
    tree->set_NodeText_e(QStringLiteral("Name_e"));
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->set_DataSource(ds);
    return tree;
}

// ---------------------------------------------------------------- window

TDepTree::TDepTree(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DepTree"));
    // The window deletes itself when closed, so pointers to it must notice that, as the QPointer
    // in DepTree does.
    setAttribute(Qt::WA_DeleteOnClose);
    // Escape closes the window unless a row is being edited or inserted.
    closeOnEscape(this, [this] {
        if (DB->state() != DataSetState::Edit && DB->state() != DataSetState::Insert)
            closeHostWindow(this);
    });
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("قوائم الأقسام والإدارات"));
    Fx->SetCapE(QStringLiteral("Departments tree"));
    // A sub-window's placement, and no close over unsaved edits.
    Fx->SetOptions(FoSavePosition | FoSaveSize | FoCheckModified);
    TxBiStrings &m = Fx->BiStrings();
    m.Add(100, QStringLiteral("لايمكن إلغاء هذا السجل لوجود سجلات أخرى تابعة له."),
          QStringLiteral("Can't delete this records because there are child records."));
    m.Add(101, QStringLiteral("لايمكن إلغاء هذا السجل لأنه مستخدم حالياً."),
          QStringLiteral("Can't delete this record because it is already used."));
    // deleteDepartment replaces the "@" with the number and name of the department, so a reworded
    // text has to keep that mark.
    m.Add(102, QStringLiteral("سيتم إلغاء السجل رقم (@)."), QStringLiteral("Attempt to delete item (@)."));
    m.Add(103, QStringLiteral("يجب أن يبدأ رقم السجل برقم البند الرئيسي."),
          QStringLiteral("The number must starts with the main record number."));
    m.Add(104, QStringLiteral("الاسم غير صحيح."), QStringLiteral("Incorrect name."));
    m.Add(105, QStringLiteral("رقم القسم أو الادارة غير صحيح"), QStringLiteral("Incorrect department number"));

    DB = new DataSet(this);
    DS = new DataSource(DB, this);

    auto *layout = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    btnSave = button(this, "btnSave", QStringLiteral("تخزين"), QStringLiteral("Save"), QKeySequence(Qt::Key_F12));
    btnCancel = button(this, "btnCancel", QStringLiteral("إهمال"), QStringLiteral("Cancel"),
                       QKeySequence(Qt::CTRL | Qt::Key_F12));
    btnAdd = button(this, "btnAdd", QStringLiteral("إضافة"), QStringLiteral("Add"), QKeySequence(Qt::Key_F4));
    btnDelete = button(this, "btnDelete", QStringLiteral("إلغاء"), QStringLiteral("Delete"),
                       QKeySequence(Qt::CTRL | Qt::Key_Delete));
    btnMain = button(this, "btnMain", QStringLiteral("رئيسي"), QStringLiteral("Main"), QKeySequence(Qt::CTRL | Qt::Key_F4));
    btnClose = button(this, "btnClose", QStringLiteral("خروج"), QStringLiteral("Close"), QKeySequence());
    for (QPushButton *b : {btnSave, btnCancel, btnAdd, btnDelete, btnMain, btnClose})
        tools->addWidget(b);
    tools->addStretch();
    layout->addLayout(tools);

    auto *split = new QSplitter(this);
    Tree = createDepartmentTree(split, DS);
    auto *right = new QWidget(split);
    auto *rl = new QVBoxLayout(right);
    auto *form = new QFormLayout;
    const auto edit = [&](const char *name, const char *field) {
        auto *e = new Tx11dbEdit(right);
        e->setObjectName(QLatin1String(name));
        e->setDataSource(DS);
        e->setDataField(QLatin1String(field));
        return e;
    };
    edtDeptId = edit("edtDeptId", "Dept_id");
    // The number is assigned when the row is created and is not typed by the user.
    edtDeptId->setReadOnly(true);
    edtCode = edit("edtCode", "Dept_Code");
    edtNameA = edit("edtNameA", "Name_a");
    edtNameE = edit("edtNameE", "Name_e");
    // Names take the form's width (a fixed box cut "General administr..."); codes keep theirs.
    edtNameA->set_FixedSize(0);
    edtNameE->set_FixedSize(0);
    cbClass = new Tx60ADOLookupCombo(right);
    cbClass->setObjectName(QStringLiteral("cbClass"));
    form->addRow(new QLabel(BiStr(QStringLiteral("الرقم"), QStringLiteral("Number")), right), edtDeptId);
    form->addRow(new QLabel(BiStr(QStringLiteral("الرمز"), QStringLiteral("Code")), right), edtCode);
    form->addRow(new QLabel(BiStr(QStringLiteral("الاسم عربي"), QStringLiteral("Arabic name")), right), edtNameA);
    form->addRow(new QLabel(BiStr(QStringLiteral("الاسم انجليزي"), QStringLiteral("English name")), right), edtNameE);
    form->addRow(new QLabel(BiStr(QStringLiteral("التصنيف"), QStringLiteral("Class")), right), cbClass);
    rl->addLayout(form);
    ScrollBox1 = new QScrollArea(right);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setMinimumSize(300, 180);
    rl->addWidget(ScrollBox1, 1);
    auto *fieldsRow = new QHBoxLayout;
    btnSaveFields = button(right, "btnSaveFields", QStringLiteral("تخزين"), QStringLiteral("Save"), QKeySequence());
    fieldsRow->addStretch();
    fieldsRow->addWidget(btnSaveFields);
    rl->addLayout(fieldsRow);
    split->addWidget(Tree);
    split->addWidget(right);
    // The department's boxes get the room a window widened by the user gives.
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    DB->beforePost = [this](DataSet &) { beforePost(); };
    DB->afterPost = [this](DataSet &) { afterPost(); };
    // Shorter than afterPost, since a deleted department has no custom-field values left to save.
    DB->afterDelete = [this](DataSet &) {
        AfterPost_(*DB, Provider);
        fillTree();
    };
    DB->afterScroll = [this](DataSet &) { afterScroll(); };
    // Rights are checked in the data set's own events, so they hold however an insert or edit is
    // started, by a button or by typing in a bound box.
    DB->beforeInsert = [](DataSet &) { requireRight(QStringLiteral("Add")); };
    DB->beforeEdit = [](DataSet &) { requireRight(QStringLiteral("Edit")); };
    DB->onNewRecord = [this](DataSet &d) {
        // Dept_id is numbered over the whole table. The second number, further down, is asked for
        // among the departments with the same parent and serves only to build the code.
        d.fieldByName(u"Dept_id")->setAsCurrency(Currency::fromWhole(Get_Next_ID_S(QStringLiteral("department"),
                                                                                  QStringLiteral("Dept_id"))));
        // addDepartment must have set m_newParent before the append; zero makes a department at
        // the top.
        d.fieldByName(u"Parent_id")->setAsCurrency(m_newParent);
        const int next = Get_Next_ID_S(QStringLiteral("department"), QStringLiteral("Dept_id"),
                                       QStringLiteral("Parent_id=") + idText(m_newParent));
        d.fieldByName(u"Dept_Code")->setValue(newDeptCode(m_newParent, next));
        d.fieldByName(u"Class_id")->setValue(0);
    };
    connect(DS, &DataSource::stateChanged, this, [this] { updateButtons(); });

    // The rules in beforePost raise errors from inside post, and HandleErrors is where they end
    // up. The other buttons that work on data are wrapped in the same way.
    connect(btnSave, &QPushButton::clicked, this, [this] { HandleErrors([this] { DB->post(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { HandleErrors([this] { DB->cancel(); }); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { HandleErrors([this] { addDepartment(true); }); });
    connect(btnMain, &QPushButton::clicked, this, [this] { HandleErrors([this] { addDepartment(false); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { HandleErrors([this] { deleteDepartment(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(btnSaveFields, &QPushButton::clicked, this, [this] { HandleErrors([this] { saveFields(); }); });
    // Rebuilds the custom-field boxes as soon as another class is picked, before the row is
    // posted. The class is read from the combo because the row may still hold the old one. While
    // fillTree moves through the rows the combo changes too, and m_refilling keeps those changes
    // out.
    connect(cbClass, &LookupComboBase::changed, this, [this] {
        HandleErrors([this] {
            if (DB->active() && !m_refilling)
                Class_idChange_(this, ScrollBox1, Currency(), currentId(), cbClass->GetData().toInt());
        });
    });
    resize(760, 480);
}

TDepTree::~TDepTree()
{
    // The data set and its source outlive this body (they are children): their last state
    // changes must not reach the buttons of a window that is gone.
    disconnect(DS, nullptr, this, nullptr);
    DB->beforePost = nullptr;
    DB->afterPost = nullptr;
    DB->afterDelete = nullptr;
    DB->afterScroll = nullptr;
    // Closed last, when no handler is left that could run on the half-destroyed window.
    DB->close();
}

// Joins the two numbers without a separator: parent 12 and child number 3 give "123". The parent's
// id has to stay in front, because beforePost refuses a code that doesn't start with it.
QString TDepTree::newDeptCode(Currency parent, int nextChild)
{
    return idText(parent) + QString::number(nextChild);
}

// Zero when the data set is closed or empty, so callers can compare with Currency() instead of
// testing the data set.
Currency TDepTree::currentId() const
{
    return DB->active() && !DB->isEmpty() ? currencyOf(*DB, u"Dept_id") : Currency();
}

int TDepTree::currentClass() const
{
    return DB->active() && !DB->isEmpty() ? DB->fieldByName(u"Class_id")->asInteger() : 0;
}

// The class list is filled and bound before the rows are loaded, so the combo can already show the
// class of the first department. The window isn't usable until this has run.
void TDepTree::FxBeforeOpen()
{
    FillListData(cbClass, QStringLiteral("Select * From Classes  order by Class_name"), QStringLiteral("Class_id"),
                 QStringLiteral("Class_name"), QStringLiteral("Class_name"));
    cbClass->set_DataSource(DS);
    cbClass->set_DataField(QStringLiteral("Class_id"));
    fillTree();
}

// Reloads the tree without losing the user's place. The scrolling this causes is ignored, and the
// boxes are brought up to date once at the end. An error is shown here and not passed on, so
// callers go on as usual.
void TDepTree::fillTree()
{
    // Has to be noted before the data set is closed, after which currentId would give zero.
    const Currency keep = currentId();
    m_refilling = true;
    try {
        // Closing would drop changes that have not been applied yet.
        if (DB->active() && DB->changeCount() > 0)
            DB->applyUpdates(0);
        DB->close();
        Tree->set_DataSource(nullptr);
        Tree->set_DataSource(DS);
        SetTable(*DB, Provider, QStringLiteral(" select * from department "), QString(), true);
        Tree->expandAll();
        // The place is found by Dept_id and not by row position, since rows may have been added or
        // removed. With 12 as the kept id the loop stops on department 12; if it no longer exists,
        // the loop runs to the end and the first row becomes current.
        if (DB->active() && keep != Currency()) {
            for (DB->first(); !DB->eof(); DB->next())
                if (currencyOf(*DB, u"Dept_id") == keep)
                    break;
            if (DB->eof())
                DB->first();
        }
    } catch (const std::exception &e) {
        // The flag must be cleared on this path too, or scrolling and class changes would stay
        // ignored for as long as the window is open.
        m_refilling = false;
        ShowError(errorMessage(e));
        return;
    }
    m_refilling = false;
    // Makes up for the scroll events skipped during the refill, now that the final row is known.
    afterScroll();
    updateButtons();
}

// Acts only in browse state, so the boxes are not replaced under a row that is being edited or
// inserted.
void TDepTree::afterScroll()
{
    if (m_refilling || !DB->active() || DB->state() != DataSetState::Browse)
        return;
    AfterScroll_(this, ScrollBox1, Currency(), currentId(), currentClass());
}

// Follows each state change reported by DS. The separate saving of custom fields is off while a
// row is edited, because afterPost then saves them together with the row.
void TDepTree::updateButtons()
{
    const bool editing = DB->state() == DataSetState::Edit || DB->state() == DataSetState::Insert;
    btnSave->setEnabled(editing);
    btnCancel->setEnabled(editing);
    btnAdd->setEnabled(!editing);
    btnMain->setEnabled(!editing);
    btnSaveFields->setEnabled(!editing && DB->active() && !DB->isEmpty());
}

// With an empty table "Add" behaves like "Main", as there is no department to put the new one
// under.
void TDepTree::addDepartment(bool underCurrent)
{
    if (!DB->active())
        return;
    // Must come before the append, whose onNewRecord handler reads the parent from this member.
    m_newParent = underCurrent && !DB->isEmpty() ? currentId() : Currency();
    DB->append();
}

void TDepTree::beforePost()
{
    DataSet &d = *DB;
    // A missing number reads as zero and is refused here as well.
    if (currencyOf(d, u"Dept_id") < Currency::fromWhole(1))
        RaiseError(Fx->GetBiMsg(105), edtDeptId);
    // Under parent 12 the code "123" passes and "13" is refused. A department at the top may have
    // whatever code the user gives it.
    const Currency parent = currencyOf(d, u"Parent_id");
    if (parent != Currency() && !d.fieldByName(u"Dept_Code")->asString().startsWith(idText(parent)))
        RaiseError(Fx->GetBiMsg(103), edtCode);
    Field *a = d.fieldByName(u"Name_a");
    Field *e = d.fieldByName(u"Name_e");
    const QString na = a->asString().trimmed(), ne = e->asString().trimmed();
    // One name is enough: the missing one is copied from the other, so both are filled once the
    // row is stored.
    if (na.isEmpty() && ne.isEmpty())
        RaiseError(Fx->GetBiMsg(104), edtNameA);
    if (na.isEmpty())
        a->setValue(ne);
    if (ne.isEmpty())
        e->setValue(na);
}

// Takes id and class first, so that the later steps don't depend on where AfterPost_ leaves the
// data set. The custom fields have to be saved before fillTree, which ends by setting up the boxes
// for the current row and would discard what was typed in them.
void TDepTree::afterPost()
{
    const Currency id = currentId();
    const int cls = currentClass();
    AfterPost_(*DB, Provider);
    UpdateEmpDeptClassDataString(ScrollBox1, Currency(), id, cls);
    fillTree();
}

// Leaves the department row itself alone and uses the class stored in it.
void TDepTree::saveFields()
{
    if (!DB->active() || DB->isEmpty())
        return;
    UpdateEmpDeptClassDataString(ScrollBox1, Currency(), currentId(), currentClass());
}

// Without the right to delete it returns silently. The two counts come before the confirmation, so
// the user is asked only when neither child departments nor employees stand in the way.
void TDepTree::deleteDepartment()
{
    if (!DB->active() || DB->isEmpty() || !CanUserDoOperation(ScreenKey, QStringLiteral("Delete")))
        return;
    const QString id = idText(currentId());
    if (DCount_S(QStringLiteral("department"), QStringLiteral("Parent_id=") + id) > 0)
        RaiseError(Fx->GetBiMsg(100));
    if (DCount_S(QStringLiteral("Employees"), QStringLiteral("Dept_id=") + id) > 0)
        RaiseError(Fx->GetBiMsg(101));
    const QString name = DB->fieldByName(u"Name_a")->asString();
    // For department 12 named "Sales" the question reads "Attempt to delete item (12 - Sales)."
    if (!Sure(Fx->GetBiMsg(102).replace(u'@', id + QStringLiteral(" - ") + name), false))
        return;
    // The afterDelete handler takes over from here, passes the deletion on and refills the tree.
    DB->deleteRecord();
}

void DepTree()
{
    // A user without the screen's right is told which right he lacks.
    static QPointer<TDepTree> window;
    // The window pointer is static and turns null when the window deletes itself, so a later call
    // can build a new one.
    openScreen(window, ScreenKey, [] {
        // The unique_ptr frees the window if loading its data throws; ownership is handed over
        // only after FxBeforeOpen has succeeded.
        auto f = std::make_unique<TDepTree>();
        f->FxBeforeOpen();
        return f.release();
    });
}

// ---------------------------------------------------------------- picker

TDepSelect::TDepSelect(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DepSelect"));
    auto *layout = dialogFrame(this, QStringLiteral(" إختيار قسم/إدارة"), QStringLiteral(" Select department"), FrameMargins::Narrow);
    DB = new DataSet(this);
    DS = new DataSource(DB, this);
    Tree = createDepartmentTree(this, DS);
    layout->addWidget(Tree, 1);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    // F12, the key that saves in the department window, confirms the choice here.
    btnOk->setShortcut(QKeySequence(Qt::Key_F12));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(340, 420);
}

TDepSelect::~TDepSelect()
{
    DB->close();
}

// Sorted by code, unlike the window's own query, which sets no order.
void TDepSelect::FxBeforeOpen()
{
    SetTable(*DB, QStringLiteral("Dep_Select"), QStringLiteral("Select * From department Order By Dept_Code"), QString(),
             true);
    Tree->expandAll();
}

// Zero is returned both for a cancelled dialog and for an empty table. DeptName is filled whenever
// there is a current row, even after a cancel, so callers must go by the returned id.
Currency SelectDept(QString &DeptName)
{
    TDepSelect f;
    f.FxBeforeOpen();
    const int result = execModal(&f, QDialog::Rejected, QStringLiteral("Select department: cancelled (no display)"));
    const bool any = f.DB->active() && !f.DB->isEmpty();
    if (any)
        DeptName = f.DB->fieldByName(u"Name_a")->asString();
    if (result != QDialog::Accepted || !any)
        return Currency();
    return currencyOf(*f.DB, u"Dept_id");
}
