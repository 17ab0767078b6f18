// The scanning helper: SANE in a process of its own, started by the scanning window for each job
// (the device list, a device's options, a scan). It reports on standard output, one line each
// (imaging/scanprotocol.h); during a scan a line "cancel" on standard input, or the end of standard
// input, stops it. A backend that hangs or dies takes only this process with it: the window ends
// it when it stops answering. SANE backends stop their reader threads with pthread_cancel, which
// can leave the allocator's or the loader's lock held, so every report of a job is written before
// the scan is ended and the process leaves with _exit, running nothing that might need them.
//
//   TarvaneScan [--arabic] list
//   TarvaneScan [--arabic] options DEVICE [NAME=VALUE ...]
//   TarvaneScan [--arabic] scan DEVICE FOLDER FIRST-NUMBER FEEDER(0|1) [NAME=VALUE ...]
#include "core/language.h"
#include "imaging/helperio.h"
#include "imaging/scanprotocol.h"
#include "sanedevice.h"

#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sane/sane.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace imaging;

namespace {

void report(const char *keyword, const QStringList &fields = {})
{
    writeToWindow(encodeScanLine(keyword, fields));
}

[[noreturn]] void leave(int code)
{
    _exit(code);
}

// The next free page file name from number n on: names already taken are skipped.
QString pageFileName(const QString &folder, int n)
{
    QString name = QStringLiteral("%1picture%2.bmp").arg(folder).arg(n);
    for (int k = n + 1; QFileInfo::exists(name); ++k)
        name = QStringLiteral("%1picture%2.bmp").arg(folder).arg(k);
    return name;
}

void applySettings(SaneDevice &device, const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const auto [name, value] = settingFromArgument(arguments[i]);
        QString error;
        if (!device.setOption(name, value, &error))
            report(scanline::Refused, {name, error, QString::number(i)});
    }
}

int scan(SaneDevice &device, QString folder, int number, bool feeder)
{
    static std::atomic_bool cancel{false};
    // The window's "cancel" line, or the end of our input (it went away), stops the scan.
    watchWindowInput("cancel", [] { cancel = true; });
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const ScanOption resolution = device.option(scanoption::resolution);
    const double dpi = resolution.value.isValid() ? resolution.value.toDouble() : 0;
    for (int pages = 0;;) {
        if (cancel) {
            device.cancel();
            report(scanline::Cancelled);
            leave(0);
        }
        report(scanline::PageStarted, {QString::number(pages + 1)});
        RawPage page;
        QString error;
        const int status = device.readPage(page, cancel, [](int percent) { report(scanline::Progress, {QString::number(percent)}); }, &error);
        if (status == SANE_STATUS_NO_DOCS && pages > 0)
            break;
        if (status == SANE_STATUS_CANCELLED) {
            device.cancel();
            report(scanline::Cancelled);
            leave(0);
        }
        if (status != SANE_STATUS_GOOD) {
            report(scanline::Error, {error.isEmpty() ? BiStr(QStringLiteral("أبلغ الماسح الضوئي عن خطأ: %1"),
                                                             QStringLiteral("The scanner reported an error: %1"))
                                                           .arg(saneStatusText(status))
                                                     : error});
            device.cancel();
            leave(0);
        }
        const QString file = pageFileName(folder, number);
        if (!writePageBmp(page, dpi, file, &error)) {
            report(scanline::Error, {error});
            device.cancel();
            leave(0);
        }
        ++number;
        ++pages;
        report(scanline::Page, {file});
        if (!feeder)
            break;
    }
    report(scanline::Done);
    device.cancel();
    device.close();
    leave(0);
}

int run(const QStringList &args)
{
    const QString job = args.value(0);
    QString error;
    if (job != u"list" && job != u"options" && job != u"scan") {
        report(scanline::Error, {QStringLiteral("usage: TarvaneScan [--arabic] list | options DEVICE [NAME=VALUE...] | "
                                                "scan DEVICE FOLDER FIRST-NUMBER FEEDER [NAME=VALUE...]")});
        return 1;
    }
    if (!SaneDevice::start(&error)) {
        report(scanline::Error, {error});
        return 0;
    }
    if (job == u"list") {
        const QList<ScanDevice> devices = SaneDevice::devices(&error);
        if (!error.isEmpty()) {
            report(scanline::Error, {error});
            return 0;
        }
        for (const ScanDevice &d : devices)
            report(scanline::Device, deviceFields(d));
        report(scanline::End);
        return 0;
    }
    const int settingsFrom = job == u"options" ? 2 : 5;
    if (args.size() < settingsFrom) {
        report(scanline::Error, {QStringLiteral("TarvaneScan %1: missing arguments").arg(job)});
        return 1;
    }
    SaneDevice device;
    if (!device.open(args[1], &error)) {
        report(scanline::Error, {error});
        return 0;
    }
    applySettings(device, args.mid(settingsFrom));
    if (job == u"options") {
        for (const ScanOption &o : device.options())
            report(scanline::Option, optionFields(o));
        report(scanline::End);
        device.close();
        return 0;
    }
    return scan(device, args[2], args[3].toInt(), args[4] == u"1");
}

} // namespace

int main(int argc, char *argv[])
{
    // A window that is gone takes its helper with it, whatever the helper waits on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.value(0) == u"--arabic") {
        setProgramLanguage(Arabic);
        args.removeFirst();
    } else {
        setProgramLanguage(English);
    }
    try {
        leave(run(args));
    } catch (const std::bad_alloc &) {
        report(scanline::Error, {BiStr(QStringLiteral("لا تكفي الذاكرة للصفحة"), QStringLiteral("There is not enough memory for the page."))});
        leave(0);
    }
}
