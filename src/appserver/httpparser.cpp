// HTTP/1.1 head parsing and writing.
#include "appserver/httpparser.h"

// Turns the bytes of a message head into an HttpHead and writes response heads. The reader finds
// the end of the head with headEnd, parses the bytes up to there, and then asks the HttpHead for
// fields, body length and keep-alive. Field names are stored in lower case and compared exactly,
// so lookups must use lower-case names. The first match wins, and an absent field reads like an
// empty one unless hasHeader is asked.
QByteArray HttpHead::header(const QByteArray &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return h.second;
    return {};
}

bool HttpHead::hasHeader(const QByteArray &lowerName) const
{
    for (const auto &h : headers)
        if (h.first == lowerName)
            return true;
    return false;
}

qint64 HttpHead::contentLength() const
{
    // Several fields, or one field with a list, are accepted only when every value is the same
    // (RFC 9112, 6.3): two different lengths would let a proxy and this server read different
    // bodies out of one stream.
    qint64 length = -1;
    for (const auto &h : headers) {
        if (h.first != "content-length")
            continue;
        for (const QByteArray &part : h.second.split(',')) {
            const QByteArray v = part.trimmed();
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            // toLongLong accepts a leading plus sign, so that is refused separately. "5, 5" gives
            // 5, while "5, 6" and "5," give -2.
            if (!ok || n < 0 || v.isEmpty() || v.startsWith('+') || (length >= 0 && n != length))
                return -2;
            length = n;
        }
    }
    return length;
}

bool HttpHead::keepAlive() const
{
    // Searched as a substring in lower case, so "Close" and a list such as "close, te" both match.
    // Without the field, HTTP/1.0 closes and later versions stay open.
    const QByteArray c = header("connection").toLower();
    if (version == "HTTP/1.0")
        return c.contains("keep-alive");
    return !c.contains("close");
}

QByteArray HttpHead::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpHead::query() const
{
    // Only the first "?" divides: "/a?b?c" has the query "b?c".
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

namespace Http {

qsizetype headEnd(const QByteArray &buffer)
{
    const qsizetype i = buffer.indexOf("\r\n\r\n");
    // The 4 counts the blank line in, so removing this many bytes leaves the buffer at the body.
    return i < 0 ? -1 : i + 4;
}

static bool parseHeaders(const QList<QByteArray> &lines, HttpHead *out, QString *error)
{
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // Refuses a missing colon (-1) and an empty name (0). A leading space or tab marks a
        // folded continuation line, which is refused, not joined to the field before.
        if (colon <= 0 || line.at(0) == ' ' || line.at(0) == '\t') {
            *error = QStringLiteral("malformed header line");
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name.contains(' ')) {
            *error = QStringLiteral("malformed header name");
            return false;
        }
        out->headers.append({name, line.mid(colon + 1).trimmed()});
    }
    // Counts fields, repeated names included: 100 pass, 101 fail. On failure out keeps what was
    // parsed so far.
    if (out->headers.size() > 100) {
        *error = QStringLiteral("too many header lines");
        return false;
    }
    return true;
}

bool parseRequestHead(const QByteArray &head, HttpHead *out, QString *error)
{
    const QList<QByteArray> lines = head.split('\n');
    QList<QByteArray> trimmed;
    for (const QByteArray &l : lines)
        trimmed.append(l.endsWith('\r') ? l.chopped(1) : l);
    const QList<QByteArray> parts = trimmed.value(0).split(' ');
    // A doubled space yields an extra empty part and so fails the count. The target must be a
    // path: "*" and absolute URLs are refused.
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.") || parts[0].isEmpty()
        || !parts[1].startsWith('/')) {
        *error = QStringLiteral("malformed request line");
        return false;
    }
    out->method = parts[0];
    out->target = parts[1];
    out->version = parts[2];
    return parseHeaders(trimmed, out, error);
}

bool parseResponseHead(const QByteArray &head, HttpHead *out, QString *error)
{
    QList<QByteArray> trimmed;
    for (const QByteArray &l : head.split('\n'))
        trimmed.append(l.endsWith('\r') ? l.chopped(1) : l);
    const QByteArray first = trimmed.value(0);
    const qsizetype s1 = first.indexOf(' ');
    if (s1 < 0 || !first.startsWith("HTTP/1.")) {
        *error = QStringLiteral("malformed status line");
        return false;
    }
    out->version = first.left(s1);
    const qsizetype s2 = first.indexOf(' ', s1 + 1);
    bool ok = false;
    // In "HTTP/1.1 404 Not Found" s1 is 8 and s2 is 12, so three characters from 9 give 404.
    // Without a second space, -1 takes the rest of the line and the reason stays empty.
    out->status = first.mid(s1 + 1, s2 < 0 ? -1 : s2 - s1 - 1).toInt(&ok);
    out->reason = s2 < 0 ? QByteArray() : first.mid(s2 + 1);
    if (!ok) {
        *error = QStringLiteral("malformed status line");
        return false;
    }
    return parseHeaders(trimmed, out, error);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // A status not listed still gets a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

QByteArray responseHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // Names and values are written as given, so they must hold no line breaks. The caller supplies
    // Content-Length and sends the body after this head.
    QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        h += name + ": " + value + "\r\n";
    h += "\r\n";
    return h;
}

} // namespace Http
