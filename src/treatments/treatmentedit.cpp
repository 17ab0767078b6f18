// The treatment editor (see treatmentedit.h).
#include "treatments/treatmentedit.h"

#include "admin/deptree.h"
#include "archive/docadd.h"
#include "archive/doccopy.h"
#include "archive/dochistory.h"
#include "archive/docpreview.h"
#include "archive/docproperties.h"
#include "archive/pickers.h"
#include "client/classfields.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/docchanges.h"
#include "client/listhelpers.h"
#include "client/notifications.h"
#include "client/sanedevices.h"
#include "client/serverclasses.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "core/treatmentserial.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "imaging/scanform.h"
#include "treatments/docbarcodeprint.h"
#include "treatments/latedays.h"
#include "treatments/treatmentprocs.h"
#include "ui/datetyping.h"
#include "ui/flowlayout.h"
#include "ui/screencommands.h"
#include "ui/formroutines.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/lookupcombo.h"
#include "ui/msgdialogs.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"
#include "workflow/docassignuseredit.h"
#include "ui/filedialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Edits one treatment in a window: its row, its documents and its relationships to other
// treatments. openWindow fills the lists and then either reads a stored row or starts a new one.
// m_row keeps the values as read, showRow copies them to the controls, and post gathers the
// controls again, sends them to the server and reads the row back. m_state (Browse, Edit, Insert)
// decides whether post does anything, m_loading keeps the change handlers quiet while code fills
// the controls, and m_typed marks work a close must not drop. The document and relationship
// commands save first through prepareCommand, because they need a stored treatment id.
const QString kScreenKey = QStringLiteral("Treatment_Edit");
const QString kRowProvider = QStringLiteral("Treatment_Edit");
const QString kDocsProvider = QStringLiteral("Treatment_EditDocs");
const QString kRelProvider = QStringLiteral("Treatment_EditRel");
// Counts up with each window built and is not lowered when one closes, so a provider name is not
// given out twice while the program runs.
int g_windows = 0; // numbers the providers of each further editor window

// Has no condition of its own: reopenDocs appends the where clause for the treatment. The left
// joins keep a document listed even when its folder or class row is missing.
const QString kDocsSql = QStringLiteral(
    "Select distinct Doc_Store.Doc_id, Doc_Store.Doc_type, Doc_Store.Doc_name, Doc_Store.Class_id, Doc_Store.Folder_id, "
    "Doc_Store.Remarks, Doc_Store.Status_id, Doc_Store.Status_date, Doc_Store.Doc_path, Doc_Store.Locked, "
    "Doc_Store.User_id, Doc_Store.Doc_ver, Doc_Store.Link_id, Doc_Store.Shortcut, Doc_Store.Current_Assignment_Id, "
    "Doc_Store.Flow_ID, Doc_Store.State_ID, Doc_Store.State, Folders.Caption, Classes.Class_name "
    "from Doc_Store left join Folders on Doc_Store.Folder_id = Folders.Folder_id "
    "left join Classes on Doc_Store.Class_id = Classes.Class_id");

// Reads the relationships from the owning side: reopenRelations appends the condition on
// R.Treatment_id, and T is the treatment at the other end. The inner join drops a relationship
// whose other treatment no longer exists, while the left joins keep one that merely lacks a
// folder, department or code name.
const QString kRelSql = QStringLiteral(
    "Select distinct R.Rel_Treatment_id, R.Treatment_id, R.Rel_id, R.Rel_Remark, R.Rel_Name, T.Treatment_id_, T.Locked, "
    "T.Folder_id as Folder_ID, T.Dept_id, T.Emp_id, T.Treatment_Date, T.treatment_Serial, T.Treatment_Name, T.State, "
    "Folders.Caption, Treat_type.type_Name, Treat_Direction.Treat_Direction_Name, Treat_File_OF_Saved.File_OF_Saved_Name, ")
    + departmentNameColumns() + QStringLiteral(" "
    "from Treatment_RelationShips R inner join Doc_TreatmentStore T on R.Rel_Treatment_id = T.Treatment_id "
    "left join Folders on T.Folder_id = Folders.Folder_id left join department on T.Dept_id = department.Dept_id "
    "left join Treat_type on T.Treat_type_Id = Treat_type.Type_ID "
    "left join Treat_Direction on T.Treat_Direction_ID = Treat_Direction.Treat_Direction_ID "
    "left join Treat_File_OF_Saved on T.File_OF_Saved = Treat_File_OF_Saved.File_OF_Saved_ID");

// The texts are looked up by number when needed, so they follow the language in use at that
// moment. A number not listed gives an empty string and no error.
QString message(int id)
{
    switch (id) {
    case 4:
        return BiMsg(QStringLiteral("في الأرشيف"), QStringLiteral("Archived"));
    case 5:
        return BiMsg(QStringLiteral("خارج الأرشيف"), QStringLiteral("Checked-out"));
    case 7:
        return BiMsg(QStringLiteral("سيتم حذف هذه الوثيقة"), QStringLiteral("This document will be deleted"));
    case 9:
        return BiMsg(QStringLiteral("سيقوم البرنامج باعادة الملف الى حلته السابقة والغاء حالة الخروج من الأرشيف"),
                     QStringLiteral("The system will undo check out for this document"));
    case 10:
        return BiMsg(QStringLiteral(" عفوا ليس لديك الصلاحية "), QStringLiteral("You don't have the permission to access this task"));
    case 19:
        return BiMsg(QStringLiteral("هذا المستند مغلق بواسطة مستخدم آخر."), QStringLiteral("This Document is locked by another user."));
    case 23:
        return BiMsg(QStringLiteral("لا يمكنك عرض محتويات هذا المجلد , هل تريد الاستمرار فى اضافة الملف ؟ "),
                     QStringLiteral("You can't view this  folder content , do you want to continue adding file(s)?"));
    case 25:
        return BiMsg(QStringLiteral("سيتم حذف الارتباط مع المعاملة المختارة"),
                     QStringLiteral("Treatment relationship of select treatment will be deleted "));
    case 26:
        return BiMsg(QStringLiteral("هذه المعاملة مغلقة"), QStringLiteral("Treatment is locked."));
    default:
        return QString();
    }
}

// TdocAdmin.TreatmentSave through a proxy of its own.
class TTreatmentSaveClient : public TDSAdminClient
{
public:
    // Shares docAdmin's connection, so the save runs in the same server session as the other
    // calls.
    TTreatmentSaveClient() : TDSAdminClient(docAdmin->Connection(), QStringLiteral("TdocAdmin")) {}

    // What the server reports back for the saved row. For a new treatment the id is known only
    // from here, and post needs it before it can read the row again.
    struct Saved
    {
        Currency id;
        Currency number;
        QString serial;
    };

    // Sends the row as one compact JSON object keyed by column name, with the remarks, keywords
    // and class data as separate parameters. An id of zero asks for a new treatment. A false
    // result is raised as an error, so a caller that gets a value back knows the row was stored.
    Saved save(Currency id, int folder, int initialState, const QVariantMap &row, const QString &remarks, const QString &keywords,
               const QString &classData)
    {
        const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact);
        const TDBXResult r = execute(QStringLiteral("TreatmentSave"),
                                     {{"pTreatment_id", id}, {"pFolder_id", folder}, {"pInitialStateID", initialState},
                                      {"pRow", QString::fromUtf8(json)},
                                      {"pRemarks", remarks}, {"pKeyWords", keywords}, {"pClassData", classData},
                                      {"pUser_ID", 0}});
        if (!r.result.toBool())
            RaiseError(docAdmin->ErrorMessage());
        return {r.out(QStringLiteral("pTreatment_id")).toCurrency(), r.out(QStringLiteral("pTreatment_id_")).toCurrency(),
                r.out(QStringLiteral("ptreatment_Serial")).toString()};
    }
};

// The date boxes are typed and shown day-month-year, as every screen shows dates (displayDate),
// in either calendar (a Hijri year is typed as such).
QString dateBoxText(int date)
{
    // Zero and negative values mean no date here and give an empty box, which dateOfBox reads back
    // as 0.
    return date <= 0 ? QString() : DateToString(date);
}

// 0 for an empty box, -1 for a text that is no date in the form shown.
int dateOfBox(const QLineEdit *box)
{
    // Spaces alone count as empty. Callers that need a real date must test for more than 0, since
    // both 0 and -1 come back as ordinary numbers.
    if (box->text().trimmed().isEmpty())
        return 0;
    int y = 0, m = 0, d = 0;
    return splitTypedDate(box->text(), y, m, d) ? DateEncode(y, m, d) : -1;
}

// The box's date for storing or printing; an impossible one is refused in the user's language,
// the box focused with its text kept.
int checkedDateOfBox(QLineEdit *box)
{
    // An empty box reaches isStorableDate as 0 and unreadable text as -1, so that one test decides
    // about both. Passing the box to RaiseError ties the message to the field at fault.
    const int date = dateOfBox(box);
    if (!isStorableDate(date))
        RaiseError(typedDateRefusal(box->text()), box);
    return date;
}

// Ids are Currency values; their text goes straight into the SQL conditions and messages built
// below.
QString idText(Currency c) { return c.toString(); }

// Creates the button, names it and puts it in the row. The hints are set as a pair and hang on the
// English one: when that is empty, neither is set.
Tx11BitBtn *button(QWidget *parent, QLayout *row, const char *name, const QString &a, const QString &e,
                   const QString &hintA = {}, const QString &hintE = {})
{
    auto *b = new Tx11BitBtn(a, e, parent);
    b->setObjectName(QLatin1String(name));
    if (!hintE.isEmpty()) {
        b->SetHintA(hintA);
        b->SetHintE(hintE);
    }
    row->addWidget(b);
    return b;
}

// A row of buttons from a table: the member it fills, its object name, captions and hints.
struct ButtonSpec
{
    // Points at the window's own member, so addButtons can fill it. The member is not usable until
    // its page has been built.
    Tx11BitBtn **button;
    const char *name, *captionA, *captionE, *hintA, *hintE;
};

// Works through the table in order, so the order of the entries is the order on screen. The
// captions are UTF-8 literals and are converted here, since the table holds plain char pointers.
void addButtons(QWidget *parent, QLayout *row, std::initializer_list<ButtonSpec> buttons)
{
    for (const ButtonSpec &b : buttons)
        *b.button = button(parent, row, b.name, QString::fromUtf8(b.captionA), QString::fromUtf8(b.captionE),
                           QString::fromUtf8(b.hintA), QString::fromUtf8(b.hintE));
}

} // namespace

// Builds every control and connection but reads no treatment. The caller must call openWindow
// afterwards, which can fail with an error. The three arguments are kept as given: a zero
// treatmentId stands for a new treatment, and locked is the lock value that requireFolderUnlocked
// tests.
TTreatmentEdit::TTreatmentEdit(Currency treatmentId, int locked, int folderId, QWidget *parent)
    : ScreenWindow(QStringLiteral("frmTreatment_Edit"), QStringLiteral(" تحرير المعاملة"), QStringLiteral("Treatment Edit"), parent,
                   false),
      pTreatment_Id(treatmentId), pFolder_ID(folderId), pLocked(locked)
{
    // Several editors may be open: each binds its lists to providers of its own.
    const int window = ++g_windows;
    // The first window uses the plain names and later ones add their number: the second gets
    // Treatment_Edit2, Treatment_EditDocs2 and Treatment_EditRel2. Without the suffix two open
    // editors would bind their lists to the same providers.
    const QString suffix = window > 1 ? QString::number(window) : QString();
    m_rowProvider = kRowProvider + suffix;
    m_docsProvider = kDocsProvider + suffix;
    m_relProvider = kRelProvider + suffix;

    DBTr = new DataSet(this);
    DBTr->setObjectName(QStringLiteral("DBTr"));
    DBTr->setReadOnly(true);
    DBdocs = new DataSet(this);
    DBdocs->setReadOnly(true);
    // The grid shows these two instead of the raw Locked and Status_id columns. They have to be
    // declared before the dataset is opened and are filled row by row in onCalcFields.
    DBdocs->addCalculatedField(QStringLiteral("bLocked"), FieldType::Boolean);
    DBdocs->addCalculatedField(QStringLiteral("Status"), FieldType::String, 40);
    DBdocs->onCalcFields = [](DataSet &d) {
        d.fieldByName(u"bLocked")->setAsBoolean(d.fieldByName(u"Locked")->asInteger() != 0);
        const int status = d.fieldByName(u"Status_id")->asInteger();
        // Status 0 reads as archived and 1 as checked out; another value leaves the cell empty.
        d.fieldByName(u"Status")->setAsString(status == 0 ? message(4) : status == 1 ? message(5) : QString());
    };
    DSdocs = new DataSource(DBdocs, this);
    DbRel = new DataSet(this);
    DbRel->setReadOnly(true);
    DSRel = new DataSource(DbRel, this);

    QVBoxLayout *layout = windowLayout();

    auto *tools = new QHBoxLayout;
    btnSave = button(this, tools, "btnSave", QStringLiteral("تخزين"), QStringLiteral("Save"));
    btnAdd = button(this, tools, "btnAdd", QStringLiteral("إضافة"), QStringLiteral("Add"));
    btnCancel = button(this, tools, "btnCancel", QStringLiteral("إهمال"), QStringLiteral("Cancel"));
    btnPrint = button(this, tools, "btnPrint", QStringLiteral("طباعة"), QStringLiteral("Print"));
    btnBarcode = button(this, tools, "btnBarcode", QStringLiteral("باركود"), QStringLiteral("Barcode"), QStringLiteral("باركود"),
                        QStringLiteral("Barcode"));
    tools->addStretch(1);
    btnOk = button(this, tools, "btnOk", QStringLiteral("موافق"), QStringLiteral("Ok"));
    btnExit = button(this, tools, "btnExit", QStringLiteral("خروج"), QStringLiteral("Exit"));
    btnSave->setShortcut(Qt::Key_F12);
    btnAdd->setShortcut(Qt::Key_F4);
    btnCancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F12));
    btnPrint->setShortcut(Qt::Key_F10);
    layout->addLayout(tools);

    // Creates the header controls and fills the members for them, so it must come before the
    // connections below that use those members.
    layout->addWidget(buildHeader());

    Pages = new QTabWidget(this);
    pgDocs = buildDocsPage();
    Pages->addTab(pgDocs, BiStr(QStringLiteral("الوثائق المرفقة"), QStringLiteral("Attached Document ")));
    pgSearch = new QWidget(Pages);
    auto *search = new QFormLayout(pgSearch);
    xRemarks = new QPlainTextEdit(pgSearch);
    xRemarks->setObjectName(QStringLiteral("xRemarks"));
    xKeywords = new QPlainTextEdit(pgSearch);
    xKeywords->setObjectName(QStringLiteral("xKeywords"));
    search->addRow(BiStr(QStringLiteral("ملاحظات"), QStringLiteral("Remarks")), xRemarks);
    search->addRow(BiStr(QStringLiteral("مفاتيح البحث"), QStringLiteral("Keywords")), xKeywords);
    Pages->addTab(pgSearch, BiStr(QStringLiteral("بيانات للبحث"), QStringLiteral("Search Data")));
    pgClass = new QWidget(Pages);
    auto *cls = new QVBoxLayout(pgClass);
    auto *clsRow = new QHBoxLayout;
    clsRow->addWidget(new QLabel(BiStr(QStringLiteral("الفئة"), QStringLiteral("Class")), pgClass));
    edClass = new QLineEdit(pgClass);
    edClass->setReadOnly(true);
    clsRow->addWidget(edClass, 1);
    btnClass = new QPushButton(QStringLiteral("..."), pgClass);
    btnClass->setObjectName(QStringLiteral("btnClass"));
    btnClass->setFixedWidth(32);
    clsRow->addWidget(btnClass);
    cls->addLayout(clsRow);
    ScrollBox = new QScrollArea(pgClass);
    cls->addWidget(ScrollBox, 1);
    Pages->addTab(pgClass, BiStr(QStringLiteral("الفئة"), QStringLiteral("Class")));
    pgRel = buildRelPage();
    Pages->addTab(pgRel, BiStr(QStringLiteral("العلاقات"), QStringLiteral("RelationShips")));
    layout->addWidget(Pages, 1);
    resize(900, 720);

    // Turns a method without arguments into a slot that runs inside HandleErrors. The methods stop
    // a command by raising an error, and an exception must not travel out of a slot into Qt's
    // event loop.
    const auto handle = [this](void (TTreatmentEdit::*f)()) {
        return [this, f] { HandleErrors([this, f] { (this->*f)(); }); };
    };
    connect(btnSave, &QPushButton::clicked, this, handle(&TTreatmentEdit::post));
    connect(btnAdd, &QPushButton::clicked, this, handle(&TTreatmentEdit::addTreatment));
    connect(btnCancel, &QPushButton::clicked, this, handle(&TTreatmentEdit::cancelEdit));
    connect(btnOk, &QPushButton::clicked, this, handle(&TTreatmentEdit::ok));
    connect(btnExit, &QPushButton::clicked, this, [this] { escapePressed(); });
    // Works from the stored treatment, so a new one that was not saved yet prints nothing.
    connect(btnPrint, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            if (m_hasRow)
                PrintRepDocHistory(pTreatment_Id, false);
        });
    });
    // Takes the date and serial from the boxes, not from the stored row, so an impossible date is
    // refused here too. The number of documents is 0 when their list is closed.
    connect(btnBarcode, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            if (m_hasRow)
                callPrintTreatmentBarCode(pTreatment_Id, checkedDateOfBox(edDate), DBdocs->active() ? DBdocs->recordCount() : 0,
                                          edSerial->text());
        });
    });
    connect(btnUserAssign, &QPushButton::clicked, this, handle(&TTreatmentEdit::userAssignment));
    connect(btnClass, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // The current class goes in as the starting choice, and id and name are filled by the
            // dialog. A cancelled choice leaves the class and its fields alone.
            int id = m_classId;
            QString name;
            if (SelectClass(id, name))
                selectClass(id, name);
        });
    });
    connect(btnDept, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            QString name;
            const Currency dept = SelectDept(name);
            // A zero department means nothing was chosen. setEditing is called directly so that
            // the choice counts as an edit whether or not SetData announces a change.
            if (dept.scaled != 0) {
                cbDept->SetData(dept.toString());
                setEditing();
            }
        });
    });
    for (auto [b, box] : {std::pair {btnDate, edDate}, {btnMustReply, edMustReply}, {btnReply, edReply}}) {
        // The init-capture copies the pointer, so each slot keeps its own box after the loop has
        // moved on.
        connect(b, &QPushButton::clicked, this, [this, box = box] {
            HandleErrors([this, box] {
                // Unreadable text gives -1 and is treated like an empty box, so the picker can
                // still open and replace it.
                int date = qMax(0, dateOfBox(box));
                // The picker opens in the calendar of the date shown, else in the archive's.
                const bool hijri = date > 0 ? IsHijri(date) : SetupData().UseHijri;
                if (Select_Date(date, hijri))
                    setDate(box, date);
            });
        });
    }
    // The states belong to a workflow, so another workflow needs its own list. While showRow
    // loads, this handler stays out, because showRow calls fillStates itself and then picks the
    // stored state.
    connect(cbFlow, &LookupComboBase::changed, this, [this] {
        HandleErrors([this] {
            if (m_loading)
                return;
            fillStates();
            setEditing();
        });
    });
    // Under numbering by department or type the Code shown follows the choice; the save takes its own.
    for (auto *c : {cbDept, cbType})
        connect(c, &LookupComboBase::changed, this, [this] {
            HandleErrors([this] {
                // Only a row not yet stored follows the choice; a stored treatment keeps its Code
                // when its department or type is changed.
                if (!m_loading && m_state == EditState::Insert)
                    showNewCode();
            });
        });
    // cbFlow is left out because its own handler above also calls setEditing, after refilling the
    // states.
    for (auto *c : {cbDept, cbType, cbSource, cbInit, cbReceipt, cbFrom, cbTo, cbPriority, cbSaveFile, cbDirection, cbState})
        connect(c, &LookupComboBase::changed, this, [this] {
            if (!m_loading)
                setEditing();
        });
    // textEdited fires for typing and not for setText, so filling the boxes from code does not
    // mark the row as changed and no test of m_loading is needed. Code that sets a box on the
    // user's behalf, such as setDate, has to call setEditing itself.
    for (auto *e : {edSerial, edName, edDate, edMustReply, edReply})
        connect(e, &QLineEdit::textEdited, this, [this] { setEditing(); });
    // textChanged also fires for setPlainText, unlike the line edits' signal above, hence the test
    // of m_loading.
    for (auto *e : {xDescription, xRemarks, xKeywords})
        connect(e, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_loading)
                setEditing();
        });
    // The two memos edit the one Remarks column: each shows what the other was given.
    connect(xDescription, &QPlainTextEdit::textChanged, this, [this] {
        // The comparison ends the exchange: setting the other memo fires its handler, which finds
        // both texts equal and does nothing. Without it the two would keep setting each other.
        if (!m_loading && xRemarks->toPlainText() != xDescription->toPlainText())
            xRemarks->setPlainText(xDescription->toPlainText());
    });
    connect(xRemarks, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loading && xRemarks->toPlainText() != xDescription->toPlainText())
            xDescription->setPlainText(xRemarks->toPlainText());
    });
    connect(xNeedFollow, &QCheckBox::toggled, this, [this] {
        if (!m_loading)
            setEditing();
    });
    // Works out the must-reply date from the treatment's date and the period: with a period of 5
    // it is DaysInc(date, 5). A period of 0 or an unusable date leaves the must-reply box as it
    // is. post repeats the sum, so a must-reply date typed by hand lasts only when the period is
    // 0.
    const auto followPeriod = [this] {
        if (m_loading)
            return;
        setEditing();
        const int date = dateOfBox(edDate);
        if (date >= 1 && edPeriod->value() >= 1 && isStorableDate(date)) {
            edMustReply->setText(dateBoxText(DaysInc(date, edPeriod->value())));
            showDates();
        }
    };
    connect(edPeriod, &QSpinBox::valueChanged, this, followPeriod);
    connect(edPeriod, &QSpinBox::editingFinished, this, followPeriod);

    connect(btnDocRefresh, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // prepareCommand stores pending changes first, so even a refresh of the list saves the
            // treatment.
            if (prepareCommand())
                reopenDocs();
        });
    });
    // docAdd takes an optional file name, so it does not fit the handle helper, which accepts
    // methods without arguments.
    connect(btnDocAdd, &QPushButton::clicked, this, [this] { HandleErrors([this] { docAdd(); }); });
    connect(btnDocScan, &QPushButton::clicked, this, handle(&TTreatmentEdit::docScan));
    connect(btnDocAddMany, &QPushButton::clicked, this, handle(&TTreatmentEdit::docAddMultiple));
    connect(btnCheckOut, &QPushButton::clicked, this, handle(&TTreatmentEdit::docCheckOut));
    connect(btnCheckIn, &QPushButton::clicked, this, handle(&TTreatmentEdit::docCheckIn));
    connect(btnUndoCheckOut, &QPushButton::clicked, this, handle(&TTreatmentEdit::docUndoCheckOut));
    connect(btnDocDelete, &QPushButton::clicked, this, handle(&TTreatmentEdit::docDelete));
    connect(btnDocHistory, &QPushButton::clicked, this, handle(&TTreatmentEdit::docHistory));
    connect(btnDocProp, &QPushButton::clicked, this, handle(&TTreatmentEdit::docProperties));
    connect(btnPreview, &QPushButton::clicked, this, handle(&TTreatmentEdit::docPreview));
    connect(btnDocLock, &QPushButton::clicked, this, [this] { HandleErrors([this] { docLock(true); }); });
    connect(btnDocUnlock, &QPushButton::clicked, this, [this] { HandleErrors([this] { docLock(false); }); });
    connect(btnDocBarcode, &QPushButton::clicked, this, handle(&TTreatmentEdit::docBarcode));
    // Commands that open another screen are greyed for a user not given it.
    const struct
    {
        QWidget *command;
        const char *screen;
    } screenCommands[] = {{btnPrint, "Rep_DocHistory"},        {btnBarcode, "Treatment_Barcode_Print"},
                          {btnUserAssign, "Doc_Assign_User_Edits"}, {btnDocAdd, "Doc_Add_One"},
                          {btnDocScan, "Doc_Add_One"},          {btnDocAddMany, "Add_Many_Docs"},
                          {btnCheckOut, "Doc_Copy"},            {btnCheckIn, "Doc_Check_IN"},
                          {btnDocHistory, "Doc_History"},       {btnDocProp, "Doc_Prop"},
                          {btnPreview, "Doc_Preview"},          {btnDocBarcode, "Doc_Barcode_Print"}};
    // The table pairs each button with the screen its command opens. Scanning shares Doc_Add_One
    // with adding, because each scanned page file goes through the same dialog. A new command that
    // opens a screen needs a line here to be greyed like the rest.
    for (const auto &c : screenCommands)
        gateScreenCommand(c.command, QLatin1String(c.screen));
    // Typed work is never dropped by a close: Exit, Escape, the title bar and the main window's
    // Switch user or end all stop at "Please save or cancel changes first." until Save or Cancel.
    Fx->SetOptions(Fx->Options() | FoCheckModified);
    // Returns the caption to name in the message, or an empty text when nothing would be lost.
    // Both tests matter: an untouched new row is in Insert without being typed in, and a saved row
    // is back in Browse.
    Fx->UnsavedWork = [this] { return m_typed && m_state != EditState::Browse ? Fx->Caption() : QString(); };
    connect(GridDocs, &QAbstractItemView::doubleClicked, this, handle(&TTreatmentEdit::docProperties));
    connect(btnRelAdd, &QPushButton::clicked, this, handle(&TTreatmentEdit::relationAdd));
    connect(btnRelDelete, &QPushButton::clicked, this, handle(&TTreatmentEdit::relationDelete));
    connect(btnRelGoTo, &QPushButton::clicked, this, handle(&TTreatmentEdit::relationGoTo));
    connect(btnRelView, &QPushButton::clicked, this, handle(&TTreatmentEdit::relationView));
    Fx->Loaded();
}

// The datasets are children of the window and are destroyed by the base class after this body, so
// they can still be used here. The names must be the ones the constructor built, or another
// window's providers would be closed.
TTreatmentEdit::~TTreatmentEdit()
{
    // Each list has its own provider on the server; a closing window lets them go.
    closeDataSetProvider(*DBdocs, m_docsProvider);
    closeDataSetProvider(*DbRel, m_relProvider);
    closeDataSetProvider(*DBTr, m_rowProvider);
}

// Creates the header's controls on a grid and returns the widget holding them. The members are
// assigned along the way, those of the date rows only when their line of the grid is laid out.
QWidget *TTreatmentEdit::buildHeader()
{
    auto *box = new QWidget(this);
    auto *g = new QGridLayout(box);
    g->setContentsMargins(0, 0, 0, 0);
    const auto label = [box](const QString &a, const QString &e) { return new QLabel(BiStr(a, e), box); };
    const auto line = [box](const char *name) {
        auto *e = new QLineEdit(box);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    // Makes an empty list; openWindow fills it later, and the choices of a state come from
    // fillStates.
    const auto list = [box](const char *name) {
        auto *c = new Tx11FixedDropList(box);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    // Builds the box, the button that opens the picker and the label showing the date in words,
    // and hands the three back through the reference parameters. The box must be created before
    // the validator and the typing helper are attached to it.
    const auto dateRow = [&](QLineEdit *&edit, QPushButton *&btn, QLabel *&text, const char *name) {
        auto *w = new QWidget(box);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        edit = line(name);
        // Typed as every date box takes dates (a mask would put a date typed after a click
        // into the wrong places).
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[-/.0-9\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]{0,10}")), edit));
        // Keeps the order of day, month and year the same when the rest of the window runs right
        // to left.
        edit->setLayoutDirection(Qt::LeftToRight);
        new DateTyping(edit);
        edit->setMaximumWidth(110);
        btn = new QPushButton(QStringLiteral("..."), w);
        btn->setObjectName(QLatin1String(name) + QStringLiteral("Button"));
        btn->setFixedWidth(32);
        text = new QLabel(w);
        // The label takes the box's name without its first two letters: edDate gives lbDate and
        // edMustReply gives lbMustReply.
        text->setObjectName(QStringLiteral("lb") + QLatin1String(name).mid(2));
        // Room for the date it shows from the start: the fields keep their widths when one
        // appears (a save, a date chosen).
        text->setMinimumWidth(text->fontMetrics().horizontalAdvance(displayDate(QDate(2088, 12, 28))) + 4);
        h->addWidget(edit);
        h->addWidget(btn);
        h->addWidget(text, 1);
        return w;
    };
    edCode = line("edCode");
    // The Code comes from the numbering and not from the user. For a new row it is a preview that
    // the save may replace.
    edCode->setReadOnly(true);
    edSerial = line("edSerial");
    edName = line("edName");
    cbDept = list("cbDept");
    btnDept = new QPushButton(QStringLiteral("..."), box);
    btnDept->setObjectName(QStringLiteral("btnDept"));
    btnDept->setFixedWidth(32);
    cbType = list("cbType");
    cbSource = list("cbSource");
    cbInit = list("cbInit");
    cbReceipt = list("cbReceipt");
    cbFrom = list("cbFrom");
    cbTo = list("cbTo");
    cbPriority = list("cbPriority");
    cbSaveFile = list("cbSaveFile");
    cbDirection = list("cbDirection");
    cbFlow = list("cbFlow");
    cbState = list("cbState");
    // Boxes of names (departments, entities, workflows and their states) take the room of their
    // cell, so a long name shows whole; the short code lists keep their design width.
    for (Tx11FixedDropList *names : {cbDept, cbInit, cbReceipt, cbFrom, cbTo, cbFlow, cbState}) {
        names->setMaximumWidth(QWIDGETSIZE_MAX);
        names->setSizePolicy(QSizePolicy::Expanding, names->sizePolicy().verticalPolicy());
    }
    btnUserAssign = new Tx11BitBtn(QStringLiteral("تحديد مستخدم"), QStringLiteral("User Assignment"), box);
    btnUserAssign->setObjectName(QStringLiteral("btnUserAssign"));
    xNeedFollow = new QCheckBox(BiStr(QStringLiteral("يحتاج متابعة"), QStringLiteral("Need Follow")), box);
    xNeedFollow->setObjectName(QStringLiteral("xNeedFollow"));
    edPeriod = new QSpinBox(box);
    edPeriod->setObjectName(QStringLiteral("edPeriod"));
    // The lower limit of 0 stands for no period, which switches off the calculation of the
    // must-reply date.
    edPeriod->setRange(0, 32767);
    xDescription = new QPlainTextEdit(box);
    xDescription->setObjectName(QStringLiteral("xDescription"));
    xDescription->setMaximumHeight(60);
    lbLate = new QLabel(box);
    lbLate->setObjectName(QStringLiteral("lbLate"));
    // Room for the late days from the start, as for the dates beside their boxes.
    lbLate->setMinimumWidth(lbLate->fontMetrics().horizontalAdvance(lateDaysText(8888)) + 4);

    // Label and editor side by side, three pairs a row, with a gap between the pairs so a
    // date's text beside its box never reads as the next caption's value.
    const auto col = [](int c) { return c + c / 2; };
    constexpr int kPairGap = 18;
    // The free columns are those just before the second and third pair: col(2) - 1 is 2 and col(4)
    // - 1 is 5.
    g->setColumnMinimumWidth(col(2) - 1, kPairGap);
    g->setColumnMinimumWidth(col(4) - 1, kPairGap);
    const auto pair = [&](int r, int c, const QString &a, const QString &e, QWidget *editor) {
        g->addWidget(label(a, e), r, col(c));
        g->addWidget(editor, r, col(c + 1));
    };
    // A widget over cells first..last of the pairs' grid.
    const auto span = [&](QWidget *w, int r, int first, int last) { g->addWidget(w, r, col(first), 1, col(last) - col(first) + 1); };
    pair(0, 0, QStringLiteral("كود"), QStringLiteral("Code"), edCode);
    pair(0, 2, QStringLiteral("السريال"), QStringLiteral("Serial"), edSerial);
    // The call of dateRow is what creates edDate, btnDate and lbDate, so none of the three may be
    // used above this line.
    pair(0, 4, QStringLiteral("التاريخ"), QStringLiteral("Date"), dateRow(edDate, btnDate, lbDate, "edDate"));
    g->addWidget(label(QStringLiteral("الاسم"), QStringLiteral("Name")), 1, col(0));
    span(edName, 1, 1, 3);
    g->addWidget(label(QStringLiteral("القسم / الادارة"), QStringLiteral("Department")), 1, col(4));
    auto *dept = new QHBoxLayout;
    dept->addWidget(cbDept, 1);
    dept->addWidget(btnDept);
    g->addLayout(dept, 1, col(5));
    pair(2, 0, QStringLiteral("النوع"), QStringLiteral("Type"), cbType);
    pair(2, 2, QStringLiteral("نوع المصدر"), QStringLiteral("Source type"), cbSource);
    pair(2, 4, QStringLiteral("الأولوية"), QStringLiteral("Priority"), cbPriority);
    pair(3, 0, QStringLiteral("جهة المصدر"), QStringLiteral("Init Entity"), cbInit);
    pair(3, 2, QStringLiteral("جهة الاستلام"), QStringLiteral("Receipt Entity"), cbReceipt);
    pair(3, 4, QStringLiteral("ملف الحفظ"), QStringLiteral("Save File"), cbSaveFile);
    pair(4, 0, QStringLiteral("من جهة "), QStringLiteral("From Entity"), cbFrom);
    pair(4, 2, QStringLiteral("الى جهة"), QStringLiteral("To Entity"), cbTo);
    pair(4, 4, QStringLiteral("الاتجاه"), QStringLiteral("Direction"), cbDirection);
    pair(5, 0, QStringLiteral("خريطة التدفق "), QStringLiteral("Workflow"), cbFlow);
    pair(5, 2, QStringLiteral("الحالة"), QStringLiteral("State"), cbState);
    span(btnUserAssign, 5, 4, 5);
    g->addWidget(xNeedFollow, 6, col(0));
    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(BiStr(QStringLiteral("المدة"), QStringLiteral("Period")), box));
    period->addWidget(edPeriod);
    g->addLayout(period, 6, col(1));
    pair(6, 2, QStringLiteral("تاريخ وجوب الرد"), QStringLiteral("Must Reply  Date"),
         dateRow(edMustReply, btnMustReply, lbMustReply, "edMustReply"));
    pair(6, 4, QStringLiteral("تاريخ  الرد"), QStringLiteral("Reply  Date"), dateRow(edReply, btnReply, lbReply, "edReply"));
    g->addWidget(label(QStringLiteral("الوصف"), QStringLiteral("Description")), 7, col(0));
    span(xDescription, 7, 1, 4);
    g->addWidget(lbLate, 7, col(5));
    return box;
}

// Creates the buttons and the grid for the treatment's documents. The grid shows DBdocs, which
// stays closed until showRow calls reopenDocs, so the page can be built before a treatment is
// known.
QWidget *TTreatmentEdit::buildDocsPage()
{
    auto *page = new QWidget(this);
    auto *v = new QVBoxLayout(page);
    // Fourteen buttons: on a narrow screen they wrap onto a second row.
    auto *row = new FlowLayout;
    addButtons(page, row,
               {
                   {&btnDocAdd, "btnDocAdd", "إضافة", "Add", "إضافة مستند جديد", "Add new document"},
                   {&btnDocScan, "btnDocScan", "مسح ضوئى", "Scan", "مسح ضوئى لمستند", "Scanning a document"},
                   {&btnDocAddMany, "btnDocAddMany", "عدة مستندات", "Add multiple", "إضافة عدة مستندات جديد",
                    "Add multiple new document"},
                   {&btnCheckOut, "btnCheckOut", "اخراج", "Check out", "اخراج مستند ", "Document check out"},
                   {&btnCheckIn, "btnCheckIn", "اعادة", "Check in", "اعادة مستند", "Document check in"},
                   {&btnUndoCheckOut, "btnUndoCheckOut", "الغاء الاخراج", "Undo", "اعادة حالة المستند الاصلية", "Undo Check out"},
                   {&btnDocDelete, "btnDocDelete", "حذف", "Delete", "حذف مستند", "Delete document"},
                   {&btnDocHistory, "btnDocHistory", "تاريخ", "History", "تاريخ مستند", "Document history"},
                   {&btnDocProp, "btnDocProp", "خصائص", "Properties", "خصائص المستند", "Document properties"},
                   {&btnPreview, "btnPreview", "عرض", "Preview", "عرض المستند", "Preview document"},
                   {&btnDocLock, "btnDocLock", "قفل", "Lock", "قفل ملف", "Lock Document"},
                   {&btnDocUnlock, "btnDocUnlock", "الغاء القفل", "Unlock", "الغاء القفل ", "Unclock document"},
                   {&btnDocRefresh, "btnDocRefresh", "تحديث", "Refresh", "تحديث", "Refresh"},
                   {&btnDocBarcode, "btnDocBarcode", "باركود", "Barcode", "باركود", "Barcode"},
               });
    v->addLayout(row);
    GridDocs = new Tx60DBGrid(page);
    GridDocs->setObjectName(QStringLiteral("GridDocs"));
    static const FieldColumnSpec docColumns[] = {
        {"Doc_id", "رقم الوثيقة", "Doc Id", 70},
        {"Doc_name", "اسم الوثيقة", "Doc name", 200},
        {"Doc_ver", "الاصدار", "Version", 60},
        {"bLocked", "مغلق", "Locked", 60},
        {"Status", "الحالة", "Status", 90},
        {"Class_name", "اسم الفئة", "Class name", 110},
        {"Remarks", "ملحوظات", "Remarks", 160},
    };
    addReadOnlyFieldColumns(GridDocs, docColumns);
    GridDocs->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be selected, which the delete and lock commands use through
    // selectedDocRows. The other commands work on the dataset's current record.
    GridDocs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GridDocs->setDataSource(DSdocs);
    v->addWidget(GridDocs, 1);
    // Documents changed in another window: those of the treatment's folder (one may have been
    // attached) or of a folder holding one of its documents.
    m_docsFollower = new DocumentListFollower(
        DBdocs, GridDocs,
        [this](const QSet<int> &folders) { return folders.contains(pFolder_ID) || m_docsFollower->listsFolderOf(folders); },
        [this] { reopenDocs(); });
    return page;
}

// Builds the grid over DbRel and its four buttons. The relationship commands act on the dataset's
// current record and have no handling for several selected rows.
QWidget *TTreatmentEdit::buildRelPage()
{
    auto *page = new QWidget(this);
    auto *v = new QVBoxLayout(page);
    GridRel = new Tx60DBGrid(page);
    GridRel->setObjectName(QStringLiteral("GridRel"));
    // The department has two name columns, and its entry names both, the second as the last value.
    // The other columns have a single source whatever the language.
    static const FieldColumnSpec relColumns[] = {
        {"Treatment_id_", "رقم المعاملة", "Treat  id", 70},
        {"treatment_Serial", "السريال", "Serial", 90},
        {"Treatment_Name", "اسم المعاملة", "Treatment  name", 160},
        {"Rel_Name", "العلاقة", "Relationship", 100},
        {"Rel_Remark", "ملحوظة", "Remark", 120},
        {"type_Name", "النوع", "Type", 80},
        {"File_OF_Saved_Name", "ملف الحفظ", "Saved File", 80},
        {"Treat_Direction_Name", "الاتجاه", "Direction", 80},
        {"Caption", "اسم المجلد", "Folder ", 100},
        {"State", "الحالة", "State", 90},
        {"DepartmentA", "القسم", "Department", 100, "DepartmentE"},
    };
    addReadOnlyFieldColumns(GridRel, relColumns);
    GridRel->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridRel->setDataSource(DSRel);
    v->addWidget(GridRel, 1);
    auto *row = new QHBoxLayout;
    addButtons(page, row,
               {
                   {&btnRelAdd, "btnRelAdd", "إضافة", "Add", "", ""},
                   {&btnRelDelete, "btnRelDelete", "حذف", "Delete", "", ""},
                   {&btnRelGoTo, "btnRelGoTo", "الذهاب الى ", "Go To", "", ""},
                   {&btnRelView, "btnRelView", "عرض", "View", "", ""},
               });
    row->addStretch(1);
    v->addLayout(row);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Opening, the row and its state

void TTreatmentEdit::openWindow()
{
    // Filling a list can fire its changed signal. With m_loading set the handlers ignore that, so
    // opening does not mark the treatment as edited.
    m_loading = true;
    clearClassControls(ScrollBox);
    // For lists whose table has one name column, which is passed for both languages. The
    // department list below has two and is filled directly.
    const auto fill = [](Tx11FixedDropList *c, const char *sql, const char *key, const char *name, bool empty) {
        FillListData(c, QLatin1String(sql), QLatin1String(key), QLatin1String(name), QLatin1String(name), false, empty);
    };
    FillListData(cbDept, QStringLiteral("select * from department "), QStringLiteral("Dept_id"), QStringLiteral("Name_a"),
                 QStringLiteral("Name_e"), false, true);
    fill(cbFlow, "select flow_ID,FlowName  as NameA from workflow ", "flow_ID", "NameA", false);
    fill(cbType, "select * from Treat_type ", "Type_ID", "type_Name", true);
    for (auto *c : {cbInit, cbReceipt, cbFrom, cbTo})
        fill(c, "select * from Treat_Entity ", "Entity_ID", "Entity_Name", true);
    fill(cbPriority, "select * from Treat_priority_level ", "priority_level_ID", "priority_level_Name", false);
    fill(cbSaveFile, "select * from Treat_File_OF_Saved ", "File_OF_Saved_ID", "File_OF_Saved_Name", false);
    fill(cbDirection, "select * from Treat_Direction ", "Treat_Direction_ID", "Treat_Direction_Name", false);
    fill(cbSource, "select * from Treat_Source_type ", "Treat_Source_type_ID", "Treat_Source_type_Name", false);
    SetformTheme(this);
    Pages->setCurrentIndex(0);
    m_loading = false;
    // A zero id means a new treatment. For a stored one the row comes before the properties,
    // because loadProperties builds the class fields from the m_classId that loadRow sets.
    if (pTreatment_Id.scaled != 0) {
        loadRow();
        // The treatment may have been removed since the caller listed it. Treatment_Edits then
        // deletes the window before it is shown.
        if (!m_hasRow)
            RaiseError(BiMsg(QStringLiteral("المعاملة (%1) غير موجودة"), QStringLiteral("The treatment (%1) does not exist."))
                           .arg(idText(pTreatment_Id)));
        loadProperties();
    } else {
        addTreatment();
    }
}

void TTreatmentEdit::loadRow()
{
    // Reads the one row afresh from the server, so what was typed and not saved is replaced by
    // what is stored.
    SetTable(*DBTr, m_rowProvider,
             QStringLiteral("Select * from Doc_TreatmentStore  where (Doc_TreatmentStore.Treatment_id=") + idText(pTreatment_Id)
                 + u')',
             QString(), true);
    m_row.clear();
    m_hasRow = DBTr->active() && !DBTr->isEmpty();
    // The values are copied into m_row under lower-case names, so lookups do not depend on how the
    // SQL or a caller spells a column. Text and memo columns are kept as strings and the rest as
    // floating-point numbers, which showRow turns back into whole ones.
    if (m_hasRow)
        for (Field *f : DBTr->fields())
            m_row.insert(f->fieldName().toLower(),
                         f->dataType() == FieldType::String || f->dataType() == FieldType::Memo ? QVariant(f->asString())
                                                                                                  : QVariant(f->asFloat()));
    // Set before showRow, whose last step sets the buttons from the state.
    m_state = EditState::Browse;
    showRow();
}

// A column that is not in the row gives an invalid QVariant, which reads as 0 or as empty text. A
// new row can therefore leave out the columns it has no default for.
QVariant TTreatmentEdit::rowValue(const char *column) const
{
    return m_row.value(QString::fromLatin1(column).toLower());
}

// Changes the copy only; nothing reaches the server until post, and there only for the columns
// that rowValues takes from the copy.
void TTreatmentEdit::setRowValue(const char *column, const QVariant &value)
{
    m_row.insert(QString::fromLatin1(column).toLower(), value);
}

// Copies m_row into the controls and then reopens both lists. It serves stored and new rows alike:
// m_hasRow tells the list functions whether there is a treatment to read for, so it must be right
// before the call.
void TTreatmentEdit::showRow()
{
    m_loading = true;
    const auto i = [this](const char *name) { return qint64(rowValue(name).toDouble()); };
    const auto t = [this](const char *name) { return rowValue(name).toString(); };
    edCode->setText(QString::number(i("Treatment_id_")));
    edSerial->setText(t("treatment_Serial"));
    edName->setText(t("Treatment_Name"));
    edDate->setText(dateBoxText(int(i("Treatment_Date"))));
    edMustReply->setText(dateBoxText(int(i("FollowMustReplyDate"))));
    edReply->setText(dateBoxText(int(i("FollowReplyDate"))));
    cbDept->SetData(QString::number(i("Dept_id")));
    cbType->SetData(QString::number(i("Treat_type_Id")));
    cbSource->SetData(QString::number(i("Treat_Source_type_ID")));
    cbInit->SetData(QString::number(i("Init_Entity")));
    cbReceipt->SetData(QString::number(i("Receipt_Entity")));
    cbFrom->SetData(QString::number(i("From_Entity")));
    cbTo->SetData(QString::number(i("To_Entity")));
    cbPriority->SetData(QString::number(i("priority_level_Id")));
    cbSaveFile->SetData(QString::number(i("File_OF_Saved")));
    cbDirection->SetData(QString::number(i("Treat_Direction_ID")));
    xNeedFollow->setChecked(i("NeedFollow") != 0);
    edPeriod->setValue(int(i("FollowPeriod")));
    xDescription->setPlainText(t("Remarks"));
    xRemarks->setPlainText(t("Remarks"));
    m_classId = int(i("Class_id"));
    // The states have to be filled before one can be chosen. Without a workflow the state list is
    // emptied, as its entries would belong to the previous one.
    if (i("Flow_ID") > 0) {
        cbFlow->SetData(QString::number(i("Flow_ID")));
        fillStates();
    } else {
        cbFlow->setCurrentIndex(-1);
        cbState->Clear();
    }
    if (i("State_ID") > 0)
        cbState->SetData(QString::number(i("State_ID")));
    // Remembers the state as loaded, so that the save can send the old and the new one together.
    pState_IDOld = int(i("State_ID"));
    if (m_classId > 0 && edClass->text().isEmpty())
        edClass->setText(DLookup_S(QStringLiteral("Classes"), QStringLiteral("Class_name"),
                                   QStringLiteral("Class_id=") + QString::number(m_classId))
                             .toString());
    m_loading = false;
    // The controls now match the row, so nothing typed is waiting. This comes after the filling
    // and before the buttons are set.
    m_typed = false;
    showDates();
    showLateDays(todayInt());
    reopenDocs();
    reopenRelations();
    updateButtons();
}

// Reads what is not shown from the row itself: keywords, the values of the class fields and the
// folder. It relies on m_classId from showRow, so loadRow has to run first.
void TTreatmentEdit::loadProperties()
{
    int folder = pFolder_ID;
    QString remark, className, folderClassName, keywords, classData, folderClassData;
    int classId = 0, folderClassId = 0;
    if (!docAdmin->GetFolderTreatmentProp(pTreatment_Id, secUser.User_id, folder, remark, classId, className, folderClassId,
                                          folderClassName, keywords, classData, folderClassData))
        RaiseError(docAdmin->ErrorMessage());
    // The folder the server gives takes the place of the one the window was opened with, and later
    // commands use it for rights and for added documents. A value of 0 or less leaves the given
    // folder.
    if (folder > 0)
        pFolder_ID = folder;
    m_loading = true;
    xRemarks->setPlainText(remark);
    xKeywords->setPlainText(keywords);
    m_loading = false;
    // The old fields go in any case, so a treatment without a class does not show those of an
    // earlier one.
    clearClassControls(ScrollBox);
    if (m_classId > 0)
        CreateClassControls(this, ScrollBox, classData, QString::number(m_classId));
}

// Starts m_row again with the values a new treatment opens with. Date and time come from the
// server, so a wrong clock on this computer does not matter, and the department and employee are
// those of the signed-in user.
void TTreatmentEdit::newRowDefaults()
{
    m_row.clear();
    pState_IDOld = 0;
    const int date = docAdmin->Get_ServerDate();
    setRowValue("Treatment_Date", date);
    setRowValue("Treatment_Time", docAdmin->Get_ServerTime());
    setRowValue("Folder_id", pFolder_ID);
    setRowValue("User_id", secUser.User_id);
    setRowValue("Dept_id", secUser.Dept_ID.toWhole());
    setRowValue("Emp_id", secUser.Emp_Id.toWhole());
    setRowValue("Treat_type_Id", 2);
    // The Code it would get now, shown only: the save takes the Code, so a cancelled window uses none.
    const TreatmentSerial s = newTreatmentSerial(secUser.Dept_ID, 2, date);
    // When no number can be worked out, the row simply lacks both values: the Code shows 0 and the
    // serial is empty, and the user can go on.
    if (s.ok) {
        setRowValue("Treatment_id_", s.number.toWhole());
        setRowValue("treatment_Serial", s.serial);
    }
}

// Asks for the Code again with the department and type now chosen. The date used is the one the
// new row was given, not what the date box holds now.
void TTreatmentEdit::showNewCode()
{
    const TreatmentSerial s = newTreatmentSerial(Currency::fromWhole(cbDept->GetData().toLongLong()), cbType->GetData().toInt(),
                                                 int(rowValue("Treatment_Date").toDouble()));
    if (!s.ok)
        return;
    // A serial the user typed stays; the one shown for the earlier choice follows.
    const bool serialShown = edSerial->text() == rowValue("treatment_Serial").toString();
    setRowValue("Treatment_id_", s.number.toWhole());
    setRowValue("treatment_Serial", s.serial);
    edCode->setText(QString::number(s.number.toWhole()));
    if (serialShown)
        edSerial->setText(s.serial);
}

void TTreatmentEdit::addTreatment()
{
    // Unsaved work is stored first. If that is refused, the error ends the method here and the
    // window stays on the old treatment.
    if (m_state != EditState::Browse)
        post();
    closeDataSetProvider(*DBdocs, m_docsProvider);
    closeDataSetProvider(*DbRel, m_relProvider);
    newRowDefaults();
    // Cleared before showRow, which then closes the two lists instead of reading them for the
    // previous treatment. The zero id marks the row as not yet stored, which cancelEdit tests.
    m_hasRow = false;
    pTreatment_Id = Currency();
    m_classId = 0;
    edClass->clear();
    clearClassControls(ScrollBox);
    m_loading = true;
    xKeywords->clear();
    m_loading = false;
    showRow();
    // Set after showRow, which updated the buttons for the earlier state, so they are updated once
    // more.
    m_state = EditState::Insert;
    updateButtons();
}

// Refills the state list for the chosen workflow and picks the row's stored state when it has one.
// Without a workflow the list stays empty.
void TTreatmentEdit::fillStates()
{
    const int flow = cbFlow->GetData().toInt();
    cbState->Clear();
    if (flow <= 0)
        return;
    // The value is saved and put back, not just cleared, because showRow calls this in the middle
    // of its own loading. Clearing it here would let the handlers treat the rest of that loading
    // as edits.
    const bool loading = m_loading;
    m_loading = true;
    FillListData(cbState, QStringLiteral("select StateID ,StateName from  workflowStates where flow_Id=  ") + QString::number(flow),
                 QStringLiteral("StateID"), QStringLiteral("StateName"), QStringLiteral("StateName"), false, false);
    const int state = int(rowValue("State_ID").toDouble());
    if (state > 0)
        cbState->SetData(QString::number(state));
    m_loading = loading;
}

// Writes the date of each box into the label beside it, and empties the label when the box holds
// no usable date.
void TTreatmentEdit::showDates()
{
    for (auto [box, label] : {std::pair {edDate, lbDate}, {edMustReply, lbMustReply}, {edReply, lbReply}}) {
        const int d = dateOfBox(box);
        label->setText(d > 0 && isStorableDate(d) ? displayDate(d) : QString());
    }
}

void TTreatmentEdit::showLateDays(int today)
{
    const int must = dateOfBox(edMustReply);
    if (must <= 0 || !isStorableDate(must))
        return;
    const int reply = dateOfBox(edReply);
    // A missing or unusable reply date is passed as 0, and today is given as well, so a treatment
    // still waiting for its reply can be counted up to now.
    const int late = treatmentLateDays(must, reply < 1 || !isStorableDate(reply) ? 0 : reply, today);
    if (late < 0)
        return;
    lbLate->setText(lateDaysText(late));
}

// For dates from the picker. Setting the text from code does not fire textEdited, so the edit is
// reported here and the labels are renewed by hand.
void TTreatmentEdit::setDate(QLineEdit *box, int date)
{
    setEditing();
    box->setText(dateBoxText(date));
    showDates();
}

void TTreatmentEdit::setEditing()
{
    if (m_loading)
        return;
    m_typed = true;
    // Only a stored row moves from Browse to Edit. A new one stays in Insert, because post uses
    // that state to ask for a new id.
    if (m_state == EditState::Browse && m_hasRow)
        m_state = EditState::Edit;
    updateButtons();
}

void TTreatmentEdit::updateButtons()
{
    const bool editing = m_state != EditState::Browse;
    btnSave->setEnabled(editing);
    btnCancel->setEnabled(editing);
    // Add is the opposite of Save: a new treatment can be started only when the present one has
    // nothing left to store or cancel.
    btnAdd->setEnabled(!editing);
}

// The old class's fields are removed with what was typed in them, and the new ones are built from
// an empty text instead of stored values. Nothing is stored until the treatment is saved.
void TTreatmentEdit::selectClass(int classId, const QString &className)
{
    clearClassControls(ScrollBox);
    m_classId = classId;
    edClass->setText(className);
    setEditing();
    CreateClassControls(this, ScrollBox, QString(), QString::number(classId));
}

// ---------------------------------------------------------------------------------------------
// Saving

void TTreatmentEdit::validate()
{
    const QString name = edName->text().trimmed();
    if (name.isEmpty() || name == QLatin1String("0"))
        RaiseError(BiMsg(QStringLiteral("اسم المعاملة غير صحيح"), QStringLiteral("Treatment Name invalid ")), edName);
    // A workflow needs a state, while a treatment without a workflow may go without one.
    if (cbFlow->GetData().toInt() > 0 && cbState->GetData().toInt() == 0)
        RaiseError(BiMsg(QStringLiteral("حالة المعاملة غير صحيح"), QStringLiteral("Treatment State invalid ")), cbState);
    if (cbDept->GetData().toLongLong() == 0) {
        // An archive without departments cannot take a treatment: say where to make one.
        const QString none = cbDept->count() <= 1
            ? u'\n' + BiMsg(QStringLiteral("لا توجد أقسام بعد: أضف قسما من شجرة الأقسام والإدارات أولا."),
                             QStringLiteral("No department is defined yet: add one in the departments tree first."))
            : QString();
        RaiseError(BiMsg(QStringLiteral("القسم غير صحيح"), QStringLiteral("Department invalid ")) + none, cbDept);
    }
    for (QLineEdit *box : {edDate, edMustReply, edReply})
        checkedDateOfBox(box);
}

// Collects the row for the save under the column names the server expects. The Code is not among
// the values, and the folder and treatment id travel as separate parameters. The dates are read
// unchecked, and unreadable text would be sent as -1, so validate must have passed first.
QVariantMap TTreatmentEdit::rowValues() const
{
    QVariantMap row;
    // Columns without a control travel as they were loaded.
    for (const char *name : {"Linked_treatment_serial", "Parent_treatment_serial", "attachment_Desc"})
        row.insert(QLatin1String(name), rowValue(name).toString());
    // Current_Assignment_Id comes from m_row, which is how an assignment chosen in userAssignment
    // reaches the server.
    for (const char *name : {"Linked_treatment_id", "Linked_treatment_Date", "Parent_treatment_id", "Parent_treatment_Date",
                             "Doc_Archived", "Treatment_Time", "Current_Assignment_Id"})
        row.insert(QLatin1String(name), qint64(rowValue(name).toDouble()));
    row.insert(QStringLiteral("treatment_Serial"), edSerial->text());
    row.insert(QStringLiteral("Treatment_Name"), edName->text());
    row.insert(QStringLiteral("Treatment_Date"), dateOfBox(edDate));
    row.insert(QStringLiteral("FollowMustReplyDate"), dateOfBox(edMustReply));
    row.insert(QStringLiteral("FollowReplyDate"), dateOfBox(edReply));
    row.insert(QStringLiteral("Dept_id"), cbDept->GetData().toLongLong());
    row.insert(QStringLiteral("Treat_type_Id"), cbType->GetData().toInt());
    row.insert(QStringLiteral("Treat_Source_type_ID"), cbSource->GetData().toInt());
    row.insert(QStringLiteral("Init_Entity"), cbInit->GetData().toInt());
    row.insert(QStringLiteral("Receipt_Entity"), cbReceipt->GetData().toInt());
    row.insert(QStringLiteral("From_Entity"), cbFrom->GetData().toInt());
    row.insert(QStringLiteral("To_Entity"), cbTo->GetData().toInt());
    row.insert(QStringLiteral("priority_level_Id"), cbPriority->GetData().toInt());
    row.insert(QStringLiteral("File_OF_Saved"), cbSaveFile->GetData().toInt());
    row.insert(QStringLiteral("Treat_Direction_ID"), cbDirection->GetData().toInt());
    row.insert(QStringLiteral("NeedFollow"), xNeedFollow->isChecked());
    row.insert(QStringLiteral("FollowPeriod"), edPeriod->value());
    row.insert(QStringLiteral("Remarks"), xDescription->toPlainText());
    row.insert(QStringLiteral("Class_id"), m_classId);
    row.insert(QStringLiteral("Flow_ID"), cbFlow->GetData().toInt());
    row.insert(QStringLiteral("State_ID"), cbState->GetData().toInt());
    return row;
}

void TTreatmentEdit::post()
{
    // In Browse there is nothing to store, so callers may call this freely. Those that need the
    // row stored again set Edit first.
    if (m_state == EditState::Browse)
        return;
    const int date = dateOfBox(edDate);
    // Brings the must-reply date up to date with the period, since the treatment's date may have
    // changed after the period was entered. It comes before validate, so the result is checked as
    // well.
    if (date > 0 && edPeriod->value() > 0 && isStorableDate(date)) {
        edMustReply->setText(dateBoxText(DaysInc(date, edPeriod->value())));
        showDates();
    }
    validate();
    TTreatmentSaveClient client;
    const bool inserting = m_state == EditState::Insert;
    // A new row sends id 0 and initial state 0. For a stored one moved from state 3 to 5, the 3
    // goes here from pState_IDOld and the 5 in the row as State_ID. If the save fails, the error
    // leaves m_state as it was and the typed values stay on screen.
    const auto saved = client.save(inserting ? Currency() : pTreatment_Id, pFolder_ID, inserting ? 0 : pState_IDOld, rowValues(),
                                   xRemarks->toPlainText(), xKeywords->toPlainText(), UpdateClassNormalDataString(ScrollBox));
    // Must be set before loadRow, which reads by this id. loadRow also returns the window to
    // Browse. The keywords and class fields are not read again and keep what was typed.
    pTreatment_Id = saved.id;
    // The row as stored: the server's numbers, the state and assignment the engine gave it.
    loadRow();
}

void TTreatmentEdit::cancelEdit()
{
    if (m_state == EditState::Browse)
        return;
    // Insert with a zero id means that no row exists to go back to, so reading one is not possible
    // here.
    if (m_state == EditState::Insert && pTreatment_Id.scaled == 0) {
        // Nothing stored yet: the new row goes, the window stays on its defaults.
        newRowDefaults();
        showRow();
        m_state = EditState::Insert;
        updateButtons();
        return;
    }
    // Reading the stored row again is what undoes the edit. The properties follow, as the keywords
    // and class fields are not part of showRow.
    loadRow();
    loadProperties();
}

void TTreatmentEdit::ok()
{
    // "Ok" stores the properties too, so a row in browse mode is saved once more.
    if (m_hasRow && m_state == EditState::Browse)
        m_state = EditState::Edit;
    // If the save is refused, the error skips the close and the window stays open. After a
    // successful one the state is Browse, so the close check has nothing to hold.
    post();
    closeWindow();
}

void TTreatmentEdit::userAssignment()
{
    // The assignment is made for a treatment id, so a new treatment is stored first.
    if (m_state != EditState::Browse)
        post();
    if (!m_hasRow)
        return;
    int assignment = int(rowValue("Current_Assignment_Id").toDouble());
    QString users;
    if (!Doc_Assign_User_Edits(assignment, pFolder_ID, 0, users, QString(), edName->text(), pTreatment_Id, secUser.Emp_Id,
                               secUser.Dept_ID))
        return;
    // The chosen assignment is put into the row copy, from where rowValues sends it. Edit is set
    // because post would otherwise return at once.
    setRowValue("Current_Assignment_Id", assignment);
    m_state = EditState::Edit;
    post();
}

void TTreatmentEdit::escapePressed()
{
    // The close check keeps typed changes; a row merely opened for a new treatment just goes.
    HandleErrors([this] { closeWindow(); });
}

// ---------------------------------------------------------------------------------------------
// The documents page

bool TTreatmentEdit::prepareCommand()
{
    if (!m_hasRow && m_state != EditState::Insert)
        return false;
    post();
    return m_hasRow;
}

// Raises the refusal and does not return it, so callers can go straight on to the next step.
void TTreatmentEdit::requireRight(bool right)
{
    if (!right)
        RaiseError(message(10));
}

void TTreatmentEdit::requireFolderUnlocked()
{
    // Tests the lock value handed to the constructor; the folder is not asked again while the
    // window is open.
    if (pLocked == 1)
        RaiseError(BiMsg(QStringLiteral("المجلد مغلق بواسطة مستخدم اخر ."), QStringLiteral("Folder locked by another user.")));
}

// True when the list is open and has a record. The field reads in the document commands depend on
// it.
bool TTreatmentEdit::currentDocument()
{
    return DBdocs->active() && !DBdocs->isEmpty();
}

// Needs a current record, so it must follow currentDocument or a move to a row. Any value of
// Locked other than 0 refuses the command.
bool TTreatmentEdit::requireDocUnlocked()
{
    if (DBdocs->fieldByName(u"Locked")->asInteger() != 0)
        RaiseError(message(19));
    return true;
}

// A user who may not see the folder's content can still add to it after agreeing, since the added
// document would not be visible there. A user who may see it is not asked.
bool TTreatmentEdit::canViewFolderOrAsk()
{
    if (docSec && !docSec->UserCanViewFolder(secUser.User_id, pFolder_ID, 0, Currency()))
        return Sure(message(23), false);
    return true;
}

// The order is save, right, folder lock. A refusal for a missing right or a locked folder
// therefore comes after pending changes were stored.
bool TTreatmentEdit::prepareFolderCommand(bool right)
{
    if (!prepareCommand())
        return false;
    requireRight(right);
    requireFolderUnlocked();
    return true;
}

// Adds the need for a current document. An empty list ends the command quietly, while a missing
// right or a locked folder gives a message.
bool TTreatmentEdit::prepareDocCommand(bool right)
{
    return prepareFolderCommand(right) && currentDocument();
}

// Adding needs no current document, so this builds on the folder checks and asks about the hidden
// folder last, when nothing else can stop the command.
bool TTreatmentEdit::prepareAddCommand()
{
    return prepareFolderCommand(secUser.secDoc.CanAdd) && canViewFolderOrAsk();
}

bool TTreatmentEdit::prepareCheckCommand(bool right, bool checkedOut)
{
    if (!prepareDocCommand(right))
        return false;
    const int status = DBdocs->fieldByName(u"Status_id")->asInteger();
    // Ends quietly when the document is not in the state the command needs. With status 1,
    // checking in and undoing go on and checking out stops; with status 0 it is the other way
    // round.
    if (checkedOut ? status == 0 : status > 0)
        return false;
    requireDocUnlocked();
    return true;
}

void TTreatmentEdit::reopenDocs()
{
    // A treatment not yet stored has no documents to read, so the list is closed and does not keep
    // those of the one shown before.
    if (!m_hasRow) {
        DBdocs->close();
        return;
    }
    SetTable(*DBdocs, m_docsProvider, kDocsSql + QStringLiteral(" where Doc_Store.Treatment_id =") + idText(pTreatment_Id),
             QString(), true);
    // Called after the list is read, so the follower starts from what is now shown.
    m_docsFollower->markRead();
}

// Raises the server's message on failure, which also ends the command that called it. The document
// itself was stored earlier and is not removed.
void TTreatmentEdit::attach(int docId)
{
    // The server copies the treatment's class, assignment and workflow state onto it.
    if (!docAdmin->DocAttachToTreatment(docId, pTreatment_Id, secUser.User_id))
        RaiseError(docAdmin->ErrorMessage());
}

void TTreatmentEdit::docAdd(const QString &file)
{
    if (!prepareAddCommand())
        return;
    int docId = 0;
    // docId is filled by the dialog and needed for the attaching. False means no document was
    // added, so nothing is attached or saved.
    if (!DocAddOne(pFolder_ID, file, docId, pTreatment_Id))
        return;
    attach(docId);
    reopenDocs();
    // prepareAddCommand left the state in Browse, where post does nothing, so Edit is set to make
    // the second save happen.
    m_state = EditState::Edit;
    post();
}

void TTreatmentEdit::docScan()
{
    if (!prepareAddCommand())
        return;
    QStringList files;
    if (saneDevices().isEmpty()) {
        // Without a scanner the pages come from files (scanned elsewhere).
        files = chooseOpenFiles(this, BiStr(QStringLiteral("لا يوجد ماسح ضوئي: اختر الملفات"),
                                                          QStringLiteral("No scanner: choose the files")));
    } else if (!ImageScan(files)) {
        return;
    }
    // Each file gets its own dialog and becomes its own document. Declining one goes on to the
    // next, while a failed attaching ends the loop; the documents before it stay attached and
    // listed, as the list is renewed after each.
    for (const QString &f : std::as_const(files)) {
        int docId = 0;
        if (DocAddOne(pFolder_ID, f, docId, pTreatment_Id)) {
            attach(docId);
            reopenDocs();
        }
    }
}

void TTreatmentEdit::docAddMultiple()
{
    if (!prepareAddCommand())
        return;
    if (!DocAddMultiple(pTreatment_Id, pFolder_ID, QString(), 0))
        return;
    // Added with the treatment's id (the server gives them its workflow state); the save that
    // follows gives them its class and custom values.
    reopenDocs();
    // Set so that post does not return at once; the commands before it left the state in Browse.
    m_state = EditState::Edit;
    post();
}

void TTreatmentEdit::docCheckOut()
{
    if (!prepareCheckCommand(secUser.secDoc.CanCheck, false))
        return;
    // Uses the document's own folder, which need not be the treatment's. The list is read again
    // only after a real check-out, to show the new status.
    if (DocCopyOut(DBdocs->fieldByName(u"Folder_id")->asInteger(), DBdocs->fieldByName(u"Doc_id")->asInteger(),
                   DBdocs->fieldByName(u"Doc_name")->asString(), DBdocs->fieldByName(u"Doc_path")->asString()))
        reopenDocs();
}

void TTreatmentEdit::docCheckIn()
{
    if (!prepareCheckCommand(secUser.secDoc.CanCheck, true))
        return;
    // The document's own folder: a treatment's documents may lie in several.
    if (DocumentCheckIn(pTreatment_Id, DBdocs->fieldByName(u"Doc_id")->asInteger(), DBdocs->fieldByName(u"Folder_id")->asInteger(),
                        DBdocs->fieldByName(u"Doc_path")->asString() + DBdocs->fieldByName(u"Doc_name")->asString()))
        reopenDocs();
}

void TTreatmentEdit::docUndoCheckOut()
{
    if (!prepareCheckCommand(secUser.secDoc.CanUndo, true))
        return;
    // Asked after the checks, so the user confirms only what can go ahead. A failure is shown as a
    // message and the list is left as it was.
    if (!Sure(message(9), false))
        return;
    if (docAdmin->DocUndoCheckout(DBdocs->fieldByName(u"Folder_id")->asInteger(), DBdocs->fieldByName(u"Doc_id")->asInteger(),
                                  secUser.User_id))
        reopenDocs();
    else
        ShowMsg(docAdmin->ErrorMessage());
}

// Returns row numbers, copied before the callers move the dataset's current record. They are
// sorted, so documents are handled from top to bottom whatever the order of clicking. Without a
// selection the current record stands in, and an empty list gives no rows.
QList<int> TTreatmentEdit::selectedDocRows() const
{
    QList<int> rows;
    if (GridDocs->selectionModel())
        for (const QModelIndex &i : GridDocs->selectionModel()->selectedRows())
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() && DBdocs->active() && !DBdocs->isEmpty())
        rows << DBdocs->currentRow();
    return rows;
}

void TTreatmentEdit::docDelete()
{
    if (!prepareDocCommand(secUser.secDoc.CanDel))
        return;
    // Each selected document in the archive, with its own folder; a locked one stops the command.
    QList<QPair<int, int>> docs;
    // Ids are gathered before anything is deleted, so a locked document raises its error while all
    // are still there. Checked-out ones are passed over: of three selected with statuses 0, 1 and
    // 0, the first and third remain.
    for (int row : selectedDocRows()) {
        DBdocs->moveToRow(row);
        if (DBdocs->fieldByName(u"Status_id")->asInteger() > 0)
            continue;
        requireDocUnlocked();
        docs.append({DBdocs->fieldByName(u"Doc_id")->asInteger(), DBdocs->fieldByName(u"Folder_id")->asInteger()});
    }
    if (docs.isEmpty() || !Sure(message(7), false))
        return;
    // The first failure is shown and ends the loop. Documents deleted before it stay deleted,
    // which is why the list is read again in either case.
    for (const auto &[doc, folder] : std::as_const(docs))
        if (!docAdmin->DocDelete(doc, folder, secUser.User_id)) {
            ShowMsg(docAdmin->ErrorMessage());
            break;
        }
    reopenDocs();
}

void TTreatmentEdit::docHistory()
{
    if (!prepareDocCommand(true)) // the history window checks its own right
        return;
    requireDocUnlocked();
    ShowDocHistory(DBdocs->fieldByName(u"Doc_id")->asInteger());
}

// Also runs on a double click in the grid, so it makes all its checks itself and does not count on
// the button being enabled.
void TTreatmentEdit::docProperties()
{
    if (!prepareDocCommand(secUser.secDoc.CanEdit))
        return;
    requireDocUnlocked();
    ShowDocProperities(pTreatment_Id, DBdocs->fieldByName(u"Doc_id")->asInteger(), DBdocs->fieldByName(u"Folder_id")->asInteger(),
                       DBdocs->fieldByName(u"Doc_path")->asString(), DBdocs->fieldByName(u"Doc_name")->asString());
}

void TTreatmentEdit::docPreview()
{
    if (!prepareCommand())
        return;
    // Does not use prepareDocCommand, as that would also refuse when the folder is locked. The
    // right tested is the one for checking out, and a checked-out document ends the command
    // quietly.
    requireRight(secUser.secDoc.CanCheck);
    if (!currentDocument() || DBdocs->fieldByName(u"Status_id")->asInteger() > 0)
        return;
    requireDocUnlocked();
    PreviewDoc(DBdocs->fieldByName(u"Folder_id")->asInteger(), DBdocs->fieldByName(u"Doc_id")->asInteger(),
               DBdocs->fieldByName(u"Doc_name")->asString());
}

void TTreatmentEdit::docLock(bool lock)
{
    if (!prepareDocCommand(secUser.secDoc.CanLock))
        return;
    // Each selected document in the archive not already so, with its own folder.
    QList<QPair<int, int>> docs;
    for (int row : selectedDocRows()) {
        DBdocs->moveToRow(row);
        // Passes over documents that are checked out or already as wanted. When locking one locked
        // and one open document, only the open one is sent to the server.
        if (DBdocs->fieldByName(u"Status_id")->asInteger() == 1 || (DBdocs->fieldByName(u"Locked")->asInteger() != 0) == lock)
            continue;
        // These pairs hold the folder first and then the document, the reverse of docDelete, to
        // match the order of DocLock and DocUnLock.
        docs.append({DBdocs->fieldByName(u"Folder_id")->asInteger(), DBdocs->fieldByName(u"Doc_id")->asInteger()});
    }
    QString failure;
    for (const auto &[folder, doc] : std::as_const(docs)) {
        const bool done = lock ? docAdmin->DocLock(folder, doc, secUser.User_id) : docAdmin->DocUnLock(folder, doc, secUser.User_id);
        if (!done) {
            // The text is kept at once, because reading the list again makes further server calls
            // before it is raised.
            failure = docAdmin->ErrorMessage();
            break;
        }
    }
    // Done before the error is raised, so the documents changed before the failure show their new
    // state.
    if (!docs.isEmpty())
        reopenDocs();
    if (!failure.isEmpty())
        RaiseError(failure);
}

// Unlike the other document commands this one does not save first. The date is taken from the box
// as it stands, so an impossible one is refused.
void TTreatmentEdit::docBarcode()
{
    if (!currentDocument())
        return;
    PrintDocBarCode(Currency::fromWhole(DBdocs->fieldByName(u"Doc_id")->asInteger()), checkedDateOfBox(edDate), 0);
}

// ---------------------------------------------------------------------------------------------
// The relationships page

void TTreatmentEdit::reopenRelations()
{
    // Closed first, so a new treatment shows an empty list and not the relationships of the
    // previous one.
    DbRel->close();
    if (!m_hasRow)
        return;
    SetTable(*DbRel, m_relProvider, kRelSql + QStringLiteral(" where R.Treatment_id =") + idText(pTreatment_Id), QString(), true);
}

// Saves through prepareCommand and then tells whether there is a relationship to act on. Because
// of the save, calling it is more than a question.
bool TTreatmentEdit::currentRelation()
{
    return prepareCommand() && DbRel->active() && !DbRel->isEmpty();
}

void TTreatmentEdit::relationAdd()
{
    if (!prepareCommand())
        return;
    Currency related;
    QString remarks, relName;
    int relId = 0;
    if (!callGetTreatmentRelationData(pTreatment_Id, related, remarks, relId, relName))
        return;
    // A treatment cannot be related to itself, and an id of 0 or less means none was given. Both
    // end the command without a message.
    if (related == pTreatment_Id || related.scaled <= 0)
        return;
    // Looks for the same pair in this direction only, as the list does. With 10 related to 20,
    // adding 20 from treatment 10 is refused, while adding 10 from treatment 20 passes this check.
    if (DCount_S(QStringLiteral("[Treatment_RelationShips]"),
                 QStringLiteral("([Treatment_RelationShips].[Treatment_id]=") + idText(pTreatment_Id)
                     + QStringLiteral(")and ( [Treatment_RelationShips].[Rel_Treatment_id]= ") + idText(related) + u')')
        > 0)
        RaiseError(BiMsg(QStringLiteral("تم اضافة المعاملة من قبل "), QStringLiteral("Treatment Already Exist")));
    if (!AddTreatmentRelationShip(pTreatment_Id, related, pFolder_ID, secUser.User_id, relId, relName, remarks))
        RaiseError(docAdmin->ErrorMessage());
    reopenRelations();
}

void TTreatmentEdit::relationDelete()
{
    if (!currentRelation())
        return;
    if (!Sure(message(25), false))
        return;
    // Removes the link between the two treatments as seen from this one; the list is read again
    // only when the server agreed.
    if (!docAdmin->DeleteRelatedTreatment(pTreatment_Id, DbRel->fieldByName(u"Rel_Treatment_id")->asCurrency(), pFolder_ID,
                                          secUser.User_id))
        RaiseError(docAdmin->ErrorMessage());
    reopenRelations();
}

void TTreatmentEdit::relationGoTo()
{
    if (!currentRelation())
        return;
    // Without an open browser there is nothing to show it in: say so.
    if (!callTreatmentBrowserGoTo(DbRel->fieldByName(u"Folder_ID")->asInteger(),
                                  DbRel->fieldByName(u"Rel_Treatment_id")->asCurrency()))
        ShowMsg(BiMsg(QStringLiteral("نافذة المعاملات غير مفتوحة."), QStringLiteral("The treatment browser is not open.")));
}

void TTreatmentEdit::relationView()
{
    if (!currentRelation())
        return;
    // A locked treatment is refused here, before an editor is opened for it.
    if (DbRel->fieldByName(u"Locked")->asInteger() == 1)
        RaiseError(message(26));
    callTreatmentEdits(DbRel->fieldByName(u"Rel_Treatment_id")->asCurrency(), DbRel->fieldByName(u"Locked")->asInteger(),
                       DbRel->fieldByName(u"Folder_ID")->asInteger());
}

// ---------------------------------------------------------------------------------------------

void Treatment_Edits(Currency Treatment_Id_, int Locked_, int Folder_ID_)
{
    // Every call opens a window of its own, on the same treatment too.
    requireScreenRight(kScreenKey);
    auto *w = new TTreatmentEdit(Treatment_Id_, Locked_, Folder_ID_);
    // openWindow reads from the server and can raise an error. The window has no parent yet, so
    // nothing else would free it; deleting it here also closes the providers it had opened. The
    // error then goes on to the caller.
    try {
        w->openWindow();
    } catch (...) {
        delete w;
        throw;
    }
    showInMainWindow(w);
}

void RegisterTreatmentEditScreen()
{
    AddToScreenList(kScreenKey, QStringLiteral("Treatment Edit"), QStringLiteral(" تحرير المعاملة"));
    // Lets other parts of the program open the editor by name without including it. A missing
    // Locked or Folder_ID reads as 0. Errors are dealt with inside, and the caller gets an empty
    // value in every case.
    RegisterProcArgs(QStringLiteral("Treatment_Edits"), [](const QVariantMap &a) {
        HandleErrors([&a] {
            Treatment_Edits(currencyArg(a, QStringLiteral("Treatment_Id")),
                            a.value(QStringLiteral("Locked")).toInt(), a.value(QStringLiteral("Folder_ID")).toInt());
        });
        return QVariant();
    });
}
