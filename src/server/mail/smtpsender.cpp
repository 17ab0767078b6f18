// libcurl's SMTP client and MIME builder turned into one blocking call.
#include "server/mail/smtpsender.h"

#include <QDateTime>
#include <QUuid>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

// libcurl wants its global setup done before handles are used. Sessions send on their own threads,
// so call_once makes a second caller wait until the first has finished the setup.
void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append returns the head of the list, the same pointer as before unless the list was
// empty. Ownership is therefore released before reset; resetting directly would free the list that
// was just extended. On a null result the old list stays owned and unchanged.
void append(Slist &list, const QString &line)
{
    curl_slist *next = curl_slist_append(list.get(), line.toUtf8().constData());
    if (next) {
        (void)list.release();
        list.reset(next);
    }
}

// Reads one attachment out of the shared upload; every read seeks first, since the parts of
// one upload share the device.
struct PartReader
{
    QIODevice *device;
    qint64 offset;
    qint64 size;
    qint64 pos = 0;
};

// libcurl calls this repeatedly until it returns 0, the end of the part. The count is cut to the
// part's own range: with size 100, pos 60 and a 64-byte buffer, 40 bytes are read, so bytes of the
// next attachment in the shared device are not sent.
size_t readPart(char *buffer, size_t size, size_t count, void *arg)
{
    auto *r = static_cast<PartReader *>(arg);
    const qint64 want = qMin<qint64>(qint64(size * count), r->size - r->pos);
    if (want <= 0)
        return 0;
    if (!r->device->seek(r->offset + r->pos))
        return CURL_READFUNC_ABORT;
    const qint64 got = r->device->read(buffer, want);
    // The device ended before the announced size was reached. Returning 0 would look like a normal
    // end, so the transfer is aborted instead.
    if (got <= 0)
        return CURL_READFUNC_ABORT;
    r->pos += got;
    return size_t(got);
}

// Lets libcurl rewind a part when it has to read it again. The offset counts from the start of the
// part, not of the device, and may equal the size. The device itself is moved by the next
// readPart.
int seekPart(void *arg, curl_off_t offset, int origin)
{
    auto *r = static_cast<PartReader *>(arg);
    if (origin != SEEK_SET || offset < 0 || offset > r->size)
        return CURL_SEEKFUNC_CANTSEEK;
    r->pos = offset;
    return CURL_SEEKFUNC_OK;
}

// libcurl calls this when it frees the part, so each PartReader lives as long as its part. The
// device belongs to the caller and is left alone.
void freePart(void *arg) { delete static_cast<PartReader *>(arg); }

// Judges by libcurl's code first, since that names the cause most exactly, and falls back to the
// server's last reply where the code is too general.
MailError classify(CURLcode code, long response)
{
    switch (code) {
    case CURLE_OK:
        return MailError::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return MailError::ServerDown;
    case CURLE_LOGIN_DENIED:
        return MailError::LoginRefused;
    case CURLE_OPERATION_TIMEDOUT:
        return MailError::Timeout;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return MailError::TlsFailed;
    default:
        break;
    }
    // Must come before the 5xx test, which would report these three replies as Refused.
    if (response == 535 || response == 534 || response == 530)
        return MailError::LoginRefused;
    if (response >= 500 && response < 600)
        return MailError::Refused;
    // The connection broke. 5xx replies have already returned, so a last reply of 421 gives
    // Refused here, while 250 or no reply at all (0) gives ServerDown.
    if (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR)
        return response >= 400 ? MailError::Refused : MailError::ServerDown;
    return MailError::Failed;
}

QString angle(const QString &address) { return u'<' + address + u'>'; }

} // namespace

// Text that is not recognised ends in StartTlsRequired, so a misspelt setting fails to send rather
// than sending unencrypted. The port counts just for an empty text: empty with 465 gives
// ImplicitTls, empty with 587 gives StartTlsRequired, and "starttls" with 465 stays
// StartTlsRequired.
SmtpSecurity smtpSecurityFromText(const QString &text, int port)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none") || t == QLatin1String("plain"))
        return SmtpSecurity::None;
    if (t == QLatin1String("offered") || t == QLatin1String("starttls-offered") || t == QLatin1String("try"))
        return SmtpSecurity::StartTlsIfOffered;
    if (t == QLatin1String("ssl") || t == QLatin1String("tls") || t == QLatin1String("implicit"))
        return SmtpSecurity::ImplicitTls;
    if (t.isEmpty() && port == 465)
        return SmtpSecurity::ImplicitTls;
    return SmtpSecurity::StartTlsRequired;
}

SmtpResult sendSmtp(const SmtpSettings &s, const MailMessage &m)
{
    globalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return {MailError::Failed, QStringLiteral("libcurl could not start")};
    CURL *c = curl.get();

    const QString scheme = s.security == SmtpSecurity::ImplicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp");
    QString host = s.host.trimmed();
    // Without brackets the colons of the address would run into the one before the port: "::1"
    // with port 587 must become "[::1]:587".
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']'; // an IPv6 literal
    // The name after the port is what the server sees in EHLO: the sender's domain.
    const QString url = QStringLiteral("%1://%2:%3/%4").arg(scheme, host).arg(s.port).arg(m.from.section(u'@', 1));
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    // Keeps libcurl from using signals for its timeouts, which would disturb the other threads of
    // the process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    switch (s.security) {
    case SmtpSecurity::StartTlsRequired:
    case SmtpSecurity::ImplicitTls:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        break;
    case SmtpSecurity::StartTlsIfOffered:
        // TRY carries on unencrypted when the server does not offer STARTTLS; ALL above fails
        // instead.
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        break;
    case SmtpSecurity::None:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        break;
    }
    const QByteArray caFile = s.caFile.toUtf8();
    // Left unset when empty, so that libcurl keeps its default certificates.
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    const QByteArray user = s.userName.toUtf8();
    const QByteArray password = s.password.toUtf8();
    // A user name without a password, or the reverse, means sending without a login.
    if (!s.userName.isEmpty() && !s.password.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    // At least one second, because libcurl reads 0 as its own long default for connecting and as
    // no limit for the low-speed check.
    const long timeout = qMax(1, s.timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // A stalled transfer ends too; a slow but moving one does not.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);

    const QByteArray from = angle(m.from).toUtf8();
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    // The envelope decides who receives the message. BCC addresses appear here and in no header
    // below, which keeps them hidden from the other recipients. libcurl does not copy the list, so
    // it must live until the transfer is over.
    Slist rcpt;
    for (const QStringList *list : {&m.to, &m.cc, &m.bcc})
        for (const QString &a : *list)
            append(rcpt, angle(a));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    Slist headers;
    append(headers, QStringLiteral("Date: ") + QDateTime::currentDateTime().toString(Qt::RFC2822Date));
    append(headers, QStringLiteral("From: ") + m.from);
    if (!m.to.isEmpty())
        append(headers, QStringLiteral("To: ") + m.to.join(QStringLiteral(", ")));
    if (!m.cc.isEmpty())
        append(headers, QStringLiteral("Cc: ") + m.cc.join(QStringLiteral(", ")));
    append(headers, QStringLiteral("Subject: ") + MailText::encodeHeaderWord(m.subject));
    append(headers, QStringLiteral("Message-ID: <%1@%2>")
                        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), m.from.section(u'@', 1)));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(c), &curl_mime_free);
    // Brings each kind of line end to CRLF. CRLF pairs are reduced first, else each would turn
    // into two line ends: "a\r\nb\rc" becomes "a\nb\nc", then "a\r\nb\r\nc".
    QString body = m.body;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(u'\r', u'\n');
    body.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    const QByteArray bodyBytes = body.toUtf8();
    curl_mimepart *text = curl_mime_addpart(mime.get());
    curl_mime_data(text, bodyBytes.constData(), size_t(bodyBytes.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    for (const MailAttachment &a : m.attachments) {
        curl_mimepart *part = curl_mime_addpart(mime.get());
        // The part takes over the PartReader and gives it back through freePart. The bytes are
        // read during curl_easy_perform, so a.source must stay open until then.
        curl_mime_data_cb(part, curl_off_t(a.size), readPart, seekPart, freePart,
                          new PartReader{a.source, a.offset, a.size});
        curl_mime_type(part, "application/octet-stream");
        curl_mime_encoder(part, "base64");
        curl_slist *partHeaders = curl_slist_append(nullptr, MailText::attachmentDisposition(a.name).toUtf8().constData());
        // The 1 hands the header list to the part, which frees it.
        curl_mime_headers(part, partHeaders, 1);
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode code = curl_easy_perform(c);
    long response = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
    SmtpResult result;
    result.error = classify(code, response);
    if (!result.ok()) {
        // libcurl does not fill the buffer for each error; its general text for the code stands in
        // then.
        result.detail = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        if (response > 0)
            result.detail += QStringLiteral(" (%1)").arg(response);
    }
    return result;
}
