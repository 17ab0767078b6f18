// nginx in front of servers, configured as docs/server.md shows (its upstream, keep-alive and
// location), on a free loopback port with its files in a folder of its own.
#pragma once

#include "e2e/serverharness.h"
#include "support/testtime.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

// Runs one nginx child process that passes /datasnap/ requests on to the given server ports, and
// ends it in the destructor. start() comes first: it picks the port, writes nginx.conf into m_dir,
// launches nginx and returns true once the port accepts a connection. The pid file, logs and
// temporary paths all lie in m_dir, which is declared before m_process and so is removed after it.
// port() is 0 until start() has run.
class NginxProxy
{
public:
    static QString program()
    {
        // Given a list of folders, findExecutable looks there and not in PATH; the result is empty
        // when neither folder has nginx.
        return QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }
    ~NginxProxy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The servers' HTTP ports on the loopback address.
    bool start(const QList<quint16> &serverPorts, QString *error)
    {
        m_port = ServerHarness::freePort();
        const QString dir = m_dir.path();
        QFile conf(m_dir.filePath(QStringLiteral("nginx.conf")));
        if (!conf.open(QIODevice::WriteOnly)) {
            *error = conf.errorString();
            return false;
        }
        QString upstreams;
        // A single failed attempt (max_fails=1) takes a server out of the choice for two seconds.
        for (const quint16 port : serverPorts)
            upstreams += QStringLiteral("  server 127.0.0.1:%1 max_fails=1 fail_timeout=2s;\n").arg(port);
        // The temporary folder is the caller's: as root the workers run as root to use it.
        const QString user = geteuid() == 0 ? QStringLiteral("user root;\n") : QString();
        // With "daemon off" nginx stays the process that QProcess started; a daemon would detach
        // and look ended. The hash on the session header sends requests of one session to the same
        // server while it is up. Keep-alive to the servers needs both HTTP/1.1 and the emptied
        // Connection header. The first arg() fills %1 to %3 in one pass and leaves %4 for the
        // port.
        conf.write(QStringLiteral(
                       "%1daemon off;\nworker_processes 1;\npid %2/nginx.pid;\nevents { worker_connections 1024; }\n"
                       "http {\n access_log %2/access.log;\n client_body_temp_path %2/body;\n proxy_temp_path %2/proxy;\n"
                       " fastcgi_temp_path %2/fastcgi;\n uwsgi_temp_path %2/uwsgi;\n scgi_temp_path %2/scgi;\n"
                       " upstream tarvane {\n  hash $http_x_tarvane_session consistent;\n"
                       "%3  keepalive 32;\n  keepalive_timeout 30s;\n }\n"
                       " server {\n  listen 127.0.0.1:%4;\n  client_max_body_size 0;\n  location /datasnap/ {\n"
                       "   proxy_pass http://tarvane;\n   proxy_http_version 1.1;\n   proxy_set_header Connection \"\";\n"
                       "   proxy_request_buffering off;\n   proxy_buffering off;\n   proxy_read_timeout 600s;\n"
                       "   proxy_send_timeout 600s;\n   proxy_next_upstream error timeout;\n  }\n }\n}\n")
                       .arg(user, dir, upstreams)
                       .arg(m_port)
                       .toUtf8());
        // Closing flushes the text to disk before nginx reads it.
        conf.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(), {QStringLiteral("-p"), dir, QStringLiteral("-c"), conf.fileName(), QStringLiteral("-e"),
                                    errorLog()});
        QElapsedTimer clock;
        clock.start();
        while (m_process.state() != QProcess::NotRunning && clock.elapsed() < scaledMs(10000)) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (probe.waitForConnected(200))
                return true;
            // Pauses between probes and also notices the end of nginx, so that a refused
            // configuration ends the loop before the deadline.
            m_process.waitForFinished(100);
        }
        *error = QStringLiteral("nginx did not start: ") + QString::fromUtf8(m_process.readAll()) + errorLogText();
        return false;
    }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString errorLog() const { return m_dir.filePath(QStringLiteral("error.log")); }
    QString errorLogText() const
    {
        QFile f(errorLog());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
