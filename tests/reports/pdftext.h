// Reads the words of a PDF back through poppler, for checking what a report printed and where.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <poppler-qt6.h>

#include <memory>

struct PdfWord
{
    QString text;
    QRectF box; // points, from the page's top left corner
};

inline QList<QList<PdfWord>> pdfWords(const QString &path)
{
    QList<QList<PdfWord>> pages;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc)
        return pages;
    for (int i = 0; i < doc->numPages(); ++i) {
        QList<PdfWord> words;
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        for (const auto &box : page->textList())
            words << PdfWord{box->text(), box->boundingBox()};
        pages << words;
    }
    return pages;
}

// The first word on the page equal to text (an empty box when there is none).
inline PdfWord findWord(const QList<PdfWord> &words, const QString &text)
{
    for (const PdfWord &w : words)
        if (w.text == text)
            return w;
    return {};
}
