// One SANE device of the helper: its options, and pages read from it. SANE runs nowhere else.
#pragma once

#include "imaging/scanprotocol.h"
#include "pagefile.h"

#include <atomic>
#include <functional>

class SaneDevice
{
public:
    SaneDevice() = default;
    ~SaneDevice();
    SaneDevice(const SaneDevice &) = delete;
    SaneDevice &operator=(const SaneDevice &) = delete;

    // Starts SANE; false with a message when it cannot.
    static bool start(QString *error);
    static QList<imaging::ScanDevice> devices(QString *error);

    bool open(const QString &name, QString *error);
    QList<imaging::ScanOption> options() const;
    imaging::ScanOption option(const QString &name) const;
    // Sets an option from its text ("1"/"0" or "true"/"false" for switches); false with a message
    // when the device refuses it.
    bool setOption(const QString &name, const QString &value, QString *error);

    // Reads one page. Answers a SANE status; on an error of its own a message in error.
    // progress receives the percent read (-1 while the length is unknown), at most once a percent.
    int readPage(RawPage &page, const std::atomic_bool &cancel, const std::function<void(int)> &progress, QString *error);
    // Ends the device's scan (after the last page, or to stop one).
    void cancel();
    void close();

private:
    int indexOf(const QString &name) const;
    // Fixed-point options whose value the backend keeps unscaled are set to that number.
    void settleUnscaledValues();
    void *m_handle = nullptr;
};

// The text of a SANE status.
QString saneStatusText(int status);
