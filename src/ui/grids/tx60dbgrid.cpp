// The second data grid.
#include "ui/grids/tx60dbgrid.h"

#include "ui/t60.h"

#include <QComboBox>

// Sets up a plain data grid with its own fonts and colours, and opens a lookup cell's list when
// Space is pressed. Two helpers fill it with columns, singly or from a table; the table version
// builds on the single one and then makes each column read-only.
Tx60CustomDBGrid::Tx60CustomDBGrid(QWidget *parent) : TxCustomDataGrid(parent)
{
    setColor(QColor(0xEC, 0xE8, 0xE0));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    QFont tf(QStringLiteral("MS Sans Serif"));
    tf.setPointSize(8);
    setTitleFont(tf);
    setTitleFontColor(QColor(0x80, 0x00, 0x80));
    setDefaultRowHeight(24);
    updateHeaders();
}

QString Tx60CustomDBGrid::About() const
{
    return T60::Version();
}

TxColumn *Tx60CustomDBGrid::createColumn()
{
    // The unchecked casts in Columns() and addColumn() rely on this type.
    return new Tx60Column(this);
}

void Tx60CustomDBGrid::gridKeyHook(int &key, Qt::KeyboardModifiers modifiers)
{
    // The base hook runs first and may change the key, so Space is tested on what it leaves.
    TxCustomDataGrid::gridKeyHook(key, modifiers);
    if (key != Qt::Key_Space || modifiers != Qt::NoModifier)
        return;
    TxColumn *c = selectedColumn();
    DataBinding *b = binding();
    if (!c || !b || c->ReadOnly())
        return;
    const int f = c->field();
    // Space on an ordinary field leaves the key untouched for normal handling; for a lookup field
    // it is set to 0 below.
    if (f < 0 || !b->isLookupField(f))
        return;
    key = 0;
    // Space opens the lookup list of the cell (the in-place editor's drop-down).
    const QModelIndex idx = currentIndex();
    if (!idx.isValid())
        return;
    // The combo box exists only while the cell is being edited, so the editor is opened before the
    // list.
    if (state() != EditingState)
        QTableView::edit(idx);
    // The cell's editor may be the combo box itself; otherwise the first combo box found among the
    // grid's children is opened.
    if (auto *combo = qobject_cast<QComboBox *>(indexWidget(idx)))
        combo->showPopup();
    else if (auto *combo2 = findChild<QComboBox *>())
        combo2->showPopup();
}

Tx60Column *addFieldColumn(Tx60DBGrid *grid, const QString &field, const QString &captionA, const QString &captionE,
                           int width)
{
    Tx60Column *c = grid->addColumn();
    c->setFieldName(field);
    c->BiDiField()->setFieldName_a(field);
    c->BiDiField()->setFieldName_e(field);
    c->Title()->setCaption_a(captionA);
    c->Title()->setCaption_e(captionE);
    // A default width never cuts the title, in either language.
    c->setWidth(qMax(width, c->Title()->captionsWidth()));
    return c;
}

void addReadOnlyFieldColumns(Tx60DBGrid *grid, std::span<const FieldColumnSpec> columns)
{
    for (const FieldColumnSpec &c : columns) {
        Tx60Column *column =
            addFieldColumn(grid, QLatin1String(c.field), QString::fromUtf8(c.captionA), QLatin1String(c.captionE), c.width);
        column->setReadOnly(true);
        // addFieldColumn has set the same field for both languages, so the English one is replaced
        // afterwards; a null fieldE keeps it shared.
        if (c.fieldE)
            column->BiDiField()->setFieldName_e(QLatin1String(c.fieldE));
    }
}
