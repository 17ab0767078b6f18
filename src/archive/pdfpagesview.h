// A scrolling view of a PDF's pages at 100 % through poppler-qt6, without a tool bar. Pages are
// rendered when they come into view and a few are kept, so a long document opens at once.
#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QList>
#include <QSizeF>

#include <memory>

namespace Poppler {
class Document;
}

class PdfPagesView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit PdfPagesView(QWidget *parent = nullptr);
    ~PdfPagesView() override;

    // False with errorText() for a missing, damaged or password-protected file.
    bool load(const QString &path);
    QString errorText() const { return m_error; }
    int pageCount() const { return int(m_pageSizes.size()); }
    // The page at the top of the view (0-based).
    int currentPage() const;
    void scrollToPage(int index);
    // The rendered picture of a page at the view's resolution (null when it cannot be drawn).
    QImage pageImage(int index);
    // The text of a page (empty when it has none or cannot be read).
    QString pageText(int index) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void updateScrollBars();
    int pageTop(int index) const;
    QSize pagePixels(int index) const;
    qreal scale() const;

    std::unique_ptr<Poppler::Document> m_doc;
    QList<QSizeF> m_pageSizes; // points
    QList<int> m_tops;          // pixels, at the view's scale
    int m_totalHeight = 0;
    int m_maxWidth = 0;
    QCache<int, QImage> m_cache;
    QString m_error;
};
