// The id + name editors of the treatment code tables and the state catalogue.
#include "workflow/lookuptables.h"

#include "client/screenwindow.h"
#include "workflow/editbuttons.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "ui/formroutines.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/tx11form.h"
#include "ui/tx11pagecontrol.h"
#include "ui/tx11panel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The one key treated apart: the state page keeps the caption it already has, and only this table
// opens as a window of its own.
const QString kStateKey = QStringLiteral("State_Edit");

// The arguments follow the field order of LookupTable, since the braces fill it by position; a
// field added or moved there must be matched here. Names and English captions are Latin-1
// literals, while the Arabic ones come as ready QStrings.
LookupTable entry(const char *key, const char *cls, const char *table, const char *id, const char *name,
                  const char *registeredE, const QString &registeredA, const char *captionE, const QString &captionA)
{
    return {QLatin1String(key),  QLatin1String(cls),         QLatin1String(table),    QLatin1String(id),
            QLatin1String(name), QLatin1String(registeredE), registeredA,             QLatin1String(captionE),
            captionA};
}

// Treatment tables show the same caption in the screen list and on their page.
LookupTable treatment(const char *key, const char *cls, const char *table, const char *id, const char *name,
                      const char *captionE, const QString &captionA)
{
    return entry(key, cls, table, id, name, captionE, captionA, captionE, captionA);
}

// The stand-alone state editor's window name, by the convention of dropping the class's "T".
QString windowName(const LookupTable &t)
{
    // "TStateEdit" gives "StateEdit". The constructor uses it as object name for embedded editors
    // too, not only for the window.
    return t.windowClass.mid(1);
}

} // namespace

const QList<LookupTable> &lookupTables()
{
    // Built once on first use and never changed, which is why lookupTableOf can hand out
    // references into it. The screen key need not equal the table name: Treat_Relationships edits
    // RelationShips_Type.
    static const QList<LookupTable> tables = {
        entry("State_Edit", "TStateEdit", "States", "state_ID", "State_name", "State list Edit",
              QStringLiteral("تحرير قائمة الحالة"), "State  Edit", QStringLiteral("تحرير الحالة")),
        treatment("Treat_Entity", "TTreatEntityEdit", "Treat_Entity", "Entity_ID", "Entity_Name",
                  "Treatment  Entity", QStringLiteral("جهات المعاملة ")),
        treatment("Treat_File_OF_Saved", "TTreatFileOFSavededit", "Treat_File_OF_Saved", "File_OF_Saved_ID",
                  "File_OF_Saved_Name", "Treatment File OF Saved", QStringLiteral("ملفات حفظ المعاملة ")),
        treatment("Treat_priority_level", "TTreatpriorityleveledit", "Treat_priority_level", "priority_level_ID",
                  "priority_level_Name", "Treatment priority level", QStringLiteral("اولوية المعاملات ")),
        treatment("Treat_Source_type", "TTreatSourcetypeEdit", "Treat_Source_type", "Treat_Source_type_ID",
                  "Treat_Source_type_Name", "Treatment Source Type", QStringLiteral("نوع مصدر المعاملة")),
        treatment("Treat_type", "TTreattypeEdit", "Treat_type", "Type_ID", "type_Name", "Treatment type",
                  QStringLiteral("نوع المعاملة")),
        treatment("Treat_Direction", "TTreatDirectionEdit", "Treat_Direction", "Treat_Direction_ID",
                  "Treat_Direction_Name", "Treatment Direction", QStringLiteral("اتجاه المعاملة")),
        treatment("Treat_Relationships", "TTreatRelationships", "RelationShips_Type", "Rel_id", "Rel_Name",
                  "Treatment Relationships", QStringLiteral("انواع العلاقات بين المعاملات")),
    };
    return tables;
}

// A linear, case-sensitive search. An unknown key throws instead of returning a default, so
// callers can use the reference without a test.
const LookupTable &lookupTableOf(const QString &screenKey)
{
    for (const LookupTable &t : lookupTables())
        if (t.screenKey == screenKey)
            return t;
    throw AppError(QStringLiteral("Unknown code table: ") + screenKey);
}

// Builds the editor without reading data: the table is bound later by openTable, from
// embedLookupTable for a page or from BeforeOpen for a window. The table description is copied
// into m_table, so the editor does not depend on the argument's lifetime.
TLookupTableEdit::TLookupTableEdit(const LookupTable &table, QWidget *parent)
    : QWidget(parent), m_table(table)
{
    setObjectName(windowName(table));
    auto *layout = new QVBoxLayout(this);
    Caption = new Tx11Panel(table.captionA, table.captionE, this);
    Caption->setFixedHeight(28);
    layout->addWidget(Caption);

    DB = new DataSet(this);
    DS = new DataSource(DB, this);
    G = new Tx11dbGrid(this);
    G->setObjectName(QStringLiteral("G"));
    addFieldColumn(G, table.idColumn, QStringLiteral("#"), QStringLiteral("#"), 60);
    addFieldColumn(G, table.nameColumn, QStringLiteral("الاسم"), QStringLiteral("Name"), 300);
    G->setDataSource(DS);
    layout->addWidget(G, 1);

    Buttons = new QWidget(this);
    auto *bar = new QHBoxLayout(Buttons);
    bar->setContentsMargins(0, 0, 0, 0);
    buttons = addRowButtons(Buttons, bar, QStringLiteral("btn"), true);
    btnRefresh = addCommandButton(Buttons, QStringLiteral("btnRefresh"), QStringLiteral("تحديث"), QStringLiteral("Refresh"));
    bar->addWidget(btnRefresh);
    bar->addStretch(1);
    layout->addWidget(Buttons);

    // Only users who may assign edit the code tables; the others get a read-only list.
    const bool mayEdit = secUser.secFolder.CanAssign;
    Buttons->setVisible(mayEdit);
    // Hiding the buttons alone would still leave the grid open to typing; the dataset itself has
    // to refuse changes.
    DB->setReadOnly(!mayEdit);

    // A local copy lets the handlers below carry the key by value instead of reaching through the
    // editor. It is the same key openTable binds under, as AfterPost_ must name the provider the
    // rows came from.
    const QString provider = table.screenKey;
    DB->afterPost = DB->afterDelete = [provider](DataSet &d) { AfterPost_(d, provider); };
    // Add goes through addRow rather than a plain append, because the new row needs its id from
    // the server.
    wireRowButtons(this, buttons, DB, [this] { addRow(); });
    // Refresh simply binds the table again, inside the error guard like the other buttons.
    connect(btnRefresh, &QPushButton::clicked, this, [this] { HandleErrors([this] { openTable(); }); });
}

// Called only for the stand-alone state editor. An embedded one keeps Fx null and has its table
// opened by embedLookupTable. Captions, options and the opening handler are set before Loaded,
// which ends the set-up.
void TLookupTableEdit::makeWindow()
{
    Fx = new Tx11Form(this);
    Fx->SetCapA(m_table.captionA);
    Fx->SetCapE(m_table.captionE);
    Fx->SetOptions(Fx->Options() | FoAutoFree | FoSavePosition | FoCheckModified);
    // Reading waits until the window opens; the editor is returned for it reference left as it is,
    // and no veto is given.
    Fx->BeforeOpen = [this](QWidget *, bool &) { openTable(); };
    Fx->Loaded();
}

TLookupTableEdit::~TLookupTableEdit() = default;

void TLookupTableEdit::openTable()
{
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The brackets quote the table name for SQL. The name comes from the fixed list above, not
    // from user input.
    SetTable(*DB, m_table.screenKey, QStringLiteral("select * from [%1] ").arg(m_table.table), QString(), true);
}

void TLookupTableEdit::addRow()
{
    // Without an open table there is nothing to append to, so the request is dropped quietly.
    if (!DB->active())
        return;
    // The id is the table's next one when the row is made; should another user save the same
    // id first, the table's key refuses this row when it is applied.
    const int id = Get_Next_ID_S(m_table.table, m_table.idColumn);
    // The id was asked for before this line, so an exception while asking leaves no half-made row
    // in the grid.
    DB->append();
    DB->fieldByName(m_table.idColumn)->setValue(id);
}

// The key is looked up first, so an unknown one raises even when the sheet is null. A null result
// means no sheet or no right, and nothing was created.
TLookupTableEdit *embedLookupTable(const QString &screenKey, Tx11TabSheet *sheet)
{
    const LookupTable &table = lookupTableOf(screenKey);
    if (!sheet || !CanUserDoOperation(table.screenKey, QStringLiteral("Open")))
        return nullptr;
    // The sheet is the editor's parent and so owns it; callers must not delete the returned
    // pointer.
    auto *editor = new TLookupTableEdit(table, sheet);
    EmbedEditor(sheet, editor);
    // The treatment sheets start with empty captions in the setup window and take them from the
    // editor here. The state sheet was given its own when it was made.
    if (table.screenKey != kStateKey) {
        sheet->SetCaptionA(editor->Caption->captionA());
        sheet->SetCaptionE(editor->Caption->captionE());
    }
    editor->openTable();
    return editor;
}

// This and the seven functions after it only fix the screen key. Each key must be spelled as in
// lookupTables, or the call throws.
TLookupTableEdit *StateEdits_(Tx11TabSheet *sheet) { return embedLookupTable(QStringLiteral("State_Edit"), sheet); }
TLookupTableEdit *Treat_EntityEdits_(Tx11TabSheet *sheet) { return embedLookupTable(QStringLiteral("Treat_Entity"), sheet); }
TLookupTableEdit *Treat_File_OF_SavedEdits_(Tx11TabSheet *sheet)
{
    return embedLookupTable(QStringLiteral("Treat_File_OF_Saved"), sheet);
}
TLookupTableEdit *Treat_priority_leveledits_Edits_(Tx11TabSheet *sheet)
{
    return embedLookupTable(QStringLiteral("Treat_priority_level"), sheet);
}
TLookupTableEdit *Treat_Source_typeEdits_(Tx11TabSheet *sheet)
{
    return embedLookupTable(QStringLiteral("Treat_Source_type"), sheet);
}
TLookupTableEdit *Treat_typedits_(Tx11TabSheet *sheet) { return embedLookupTable(QStringLiteral("Treat_type"), sheet); }
TLookupTableEdit *Treat_DirectionEdits_(Tx11TabSheet *sheet)
{
    return embedLookupTable(QStringLiteral("Treat_Direction"), sheet);
}
TLookupTableEdit *Treat_Relationships_(Tx11TabSheet *sheet)
{
    return embedLookupTable(QStringLiteral("Treat_Relationships"), sheet);
}

void StateEdits()
{
    // QPointer turns null when the window is deleted, so the static never dangles and a later call
    // can make a new window.
    static QPointer<TLookupTableEdit> window;
    openScreen(window, kStateKey, [] {
        // Made without a parent, then given its form by makeWindow; the embedded path does
        // neither.
        auto *editor = new TLookupTableEdit(lookupTableOf(kStateKey));
        editor->makeWindow();
        return editor;
    });
}

void RegisterLookupTableScreens()
{
    // The list drives the registration, so a table added there is registered without a change
    // here.
    for (const LookupTable &t : lookupTables())
        AddToScreenList(t.screenKey, t.registeredE, t.registeredA);
    // The guard is placed around the call because StateEdits can throw, for instance from
    // lookupTableOf.
    RegisterProc(QStringLiteral("StateEdit"), [] { HandleErrors(StateEdits); });
}
