// The custom-field editor and the value-list picker.
#include "admin/customfields.h"

#include "client/classfields.h"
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
#include <QVBoxLayout>

namespace {

// Edits the definitions of custom fields in a grid and lets the user bind a field to a value list
// through a modal picker. DBTypes, built in memory, and the read-only DBLists supply the names
// shown beside the numbers stored in DBFields, so the lists have to be opened before the fields.
// Grid keys and the ellipsis button lead to methods that change the current row, and posting that
// row passes through beforePost, which holds the rules. Deletion goes through docAdmin instead of
// the data set, and the page is then opened again.
const QString ScreenKey = QStringLiteral("Setup_Properities_form");
const QString FieldsProvider = QStringLiteral("Custom_Fields");
const QString ListsProvider = QStringLiteral("Value_Lists");

// The values follow the order of the addGridColumn calls in the constructor, so ColList is 3 and
// ColDuplicate 4. A column added in the middle of the grid needs its entry here too, or the key
// handler acts on the wrong column.
enum Column { ColId, ColName, ColType, ColList, ColDuplicate };

} // namespace

TSetupProperitiesForm::TSetupProperitiesForm(QWidget *parent)
    : TSetupEditor(QStringLiteral("SetupProperitiesForm"), QStringLiteral("حقول مختارة"),
                   QStringLiteral("Custom Fields"), parent)
{
    TxBiStrings &m = Msgs->BiStrings();
    m.Add(1, QStringLiteral("سيتم الغاء هذه الخاصية :"), QStringLiteral("Attempt to delete the following properity:"));
    m.Add(2, QStringLiteral("نص"), QStringLiteral("Text"));
    m.Add(3, QStringLiteral("رقم"), QStringLiteral("Number"));
    m.Add(4, QStringLiteral("تاريخ"), QStringLiteral("Date"));
    m.Add(5, QStringLiteral("وقت"), QStringLiteral("Time"));
    m.Add(6, QStringLiteral("مربع اختيار"), QStringLiteral("Check box"));
    m.Add(7, QStringLiteral("قائمة اختيار"), QStringLiteral("Value list"));
    m.Add(8, QStringLiteral("من فضلك اختر نوع البيانات فى الحقل"), QStringLiteral("Please select data type"));
    m.Add(9, QStringLiteral("من فضلك اختر اسم القائمة"), QStringLiteral("Please select list name"));
    m.Add(10, QStringLiteral("مطلوب اسم الخاصية"), QStringLiteral("Properity name required"));
    m.Add(11, QStringLiteral("لا يمكن حذف هذا البيان لانه مستخدم بالفعل"),
          QStringLiteral("This record can't be deleted because it is already used "));
    m.Add(12, QStringLiteral("رقم تلقائي "), QStringLiteral("Autoinc"));
    m.Add(13, QStringLiteral("لا يمكن تغيير نوع هذه الخاصية لوجود قيم مخزنة لها."),
          QStringLiteral("The type of this properity can't be changed because values are stored in it."));

    // The seven types, named in both languages.
    DBTypes = new DataSet(this);
    DBTypes->addFieldDef(QStringLiteral("Data_type"), FieldType::Integer);
    DBTypes->addFieldDef(QStringLiteral("Name_a"), FieldType::String, 40);
    DBTypes->addFieldDef(QStringLiteral("Name_e"), FieldType::String, 40);
    DBTypes->createDataSet();
    // The position is the stored Data_type and the entry is the message that names it: type 0
    // takes message 2 (Text), type 5 message 7 (Value list), and the last one message 12
    // (Autoinc). The loop runs up to cftAutoinc, so a new type needs an entry in this array as
    // well.
    const int names[] = {2, 3, 4, 5, 6, 7, 12};
    for (int type = 0; type <= cftAutoinc; ++type) {
        const TxBilingualItem item = m.GetBilingualItem(m.IndexOf(names[type]));
        DBTypes->appendRecord({type, item.StrArabic, item.StrEnglish});
    }

    DBLists = new DataSet(this);
    DBLists->setReadOnly(true);
    DBFields = new DataSet(this);
    DBFields->addLookupField(QStringLiteral("DataType_a"), FieldType::String, 40, DBTypes, QStringLiteral("Data_type"),
                             QStringLiteral("Data_type"), QStringLiteral("Name_a"));
    DBFields->addLookupField(QStringLiteral("DataType_e"), FieldType::String, 40, DBTypes, QStringLiteral("Data_type"),
                             QStringLiteral("Data_type"), QStringLiteral("Name_e"));
    // Only List_id is stored in the field row; the name is looked up in DBLists and is only as
    // fresh as that data set.
    DBFields->addLookupField(QStringLiteral("ListName"), FieldType::String, 64, DBLists, QStringLiteral("List_id"),
                             QStringLiteral("List_id"), QStringLiteral("List_name"));
    DSFields = new DataSource(DBFields, this);

    Grid = new Tx60DBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    addGridColumn(Grid, QStringLiteral("Field_id"), QStringLiteral("#"), QStringLiteral("#"), 50, true);
    addGridColumn(Grid, QStringLiteral("Field_name"), QStringLiteral("الاسم "), QStringLiteral("Name"), 200);
    Tx60Column *type = addGridColumn(Grid, QStringLiteral("DataType_e"), QStringLiteral("النوع"),
                                     QStringLiteral("Type"), 110);
    type->BiDiField()->setFieldName_a(QStringLiteral("DataType_a"));
    addGridColumn(Grid, QStringLiteral("ListName"), QStringLiteral("القائمة"), QStringLiteral("List"), 160, true)
        ->setButtonStyle(cbsEllipsis);
    addGridColumn(Grid, QStringLiteral("Duplicate"), QStringLiteral("تكرار"), QStringLiteral("Duplicate"), 70, true);
    Grid->setDataSource(DSFields);
    m_layout->addWidget(Grid, 1);
    addServed(DBFields, Grid);

    DBFields->onNewRecord = [](DataSet &d) {
        // The number is taken when the row is created, not when it is posted. List_id 0 stands for
        // "no list". Data_type stays unset on purpose of the check in beforePost, which asks for a
        // type with message 8.
        d.fieldByName(u"Field_id")->setValue(Get_Next_ID_S(QStringLiteral("CustomFields"), QStringLiteral("Field_id")));
        d.fieldByName(u"List_id")->setValue(0);
        d.fieldByName(u"Duplicate")->setValue(0);
    };
    DBFields->beforePost = [this](DataSet &d) { beforePost(d); };
    DBFields->afterPost = DBFields->afterDelete = [](DataSet &d) { AfterPost_(d, FieldsProvider); };

    Grid->setOnEditButtonClick([this](QObject *) { HandleErrors([this] { chooseList(); }); });
    Grid->setOnKeyDown([this](QObject *, int &key, Qt::KeyboardModifiers mods) {
        // Keys with a modifier are left to the grid. In the branches below the key is cleared
        // before the action runs, so it counts as handled even when the action fails and
        // HandleErrors takes the error.
        if (mods != Qt::NoModifier)
            return;
        // By the column's design place: users may have dragged the columns elsewhere.
        const TxColumn *current = Grid->selectedColumn();
        // Without a selected column the result is -1, which matches no branch.
        const int col = current ? current->designIndex() : -1;
        if (col == ColList && key == Qt::Key_Space) {
            key = 0;
            HandleErrors([this] { chooseList(); });
        } else if (col == ColList && key == Qt::Key_Backspace) {
            key = 0;
            HandleErrors([this] { clearList(); });
        } else if (col == ColDuplicate && key == Qt::Key_Space) {
            key = 0;
            HandleErrors([this] { toggleDuplicate(); });
        }
    });
    resize(680, 420);
}

// The lists come first because the ListName lookup of the field rows reads from them.
void TSetupProperitiesForm::openData()
{
    openNamedProvider(*DBLists, ListsProvider);
    openNamedProvider(*DBFields, FieldsProvider);
    SetGridBooleanColumProb(this, QStringLiteral("Duplicate"));
}

// Checks and completes a row before it is posted. The order matters: the name may be filled from
// the list first, then name and type are required, then the list is matched to the type, and the
// costlier count of stored values comes last.
void TSetupProperitiesForm::beforePost(DataSet &d)
{
    Field *name = d.fieldByName(u"Field_name");
    Field *type = d.fieldByName(u"Data_type");
    Field *list = d.fieldByName(u"List_id");
    const int listId = list->isNull() ? 0 : list->asInteger();
    // A blank name is taken from the bound list, cut to 32 characters: List_id 7 with a list
    // called "Colours" names the field "Colours". If the name is still blank after this, message
    // 10 stops the post.
    if (name->asString().trimmed().isEmpty() && listId > 0)
        name->setValue(
            DBLists->lookup(QStringLiteral("List_id"), listId, QStringLiteral("List_name")).toString().left(32));
    if (name->asString().trimmed().isEmpty())
        RaiseError(Msgs->GetBiMsg(10));
    if (type->isNull())
        RaiseError(Msgs->GetBiMsg(8));
    // Only the value-list type keeps a list. Changing such a field to Number resets List_id to 0,
    // while choosing the value-list type without a list is refused with message 9.
    if (type->asInteger() != cftValueList)
        list->setValue(0);
    else if (listId == 0)
        RaiseError(Msgs->GetBiMsg(9));
    // Stored values were written for the old type; another type would misread them.
    if (d.state() == DataSetState::Edit && type->oldValue().toInt() != type->asInteger()
        && DCount_S(QStringLiteral("VelmoraInfo"), QStringLiteral("Field_id=%1").arg(intOf(d, u"Field_id"))) > 0)
        RaiseError(Msgs->GetBiMsg(13));
}

// Works only on a row whose type is already value list. The choice is posted at once, so
// beforePost also judges whatever else was changed in the row.
void TSetupProperitiesForm::chooseList()
{
    if (!DBFields->active() || DBFields->isEmpty() || intOf(*DBFields, u"Data_type") != cftValueList)
        return;
    int id = 0;
    QString name;
    if (!SelectPoperity(id, name))
        return;
    // A row already being edited or inserted keeps its state and its pending values.
    if (DBFields->state() == DataSetState::Browse)
        DBFields->edit();
    DBFields->fieldByName(u"List_id")->setValue(id);
    DBFields->post();
    // The lists are read again before the refresh, so that ListName is resolved against their
    // current content.
    openNamedProvider(*DBLists, ListsProvider);
    DBFields->refresh();
}

// The type has to change together with the list, since beforePost refuses a value-list field whose
// List_id is 0. If values are already stored for a value-list field, the change of type is itself
// refused with message 13.
void TSetupProperitiesForm::clearList()
{
    if (!DBFields->active() || DBFields->isEmpty())
        return;
    if (DBFields->state() == DataSetState::Browse)
        DBFields->edit();
    DBFields->fieldByName(u"List_id")->setValue(0);
    DBFields->fieldByName(u"Data_type")->setValue(cftText);
    DBFields->post();
    DBFields->refresh();
}

// The row stays in edit state afterwards. The flag becomes 0 when it was 1, and 1 otherwise.
void TSetupProperitiesForm::toggleDuplicate()
{
    if (!DBFields->active() || DBFields->isEmpty())
        return;
    if (DBFields->state() == DataSetState::Browse)
        DBFields->edit();
    Field *f = DBFields->fieldByName(u"Duplicate");
    f->setValue(f->asInteger() == 1 ? 0 : 1);
}

// Asks docAdmin before asking the user, so nobody confirms a deletion that is bound to be refused.
// DeleteCustomField can still return false after the confirmation, and the same message covers
// that case.
void TSetupProperitiesForm::deleteCurrent()
{
    if (!DBFields->active() || DBFields->isEmpty())
        return;
    const int id = intOf(*DBFields, u"Field_id");
    if (!docAdmin->CanDeleteCustomField(id))
        RaiseError(Msgs->GetBiMsg(11));
    if (!Sure(Msgs->GetBiMsg(1) + u'\n' + DBFields->fieldByName(u"Field_name")->asString() + u'\n', false))
        return;
    // Changes still held in the data set are applied before the field is deleted and the page
    // opened again, which would otherwise start from data without them.
    if (DBFields->changeCount() > 0)
        DBFields->applyUpdates(0);
    if (!docAdmin->DeleteCustomField(id, secUser.User_id))
        RaiseError(Msgs->GetBiMsg(11));
    Open();
}

void ShowSetupProperities_(QWidget *host)
{
    showSetupEditor(host, ScreenKey, [host] { return new TSetupProperitiesForm(host); });
}

// ---------------------------------------------------------------- picker

TProperitySearch::TProperitySearch(QWidget *parent)
    : TSetupPicker(QStringLiteral("ProperitySearch"), QStringLiteral("البحث عن قائمة مخصصة "), QStringLiteral("Search Setup value list"), QStringLiteral("List_id"),
                   QStringLiteral("List_name"), parent)
{
}

void TProperitySearch::FxBeforeOpen()
{
    SetformTheme(this);
    openNamedProvider(*DB, ListsProvider);
}

// On false both output arguments keep the caller's values. The picker lives on this stack frame,
// so its current row can still be read once the dialog has closed.
bool SelectPoperity(int &ListID, QString &ListName)
{
    TProperitySearch f;
    if (!pickSetupRow(f, [&f] { f.FxBeforeOpen(); }, QStringLiteral("Select value list: cancelled (no display)")))
        return false;
    ListID = intOf(*f.DB, u"List_id");
    ListName = f.DB->fieldByName(u"List_name")->asString();
    return true;
}
