// The report preview: pages of a prepared report with navigation, zoom, printing and export to
// PDF. It opens as soon as the first page exists; later pages keep arriving while it is shown.
#pragma once

#include "reports/reportengine.h"

#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QSpinBox;
class QComboBox;
class QTimer;
class QToolButton;

class TReportPreview : public QWidget
{
    Q_OBJECT
public:
    explicit TReportPreview(std::shared_ptr<PreparedReport> report, QWidget *parent = nullptr);
    ~TReportPreview() override;

    int currentPage() const { return m_page; } // 0-based
    void setCurrentPage(int index);
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);
    std::shared_ptr<PreparedReport> report() const { return m_report; }

    void printReport();
    // Asks for a file name unless one is given; false when nothing was written.
    bool exportPdf(const QString &fileName = QString());

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void poll();
    void refresh();
    void applyZoomChoice(int index);

    std::shared_ptr<PreparedReport> m_report;
    int m_page = 0;
    qreal m_zoom = 1.0;
    QWidget *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_countLabel = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QToolButton *m_first = nullptr, *m_prior = nullptr, *m_next = nullptr, *m_last = nullptr;
    QTimer *m_timer = nullptr;
    friend class PreviewPage;
};

// Shows the prepared report: an MDI child of the main window when it has an MDI area, else a
// window of its own.
TReportPreview *showPreparedReport(std::shared_ptr<PreparedReport> report);
// Renders the report in the background and shows it at once.
TReportPreview *showReport(Report &report);
