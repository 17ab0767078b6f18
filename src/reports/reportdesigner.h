// The report designer: opens a template, places, moves and sizes objects and bands with the
// mouse, edits their properties, previews with the report's data and saves to <home>/Reports.
#pragma once

#include "reports/reportengine.h"

#include <QWidget>

class QComboBox;
class QFormLayout;
class QStackedWidget;
class DesignCanvas;

class TReportDesigner : public QWidget
{
    Q_OBJECT
public:
    // Designs a copy of the report's template; a copy of its datasets and variables serves
    // Preview, so the designer may outlive the screen that opened it.
    explicit TReportDesigner(const Report *report = nullptr, QWidget *parent = nullptr);

    ReportTemplate &layout() { return m_layout; }
    void setLayout(const ReportTemplate &t);
    // The file Save writes: <home>/Reports/ + the name of the file the template came from.
    QString saveFileName() const { return m_fileName; }
    void setSaveFileName(const QString &fileName) { m_fileName = fileName; }

    void openFile(const QString &path);
    void save();
    void preview();

    // Selection: band index and object index (-1: the band itself; band -1: nothing).
    void select(int band, int object);
    int selectedBand() const { return m_band; }
    int selectedObject() const { return m_object; }
    // Adds an object of kind at a point (millimetres) of a band and selects it.
    void addObject(ObjectKind kind, int band, QPointF at);
    void addBand(BandKind kind);
    void deleteSelection();
    bool modified() const { return m_modified; }

signals:
    void changed();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    friend class DesignCanvas;
    void rebuildProperties();
    void touch();

    Report m_report;
    ReportTemplate m_layout;
    QString m_fileName;
    int m_band = -1, m_object = -1;
    bool m_modified = false;
    int m_pendingKind = -1; // an object kind waiting for a click on a band
    DesignCanvas *m_canvas = nullptr;
    QWidget *m_props = nullptr;
    QFormLayout *m_form = nullptr;
    QComboBox *m_bandKinds = nullptr;
};

// Opens the designer on the report (an MDI child when the main window has an MDI area).
TReportDesigner *designReport(Report &report);
