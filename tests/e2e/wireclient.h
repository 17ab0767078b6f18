// The wire test client every end-to-end test speaks through: an RpcClient connected to a test
// server over TCP or HTTP, the login with its argument codings, and the few call shapes tests
// check. A test's own helpers derive from it; ServerHarness logs in through wireLogin.
//
//   WireClient admin(server.tcpPort());
//   QVERIFY(admin.login(server.adminUser(), server.adminPassword()));
//   QVERIFY(admin.exec(QStringLiteral("UPDATE ...")));   // a bare method name is TdocAdmin's
#pragma once

#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "support/testtime.h"

#include <QString>

// Logs the client's session in as user (TUserSecurity.Login_User). False with *error: the
// server's error text, or that the login was refused.
inline bool wireLogin(RpcClient &rpc, const QString &user, const QString &password, QString *error = nullptr)
{
    const CallResult r = rpc.call(QStringLiteral("TUserSecurity.Login_User"),
                                  {Value::string(encodeArgument(ArgCoding::UrlScrambled, user)),
                                   Value::string(encodeArgument(ArgCoding::UrlScrambled, password))});
    if (r.ok() && r.result.toBool())
        return true;
    if (error)
        *error = r.ok() ? QStringLiteral("the login was refused") : r.error.message;
    return false;
}

class WireClient
{
public:
    WireClient() = default;
    // Connects over TCP at once; ok() tells whether it did. from: the loopback address to
    // connect from (another peer than 127.0.0.1).
    explicit WireClient(quint16 port, const QString &from = QString()) { connect(port, false, from); }
    virtual ~WireClient() = default;

    // Connects to the test server on the loopback port; warns and answers false on failure.
    bool connect(quint16 port, bool http = false, const QString &from = QString(), QString *error = nullptr)
    {
        ClientSettings s;
        s.protocol = http ? ClientSettings::Protocol::Http : ClientSettings::Protocol::Tcp;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.localAddress = from;
        s.ioTimeoutMs = scaledMs(60000);
        QString text;
        m_ok = m_rpc.connectToServer(s, &text);
        if (!m_ok)
            qWarning("connect: %s", qPrintable(text));
        if (error)
            *error = text;
        return m_ok;
    }
    bool ok() const { return m_ok; }
    void disconnectFromServer() { m_rpc.disconnectFromServer(); }
    RpcClient &rpc() { return m_rpc; }

    // "Class.Method"; a bare method name is TdocAdmin's.
    CallResult call(const QString &method, QList<Value> args = {})
    {
        return m_rpc.call(method.contains(u'.') ? method : QStringLiteral("TdocAdmin.") + method, std::move(args));
    }
    bool login(const QString &user, const QString &password, QString *error = nullptr)
    {
        return wireLogin(m_rpc, user, password, error);
    }
    // True when the call went through and answered true.
    bool boolean(const QString &method, QList<Value> args = {})
    {
        const CallResult r = call(method, std::move(args));
        if (!r.ok())
            qWarning("%s: %s", qPrintable(method), qPrintable(r.error.message));
        return r.ok() && r.result.toBool();
    }
    // The call's integer answer, -1 when the call failed.
    int integer(const QString &method, QList<Value> args = {})
    {
        const CallResult r = call(method, std::move(args));
        return r.ok() ? r.result.toInt32() : -1;
    }
    // The class's error text of the session's last failed call.
    QString errorMessage(const QString &className = QStringLiteral("TdocAdmin"))
    {
        return call(className + QStringLiteral(".ErrorMessage")).result.toString();
    }
    // Runs sql through TdocAdmin.Exec as the logged-in user.
    bool exec(const QString &sql)
    {
        return boolean(QStringLiteral("TdocAdmin.Exec"), {Value::string(encodeArgument(ArgCoding::UrlScrambled, sql))});
    }
    // A run-time provider over sql; answers its data packet (empty when refused).
    QByteArray provider(const QString &name, const QString &sql)
    {
        call(QStringLiteral("TdocAdmin.SetProviderSQLEncr"),
             {Value::string(encodeArgument(ArgCoding::Scrambled, name)),
              Value::string(encodeArgument(ArgCoding::UrlScrambled, sql)), Value::string(QString())});
        const CallResult r = call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(name)});
        return r.ok() ? r.result.toBytes() : QByteArray();
    }

private:
    RpcClient m_rpc;
    bool m_ok = false;
};
