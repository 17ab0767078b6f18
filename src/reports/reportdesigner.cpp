// The designer window and its page canvas.
#include "reports/reportdesigner.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "ui/icons.h"
#include "ui/msgdialogs.h"
#include "ui/filedialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Edits a report layout visually: DesignCanvas paints the bands and turns mouse presses and drags
// into changes, while TReportDesigner owns the layout, the toolbar, the property panel and the
// file handling. Both work on the same m_layout and find the selection by the indices m_band and
// m_object, where -1 means none. Selecting rebuilds the property panel, whose editors write back
// into the layout by those indices. Structural changes end in touch(), which marks the report
// modified, and edits reach the file only through save(). designReport opens the window inside the
// application's MDI area or on its own.
constexpr qreal kPxPerMm = 3.0;
constexpr int kTitleH = 16;
constexpr int kMargin = 20;
constexpr int kHandle = 6;

QToolButton *tool(QWidget *parent, const char *icon, const QString &text)
{
    return themeToolButton(parent, QLatin1String(icon), text);
}

} // namespace

// Draws the bands one under the other, each under a title strip, and handles the mouse.
class DesignCanvas : public QWidget
{
public:
    explicit DesignCanvas(TReportDesigner *d) : QWidget(d), m_d(d)
    {
        setObjectName(QStringLiteral("DesignCanvas"));
        // Moves arrive even with no button held, which is why mouseMoveEvent first checks that a
        // drag is under way.
        setMouseTracking(true);
    }

    // Adds up the heights from the top, since bands store no position. With a first band of 10 mm,
    // its area starts at 20 + 16 = 36 and is 30 pixels high; the next area starts at 36 + 30 + 4 +
    // 16 = 86. An index past the last band gives an empty rectangle at the y below them all.
    QRectF bandArea(int i) const
    {
        qreal y = kMargin;
        const auto &bands = m_d->m_layout.bands;
        for (int b = 0; b < bands.size(); ++b) {
            y += kTitleH;
            const QRectF r(kMargin, y, m_d->m_layout.page.printWidth() * kPxPerMm, bands[b].height * kPxPerMm);
            if (b == i)
                return r;
            y += r.height() + 4;
        }
        return QRectF(kMargin, y, 0, 0);
    }
    // Converts an object's millimetres within its band to canvas pixels. A line may have no height
    // or a negative extent, so its rectangle is normalised and grown by 2 pixels a side; otherwise
    // a level line could hardly be hit with the mouse. Both indices must exist.
    QRectF objectRect(int band, int obj) const
    {
        const ReportObject &o = m_d->m_layout.bands[band].objects[obj];
        const QRectF a = bandArea(band);
        QRectF r(a.x() + o.rect.x() * kPxPerMm, a.y() + o.rect.y() * kPxPerMm, o.rect.width() * kPxPerMm,
                 o.rect.height() * kPxPerMm);
        return o.kind == ObjectKind::Line ? r.normalized().adjusted(-2, -2, 2, 2) : r;
    }
    QSize sizeHint() const override
    {
        // The band count is one past the last index, so this asks bandArea for the end of the
        // stack.
        const QRectF end = bandArea(int(m_d->m_layout.bands.size()));
        return QSize(int(m_d->m_layout.page.printWidth() * kPxPerMm) + 2 * kMargin, int(end.y()) + kMargin);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xd0, 0xd0, 0xd0));
        const auto &bands = m_d->m_layout.bands;
        for (int b = 0; b < bands.size(); ++b) {
            const QRectF a = bandArea(b);
            const QRectF title(a.x(), a.y() - kTitleH, a.width(), kTitleH);
            // The strip is blue only when the band itself is selected; with one of its objects
            // selected it stays grey and the object carries the mark.
            p.fillRect(title, b == m_d->m_band && m_d->m_object < 0 ? QColor(0x9f, 0xc5, 0xf8) : QColor(0xe8, 0xe8, 0xe8));
            p.setPen(Qt::black);
            QString caption = bandKindName(bands[b].kind);
            if (!bands[b].dataset.isEmpty())
                caption += QStringLiteral(": ") + bands[b].dataset;
            if (!bands[b].condition.isEmpty())
                caption += QStringLiteral(": ") + bands[b].condition;
            p.drawText(title.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute, caption);
            p.fillRect(a, Qt::white);
            p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
            p.drawRect(a);
            // Objects are painted in list order, so later ones lie on top. mousePressEvent
            // searches the list backwards to pick the one that is seen.
            for (int o = 0; o < bands[b].objects.size(); ++o)
                drawObject(p, bands[b].objects[o], objectRect(b, o), b == m_d->m_band && o == m_d->m_object, a);
        }
    }

    void drawObject(QPainter &p, const ReportObject &o, const QRectF &r, bool selected, const QRectF &area)
    {
        p.save();
        if (o.kind == ObjectKind::Line) {
            // The ends are computed again from o.rect because r is normalised and widened for a
            // line, and so no longer tells which way it slopes. The pen is at least one pixel
            // wide, so that a thin line stays visible.
            p.setPen(QPen(o.frameColor, qMax<qreal>(1, o.frameWidth * kPxPerMm)));
            p.drawLine(QPointF(area.x() + o.rect.left() * kPxPerMm, area.y() + o.rect.top() * kPxPerMm),
                       QPointF(area.x() + o.rect.right() * kPxPerMm, area.y() + o.rect.bottom() * kPxPerMm));
        } else {
            if (o.fill.isValid())
                p.fillRect(r, o.fill);
            p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1, Qt::DashLine));
            p.drawRect(r);
            p.setPen(o.frameColor);
            if (o.frame & FrameLeft) p.drawLine(r.topLeft(), r.bottomLeft());
            if (o.frame & FrameTop) p.drawLine(r.topLeft(), r.topRight());
            if (o.frame & FrameRight) p.drawLine(r.topRight(), r.bottomRight());
            if (o.frame & FrameBottom) p.drawLine(r.bottomLeft(), r.bottomRight());
            QString label = o.text;
            if (o.kind == ObjectKind::Picture) label = QStringLiteral("▣ ") + o.pictureSource + u' ' + o.text;
            if (o.kind == ObjectKind::Barcode) label = QStringLiteral("|||| ") + o.text;
            if (o.kind == ObjectKind::QRCode) label = QStringLiteral("QR ") + o.text;
            if (o.kind != ObjectKind::Rect) {
                // Texts at their printed size: the painter maps the page's units onto the canvas.
                p.translate(r.topLeft());
                p.scale(kPxPerMm / kUnitsPerMm, kPxPerMm / kUnitsPerMm);
                // The box is given in page units and the scale above brings it back to pixels: 120
                // pixels are 40 mm, which is 40 * kUnitsPerMm units, and these are drawn 120
                // pixels wide again.
                TextItem item{QRectF(0, 0, r.width() / kPxPerMm * kUnitsPerMm, r.height() / kPxPerMm * kUnitsPerMm),
                              label, reportQFont(o.font), o.color,
                              o.kind == ObjectKind::Text ? o.align : Qt::AlignCenter, o.rightToLeft, o.wordWrap};
                paintText(p, item);
                // The selection frame below uses canvas pixels, so the shift and scale set for the
                // text must be gone by then.
                p.resetTransform();
            }
        }
        if (selected) {
            p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            p.fillRect(QRectF(r.bottomRight() - QPointF(kHandle, kHandle), QSizeF(kHandle, kHandle)), QColor(0x20, 0x60, 0xd0));
        }
        p.restore();
    }

    // Decides what a press means, in a fixed order within each band: place a waiting object, pick
    // an object, grab the band's lower edge, select the band. A press that meets none of these
    // clears the selection.
    void mousePressEvent(QMouseEvent *e) override
    {
        const QPointF pos = e->position();
        const auto &bands = m_d->m_layout.bands;
        m_drag = None;
        for (int b = int(bands.size()) - 1; b >= 0; --b) {
            const QRectF a = bandArea(b);
            // The waiting kind is used up only by a press inside a band's body; a press on a title
            // strip selects that band and leaves the kind waiting.
            if (m_d->m_pendingKind >= 0 && a.contains(pos)) {
                const ObjectKind kind = ObjectKind(m_d->m_pendingKind);
                // Cleared before the object is added, so one click on a tool button places one
                // object.
                m_d->m_pendingKind = -1;
                unsetCursor();
                // Pixels from the band's corner become millimetres: 30 right and 15 down is the
                // point (10, 5).
                m_d->addObject(kind, b, (pos - a.topLeft()) / kPxPerMm);
                return;
            }
            for (int o = int(bands[b].objects.size()) - 1; o >= 0; --o) {
                const QRectF r = objectRect(b, o);
                if (!r.contains(pos))
                    continue;
                m_d->select(b, o);
                m_start = pos;
                m_orig = bands[b].objects[o].rect;
                // Near the lower right corner the drag resizes, elsewhere it moves. The distance
                // is horizontal plus vertical and may be 12: 8 left and 3 above the corner makes
                // 11 and resizes, 8 and 6 makes 14 and moves. The catch area is thus larger than
                // the painted handle.
                m_drag = (r.bottomRight() - pos).manhattanLength() <= 2 * kHandle ? Size : Move;
                return;
            }
            // A strip from 3 pixels above the lower edge to 3 below it. It ends before the next
            // title strip, which starts 4 below, and it is tested after the objects, so an object
            // lying on the edge is picked first.
            if (QRectF(a.x(), a.bottom() - 3, a.width(), 6).contains(pos)) {
                m_d->select(b, -1);
                m_start = pos;
                m_origHeight = bands[b].height;
                m_drag = BandHeight;
                return;
            }
            // The area is extended upwards by the title strip, so empty space in the body selects
            // the band as well.
            if (a.adjusted(0, -kTitleH, 0, 0).contains(pos)) {
                m_d->select(b, -1);
                return;
            }
        }
        m_d->select(-1, -1);
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (m_drag == None || m_d->m_band < 0)
            return;
        // Measured from the press and not from the previous move, so the rounding below does not
        // add up during a long drag.
        const QPointF delta = (e->position() - m_start) / kPxPerMm;
        // The final value is rounded, not the distance: an object at 10.2 mm dragged by 7 pixels
        // (2.33 mm) comes to 12.53 and lands on 12.5. Anything dragged therefore ends on the
        // half-millimetre grid.
        auto snap = [](qreal v) { return std::round(v * 2) / 2; }; // half millimetres
        ReportBand &band = m_d->m_layout.bands[m_d->m_band];
        if (m_drag == BandHeight) {
            band.height = qMax<qreal>(0, snap(m_origHeight + delta.y()));
        } else if (m_d->m_object >= 0) {
            QRectF &r = band.objects[m_d->m_object].rect;
            if (m_drag == Move)
                r.moveTopLeft(QPointF(snap(m_orig.x() + delta.x()), snap(m_orig.y() + delta.y())));
            else
                r.setSize(QSizeF(qMax<qreal>(1, snap(m_orig.width() + delta.x())), qMax<qreal>(1, snap(m_orig.height() + delta.y()))));
        }
        // Only noted here; touch() and the rebuilt panel wait for the release, so changed() is
        // emitted once for a drag and not at every step.
        m_moved = true;
        resize(sizeHint());
        update();
    }

    void mouseReleaseEvent(QMouseEvent *) override
    {
        // A press without movement leaves m_moved false, so merely selecting something does not
        // mark the report modified.
        if (m_moved) {
            m_moved = false;
            m_d->touch();
            m_d->rebuildProperties();
        }
        m_drag = None;
    }

private:
    enum Drag { None, Move, Size, BandHeight };
    TReportDesigner *m_d;
    Drag m_drag = None;
    bool m_moved = false;
    // The state at the press: the mouse position in pixels, then the object's rectangle and the
    // band's height in millimetres. Only the values belonging to the current kind of drag are set.
    QPointF m_start;
    QRectF m_orig;
    qreal m_origHeight = 0;
};

TReportDesigner::TReportDesigner(const Report *report, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ReportDesigner"));
    // The window deletes itself when closed, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiMsg(QStringLiteral("مصمم التقارير"), QStringLiteral("Report designer")));

    auto *bar = new QHBoxLayout;
    auto *open = tool(this, "document-open", BiMsg(QStringLiteral("فتح"), QStringLiteral("Open")));
    auto *saveB = tool(this, "document-save", BiMsg(QStringLiteral("حفظ"), QStringLiteral("Save")));
    auto *prev = tool(this, "document-print-preview", BiMsg(QStringLiteral("معاينة"), QStringLiteral("Preview")));
    bar->addWidget(open);
    bar->addWidget(saveB);
    bar->addWidget(prev);
    bar->addSpacing(12);
    const struct { ObjectKind kind; const char *icon; QString text; } adds[] = {
        {ObjectKind::Text, "insert-text", BiMsg(QStringLiteral("نص"), QStringLiteral("Text"))},
        {ObjectKind::Line, "draw-line", BiMsg(QStringLiteral("خط"), QStringLiteral("Line"))},
        {ObjectKind::Rect, "draw-rectangle", BiMsg(QStringLiteral("إطار"), QStringLiteral("Frame"))},
        {ObjectKind::Picture, "insert-image", BiMsg(QStringLiteral("صورة"), QStringLiteral("Picture"))},
        {ObjectKind::Barcode, "view-barcode", BiMsg(QStringLiteral("باركود"), QStringLiteral("Barcode"))},
        {ObjectKind::QRCode, "view-barcode-qr", BiMsg(QStringLiteral("رمز QR"), QStringLiteral("QR code"))},
    };
    for (const auto &a : adds) {
        auto *b = tool(this, a.icon, a.text);
        // Copied into a local for the lambda, because the adds array is gone by the time a button
        // is clicked.
        const int kind = int(a.kind);
        connect(b, &QToolButton::clicked, this, [this, kind] {
            // The click only arms the canvas, which creates the object at its next press inside a
            // band.
            m_pendingKind = kind;
            m_canvas->setCursor(Qt::CrossCursor);
        });
        bar->addWidget(b);
    }
    bar->addSpacing(12);
    m_bandKinds = new QComboBox(this);
    // Relies on the band kinds being numbered from 0 without gaps and on PageFooter being the
    // last; a kind added after it would not be offered.
    for (int k = 0; k <= int(BandKind::PageFooter); ++k)
        m_bandKinds->addItem(bandKindName(BandKind(k)), k);
    auto *addBandB = tool(this, "list-add", BiMsg(QStringLiteral("اضافة شريط"), QStringLiteral("Add band")));
    auto *del = tool(this, "edit-delete", BiMsg(QStringLiteral("حذف"), QStringLiteral("Delete")));
    bar->addWidget(m_bandKinds);
    bar->addWidget(addBandB);
    bar->addWidget(del);
    bar->addStretch();

    m_canvas = new DesignCanvas(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(m_canvas);
    // The scroll area leaves the canvas at the size it has, so each change that affects the
    // layout's extent must resize the canvas to its sizeHint() itself.
    scroll->setWidgetResizable(false);
    m_props = new QWidget(this);
    m_form = new QFormLayout(m_props);
    auto *propScroll = new QScrollArea(this);
    propScroll->setWidget(m_props);
    propScroll->setWidgetResizable(true);
    propScroll->setMinimumWidth(280);
    auto *split = new QSplitter(this);
    split->addWidget(scroll);
    split->addWidget(propScroll);
    split->setStretchFactor(0, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(bar);
    layout->addWidget(split, 1);

    connect(open, &QToolButton::clicked, this, [this] {
        HandleErrors([this] {
            const QString path = chooseOpenFile(this, BiMsg(QStringLiteral("فتح"), QStringLiteral("Open")),
                                                              ReportPath(), QStringLiteral("Reports (*.fr3)"));
            if (!path.isEmpty())
                openFile(path);
        });
    });
    connect(saveB, &QToolButton::clicked, this, [this] { HandleErrors([this] { save(); }); });
    connect(prev, &QToolButton::clicked, this, [this] { HandleErrors([this] { preview(); }); });
    connect(addBandB, &QToolButton::clicked, this, [this] { addBand(BandKind(m_bandKinds->currentData().toInt())); });
    connect(del, &QToolButton::clicked, this, [this] { deleteSelection(); });

    // The report is copied and its pointer not kept; from here on the window edits its own
    // m_layout. Without a report it starts from an empty layout.
    if (report) {
        m_report = *report;
        m_layout = report->layout();
        m_fileName = QFileInfo(report->fileName()).fileName();
    }
    // A report that has no file yet is named after its layout, or "Report.fr3" when the layout has
    // no name, so save() has a name to write to.
    if (m_fileName.isEmpty())
        m_fileName = (m_layout.name.isEmpty() ? QStringLiteral("Report") : m_layout.name) + QStringLiteral(".fr3");
    resize(1100, 750);
    m_canvas->resize(m_canvas->sizeHint());
    rebuildProperties();
}

void TReportDesigner::setLayout(const ReportTemplate &t)
{
    m_layout = t;
    // The old indices may not exist in the new layout, so they are reset before rebuildProperties
    // uses them to reach into the band list.
    m_band = m_object = -1;
    m_canvas->resize(m_canvas->sizeHint());
    m_canvas->update();
    rebuildProperties();
}

void TReportDesigner::openFile(const QString &path)
{
    // Loading comes first: if it raises, the current layout, file name and modified mark stay as
    // they were.
    setLayout(ReportTemplate::loadFile(path));
    // Only the name is kept, without its folder; save() puts it under ReportPath().
    m_fileName = QFileInfo(path).fileName();
    m_modified = false;
}

void TReportDesigner::save()
{
    QDir().mkpath(ReportPath());
    // The file is written before m_report and the mark change. If writing raises, the report still
    // counts as modified and closeEvent keeps the window open.
    m_layout.saveFile(ReportPath() + m_fileName);
    m_report.setLayout(m_layout);
    m_modified = false;
}

void TReportDesigner::preview()
{
    // Works on a copy that gets the current layout, so unsaved edits are shown while m_report
    // keeps the layout last saved or given.
    Report r = m_report;
    r.setLayout(m_layout);
    showReport(r);
}

void TReportDesigner::select(int band, int object)
{
    m_band = band;
    // An object cannot be selected without its band. The indices are not checked against the list
    // sizes, so callers must pass existing ones.
    m_object = band >= 0 ? object : -1;
    m_canvas->update();
    rebuildProperties();
}

void TReportDesigner::addObject(ObjectKind kind, int band, QPointF at)
{
    if (band < 0 || band >= m_layout.bands.size())
        return;
    ReportObject o;
    o.kind = kind;
    // Starting sizes in millimetres; a line begins 40 wide and 0 high, that is, level.
    const QSizeF size = kind == ObjectKind::Text ? QSizeF(40, 6)
                        : kind == ObjectKind::Line ? QSizeF(40, 0)
                        : kind == ObjectKind::QRCode ? QSizeF(25, 25)
                        : kind == ObjectKind::Barcode ? QSizeF(60, 15) : QSizeF(30, 20);
    // The corner goes to whole millimetres, coarser than the half-millimetre steps of a drag: a
    // press at 10.4 places it at 10.
    o.rect = QRectF(QPointF(std::round(at.x()), std::round(at.y())), size);
    if (kind == ObjectKind::Text)
        o.text = BiMsg(QStringLiteral("نص"), QStringLiteral("Text"));
    if (kind == ObjectKind::Picture)
        o.pictureSource = QStringLiteral("file");
    if (kind == ObjectKind::QRCode)
        o.text = QStringLiteral("https://www.example.org");
    if (isRightToLeft() && kind == ObjectKind::Text) {
        o.rightToLeft = true;
        o.align = Qt::AlignRight | Qt::AlignVCenter;
    }
    ReportBand &b = m_layout.bands[band];
    // The number is the count of all the band's objects plus one, whatever their kind.
    o.name = objectKindName(kind) + QString::number(b.objects.size() + 1);
    b.objects << o;
    // touch() does not refresh the property panel; the select() after it does, now that the new
    // object has its place in the list.
    touch();
    select(band, int(b.objects.size()) - 1);
}

void TReportDesigner::addBand(BandKind kind)
{
    ReportBand b;
    b.kind = kind;
    b.name = bandKindName(kind) + QString::number(m_layout.bands.size() + 1);
    // Bands keep their printing order: insert after the selected band, else at the end.
    const int at = m_band >= 0 ? m_band + 1 : int(m_layout.bands.size());
    m_layout.bands.insert(at, b);
    touch();
    select(at, -1);
}

void TReportDesigner::deleteSelection()
{
    if (m_band < 0)
        return;
    // With an object selected only that object goes; otherwise the band goes together with all its
    // objects. Either way the later indices shift, so the selection is cleared afterwards.
    if (m_object >= 0)
        m_layout.bands[m_band].objects.removeAt(m_object);
    else
        m_layout.bands.removeAt(m_band);
    touch();
    select(-1, -1);
}

// Leaves the property panel alone, so that an editor in the panel can call it without being
// deleted in the middle of its own signal.
void TReportDesigner::touch()
{
    m_modified = true;
    m_canvas->resize(m_canvas->sizeHint());
    m_canvas->update();
    emit changed();
}

void TReportDesigner::rebuildProperties()
{
    // removeRow also deletes the row's widgets, and their connections go with them, so no old
    // editor is left writing to indices of the previous selection.
    while (m_form->rowCount() > 0)
        m_form->removeRow(0);
    auto refresh = [this] {
        touch();
    };
    auto addLine = [&](const QString &label, const QString &value, std::function<void(const QString &)> set) {
        auto *e = new QLineEdit(value, m_props);
        // Applied when the user presses Enter or leaves the field, not at each key, so half-typed
        // names do not reach the layout.
        connect(e, &QLineEdit::editingFinished, this, [e, set, refresh] { set(e->text()); refresh(); });
        m_form->addRow(label, e);
    };
    auto addNum = [&](const QString &label, qreal value, std::function<void(qreal)> set) {
        auto *e = new QDoubleSpinBox(m_props);
        e->setRange(-1000, 1000);
        e->setDecimals(1);
        // Set before the connection is made, as in addCheck below; otherwise merely filling the
        // panel would mark the report modified. One decimal is shown, but the stored value keeps
        // its own precision until the box is edited.
        e->setValue(value);
        connect(e, &QDoubleSpinBox::valueChanged, this, [set, refresh](double v) { set(v); refresh(); });
        m_form->addRow(label, e);
    };
    auto addCheck = [&](const QString &label, bool value, std::function<void(bool)> set) {
        auto *e = new QCheckBox(m_props);
        e->setChecked(value);
        connect(e, &QCheckBox::toggled, this, [set, refresh](bool v) { set(v); refresh(); });
        m_form->addRow(label, e);
    };
    if (m_band < 0) {
        m_form->addRow(new QLabel(BiMsg(QStringLiteral("اختر شريطا أو عنصرا"), QStringLiteral("Select a band or an object")), m_props));
        addLine(BiMsg(QStringLiteral("اسم التقرير"), QStringLiteral("Report name")), m_layout.name,
                [this](const QString &v) { m_layout.name = v; });
        return;
    }
    ReportBand *band = &m_layout.bands[m_band];
    const int bi = m_band;
    // Finds the band by index at each call. A reference kept from now could dangle once the band
    // list is changed or its shared storage is copied, while the index stays right because every
    // new selection rebuilds the panel.
    auto B = [this, bi]() -> ReportBand & { return m_layout.bands[bi]; };
    if (m_object < 0) {
        auto *kind = new QComboBox(m_props);
        for (int k = 0; k <= int(BandKind::PageFooter); ++k)
            kind->addItem(bandKindName(BandKind(k)), k);
        // The items were added in the order of their numbers, so a kind's value is also its
        // position in the list.
        kind->setCurrentIndex(int(band->kind));
        // activated comes only from a choice by the user, so setting the index in code does not
        // count as a change.
        connect(kind, &QComboBox::activated, this, [B, kind, refresh](int) { B().kind = BandKind(kind->currentData().toInt()); refresh(); });
        m_form->addRow(BiMsg(QStringLiteral("نوع الشريط"), QStringLiteral("Band kind")), kind);
        addLine(BiMsg(QStringLiteral("الاسم"), QStringLiteral("Name")), band->name, [B](const QString &v) { B().name = v; });
        addNum(BiMsg(QStringLiteral("الارتفاع (مم)"), QStringLiteral("Height (mm)")), band->height, [B](qreal v) { B().height = qMax<qreal>(0, v); });
        addLine(BiMsg(QStringLiteral("مجموعة البيانات"), QStringLiteral("Dataset")), band->dataset, [B](const QString &v) { B().dataset = v; });
        addLine(BiMsg(QStringLiteral("الربط"), QStringLiteral("Master link")), band->masterLink, [B](const QString &v) { B().masterLink = v; });
        addLine(BiMsg(QStringLiteral("شرط المجموعة"), QStringLiteral("Group condition")), band->condition, [B](const QString &v) { B().condition = v; });
        return;
    }
    const int oi = m_object;
    auto O = [this, bi, oi]() -> ReportObject & { return m_layout.bands[bi].objects[oi]; };
    // Valid only while the panel is being built; the editors' lambdas must capture O instead,
    // which looks the object up afresh.
    const ReportObject &o = band->objects[oi];
    m_form->addRow(new QLabel(objectKindName(o.kind), m_props));
    addLine(BiMsg(QStringLiteral("الاسم"), QStringLiteral("Name")), o.name, [O](const QString &v) { O().name = v; });
    if (o.kind != ObjectKind::Line && o.kind != ObjectKind::Rect) {
        auto *t = new QPlainTextEdit(o.text, m_props);
        t->setMaximumHeight(70);
        // Runs at each keystroke, so the canvas follows the typing. It sets the mark and repaints
        // directly instead of calling touch(), because text does not alter the canvas size;
        // changed() is not emitted here.
        connect(t, &QPlainTextEdit::textChanged, this, [O, t, this] { O().text = t->toPlainText(); m_modified = true; m_canvas->update(); });
        m_form->addRow(o.kind == ObjectKind::Picture ? BiMsg(QStringLiteral("المصدر"), QStringLiteral("Source name"))
                                                     : BiMsg(QStringLiteral("النص"), QStringLiteral("Text")), t);
    }
    // moveLeft and moveTop shift the whole rectangle and keep its size, whereas setWidth and
    // setHeight below keep the top left corner and move the opposite edge.
    addNum(QStringLiteral("X"), o.kind == ObjectKind::Line ? o.rect.left() : o.rect.x(), [O](qreal v) { O().rect.moveLeft(v); });
    addNum(QStringLiteral("Y"), o.rect.y(), [O](qreal v) { O().rect.moveTop(v); });
    addNum(BiMsg(QStringLiteral("العرض"), QStringLiteral("Width")), o.rect.width(), [O](qreal v) { O().rect.setWidth(v); });
    addNum(BiMsg(QStringLiteral("الارتفاع"), QStringLiteral("Height")), o.rect.height(), [O](qreal v) { O().rect.setHeight(v); });
    if (o.kind == ObjectKind::Text || o.kind == ObjectKind::Barcode) {
        auto *font = new QFontComboBox(m_props);
        font->setCurrentFont(QFont(o.font.family));
        connect(font, &QFontComboBox::currentFontChanged, this, [O, refresh](const QFont &f) { O().font.family = f.family(); refresh(); });
        m_form->addRow(BiMsg(QStringLiteral("الخط"), QStringLiteral("Font")), font);
        addNum(BiMsg(QStringLiteral("حجم الخط"), QStringLiteral("Font size")), o.font.size, [O](qreal v) { O().font.size = qMax<qreal>(1, v); });
    }
    if (o.kind == ObjectKind::Text) {
        addCheck(BiMsg(QStringLiteral("عريض"), QStringLiteral("Bold")), o.font.bold, [O](bool v) { O().font.bold = v; });
        addCheck(BiMsg(QStringLiteral("مائل"), QStringLiteral("Italic")), o.font.italic, [O](bool v) { O().font.italic = v; });
        auto *align = new QComboBox(m_props);
        align->addItems({BiMsg(QStringLiteral("يسار"), QStringLiteral("Left")), BiMsg(QStringLiteral("وسط"), QStringLiteral("Center")),
                         BiMsg(QStringLiteral("يمين"), QStringLiteral("Right"))});
        align->setCurrentIndex(o.align & Qt::AlignRight ? 2 : o.align & Qt::AlignHCenter ? 1 : 0);
        connect(align, &QComboBox::activated, this, [O, refresh](int i) {
            // The list offers only the horizontal choice, so the vertical bits are carried over:
            // right and vertically centred becomes centred both ways when "Center" is picked.
            const Qt::Alignment v = O().align & Qt::AlignVertical_Mask;
            O().align = v | (i == 2 ? Qt::AlignRight : i == 1 ? Qt::AlignHCenter : Qt::AlignLeft);
            refresh();
        });
        m_form->addRow(BiMsg(QStringLiteral("المحاذاة"), QStringLiteral("Alignment")), align);
        addLine(BiMsg(QStringLiteral("التنسيق"), QStringLiteral("Format")), o.format, [O](const QString &v) { O().format = v; });
        addCheck(BiMsg(QStringLiteral("من اليمين لليسار"), QStringLiteral("Right to left")), o.rightToLeft, [O](bool v) { O().rightToLeft = v; });
        addCheck(BiMsg(QStringLiteral("التفاف النص"), QStringLiteral("Word wrap")), o.wordWrap, [O](bool v) { O().wordWrap = v; });
        addCheck(BiMsg(QStringLiteral("ارتفاع تلقائي"), QStringLiteral("Auto height")), o.autoHeight, [O](bool v) { O().autoHeight = v; });
        addLine(BiMsg(QStringLiteral("اللون"), QStringLiteral("Colour")), o.color.name(), [O](const QString &v) {
            const QColor c = QColor::fromString(v);
            // Text that is not a colour name or code leaves the object's colour as it was.
            if (c.isValid()) O().color = c;
        });
    }
    if (o.kind != ObjectKind::Line) {
        // This lambda is called on the spot to spell the current frame, so a frame on the left and
        // top shows as "lt". Reading it back takes the letters in any order, ignores others
        // including capitals, and clears every side that is not named.
        addLine(BiMsg(QStringLiteral("الاطار (ltrb)"), QStringLiteral("Frame (ltrb)")), [&o] {
            QString s;
            if (o.frame & FrameLeft) s += u'l';
            if (o.frame & FrameTop) s += u't';
            if (o.frame & FrameRight) s += u'r';
            if (o.frame & FrameBottom) s += u'b';
            return s;
        }(), [O](const QString &v) {
            quint8 f = 0;
            if (v.contains(u'l')) f |= FrameLeft;
            if (v.contains(u't')) f |= FrameTop;
            if (v.contains(u'r')) f |= FrameRight;
            if (v.contains(u'b')) f |= FrameBottom;
            O().frame = f;
        });
    }
    if (o.kind == ObjectKind::Picture) {
        auto *src = new QComboBox(m_props);
        src->addItems({QStringLiteral("file"), QStringLiteral("field"), QStringLiteral("variable")});
        // Selects a matching entry only. For a source not in the list "file" is shown, but the
        // object keeps its own value until the user picks one.
        src->setCurrentText(o.pictureSource);
        connect(src, &QComboBox::activated, this, [O, src, refresh](int) { O().pictureSource = src->currentText(); refresh(); });
        m_form->addRow(BiMsg(QStringLiteral("مصدر الصورة"), QStringLiteral("Picture from")), src);
    }
    if (o.kind == ObjectKind::Barcode)
        addCheck(BiMsg(QStringLiteral("اظهار النص"), QStringLiteral("Show text")), o.showText, [O](bool v) { O().showText = v; });
    addLine(BiMsg(QStringLiteral("الوصف"), QStringLiteral("Description")), o.description, [O](const QString &v) { O().description = v; });
}

void TReportDesigner::closeEvent(QCloseEvent *e)
{
    // The question is skipped when nothing changed or the application is already shutting down.
    // Answering no closes without saving; if saving fails, the close is refused so that the edits
    // are not lost.
    if (m_modified && !QApplication::closingDown()
        && SelectYes(BiMsg(QStringLiteral("حفظ التعديلات على التقرير؟"), QStringLiteral("Save the changes to the report?")), true)) {
        if (!HandleErrors([this] { save(); })) {
            e->ignore();
            return;
        }
    }
    QWidget::closeEvent(e);
}

// Opens the designer and returns at once, without waiting for the user. The window deletes itself
// on closing, so the returned pointer must not be used after that.
TReportDesigner *designReport(Report &report)
{
    auto *designer = new TReportDesigner(&report);
    QMdiArea *mdi = nullptr;
    // Stops at the first main window that contains an MDI area; if there is none, mdi stays null
    // and the designer opens as a window of its own.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<QMainWindow *>(w))
            if ((mdi = main->findChild<QMdiArea *>()))
                break;
    // The canvas, its bands and the property panel need room: most of the area they open in,
    // across its middle (a layout's own size hint is a strip of tool buttons).
    const auto place = [](QWidget *w, const QRect &area) {
        // An area of 1000 by 700 gives 900 by 630, placed 50 and 35 in from its corner. The
        // minimum size is applied first and the area last, so in a small area the window still
        // does not exceed it.
        const QSize size = QSize(area.width() * 9 / 10, area.height() * 9 / 10).expandedTo(w->minimumSizeHint()).boundedTo(area.size());
        w->resize(size);
        w->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
    };
    if (mdi) {
        QMdiSubWindow *sub = mdi->addSubWindow(designer);
        // The frame must be deleted with its designer, or closing would leave an empty subwindow
        // in the area.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        place(sub, mdi->viewport()->rect());
        sub->show();
    } else {
        // Without a primary screen the size set in the constructor remains.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            place(designer, screen->availableGeometry());
        designer->show();
    }
    return designer;
}
