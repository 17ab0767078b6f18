// An e-mail as the server sends it, and the checks and encodings of its header texts: address
// validation, refusal of line breaks (header injection) and RFC 2047 encoded words for UTF-8.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

// One attachment: size bytes of source, starting at offset (the parts of one upload).
struct MailAttachment
{
    QString name;
    QIODevice *source = nullptr;
    qint64 offset = 0;
    qint64 size = 0;
};

struct MailMessage
{
    QString from;
    QStringList to;
    QStringList cc;
    QStringList bcc; // in the envelope only, never in the headers
    QString subject;
    QString body;
    QList<MailAttachment> attachments;
};

namespace MailText {

// A plain address (local@domain): no display name, blanks, angle brackets or line breaks.
bool isValidAddress(const QString &address);
// Splits a list separated by ",", ";" or blanks; empty items are skipped. The items are not
// checked (see isValidAddress).
QStringList splitAddresses(const QString &list);
// True when text holds a CR, LF or another control character that must never reach a header.
bool hasLineBreak(const QString &text);
// The header value: the text itself when it is short printable ASCII, else UTF-8 base64 encoded
// words of at most 75 characters, folded onto continuation lines.
QString encodeHeaderWord(const QString &text);
// The Content-Disposition header of an attachment (RFC 2231 filename* for non-ASCII names).
QString attachmentDisposition(const QString &fileName);
// A file name fit for an attachment: no path, no control characters; empty when nothing is left.
QString cleanAttachmentName(const QString &name);

} // namespace MailText
