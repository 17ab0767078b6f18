// The class editor and the custom-field picker.
#include "admin/docclasses.h"

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/listhelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/bistrings.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Edits document classes in one grid and the custom fields assigned to the current class in
// another. Moving to another class runs openFields, which loads that class's rows; m_opening holds
// this back while the classes themselves are being opened. DBCustom only supplies the field names.
// The editor keeps track of which of the two data sets it is serving, and deleteCurrent relies on
// that to decide between a class and a field. A class is deleted through docAdmin, a field
// assignment through its data set.
const QString ScreenKey = QStringLiteral("Setup_Classes");
const QString ClassesProvider = QStringLiteral("Doc_Classes");
const QString FieldsProvider = QStringLiteral("Class_Fields");
const QString CustomProvider = QStringLiteral("Custom_Fields");

} // namespace

TSetupClasses::TSetupClasses(QWidget *parent)
    : TSetupEditor(QStringLiteral("SetupClasses"), QStringLiteral("اعداد تصنيف"), QStringLiteral("Setup Classes"),
                   parent)
{
    TxBiStrings &m = Msgs->BiStrings();
    m.Add(2, QStringLiteral("سيتم حذف هذا السجل"), QStringLiteral("This record will be deleted"));
    m.Add(3, QStringLiteral("مطلوب اسم الفئة"), QStringLiteral("Class name required"));
    m.Add(4, QStringLiteral("لا يمكن الغاء هذا البيان لانه مستخدم بالفعل "),
          QStringLiteral("This record can't be deleted because it's aleady used"));
    m.Add(5, QStringLiteral("هذا الحقل موجود بالفعل."), QStringLiteral("This Class Field alredy exist."));

    DBClasses = new DataSet(this);
    DBFields = new DataSet(this);
    DBCustom = new DataSet(this);
    DBCustom->setReadOnly(true);
    // The row stores only Field_id; the name is looked up in DBCustom, which therefore has to be
    // open first.
    DBFields->addLookupField(QStringLiteral("FieldName"), FieldType::String, 32, DBCustom, QStringLiteral("Field_id"),
                             QStringLiteral("Field_id"), QStringLiteral("Field_name"));
    DSClasses = new DataSource(DBClasses, this);
    DSFields = new DataSource(DBFields, this);

    auto *split = new QSplitter(this);
    GridClasses = new Tx60DBGrid(split);
    GridClasses->setObjectName(QStringLiteral("GridClasses"));
    addGridColumn(GridClasses, QStringLiteral("Class_id"), QStringLiteral("#"), QStringLiteral("#"), 50, true);
    addGridColumn(GridClasses, QStringLiteral("Class_name"), QStringLiteral("الاســــم"), QStringLiteral("Class name"),
                  220);
    GridClasses->setDataSource(DSClasses);
    GridFields = new Tx60DBGrid(split);
    GridFields->setObjectName(QStringLiteral("GridFields"));
    addGridColumn(GridFields, QStringLiteral("Field_id"), QStringLiteral("#"), QStringLiteral("#"), 50, true);
    addGridColumn(GridFields, QStringLiteral("FieldName"), QStringLiteral("اسم الحقل"), QStringLiteral("Field name"),
                  200, true)
        ->setButtonStyle(cbsEllipsis);
    addGridColumn(GridFields, QStringLiteral("Allow_Inhirit"), QStringLiteral("يمكن توريثه"),
                  QStringLiteral("Allow Inherit"), 90, true);
    GridFields->setDataSource(DSFields);
    split->addWidget(GridClasses);
    split->addWidget(GridFields);
    m_layout->addWidget(split, 1);
    addServed(DBClasses, GridClasses);
    addServed(DBFields, GridFields);

    // Starting a change in a grid makes its data set the served one, which is what deleteCurrent
    // later goes by. The field rows do the same in their own handlers.
    DBClasses->beforeInsert = DBClasses->beforeEdit = [this](DataSet &d) { serve(&d); };
    DBClasses->onNewRecord = [](DataSet &d) {
        d.fieldByName(u"Class_id")->setValue(Get_Next_ID_S(QStringLiteral("Classes"), QStringLiteral("Class_ID")));
    };
    DBClasses->beforePost = [this](DataSet &d) {
        if (d.fieldByName(u"Class_name")->asString().trimmed().isEmpty())
            RaiseError(Msgs->GetBiMsg(3));
    };
    // There is no afterDelete handler here, unlike for the field rows, because deleteClass has
    // docAdmin remove the class and then opens the page again.
    DBClasses->afterPost = [](DataSet &d) { AfterPost_(d, ClassesProvider); };
    DBClasses->afterScroll = [this](DataSet &) {
        // While openData opens the classes, scrolling must not load the fields; openData does that
        // once itself when it is done.
        if (!m_opening)
            HandleErrors([this] { openFields(); });
    };

    DBFields->beforeInsert = [this](DataSet &d) {
        // A field row needs a class to belong to, so without one the insert is given up before the
        // row exists.
        if (currentClass() == 0)
            throw EAbort();
        serve(&d);
    };
    DBFields->beforeEdit = [this](DataSet &d) { serve(&d); };
    // Field_id is left unset, and beforePost refuses the row until a field has been chosen.
    DBFields->onNewRecord = [this](DataSet &d) {
        d.fieldByName(u"Class_id")->setValue(currentClass());
        d.fieldByName(u"Allow_Inhirit")->setAsBoolean(false);
    };
    DBFields->beforePost = [this](DataSet &d) {
        Field *f = d.fieldByName(u"Field_id");
        if (f->isNull() || f->asInteger() == 0)
            RaiseError(BiMsg(QStringLiteral("من فضلك اختر الحقل"), QStringLiteral("Please choose the field")));
        const int cls = d.fieldByName(u"Class_id")->asInteger();
        // Counts what is already stored for this pair of class and field; the row being posted is
        // among it only if it was stored with the same field before.
        const int count = docAdmin->NameExistCount(
            QStringLiteral("[ClassFields]"),
            QStringLiteral("([Class_id]=%1 )and( [Field_id]=%2)").arg(cls).arg(f->asInteger()));
        const bool changed = d.state() == DataSetState::Insert || f->oldValue() != f->value();
        // A new row, or one switched to another field, must find no match: changing field 4 to 7
        // is refused if the class already has 7. A row that keeps its field finds itself, so when
        // only the inherit flag of field 4 changes, a count of 1 is fine and 2 is refused.
        if (changed ? count > 0 : count > 1)
            RaiseError(Msgs->GetBiMsg(5));
    };
    DBFields->afterPost = DBFields->afterDelete = [](DataSet &d) { AfterPost_(d, FieldsProvider); };

    GridFields->setOnEditButtonClick([this](QObject *) { HandleErrors([this] { chooseField(); }); });
    GridFields->setOnKeyDown([this](QObject *, int &key, Qt::KeyboardModifiers mods) {
        if (key != Qt::Key_Space || mods != Qt::NoModifier)
            return;
        // By the column's design place: users may have dragged the columns elsewhere.
        const TxColumn *current = GridFields->selectedColumn();
        const int col = current ? current->designIndex() : -1;
        // The numbers follow the order of the addGridColumn calls: 0 and 1 are the field's number
        // and name, 2 is the inherit flag.
        if (col == 2) {
            key = 0;
            HandleErrors([this] { toggleInherit(); });
        } else if (col == 0 || col == 1) {
            key = 0;
            HandleErrors([this] { chooseField(); });
        }
    });
    resize(720, 420);
}

// Zero means that no class is current, and callers treat it as "nothing to do".
int TSetupClasses::currentClass() const
{
    return DBClasses->active() && !DBClasses->isEmpty() ? intOf(*DBClasses, u"Class_id") : 0;
}

// Opens the custom fields before the rest because the field rows look up their names there. The
// flag is reset on the error path as well, or later scrolling would no longer load the fields.
void TSetupClasses::openData()
{
    m_opening = true;
    try {
        openNamedProvider(*DBCustom, CustomProvider);
        openNamedProvider(*DBClasses, ClassesProvider);
    } catch (...) {
        m_opening = false;
        throw;
    }
    m_opening = false;
    openFields();
    SetGridBooleanColumProb(this, QStringLiteral("Allow_Inhirit"));
}

// The parameter has to be set before the provider is opened, since it selects the class whose rows
// come back. Without a current class it is "0".
void TSetupClasses::openFields()
{
    DBFields->close();
    const int cls = currentClass();
    docAdmin->SetProviderParams(FieldsProvider, QString::number(cls));
    openNamedProvider(*DBFields, FieldsProvider);
    updateButtons();
}

// Puts the picked field into the current row, and adds a row only if the class has none or an
// insert is already under way. With the cursor on field 4, picking 7 therefore replaces 4.
void TSetupClasses::chooseField()
{
    if (currentClass() == 0)
        return;
    int id = 0;
    if (!SelectCustomField(id))
        return;
    // Comes after the picker, so a cancelled choice changes neither the served data set nor a row.
    serve(DBFields);
    if (DBFields->isEmpty() || DBFields->state() == DataSetState::Insert) {
        if (DBFields->state() != DataSetState::Insert)
            DBFields->append();
    } else if (DBFields->state() != DataSetState::Edit) {
        DBFields->edit();
    }
    DBFields->fieldByName(u"Field_id")->setValue(id);
    // Posting runs the duplicate check in beforePost, so picking a field the class already has
    // ends here with message 5.
    DBFields->post();
    openFields();
}

// The row is left in edit state, so the flag is not stored until the row is posted.
void TSetupClasses::toggleInherit()
{
    if (!DBFields->active() || DBFields->isEmpty())
        return;
    serve(DBFields);
    if (DBFields->state() == DataSetState::Browse)
        DBFields->edit();
    Field *f = DBFields->fieldByName(u"Allow_Inhirit");
    f->setAsBoolean(!f->asBoolean());
}

void TSetupClasses::deleteCurrent()
{
    if (served() == DBFields)
        deleteClassField();
    else
        deleteClass();
}

// The name is read for the question while the row is still there. docAdmin is asked twice, first
// whether the class can go and then to delete it, and a refusal at either point gives message 4.
void TSetupClasses::deleteClass()
{
    const int cls = currentClass();
    if (cls == 0)
        return;
    if (!docAdmin->CanDeleteClass(cls))
        RaiseError(Msgs->GetBiMsg(4));
    const QString name = DBClasses->fieldByName(u"Class_name")->asString();
    if (!Sure(Msgs->GetBiMsg(2) + u'\n' + name + u'\n', false))
        return;
    // Pending edits of classes are applied first, because the page is opened again after the
    // deletion.
    if (DBClasses->changeCount() > 0)
        DBClasses->applyUpdates(0);
    if (!docAdmin->DeleteClass(cls, secUser.User_id))
        RaiseError(Msgs->GetBiMsg(4));
    Open();
}

// The row goes through the data set, whose afterDelete handler passes the deletion on, so the page
// needn't be opened again.
void TSetupClasses::deleteClassField()
{
    if (!DBFields->active() || DBFields->isEmpty())
        return;
    if (!docAdmin->CanDeleteClassField(currentClass(), intOf(*DBFields, u"Field_id")))
        RaiseError(Msgs->GetBiMsg(4));
    DBFields->deleteRecord();
}

void ShowSetupClasses_(QWidget *host)
{
    showSetupEditor(host, ScreenKey, [host] { return new TSetupClasses(host); });
}

// ---------------------------------------------------------------- picker

TCustomFieldSearch::TCustomFieldSearch(QWidget *parent)
    : TSetupPicker(QStringLiteral("CustomFieldSearch"), QStringLiteral("اختيار خاصية"), QStringLiteral("Select Property Field"), QStringLiteral("Field_id"),
                   QStringLiteral("Field_name"), parent)
{
}

void TCustomFieldSearch::FxBeforeOpen()
{
    SetformTheme(this);
    openNamedProvider(*DB, QStringLiteral("Custom_Fields"));
}

// FieldId is written only when a row was picked; after a cancel it keeps the caller's value.
bool SelectCustomField(int &FieldId)
{
    TCustomFieldSearch f;
    if (!pickSetupRow(f, [&f] { f.FxBeforeOpen(); }, QStringLiteral("Select custom field: cancelled (no display)")))
        return false;
    FieldId = intOf(*f.DB, u"Field_id");
    return true;
}
