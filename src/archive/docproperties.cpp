// The document and folder properties window.
#include "archive/docproperties.h"

#include "archive/archiveprocs.h"
#include "archive/classfieldbox.h"
#include "archive/docadminform.h"
#include "archive/docpreview.h"
#include "archive/docsearch.h"
#include "archive/pickers.h"
#include "client/classfields.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "ui/formroutines.h"
#include "ui/screencommands.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/lookupcombo.h"
#include "ui/msgdialogs.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shows and edits the properties of a stored document, or of a folder when Doc_ID is 0.
// openProperties creates the window, loadData fills it from the server, and only then is it shown.
// buildEditors creates the class field editors in a scroll box, and valueString collects their
// values again for okClick to send. m_opened and m_assigned hold the remembered state of the
// editable pages; code that loads or saves must call remember() afterwards, or closing stops at
// unsaved changes. The relation buttons act on the server at once and do not wait for Ok.
const QString kWindowName = QStringLiteral("DocProp");
const QString kRelProvider = QStringLiteral("Doc_Relationship");

// Ids 1 to 3 have their own text and all others fall to the "already related" one, which
// addRelation asks for with 4. A new message needs its own case, or it would show that text.
QString message(int id)
{
    switch (id) {
    case 1:
        return BiStr(QStringLiteral("هذا المستند مغلق"), QStringLiteral("Document is locked."));
    case 2:
        return BiStr(QStringLiteral("ليس لديك الصلاحية لتنفيذ هذه  المهمة"), QStringLiteral("You don't have permision to do this job."));
    case 3:
        return BiStr(QStringLiteral("هذا السجل سيتم حذفه"), QStringLiteral("This record will be deleted"));
    default:
        return BiStr(QStringLiteral("هذا الملف مرتبط بالفعل بالملف الحالى"), QStringLiteral("This document already related to your document"));
    }
}

// Read-only column for the relations grid, whose rows change through the buttons below it and not
// by typing.
void addColumn(Tx60DBGrid *grid, const QString &field, const QString &a, const QString &e, int width)
{
    addFieldColumn(grid, field, a, e, width)->setReadOnly(true);
}

// Builds the label, the read-only class name and the "..." button in one row. The line edit is
// handed back through the reference, so the caller's member is set by the call. button may be null
// for a caller that does not need the pointer, as on the assignment page.
QWidget *classRow(QWidget *page, QLineEdit *&name, QPushButton **button)
{
    auto *row = new QWidget(page);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(BiStr(QStringLiteral("الفئة"), QStringLiteral("Class")), row));
    name = new QLineEdit(row);
    name->setReadOnly(true);
    h->addWidget(name, 1);
    auto *b = new QPushButton(QStringLiteral("..."), row);
    b->setFixedWidth(32);
    h->addWidget(b);
    if (button)
        *button = b;
    return row;
}

} // namespace

// Only builds the pages and connects the buttons; nothing is read from the server until loadData.
// The window deletes itself on close, so it has to be created with new, as openProperties does.
TDocProp::TDocProp(Currency treatmentId, int docId, int folderId, const QString &docName, QWidget *parent)
    : QWidget(parent), Doc_ID(docId), Folder_Id(folderId), Treatment_ID(treatmentId), Doc_Name(docName)
{
    setObjectName(kWindowName);
    setAttribute(Qt::WA_DeleteOnClose);
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("خصائص المستند"));
    Fx->SetCapE(QStringLiteral("Document properties"));
    // Typed remarks, keywords and class values are never dropped by a close: the title bar,
    // Escape and the main window's Switch user or end stop at "Please save or cancel changes
    // first." until Ok or Cancel.
    Fx->SetOptions(Fx->Options() | FoAutoFree | FoCheckModified);
    // An empty result means nothing is unsaved. Changes on the basic and class pages are reported
    // first; the assignment page is asked only when those two are unchanged.
    Fx->UnsavedWork = [this] {
        const QString own = m_opened.changed();
        return own.isEmpty() ? m_assigned.changed() : own;
    };

    auto *layout = new QVBoxLayout(this);
    auto *caption = new Tx11Panel(QStringLiteral("خصائص المستند"), QStringLiteral("Document properties"), this);
    caption->setFixedHeight(28);
    layout->addWidget(caption);
    xDocName = new QLabel(this);
    xDocName->setObjectName(QStringLiteral("xDocName"));
    layout->addWidget(xDocName);

    Pages = new QTabWidget(this);
    pgBasic = new QWidget(Pages);
    auto *basic = new QFormLayout(pgBasic);
    xRemarks = new QPlainTextEdit(pgBasic);
    xRemarks->setObjectName(QStringLiteral("xRemarks"));
    xKeywords = new QLineEdit(pgBasic);
    xKeywords->setObjectName(QStringLiteral("xKeywords"));
    basic->addRow(BiStr(QStringLiteral("ملحوظات"), QStringLiteral("Remarks")), xRemarks);
    basic->addRow(BiStr(QStringLiteral("مفاتيح البحث"), QStringLiteral("Keywords")), xKeywords);
    Pages->addTab(pgBasic, BiStr(QStringLiteral("خصائص أساسية"), QStringLiteral("Basic")));

    pgClass = new QWidget(Pages);
    auto *cls = new QVBoxLayout(pgClass);
    cls->addWidget(classRow(pgClass, xClassName, &btnClass));
    ScrollBox1 = new QScrollArea(pgClass);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    followBoxWidth(ScrollBox1);
    cls->addWidget(ScrollBox1, 1);
    Pages->addTab(pgClass, BiStr(QStringLiteral("بيانات التصنيف"), QStringLiteral("Class data")));

    pgRelations = new QWidget(Pages);
    auto *rel = new QVBoxLayout(pgRelations);
    DBRel = new DataSet(this);
    DBRel->setReadOnly(true);
    // FileSize exists only on the client: it is worked out for each row from the server's
    // Doc_size, which therefore has to be among the provider's fields.
    DBRel->addCalculatedField(QStringLiteral("FileSize"), FieldType::String, 30);
    DBRel->onCalcFields = [](DataSet &d) { d.fieldByName(u"FileSize")->setAsString(FileSizeToString(d.fieldByName(u"Doc_size")->asFloat())); };
    DSRel = new DataSource(DBRel, this);
    GridRel = new Tx60DBGrid(pgRelations);
    addColumn(GridRel, QStringLiteral("Doc_name"), QStringLiteral("اسم الوثيقة"), QStringLiteral("Doc name"), 220);
    addColumn(GridRel, QStringLiteral("File_ext"), QStringLiteral("النوع"), QStringLiteral("Type"), 70);
    addColumn(GridRel, QStringLiteral("FileSize"), QStringLiteral("الحجم"), QStringLiteral("Size"), 80);
    GridRel->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridRel->setDataSource(DSRel);
    rel->addWidget(GridRel, 1);
    auto *relButtons = new QHBoxLayout;
    btnAdd = new Tx11BitBtn(QStringLiteral("إضافة"), QStringLiteral("Add"), pgRelations);
    btnDelete = new Tx11BitBtn(QStringLiteral("حذف"), QStringLiteral("Delete"), pgRelations);
    btnGoTo = new Tx11BitBtn(QStringLiteral("الذهاب الى "), QStringLiteral("Go To"), pgRelations);
    btnProp = new Tx11BitBtn(QStringLiteral("خصائص"), QStringLiteral("Properities"), pgRelations);
    btnView = new Tx11BitBtn(QStringLiteral("عرض"), QStringLiteral("View"), pgRelations);
    for (auto *b : {btnAdd, btnDelete, btnGoTo, btnProp, btnView})
        relButtons->addWidget(b);
    relButtons->addStretch(1);
    rel->addLayout(relButtons);
    Pages->addTab(pgRelations, BiStr(QStringLiteral("روايط "), QStringLiteral("Relationships")));

    pgAssign = new QWidget(Pages);
    auto *asg = new QVBoxLayout(pgAssign);
    asg->addWidget(classRow(pgAssign, xClassNameAssign, nullptr));
    ScrollBoxAssign = new QScrollArea(pgAssign);
    ScrollBoxAssign->setObjectName(QStringLiteral("ScrollBoxAssign"));
    followBoxWidth(ScrollBoxAssign);
    asg->addWidget(ScrollBoxAssign, 1);
    Pages->addTab(pgAssign, BiStr(QStringLiteral("فئة التوجيه "), QStringLiteral("Assignment Class")));
    layout->addWidget(Pages, 1);

    auto *flow = new QHBoxLayout;
    btnUserAssign = new Tx11BitBtn(QStringLiteral("تحديد مستخدم"), QStringLiteral("User Assignment"), this);
    xFlowwork = new Tx11FixedDropList(this);
    xStateID = new Tx11FixedDropList(this);
    // Shows the state but cannot change it: that goes through btnChangeState and its own screen.
    xStateID->setEnabled(false);
    // Workflow and state names show whole: the window widens for them.
    for (Tx11FixedDropList *names : {xFlowwork, xStateID}) {
        names->SetFixedSize(0);
        names->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    btnChangeState = new Tx11BitBtn(QStringLiteral("..."), QStringLiteral("..."), this);
    flow->addWidget(btnUserAssign);
    flow->addWidget(new QLabel(BiStr(QStringLiteral("خريطة التدفق "), QStringLiteral("Workflow")), this));
    flow->addWidget(xFlowwork, 1);
    flow->addWidget(new QLabel(BiStr(QStringLiteral("الحالة"), QStringLiteral("State")), this));
    flow->addWidget(xStateID, 1);
    flow->addWidget(btnChangeState);
    layout->addLayout(flow);

    auto *buttons = new QHBoxLayout;
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnOk->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(640, 520);

    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    // remember() takes the present contents as the new starting point, so UnsavedWork finds no
    // difference and the close goes through. Both calls have to come before closeWindow().
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // The user chose to drop the changes.
        m_opened.remember();
        m_assigned.remember();
        closeWindow();
    });
    connect(btnClass, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // SelectClass works on copies of the id and name, so the window keeps its class unless
            // the choice is confirmed.
            int id = xClassID;
            QString name;
            if (SelectClass(id, name))
                setClass(id, name);
        });
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] { HandleErrors([this] { addRelation(GetDocId()); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { HandleErrors([this] { deleteRelation(); }); });
    connect(btnGoTo, &QPushButton::clicked, this, [this] { HandleErrors([this] { goToRelated(); }); });
    connect(btnProp, &QPushButton::clicked, this, [this] { HandleErrors([this] { propertiesOfRelated(); }); });
    connect(btnView, &QPushButton::clicked, this, [this] { HandleErrors([this] { viewRelated(); }); });
    // The states belong to one workflow, so the state list is filled again whenever another
    // workflow is picked.
    connect(xFlowwork, &LookupComboBase::changed, this, [this] { HandleErrors([this] { fillStates(xFlowwork->GetData().toInt()); }); });
    connect(btnUserAssign, &QPushButton::clicked, this, [this] { HandleErrors([this] { userAssignment(); }); });
    connect(btnChangeState, &QPushButton::clicked, this, [this] { HandleErrors([this] { changeState(); }); });
    // Commands that open another screen are greyed for a user not given it.
    btnChangeState->setObjectName(QStringLiteral("btnChangeState"));
    btnUserAssign->setObjectName(QStringLiteral("btnUserAssign"));
    btnView->setObjectName(QStringLiteral("btnView"));
    gateScreenCommand(btnChangeState, QStringLiteral("State_Change_Edit"));
    gateScreenCommand(btnUserAssign, QStringLiteral("Doc_Assign_User_Edits"));
    gateScreenCommand(btnView, QStringLiteral("Doc_Preview"));
    Fx->Loaded();
}

TDocProp::~TDocProp() = default;

// Fills the whole window; the order matters. The workflow list is filled before loadFlow selects
// in it, editors are built before the remembered state is taken, and the folder id is settled
// before the assignment is read. A refusal by the server raises an error, and openProperties then
// discards the window.
void TDocProp::loadData()
{
    Pages->setCurrentIndex(0);
    const bool folder = Doc_ID == 0;
    // A folder has no remarks, relations or assignment, so three tabs are hidden and the class
    // page becomes the current one.
    Pages->setTabVisible(Pages->indexOf(pgBasic), !folder);
    Pages->setTabVisible(Pages->indexOf(pgRelations), !folder);
    Pages->setTabVisible(Pages->indexOf(pgAssign), !folder);
    if (folder)
        Pages->setCurrentWidget(pgClass);
    clearClassControls(ScrollBox1);
    clearClassControls(ScrollBoxAssign);
    xDocName->setText(Doc_Name);

    FillListData(xFlowwork, QStringLiteral("select flow_ID,FlowName  as NameA from workflow "), QStringLiteral("flow_ID"),
                 QStringLiteral("NameA"), QStringLiteral("NameA"), false, false);
    // Selects the document's stored workflow and state, which works only once the workflow list
    // above has its rows.
    loadFlow();

    int folderOut = Folder_Id, classId = 0, folderClassId = 0;
    QString remark, className, folderClassName, keywords, classData, folderClassData;
    if (!docAdmin->GetFolderDocProp(Folder_Id, Doc_ID, secUser.User_id, folderOut, remark, classId, className, folderClassId,
                                    folderClassName, keywords, classData, folderClassData))
        RaiseError(docAdmin->ErrorMessage());
    // The server may name another folder than the one asked for. From here on the assignment, the
    // relation calls and Ok use that one; 0 keeps the folder passed in.
    if (folderOut > 0)
        Folder_Id = folderOut;
    // Without a class of its own the document takes its folder's: own class 0 and folder class 7
    // give xClassID 7, and Ok then sends 7.
    if (classId == 0) {
        classId = folderClassId;
        className = folderClassName;
    }
    xRemarks->setPlainText(remark);
    xKeywords->setText(keywords);
    xClassID = classId;
    xClassName->setText(className);
    // For a document the fields marked as inherited are locked; for a folder they stay editable,
    // since that is where they are kept.
    buildEditors(ScrollBox1, classId, classData, !folder);
    // The parts are set and remembered after the editors exist, so the values just loaded count as
    // unchanged.
    m_opened.setParts({pgBasic, pgClass});
    m_opened.remember();
    m_assigned.setParts({pgAssign});
    if (!folder) {
        loadAssignment();
        openRelations();
    }
    // Taken only now because loadAssignment has just built the editors of this page. For a folder
    // the page is empty, and so is what is remembered.
    m_assigned.remember();
}

// Reads workflow and state from Doc_Store. A missing or non-numeric value turns into 0 through
// toInt, and then nothing is selected.
void TDocProp::loadFlow()
{
    if (Doc_ID == 0)
        return;
    const int flowId = DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Flow_ID"), QStringLiteral("Doc_id=") + QString::number(Doc_ID)).toInt();
    if (flowId <= 0)
        return;
    xFlowwork->SetData(QString::number(flowId));
    // The states must be listed before SetData below can pick one of them.
    fillStates(flowId);
    const int state = DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("State_ID"), QStringLiteral("Doc_id=") + QString::number(Doc_ID)).toInt();
    if (state > 0)
        xStateID->SetData(QString::number(state));
}

// Looks up the current assignment, 0 if there is none, and passes it to the assignment screen.
// Afterwards the page is read again and remembered, because the fresh values come from the server
// and are not the user's unsaved typing.
void TDocProp::userAssignment()
{
    const int assignment =
        DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Current_Assignment_Id"), QStringLiteral("Doc_id=") + QString::number(Doc_ID))
            .toInt();
    callDocAssignUserEdits(assignment, Folder_Id, Doc_ID, QString(), xDocName->text(), Currency(), secUser.Emp_Id, secUser.Dept_ID);
    loadAssignment();
    m_assigned.remember();
}

void TDocProp::changeState()
{
    // Uses the workflow chosen in the list, which may differ from the stored one. After the state
    // screen loadFlow reads Doc_Store again, so the lists show what was really saved.
    const int flowId = xFlowwork->GetData().toInt();
    if (flowId <= 0)
        RaiseError(BiStr(QStringLiteral("يجب  اختيار اسم خريطة التدفق"), QStringLiteral("you must select workflow first")));
    callStateChangeEdits(Doc_ID, Folder_Id, flowId, Treatment_ID, secUser.Emp_Id, secUser.Dept_ID);
    loadFlow();
}

// flowId is a number, so nothing but digits or a sign can enter the SQL. For workflow 3 the
// condition ends in "flow_Id=  3".
void TDocProp::fillStates(int flowId)
{
    FillListData(xStateID, QStringLiteral("select StateID ,StateName from  workflowStates where flow_Id=  ") + QString::number(flowId),
                 QStringLiteral("StateID"), QStringLiteral("StateName"), QStringLiteral("StateName"), false, false);
}

// Rebuilds the assignment page from the server. The old editors are cleared first, so a document
// without an assignment shows an empty box. The class falls back to the folder's as in loadData.
// It does not call remember(); both callers do that afterwards.
void TDocProp::loadAssignment()
{
    clearClassControls(ScrollBoxAssign);
    int folderOut = Folder_Id, classId = 0, folderClassId = 0, fAssign = 0, dAssign = 0;
    QString remark, className, folderClassName, classData, folderClassData;
    if (!docAdmin->GetFolderDocAssignmentProp(Folder_Id, Doc_ID, secUser.User_id, folderOut, remark, classId, className,
                                              folderClassId, folderClassName, classData, folderClassData, fAssign, dAssign))
        return; // no assignment: the page stays empty
    if (classId == 0) {
        classId = folderClassId;
        className = folderClassName;
    }
    xClassAssinID = classId;
    xClassNameAssign->setText(className);
    buildEditors(ScrollBoxAssign, classId, classData, true);
}

// Creates the editors for the class and fills them from values. With inheritReadOnly a second pass
// asks the server which fields are inherited and locks their editors. A class id of 0 or less
// builds nothing, so the box stays as the caller cleared it.
void TDocProp::buildEditors(QScrollArea *box, int classId, const QString &values, bool inheritReadOnly)
{
    if (classId <= 0)
        return;
    CreateClassControls(this, box, values, QString::number(classId));
    if (!inheritReadOnly)
        return;
    // A document's inherited fields come from its folder and are not edited here.
    DataSet fields;
    fields.setRemoteServer(&DM->TdocAdmin);
    fields.setProviderName(QStringLiteral("ClassData"));
    // The condition must reach the provider before open(), which fetches by it. Class 12 is sent
    // as "=12".
    docAdmin->SetProviderParams(QStringLiteral("ClassData"), QStringLiteral("=") + QString::number(classId));
    fields.open();
    QSet<int> inherited;
    for (fields.first(); !fields.eof(); fields.next())
        if (fields.fieldByName(u"Allow_Inhirit")->asBoolean())
            inherited.insert(fields.fieldByName(u"Field_id")->asInteger());
    fields.close();
    const auto children = box->widget()->children();
    for (QObject *o : children) {
        // Editors are matched to fields by their Hint property, whose first part before a
        // semicolon is the field id: a Hint starting "15;" belongs to field 15. Children without a
        // Hint, such as layouts, are passed over.
        const QString hint = o->property("Hint").toString();
        if (hint.isEmpty() || !inherited.contains(hint.section(u';', 0, 0).toInt()))
            continue;
        // A line edit is made read-only, which still lets its text be selected and copied. Other
        // widgets share no such setting and are disabled instead.
        if (auto *e = qobject_cast<QLineEdit *>(o))
            e->setReadOnly(true);
        else if (auto *w = qobject_cast<QWidget *>(o))
            w->setEnabled(false);
    }
}

// Switches the page to another class with empty editors; values typed for the old class are not
// carried over. Nothing is locked here, inherited fields included. remember() is left out on
// purpose of the flow: the new class is not saved until Ok.
void TDocProp::setClass(int classId, const QString &className)
{
    clearClassControls(ScrollBox1);
    xClassID = classId;
    xClassName->setText(className);
    buildEditors(ScrollBox1, classId, QString(), false);
}

// Joins the values of both pages with a bar: "A" and "B" give "A|B". With no values on the class
// page the assignment's stand alone as "B", without a leading bar.
QString TDocProp::valueString() const
{
    const QString own = UpdateClassNormalDataString(ScrollBox1);
    const QString assigned = UpdateClassNormalDataString(ScrollBoxAssign);
    return own.isEmpty() ? assigned : own + u'|' + assigned;
}

bool TDocProp::okClick()
{
    // A refused save shows the server's reason and returns false, leaving the window open with
    // everything typed.
    if (!docAdmin->UpdateFolderDocProp(Doc_ID, Folder_Id, Treatment_ID, xRemarks->toPlainText(), xKeywords->text(), valueString(),
                                       xClassID, secUser.User_id)) {
        ShowMsg(docAdmin->ErrorMessage());
        return false;
    }
    // Saved contents become the new starting point before closing, otherwise FoCheckModified would
    // stop the close.
    m_opened.remember();
    m_assigned.remember();
    closeWindow();
    return true;
}

// Opens the relations list, or reads it again after an addition or deletion. The data set is
// closed first so that open() fetches with the new condition. For document 42 the condition is "
// where ([Doc_RelationShips].[Doc_id]=42)".
void TDocProp::openRelations()
{
    DBRel->close();
    DBRel->setRemoteServer(&DM->TdocAdmin);
    DBRel->setProviderName(kRelProvider);
    if (!docAdmin->SetProviderParams(kRelProvider, QStringLiteral(" where ([Doc_RelationShips].[Doc_id]=") + QString::number(Doc_ID) + u')'))
        RaiseError(docAdmin->ErrorMessage());
    DBRel->open();
}

void TDocProp::addRelation(int relatedDocId)
{
    // Ids of 0 or below and the document itself are ignored without a message.
    if (relatedDocId <= 0 || relatedDocId == Doc_ID)
        return;
    // Asked before adding, so a repeated choice gets a clear message and no second relation is
    // requested.
    if (docAdmin->ISDocRelated(Doc_ID, relatedDocId, secUser.User_id))
        RaiseError(message(4));
    if (!docAdmin->AddDocRelationShip(Doc_ID, relatedDocId, Folder_Id, secUser.User_id))
        RaiseError(docAdmin->ErrorMessage());
    openRelations();
}

void TDocProp::deleteRelation()
{
    // The list is never opened for a folder and may be empty for a document; without a current row
    // there is nothing to delete. The other commands on a related document start with the same
    // test.
    if (!DBRel->active() || DBRel->isEmpty())
        return;
    if (!Sure(message(3), false))
        return;
    if (!docAdmin->DeleteRelatedDoc(Doc_ID, DBRel->fieldByName(u"Rel_Doc_ID")->asInteger(), Folder_Id, secUser.User_id))
        RaiseError(docAdmin->ErrorMessage());
    openRelations();
}

void TDocProp::goToRelated()
{
    if (!DBRel->active() || DBRel->isEmpty())
        return;
    // The related document is identified by its own folder as well, since it need not lie in this
    // document's folder. A false result is reported as the archive window not being open.
    if (!goToArchiveDocument(DBRel->fieldByName(u"Folder_id")->asInteger(), DBRel->fieldByName(u"Rel_Doc_ID")->asInteger()))
        RaiseError(BiStr(QStringLiteral("نافذة الأرشيف غير مفتوحة."), QStringLiteral("The archive window is not open.")));
}

void TDocProp::propertiesOfRelated()
{
    if (!DBRel->active() || DBRel->isEmpty())
        return;
    // A locked document is refused before a window is created for it. Otherwise the related
    // document gets a further properties window, and this one stays open.
    if (DBRel->fieldByName(u"Locked")->asInteger() == 1)
        RaiseError(message(1));
    ShowDocProperities(DBRel->fieldByName(u"Treatment_id")->asCurrency(), DBRel->fieldByName(u"Rel_Doc_ID")->asInteger(),
                       DBRel->fieldByName(u"Folder_id")->asInteger(), DBRel->fieldByName(u"Doc_path")->asString(),
                       DBRel->fieldByName(u"Doc_name")->asString());
}

void TDocProp::viewRelated()
{
    if (!DBRel->active() || DBRel->isEmpty())
        return;
    if (!secUser.secDoc.CanCheck)
        RaiseError(message(2));
    // The order of the tests decides what the user sees: the permission comes first, then a status
    // above 0 ends the command silently. A row with status 2 that is also locked therefore gives
    // no "locked" message. PreviewDoc checks its own screen right after these.
    if (DBRel->fieldByName(u"Status_id")->asInteger() > 0)
        return;
    if (DBRel->fieldByName(u"Locked")->asInteger() == 1)
        RaiseError(message(1));
    PreviewDoc(DBRel->fieldByName(u"Folder_id")->asInteger(), DBRel->fieldByName(u"Rel_Doc_ID")->asInteger(),
               DBRel->fieldByName(u"Doc_name")->asString());
}

void TDocProp::closeWindow()
{
    closeHostWindow(this);
}

namespace {

// Shared by documents and folders; docId 0 stands for a folder. An open window is brought to the
// front, yet a new one is still made for the requested item.
void openProperties(Currency treatment, int docId, int folderId, const QString &name)
{
    // Every call opens a window; the right is checked when none is open yet.
    if (FormLoaded(kWindowName))
        BringFormToFront(kWindowName);
    else
        requireScreenRight(QStringLiteral("Doc_Prop"));
    auto *w = new TDocProp(treatment, docId, folderId, name);
    try {
        w->loadData();
    } catch (...) {
        // The window was never shown, so no close will delete it; it is freed here before the
        // error goes on to the caller.
        delete w;
        throw;
    }
    // Comes last, so a window whose data could not be loaded never appears.
    showInMainWindow(w);
}

} // namespace

void ShowDocProperities(Currency Treatment_ID, int PDocID, int PFolder_Id, const QString &Path, const QString &DocName)
{
    // Path is part of the signature and plays no role in what is opened. PDocID must not be 0, or
    // the window would treat the document as a folder.
    Q_UNUSED(Path)
    openProperties(Treatment_ID, PDocID, PFolder_Id, DocName);
}

void ShowFolderProperities(int PFolder_Id, const QString &FolderName)
{
    // The document id 0 is what makes loadData show the class page alone; a folder has no
    // treatment, so that amount is left at its default.
    openProperties(Currency(), 0, PFolder_Id, FolderName);
}
