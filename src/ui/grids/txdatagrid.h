// The data grid both grid classes stand on: a QTableView that shows the rows of a data source,
// one row per record and one column per bilingual column, keeps the table's current cell and the
// dataset's cursor in step, edits cells in place (plain text, pick list, lookup list, ellipsis
// button), selects several rows when asked, and lets its subclasses colour and frame the cells.
#pragma once

#include "ui/dbaware/databinding.h"
#include "ui/grids/txcolumns.h"
#include "ui/keyboardlayouts.h"

#include <QPointer>
#include <QSet>
#include <QTableView>

#include <functional>

class DataSource;
class TxGridModel;
class TxGridDelegate;
class TxGridRowHeader;
class TxGridTitleHeader;

enum TxGridOption {
    dgEditing = 1 << 0, dgAlwaysShowEditor = 1 << 1, dgTitles = 1 << 2, dgIndicator = 1 << 3,
    dgColumnResize = 1 << 4, dgColLines = 1 << 5, dgRowLines = 1 << 6, dgTabs = 1 << 7,
    dgRowSelect = 1 << 8, dgAlwaysShowSelection = 1 << 9, dgConfirmDelete = 1 << 10,
    dgCancelOnExit = 1 << 11, dgMultiSelect = 1 << 12
};
using TxGridOptions = int;
inline constexpr TxGridOptions TxDefaultGridOptions = 3325;

// How a cell is drawn: selected (highlighted), holding the focus, a fixed (title) cell.
enum TxGridDrawStateFlag { gdSelected = 1 << 0, gdFocused = 1 << 1, gdFixed = 1 << 2 };
using TxGridDrawState = int;

// The bookmarks of the selected rows, kept sorted by the dataset's bookmark order.
class TxBookmarkList
{
public:
    explicit TxBookmarkList(TxCustomDataGrid *grid) : m_grid(grid) {}
    int Count() const { return int(m_list.size()); }
    // Throws AppError "List index out of bounds (n)" outside the list.
    QByteArray Items(int index) const;
    bool CurrentRowSelected() const;
    void setCurrentRowSelected(bool selected);
    bool Find(const QByteArray &bookmark, int *index) const;
    bool contains(const QByteArray &bookmark) const { return Find(bookmark, nullptr); }
    // Whether a row is selected, from rows worked out once per change of the selection or the
    // data, so painting never moves the dataset's cursor.
    bool rowSelected(int row) const;
    void invalidateRows() const { if (!m_computing) m_rowsValid = false; }
    void Clear();
    // Deletes every selected record, the last first, with the dataset's controls disabled.
    void Delete();

private:
    QByteArray currentBookmark() const;
    TxCustomDataGrid *m_grid;
    QList<QByteArray> m_list;
    mutable QSet<int> m_rows;
    mutable bool m_rowsValid = false;
    mutable bool m_computing = false;
};

class TxCustomDataGrid : public QTableView, public KeyboardLayoutChooser
{
    Q_OBJECT
public:
    using CellColorEvent = std::function<void(QObject *sender, int column, QColor &fontColor, QColor &cellColor)>;
    using KeyDownEvent = std::function<void(QObject *sender, int &key, Qt::KeyboardModifiers shift)>;
    using ColumnEvent = std::function<void(TxColumn *column)>;
    using NotifyEvent = std::function<void(QObject *sender)>;
    // A column dragged from one place of Columns to another.
    using MovedEvent = std::function<void(QObject *sender, int fromIndex, int toIndex)>;
    // Drawing a data cell: the canvas holds the cell's font, text colour and brush; row is the
    // row being drawn (its values are the binding's at that row), field the binding's field.
    using DrawDataCellEvent = std::function<void(QObject *sender, QPainter &canvas, const QRect &rect, int row,
                                                 int field, TxGridDrawState state)>;
    using DrawColumnCellEvent = std::function<void(QObject *sender, QPainter &canvas, const QRect &rect, int row,
                                                   int dataCol, TxColumn *column, TxGridDrawState state)>;

    explicit TxCustomDataGrid(QWidget *parent = nullptr);
    ~TxCustomDataGrid() override;

    DataBinding *binding() const { return m_binding; }
    void setDataSource(DataBinding *binding);
    // The usual way: a data source of the dataset layer.
    void setDataSource(::DataSource *source);
    ::DataSource *DataSource() const;

    // Columns: from the design (customised) or, while none were added, one per dataset field.
    int columnCount() const { return int(m_columns.size()); }
    TxColumn *Columns(int index) const { return m_columns.value(index); }
    TxColumn *addColumn();
    void clearColumns();
    bool customizedColumns() const { return m_customized; }
    int visibleColumnIndex(int column) const;

    TxGridOptions Options() const { return m_options; }
    virtual void setOptions(TxGridOptions options);
    bool Readonly() const { return m_readOnly; }
    void setReadonly(bool readOnly);
    QFont TitleFont() const { return m_titleFont; }
    void setTitleFont(const QFont &font);
    QColor titleFontColor() const { return m_titleFontColor; }
    void setTitleFontColor(const QColor &color) { m_titleFontColor = color; }
    QColor Color() const { return m_color; }
    void setColor(const QColor &color);
    QColor FixedColor() const { return m_fixedColor; }
    void setFixedColor(const QColor &color);
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void setDefaultDrawing(bool on) { m_defaultDrawing = on; viewport()->update(); }
    int DefaultRowHeight() const;
    void setDefaultRowHeight(int height);

    // The current column (index into Columns), also a hidden one.
    int SelectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int column);
    TxColumn *selectedColumn() const { return Columns(m_selectedIndex); }
    TxBookmarkList &SelectedRows() { return m_bookmarks; }

    // Events (the form's handlers).
    void setOnCellColor(CellColorEvent handler) { m_onCellColor = std::move(handler); viewport()->update(); }
    void setOnKeyDown(KeyDownEvent handler) { m_onKeyDown = std::move(handler); }
    void setOnColEnter(NotifyEvent h) { m_onColEnter = std::move(h); }
    void setOnColExit(NotifyEvent h) { m_onColExit = std::move(h); }
    void setOnCellClick(ColumnEvent h) { m_onCellClick = std::move(h); }
    void setOnTitleClick(ColumnEvent h) { m_onTitleClick = std::move(h); }
    void setOnEditButtonClick(NotifyEvent h) { m_onEditButtonClick = std::move(h); }
    void setOnColumnMoved(MovedEvent h) { m_onColumnMoved = std::move(h); }
    // Called after the grid's own drawing of a cell: the first for columns built from the
    // dataset's fields only, the second for every column.
    void setOnDrawDataCell(DrawDataCellEvent h) { m_onDrawDataCell = std::move(h); viewport()->update(); }
    void setOnDrawColumnCell(DrawColumnCellEvent h) { m_onDrawColumnCell = std::move(h); viewport()->update(); }

    // Moves a column to another place of Columns, as dragging its title does (which users may
    // while dgColumnResize is on); the current column stays the same column. No event.
    void moveColumn(int fromIndex, int toIndex);
    // The grid's text of a cell, with the canvas's font, pen and alignment of the column; for
    // handlers that draw a cell themselves and want the usual text on top.
    void DefaultDrawColumnCell(QPainter &canvas, const QRect &rect, int row, int dataCol) const;

    // Applies the language of the grid's direction to every column and title.
    virtual void SetBiDiMode();
    // Builds the columns again from the dataset's fields (default columns only) and re-binds.
    void LayoutChanged();
    // Called by the form once it has built the grid.
    virtual void Loaded();
    bool isLoading() const { return m_loading; }
    void setLoading(bool loading) { m_loading = loading; }

    // ---- for the model, the delegate and the headers
    QString cellText(int row, int column) const;
    bool isHighlighted(int row, int column) const;
    // Font and brush of a data cell after every colouring rule.
    void cellColors(int row, int column, bool highlighted, QColor &fontColor, QColor &cellColor) const;
    QFont cellFont(int column) const;
    // Where a cell's text goes: the column's alignment, mirrored in a right-to-left grid for
    // text fields (numbers, dates and times keep their side).
    Qt::Alignment cellAlignment(int column) const;
    // Writes a cell typed or chosen by the user into the record (entering edit mode first).
    bool writeCell(int row, int column, const QVariant &value);
    virtual int indicatorWidth() const;
    virtual void paintIndicator(QPainter &painter, const QRect &rect, int row) const;
    virtual void paintCorner(QPainter &painter, const QRect &rect) const;
    virtual void paintTitle(QPainter &painter, const QRect &rect, int column) const;
    // Where a one-line title's text goes in its section: 2 pixels from the leading edge (the row
    // indicators' side), 3 from the trailing one, which carries the line between titles; both
    // mirrored in a right-to-left grid.
    QRect titleTextRect(const QRect &section) const;
    virtual int titleRowHeight() const;
    // Whether title captions are cut into lines at ";" and "|" (the first grid).
    virtual bool titlesOfSeveralLines() const { return false; }
    // Whether Space in a lookup cell's editor opens its list (the second grid).
    virtual bool spaceOpensLookupList() const { return false; }
    // Runs the form's handler of the ellipsis button (its errors are shown, never passed on).
    void emitEditButtonClick();
    // The drawing events of a data cell, after the grid's own drawing.
    void drawCellEvents(QPainter &painter, const QRect &rect, int row, int column, bool highlighted) const;
    // The in-place editor open now (closed with its text written before columns move).
    void noteEditor(QWidget *editor) { m_editor = editor; }
    TxGridModel *gridModel() const { return m_model; }
    void refreshRows();

    // Entering the grid: the layout of its direction, then that of its current column.
    void enterKeyboardLayout() override;
    // The layout group that was active before a column switched it; -1 until first kept.
    int keyboardLayout() const { return m_keyboardLayout; }

    // Draws text lines (cut at line feeds, ";" and "|") each aligned on its own.
    static void writeTitleText(QPainter &painter, const QRect &rect, int dx, int dy, const QString &text,
                               Qt::Alignment alignment, bool rightToLeft);

signals:
    void columnEntered(int column);

protected:
    virtual TxColumn *createColumn() = 0;
    // The dataset opened (true) or closed (false).
    virtual void LinkActive(bool active);
    // A record or the rows changed.
    virtual void DataChanged();
    // Background of a data cell before the cell-colour event (row colours go here).
    virtual QColor cellBrush(int row, int column) const;
    // A user dragged a column (already moved in Columns): the form's OnColumnMoved.
    virtual void ColumnMoved(int fromIndex, int toIndex);
    // Columns changed places (by a drag, by code or by the saved layout).
    virtual void columnsMoved() {}
    // The grid's own key handling before the form's handler; returns the key left over.
    virtual void gridKeyHook(int &key, Qt::KeyboardModifiers modifiers);
    void tabForward();
    bool goToCell(int row, int column);

    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void updateHeaders();
    void columnChanged(TxColumn *column);
    // The keyboard layout of a column entered or left while the user types in the grid.
    void enterColumnKeyboard(int column);
    void exitColumnKeyboard();
    bool typingHere() const;

    QList<TxColumn *> m_columns;
    bool m_customized = false;
    QPointer<DataBinding> m_binding;
    TxGridModel *m_model = nullptr;
    TxGridDelegate *m_delegate = nullptr;
    TxGridRowHeader *m_rowHeader = nullptr;
    TxGridTitleHeader *m_titleHeader = nullptr;
    TxGridOptions m_options = TxDefaultGridOptions;
    bool m_readOnly = false;
    QFont m_titleFont;
    QColor m_titleFontColor = QColor(0x80, 0x00, 0x80);
    QColor m_color = Qt::white;
    QColor m_fixedColor = QColor(240, 240, 240);
    bool m_defaultDrawing = true;
    int m_selectedIndex = 0;
    bool m_loading = false;
    bool m_syncing = false;
    bool m_lastActive = false;
    TxBookmarkList m_bookmarks{this};
    int m_keyboardLayout = -1;
    CellColorEvent m_onCellColor;
    KeyDownEvent m_onKeyDown;
    NotifyEvent m_onColEnter, m_onColExit, m_onEditButtonClick;
    ColumnEvent m_onCellClick, m_onTitleClick;
    MovedEvent m_onColumnMoved;
    DrawDataCellEvent m_onDrawDataCell;
    DrawColumnCellEvent m_onDrawColumnCell;
    QPointer<QWidget> m_editor;

private:
    friend class TxColumn;
    friend class TxGridTitleHeader;
    void onActiveChanged(bool active);
    void onDataSetChanged();
    void onRecordChanged(int field);
    void onScrolled();
    void onEditingChanged();
    void syncCurrentFromDataset();
    void syncRowCount();
    void invalidateFieldCache();
    void applyColumnGeometry();
    void rebuildDefaultColumns();
    bool postIfEditing();
    // Cancels a new record that holds no change of the user's; true when it did.
    bool dropUntouchedNewRecord();
    bool isEllipsisCell(const QModelIndex &index) const;
    void appendRow();
    void deleteCurrentRecord();
};
