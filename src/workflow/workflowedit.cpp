// The workflow window and the state window of the workflow designer.
#include "workflow/workflowedit.h"

#include "client/screenwindow.h"
#include "workflow/docassignuseredit.h"
#include "workflow/editbuttons.h"
#include "workflow/filteredit.h"
#include "workflow/notificationedit.h"

#include "archive/pickers.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/screencommands.h"
#include "ui/formroutines.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/modal.h"
#include "ui/tx11form.h"
#include "ui/tx11pagecontrol.h"
#include "ui/tx11panel.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Builds the two editors of the workflow designer over server tables: a window that steps through
// workflows and lists the states of the current one, and a modal dialog that edits one state row.
// Opening or scrolling the workflow data set runs showCurrentFlow(), which queries the states
// again when the workflow id has changed. Adding or editing a state goes through
// Flow_State_ListEdits(), and the dialog posts through its own data set. Neither constructor opens
// data, so OpenDBs() or OpenDB() has to run before there are rows to work on. The functions at the
// end check rights, open the screens and register them.
const QString kWindowName = QStringLiteral("WorkFlowEdit");
const QString kScreenKey = QStringLiteral("WorkFlow_Edit");
const QString kStateScreenKey = QStringLiteral("Flow_State_List");
// The provider names tie each data set to its server query. SetTable() receives the name on
// opening and closeProviderDataSets() receives it again on closing, so both places must use the
// same constant.
const QString kStateNProvider = QStringLiteral("WorkFlow_EditStateN");
const QString kClassProvider = QStringLiteral("WorkFlow_EditClass");
const QString kFlowProvider = QStringLiteral("WorkFlow_Edit");
const QString kStatesProvider = QStringLiteral("WorkFlow_EditStates");
const QString kStateProvider = QStringLiteral("Flow_State_ListStates");

QString noPermissionText()
{
    return BiMsg(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                 QStringLiteral("You do not have permission to do this task"));
}

// Binds an edit to one column of the data source, so the editors need no code of their own to move
// its text to and from the row. The column name is resolved at run time, so a misspelled one still
// compiles.
Tx11dbEdit *dbEdit(QWidget *parent, const char *name, DataSource *ds, const char *field)
{
    auto *e = new Tx11dbEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setDataSource(ds);
    e->setDataField(QLatin1String(field));
    return e;
}

// The captions a and e are the Arabic and the English text, in the same order as in label().
Tx11dbCheckBox *dbCheck(QWidget *parent, const char *name, DataSource *ds, const char *field, const QString &a,
                        const QString &e)
{
    auto *c = new Tx11dbCheckBox(parent);
    c->setObjectName(QLatin1String(name));
    c->SetCaptionA(a);
    c->SetCaptionE(e);
    c->setDataSource(ds);
    c->setDataField(QLatin1String(field));
    // The box draws its own caption and has no size hint of its own for layouts.
    c->setMinimumWidth(c->fontMetrics().horizontalAdvance(c->caption()) + 28);
    return c;
}

QLabel *label(QWidget *parent, const QString &a, const QString &e)
{
    return new QLabel(BiStr(a, e), parent);
}

} // namespace

// ---------------------------------------------------------------- workflow window

TWorkFlowEdit::TWorkFlowEdit(QWidget *parent) : QWidget(parent)
{
    setObjectName(kWindowName);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new Tx11Panel(QStringLiteral("خريطة التدفق"), QStringLiteral("WorkFlow Edit"), this);
    caption->setFixedHeight(28);
    layout->addWidget(caption);

    DBStateN = new DataSet(this);
    DBClass = new DataSet(this);
    DBFlow = new DataSet(this);
    DSFlow = new DataSource(DBFlow, this);
    DBStates = new DataSet(this);
    DSStates = new DataSource(DBStates, this);
    // ClassName is no column of the workflow query. It is looked up by matching Use_In_Class_Id
    // with Class_id in DBClass: a workflow with Use_In_Class_Id 4 shows the Class_name of the row
    // whose Class_id is 4. DBClass therefore has to be open before the field is read.
    DBFlow->addLookupField(QStringLiteral("ClassName"), FieldType::String, 64, DBClass, QStringLiteral("Use_In_Class_Id"),
                           QStringLiteral("Class_id"), QStringLiteral("Class_name"));

    auto *nav = new QHBoxLayout;
    btnFirst = addCommandButton(this, QStringLiteral("btnFirst"), QStringLiteral("الأول"), QStringLiteral("First"));
    btnPrior = addCommandButton(this, QStringLiteral("btnPrior"), QStringLiteral("السابق"), QStringLiteral("Prior"));
    btnNext = addCommandButton(this, QStringLiteral("btnNext"), QStringLiteral("التالي"), QStringLiteral("Next"));
    btnLast = addCommandButton(this, QStringLiteral("btnLast"), QStringLiteral("الأخير"), QStringLiteral("Last"));
    for (QPushButton *b : {btnFirst, btnPrior, btnNext, btnLast})
        nav->addWidget(b);
    const RowButtons flowButtons = addRowButtons(this, nav, QStringLiteral("btn"), true);
    btnSave = flowButtons.save;
    btnDelete = flowButtons.del;
    btnAdd = flowButtons.add;
    btnCancel = flowButtons.cancel;
    btnRefresh = addCommandButton(this, QStringLiteral("btnRefresh"), QStringLiteral("تحديث"), QStringLiteral("Refresh"));
    nav->addWidget(btnRefresh);
    nav->addStretch(1);
    layout->addLayout(nav);

    auto *form = new QFormLayout;
    edtCode = dbEdit(this, "edtCode", DSFlow, "flow_ID");
    // The code is read-only because onNewRecord assigns it.
    edtCode->setReadOnly(true);
    edtName = dbEdit(this, "edtName", DSFlow, "FlowName");
    auto *classRow = new QHBoxLayout;
    // This label is not bound to a field. showCurrentFlow() and chooseClass() set its text, and
    // any new code that changes the class must do the same.
    lblClass = new QLabel(this);
    lblClass->setObjectName(QStringLiteral("lblClass"));
    btnClass = addCommandButton(this, QStringLiteral("btnClass"), QStringLiteral("..."), QStringLiteral("..."));
    classRow->addWidget(btnClass);
    classRow->addWidget(lblClass, 1);
    edtDescription = dbEdit(this, "edtDescription", DSFlow, "Description");
    form->addRow(label(this, QStringLiteral("الرمز"), QStringLiteral("Code")), edtCode);
    form->addRow(label(this, QStringLiteral("الاسم"), QStringLiteral("Name")), edtName);
    form->addRow(label(this, QStringLiteral("التصنيف"), QStringLiteral("Class")), classRow);
    form->addRow(label(this, QStringLiteral("الوصف"), QStringLiteral("Description")), edtDescription);
    layout->addLayout(form);

    auto *states = new QGroupBox(BiStr(QStringLiteral("الحالات"), QStringLiteral("States")), this);
    auto *statesLayout = new QVBoxLayout(states);
    GStates = new Tx11dbGrid(states);
    GStates->setObjectName(QStringLiteral("GStates"));
    addFieldColumn(GStates, QStringLiteral("StateID"), QStringLiteral("#"), QStringLiteral("#"), 50)->setVisible(false);
    addFieldColumn(GStates, QStringLiteral("StateName"), QStringLiteral("الاسم"), QStringLiteral("Name"), 300)
        ->setReadOnly(true);
    GStates->setDataSource(DSStates);
    statesLayout->addWidget(GStates, 1);
    auto *stateBar = new QHBoxLayout;
    btnStateAdd = addCommandButton(states, QStringLiteral("btnStateAdd"), QStringLiteral("إضافة"), QStringLiteral("Add"));
    btnStateEdit = addCommandButton(states, QStringLiteral("btnStateEdit"), QStringLiteral("تعديل"), QStringLiteral("Edit"));
    btnStateDelete = addCommandButton(states, QStringLiteral("btnStateDelete"), QStringLiteral("إلغاء"),
                                      QStringLiteral("Delete"));
    for (QPushButton *b : {btnStateAdd, btnStateEdit, btnStateDelete})
        stateBar->addWidget(b);
    stateBar->addStretch(1);
    statesLayout->addLayout(stateBar);
    layout->addWidget(states, 1);

    // Posting and deleting a workflow share one handler, which passes the data set on to
    // AfterPost_() under the workflow provider's name.
    DBFlow->afterPost = DBFlow->afterDelete = [](DataSet &d) { AfterPost_(d, kFlowProvider); };
    // Only deletion is hooked for states, because this window does not post them itself: adding
    // and editing happen in the state dialog, which has its own data set and afterPost handler.
    DBStates->afterDelete = [](DataSet &d) { AfterPost_(d, kStatesProvider); };
    // Fills the key of a new workflow as soon as the row is created, since the user cannot type
    // into the code field.
    DBFlow->onNewRecord = [](DataSet &d) {
        d.fieldByName(u"flow_ID")->setValue(Get_Next_ID_S(QStringLiteral("workflow"), QStringLiteral("flow_ID")));
    };
    // The class label and the states list follow the current workflow.
    DBFlow->afterScroll = DBFlow->afterOpen = [this](DataSet &) { HandleErrors([this] { showCurrentFlow(); }); };

    // Takes the navigation step as a pointer to a DataSet member, so the four buttons share one
    // connection. The moves need no refresh call here, because afterScroll updates the label and
    // the states.
    const auto go = [this](QPushButton *b, void (DataSet::*step)()) {
        connect(b, &QPushButton::clicked, this, [this, step] { HandleErrors([this, step] { (DBFlow->*step)(); }); });
    };
    go(btnFirst, &DataSet::first);
    go(btnPrior, &DataSet::prior);
    go(btnNext, &DataSet::next);
    go(btnLast, &DataSet::last);
    wireRowButtons(this, flowButtons, DBFlow, [this] { DBFlow->append(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { HandleErrors([this] { OpenDBs(); }); });
    connect(btnClass, &QPushButton::clicked, this, [this] { HandleErrors([this] { chooseClass(); }); });
    // Both buttons are gated by the key of the state screen, the same key that
    // Flow_State_ListEdits() checks when it opens the dialog.
    gateScreenCommand(btnStateAdd, kStateScreenKey);
    gateScreenCommand(btnStateEdit, kStateScreenKey);
    connect(btnStateAdd, &QPushButton::clicked, this, [this] { HandleErrors([this] { addState(); }); });
    connect(btnStateEdit, &QPushButton::clicked, this, [this] { HandleErrors([this] { editState(); }); });
    connect(btnStateDelete, &QPushButton::clicked, this, [this] { HandleErrors([this] { deleteState(); }); });
    // Differs from the Edit button on an empty list: the double-click does nothing there, while
    // editState() would open the dialog with state 0.
    connect(GStates, &QAbstractItemView::doubleClicked, this, [this] {
        HandleErrors([this] {
            if (DBStates->active() && !DBStates->isEmpty())
                editState();
        });
    });
    resize(640, 520);
}

TWorkFlowEdit::~TWorkFlowEdit()
{
    // The data sets are child objects, which Qt deletes only after this class's own members are
    // gone, so they are closed here while the window is still whole. The list runs opposite to the
    // opening order in OpenDBs(), with DBFlow ahead of DBClass, which its lookup field reads.
    closeProviderDataSets({{DBStates, kStatesProvider},
                           {DBFlow, kFlowProvider},
                           {DBClass, kClassProvider},
                           {DBStateN, kStateNProvider}});
}

// Prepares the window for standing on its own. The data is opened by the BeforeOpen handler, which
// is therefore assigned before Loaded(). A window embedded in a tab sheet does not come through
// here; WorkFlow_Edits_() calls OpenDBs() itself.
void TWorkFlowEdit::makeWindow()
{
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("خريطة التدفق"));
    Fx->SetCapE(QStringLiteral("WorkFlow Edit"));
    Fx->SetOptions(Fx->Options() | FoAutoFree | FoSavePosition | FoCheckModified);
    Fx->BeforeOpen = [this](QWidget *, bool &) { OpenDBs(); };
    Fx->Loaded();
}

void TWorkFlowEdit::OpenDBs()
{
    SetformTheme(this);
    // Forgets which workflow the state list belongs to. Without this a refresh that lands on the
    // same workflow would keep the old state rows. The value -1 differs from 0, which flowId()
    // returns when there is no row, so an empty workflow table is queried again too.
    m_boundFlow = -1;
    SetTable(*DBStateN, kStateNProvider, QStringLiteral("select * from [States] "), QString(), true);
    // Opened before DBFlow, because the afterOpen handler of DBFlow already reads ClassName, which
    // is looked up in this data set.
    SetTable(*DBClass, kClassProvider, QStringLiteral("select * from Classes  "), QString(), true);
    SetTable(*DBFlow, kFlowProvider, QStringLiteral("select *   from workflow "), QString(), true);
    // When the afterOpen handler has already bound the states, this call finds the same workflow
    // id and bindStates() returns without a second query.
    showCurrentFlow();
}

// Brings everything outside the bound edits in line with the current workflow. Without a current
// row the class label is cleared and the states are queried for workflow 0.
void TWorkFlowEdit::showCurrentFlow()
{
    lblClass->setText(hasCurrentRow(*DBFlow) ? DBFlow->fieldByName(u"ClassName")->asString() : QString());
    bindStates();
}

// Returns 0 when there is no current workflow; addState() and editState() take that as nothing to
// act on.
int TWorkFlowEdit::flowId() const
{
    return hasCurrentRow(*DBFlow) ? DBFlow->fieldByName(u"flow_ID")->asInteger() : 0;
}

// Returns StateID, which the state dialog filters on, and not State_ID, which only sorts the list.
// The result is 0 when no state is current.
int TWorkFlowEdit::currentStateId() const
{
    return hasCurrentRow(*DBStates) ? DBStates->fieldByName(u"StateID")->asInteger() : 0;
}

void TWorkFlowEdit::bindStates()
{
    const int flow = flowId();
    // Skips the query while the same workflow stays current. Moving from workflow 3 to 4 gives
    // flow 4 against m_boundFlow 3, so the list is read again. The active() test matters because
    // m_boundFlow is set before the query: if the data set ends up closed, the next call tries
    // again.
    if (flow == m_boundFlow && DBStates->active())
        return;
    m_boundFlow = flow;
    SetTable(*DBStates, kStatesProvider,
             QStringLiteral("select * from workflowStates  where flow_ID= %1 order by State_ID").arg(flow), QString(),
             true);
}

// Stores the chosen class in the current workflow row and leaves it there as a pending change
// until the row is posted. A cancelled selection returns before edit(), so it does not put the row
// into edit mode.
void TWorkFlowEdit::chooseClass()
{
    if (!hasCurrentRow(*DBFlow))
        return;
    int id = 0;
    QString name;
    if (!SelectClass(id, name))
        return;
    // A row that is already being added or changed keeps its state; edit() is called only for one
    // that is merely being viewed.
    if (!isEditing(*DBFlow))
        DBFlow->edit();
    DBFlow->fieldByName(u"Use_In_Class_Id")->setValue(id);
    // Set by hand, because assigning a field does not move to another row and so does not run
    // showCurrentFlow().
    lblClass->setText(name);
}

void TWorkFlowEdit::addState()
{
    const int flow = flowId();
    if (flow == 0)
        return;
    // State 0 makes the dialog start without an existing state to load.
    if (Flow_State_ListEdits(flow, 0)) {
        // The workflow has not changed, so bindStates() would return early and leave the new state
        // out of the list; resetting the id forces the query.
        m_boundFlow = -1;
        bindStates();
    }
}

void TWorkFlowEdit::editState()
{
    // Edit on an empty list opens an empty state; the list is read again by Refresh.
    if (flowId() != 0)
        Flow_State_ListEdits(flowId(), currentStateId());
}

// Deletes the current state row of the workflow; the afterDelete handler then passes the deletion
// to AfterPost_(). With the list closed or empty nothing happens.
void TWorkFlowEdit::deleteState()
{
    if (DBStates->active() && !DBStates->isEmpty())
        DBStates->deleteRecord();
}

void WorkFlow_Edits()
{
    // A QPointer becomes null when the window is deleted, so this static does not keep a dangling
    // pointer from one call to the next.
    static QPointer<TWorkFlowEdit> window;
    openScreen(window, kScreenKey, [] {
        auto *w = new TWorkFlowEdit;
        w->makeWindow();
        return w;
    });
}

// Opens the same editor inside a tab sheet. It returns null, without raising an error, when there
// is no sheet or the user lacks the Open right, so callers must test the result. The sheet is the
// parent and deletes the window along with itself.
TWorkFlowEdit *WorkFlow_Edits_(Tx11TabSheet *sheet)
{
    if (!sheet || !CanUserDoOperation(kScreenKey, QStringLiteral("Open")))
        return nullptr;
    auto *w = new TWorkFlowEdit(sheet);
    EmbedEditor(sheet, w);
    // There is no Tx11Form whose BeforeOpen would load the data in this case, so it is opened
    // directly.
    w->OpenDBs();
    return w;
}

// ---------------------------------------------------------------- state window

TFlowStateList::TFlowStateList(int flowId, int stateId, QWidget *parent)
    : QDialog(parent), m_flowId(flowId), m_stateId(stateId)
{
    // The constructor only builds the pages and connects the handlers. The row is read by
    // OpenDB(), which the caller runs before showing the dialog.
    setObjectName(QStringLiteral("FlowStateList"));
    auto *layout = dialogFrame(this, QStringLiteral("تحرير حالة خريطة التدفق "), QStringLiteral("WorkFlow State Edit"), FrameMargins::Narrow);
    DB = new DataSet(this);
    DS = new DataSource(DB, this);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    // General
    auto *general = new QWidget(Pages);
    auto *generalForm = new QFormLayout(general);
    // Shows the state's name but is not bound to a field. The beforePost handler writes its text
    // to StateName, so whatever the label holds at that moment is what gets stored.
    lblState = new QLabel(general);
    lblState->setObjectName(QStringLiteral("lblState"));
    auto *codeRow = new QHBoxLayout;
    edtStateId = dbEdit(general, "edtStateId", DS, "StateID");
    edtStateId->setReadOnly(true);
    btnState = addCommandButton(general, QStringLiteral("btnState"), QStringLiteral("..."), QStringLiteral("..."));
    codeRow->addWidget(edtStateId, 1);
    codeRow->addWidget(btnState);
    generalForm->addRow(label(general, QStringLiteral("الحالة"), QStringLiteral("State")), lblState);
    generalForm->addRow(label(general, QStringLiteral("الرمز"), QStringLiteral("Code")), codeRow);
    Pages->addTab(general, BiStr(QStringLiteral("عام"), QStringLiteral("General")));

    // Conditions
    auto *conditions = new QWidget(Pages);
    auto *condLayout = new QVBoxLayout(conditions);
    // Builds one group with a check box and its Define button. The two pointers are taken by
    // reference, so the call fills the class members themselves, which the connections further
    // down rely on.
    const auto conditionGroup = [&](const QString &a, const QString &e, Tx11dbCheckBox *&box, QPushButton *&define,
                                    const char *boxName, const char *field, const char *buttonName) {
        auto *g = new QGroupBox(BiStr(a, e), conditions);
        auto *row = new QHBoxLayout(g);
        box = dbCheck(g, boxName, DS, field, QStringLiteral("شرط خاصية "), QStringLiteral("Property condition "));
        define = addCommandButton(g, QLatin1String(buttonName), QStringLiteral("تعريف"), QStringLiteral("Define"));
        row->addWidget(box);
        row->addWidget(define);
        row->addStretch(1);
        condLayout->addWidget(g);
    };
    conditionGroup(QStringLiteral("شرط الدخول"), QStringLiteral("Precondition"), chkPre, btnPre, "chkPre",
                   "AllowPrecondition", "btnPre");
    conditionGroup(QStringLiteral("شرط الخروج"), QStringLiteral("Postcondition"), chkPost, btnPost, "chkPost",
                   "AllowPost_Conditions", "btnPost");
    condLayout->addStretch(1);
    Pages->addTab(conditions, BiStr(QStringLiteral("الشروط"), QStringLiteral("Conditions")));

    // Actions
    auto *actions = new QWidget(Pages);
    auto *actLayout = new QVBoxLayout(actions);
    // Does the same for an action row; the first argument decides whether the row lands in the
    // entry group or the expiry group.
    const auto actionRow = [&](QBoxLayout *into, Tx11dbCheckBox *&box, QPushButton *&define, const char *boxName,
                               const char *field, const QString &a, const QString &e, const char *buttonName) {
        auto *row = new QHBoxLayout;
        box = dbCheck(actions, boxName, DS, field, a, e);
        define = addCommandButton(actions, QLatin1String(buttonName), QStringLiteral("تعريف"), QStringLiteral("Define"));
        row->addWidget(box);
        row->addWidget(define);
        row->addStretch(1);
        into->addLayout(row);
    };
    auto *onEntry = new QGroupBox(BiStr(QStringLiteral("هذه الإجراءات تتم عند الانتقال لهذه الحالة"),
                                        QStringLiteral("This actions will be taken when moved to this state")),
                                  actions);
    auto *entryLayout = new QVBoxLayout(onEntry);
    actionRow(entryLayout, chkAssign, btnAssign, "chkAssign", "Action_AssignToUser", QStringLiteral("اسناد لمستخدم"),
              QStringLiteral("Assign to user"), "btnAssign");
    actionRow(entryLayout, chkNotify, btnNotify, "chkNotify", "Action_SendNotify", QStringLiteral("ارسال تنبيه"),
              QStringLiteral("Send notification"), "btnNotify");
    auto *periodRow = new QHBoxLayout;
    edtPeriod = dbEdit(actions, "edtPeriod", DS, "sate_Period_Days");
    // A few digits: narrower than the edit's fixed design width, which would stay its least
    // width and make the row overlap its label.
    edtPeriod->set_FixedSize(0);
    edtPeriod->setMaximumWidth(80);
    periodRow->addWidget(label(actions, QStringLiteral("مدة الحالة :"), QStringLiteral("State period :")));
    periodRow->addWidget(edtPeriod);
    periodRow->addWidget(label(actions, QStringLiteral("يوم"), QStringLiteral("Day")));
    periodRow->addStretch(1);
    entryLayout->addLayout(periodRow);
    actLayout->addWidget(onEntry);
    auto *onExpiry = new QGroupBox(BiStr(QStringLiteral("هذه الإجراءات تتم عند انتهاء مدة الحالة"),
                                         QStringLiteral("This actions will be taken when state expire")),
                                   actions);
    auto *expiryLayout = new QVBoxLayout(onExpiry);
    actionRow(expiryLayout, chkExpireAssign, btnExpireAssign, "chkExpireAssign", "sate_Expire_Action_AssignToUser",
              QStringLiteral("اسناد لمستخدم عند الانتهاء"), QStringLiteral("Expire Assign to user"), "btnExpireAssign");
    actionRow(expiryLayout, chkExpireNotify, btnExpireNotify, "chkExpireNotify", "sate_Expire_Action_SendNotify",
              QStringLiteral("ارسال تنبيه عند الانتهاء"), QStringLiteral("Expire Send notification"), "btnExpireNotify");
    actLayout->addWidget(onExpiry);
    actLayout->addStretch(1);
    Pages->addTab(actions, BiStr(QStringLiteral("الإجراءات"), QStringLiteral("Actions")));
    layout->addWidget(Pages, 1);

    BottomBar = new QWidget(this);
    auto *bottom = new QHBoxLayout(BottomBar);
    bottom->setContentsMargins(0, 0, 0, 0);
    btnAdd = addCommandButton(BottomBar, QStringLiteral("btnAdd"), QStringLiteral("إضافة"), QStringLiteral("Add"),
                              QKeySequence(Qt::Key_F4));
    btnSave = addCommandButton(BottomBar, QStringLiteral("btnSave"), QStringLiteral("تخزين"), QStringLiteral("Save"),
                               QKeySequence(Qt::Key_F12));
    btnCancelEdit = addCommandButton(BottomBar, QStringLiteral("btnCancelEdit"), QStringLiteral("تراجع"),
                                     QStringLiteral("Cancel"), QKeySequence(Qt::CTRL | Qt::Key_F12));
    for (QPushButton *b : {btnAdd, btnSave, btnCancelEdit})
        bottom->addWidget(b);
    auto *okColumn = new QVBoxLayout;
    bottom->addLayout(okColumn, 1);
    addOkCancel(this, okColumn, &btnOk, &btnCancel);
    layout->addWidget(BottomBar);
    // The bar holds Add, Save and the edit's Cancel as well as OK and Cancel, so without the
    // CanAssign right all of them disappear together and the state can only be looked at.
    BottomBar->setVisible(secUser.secFolder.CanAssign);

    // Gives a new row its workflow and starting values. State_ID is requested with a condition on
    // flow_ID, so it is numbered within the workflow. It is not the same as StateID, which stays
    // unset here and is filled by chooseState().
    DB->onNewRecord = [this](DataSet &d) {
        d.fieldByName(u"flow_ID")->setValue(m_flowId);
        d.fieldByName(u"State_ID")->setValue(Get_Next_ID_S(QStringLiteral("workflowStates"), QStringLiteral("State_ID"),
                                                           QStringLiteral(" flow_ID= %1").arg(m_flowId)));
        d.fieldByName(u"sate_Period_Days")->setValue(0);
        // Each flag starts as false, so the boxes of a new state are unticked and mayDefine()
        // turns the Define buttons down until one is ticked. The three Automatic_ flags have no
        // box in this dialog and get their value only here.
        for (const char16_t *flag : {u"Automatic_State_transition", u"Automatic_ChangeAfterDays",
                                     u"Automatic_ChangeAfter_Critria", u"AllowPrecondition", u"AllowPost_Conditions",
                                     u"Action_AssignToUser", u"Action_SendNotify", u"sate_Expire_Action_AssignToUser",
                                     u"sate_Expire_Action_SendNotify"})
            d.fieldByName(flag)->setValue(false);
    };
    // The name is copied at posting time because chooseState() changes only StateID and the label.
    DB->beforePost = [this](DataSet &d) { d.fieldByName(u"StateName")->setValue(lblState->text()); };
    // Reads the row again after each post. When AfterPost_() accepts it, m_stateId first takes
    // over the posted StateID: for a new state it goes from 0 to, say, 7, and OpenDB() then finds
    // the row by 7. After a refusal m_stateId keeps its former value, and m_refused tells
    // Confirm() not to close.
    DB->afterPost = [this](DataSet &d) {
        m_refused = !AfterPost_(d, kStateProvider);
        if (!m_refused && !d.isEmpty())
            m_stateId = d.fieldByName(u"StateID")->asInteger();
        OpenDB();
    };
    // Keeps the unbound label in step with the row, clearing it when there is none.
    DB->afterScroll = [this](DataSet &d) {
        lblState->setText(d.isEmpty() ? QString() : d.fieldByName(u"StateName")->asString());
    };

    connect(btnState, &QPushButton::clicked, this, [this] { HandleErrors([this] { chooseState(); }); });
    // Every Define button passes two field names: the flag behind its check box and the field that
    // holds what is defined. The names go to fieldByName() as text and must match the table's
    // spelling exactly, including Percondition_ID and the sate_ prefix.
    connect(btnPre, &QPushButton::clicked, this,
            [this] { HandleErrors([this] { defineCondition("AllowPrecondition", "Percondition_ID"); }); });
    connect(btnPost, &QPushButton::clicked, this,
            [this] { HandleErrors([this] { defineCondition("AllowPost_Conditions", "Post_Conditions"); }); });
    connect(btnAssign, &QPushButton::clicked, this,
            [this] { HandleErrors([this] { defineUsers("Action_AssignToUser", "Action_AssignToUserIDs"); }); });
    connect(btnNotify, &QPushButton::clicked, this,
            [this] { HandleErrors([this] { defineNotification("Action_SendNotify", "Action_Notify_ID"); }); });
    connect(btnExpireAssign, &QPushButton::clicked, this, [this] {
        HandleErrors([this] { defineUsers("sate_Expire_Action_AssignToUser", "sate_Expire_Action_AssignToUserIDs"); });
    });
    connect(btnExpireNotify, &QPushButton::clicked, this, [this] {
        HandleErrors([this] { defineNotification("sate_Expire_Action_SendNotify", "sate_Expire_Action_Notify_ID"); });
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] { HandleErrors([this] { DB->append(); }); });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // Save without a pending change does nothing, as there is no row to post.
            if (isEditing(*DB))
                DB->post();
        });
    });
    connect(btnCancelEdit, &QPushButton::clicked, this, [this] { HandleErrors([this] { DB->cancel(); }); });
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { Confirm(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            if (isEditing(*DB))
                DB->cancel();
        });
    });
    resize(520, 461);
}

TFlowStateList::~TFlowStateList()
{
    closeProviderDataSets({{DB, kStateProvider}});
}

// Loads the single row identified by workflow and StateID. For a state being added m_stateId is 0;
// when nothing matches, the data set stays empty and chooseState() begins a new row.
void TFlowStateList::OpenDB()
{
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    SetTable(*DB, kStateProvider,
             QStringLiteral("select * from workflowStates  where (flow_ID= %1) and (StateID=%2)").arg(m_flowId).arg(m_stateId),
             QString(), true);
    // Set here as well as in afterScroll, so the label is also cleared when the query finds no
    // row.
    lblState->setText(DB->active() && !DB->isEmpty() ? DB->fieldByName(u"StateName")->asString() : QString());
}

// Picks the state this row stands for from the States table. An empty data set gets a new row, and
// an existing one is changed in place: choosing 5 on a row with StateID 7 replaces the 7 and
// leaves its State_ID and settings alone.
void TFlowStateList::chooseState()
{
    TSearchColumnsTitle titles;
    titles.Title_A = QStringList{QStringLiteral("#"), QStringLiteral("الحالة")};
    titles.Title_E = QStringList{QStringLiteral("#"), QStringLiteral("State")};
    int id = 0;
    QString name;
    if (!SelectGeneral(QStringLiteral("Select state_ID,State_name from  States  "), QStringLiteral("state_ID"),
                       QStringLiteral("State_name"), id, name, titles))
        return;
    if (!DB->active())
        return;
    // append() runs onNewRecord, which fills the workflow, State_ID and flags before StateID is
    // assigned below.
    if (!isEditing(*DB))
        DB->isEmpty() ? DB->append() : DB->edit();
    DB->fieldByName(u"StateID")->setValue(id);
    // Must come after append(), because moving to the new row makes the afterScroll handler
    // overwrite the label with the still empty StateName.
    lblState->setText(name);
}

namespace {
// A "Define" acts only on a current row whose box is ticked.
bool mayDefine(DataSet &d, const char *allowField)
{
    // The row test comes first and short-circuits, so the flag is not read from a data set without
    // a current row.
    return hasCurrentRow(d) && d.fieldByName(QString::fromLatin1(allowField))->asBoolean();
}

// Puts the row into edit mode only if it is not already there, then sets the field. The value
// stays pending until Save or OK posts the row.
void store(DataSet &d, const char *field, const QVariant &value)
{
    if (!isEditing(d))
        d.edit();
    d.fieldByName(QString::fromLatin1(field))->setValue(value);
}
} // namespace

// Opens the condition editor on the id held in the row. The id is stored only when Filter_Edits()
// returns true, so cancelling leaves the row untouched and out of edit mode.
void TFlowStateList::defineCondition(const char *allowField, const char *idField)
{
    if (!mayDefine(*DB, allowField))
        return;
    int id = DB->fieldByName(QString::fromLatin1(idField))->asInteger();
    if (Filter_Edits(id))
        store(*DB, idField, id);
}

// Works like defineCondition(), except that the row holds the user list itself as text and not the
// id of a separate definition.
void TFlowStateList::defineUsers(const char *allowField, const char *listField)
{
    if (!mayDefine(*DB, allowField))
        return;
    QString list = DB->fieldByName(QString::fromLatin1(listField))->asString();
    if (State_Assign_User_Edits(list))
        store(*DB, listField, list);
}

// Serves both the entry and the expiry notification; the field names passed in decide which of
// them is changed.
void TFlowStateList::defineNotification(const char *allowField, const char *idField)
{
    if (!mayDefine(*DB, allowField))
        return;
    int id = DB->fieldByName(QString::fromLatin1(idField))->asInteger();
    if (Notification_Edits(id))
        store(*DB, idField, id);
}

void TFlowStateList::Confirm()
{
    // Cleared first, because an earlier refused Save leaves it set and would keep OK from closing
    // a dialog that has nothing left to post.
    m_refused = false;
    if (isEditing(*DB))
        DB->post();
    // A refused state (shown by the posting) keeps the window open: OK never reports it saved.
    if (!m_refused)
        accept();
}

// Runs the dialog for one state of a workflow, with 0 for a new one. A missing right raises an
// error instead of returning false, so false means only that the dialog was not accepted. Callers
// use true as the sign to read their list again.
bool Flow_State_ListEdits(int flow_ID_, int State_ID_)
{
    if (!CanUserDoOperation(kStateScreenKey, QStringLiteral("Open")))
        RaiseError(noPermissionText());
    TFlowStateList f(flow_ID_, State_ID_);
    f.Pages->setCurrentIndex(0);
    f.OpenDB();
    return execModal(&f, QDialog::Rejected, QStringLiteral("Workflow state: cancelled (no display)")) == QDialog::Accepted;
}

// Adds both screens to the screen list under the keys used for the rights checks. Only the
// workflow window also gets a procedure, since the state dialog needs a workflow and a state id
// and is opened from that window.
void RegisterWorkflowDesignerScreens()
{
    AddToScreenList(kScreenKey, QStringLiteral("WorkFlow Edit"), QStringLiteral("خريطة التدفق"));
    AddToScreenList(kStateScreenKey, QStringLiteral("WorkFlow State Edit"), QStringLiteral("تحرير حالة خريطة التدفق "));
    RegisterProc(QStringLiteral("WorkFlowEdit"), [] { HandleErrors(WorkFlow_Edits); }, {kScreenKey});
}
