// The client's connection to the application server. Calls run on a worker thread of the
// connection while the user-interface thread keeps painting and taking progress callbacks;
// user input is held until the call ends and only one call runs at a time.
// Arguments and results are the wire layer's values (appserver/value.h), on both sides.
#pragma once

#include "appserver/value.h"

struct MethodDecl;

#include <QIODevice>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// A callback the server calls during a method (upload progress); runs on the calling thread.
using TDBXCallback = CallbackFunction;

// One argument of a proxy call, named as the method table names the parameter. The kind is that
// of the C++ value; the command checks name, kind and order against the table before sending.
struct TDBXArg
{
    QString name;
    Value value;

    TDBXArg(const char *n, qint32 v) : name(QLatin1String(n)), value(Value::int32(v)) {}
    TDBXArg(const char *n, qint16 v) : name(QLatin1String(n)), value(Value::int16(v)) {}
    TDBXArg(const char *n, double v) : name(QLatin1String(n)), value(Value::real(v)) {}
    TDBXArg(const char *n, Currency v) : name(QLatin1String(n)), value(Value::currency(v)) {}
    TDBXArg(const char *n, bool v) : name(QLatin1String(n)), value(Value::boolean(v)) {}
    TDBXArg(const char *n, const QString &v) : name(QLatin1String(n)), value(Value::string(v)) {}
    TDBXArg(const char *n, const QByteArray &v) : name(QLatin1String(n)), value(Value::bytes(v)) {}
    TDBXArg(const char *n, std::shared_ptr<QIODevice> v) : name(QLatin1String(n)), value(Value::stream(std::move(v))) {}
    TDBXArg(const char *n, TDBXCallback v);
    TDBXArg(const char *, const char *) = delete; // a literal would silently become a Boolean
};

// The answer of a proxy call: var/out values by parameter name and the result, with the
// argument codings the table declares already undone.
struct TDBXResult
{
    const MethodDecl *decl = nullptr;
    QList<Value> params; // var/out values at their parameter position
    Value result;
    // Throws AppError when the method has no var/out parameter of that name.
    Value out(const QString &name) const;
};

// A method as the method table declares it, looked up once and kept by the proxy that calls it.
struct TDBXCommand
{
    QString text; // "Class.Method"
    const MethodDecl *decl = nullptr;
};

// TLS as the client ini chooses it; once enabled a plain connection is never used.
struct ConnectionTls
{
    bool enabled = false;
    QString caFile;
    QString pinnedSha256;
    QString peerName;
};

class TSQLConnection : public QObject
{
    Q_OBJECT
public:
    explicit TSQLConnection(QObject *parent = nullptr);
    ~TSQLConnection() override;

    // "Key=Value" lines: HostName, CommunicationProtocol (tcp/ip or http), Port, URLPath.
    QStringList &Params() { return m_params; }
    ConnectionTls &Tls() { return m_tls; }
    bool LoginPrompt = false;
    int ConnectTimeoutMs = 15000;
    // How long a call waits for a server that restarts: a call it answered "not ready" (not
    // run) is repeated, and a lost connection is opened again, within this time.
    int RestartWaitMs = 60000;

    // Opens the connection the parameters describe; throws AppError with the reason.
    void Open();
    // Closes it; errors are ignored.
    void Close();
    bool Connected() const { return m_connected; }

    // Looks the method up in the method table; throws AppError when it is not there.
    static TDBXCommand Prepare(const QString &className, const QString &method);
    // Runs a prepared command. The arguments are the method's in and var parameters by name, in
    // declared order (out parameters are not passed); a missing, extra, misnamed, swapped or
    // mistyped argument is refused before anything is sent. Text arguments are coded as the
    // table declares (scrambled, URL-coded and scrambled), coded var/out values and results are
    // decoded. A transport failure or an exception that left the server method is thrown as
    // AppError.
    TDBXResult Execute(const TDBXCommand &command, const QList<TDBXArg> &args);
    // A call nobody waits for, made where windows are going away (a provider let go from a
    // destructor or a close event). Waiting for the server runs an event loop, and one run
    // under a destructor can delete the very window being destroyed; so the arguments are
    // checked now and the call goes out just before the next call, in the order made. Its
    // failures are ignored (the session frees what it still holds when it ends), and calls left
    // when the connection closes or is opened again (a new session) are dropped.
    void ExecuteLater(const TDBXCommand &command, const QList<TDBXArg> &args);
    // Calls made with ExecuteLater and not sent yet.
    int pendingLaterCalls() const { return int(m_later.size()); }

    // True while a call is in flight.
    bool busy() const { return m_busy; }
    // True while the login that follows a renewed connection is asked for (OnReconnected runs
    // and nobody has logged the new session in yet). Meanwhile only the login's own calls (the
    // methods allowed before a login) go out; any other call, a timer's or a window's, is
    // dropped silently (EAbort), since the new session would refuse it and its error would
    // cover the login dialog.
    bool awaitingLogin() const { return m_awaitingLogin; }
    // Runs f at once when no call is in flight, else right after the running call ends.
    void whenIdle(std::function<void()> f);
    // Runs f from the event loop once no call is in flight and no modal dialog runs (no handler
    // waits beneath it), unless context has gone by then.
    void whenSettled(QObject *context, std::function<void()> f);

    // Host and port the parameters name (for messages and tests).
    QString describe() const;

    // Runs after the connection was opened again because the server went away (a restart, or
    // it ended a session that had not logged in in time): the new session has no user yet.
    // False when nobody logged in; the call then fails and the next one tries again. Not run
    // for a connection opened again under a login's own call (the login dialog's): that call
    // logs the new session in.
    std::function<bool()> OnReconnected;

signals:
    void callFinished();
    // A user logged the renewed connection in (OnReconnected succeeded): a server restart or a
    // restore may have changed the archive, and the user may be another.
    void loggedInAgain();

private:
    // The arguments checked against the method's declaration and coded as it declares.
    QList<Value> encodeArguments(const TDBXCommand &command, const QList<TDBXArg> &args);
    TDBXResult send(const TDBXCommand &command, QList<Value> values);
    void sendLaterCalls();
    void runOnWorker(const std::function<void()> &job);
    bool socketAlive() const;
    // Opens the connection again, within RestartWaitMs while the server cannot be reached;
    // withLogin: then OnReconnected.
    void reconnect(bool withLogin);

    struct Worker;
    std::unique_ptr<Worker> m_worker;
    QStringList m_params;
    ConnectionTls m_tls;
    bool m_connected = false;
    bool m_busy = false;
    bool m_lost = false; // the server went away; the next call connects again
    bool m_reconnecting = false;
    bool m_awaitingLogin = false;
    QList<std::function<void()>> m_idleWork;
    QList<std::pair<TDBXCommand, QList<Value>>> m_later;
};
