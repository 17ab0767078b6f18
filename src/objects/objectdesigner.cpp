// The object-table designer and its migration page.
#include "objects/objectdesigner.h"

#include "client/dialoghelpers.h"

#include "archive/pickers.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/mycallback.h"
#include "client/screenwindow.h"
#include "client/tablesearch.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/registries.h"
#include "data/datasource.h"
#include "data/field.h"
#include "data/tableoperation.h"
#include "objects/objectrules.h"
#include "ui/formroutines.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/msgdialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string_view>

namespace {

// Lets the user design a table as rows of a data set, one row per field, and has docAdmin create
// or alter the table from the XML of those rows. showRow copies the current row into the editors
// and applyEditor writes them back, with beforePost and beforeDelete guarding the change. While
// UpdateMode is set, renames and deletions are also collected in FieldNameChange and DeletedField,
// which updateTable sends along. The second page reads columns, and optionally rows, from another
// database through m_source. createTable, loadTable and migrateSelected end in afterTableExists,
// which switches the window to updating.
const QString kFormName = QStringLiteral("MigrateDb");

// Serves both the type combo and the calculated TypeName column, so the two cannot show different
// names. A kind without a case here, such as oftNoKind, gives an empty text.
QString typeName(int kind)
{
    switch (kind) {
    case oftText: return BiMsg(QStringLiteral("نص"), QStringLiteral("Text"));
    case oftNumber: return BiMsg(QStringLiteral("رقم"), QStringLiteral("Number"));
    case oftDate: return BiMsg(QStringLiteral("تاريخ"), QStringLiteral("Date"));
    case oftTime: return BiMsg(QStringLiteral("وقت"), QStringLiteral("Time"));
    case oftLogical: return BiMsg(QStringLiteral("منطقى"), QStringLiteral("logical"));
    case oftImage: return BiMsg(QStringLiteral("صوره"), QStringLiteral("Image"));
    case oftAutoIncrement: return BiMsg(QStringLiteral("تزايد تلقائى"), QStringLiteral("Auto Increment"));
    case oftList: return BiMsg(QStringLiteral("قائمة"), QStringLiteral("List"));
    default: return QString();
    }
}

// Fields that beforeDelete refuses to remove while UpdateMode is set. The comparison ignores case,
// so "autono" is protected like "AutoNo".
bool isMainForDelete(const QString &name)
{
    for (const char *s : {"AutoNo", "Card_Date", "Print_Card_Before_Expire", "Exp_date", "Print_count", "User_Id"})
        if (name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Fields that keep their name: beforePost puts the old name back when one of these is renamed.
// This list differs from the one for deletion, so a new system field has to be considered for
// both.
bool isMainForRename(const QString &name)
{
    for (const char *s : {"User_Id", "Card_Date", "Print_Card_Before_Expire", "Exp_date", "Print_count", "PImage"})
        if (name == QLatin1String(s))
            return true;
    return false;
}

QString msg9() { return BiMsg(QStringLiteral("ادخل اسم الجدول."), QStringLiteral("Please Enter table Name.")); }
QString msg11() { return BiMsg(QStringLiteral("تمت  العملية بنجاح "), QStringLiteral("Operation Completed Successfully")); }

// Wraps bytes as a readable stream positioned at its start, shared so that the receiver can hold
// on to it. The data is set before opening because QBuffer ignores setData once it is open.
std::shared_ptr<QBuffer> bufferOf(const QByteArray &bytes)
{
    auto b = std::make_shared<QBuffer>();
    b->setData(bytes);
    b->open(QIODevice::ReadOnly);
    return b;
}

} // namespace

// Prepares the design rows first, then the widgets, then the first field. The window deletes
// itself on close, so a pointer kept elsewhere must be a QPointer or be dropped at that time.
TMigrateDb::TMigrateDb(QWidget *parent) : QWidget(parent)
{
    setObjectName(kFormName);
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiMsg(QStringLiteral("الموضوعات"), QStringLiteral("Objects Data")));
    std::unique_ptr<DataSet> db;
    TTable_Operation::CreateExtDBForSchema(db);
    // Ownership passes from the unique_ptr to the window, which deletes the data set as its Qt
    // parent.
    DB = db.release();
    DB->setParent(this);
    // The grid shows the kind and the list by their names and the flags as check boxes; these
    // shown values are no part of the design the server receives (only data fields travel).
    DB->close();
    // Calculated fields are added while the set is closed and take effect with createDataSet
    // below.
    DB->addCalculatedField(QStringLiteral("TypeName"), FieldType::String, 40);
    DB->addCalculatedField(QStringLiteral("ListName"), FieldType::String, 100);
    DB->addCalculatedField(QStringLiteral("AllowDuplicate"), FieldType::Boolean);
    // Runs for rows as they are shown. This callback is installed before buildUi creates cbList,
    // hence the test of the pointer.
    DB->onCalcFields = [this](DataSet &ds) {
        ds.fieldByName(u"TypeName")->setAsString(typeName(ds.fieldByName(u"Data_type")->asInteger()));
        const int list = ds.fieldByName(u"List_ID")->asInteger();
        const int at = list > 0 && cbList ? cbList->findData(list) : -1;
        // A list missing from the combo is shown by its number: List_ID 7 gives "7" when no entry
        // carries 7, while List_ID 0 gives an empty text.
        ds.fieldByName(u"ListName")->setAsString(at >= 0 ? cbList->itemText(at) : list > 0 ? QString::number(list) : QString());
        ds.fieldByName(u"AllowDuplicate")->setAsBoolean(ds.fieldByName(u"Duplicate")->asInteger() != 0);
    };
    DB->createDataSet();
    dsDB = new DataSource(DB, this);
    // Starting values of a new row. The kind stays oftNoKind until an editor or appendField sets
    // it, and beforePost turns a kind still unset into text. Duplicate is a number here, 1 meaning
    // that repeated values are allowed.
    DB->onNewRecord = [this](DataSet &ds) {
        ds.fieldByName(u"Field_id")->setAsInteger(ds.recordCount() + 1);
        ds.fieldByName(u"Data_type")->setAsInteger(oftNoKind);
        ds.fieldByName(u"Duplicate")->setAsInteger(1);
        ds.fieldByName(u"ISIMAge")->setAsBoolean(false);
        ds.fieldByName(u"FSize")->setAsInteger(250);
        ds.fieldByName(u"Design_order")->setAsInteger(0);
        ds.fieldByName(u"AllowNull")->setAsBoolean(true);
        ds.fieldByName(u"ISList")->setAsBoolean(false);
        ds.fieldByName(u"List_ID")->setAsInteger(0);
        ds.fieldByName(u"IsParentF")->setAsBoolean(false);
    };
    DB->beforePost = [this](DataSet &ds) { beforePost(ds); };
    DB->beforeDelete = [this](DataSet &ds) { beforeDelete(ds); };
    // Keeps the editors under the grid on the current row, whichever way the row was changed.
    DB->afterScroll = [this](DataSet &) { showRow(); };
    // Remembers the name before the edit starts; beforePost compares it with the new one to
    // recognise a rename.
    DB->beforeEdit = [this](DataSet &ds) { m_editedName = ds.fieldByName(u"Field_name")->asString(); };
    // The widgets must exist before the first row is appended, because showRow writes into them
    // when the current row changes.
    buildUi();
    // A new design starts with its key: data entry names rows by the counter column.
    appendField(QStringLiteral("AutoNo"), oftAutoIncrement, 250, true);
}

// Looks through the design rows for a field named AutoNo, ignoring case and surrounding blanks,
// then returns to the row the user was on.
bool TMigrateDb::hasKey() const
{
    bool found = false;
    // A row still being edited is settled before the scan moves away from it.
    DB->checkBrowseMode();
    const int at = DB->recNo();
    // The step to the next row still runs after a match, so the cursor ends past the key row; this
    // is another reason to restore the position below.
    for (DB->first(); !DB->eof() && !found; DB->next())
        found = DB->fieldByName(u"Field_name")->asString().trimmed().compare(QLatin1String("AutoNo"), Qt::CaseInsensitive) == 0;
    if (at > 0)
        DB->setRecNo(at);
    return found;
}

// Asks, but does not insist: on a "no" the table is saved without the counter. Callers run this
// before designXml, so that an added key is part of the XML they send.
void TMigrateDb::offerKey()
{
    if (hasKey())
        return;
    if (SelectYes(BiMsg(QStringLiteral("هذا الجدول ليس له مفتاح (عمود ترقيم تلقائي AutoNo)، ولن يمكن حفظ سجلاته في شاشة "
                                       "إدخال البيانات.\nهل تريد إضافة عمود الترقيم التلقائي قبل الحفظ؟"),
                        QStringLiteral("This table has no key (an automatic counter column AutoNo): its rows cannot be "
                                       "saved in data entry.\nAdd the counter column before saving?")),
                  true))
        appendField(QStringLiteral("AutoNo"), oftAutoIncrement, 250, true);
}

TMigrateDb::~TMigrateDb() = default;

// The same character rule as the validator of xFieldName in buildUi: letters of any script, digits
// and "_". Change the two together.
bool TMigrateDb::keyAllowed(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Builds both pages, fills the value lists and connects the buttons. The connections come last, so
// filling the widgets does not start a command.
void TMigrateDb::buildUi()
{
    auto *root = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel(BiMsg(QStringLiteral("اسم الجدول "), QStringLiteral("Table Name")), this));
    xTableName = new QLineEdit(this);
    xTableName->setObjectName(QStringLiteral("xTableName"));
    head->addWidget(xTableName, 1);
    auto *chooseTable = new QPushButton(QStringLiteral("..."), this);
    chooseTable->setFixedWidth(32);
    head->addWidget(chooseTable);
    head->addWidget(new QLabel(BiMsg(QStringLiteral("الفئة"), QStringLiteral("Class")), this));
    lblClass = new QLabel(QStringLiteral("0"), this);
    head->addWidget(lblClass, 1);
    auto *chooseClass = new QPushButton(QStringLiteral("..."), this);
    chooseClass->setFixedWidth(32);
    head->addWidget(chooseClass);
    root->addLayout(head);

    pages = new QTabWidget(this);
    // Design page.
    auto *design = new QWidget(pages);
    auto *dl = new QVBoxLayout(design);
    grid = new Tx60DBGrid(design);
    grid->setDataSource(dsDB);
    // Rows are changed through the editors below the grid and not in its cells, so that
    // applyEditor can keep the dependent columns in step.
    grid->setReadonly(true);
    const struct { const char *field, *ar, *en; } columns[] = {
        {"Field_name", "الاسم", "Name"}, {"TypeName", "النوع", "Type"}, {"AllowDuplicate", "يمكن التكرار", "Allow Duplicate"},
        {"FSize", "حجم الحقل", "Size"}, {"ISIMAge", "صورة", "Picture file"}, {"Design_order", "ترتيب التصميم", "Design Order"},
        {"AllowNull", "يمكن تركه فارغا", "Allow empty"}, {"ListName", "اسم القائمة", "List Name"}, {"IsParentF", "رأس الشجرة", "IS Parent"}};
    for (const auto &c : columns) {
        Tx60Column *col = grid->addColumn();
        col->setFieldName(QString::fromUtf8(c.field));
        col->Title()->setCaption_a(QString::fromUtf8(c.ar));
        col->Title()->setCaption_e(QString::fromUtf8(c.en));
        // The string_view makes this a comparison of the characters; two plain char pointers would
        // compare addresses.
        col->setWidth(c.field == std::string_view("Field_name") ? 200 : 95);
    }
    dl->addWidget(grid, 1);
    auto *editor = new QGridLayout;
    xFieldName = new QLineEdit(design);
    xFieldName->setMaxLength(32); // the width of Field_name in the design rows
    // Names are identifiers: letters (Arabic too), digits and "_".
    xFieldName->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\p{L}\\p{N}_]*")), xFieldName));
    cbType = new QComboBox(design);
    // The kind is stored as item data. Code reads it by currentData and finds it by findData, so
    // the order of the entries can change without touching saved designs.
    for (int k : {int(oftText), int(oftNumber), int(oftDate), int(oftTime), int(oftLogical), int(oftImage), int(oftAutoIncrement), int(oftList)})
        cbType->addItem(typeName(k), k);
    spSize = new QSpinBox(design);
    spSize->setRange(0, 4000);
    // The same default size as onNewRecord gives a new row.
    spSize->setValue(250);
    spOrder = new QSpinBox(design);
    spOrder->setRange(0, 999);
    chkDuplicate = new QCheckBox(BiMsg(QStringLiteral("يمكن التكرار"), QStringLiteral("Allow Duplicate")), design);
    chkDuplicate->setChecked(true);
    chkAllowNull = new QCheckBox(BiMsg(QStringLiteral("يمكن تركه فارغا"), QStringLiteral("Allow empty")), design);
    chkAllowNull->setChecked(true);
    chkImage = new QCheckBox(BiMsg(QStringLiteral("صورة"), QStringLiteral("Picture file")), design);
    chkParent = new QCheckBox(BiMsg(QStringLiteral("رأس الشجرة"), QStringLiteral("IS Parent")), design);
    cbList = new QComboBox(design);
    btnNewField = new QPushButton(BiMsg(QStringLiteral("حقل جديد"), QStringLiteral("New field")), design);
    btnApplyField = new QPushButton(BiMsg(QStringLiteral("حفظ الحقل"), QStringLiteral("Save field")), design);
    btnDeleteField = new QPushButton(BiMsg(QStringLiteral("حذف الحقل"), QStringLiteral("Delete field")), design);
    editor->addWidget(new QLabel(BiMsg(QStringLiteral("الاسم"), QStringLiteral("Name")), design), 0, 0);
    editor->addWidget(xFieldName, 0, 1);
    editor->addWidget(new QLabel(BiMsg(QStringLiteral("النوع"), QStringLiteral("Type")), design), 0, 2);
    editor->addWidget(cbType, 0, 3);
    editor->addWidget(new QLabel(BiMsg(QStringLiteral("حجم الحقل"), QStringLiteral("Size")), design), 0, 4);
    editor->addWidget(spSize, 0, 5);
    editor->addWidget(new QLabel(BiMsg(QStringLiteral("ترتيب التصميم"), QStringLiteral("Design Order")), design), 0, 6);
    editor->addWidget(spOrder, 0, 7);
    editor->addWidget(chkDuplicate, 1, 0, 1, 2);
    editor->addWidget(chkAllowNull, 1, 2, 1, 2);
    editor->addWidget(chkImage, 1, 4);
    editor->addWidget(chkParent, 1, 5);
    editor->addWidget(new QLabel(BiMsg(QStringLiteral("اسم القائمة"), QStringLiteral("List Name")), design), 1, 6);
    editor->addWidget(cbList, 1, 7);
    editor->addWidget(btnNewField, 2, 1);
    editor->addWidget(btnApplyField, 2, 3);
    editor->addWidget(btnDeleteField, 2, 5);
    dl->addLayout(editor);
    auto *buttons = new QHBoxLayout;
    btnCreate = new QPushButton(BiMsg(QStringLiteral("انشاء الجدول"), QStringLiteral("Create Table")), design);
    btnUpdate = new QPushButton(BiMsg(QStringLiteral("تحديث الجدول"), QStringLiteral("Update table")), design);
    btnImageToArchive = new QPushButton(BiMsg(QStringLiteral("صورة الى ارشيف"), QStringLiteral("Image To Archive")), design);
    btnResetOrder = new QPushButton(BiMsg(QStringLiteral("الغاء الترتيب"), QStringLiteral("Reset Order")), design);
    for (QPushButton *b : {btnCreate, btnUpdate, btnImageToArchive, btnResetOrder})
        buttons->addWidget(b);
    buttons->addStretch();
    dl->addLayout(buttons);
    // There is no table on the server to update or convert yet; afterTableExists enables both
    // buttons, and startFromClass disables them again.
    btnUpdate->setEnabled(false);
    btnImageToArchive->setEnabled(false);
    pages->addTab(design, BiMsg(QStringLiteral("انشاء تعديل جدول"), QStringLiteral("New (Edit) data")));

    // Migration page.
    auto *mig = new QWidget(pages);
    auto *ml = new QGridLayout(mig);
    cbDriver = new QComboBox(mig);
    cbDriver->addItems(ObjectMigration::sourceDrivers());
    xSourceDb = new QLineEdit(mig);
    xSourceHost = new QLineEdit(mig);
    spSourcePort = new QSpinBox(mig);
    spSourcePort->setRange(0, 65535);
    xSourceUser = new QLineEdit(mig);
    xSourcePassword = new QLineEdit(mig);
    // Hides the typed password on the screen.
    xSourcePassword->setEchoMode(QLineEdit::Password);
    btnOpenSource = new QPushButton(BiMsg(QStringLiteral("فتح المصدر"), QStringLiteral("Open Source DB")), mig);
    auto *conn = new QFormLayout;
    conn->addRow(BiMsg(QStringLiteral("نوع قاعدة البيانات"), QStringLiteral("Driver")), cbDriver);
    conn->addRow(BiMsg(QStringLiteral("قاعدة البيانات / الملف"), QStringLiteral("Database / file")), xSourceDb);
    conn->addRow(BiMsg(QStringLiteral("الخادم"), QStringLiteral("Host")), xSourceHost);
    conn->addRow(BiMsg(QStringLiteral("المنفذ"), QStringLiteral("Port")), spSourcePort);
    conn->addRow(BiMsg(QStringLiteral("المستخدم"), QStringLiteral("User")), xSourceUser);
    conn->addRow(BiMsg(QStringLiteral("كلمة المرور"), QStringLiteral("Password")), xSourcePassword);
    conn->addRow(QString(), btnOpenSource);
    ml->addLayout(conn, 0, 0, 1, 2);
    lstTables = new QListWidget(mig);
    lstFields = new QListWidget(mig);
    ml->addWidget(lstTables, 1, 0);
    ml->addWidget(lstFields, 1, 1);
    auto *checkAll = new QCheckBox(BiMsg(QStringLiteral("اختيار الكل"), QStringLiteral("Check All")), mig);
    chkCopyData = new QCheckBox(BiMsg(QStringLiteral("نسخ البيانات من المصدر"), QStringLiteral("Copy Data from source")), mig);
    // Copying the rows is the default; unchecked, migrateSelected sends the structure with an
    // empty row stream.
    chkCopyData->setChecked(true);
    xJoin = new QLineEdit(mig);
    xJoin->setPlaceholderText(BiMsg(QStringLiteral("ربط صريح (اختيارى): a JOIN b ON a.id = b.a_id"),
                                    QStringLiteral("Explicit join (optional): a JOIN b ON a.id = b.a_id")));
    ml->addWidget(checkAll, 2, 1);
    ml->addWidget(chkCopyData, 2, 0);
    ml->addWidget(xJoin, 3, 0, 1, 2);
    auto *mb = new QHBoxLayout;
    btnMigrate = new QPushButton(BiMsg(QStringLiteral("نقل الحقول المختارة"), QStringLiteral("Migrate Selected Fields")), mig);
    btnClearSelection = new QPushButton(BiMsg(QStringLiteral("مسح الاختيار "), QStringLiteral("Delete selection")), mig);
    btnCancelMigration = new QPushButton(BiMsg(QStringLiteral("إلغاء"), QStringLiteral("Cancel")), mig);
    // Enabled while migrateSelected runs, and disabled again by it on any way out.
    btnCancelMigration->setEnabled(false);
    mb->addWidget(btnMigrate);
    mb->addWidget(btnClearSelection);
    mb->addWidget(btnCancelMigration);
    mb->addStretch();
    ml->addLayout(mb, 4, 0, 1, 2);
    pages->addTab(mig, BiMsg(QStringLiteral("ترحيل الداتا "), QStringLiteral("Migrate Data")));
    root->addWidget(pages, 1);
    progress = new QProgressBar(this);
    root->addWidget(progress);
    resize(980, 640);

    // Value lists for list fields.
    cbList->addItem(QString(), 0);
    // Without a docAdmin connection the combo keeps just its blank entry, whose data 0 means no
    // list.
    if (docAdmin) {
        DataSet lists;
        SetTable(lists, QStringLiteral("Value_Lists"), QStringLiteral("Select * from ValueLists"), QString(), true);
        if (lists.active())
            for (lists.first(); !lists.eof(); lists.next()) {
                // Takes the name in the interface language, then the plain List_Name column, and
                // at last the list's number, so an entry does not lose its text when a name column
                // is missing.
                const Field *name = lists.findField(isRightToLeft() ? u"List_Name_A" : u"List_Name_E");
                if (!name)
                    name = lists.findField(u"List_Name");
                cbList->addItem(name ? name->asString() : lists.fieldByName(u"List_id")->asString(),
                                lists.fieldByName(u"List_id")->asInteger());
            }
    }

    connect(chooseTable, &QPushButton::clicked, this, [this] {
        // The commands report failure by raising, which ends them midway; the slots that call them
        // therefore run them through HandleErrors instead of letting the exception pass into Qt's
        // signal handling.
        HandleErrors([this] {
            int id = 0, classId = 0;
            QString name, sql, schema, lists, parent;
            UpdateMode = false;
            if (SelectTable(id, classId, name, sql, schema, lists, parent)) {
                // Set before loadTable, which passes ClassId on when it asks the server for the
                // schema.
                ClassId = classId;
                lblClass->setText(QString::number(classId));
                loadTable(name, schema);
            }
        });
    });
    connect(chooseClass, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // startFromClass empties the design, so the user is asked first when a class is
            // already chosen; with class 0 it goes ahead without a question.
            if (ClassId != 0
                && !Sure(BiMsg(QStringLiteral("هذا التغيير قد يتسبب فى حذف بيانات الجدول "),
                               QStringLiteral("This change will delete existing field data ")), false))
                return;
            int id = 0;
            QString name;
            if (SelectClass(id, name))
                startFromClass(id, name);
        });
    });
    connect(btnNewField, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // Settles the row being edited before a new one is appended. The new row stays in
            // insert state until applyEditor posts it or the delete button cancels it.
            DB->checkBrowseMode();
            xFieldName->clear();
            xFieldName->setFocus();
            DB->append();
            InsertMode = true;
            showRow();
        });
    });
    connect(btnApplyField, &QPushButton::clicked, this, [this] { HandleErrors([this] { applyEditor(); }); });
    connect(btnDeleteField, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // A row that was never posted is cancelled and not deleted, so its name does not reach
            // DeletedField through beforeDelete.
            if (DB->state() == DataSetState::Insert) {
                DB->cancel();
                InsertMode = false;
            } else if (!DB->isEmpty()) {
                DB->deleteRecord();
            }
        });
    });
    connect(btnCreate, &QPushButton::clicked, this, [this] { HandleErrors([this] { createTable(); }); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { HandleErrors([this] { updateTable(); }); });
    connect(btnImageToArchive, &QPushButton::clicked, this, [this] { HandleErrors([this] { imageToArchive(); }); });
    connect(btnResetOrder, &QPushButton::clicked, this, [this] { HandleErrors([this] { resetOrder(); }); });
    connect(btnOpenSource, &QPushButton::clicked, this, [this] { HandleErrors([this] { openSource(); }); });
    // Follows the current item, so clearing the list or its selection arrives as an empty text,
    // for which chooseSourceTable just empties the columns.
    connect(lstTables, &QListWidget::currentTextChanged, this, [this](const QString &t) { HandleErrors([this, t] { chooseSourceTable(t); }); });
    connect(checkAll, &QCheckBox::toggled, this, [this](bool on) {
        for (int i = 0; i < lstFields->count(); ++i)
            lstFields->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    });
    connect(btnMigrate, &QPushButton::clicked, this, [this] { HandleErrors([this] { migrateSelected(); }); });
    connect(btnClearSelection, &QPushButton::clicked, this, [this] { ClearSelection(); });
    connect(btnCancelMigration, &QPushButton::clicked, this, [this] { cancelMigration(); });
}

// The name as typed, without surrounding blanks. It may be empty: the commands that use it test
// for that and then check it with checkedObjectName.
QString TMigrateDb::takeName() const { return xTableName->text().trimmed(); }

// Copies the current design row into the editors; with no rows the editors keep what they show.
void TMigrateDb::showRow()
{
    if (!DB->active() || DB->isEmpty())
        return;
    xFieldName->setText(DB->fieldByName(u"Field_name")->asString());
    const int kind = DB->fieldByName(u"Data_type")->asInteger();
    // An unset kind is shown as text, which is also what beforePost would store. findData gives -1
    // for an unknown kind, and qMax then picks the first entry instead of leaving the combo blank.
    cbType->setCurrentIndex(qMax(0, cbType->findData(kind == oftNoKind ? int(oftText) : kind)));
    spSize->setValue(DB->fieldByName(u"FSize")->asInteger());
    spOrder->setValue(DB->fieldByName(u"Design_order")->asInteger());
    chkDuplicate->setChecked(DB->fieldByName(u"Duplicate")->asInteger() == 1);
    // A row without a value here counts as allowing empty, the same default as for a new row.
    chkAllowNull->setChecked(DB->fieldByName(u"AllowNull")->isNull() || DB->fieldByName(u"AllowNull")->asBoolean());
    chkImage->setChecked(DB->fieldByName(u"ISIMAge")->asBoolean());
    chkParent->setChecked(DB->fieldByName(u"IsParentF")->asBoolean());
    // A list that is not in the combo falls back to entry 0, the blank one.
    cbList->setCurrentIndex(qMax(0, cbList->findData(DB->fieldByName(u"List_ID")->asInteger())));
}

// Writes the editors into the current row and posts it. After "New field" the set is already in
// insert state and that row is filled; in browse state the current row is edited, or a first row
// is appended to an empty design.
void TMigrateDb::applyEditor()
{
    if (DB->state() == DataSetState::Browse) {
        if (DB->isEmpty())
            DB->append(), InsertMode = true;
        else
            DB->edit();
    }
    const int kind = cbType->currentData().toInt();
    DB->fieldByName(u"Field_name")->setAsString(xFieldName->text().trimmed());
    DB->fieldByName(u"Data_type")->setAsInteger(kind);
    DB->fieldByName(u"FSize")->setAsInteger(spSize->value());
    DB->fieldByName(u"Design_order")->setAsInteger(spOrder->value());
    DB->fieldByName(u"Duplicate")->setAsInteger(chkDuplicate->isChecked() ? 1 : 0);
    DB->fieldByName(u"AllowNull")->setAsBoolean(chkAllowNull->isChecked());
    DB->fieldByName(u"ISIMAge")->setAsBoolean(chkImage->isChecked());
    // The list columns are derived from the kind. Changing a field from list to text thus also
    // clears its list number and its parent mark, leaving no stale link in the design.
    DB->fieldByName(u"ISList")->setAsBoolean(kind == oftList);
    DB->fieldByName(u"List_ID")->setAsInteger(kind == oftList ? cbList->currentData().toInt() : 0);
    DB->fieldByName(u"IsParentF")->setAsBoolean(kind == oftList && chkParent->isChecked());
    // beforePost can refuse the row by raising; InsertMode is then left as it was, because the
    // line below is not reached.
    DB->post();
    InsertMode = false;
}

// Adds one posted row without the editors, for the key and for the fields of a class. The caller
// passes a list number and parent mark that fit the kind; they are stored here as given.
void TMigrateDb::appendField(const QString &name, int kind, int size, bool unique, bool allowNull, int listId, bool parent)
{
    DB->checkBrowseMode();
    DB->append();
    InsertMode = true;
    DB->fieldByName(u"Field_name")->setAsString(name);
    DB->fieldByName(u"Data_type")->setAsInteger(kind);
    DB->fieldByName(u"FSize")->setAsInteger(size);
    // The flag is stored the other way round: a unique field has Duplicate 0, one that may repeat
    // has 1.
    DB->fieldByName(u"Duplicate")->setAsInteger(unique ? 0 : 1);
    DB->fieldByName(u"AllowNull")->setAsBoolean(allowNull);
    DB->fieldByName(u"Design_order")->setAsInteger(DB->recordCount() + 1);
    DB->fieldByName(u"ISList")->setAsBoolean(kind == oftList);
    DB->fieldByName(u"List_ID")->setAsInteger(listId);
    DB->fieldByName(u"IsParentF")->setAsBoolean(parent);
    DB->post();
    InsertMode = false;
}

// Runs before a design row is stored: checks the name, fills in a missing kind and records
// renames. Raising here keeps the row from being posted.
void TMigrateDb::beforePost(DataSet &ds)
{
    // While loadTable copies stored rows, the checks are suspended; it switches them on again for
    // its second pass.
    if (AutoAdd)
        return;
    Field *name = ds.fieldByName(u"Field_name");
    if (name->asString().trimmed().isEmpty())
        RaiseError(BiMsg(QStringLiteral("ادخل نوع حقل البيانات"), QStringLiteral("Please Select Field data type")));
    ObjectRules::checkedObjectName(name->asString());
    if (ds.fieldByName(u"Data_type")->asInteger() == oftNoKind)
        ds.fieldByName(u"Data_type")->setAsInteger(oftText);
    // An old name exists for an edited row only. For an inserted row m_editedName may still hold
    // the name of an earlier edit, so it is not used.
    const QString old = ds.state() == DataSetState::Edit ? m_editedName : QString();
    if (isMainForRename(old)) {
        // The rename of a protected field is undone without a message, and the other changes of
        // the row are still stored.
        name->setAsString(old);
    } else if (!old.isEmpty() && old != name->asString() && UpdateMode && !InsertMode) {
        // Renaming City to Town adds "[City].Town"; a later rename of Phone to Mobile makes it
        // "[City].Town|[Phone].Mobile". Renaming one field twice leaves both steps, in the order
        // they were made.
        const QString item = u'[' + old + QStringLiteral("].") + name->asString().trimmed();
        FieldNameChange = FieldNameChange.isEmpty() ? item : FieldNameChange + u'|' + item;
    }
}

// Before the table exists on the server a row can go freely, the key included, and nothing needs
// recording. In update mode the names are collected for updateTable: deleting City and then Phone
// gives "City|Phone".
void TMigrateDb::beforeDelete(DataSet &ds)
{
    if (!UpdateMode)
        return;
    const QString name = ds.fieldByName(u"Field_name")->asString();
    if (isMainForDelete(name))
        RaiseError(BiMsg(QStringLiteral("هذه الحقول الاساسية لا يمكن حذفها "), QStringLiteral("This Is Main Fields,Can't be deleted.")));
    DeletedField = DeletedField.isEmpty() ? name : DeletedField + u'|' + name;
}

// Replaces the design with the counter, a User_ID field and the fields defined for the class. The
// class name becomes the suggested table name, which the user can still change before creating the
// table.
void TMigrateDb::startFromClass(int classId, const QString &className)
{
    DeletedField.clear();
    FieldNameChange.clear();
    TableName.clear();
    xTableName->setText(className.trimmed());
    ClassId = classId;
    lblClass->setText(QStringLiteral("%1 %2").arg(classId).arg(className));
    // Cleared before the rows are emptied and refilled, so that none of this counts as a change to
    // an existing table.
    UpdateMode = false;
    DB->emptyDataSet();
    pages->setCurrentIndex(0);
    ClearSelection();
    appendField(QStringLiteral("AutoNo"), oftAutoIncrement, 250, true);
    appendField(QStringLiteral("User_ID"), oftNumber);
    // The parameter selects the class, for instance "=12", and has to be in place before the
    // ClassData rows are opened below.
    if (!docAdmin->SetProviderParams(QStringLiteral("ClassData"), QStringLiteral("=") + QString::number(classId)))
        RaiseError(docAdmin->ErrorMessage());
    DataSet fields;
    fields.setRemoteServer(&DM->TdocAdmin);
    fields.setProviderName(QStringLiteral("ClassData"));
    fields.open();
    int n = 1;
    for (fields.first(); !fields.eof(); fields.next(), ++n) {
        int kind = fields.fieldByName(u"Data_type")->asInteger();
        // Read before kind is translated, because the test is on the class's own numbering.
        const int listId = kind == 5 ? fields.fieldByName(u"List_id")->asInteger() : 0;
        // Class fields number two kinds differently from object tables: 5 becomes oftList and 6
        // becomes oftAutoIncrement, while other numbers pass unchanged. A row of kind 5 with
        // List_id 12 thus becomes a list field on list 12.
        if (kind == 5)
            kind = oftList;
        else if (kind == 6)
            kind = oftAutoIncrement;
        appendField(fields.fieldByName(u"Field_name")->asString().trimmed(), kind, 250, false, true, listId);
        // appendField has set an order of its own, so the row is opened again to give it the place
        // it has in the class.
        DB->edit();
        // n starts at 1, so the first class field gets order 2, the second 3, and so on.
        DB->fieldByName(u"Design_order")->setAsInteger(n + 1);
        DB->post();
    }
    btnCreate->setEnabled(true);
    btnUpdate->setEnabled(false);
    btnImageToArchive->setEnabled(false);
}

// Settles a pending edit first, so that the XML holds the row as last entered. The method is
// const, yet it can change the state of DB.
QByteArray TMigrateDb::designXml() const
{
    DB->checkBrowseMode();
    return DB->toXml();
}

// Switches the window from creating to updating. The lists of deletions and renames start empty,
// so that they describe changes made from this point on.
void TMigrateDb::afterTableExists()
{
    btnCreate->setEnabled(false);
    btnUpdate->setEnabled(true);
    btnImageToArchive->setEnabled(true);
    DeletedField.clear();
    FieldNameChange.clear();
    UpdateMode = true;
}

// Sends the whole design to the server and turns to update mode when that succeeds. On a failure
// RaiseError leaves before afterTableExists, so the design stays open for another try at creating
// it.
void TMigrateDb::createTable()
{
    UpdateMode = false;
    TableName = takeName();
    if (TableName.isEmpty())
        RaiseError(msg9());
    ObjectRules::checkedObjectName(TableName);
    if (DB->isEmpty())
        RaiseError(BiMsg(QStringLiteral("من فضلك ادخل اسم الحقل"), QStringLiteral("Please Enter Field Name")));
    // The key is offered before the XML is taken; the other way round, an added AutoNo would be
    // missing from the table.
    offerKey();
    const QByteArray xml = designXml();
    // The bar is scaled to the size of the XML in bytes; the callback object moves it during the
    // call and must live until the call returns.
    progress->setRange(0, xml.size());
    progress->setValue(0);
    TMyCallBack cb(progress);
    if (!docAdmin->CreateTableSchema(TableName, ClassId, bufferOf(xml), cb.callback(), secUser.User_id))
        RaiseError(docAdmin->ErrorMessage());
    progress->setValue(progress->maximum());
    ShowMsg(msg11());
    afterTableExists();
}

// Fills the design from the given schema file if that can be read, otherwise from the server, then
// fills gaps in the rows and enters update mode. Rows already in the design are discarded.
void TMigrateDb::loadTable(const QString &tableName, const QString &schemaFile)
{
    // Off while rows are emptied and refilled, so that loading is not recorded as deleting or
    // renaming; afterTableExists turns it on at the end.
    UpdateMode = false;
    ObjectRules::checkedObjectName(tableName);
    xTableName->setText(tableName);
    TableName = tableName;
    pages->setCurrentIndex(0);
    ClearSelection();
    AutoAdd = true;
    // Switches the checks of beforePost on again if anything below raises; otherwise they would
    // stay off for the user's own edits.
    struct Reset { bool &b; ~Reset() { b = false; } } reset{AutoAdd};
    TTable_Operation op;
    bool loaded = false;
    if (!schemaFile.isEmpty() && QFile::exists(schemaFile)) {
        try {
            DB->emptyDataSet();
            DB->loadFromFile(schemaFile);
            // A file that loads but has no Field_name column is not a design, so the server is
            // asked instead.
            loaded = DB->findField(u"Field_name") != nullptr;
        } catch (const std::exception &e) {
            // A damaged file is no reason to stop: the error is logged and the schema comes from
            // the server.
            LogAdd(QStringLiteral("loadTable: ") + errorMessage(e));
        }
    }
    if (!loaded) {
        int classId = ClassId, index = 0;
        // classId and index are variables because the call's results are read from them: the class
        // is taken over below, and index is given back to FreeFileList.
        const TStreamPtr s = docAdmin->GetTableSchema(tableName, classId, secUser.User_id, index);
        if (!s)
            RaiseError(docAdmin->ErrorMessage());
        ClassId = classId;
        lblClass->setText(QString::number(classId));
        op.Schema_FileName = TTable_Operation::GenFilename(QStringLiteral(".Xml"), true);
        {
            // The inner block closes the file before GenerateDataSetFromSchema reads it; data
            // still in the buffer would otherwise be missing.
            QFile f(op.Schema_FileName);
            if (!f.open(QIODevice::WriteOnly))
                RaiseError(QStringLiteral("Cannot write %1").arg(op.Schema_FileName));
            f.write(s->readAll());
        }
        // Comes after readAll, when the stream has been copied and is no longer needed.
        docAdmin->FreeFileList(index);
        std::unique_ptr<DataSet> rows;
        TTable_Operation::CreateExtDBForSchema(rows);
        const QString rowsFile = op.GenerateDataSetFromSchema(*rows);
        rows->loadFromFile(rowsFile);
        QFile::remove(rowsFile);
        QFile::remove(op.Schema_FileName);
        DB->emptyDataSet();
        for (rows->first(); !rows->eof(); rows->next()) {
            DB->append();
            // Values are matched by field name, so a column unknown to the design is skipped and
            // the calculated columns are left to onCalcFields.
            for (Field *f : rows->fields())
                if (Field *d = DB->findField(f->fieldName()))
                    d->setValue(f->value());
            DB->post();
        }
    }
    // From here posts pass through beforePost again: the loaded names are checked and an unset
    // kind becomes text. UpdateMode is still off, so no rename is recorded.
    AutoAdd = false;
    for (DB->first(); !DB->eof(); DB->next()) {
        DB->edit();
        // Fills in flags that a stored design may lack, with the values a new row would get:
        // duplicates allowed, no picture file, order 0.
        if (DB->fieldByName(u"Duplicate")->isNull())
            DB->fieldByName(u"Duplicate")->setAsInteger(1);
        if (DB->fieldByName(u"ISIMAge")->isNull())
            DB->fieldByName(u"ISIMAge")->setAsBoolean(false);
        if (DB->fieldByName(u"Design_order")->isNull())
            DB->fieldByName(u"Design_order")->setAsInteger(0);
        DB->post();
    }
    DB->first();
    afterTableExists();
}

// Sends the complete design together with the recorded deletions and renames. The rename list
// tells a renamed column from one dropped and another added, which the design alone cannot show.
void TMigrateDb::updateTable()
{
    TableName = takeName();
    if (TableName.isEmpty())
        RaiseError(msg9());
    ObjectRules::checkedObjectName(TableName);
    offerKey();
    const QByteArray xml = designXml();
    progress->setRange(0, xml.size());
    TMyCallBack cb(progress);
    if (!docAdmin->UpdateTableSchema(TableName, ClassId, bufferOf(xml), DeletedField, FieldNameChange, cb.callback(),
                                     secUser.User_id))
        RaiseError(docAdmin->ErrorMessage());
    progress->setValue(progress->maximum());
    ShowMsg(msg11());
    // Emptied after the server has accepted the update; if the call fails, both lists remain for
    // the next try.
    DeletedField.clear();
    FieldNameChange.clear();
}

// Asks first, then has the server turn the table's pictures into files. It works on the table
// named in the name box and does not send the design.
void TMigrateDb::imageToArchive()
{
    if (!Sure(BiMsg(QStringLiteral("تحويل الصور الى ملفات على السيرفر"), QStringLiteral("Convert image to files on server ")), false))
        return;
    TableName = takeName();
    if (TableName.isEmpty())
        RaiseError(msg9());
    ObjectRules::checkedObjectName(TableName);
    // At least 1, because QProgressBar treats a range of 0 to 0 as busy and would show an endless
    // animation for an empty table.
    progress->setRange(0, qMax(1, DCount_S(TableName, QString())));
    TMyCallBack cb(progress);
    if (!docAdmin->UpgradeImageToArchive(TableName, ClassId, cb.callback()))
        RaiseError(docAdmin->ErrorMessage());
    progress->setValue(progress->maximum());
    ShowMsg(BiMsg(QStringLiteral("اكتمل التحويل"), QStringLiteral("Convert complted")));
}

// Sends the list fields and the parent field of the present design, then loads the table again.
// The reload replaces the rows and clears the recorded deletions and renames.
void TMigrateDb::resetOrder()
{
    TableName = takeName();
    if (TableName.isEmpty())
        RaiseError(msg9());
    ObjectRules::checkedObjectName(TableName);
    QStringList lists;
    QString parent;
    for (DB->first(); !DB->eof(); DB->next()) {
        // One item per list field: City on list 4 and Grade on list 9 are sent as
        // "City;4|Grade;9".
        if (DB->fieldByName(u"ISList")->asBoolean())
            lists << DB->fieldByName(u"Field_name")->asString() + u';' + DB->fieldByName(u"List_ID")->asString();
        // There is room for one parent name; with several marked rows the last one counts.
        if (DB->fieldByName(u"IsParentF")->asBoolean())
            parent = DB->fieldByName(u"Field_name")->asString();
    }
    docAdmin->Update_TableList_Schema(TableName, QString(), lists.join(u'|'), parent, ClassId);
    loadTable(TableName);
}

// ---- migration

bool TMigrateDb::openSource()
{
    m_source.close();
    lstTables->clear();
    lstFields->clear();
    if (!m_source.open(cbDriver->currentText(), xSourceDb->text(), xSourceHost->text(), spSourcePort->value(),
                       xSourceUser->text(), xSourcePassword->text()))
        RaiseError(BiMsg(QStringLiteral("تعذر فتح المصدر: "), QStringLiteral("The source cannot be opened: ")) + m_source.errorText());
    lstTables->addItems(m_source.tables());
    return true;
}

// Lists the columns of the chosen table, unchecked. The old columns are dropped first, so an empty
// name or a closed source leaves nothing selected.
void TMigrateDb::chooseSourceTable(const QString &table)
{
    lstFields->clear();
    m_sourceColumns.clear();
    m_sourceTable.clear();
    if (table.isEmpty() || !m_source.isOpen())
        return;
    m_sourceColumns = m_source.columns(table);
    // Set after the columns were read, so a failed read leaves no table name without its columns.
    m_sourceTable = table;
    // The items are added in the order of m_sourceColumns; selectedColumns relies on the equal
    // positions.
    for (const MigrationColumn &c : std::as_const(m_sourceColumns)) {
        auto *it = new QListWidgetItem(c.name, lstFields);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
}

// Pairs items and columns by position, so lstFields must not be sorted or filtered. The double
// bound keeps the index inside both lists.
QList<MigrationColumn> TMigrateDb::selectedColumns() const
{
    QList<MigrationColumn> out;
    for (int i = 0; i < lstFields->count() && i < m_sourceColumns.size(); ++i)
        if (lstFields->item(i)->checkState() == Qt::Checked)
            out << m_sourceColumns[i];
    return out;
}

void TMigrateDb::ClearSelection()
{
    lstFields->clear();
    m_sourceColumns.clear();
    m_sourceTable.clear();
    // Without a current row, clicking the same table again counts as a change and lists its
    // columns anew.
    lstTables->setCurrentRow(-1);
}

// Creates a table from the checked source columns and, if wanted, copies their rows into it. The
// rows are read completely into memory first, and the server is called once with structure and
// rows; cancelling during the reading therefore leaves the server untouched.
bool TMigrateDb::migrateSelected()
{
    UpdateMode = false;
    TableName = takeName();
    if (TableName.isEmpty())
        RaiseError(msg9());
    ObjectRules::checkedObjectName(TableName);
    const QList<MigrationColumn> cols = selectedColumns();
    if (cols.isEmpty())
        RaiseError(BiMsg(QStringLiteral("من فضلك اختر البيانات التى ترغب فى نقلها"), QStringLiteral("Please select table Fields")));
    // The structure goes as a column list; the server writes its own statements.
    const QByteArray structure = ObjectMigration::columnListXml(cols);
    progress->setValue(0);
    std::shared_ptr<QBuffer> rowsStream;
    // Reset before the Cancel button is enabled, so that a cancel from an earlier run does not end
    // this one.
    m_cancel = false;
    btnCancelMigration->setEnabled(true);
    btnMigrate->setEnabled(false);
    // Puts both buttons back on any way out, including the raised errors and the EAbort of a
    // cancel.
    struct Restore { TMigrateDb *w; ~Restore() { w->btnCancelMigration->setEnabled(false); w->btnMigrate->setEnabled(true); } } restore{this};
    if (chkCopyData->isChecked()) {
        // A typed join takes the place of the selected table as the source of the rows; the
        // columns still come from the checked list.
        const QString from = xJoin->text().trimmed().isEmpty() ? m_sourceTable : xJoin->text().trimmed();
        // The number of rows is not known while reading, so the bar is set to busy.
        progress->setRange(0, 0);
        std::unique_ptr<DataSet> rows = m_source.readRows(from, cols, [this](int n) {
            progress->setFormat(QStringLiteral("%1").arg(n));
            // Lets a click on Cancel be handled during the reading. The same call could start a
            // second migration, which is why btnMigrate is disabled meanwhile.
            QApplication::processEvents();
            return !m_cancel;
        });
        // New rows are numbered here: the import keeps the numbers it is given.
        DataSet numbered;
        FieldDefs defs = rows->fieldDefs();
        numbered.setFieldDefs(defs);
        // The number is the last column, after the source columns, and the value lists below are
        // built in that order.
        numbered.addFieldDef(QStringLiteral("AutoNo"), FieldType::Integer);
        numbered.createDataSet();
        numbered.setLogChanges(false);
        int n = 0;
        // Counted on the source rows, without the added number column.
        const int width = rows->fieldCount();
        QVariantList values;
        for (rows->first(); !rows->eof(); rows->next()) {
            values.clear();
            for (int i = 0; i < width; ++i)
                values << rows->field(i)->value();
            // Numbering starts at 1: the first two rows of a source with columns a and b become
            // (a1, b1, 1) and (a2, b2, 2).
            values << ++n;
            numbered.appendRecord(values);
        }
        // Frees the source rows before the XML is built, so that three copies of the data are not
        // in memory together.
        rows.reset();
        rowsStream = bufferOf(numbered.toXml());
        // Scaled to the bytes sent plus the rows: 5,000,000 bytes and 2,000 rows give 5,002,000.
        // The sum is capped because the bar takes an int.
        progress->setRange(0, int(qMin<qint64>(rowsStream->size() + n, INT_MAX)));
        progress->setValue(0);
        progress->resetFormat();
    }
    // Leaves before the server is called, so a cancelled run creates no table.
    if (m_cancel)
        throw EAbort();
    if (!rowsStream)
        rowsStream = bufferOf(QByteArray()); // no rows: the table is created empty
    TMyCallBack cb(progress);
    if (!docAdmin->MigrateTableData(TableName, ClassId, QString::fromUtf8(structure), rowsStream, cb.callback(), secUser.User_id))
        RaiseError(docAdmin->ErrorMessage());
    // Shows a full bar whatever range the earlier steps left, including when no rows were copied.
    progress->setRange(0, 1);
    progress->setValue(1);
    ShowMsg(msg11());
    afterTableExists();
    m_source.close();
    lstTables->clear();
    lstFields->clear();
    return true;
}

// Places the designer inside a given widget. The result is null without a host or without the
// right to open the form, so callers have to test it.
TMigrateDb *ObjectEdits_(QWidget *host)
{
    if (!host || !CanUserDoOperation(QStringLiteral("Migrate_Form"), QStringLiteral("Open")))
        return nullptr;
    auto *w = new TMigrateDb(host);
    EmbedEditor(host, w);
    return w;
}

void ObjectEdits()
{
    // The window deletes itself on close and the QPointer then turns null, so a later call does
    // not meet a dangling pointer.
    static QPointer<TMigrateDb> window;
    openScreen(window, QStringLiteral("Migrate_Form"), [] { return new TMigrateDb; });
}
