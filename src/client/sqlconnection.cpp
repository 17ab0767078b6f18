// The client connection over the wire layer's RpcClient, which lives on the connection's own
// worker thread (its socket belongs to that thread); the user-interface thread waits in a local
// event loop that holds user input, so the window stays painted and progress callbacks run.
#include "client/sqlconnection.h"

#include "appserver/codings.h"
#include "appserver/methodtable.h"
#include "appserver/rpcclient.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/logfile.h"
#include "ui/modal.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <utility>

struct TSQLConnection::Worker
{
    QThread thread;
    QObject *context = nullptr; // lives on the thread; jobs are posted to it
    std::unique_ptr<RpcClient> rpc;
};

namespace {

// Callbacks of the server arrive on the worker thread; the caller's function runs on the
// thread that made the call, in order, while that thread waits for the answer.
Value onCallerThread(const Value &v, QObject *uiContext)
{
    if (v.kind() != ValueKind::Callback)
        return v;
    const CallbackFunction f = v.callbackFunction() ? *v.callbackFunction() : CallbackFunction();
    QPointer<QObject> ctx(uiContext);
    return Value::callback([f, ctx](const QJsonValue &j) {
        if (f && ctx)
            QMetaObject::invokeMethod(ctx, [f, j] { f(j); }, Qt::QueuedConnection);
    });
}

// A coded var/out value or result is decoded as the table declares (criteria travel back
// as plain URL-coded and scrambled text).
Value decodedText(const Value &v, ArgCoding coding)
{
    if (v.kind() != ValueKind::String || coding == ArgCoding::Plain)
        return v;
    return Value::string(decodeArgument(coding == ArgCoding::UrlScrambledCriteria ? ArgCoding::UrlScrambled : coding,
                                        v.toString()));
}

} // namespace

namespace {

// The methods that bind a user to the session: called on a renewed connection they need no
// login before them, they are it.
bool isLoginCall(const MethodDecl &decl)
{
    return decl.beforeLogin && decl.name.startsWith(QLatin1String("Login_"));
}

// Where the stream arguments begin, so a call sent again sends them whole.
QList<qint64> streamStarts(const QList<Value> &values)
{
    QList<qint64> starts;
    for (const Value &v : values)
        starts.append(v.kind() == ValueKind::Stream && v.device() ? v.device()->pos() : 0);
    return starts;
}

// Sets the stream arguments back to their start; false when one cannot go back.
bool rewindStreams(const QList<Value> &values, const QList<qint64> &starts)
{
    for (int i = 0; i < values.size(); ++i) {
        const Value &v = values[i];
        if (v.kind() == ValueKind::Stream && v.device() && (v.device()->isSequential() || !v.device()->seek(starts[i])))
            return false;
    }
    return true;
}

QString notConnectedText()
{
    return BiMsg(QStringLiteral("لا يوجد اتصال بالخادم."), QStringLiteral("Not connected to the server."));
}

} // namespace

TDBXArg::TDBXArg(const char *n, TDBXCallback v)
    : name(QLatin1String(n)), value(Value::callback(v ? std::move(v) : TDBXCallback([](const QJsonValue &) {})))
{
}

Value TDBXResult::out(const QString &name) const
{
    const int i = decl ? decl->paramIndex(name) : -1;
    if (i < 0 || decl->params[i].name != name || !decl->params[i].returned())
        throw AppError(QStringLiteral("%1 has no var or out parameter %2.")
                           .arg(decl ? decl->qualifiedName() : QString(), name));
    return params.value(i);
}

namespace {

QString paramValue(const QStringList &params, const QString &key)
{
    for (const QString &line : params) {
        const int eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

// Why a connection that failed after reaching the port failed: the port speaks TLS to a plain
// client, or it is not a Tarvane server at all. Empty when the port cannot be reached (the
// socket's own reason says it best).
QString probeFailure(const ClientSettings &s, int timeoutMs)
{
    {
        QTcpSocket plain;
        plain.connectToHost(s.host, s.port);
        if (!plain.waitForConnected(timeoutMs))
            return QString();
        plain.abort();
    }
    if (!s.tls.enabled && QSslSocket::supportsSsl()) {
        QSslSocket tls;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setPeerVerifyMode(QSslSocket::VerifyNone); // only asking whether it speaks TLS at all
        tls.setSslConfiguration(conf);
        tls.connectToHostEncrypted(s.host, s.port);
        if (tls.waitForEncrypted(timeoutMs)) {
            tls.abort();
            return QStringLiteral("the server uses TLS (encrypted connections); choose TLS in the connection "
                                  "settings, with the server's CA file or certificate fingerprint");
        }
        tls.abort();
    }
    if (s.tls.enabled)
        return QString();
    return QStringLiteral("the program on this port does not answer as a Tarvane server (over %1)")
        .arg(s.protocol == ClientSettings::Protocol::Http ? QStringLiteral("HTTP") : QStringLiteral("TCP"));
}

} // namespace

TSQLConnection::TSQLConnection(QObject *parent) : QObject(parent), m_worker(std::make_unique<Worker>())
{
    m_worker->context = new QObject;
    m_worker->context->moveToThread(&m_worker->thread);
    QObject::connect(&m_worker->thread, &QThread::finished, m_worker->context, &QObject::deleteLater);
    m_worker->thread.setObjectName(QStringLiteral("ServerConnection"));
    m_worker->thread.start();
}

TSQLConnection::~TSQLConnection()
{
    // The client and its socket end on the thread they belong to.
    Worker *w = m_worker.get();
    QMetaObject::invokeMethod(w->context, [w] {
        if (w->rpc)
            w->rpc->disconnectFromServer();
        w->rpc.reset();
    }, Qt::BlockingQueuedConnection);
    w->thread.quit();
    w->thread.wait();
}

void TSQLConnection::runOnWorker(const std::function<void()> &job)
{
    if (m_busy)
        throw AppError(QStringLiteral("The connection is busy with another server call."));
    m_busy = true;
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    bool done = false;
    QMetaObject::invokeMethod(m_worker->context, [&job, &done, guard] {
        job();
        // Posted after any callback messages of the call, so those run first.
        QMetaObject::invokeMethod(guard.data(), [&done, guard] {
            done = true;
            if (guard)
                guard->quit();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    while (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_busy = false;
    emit callFinished();
    // Work that waited for the call (timers) runs now, in order, each in its own guard.
    while (!m_busy && !m_idleWork.isEmpty()) {
        auto f = m_idleWork.takeFirst();
        HandleErrors(f);
    }
}

void TSQLConnection::whenIdle(std::function<void()> f)
{
    if (!m_busy) {
        f();
        return;
    }
    m_idleWork.append(std::move(f));
}

void TSQLConnection::whenSettled(QObject *context, std::function<void()> f)
{
    QTimer::singleShot(0, context, [self = QPointer<TSQLConnection>(this), context, f = std::move(f)]() mutable {
        if (!self)
            return;
        if (self->m_busy || ModalScope::active() || QApplication::activeModalWidget()) {
            QTimer::singleShot(100, context, [self, context, f = std::move(f)]() mutable {
                if (self)
                    self->whenSettled(context, std::move(f));
            });
            return;
        }
        HandleErrors(f);
    });
}

QString TSQLConnection::describe() const
{
    const QString host = paramValue(m_params, QStringLiteral("HostName"));
    const QString port = paramValue(m_params, QStringLiteral("Port"));
    const QString proto = paramValue(m_params, QStringLiteral("CommunicationProtocol"));
    return QStringLiteral("%1://%2:%3").arg(proto.isEmpty() ? QStringLiteral("tcp/ip") : proto,
                                           host.isEmpty() ? QStringLiteral("localhost") : host,
                                           port.isEmpty() ? QStringLiteral("default") : port);
}

void TSQLConnection::Open()
{
    ClientSettings s;
    const QString proto = paramValue(m_params, QStringLiteral("CommunicationProtocol"));
    s.protocol = proto.compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0 ? ClientSettings::Protocol::Http
                                                                                  : ClientSettings::Protocol::Tcp;
    const QString host = paramValue(m_params, QStringLiteral("HostName"));
    s.host = host.isEmpty() ? QStringLiteral("localhost") : host;
    bool okPort = false;
    const int port = paramValue(m_params, QStringLiteral("Port")).toInt(&okPort);
    if (okPort && port > 0 && port < 65536)
        s.port = quint16(port);
    else
        s.port = s.protocol == ClientSettings::Protocol::Http ? 8080 : 2010;
    s.tls.enabled = m_tls.enabled;
    s.tls.caFile = m_tls.caFile;
    s.tls.pinnedSha256 = m_tls.pinnedSha256;
    s.tls.peerName = m_tls.peerName;
    s.connectTimeoutMs = ConnectTimeoutMs;
    s.notReadyWaitMs = RestartWaitMs;
    if (m_tls.enabled && m_tls.caFile.isEmpty() && m_tls.pinnedSha256.isEmpty())
        throw AppError(QStringLiteral("TLS is chosen but neither a CA file nor a certificate fingerprint is set."));

    Close();
    QString error;
    bool ok = false;
    Worker *w = m_worker.get();
    const int probeMs = qMin(ConnectTimeoutMs, 3000);
    runOnWorker([w, s, &error, &ok, probeMs] {
        w->rpc = std::make_unique<RpcClient>();
        ok = w->rpc->connectToServer(s, &error);
        if (!ok) {
            w->rpc.reset();
            const QString why = probeFailure(s, probeMs);
            if (!why.isEmpty())
                error = why;
        }
    });
    if (!ok) {
        // The address comes first so the message says where the client looked.
        const QString where = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
        throw AppError(error.isEmpty() ? QStringLiteral("Could not connect to %1.").arg(where) : where + QStringLiteral(": ") + error);
    }
    m_connected = true;
    m_lost = false;
    m_later.clear();
}

bool TSQLConnection::socketAlive() const
{
    Worker *w = m_worker.get();
    bool alive = false;
    QMetaObject::invokeMethod(w->context, [w, &alive] { alive = w->rpc && w->rpc->isConnected(); },
                              Qt::BlockingQueuedConnection);
    return alive;
}

void TSQLConnection::reconnect(bool withLogin)
{
    LogAdd(QStringLiteral("The connection to %1 was lost; connecting again").arg(describe()));
    m_connected = false;
    // A server that restarts takes connections again within seconds.
    QElapsedTimer waited;
    waited.start();
    for (int pause = 250;; pause = qMin(pause * 2, 2000)) {
        try {
            Open();
            break;
        } catch (...) {
            if (waited.elapsed() + pause > RestartWaitMs) {
                m_lost = true;
                throw;
            }
        }
        QThread::msleep(pause);
    }
    // A new connection is a new session on the server: whoever logged in must log in again.
    if (!withLogin || !OnReconnected)
        return;
    m_awaitingLogin = true;
    bool loggedIn = false;
    {
        const auto done = qScopeGuard([this] { m_awaitingLogin = false; });
        loggedIn = OnReconnected();
    }
    if (!loggedIn) {
        Close();
        m_lost = true;
        throw AppError(BiMsg(QStringLiteral("تم تجديد الاتصال بالخادم، ولكن لم يدخل أي مستخدم من جديد."),
                             QStringLiteral("The connection to the server was renewed, but no user logged in again.")));
    }
    emit loggedInAgain();
}

void TSQLConnection::Close()
{
    m_lost = false;
    m_later.clear();
    if (!m_connected)
        return;
    m_connected = false;
    if (m_busy)
        return;
    Worker *w = m_worker.get();
    try {
        runOnWorker([w] {
            if (w->rpc)
                w->rpc->disconnectFromServer();
            w->rpc.reset();
        });
    } catch (...) {
    }
}

TDBXCommand TSQLConnection::Prepare(const QString &className, const QString &method)
{
    const MethodDecl *decl = MethodTable::standard().find(className, method);
    if (!decl)
        throw AppError(QStringLiteral("The server method %1.%2 is not known.").arg(className, method));
    return TDBXCommand{decl->qualifiedName(), decl};
}

QList<Value> TSQLConnection::encodeArguments(const TDBXCommand &command, const QList<TDBXArg> &args)
{
    const MethodDecl &decl = *command.decl;
    QList<Value> values;
    values.reserve(decl.params.size());
    qsizetype next = 0;
    for (int i = 0; i < decl.params.size(); ++i) {
        const ParamDecl &p = decl.params[i];
        if (!p.sent()) {
            values.append(Value());
            continue;
        }
        if (next >= args.size())
            throw AppError(QStringLiteral("%1: argument %2 (%3) is missing.").arg(command.text).arg(i + 1).arg(p.name));
        const TDBXArg &a = args[next++];
        if (a.name != p.name)
            throw AppError(QStringLiteral("%1: argument %2 is %3, the method expects %4 there.")
                               .arg(command.text).arg(i + 1).arg(a.name, p.name));
        if (a.value.kind() != p.kind)
            throw AppError(QStringLiteral("%1: argument %2 is %3, the method expects %4.")
                               .arg(command.text, p.name, valueKindName(a.value.kind()), valueKindName(p.kind)));
        values.append(p.kind == ValueKind::String ? Value::string(encodeArgument(p.coding, a.value.toString()))
                                                  : onCallerThread(a.value, this));
    }
    if (next < args.size())
        throw AppError(QStringLiteral("%1: %2 is not an in or var parameter of the method.")
                           .arg(command.text, args[next].name));
    return values;
}

TDBXResult TSQLConnection::Execute(const TDBXCommand &command, const QList<TDBXArg> &args)
{
    const QList<Value> values = encodeArguments(command, args);
    sendLaterCalls();
    return send(command, values);
}

void TSQLConnection::ExecuteLater(const TDBXCommand &command, const QList<TDBXArg> &args)
{
    m_later.append({command, encodeArguments(command, args)});
}

void TSQLConnection::sendLaterCalls()
{
    if (m_busy || m_later.isEmpty())
        return;
    // Only the session that was asked: a connection lost since then is a new session.
    if (!m_connected || m_lost) {
        m_later.clear();
        return;
    }
    const auto calls = std::exchange(m_later, {});
    for (const auto &[command, values] : calls) {
        try {
            send(command, values);
        } catch (const std::exception &e) {
            LogAdd(QStringLiteral("%1 (sent after its window closed): %2").arg(command.text, errorMessage(e)));
        }
    }
}

TDBXResult TSQLConnection::send(const TDBXCommand &command, QList<Value> values)
{
    const MethodDecl &decl = *command.decl;
    // After the server went away (a restart, or it ended a session that had not logged in in
    // time) the next call connects again, before anything is sent; a call that failed on the
    // way is not repeated, since it may have run. A call whose session had ended (HTTP) did not
    // run: it is sent again once, in the new session.
    const QString name = command.text;
    if (m_awaitingLogin && !decl.beforeLogin) {
        LogAdd(QStringLiteral("%1: not sent while the login dialog waits for a user").arg(name));
        throw EAbort();
    }
    const QList<qint64> starts = streamStarts(values);
    CallResult r;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_connected && !m_busy && !socketAlive())
            m_lost = true;
        if (m_lost && !m_busy) {
            if (m_reconnecting) {
                // This call is the login that follows a reconnection (or the login dialog's
                // own): it logs the new session in itself.
                reconnect(false);
            } else {
                m_reconnecting = true;
                const auto done = qScopeGuard([this] { m_reconnecting = false; });
                reconnect(!isLoginCall(decl));
            }
        }
        if (!m_connected)
            throw AppError(notConnectedText());

        Worker *w = m_worker.get();
        QList<Value> sent = values;
        runOnWorker([w, &r, &sent, name] {
            if (!w->rpc) {
                r.error = RpcError::make(RpcErrorCode::Transport, notConnectedText());
                return;
            }
            r = w->rpc->call(name, std::move(sent));
        });
        if (r.error.code != QLatin1String(RpcErrorCode::SessionExpired) || attempt > 0 || !rewindStreams(values, starts))
            break;
        LogAdd(QStringLiteral("%1: %2").arg(name, r.error.message));
        m_lost = true;
    }
    if (!r.ok()) {
        if (r.error.code == QLatin1String(RpcErrorCode::Transport)
            || r.error.code == QLatin1String(RpcErrorCode::SessionExpired)) {
            m_connected = false;
            m_lost = true;
        }
        LogAdd(QStringLiteral("%1: %2").arg(name, r.error.message));
        throw AppError(r.error.message.isEmpty() ? r.error.code : r.error.message);
    }
    // The login dialog's own call logged the new session in: its next calls (the account's
    // rights, the options) belong to the user.
    if (m_awaitingLogin && isLoginCall(decl) && r.result.kind() == ValueKind::Boolean && r.result.toBool())
        m_awaitingLogin = false;
    TDBXResult out;
    out.decl = command.decl;
    for (int i = 0; i < decl.params.size(); ++i)
        out.params.append(decl.params[i].returned() ? decodedText(r.params.value(i), decl.params[i].coding) : Value());
    out.result = decodedText(r.result, decl.resultCoding);
    return out;
}
