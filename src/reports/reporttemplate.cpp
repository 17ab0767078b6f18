// Reading, writing and mirroring report templates.
#include "reports/reporttemplate.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>

namespace {

struct KindName
{
    BandKind kind;
    const char *name;
};
// One table serves both directions: toXml looks up the name for a kind, and the reader looks up
// the kind for a name. Entries are found by searching, so their order does not matter, but a new
// BandKind needs an entry here before it can be written and read back.
constexpr std::array<KindName, 12> kBandKinds{{
    {BandKind::ReportTitle, "ReportTitle"},   {BandKind::PageHeader, "PageHeader"},
    {BandKind::ColumnHeader, "ColumnHeader"}, {BandKind::Header, "Header"},
    {BandKind::GroupHeader, "GroupHeader"},   {BandKind::MasterData, "MasterData"},
    {BandKind::DetailData, "DetailData"},     {BandKind::SubDetailData, "SubDetailData"},
    {BandKind::GroupFooter, "GroupFooter"},   {BandKind::Footer, "Footer"},
    {BandKind::Summary, "Summary"},           {BandKind::PageFooter, "PageFooter"},
}};

// The position of each tag is the numeric value of its ObjectKind. objectKindName indexes with the
// enum value and readObject casts the index back, so this list, the enum and the loop bound in
// readObject have to change together.
const char *kObjectTags[] = {"text", "line", "rect", "picture", "barcode", "qrcode"};

// Six significant digits, with a point as decimal separator whatever the locale: 210 gives "210"
// and 12.3456789 gives "12.3457". A value with more digits therefore comes back slightly rounded,
// which the exact comparison in operator== notices.
QString num(qreal v)
{
    return QString::number(v, 'g', 6);
}

// Builds the letters in the fixed order l, t, r, b, so equal masks give equal text. FrameLeft |
// FrameRight (1 | 4 = 5) becomes "lr", and no sides gives an empty string.
QString frameText(quint8 f)
{
    QString s;
    if (f & FrameLeft) s += u'l';
    if (f & FrameTop) s += u't';
    if (f & FrameRight) s += u'r';
    if (f & FrameBottom) s += u'b';
    return s;
}

// Order, case and repetition of the letters do not matter, since each one only sets its bit: "LB"
// gives 1 | 8 = 9. Other characters are ignored, and a missing attribute arrives as empty text and
// gives 0.
quint8 frameFrom(QStringView s)
{
    quint8 f = 0;
    for (QChar c : s) {
        switch (c.toLower().unicode()) {
        case 'l': f |= FrameLeft; break;
        case 't': f |= FrameTop; break;
        case 'r': f |= FrameRight; break;
        case 'b': f |= FrameBottom; break;
        default: break;
        }
    }
    return f;
}

// Tests single bits and falls back to "left", so an alignment without a horizontal flag is still
// written as a word that alignFrom understands. vAlignText does the same with "center".
QString hAlignText(Qt::Alignment a)
{
    if (a & Qt::AlignRight) return QStringLiteral("right");
    if (a & Qt::AlignHCenter) return QStringLiteral("center");
    if (a & Qt::AlignJustify) return QStringLiteral("justify");
    return QStringLiteral("left");
}

QString vAlignText(Qt::Alignment a)
{
    if (a & Qt::AlignTop) return QStringLiteral("top");
    if (a & Qt::AlignBottom) return QStringLiteral("bottom");
    return QStringLiteral("center");
}

// Missing or unknown words end up as left and vertically centred, the same as the default of
// ReportObject::align. The words are matched case-sensitively.
Qt::Alignment alignFrom(QStringView h, QStringView v)
{
    Qt::Alignment a = Qt::AlignLeft;
    if (h == u"right") a = Qt::AlignRight;
    else if (h == u"center") a = Qt::AlignHCenter;
    else if (h == u"justify") a = Qt::AlignJustify;
    if (v == u"top") a |= Qt::AlignTop;
    else if (v == u"bottom") a |= Qt::AlignBottom;
    else a |= Qt::AlignVCenter;
    return a;
}

// Reads the XML in one forward pass: read() takes the report level, readBand() one band and
// readObject() one object. Each of them must leave the stream at the end tag of its own element,
// because the loops of the callers take a closing tag as the end of their parent. Attributes
// belong to the current element only, so they are fetched before the stream moves on.
class Reader
{
public:
    Reader(const QByteArray &xml, const QString &origin) : m_xml(xml), m_origin(origin) {}

    ReportTemplate read()
    {
        ReportTemplate t;
        if (!m_xml.readNextStartElement() || m_xml.name() != u"report")
            fail(QStringLiteral("the root element is not <report>"));
        t.name = attr(u"name");
        // The loop ends at the closing report tag, but also when the XML is broken, which is why
        // hasError() is checked after it. Without that check a truncated file would pass as a
        // shorter template.
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"page") {
                // These fallbacks repeat the member defaults of ReportPage, so a page element
                // without attributes means the same as no page element at all.
                t.page.width = real(u"width", 210);
                t.page.height = real(u"height", 297);
                t.page.leftMargin = real(u"left", 10);
                t.page.topMargin = real(u"top", 10);
                t.page.rightMargin = real(u"right", 10);
                t.page.bottomMargin = real(u"bottom", 10);
                // Margins can use up the page even when its size is positive: width 210 with left
                // 110 and right 100 leaves a print width of 0 and is refused.
                if (t.page.width <= 0 || t.page.height <= 0 || t.page.printWidth() <= 0 || t.page.printHeight() <= 0)
                    fail(QStringLiteral("the page has no printable area"));
                m_xml.skipCurrentElement();
            } else if (m_xml.name() == u"band") {
                t.bands << readBand();
            } else {
                // Unknown elements at this level are skipped with all their content, whereas an
                // unknown element inside a band stops the reading.
                m_xml.skipCurrentElement();
            }
        }
        if (m_xml.hasError())
            fail(m_xml.errorString());
        return t;
    }

private:
    [[noreturn]] void fail(const QString &why)
    {
        throw AppError(QStringLiteral("The report template \"%1\" cannot be read: %2 (line %3).")
                           .arg(m_origin, why)
                           .arg(m_xml.lineNumber()));
    }
    QString attr(QStringView n) const { return m_xml.attributes().value(n.toString()).toString(); }
    bool has(QStringView n) const { return m_xml.attributes().hasAttribute(n.toString()); }
    // Only a missing attribute gets the default. One that is present but empty or not numeric
    // raises the error, so a typing mistake does not silently turn into a default size.
    qreal real(QStringView n, qreal def)
    {
        if (!has(n))
            return def;
        bool ok = false;
        const qreal v = m_xml.attributes().value(n.toString()).toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("the attribute %1 is not a number").arg(n.toString()));
        return v;
    }
    // A present attribute overrides the default whatever it holds: only "1" and "true" in lower
    // case count as true, and all else is false. That is how keepAspect="0" switches off a flag
    // that defaults to true.
    bool flag(QStringView n, bool def) const
    {
        if (!has(n))
            return def;
        const auto v = m_xml.attributes().value(n.toString());
        return v == u"1" || v == u"true";
    }
    // The default may itself be an invalid colour, as for fill, where that stands for transparent.
    // Only a colour written in the file is checked for validity.
    QColor colour(QStringView n, QColor def)
    {
        if (!has(n))
            return def;
        const QColor c = QColor::fromString(attr(n));
        if (!c.isValid())
            fail(QStringLiteral("the colour %1 is not valid").arg(attr(n)));
        return c;
    }

    ReportBand readBand()
    {
        ReportBand b;
        if (!bandKindFromName(attr(u"kind"), &b.kind))
            fail(QStringLiteral("unknown band kind \"%1\"").arg(attr(u"kind")));
        b.name = attr(u"name");
        b.height = real(u"height", 6);
        if (b.height < 0)
            fail(QStringLiteral("a band has a negative height"));
        b.dataset = attr(u"dataset");
        b.masterLink = attr(u"link");
        b.condition = attr(u"condition");
        // Every child of a band has to be an object. If the XML breaks off in here the loop simply
        // ends, and read() raises the error afterwards.
        while (m_xml.readNextStartElement())
            b.objects << readObject();
        return b;
    }

    ReportObject readObject()
    {
        ReportObject o;
        int k = -1;
        for (int i = 0; i < 6; ++i)
            if (m_xml.name() == QLatin1String(kObjectTags[i]))
                k = i;
        if (k < 0)
            fail(QStringLiteral("unknown object <%1>").arg(m_xml.name().toString()));
        o.kind = ObjectKind(k);
        o.name = attr(u"name");
        // The rectangle of a line is spanned by its two end points and deliberately not
        // normalised. From x1 = 50 to x2 = 10 the width is -40, which keeps the direction of a
        // slanted line.
        if (o.kind == ObjectKind::Line)
            o.rect = QRectF(QPointF(real(u"x1", 0), real(u"y1", 0)), QPointF(real(u"x2", 0), real(u"y2", 0)));
        else
            o.rect = QRectF(real(u"x", 0), real(u"y", 0), real(u"w", 10), real(u"h", 5));
        o.format = attr(u"format");
        o.align = alignFrom(attr(u"align"), attr(u"valign"));
        o.rightToLeft = flag(u"rtl", false);
        o.wordWrap = flag(u"wrap", false);
        o.autoHeight = flag(u"autoHeight", false);
        if (has(u"font"))
            o.font.family = attr(u"font");
        o.font.size = real(u"size", 10);
        if (o.font.size <= 0)
            fail(QStringLiteral("a font size must be positive"));
        o.font.bold = flag(u"bold", false);
        o.font.italic = flag(u"italic", false);
        o.font.underline = flag(u"underline", false);
        o.color = colour(u"color", Qt::black);
        o.fill = colour(u"fill", QColor());
        o.frame = frameFrom(attr(u"frame"));
        // The width and color attributes of a line go into frameWidth and frameColor, the fields
        // toXml takes them from. Other objects use the longer attribute names, because width would
        // be confused with w and color is the text colour.
        o.frameWidth = real(o.kind == ObjectKind::Line ? u"width" : u"frameWidth", 0.2);
        o.frameColor = colour(o.kind == ObjectKind::Line ? u"color" : u"frameColor", Qt::black);
        if (o.kind == ObjectKind::Line)
            o.color = o.frameColor;
        o.pictureSource = attr(u"source");
        o.keepAspect = flag(u"keepAspect", true);
        o.showText = flag(u"showText", false);
        // Read as a real number and cut to whole modules, so "4.9" gives 4.
        o.margin = int(real(u"margin", 4));
        o.description = attr(u"description");
        o.hint = attr(u"hint");
        // This has to stay the last read: it moves the stream to the end tag of the object, after
        // which its attributes are gone. Text inside nested elements is dropped.
        o.text = m_xml.readElementText(QXmlStreamReader::SkipChildElements);
        return o;
    }

    QXmlStreamReader m_xml;
    QString m_origin;
};

} // namespace

QString bandKindName(BandKind kind)
{
    for (const auto &k : kBandKinds)
        if (k.kind == kind)
            return QLatin1String(k.name);
    return {};
}

// Ignores case. When the name is unknown it returns false and leaves *kind as it was; kind must
// not be null.
bool bandKindFromName(const QString &name, BandKind *kind)
{
    for (const auto &k : kBandKinds)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) {
            *kind = k.kind;
            return true;
        }
    return false;
}

QString objectKindName(ObjectKind kind)
{
    return QLatin1String(kObjectTags[int(kind)]);
}

ReportTemplate ReportTemplate::fromXml(const QByteArray &xml, const QString &origin)
{
    return Reader(xml, origin).read();
}

ReportTemplate ReportTemplate::loadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("The report template \"%1\" cannot be opened: %2").arg(path, f.errorString()));
    // The path also serves as origin, so parse errors name the file. A template without a name
    // takes that of the file up to the last dot: "sales.monthly.xml" gives "sales.monthly".
    ReportTemplate t = fromXml(f.readAll(), path);
    if (t.name.isEmpty())
        t.name = QFileInfo(path).completeBaseName();
    return t;
}

// Writes the attributes that Reader understands and leaves out many that equal their default. An
// omitted value comes back from the fallback in Reader, so a default changed there or in the
// structs must be changed in both places, or old files change their meaning.
QByteArray ReportTemplate::toXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    w.writeAttribute(QStringLiteral("name"), name);
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    // The attributes that follow belong to this empty element until the next element starts, so
    // they must come before the first band.
    w.writeEmptyElement(QStringLiteral("page"));
    w.writeAttribute(QStringLiteral("width"), num(page.width));
    w.writeAttribute(QStringLiteral("height"), num(page.height));
    w.writeAttribute(QStringLiteral("left"), num(page.leftMargin));
    w.writeAttribute(QStringLiteral("top"), num(page.topMargin));
    w.writeAttribute(QStringLiteral("right"), num(page.rightMargin));
    w.writeAttribute(QStringLiteral("bottom"), num(page.bottomMargin));
    const ReportObject def;
    for (const ReportBand &b : bands) {
        w.writeStartElement(QStringLiteral("band"));
        w.writeAttribute(QStringLiteral("kind"), bandKindName(b.kind));
        if (!b.name.isEmpty()) w.writeAttribute(QStringLiteral("name"), b.name);
        w.writeAttribute(QStringLiteral("height"), num(b.height));
        if (!b.dataset.isEmpty()) w.writeAttribute(QStringLiteral("dataset"), b.dataset);
        if (!b.masterLink.isEmpty()) w.writeAttribute(QStringLiteral("link"), b.masterLink);
        if (!b.condition.isEmpty()) w.writeAttribute(QStringLiteral("condition"), b.condition);
        for (const ReportObject &o : b.objects) {
            w.writeStartElement(objectKindName(o.kind));
            auto put = [&w](const char *n, const QString &v) { w.writeAttribute(QLatin1String(n), v); };
            if (!o.name.isEmpty()) put("name", o.name);
            if (o.kind == ObjectKind::Line) {
                put("x1", num(o.rect.left()));
                put("y1", num(o.rect.top()));
                put("x2", num(o.rect.right()));
                put("y2", num(o.rect.bottom()));
                put("width", num(o.frameWidth));
                put("color", o.frameColor.name());
            } else {
                put("x", num(o.rect.x()));
                put("y", num(o.rect.y()));
                put("w", num(o.rect.width()));
                put("h", num(o.rect.height()));
            }
            if (o.kind == ObjectKind::Text) {
                // The font is written as a group: once anything differs from the default, family
                // and size are written too, even if only bold was changed.
                if (!(o.font == ReportFont())) {
                    put("font", o.font.family);
                    put("size", num(o.font.size));
                    if (o.font.bold) put("bold", QStringLiteral("1"));
                    if (o.font.italic) put("italic", QStringLiteral("1"));
                    if (o.font.underline) put("underline", QStringLiteral("1"));
                }
                put("align", hAlignText(o.align));
                put("valign", vAlignText(o.align));
                if (o.rightToLeft) put("rtl", QStringLiteral("1"));
                if (o.wordWrap) put("wrap", QStringLiteral("1"));
                if (o.autoHeight) put("autoHeight", QStringLiteral("1"));
                if (!o.format.isEmpty()) put("format", o.format);
                if (o.color != def.color) put("color", o.color.name());
            }
            if (o.kind != ObjectKind::Line) {
                if (o.fill.isValid()) put("fill", o.fill.name());
                if (o.frame) {
                    put("frame", frameText(o.frame));
                    put("frameWidth", num(o.frameWidth));
                    if (o.frameColor != def.frameColor) put("frameColor", o.frameColor.name());
                }
            }
            if (o.kind == ObjectKind::Picture) {
                put("source", o.pictureSource);
                // Written as "0" because the reader assumes true; the other flags default to false
                // and are written only when set.
                if (!o.keepAspect) put("keepAspect", QStringLiteral("0"));
            }
            if (o.kind == ObjectKind::Barcode && o.showText) put("showText", QStringLiteral("1"));
            if (o.kind == ObjectKind::QRCode) put("margin", QString::number(o.margin));
            if (!o.description.isEmpty()) put("description", o.description);
            if (!o.hint.isEmpty()) put("hint", o.hint);
            if (!o.text.isEmpty()) w.writeCharacters(o.text);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void ReportTemplate::saveFile(const QString &path) const
{
    QSaveFile f(path);
    // The steps run in order and stop at the first failure. Without a successful commit() the
    // target is not replaced, so an earlier template at that path survives a failed save.
    if (!f.open(QIODevice::WriteOnly) || f.write(toXml()) < 0 || !f.commit())
        throw AppError(QStringLiteral("The report template \"%1\" cannot be saved: %2").arg(path, f.errorString()));
}

// Returns the first match in band order, ignoring case, or null. The pointer leads into the lists
// of this template, so it must not be kept once bands or objects are added or removed.
ReportObject *ReportTemplate::findObject(const QString &objectName)
{
    for (ReportBand &b : bands)
        for (ReportObject &o : b.objects)
            if (o.name.compare(objectName, Qt::CaseInsensitive) == 0)
                return &o;
    return nullptr;
}

void FlipFastReport(ReportTemplate &report)
{
    const qreal bandWidth = report.page.printWidth();
    for (ReportBand &b : report.bands) {
        for (ReportObject &o : b.objects) {
            if (o.kind == ObjectKind::Line) {
                // Each end point is mirrored by itself. With a band width of 190, a line from 10
                // to 60 then runs from 180 to 130, keeping its start and end points.
                o.rect = QRectF(QPointF(bandWidth - o.rect.left(), o.rect.top()),
                                QPointF(bandWidth - o.rect.right(), o.rect.bottom()));
                continue;
            }
            // Subtracting the width as well turns the distance from the left edge into the same
            // distance from the right: in a band of 190, left 10 and width 40 give 190 - 10 - 40 =
            // 140.
            o.rect.moveLeft(bandWidth - o.rect.left() - o.rect.width());
            if (o.kind != ObjectKind::Text)
                continue;
            // This is set, not toggled. A second call would restore positions, alignment and frame
            // sides but leave the text reading right to left, so a template should be flipped
            // once.
            o.rightToLeft = true;
            // The vertical part is set aside and joined again afterwards, so only left and right
            // swap; centred and justified text keep their alignment.
            const Qt::Alignment v = o.align & Qt::AlignVertical_Mask;
            Qt::Alignment h = o.align & Qt::AlignHorizontal_Mask;
            if (h & Qt::AlignRight) h = Qt::AlignLeft;
            else if (h & Qt::AlignLeft) h = Qt::AlignRight;
            o.align = h | v;
            // Both side bits are saved before they are cleared, otherwise setting one would
            // overwrite what the other still needs. Left and top (1 | 2 = 3) become 2 after
            // clearing and 2 | 4 = 6, top and right, at the end.
            const quint8 lr = o.frame & (FrameLeft | FrameRight);
            o.frame &= quint8(~(FrameLeft | FrameRight));
            if (lr & FrameLeft) o.frame |= FrameRight;
            if (lr & FrameRight) o.frame |= FrameLeft;
        }
    }
}
