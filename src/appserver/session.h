// One client session: its own thread, on which its server-class instances live and every one of
// its calls runs, over TCP or HTTP; and the user that its login bound to it.
#pragma once

#include "appserver/call.h"
#include "appserver/serviceregistry.h"
#include "appserver/sessionstore.h"

#include "core/logfile.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <vector>

class QThread;

// Checks the argument count and kinds against the table: every parameter has one value, out
// parameters carry none. Empty error when they fit.
RpcError checkArguments(const MethodDecl &decl, const QList<Value> &args);

struct SessionEnvironment
{
    const ServiceRegistry *registry = nullptr;
    const std::atomic<bool> *ready = nullptr;
    int sessionTimeoutMs = 1200000; // an HTTP session's idle limit, also of its stored login
};

// The answer to a call that needs what only a lost server held (a list read in packets, a
// handed-out stream, the last error text), in the user's language.
QString stateLostText();

class Session : public QObject, public LogSource
{
    Q_OBJECT
public:
    enum class Transport { Tcp, Http };

    Session(quint64 id, Transport transport, SessionEnvironment env, QObject *parent = nullptr);
    ~Session() override;

    quint64 id() const { return m_id; }
    Transport transport() const { return m_transport; }

    // The login handler binds the user after checking the credentials; a logout clears it. Safe
    // from any thread.
    void bindUser(qint32 userId, const QString &userName);
    void clearUser();
    bool isLoggedIn() const;
    qint32 userId() const;
    QString userName() const;

    // Session-thread only: the instance of a server class, created on first use.
    ServiceObject *instance(const QString &className, RpcError *error);
    // Session-thread only: resources such as the session's database connection; freed after the
    // server-class instances when the session ends.
    void setResource(const QString &key, std::unique_ptr<ServiceObject> resource);
    ServiceObject *resource(const QString &key) const;

    // Runs the call on the session thread (ready flag, login gate, handler), then runs done on
    // the I/O thread unless `context` (an object of that thread) is gone by then. A refusal (the
    // transport could not keep an upload: a full disk) is answered as the method's own failure
    // with that text, its handler not run. tokenHash: the hash of the token the request carried
    // (HTTP); a call whose token was renewed while it waited behind another (a login) is refused
    // when it runs, so a token known before the login never acts as the logged-in user.
    using Done = std::function<void(CallOutcome)>;
    // callerGone: set by the transport once the client of the call has gone (its HTTP request's
    // connection closed), so that work waiting its turn for him gives up (see callAbandoned).
    using CallerGone = std::shared_ptr<std::atomic<bool>>;
    void dispatch(const MethodDecl &decl, QList<Value> args, Call::CallbackSink sink,
                  QObject *context, Done done, const QString &refusal = QString(),
                  const QByteArray &tokenHash = {}, CallerGone callerGone = {});
    // Session-thread only: nobody waits for the answer of the call in progress any more (the
    // session is ending, or the call's client has gone), so a login waiting for its turn at the
    // password check leaves the queue.
    bool callAbandoned() const { return m_ending.load() || (m_callerGone && m_callerGone->load()); }

    // Ends the session after the call in progress: instances and resources are freed on the
    // session thread, then the thread stops and the object deletes itself.
    void end();
    // Safe from any thread: a call waiting its turn (a login's password check) gives up when
    // its session is ending.
    bool isEnding() const { return m_ending.load(); }
    // Blocks until the session thread has stopped (after end()).
    void waitFinished();
    // The object on the I/O thread that receives this session's answers (its manager); work
    // for the I/O thread is posted there, never to objects that may be gone.
    QObject *home() const { return parent(); }

    bool isBusy() const { return m_busy.load(); }
    // I/O thread: a request of the session is on a connection from its head to its answer (an
    // upload's body may take minutes to arrive). A session in use is never ended as idle, nor as
    // a copy whose login went on at another server: the request would find no session.
    void beginRequest() { ++m_requests; }
    void endRequest() { --m_requests; }
    bool inUse() const { return isBusy() || m_requests.load() > 0; }
    // Session-thread only: counts the calls run so far, so state read once per call can tell
    // a new call from the one in progress.
    quint64 callNumber() const { return m_calls; }
    qint64 idleMs() const; // since the last call ended (or the session began)
    void touch();
    // How long the session has been without a logged-in user (since it began or its user was
    // cleared); 0 while logged in. Safe from any thread.
    qint64 anonymousMs() const;

    // The address of the client, as the transport saw it when the session began.
    void setPeer(const QString &peer);
    QString peer() const { return m_peer; }
    // The lines of the session's thread, and those its transport writes for it, come from its
    // peer until a user logs in, from the session after (their repeats fold apart).
    LogOrigin logOrigin() const override;

    // HTTP: the session's token (kept in memory only, to answer it) and its SHA-256 in hex,
    // the one form in which tokens are compared and stored. Set before the first call; safe
    // from any thread.
    void setToken(const QString &token);
    QString token() const;
    QByteArray tokenHash() const;
    static QByteArray hashToken(const QString &token);
    // 256 random bits from the system's secure source, as 64 hex digits: cannot be guessed.
    static QString newToken();
    // A login (or a user switch) gives an HTTP session a new token, so a token known before the
    // login never holds the logged-in session. Session thread, before the login is stored; the
    // manager follows the new token when the call's answer goes out. Nothing for TCP.
    void renewToken();
    int sessionTimeoutMs() const { return m_env.sessionTimeoutMs; }

    // A session taken over from a stored login (its server is gone, or a proxy moved the
    // client): its generation counts the take-overs of that login. What a session numbers for
    // the client (list instances, handed-out streams) lies in its generation's range, so a
    // number handed out by another server is known as such and never taken for one of ours.
    void setTakenOver(int generation);
    // Another server served the session since this one last did (a proxy moved the client there
    // and back): what this server holds of it is stale, so its error texts, and those of the
    // classes it makes from now on, ask to repeat the operation, and so does the first opening
    // of a provider the client did not prepare here since. Session thread.
    void servedElsewhere();
    bool isTakenOver() const { return m_takenOver; }
    int generation() const { return m_generation; }
    static constexpr int NumberSpan = 1 << 20;
    int numberBase() const { return (m_generation % 2048) * NumberSpan; }
    bool ownsNumber(qint64 number) const { return number >= numberBase() && number < numberBase() + NumberSpan; }

    // Runs the store's take-over on the session thread, then done on the I/O thread: the login
    // was taken over, the token names no live login, or that could not be told now (the server
    // is not ready, the stored logins cannot be read).
    enum class Adoption { Taken, NoLogin, Undecided };
    void adopt(std::function<void(Adoption)> done);
    // Asks the store on the session thread whether the login moved on to another server
    // (SessionStore::movedAway), then runs done on the I/O thread with the answer: false when
    // that cannot be told now. Not a use of the session: its idle time runs on. Nothing runs
    // once the session is ending.
    void askMovedAway(std::function<void(bool)> done);
    // How the session's stored login fares when end() runs (default: kept for other servers).
    void setEnding(SessionStore::Ending ending) { m_storeEnding = ending; }

signals:
    void finished(quint64 id);

private:
    // Hands a call's outcome to its caller on the session's home thread, unless the caller is gone.
    void answerAtHome(QPointer<QObject> target, Done done, CallOutcome outcome);
    CallOutcome run(const MethodDecl &decl, QList<Value> args, const Call::CallbackSink &sink,
                    const QString &refusal, const QByteArray &requestTokenHash);

    // After a call that left its class's error text (a refusal, a failure).
    void keepFreshErrorText(QString &errorText);

    const quint64 m_id;
    const Transport m_transport;
    const SessionEnvironment m_env;
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread; the target of posted work
    std::atomic<bool> m_ending{false};

    mutable QMutex m_userLock;
    qint32 m_userId = 0;
    QString m_userName;
    bool m_loggedIn = false;
    qint64 m_anonymousSinceMs = 0;
    QString m_peer;
    QString m_token;         // under m_userLock
    QByteArray m_tokenHash;  // under m_userLock
    int m_generation = 0;
    bool m_takenOver = false;
    SessionStore::Ending m_storeEnding = SessionStore::Ending::LoginKept;

    std::atomic<bool> m_busy{false};
    std::atomic<int> m_requests{0};
    std::atomic<qint64> m_lastActivity{0};
    QElapsedTimer m_clock;

    // session thread only
    bool m_closed = false; // end() freed the instances and resources: nothing is made again
    quint64 m_calls = 0;
    CallerGone m_callerGone; // of the call in progress
    std::vector<std::pair<QString, std::unique_ptr<ServiceObject>>> m_instances;
    std::vector<std::pair<QString, std::unique_ptr<ServiceObject>>> m_resources;
};
