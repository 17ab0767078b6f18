// The value-list editor.
#include "admin/valuelists.h"

#include "archive/pickers.h"
#include "client/dialoghelpers.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/bistrings.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/msgdialogs.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace {

const QString ScreenKey = QStringLiteral("Setup_Value_List");
// Each provider name both opens its dataset and goes to AfterPost_ when a record is posted, so the
// two uses must stay the same.
const QString ListsProvider = QStringLiteral("Value_Lists");
const QString RowsProvider = QStringLiteral("Value_ListD");

} // namespace

// Wires a master and a detail dataset: moving in DBLists reloads DBRows for the list now current.
// The handlers number new records, refuse blank names and values, and pass posted records to
// AfterPost_ with their provider name.
TSetupValueList::TSetupValueList(QWidget *parent)
    : TSetupEditor(QStringLiteral("SetupValueList"), QStringLiteral(" قائمة مخصصة "), QStringLiteral("Value Lists"),
                   parent)
{
    TxBiStrings &m = Msgs->BiStrings();
    m.Add(1, QStringLiteral("سيتم إلغاء البند التالي:"), QStringLiteral("Attempt to delete the following class:"));
    m.Add(2, QStringLiteral("مطلوب اسم القائمة"), QStringLiteral("List name required"));
    m.Add(3, QStringLiteral("اسم الحقل مطلوب"), QStringLiteral("Field name required"));
    m.Add(4, QStringLiteral("لا يمكن الغاء هذا السجل لانه مستخدم بالفعل "),
          QStringLiteral("This record can't be deleted because it's already used"));

    DBLists = new DataSet(this);
    DBRows = new DataSet(this);
    DSLists = new DataSource(DBLists, this);
    DSRows = new DataSource(DBRows, this);

    auto *split = new QSplitter(Qt::Vertical, this);
    GridLists = new Tx60DBGrid(split);
    GridLists->setObjectName(QStringLiteral("GridLists"));
    addGridColumn(GridLists, QStringLiteral("List_id"), QStringLiteral("#"), QStringLiteral("#"), 50, true);
    addGridColumn(GridLists, QStringLiteral("List_name"), QStringLiteral("اسم القائمة"), QStringLiteral("List name"),
                  180);
    addGridColumn(GridLists, QStringLiteral("Table_Name"), QStringLiteral("اسم الكائن"), QStringLiteral("Object Name"),
                  140, true)
        ->setButtonStyle(cbsEllipsis);
    addGridColumn(GridLists, QStringLiteral("Tb_Key"), QStringLiteral("مفتاح القائمة"), QStringLiteral("List Key"), 120,
                  true);
    addGridColumn(GridLists, QStringLiteral("Tb_FieldName"), QStringLiteral("نص القائمة"), QStringLiteral("List text"),
                  120, true);
    GridLists->setDataSource(DSLists);
    GridRows = new Tx60DBGrid(split);
    GridRows->setObjectName(QStringLiteral("GridRows"));
    addGridColumn(GridRows, QStringLiteral("Row_ID"), QStringLiteral("#"), QStringLiteral("#"), 50, true);
    addGridColumn(GridRows, QStringLiteral("Row_data"), QStringLiteral("القيمة"), QStringLiteral("Value"), 300);
    GridRows->setDataSource(DSRows);
    split->addWidget(GridLists);
    split->addWidget(GridRows);
    m_layout->addWidget(split, 1);
    addServed(DBLists, GridLists);
    addServed(DBRows, GridRows);

    // serve is called ahead of an insert or edit; deleteCurrent later asks served() whether a row
    // or a list is meant.
    DBLists->beforeInsert = DBLists->beforeEdit = [this](DataSet &d) { serve(&d); };
    DBLists->onNewRecord = [](DataSet &d) {
        d.fieldByName(u"List_id")->setValue(Get_Next_ID_S(QStringLiteral("ValueLists"), QStringLiteral("List_ID")));
    };
    // Trimming makes a name of spaces count as empty.
    DBLists->beforePost = [this](DataSet &d) {
        if (d.fieldByName(u"List_name")->asString().trimmed().isEmpty())
            RaiseError(Msgs->GetBiMsg(2));
    };
    // DBRows also handles afterDelete, but a list is deleted by a server call in deleteList, not
    // in the dataset.
    DBLists->afterPost = [](DataSet &d) { AfterPost_(d, ListsProvider); };
    // Skipped while openData opens the lists, since it loads the rows itself afterwards.
    DBLists->afterScroll = [this](DataSet &) {
        if (!m_opening)
            HandleErrors([this] { openRows(); });
    };

    // A row needs a list to belong to, so with no current list the insert is aborted before the
    // rows are served.
    DBRows->beforeInsert = [this](DataSet &d) {
        if (currentList() == 0)
            throw EAbort();
        serve(&d);
    };
    DBRows->beforeEdit = [this](DataSet &d) { serve(&d); };
    DBRows->onNewRecord = [this](DataSet &d) {
        const int list = currentList();
        d.fieldByName(u"List_id")->setValue(list);
        // Row numbers are asked for within the list: for list 7 the condition is List_ID=7.
        d.fieldByName(u"Row_ID")->setValue(Get_Next_ID_S(QStringLiteral("ValueListsD"), QStringLiteral("Row_Id"),
                                                         QStringLiteral("List_ID=%1").arg(list)));
    };
    DBRows->beforePost = [this](DataSet &d) {
        if (d.fieldByName(u"Row_data")->asString().trimmed().isEmpty())
            RaiseError(Msgs->GetBiMsg(3));
    };
    // Rows are deleted in the dataset itself, so a deletion takes the same path as a post.
    DBRows->afterPost = DBRows->afterDelete = [](DataSet &d) { AfterPost_(d, RowsProvider); };

    GridLists->setOnEditButtonClick([this](QObject *) { HandleErrors([this] { chooseObject(); }); });
    resize(720, 460);
}

// Returns 0 when the lists are closed or empty; callers take 0 as no list.
int TSetupValueList::currentList() const
{
    return DBLists->active() && !DBLists->isEmpty() ? intOf(*DBLists, u"List_id") : 0;
}

void TSetupValueList::openData()
{
    // Opening can move the cursor and fire afterScroll, which would load rows while the lists are
    // still opening. The flag is cleared on failure too, else later scrolling would no longer load
    // rows.
    m_opening = true;
    try {
        openNamedProvider(*DBLists, ListsProvider);
    } catch (...) {
        m_opening = false;
        throw;
    }
    m_opening = false;
    openRows();
}

void TSetupValueList::openRows()
{
    // A list being inserted is not posted yet, so its rows are not requested.
    if (DBLists->state() == DataSetState::Insert)
        return;
    DBRows->close();
    // The list id is the provider's parameter, so it is set before the rows are opened again; with
    // no list it is 0.
    docAdmin->SetProviderParams(RowsProvider, QString::number(currentList()));
    openNamedProvider(*DBRows, RowsProvider);
    updateButtons();
}

void TSetupValueList::chooseObject()
{
    if (!DBLists->active() || DBLists->isEmpty())
        return;
    // The choice starts from the table already bound. Results stay in locals, so when
    // GetObjectList returns false the record is untouched.
    int table = intOf(*DBLists, u"Table_id");
    QString name, key, text;
    if (!GetObjectList(table, name, key, text))
        return;
    serve(DBLists);
    // A record already in insert or edit stays in that state, so values typed but not posted go
    // out with the post below.
    if (DBLists->state() == DataSetState::Browse)
        DBLists->edit();
    DBLists->fieldByName(u"Table_id")->setValue(table);
    DBLists->fieldByName(u"Table_Name")->setValue(name);
    DBLists->fieldByName(u"Tb_Key")->setValue(key);
    DBLists->fieldByName(u"Tb_FieldName")->setValue(text);
    // Posting runs the beforePost check, so a new list without a name is refused here with message
    // 2.
    DBLists->post();
}

void TSetupValueList::deleteCurrent()
{
    // Returns even when there is no row, so a delete aimed at an empty rows grid does not fall
    // through to deleting the whole list.
    if (served() == DBRows) {
        if (DBRows->active() && !DBRows->isEmpty())
            DBRows->deleteRecord();
        return;
    }
    deleteList();
}

void TSetupValueList::deleteList()
{
    const int id = currentList();
    if (id == 0)
        return;
    // Asked before the confirmation, so the user is not made to confirm a deletion the server
    // would refuse because the list is in use.
    if (!docAdmin->CanDeleteVlaueLists(id))
        RaiseError(Msgs->GetBiMsg(4));
    if (!Sure(Msgs->GetBiMsg(1) + u'\n' + DBLists->fieldByName(u"List_name")->asString() + u'\n', false))
        return;
    // Pending changes are sent before the delete and the reopening of the data that follows it.
    if (DBLists->changeCount() > 0)
        DBLists->applyUpdates(0);
    // A failure raises the server's text, and Open below is not reached.
    if (!docAdmin->DeleteVlaueLists(id, secUser.User_id))
        RaiseError(docAdmin->ErrorMessage());
    Open();
}

void ShowSetupValueList_(QWidget *host)
{
    showSetupEditor(host, ScreenKey, [host] { return new TSetupValueList(host); });
}
