// The bilingual data grid of the component library: bilingual columns, a record-number column,
// a fixed title-row height with titles of several lines, alternate row colours, automatic
// widths for marked columns, Enter moving to the next column, a footer with column totals,
// column widths kept in the ini file and files dropped on the grid.
#pragma once

#include "ui/grids/txdatagrid.h"

#include "ui/grids/tx11dbgridfooter.h"

#include <QPointer>

class Tx11CustomDBGrid : public TxCustomDataGrid
{
    Q_OBJECT
public:
    using DropFileEvent = std::function<void(QObject *PSender, int PCount, const QString &PFilename)>;

    explicit Tx11CustomDBGrid(QWidget *parent = nullptr);
    ~Tx11CustomDBGrid() override;

    Tx11Column *Columns(int index) const { return static_cast<Tx11Column *>(TxCustomDataGrid::Columns(index)); }
    Tx11Column *addColumn() { return static_cast<Tx11Column *>(TxCustomDataGrid::addColumn()); }

    bool _SaveLayout() const { return m_saveLayout; }
    void set_SaveLayout(bool on) { m_saveLayout = on; }
    int _TitleHeight() const { return m_titleHeight; }
    void set_TitleHeight(int height);
    bool _RowBiColor() const { return m_rowBiColor; }
    void set_RowBiColor(bool on);
    bool _ViewRecordNo() const { return m_viewRecordNo; }
    void set_ViewRecordNo(bool on);
    int _ViewRecNoWidth() const { return m_recNoWidth; }
    void set_ViewRecNoWidth(int width);
    Tx11dbGridFooter *_Footer() const { return m_footer; }
    // Attaches the footer (the grid places it under its rows); null detaches it.
    void set_Footer(Tx11dbGridFooter *footer);
    void set_OnCellColor(CellColorEvent handler) { setOnCellColor(std::move(handler)); }
    void set_OnDropFile(DropFileEvent handler) { m_onDropFile = std::move(handler); }
    // The paths of the last drop, exact (the joined text cuts each path and cannot tell a "|"
    // inside a path from the separator).
    QStringList droppedFiles() const { return m_droppedFiles; }

    // Automatic widths of the columns marked _AutoSize.
    void SetupColumnsWidths();
    // Column widths in the ini file, section <form name>.<grid name>, and the order the user
    // dragged the columns into (key "Order": the design places of the columns in their order).
    void ReadLayout();
    void SaveLayout();
    QString layoutSectionName() const { return m_layoutSection; }

    void SetBiDiMode() override;
    void Loaded() override;
    bool busyCalc() const { return m_busyCalc; }

    // Screen position of column i's cells (for the footer), in the given widget's coordinates.
    QRect columnRect(int column, const QWidget *in) const;

    int indicatorWidth() const override;
    void paintIndicator(QPainter &painter, const QRect &rect, int row) const override;
    void paintCorner(QPainter &painter, const QRect &rect) const override;
    int titleRowHeight() const override;
    bool titlesOfSeveralLines() const override { return true; }
    // The record number a row shows: RecNo, RecordCount + 1 for a row without one, 0 closed.
    int recordNumberOfRow(int row) const;

protected:
    TxColumn *createColumn() override;
    void LinkActive(bool active) override;
    void DataChanged() override;
    QColor cellBrush(int row, int column) const override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void columnsMoved() override;

private:
    void placeFooter();
    // Puts the columns into a saved order; an order of another design (other columns) is ignored.
    void applyColumnOrder(const QString &order);
    QRect recordNoRect(const QRect &rect) const;

    bool m_saveLayout = false;
    int m_titleHeight = 24;
    bool m_rowBiColor = false;
    bool m_viewRecordNo = false;
    int m_recNoWidth = 48;
    QPointer<Tx11dbGridFooter> m_footer;
    bool m_busyCalc = false;
    bool m_placingFooter = false;
    DropFileEvent m_onDropFile;
    QStringList m_droppedFiles;
    QString m_layoutSection;
};

class Tx11dbGrid : public Tx11CustomDBGrid
{
    Q_OBJECT
public:
    explicit Tx11dbGrid(QWidget *parent = nullptr) : Tx11CustomDBGrid(parent) {}
};

// A column showing field in both languages under a bilingual title, width pixels wide (wider
// where the title needs it).
Tx11Column *addFieldColumn(Tx11CustomDBGrid *grid, const QString &field, const QString &captionA,
                           const QString &captionE, int width);
// The width that shows a whole date ("dd-mm-yyyy") in the grid's font.
int dateColumnWidth(const QWidget *grid);
