// A report template: page, bands and the objects on them, read from and written to the XML
// format described in docs/reports.md, and mirrored for right-to-left output.
#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>

enum class BandKind {
    ReportTitle,  // once, at the top of the first page
    PageHeader,   // top of every page
    ColumnHeader, // every page, below the page header (and the title on the first page)
    Header,       // before the rows of the data band that follows it
    GroupHeader,  // when the value of its condition changes (on the data band that follows)
    MasterData,   // one per row of its dataset
    DetailData,   // one per row of its dataset that matches the master row (link)
    SubDetailData,
    GroupFooter,  // after the rows of a group
    Footer,       // after the rows of the data band before it
    Summary,      // once, after all data
    PageFooter    // bottom of every page
};

enum class ObjectKind { Text, Line, Rect, Picture, Barcode, QRCode };

// Frame lines of an object, one bit per side.
enum FrameSide : quint8 { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8 };

struct ReportFont
{
    QString family = QStringLiteral("DejaVu Sans");
    qreal size = 10; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const ReportFont &, const ReportFont &) = default;
};

struct ReportObject
{
    ObjectKind kind = ObjectKind::Text;
    QString name;
    QRectF rect; // millimetres, relative to the band's top left corner; a line runs from
                 // topLeft to bottomRight
    // Text: the text with [expressions]; Barcode/QR code: the text to encode; Picture: the
    // field, file or variable named by pictureSource.
    QString text;
    QString format;  // see docs/reports.md ("mask:####-##-##", "number:2", "date:yyyy/MM/dd")
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter; // absolute: left means left
    bool rightToLeft = false;
    bool wordWrap = false;
    bool autoHeight = false;
    ReportFont font;
    QColor color = Qt::black;
    QColor fill; // invalid: transparent
    quint8 frame = 0;
    qreal frameWidth = 0.2; // millimetres, also a line's width
    QColor frameColor = Qt::black;
    // Picture: "field", "file" or "variable"; keepAspect scales without distortion.
    QString pictureSource;
    bool keepAspect = true;
    // Barcode: human-readable text under the bars; QR code: quiet zone in modules.
    bool showText = false;
    int margin = 4;
    // Free texts a screen can use to find and fill an object before printing.
    QString description;
    QString hint;

    bool operator==(const ReportObject &) const = default;
};

struct ReportBand
{
    BandKind kind = BandKind::MasterData;
    QString name;
    qreal height = 6; // millimetres
    QString dataset;    // data bands: the report dataset by name
    QString masterLink; // detail bands: "DetailField=MasterField"
    QString condition;  // group header: the expression whose change starts a group
    QList<ReportObject> objects;

    bool isData() const
    {
        return kind == BandKind::MasterData || kind == BandKind::DetailData || kind == BandKind::SubDetailData;
    }
    bool operator==(const ReportBand &) const = default;
};

struct ReportPage
{
    qreal width = 210, height = 297; // millimetres (A4 portrait)
    qreal leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;
    qreal printWidth() const { return width - leftMargin - rightMargin; }
    qreal printHeight() const { return height - topMargin - bottomMargin; }
    bool operator==(const ReportPage &) const = default;
};

class ReportTemplate
{
public:
    QString name;
    ReportPage page;
    QList<ReportBand> bands;

    bool operator==(const ReportTemplate &) const = default;

    // Raises AppError with the file's name and the reason on a missing or malformed file.
    static ReportTemplate loadFile(const QString &path);
    // Raises AppError on malformed XML; origin names the source in the message.
    static ReportTemplate fromXml(const QByteArray &xml, const QString &origin = QString());
    QByteArray toXml() const;
    // Writes to a temporary file beside path, then renames it over path.
    void saveFile(const QString &path) const;

    ReportObject *findObject(const QString &objectName);
};

QString bandKindName(BandKind kind);
bool bandKindFromName(const QString &name, BandKind *kind);
QString objectKindName(ObjectKind kind);

// Mirrors every band for right-to-left output: each object moves to band width - left -
// width, text objects read right to left, left and right alignment swap, and so do their left
// and right frame lines.
void FlipFastReport(ReportTemplate &report);
