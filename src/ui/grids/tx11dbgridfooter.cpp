// The footer of the first data grid.
#include "ui/grids/tx11dbgridfooter.h"

#include "core/errors.h"
#include "ui/grids/gridsupport.h"
#include "ui/grids/tx11dbgrid.h"

#include <QFrame>

// Shows column totals in a panel below the grid, with a label and a separator line for each grid
// column. The grid drives it: setGrid stores the link and builds the labels, CalcColumnsTotal
// fills them from the grid's data, and placeLabel puts each one under its column. The two lists of
// labels and lines run parallel and are indexed by column place, so they are rebuilt together when
// columns change.
Tx11dbGridFooter::Tx11dbGridFooter(QWidget *parent) : Tx11CustomPanel(parent)
{
    resize(width(), 21);
    SetShowCaption(false);
    SetPaintColorFrom(QColor::fromRgb(0xFF, 0xFF, 0xF0));  // 15794175
    SetPaintColorTo(QColor::fromRgb(0xD4, 0xD0, 0xCA));    // 13291732
    SetPaintDirection(TxTopToBottom);
}

Tx11dbGridFooter::~Tx11dbGridFooter()
{
    RemoveColumns();
    // A footer deleted before its grid detaches itself here, so the grid lets go of it while it is
    // still a usable widget. When the grid goes first, it has already cleared m_grid.
    if (m_grid && m_grid->_Footer() == this)
        m_grid->set_Footer(nullptr);
}

void Tx11dbGridFooter::setGrid(Tx11CustomDBGrid *grid)
{
    m_grid = grid;
    BuildColumns();
}

void Tx11dbGridFooter::set_Separtor(bool on)
{
    m_separator = on;
    for (QFrame *line : std::as_const(m_lines))
        line->setFixedWidth(on ? 4 : 0);
    update();
}

void Tx11dbGridFooter::RemoveColumns()
{
    // Each rebuild passes through here, so a pointer obtained from label() or separator() is valid
    // only until the next one.
    qDeleteAll(m_labels);
    m_labels.clear();
    qDeleteAll(m_lines);
    m_lines.clear();
}

void Tx11dbGridFooter::BuildColumns()
{
    // The old labels go before the grid is checked, so a footer without a grid ends up with none.
    RemoveColumns();
    if (!m_grid)
        return;
    for (int i = 0; i < m_grid->columnCount(); ++i) {
        auto *label = new Tx11Label(this);
        label->setTextLayout(tlCenter);
        label->SetShowRect(false);
        label->setTransparent(true);
        // This geometry is provisional; placeLabel sets the real position once the column's
        // rectangle is known.
        label->setGeometry(0, 0, m_grid->Columns(i)->Width(), height());
        label->show();
        m_labels << label;
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setFixedWidth(m_separator ? 4 : 0);
        line->setVisible(m_separator);
        m_lines << line;
    }
}

void Tx11dbGridFooter::CalcColumnsTotal()
{
    if (!m_grid)
        return;
    DataBinding *b = m_grid->binding();
    // During an edit or insert the labels keep their last totals.
    if (!b || b->state() != TxDataState::Browse)
        return;
    // The loops below use a label's index as a column index, so both counts have to agree.
    if (m_labels.size() != m_grid->columnCount())
        BuildColumns();
    // The fields are looked up by name first, so a missing one fails before anything is shown.
    QList<int> fields(m_labels.size(), -1);
    for (int i = 0; i < m_labels.size(); ++i) {
        Tx11Column *c = m_grid->Columns(i);
        // Unmarked columns keep the -1 and are passed over by the later loops.
        if (!c->_TotalValue())
            continue;
        fields[i] = b->fieldIndex(c->FieldName());
        if (fields[i] < 0)
            throw AppError(QStringLiteral("%1: Field '%2' not found").arg(m_grid->objectName(), c->FieldName()));
    }
    QList<double> totals(m_labels.size(), 0.0);
    const int rows = b->rowCount();
    for (int i = 0; i < m_labels.size(); ++i) {
        if (fields[i] < 0)
            continue;
        const int f = fields[i];
        double sum = 0;
        for (int r = 0; r < rows; ++r)
            sum += b->value(r, f).toDouble();
        totals[i] = sum;
    }
    for (int i = 0; i < m_labels.size(); ++i) {
        if (fields[i] < 0)
            continue;
        const int f = fields[i];
        const QString format = isTotalFieldType(b->fieldType(f)) ? b->displayFormat(f) : QString();
        const QString text = formatTotal(totals[i], format);
        // Both languages get the same text, so the total stays the same whichever caption is
        // shown.
        m_labels[i]->SetCaptionA(text);
        m_labels[i]->SetCaptionE(text);
        m_labels[i]->setCaption(text);
    }
    DoPaint();
}

void Tx11dbGridFooter::DoPaint()
{
    const bool active = m_grid && m_grid->binding() && m_grid->binding()->isActive();
    for (Tx11Label *label : std::as_const(m_labels)) {
        label->resize(label->width(), height());
        // Without active data the captions are emptied, so no totals of a closed dataset remain.
        if (!active) {
            label->SetCaptionA(QString());
            label->SetCaptionE(QString());
            label->setCaption(QString());
        }
    }
    update();
}

void Tx11dbGridFooter::placeLabel(int index, const QRect &columnRect, Qt::Alignment alignment)
{
    // An index outside the list yields null, and the call then does nothing.
    Tx11Label *label = m_labels.value(index);
    if (!label)
        return;
    if (columnRect.isNull()) {
        label->hide();
        if (QFrame *line = m_lines.value(index))
            line->hide();
        return;
    }
    // Two pixels stay free on either side: a column 100 wide gets a label of 96, and one narrower
    // than 4 gets width 0 instead of a negative one.
    label->setGeometry(columnRect.left() + 2, 0, qMax(0, columnRect.width() - 4), height());
    label->setAlignment(alignment);
    // The panel's own caption label serves as the model for the text effects, copied anew at each
    // placement.
    label->SetTextStyle(captionLabel()->textStyle());
    label->SetTextShade(captionLabel()->textShade());
    label->SetTextShadowPos(captionLabel()->textShadowPos());
    label->show();
    if (QFrame *line = m_lines.value(index)) {
        // The separator stands at the column's leading edge.
        const int x = layoutDirection() == Qt::RightToLeft ? columnRect.right() - 1 : columnRect.left() - 2;
        // The line fills the gap between two labels. For a column starting at 100 it covers 98 to
        // 101, and that column's label begins at 102.
        line->setGeometry(x, 0, m_separator ? 4 : 0, height());
        line->setVisible(m_separator);
    }
}

void Tx11dbGridFooter::paintEvent(QPaintEvent *event)
{
    Tx11CustomPanel::paintEvent(event);
    if (m_painting)
        return;
    // Changing the labels' font or size can cause further painting, and the flag keeps this loop
    // from being entered again.
    m_painting = true;
    for (Tx11Label *label : std::as_const(m_labels)) {
        label->setFont(font());
        if (label->height() != height())
            label->resize(label->width(), height());
    }
    m_painting = false;
}
