// Decoding stored files to check them (see storedcontent.h).
#include "server/store/storedcontent.h"

#include "core/compressor.h"
#include "core/errors.h"
#include "core/language.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QMutex>

#include <algorithm>

#include <sys/stat.h>
#include <zlib.h>

namespace {

// The decoder's output: counted and summed, then dropped.
class ContentSum : public QIODevice
{
public:
    // QIODevice::write refuses a device that is not open, so the sink opens itself and can be
    // handed to the decoder as it is.
    ContentSum() { open(QIODevice::WriteOnly); }

    StoredContent content() const { return {quint32(m_crc), m_size, {}}; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Answers the full length whatever it was given, since a shorter count would tell the decoder
    // that its write had failed.
    qint64 writeData(const char *data, qint64 len) override
    {
        qint64 done = 0;
        while (done < len) { // zlib takes 32-bit lengths
            // Chaining the sum over pieces gives the same CRC as one pass: a 3 GiB write is summed
            // in three steps of 1 GiB each.
            const uInt n = uInt(std::min<qint64>(len - done, 1 << 30));
            m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(data + done), n);
            done += n;
        }
        m_size += len;
        return len;
    }

private:
    uLong m_crc = crc32(0L, Z_NULL, 0);
    qint64 m_size = 0;
};

// What a hand-out found, by (device, inode).
struct Verified
{
    // The stored, compressed length on disk; size below is the length of the plain content.
    qint64 fileSize = 0;
    qint64 mtimeNs = 0;
    quint32 crc = 0;
    qint64 size = 0;
};
// Guards g_verified. Both users stat the file before taking it, so no file system call runs under
// the lock.
QMutex g_verifiedLock;
QHash<QPair<quint64, quint64>, Verified> g_verified;
// A full table is emptied as a whole; that loses no facts, the files are just not known as
// verified until they are remembered again.
constexpr qsizetype kMaxVerified = 65536;

// Fills the key and the file's own size and time only; crc and size stay for the caller. On
// failure neither output is touched.
bool statOf(int fd, QPair<quint64, quint64> *key, Verified *v)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    *key = {quint64(st.st_dev), quint64(st.st_ino)};
    v->fileSize = st.st_size;
    v->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

} // namespace

namespace {

// inode:size:seconds.nanoseconds of the file's last change.
QString stampOf(const struct stat &st)
{
    // Inode 77 with 4096 bytes, modified 5 ns after second 1700000000, gives
    // "77:4096:1700000000.000000005"; the padding to nine digits keeps the fraction unambiguous.
    // The modification time is used because a rename or a new link moves the inode change time.
    return QStringLiteral("%1:%2:%3.%4")
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

} // namespace

QString soundStampOf(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return QString();
    return stampOf(st);
}

// Looks at whatever the name leads to at this moment, while the overload above stays with the open
// file even if its name changes.
QString soundStampOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return stampOf(st);
}

bool verifiedBefore(int fd, quint32 crc, qint64 size)
{
    QPair<quint64, quint64> key;
    Verified now;
    if (!statOf(fd, &key, &now))
        return false;
    QMutexLocker lock(&g_verifiedLock);
    const auto it = g_verified.constFind(key);
    // The caller's CRC and size must match as well as the file's identity, so a file verified
    // against one pair is not accepted for another.
    return it != g_verified.cend() && it->fileSize == now.fileSize && it->mtimeNs == now.mtimeNs && it->crc == crc
           && it->size == size;
}

// The file is statted here, not when it was decoded, so pass the descriptor the content was read
// through, with the CRC and size that decoding gave. When the stat fails nothing is remembered.
void rememberVerified(int fd, quint32 crc, qint64 size)
{
    QPair<quint64, quint64> key;
    Verified v;
    if (!statOf(fd, &key, &v))
        return;
    v.crc = crc;
    v.size = size;
    QMutexLocker lock(&g_verifiedLock);
    if (g_verified.size() >= kMaxVerified)
        g_verified.clear();
    g_verified.insert(key, v);
}

// Decoding goes into a ContentSum, so a good stream leaves just its CRC and length, with stamp
// still empty. The device is not rewound, before or after. Only AppError becomes nullopt; other
// exceptions pass through.
std::optional<StoredContent> decodeStoredContent(QIODevice &device, QString *why)
{
    ContentSum sum;
    try {
        TDGCompressor decoder;
        decoder.DecompressStream(device, sum);
    } catch (const AppError &e) {
        if (why)
            *why = e.message();
        return std::nullopt;
    }
    return sum.content();
}

bool declaredSizeMatches(qint32 declared, qint64 size)
{
    // 3 GiB (3221225472) arrives as -1073741824, and both are 0xC0000000 once unsigned. 5 GiB
    // matches a declared 1073741824 in the same way, so agreement does not prove the full size.
    return quint32(declared) == quint32(quint64(size) & 0xffffffffu);
}

QString damagedStoredFileText()
{
    return BiMsg(QStringLiteral("الملف المخزن لهذا المستند تالف؛ استعده من نسخة احتياطية"),
                 QStringLiteral("The stored file of this document is damaged; restore it from a backup"));
}

QString uploadNotBlockStreamText()
{
    return BiMsg(QStringLiteral("وصل الملف ناقصا أو تالفا؛ أعد المحاولة"),
                 QStringLiteral("The file arrived incomplete or damaged; please try again"));
}

QString uploadCrcMismatchText()
{
    return BiMsg(QStringLiteral("محتوى الملف الواصل لا يطابق رمز التحقق (CRC) المرسل معه؛ أعد المحاولة"),
                 QStringLiteral("The content received does not match the CRC sent with it; please try again"));
}

QString uploadSizeMismatchText()
{
    return BiMsg(QStringLiteral("حجم الملف الواصل لا يطابق الحجم المرسل معه؛ أعد المحاولة"),
                 QStringLiteral("The size of the content received does not match the size sent with it; please try again"));
}
