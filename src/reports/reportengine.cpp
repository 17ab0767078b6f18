// Rendering bands into page pictures, and drawing prepared pages on any device.
#include "reports/reportengine.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "data/dataset.h"
#include "reports/barcodes.h"
#include "reports/reportexpr.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QSet>
#include <QTextLayout>
#include <QTextOption>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Drawing and measuring both depend on this value. bandHeight takes it off the width twice,
// drawObject insets the text rectangle by it, and paintText adds it back for the clip. If the
// three disagree, text wraps differently from the height reserved for it.
constexpr qreal kTextPadding = 0.5 * kUnitsPerMm; // inside a text object's frame, left and right

// Template rectangles are in millimetres, while page pictures and text items are in page units,
// kUnitsPerMm to the millimetre.
QRectF toUnits(const QRectF &mm)
{
    return QRectF(mm.x() * kUnitsPerMm, mm.y() * kUnitsPerMm, mm.width() * kUnitsPerMm, mm.height() * kUnitsPerMm);
}

QTextOption textOption(const TextItem &item)
{
    // AlignAbsolute keeps left as left. Without it Qt swaps left and right alignment when the text
    // direction is right to left.
    QTextOption o(item.align | Qt::AlignAbsolute);
    o.setTextDirection(item.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    o.setWrapMode(item.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    return o;
}

// The height text takes when drawn width wide with the option paintText uses: a value without
// blanks that is wider than its cell breaks anywhere there, so it is measured the same way.
qreal wrappedTextHeight(const QFont &font, qreal width, QString text, bool wrap)
{
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // QTextLayout does not end a line at a plain newline, so each one becomes a line separator
    // before the text is measured.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    // Some fonts report a negative leading; it counts as zero so that lines are never measured
    // closer than their own height.
    const qreal leading = qMax<qreal>(0, QFontMetricsF(font).leading());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Leading goes between lines, not above the first: three lines of height 12 with leading 2
        // add up to 12 + 14 + 14 = 40.
        height += line.height() + (height > 0 ? leading : 0);
    }
    layout.endLayout();
    return height;
}

// One data band with the bands that belong to it.
struct DataNode
{
    // The band pointers here point into the template's band list, so the template must stay alive
    // and unchanged while the tree is in use.
    const ReportBand *band = nullptr;
    const ReportBand *header = nullptr;
    const ReportBand *footer = nullptr;
    QList<const ReportBand *> groupHeaders; // outer first
    QList<const ReportBand *> groupFooters; // inner first
    std::vector<std::unique_ptr<DataNode>> children;
    int level = 1;
};

// Walks the data once and lays out bands from top to bottom, handing each page to the
// PreparedReport as soon as it is full. The constructor arranges the bands into a tree and run()
// prints it, once per object. Only references to the arguments are kept, so they must outlive the
// run.
class Renderer
{
public:
    Renderer(const ReportTemplate &t, const ReportTables &tables, const QHash<QString, QVariant> &vars,
             const ObjectHook &hook, PreparedReport &out, const std::atomic_bool *cancel)
        : m_t(t), m_tables(tables), m_vars(vars), m_hook(hook), m_out(out), m_cancel(cancel)
    {
        m_ctx.tables = &m_tables;
        m_ctx.variables = &m_vars;
        // The callback captures this, so the renderer must stay where it was built. Names are
        // compared in lower case and logged once per render, however many rows use them.
        m_ctx.logMissing = [this](const QString &name) {
            if (!m_missing.contains(name.toLower())) {
                m_missing.insert(name.toLower());
                AddToLog(QStringLiteral("Report %1: no field or variable named [%2]; it prints empty").arg(m_t.name, name));
            }
        };
        buildTree();
    }

    void run()
    {
        // Positions run in millimetres from the top margin. A printable height of 277 with a 10 mm
        // footer leaves the body down to 267; without a footer the body uses the whole height.
        m_footerTop = m_t.page.printHeight() - (m_pageFooter ? m_pageFooter->height : 0);
        // As in a report over open datasets, bands outside a data band see each first row.
        for (auto it = m_tables.constBegin(); it != m_tables.constEnd(); ++it)
            if ((*it)->rowCount() > 0)
                m_ctx.currentRows.insert(it.key(), 0);
        // The first page opens before any data is looked at, so a report with no rows still yields
        // one page with its title and headers.
        startPage();
        for (const auto &node : m_roots) {
            if (cancelled())
                break;
            printNode(*node);
        }
        // The summary goes through printBand and may therefore move to a new page. Cancelling
        // skips it, but endPage still runs, so the page in progress is closed and added.
        if (m_summary && !cancelled())
            printBand(*m_summary, {});
        endPage();
    }

private:
    // A null flag means the render cannot be cancelled.
    bool cancelled() const { return m_cancel && m_cancel->load(); }

    // Turns the flat band list into a tree, relying on template order. Headers and group headers
    // wait for the next data band, while footers attach to a data band already seen. A header with
    // no data band after it never prints.
    void buildTree()
    {
        QList<const ReportBand *> pendingGroups;
        const ReportBand *pendingHeader = nullptr;
        // The latest node of each level that can still take children, indexed by level 1 to 3;
        // slot 0 stays unused.
        DataNode *last[4] = {nullptr, nullptr, nullptr, nullptr};
        for (const ReportBand &b : m_t.bands) {
            switch (b.kind) {
            // Of several bands of one of these single kinds, the last in the template is the one
            // printed.
            case BandKind::ReportTitle: m_title = &b; break;
            case BandKind::PageHeader: m_pageHeader = &b; break;
            case BandKind::ColumnHeader: m_columnHeader = &b; break;
            case BandKind::PageFooter: m_pageFooter = &b; break;
            case BandKind::Summary: m_summary = &b; break;
            case BandKind::Header: pendingHeader = &b; break;
            case BandKind::GroupHeader: pendingGroups << &b; break;
            case BandKind::MasterData:
            case BandKind::DetailData:
            case BandKind::SubDetailData: {
                auto node = std::make_unique<DataNode>();
                node->band = &b;
                node->level = b.kind == BandKind::MasterData ? 1 : b.kind == BandKind::DetailData ? 2 : 3;
                node->header = pendingHeader;
                node->groupHeaders = pendingGroups;
                pendingHeader = nullptr;
                pendingGroups.clear();
                // Moving the unique_ptr into the tree does not move the node itself, so this
                // pointer stays valid afterwards.
                DataNode *raw = node.get();
                DataNode *parent = nullptr;
                // Takes the nearest open level above. A sub-detail right after a master becomes
                // the master's child, and a detail with no master before it becomes a root.
                for (int l = node->level - 1; l >= 1 && !parent; --l)
                    parent = last[l];
                if (parent)
                    parent->children.push_back(std::move(node));
                else
                    m_roots.push_back(std::move(node));
                last[raw->level] = raw;
                // A new band closes the deeper levels. After master A, detail, master B, the next
                // detail must go under B and not be mixed up with the levels below A.
                for (int l = raw->level + 1; l < 4; ++l)
                    last[l] = nullptr;
                m_lastData = raw;
                break;
            }
            case BandKind::GroupFooter: {
                // The footer goes to the deepest open data band that still has a group without
                // one. With one group on the master and none on its detail, a footer placed after
                // the detail closes the master's group. If every group already has a footer, the
                // band is dropped.
                for (int l = 3; l >= 1; --l) {
                    DataNode *n = last[l];
                    if (n && n->groupFooters.size() < n->groupHeaders.size()) {
                        n->groupFooters << &b;
                        break;
                    }
                }
                break;
            }
            case BandKind::Footer:
                // Belongs to the data band just before it in the template, whatever its level; a
                // second footer for the same band is ignored.
                if (m_lastData && !m_lastData->footer)
                    m_lastData->footer = &b;
                break;
            }
        }
    }

    const ReportTable *table(const QString &name)
    {
        const auto it = m_tables.constFind(name.toLower());
        if (it != m_tables.constEnd())
            return it->get();
        // The "@" keeps dataset names apart from field names in the shared set, so a missing
        // dataset and a missing field of the same name are both logged.
        if (!m_missing.contains(u'@' + name.toLower())) {
            m_missing.insert(u'@' + name.toLower());
            AddToLog(QStringLiteral("Report %1: no dataset named \"%2\"; its band prints no rows").arg(m_t.name, name));
        }
        return nullptr;
    }

    // The rows of a data band: all of them, or those of a detail band that match the master row.
    std::vector<int> rowsOf(const DataNode &node, const ReportTable &t)
    {
        std::vector<int> rows;
        // The link reads "detail field = master name": the left side is a column of this band's
        // table, the right side is looked up in the current context.
        const QString link = node.band->masterLink;
        const qsizetype eq = link.indexOf(u'=');
        // Master bands and bands without a link print the whole table in its own order.
        if (node.level == 1 || eq < 0) {
            rows.resize(size_t(t.rowCount()));
            for (int i = 0; i < t.rowCount(); ++i)
                rows[size_t(i)] = i;
            return rows;
        }
        const int detailField = t.fieldIndex(link.left(eq).trimmed());
        bool found = false, total = false;
        const QVariant masterValue = m_ctx.value(link.mid(eq + 1).trimmed(), &found, &total);
        // A link that names an unknown field on either side selects no rows, rather than repeating
        // the whole table under each master row.
        if (detailField < 0 || !found)
            return rows;
        // One index per detail band and field, built on first use.
        auto &index = m_linkIndex[node.band];
        // The table is scanned once and then looked up for each master row. Keys are the values as
        // text, so a number 5 matches the text "5". Rows are added in table order, so each match
        // list keeps that order.
        if (index.empty()) {
            for (int i = 0; i < t.rowCount(); ++i)
                index[t.value(i, detailField).toString()].push_back(i);
        }
        const auto it = index.find(masterValue.toString());
        return it == index.end() ? rows : it->second;
    }

    // Prints one data band with everything that hangs on it: header, then for each row the group
    // changes, the band and its children, then the closing footers. Children are printed by
    // recursion, and the context is put back at the end so that the parent carries on with its own
    // row.
    void printNode(const DataNode &node)
    {
        const QString ds = node.band->dataset.toLower();
        const ReportTable *t = table(node.band->dataset);
        if (!t)
            return;
        // Must come before bandDataset changes below: the master side of the link is looked up
        // while the context still belongs to the parent.
        const std::vector<int> rows = rowsOf(node, *t);
        // With no rows, neither the header nor the footer of the band prints.
        if (rows.empty())
            return;
        const QString savedBandDs = m_ctx.bandDataset;
        // -1 records that the dataset had no current row, so the end of the method removes the
        // entry instead of restoring it.
        const int savedRow = m_ctx.currentRows.value(ds, -1);
        m_ctx.bandDataset = ds;
        if (node.header) {
            m_ctx.currentRows[ds] = rows.front();
            printBand(*node.header, ds);
        }
        QList<QString> groupValues;
        for (size_t i = 0; i < rows.size() && !cancelled(); ++i) {
            m_ctx.currentRows[ds] = rows[i];
            QList<QString> values;
            for (const ReportBand *g : node.groupHeaders)
                values << expandText(g->condition, QString(), m_ctx);
            // The index of the outermost group that starts anew. It stays 0 for the first row, so
            // all group headers print.
            int changed = 0;
            if (i > 0) {
                changed = int(values.size());
                for (int g = 0; g < values.size(); ++g)
                    if (values[g] != groupValues[g]) {
                        // A change in an outer group also restarts the groups inside it. With
                        // groups Region and City, a new City gives 1 and reprints only the City
                        // header; a new Region gives 0 and reprints both, even if the City text is
                        // the same.
                        changed = g;
                        break;
                    }
                if (changed < values.size()) {
                    // Footers describe the group that has just ended, so they print with its last
                    // row as the current one; the new row is then put back for the headers.
                    m_ctx.currentRows[ds] = rows[i - 1];
                    printGroupFooters(node, changed);
                    m_ctx.currentRows[ds] = rows[i];
                }
            }
            for (int g = changed; g < node.groupHeaders.size(); ++g)
                printBand(*node.groupHeaders[g], ds);
            groupValues = values;
            // Counts from 1 within this run of the band, so detail lines start again under each
            // master row.
            m_ctx.line = int(i) + 1;
            printBand(*node.band, ds);
            for (const auto &child : node.children)
                printNode(*child);
            m_ctx.bandDataset = ds;
        }
        // The closing footers see the row count as the line number, for example 7 after seven
        // rows.
        m_ctx.line = int(rows.size());
        printGroupFooters(node, 0);
        if (node.footer)
            printBand(*node.footer, ds);
        m_ctx.bandDataset = savedBandDs;
        // run() put every filled dataset on its first row, so after a top-level band the summary
        // sees that first row again.
        if (savedRow >= 0)
            m_ctx.currentRows[ds] = savedRow;
        else
            m_ctx.currentRows.remove(ds);
    }

    // Footers of the groups from level `from` inward, the innermost first.
    void printGroupFooters(const DataNode &node, int from)
    {
        const int n = int(node.groupHeaders.size());
        // With two groups and from = 0, g = 1 prints footer 0 (the inner one), then g = 0 prints
        // footer 1. If the template has only one footer, it closes the inner group and the outer
        // one ends without any.
        for (int g = n - 1; g >= from; --g) {
            // groupFooters are listed inner first; footer k closes header n-1-k.
            const int k = n - 1 - g;
            if (k < node.groupFooters.size())
                printBand(*node.groupFooters[k], node.band->dataset.toLower());
        }
    }

    // The height a band takes with its stretched texts.
    qreal bandHeight(const ReportBand &b, QList<QString> &texts)
    {
        // The template height is the minimum: texts can make the band taller but never shorter.
        qreal h = b.height;
        texts.clear();
        for (const ReportObject &o : b.objects) {
            // Each object gets an entry, empty for kinds without text, because drawBand pairs
            // texts and objects by index. For pictures from a field or variable the text is a name
            // to look up, so it is not expanded here.
            QString text;
            if (o.kind == ObjectKind::Text || o.kind == ObjectKind::Barcode || o.kind == ObjectKind::QRCode
                || (o.kind == ObjectKind::Picture && o.pictureSource.compare(u"file", Qt::CaseInsensitive) == 0))
                text = expandText(o.text, o.kind == ObjectKind::Text ? o.format : QString(), m_ctx);
            texts << text;
            if (o.kind == ObjectKind::Text && o.autoHeight) {
                // The same width drawObject leaves for the text, kept at 1 or more so that a very
                // narrow object still has a width to wrap in.
                const qreal w = qMax<qreal>(1, o.rect.width() * kUnitsPerMm - 2 * kTextPadding);
                const qreal textHeight = wrappedTextHeight(fontOf(o.font), w, text, o.wordWrap);
                // The extra 0.4 mm is room below the last line. Text 12 mm high starting at 1 mm
                // needs 13.4 mm, so a band of 8 mm grows to 13.4.
                h = qMax(h, o.rect.y() + textHeight / kUnitsPerMm + 0.4);
            }
        }
        return h;
    }

    void printBand(const ReportBand &b, const QString &ds)
    {
        QList<QString> texts;
        qreal h = bandHeight(b, texts);
        // With the footer at 267, a 10 mm band at 260 would end at 270 and moves to the next page.
        // The second test lets a band taller than the whole body print on a fresh page; otherwise
        // it would leave an empty page behind. The small tolerance keeps a band that fits exactly
        // from moving because of rounding.
        if (m_y + h > m_footerTop + 1e-6 && m_y > m_bodyTop + 1e-6) {
            // Close first: the page footer must print with the old page number, which startPage
            // then raises.
            endPage();
            startPage();
            h = bandHeight(b, texts); // the page number may have changed
        }
        drawBand(b, texts, h);
        m_y += h;
        Q_UNUSED(ds);
    }

    void drawBand(const ReportBand &b, const QList<QString> &texts, qreal height)
    {
        const QPointF origin((m_t.page.leftMargin) * kUnitsPerMm, (m_t.page.topMargin + m_y) * kUnitsPerMm);
        for (int i = 0; i < b.objects.size(); ++i) {
            const ReportObject &o = b.objects[i];
            QRectF r = toUnits(o.rect).translated(origin);
            // Every stretching text reaches the bottom of the band, so the frames of neighbouring
            // cells in a row end level even when only one of them has grown. Other objects keep
            // their template height.
            if (o.kind == ObjectKind::Text && o.autoHeight)
                r.setHeight((height - o.rect.y()) * kUnitsPerMm);
            drawObject(o, r, texts[i]);
        }
    }

    void drawFrame(const ReportObject &o, const QRectF &r)
    {
        // The fill goes first, so the frame lines lie on top of it.
        if (o.fill.isValid())
            m_p->fillRect(r, o.fill);
        if (!o.frame)
            return;
        m_p->setPen(QPen(o.frameColor, o.frameWidth * kUnitsPerMm));
        if (o.frame & FrameLeft) m_p->drawLine(r.topLeft(), r.bottomLeft());
        if (o.frame & FrameTop) m_p->drawLine(r.topLeft(), r.topRight());
        if (o.frame & FrameRight) m_p->drawLine(r.topRight(), r.bottomRight());
        if (o.frame & FrameBottom) m_p->drawLine(r.bottomLeft(), r.bottomRight());
    }

    // Marks the place of a picture that cannot be read or a code that cannot be encoded.
    void drawOutline(const QRectF &r)
    {
        m_p->setPen(QPen(Qt::gray, 0.2 * kUnitsPerMm));
        m_p->setBrush(Qt::NoBrush);
        m_p->drawRect(r);
    }

    void drawObject(const ReportObject &o, const QRectF &r, QString text)
    {
        ObjectValues hooked;
        // Only objects with a description reach the hook. An exception from it is logged and the
        // report goes on. The band was measured before this point, so text set by the hook does
        // not change its height.
        if (m_hook && !o.description.isEmpty()) {
            try {
                m_hook(o, hooked);
            } catch (const std::exception &e) {
                AddToLog(QStringLiteral("Report %1: object %2: %3").arg(m_t.name, o.name, errorMessage(e)));
            }
            if (hooked.hasText)
                text = hooked.text;
        }
        switch (o.kind) {
        case ObjectKind::Line:
            m_p->setPen(QPen(o.frameColor, o.frameWidth * kUnitsPerMm));
            // The line is the diagonal of its rectangle, from top left to bottom right; a height
            // of zero makes it horizontal.
            m_p->drawLine(r.topLeft(), r.bottomRight());
            break;
        case ObjectKind::Rect:
            drawFrame(o, r);
            break;
        case ObjectKind::Text: {
            drawFrame(o, r);
            // Text is kept in a list beside the picture, because the page total may not be known
            // until the report is finished; drawPage fills it in. It follows that text lies above
            // all drawn shapes of the page.
            if (!text.isEmpty())
                m_page->texts.push_back(TextItem{r.adjusted(kTextPadding, 0, -kTextPadding, 0), text, fontOf(o.font),
                                                 o.color, o.align, o.rightToLeft, o.wordWrap});
            break;
        }
        case ObjectKind::Picture: {
            drawFrame(o, r);
            // An image from the hook wins over the template's own source.
            QImage img = hooked.hasImage ? hooked.image : pictureOf(o, text);
            if (img.isNull()) {
                drawOutline(r);
                break;
            }
            QRectF target = r;
            if (o.keepAspect) {
                // A 400 x 200 image in a 60 x 60 box becomes 60 x 30 and is centred, with 15 free
                // above and below. Without keepAspect it is stretched over the whole rectangle.
                QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
                target = QRectF(QPointF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2), s);
            }
            m_p->drawImage(target, img);
            break;
        }
        case ObjectKind::Barcode:
        case ObjectKind::QRCode:
            drawFrame(o, r);
            drawCode(o, r, text);
            break;
        }
    }

    // The source says how to read the object's text: as a variable name, as a field name, or, for
    // other sources, as the already expanded path. The value found may be an image, the bytes of
    // an image file or a path. An empty or unreadable one gives a null image, for which the caller
    // draws an outline.
    QImage pictureOf(const ReportObject &o, const QString &expanded)
    {
        const QString source = o.pictureSource.toLower();
        QVariant v;
        if (source == u"variable") {
            v = m_vars.value(o.text.trimmed().toLower());
        } else if (source == u"field") {
            bool found = false, total = false;
            v = m_ctx.value(o.text.trimmed(), &found, &total);
            if (!found)
                m_ctx.logMissing(o.text.trimmed());
        } else {
            v = expanded;
        }
        QImage img;
        if (v.typeId() == QMetaType::QImage)
            img = v.value<QImage>();
        else if (v.typeId() == QMetaType::QByteArray)
            img.loadFromData(v.toByteArray());
        else if (!v.toString().isEmpty()) {
            const QString path = v.toString();
            auto it = m_imageCache.constFind(path);
            // Failed loads are cached too, as null images, so a wrong path that repeats on many
            // rows is tried on disk only once.
            if (it == m_imageCache.constEnd())
                it = m_imageCache.insert(path, QImage(path));
            img = *it;
        }
        if (img.isNull())
            AddToLog(QStringLiteral("Report %1: picture %2 cannot be read").arg(m_t.name, o.name));
        return img;
    }

    void drawCode(const ReportObject &o, const QRectF &r, const QString &text)
    {
        QString error;
        const bool qr = o.kind == ObjectKind::QRCode;
        if (text.isEmpty())
            return; // an empty code draws only its frame
        const BarcodeShape shape = qr ? encodeQrCode(text, &error) : encodeCode39(text, &error);
        // Text the encoder refuses is logged with its reason and leaves an outline, and the rest
        // of the report prints as usual.
        if (shape.isEmpty()) {
            AddToLog(QStringLiteral("Report %1: code %2 (%3): %4").arg(m_t.name, o.name, text, error));
            drawOutline(r);
            return;
        }
        QRectF area = r;
        QTransform map;
        if (qr) {
            // The margin is counted in modules on each side: a shape 21 wide with a margin of 4
            // takes 29 across, so each module is 1/29 of the side. The code stays square and
            // centred in its rectangle; a negative margin counts as zero.
            const qreal modules = qMax(shape.size.width(), shape.size.height()) + 2 * qMax(0, o.margin);
            const qreal side = qMin(r.width(), r.height());
            const qreal unit = side / modules;
            const QPointF topLeft(r.center().x() - side / 2 + qMax(0, o.margin) * unit,
                                  r.center().y() - side / 2 + qMax(0, o.margin) * unit);
            map = QTransform::fromTranslate(topLeft.x(), topLeft.y()).scale(unit, unit);
        } else {
            qreal textH = 0;
            // The caption takes 1.3 times the font's pixel size, but at most a third of the
            // height, so that bars remain in a low object.
            if (o.showText)
                textH = qMin(area.height() / 3, reportQFont(o.font).pixelSize() * 1.3);
            const qreal quiet = 10; // Code 39's quiet zone is ten modules each side
            // The bars fill the width: a shape 100 wide plus 20 quiet modules makes each module
            // 1/120 of the rectangle.
            const qreal unitX = area.width() / (shape.size.width() + 2 * quiet);
            const qreal unitY = (area.height() - textH) / shape.size.height();
            map = QTransform::fromTranslate(area.x() + quiet * unitX, area.y()).scale(unitX, unitY);
            if (o.showText) {
                // Code 39 has capital letters only, so the caption shows the text in capitals.
                m_page->texts.push_back(TextItem{QRectF(area.x(), area.bottom() - textH, area.width(), textH),
                                                 text.toUpper(), fontOf(o.font), o.color,
                                                 Qt::AlignHCenter | Qt::AlignVCenter, false, false});
            }
        }
        // A pen would widen each bar by its own width and change the proportions a scanner
        // measures.
        m_p->setPen(Qt::NoPen);
        m_p->setBrush(Qt::black);
        for (const QRectF &bar : shape.bars)
            m_p->drawRect(map.mapRect(bar));
        m_p->setBrush(Qt::NoBrush);
    }

    // One QFont per template font, shared by every text of the report.
    QFont fontOf(const ReportFont &f)
    {
        const QString key = QStringLiteral("%1|%2|%3%4%5").arg(f.family).arg(f.size).arg(f.bold).arg(f.italic).arg(f.underline);
        auto it = m_fonts.constFind(key);
        if (it == m_fonts.constEnd())
            it = m_fonts.insert(key, reportQFont(f));
        return *it;
    }

    void startPage()
    {
        m_page = std::make_shared<PreparedPage>();
        m_painter = std::make_unique<QPainter>(&m_page->picture);
        m_p = m_painter.get();
        m_p->setRenderHint(QPainter::Antialiasing, false);
        // An empty picture has no size: mark the page's extent so every device sees the whole page.
        m_p->setPen(Qt::NoPen);
        m_p->drawPoint(QPointF(0, 0));
        // Raised before the title and headers are drawn, so that they can print the new number.
        m_ctx.page = ++m_pageNo;
        m_y = 0;
        if (m_pageNo == 1 && m_title)
            drawFixed(*m_title);
        if (m_pageHeader)
            drawFixed(*m_pageHeader);
        if (m_columnHeader)
            drawFixed(*m_columnHeader);
        // Where the body begins on this page. printBand takes m_y at this position to mean that
        // nothing has been printed in the body yet.
        m_bodyTop = m_y;
    }

    // Draws without checking for room. startPage and endPage use this instead of printBand, which
    // would call them again when a band does not fit.
    void drawFixed(const ReportBand &b)
    {
        QList<QString> texts;
        const qreal h = bandHeight(b, texts);
        drawBand(b, texts, h);
        m_y += h;
    }

    void endPage()
    {
        if (!m_page)
            return;
        if (m_pageFooter) {
            // The footer sits at its fixed place, however far down the body reached.
            m_y = m_footerTop;
            drawFixed(*m_pageFooter);
        }
        // Recording must be complete before the page is handed over, as a viewer on another thread
        // may draw it right after addPage.
        m_painter->end();
        m_painter.reset();
        m_p = nullptr;
        m_out.addPage(std::move(m_page));
        m_page.reset();
    }

    const ReportTemplate &m_t;
    const ReportTables &m_tables;
    const QHash<QString, QVariant> &m_vars;
    const ObjectHook &m_hook;
    PreparedReport &m_out;
    const std::atomic_bool *m_cancel;
    ExprContext m_ctx;
    QSet<QString> m_missing;

    const ReportBand *m_title = nullptr, *m_pageHeader = nullptr, *m_columnHeader = nullptr,
                     *m_pageFooter = nullptr, *m_summary = nullptr;
    std::vector<std::unique_ptr<DataNode>> m_roots;
    DataNode *m_lastData = nullptr;
    // For each linked detail band, the row numbers by the text of the link value; filled by
    // rowsOf.
    std::unordered_map<const ReportBand *, std::unordered_map<QString, std::vector<int>>> m_linkIndex;
    QHash<QString, QImage> m_imageCache;

    std::shared_ptr<PreparedPage> m_page;
    // Declared after m_page so that it is destroyed first: when an exception ends the render in
    // mid-page, the painter still refers to that page's picture.
    std::unique_ptr<QPainter> m_painter;
    QPainter *m_p = nullptr;
    QHash<QString, QFont> m_fonts;
    int m_pageNo = 0;
    // All in millimetres from the top margin: the next free position, the start of the body and
    // the top of the page footer.
    qreal m_y = 0, m_bodyTop = 0, m_footerTop = 0;
};

} // namespace

// The PDF writer and the printer are set to this resolution, so that pictures are replayed at the
// one they were recorded with.
int pictureDpi()
{
    static const int dpi = QPicture().logicalDpiY();
    return dpi;
}

QFont reportQFont(const ReportFont &font)
{
    QFont f(font.family);
    // Size in page units instead of points, so that text scales with the page on every device: 10
    // pt is 10 x 25.4 / 72 = 3.53 mm, times kUnitsPerMm. QFont needs a pixel size above zero,
    // hence the lower limit.
    f.setPixelSize(qMax(1, qRound(font.size * 25.4 / 72.0 * kUnitsPerMm)));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    // Hinting would change glyph widths with the scale, and lines could then break differently
    // from how they were measured.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void paintText(QPainter &p, const TextItem &item)
{
    if (item.text.isEmpty())
        return;
    p.save();
    // Widens the inset text rectangle back to the object's frame and cuts off what runs over it,
    // within any clip the caller has set.
    p.setClipRect(item.rect.adjusted(-kTextPadding, 0, kTextPadding, 0), Qt::IntersectClip);
    p.setFont(item.font);
    p.setPen(item.color);
    p.drawText(item.rect, item.text, textOption(item));
    p.restore();
}

// ---------------------------------------------------------------- PreparedReport

int PreparedReport::pageCount() const
{
    // Pages may be added by a render thread while a viewer reads, so every access to the page list
    // and the end state takes this lock.
    QMutexLocker lock(&m_mutex);
    return int(m_pages.size());
}

bool PreparedReport::finished() const
{
    QMutexLocker lock(&m_mutex);
    return m_finished;
}

QString PreparedReport::errorText() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

std::shared_ptr<const PreparedPage> PreparedReport::page(int index) const
{
    QMutexLocker lock(&m_mutex);
    // Counts from 0 and gives null outside the pages prepared so far. The shared pointer keeps the
    // page alive after the lock is released.
    return index >= 0 && index < int(m_pages.size()) ? m_pages[size_t(index)] : nullptr;
}

void PreparedReport::addPage(std::shared_ptr<PreparedPage> page)
{
    QMutexLocker lock(&m_mutex);
    m_pages.push_back(std::move(page));
}

void PreparedReport::finish(const QString &error)
{
    QMutexLocker lock(&m_mutex);
    // Set under the same lock as the error, so whoever sees the report finished also gets its
    // final error text.
    m_finished = true;
    m_error = error;
}

void PreparedReport::waitFinished() const
{
    // Blocks the caller until finish() is called, so it must not be called from the thread that is
    // still rendering this report.
    while (!finished())
        QThread::msleep(5);
}

void PreparedReport::drawPage(QPainter &p, int index) const
{
    const auto pg = page(index);
    if (!pg)
        return;
    p.save();
    QPicture picture = pg->picture; // play() is not const; the copy shares the data
    picture.play(&p);
    QString total;
    for (const TextItem &item : pg->texts) {
        if (!item.text.contains(kTotalPagesMark)) {
            paintText(p, item);
            continue;
        }
        // Pages can be shown while the render goes on; until it ends the total is unknown and an
        // ellipsis stands in. The number is final once finished() is true, because finish() comes
        // after the last page.
        if (total.isEmpty())
            total = finished() ? QString::number(pageCount()) : QStringLiteral("…");
        TextItem counted = item;
        counted.text.replace(kTotalPagesMark, total);
        paintText(p, counted);
    }
    p.restore();
}

bool PreparedReport::exportPdf(const QString &path, QString *error, const std::function<void(int)> &progress) const
{
    waitFinished();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was. On failure the reason is written through error,
    // which must not be null.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("The file \"%1\" cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    {
        // The writer lives in its own block so that it and its painter are gone before the file is
        // committed.
        QPdfWriter pdf(&file);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Tarvane"));
        pdf.setResolution(pictureDpi());
        pdf.setPageSize(QPageSize(pageSizeMm, QPageSize::Millimeter));
        // The template's margins are already part of every position in the page, so the writer
        // must not add its own.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&pdf);
        // Device dots per page unit: at 254 dpi a millimetre is 10 dots, which is then divided by
        // kUnitsPerMm.
        const qreal scale = pdf.resolution() / 25.4 / kUnitsPerMm;
        const int n = pageCount();
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                pdf.newPage();
            p.save();
            p.scale(scale, scale);
            drawPage(p, i);
            p.restore();
            if (progress)
                progress(i + 1);
        }
        p.end();
    }
    if (!file.commit()) {
        *error = QStringLiteral("The file \"%1\" cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void PreparedReport::print(QPrinter &printer, int fromPage, int toPage) const
{
    waitFinished();
    printer.setResolution(pictureDpi());
    // Puts the origin at the corner of the paper instead of the printable area; the margins are
    // already in the page positions.
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(pageSizeMm, QPageSize::Millimeter));
    printer.setDocName(title);
    // Pages are counted from 1 and both ends are printed: 2 to 4 draws indexes 1, 2 and 3. A
    // toPage of zero or less means up to the last page.
    const int last = toPage <= 0 ? pageCount() : qMin(toPage, pageCount());
    QPainter p(&printer);
    const qreal scale = printer.resolution() / 25.4 / kUnitsPerMm;
    for (int i = qMax(1, fromPage) - 1; i < last; ++i) {
        if (i > qMax(1, fromPage) - 1)
            printer.newPage();
        p.save();
        p.scale(scale, scale);
        drawPage(p, i);
        p.restore();
    }
}

// Runs on the calling thread. A standard exception is logged and becomes the error text, and
// finish() follows either way, so waitFinished() returns. Pages completed before the failure stay
// in out.
void renderReport(const ReportTemplate &layout, const ReportTables &tables, const QHash<QString, QVariant> &variables,
                  const ObjectHook &hook, PreparedReport &out, const std::atomic_bool *cancel)
{
    QString error;
    try {
        Renderer(layout, tables, variables, hook, out, cancel).run();
    } catch (const std::exception &e) {
        error = errorMessage(e);
        AddToLog(QStringLiteral("Report %1: %2").arg(layout.name, error));
    }
    out.finish(error);
}

// ---------------------------------------------------------------- Report

bool Report::loadFromFile(const QString &path)
{
    try {
        // If loading throws, the assignment does not happen, so a failed load keeps the previous
        // template and file name.
        m_layout = ReportTemplate::loadFile(path);
        m_fileName = path;
        m_error.clear();
        return true;
    } catch (const std::exception &e) {
        m_error = errorMessage(e);
        AddToLog(m_error);
        return false;
    }
}

void Report::setDataSet(const QString &name, DataSet *ds)
{
    // A name lives in only one of the two maps, and the later registration wins. The dataset
    // itself is not read until snapshot(), so it must still exist then.
    m_tables.remove(name.toLower());
    m_dataSets.insert(name.toLower(), ds);
}

void Report::setTable(const QString &name, ReportTable table)
{
    m_dataSets.remove(name.toLower());
    // Held as shared and const, so that snapshots share the table instead of copying its rows.
    m_tables.insert(name.toLower(), std::make_shared<const ReportTable>(std::move(table)));
}

void Report::clearDataSets()
{
    m_dataSets.clear();
    m_tables.clear();
}

void Report::setVariable(const QString &name, const QVariant &value)
{
    m_variables.insert(name.toLower(), value);
}

QVariant Report::variable(const QString &name) const
{
    return m_variables.value(name.toLower());
}

ReportTables Report::snapshot() const
{
    ReportTables tables = m_tables;
    // Live datasets are read into tables here, so a render never touches the datasets themselves.
    // A null dataset is left out, and a band that uses it is logged as having no dataset.
    for (auto it = m_dataSets.constBegin(); it != m_dataSets.constEnd(); ++it)
        if (it.value())
            tables.insert(it.key(), std::make_shared<const ReportTable>(ReportTable::fromDataSet(*it.value())));
    return tables;
}

// What the report calls itself: the first text of its title band (a template for each
// language says it in that language), a whole "[variable]" read from the variables; the
// template's name when there is no such text.
QString Report::ownTitle() const
{
    for (const ReportBand &b : m_layout.bands) {
        if (b.kind != BandKind::ReportTitle)
            continue;
        for (const ReportObject &o : b.objects) {
            if (o.kind != ObjectKind::Text)
                continue;
            QString text = o.text.trimmed();
            static const QRegularExpression variable(QStringLiteral("^\\[\\s*(\\w+)\\s*\\]$"));
            if (const auto m = variable.match(text); m.hasMatch())
                text = m_variables.value(m.captured(1).toLower()).toString().trimmed();
            // Text that mixes words and a field, such as "Sales [Year]", still holds a bracket and
            // is not used as a title.
            if (!text.isEmpty() && !text.contains(u'['))
                return text;
            // Only the first text object of a title band counts; if it gives no title, the search
            // goes on with the next title band.
            break;
        }
    }
    return m_title.isEmpty() ? m_layout.name : m_title;
}

std::shared_ptr<PreparedReport> Report::newPrepared() const
{
    auto out = std::make_shared<PreparedReport>();
    out->title = ownTitle();
    // The size of the whole paper, margins included, as exportPdf and print need it.
    out->pageSizeMm = QSizeF(m_layout.page.width, m_layout.page.height);
    return out;
}

// Renders on the calling thread and returns when all pages are ready. No cancel flag is passed,
// unlike in prepareInBackground.
std::shared_ptr<PreparedReport> Report::prepare()
{
    auto out = newPrepared();
    renderReport(m_layout, snapshot(), m_variables, beforePrintObject, *out);
    return out;
}

// Returns at once with a report that fills page by page; callers follow it through finished() and
// pageCount(). The snapshot is taken here on the calling thread, and the task owns copies of all
// it needs, so this Report may change or go away meanwhile.
std::shared_ptr<PreparedReport> Report::prepareInBackground()
{
    auto out = newPrepared();
    (void)QtConcurrent::run([layout = m_layout, tables = snapshot(), vars = m_variables, hook = beforePrintObject, out] {
        // The hook is called on a worker thread here, so it must not touch widgets. The captured
        // shared pointer keeps the prepared report alive to the end, even if the caller drops its
        // own.
        renderReport(layout, tables, vars, hook, *out, out->cancelFlag());
    });
    return out;
}
