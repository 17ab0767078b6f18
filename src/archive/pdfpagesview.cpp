// PDF pages drawn on demand.
#include "archive/pdfpagesview.h"

#include <poppler-qt6.h>

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
// Pixels above the first page, between pages and below the last, and the least margin at the
// sides.
constexpr int kGap = 8;
}

// Each image is inserted at the default cost of 1, so the cache holds up to 12 pages and drops the
// least recently used.
PdfPagesView::PdfPagesView(QWidget *parent) : QAbstractScrollArea(parent), m_cache(12)
{
    setObjectName(QStringLiteral("PdfPreview"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
}

// Defined here because the unique_ptr needs the complete Poppler::Document to delete it, and the
// header only declares the class.
PdfPagesView::~PdfPagesView() = default;

bool PdfPagesView::load(const QString &path)
{
    // Images are cached by page index alone, so those of the former file must go before another is
    // loaded.
    m_cache.clear();
    m_pageSizes.clear();
    m_error.clear();
    m_doc = Poppler::Document::load(path);
    if (!m_doc) {
        m_error = QStringLiteral("The PDF file cannot be read (it is damaged or not a PDF).");
        return false;
    }
    if (m_doc->isLocked()) {
        m_doc.reset();
        m_error = QStringLiteral("The PDF file is protected by a password.");
        return false;
    }
    m_doc->setRenderHint(Poppler::Document::Antialiasing);
    m_doc->setRenderHint(Poppler::Document::TextAntialiasing);
    const int n = m_doc->numPages();
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<Poppler::Page> page(m_doc->page(i));
        // A page that cannot be opened still gets a size, which keeps list positions equal to page
        // numbers.
        m_pageSizes.append(page ? page->pageSizeF() : QSizeF(595, 842));
    }
    if (n == 0) {
        m_doc.reset();
        m_error = QStringLiteral("The PDF file has no pages.");
        return false;
    }
    updateScrollBars();
    viewport()->update();
    return true;
}

qreal PdfPagesView::scale() const
{
    // 100 %: a point is 1/72 inch on the screen.
    return logicalDpiX() / 72.0;
}

QSize PdfPagesView::pagePixels(int index) const
{
    // At 96 dpi the scale is 96 / 72 = 1.333, so 595 x 842 points become 793 x 1123 pixels.
    return (m_pageSizes.at(index) * scale()).toSize();
}

int PdfPagesView::pageTop(int index) const
{
    return m_tops.value(index);
}

void PdfPagesView::updateScrollBars()
{
    // Two pages 1123 pixels high get the tops 8 and 8 + 1123 + 8 = 1139, and a total of 1139 +
    // 1123 + 8 = 2270. In a viewport 800 high the scroll range is then 0 to 1470.
    m_tops.clear();
    int y = kGap;
    m_maxWidth = 0;
    for (int i = 0; i < m_pageSizes.size(); ++i) {
        m_tops.append(y);
        const QSize s = pagePixels(i);
        y += s.height() + kGap;
        m_maxWidth = qMax(m_maxWidth, s.width());
    }
    m_totalHeight = y;
    const QSize vp = viewport()->size();
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setRange(0, qMax(0, m_totalHeight - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setRange(0, qMax(0, m_maxWidth + 2 * kGap - vp.width()));
}

int PdfPagesView::currentPage() const
{
    const int y = verticalScrollBar()->value();
    // Searches from the end for the last page starting at or above the view's top. The added gap
    // matches scrollToPage: a top of 1139 scrolls to 1131, and 1139 <= 1131 + 8 finds that page
    // again.
    for (int i = int(m_tops.size()) - 1; i >= 0; --i)
        if (m_tops.at(i) <= y + kGap)
            return i;
    return 0;
}

void PdfPagesView::scrollToPage(int index)
{
    if (index >= 0 && index < m_tops.size())
        verticalScrollBar()->setValue(m_tops.at(index) - kGap);
}

QImage PdfPagesView::pageImage(int index)
{
    if (!m_doc || index < 0 || index >= m_pageSizes.size())
        return QImage();
    if (QImage *cached = m_cache.object(index))
        return *cached;
    std::unique_ptr<Poppler::Page> page(m_doc->page(index));
    QImage img = page ? page->renderToImage(logicalDpiX(), logicalDpiY()) : QImage();
    // A failed rendering is not cached, so the next request tries again.
    if (img.isNull())
        return img;
    m_cache.insert(index, new QImage(img));
    return img;
}

QString PdfPagesView::pageText(int index) const
{
    if (!m_doc || index < 0 || index >= m_pageSizes.size())
        return QString();
    std::unique_ptr<Poppler::Page> page(m_doc->page(index));
    return page ? page->text(QRectF()) : QString();
}

void PdfPagesView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), palette().dark());
    const int y0 = verticalScrollBar()->value();
    const int x0 = horizontalScrollBar()->value();
    const int h = viewport()->height();
    for (int i = 0; i < m_pageSizes.size(); ++i) {
        const int top = m_tops.at(i) - y0;
        const QSize s = pagePixels(i);
        if (top + s.height() < 0)
            continue;
        // Tops only increase, so no later page can be visible; pages outside the view are never
        // rendered here.
        if (top > h)
            break;
        const int left = qMax(kGap, (viewport()->width() - s.width()) / 2) - x0;
        const QRect target(QPoint(left, top), s);
        p.fillRect(target, Qt::white);
        const QImage img = pageImage(i);
        if (!img.isNull())
            p.drawImage(target, img);
    }
}

void PdfPagesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page sizes stay the same, but the scroll ranges and page steps depend on the viewport.
    updateScrollBars();
}
