// The bilingual data grid of the component library.
#include "ui/grids/tx11dbgrid.h"

#include "core/errors.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "ui/grids/gridsupport.h"
#include "ui/grids/tx11dbgridfooter.h"
#include "ui/grids/txgridparts.h"
#include "ui/t11controls.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

// Adds to the base grid a strip of record numbers, a footer of totals, automatic column widths, a
// saved column layout and file drops. Opening the data runs LinkActive, which builds the footer's
// labels, sums them and restores the layout; later changes reach the totals through DataChanged,
// and m_busyCalc keeps one calculation from starting inside another. Resizing, column moves and
// sideways scrolling end in placeFooter, which lines the labels up with the columns. With layout
// saving on, widths and order are written when the data closes and when the grid is destroyed.
Tx11CustomDBGrid::Tx11CustomDBGrid(QWidget *parent) : TxCustomDataGrid(parent)
{
    setColor(QColor(0xEC, 0xE8, 0xE0));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(10);
    setFont(f);
    QFont tf(QStringLiteral("Microsoft Sans Serif"));
    tf.setPointSize(8);
    setTitleFont(tf);
    setTitleFontColor(QColor(0x80, 0x00, 0x80));
    m_titleHeight = DefaultRowHeight();
    // Files dropped from the file manager arrive whether or not a handler is set.
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    updateHeaders();
}

Tx11CustomDBGrid::~Tx11CustomDBGrid()
{
    // The columns still exist in this body, so the layout has to be written here and not left to a
    // base destructor.
    if (m_saveLayout)
        HandleErrors([this] { SaveLayout(); });
    // An attached footer is a child widget and is deleted later, by the base destructor. With its
    // m_grid null, its own destructor makes no call back into a grid that is half gone.
    if (m_footer)
        m_footer->m_grid = nullptr;
}

TxColumn *Tx11CustomDBGrid::createColumn()
{
    // Columns() and addColumn() cast to Tx11Column without a check, so this must return that type
    // or one derived from it.
    return new Tx11Column(this);
}

void Tx11CustomDBGrid::set_TitleHeight(int height)
{
    m_titleHeight = height;
    updateHeaders();
}

void Tx11CustomDBGrid::set_RowBiColor(bool on)
{
    m_rowBiColor = on;
    viewport()->update();
}

void Tx11CustomDBGrid::set_ViewRecordNo(bool on)
{
    // Switching the numbers off leaves dgIndicator as it is; just switching them on touches the
    // options.
    m_viewRecordNo = on;
    // The record numbers stand next to the indicator, which they therefore turn on.
    if (on)
        setOptions(Options() | dgIndicator);
    updateHeaders();
}

void Tx11CustomDBGrid::set_ViewRecNoWidth(int width)
{
    // Widths outside 20 to 200 pixels are pulled to the nearer limit: 5 becomes 20 and 500 becomes
    // 200.
    m_recNoWidth = qBound(20, width, 200);
    updateHeaders();
}

int Tx11CustomDBGrid::indicatorWidth() const
{
    // With the indicator and the default number width this gives 11 + 48 = 59 pixels.
    int w = (Options() & dgIndicator) ? 11 : 0;
    if (m_viewRecordNo)
        w += m_recNoWidth;
    return w;
}

int Tx11CustomDBGrid::titleRowHeight() const
{
    return m_titleHeight;
}

int Tx11CustomDBGrid::recordNumberOfRow(int row) const
{
    DataBinding *b = binding();
    if (!b || !b->isActive())
        return 0;
    const int n = b->recNoOfRow(row);
    // A row reported as -1 has no number yet and shows the next one: 11 when there are 10 records.
    return n == -1 ? b->recordCount() + 1 : n;
}

QRect Tx11CustomDBGrid::recordNoRect(const QRect &rect) const
{
    // The record numbers follow the 11-pixel indicator on the leading side.
    const int ind = (Options() & dgIndicator) ? 11 : 0;
    // The indicator is at the right here, so the left edge stays and the width alone shrinks. In a
    // 59-pixel strip 48 pixels remain for the number in either direction.
    if (layoutDirection() == Qt::RightToLeft)
        return QRect(rect.left(), rect.top(), rect.width() - ind, rect.height());
    return QRect(rect.left() + ind, rect.top(), rect.width() - ind, rect.height());
}

void Tx11CustomDBGrid::paintIndicator(QPainter &painter, const QRect &rect, int row) const
{
    TxCustomDataGrid::paintIndicator(painter, rect, row);
    if (!m_viewRecordNo)
        return;
    const int n = recordNumberOfRow(row);
    const QRect r = recordNoRect(rect);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(QStyle::visualRect(layoutDirection(), rect, QRect(r.topLeft(), r.bottomLeft())).topLeft(),
                     QStyle::visualRect(layoutDirection(), rect, QRect(r.topLeft(), r.bottomLeft())).bottomLeft());
    // The dividing line is already drawn, so a closed grid keeps it and leaves out just the
    // number.
    if (n == 0)
        return;
    painter.setFont(TitleFont());
    painter.setPen(titleFontColor());
    painter.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextSingleLine, QString::number(n));
}

void Tx11CustomDBGrid::paintCorner(QPainter &painter, const QRect &rect) const
{
    TxCustomDataGrid::paintCorner(painter, rect);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (!m_viewRecordNo)
        return;
    painter.setFont(TitleFont());
    painter.setPen(titleFontColor());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.drawText(recordNoRect(rect), Qt::AlignCenter | Qt::TextSingleLine,
                     rtl ? QString(QChar(0x0645)) : QStringLiteral("No."));
}

QColor Tx11CustomDBGrid::cellBrush(int row, int column) const
{
    QColor c = TxCustomDataGrid::cellBrush(row, column);
    // The shading goes by record number and not by row index: records 1, 3 and 5 get the changed
    // colour. A closed grid yields 0, which counts as even and keeps the base colour.
    if (m_rowBiColor && (recordNumberOfRow(row) % 2) == 1)
        c = ChangeColor(c, -16);
    return c;
}

void Tx11CustomDBGrid::SetBiDiMode()
{
    TxCustomDataGrid::SetBiDiMode();
    // The widths come before the footer, because placeFooter reads the section sizes that this
    // call may change. resizeEvent keeps the same order.
    SetupColumnsWidths();
    placeFooter();
}

void Tx11CustomDBGrid::Loaded()
{
    TxCustomDataGrid::Loaded();
    if (m_saveLayout)
        ReadLayout();
}

void Tx11CustomDBGrid::LinkActive(bool active)
{
    TxCustomDataGrid::LinkActive(active);
    if (active) {
        if (!m_busyCalc) {
            m_busyCalc = true;
            // Totals and layout share one call, so an exception from CalcColumnsTotal, such as a
            // missing field, also skips the ReadLayout after it.
            HandleErrors([this] {
                if (m_footer) {
                    m_footer->BuildColumns();
                    m_footer->CalcColumnsTotal();
                }
                if (m_saveLayout)
                    ReadLayout();
            });
            m_busyCalc = false;
        }
        placeFooter();
    } else if (m_saveLayout) {
        HandleErrors([this] { SaveLayout(); });
    }
}

void Tx11CustomDBGrid::DataChanged()
{
    // A change reported while totals are being calculated is dropped here, which stops the
    // calculation from re-entering itself.
    if (m_busyCalc || !m_footer)
        return;
    m_busyCalc = true;
    HandleErrors([this] { m_footer->CalcColumnsTotal(); });
    m_busyCalc = false;
}

// Shares the room left by the fixed columns among the visible auto-size columns, in proportion to
// their fields' display widths. An auto-size column without a field counts as fixed and keeps its
// width.
void Tx11CustomDBGrid::SetupColumnsWidths()
{
    if (isLoading() || columnCount() == 0 || !binding() || !binding()->isActive())
        return;
    int totalFieldWidth = 0, fixedWidth = 0, showing = 0;
    QList<int> autoCols, displayWidths;
    for (int i = 0; i < columnCount(); ++i) {
        Tx11Column *c = Columns(i);
        if (!c->Visible())
            continue;
        ++showing;
        const int f = c->field();
        if (c->_AutoSize() && f >= 0) {
            // autoCols and displayWidths grow together, so entry k of the computed widths belongs
            // to column autoCols[k].
            autoCols << i;
            displayWidths << binding()->displayWidth(f);
            totalFieldWidth += binding()->displayWidth(f);
        } else {
            fixedWidth += c->Width();
        }
    }
    // The client width counts the indicator columns, which come off again below.
    int netWidth = viewport()->width() + indicatorWidth() - fixedWidth;
    // Column lines cost one pixel for each showing column and four more: 7 pixels for three
    // columns.
    if (Options() & dgColLines)
        netWidth -= showing + 4;
    if (Options() & dgIndicator)
        netWidth -= 11;
    if (m_viewRecordNo)
        netWidth -= m_recNoWidth;
    // Without auto-size columns, or with display widths adding up to zero, there is nothing to
    // share, and the division below would have a zero divisor.
    if (totalFieldWidth <= 0)
        return;
    // Exactly zero is reported; a negative rest goes on to autoColumnWidths, which turns it into
    // widths of 0.
    if (netWidth == 0)
        ShowError(objectName() + QStringLiteral(".SetupColumnsWidths: Illegal columns widths.") + QStringLiteral("\n0"));
    // Display widths 10 and 30 with 393 pixels to share give 10 * 393 / 40 = 98 and 30 * 393 / 40
    // = 294; the pixel lost to truncation stays empty.
    const QList<int> widths = autoColumnWidths(displayWidths, netWidth);
    for (int k = 0; k < autoCols.size(); ++k) {
        Tx11Column *c = Columns(autoCols.at(k));
        c->setWidth(widths.at(k));
    }
}

void Tx11CustomDBGrid::ReadLayout()
{
    if (columnCount() == 0)
        return;
    // The name is kept so that SaveLayout writes to the section read here, even if an object name
    // changes in between.
    m_layoutSection = window()->objectName() + u'.' + objectName();
    const IniFile ini(ConfigFile());
    // The order first: each width is kept under the place its column had when it was saved.
    applyColumnOrder(ini.readString(m_layoutSection, QStringLiteral("Order")));
    for (int i = columnCount() - 1; i >= 0; --i) {
        TxColumn *c = Columns(i);
        // The present width is the default, so a column without a stored entry keeps it.
        const int w = ini.readInteger(m_layoutSection, QStringLiteral("Column_%1").arg(i), c->Width());
        c->setWidth(w);  // -1 (a column that was not showing) leaves the width alone
    }
}

void Tx11CustomDBGrid::SaveLayout()
{
    if (columnCount() == 0)
        return;
    // A grid that never read its layout still has a section of its own to write.
    if (m_layoutSection.isEmpty())
        m_layoutSection = window()->objectName() + u'.' + objectName();
    IniFile ini(ConfigFile());
    QStringList order;
    for (int i = 0; i < columnCount(); ++i) {
        TxColumn *c = Columns(i);
        // The key counts the column's present place, not its design place. If design column 2 of
        // three was dragged to the front, Column_0 holds its width and Order becomes "2,0,1".
        ini.writeInteger(m_layoutSection, QStringLiteral("Column_%1").arg(i), c->Visible() ? c->Width() : -1);
        order << QString::number(c->designIndex());
    }
    ini.writeString(m_layoutSection, QStringLiteral("Order"), order.join(u','));
}

void Tx11CustomDBGrid::applyColumnOrder(const QString &order)
{
    const QStringList parts = order.split(u',', Qt::SkipEmptyParts);
    // An empty order has no parts and fails this test, as does one saved with another number of
    // columns.
    if (parts.size() != columnCount())
        return;
    QList<int> places;
    for (const QString &p : parts) {
        bool ok = false;
        const int d = p.trimmed().toInt(&ok);
        // Refusing duplicates, together with the count above and the existence check below, leaves
        // only a true permutation. All checks come before the first move, so a bad order never
        // leaves the columns half sorted.
        if (!ok || places.contains(d))
            return;
        places << d;
    }
    auto placeOf = [this](int design) {
        for (int i = 0; i < columnCount(); ++i)
            if (Columns(i)->designIndex() == design)
                return i;
        return -1;
    };
    for (int d : std::as_const(places))
        if (placeOf(d) < 0)
            return;
    // The place is looked up again for each move, because earlier moves shift the columns behind
    // them. With "2,0,1" on columns 0, 1, 2, the first move brings 2 to the front and the other
    // two then already stand right.
    for (int k = 0; k < places.size(); ++k)
        moveColumn(placeOf(places.at(k)), k);
}

void Tx11CustomDBGrid::columnsMoved()
{
    // The footer's labels stand under the columns by place.
    if (m_footer) {
        // Rebuilding replaces the labels with new ones, so the totals have to be filled in again.
        m_footer->BuildColumns();
        HandleErrors([this] { m_footer->CalcColumnsTotal(); });
    }
    placeFooter();
}

void Tx11CustomDBGrid::set_Footer(Tx11dbGridFooter *footer)
{
    if (m_footer == footer)
        return;
    if (m_footer) {
        // The old footer forgets the grid before it is replaced, so destroying it later cannot
        // detach its successor. It is hidden, not deleted.
        m_footer->m_grid = nullptr;
        m_footer->hide();
    }
    m_footer = footer;
    if (footer) {
        // Qt hides a widget when its parent changes, which makes the show() below necessary.
        footer->setParent(this);
        footer->setGrid(this);
        footer->show();
        footer->BuildColumns();
        footer->update();
    }
    // This reserves the bottom margin, from which placeFooter then takes the footer's height.
    updateGeometries();
    placeFooter();
}

QRect Tx11CustomDBGrid::columnRect(int column, const QWidget *in) const
{
    const QHeaderView *h = horizontalHeader();
    // The null rectangle for a hidden or unknown column tells placeFooter to hide the label.
    if (column < 0 || column >= h->count() || h->isSectionHidden(column))
        return QRect();
    int x = h->sectionViewportPosition(column);
    const int w = h->sectionSize(column);
    const QRect local(x, 0, w, viewport()->height());
    // The mapping goes through the window because the footer is no ancestor of the viewport; the
    // given widget must therefore be in the same window.
    const QPoint topLeft = viewport()->mapTo(window(), local.topLeft());
    return QRect(in->mapFrom(window(), topLeft), local.size());
}

void Tx11CustomDBGrid::updateGeometries()
{
    // QTableView sets the margins for its headers in its own version, so the footer's strip can be
    // added only afterwards.
    TxCustomDataGrid::updateGeometries();
    if (!m_footer)
        return;
    // The footer takes a strip under the rows, above the horizontal scroll bar.
    const QMargins m = viewportMargins();
    const int h = m_footer->height() > 0 ? m_footer->height() : 21;
    // Setting margins lays the viewport out again and can lead back here; the comparison ends that
    // loop.
    if (m.bottom() != h)
        setViewportMargins(m.left(), m.top(), m.right(), h);
    placeFooter();
}

void Tx11CustomDBGrid::placeFooter()
{
    if (!m_footer || m_placingFooter)
        return;
    // Moving the footer and its labels can trigger another placement, which this flag turns away.
    m_placingFooter = true;
    const QRect vp = viewport()->geometry();
    const int h = viewportMargins().bottom() > 0 ? viewportMargins().bottom() : 21;
    m_footer->setGeometry(frameWidth(), vp.bottom() + 1, width() - 2 * frameWidth(), h);
    if (m_footer->labelCount() != columnCount())
        m_footer->BuildColumns();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_footer->labelCount(); ++i) {
        TxColumn *c = Columns(i);
        QRect r = columnRect(i, m_footer);
        if (!c || r.isNull()) {
            m_footer->placeLabel(i, QRect(), Qt::AlignLeft);
            continue;
        }
        // Clip to the rows' area, so labels of scrolled-away columns do not cover the corner.
        const QRect vpInFooter(m_footer->mapFrom(this, vp.topLeft()), QSize(vp.width(), h));
        r = QRect(r.left(), 0, r.width(), h);
        // A column wholly outside the rows' area gets a null rectangle and its label is hidden;
        // one partly scrolled out keeps its full rectangle.
        if (!r.intersects(vpInFooter.adjusted(0, -vpInFooter.top(), 0, -vpInFooter.top())))
            r = QRect();
        const Qt::Alignment a = rtl ? c->BiDiField()->Align_a() : c->BiDiField()->Align_e();
        m_footer->placeLabel(i, r, QStyle::visualAlignment(layoutDirection(), a));
    }
    m_placingFooter = false;
}

void Tx11CustomDBGrid::resizeEvent(QResizeEvent *event)
{
    TxCustomDataGrid::resizeEvent(event);
    SetupColumnsWidths();
    placeFooter();
}

void Tx11CustomDBGrid::scrollContentsBy(int dx, int dy)
{
    TxCustomDataGrid::scrollContentsBy(dx, dy);
    // Vertical scrolling leaves the columns' horizontal positions alone, so the footer can stay.
    if (dx)
        placeFooter();
}

void Tx11CustomDBGrid::dragEnterEvent(QDragEnterEvent *event)
{
    // The base class is not called, as an item view would decide by the data types its model
    // accepts. dragMoveEvent repeats the test because Qt asks again while the pointer moves.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Tx11CustomDBGrid::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void Tx11CustomDBGrid::dropEvent(QDropEvent *event)
{
    // The list is replaced on each drop, even when no handler is set; URLs that are not local
    // files are left out.
    m_droppedFiles.clear();
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            m_droppedFiles << url.toLocalFile();
    if (!m_onDropFile || m_droppedFiles.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QStringList files = m_droppedFiles;
    // The handler gets the count and the joined text, such as 2 and "/tmp/a|/tmp/b";
    // droppedFiles() already holds the uncut paths by then.
    HandleErrors([&] { m_onDropFile(this, int(files.size()), joinDroppedFiles(files)); });
}

int dateColumnWidth(const QWidget *grid)
{
    // The cell's margins and a pixel to spare on either side.
    return QFontMetrics(grid->font()).horizontalAdvance(QStringLiteral("00-00-0000")) + 10;
}

Tx11Column *addFieldColumn(Tx11CustomDBGrid *grid, const QString &field, const QString &captionA,
                           const QString &captionE, int width)
{
    Tx11Column *c = grid->addColumn();
    // The captions must be set before captionsWidth() measures them below: a requested width of 80
    // becomes 95 if the longer title needs 95.
    c->Title()->setCaption_a(captionA);
    c->Title()->setCaption_e(captionE);
    c->_BiDiField()->setFieldName_a(field);
    c->_BiDiField()->setFieldName_e(field);
    // A default width never cuts the title, in either language.
    c->setWidth(qMax(width, c->Title()->captionsWidth()));
    return c;
}
