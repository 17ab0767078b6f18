// The object-table chooser.
#include "client/tablesearch.h"

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/modal.h"

#include <QFile>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// FxBeforeOpen opens the provider under this name and the destructor closes it under the same one,
// so both must keep using this constant.
const QString Provider = QStringLiteral("GeneralSearch");
}

// Builds the widgets and binds the grid to a dataset that is still closed. No rows are fetched
// until FxBeforeOpen runs, so it has to be called before the dialog is shown.
TTableSearch::TTableSearch(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TableSearch"));
    auto *layout = dialogFrame(this, QStringLiteral("اختيار جدول"), QStringLiteral("Select table"), FrameMargins::Narrow);
    DB = new DataSet(this);
    DS = new DataSource(DB, this);
    GValueList = new Tx60DBGrid(this);
    GValueList->setObjectName(QStringLiteral("GValueList"));
    GValueList->setReadonly(true);
    Tx60Column *c = GValueList->addColumn();
    c->setFieldName(QStringLiteral("Table_id"));
    c->Title()->setCaption_a(QStringLiteral("#"));
    c->Title()->setCaption_e(QStringLiteral("#"));
    c->BiDiField()->setFieldName_a(QStringLiteral("Table_id"));
    c->BiDiField()->setFieldName_e(QStringLiteral("Table_id"));
    c->setWidth(50);
    c = GValueList->addColumn();
    c->setFieldName(QStringLiteral("Table_Name"));
    c->Title()->setCaption_a(QStringLiteral("الاسم "));
    c->Title()->setCaption_e(QStringLiteral("Name"));
    c->BiDiField()->setFieldName_a(QStringLiteral("Table_Name"));
    c->BiDiField()->setFieldName_e(QStringLiteral("Table_Name"));
    c->setWidth(250);
    GValueList->setSortingEnabled(true);
    // A title click reorders the dataset itself by that column's field. A click while the dataset
    // is closed is ignored.
    GValueList->setOnTitleClick([this](TxColumn *col) {
        HandleErrors([&] {
            if (DB->active())
                DB->setIndexFieldNames(col->FieldName());
        });
    });
    GValueList->setDataSource(DS);
    layout->addWidget(GValueList, 1);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    // Ok and a double-click on a row share okClick, and both go through HandleErrors because an
    // exception must not escape into Qt's signal delivery.
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    connect(GValueList, &QAbstractItemView::doubleClicked, this, [this] { HandleErrors([this] { okClick(); }); });
    resize(360, 320);
    // Set after resize, this pins the height alone: the user can still widen the dialog from 360,
    // but it stays 320 high.
    setFixedHeight(320);
}

// The body runs before QObject deletes the children, so DB still exists when its provider is
// closed.
TTableSearch::~TTableSearch()
{
    closeDataSetProvider(*DB, Provider);
}

void TTableSearch::FxBeforeOpen()
{
    // All columns are fetched although the grid shows two: okClick also needs Class_ID, and
    // SelectTable reads CustomSQL, Lists, ParentField and TableSchema from the same row.
    SetTable(*DB, Provider, QStringLiteral("Select * from [Table_List]"), QString(), true);
}

void TTableSearch::okClick()
{
    // Without a current row there are no fields to read, so Ok ends as a cancel and SelectTable
    // returns false.
    if (!DB->active() || DB->isEmpty()) {
        reject();
        return;
    }
    Table_id = DB->fieldByName(u"Table_id")->asInteger();
    Table_Name = DB->fieldByName(u"Table_Name")->value().toString();
    Class_ID = DB->fieldByName(u"Class_ID")->asInteger();
    accept();
}

bool SelectTable(int &Id_, int &PClass_ID_, QString &Name_, QString &SQL, QString &SchemName, QString &ListFields,
                 QString &ParentField)
{
    TTableSearch f;
    f.FxBeforeOpen();
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Select table: cancelled (no display)")) != QDialog::Accepted)
        return false;
    // The dialog has closed, but f still owns the open dataset, so the remaining columns can be
    // read from the current row until f is destroyed on return.
    DataSet &db = *f.DB;
    Id_ = f.Table_id;
    Name_ = f.Table_Name;
    SQL = db.fieldByName(u"CustomSQL")->value().toString();
    ListFields = db.fieldByName(u"Lists")->value().toString();
    ParentField = db.fieldByName(u"ParentField")->value().toString();
    Field *schema = db.fieldByName(u"TableSchema");
    if (!schema->isNull()) {
        const QString file = GetTempFileName(QStringLiteral(".Xml"), true);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(schema->value().toByteArray()) < 0)
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(file, out.errorString()));
        // The path is handed out after the open and write checks. Nothing here deletes the file,
        // so it outlives the dialog and is left to the caller.
        SchemName = file;
    }
    PClass_ID_ = f.Class_ID;
    return true;
}
