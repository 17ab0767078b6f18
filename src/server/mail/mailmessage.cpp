// Checks and encodings of the texts that go into an e-mail's headers.
#include "server/mail/mailmessage.h"

#include <QRegularExpression>

namespace MailText {

// Tests and prepares single strings, with no state beyond two constant patterns. A list is split
// first and its items are then checked one by one. The two encoding functions refuse nothing: they
// turn control characters into base64 or percent codes, so a caller who wants such text rejected
// must ask hasLineBreak first.
bool isValidAddress(const QString &address)
{
    static const QRegularExpression re(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    // The index of "@" is the length of the part before it: 64 characters pass, 65 do not. Without
    // "@" the index is -1 and the pattern below refuses the text. The domain needs no dot, so
    // user@localhost passes.
    if (address.size() > 254 || address.indexOf(u'@') > 64)
        return false;
    return re.match(address).hasMatch();
}

QStringList splitAddresses(const QString &list)
{
    static const QRegularExpression sep(QStringLiteral("[,;\\s]+"));
    return list.split(sep, Qt::SkipEmptyParts);
}

bool hasLineBreak(const QString &text)
{
    // Tab is the only character below 0x20 that is let through.
    for (const QChar c : text)
        if (c.unicode() < 0x20 && c != u'\t')
            return true;
        else if (c.unicode() == 0x7F || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85))
            return true;
    return false;
}

QString encodeHeaderWord(const QString &text)
{
    bool plain = text.size() <= 70;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            plain = false;
    // "=?" inside a plain text would be read as an encoded word: encode it too.
    if (plain && !text.contains(QLatin1String("=?")))
        return text;

    // At most 45 bytes per word: 60 base64 characters, 72 with the markers.
    constexpr int kMaxBytes = 45;
    QStringList words;
    QByteArray chunk;
    const auto flush = [&] {
        if (!chunk.isEmpty())
            words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        // One code point at a time, so no word ends inside a character.
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // Flushing before the append keeps the limit: 44 bytes plus a two-byte Arabic letter would
        // make 46, so the letter opens the next word.
        if (chunk.size() + bytes.size() > kMaxBytes)
            flush();
        chunk += bytes;
        i += n;
    }
    flush();
    // The leading space marks a continued header line; mail readers drop the gap between adjacent
    // encoded words.
    return words.join(QStringLiteral("\r\n "));
}

QString attachmentDisposition(const QString &fileName)
{
    bool ascii = true;
    // A quote or backslash would need escaping in the quoted form, so such names take the percent
    // form too: a"b.txt becomes a%22b.txt.
    for (const QChar c : fileName)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'"' || c == u'\\')
            ascii = false;
    if (ascii)
        return QStringLiteral("Content-Disposition: attachment; filename=\"%1\"").arg(fileName);
    return QStringLiteral("Content-Disposition: attachment; filename*=UTF-8''%1")
        .arg(QString::fromLatin1(fileName.toUtf8().toPercentEncoding()));
}

QString cleanAttachmentName(const QString &name)
{
    QString n = name;
    // C:\docs\a.pdf ends as a.pdf. With no separator lastIndexOf gives -1, and mid(0) keeps the
    // whole name.
    n.replace(u'\\', u'/');
    n = n.mid(n.lastIndexOf(u'/') + 1);
    QString out;
    for (const QChar c : std::as_const(n))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && c != QChar(0x2028) && c != QChar(0x2029))
            out += c;
    out = out.trimmed().left(200);
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        return QString();
    return out;
}

} // namespace MailText
