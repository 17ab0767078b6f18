// The texts a widget paints, each with where it starts: what the user sees, whatever direction
// the widget claims to have. Text is drawn in runs of one direction each; reading the runs from
// left to right, each with its characters in the order they show, gives the order on the screen
// ("5-" for a mirrored "-5"). Good for texts without joined letters (numbers, paths, codes).
#pragma once

#include <QGuiApplication>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <climits>

class PaintedTexts : public QPaintDevice
{
public:
    struct Item
    {
        QPointF at;   // in the widget's coordinates
        QString text; // its characters in the order they show, left to right
    };

    // As the widget paints on screen, where its painter takes the application's direction (a
    // widget rendered elsewhere paints with the direction of the text itself).
    explicit PaintedTexts(QWidget *w) : m_size(w->size())
    {
        QPainter p(this);
        p.setLayoutDirection(QGuiApplication::layoutDirection());
        w->render(&p);
    }
    // What draw paints on a device of that size.
    PaintedTexts(QSize size, const std::function<void(QPainter &)> &draw) : m_size(size)
    {
        QPainter p(this);
        draw(p);
    }

    QList<Item> items() const { return m_engine.items; }

    // The texts starting inside area, read left to right and joined (format marks dropped).
    QString read(const QRect &area = QRect()) const
    {
        QList<Item> in;
        for (const Item &i : m_engine.items)
            if (area.isNull() || area.contains(i.at.toPoint()))
                in << i;
        std::stable_sort(in.begin(), in.end(), [](const Item &a, const Item &b) { return a.at.x() < b.at.x(); });
        QString out;
        for (const Item &i : in)
            for (QChar c : i.text)
                if (c.category() != QChar::Other_Format)
                    out += c;
        return out;
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        QList<Item> items;
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            // A right-to-left run lays its characters out from its right end: turned round, the
            // item reads as it shows from its left.
            QString shown = item.text();
            if (item.renderFlags() & QTextItem::RightToLeft)
                std::reverse(shown.begin(), shown.end());
            items.append({painter()->transform().map(p), shown});
        }
        Type type() const override { return QPaintEngine::User; }
    };

    QSize m_size;
    mutable Engine m_engine;
};
