// Message boxes of the server host, or log lines when it runs without a display.
#include "server/host/serverprompt.h"

#include "core/logfile.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include "ui/msgdialogs.h"

#include <atomic>

namespace {

// Sends messages and questions to dialog boxes or only to the log, as serverHasDisplay decides
// anew on each call. A change through setServerHeadless therefore acts from the next message on.
// The atomic holds that switch: -1 leaves the choice to detection, 0 means a display and 1 means
// headless, both without detection.
std::atomic<int> forcedHeadless{-1};

void logLine(const QString &kind, const QString &text)
{
    LogAdd(QStringLiteral("%1 %2: %3")
               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), kind,
                    text));
}

} // namespace

bool serverHasDisplay()
{
    if (forcedHeadless.load() >= 0)
        return forcedHeadless.load() == 0;
    // The cast fails for a plain QCoreApplication and when there is no application object yet;
    // widget dialogs need a QApplication.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void setServerHeadless(bool headless) { forcedHeadless.store(headless ? 1 : 0); }

void serverShowError(const QString &pText)
{
    logLine(QStringLiteral("ERROR"), pText);
    if (serverHasDisplay())
        showErrorDialog(pText);
}

void serverShowInfo(const QString &pText)
{
    logLine(QStringLiteral("INFO"), pText);
    if (serverHasDisplay())
        ShowMsg(pText);
}

bool serverAskYesNo(const QString &pText)
{
    if (!serverHasDisplay()) {
        logLine(QStringLiteral("QUESTION"), pText + QStringLiteral(" -> No (no display)"));
        return false;
    }
    logLine(QStringLiteral("QUESTION"), pText);
    return SelectYes(pText, false);
}
