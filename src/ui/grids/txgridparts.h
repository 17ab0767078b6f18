// The inner parts of the data grid: its item model over the data binding, the cell delegate
// (painting and in-place editors), the row-indicator and title headers, and the editor with an
// ellipsis button. Only the grids use them.
#pragma once

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QVariant>

class QLineEdit;
class QToolButton;
class TxCustomDataGrid;

// The key chosen in a lookup list, written to the lookup field's key field.
struct TxLookupChoice
{
    QVariant key;
};
Q_DECLARE_METATYPE(TxLookupChoice)

// Rows are the binding's rows, columns the grid's columns (not the dataset's fields): the
// grid's bilingual columns choose and rebind their fields, which a model over the dataset's
// fields cannot express.
class TxGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TxGridModel(TxCustomDataGrid *grid);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    // Rows the dataset has not read from the server yet; the view asks as it scrolls.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // Takes the dataset's row count again (and tells the view) when it changed.
    void reset();
    bool rowCountChanged() const;
    void rowChanged(int row);

private:
    int sourceRows() const;
    TxCustomDataGrid *m_grid;
    int m_rows = 0;  // the row count the view was last told
    bool m_fetching = false;
};

class TxGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TxGridDelegate(TxCustomDataGrid *grid);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    TxCustomDataGrid *m_grid;
};

// The text a cell draws for a value: bidi-safe in right-to-left grids, elided at its end.
QString cellDisplayText(QString text, Qt::LayoutDirection direction, const QFontMetrics &metrics, int width);

class TxEllipsisEdit : public QWidget
{
    Q_OBJECT
public:
    TxEllipsisEdit(TxCustomDataGrid *grid, QWidget *parent);
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TxCustomDataGrid *m_grid;
    QLineEdit *m_edit;
    QToolButton *m_button;
};

class TxGridRowHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TxGridRowHeader(TxCustomDataGrid *grid);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    TxCustomDataGrid *m_grid;
};

class TxGridTitleHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TxGridTitleHeader(TxCustomDataGrid *grid);
    QSize sizeHint() const override;
    bool m_applying = false;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    TxCustomDataGrid *m_grid;
};

// Paints the corner cell above the row indicators in the grid's own way.
class TxCornerPainter : public QObject
{
    Q_OBJECT
public:
    TxCornerPainter(TxCustomDataGrid *grid, QWidget *corner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TxCustomDataGrid *m_grid;
};
