// One HTTP request on a connection of its own, as a browser, curl or a proxy that moved the
// client sends it, and its answer taken apart.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTcpSocket>
#include <QThread>

struct HttpReply
{
    int status = 0; // 0: no answer (refused, cut)
    QJsonObject body;
    QString token; // X-Tarvane-Session of the answer
    QString errorMessage() const { return body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString(); }
};

// The bytes of a POST of args as JSON to path with the session token (if any); closeAfter asks
// the server to close the connection after its answer.
inline QByteArray httpPost(const QByteArray &path, const QString &token, const QJsonArray &args, bool closeAfter)
{
    const QByteArray body = QJsonDocument(args).toJson(QJsonDocument::Compact);
    QByteArray head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      + QByteArray(closeAfter ? "Connection: close\r\n" : "") + "Content-Length: "
                      + QByteArray::number(body.size()) + "\r\n";
    if (!token.isEmpty())
        head += "X-Tarvane-Session: " + token.toLatin1() + "\r\n";
    return head + "\r\n" + body;
}

// An answer taken apart; status 0 when its head is not complete.
inline HttpReply httpReplyOf(const QByteArray &answer)
{
    HttpReply reply;
    const qsizetype split = answer.indexOf("\r\n\r\n");
    if (split < 0)
        return reply;
    reply.status = answer.mid(9, 3).toInt();
    reply.body = QJsonDocument::fromJson(answer.mid(split + 4)).object();
    for (const QByteArray &line : answer.left(split).split('\n'))
        if (line.toLower().startsWith("x-tarvane-session:"))
            reply.token = QString::fromLatin1(line.mid(18).trimmed());
    return reply;
}

// POSTs body as a raw stream (application/octet-stream) to target with the session token, on a
// connection of its own, slowly: the head at once, then the body in eight pieces spread over
// spanMs, as a client on a slow line uploads. The answer once the body is in (waited for at most
// waitMs for each piece).
inline HttpReply httpSlowUpload(quint16 port, const QByteArray &target, const QString &token, const QByteArray &body,
                                int spanMs, int waitMs = 30000)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
                 "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nX-Tarvane-Session: "
                 + token.toLatin1() + "\r\n\r\n");
    const int pieces = 8;
    for (int i = 0; i < pieces; ++i) {
        QThread::msleep(static_cast<unsigned long>(spanMs / pieces));
        const qsizetype from = body.size() * i / pieces;
        socket.write(body.mid(from, body.size() * (i + 1) / pieces - from));
        socket.waitForBytesWritten(waitMs);
    }
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(waitMs))
        answer += socket.readAll();
    answer += socket.readAll();
    return httpReplyOf(answer);
}

// POSTs args as JSON to path with the session token (if any), from the loopback address from
// (empty: the default one); waits at most waitMs for each piece of the answer.
inline HttpReply httpRequest(quint16 port, const QByteArray &path, const QString &token, const QJsonArray &args = {},
                             const QString &from = QString(), int waitMs = 30000)
{
    QTcpSocket socket;
    if (!from.isEmpty())
        socket.bind(QHostAddress(from));
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(httpPost(path, token, args, true));
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(waitMs))
        answer += socket.readAll();
    answer += socket.readAll();
    return httpReplyOf(answer);
}
