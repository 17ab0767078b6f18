/*
 * Carries text in two layered wire forms and sums a file's content. The scrambler handles code
 * units up to 255 and the URL coding yields plain ASCII, so text of any script is URL-coded first
 * and scrambled second; reading runs the other way round. Unscrambling accepts any input, while
 * URL decoding throws on a malformed escape and the checksum reports a failed read as 0.
 */
#include "core/scrambler.h"

#include "core/errors.h"

#include <QFile>

#include <zlib.h>

namespace {

// Our own letter table; both programs must use the same one.
constexpr char kTable[17] = "KRWJBXQMDTVZHNPF";

int tablePosition(QChar c)
{
    for (int i = 0; i < 16; ++i) {
        if (c == QLatin1Char(kTable[i]))
            return i;
    }
    return 0;
}

// "%" and "+" are not in this set, so HTTPEncode escapes both; that keeps a literal "+" apart from
// a coded blank when decoding.
bool keepsAsIs(uchar b)
{
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
        return true;
    switch (b) {
    case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.': case '@': case '_':
        return true;
    default:
        return false;
    }
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString EncryptStr(const QString &pSourceStr)
{
    QString out;
    out.reserve(pSourceStr.size() * 2);
    for (const QChar ch : pSourceStr) {
        const char16_t c = ch.unicode() > 255 ? u'?' : ch.unicode();
        // The low half goes first: 0x41 gives table position 1, then 4, and DecryptStr rebuilds 1
        // + 16 * 4 = 65.
        out += QLatin1Char(kTable[c & 0x0F]);
        out += QLatin1Char(kTable[(c >> 4) & 0x0F]);
    }
    return out;
}

QString DecryptStr(const QString &pSourceStr)
{
    QString out;
    out.reserve(pSourceStr.size() / 2);
    for (qsizetype i = 0; i + 1 < pSourceStr.size(); i += 2)
        out += QChar(char16_t(tablePosition(pSourceStr[i]) + 16 * tablePosition(pSourceStr[i + 1])));
    return out;
}

QString HTTPEncode(const QString &AStr)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = AStr.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const uchar b = uchar(ch);
        if (keepsAsIs(b)) {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    return out;
}

QString HTTPDecode(const QString &AStr)
{
    QByteArray bytes;
    bytes.reserve(AStr.size());
    for (qsizetype i = 0; i < AStr.size(); ++i) {
        const QChar c = AStr[i];
        if (c == QLatin1Char('+')) {
            bytes += ' ';
        } else if (c == QLatin1Char('%')) {
            if (i + 1 < AStr.size() && AStr[i + 1] == QLatin1Char('%')) {
                bytes += '%';
                ++i;
                continue;
            }
            // A digit cut off by the end of the text counts as -1, like a character that is no hex
            // digit, so a final "%4" throws instead of reading past the end.
            const int hi = i + 1 < AStr.size() ? hexValue(AStr[i + 1]) : -1;
            const int lo = i + 2 < AStr.size() ? hexValue(AStr[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw AppError(QStringLiteral("Error decoding URL style (%%XX) encoded string at position %1").arg(i + 1));
            bytes += char(hi * 16 + lo);
            i += 2;
        } else {
            bytes += QStringView(&c, 1).toUtf8();
        }
    }
    return QString::fromUtf8(bytes);
}

quint32 GetFileCRC32(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    QByteArray buffer(32768, Qt::Uninitialized);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return 0;
        // An empty file ends here at once with the start value 0.
        if (n == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer.constData()), uInt(n));
    }
    return quint32(crc);
}
