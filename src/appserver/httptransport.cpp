// HTTP transport: request parsing with limits, routing under /datasnap/, JSON arguments and
// replies, raw-body streams, session tokens.
#include "appserver/httptransport.h"

#include "appserver/sessionmanager.h"
#include "appserver/session.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QUrl>
#include <QUrlQuery>

#include <cerrno>

#include <sys/ioctl.h>

Q_DECLARE_LOGGING_CATEGORY(lcAppServer)

namespace {

constexpr qint64 SendHighWater = 1 << 20;
const QByteArray SessionHeader = "x-tarvane-session";

int statusFor(const QString &code)
{
    if (code == QLatin1String(RpcErrorCode::NotReady)) return 503;
    if (code == QLatin1String(RpcErrorCode::NotLoggedIn)) return 403;
    if (code == QLatin1String(RpcErrorCode::UnknownClass)
        || code == QLatin1String(RpcErrorCode::UnknownMethod))
        return 404;
    if (code == QLatin1String(RpcErrorCode::BadArguments)
        || code == QLatin1String(RpcErrorCode::Protocol)
        || code == QLatin1String(RpcErrorCode::Truncated))
        return 400;
    if (code == QLatin1String(RpcErrorCode::TooLarge)) return 413;
    if (code == QLatin1String(RpcErrorCode::SessionExpired)) return 401;
    if (code == QLatin1String(RpcErrorCode::NotImplemented)) return 501;
    return 500;
}

// A path segment of GET /datasnap/rest/Class/Method/arg/arg as a value of the declared kind.
std::optional<Value> valueFromText(const QString &text, ValueKind kind)
{
    bool ok = false;
    switch (kind) {
    case ValueKind::Int32: {
        const int v = text.toInt(&ok);
        return ok ? std::optional<Value>(Value::int32(v)) : std::nullopt;
    }
    case ValueKind::Int16: {
        const short v = text.toShort(&ok);
        return ok ? std::optional<Value>(Value::int16(v)) : std::nullopt;
    }
    case ValueKind::Double: {
        const double v = text.toDouble(&ok);
        return ok ? std::optional<Value>(Value::real(v)) : std::nullopt;
    }
    case ValueKind::Currency:
        if (auto c = parseCurrency(text, u'.', CurrencyParse::Strict))
            return Value::currency(*c);
        return std::nullopt;
    case ValueKind::Boolean:
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return Value::boolean(true);
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return Value::boolean(false);
        return std::nullopt;
    case ValueKind::String: return Value::string(text);
    case ValueKind::Bytes: return Value::fromJson(QJsonValue(text), kind);
    default: return std::nullopt;
    }
}

} // namespace

HttpTransport::HttpTransport(SessionManager *manager) : TlsListener(manager, QStringLiteral("HTTP")) {}

void HttpTransport::adopt(QSslSocket *socket)
{
    new HttpConnection(socket, m_manager, this);
}

HttpConnection::HttpConnection(QSslSocket *socket, SessionManager *manager, QObject *parent)
    : QObject(parent), m_socket(socket), m_manager(manager), m_peer(socket->peerAddress().toString())
{
    m_socket->setReadBufferSize(manager->settings().maxAnonymousBytes);
    m_socket->setParent(this);
    // The manager logs why it closes the connection.
    m_manager->addConnection(this, m_peer, [this] { close(); }, [this] { return between(); });
    connect(m_socket, &QIODevice::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QIODevice::bytesWritten, this, [this] {
        LogSourceScope logScope(this);
        m_lastProgress.restart();
        if (m_state == State::SendingStream)
            pumpStream();
        else if (m_state == State::Closing && m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpConnection::close);
    m_lastProgress.start();
    m_watchdog.setInterval(qBound(50, qMin(manager->settings().ioTimeoutMs, manager->settings().headTimeoutMs) / 4, 5000));
    connect(&m_watchdog, &QTimer::timeout, this, &HttpConnection::checkStall);
    m_watchdog.start();
}

HttpConnection::~HttpConnection()
{
    useSession(nullptr);
    m_manager->removeConnection(this);
}

LogOrigin HttpConnection::logOrigin() const
{
    const QByteArray token = m_head.header(SessionHeader);
    if (const Session *session = token.isEmpty() ? nullptr : m_manager->byToken(QString::fromLatin1(token)))
        return session->logOrigin();
    return {m_peer, true};
}

void HttpConnection::useSession(Session *session)
{
    if (m_requestSession == session)
        return;
    if (m_requestSession)
        m_requestSession->endRequest();
    m_requestSession = session;
    if (session)
        session->beginRequest();
}

void HttpConnection::applyLimits()
{
    const bool full = m_session && m_session->isLoggedIn();
    if (full == m_fullLimits)
        return;
    m_fullLimits = full;
    // Bounded reading: what a client sends while its request is served waits in the socket.
    m_socket->setReadBufferSize(full ? 4 << 20 : m_manager->settings().maxAnonymousBytes);
}

bool HttpConnection::between() const
{
    if (m_state == State::Closing)
        return true;
    if (m_state != State::Head || !m_buffer.isEmpty() || m_socket->bytesAvailable() > 0)
        return false;
    // A request the peer has sent may still wait in the system's buffer, unread.
    int waiting = 0;
    const qintptr fd = m_socket->socketDescriptor();
    return !(fd >= 0 && ::ioctl(int(fd), FIONREAD, &waiting) == 0 && waiting > 0);
}

void HttpConnection::checkStall()
{
    LogSourceScope logScope(this);
    if ((m_state == State::Head || m_state == State::Body) && m_requestLimitMs > 0
        && m_requestClock.isValid() && m_requestClock.elapsed() > m_requestLimitMs) {
        qCWarning(lcAppServer, "HTTP %s: the request did not arrive whole within %d ms",
                  qPrintable(m_socket->peerAddress().toString()), m_requestLimitMs);
        respondError(408, RpcError::make(RpcErrorCode::Protocol, QStringLiteral("request not complete in time")));
        return;
    }
    // An idle keep-alive connection is closed too: it holds a descriptor and no session.
    const bool waiting = m_state == State::Body || m_state == State::SendingStream
                         || m_state == State::Head;
    if (waiting && m_lastProgress.elapsed() > m_manager->settings().ioTimeoutMs) {
        qCWarning(lcAppServer, "HTTP %s: no progress for %d ms, closing",
                  qPrintable(m_socket->peerAddress().toString()), m_manager->settings().ioTimeoutMs);
        close();
    }
}

void HttpConnection::onReadyRead()
{
    if (m_state != State::Head && m_state != State::Body)
        return; // requestDone() reads on
    LogSourceScope logScope(this);
    m_lastProgress.restart();
    m_buffer.append(m_socket->readAll());
    process();
}

void HttpConnection::process()
{
    const AppServerSettings &cfg = m_manager->settings();
    for (;;) {
        if (m_state == State::Head) {
            if (!m_buffer.isEmpty() && !m_requestClock.isValid()) {
                m_requestClock.start();
                m_requestLimitMs = cfg.headTimeoutMs;
            }
            const qsizetype end = Http::headEnd(m_buffer);
            if (end < 0) {
                if (m_buffer.size() > cfg.maxHeaderBytes)
                    respondError(431, RpcError::make(RpcErrorCode::TooLarge,
                                                     QStringLiteral("request head too large")));
                return;
            }
            if (end > cfg.maxHeaderBytes) {
                respondError(431, RpcError::make(RpcErrorCode::TooLarge,
                                                 QStringLiteral("request head too large")));
                return;
            }
            m_head = HttpHead();
            QString err;
            if (!Http::parseRequestHead(m_buffer.left(end), &m_head, &err)) {
                m_keepAlive = false;
                respondError(400, RpcError::make(RpcErrorCode::Protocol, err));
                return;
            }
            m_buffer.remove(0, end);
            m_keepAlive = m_head.keepAlive();
            if (m_head.hasHeader("transfer-encoding")) {
                m_keepAlive = false;
                respondError(411, RpcError::make(RpcErrorCode::Protocol,
                                                 QStringLiteral("send the body with a Content-Length")));
                return;
            }
            // The session the token names is in use until the answer: however long the body
            // takes, no idle check ends it under the request. A token this server does not hold
            // may name a login of another server of the archive: its session is taken over
            // before the request is read on.
            const QByteArray token = m_head.header(SessionHeader);
            Session *named = token.isEmpty() ? nullptr : m_manager->byToken(QString::fromLatin1(token));
            useSession(named);
            if (!token.isEmpty() && !named && SessionManager::isWellFormedToken(token)) {
                m_state = State::Adopting;
                m_manager->adopt(QString::fromLatin1(token), m_socket->peerAddress().toString(), this,
                                 [this](Session *session, bool undecided) {
                                     if (m_state != State::Adopting)
                                         return;
                                     LogSourceScope logScope(this);
                                     m_state = State::Head;
                                     if (!session) {
                                         m_keepAlive = false; // the body was not read
                                         respondNoSession(undecided);
                                         return;
                                     }
                                     useSession(session);
                                     if (beginBody()) {
                                         // What arrived meanwhile waits in the socket.
                                         m_buffer.append(m_socket->readAll());
                                         process();
                                     }
                                 });
                return;
            }
            if (!beginBody())
                return;
        }
        if (m_state == State::Body) {
            const qint64 take = qMin<qint64>(m_bodyRemaining, m_buffer.size());
            if (take > 0) {
                if (m_refused.isError()) {
                    // discarded
                } else if (m_bodyFile) {
                    // Not kept (a full disk): the rest is read and dropped, the method refuses.
                    if (m_spoolRefusal.isEmpty() && m_bodyFile->write(m_buffer.constData(), take) != take)
                        m_spoolRefusal = m_manager->spoolFault(errno);
                } else {
                    m_body.append(m_buffer.constData(), take);
                }
                m_buffer.remove(0, take);
                m_bodyRemaining -= take;
            }
            if (m_bodyRemaining > 0)
                return;
            m_state = State::Handling;
            if (m_refused.isError()) {
                const RpcError refused = m_refused;
                m_refused = {};
                respondError(statusFor(refused.code), refused);
            } else {
                handleRequest();
            }
        }
        if (m_state != State::Head || m_buffer.isEmpty())
            return;
    }
}

bool HttpConnection::beginBody()
{
    const AppServerSettings &cfg = m_manager->settings();
    const qint64 length = m_head.contentLength();
    if (length == -2) {
        m_keepAlive = false;
        respondError(400, RpcError::make(RpcErrorCode::Protocol,
                                         QStringLiteral("malformed Content-Length")));
        return false;
    }
    m_bodyRemaining = qMax<qint64>(0, length);
    m_refused = {};
    m_spoolRefusal.clear();
    m_body.clear();
    m_bodyFile.reset();
    const bool raw = m_head.header("content-type").startsWith("application/octet-stream");
    // Before login a request is small: a login, the version. Whether it is, its session
    // (named by its token) tells.
    const QByteArray token = m_head.header(SessionHeader);
    const Session *session = token.isEmpty() ? nullptr : m_manager->byToken(QString::fromLatin1(token));
    const bool anonymous = !(session && session->isLoggedIn());
    // A stream body refused before login is read and dropped (within the time limit
    // below), so only a body that would be kept is limited in size.
    if (raw)
        m_refused = precheckUpload();
    if (anonymous && m_bodyRemaining > cfg.maxAnonymousBytes && !(raw && m_refused.isError())) {
        m_keepAlive = false;
        respondError(413, RpcError::make(RpcErrorCode::TooLarge,
                                         QStringLiteral("request body larger than %1 bytes before login")
                                             .arg(cfg.maxAnonymousBytes)));
        return false;
    }
    m_requestClock.start();
    m_requestLimitMs = anonymous ? cfg.headTimeoutMs : raw ? 0 : cfg.frameTimeoutMs;
    if (raw) {
        // A call that will be refused anyway reads its body without keeping it.
        if (m_bodyRemaining > cfg.maxStreamBytes) {
            m_keepAlive = false;
            respondError(413, RpcError::make(RpcErrorCode::TooLarge,
                                             QStringLiteral("stream larger than allowed")));
            return false;
        }
        if (!m_refused.isError())
            m_bodyFile = std::make_shared<QTemporaryFile>(
                QDir(m_manager->tempDir()).filePath(QStringLiteral("tarvane-upload-XXXXXX")));
        if (m_bodyFile && !m_bodyFile->open())
            m_spoolRefusal = m_manager->spoolFault(errno);
    } else if (m_bodyRemaining > cfg.maxJsonBodyBytes) {
        m_keepAlive = false;
        respondError(413, RpcError::make(RpcErrorCode::TooLarge,
                                         QStringLiteral("request body larger than allowed")));
        return false;
    }
    m_state = State::Body;
    return true;
}

RpcError HttpConnection::precheckUpload() const
{
    const QList<QByteArray> parts = m_head.path().split('/'); // "", "datasnap", "rest", C, M
    if (parts.size() < 5 || parts[1] != "datasnap" || parts[2] != "rest")
        return RpcError::make(RpcErrorCode::Protocol, QStringLiteral("use /datasnap/rest/<Class>/<Method>"));
    const MethodDecl *decl = m_manager->registry().table().find(
        QUrl::fromPercentEncoding(parts[3]), QUrl::fromPercentEncoding(parts[4]));
    if (!decl)
        return RpcError::make(RpcErrorCode::UnknownMethod, QStringLiteral("unknown method"));
    const QByteArray token = m_head.header(SessionHeader);
    const Session *session = token.isEmpty() ? nullptr : m_manager->byToken(QString::fromLatin1(token));
    if (!token.isEmpty() && !session)
        return RpcError::make(RpcErrorCode::SessionExpired, sessionEndedText());
    return m_manager->precheck(*decl, session);
}

Session *HttpConnection::sessionOrNew(Session *session)
{
    if (!session)
        session = m_manager->create(Session::Transport::Http, m_socket->peerAddress().toString());
    if (!session)
        respondError(503, RpcError::make(RpcErrorCode::TooLarge, QStringLiteral("too many sessions")));
    return session;
}

void HttpConnection::respondNoSession(bool undecided)
{
    // A login that cannot be looked up now is not ended: the call did not run and may be
    // repeated.
    if (undecided)
        respondError(503, RpcError::make(RpcErrorCode::NotReady, serverNotReadyText()));
    else
        respondError(401, RpcError::make(RpcErrorCode::SessionExpired, sessionEndedText()));
}

void HttpConnection::handleRequest()
{
    if (!m_head.path().startsWith("/datasnap/")) {
        respondError(404, RpcError::make(RpcErrorCode::Protocol,
                                         QStringLiteral("calls are served under /datasnap/rest/")));
        return;
    }
    const QByteArray token = m_head.header(SessionHeader);
    if (token.isEmpty()) {
        routeRequest(nullptr);
        return;
    }
    if (Session *session = m_manager->byToken(QString::fromLatin1(token))) {
        routeRequest(session);
        return;
    }
    if (!SessionManager::isWellFormedToken(token)) {
        respondNoSession(false);
        return;
    }
    // The session the head found ended while the body arrived: the login is taken over again
    // as at a head, so a request is never answered 401 while its login lives (a body read in
    // vain costs the client his upload, and his work when he takes 401 for a lost login).
    m_state = State::Adopting;
    m_manager->adopt(QString::fromLatin1(token), m_socket->peerAddress().toString(), this,
                     [this](Session *session, bool undecided) {
                         if (m_state != State::Adopting)
                             return;
                         m_state = State::Handling;
                         if (session) {
                             qCInfo(lcAppServer, "session %llu: taken over again for a request whose body outlasted its copy",
                                    session->id());
                             routeRequest(session);
                         } else {
                             respondNoSession(undecided);
                         }
                     });
}

void HttpConnection::routeRequest(Session *session)
{
    const QList<QByteArray> parts = m_head.path().mid(10).split('/');
    if (session) {
        useSession(session);
        // Also a logout: the connection carried a logged-in session's request.
        m_session = session;
        m_manager->setConnectionSession(this, session);
    }
    const QByteArray route = parts.value(0);
    if (route == "session") {
        if (parts.value(1) == "close") {
            if (session)
                m_manager->endSession(session, SessionStore::Ending::LoginEnded);
            respondJson(200, QJsonObject{{QStringLiteral("closed"), session != nullptr}});
            return;
        }
        session = sessionOrNew(session);
        if (!session)
            return;
        m_session = session;
        m_manager->setConnectionSession(this, session);
        session->touch();
        respondJson(200,
                    QJsonObject{{QStringLiteral("session"), m_manager->tokenOf(session)},
                                {QStringLiteral("id"), QString::number(session->id())}},
                    session);
        return;
    }
    if (route != "rest" || parts.size() < 3) {
        respondError(404, RpcError::make(RpcErrorCode::Protocol,
                                         QStringLiteral("use /datasnap/rest/<Class>/<Method>")));
        return;
    }
    if (m_head.method != "GET" && m_head.method != "POST") {
        respondError(405, RpcError::make(RpcErrorCode::Protocol, QStringLiteral("use GET or POST")));
        return;
    }
    handleCall(session, QUrl::fromPercentEncoding(parts[1]), QUrl::fromPercentEncoding(parts[2]), parts.mid(3));
}

void HttpConnection::handleCall(Session *session, const QString &className, const QString &method,
                                const QList<QByteArray> &pathArgs)
{
    // A request without a token keeps no session unless its call logs one in: what needs no
    // login (the version) is answered from a session made for it that ends with the answer,
    // and what needs one is refused before a session is made. So token-less requests never
    // fill the sessions that wait for a login.
    const bool transient = !session;
    const quint64 sessionId = session ? session->id() : 0;
    const MethodTable &table = m_manager->registry().table();
    const MethodDecl *decl = table.find(className, method);
    if (!decl) {
        const bool knownClass = table.hasClass(className);
        const RpcError e = knownClass ? RpcError::make(RpcErrorCode::UnknownMethod,
                                                       QStringLiteral("unknown method %1.%2").arg(className, method))
                                      : RpcError::make(RpcErrorCode::UnknownClass,
                                                       QStringLiteral("unknown class %1").arg(className));
        if (knownClass)
            qCWarning(lcAppServer, "session %llu: unknown method %s.%s", sessionId, qPrintable(className),
                      qPrintable(outsideLogText(method)));
        else
            qCWarning(lcAppServer, "session %llu: unknown class %s", sessionId, qPrintable(outsideLogText(className)));
        respondError(404, e, session);
        return;
    }
    auto bad = [&](const QString &why) {
        const RpcError e = RpcError::make(RpcErrorCode::BadArguments,
                                          QStringLiteral("%1: %2").arg(decl->qualifiedName(), why));
        qCWarning(lcAppServer, "session %llu: %s", sessionId, qPrintable(e.message));
        respondError(400, e, session);
    };

    // Gather the JSON entries: one per parameter, trailing ones may be left out.
    QJsonArray entries;
    const bool rawBody = bool(m_bodyFile);
    if (!pathArgs.isEmpty() || m_head.method == "GET") {
        int next = 0;
        for (const ParamDecl &p : decl->params) {
            if (!p.sent() || p.kind == ValueKind::Callback || p.kind == ValueKind::Stream) {
                entries.append(QJsonValue::Null);
                continue;
            }
            if (next >= pathArgs.size())
                break;
            auto v = valueFromText(QUrl::fromPercentEncoding(pathArgs[next++]), p.kind);
            if (!v)
                return bad(QStringLiteral("argument %1 is not a %2").arg(p.name, valueKindName(p.kind)));
            entries.append(v->toJson());
        }
        if (next < pathArgs.size())
            return bad(QStringLiteral("too many arguments"));
    } else {
        QByteArray json = m_body;
        if (rawBody)
            json = QUrlQuery(QString::fromLatin1(m_head.query()))
                       .queryItemValue(QStringLiteral("args"), QUrl::FullyDecoded)
                       .toUtf8();
        if (!json.trimmed().isEmpty()) {
            QJsonParseError pe;
            const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
            if (pe.error != QJsonParseError::NoError || !doc.isArray())
                return bad(QStringLiteral("the arguments must be a JSON array (%1)").arg(pe.errorString()));
            entries = doc.array();
        }
    }
    if (entries.size() > decl->params.size())
        return bad(QStringLiteral("%1 arguments given, %2 declared").arg(entries.size()).arg(decl->params.size()));

    auto callbacks = std::make_shared<QJsonArray>();
    QList<Value> args;
    int streams = 0;
    for (int i = 0; i < decl->params.size(); ++i) {
        const ParamDecl &p = decl->params[i];
        const QJsonValue e = entries.at(i); // undefined past the end
        if (p.direction == ParamDirection::Out) {
            if (!e.isNull() && !e.isUndefined())
                return bad(QStringLiteral("out parameter %1 takes no value (null)").arg(p.name));
            args.append(Value());
        } else if (p.kind == ValueKind::Callback) {
            args.append(Value::callback({}));
        } else if (p.kind == ValueKind::Stream) {
            if (!rawBody || ++streams > 1)
                return bad(QStringLiteral("stream %1 travels as the request body "
                                          "(Content-Type: application/octet-stream)").arg(p.name));
            if (m_spoolRefusal.isEmpty() && !m_bodyFile->flush())
                m_spoolRefusal = m_manager->spoolFault(errno);
            if (m_spoolRefusal.isEmpty()) {
                m_bodyFile->seek(0);
                args.append(Value::stream(m_bodyFile));
            } else { // not kept: the method refuses without it
                auto none = std::make_shared<QBuffer>();
                none->open(QIODevice::ReadOnly);
                args.append(Value::stream(none));
            }
        } else {
            if (e.isUndefined())
                return bad(QStringLiteral("argument %1 is missing").arg(p.name));
            auto v = Value::fromJson(e, p.kind);
            if (!v)
                return bad(QStringLiteral("argument %1 must be %2").arg(p.name, valueKindName(p.kind)));
            args.append(*v);
        }
    }
    if (rawBody && streams == 0)
        return bad(QStringLiteral("the method takes no stream"));
    if (transient) {
        const RpcError refused = m_manager->precheck(*decl, nullptr);
        if (refused.isError()) {
            respondError(statusFor(refused.code), refused);
            return;
        }
        session = sessionOrNew(nullptr);
        if (!session)
            return;
        m_session = session;
        m_manager->setConnectionSession(this, session);
        useSession(session);
        m_transientCall = session;
    }
    m_bodyFile.reset(); // the call owns it now
    m_callerGone = std::make_shared<std::atomic<bool>>(false);

    const MethodDecl *declPtr = decl;
    Call::CallbackSink sink = [callbacks, declPtr](int index, const QJsonValue &value) {
        callbacks->append(QJsonObject{{QStringLiteral("arg"), declPtr->params[index].name},
                                      {QStringLiteral("value"), value}});
    };
    QPointer<Session> s(session);
    session->dispatch(
        *decl, std::move(args), std::move(sink), this,
        [this, s, declPtr, callbacks, transient](CallOutcome outcome) {
            LogSourceScope logScope(this);
            respondOutcome(s, *declPtr, std::move(outcome), *callbacks, transient);
        },
        std::exchange(m_spoolRefusal, QString()),
        transient ? QByteArray() : Session::hashToken(QString::fromLatin1(m_head.header(SessionHeader))), m_callerGone);
}

void HttpConnection::respondOutcome(Session *session, const MethodDecl &decl, CallOutcome outcome,
                                    const QJsonArray &callbacks, bool transient)
{
    m_callerGone.reset();
    m_transientCall = nullptr;
    // A session made for a token-less call ends with it, unless the call logged a user in, or
    // left the reason of its failure for ErrorMessage (a refused login's: the account has
    // expired): then the answer carries its token, so that the client can ask for the reason.
    // Only a right password, or a fault of the server, leaves one, so floods of guesses still
    // keep no session.
    if (transient && session && !session->isLoggedIn() && !(outcome.leftErrorText && !outcome.error.isError())) {
        m_manager->endSession(session);
        session = nullptr;
    }
    if (m_state == State::Closing)
        return;
    if (outcome.tokenRenewed) {
        // The session goes on under its new token, which this answer must not tell; nor does
        // this connection count as the logged-in session's.
        m_session = nullptr;
        m_manager->setConnectionSession(this, nullptr);
        respondError(statusFor(outcome.error.code), outcome.error);
        return;
    }
    if (session) {
        session->touch();
        m_manager->followToken(session); // a login answers with the session's new token
    }
    if (outcome.error.isError()) {
        // Its login ended on another server: the token is forgotten here as well.
        if (session && outcome.error.code == QLatin1String(RpcErrorCode::SessionExpired)) {
            m_manager->endSession(session);
            session = nullptr;
        }
        respondError(statusFor(outcome.error.code), outcome.error, session);
        return;
    }
    QJsonObject outs;
    for (const auto &[index, value] : outcome.outs)
        outs.insert(decl.params[index].name, value.toJson());
    QJsonObject reply{{QStringLiteral("out"), outs}, {QStringLiteral("callbacks"), callbacks}};
    if (outcome.result.kind() == ValueKind::Stream) {
        std::shared_ptr<QIODevice> dev = outcome.result.device();
        if (dev->isSequential()) {
            respondError(500, RpcError::make(RpcErrorCode::Internal,
                                             QStringLiteral("returned stream has no known size")),
                         session);
            return;
        }
        m_download = dev;
        m_downloadLeft = qMax<qint64>(0, dev->size() - dev->pos());
        QList<QPair<QByteArray, QByteArray>> headers{
            {"Content-Type", "application/octet-stream"},
            {"Content-Length", QByteArray::number(m_downloadLeft)},
            {"X-Tarvane-Reply", QJsonDocument(reply).toJson(QJsonDocument::Compact)},
            {"Connection", m_keepAlive ? "keep-alive" : "close"}};
        if (session)
            headers.append({"X-Tarvane-Session", m_manager->tokenOf(session).toLatin1()});
        m_socket->write(Http::responseHead(200, headers));
        m_state = State::SendingStream;
        m_lastProgress.restart();
        pumpStream();
        return;
    }
    // The client reads at most maxJsonReplyBytes of an answer: a larger one is refused as an
    // answer, never cut.
    const qint64 limit = m_manager->settings().maxJsonReplyBytes;
    if (outcome.result.kind() == ValueKind::Bytes && (outcome.result.toBytes().size() + 2) / 3 * 4 > limit) {
        respondError(statusFor(RpcErrorCode::TooLarge),
                     RpcError::make(RpcErrorCode::TooLarge,
                                    QStringLiteral("the answer is larger than the message limit of %1 bytes").arg(limit)),
                     session);
        return;
    }
    reply.insert(QStringLiteral("result"), outcome.result.toJson());
    respondJson(200, reply, session);
}

void HttpConnection::pumpStream()
{
    const int chunk = m_manager->settings().streamChunkBytes;
    QByteArray buf(chunk, Qt::Uninitialized);
    while (m_state == State::SendingStream && m_socket->bytesToWrite() < SendHighWater) {
        if (m_downloadLeft == 0) {
            m_download.reset();
            requestDone();
            return;
        }
        const qint64 n = m_download->read(buf.data(), qMin<qint64>(chunk, m_downloadLeft));
        if (n <= 0) {
            // The head promised more bytes: closing tells the client the body is incomplete.
            qCWarning(lcAppServer, "HTTP: reading the returned stream failed: %s",
                      qPrintable(m_download->errorString()));
            close();
            return;
        }
        m_socket->write(buf.constData(), n);
        m_downloadLeft -= n;
    }
}

void HttpConnection::respondJson(int status, const QJsonObject &body, Session *session)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Type", "application/json; charset=utf-8"},
        {"Content-Length", QByteArray::number(json.size())},
        {"Connection", m_keepAlive ? "keep-alive" : "close"}};
    if (session && !session->isEnding())
        headers.append({"X-Tarvane-Session", m_manager->tokenOf(session).toLatin1()});
    m_socket->write(Http::responseHead(status, headers) + json);
    requestDone();
}

void HttpConnection::respondError(int status, const RpcError &error, Session *session)
{
    if (!session && status >= 400)
        // The message may quote what the client sent (a class's name, a path).
        qCWarning(lcAppServer, "HTTP %s: %d %s", qPrintable(m_peer), status, qPrintable(outsideLogText(error.message)));
    // Errors found while reading the request leave the stream out of step: close after them.
    if (m_state == State::Head || m_state == State::Body)
        m_keepAlive = false;
    respondJson(status,
                QJsonObject{{QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("code"), error.code},
                                         {QStringLiteral("message"), error.message}}}},
                session);
}

void HttpConnection::requestDone()
{
    useSession(nullptr);
    m_bodyFile.reset();
    m_body.clear();
    m_requestClock.invalidate();
    m_requestLimitMs = 0;
    applyLimits();
    if (!m_keepAlive) {
        m_state = State::Closing;
        m_buffer.clear();
        if (m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
        QTimer::singleShot(qMin(5000, m_manager->settings().ioTimeoutMs), this, &HttpConnection::close);
        return;
    }
    m_state = State::Head;
    m_lastProgress.restart();
    if (!m_buffer.isEmpty() || m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

void HttpConnection::close()
{
    // Closed before the call's answer (the client, or a proxy for it, went away): a login still
    // waiting for its password check leaves the queue, and a session made for the call alone,
    // whose token nobody was told, ends.
    if (m_callerGone)
        m_callerGone->store(true);
    if (m_transientCall)
        m_manager->endSession(m_transientCall);
    m_callerGone.reset();
    m_transientCall = nullptr;
    useSession(nullptr);
    m_watchdog.stop();
    m_download.reset();
    m_bodyFile.reset();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_state = State::Closing;
    deleteLater();
}
