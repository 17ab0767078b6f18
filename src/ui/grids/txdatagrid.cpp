// The data grid both grid classes stand on.
#include "ui/grids/txdatagrid.h"

#include "core/errors.h"
#include "core/language.h"
#include "ui/msgdialogs.h"
#include "ui/dbaware/datasourcebinding.h"
#include "ui/grids/gridsupport.h"
#include "ui/grids/txgridparts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

// ---------------------------------------------------------------- bookmarks

QByteArray TxBookmarkList::currentBookmark() const
{
    // Raises an error on a closed dataset instead of returning an empty bookmark, so key and mouse
    // handlers call the selection methods inside HandleErrors().
    DataBinding *b = m_grid->binding();
    if (!b || !b->isActive())
        throw AppError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    return b->bookmark();
}

QByteArray TxBookmarkList::Items(int index) const
{
    // An index outside the list raises an error instead of reading past the end.
    if (index < 0 || index >= m_list.size())
        throw AppError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_list.at(index);
}

// Binary search over a list kept in the order of compareBookmarks(). On a miss the index is the
// insertion point: among 10, 20, 30 a search for 25 passes 20 (lo = 2), then 30 (hi = 1), and ends
// with 2. Without a binding it reports a miss at 0.
bool TxBookmarkList::Find(const QByteArray &bookmark, int *index) const
{
    DataBinding *b = m_grid->binding();
    int lo = 0, hi = int(m_list.size()) - 1;
    while (lo <= hi && b) {
        const int mid = (lo + hi) / 2;
        const int c = b->compareBookmarks(m_list.at(mid), bookmark);
        if (c == 0) {
            if (index)
                *index = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (index)
        *index = lo;
    return false;
}

bool TxBookmarkList::CurrentRowSelected() const
{
    DataBinding *b = m_grid->binding();
    // Painting asks this too, so a closed or empty dataset answers false instead of raising an
    // error as currentBookmark() does.
    if (!b || !b->isActive() || b->isEmpty())
        return false;
    return contains(b->bookmark());
}

void TxBookmarkList::setCurrentRowSelected(bool selected)
{
    const QByteArray bm = currentBookmark();
    int index = 0;
    // The index from Find() serves both ways: the place to remove from on a hit, the place that
    // keeps the list sorted on a miss. Inserting anywhere else would break later searches.
    const bool found = Find(bm, &index);
    if (found == selected)
        return;
    if (selected)
        m_list.insert(index, bm);
    else
        m_list.removeAt(index);
    m_rowsValid = false;
    m_grid->viewport()->update();
}

void TxBookmarkList::Clear()
{
    // The row cache is dropped even when the list is already empty.
    m_rowsValid = false;
    if (m_list.isEmpty())
        return;
    m_list.clear();
    m_grid->viewport()->update();
}

// Tells whether a row is among the bookmarked ones. Painting asks for each cell, so the row
// numbers are worked out once and kept until m_rowsValid is cleared; 20 rows of 8 columns would
// otherwise mean 160 walks through the dataset.
bool TxBookmarkList::rowSelected(int row) const
{
    if (m_list.isEmpty())
        return false;
    if (!m_rowsValid) {
        DataBinding *b = m_grid->binding();
        m_rows.clear();
        if (b && b->isActive()) {
            m_computing = true;
            const QByteArray here = b->bookmark();
            // Turning a bookmark into a row number means moving the dataset's cursor. Controls are
            // disabled so the grid does not follow the walk, and the starting record is restored
            // before they are enabled again.
            b->disableControls();
            for (const QByteArray &bm : m_list)
                if (b->gotoBookmark(bm))
                    m_rows.insert(b->currentRow());
            if (!here.isEmpty())
                b->gotoBookmark(here);
            b->enableControls();
            m_computing = false;
        }
        m_rowsValid = true;
    }
    return m_rows.contains(row);
}

void TxBookmarkList::Delete()
{
    DataBinding *b = m_grid->binding();
    if (!b)
        return;
    b->disableControls();
    try {
        // Running from the end keeps the lower indexes valid while entries are removed. If
        // deleting entry 1 of three fails, entry 2 is gone and entries 0 and 1 stay selected.
        for (int i = int(m_list.size()) - 1; i >= 0; --i) {
            if (b->gotoBookmark(m_list.at(i)))
                b->deleteRecord();
            m_list.removeAt(i);
            // Row numbers shift with each deleted record, so the cached rows no longer hold.
            m_rowsValid = false;
        }
    } catch (...) {
        // Controls must be enabled again on failure as well, or the grid would stay deaf to the
        // dataset; the error then goes on to the caller.
        b->enableControls();
        throw;
    }
    b->enableControls();
}

// ---------------------------------------------------------------- model

TxGridModel::TxGridModel(TxCustomDataGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

// The live count from the dataset, 0 when closed. It may differ from m_rows until reset() tells
// the view.
int TxGridModel::sourceRows() const
{
    DataBinding *b = m_grid->binding();
    return (b && b->isActive()) ? b->rowCount() : 0;
}

int TxGridModel::rowCount(const QModelIndex &parent) const
{
    // Answers the count last announced to the view, not the live one: Qt needs the row count to
    // change only between the begin and end calls in reset().
    return parent.isValid() ? 0 : m_rows;
}

bool TxGridModel::rowCountChanged() const
{
    return sourceRows() != m_rows;
}

int TxGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid->columnCount();
}

QVariant TxGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return m_grid->cellText(index.row(), index.column());
    // Editing gets the field's plain text, display the formatted text from cellText().
    if (role == Qt::EditRole) {
        TxColumn *c = m_grid->Columns(index.column());
        const int f = c ? c->field() : -1;
        if (f < 0)
            return QString();
        return m_grid->binding()->text(index.row(), f);
    }
    return {};
}

Qt::ItemFlags TxGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TxColumn *c = m_grid->Columns(index.column());
    DataBinding *b = m_grid->binding();
    if (c && b && (m_grid->Options() & dgEditing) && c->field() >= 0
        && ((!c->ReadOnly() && b->canModify()) || c->ButtonStyle() == cbsEllipsis))
        fl |= Qt::ItemIsEditable; // a read-only ellipsis cell still shows its picker button
    return fl;
}

bool TxGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    // No dataChanged is emitted here; rowChanged() does that when the grid handles the binding's
    // recordChanged signal.
    return m_grid->writeCell(index.row(), index.column(), value);
}

bool TxGridModel::canFetchMore(const QModelIndex &parent) const
{
    DataBinding *b = m_grid->binding();
    // Not while a packet is being added: the view asks again from inside the insertion.
    return !parent.isValid() && !m_fetching && b && b->isActive() && b->canFetchMore();
}

void TxGridModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The flag lets reset() recognise rows that arrive during this call as an addition at the end.
    m_fetching = true;
    HandleErrors([this] { m_grid->binding()->fetchMore(); });
    m_fetching = false;
}

// Brings m_rows in line with the dataset. Growing from 100 to 150 rows during a fetch is announced
// as an insertion of rows 100 to 149; anything else is a full reset, after which the view has lost
// its current cell.
void TxGridModel::reset()
{
    const int rows = sourceRows();
    DataBinding *b = m_grid->binding();
    // Under a local sort fetched rows can land anywhere, so an insertion at the end would be
    // untrue and the full reset is used.
    if (m_fetching && rows > m_rows && b && !b->sortedLocally()) {
        // Rows read from the server come after the others: the view keeps its place.
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void TxGridModel::rowChanged(int row)
{
    // A row the model has not announced yet is ignored, as its index would be invalid.
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, qMax(0, columnCount() - 1)));
}

// ---------------------------------------------------------------- delegate

QString cellDisplayText(QString text, Qt::LayoutDirection direction, const QFontMetrics &metrics, int width)
{
    // A number followed by Latin text ("11 KB") and a signed number ("-5", which would read
    // "5-") keep their order in a right-to-left cell.
    const bool signedNumber = text.size() > 1 && (text.front() == u'-' || text.front() == u'+') && text.at(1).isDigit();
    // U+200E is the invisible left-to-right mark. "-5" and "11 KB" get it; "2024" has neither a
    // sign nor Latin letters and stays as it is, and so does a lone "-".
    if (direction == Qt::RightToLeft && !text.isEmpty()
        && (signedNumber
            || (text.front().isDigit()
                && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Latin; }))))
        text.prepend(QChar(0x200E));
    // Too long a value loses its end, marked, whichever side the end lies on: never its start.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

TxGridDelegate::TxGridDelegate(TxCustomDataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

// Paints the whole cell itself, without Qt's own selection drawing. Background, font and pen are
// set first because the default drawing uses them, and the draw events come last so that handlers
// paint over a finished cell.
void TxGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row(), col = index.column();
    const bool hl = m_grid->isHighlighted(row, col);
    QColor fontColor, brush;
    m_grid->cellColors(row, col, hl, fontColor, brush);
    // Saving and restoring keeps pen, font and clip changes made by event handlers from reaching
    // the next cell.
    painter->save();
    painter->setClipRect(option.rect);
    painter->fillRect(option.rect, brush);
    painter->setFont(m_grid->cellFont(col));
    painter->setPen(fontColor);
    painter->setBrush(brush);
    if (m_grid->DefaultDrawing())
        m_grid->DefaultDrawColumnCell(*painter, option.rect, row, col);
    m_grid->drawCellEvents(*painter, option.rect, row, col, hl);
    painter->restore();
}

// The editor follows the column: a button style of ellipsis comes first, then a lookup field, then
// a pick list, and otherwise a plain line edit. A column with both a lookup field and a pick list
// therefore gets the lookup list.
QWidget *TxGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    TxColumn *c = m_grid->Columns(index.column());
    DataBinding *b = m_grid->binding();
    if (!c || !b)
        return nullptr;
    const int f = c->field();
    QWidget *editor = nullptr;
    if (c->ButtonStyle() == cbsEllipsis) {
        auto *ellipsis = new TxEllipsisEdit(m_grid, parent);
        // A column filled by its picker only: the text cannot be typed, the button still works.
        ellipsis->lineEdit()->setReadOnly(c->ReadOnly() || !b->canModify() || (f >= 0 && b->fieldReadOnly(f)));
        editor = ellipsis;
    } else if (c->ButtonStyle() == cbsAuto && f >= 0 && b->isLookupField(f)) {
        auto *combo = new QComboBox(parent);
        // Each item shows its text and carries its key as data, which is what gets matched and
        // written back.
        for (const auto &item : b->lookupItems(f))
            combo->addItem(item.second, item.first);
        combo->setMaxVisibleItems(c->DropDownRows());
        // The property separates a lookup list from a pick list later on: both are QComboBox, but
        // one deals in keys and the other in text.
        combo->setProperty("txLookup", true);
        editor = combo;
    } else if (c->ButtonStyle() == cbsAuto && !c->PickList().isEmpty()) {
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->addItems(c->PickList());
        combo->setMaxVisibleItems(c->DropDownRows());
        editor = combo;
    } else {
        editor = new QLineEdit(parent);
        // A number is typed and read left to right in either language ("-5", never "5-").
        if (f >= 0 && isNumericFieldType(b->fieldType(f)) && m_grid->layoutDirection() == Qt::RightToLeft) {
            editor->setLayoutDirection(Qt::LeftToRight);
            static_cast<QLineEdit *>(editor)->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        }
    }
    editor->setFont(c->Font());
    editor->setAutoFillBackground(true);
    m_grid->noteEditor(editor);
    return editor;
}

void TxGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    TxColumn *c = m_grid->Columns(index.column());
    DataBinding *b = m_grid->binding();
    const int f = c ? c->field() : -1;
    if (f < 0)
        return;
    QString text = b->text(index.row(), f);
    // The binding's text uses a decimal point. It is read in the C locale and written in the
    // user's, without group separators: "1234.5" becomes "1234,5" where the comma is the decimal
    // sign. Text that does not parse is left as it is.
    if (isDecimalFieldType(b->fieldType(f)) && !text.isEmpty()) {
        // Shown for editing in the user's own number form, every digit kept.
        QLocale loc;
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        bool ok = false;
        const double v = QLocale::c().toDouble(text, &ok);
        if (ok)
            text = loc.toString(v, 'g', QLocale::FloatingPointShortest);
    }
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (combo->property("txLookup").toBool()) {
            // The current item is found by the key field's value, not by its text. A key missing
            // from the list selects nothing, and setModelData() then writes nothing.
            const int key = b->lookupKeyField(f);
            const QVariant k = key >= 0 ? b->value(index.row(), key) : QVariant();
            combo->setCurrentIndex(combo->findData(k));
        } else {
            combo->setEditText(text);
        }
    } else if (auto *le = qobject_cast<QLineEdit *>(editor)) {
        // setText() also clears the line edit's modified flag, on which setModelData() relies to
        // recognise untouched text.
        le->setText(text);
        le->selectAll();
    } else if (auto *ee = qobject_cast<TxEllipsisEdit *>(editor)) {
        ee->lineEdit()->setText(text);
    }
}

// Hands the editor's value to the model, and from there to writeCell(). Untouched line edits
// return early, so merely opening and leaving a cell does not put the record into edit mode.
void TxGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QVariant v;
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (combo->property("txLookup").toBool()) {
            if (combo->currentIndex() < 0)
                return;
            // The wrapper type tells writeCell() to store a key in the key field instead of text
            // in the shown field.
            v = QVariant::fromValue(TxLookupChoice{combo->currentData()});
        } else {
            v = combo->currentText();
        }
    } else if (auto *le = qobject_cast<QLineEdit *>(editor)) {
        if (!le->isModified())
            return;
        v = le->text();
    } else if (auto *ee = qobject_cast<TxEllipsisEdit *>(editor)) {
        if (!ee->lineEdit()->isModified())
            return;
        v = ee->lineEdit()->text();
    }
    model->setData(index, v, Qt::EditRole);
}

void TxGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool TxGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        if (enter || ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            // The grid decides where Enter and Tab lead; the editor only hands its text over.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            // The grid gets its own copy of the key after the text is committed, so moving to the
            // next cell or record works with the new value. Returning true keeps the original from
            // being handled a second time.
            QKeyEvent copy(QEvent::KeyPress, ke->key(), ke->modifiers());
            QApplication::sendEvent(m_grid, &copy);
            return true;
        }
        if (ke->key() == Qt::Key_Space && ke->modifiers() == Qt::NoModifier && m_grid->spaceOpensLookupList()) {
            if (auto *combo = qobject_cast<QComboBox *>(editor); combo && combo->property("txLookup").toBool()) {
                combo->showPopup();
                return true;
            }
        }
        if (ke->key() == Qt::Key_Escape) {
            // Escape ends here and closes the editor without committing. A further Escape goes to
            // the grid, which cancels the record if it is being edited.
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---------------------------------------------------------------- ellipsis editor

TxEllipsisEdit::TxEllipsisEdit(TxCustomDataGrid *grid, QWidget *parent) : QWidget(parent), m_grid(grid)
{
    m_edit = new QLineEdit(this);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("..."));
    // The button takes no focus, so a click on it leaves the focus in the text and does not make
    // the view close the editor.
    m_button->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, [this] { m_grid->emitEditButtonClick(); });
}

void TxEllipsisEdit::resizeEvent(QResizeEvent *)
{
    // A width of 100 gives an 18 pixel button at 82 to 99 and text at 0 to 81. Below 36 pixels the
    // two share the width by halves.
    const int bw = qMin(18, width() / 2);
    const QRect r = rect();
    // The button sits on the trailing side, which Qt mirrors for right-to-left grids.
    const QRect buttonRect = QStyle::visualRect(layoutDirection(), r, QRect(r.right() - bw + 1, 0, bw, r.height()));
    const QRect editRect = QStyle::visualRect(layoutDirection(), r, QRect(0, 0, r.width() - bw, r.height()));
    m_button->setGeometry(buttonRect);
    m_edit->setGeometry(editRect);
}

// ---------------------------------------------------------------- headers

TxGridRowHeader::TxGridRowHeader(TxCustomDataGrid *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

QSize TxGridRowHeader::sizeHint() const
{
    return QSize(m_grid->indicatorWidth(), QHeaderView::sizeHint().height());
}

void TxGridRowHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    m_grid->paintIndicator(*painter, rect, logicalIndex);
    painter->restore();
}

TxGridTitleHeader::TxGridTitleHeader(TxCustomDataGrid *grid) : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    // Without this Qt's own minimum would widen columns that are set very narrow.
    setMinimumSectionSize(0);
    connect(this, &QHeaderView::sectionClicked, this, [this](int section) {
        if (m_grid->m_onTitleClick && m_grid->Columns(section))
            HandleErrors([&] { m_grid->m_onTitleClick(m_grid->Columns(section)); });
    });
    // A dragged title moves the column itself: the header goes back to its natural order (a
    // section's place is its column's index) and the grid's column list changes instead.
    connect(this, &QHeaderView::sectionMoved, this, [this](int, int oldVisual, int newVisual) {
        // Moving the section back emits sectionMoved again; the flag makes that second signal end
        // here.
        if (m_applying)
            return;
        m_applying = true;
        moveSection(newVisual, oldVisual);
        m_applying = false;
        // The list changes before the event runs, so a handler sees the columns in their new
        // order.
        m_grid->moveColumn(oldVisual, newVisual);
        m_grid->ColumnMoved(oldVisual, newVisual);
    });
    connect(this, &QHeaderView::sectionResized, this, [this](int section, int, int newSize) {
        // Sizes set by the grid itself are not stored; only the user's dragging becomes the
        // column's width.
        if (m_applying)
            return;
        if (TxColumn *c = m_grid->Columns(section))
            c->m_width = newSize;
        emit m_grid->columnEntered(-1);
    });
}

QSize TxGridTitleHeader::sizeHint() const
{
    return QSize(QHeaderView::sizeHint().width(), m_grid->titleRowHeight());
}

void TxGridTitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    m_grid->paintTitle(*painter, rect, logicalIndex);
    painter->restore();
}

// ---------------------------------------------------------------- grid

TxCustomDataGrid::TxCustomDataGrid(QWidget *parent) : QTableView(parent)
{
    m_model = new TxGridModel(this);
    m_delegate = new TxGridDelegate(this);
    m_rowHeader = new TxGridRowHeader(this);
    m_titleHeader = new TxGridTitleHeader(this);
    setVerticalHeader(m_rowHeader);
    setHorizontalHeader(m_titleHeader);
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Qt's selection stays off: isHighlighted() decides what looks selected from the dataset's row
    // and the bookmarks, and the current index moves with NoUpdate.
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    m_rowHeader->setDefaultSectionSize(24);
    m_titleFont = font();
    // The corner above the row indicators shows the record-number title of the first grid.
    if (auto *corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        corner->installEventFilter(new TxCornerPainter(this, corner));
    updateHeaders();
}

TxCustomDataGrid::~TxCustomDataGrid()
{
    // The binding can outlive the grid, so its signals are cut before the columns they would reach
    // are deleted.
    if (m_binding)
        disconnect(m_binding, nullptr, this, nullptr);
    qDeleteAll(m_columns);
    // Emptying the list matters because the model and headers are destroyed later as children and
    // must not find deleted columns.
    m_columns.clear();
}

// Moves the grid to another binding: the old signals are cut, bookmarks of the old dataset
// dropped, the new signals connected and the layout rebuilt. The same binding again does nothing.
void TxCustomDataGrid::setDataSource(DataBinding *binding)
{
    if (m_binding == binding)
        return;
    if (m_binding)
        disconnect(m_binding, nullptr, this, nullptr);
    m_binding = binding;
    m_bookmarks.Clear();
    if (binding) {
        connect(binding, &DataBinding::activeChanged, this, &TxCustomDataGrid::onActiveChanged);
        connect(binding, &DataBinding::dataSetChanged, this, &TxCustomDataGrid::onDataSetChanged);
        connect(binding, &DataBinding::recordChanged, this, &TxCustomDataGrid::onRecordChanged);
        connect(binding, &DataBinding::dataSetScrolled, this, &TxCustomDataGrid::onScrolled);
        connect(binding, &DataBinding::editingChanged, this, &TxCustomDataGrid::onEditingChanged);
        connect(binding, &DataBinding::layoutChanged, this, [this] { LayoutChanged(); });
        connect(binding, &QObject::destroyed, this, [this] { m_model->reset(); });
    }
    m_lastActive = binding && binding->isActive();
    LayoutChanged();
    // A dataset that is already open sends no activeChanged, so the opening step is run by hand.
    if (m_lastActive)
        LinkActive(true);
}

void TxCustomDataGrid::setDataSource(::DataSource *source)
{
    setDataSource(static_cast<DataBinding *>(DataSourceBinding::of(source)));
}

::DataSource *TxCustomDataGrid::DataSource() const
{
    // Gives null when the grid is bound to some other kind of DataBinding.
    auto *b = qobject_cast<DataSourceBinding *>(m_binding.data());
    return b ? b->source() : nullptr;
}

// Adds a column of the caller's own. The first one deletes the columns built from the dataset, so
// pointers to those end here, and m_customized then stops them from being rebuilt.
TxColumn *TxCustomDataGrid::addColumn()
{
    if (!m_customized) {
        qDeleteAll(m_columns);
        m_columns.clear();
        m_customized = true;
    }
    TxColumn *c = createColumn();
    c->m_designIndex = int(m_columns.size());
    m_columns.append(c);
    m_model->reset();
    applyColumnGeometry();
    return c;
}

// Goes back to columns built from the dataset's fields; LayoutChanged() makes them when the
// dataset is open.
void TxCustomDataGrid::clearColumns()
{
    qDeleteAll(m_columns);
    m_columns.clear();
    m_customized = false;
    LayoutChanged();
}

// Counts the visible columns before the given one: with column 1 of three hidden, column 2 has
// visible index 1.
int TxCustomDataGrid::visibleColumnIndex(int column) const
{
    int v = 0;
    for (int i = 0; i < column && i < m_columns.size(); ++i)
        if (m_columns.at(i)->Visible())
            ++v;
    return v;
}

// Moves a column within the list while the header sections stay in natural order. Places out of
// range or equal are ignored.
void TxCustomDataGrid::moveColumn(int fromIndex, int toIndex)
{
    const int n = int(m_columns.size());
    if (fromIndex == toIndex || fromIndex < 0 || toIndex < 0 || fromIndex >= n || toIndex >= n)
        return;
    // An open editor writes its text to the column it belongs to before the places change.
    if (m_editor) {
        QWidget *editor = m_editor;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // The selection follows the column, not the place: with A, B, C and B selected at 1, moving 0
    // to 2 gives B, C, A and B is now at 0.
    TxColumn *selected = selectedColumn();
    m_columns.move(fromIndex, toIndex);
    if (selected)
        m_selectedIndex = int(m_columns.indexOf(selected));
    applyColumnGeometry();
    if (m_model->rowCount() > 0 && m_model->columnCount() > 0) {
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1));
        // m_syncing makes currentChanged() ignore this move, as the user has not entered another
        // column.
        m_syncing = true;
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        selectionModel()->setCurrentIndex(m_model->index(row, m_selectedIndex), QItemSelectionModel::NoUpdate);
        m_syncing = false;
    }
    m_titleHeader->viewport()->update();
    viewport()->update();
    columnsMoved();
}

// Runs the event for a dragged title; a move made through moveColumn() alone does not raise it.
void TxCustomDataGrid::ColumnMoved(int fromIndex, int toIndex)
{
    if (m_onColumnMoved)
        HandleErrors([&] { m_onColumnMoved(this, fromIndex, toIndex); });
}

void TxCustomDataGrid::DefaultDrawColumnCell(QPainter &canvas, const QRect &rect, int row, int dataCol) const
{
    TxColumn *column = Columns(dataCol);
    const int field = column ? column->field() : -1;
    if (m_binding && field >= 0 && m_binding->fieldType(field) == TxFieldType::Boolean) {
        // A Boolean reads as a check box in both languages, never as "True"/"False".
        QStyleOptionViewItem box;
        box.initFrom(this);
        // The box is at most 16 pixels and leaves a pixel on each side: a cell of 60 by 24 gives
        // min(16, 24 - 2) = 16, one 12 high gives 10.
        const int side = qMin(16, qMin(rect.width(), rect.height()) - 2);
        box.rect = QRect(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        box.state = (box.state & ~(QStyle::State_On | QStyle::State_Off))
                    | (m_binding->value(row, field).toBool() ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, &canvas, this);
        return;
    }
    const QRect r = rect.adjusted(2, 2, -2, -1);
    QString text = cellText(row, dataCol);
    // A value is one line: separators and line feeds in data never cut it.
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    text = cellDisplayText(text, layoutDirection(), canvas.fontMetrics(), r.width());
    const Qt::Alignment align = cellAlignment(dataCol);
    // Qt's horizontal mask includes AlignAbsolute, so the side chosen in cellAlignment() is not
    // mirrored a second time by the painter.
    canvas.drawText(r, int(align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine, text);
}

void TxCustomDataGrid::drawCellEvents(QPainter &painter, const QRect &rect, int row, int column, bool highlighted) const
{
    TxColumn *c = Columns(column);
    if (!c || (!m_onDrawDataCell && !m_onDrawColumnCell))
        return;
    TxGridDrawState state = highlighted ? gdSelected : 0;
    // Focus is shown for a single cell, the selected column of the dataset's current row, and only
    // while the grid itself has the keyboard.
    if (hasFocus() && m_binding && row == m_binding->currentRow() && column == m_selectedIndex)
        state |= gdFocused;
    auto *self = const_cast<TxCustomDataGrid *>(this);
    HandleErrors([&] {
        // The data cell event is limited to columns built from the dataset. The column cell event
        // runs for either kind, after it when both are set.
        if (m_onDrawDataCell && !m_customized)
            m_onDrawDataCell(self, painter, rect, row, c->field(), state);
        if (m_onDrawColumnCell)
            m_onDrawColumnCell(self, painter, rect, row, column, c, state);
    });
}

void TxCustomDataGrid::setOptions(TxGridOptions options)
{
    // Without multi-select nothing shows or changes the bookmarks, so they are dropped as the
    // option goes.
    if ((m_options & dgMultiSelect) && !(options & dgMultiSelect))
        m_bookmarks.Clear();
    m_options = options;
    updateHeaders();
}

void TxCustomDataGrid::setReadonly(bool readOnly)
{
    m_readOnly = readOnly;
    updateHeaders();
}

void TxCustomDataGrid::setTitleFont(const QFont &font)
{
    m_titleFont = font;
    m_titleHeader->viewport()->update();
}

void TxCustomDataGrid::setColor(const QColor &color)
{
    m_color = color;
    viewport()->update();
}

void TxCustomDataGrid::setFixedColor(const QColor &color)
{
    m_fixedColor = color;
    m_titleHeader->viewport()->update();
    m_rowHeader->viewport()->update();
}

int TxCustomDataGrid::DefaultRowHeight() const
{
    return m_rowHeader->defaultSectionSize();
}

void TxCustomDataGrid::setDefaultRowHeight(int height)
{
    // The header holds its default size up to its minimum, so the minimum is lowered first: a
    // minimum of 20 and a height of 16 would otherwise give rows of 20. It is not raised for
    // taller rows.
    m_rowHeader->setMinimumSectionSize(qMin(height, m_rowHeader->minimumSectionSize()));
    m_rowHeader->setDefaultSectionSize(height);
}

// Selects a column from code. The old column's keyboard and exit event come before the index
// changes, the new column's keyboard and enter event after it, so each handler sees the column it
// is about. The same or an invalid column is ignored.
void TxCustomDataGrid::setSelectedIndex(int column)
{
    if (column < 0 || column >= m_columns.size() || column == m_selectedIndex)
        return;
    exitColumnKeyboard();
    if (m_onColExit)
        HandleErrors([this] { m_onColExit(this); });
    m_selectedIndex = column;
    enterColumnKeyboard(column);
    // A hidden column can be selected, but the view has no cell to show for it and stays where it
    // is.
    if (m_columns.at(column)->Visible()) {
        const int row = currentIndex().isValid() ? currentIndex().row()
                                                 : (m_binding ? m_binding->currentRow() : 0);
        // With m_syncing set, currentChanged() does not run the exit and enter steps a second
        // time.
        m_syncing = true;
        selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
        m_syncing = false;
        scrollTo(m_model->index(row, column));
    }
    viewport()->update();
    if (m_onColEnter)
        HandleErrors([this] { m_onColEnter(this); });
    emit columnEntered(column);
}

// Applies the language of the grid's direction to all columns. It does nothing while the grid
// loads, because names and captions may still be arriving; Loaded() makes up for it.
void TxCustomDataGrid::SetBiDiMode()
{
    if (m_loading || m_columns.isEmpty())
        return;
    for (TxColumn *c : std::as_const(m_columns)) {
        c->BiDiField()->SetBiDiField();
        c->Title()->SetBiDiCaption();
    }
    applyColumnGeometry();
    viewport()->update();
}

// Columns come first, then the model, then widths and the current cell: the model counts the
// columns, and a reset loses the cell that syncCurrentFromDataset() puts back.
void TxCustomDataGrid::LayoutChanged()
{
    if (!m_customized)
        rebuildDefaultColumns();
    m_model->reset();
    applyColumnGeometry();
    syncCurrentFromDataset();
}

void TxCustomDataGrid::Loaded()
{
    // The flag must fall first, or SetBiDiMode() would return at once.
    m_loading = false;
    SetBiDiMode();
}

// Makes one column per dataset field and none when closed. The model is not told here, so callers
// reset it afterwards.
void TxCustomDataGrid::rebuildDefaultColumns()
{
    qDeleteAll(m_columns);
    m_columns.clear();
    if (!m_binding || !m_binding->isActive())
        return;
    for (int f = 0; f < m_binding->fieldCount(); ++f) {
        TxColumn *c = createColumn();
        // Set before the alignments below, so that the column leaves its alignment with the field
        // instead of marking it as its own.
        c->m_stored = false;
        c->m_designIndex = f;
        c->m_fieldName = m_binding->fieldName(f);
        // A column made from a field shows that field in both languages.
        c->BiDiField()->setFieldName_a(c->m_fieldName);
        c->BiDiField()->setFieldName_e(c->m_fieldName);
        c->BiDiField()->setAlign_a(m_binding->fieldAlignment(f));
        c->BiDiField()->setAlign_e(m_binding->fieldAlignment(f));
        m_columns.append(c);
    }
}

void TxCustomDataGrid::applyColumnGeometry()
{
    // While the flag is up, sectionResized does not write sizes into the columns. Otherwise a
    // width worked out from the field would become fixed and stop following it.
    m_titleHeader->m_applying = true;
    for (int i = 0; i < m_columns.size(); ++i) {
        TxColumn *c = m_columns.at(i);
        if (i < m_model->columnCount()) {
            setColumnHidden(i, !c->Visible());
            if (c->Visible() && m_titleHeader->sectionSize(i) != c->Width())
                m_titleHeader->resizeSection(i, c->Width());
        }
    }
    m_titleHeader->m_applying = false;
    updateHeaders();
}

void TxCustomDataGrid::columnChanged(TxColumn *column)
{
    const int i = int(m_columns.indexOf(column));
    // A column still being built is not in the list yet; LayoutChanged() or addColumn() lays it
    // out later.
    if (i < 0)
        return;
    if (i < m_model->columnCount()) {
        m_titleHeader->m_applying = true;
        setColumnHidden(i, !column->Visible());
        if (column->Visible() && m_titleHeader->sectionSize(i) != column->Width())
            m_titleHeader->resizeSection(i, column->Width());
        m_titleHeader->m_applying = false;
    }
    m_titleHeader->viewport()->update();
    viewport()->update();
}

// Turns the options into header, grid line and editing settings; run it after any change to
// m_options, the read-only flag or the title font's effect on height.
void TxCustomDataGrid::updateHeaders()
{
    m_titleHeader->setVisible(m_options & dgTitles);
    m_titleHeader->setFixedHeight(titleRowHeight());
    m_titleHeader->setSectionResizeMode((m_options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    // As on the platform grid, the option that lets users size columns lets them move columns.
    m_titleHeader->setSectionsMovable(m_options & dgColumnResize);
    m_rowHeader->setVisible(indicatorWidth() > 0);
    m_rowHeader->setFixedWidth(indicatorWidth());
    // Qt has one switch for both directions, so either line option shows the whole grid.
    setShowGrid(m_options & (dgColLines | dgRowLines));
    QAbstractItemView::EditTriggers triggers = NoEditTriggers;
    if ((m_options & dgEditing) && !m_readOnly) {
        triggers = DoubleClicked | EditKeyPressed | AnyKeyPressed | SelectedClicked;
        // With this option an editor opens as soon as a cell becomes current.
        if (m_options & dgAlwaysShowEditor)
            triggers |= CurrentChanged;
    }
    setEditTriggers(triggers);
    updateGeometries();
    viewport()->update();
}

void TxCustomDataGrid::refreshRows()
{
    viewport()->update();
    m_rowHeader->viewport()->update();
}

int TxCustomDataGrid::indicatorWidth() const
{
    // The 11 pixels match the cell paintIndicator() draws in; change both together.
    return (m_options & dgIndicator) ? 11 : 0;
}

int TxCustomDataGrid::titleRowHeight() const
{
    const QFontMetrics fm(m_titleFont);
    // Titles are at least as high as a row: a font height of 13 needs 17, so rows of 24 give 24,
    // while a font height of 30 gives 34.
    return qMax(DefaultRowHeight(), fm.height() + 4);
}

QString TxCustomDataGrid::cellText(int row, int column) const
{
    TxColumn *c = Columns(column);
    const int f = c ? c->field() : -1;
    if (f < 0 || !m_binding)
        return QString();
    if (m_binding->fieldType(f) == TxFieldType::Memo)
        return m_binding->text(row, f);
    return m_binding->displayText(row, f);
}

bool TxCustomDataGrid::isHighlighted(int row, int column) const
{
    if (!m_binding || !m_binding->isActive())
        return false;
    // Bookmarked rows are highlighted whether or not the grid has the focus.
    if ((m_options & dgMultiSelect) && m_bookmarks.rowSelected(row))
        return true;
    if (row != m_binding->currentRow())
        return false;
    // During in-place editing the editor has the focus, not the grid, so that state counts as
    // shown too.
    const bool shown = hasFocus() || (m_options & dgAlwaysShowSelection) || (state() == EditingState);
    if (!shown)
        return false;
    return (m_options & dgRowSelect) || column == m_selectedIndex;
}

QColor TxCustomDataGrid::cellBrush(int row, int column) const
{
    Q_UNUSED(row);
    TxColumn *c = Columns(column);
    return c ? c->Color() : m_color;
}

// Later steps override earlier ones: the column's colours, then the highlight, then the disabled
// text colour. The event may change the result just for plain cells of an enabled grid, so a
// handler cannot hide the selection.
void TxCustomDataGrid::cellColors(int row, int column, bool highlighted, QColor &fontColor, QColor &cellColor) const
{
    TxColumn *c = Columns(column);
    fontColor = c ? c->FontColor() : palette().color(QPalette::Text);
    cellColor = cellBrush(row, column);
    if (highlighted) {
        cellColor = palette().color(QPalette::Active, QPalette::Highlight);
        fontColor = palette().color(QPalette::Active, QPalette::HighlightedText);
    }
    if (!isEnabled())
        fontColor = palette().color(QPalette::Disabled, QPalette::Text);
    if (!highlighted && isEnabled() && m_onCellColor)
        HandleErrors([&] { m_onCellColor(const_cast<TxCustomDataGrid *>(this), column, fontColor, cellColor); });
}

Qt::Alignment TxCustomDataGrid::cellAlignment(int column) const
{
    TxColumn *c = Columns(column);
    const Qt::Alignment a = (c ? c->Alignment() : Qt::AlignLeft) & Qt::AlignHorizontal_Mask;
    // AlignAbsolute stops Qt from mirroring the side again when it draws.
    if (layoutDirection() != Qt::RightToLeft)
        return a | Qt::AlignAbsolute;
    const int f = c ? c->field() : -1;
    if (f >= 0 && !alignmentMirrorsInRightToLeft(m_binding->fieldType(f)))
        return a | Qt::AlignAbsolute;
    // In a right-to-left grid a text column set to the left comes out on the right; field types
    // that do not mirror have returned above with their side unchanged.
    return QStyle::visualAlignment(Qt::RightToLeft, a);
}

QFont TxCustomDataGrid::cellFont(int column) const
{
    TxColumn *c = Columns(column);
    return c ? c->Font() : font();
}

bool TxCustomDataGrid::writeCell(int row, int column, const QVariant &value)
{
    TxColumn *c = Columns(column);
    if (!c || !m_binding)
        return false;
    const int f = c->field();
    if (f < 0)
        return false;
    return HandleErrors([&] {
        // Values are written to the dataset's current record, so the edited row must become that
        // record first.
        if (m_binding->currentRow() != row)
            m_binding->setCurrentRow(row);
        // The exact type is compared as well, so plain text is not taken for a lookup key through
        // some conversion.
        if (value.canConvert<TxLookupChoice>() && value.userType() == qMetaTypeId<TxLookupChoice>()) {
            const int key = m_binding->lookupKeyField(f);
            if (key < 0)
                return;
            if (!m_binding->isEditing())
                m_binding->edit();
            m_binding->setFieldValue(key, value.value<TxLookupChoice>().key);
            return;
        }
        QString text = value.toString();
        if (isDecimalFieldType(m_binding->fieldType(f)) && !text.trimmed().isEmpty()) {
            double d = 0;
            // The number is checked before edit() is called, so a refused entry does not itself
            // put the record into edit mode. The message quotes the text as typed. Empty text
            // skips the check and goes on to the field.
            if (!parseDecimalInput(text, &d))
                throw AppError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
            text = normalizeDecimalInput(text);
        }
        if (!m_binding->isEditing())
            m_binding->edit();
        m_binding->setFieldText(f, text);
    });
}

void TxCustomDataGrid::writeTitleText(QPainter &painter, const QRect &rect, int dx, int dy, const QString &text,
                                      Qt::Alignment alignment, bool rightToLeft)
{
    const QStringList lines = splitTitleLines(text);
    const QFontMetrics fm(painter.font());
    const int lineHeight = fm.height();
    const Qt::Alignment h = QStyle::visualAlignment(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight,
                                                    alignment & Qt::AlignHorizontal_Mask);
    painter.save();
    painter.setClipRect(rect);
    for (int k = 0; k < lines.size(); ++k) {
        // Lines are stacked by font height: with dy = 2 and a height of 13 they start 2, 15 and 28
        // pixels below the top.
        const QRect lr(rect.left() + dx, rect.top() + dy + k * lineHeight, rect.width() - 2 * dx, lineHeight);
        painter.drawText(lr, int(h) | Qt::AlignTop | Qt::TextSingleLine, lines.at(k));
    }
    painter.restore();
}

void TxCustomDataGrid::paintTitle(QPainter &painter, const QRect &rect, int column) const
{
    TxColumn *c = Columns(column);
    painter.fillRect(rect, c ? c->Title()->Color() : m_fixedColor);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    // The line between titles on the trailing edge: the leading one meets the row indicators
    // (or the title before) in either direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (rtl)
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
    else
        painter.drawLine(rect.topRight(), rect.bottomRight());
    if (!c)
        return;
    painter.setFont(c->Title()->Font());
    painter.setPen(c->Title()->FontColor());
    if (titlesOfSeveralLines()) {
        // The rectangle leaves out the pixel column and row of the border lines drawn above, on
        // the left in a right-to-left grid.
        writeTitleText(painter, rtl ? rect.adjusted(1, 0, 0, -1) : rect.adjusted(0, 0, -1, -1), 2, 2, c->Title()->Caption(),
                       c->Title()->Alignment(), rtl);
    } else {
        const Qt::Alignment h = QStyle::visualAlignment(layoutDirection(), c->Title()->Alignment() & Qt::AlignHorizontal_Mask);
        painter.drawText(titleTextRect(rect), int(h) | Qt::AlignTop | Qt::TextSingleLine, c->Title()->Caption());
    }
}

QRect TxCustomDataGrid::titleTextRect(const QRect &section) const
{
    if (layoutDirection() != Qt::RightToLeft)
        return section.adjusted(2, 2, -3, -1);
    // Qt places a right-to-left header's sections one pixel right of the mirror of their
    // left-to-right places, so the first one's last column lies outside the header: the margin
    // is kept from the last column shown.
    QRect shown = section;
    // With a viewport 200 wide and a section from 101 to 200, the right edge becomes 199 and the
    // text runs from 104 to 197.
    shown.setRight(std::min(section.right(), horizontalHeader()->viewport()->width() - 1));
    return shown.adjusted(3, 2, -2, -1);
}

void TxCustomDataGrid::paintIndicator(QPainter &painter, const QRect &rect, int row) const
{
    painter.fillRect(rect, m_fixedColor);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (!(m_options & dgIndicator) || !m_binding || !m_binding->isActive())
        return;
    // The indicator sits in the first 11 pixels on the leading side.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect cell = rtl ? QRect(rect.right() - 10, rect.top(), 11, rect.height())
                           : QRect(rect.left(), rect.top(), 11, rect.height());
    const bool current = row == m_binding->currentRow();
    bool selected = false;
    // The current row is looked up by its bookmark; the other rows further down use the cached row
    // numbers of rowSelected().
    if ((m_options & dgMultiSelect) && m_bookmarks.Count() > 0 && current)
        selected = m_bookmarks.CurrentRowSelected();
    const int cx = cell.center().x(), cy = cell.center().y();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    if (current) {
        switch (m_binding->state()) {
        case TxDataState::Edit: {  // text cursor
            painter.drawLine(cx, cy - 5, cx, cy + 5);
            painter.drawLine(cx - 2, cy - 5, cx + 2, cy - 5);
            painter.drawLine(cx - 2, cy + 5, cx + 2, cy + 5);
            break;
        }
        case TxDataState::Insert: {  // star
            painter.drawLine(cx - 3, cy, cx + 3, cy);
            painter.drawLine(cx, cy - 3, cx, cy + 3);
            painter.drawLine(cx - 2, cy - 2, cx + 2, cy + 2);
            painter.drawLine(cx - 2, cy + 2, cx + 2, cy - 2);
            break;
        }
        default: {  // arrow pointing into the row, mirrored with the grid
            // d turns the arrow around: with cx = 5 the tip is at 7 and the back at 3 from left to
            // right, and the other way round from right to left. The dot of a selected row sits
            // behind the back, at 1 or 9.
            const int d = rtl ? -1 : 1;
            const QPolygon arrow({QPoint(cx - 2 * d, cy - 4), QPoint(cx + 2 * d, cy), QPoint(cx - 2 * d, cy + 4)});
            painter.drawPolygon(arrow);
            if (selected)
                painter.drawEllipse(QPoint(cx - 4 * d, cy), 1, 1);
            break;
        }
        }
    } else if ((m_options & dgMultiSelect) && m_bookmarks.Count() > 0) {
        const bool sel = m_bookmarks.rowSelected(row);
        if (sel)
            painter.drawEllipse(QPoint(cx, cy), 2, 2);
    }
}

void TxCustomDataGrid::emitEditButtonClick()
{
    if (m_onEditButtonClick)
        HandleErrors([this] { m_onEditButtonClick(this); });
}

void TxCustomDataGrid::paintCorner(QPainter &painter, const QRect &rect) const
{
    painter.fillRect(rect, m_fixedColor);
}

// Field indexes may differ once a dataset is reopened or changed, so columns look their names up
// again on the next call to field().
void TxCustomDataGrid::invalidateFieldCache()
{
    for (TxColumn *c : std::as_const(m_columns))
        c->m_fieldCache = -2;
}

// Old field indexes and bookmarks go first, as the new columns and widths must not use them. The
// language is applied after the reset, and the current cell is set last, when rows and columns are
// in place.
void TxCustomDataGrid::onActiveChanged(bool active)
{
    invalidateFieldCache();
    m_bookmarks.Clear();
    m_lastActive = active;
    if (!m_customized)
        rebuildDefaultColumns();
    m_model->reset();
    applyColumnGeometry();
    LinkActive(active);
    syncCurrentFromDataset();
}

void TxCustomDataGrid::LinkActive(bool active)
{
    // Each time the dataset opens every column takes the field of the current language.
    if (active)
        SetBiDiMode();
}

// Does nothing here. It runs last when data or a record changes, after rows have been brought in
// line.
void TxCustomDataGrid::DataChanged()
{
}

void TxCustomDataGrid::onDataSetChanged()
{
    // Done even while controls are disabled: rows may change during that time and the cached
    // numbers would be stale afterwards.
    m_bookmarks.invalidateRows();
    if (m_binding && m_binding->controlsDisabled())
        return;
    invalidateFieldCache();
    // An unchanged row count needs just a repaint, which keeps the view's state.
    if (m_model->rowCountChanged())
        syncRowCount();
    else
        viewport()->update();
    syncCurrentFromDataset();
    refreshRows();
    DataChanged();
}

void TxCustomDataGrid::onRecordChanged(int field)
{
    Q_UNUSED(field);
    if (!m_binding || m_binding->controlsDisabled())
        return;
    syncRowCount();
    // The whole row is repainted, whichever field changed, since a lookup column shows new text
    // when its key field is written.
    m_model->rowChanged(m_binding->currentRow());
    DataChanged();
}

// Resets the model only when the count differs, because a reset closes an open editor and loses
// the current cell.
void TxCustomDataGrid::syncRowCount()
{
    if (!m_model->rowCountChanged())
        return;
    m_model->reset();
    applyColumnGeometry();
}

void TxCustomDataGrid::onScrolled()
{
    if (!m_binding || m_binding->controlsDisabled())
        return;
    // The rows are brought in line first; the new current record may lie beyond the count the
    // model last announced.
    syncRowCount();
    syncCurrentFromDataset();
    refreshRows();
}

void TxCustomDataGrid::onEditingChanged()
{
    if (!m_binding)
        return;
    // An insert adds a row to the table; a cancel of it removes the row again.
    if (m_model->rowCountChanged()) {
        syncRowCount();
        syncCurrentFromDataset();
    }
    refreshRows();
}

// Moves the view's current cell to the dataset's record; currentChanged() does the opposite. Each
// raises m_syncing around its move, so that one does not answer the other.
void TxCustomDataGrid::syncCurrentFromDataset()
{
    if (m_syncing || !m_binding || !m_binding->isActive())
        return;
    const int row = m_binding->currentRow();
    // A record the model has not announced yet has no cell; the row count must be synced first.
    if (row < 0 || row >= m_model->rowCount())
        return;
    int col = m_selectedIndex;
    if (col >= m_columns.size())
        col = 0;
    if (col < 0 || col >= m_model->columnCount())
        return;
    const QModelIndex idx = m_model->index(row, col);
    if (currentIndex() != idx) {
        m_syncing = true;
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        m_syncing = false;
    }
    scrollTo(idx);
}

// True means the caller may leave the record: nothing was being edited, an untouched new record
// was dropped, or the post went through. False means it was refused.
bool TxCustomDataGrid::postIfEditing()
{
    if (!m_binding || !m_binding->isEditing())
        return true;
    // A new record nobody typed into (Enter or Down past the last row) is dropped, never posted
    // to be refused for what it lacks.
    if (dropUntouchedNewRecord())
        return true;
    return HandleErrors([this] { m_binding->post(); });
}

// True only when a new, unmodified record was cancelled; false for any other record or when the
// cancel fails.
bool TxCustomDataGrid::dropUntouchedNewRecord()
{
    if (!m_binding || m_binding->state() != TxDataState::Insert || m_binding->isModified())
        return false;
    return HandleErrors([this] { m_binding->cancel(); });
}

bool TxCustomDataGrid::isEllipsisCell(const QModelIndex &index) const
{
    TxColumn *c = index.isValid() ? Columns(index.column()) : nullptr;
    return c && c->ButtonStyle() == cbsEllipsis && (m_options & dgEditing);
}

// Carries a move made in the view over to the dataset: the old record is posted, the new one made
// current, and the column events run if the column changed. Moves made under m_syncing come from
// the dataset or the grid and stop early.
void TxCustomDataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_syncing || !current.isValid() || !m_binding || !m_binding->isActive())
        return;
    if (previous.isValid() && current.row() != previous.row()) {
        // Leaving a record writes it; a refused record keeps the cursor where it was.
        if (!postIfEditing()) {
            m_syncing = true;
            selectionModel()->setCurrentIndex(previous, QItemSelectionModel::NoUpdate);
            m_syncing = false;
            return;
        }
    }
    if (current.row() != m_binding->currentRow()) {
        // Moving the dataset signals back to the grid; with the flag up syncCurrentFromDataset()
        // leaves the view alone.
        m_syncing = true;
        HandleErrors([&] { m_binding->setCurrentRow(current.row()); });
        m_syncing = false;
    }
    if (current.column() != m_selectedIndex) {
        exitColumnKeyboard();
        if (m_onColExit)
            HandleErrors([this] { m_onColExit(this); });
        m_selectedIndex = current.column();
        enterColumnKeyboard(m_selectedIndex);
        if (m_onColEnter)
            HandleErrors([this] { m_onColEnter(this); });
        emit columnEntered(m_selectedIndex);
    }
    refreshRows();
}

bool TxCustomDataGrid::typingHere() const
{
    const QWidget *focus = QApplication::focusWidget();
    // The focus may lie in a child, such as an in-place editor, and that still counts as typing in
    // the grid.
    return focus && (focus == this || isAncestorOf(focus));
}

void TxCustomDataGrid::enterKeyboardLayout()
{
    // Each visit starts from the layout of the grid's direction, which its columns come back to.
    m_keyboardLayout = -1;
    KeyboardLayouts::followControl(this);
    enterColumnKeyboard(m_selectedIndex);
}

// Picks the keyboard for a column and remembers the one it replaces. Going from Arabic text to a
// number stores the Arabic layout and switches to English; a text column set to kxSystem then gets
// Arabic back. Without the focus nothing is switched, as the layout serves another control.
void TxCustomDataGrid::enterColumnKeyboard(int column)
{
    TxColumn *c = Columns(column);
    const int f = c ? c->field() : -1;
    if (f < 0 || !m_binding || !typingHere())
        return;
    if (isEnglishKeyboardFieldType(m_binding->fieldType(f))) {
        // Kept like any other switch, so that a text column entered next gets its layout back.
        m_keyboardLayout = KeyboardLayouts::activeGroup();
        KeyboardLayouts::activate(KeyboardLayouts::English);
        return;
    }
    const TxColumnKeyboard choice = c->BiDiField()->Keyboard();
    if (choice == kxSystem) {
        if (m_keyboardLayout >= 0)
            KeyboardLayouts::activateGroup(m_keyboardLayout);
        return;
    }
    m_keyboardLayout = KeyboardLayouts::activeGroup();
    const bool arabic = choice == kxArabic || (choice == kxBiDiMode && layoutDirection() == Qt::RightToLeft);
    KeyboardLayouts::activate(arabic ? KeyboardLayouts::Arabic : KeyboardLayouts::English);
}

void TxCustomDataGrid::exitColumnKeyboard()
{
    // -1 means no layout was remembered during this visit, so there is nothing to restore.
    if (m_keyboardLayout >= 0 && typingHere())
        KeyboardLayouts::activateGroup(m_keyboardLayout);
}

// currentChanged() may refuse to leave a record and put the old cell back, so the row is read
// again to tell whether the move held.
bool TxCustomDataGrid::goToCell(int row, int column)
{
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= m_model->columnCount())
        return false;
    setCurrentIndex(m_model->index(row, column));
    return currentIndex().row() == row;
}

void TxCustomDataGrid::appendRow()
{
    if (!m_binding || !(m_options & dgEditing) || m_readOnly || !m_binding->canModify())
        return;
    // The record being edited must be written or dropped before another is added; if it is
    // refused, the grid stays on it.
    if (!postIfEditing())
        return;
    HandleErrors([this] { m_binding->append(); });
}

// Goes to the next visible column, then to the first visible column of the next row. With column 1
// of three hidden, Tab leads from 0 to 2, and from there to 0 one row down. Without dgTabs it
// leaves the grid.
void TxCustomDataGrid::tabForward()
{
    if (!(m_options & dgTabs)) {
        focusNextChild();
        return;
    }
    const int row = currentIndex().isValid() ? currentIndex().row() : 0;
    for (int c = m_selectedIndex + 1; c < m_columns.size(); ++c)
        if (m_columns.at(c)->Visible()) {
            setSelectedIndex(c);
            return;
        }
    int first = -1;
    for (int c = 0; c < m_columns.size() && first < 0; ++c)
        if (m_columns.at(c)->Visible())
            first = c;
    if (first < 0)
        return;
    if (row + 1 < m_model->rowCount()) {
        m_selectedIndex = first;
        goToCell(row + 1, first);
    } else {
        // At the end of the data Tab appends a record when the grid may edit.
        m_selectedIndex = first;
        appendRow();
        syncCurrentFromDataset();
    }
}

// Handles the grid's own keys before the key event and the table. Setting key to 0 marks it as
// used, and keyPressEvent() then stops. Enter is left alone in a grid that selects whole rows,
// except on a picker column.
void TxCustomDataGrid::gridKeyHook(int &key, Qt::KeyboardModifiers modifiers)
{
    // Enter and F2 on a picker column open its picker, as its "..." button does.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) && modifiers == Qt::NoModifier
        && isEllipsisCell(currentIndex()) && m_binding && m_binding->isActive()) {
        key = 0;
        emitEditButtonClick();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier && !(m_options & dgRowSelect)) {
        key = 0;
        if (m_selectedIndex + 1 < m_columns.size())
            setSelectedIndex(m_selectedIndex + 1);
        else
            tabForward();
    }
}

void TxCustomDataGrid::deleteCurrentRecord()
{
    if (!m_binding || m_binding->isEmpty() || !(m_options & dgEditing) || m_readOnly || !m_binding->canModify())
        return;
    if (m_options & dgConfirmDelete) {
        const QString text = (m_options & dgMultiSelect) && m_bookmarks.Count() > 1
                                 ? BiMsg(QStringLiteral("حذف كل السجلات المحددة؟"), QStringLiteral("Delete all selected records?"))
                                 : BiMsg(QStringLiteral("حذف السجل؟"), QStringLiteral("Delete record?"));
        if (!SelectYes(text, false))
            return;
    }
    HandleErrors([this] {
        // Bookmarked records are deleted in place of the current one; the current record goes when
        // none is bookmarked.
        if ((m_options & dgMultiSelect) && m_bookmarks.Count() > 0)
            m_bookmarks.Delete();
        else
            m_binding->deleteRecord();
    });
}

void TxCustomDataGrid::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    // Enter on the number pad arrives with the keypad modifier, which would fail the tests for no
    // modifier.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    gridKeyHook(key, mods);
    if (m_onKeyDown)
        HandleErrors([&] { m_onKeyDown(this, key, mods); });
    if (key == 0) {
        event->accept();
        return;
    }
    // Without open data the table's own key handling is enough; the cases below need a record.
    if (!m_binding || !m_binding->isActive()) {
        QTableView::keyPressEvent(event);
        return;
    }
    switch (key) {
    case Qt::Key_Tab:
        if (m_options & dgTabs) {
            tabForward();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (m_binding->isEditing()) {
            HandleErrors([this] { m_binding->cancel(); });
            event->accept();
            return;
        }
        break;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier && (m_options & dgEditing) && !m_readOnly && m_binding->canModify()) {
            // Insert is handled here even when the current record is refused, so the key does not
            // reach the table.
            if (postIfEditing())
                HandleErrors([this] { m_binding->insert(); });
            event->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier) {
            deleteCurrentRecord();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Down:
        // In an empty grid the current row is -1 and the row count less one is -1 too, so Down
        // starts the first record.
        if (mods == Qt::NoModifier && currentIndex().row() == m_model->rowCount() - 1) {
            appendRow();
            event->accept();
            return;
        }
        // Shift with an arrow marks the row being left here; the row arrived at is marked after
        // the table has moved.
        if ((mods & Qt::ShiftModifier) && (m_options & dgMultiSelect))
            HandleErrors([this] { m_bookmarks.setCurrentRowSelected(true); });
        break;
    case Qt::Key_Up:
        if ((mods & Qt::ShiftModifier) && (m_options & dgMultiSelect))
            HandleErrors([this] { m_bookmarks.setCurrentRowSelected(true); });
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
    // The table has moved the dataset by now, so this marks the new row. Shift and Down from row 3
    // leaves rows 3 and 4 selected.
    if ((mods & Qt::ShiftModifier) && (key == Qt::Key_Up || key == Qt::Key_Down) && (m_options & dgMultiSelect))
        HandleErrors([this] { m_bookmarks.setCurrentRowSelected(true); });
}

void TxCustomDataGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // The language follows the layout direction, so a change of direction switches field names,
    // captions and fonts.
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
}

void TxCustomDataGrid::mousePressEvent(QMouseEvent *event)
{
    // The cell is taken before the table handles the click, since that may scroll and put another
    // cell under the mouse.
    const QModelIndex idx = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
    if (!idx.isValid() || !m_binding || !m_binding->isActive())
        return;
    // The record under the mouse becomes current even when the view kept its current cell
    // (rows read in after scrolling): a picker then takes the row the user clicked.
    if (event->button() == Qt::LeftButton && !m_binding->isEditing() && idx.row() < m_binding->rowCount()
        && m_binding->currentRow() != idx.row())
        HandleErrors([&] { m_binding->setCurrentRow(idx.row()); });
    // Bookmarks work on the dataset's current record, so this comes after the clicked row became
    // current. Ctrl turns the row on or off, Shift adds that one row and not a range, and a plain
    // click clears the selection.
    if (m_options & dgMultiSelect) {
        HandleErrors([&] {
            if (event->modifiers() & Qt::ControlModifier)
                m_bookmarks.setCurrentRowSelected(!m_bookmarks.CurrentRowSelected());
            else if (!(event->modifiers() & Qt::ShiftModifier))
                m_bookmarks.Clear();
            else
                m_bookmarks.setCurrentRowSelected(true);
        });
    }
    if (m_onCellClick && Columns(idx.column()))
        HandleErrors([&] { m_onCellClick(Columns(idx.column())); });
}

void TxCustomDataGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double-click on a picker column opens the picker.
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && isEllipsisCell(idx) && m_binding && m_binding->isActive()) {
        // The clicked cell becomes current before the event, so the picker fills that row and
        // column.
        if (currentIndex() != idx)
            setCurrentIndex(idx);
        event->accept();
        emitEditButtonClick();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TxCustomDataGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void TxCustomDataGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    // Leaving the grid for another control drops a new record nobody typed into (not when an
    // in-place editor, a picker or a menu takes the focus).
    const QWidget *next = QApplication::focusWidget();
    if ((event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
         || event->reason() == Qt::MouseFocusReason)
        && !(next && isAncestorOf(next)))
        dropUntouchedNewRecord();
    viewport()->update();
}

bool TxCustomDataGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A closed dataset has no record to write to, so no trigger opens an editor.
    if (!m_binding || !m_binding->isActive())
        return false;
    return QTableView::edit(index, trigger, event);
}

// ---------------------------------------------------------------- corner

TxCornerPainter::TxCornerPainter(TxCustomDataGrid *grid, QWidget *corner) : QObject(corner), m_grid(grid) {}

bool TxCornerPainter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        auto *w = static_cast<QWidget *>(watched);
        QPainter p(w);
        m_grid->paintCorner(p, w->rect());
        // Returning true keeps the corner button from painting itself over what the grid has
        // drawn.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
