// Session thread, instances, login gate and the dispatch of one call.
#include "appserver/session.h"

#include "core/errors.h"
#include "core/language.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QThread>

#include <exception>

Q_LOGGING_CATEGORY(lcAppServer, "tarvane.appserver")

RpcError checkArguments(const MethodDecl &decl, const QList<Value> &args)
{
    if (args.size() != decl.params.size())
        return RpcError::make(RpcErrorCode::BadArguments,
                              QStringLiteral("%1 takes %2 arguments, %3 given")
                                  .arg(decl.qualifiedName())
                                  .arg(decl.params.size())
                                  .arg(args.size()));
    for (int i = 0; i < args.size(); ++i) {
        const ParamDecl &p = decl.params[i];
        const ValueKind expected = p.direction == ParamDirection::Out ? ValueKind::None : p.kind;
        if (args[i].kind() != expected)
            return RpcError::make(RpcErrorCode::BadArguments,
                                  QStringLiteral("%1: argument %2 (%3) must be %4, not %5")
                                      .arg(decl.qualifiedName())
                                      .arg(i)
                                      .arg(p.name, valueKindName(expected),
                                           valueKindName(args[i].kind())));
    }
    return {};
}

QString stateLostText()
{
    return BiMsg(QStringLiteral("تابعت هذه الجلسة على خادم آخر لا يحمل ما سبق من قوائم أو ملفات أو رسائل: يرجى إعادة العملية"),
                 QStringLiteral("This session went on on another server, which does not hold the earlier list, file "
                                "or message: please repeat the operation."));
}

Session::Session(quint64 id, Transport transport, SessionEnvironment env, QObject *parent)
    : QObject(parent), m_id(id), m_transport(transport), m_env(env)
{
    m_clock.start();
    m_lastActivity = 0;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("session-%1").arg(id));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, this, [this] {
        emit finished(m_id);
        deleteLater();
    });
    m_thread->start();
    // Before any other work posted to the thread.
    QMetaObject::invokeMethod(m_worker, [this] { setThreadLogSource(this); }, Qt::QueuedConnection);
}

Session::~Session()
{
    if (m_thread->isRunning()) {
        // Destroyed without end() (server shut down): free the instances on their thread.
        end();
        m_thread->wait();
    }
    delete m_worker;
    delete m_thread;
}

void Session::bindUser(qint32 userId, const QString &userName)
{
    QMutexLocker lock(&m_userLock);
    m_userId = userId;
    m_userName = userName;
    m_loggedIn = true;
}

void Session::clearUser()
{
    QMutexLocker lock(&m_userLock);
    if (m_loggedIn)
        m_anonymousSinceMs = m_clock.elapsed();
    m_userId = 0;
    m_userName.clear();
    m_loggedIn = false;
}

qint64 Session::anonymousMs() const
{
    QMutexLocker lock(&m_userLock);
    return m_loggedIn ? 0 : m_clock.elapsed() - m_anonymousSinceMs;
}

void Session::setPeer(const QString &peer)
{
    m_peer = peer;
    // The login throttle reads it from here (it knows no transport).
    setProperty("peerAddress", peer);
}

LogOrigin Session::logOrigin() const
{
    if (isLoggedIn())
        return {QStringLiteral("session %1").arg(m_id), false};
    return {m_peer, true};
}

bool Session::isLoggedIn() const
{
    QMutexLocker lock(&m_userLock);
    return m_loggedIn;
}

qint32 Session::userId() const
{
    QMutexLocker lock(&m_userLock);
    return m_userId;
}

QString Session::userName() const
{
    QMutexLocker lock(&m_userLock);
    return m_userName;
}

void Session::setToken(const QString &token)
{
    const QByteArray hash = hashToken(token);
    QMutexLocker lock(&m_userLock);
    m_token = token;
    m_tokenHash = hash;
}

QString Session::token() const
{
    QMutexLocker lock(&m_userLock);
    return m_token;
}

QByteArray Session::tokenHash() const
{
    QMutexLocker lock(&m_userLock);
    return m_tokenHash;
}

QString Session::newToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 w : words)
        token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return token;
}

void Session::renewToken()
{
    if (m_transport == Transport::Http)
        setToken(newToken());
}

QByteArray Session::hashToken(const QString &token)
{
    return QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex();
}

void Session::setTakenOver(int generation)
{
    m_takenOver = true;
    m_generation = qMax(0, generation);
}

void Session::servedElsewhere()
{
    m_takenOver = true;
    for (auto &[name, obj] : m_instances) {
        obj->servedElsewhere();
        if (QString *errorText = obj->errorTextField())
            *errorText = stateLostText();
    }
}

void Session::adopt(std::function<void(Adoption)> done)
{
    m_busy = true;
    QMetaObject::invokeMethod(
        m_worker,
        [this, done = std::move(done)]() mutable {
            Adoption outcome = Adoption::NoLogin;
            try {
                SessionStore *store = m_env.registry->sessionStore();
                if (m_closed)
                    outcome = Adoption::NoLogin;
                else if (!m_env.ready || !m_env.ready->load())
                    outcome = Adoption::Undecided;
                else if (store && store->adopt(*this))
                    outcome = Adoption::Taken;
            } catch (const std::exception &e) {
                // The stored logins cannot be read now (the database restarts): the login may
                // well be alive, so the request is answered "not ready", never "ended".
                outcome = Adoption::Undecided;
                qCWarning(lcAppServer, "session %llu: taking over a stored login failed: %s", m_id, e.what());
            }
            touch();
            m_busy = false;
            QMetaObject::invokeMethod(home(), [outcome, done = std::move(done)] { done(outcome); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Session::askMovedAway(std::function<void(bool)> done)
{
    if (m_ending)
        return;
    QMetaObject::invokeMethod(
        m_worker,
        [this, done = std::move(done)]() mutable {
            bool moved = false;
            SessionStore *store = m_env.registry->sessionStore();
            if (!m_closed && store && m_env.ready && m_env.ready->load()) {
                try {
                    moved = store->movedAway(*this);
                } catch (const std::exception &e) {
                    // The database is away: the session stays until it can be told.
                    qCInfo(lcAppServer, "session %llu: the stored login could not be read: %s", m_id, e.what());
                }
            }
            QMetaObject::invokeMethod(home(), [moved, done = std::move(done)] { done(moved); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

qint64 Session::idleMs() const
{
    return m_clock.elapsed() - m_lastActivity.load();
}

void Session::touch()
{
    m_lastActivity = m_clock.elapsed();
}

ServiceObject *Session::instance(const QString &className, RpcError *error)
{
    for (auto &[name, obj] : m_instances)
        if (name.compare(className, Qt::CaseInsensitive) == 0)
            return obj.get();
    const ServiceRegistry::Factory *factory = m_env.registry->factory(className);
    if (!factory) {
        *error = RpcError::make(RpcErrorCode::NotImplemented,
                                QStringLiteral("class %1 is not available on this server")
                                    .arg(className));
        return nullptr;
    }
    std::unique_ptr<ServiceObject> obj = (*factory)(*this);
    if (!obj) {
        *error = RpcError::make(RpcErrorCode::Internal,
                                QStringLiteral("class %1 could not be created").arg(className));
        return nullptr;
    }
    // Taken over: the error text the client may ask for was left on the lost server.
    if (QString *errorText = m_takenOver ? obj->errorTextField() : nullptr)
        *errorText = stateLostText();
    m_instances.emplace_back(className, std::move(obj));
    return m_instances.back().second.get();
}

void Session::setResource(const QString &key, std::unique_ptr<ServiceObject> resource)
{
    for (auto &[name, obj] : m_resources)
        if (name == key) {
            obj = std::move(resource);
            return;
        }
    m_resources.emplace_back(key, std::move(resource));
}

ServiceObject *Session::resource(const QString &key) const
{
    for (auto &[name, obj] : m_resources)
        if (name == key)
            return obj.get();
    return nullptr;
}

void Session::answerAtHome(QPointer<QObject> target, Done done, CallOutcome outcome)
{
    // The target is checked on its own thread: it may be deleted there meanwhile.
    QMetaObject::invokeMethod(
        home(),
        [target, done = std::move(done), outcome = std::move(outcome)]() mutable {
            if (target)
                done(std::move(outcome));
        },
        Qt::QueuedConnection);
}

void Session::dispatch(const MethodDecl &decl, QList<Value> args, Call::CallbackSink sink,
                       QObject *context, Done done, const QString &refusal, const QByteArray &tokenHash,
                       CallerGone callerGone)
{
    QPointer<QObject> target(context);
    if (m_ending) {
        // Ended (it gave way to a newcomer, or its connection is closing) while the call was on
        // its way: the session thread has freed, or is freeing, what the call would use, and
        // must make nothing new (a database connection left to be closed on another thread).
        CallOutcome outcome;
        outcome.error = RpcError::make(RpcErrorCode::SessionExpired, sessionEndedText());
        answerAtHome(target, std::move(done), std::move(outcome));
        return;
    }
    m_busy = true;
    const MethodDecl *declPtr = &decl;
    QMetaObject::invokeMethod(
        m_worker,
        [this, declPtr, args = std::move(args), sink = std::move(sink), target, tokenHash,
         done = std::move(done), refusal, callerGone = std::move(callerGone)]() mutable {
            CallOutcome outcome;
            m_callerGone = std::move(callerGone);
            if (m_closed)
                outcome.error = RpcError::make(RpcErrorCode::SessionExpired, sessionEndedText());
            else
                outcome = run(*declPtr, std::move(args), sink, refusal, tokenHash);
            m_callerGone.reset();
            args.clear(); // closes and removes spooled uploads on this thread
            touch();
            m_busy = false;
            answerAtHome(target, std::move(done), std::move(outcome));
        },
        Qt::QueuedConnection);
}

CallOutcome Session::run(const MethodDecl &decl, QList<Value> args, const Call::CallbackSink &sink,
                         const QString &refusal, const QByteArray &requestTokenHash)
{
    ++m_calls;
    CallOutcome outcome;
    // The token the request carried was renewed by a login that ran before it: the request
    // belongs to whoever held the old token, never to the user who logged in.
    if (!requestTokenHash.isEmpty() && requestTokenHash != tokenHash()) {
        outcome.error = RpcError::make(RpcErrorCode::SessionExpired, sessionEndedText());
        outcome.tokenRenewed = true;
        return outcome;
    }
    if (!m_env.ready || !m_env.ready->load()) {
        outcome.error = RpcError::make(RpcErrorCode::NotReady, serverNotReadyText());
        return outcome;
    }
    if (!decl.beforeLogin && !isLoggedIn()) {
        outcome.error = RpcError::make(
            RpcErrorCode::NotLoggedIn,
            QStringLiteral("%1 needs a logged-in user: log in first").arg(decl.qualifiedName()));
        return outcome;
    }
    // A login ended on another server (a logout there, or its expiry) ends here too, and so
    // does one whose account expired (every logged-in session asks). The error text a session
    // left here is answered only once the store has said whether another server served the
    // session since (its text would be stale then), whenever it last looked.
    const bool leftText = decl.name == QLatin1String("ErrorMessage");
    if (!decl.beforeLogin || (leftText && isLoggedIn())) {
        SessionStore *store = m_env.registry->sessionStore();
        bool valid = true;
        try {
            valid = !store || store->stillValid(*this, leftText);
        } catch (const std::exception &e) {
            // The call itself meets the database's trouble and answers it.
            qCWarning(lcAppServer, "session %llu: the stored login could not be read: %s", m_id, e.what());
        }
        if (!valid && !leftText) {
            outcome.error = RpcError::make(RpcErrorCode::SessionExpired, sessionEndedText());
            return outcome;
        }
    }
    const ServiceRegistry::Handler *handler = m_env.registry->handler(decl);
    if (!handler) {
        outcome.error = RpcError::make(RpcErrorCode::NotImplemented,
                                       QStringLiteral("%1 is not available on this server")
                                           .arg(decl.qualifiedName()));
        return outcome;
    }
    RpcError error;
    ServiceObject *obj = nullptr;
    try {
        obj = instance(decl.className, &error);
    } catch (const std::exception &e) {
        error = RpcError::make(RpcErrorCode::MethodFailed, QString::fromUtf8(e.what()));
    }
    if (!obj) {
        outcome.error = error;
        qCWarning(lcAppServer, "session %llu: %s: %s", m_id, qPrintable(decl.qualifiedName()),
                  qPrintable(error.message));
        return outcome;
    }

    const QList<Value> received = args;
    Call call(decl, std::move(args), *this, sink);
    bool failed = false; // answered with the method's failure value
    const QString textBefore = obj->errorTextField() ? *obj->errorTextField() : QString();
    try {
        if (!refusal.isEmpty())
            throw AppError(refusal);
        (*handler)(*obj, call);
    } catch (const BindingError &e) {
        outcome.error = RpcError::make(RpcErrorCode::MethodFailed, e.message());
    } catch (const std::exception &e) {
        const QString text = errorMessage(e);
        QString *errorText = decl.callError ? nullptr : obj->errorTextField();
        if (errorText) {
            *errorText = text;
            failed = true;
            qCWarning(lcAppServer, "session %llu: %s failed: %s", m_id, qPrintable(decl.qualifiedName()),
                      qPrintable(text));
        } else {
            outcome.error = RpcError::make(RpcErrorCode::MethodFailed, text);
        }
    } catch (...) {
        outcome.error = RpcError::make(RpcErrorCode::MethodFailed,
                                       QStringLiteral("%1 failed").arg(decl.qualifiedName()));
    }
    if (outcome.error.isError()) {
        qCWarning(lcAppServer, "session %llu: %s raised: %s", m_id,
                  qPrintable(decl.qualifiedName()), qPrintable(outcome.error.message));
        return outcome;
    }

    if (QString *errorText = obj->errorTextField(); errorText && !leftText && (failed || *errorText != textBefore))
        keepFreshErrorText(*errorText);
    outcome.leftErrorText = !leftText && obj->errorTextField() && !obj->errorTextField()->isEmpty();

    CallOutcome produced = call.takeOutcome();
    if (failed) {
        // Nothing the body answered before it failed counts: var parameters answer what they
        // received, out parameters their empty value, the error parameter the text.
        produced.outs.clear();
        if (!decl.errorParam.isEmpty())
            produced.outs[decl.paramIndex(decl.errorParam)] = Value::string(*obj->errorTextField());
        produced.result = decl.failureResult();
    }
    // Complete and check what the handler answered, so the reply always matches the table.
    for (int i = 0; i < decl.params.size(); ++i) {
        const ParamDecl &p = decl.params[i];
        if (!p.returned())
            continue;
        auto it = produced.outs.find(i);
        Value v = it != produced.outs.end() ? it->second
                  : p.direction == ParamDirection::Var ? received.at(i)
                                                       : emptyValueOf(p.kind);
        if (v.kind() != p.kind) {
            outcome.error = RpcError::make(RpcErrorCode::Internal,
                                           QStringLiteral("%1 answered %2 as %3, declared %4")
                                               .arg(decl.qualifiedName(), p.name,
                                                    valueKindName(v.kind()), valueKindName(p.kind)));
            qCCritical(lcAppServer, "%s", qPrintable(outcome.error.message));
            return outcome;
        }
        outcome.outs[i] = v;
    }
    Value result = produced.result;
    if (decl.result == ValueKind::Stream) {
        // A stream result without a device is "no stream".
        if (result.kind() == ValueKind::Stream && !result.device())
            result = Value();
        if (!result.isNone() && result.kind() != ValueKind::Stream)
            result = Value::string(QStringLiteral("?")); // forces the mismatch below
    } else if (result.isNone()) {
        result = emptyValueOf(decl.result);
    }
    if (!result.isNone() && result.kind() != decl.result) {
        outcome.error = RpcError::make(RpcErrorCode::Internal,
                                       QStringLiteral("%1 answered a %2 result, declared %3")
                                           .arg(decl.qualifiedName(), valueKindName(result.kind()),
                                                valueKindName(decl.result)));
        qCCritical(lcAppServer, "%s", qPrintable(outcome.error.message));
        return outcome;
    }
    outcome.result = result;
    return outcome;
}

void Session::keepFreshErrorText(QString &errorText)
{
    // The client asks for this text next. Had the session come back from another server since
    // the store last looked (it looks at most once a second), that look, made then, would take
    // this call's text for one left before the other server's work: the store looks now, and
    // the text this call left, after the return, stays.
    SessionStore *store = m_env.registry->sessionStore();
    if (!store || tokenHash().isEmpty() || !isLoggedIn())
        return;
    const QString own = errorText;
    try {
        store->stillValid(*this, true);
    } catch (const std::exception &e) {
        qCWarning(lcAppServer, "session %llu: the stored login could not be read: %s", m_id, e.what());
    }
    errorText = own;
}

void Session::waitFinished()
{
    m_thread->wait();
}

void Session::end()
{
    if (m_ending)
        return;
    m_ending = true;
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            if (SessionStore *store = tokenHash().isEmpty() ? nullptr : m_env.registry->sessionStore()) {
                try {
                    store->ended(*this, m_storeEnding);
                } catch (const std::exception &e) {
                    qCWarning(lcAppServer, "session %llu: its stored login could not be ended: %s", m_id, e.what());
                }
            }
            // Instances first: they may still use the resources (the database connection).
            // Everything the session made on this thread goes here, on this thread: a call
            // handled after this point makes nothing (m_closed), so nothing is left for the
            // session's destructor on another thread.
            m_closed = true;
            while (!m_instances.empty())
                m_instances.pop_back();
            while (!m_resources.empty())
                m_resources.pop_back();
            setThreadLogSource(nullptr);
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
}
