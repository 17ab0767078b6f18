// The preview window.
#include "reports/reportpreview.h"

#include "core/errors.h"
#include "core/language.h"
#include "ui/formroutines.h"
#include "ui/icons.h"
#include "ui/filedialogs.h"
#include "ui/modal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Shows a prepared report in a window while its pages may still be rendering. A timer polls the
// shared PreparedReport and refresh() brings the page box, count, buttons and view size in line
// with it. Buttons, keys and the zoom box go through setCurrentPage and setZoom, which clamp the
// request, refresh, and have PreviewPage repaint. Closing or deleting the preview asks the
// rendering to stop. showPreparedReport places the preview in the main window's MDI area, or in a
// window of its own when there is none.
QToolButton *toolButton(QWidget *parent, const char *icon, const QString &text)
{
    return themeToolButton(parent, QLatin1String(icon), text);
}

QMdiArea *mainMdiArea()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *main = qobject_cast<QMainWindow *>(w);
        if (!main)
            continue;
        // The central widget is tried first; the search through the children covers an area nested
        // inside other widgets.
        if (auto *mdi = qobject_cast<QMdiArea *>(main->centralWidget()))
            return mdi;
        if (auto *mdi = main->findChild<QMdiArea *>())
            return mdi;
    }
    return nullptr;
}

} // namespace

// Paints the current page at the preview's zoom.
class PreviewPage : public QWidget
{
public:
    explicit PreviewPage(TReportPreview *preview) : QWidget(preview), m_preview(preview)
    {
        // Qt no longer clears the background, so paintEvent must cover the whole widget itself,
        // which its first fillRect does.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // At 96 dpi and zoom 1 an A4 page, 210 by 297 mm, gives 794 by 1123 pixels. paintEvent scales
    // its painter by the same factors; change both together or the drawing no longer fills the
    // page.
    QSize pageSizePx() const
    {
        const QSizeF mm = m_preview->m_report->pageSizeMm;
        const qreal pxPerMm = pictureDpi() / 25.4 * m_preview->m_zoom;
        return QSize(qRound(mm.width() * pxPerMm), qRound(mm.height() * pxPerMm));
    }
    QSize sizeHint() const override { return pageSizePx() + QSize(2 * kGap, 2 * kGap); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        const QSize ps = pageSizePx();
        const QRect pageRect(QPoint(qMax(kGap, (width() - ps.width()) / 2), kGap), ps);
        p.fillRect(pageRect.translated(3, 3), QColor(0, 0, 0, 60));
        // Pages are drawn through an image of the pictures' own resolution (see pictureDpi).
        QImage img(ps, QImage::Format_RGB32);
        // Dots per metre: an inch is 0.0254 m, so 96 dpi gives 3780. It must be set before the
        // painter opens on the image, or fonts sized in points would be scaled for the image's
        // default resolution.
        const int dpm = qRound(pictureDpi() / 0.0254);
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        img.fill(Qt::white);
        {
            // The inner block ends this painter before the image is drawn onto the widget.
            QPainter ip(&img);
            ip.setRenderHint(QPainter::Antialiasing);
            ip.setRenderHint(QPainter::TextAntialiasing);
            ip.setRenderHint(QPainter::SmoothPixmapTransform);
            // Pixels per page unit: 96 dpi at zoom 1 gives about 0.378, so the 2100 units of an A4
            // width cover 794 pixels.
            const qreal scale = pictureDpi() / 25.4 / kUnitsPerMm * m_preview->m_zoom;
            ip.scale(scale, scale);
            m_preview->m_report->drawPage(ip, m_preview->m_page);
        }
        p.drawImage(pageRect.topLeft(), img);
        p.setPen(Qt::black);
        // A one-pixel outline lands one pixel beyond the rectangle's right and bottom edges, so
        // both are pulled in to keep the frame on the page.
        p.drawRect(pageRect.adjusted(0, 0, -1, -1));
    }

private:
    static constexpr int kGap = 12;
    TReportPreview *m_preview;
};

// The report parameter is moved into m_report and empty afterwards, so the body uses only the
// member.
TReportPreview::TReportPreview(std::shared_ptr<PreparedReport> report, QWidget *parent)
    : QWidget(parent), m_report(std::move(report))
{
    setObjectName(QStringLiteral("ReportPreview"));
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiMsg(QStringLiteral("معاينة التقرير"), QStringLiteral("Report preview"))
                   + (m_report->title.isEmpty() ? QString() : QStringLiteral(" - ") + m_report->title));

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    auto *print = toolButton(this, "document-print", BiMsg(QStringLiteral("طباعة"), QStringLiteral("Print")));
    auto *pdf = toolButton(this, "document-save-as", BiMsg(QStringLiteral("تصدير PDF"), QStringLiteral("Export PDF")));
    m_first = toolButton(this, "go-first", BiMsg(QStringLiteral("الأولى"), QStringLiteral("First")));
    m_prior = toolButton(this, "go-previous", BiMsg(QStringLiteral("السابقة"), QStringLiteral("Prior")));
    m_next = toolButton(this, "go-next", BiMsg(QStringLiteral("التالية"), QStringLiteral("Next")));
    m_last = toolButton(this, "go-last", BiMsg(QStringLiteral("الأخيرة"), QStringLiteral("Last")));
    for (QToolButton *b : {m_first, m_prior, m_next, m_last})
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pageBox = new QSpinBox(this);
    m_pageBox->setRange(1, 1);
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("PageCount"));
    m_zoomBox = new QComboBox(this);
    // The order matters to applyZoomChoice: entries 0 and 1 are fit modes, and the text of each
    // later one is read as a percentage.
    m_zoomBox->addItems({BiMsg(QStringLiteral("عرض الصفحة"), QStringLiteral("Page width")),
                         BiMsg(QStringLiteral("الصفحة كاملة"), QStringLiteral("Whole page")), QStringLiteral("50%"),
                         QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("150%"), QStringLiteral("200%")});
    m_zoomBox->setCurrentIndex(4);
    auto *zoomIn = toolButton(this, "zoom-in", BiMsg(QStringLiteral("تكبير"), QStringLiteral("Zoom in")));
    auto *zoomOut = toolButton(this, "zoom-out", BiMsg(QStringLiteral("تصغير"), QStringLiteral("Zoom out")));
    zoomIn->setToolButtonStyle(Qt::ToolButtonIconOnly);
    zoomOut->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto *close = toolButton(this, "window-close", BiMsg(QStringLiteral("إغلاق"), QStringLiteral("Close")));
    bar->addWidget(print);
    bar->addWidget(pdf);
    bar->addSpacing(12);
    bar->addWidget(m_first);
    bar->addWidget(m_prior);
    bar->addWidget(m_pageBox);
    bar->addWidget(m_countLabel);
    bar->addWidget(m_next);
    bar->addWidget(m_last);
    bar->addSpacing(12);
    bar->addWidget(zoomOut);
    bar->addWidget(m_zoomBox);
    bar->addWidget(zoomIn);
    bar->addStretch();
    bar->addWidget(close);

    m_view = new PreviewPage(this);
    m_scroll = new QScrollArea(this);
    // The scroll area leaves the widget's size alone by default, so refresh() has to resize the
    // view when the zoom changes.
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);

    // Printing and export run inside HandleErrors because a failed export is raised through
    // RaiseError.
    connect(print, &QToolButton::clicked, this, [this] { HandleErrors([this] { printReport(); }); });
    connect(pdf, &QToolButton::clicked, this, [this] { HandleErrors([this] { exportPdf(); }); });
    connect(m_first, &QToolButton::clicked, this, [this] { setCurrentPage(0); });
    connect(m_prior, &QToolButton::clicked, this, [this] { setCurrentPage(m_page - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { setCurrentPage(m_page + 1); });
    connect(m_last, &QToolButton::clicked, this, [this] { setCurrentPage(m_report->pageCount() - 1); });
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) { setCurrentPage(v - 1); });
    // activated also fires when the current entry is picked again, so a page can be refitted after
    // the window was resized.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int i) { applyZoomChoice(i); });
    connect(zoomIn, &QToolButton::clicked, this, [this] { setZoom(m_zoom * 1.25); });
    connect(zoomOut, &QToolButton::clicked, this, [this] { setZoom(m_zoom / 1.25); });
    connect(close, &QToolButton::clicked, this, [this] {
        closeHostWindow(this);
    });

    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TReportPreview::poll);
    m_timer->start();
    resize(900, 800);
    // Shows the pages that already exist without waiting for the first tick.
    refresh();
}

TReportPreview::~TReportPreview()
{
    // Deleting a widget directly sends no close event, so the rendering has to be stopped here as
    // well.
    m_report->cancel();
}

void TReportPreview::poll()
{
    // Read before refresh(): if it is true, all pages are in and refresh() shows the final count.
    // Read afterwards, a rendering that ended in between would stop the timer on an outdated
    // count.
    const bool done = m_report->finished();
    refresh();
    if (done) {
        // Stopped before the error is shown, so that a tick arriving while the message is open
        // cannot show it again.
        m_timer->stop();
        m_view->update(); // the page count texts now show the final count
        if (!m_report->errorText().isEmpty())
            ShowError(m_report->errorText());
    }
}

void TReportPreview::refresh()
{
    const int n = m_report->pageCount();
    const bool done = m_report->finished();
    {
        // setRange and setValue would otherwise emit valueChanged, which leads back into
        // setCurrentPage and from there to here.
        const QSignalBlocker block(m_pageBox);
        m_pageBox->setRange(1, qMax(1, n));
        m_pageBox->setValue(m_page + 1);
        m_pageBox->setEnabled(n > 0);
    }
    // No count before the first page: "of 0" would read as an empty report.
    if (done)
        m_countLabel->setText(BiMsg(QStringLiteral("من %1"), QStringLiteral("of %1")).arg(n));
    else if (n > 0)
        m_countLabel->setText(BiMsg(QStringLiteral("من %1 …"), QStringLiteral("of %1 …")).arg(n));
    else
        m_countLabel->setText(BiMsg(QStringLiteral("من …"), QStringLiteral("of …")));
    m_first->setEnabled(m_page > 0);
    m_prior->setEnabled(m_page > 0);
    // With 3 pages the last index is 2, where both buttons go off; they come on again when a later
    // refresh sees a fourth page.
    m_next->setEnabled(m_page + 1 < n);
    m_last->setEnabled(m_page + 1 < n);
    m_view->resize(m_view->sizeHint());
}

void TReportPreview::setCurrentPage(int index)
{
    const int n = m_report->pageCount();
    // Callers may pass an index out of range. Before the first page exists the Last button asks
    // for -1 and gets 0; Page Down on the last of 5 pages asks for 5, gets 4 and returns below
    // without a repaint.
    index = qBound(0, index, qMax(0, n - 1));
    if (index == m_page)
        return;
    m_page = index;
    refresh();
    m_view->update();
}

void TReportPreview::setZoom(qreal zoom)
{
    // The limits also catch a fit computed from a very small viewport, where the available size
    // can be negative.
    m_zoom = qBound(0.1, zoom, 8.0);
    refresh();
    m_view->update();
}

void TReportPreview::applyZoomChoice(int index)
{
    const QSizeF mm = m_report->pageSizeMm;
    const qreal pxPerMm = pictureDpi() / 25.4;
    // Leaves room for the gap on both sides of the page, 2 * 12 = 24 pixels, with 6 to spare.
    const QSize avail = m_scroll->viewport()->size() - QSize(30, 30);
    switch (index) {
    case 0: setZoom(avail.width() / (mm.width() * pxPerMm)); break;
    // The smaller ratio wins, so neither side of the page overflows.
    case 1: setZoom(qMin(avail.width() / (mm.width() * pxPerMm), avail.height() / (mm.height() * pxPerMm))); break;
    // "150%" loses its last character and becomes 1.5, so a further percentage needs only a new
    // entry in the box.
    default: setZoom(m_zoomBox->itemText(index).chopped(1).toDouble() / 100.0); break;
    }
}

void TReportPreview::printReport()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_report->title);
    printer.setFromTo(1, qMax(1, m_report->pageCount()));
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    const ModalScope modal;
    if (dialog.exec() != QDialog::Accepted)
        return;
    // print() counts pages from 1 and m_page from 0, hence the + 1 for the current page. Without a
    // range it runs to the last page.
    if (printer.printRange() == QPrinter::PageRange)
        m_report->print(printer, printer.fromPage(), printer.toPage());
    else if (printer.printRange() == QPrinter::CurrentPage)
        m_report->print(printer, m_page + 1, m_page + 1);
    else
        m_report->print(printer);
}

// An empty fileName asks the user for one, and cancelling that dialog returns false with no error
// raised; a given name is used without asking.
bool TReportPreview::exportPdf(const QString &fileName)
{
    QString path = fileName;
    if (path.isEmpty()) {
        const QString name = safeFileName(m_report->title, BiMsg(QStringLiteral("تقرير"), QStringLiteral("Report")));
        path = chooseExportFile(this, BiMsg(QStringLiteral("تصدير PDF"), QStringLiteral("Export PDF")),
                                name + QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
        if (path.isEmpty())
            return false;
    }
    // The null button text leaves out the Cancel button. The maximum is at least 1 because a range
    // of 0 to 0 would show a busy indicator.
    QProgressDialog progress(BiMsg(QStringLiteral("جاري التصدير ..."), QStringLiteral("Exporting ...")), QString(), 0,
                             qMax(1, m_report->pageCount()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    QString error;
    const bool ok = m_report->exportPdf(path, &error, [&progress](int page) { progress.setValue(page); });
    if (!ok)
        RaiseError(error);
    return ok;
}

void TReportPreview::closeEvent(QCloseEvent *e)
{
    // WA_DeleteOnClose deletes the widget only later, so cancelling here stops the work at once.
    m_report->cancel();
    QWidget::closeEvent(e);
}

void TReportPreview::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_PageDown: setCurrentPage(m_page + 1); break;
    case Qt::Key_PageUp: setCurrentPage(m_page - 1); break;
    // Home and End change the page only with Ctrl; alone they go to the base class.
    case Qt::Key_Home: if (e->modifiers() & Qt::ControlModifier) setCurrentPage(0); else QWidget::keyPressEvent(e); break;
    case Qt::Key_End: if (e->modifiers() & Qt::ControlModifier) setCurrentPage(m_report->pageCount() - 1); else QWidget::keyPressEvent(e); break;
    case Qt::Key_Escape:
        // Escape closes only without modifiers; with one it falls through to the default handling.
        if (e->modifiers() == Qt::NoModifier) {
            closeHostWindow(this);
            break;
        }
        [[fallthrough]];
    default: QWidget::keyPressEvent(e);
    }
}

namespace {

// Previews shown as windows of their own are deleted when closed (WA_DeleteOnClose); those still
// open when the application ends have no owner to delete them, so they go with the application.
QList<QPointer<TReportPreview>> &standalonePreviews()
{
    static QList<QPointer<TReportPreview>> previews;
    return previews;
}

void deleteStandalonePreviews()
{
    // The list is emptied before anything is deleted, so the loop walks a copy that nothing else
    // can change. Previews already closed are null in it, and deleting null does nothing.
    const QList<QPointer<TReportPreview>> previews = std::exchange(standalonePreviews(), {});
    for (const QPointer<TReportPreview> &p : previews)
        delete p.data();
}

void keepStandalone(TReportPreview *preview)
{
    // The static initialiser runs once, so the clean-up is registered a single time however many
    // previews are opened.
    static const bool registered = [] {
        qAddPostRoutine(deleteStandalonePreviews);
        return true;
    }();
    Q_UNUSED(registered)
    QList<QPointer<TReportPreview>> &previews = standalonePreviews();
    // Drops the entries of previews deleted since, so the list does not grow with each one opened.
    previews.removeAll(nullptr);
    previews.append(preview);
}

} // namespace

// The preview deletes itself when closed, so a caller that keeps the returned pointer should hold
// it in a QPointer.
TReportPreview *showPreparedReport(std::shared_ptr<PreparedReport> report)
{
    auto *preview = new TReportPreview(std::move(report));
    if (QMdiArea *mdi = mainMdiArea()) {
        QMdiSubWindow *sub = mdi->addSubWindow(preview);
        // The subwindow owns the preview, so deleting it on close deletes the preview too.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // Inside the area, its title bar and close button in reach, on any screen.
        const QSize room = mdi->viewport()->size();
        // The area has no size before it is laid out, and the full size is used then. Otherwise a
        // room of 800 by 600 gives 800 by 600, and 1200 by 800 gives 900 by 700.
        sub->resize(room.isEmpty() ? QSize(900, 700) : QSize(900, 700).boundedTo(room));
        sub->show();
        // Done after show(), when the area has placed the window. In a room 1000 wide, a window
        // 900 wide placed at x = 180 moves back to 100.
        if (!room.isEmpty())
            sub->move(qBound(0, sub->x(), qMax(0, room.width() - sub->width())),
                      qBound(0, sub->y(), qMax(0, room.height() - sub->height())));
        mdi->setActiveSubWindow(sub);
    } else {
        keepStandalone(preview);
        preview->show();
    }
    return preview;
}

// Returns while the pages are still being made; the preview's timer picks them up.
TReportPreview *showReport(Report &report)
{
    return showPreparedReport(report.prepareInBackground());
}
