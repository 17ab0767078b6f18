// The second data grid: the plain data grid with bilingual columns and titles, Enter moving to
// the next column, Space opening the list of a lookup column, and a per-cell colour event.
#pragma once

#include "ui/grids/txdatagrid.h"

#include <span>

class Tx60CustomDBGrid : public TxCustomDataGrid
{
    Q_OBJECT
public:
    explicit Tx60CustomDBGrid(QWidget *parent = nullptr);

    Tx60Column *Columns(int index) const { return static_cast<Tx60Column *>(TxCustomDataGrid::Columns(index)); }
    Tx60Column *addColumn() { return static_cast<Tx60Column *>(TxCustomDataGrid::addColumn()); }

    void set_OnCellColor(CellColorEvent handler) { setOnCellColor(std::move(handler)); }
    // The library's version text; assigning it changes nothing.
    QString About() const;
    void setAbout(const QString &) {}

    bool spaceOpensLookupList() const override { return true; }

protected:
    TxColumn *createColumn() override;
    void gridKeyHook(int &key, Qt::KeyboardModifiers modifiers) override;
};

class Tx60DBGrid : public Tx60CustomDBGrid
{
    Q_OBJECT
public:
    explicit Tx60DBGrid(QWidget *parent = nullptr) : Tx60CustomDBGrid(parent) {}
};

// A column showing field in both languages under a bilingual title, width pixels wide.
Tx60Column *addFieldColumn(Tx60DBGrid *grid, const QString &field, const QString &captionA, const QString &captionE,
                           int width);

// One row of a list's table of columns: the field, its Arabic (UTF-8) and English titles, width.
struct FieldColumnSpec
{
    const char *field, *captionA, *captionE;
    int width;
    const char *fieldE = nullptr; // the English interface's field, where it is another
};

// Read-only columns, one per row of the table, in its order.
void addReadOnlyFieldColumns(Tx60DBGrid *grid, std::span<const FieldColumnSpec> columns);
