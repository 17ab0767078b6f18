// The archive's pickers.
#include "archive/pickers.h"

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "client/tablesearch.h"
#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/lookupcombo.h"
#include "ui/modal.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Opens ds on a fixed named provider of TdocAdmin; errors are shown, the list stays empty.
void openNamedProvider(DataSet &ds, const QString &provider)
{
    try {
        // Thrown inside the try so that a missing connection is reported the same way as a failed
        // open.
        if (!DM)
            throw AppError(QStringLiteral("No connection component."));
        // Closed first, so the server and provider are never changed under an open dataset.
        ds.close();
        ds.setRemoteServer(&DM->TdocAdmin);
        ds.setProviderName(provider);
        ds.open();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Error: ") + errorMessage(e));
    }
}

Tx60Column *addColumn(Tx60DBGrid *grid, const QString &field, const QString &a, const QString &e, int width)
{
    return addFieldColumn(grid, field, a, e, width);
}

int runPicker(QDialog *d, const char *what)
{
    return execModal(d, QDialog::Rejected, QStringLiteral("%1: cancelled (no display)").arg(QLatin1String(what)));
}

} // namespace

// ---------------------------------------------------------------- common window

TPickerDialog::TPickerDialog(const QString &name, const QString &captionA, const QString &captionE, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(name);
    m_layout = dialogFrame(this, captionA, captionE, FrameMargins::Narrow);
    // Both are children of the dialog, so they outlive the modal run and can still be read after
    // it, until the dialog itself goes.
    DB = new DataSet(this);
    DS = new DataSource(DB, this);
}

TPickerDialog::~TPickerDialog()
{
    // The dataset still exists here, because Qt deletes child objects only in the base destructors
    // that run after this one.
    closeDataSetProvider(*DB, m_provider);
}

void TPickerDialog::finishLayout()
{
    // The derived constructors call this after adding their own content, so the buttons come last
    // in the layout.
    addOkCancel(this, m_layout, &btnOk, &btnCancel);
    // An error raised in okClick ends in HandleErrors before accept() is reached, so the dialog
    // stays open for another try.
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
}

// ---------------------------------------------------------------- classes

TClassSearch::TClassSearch(QWidget *parent)
    : TPickerDialog(QStringLiteral("ClassSearch"), QStringLiteral("بحث فى قائمة التصنيفات"),
                    QStringLiteral("Search Class list"), parent)
{
    Grid = new Tx60DBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setReadonly(true);
    addColumn(Grid, QStringLiteral("Class_id"), QStringLiteral("#"), QStringLiteral("#"), 50);
    addColumn(Grid, QStringLiteral("Class_name"), QStringLiteral("الاسم "), QStringLiteral("Name"), 250);
    Grid->setDataSource(DS);
    m_layout->addWidget(Grid, 1);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { HandleErrors([this] { okClick(); }); });
    finishLayout();
    resize(360, 380);
}

void TClassSearch::FxBeforeOpen()
{
    // Recorded before the open, so the destructor knows the provider's name even when opening
    // fails.
    m_provider = QStringLiteral("Doc_Classes");
    openNamedProvider(*DB, m_provider);
}

void TClassSearch::okClick()
{
    // Reset first, so OK on an empty or unopened list hands back 0 and an empty name. The dialog
    // is accepted all the same, and SelectClass returns true; callers have to check the id.
    Class_Id = 0;
    Class_Name.clear();
    if (DB->active() && !DB->isEmpty()) {
        // The choice is the dataset's current record; the grid itself is not asked.
        Class_Id = DB->fieldByName(u"Class_id")->asInteger();
        Class_Name = DB->fieldByName(u"Class_name")->asString();
    }
    accept();
}

bool SelectClass(int &Class_Id, QString &Class_Name)
{
    TClassSearch f;
    f.FxBeforeOpen();
    // On cancel the caller's variables keep what they held.
    if (runPicker(&f, "Search class") != QDialog::Accepted)
        return false;
    Class_Id = f.Class_Id;
    Class_Name = f.Class_Name;
    return true;
}

// ---------------------------------------------------------------- folders

TFolderSearch::TFolderSearch(bool moveTarget, QWidget *parent)
    : TPickerDialog(moveTarget ? QStringLiteral("SelectFolderForm") : QStringLiteral("FolderSearch"),
                    moveTarget ? QStringLiteral("اختيار مجلد") : QStringLiteral("بحث عن مجلد"),
                    moveTarget ? QStringLiteral("Select folder") : QStringLiteral("Search folder"), parent)
{
    // moveTarget changes only the object name and the titles; the tree, its provider and the OK
    // handling are the same for both uses.
    Tree = new Tx11dbTreeView(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->set_Node_id(QStringLiteral("Folder_id"));
    Tree->set_Parent_id(QStringLiteral("Parent_id"));
    Tree->set_NodeText_a(QStringLiteral("Caption"));
    Tree->set_NodeText_e(QStringLiteral("Caption"));
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setNodeIcons(QIcon::fromTheme(QStringLiteral("folder")), QIcon::fromTheme(QStringLiteral("folder-open")));
    Tree->set_DataSource(DS);
    m_layout->addWidget(Tree, 1);
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] { HandleErrors([this] { okClick(); }); });
    finishLayout();
    resize(360, 420);
}

void TFolderSearch::FxBeforeOpen()
{
    m_provider = QStringLiteral("Folders");
    openNamedProvider(*DB, m_provider);
    // Only after the open, when there are rows to expand. After a failed open the tree may be
    // empty, which the count check below allows for.
    Tree->expandAll();
    if (Tree->topLevelItemCount() > 0)
        Tree->setCurrentItem(Tree->topLevelItem(0));
}

void TFolderSearch::okClick()
{
    Folder_id = 0;
    Caption.clear();
    if (DB->active() && !DB->isEmpty()) {
        // Read from the dataset's current record and not from the tree's item, so the two have to
        // stay in step through the data source.
        Folder_id = DB->fieldByName(u"Folder_id")->asInteger();
        Caption = DB->fieldByName(u"Caption")->asString();
    }
    accept();
}

bool SelectFolder(int &FolderID, QString &FolderName)
{
    // Cleared even if the user then cancels, while FolderID changes only on OK.
    FolderName.clear();
    TFolderSearch f(false);
    f.FxBeforeOpen();
    if (runPicker(&f, "Search folder") != QDialog::Accepted)
        return false;
    FolderID = f.Folder_id;
    FolderName = f.Caption;
    return true;
}

int SelectFolder()
{
    TFolderSearch f(true);
    f.FxBeforeOpen();
    // A cancel and an OK without any folder both give 0, so a caller cannot tell them apart.
    if (runPicker(&f, "Select folder") != QDialog::Accepted)
        return 0;
    return f.Folder_id;
}

// ---------------------------------------------------------------- any query

TGeneralSearch::TGeneralSearch(QWidget *parent)
    : TPickerDialog(QStringLiteral("GeneralSearch"), QStringLiteral("شاشة البحث"), QStringLiteral("General search"),
                    parent)
{
    Grid = new Tx60DBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setReadonly(true);
    Grid->setDataSource(DS);
    m_layout->addWidget(Grid, 1);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { HandleErrors([this] { okClick(); }); });
    finishLayout();
    resize(520, 420);
}

void TGeneralSearch::FxBeforeOpen(const QString &SQL, const TSearchColumnsTitle &titles)
{
    m_provider = QStringLiteral("General_SearchF");
    SetTable(*DB, m_provider, SQL, QString(), true);
    // Without an open result there are no columns to build; the dialog still shows, and
    // SelectGeneral handles the missing row.
    if (!DB->active() || DB->fieldCount() == 0)
        return;
    // One column per result column; a column beyond the titles keeps its field name.
    const int n = DB->fieldCount();
    m_layout->activate(); // the grid's width before the first showing
    // An equal share of the grid less 20 pixels: 500 wide with 3 columns gives 167 - 20 = 147.
    // With 10 columns it would be 50 - 20 = 30, which the minimum of 40 below raises.
    const int width = int(std::lround(double(Grid->width()) / n)) - 20;
    // Removes columns the grid already has, so that the result's columns do not appear twice.
    Grid->clearColumns();
    for (int i = 0; i < n; ++i) {
        const QString field = DB->field(i)->fieldName();
        // Titles go by position, and each language is checked by itself: with three columns, two
        // Arabic titles and three English ones, only the third Arabic title falls back to the
        // field name.
        addColumn(Grid, field, i < titles.Title_A.size() ? titles.Title_A.at(i) : field,
                  i < titles.Title_E.size() ? titles.Title_E.at(i) : field, qMax(40, width));
    }
    Grid->setDataSource(DS);
}

bool SelectGeneral(const QString &SQL, const QString &V_Id_Str, const QString &V_Name_Str, int &V_ID, QString &V_NAme,
                   const TSearchColumnsTitle &colums)
{
    TGeneralSearch f;
    f.FxBeforeOpen(SQL, colums);
    if (runPicker(&f, "General search") != QDialog::Accepted)
        return false;
    // OK without a row counts as a choice of nothing: the result is true with id 0 and the text
    // "0", the same values a null field gives below. Only a cancel returns false, and it leaves
    // both outputs as they were.
    if (!f.DB->active() || f.DB->isEmpty()) {
        V_ID = 0;
        V_NAme = QStringLiteral("0");
        return true;
    }
    // Both names must be columns of the caller's query. The dataset is still open here because the
    // dialog lives until this function returns.
    Field *id = f.DB->fieldByName(V_Id_Str);
    Field *name = f.DB->fieldByName(V_Name_Str);
    V_ID = id->isNull() ? 0 : id->asInteger();
    V_NAme = name->isNull() ? QStringLiteral("0") : name->asString();
    return true;
}

// ---------------------------------------------------------------- value-list sources

TGetObjectList::TGetObjectList(QWidget *parent)
    : TPickerDialog(QStringLiteral("GetObjectList"), QStringLiteral("قائمة من الكائن"), QStringLiteral("Object  Lists"),
                    parent)
{
    auto *form = new QFormLayout;
    auto *row = new QHBoxLayout;
    lblObjectName = new QLabel(this);
    lblObjectName->setObjectName(QStringLiteral("lblObjectName"));
    lblObjectName->setMinimumWidth(160);
    btnSelect = new QPushButton(QStringLiteral("..."), this);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    // Buttons in a dialog are auto-default otherwise, and Enter could then open the table picker.
    btnSelect->setAutoDefault(false);
    btnSelect->setFixedWidth(32);
    row->addWidget(lblObjectName, 1);
    row->addWidget(btnSelect);
    form->addRow(new QLabel(BiStr(QStringLiteral("اسم الكائن"), QStringLiteral("Object  Name")), this), row);
    lsKey = new Tx11FixedDropList(this);
    lsKey->setObjectName(QStringLiteral("lsKey"));
    lsText = new Tx11FixedDropList(this);
    lsText->setObjectName(QStringLiteral("lsText"));
    form->addRow(new QLabel(BiStr(QStringLiteral("مفتاح القائمة"), QStringLiteral("List Key")), this), lsKey);
    form->addRow(new QLabel(BiStr(QStringLiteral("نص القائمة"), QStringLiteral("List text")), this), lsText);
    m_layout->addLayout(form);
    m_layout->addStretch();
    connect(btnSelect, &QPushButton::clicked, this, [this] { HandleErrors([this] { selectObjectTable(); }); });
    finishLayout();
    SetformTheme(this);
    resize(380, 200);
}

void TGetObjectList::selectObjectTable()
{
    int id = 0, classId = 0;
    QString name, sql, schema, lists, parent;
    // A cancelled pick, or one without a positive id, leaves the former table and its field lists
    // in place.
    if (!SelectTable(id, classId, name, sql, schema, lists, parent) || id <= 0)
        return;
    Table_id = id;
    Table_Name = name;
    lblObjectName->setText(name);
    QStringList fields;
    try {
        // The names depend on the schema and class as well as the table, so all three come from
        // the same pick.
        fields = objectTableFieldNames(schema, name, classId);
    } catch (...) {
        // The error was shown; without a field list there is nothing to choose from.
        reject();
        // Goes on to the HandleErrors around the button's click. The dialog is already rejected,
        // so GetObjectList returns false and the table stored above is not used.
        throw;
    }
    for (Tx11FixedDropList *l : {lsKey, lsText}) {
        l->Clear();
        // The field names serve as Arabic text, English text and value alike, so the currentText()
        // read by GetObjectList is the field name in either language.
        l->SetFItemsA(fields);
        l->SetFItemsE(fields);
        l->SetValues(fields);
        // Nothing is preselected: okClick refuses an index below 0, so key and text must both be
        // chosen again after each change of table.
        l->setCurrentIndex(-1);
    }
}

void TGetObjectList::okClick()
{
    // There is no else, so this relies on RaiseError leaving by an exception; otherwise accept()
    // would run with incomplete data.
    if (lsKey->currentIndex() < 0 || lsText->currentIndex() < 0)
        RaiseError(BiStr(QStringLiteral("البيانات غير مكتملة"), QStringLiteral("Data not completed")));
    accept();
}

bool GetObjectList(int &tableID, QString &TableNAme, QString &ItemKey, QString &ItemText)
{
    // The texts are emptied before the dialog runs, so they are blank after a cancel, while
    // tableID keeps its old value.
    TableNAme.clear();
    ItemKey.clear();
    ItemText.clear();
    TGetObjectList f;
    if (runPicker(&f, "Object lists") != QDialog::Accepted)
        return false;
    tableID = f.Table_id;
    TableNAme = f.Table_Name;
    ItemKey = f.lsKey->currentText();
    ItemText = f.lsText->currentText();
    return true;
}
