// The setup editors' common frame: title, toolbar serving one dataset at a time, embedding.
#include "admin/setupeditor.h"
#include "client/dialoghelpers.h"

#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/dataseterror.h"
#include "data/datasource.h"
#include "ui/bistrings.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *toolButton(QWidget *parent, const char *name, const QString &a, const QString &e)
{
    return addCommandButton(parent, QLatin1String(name), a, e);
}

// A null dataset counts as not being edited, so m_served can be passed before any dataset was
// added.
bool editing(const DataSet *ds)
{
    return ds && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert);
}

} // namespace

// One toolbar serves several datasets. addServed registers each with its grid, m_served is the one
// the buttons act on, and focus entering another grid switches it through serve. Open calls
// openData for the data and then sets the buttons.
TSetupEditor::TSetupEditor(const QString &name, const QString &titleA, const QString &titleE, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(name);
    // Only an editor without a parent is a window of its own and gets a form here. Code that uses
    // Fx has to allow for an editor embedded in a host.
    if (!parent) {
        Fx = new Tx11Form(this);
        Fx->SetCapA(titleA);
        Fx->SetCapE(titleE);
        // A sub-window's placement, and no close over unsaved edits.
        Fx->SetOptions(FoSavePosition | FoSaveSize | FoCheckModified);
    }
    Msgs = new Tx11BiDiStrings(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(2, 2, 2, 2);
    Title = new Tx11Panel(titleA, titleE, this);
    Title->setObjectName(QStringLiteral("FormCap"));
    Title->setFixedHeight(28);
    m_layout->addWidget(Title);
    auto *tools = new QHBoxLayout;
    btnAdd = toolButton(this, "btnAdd", QStringLiteral("إضافة"), QStringLiteral("Add"));
    btnDelete = toolButton(this, "btnDelete", QStringLiteral("إلغاء"), QStringLiteral("Delete"));
    btnSave = toolButton(this, "btnSave", QStringLiteral("تخزين"), QStringLiteral("Save"));
    btnCancel = toolButton(this, "btnCancel", QStringLiteral("تراجع"), QStringLiteral("Cancel"));
    btnRefresh = toolButton(this, "btnRefresh", QStringLiteral("تحديث"), QStringLiteral("Refresh"));
    for (QPushButton *b : {btnAdd, btnDelete, btnSave, btnCancel, btnRefresh})
        tools->addWidget(b);
    tools->addStretch();
    m_layout->addLayout(tools);

    connect(btnAdd, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // The toolbar exists before the first addServed call, so Add, Save and Cancel each
            // test for a dataset.
            if (m_served)
                m_served->append();
        });
    });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            if (m_served)
                m_served->post();
        });
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            if (m_served)
                m_served->cancel();
        });
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] { HandleErrors([this] { deleteCurrent(); }); });
    // Refresh is simply another Open, so openData must bear being called again while its datasets
    // are open.
    connect(btnRefresh, &QPushButton::clicked, this, [this] { HandleErrors([this] { Open(); }); });
}

TSetupEditor::~TSetupEditor()
{
    // The toolbar goes before the datasets, whose sources still report their closing.
    for (DataSource *source : m_sources)
        source->disconnect(this);
    // The hooks may lead into a derived editor, whose part of the object is already destroyed when
    // this body runs. They are cleared before close so that closing cannot call them.
    for (DataSet *ds : m_sets) {
        ds->beforeInsert = ds->beforeEdit = ds->beforePost = ds->afterPost = ds->afterDelete = ds->afterScroll =
            nullptr;
        ds->close();
    }
}

void TSetupEditor::Open()
{
    // An EAbort ends the opening silently and other errors are shown. In each of these cases the
    // buttons are updated afterwards, so they also fit a dataset that stayed closed.
    try {
        openData();
        SetformTheme(this);
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowError(openingErrorText(e));
    }
    updateButtons();
}

void TSetupEditor::addServed(DataSet *ds, QWidget *grid)
{
    // The two lists grow together, and equal positions belong together: focus in m_grids[1] serves
    // m_sets[1]. Adding to one list alone would make eventFilter pick the wrong dataset.
    m_sets << ds;
    m_grids << grid;
    auto *source = new DataSource(ds, this);
    m_sources << source;
    connect(source, &DataSource::stateChanged, this, [this] { updateButtons(); });
    connect(source, &DataSource::dataChanged, this, [this] { updateButtons(); });
    grid->installEventFilter(this);
    // The first dataset added is the one served until another grid gets the focus.
    if (!m_served)
        m_served = ds;
}

void TSetupEditor::serve(DataSet *ds)
{
    // Rows still being edited elsewhere are posted first, since the buttons are about to leave
    // them. If a post raises, m_served keeps its old value and the toolbar stays with the old
    // dataset.
    for (DataSet *other : m_sets)
        if (other != ds && editing(other))
            other->post();
    m_served = ds;
    updateButtons();
}

bool TSetupEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // An object that is not one of the grids gives -1 and is passed over. Errors from serve
        // are handled on the spot, because an exception must not leave a Qt event handler, and the
        // focus event then goes on to the grid as usual.
        const qsizetype i = m_grids.indexOf(static_cast<QWidget *>(watched));
        if (i >= 0 && m_sets[i] != m_served)
            HandleErrors([&] { serve(m_sets[i]); });
    }
    return QWidget::eventFilter(watched, event);
}

void TSetupEditor::updateButtons()
{
    // Also guards the isEmpty call below against a null dataset. Browsing an empty open dataset
    // leaves only Add of these four enabled, browsing one with rows Add and Delete, and an edit or
    // insert Save and Cancel.
    const bool active = m_served && m_served->active();
    const bool edit = editing(m_served);
    btnAdd->setEnabled(active && !edit);
    btnSave->setEnabled(edit);
    btnCancel->setEnabled(edit);
    btnDelete->setEnabled(active && !edit && !m_served->isEmpty());
}

void TSetupEditor::keyPressEvent(QKeyEvent *event)
{
    // Escape belongs to a row being edited, not to the page.
    if (event->key() == Qt::Key_Escape && editing(m_served)) {
        HandleErrors([this] { m_served->cancel(); });
        // Returning without the base call leaves the key event accepted, so the parent widget does
        // not get this Escape as well.
        return;
    }
    QWidget::keyPressEvent(event);
}

Tx60Column *addGridColumn(Tx60DBGrid *grid, const QString &field, const QString &captionA, const QString &captionE,
                          int width, bool readOnly)
{
    Tx60Column *c = addFieldColumn(grid, field, captionA, captionE, width);
    // False leaves the column as addFieldColumn made it; it does not force it to be writable.
    if (readOnly)
        c->setReadOnly(true);
    return c;
}

void openNamedProvider(DataSet &ds, const QString &provider)
{
    if (!DM)
        throw AppError(QStringLiteral("No connection component."));
    // Closed first, so that the server and provider are set on a closed dataset and the function
    // can be called again on an open one.
    ds.close();
    ds.setRemoteServer(&DM->TdocAdmin);
    ds.setProviderName(provider);
    ds.open();
}

// Takes a function that makes the editor instead of a finished one, so a refused right builds
// nothing.
void showSetupEditor(QWidget *host, const QString &screenKey, const std::function<TSetupEditor *()> &make)
{
    if (!CanUserDoOperation(screenKey, QStringLiteral("Open")))
        return;
    TSetupEditor *editor = make();
    EmbedEditor(host, editor);
    editor->Open();
}

bool pickSetupRow(TSetupPicker &picker, const std::function<void()> &open, const QString &noDisplay)
{
    try {
        open();
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        ShowError(openingErrorText(e));
        return false;
    }
    // The dialog runs first and the row is tested after it, so OK on an empty list still answers
    // false. After true the chosen row is the current one of picker.DB, which stays open until the
    // picker is destroyed.
    return execModal(&picker, QDialog::Rejected, noDisplay) == QDialog::Accepted && picker.DB->active()
           && !picker.DB->isEmpty();
}

QString openingErrorText(const std::exception &e)
{
    // The cast is made on the address, so a different type gives null instead of throwing. A
    // DataSetError is shown as "EDatabaseError: " and its message, other errors as "Exception: "
    // and theirs.
    const char *kind = dynamic_cast<const DataSetError *>(&e) ? "EDatabaseError" : "Exception";
    return QLatin1String(kind) + QStringLiteral(": ") + errorMessage(e);
}

// A null reads as 0, so callers cannot tell the two apart.
int intOf(const DataSet &ds, const char16_t *field)
{
    Field *f = ds.fieldByName(field);
    return f->isNull() ? 0 : f->asInteger();
}

// Only builds the list; the dataset is opened by the function given to pickSetupRow. idField and
// nameField must be columns of what that function opens.
TSetupPicker::TSetupPicker(const QString &name, const QString &captionA, const QString &captionE, const QString &idField,
                           const QString &nameField, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(name);
    auto *layout = dialogFrame(this, captionA, captionE, FrameMargins::Narrow);
    DB = new DataSet(this);
    // The picker only chooses a row, so its dataset takes no edits and there is nothing to post on
    // closing.
    DB->setReadOnly(true);
    DS = new DataSource(DB, this);
    Grid = new Tx60DBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setReadonly(true);
    addGridColumn(Grid, idField, QStringLiteral("#"), QStringLiteral("#"), 50);
    addGridColumn(Grid, nameField, QStringLiteral("الاسم "), QStringLiteral("Name"), 250);
    Grid->setDataSource(DS);
    layout->addWidget(Grid, 1);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // A double click on a row counts as OK.
    connect(Grid, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    resize(360, 380);
}

TSetupPicker::~TSetupPicker()
{
    DB->close();
}

