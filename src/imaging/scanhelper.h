// The scanning helper (apps/TarvaneScan) seen from the client: where the program is, its short
// jobs (the device list, a device's options) run within a time limit, and a scan that reports
// page by page. The client never waits on SANE: a helper that stops answering for the time
// limit, or dies, is ended and the job reports it; pages reported before stay the caller's.
#pragma once

#include "imaging/scanprotocol.h"

#include <QObject>
#include <QTimer>

class QProcess;

namespace imaging {

// Seconds a helper may go without a report before it is ended: [GenSetting] ScanTimeout of the
// client ini, 60 when absent (a scanner warming its lamp sends nothing for a while).
int scanTimeoutSeconds();

// The helper program: $TARVANE_SCAN_HELPER when set, else TarvaneScan beside the running
// program, else in the installed programs' folder; empty when there is none.
QString scanHelperProgram();

// The scanners SANE finds (SANE_CONFIG_DIR chooses its backends); an error text when the helper
// or SANE cannot start, or the listing does not end in time.
QList<ScanDevice> listScanners(QString *error = nullptr);

// A setting the device refused: its place in the settings, its name and the device's message.
struct ScanRefusal {
    int index = -1;
    QString name;
    QString message;
};

// A device's options after settings were applied in order. False with a message when the device
// cannot be opened or the helper fails; settings the device refused are in refused and leave the
// device as it was.
bool readScanOptions(const QString &device, const ScanSettings &settings, QList<ScanOption> *options,
                     QList<ScanRefusal> *refused, QString *error);

// One scan by a helper of its own: one page, or every sheet of a feeder until it is empty.
class ScanJob : public QObject
{
    Q_OBJECT
public:
    explicit ScanJob(QObject *parent = nullptr);
    // A helper still running is asked to stop and left to end by itself (killed after a grace).
    ~ScanJob() override;

    // Starts the helper; false with a message when it cannot start.
    bool start(const QString &device, const ScanSettings &settings, const QString &folder, int firstNumber, bool feeder,
               QString *error);
    // Stops the scan at once: the pages reported so far are passed on, finished(cancelled) is
    // sent before this returns, and the helper is asked to stop (killed when it does not).
    void cancel();
    bool running() const { return m_process && !m_over; }

signals:
    void pageStarted(int page);
    void progress(int percent);
    void pageScanned(const QString &file);
    // error is empty on success; cancelled when the user stopped the scan.
    void finished(const QString &error, bool cancelled);

private:
    void readLines();
    void handle(const ScanLine &line);
    void end(const QString &error, bool cancelled);
    // The helper said what it must not (a line beyond the bound, a page outside its folder): it
    // is ended as one that failed.
    void failed();
    void stoppedAnswering();
    void processEnded();

    QProcess *m_process = nullptr;
    QString m_folder;
    QTimer m_watchdog;
    bool m_over = false;
};

} // namespace imaging
