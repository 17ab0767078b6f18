// The client's connection to the application server. Calls run on a worker thread of the
// connection while the user-interface thread keeps painting and taking progress callbacks;
// user input is held until the call ends and only one call runs at a time.
//
// This header deliberately includes nothing of the wire layer, so screens that use the shared
// records can include it (the wire layer carries its own fixed-point type).
#pragma once

#include <QIODevice>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// One argument, var/out value or result of a remote call.
struct WireValue
{
    enum Kind { None = 0, Int32, Int16, Double, Currency, Boolean, String, Stream, Callback, Bytes };
    Kind kind = None;
    QVariant data; // Currency: the value x 10,000 as qint64
    std::shared_ptr<QIODevice> stream;
    std::function<void(const QJsonValue &)> callback;

    static WireValue int32(qint32 v) { return {Int32, v, {}, {}}; }
    static WireValue int16(qint16 v) { return {Int16, v, {}, {}}; }
    static WireValue real(double v) { return {Double, v, {}, {}}; }
    static WireValue currencyScaled(qint64 scaled) { return {Currency, scaled, {}, {}}; }
    static WireValue boolean(bool v) { return {Boolean, v, {}, {}}; }
    static WireValue string(const QString &v) { return {String, v, {}, {}}; }
    static WireValue bytes(const QByteArray &v) { return {Bytes, v, {}, {}}; }
    static WireValue streamOf(std::shared_ptr<QIODevice> d) { return {Stream, {}, std::move(d), {}}; }
    static WireValue callbackOf(std::function<void(const QJsonValue &)> f) { return {Callback, {}, {}, std::move(f)}; }
    static WireValue none() { return {}; }

    qint32 toInt() const { return data.toInt(); }
    double toDouble() const { return data.toDouble(); }
    qint64 toScaled() const { return data.toLongLong(); }
    bool toBool() const { return data.toBool(); }
    QString toString() const { return data.toString(); }
    QByteArray toBytes() const { return data.toByteArray(); }
};

struct WireCallResult
{
    QList<WireValue> params; // var/out values at their parameter position
    WireValue result;
    WireValue out(int i) const { return params.value(i); }
};

// A method as the method table declares it, looked up once and kept by the proxy that calls it.
struct TDBXCommand
{
    QString text; // "Class.Method"
    QList<WireValue::Kind> kinds;
    QList<int> directions; // 0 in, 1 var, 2 out
    WireValue::Kind resultKind = WireValue::None;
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

    // Opens the connection the parameters describe; throws AppError with the reason.
    void Open();
    // Closes it; errors are ignored.
    void Close();
    bool Connected() const { return m_connected; }

    // Looks the method up in the method table; throws AppError when it is not there.
    static TDBXCommand Prepare(const QString &className, const QString &method);
    // Runs a prepared command: the arguments are checked against it (out parameters take
    // WireValue::none() or may be left out at the end). A transport failure or an exception
    // that left the server method is thrown as AppError.
    WireCallResult Execute(const TDBXCommand &command, QList<WireValue> args);

    // True while a call is in flight.
    bool busy() const { return m_busy; }
    // Runs f at once when no call is in flight, else right after the running call ends.
    void whenIdle(std::function<void()> f);

    // Host and port the parameters name (for messages and tests).
    QString describe() const;

    // Runs after the connection was opened again because the server went away (a restart):
    // the new session has no user yet. False when nobody logged in; the call then fails and
    // the next one tries again.
    std::function<bool()> OnReconnected;

signals:
    void callFinished();

private:
    void runOnWorker(const std::function<void()> &job);
    bool socketAlive() const;
    void reconnect();

    struct Worker;
    std::unique_ptr<Worker> m_worker;
    QStringList m_params;
    ConnectionTls m_tls;
    bool m_connected = false;
    bool m_busy = false;
    bool m_lost = false; // the server went away; the next call connects again
    bool m_reconnecting = false;
    QList<std::function<void()>> m_idleWork;
};
