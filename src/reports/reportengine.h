// The report engine: turns a template, its datasets and variables into prepared pages, each a
// QPicture drawn in tenths of a millimetre, and draws those pages the same way on screen,
// printer and PDF.
//
// Pages are rendered once. Texts are kept beside the picture (those that show the page count
// get the final count when drawn), so the first page can be shown while later pages still render.
// Rendering may run on a worker thread: it reads only snapshots of the datasets.
#pragma once

#include "reports/reportdata.h"
#include "reports/reporttemplate.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPicture>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DataSet;
class QPainter;
class QPrinter;

inline constexpr qreal kUnitsPerMm = 10.0; // page pictures are drawn in tenths of a millimetre

// A text as it is painted (in page units); shared by rendering and by the page-count texts.
struct TextItem
{
    QRectF rect;
    QString text;
    QFont font;
    QColor color;
    Qt::Alignment align;
    bool rightToLeft = false;
    bool wordWrap = false;
};
void paintText(QPainter &p, const TextItem &item);
// A page picture replays its texts correctly only on a device of the resolution it was recorded
// at, so printer, PDF and the preview's page images all use this resolution (the scale of the
// drawing, not its sharpness: every device still gets vectors and text).
int pictureDpi();
QFont reportQFont(const ReportFont &font);

// A page: its lines, frames, fills, pictures and codes as a picture, and its texts laid out
// once and kept beside it. Texts are drawn straight onto the target device: a QPicture replay
// misplaces the runs of a line that mixes right-to-left text with numbers or Latin words.
struct PreparedPage
{
    QPicture picture;
    std::vector<TextItem> texts; // a text may hold kTotalPagesMark
};

// What a screen may put into an object before it prints (the object's description names it).
struct ObjectValues
{
    bool hasText = false;
    QString text;   // Text, Barcode and QR code objects
    bool hasImage = false;
    QImage image;   // Picture objects
};
// Called for every object with a description before it is drawn; runs on the rendering thread.
using ObjectHook = std::function<void(const ReportObject &object, ObjectValues &values)>;

class PreparedReport
{
public:
    QString title;
    QSizeF pageSizeMm;

    int pageCount() const;
    bool finished() const;
    QString errorText() const; // why rendering stopped early, empty when it did not
    std::shared_ptr<const PreparedPage> page(int index) const;

    // Draws page index with its top left corner at the painter's origin, 1 unit = 0.1 mm.
    void drawPage(QPainter &p, int index) const;
    // Waits for the last page, then writes every page; false with *error on failure.
    bool exportPdf(const QString &path, QString *error, const std::function<void(int page)> &progress = {}) const;
    void print(QPrinter &printer, int fromPage = 1, int toPage = 0) const; // 0: to the last page
    void waitFinished() const;
    // Asks a background rendering to stop (the preview closed).
    void cancel() { m_cancel = true; }
    const std::atomic_bool *cancelFlag() const { return &m_cancel; }

    // The renderer's side.
    void addPage(std::shared_ptr<PreparedPage> page);
    void finish(const QString &error = QString());

private:
    mutable QMutex m_mutex;
    std::vector<std::shared_ptr<const PreparedPage>> m_pages;
    bool m_finished = false;
    QString m_error;
    std::atomic_bool m_cancel = false;
};

// Renders a template over snapshots; cancel stops it between bands.
void renderReport(const ReportTemplate &layout, const ReportTables &tables,
                  const QHash<QString, QVariant> &variables, const ObjectHook &hook, PreparedReport &out,
                  const std::atomic_bool *cancel = nullptr);

// The report component a screen owns: a template, named datasets and variables.
class Report
{
public:
    ReportTemplate &layout() { return m_layout; }
    const ReportTemplate &layout() const { return m_layout; }
    void setLayout(const ReportTemplate &t) { m_layout = t; }

    // Loads a template file; on failure keeps the design it holds and answers false with the
    // reason in errorText() (the caller decides whether to stop or go on).
    bool loadFromFile(const QString &path);
    QString fileName() const { return m_fileName; }
    QString errorText() const { return m_error; }

    // A dataset the template names; its rows are copied when the report is prepared.
    void setDataSet(const QString &name, DataSet *ds);
    void setTable(const QString &name, ReportTable table);
    void clearDataSets();
    // Values, never expressions: a text prints exactly as given.
    void setVariable(const QString &name, const QVariant &value);
    QVariant variable(const QString &name) const;

    // What the preview calls the report when its title band shows no text of its own (a title
    // variable left empty, a label); without it the template's name.
    void setTitle(const QString &title) { m_title = title; }

    ObjectHook beforePrintObject;

    // Renders every page now; the prepared report is complete on return.
    std::shared_ptr<PreparedReport> prepare();
    // Starts rendering on a worker thread; pages appear in the result as they are made.
    std::shared_ptr<PreparedReport> prepareInBackground();

private:
    ReportTables snapshot() const;
    std::shared_ptr<PreparedReport> newPrepared() const;
    QString ownTitle() const;

    ReportTemplate m_layout;
    QString m_title;
    QString m_fileName;
    QString m_error;
    QHash<QString, QPointer<DataSet>> m_dataSets; // lower-case name
    QHash<QString, std::shared_ptr<const ReportTable>> m_tables;
    QHash<QString, QVariant> m_variables; // lower-case name
};
