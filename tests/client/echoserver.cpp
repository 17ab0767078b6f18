// The echo server of the client tests.
#include "echoserver.h"

#include "appserver/appserver.h"
#include "appserver/call.h"
#include "appserver/codings.h"
#include "appserver/session.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QMutex>
#include <QThread>

namespace {

// Answers the methods of the standard method table from their declarations alone, with no archive
// behind them. start() registers every class and method with one shared handler, answer(), then
// runs an application server on the local host. answer() records the call's name, runs callbacks,
// fills var and out parameters and sets the result, with made-up values from outValue() that
// coded() encodes where they are strings. The list of names belongs to the process, not to one
// server, and a mutex guards it.
struct EchoObject : ServiceObject
{
};

QMutex g_lock;
QStringList g_calls;

// The index lets a test tell which parameter a value came from: an Int32 at position 2 gives 102,
// a string there "out2". The method's result is asked for with index -1, so an Int32 result is 99.
// A kind without a case gives a default Value.
Value outValue(ValueKind kind, int index)
{
    switch (kind) {
    case ValueKind::Int32: return Value::int32(100 + index);
    case ValueKind::Int16: return Value::int16(qint16(index));
    case ValueKind::Double: return Value::real(index + 0.5);
    case ValueKind::Currency: return Value::currency(Currency::fromScaled(425000 + index));
    case ValueKind::Boolean: return Value::boolean(true);
    case ValueKind::String: return Value::string(QStringLiteral("out%1").arg(index));
    case ValueKind::Bytes: return Value::bytes(QByteArray("bytes"));
    case ValueKind::Stream: {
        auto b = std::make_shared<QBuffer>();
        b->setData(QByteArray("stream-content"));
        b->open(QIODevice::ReadOnly);
        return Value::stream(b);
    }
    default: break;
    }
    return Value();
}

// Coded out texts travel coded, as the archive server sends them.
Value coded(const MethodDecl &decl, int index, const Value &v)
{
    return v.kind() == ValueKind::String ? Value::string(encodedOut(decl, index, v.toString())) : v;
}

void answer(Call &k)
{
    const MethodDecl &decl = k.decl();
    {
        // Held only while the name is added, so a slow call does not block calls() while it
        // sleeps.
        QMutexLocker lock(&g_lock);
        g_calls << decl.qualifiedName();
    }
    // Returns before the parameter loop: whatever the arguments, the session is bound to user 1.
    if (decl.name == QLatin1String("Login_User")) {
        k.session().bindUser(1, QStringLiteral("echo"));
        k.setResult(Value::boolean(true));
        return;
    }
    const bool slow = decl.name == QLatin1String("DocAddNew");
    for (int i = 0; i < decl.params.size(); ++i) {
        const ParamDecl &p = decl.params[i];
        if (p.kind == ValueKind::Callback && p.direction == ParamDirection::In) {
            for (int n = 0; n < (slow ? 3 : 1); ++n) {
                if (slow)
                    QThread::msleep(150);
                // A slow call reports 10, 20 and 30, with 150 ms before each; any other call
                // reports 10 once.
                k.callback(i, qint64(10 * (n + 1)));
            }
        }
        if (p.direction == ParamDirection::Var) {
            const Value &a = k.arg(i);
            if (p.kind == ValueKind::String)
                k.setOut(i, Value::string(a.toString() + u'!'));
            else if (p.kind == ValueKind::Int32)
                k.setOut(i, Value::int32(a.toInt32() + 1));
            else
                k.setOut(i, a);
        } else if (p.direction == ParamDirection::Out) {
            k.setOut(i, coded(decl, i, outValue(p.kind, i)));
        }
    }
    if (slow)
        QThread::msleep(150);
    k.setResult(coded(decl, -1, outValue(decl.result, -1)));
}

} // namespace

EchoServer::EchoServer() = default;
EchoServer::~EchoServer()
{
    if (m_server)
        m_server->stop();
}

bool EchoServer::start(QString *error)
{
    QLoggingCategory::setFilterRules(QStringLiteral("tarvane.appserver.info=false"));
    m_registry = std::make_unique<ServiceRegistry>(MethodTable::standard());
    const auto &table = m_registry->table();
    for (const QString &cls : table.classNames()) {
        m_registry->registerClass(cls, [](Session &) -> std::unique_ptr<ServiceObject> {
            return std::make_unique<EchoObject>();
        });
        for (const MethodDecl *m : table.methods(cls))
            m_registry->registerMethod(cls, m->name, [](ServiceObject &, Call &k) { answer(k); });
    }
    AppServerSettings s;
    s.address = QHostAddress::LocalHost;
    // Port 0 lets the system pick a free port, so the real numbers come from tcpPort() and
    // httpPort() after start().
    s.tcpPort = 0;
    s.httpPort = 0;
    s.tempDir = m_dir.path();
    m_server = std::make_unique<AppServer>(*m_registry, s);
    if (!m_server->start(error))
        return false;
    m_server->setReady(true);
    return true;
}

quint16 EchoServer::tcpPort() const { return m_server->tcpPort(); }
quint16 EchoServer::httpPort() const { return m_server->httpPort(); }

QStringList EchoServer::calls()
{
    // The copy is taken under the lock, so calls answered later do not change the caller's list.
    QMutexLocker lock(&g_lock);
    return g_calls;
}

void EchoServer::clearCalls()
{
    QMutexLocker lock(&g_lock);
    g_calls.clear();
}
