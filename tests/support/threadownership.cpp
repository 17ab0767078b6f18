// Linked into every test program: Qt's warning that a database connection was used from a thread
// that does not own it fails the program. Such a use is undefined behaviour whose crashes are
// rare, so the warning must never pass as one line among many. The servers a test starts pass
// their output on to here (ServerHarness::stop), and with it the sanitizer reports of an
// instrumented server (the asan preset), which fail the program alike.
//
// Qt Test replaces the program's message handler while the tests run and calls no earlier one,
// so this file also defines qInstallMessageHandler (the dynamic linker prefers the program's own
// definition, for Qt Test's calls too): whatever handler a caller installs becomes the one this
// handler passes every message on to, and this handler stays first.
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using Install = QtMessageHandler (*)(QtMessageHandler);

std::atomic<QtMessageHandler> g_next{nullptr};  // the handler a caller installed last
QtMessageHandler g_default = nullptr;           // Qt's own, for a caller that installs none
std::atomic<int> g_foreignUses{0};
std::atomic<int> g_serverReports{0};

bool isThreadOwnershipWarning(const QString &text)
{
    // QSqlDatabasePrivate::database: "requested database does not belong to the calling thread."
    return text.contains(QLatin1String("does not belong to the calling thread"));
}

// A line of AddressSanitizer's, LeakSanitizer's or UndefinedBehaviorSanitizer's report that a
// server program wrote (the harness passes those on prefixed with the program's name).
bool isServerSanitizerReport(const QString &text)
{
    return text.startsWith(QLatin1String("TarvaneServer: "))
           && (text.contains(QLatin1String("ERROR: AddressSanitizer")) || text.contains(QLatin1String("ERROR: LeakSanitizer"))
               || text.contains(QLatin1String("runtime error:")));
}

// A failure the test's own functions never see: the program's exit status tells it.
void failAtExit()
{
    const int uses = g_foreignUses.load();
    const int reports = g_serverReports.load();
    if (uses == 0 && reports == 0)
        return;
    if (uses)
        std::fprintf(stderr,
                     "FAIL: a database connection was used from a thread that does not own it (%d warning(s) above)\n",
                     uses);
    if (reports)
        std::fprintf(stderr, "FAIL: a server program's sanitizer found a fault (%d report line(s) above)\n", reports);
    std::fflush(nullptr);
    _exit(1);
}

void firstHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool foreignUse = isThreadOwnershipWarning(text);
    if (foreignUse || isServerSanitizerReport(text)) {
        (foreignUse ? g_foreignUses : g_serverReports).fetch_add(1);
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(text));
        type = QtCriticalMsg;
    }
    if (const QtMessageHandler next = g_next.load())
        next(type, context, text);
}

Install realInstall()
{
    static const auto real = reinterpret_cast<Install>(
        dlsym(RTLD_NEXT, "_Z22qInstallMessageHandlerPFv9QtMsgTypeRK18QMessageLogContextRK7QStringE"));
    return real;
}

void ensureInstalled()
{
    static const bool installed = [] {
        const Install real = realInstall();
        if (!real) {
            std::fprintf(stderr, "the test's message handler cannot be installed: %s\n", dlerror());
            std::abort();
        }
        g_default = real(firstHandler);
        g_next = g_default;
        std::atexit(failAtExit);
        return true;
    }();
    Q_UNUSED(installed)
}

// At load, before any test runs (and before a handler of the program's own is installed).
[[maybe_unused]] const bool installedAtLoad = (ensureInstalled(), true);

} // namespace

QtMessageHandler qInstallMessageHandler(QtMessageHandler handler)
{
    ensureInstalled();
    return g_next.exchange(handler ? handler : g_default);
}
