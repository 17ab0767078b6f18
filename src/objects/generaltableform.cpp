// The object-table data-entry window.
#include "objects/generaltableform.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/mycallback.h"
#include "client/tablesearch.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/registries.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "data/datasource.h"
#include "data/field.h"
#include "data/tableoperation.h"
#include "imaging/camcapture.h"
#include "imaging/editimage.h"
#include "imaging/imageconvert.h"
#include "imaging/scanform.h"
#include "objects/controlplacement.h"
#include "objects/objectrules.h"
#include "reports/reportpreview.h"
#include "ui/calendar.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/formroutines.h"
#include "ui/tx11form.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/msgdialogs.h"
#include "ui/filedialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Pictures above this size are refused before anything is sent.
constexpr qint64 kMaxPictureBytes = 20 * 1024 * 1024;

// One chooser shared by all windows of this class. While it is empty, pictureButton opens the
// ordinary file dialog.
std::function<QString(QWidget *)> &pictureChooser()
{
    static std::function<QString(QWidget *)> f;
    return f;
}

// Turns a field name into the stem of its controls' object names, which also name the sections of
// the placement file: "Item #" becomes "Item__".
QString fixcmpName(QString name)
{
    name.replace(u' ', u'_');
    name.replace(u'#', u'_');
    return name;
}

// The interface language, or the one a field's name asks for ("A_" Arabic, "E_" English).
Qt::LayoutDirection directionOf(const QString &field)
{
    if (field.startsWith(QLatin1String("A_"), Qt::CaseInsensitive))
        return Qt::RightToLeft;
    if (field.startsWith(QLatin1String("E_"), Qt::CaseInsensitive))
        return Qt::LeftToRight;
    return isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QString msg7() { return BiMsg(QStringLiteral("يجب ادخال قيمة الحقل "), QStringLiteral("Field must have value  ")); }
QString msg8()
{
    return BiMsg(QStringLiteral("فضلا اختر المعامل الصحيح أو القيمة الصحية للحقل اذا كان الحقل رقم ادخل رقم ولا تدخل نص"),
                 QStringLiteral("Please serlect correct operator or correct value. If Field in number enter numeric value "));
}

QPushButton *toolButton(QWidget *parent, const QString &ar, const QString &en, const QKeySequence &key = {})
{
    auto *b = new QPushButton(BiMsg(ar, en), parent);
    if (!key.isEmpty())
        b->setShortcut(key);
    return b;
}

// Copies the stream in blocks into a newly named file and returns its path. The file belongs to
// the caller, who has to remove it.
QString streamToFile(const TStreamPtr &s, const QString &ext)
{
    const QString path = TTable_Operation::GenFilename(ext, true);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot write %1").arg(path));
    char buf[2048];
    for (qint64 n; (n = s->read(buf, sizeof buf)) > 0;)
        f.write(buf, n);
    return path;
}

} // namespace

// Replaces the file dialog of the Browse button in every window at once; an empty function brings
// the dialog back.
void TGeneralTableForm::setPictureChooser(std::function<QString(QWidget *)> chooser) { pictureChooser() = std::move(chooser); }

// Only the widgets and dataset hooks are set up here; nothing is asked of the server until
// showEvent starts ConnectDB. The window deletes itself on close, so it has to be created with
// new.
TGeneralTableForm::TGeneralTableForm(int tableId, const QString &tableName, const QString &schemFileName,
                                     const QString &parentField, QWidget *parent)
    : TFormComponent_Fitting(parent), TableId(tableId), TableName(tableName), schem_File_Name(schemFileName), Parent_Field(parentField)
{
    setObjectName(QStringLiteral("GeneralTableForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    dbTable = new DataSet(this);
    dsTable = new DataSource(dbTable, this);
    dsTable->setAutoEdit(true);
    DBG = new DataSet(this);
    dbReports = new DataSet(this);
    buildUi();
    dbTable->onNewRecord = [this](DataSet &ds) { onNewRecord(ds); };
    dbTable->beforePost = [this](DataSet &ds) { beforePost(ds); };
    dbTable->afterScroll = [this](DataSet &) { afterScroll(); };
    // Runs on every opening of the rows. It reads m_fields, which is why ConnectDB creates the
    // controls before it binds any rows.
    dbTable->afterOpen = [this](DataSet &ds) {
        // Rows are named by AutoNo when changes travel (the server describes no key of its own
        // for object tables).
        if (ds.findField(u"AutoNo"))
            ds.setKeyFields(QStringLiteral("AutoNo"));
        // Unique fields refuse repeated values before they travel.
        for (const FieldInfo &f : m_fields)
            if (f.unique && ds.findField(f.name))
                try {
                    // An index that cannot be built is passed over: the column then goes without
                    // this early check, and the rows still open.
                    ds.addIndex(f.name + QStringLiteral("__IdxUnique"), f.name, IndexDef::Unique);
                } catch (const std::exception &) {
                }
    };
}

TGeneralTableForm::~TGeneralTableForm() = default;

// Lays out the window from top to bottom: header, buttons, the search, update and report panels
// (hidden until asked for), then the parent list beside the controls and rows. The connections
// come last, when the widgets they name exist.
void TGeneralTableForm::buildUi()
{
    setWindowTitle(TableName);
    auto *root = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    lblCaption = new QLabel(TableName, this);
    QFont cf = lblCaption->font();
    cf.setBold(true);
    cf.setPointSize(cf.pointSize() + 3);
    lblCaption->setFont(cf);
    auto *chkPreview = new QCheckBox(BiMsg(QStringLiteral("استعراض قبل الطباعة"), QStringLiteral("Preview before print")), this);
    chkLock = new QCheckBox(BiMsg(QStringLiteral("قفل الحركة"), QStringLiteral("Lock Controls")), this);
    // Set before the toggled signal is connected, so building the window does not run the locking
    // code.
    chkLock->setChecked(true);
    lblLoading = new QLabel(BiMsg(QStringLiteral("من فضلك انتظار تحميل الداتا "), QStringLiteral("Please wait while loading data")), this);
    lblLoading->hide();
    lblCount = new QLabel(this);
    lblCount->setMinimumWidth(90);
    header->addWidget(lblCaption);
    header->addStretch();
    header->addWidget(lblLoading);
    header->addWidget(lblCount);
    header->addWidget(chkPreview);
    header->addWidget(chkLock);
    root->addLayout(header);

    auto *bar = new QHBoxLayout;
    btnAdd = toolButton(this, QStringLiteral("إضافة"), QStringLiteral("Add"), Qt::Key_F2);
    btnSave = toolButton(this, QStringLiteral("حفظ"), QStringLiteral("Save"), Qt::Key_F4);
    btnCancel = toolButton(this, QStringLiteral("إلغاء"), QStringLiteral("Cancel"), Qt::Key_F6);
    btnDelete = toolButton(this, QStringLiteral("حذف"), QStringLiteral("Delete "), QKeySequence(Qt::CTRL | Qt::Key_D));
    btnEdit = toolButton(this, QStringLiteral("تعديل"), QStringLiteral("Edit"));
    btnPrev = toolButton(this, QStringLiteral("معاينة"), QStringLiteral("Preview"), Qt::Key_F11);
    btnSearch = toolButton(this, QStringLiteral("بحث"), QStringLiteral("Search"), Qt::Key_F3);
    btnReset = toolButton(this, QStringLiteral("تحديث"), QStringLiteral("Reset"), Qt::Key_F5);
    btnClose = toolButton(this, QStringLiteral("خروج"), QStringLiteral("Exit"));
    for (QPushButton *b : {btnAdd, btnSave, btnCancel, btnDelete, btnEdit, btnPrev, btnSearch, btnReset})
        bar->addWidget(b);
    bar->addStretch();
    bar->addWidget(btnClose);
    root->addLayout(bar);

    // Search panel.
    pnlSearch = new QFrame(this);
    pnlSearch->setFrameShape(QFrame::StyledPanel);
    auto *sl = new QGridLayout(pnlSearch);
    lstSearchFields = new QListWidget(pnlSearch);
    lstSearchFields->setMaximumHeight(110);
    cbOperator = new QComboBox(pnlSearch);
    // The pattern operator reads in the user's language; the condition takes the operator itself.
    for (const QString &op : ObjectRules::searchOperators())
        cbOperator->addItem(ObjectRules::operatorCaption(op), op);
    xSearchValue = new QLineEdit(pnlSearch);
    xCriteria = new QLineEdit(pnlSearch);
    xCriteria->setReadOnly(true);
    btnAddCriteria = toolButton(pnlSearch, QStringLiteral("اضافة الى البحث"), QStringLiteral("AddTo Criteria"));
    btnDoSearch = toolButton(pnlSearch, QStringLiteral("بحث"), QStringLiteral("Search"));
    btnSearchCancel = toolButton(pnlSearch, QStringLiteral("الغاء"), QStringLiteral("Cancel"));
    chkSelectAll = new QCheckBox(BiMsg(QStringLiteral("اختيار الكل فى الجدول"), QStringLiteral("Select all data in grid")), pnlSearch);
    sl->addWidget(lstSearchFields, 0, 0, 3, 1);
    sl->addWidget(cbOperator, 0, 1);
    sl->addWidget(xSearchValue, 0, 2);
    sl->addWidget(btnAddCriteria, 0, 3);
    sl->addWidget(xCriteria, 1, 1, 1, 3);
    sl->addWidget(btnDoSearch, 2, 1);
    sl->addWidget(btnSearchCancel, 2, 2);
    sl->addWidget(chkSelectAll, 2, 3);
    pnlSearch->hide();
    root->addWidget(pnlSearch);

    // Bulk-update panel.
    pnlUpdate = new QFrame(this);
    pnlUpdate->setFrameShape(QFrame::StyledPanel);
    auto *ul = new QHBoxLayout(pnlUpdate);
    lstUpdateFields = new QListWidget(pnlUpdate);
    lstUpdateFields->setMaximumHeight(110);
    xUpdateValue = new QLineEdit(pnlUpdate);
    btnUpdate = toolButton(pnlUpdate, QStringLiteral("تحديث"), QStringLiteral("Update"));
    btnUpdateClose = toolButton(pnlUpdate, QStringLiteral("اغلاق"), QStringLiteral("Close"));
    chkUpdateSelectAll = new QCheckBox(BiMsg(QStringLiteral("اختيار الكل فى الجدول"), QStringLiteral("Select all data in grid")), pnlUpdate);
    ul->addWidget(lstUpdateFields);
    ul->addWidget(xUpdateValue);
    ul->addWidget(btnUpdate);
    ul->addWidget(chkUpdateSelectAll);
    ul->addWidget(btnUpdateClose);
    pnlUpdate->hide();
    root->addWidget(pnlUpdate);

    // Report list.
    pnlReports = new QFrame(this);
    pnlReports->setFrameShape(QFrame::StyledPanel);
    auto *rl = new QHBoxLayout(pnlReports);
    rl->addWidget(new QLabel(BiMsg(QStringLiteral("اختيار تقرير "), QStringLiteral("Select Rep")), pnlReports));
    lstReports = new QListWidget(pnlReports);
    lstReports->setMaximumHeight(90);
    rl->addWidget(lstReports);
    auto *repOk = toolButton(pnlReports, QStringLiteral("موافق"), QStringLiteral("Ok"));
    auto *repCancel = toolButton(pnlReports, QStringLiteral("إهمال"), QStringLiteral("Cancel"));
    rl->addWidget(repOk);
    rl->addWidget(repCancel);
    pnlReports->hide();
    root->addWidget(pnlReports);

    // Body: parent list | (controls / rows).
    auto *body = new QSplitter(Qt::Horizontal, this);
    G1 = new Tx60DBGrid(body);
    G1->setDataSource(new DataSource(DBG, this));
    G1->setReadonly(true);
    G1->hide();
    auto *right = new QSplitter(Qt::Vertical, body);
    scrollArea = new QScrollArea(right);
    ScrollBox1 = new QWidget;
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    scrollArea->setWidget(ScrollBox1);
    // The controls have absolute positions, so the inner widget must keep the size
    // CreateTableControls gives it and scroll, not shrink to the view.
    scrollArea->setWidgetResizable(false);
    dbgrd1 = new Tx60DBGrid(right);
    // Whole-row multiple selection is what selectAllRows fills and bulkUpdate works through.
    dbgrd1->setOptions(dbgrd1->Options() | dgRowSelect | dgMultiSelect);
    dbgrd1->setReadonly(true);
    dbgrd1->setDataSource(dsTable);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    right->setSizes({420, 260});
    body->setStretchFactor(1, 1);
    root->addWidget(body, 1);
    progress = new QProgressBar(this);
    progress->hide();
    root->addWidget(progress);
    resize(1100, 700);

    // Wraps a member function so that what it throws ends in HandleErrors and not in Qt's event
    // loop. The methods connected this way may therefore raise errors to stop and inform the user.
    const auto guarded = [this](void (TGeneralTableForm::*m)()) { return [this, m] { HandleErrors([this, m] { (this->*m)(); }); }; };
    connect(btnAdd, &QPushButton::clicked, this, guarded(&TGeneralTableForm::Add));
    connect(btnSave, &QPushButton::clicked, this, guarded(&TGeneralTableForm::Save));
    connect(btnCancel, &QPushButton::clicked, this, guarded(&TGeneralTableForm::cancelEdit));
    connect(btnDelete, &QPushButton::clicked, this, guarded(&TGeneralTableForm::Delete));
    connect(btnReset, &QPushButton::clicked, this, guarded(&TGeneralTableForm::Reset));
    connect(btnClose, &QPushButton::clicked, this, [this] {
        closeHostWindow(this);
    });
    // Every search starts afresh: conditions gathered earlier are dropped, and the first field is
    // preselected.
    connect(btnSearch, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lstSearchFields->count(); ++i)
            lstSearchFields->item(i)->setSelected(false);
        if (lstSearchFields->count())
            lstSearchFields->setCurrentRow(0);
        xSearchValue->clear();
        xCriteria->clear();
        pnlSearch->show();
        xSearchValue->setFocus();
    });
    connect(lstSearchFields, &QListWidget::itemClicked, this, [this] { xSearchValue->clear(); });
    connect(btnAddCriteria, &QPushButton::clicked, this, guarded(&TGeneralTableForm::addToCriteria));
    connect(btnDoSearch, &QPushButton::clicked, this, guarded(&TGeneralTableForm::runSearch));
    connect(xSearchValue, &QLineEdit::returnPressed, this, guarded(&TGeneralTableForm::runSearch));
    connect(btnSearchCancel, &QPushButton::clicked, pnlSearch, &QWidget::hide);
    connect(chkSelectAll, &QCheckBox::toggled, this, [this](bool on) { HandleErrors([this, on] { selectAllRows(on); }); });
    // Edit opens the panel that writes one value to the selected rows; a single row is edited
    // directly in its controls.
    connect(btnEdit, &QPushButton::clicked, this, [this] {
        xUpdateValue->clear();
        pnlUpdate->show();
    });
    connect(lstUpdateFields, &QListWidget::itemClicked, this, [this] { xUpdateValue->clear(); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            if (QListWidgetItem *it = lstUpdateFields->currentItem())
                bulkUpdate(it->text(), xUpdateValue->text());
        });
    });
    connect(btnUpdateClose, &QPushButton::clicked, pnlUpdate, &QWidget::hide);
    connect(chkUpdateSelectAll, &QCheckBox::toggled, this, [this](bool on) { HandleErrors([this, on] { selectAllRows(on); }); });
    connect(btnPrev, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            ShowPerv = true;
            lstReports->clear();
            lstReports->addItem(BiMsg(QStringLiteral("بطاقة السجل"), QStringLiteral("Record card")));
            // The built-in card carries the number 0, which recordReport tells from the stored
            // reports by testing for numbers above 0.
            lstReports->item(0)->setData(Qt::UserRole, 0);
            // The report list is fetched on the first preview and reused while the dataset stays
            // open.
            if (!dbReports->active())
                SetTable(*dbReports, QStringLiteral("General_Table_FormRep"), QStringLiteral("Select * from [Table_Reports]"),
                         QStringLiteral("[Table_Reports].[Table_id]=") + QString::number(TableId), true);
            if (dbReports->active())
                for (dbReports->first(); !dbReports->eof(); dbReports->next()) {
                    Field *name = dbReports->findField(u"Report_Name");
                    auto *it = new QListWidgetItem(QStringLiteral("%1 %2").arg(dbReports->fieldByName(u"Rep_ID")->asString(),
                                                                               name ? name->asString() : QString()));
                    it->setData(Qt::UserRole, dbReports->fieldByName(u"Rep_ID")->asInteger());
                    lstReports->addItem(it);
                }
            lstReports->setCurrentRow(0);
            pnlReports->show();
        });
    });
    const auto chooseReport = [this] {
        HandleErrors([this] {
            pnlReports->hide();
            if (QListWidgetItem *it = lstReports->currentItem())
                previewReport(it->data(Qt::UserRole).toInt());
        });
    };
    connect(repOk, &QPushButton::clicked, this, chooseReport);
    connect(lstReports, &QListWidget::itemDoubleClicked, this, chooseReport);
    connect(repCancel, &QPushButton::clicked, pnlReports, &QWidget::hide);
    // Locking writes the present places to the placement file and stops dragging; unlocking only
    // allows dragging. Places moved since the last locking are not yet on disk.
    connect(chkLock, &QCheckBox::toggled, this, [this](bool locked) {
        HandleErrors([this, locked] {
            if (locked) {
                scrollArea->ensureVisible(0, 0);
                WriteControlPlacement();
            }
            setChkPositionRunTime(!locked);
        });
    });
    dbgrd1->setOnTitleClick([this](TxColumn *column) {
        try {
            const QString name = column->FieldName();
            // The current index name tells the direction. A first click on Price sorts by
            // Price__IdxA, a second one by Price__IdxD, a third one ascending again.
            const bool asc = dbTable->indexName() != name + QStringLiteral("__IdxA");
            const QString idx = name + (asc ? QStringLiteral("__IdxA") : QStringLiteral("__IdxD"));
            try {
                // An index of that name may be left from an earlier click and would clash with the
                // new one. If there is none the call fails, which is ignored.
                dbTable->deleteIndex(idx);
            } catch (const std::exception &) {
            }
            dbTable->addIndex(idx, name, asc ? 0 : IndexDef::Descending);
            dbTable->setIndexName(idx);
            dbTable->first();
            LoadImages();
        } catch (const std::exception &) {
            // sorting is a convenience; a column that cannot sort stays as it is
        }
    });
    auto *g1Source = G1->binding();
    Q_UNUSED(g1Source);
    // Moving through the parent list shows the rows of the entry reached. The scroll flag mutes
    // this while ConnectDB is filling the list, before the window is ready. The text is copied
    // into the lambda, so the call does not depend on the field afterwards.
    DBG->afterScroll = [this](DataSet &ds) {
        if (!scroll || !ds.active() || ds.isEmpty())
            return;
        if (Field *f = ds.findField(u"Row_data"))
            HandleErrors([this, text = f->asString()] { showParentRows(text); });
    };
}

// Names the provider for this table and user: table 12 and user 3 give "GenTableTable12_3".
// closeEvent must pass the same name that bindRows and runSearch opened, so both take it from
// here.
QString TGeneralTableForm::rowProvider() const
{
    return QStringLiteral("GenTableTable%1_%2").arg(TableId).arg(secUser.User_id);
}

// Tells the search what kind of value each field takes, so that a condition can be written to suit
// it. The type of the opened column wins over the design; a type that is not boolean, date or
// numeric leaves the design's kind standing.
QList<ObjectRules::SearchField> TGeneralTableForm::searchFields() const
{
    using ObjectRules::SearchKind;
    QList<ObjectRules::SearchField> out;
    for (const FieldInfo &f : m_fields) {
        // What the column holds, as its rows arrive; the design's kind while no rows are bound.
        SearchKind kind = f.kind == oftNumber || f.kind == 11 || f.kind == oftAutoCounter || f.kind == oftAutoIncrement
                              ? SearchKind::Number
                          : f.kind == oftDate    ? SearchKind::Date
                          : f.kind == oftLogical ? SearchKind::Logical
                                                 : SearchKind::Text;
        if (const Field *field = dbTable->active() ? dbTable->findField(f.name) : nullptr) {
            const FieldType t = field->dataType();
            kind = t == FieldType::Boolean ? SearchKind::Logical
                   : t == FieldType::Date  ? SearchKind::Date
                   : isNumericType(t)      ? SearchKind::Number
                                           : kind;
        }
        out << ObjectRules::SearchField(f.name, kind);
    }
    return out;
}

// Finds a field without regard to case and returns nullptr when there is none. The pointer leads
// into m_fields, so it must not be kept across CreateTableControls, which clears and refills that
// list.
TGeneralTableForm::FieldInfo *TGeneralTableForm::fieldInfo(const QString &name)
{
    for (FieldInfo &f : m_fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

void TGeneralTableForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Put off to the next turn of the event loop, when the window has been shown and the scroll
    // area has a real width for the layout. With this as context, the call is dropped if the
    // window goes first.
    if (!m_built)
        QTimer::singleShot(0, this, [this] { HandleErrors([this] { ConnectDB(); }); });
}

// An empty result means the window may close. Both a row still being edited and a posted change
// that has not reached the server count as unsaved.
QString TGeneralTableForm::unsavedWork() const
{
    if (!dbTable->active())
        return QString();
    const DataSetState st = dbTable->state();
    if (st != DataSetState::Edit && st != DataSetState::Insert && dbTable->changeCount() == 0)
        return QString();
    // Named by the table the user designed: the dataset's own name means nothing to him.
    return TableName.isEmpty() ? QStringLiteral("dbTable") : TableName;
}

bool TGeneralTableForm::event(QEvent *event)
{
    // The host asks here whether the window could close. Ignoring the event is the objection, and
    // the user is told only when the query wants that; nothing is closed or released yet.
    if (event->type() == CloseQueryEvent::eventType()) {
        if (const QString unsaved = unsavedWork(); !unsaved.isEmpty()) {
            if (static_cast<CloseQueryEvent *>(event)->tell)
                showSaveOrCancelFirst(this, unsaved);
            event->ignore();
        }
        return true;
    }
    return TFormComponent_Fitting::event(event);
}

void TGeneralTableForm::closeEvent(QCloseEvent *event)
{
    // Checked again because a close can arrive without the query handled in event.
    if (const QString unsaved = unsavedWork(); !unsaved.isEmpty()) {
        showSaveOrCancelFirst(this, unsaved);
        event->ignore();
        return;
    }
    try {
        // A close event comes as the main window goes too: no wait for the server here.
        if (MethodAdmin)
            MethodAdmin->CloseProviderLater(QStringLiteral("GeneralTable"));
        if (docAdmin)
            docAdmin->CloseProviderLater(rowProvider());
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("GeneralTableForm close: ") + errorMessage(e));
    }
    // These are the local copies of stored pictures that pictureFile keeps while the window is
    // open; no other code here deletes them.
    for (const QString &f : std::as_const(m_cache))
        QFile::remove(f);
    m_cache.clear();
    QWidget::closeEvent(event);
}

// Fills schema with one row per field of the table. The local schema file is tried first; if it is
// absent, fails or has no Field_name column, the server is asked, and only an error on that second
// way reaches the caller.
void TGeneralTableForm::loadSchema(DataSet &schema)
{
    TTable_Operation op;
    bool loaded = false;
    if (!schem_File_Name.isEmpty() && QFile::exists(schem_File_Name)) {
        try {
            // The result is a working copy on disk. The call may have opened the dataset already;
            // if not, it is loaded from the copy before that is deleted.
            const QString copy = op.GenerateDataSetFromOLDTemplate(schem_File_Name, schema);
            if (!schema.active())
                schema.loadFromFile(copy);
            QFile::remove(copy);
            loaded = schema.active() && schema.findField(u"Field_name");
        } catch (const std::exception &e) {
            LogAdd(QStringLiteral("CreateTableControls:") + errorMessage(e));
        }
    }
    if (!loaded) {
        int index = 0;
        TMyCallBack cb(progress);
        const TStreamPtr s = MethodAdmin->GetTableSchema(TableName, cb.callback(), secUser.User_id, index);
        // No stream means the server refused, and its own text is shown.
        if (!s)
            RaiseError(MethodAdmin->ErrorMessage());
        op.Schema_FileName = streamToFile(s, QStringLiteral(".Xml"));
        try {
            // Tells the server that its file is no longer needed. The schema is already on this
            // machine, so a failure is only logged.
            MethodAdmin->FreeFileList(index);
        } catch (const std::exception &e) {
            LogAdd(QStringLiteral("Metho_FreeF_List:") + errorMessage(e));
        }
        const QString rows = op.GenerateDataSetFromSchema(schema);
        schema.loadFromFile(rows);
        QFile::remove(rows);
        QFile::remove(op.Schema_FileName);
    }
    // The loop that creates the controls follows this order, and so do the search and update
    // lists.
    if (schema.findField(u"Design_order"))
        schema.setIndexFieldNames(QStringLiteral("Design_order"));
}

// Reads the schema once and from it fills m_fields, RequiredList, the search and update lists and
// the field controls. The controls go into three columns in turn, and stored places are applied at
// the end over this default layout.
void TGeneralTableForm::CreateTableControls()
{
    std::unique_ptr<DataSet> schema;
    TTable_Operation::CreateExtDBForSchema(schema);
    loadSchema(*schema);

    IniFile ini(ConfigFile());
    const QString gen = QStringLiteral("GenSetting");
    int w = ini.readInteger(gen, QStringLiteral("iFirstWidth"), 0);
    int w2 = ini.readInteger(gen, QStringLiteral("iSecondWidth"), 0);
    int fontSize = ini.readInteger(gen, QStringLiteral("FontSize"), 0);
    // A width that is missing, zero or negative becomes 120 and is written back, so the setting
    // appears in the ini file for the user to change.
    if (w <= 0) ini.writeInteger(gen, QStringLiteral("iFirstWidth"), w = 120);
    if (w2 <= 0) ini.writeInteger(gen, QStringLiteral("iSecondWidth"), w2 = 120);
    if (fontSize <= 0) ini.writeInteger(gen, QStringLiteral("fontSize"), fontSize = 10);

    const QStringList filter = ShownList;
    RequiredList.clear();
    lstSearchFields->clear();
    lstUpdateFields->clear();
    m_fields.clear();
    const bool rtl = isRightToLeft();
    ScrollBox1->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // Each column counts its own rows, because a picture or a wrapped date takes more of them than
    // a plain field does.
    int rows[3] = {0, 0, 0};
    int column = 0;
    int bottom = 0;
    for (schema->first(); !schema->eof(); schema->next()) {
        FieldInfo f;
        f.name = schema->fieldByName(u"Field_name")->asString().trimmed();
        f.kind = schema->fieldByName(u"Data_type")->asInteger();
        f.storedFile = schema->fieldByName(u"ISIMAge")->asBoolean();
        f.listId = schema->fieldByName(u"List_ID")->asInteger();
        f.fieldId = schema->fieldByName(u"Field_id")->asInteger();
        const Field *allowNull = schema->fieldByName(u"AllowNull");
        // Only an explicit "no" makes a field required; a schema row that leaves AllowNull empty
        // does not.
        if (!allowNull->isNull() && !allowNull->asBoolean())
            RequiredList << f.name;
        const Field *dup = schema->fieldByName(u"Duplicate");
        // Here an empty value counts like 0: the field is unique unless the schema says that
        // duplicates are allowed.
        if (dup->isNull() || dup->asInteger() == 0)
            f.unique = true;
        // The schema can name the parent field itself. A name passed to the constructor is kept,
        // but the value list is taken from the schema in both cases.
        if (schema->fieldByName(u"IsParentF")->asBoolean()) {
            ParentListID = f.listId;
            if (Parent_Field.isEmpty())
                Parent_Field = f.name;
        }
        // Recorded before the shown-columns filter, so a hidden field still counts for the
        // required and unique checks and for reports.
        m_fields << f;
        if (!filter.isEmpty() && !filter.contains(f.name, Qt::CaseInsensitive))
            continue;
        lstSearchFields->addItem(f.name);
        lstUpdateFields->addItem(f.name);
        // A reference, since createFieldControls moves the counter on for tall fields. A picture
        // starting at row 0 adds five there and one more below, so the next field in that column
        // starts at row 6.
        int &row = rows[column];
        if (QWidget *last = createFieldControls(f, column, row, w, w2, fontSize))
            bottom = qMax(bottom, last->geometry().bottom());
        row += 1;
        bottom = qMax(bottom, ObjectRules::rowTop(row) + 30);
        // Fields go to columns 0, 1, 2 and 0 again. Fields hidden by the filter were skipped above
        // and leave no gap.
        column = (column + 1) % 3;
    }
    // Room for three columns of label and control. With both widths at 120 this is at least 7 *
    // 120 + 120 + 40 = 1000 pixels; a wider view is filled.
    const int width = qMax(scrollArea->viewport()->width(), 7 * w + w2 + 40);
    ScrollBox1->resize(width, bottom + 10);
    // readPlacement respects this minimum, so an older stored size cannot make the area smaller
    // than the present layout.
    ScrollBox1->setMinimumSize(ScrollBox1->size());
    // Controls made after the window was shown stay hidden until shown.
    for (QWidget *child : ScrollBox1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->show();
    IntializeComponentContainer(TableName, ScrollBox1, true);
    setChkPositionRunTime(!chkLock->isChecked());
}

// Creates the label and control for one field, bound to dsTable, and returns the widget whose
// lower edge counts for the height of the area, or nullptr when the kind has no control. row comes
// in as the field's first row and goes out as its last; the caller adds the final step.
QWidget *TGeneralTableForm::createFieldControls(const FieldInfo &f, int column, int &row, int w, int w2, int fontSize)
{
    const bool rtl = isRightToLeft();
    // Has to be the same formula as in CreateTableControls: columnPlace receives this width along
    // with the layout direction, and a different value would not fit the area made there.
    const int sbw = qMax(scrollArea->viewport()->width(), 7 * w + w2 + 40);
    const ObjectRules::ColumnPlace place = ObjectRules::columnPlace(column, w, w2, sbw, rtl);
    const int top = ObjectRules::rowTop(row);
    const QString stem = fixcmpName(f.name);
    QFont font = ScrollBox1->font();
    font.setPointSize(fontSize);
    const auto label = [&](const QString &suffix) {
        auto *l = new QLabel(f.name, ScrollBox1);
        // The "_lbl" ending, in either case, is what ControlPlacement looks for to keep labels
        // from being dragged.
        l->setObjectName(stem + suffix);
        l->setFont(font);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(place.label, top, w, 25);
        return l;
    };
    const auto edit = [&](const QString &suffix, const QString &pattern, int width) {
        auto *e = new Tx60DBEdit(ScrollBox1);
        e->setObjectName(stem + suffix);
        e->setDataSource(dsTable);
        e->setDataField(f.name);
        e->setGeometry(place.control, top, width, 25);
        if (!pattern.isEmpty())
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
        e->setToolTip(QString());
        return e;
    };
    if (f.kind == oftImage || f.storedFile) {
        label(QStringLiteral("_Lbl"));
        auto *pic = new QLabel(ScrollBox1);
        pic->setObjectName(stem + QStringLiteral("_pnl"));
        // Links the label to its field: pictureControl searches for this property, and Add clears
        // the labels that carry it.
        pic->setProperty("field", f.name);
        pic->setFrameShape(QFrame::Panel);
        pic->setFrameShadow(QFrame::Sunken);
        pic->setLineWidth(3);
        pic->setAlignment(Qt::AlignCenter);
        pic->setGeometry(place.control, top + 25, w2, 105);
        const QStringList ar{QStringLiteral("كاميرا"), QStringLiteral("ملف"), QStringLiteral("مسح ضوئى"), QStringLiteral("مسح")};
        const QStringList en{QStringLiteral("Camera"), QStringLiteral("Browse"), QStringLiteral("Scanner"), QStringLiteral("Clear")};
        for (int i = 0; i < 4; ++i) {
            ++row;
            auto *b = new QPushButton(BiMsg(ar[i], en[i]), ScrollBox1);
            b->setObjectName(stem + QStringLiteral("_btn%1").arg(i + 1));
            // row was raised just before, so a picture starting at row 0 has its buttons at 20,
            // 50, 80 and 110 pixels.
            b->setGeometry(place.label, row * 30 - 10, w, i == 3 ? 22 : 25);
            // The name is captured by value, because f belongs to the caller's loop and is gone
            // when the button is clicked.
            connect(b, &QPushButton::clicked, this, [this, name = f.name, i] { HandleErrors([this, &name, i] { pictureButton(name, i); }); });
        }
        ++row;
        return pic;
    }
    switch (f.kind) {
    case oftText: {
        label(QStringLiteral("_lbl"));
        auto *e = edit(QStringLiteral("_Memo"), QString(), w2);
        e->setFont(font);
        e->setLayoutDirection(directionOf(f.name));
        return e;
    }
    case oftNumber:
    case 11: {
        label(QStringLiteral("_lbl"));
        // Sign and decimal point get through: what the column cannot hold is refused with a
        // message when the value is written, never dropped from what was typed.
        auto *e = edit(QStringLiteral("_text"), QStringLiteral("[-+]?[0-9.,\\x{066B}]*"), w2);
        e->setFont(font);
        // Numbers read left to right in both languages, so "-5" keeps its sign in front.
        e->setLayoutDirection(Qt::LeftToRight);
        if (f.name == QLatin1String("Print_count") || f.name == QLatin1String("User_Id"))
            e->setReadOnly(true), e->setReadonly(true);
        return e;
    }
    case oftDate: {
        label(QStringLiteral("_lbl"));
        // Edit, picker button and other-calendar companion side by side in the field's slot,
        // mirrored in Arabic: nothing reaches into the next column's label.
        // Wide enough for the whole date beside the picker button, which the text keeps clear of.
        const int dateWidth = QFontMetrics(ScrollBox1->font()).horizontalAdvance(QStringLiteral("00-00-0000")) + 22 + 14;
        // Digits of either script and the separators a typed date may use.
        auto *e = edit(QStringLiteral("_Date"), QStringLiteral("[-/.0-9\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}]*"), dateWidth);
        e->setTextMargins(rtl ? 22 : 0, 0, rtl ? 0 : 22, 0);
        if (rtl)
            e->move(place.control + w2 - dateWidth, top);
        // Dates read left to right in both languages, so "02-12-2026" keeps its order.
        e->setLayoutDirection(Qt::LeftToRight);
        auto *pick = new QPushButton(QStringLiteral("…"), ScrollBox1);
        pick->setObjectName(stem + QStringLiteral("_DateBtn"));
        pick->setGeometry(rtl ? e->x() : e->x() + e->width() - 22, top, 22, 25);
        auto *companion = new QLabel(QStringLiteral("_"), ScrollBox1);
        companion->setObjectName(stem + QStringLiteral("_lbl2"));
        // LoadDateFields finds the label through this property and writes the converted date into
        // it.
        companion->setProperty("dateField", f.name);
        companion->setFont(font);
        companion->setLayoutDirection(Qt::LeftToRight);
        companion->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        // The echo goes beside the date where the column leaves it room before the next
        // column's label (the last column has the form's edge beyond it), else on the line
        // below, which the column then skips.
        const int echoWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("00-00-0000")) + 8;
        int room = w;
        if (column < 2) {
            const ObjectRules::ColumnPlace next = ObjectRules::columnPlace(column + 1, w, w2, sbw, rtl);
            // Free space between the edit and the next column's label, less a gap of 4 pixels on
            // both sides. Left to right, an edit at 130 that is 100 wide, with the next label at
            // 400, leaves 400 - 4 - 234 = 162.
            room = rtl ? e->x() - 4 - (next.label + w) - 4 : next.label - 4 - (e->x() + e->width() + 4);
        }
        if (room >= echoWidth) {
            const int width = qMin(w, room);
            companion->setGeometry(rtl ? e->x() - 4 - width : e->x() + e->width() + 4, top, width, 25);
        } else {
            // Uses up a row of this column, so the next field in it goes below the companion
            // label.
            ++row;
            companion->setGeometry(rtl ? e->x() + e->width() - w : e->x(), ObjectRules::rowTop(row), w, 25);
        }
        connect(pick, &QPushButton::clicked, this, [this, name = f.name] {
            HandleErrors([this, &name] {
                int d = 0;
                // A calendar closed without a choice leaves the record untouched and does not
                // begin an edit.
                if (!SelectDate(d, name.startsWith(QLatin1String("A_"), Qt::CaseInsensitive)))
                    return;
                // A value can only be set while the row is being edited or inserted; a row already
                // in one of those states stays in it.
                if (dbTable->state() == DataSetState::Browse)
                    dbTable->edit();
                dbTable->fieldByName(name)->setValue(intToQDate(d));
                // Setting the value does not move to another row, so afterScroll would not refresh
                // the companion date.
                LoadDateFields();
            });
        });
        // The companion is returned and not the edit, as it may stand one line lower and then
        // decides the height.
        return companion;
    }
    case oftTime: {
        label(QStringLiteral("_lbl"));
        return edit(QStringLiteral("_Time"), QStringLiteral("[0-9:]*"), w2);
    }
    case oftLogical: {
        // The box shows the field name as its own text, so no separate label is made.
        auto *c = new Tx60DBCheckBox(ScrollBox1);
        c->setObjectName(stem + QStringLiteral("_check"));
        c->setText(f.name);
        c->setDataSource(dsTable);
        c->setDataField(f.name);
        c->setGeometry(rtl ? place.control - 100 : place.label, top, 2 * w, 25);
        return c;
    }
    case oftList: {
        auto *panel = new QFrame(ScrollBox1);
        panel->setObjectName(stem + QStringLiteral("P_lbl"));
        panel->setGeometry(rtl ? place.control : place.label, top, w + w2 + 10, 25);
        auto *h = new QHBoxLayout(panel);
        h->setContentsMargins(0, 0, 0, 0);
        auto *l = new QLabel(f.name, panel);
        l->setObjectName(stem + QStringLiteral("_lbl"));
        l->setFont(font);
        l->setFixedWidth(w);
        auto *combo = new Tx60DBFixedLookupCombo(panel);
        combo->setObjectName(stem + QStringLiteral("_FixedList"));
        combo->setFont(font);
        combo->setFixedWidth(w2);
        combo->setLayoutDirection(directionOf(f.name));
        QString list;
        try {
            // A list the server does not give leaves the combo without entries; the remaining
            // controls are still created and the window opens.
            if (!MethodAdmin->GetList(f.listId, list))
                list.clear();
        } catch (const std::exception &e) {
            LogAdd(QStringLiteral("FillValueList:") + errorMessage(e));
        }
        const QStringList entries = ObjectRules::valueListEntries(list);
        combo->addItems(entries);
        combo->SetValues(entries);
        combo->set_DataSource(dsTable);
        combo->set_DataField(f.name);
        h->addWidget(l);
        h->addWidget(combo);
        return panel;
    }
    default:
        return nullptr; // counters and other kinds take their row without a control
    }
}

// Opens the window's data: the controls once, then the parent list if there is one, then the rows.
// The flag scroll stays off until the end, so the datasets do not trigger loading of pictures and
// parent rows halfway through.
void TGeneralTableForm::ConnectDB()
{
    // Server calls process events: a second activation must not start a second opening.
    if (dbTable->active() || m_connecting)
        return;
    m_connecting = true;
    // Clears m_connecting on every way out, errors included; otherwise one failed opening would
    // block all later ones.
    struct Done { bool &b; ~Done() { b = false; } } done{m_connecting};
    if (!MethodAdmin || !docAdmin)
        RaiseError(BiMsg(QStringLiteral("لا يوجد اتصال بالخادم"), QStringLiteral("Not connected to the server.")));
    ObjectRules::checkedObjectName(TableName);
    ShowPerv = false;
    scroll = false;
    lblLoading->show();
    lblCaption->setText(TableName);
    if (!m_built) {
        m_built = true;
        IniFile ini(ConfigFile());
        const QString shown = ini.readString(QStringLiteral("Shown Columns"), QStringLiteral("CustomColumns") + QString::number(TableId), QStringLiteral("*"));
        ShownList.clear();
        // Both "*" and "-1" stand for all columns and leave ShownList empty. Otherwise the names
        // are split at the bars and trimmed: "Name| Price" gives Name and Price.
        if (shown != QLatin1String("*") && shown != QLatin1String("-1"))
            for (const QString &s : shown.split(u'|', Qt::SkipEmptyParts))
                ShownList << s.trimmed();
        CreateTableControls();
    }
    // Tested only after CreateTableControls, which may have set Parent_Field from the schema.
    if (!Parent_Field.isEmpty()) {
        if (!fieldInfo(Parent_Field))
            RaiseError(BiMsg(QStringLiteral("حقل رأس الشجرة \"%1\" ليس من حقول الجدول").arg(Parent_Field),
                             QStringLiteral("The parent field \"%1\" is not a field of the table.").arg(Parent_Field)));
        SetTable(*DBG, QStringLiteral("GenTableParent%1").arg(TableId), QStringLiteral("Select * from ValueListsD"),
                 QStringLiteral("List_Id=") + QString::number(ParentListID), true);
        G1->show();
    } else {
        G1->hide();
    }
    if (!MethodAdmin->CheckIfTableExist(TableName)) {
        lblLoading->hide();
        RaiseError(BiMsg(QStringLiteral("هذا الجدول غير موجود"), QStringLiteral("This table does not exist")));
    }
    // A condition that is never true opens the table with its columns but no rows, so the user can
    // add or search without the whole table being fetched. With a parent field, the rows wait
    // until an entry of the parent list is reached.
    if (Parent_Field.isEmpty())
        bindRows(QStringLiteral("(1=2)"));
    CanEdit = true;
    adjustGridColumns();
    scroll = true;
    // Called by hand, since the scroll events during opening were muted.
    afterScroll();
    lblLoading->hide();
    updateCount(false);
    ShowPerv = true;
}

// Opens the rows that match a condition and remembers it, so that Reset can fetch the same rows
// again. It leaves by EAbort if the dataset did not open, so code after the call may count on an
// active table.
void TGeneralTableForm::bindRows(const QString &where)
{
    m_lastWhere = where;
    SetTable(*dbTable, rowProvider(), QStringLiteral("Select * from ") + ObjectRules::bracketed(TableName), where, true);
    if (!dbTable->active())
        throw EAbort(); // SetTable has shown the server's text
    adjustGridColumns();
}

// Hides the columns not in ShownList and gives all columns the same width. It has to run after
// each opening; without columns it does nothing.
void TGeneralTableForm::adjustGridColumns()
{
    const int n = dbgrd1->columnCount();
    if (n == 0)
        return;
    int shown = 0;
    for (int i = 0; i < n; ++i) {
        TxColumn *c = dbgrd1->Columns(i);
        const bool visible = ShownList.isEmpty() || ShownList.contains(c->FieldName(), Qt::CaseInsensitive);
        c->setVisible(visible);
        shown += visible ? 1 : 0;
    }
    // The view is shared among the listed columns, with 60 pixels as the least: 900 pixels and six
    // names give 150 each.
    const int width = qMax(60, dbgrd1->viewport()->width() / qMax(1, ShownList.isEmpty() ? n : int(ShownList.size())));
    for (int i = 0; i < n; ++i)
        dbgrd1->Columns(i)->setWidth(width);
    Q_UNUSED(shown);
}

void TGeneralTableForm::updateCount(bool found)
{
    const int n = dbTable->active() ? dbTable->recordCount() : 0;
    lblCount->setText(found ? BiMsg(QStringLiteral("وجد(%1)"), QStringLiteral("Found(%1)")).arg(n) : QStringLiteral("#(%1)").arg(n));
}

// Refreshes what the data controls do not show by themselves: the pictures and the companion
// dates. It is limited to browsing, so a row being edited or inserted does not start picture
// downloads.
void TGeneralTableForm::afterScroll()
{
    if (!scroll || !dbTable->active())
        return;
    if (dbTable->state() == DataSetState::Browse) {
        LoadImages();
        LoadDateFields();
    }
}

// Presets a new row. All steps share one try block, so a failure is logged and the remaining
// presets are skipped; the row can still be filled in, and beforePost asks for AutoNo again if it
// is missing.
void TGeneralTableForm::onNewRecord(DataSet &ds)
{
    try {
        if (Field *u = ds.findField(u"User_Id"))
            u->setAsInteger(secUser.User_id);
        for (Field *f : ds.fields())
            if (f->dataType() == FieldType::Boolean)
                f->setAsBoolean(false); // a box never ticked is "no", and found as such
            else if (f->dataType() == FieldType::Date)
                f->setValue(QDate::currentDate());
            else if (f->dataType() == FieldType::DateTime)
                f->setValue(QDateTime(QDate::currentDate(), QTime(0, 0)));
        if (Field *a = ds.findField(u"AutoNo"))
            a->setAsInteger(Get_Next_ID_S(TableName, QStringLiteral("AutoNo")));
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("New record :") + errorMessage(e));
    }
}

// Last check before a row is posted; an error raised here stops the post and leaves the row in
// editing. It runs for every post in this class, including those of bulkUpdate and of the picture
// methods.
void TGeneralTableForm::beforePost(DataSet &ds)
{
    // Catches a row whose number could not be fetched when it was created. Null and 0 both count
    // as missing.
    if (Field *a = ds.findField(u"AutoNo"); a && (a->isNull() || a->asFloat() == 0)) {
        try {
            a->setAsInteger(MethodAdmin->Get_Next_ID(TableName, QStringLiteral("AutoNo"), QString()));
        } catch (const std::exception &) {
        }
    }
    for (const QString &name : std::as_const(RequiredList)) {
        Field *f = ds.findField(name);
        // A value made only of spaces counts as empty.
        if (f && (f->isNull() || f->asString().trimmed().isEmpty())) {
            // The focus has to move before the error is raised, since that ends the method.
            focusOnItem(name);
            RaiseError(msg7() + u':' + name);
        }
    }
}

// Sends the posted changes to the server and refreshes the count. Save, Delete and the picture
// methods rely on it to raise an error on refusal, so the code after their call runs only when the
// server has accepted.
void TGeneralTableForm::sendChanges()
{
    // Rows are named by their key when changes travel: without one nothing could be saved, so
    // say so before the server has to, in the user's language.
    if (!dbTable->findField(u"AutoNo"))
        RaiseError(BiMsg(QStringLiteral("الجدول %1 ليس له مفتاح (عمود ترقيم تلقائي AutoNo)، فلا يمكن حفظ سجلاته. "
                                        "أضف المفتاح من شاشة تحرير الموضوعات."),
                         QStringLiteral("The table %1 has no key (an automatic counter column AutoNo), so its rows "
                                        "cannot be saved. Add one in the object-table designer."))
                       .arg(TableName));
    try {
        dbTable->applyUpdates(0);
    } catch (const std::exception &e) {
        // The typed values stay (the change is still pending): the user corrects them and
        // saves again, or cancels.
        RaiseError(BiMsg(QStringLiteral("لم يتم حفظ السجل:"), QStringLiteral("The record was not saved:")) + u'\n'
                   + errorMessage(e));
    }
    updateCount(false);
}

void TGeneralTableForm::Add()
{
    if (!dbTable->active())
        RaiseError(BiMsg(QStringLiteral("هذا الجدول غير موجود"), QStringLiteral("This table does not exist")));
    // Appending runs onNewRecord, which fills in the presets.
    dbTable->append();
    // afterScroll does not load pictures while a row is being inserted, so the previous row's
    // pictures are removed here.
    for (QLabel *l : ScrollBox1->findChildren<QLabel *>())
        if (l->property("field").isValid())
            l->clear();
}

// Posts the edited row locally and then sends it. The two steps fail differently: a failed post
// leaves the row in editing, while a refused transfer leaves a posted change that the next Save
// sends again.
void TGeneralTableForm::Save()
{
    if (!dbTable->active())
        return;
    // A change the server refused is still pending: Save sends it again.
    if (dbTable->state() != DataSetState::Edit && dbTable->state() != DataSetState::Insert) {
        if (dbTable->changeCount() > 0)
            sendChanges();
        return;
    }
    // Controls write what the user typed before the checks run.
    if (auto *focused = qobject_cast<Tx60DBEdit *>(QApplication::focusWidget()))
        focused->updateRecord();
    try {
        dbTable->post();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // The dataset's text for a repeated unique value is replaced by one in the user's
        // language; other errors go on as they are.
        if (errorMessage(e).startsWith(QLatin1String("Key violation")))
            RaiseError(BiMsg(QStringLiteral("الحقل الرئيسى مكرر "), QStringLiteral("Main Key value is repeated")));
        throw;
    }
    sendChanges();
}

// Works in two steps: cancel ends the edit of the current row, and cancelUpdates then drops
// changes already posted but not accepted by the server. The pictures are loaded again because Add
// may have cleared them.
void TGeneralTableForm::cancelEdit()
{
    if (dbTable->active()) {
        dbTable->cancel();
        // A refused change still pending goes too.
        if (dbTable->changeCount() > 0)
            dbTable->cancelUpdates();
    }
    LoadImages();
}

void TGeneralTableForm::Delete()
{
    if (!dbTable->active() || dbTable->isEmpty())
        return;
    if (!Sure(BiMsg(QStringLiteral("سيتم حذف هذا السجل "), QStringLiteral("Record will be deleted")), false))
        return;
    const Field *a = dbTable->findField(u"AutoNo");
    // Read before the deletion, because afterwards the dataset no longer stands on this row and
    // the log entry needs its number.
    const double autoNo = a ? a->asFloat() : 0;
    dbTable->deleteRecord();
    sendChanges();
    try {
        // Reached only if the server accepted the deletion. The row is gone by then, so a failed
        // log entry is not shown as a failed deletion.
        MethodAdmin->UpdateLogUser(secUser.User_id, 0, 16, QStringLiteral("Data Deleted"), qint16(TableId), autoNo);
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("btnDelete:") + errorMessage(e));
    }
}

// Fetches the rows of the last condition again and drops the sorting. The scroll flag is off
// meanwhile, so pictures are loaded once the first row is in place and not during the binding.
void TGeneralTableForm::Reset()
{
    scroll = false;
    if (dbTable->active()) {
        for (const FieldInfo &f : m_fields)
            for (const QString &s : {QStringLiteral("__IdxA"), QStringLiteral("__IdxD")})
                try {
                    dbTable->deleteIndex(f.name + s);
                } catch (const std::exception &) {
                }
    }
    bindRows(m_lastWhere.isEmpty() ? QStringLiteral("(1=2)") : m_lastWhere);
    scroll = true;
    dbTable->first();
    updateCount(false);
    afterScroll();
}

// Adds one condition to the line shown in xCriteria. Conditions are joined with "and", so each one
// narrows the result: A followed by B becomes "A and B". With no field chosen the first in the
// list is used, and an empty value adds nothing.
void TGeneralTableForm::addToCriteria()
{
    const QString value = xSearchValue->text();
    if (value.isEmpty())
        return;
    QListWidgetItem *it = lstSearchFields->currentItem();
    if (!it && lstSearchFields->count())
        it = lstSearchFields->item(0);
    if (!it)
        return;
    const QString condition = ObjectRules::searchCondition(it->text(), cbOperator->currentData().toString(), value, searchFields());
    xCriteria->setText(xCriteria->text().isEmpty() ? condition : xCriteria->text() + QStringLiteral(" and ") + condition);
}

void TGeneralTableForm::runSearch()
{
    // A value the field cannot read is refused before anything changes.
    if (xCriteria->text().isEmpty() && !xSearchValue->text().isEmpty())
        addToCriteria();
    scroll = false;
    pnlSearch->hide();
    const QString where = xCriteria->text();
    SetTable(*dbTable, rowProvider(), QStringLiteral("Select * from ") + ObjectRules::bracketed(TableName), where, false);
    clearLastErrorText();
    bool ok = true;
    try {
        // SetTable only prepared the query this time. Opening it here keeps the failure in this
        // method's hands, so it can be answered with a hint about operator and value.
        dbTable->open();
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("Search: ") + errorMessage(e));
        ok = false;
    }
    if (!ok) {
        // The window goes back to an empty table and scrolling is switched on again before the
        // error is raised, as nothing after that line would run.
        xCriteria->clear();
        bindRows(QStringLiteral("(1=2)"));
        scroll = true;
        RaiseError(msg8());
    }
    // Stored only after the search has worked, so Reset does not repeat a condition that failed.
    m_lastWhere = where;
    adjustGridColumns();
    scroll = true;
    dbTable->first();
    afterScroll();
    updateCount(true);
    if (dbTable->isEmpty())
        ShowMsg(BiMsg(QStringLiteral("هذا السجل غير موجود"), QStringLiteral("This record does not exist ")));
}

// Shows the rows whose parent field equals the chosen entry. The entry is free text from a value
// list and goes through sqlQuote before it enters the condition.
void TGeneralTableForm::showParentRows(const QString &entry)
{
    ShowPerv = false;
    bindRows(ObjectRules::bracketed(Parent_Field) + QStringLiteral(" = ") + sqlQuote(entry));
    updateCount(false);
    ShowPerv = true;
}

// Selects every fetched row, or none. Rows that the last condition left out are not touched, as
// only the opened dataset is walked.
void TGeneralTableForm::selectAllRows(bool on)
{
    if (!dbTable->active())
        return;
    TxBookmarkList &sel = dbgrd1->SelectedRows();
    sel.Clear();
    if (on) {
        // Marking works on the current record, so the dataset has to visit each row; the bookmark
        // brings the user back afterwards. The controls are disabled meanwhile so that they do not
        // follow every step.
        const Bookmark here = dbTable->bookmark();
        dbTable->disableControls();
        for (dbTable->first(); !dbTable->eof(); dbTable->next())
            sel.setCurrentRowSelected(true);
        if (dbTable->bookmarkValid(here))
            dbTable->gotoBookmark(here);
        dbTable->enableControls();
    }
    dbgrd1->viewport()->update();
}

// Writes one value into a field of all selected rows and returns how many were changed. Every row
// is posted and sent by itself, and the first failure ends the run: if row 3 of 5 fails, rows 1
// and 2 stay saved and the message names both numbers. With nothing selected it returns 0.
int TGeneralTableForm::bulkUpdate(const QString &field, const QString &value)
{
    if (!fieldInfo(field) || !dbTable->findField(field))
        RaiseError(BiMsg(QStringLiteral("الحقل \"%1\" ليس من حقول الجدول").arg(field),
                         QStringLiteral("\"%1\" is not a field of the table.").arg(field)));
    TxBookmarkList &sel = dbgrd1->SelectedRows();
    const int total = sel.Count();
    QList<QByteArray> marks;
    // The marks are copied first, so the loop does not depend on the grid's selection staying the
    // same while rows are edited and sent.
    for (int i = 0; i < total; ++i)
        marks << sel.Items(i);
    progress->setRange(0, total);
    progress->setValue(0);
    progress->show();
    // Otherwise every step to another row would load its pictures.
    scroll = false;
    ShowPerv = false;
    int done = 0;
    QString failure;
    for (int i = 0; i < marks.size(); ++i) {
        try {
            if (!dbgrd1->binding()->gotoBookmark(marks[i]))
                throw AppError(QStringLiteral("Record not found"));
            dbTable->edit();
            Field *f = dbTable->fieldByName(field);
            // An empty input sets the field to null and not to empty text. For a required field
            // beforePost refuses this at the first row.
            if (value.isEmpty())
                f->clear();
            else
                f->setAsString(value);
            dbTable->post();
            dbTable->applyUpdates(0);
            ++done;
            progress->setValue(done);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
            try {
                // First leaves the edit, then drops the change that was posted but not accepted,
                // so the failed row is not sent along with a later Save.
                if (dbTable->state() != DataSetState::Browse)
                    dbTable->cancel();
                dbTable->cancelUpdates();
            } catch (const std::exception &) {
            }
            failure = BiMsg(QStringLiteral("توقف التحديث عند السجل %1 من %2 (تم تحديث %3): %4").arg(i + 1).arg(total).arg(done).arg(failure),
                            QStringLiteral("The update stopped at row %1 of %2 (%3 updated): %4").arg(i + 1).arg(total).arg(done).arg(failure));
            break;
        }
    }
    // This cleanup has to come before the failure is raised, or the window would keep the progress
    // bar and ignore scrolling.
    sel.Clear();
    progress->hide();
    ShowPerv = true;
    scroll = true;
    LoadImages();
    updateCount(false);
    if (!failure.isEmpty())
        RaiseError(failure);
    return done;
}

// Moves the focus to the control of a field, used by beforePost for a missing value. It compares
// the bound field names and not the object names, in which spaces and "#" have been replaced.
void TGeneralTableForm::focusOnItem(const QString &fieldName)
{
    for (QWidget *w : ScrollBox1->findChildren<QWidget *>()) {
        if (auto *e = qobject_cast<Tx60DBEdit *>(w); e && e->DataField().compare(fieldName, Qt::CaseInsensitive) == 0) {
            e->setFocus();
            return;
        }
        if (auto *c = qobject_cast<Tx60DBCheckBox *>(w); c && c->DataField().compare(fieldName, Qt::CaseInsensitive) == 0) {
            c->setFocus();
            return;
        }
    }
}

// Writes the date of the current row, converted by ConvertDate, into each companion label, or "-"
// when there is none. Each label has its own try block, so one unreadable date does not keep the
// others from being refreshed.
void TGeneralTableForm::LoadDateFields()
{
    if (!dbTable->active())
        return;
    for (QLabel *l : ScrollBox1->findChildren<QLabel *>()) {
        const QString name = l->property("dateField").toString();
        if (name.isEmpty())
            continue;
        try {
            const Field *f = dbTable->findField(name);
            if (!f || f->isNull())
                l->setText(QStringLiteral("-"));
            else
                l->setText(DateToString(ConvertDate(QDateToInt(f->asDate()))));
        } catch (const std::exception &e) {
            LogAdd(QStringLiteral("DataChange:") + errorMessage(e));
        }
    }
}

// ---- pictures

QLabel *TGeneralTableForm::pictureControl(const QString &fieldName) const
{
    // Picture labels carry the field name as a property. The result is null for a field without a
    // picture label, for example one hidden by ShownList.
    for (QLabel *l : ScrollBox1->findChildren<QLabel *>())
        if (l->property("field").toString().compare(fieldName, Qt::CaseInsensitive) == 0)
            return l;
    return nullptr;
}

void TGeneralTableForm::showPicture(QLabel *label, const QString &file)
{
    // A file that cannot be read as a picture empties the label, so the picture of another row
    // does not stay on it.
    const QImage img = TImgCtrl::GetImageFromIndex(file);
    if (img.isNull()) {
        label->clear();
        return;
    }
    // The 6 pixels are the frame of 3 on both sides. A label of 120 by 105 leaves 114 by 99, and a
    // picture of 400 by 200 is then drawn at 114 by 57.
    label->setPixmap(QPixmap::fromImage(img).scaled(label->size() - QSize(6, 6), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Brings the picture of the current row to a local file and returns its path, or an empty string
// if there is none. Ownership depends on the field: a picture held in the row goes to a new file
// that the caller must delete, while a stored-file picture stays in m_cache until the window
// closes and must not be deleted.
QString TGeneralTableForm::pictureFile(const FieldInfo &info)
{
    const Field *f = dbTable->findField(info.name);
    if (!f || f->isNull())
        return QString();
    if (!info.storedFile) {
        const QByteArray bytes = f->asBytes();
        if (bytes.isEmpty())
            return QString();
        const QString path = TTable_Operation::GenFilename(QStringLiteral(".gif"), true);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            throw AppError(QStringLiteral("Cannot write %1").arg(path));
        return path;
    }
    const QString stored = f->asString().trimmed();
    if (stored.isEmpty())
        return QString();
    const Field *a = dbTable->findField(u"AutoNo");
    const int autoNo = a ? int(a->asFloat()) : 0;
    // The stored name is part of the key, so row 17 with a new file name is fetched anew and not
    // served from the old copy.
    const QString key = QString::number(autoNo) + u'|' + stored;
    const QString cached = m_cache.value(key);
    // The cached file lies on disk, where it may have been removed; then the picture is fetched
    // again.
    if (!cached.isEmpty() && QFile::exists(cached))
        return cached;
    int index = 0;
    const TStreamPtr s = MethodAdmin->DocCopyOutForPreview(autoNo, secUser.User_id, TableName, info.name, stored, index);
    if (!s)
        return QString();
    // Counts the pictures the server has delivered; answers from the cache do not raise it.
    ++m_fetches;
    const QString raw = streamToFile(s, QStringLiteral(".gif"));
    try {
        MethodAdmin->FreeFileList(index);
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("Metho_FreeF_List:") + errorMessage(e));
    }
    const QString local = Image_Ctr::ConvertImage_(raw, 100, gptBMP);
    // Only the converted file is kept; the raw copy has done its work.
    QFile::remove(raw);
    m_cache.insert(key, local);
    return local;
}

void TGeneralTableForm::LoadImages()
{
    if (!dbTable->active())
        return;
    // Goes through the picture fields of the current row. Each has its own try block, so one
    // picture that cannot be fetched is logged and the next one still loads.
    for (const FieldInfo &info : std::as_const(m_fields)) {
        if (info.kind != oftImage && !info.storedFile)
            continue;
        QLabel *label = pictureControl(info.name);
        if (!label)
            continue;
        // Cleared first, so a row without a picture or with a failing one does not show that of
        // the previous row.
        label->clear();
        try {
            const QString file = pictureFile(info);
            if (!file.isEmpty())
                showPicture(label, file);
            // Follows the ownership rule of pictureFile: a file made from the row's bytes is
            // removed, a cached one stays.
            if (!info.storedFile && !file.isEmpty())
                QFile::remove(file);
        } catch (const std::exception &e) {
            LogAdd(QStringLiteral("LoadImages:") + errorMessage(e));
        }
    }
}

// Puts a picture into the current row. A field holding the picture itself gets the bytes and is
// saved like any other value; a stored-file field sends the file to the server first and then
// keeps the name the server returned.
void TGeneralTableForm::Upload_Image(const QString &fileName, const QString &fieldName)
{
    FieldInfo *info = fieldInfo(fieldName);
    if (!info || !dbTable->active())
        return;
    // The limit applies to the chosen file before conversion, and exactly 20 MB still passes. The
    // shift by 20 turns the byte limit back into the number 20 for the message.
    if (QFileInfo(fileName).size() > kMaxPictureBytes)
        RaiseError(BiMsg(QStringLiteral("الصورة أكبر من %1 ميجابايت").arg(kMaxPictureBytes >> 20),
                         QStringLiteral("The picture is larger than %1 MB.").arg(kMaxPictureBytes >> 20)));
    const QString gif = Image_Ctr::ConvertImage_(fileName, 100, gptGIF);
    // Removes the converted file on every way out, errors included. It is declared before the
    // objects that read the file, so it runs after they have been released.
    struct Remove { QString f; ~Remove() { QFile::remove(f); } } removeGif{gif};
    if (!info->storedFile) {
        QFile in(gif);
        if (!in.open(QIODevice::ReadOnly))
            RaiseError(QStringLiteral("Cannot read %1").arg(gif));
        if (dbTable->state() == DataSetState::Browse)
            dbTable->edit();
        dbTable->fieldByName(info->name)->setAsBytes(in.readAll());
        dbTable->post();
        sendChanges();
        LoadImages();
        return;
    }
    // A stored-file picture needs the row's AutoNo on the server first.
    if (dbTable->state() == DataSetState::Edit || dbTable->state() == DataSetState::Insert) {
        dbTable->post();
        sendChanges();
    }
    const Field *a = dbTable->findField(u"AutoNo");
    const int autoNo = a ? int(a->asFloat()) : 0;
    // Without a number there is no row on the server to attach the file to, so nothing is sent.
    if (autoNo == 0)
        return;
    auto stream = std::make_shared<QFile>(gif);
    if (!stream->open(QIODevice::ReadOnly))
        RaiseError(QStringLiteral("Cannot read %1").arg(gif));
    // The progress bar counts in int, so a larger size is cut to the highest value it can take.
    progress->setRange(0, int(qMin<qint64>(stream->size(), INT_MAX)));
    progress->show();
    TMyCallBack cb(progress);
    const QString stored = MethodAdmin->DocCheckIn(autoNo, secUser.User_id, TableName, info->name, stream, cb.callback(),
                                                   QStringLiteral("GeneralTable"));
    progress->hide();
    // An empty name means that nothing was stored. The user sees an error only if the server gave
    // a text for it.
    if (stored.isEmpty()) {
        const QString err = MethodAdmin->ErrorMessage();
        if (!err.isEmpty())
            RaiseError(err);
        return;
    }
    // Server calls process events, so the current row may have changed during the transfer. The
    // name must go into the row the picture was sent for.
    if (!dbTable->locate(QStringLiteral("AutoNo"), autoNo))
        return;
    dbTable->edit();
    dbTable->fieldByName(info->name)->setAsString(stored);
    dbTable->post();
    sendChanges();
    LoadImages();
}

// Sets the field to null and sends the change at once. The post also saves other edits the user
// had open in the same row, and beforePost applies to it.
void TGeneralTableForm::clearImage(const QString &fieldName)
{
    if (!dbTable->active() || dbTable->isEmpty())
        return;
    if (dbTable->state() == DataSetState::Browse)
        dbTable->edit();
    dbTable->fieldByName(fieldName)->clear();
    dbTable->post();
    sendChanges();
    LoadImages();
}

// The number is the button's position from createFieldControls: 0 camera, 1 file, 2 scanner, 3
// clear. The first three only obtain a file name and share the upload at the end; an empty name
// means the user chose nothing.
void TGeneralTableForm::pictureButton(const QString &field, int which)
{
    QString file;
    switch (which) {
    case 0: { // camera
        const QString external = IniFile(ConfigFile()).readString(QStringLiteral("GenSetting"), QStringLiteral("CameraFileExe"));
        // With a camera program set in the ini file EditImage supplies the picture, otherwise
        // CaptureImage does. False from either ends the action without a change.
        if (!external.isEmpty() ? !EditImage(file, true) : !CaptureImage(file))
            return;
        break;
    }
    case 1:
        file = pictureChooser() ? pictureChooser()(this)
                                : chooseOpenFile(this, BiMsg(QStringLiteral("ملف"), QStringLiteral("Browse")), QString(),
                                                               QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)"));
        break;
    case 2:
        if (!ScanDoc(file))
            return;
        break;
    default:
        if (Sure(BiMsg(QStringLiteral("مسح الصورة "), QStringLiteral("Clear Image")), false))
            clearImage(field);
        return;
    }
    if (!file.isEmpty())
        Upload_Image(file, field);
}

// ---- record reports

void TGeneralTableForm::fillReportObject(const ReportObject &object, ObjectValues &values)
{
    // Called for each object as the report is prepared, and reads the row the dataset stands on
    // then. A failure is logged and the rest of the report still prints.
    try {
        if (object.kind == ObjectKind::QRCode || object.kind == ObjectKind::Barcode) {
            QStringList parts;
            // The description lists field names separated by bars, and the hint goes between their
            // values: "AutoNo|Name" with the hint "-" gives "17-Pen" for row 17 named Pen. Names
            // that are not fields are passed over.
            for (const QString &col : object.description.split(u'|', Qt::SkipEmptyParts))
                if (const Field *f = dbTable->findField(col.trimmed()))
                    parts << f->asString();
            values.hasText = true;
            values.text = parts.join(object.hint);
        } else if (object.kind == ObjectKind::Picture) {
            if (FieldInfo *info = fieldInfo(object.description.trimmed())) {
                const QString file = pictureFile(*info);
                if (!file.isEmpty()) {
                    values.image = TImgCtrl::GetImageFromIndex(file);
                    values.hasImage = !values.image.isNull();
                    if (!info->storedFile)
                        QFile::remove(file);
                }
            }
        }
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("LaodRepImages:") + errorMessage(e));
    }
}

// Builds the report for the current row. A number above 0 asks for a stored layout; 0, an unknown
// number or a report without content gives the built-in card. The returned report calls back into
// this window, so it must not outlive it.
std::unique_ptr<Report> TGeneralTableForm::recordReport(int repId)
{
    if (!dbTable->active() || dbTable->isEmpty())
        RaiseError(BiMsg(QStringLiteral("هذا السجل غير موجود"), QStringLiteral("This record does not exist ")));
    auto rep = std::make_unique<Report>();
    bool loaded = false;
    if (repId > 0 && dbReports->active() && dbReports->locate(QStringLiteral("Rep_ID"), repId)) {
        const QByteArray xml = dbReports->fieldByName(u"Report")->asBytes();
        if (!xml.isEmpty()) {
            rep->setLayout(ReportTemplate::fromXml(xml, QStringLiteral("Table_Reports %1").arg(repId)));
            loaded = true;
        }
    }
    if (!loaded) {
        // A card of the row: one line per field, the key as a QR code and a barcode.
        ReportTemplate t;
        t.name = TableName;
        ReportBand title;
        title.kind = BandKind::ReportTitle;
        title.height = 14;
        ReportObject head;
        head.text = QStringLiteral("[RepTitle]");
        head.rect = QRectF(0, 0, 190, 10);
        head.font.size = 14;
        head.font.bold = true;
        head.align = Qt::AlignHCenter | Qt::AlignVCenter;
        title.objects << head;
        t.bands << title;
        ReportBand body;
        body.kind = BandKind::ReportTitle;
        int i = 0;
        rep->setVariable(QStringLiteral("RepTitle"), TableName);
        for (const FieldInfo &f : std::as_const(m_fields)) {
            const Field *field = dbTable->findField(f.name);
            if (!field || f.kind == oftImage || f.storedFile)
                continue;
            ReportObject name, value;
            name.rect = QRectF(0, i * 7, 50, 6);
            name.text = f.name;
            name.font.bold = true;
            value.rect = QRectF(52, i * 7, 90, 6);
            value.text = QStringLiteral("[F%1]").arg(i);
            // A flag reads in the user's language, never as "True".
            rep->setVariable(QStringLiteral("F%1").arg(i),
                             field->dataType() == FieldType::Boolean && !field->isNull()
                                 ? (field->asBoolean() ? BiMsg(QStringLiteral("نعم"), QStringLiteral("Yes"))
                                                       : BiMsg(QStringLiteral("لا"), QStringLiteral("No")))
                                 : field->displayText());
            body.objects << name << value;
            ++i;
        }
        ReportObject qr;
        qr.kind = ObjectKind::QRCode;
        qr.rect = QRectF(150, 0, 40, 40);
        // fillReportObject reads this as a field name. A table without AutoNo is represented by
        // its first field.
        qr.description = dbTable->findField(u"AutoNo") ? QStringLiteral("AutoNo") : (m_fields.isEmpty() ? QString() : m_fields.first().name);
        body.objects << qr;
        ReportObject bar;
        bar.kind = ObjectKind::Barcode;
        bar.rect = QRectF(140, 44, 50, 15);
        bar.description = qr.description;
        body.objects << bar;
        // The codes on the right reach down to 44 + 15 = 59, so the band is at least 62 high. Ten
        // lines need 74 and make it higher; eight need 60 and stay at 62.
        body.height = qMax(62, i * 7 + 4);
        t.bands << body;
        // The positions above are laid out left to right and are mirrored as a whole for Arabic.
        if (isRightToLeft())
            FlipFastReport(t);
        rep->setLayout(t);
    }
    rep->beforePrintObject = [this](const ReportObject &o, ObjectValues &v) { fillReportObject(o, v); };
    return rep;
}

void TGeneralTableForm::previewReport(int repId)
{
    std::unique_ptr<Report> rep = recordReport(repId);
    // prepare runs here, while the row is current and this window exists, because the callback set
    // in recordReport reads both.
    showPreparedReport(rep->prepare());
}

// ---- entry

void ShowGeneralTableForms()
{
    // Comes before the selection dialog, so a user without the right does not get to choose a
    // table.
    requireScreenRight(QStringLiteral("General_Table_Form"));
    int id = 0, classId = 0;
    QString name, sql, schema, lists, parent;
    if (!SelectTable(id, classId, name, sql, schema, lists, parent))
        return;
    ObjectRules::checkedObjectName(name);
    // No pointer is kept: the window deletes itself when it is closed. Its data is opened only
    // after it has been shown.
    auto *form = new TGeneralTableForm(id, name, schema, parent);
    showInMainWindow(form);
}
