// A small PDF writer for scanned pages: one JPEG image (DCTDecode) per page, A4 pages drawn
// edge to edge, and the document information entries the scanning window sets.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSaveFile>
#include <QString>

namespace imaging {

struct PdfInfo {
    QString author = QStringLiteral("Company Name");
    QString creator = QStringLiteral("Tarvane");
    QString keywords;
    QDateTime created = QDateTime::currentDateTime();
};

class ImagePdfWriter
{
public:
    ImagePdfWriter(const QString &path, const PdfInfo &info);
    void setLandscape(bool on) { m_landscape = on; }
    void setJpegQuality(int quality) { m_quality = quality; }
    bool addPage(const QImage &image);
    // Writes the page tree, information and cross-reference table and renames the file into
    // place; false (and nothing under the target name) on failure.
    bool commit();
    int pages() const { return int(m_pageIds.size()); }
    QString errorString() const { return m_error; }

private:
    int beginObject();
    void write(const QByteArray &data);
    static QByteArray textString(const QString &text);

    QSaveFile m_file;
    PdfInfo m_info;
    bool m_landscape = false;
    int m_quality = 50;
    QList<qint64> m_offsets; // by object number - 1
    QList<int> m_pageIds;
    qint64 m_pos = 0;
    bool m_ok = true;
    QString m_error;
};

} // namespace imaging
