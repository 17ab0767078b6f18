// A real SMTP server for the tests: Debian's aiosmtpd (smtprecorder.py) on a free loopback port,
// recording each message it accepts; the test reads the messages back as decoded JSON (headers,
// envelope, text body, attachments). Also a listener that accepts connections and never answers,
// for time-outs.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

class SmtpRecorder
{
public:
    enum Mode { Open, Login, RefuseLogin };

    SmtpRecorder() = default;
    ~SmtpRecorder();

    // Starts the server (at most timeoutMs); Login mode takes the one account it accepts.
    bool start(Mode mode, const QString &user = QString(), const QString &password = QString(), int timeoutMs = 20000);
    void stop();
    quint16 port() const { return m_port; }
    QString errorText() const { return m_error; }

    // The messages recorded so far, in the order received.
    QList<QJsonObject> messages() const;
    // Waits (bounded) until at least n messages are recorded.
    bool waitForMessages(int n, int timeoutMs = 10000) const;

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QString m_error;
};

// Accepts TCP connections into its backlog and never says a word.
class SilentListener
{
public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};
