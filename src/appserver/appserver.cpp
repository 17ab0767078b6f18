// Server start-up on its I/O thread, session bookkeeping and idle expiry.
#include "appserver/appserver.h"

#include "appserver/httptransport.h"
#include "appserver/tcptransport.h"

#include "core/logfile.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QThread>

// Runs the session manager and the TCP and HTTP transports on a thread of their own, while other
// threads control them through blocking calls. start creates them there, setReady later makes the
// bound ports listen, and stop destroys them before ending the thread. Each hand-off uses a
// short-lived QObject moved to the I/O thread as its target. The caller waits, so the lambdas may
// capture locals by reference, but a call made from the I/O thread itself would deadlock. m_ready
// is shared with the session manager through its address.
Q_DECLARE_LOGGING_CATEGORY(lcAppServer)

AppServer::AppServer(const ServiceRegistry &registry, const AppServerSettings &settings,
                     QObject *parent)
    : QObject(parent), m_registry(registry), m_settings(settings)
{
}

// The session manager holds the address of m_ready, so it has to be gone before the members are.
AppServer::~AppServer()
{
    stop();
}

bool AppServer::start(QString *error)
{
    // A start while running changes nothing and reports success.
    if (m_ioThread)
        return true;
    QString reason;
    // The certificate is loaded once as a trial before the thread exists, so a bad one fails with
    // nothing to undo.
    if (m_settings.tls.enabled()) {
        QSslConfiguration probe;
        if (!m_settings.tls.load(&probe, &reason)) {
            if (error)
                *error = reason;
            return false;
        }
    }
    // Threads created from here on (I/O and sessions) use Qt's own poll-based event dispatcher:
    // a cross-thread call hand-off costs a fraction of what the GLib dispatcher takes. The GUI
    // thread keeps the dispatcher it already has.
    qputenv("QT_NO_GLIB", "1");
    // Has no parent; stop deletes it after the thread has ended.
    m_ioThread = new QThread;
    m_ioThread->setObjectName(QStringLiteral("appserver-io"));
    m_ioThread->start();
    bool ok = true;
    auto *anchor = new QObject;
    anchor->moveToThread(m_ioThread);
    QMetaObject::invokeMethod(
        anchor,
        [&] {
            m_manager = new SessionManager(m_registry, m_settings, &m_ready);
            // Read once, so both transports get the same answer even if readiness changes
            // meanwhile.
            const bool listenNow = m_ready.load();
            if (ok && m_settings.tcpEnabled) {
                m_tcp = new TcpTransport(m_manager);
                ok = m_tcp->start(m_settings.address, m_settings.tcpPort, listenNow, &reason);
                m_tcpPort = ok ? m_tcp->boundPort() : 0;
            }
            // Not tried when TCP has already failed, so reason keeps the first error.
            if (ok && m_settings.httpEnabled) {
                m_http = new HttpTransport(m_manager);
                ok = m_http->start(m_settings.address, m_settings.httpPort, listenNow, &reason);
                m_httpPort = ok ? m_http->boundPort() : 0;
            }
        },
        Qt::BlockingQueuedConnection);
    delete anchor;
    // If TCP is bound and HTTP then fails, stop releases the TCP port along with the sessions and
    // the thread.
    if (!ok) {
        qCWarning(lcAppServer, "application server not started: %s", qPrintable(reason));
        if (error)
            *error = reason;
        stop();
        return false;
    }
    const bool loopback = m_settings.address.isLoopback();
    if (!m_settings.tls.enabled() && !loopback)
        qCWarning(lcAppServer,
                  "plain (unencrypted) transports listen on %s: configure a certificate and key "
                  "to protect passwords and documents on the network",
                  qPrintable(m_settings.address.toString()));
    // A port shown as 0 belongs to a transport that is switched off.
    qCInfo(lcAppServer, "application server listening: TCP %u, HTTP %u%s", m_tcpPort, m_httpPort,
           m_settings.tls.enabled() ? " (TLS)" : "");
    return true;
}

bool AppServer::setReady(bool ready, QString *error)
{
    // Only the flag changes here: bound ports keep listening when readiness is withdrawn, and a
    // server not yet started reads the flag in start.
    if (!ready || !m_ioThread) {
        m_ready = ready;
        return true;
    }
    // The first time the archive is ready the bound ports begin to take connections.
    m_ready = true;
    QString reason;
    auto *anchor = new QObject;
    anchor->moveToThread(m_ioThread);
    QMetaObject::invokeMethod(
        anchor,
        [this, &reason] {
            // m_ready is already true, so a client connecting at once is not told the server is
            // not ready. A disabled transport is null and skipped, and after one failure the next
            // is not tried.
            for (TlsListener *listener : {static_cast<TlsListener *>(m_tcp), static_cast<TlsListener *>(m_http)})
                if (listener && reason.isEmpty())
                    listener->beginListening(&reason);
        },
        Qt::BlockingQueuedConnection);
    delete anchor;
    if (!reason.isEmpty()) {
        m_ready = false;
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

void AppServer::stop()
{
    if (!m_ioThread)
        return;
    auto *anchor = new QObject;
    anchor->moveToThread(m_ioThread);
    QMetaObject::invokeMethod(
        anchor,
        [&] {
            // The transports were given the manager's pointer, so they go first. Deletion happens
            // on this thread because Qt sockets must be destroyed where they live.
            delete m_tcp;
            delete m_http;
            delete m_manager; // ends every session and waits for its thread
            m_tcp = nullptr;
            m_http = nullptr;
            m_manager = nullptr;
        },
        Qt::BlockingQueuedConnection);
    delete anchor;
    // A QThread must not be deleted while running, so its event loop is ended and waited for
    // first.
    m_ioThread->quit();
    m_ioThread->wait();
    delete m_ioThread;
    // Null marks the server as stopped, which lets start run again.
    m_ioThread = nullptr;
    m_tcpPort = m_httpPort = 0;
}

int AppServer::sessionCount() const
{
    if (!m_ioThread)
        return 0;
    int n = 0;
    auto *anchor = new QObject;
    anchor->moveToThread(m_ioThread);
    // Counted on the I/O thread, where the manager lives.
    QMetaObject::invokeMethod(anchor, [&] { n = m_manager->count(); }, Qt::BlockingQueuedConnection);
    delete anchor;
    return n;
}

namespace {
QtMessageHandler previousHandler = nullptr;

void appServerMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Messages of other categories skip the log file but still reach the previous handler below.
    if (context.category && qstrcmp(context.category, "tarvane.appserver") == 0)
        AddToLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "))
                 + (type == QtWarningMsg || type == QtCriticalMsg ? QStringLiteral("[server] warning: ")
                                                                  : QStringLiteral("[server] "))
                 + text);
    if (previousHandler)
        previousHandler(type, context, text);
}
} // namespace

void AppServer::routeLogToFile()
{
    // A second installation would return this handler as the previous one, and it would then call
    // itself without end.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(appServerMessageHandler);
}
