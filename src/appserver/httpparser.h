// Minimal HTTP/1.1 message heads for our transport and client: parsing with limits, writing.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct HttpHead
{
    // request: method, target; response: status, reason
    QByteArray method;
    QByteArray target;
    int status = 0;
    QByteArray reason;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case

    QByteArray header(const QByteArray &lowerName) const;
    bool hasHeader(const QByteArray &lowerName) const;
    // -1 when absent; -2 when malformed or given twice with different values
    qint64 contentLength() const;
    bool keepAlive() const;
    QByteArray path() const;  // target without the query
    QByteArray query() const; // after "?", without it
};

namespace Http {

// Index just past "\r\n\r\n" in buffer, or -1.
qsizetype headEnd(const QByteArray &buffer);
bool parseRequestHead(const QByteArray &head, HttpHead *out, QString *error);
bool parseResponseHead(const QByteArray &head, HttpHead *out, QString *error);
QByteArray reasonPhrase(int status);
QByteArray responseHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers);

} // namespace Http
