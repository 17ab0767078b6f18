// The accessible face of the tick table (see ticktable.h): the table and its cells for assistive
// technology, in place of Qt's, whose cells select their row when told to toggle.
#include "ui/ticktable.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTableCellInterface>
#include <QAccessibleTableInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>

namespace {

// Presents a TickTable to assistive technology as a table whose tickable cells are check boxes
// with a Toggle action. The first TickTable constructed installs the factory, through which Qt
// obtains a TickTableAccessible for the widget. That object creates TickCellAccessible objects on
// demand and keeps their registered ids, so a position normally answers with the same object. A
// cell stores just the table and its position and reads the item afresh at each call, so it needs
// no notice when contents change.
class TickTableAccessible;

// One cell, known by position and not by item. It has no QObject behind it, so Qt tracks it by the
// id that cellAt registers.
class TickCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    TickCellAccessible(TickTable *table, int row, int column) : m_table(table), m_row(row), m_column(column) {}

    // Null when the table is gone and also when the position was never given an item, so callers
    // test it before use.
    QTableWidgetItem *item() const { return m_table ? m_table->item(m_row, m_column) : nullptr; }
    bool tickable() const { return item() && (item()->flags() & Qt::ItemIsUserCheckable); }

    // A cell object can outlive its row or column when the table shrinks. Negative positions need
    // no test, since cellAt never creates them.
    bool isValid() const override { return m_table && m_row < m_table->rowCount() && m_column < m_table->columnCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_table ? m_table->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_table); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        // Other kinds of text, such as description or value, are answered with an empty string.
        if (!item() || t != QAccessible::Name)
            return QString();
        // A tick is named by its row and its column: "Document search: Operate".
        if (!tickable())
            return item()->text();
        // Column 0 is taken as the row's title. A missing title or header leaves its part empty,
        // as in ": Operate".
        const QTableWidgetItem *row = m_table->item(m_row, 0), *column = m_table->horizontalHeaderItem(m_column);
        return QStringLiteral("%1: %2").arg(row ? row->text() : QString(), column ? column->text() : QString());
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!m_table)
            return QRect();
        // The item's rectangle is in viewport coordinates, so it is mapped through the viewport;
        // mapping through the table itself would be off by the headers and frame.
        const QRect r = m_table->visualItemRect(item());
        return QRect(m_table->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override { return tickable() ? QAccessible::CheckBox : QAccessible::Cell; }

    QAccessible::State state() const override
    {
        // A position without an item reports the default state, with no flags set.
        QAccessible::State s;
        if (!item())
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = item()->isSelected();
        s.focused = m_table->currentItem() == item();
        if (tickable()) {
            s.checkable = true;
            s.checked = item()->checkState() == Qt::Checked;
        }
        // Either the item's own flag or a disabled table greys the cell for the reader.
        if (!(item()->flags() & Qt::ItemIsEnabled) || !m_table->isEnabled())
            s.disabled = true;
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // With several base classes each interface lies at its own address inside the object, so
        // the cast must come before the conversion to void pointer; a bare this would point to the
        // wrong base.
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return item() && item()->isSelected(); }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    // QAccessibleActionInterface: Toggle ticks a tick box (as a click on it does).
    QStringList actionNames() const override
    {
        // The role and this list both rest on tickable(), so a plain cell offers no action.
        return tickable() ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString &name) override
    {
        // The conditions are tested again because a client can call this without asking
        // actionNames first. tickable() also proves that the table and the item exist. A partially
        // checked box becomes checked, and the change goes out through the table's itemChanged
        // signal like one made by code.
        if (name == toggleAction() && tickable() && m_table->isEnabled())
            item()->setCheckState(item()->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Guarded, because Qt's registry owns the cell and it may still be asked after the table is
    // destroyed; the pointer then reads as null.
    QPointer<TickTable> m_table;
    int m_row, m_column;
};

// The table's own interface. Widget matters such as name, state and geometry stay with
// QAccessibleWidget; this class adds the grid.
class TickTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TickTableAccessible(TickTable *table) : QAccessibleWidget(table, QAccessible::Table) {}
    ~TickTableAccessible() override
    {
        // The registry owns the cells and does not know they belong to this table, so they are
        // deleted here by id.
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
    }

    // The cast holds because the constructor accepts nothing but a TickTable.
    TickTable *grid() const { return static_cast<TickTable *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // Children are numbered row by row, and the headers are not counted among them.
    int childCount() const override { return grid()->rowCount() * grid()->columnCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = grid()->columnCount();
        // With 3 columns, index 7 is row 2, column 1. The test for zero columns also protects the
        // division.
        return index < 0 || columns == 0 || index >= childCount() ? nullptr : cellAt(index / columns, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The reverse of child(): row 2, column 1 of 3 columns gives 2 * 3 + 1 = 7. An interface
        // that is no table cell gives -1. The const_cast is there because tableCellInterface() is
        // not a const method.
        if (const auto *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface())
            return cell->rowIndex() * grid()->columnCount() + cell->columnIndex();
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // x and y are screen coordinates, while indexAt expects viewport ones. A point outside the
        // cells gives an invalid index and so null.
        const QPoint p = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex i = grid()->indexAt(p);
        return i.isValid() ? cellAt(i.row(), i.column()) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || column < 0 || row >= grid()->rowCount() || column >= grid()->columnCount())
            return nullptr;
        // Row in the upper 32 bits, column in the lower: row 2, column 1 is 0x200000001, so no two
        // positions share a key.
        const quint64 key = (quint64(row) << 32) | quint64(column);
        // An unknown key yields id 0. An id whose interface has since been deleted yields null,
        // and a new cell then replaces the entry.
        if (QAccessible::Id id = m_cells.value(key))
            if (QAccessibleInterface *cell = QAccessible::accessibleInterface(id))
                return cell;
        auto *cell = new TickCellAccessible(grid(), row, column);
        // Registering hands the cell over to Qt; only the id is kept here.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    // Counts selected positions that hold an item, as selectedCells() does, so the two agree.
    int selectedCellCount() const override { return int(grid()->selectedItems().size()); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (QTableWidgetItem *i : grid()->selectedItems())
            cells << cellAt(i->row(), i->column());
        return cells;
    }
    QString columnDescription(int column) const override
    {
        const QTableWidgetItem *h = grid()->horizontalHeaderItem(column);
        return h ? h->text() : QString();
    }
    QString rowDescription(int row) const override
    {
        const QTableWidgetItem *i = grid()->item(row, 0);
        return i ? i->text() : QString();
    }
    int columnCount() const override { return grid()->columnCount(); }
    int rowCount() const override { return grid()->rowCount(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        // The selection model lists a row here only when all its columns are selected.
        for (const QModelIndex &i : grid()->selectionModel()->selectedRows())
            rows << i.row();
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return grid()->selectionModel()->isRowSelected(row, QModelIndex()); }
    bool selectRow(int row) override
    {
        grid()->selectRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override
    {
        // The index names column 0 alone; the Rows flag widens the deselection to the whole row.
        grid()->selectionModel()->select(grid()->model()->index(row, 0),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override
    {
        // Cells are found again by row and column; the ones past the end report themselves
        // invalid.
    }

private:
    mutable QHash<quint64, QAccessible::Id> m_cells;
};

QAccessibleInterface *tickTableFactory(const QString &className, QObject *object)
{
    // Qt tries the class name of the object and then those of its base classes, so a subclass of
    // TickTable is served too. Null lets Qt go on to other factories, and the name test is what
    // justifies the cast.
    if (className == QLatin1String("TickTable") && object && object->isWidgetType())
        return new TickTableAccessible(static_cast<TickTable *>(object));
    return nullptr;
}

} // namespace

TickTable::TickTable(int rows, int columns, QWidget *parent) : QTableWidget(rows, columns, parent)
{
    // A static initialiser runs once per process, so the factory is installed with the first table
    // and later tables skip it.
    static const bool installed = [] {
        QAccessible::installFactory(tickTableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
