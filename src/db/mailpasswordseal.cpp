// The mail password sealed with the home's key (see mailpasswordseal.h).
#include "db/mailpasswordseal.h"

#include "core/logfile.h"
#include "core/paths.h"

#include <sodium.h>

#include <QByteArray>
#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MailPasswordSeal {

namespace {

// A marker is this prefix followed by the 16 hexadecimal digits of keyId: isSealed tests the
// prefix, open compares the digits. Changing the prefix or kContext leaves passwords already
// stored unrecognised or impossible to open.
constexpr char kMarkerPrefix[] = "sealed:";
// Bound into every seal, so a sealed text of another kind never opens as the mail password.
constexpr char kContext[] = "Tarvane mail password";
// 32 bytes, held in the key file as 64 hexadecimal digits.
constexpr qsizetype kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

// One key file made at a time in this process; another process racing on the same home loses
// the link() below and reads the winner's key.
QMutex g_keyMutex;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool sodiumReady()
{
    // sodium_init returns 1 when the library was already started and -1 on failure, hence the test
    // for 0 or more. The static runs it once, even with several threads, and a failure stays the
    // answer until the process ends.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Wipes the key's bytes when it goes out of scope.
struct Key
{
    QByteArray bytes;
    ~Key()
    {
        // data() detaches a QByteArray that is shared, and the wipe would then reach only the new
        // copy; keep bytes unshared.
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
    const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(bytes.constData()); }
};

// The key's id in the marker: tells "another server's key" from damage, and says nothing of the key.
QString keyId(const Key &key)
{
    unsigned char id[8];
    static const char label[] = "mail key id";
    // The mail key is the hash's key and the fixed label its message, so servers holding copies of
    // one key file get the same id.
    crypto_generichash(id, sizeof id, reinterpret_cast<const unsigned char *>(label), sizeof label - 1, key.data(),
                       size_t(key.bytes.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(id), sizeof id).toHex());
}

// Missing means that no file has the name, and it is the only answer on which seal makes a key. A
// file that is there but cannot be used is Bad, so it is reported and not replaced.
enum class KeyRead { Ok, Missing, Bad };

// Reads the key file without following a link; a file left open to others is narrowed first.
KeyRead readKey(const QString &path, Key *key, QString *problem)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT)
            return KeyRead::Missing;
        *problem = QStringLiteral("The mail key file \"%1\" cannot be read: %2").arg(path, systemError(error));
        return KeyRead::Bad;
    }
    struct stat st = {};
    // Much larger than the 64 digits and the line end, so a file with too much text shows a wrong
    // length instead of being cut to a fitting one.
    char buffer[256];
    ssize_t got = -1;
    // For a directory or a device got stays -1, the text stays empty and the file is reported as
    // holding no key.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // 077 covers the rights of group and others: mode 0644 leaves 044 and is narrowed. Working
        // on the open descriptor changes the very file that is read, even if the name is moved
        // meanwhile.
        if ((st.st_mode & 077) != 0) {
            if (::fchmod(fd, 0600) == 0)
                LogAdd(QStringLiteral("The mail key file \"%1\" was open to others; its mode was narrowed to 0600.").arg(path));
        }
        got = ::read(fd, buffer, sizeof buffer);
    }
    ::close(fd);
    const QByteArray text = got > 0 ? QByteArray(buffer, int(got)).trimmed() : QByteArray();
    sodium_memzero(buffer, sizeof buffer);
    key->bytes = QByteArray::fromHex(text);
    // fromHex skips characters that are not hexadecimal, so the size of its result alone would
    // accept digits with other text between them; the text itself is checked too.
    const bool hexOnly = text.size() == 2 * kKeyBytes
        && std::all_of(text.cbegin(), text.cend(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    if (!hexOnly || key->bytes.size() != kKeyBytes) {
        *problem = QStringLiteral("The mail key file \"%1\" does not hold a key (64 hexadecimal digits).").arg(path);
        return KeyRead::Bad;
    }
    return KeyRead::Ok;
}

// Writes a new key beside the ini: a temporary file (0600) flushed, then linked to its name, so
// no reader ever sees half a key and an existing key is never replaced.
bool makeKey(const QString &path, QString *problem)
{
    unsigned char raw[kKeyBytes];
    randombytes_buf(raw, sizeof raw);
    QByteArray text = QByteArray(reinterpret_cast<const char *>(raw), sizeof raw).toHex() + '\n';
    sodium_memzero(raw, sizeof raw);
    const QByteArray name = QFile::encodeName(path);
    // The process id keeps two servers on one machine from sharing a temporary file. The unlink
    // clears what an earlier process with the same id may have left, which O_EXCL would otherwise
    // refuse.
    const QByteArray temporary = name + ".new." + QByteArray::number(qint64(::getpid()));
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    int error = errno;
    if (ok) {
        // A short write counts as a failure. The flush comes before the link, so the final name is
        // not given to data still waiting to be written.
        ok = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
        error = errno;
        // close stands first in the test so that it runs even after a failed write.
        ok = ::close(fd) == 0 && ok;
        // EEXIST counts as success: another process made its key first, and seal reads the file
        // again instead of using the bytes made here.
        if (ok && ::link(temporary.constData(), name.constData()) != 0 && errno != EEXIST) {
            error = errno;
            ok = false;
        }
        ::unlink(temporary.constData());
    }
    sodium_memzero(text.data(), size_t(text.size()));
    if (!ok) {
        *problem = QStringLiteral("The mail key file \"%1\" cannot be written: %2").arg(path, systemError(error));
        return false;
    }
    return true;
}

} // namespace

QString keyFile()
{
    return ProgPath() + QStringLiteral("mail.key");
}

bool isSealed(const QString &marker)
{
    return marker.startsWith(QLatin1String(kMarkerPrefix));
}

bool seal(const QString &password, Sealed *out, QString *error)
{
    if (!sodiumReady()) {
        *error = QStringLiteral("The mail password cannot be sealed: no source of random numbers.");
        return false;
    }
    Key key;
    QString problem;
    {
        const QString path = keyFile();
        // Held over the read, the making and the second read, so of two threads that find no file
        // only one makes a key and the other reads it.
        QMutexLocker lock(&g_keyMutex);
        KeyRead read = readKey(path, &key, &problem);
        if (read == KeyRead::Missing) {
            if (!makeKey(path, &problem)) {
                LogAdd(QStringLiteral("ERROR: ") + problem);
                *error = QStringLiteral("The mail password was not stored: the server cannot make its mail key file.");
                return false;
            }
            LogAdd(QStringLiteral("Mail: a new mail key file \"%1\" was made; every server of this archive needs a copy of it.")
                       .arg(path));
            read = readKey(path, &key, &problem);
        }
        if (read != KeyRead::Ok) {
            // The file's path and the system's message go to the log; the caller's text names
            // neither.
            LogAdd(QStringLiteral("ERROR: ") + problem);
            *error = QStringLiteral("The mail password was not stored: the server's mail key file cannot be read.");
            return false;
        }
    }
    const QByteArray plain = password.toUtf8();
    // Laid out as nonce, encrypted text, tag: a password of 10 bytes takes 24 + 10 + 16 = 50 bytes
    // before base64. open takes it apart by the same sizes.
    QByteArray box(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A fresh nonce for each seal, as one must not be used twice with the same key. Sealing the
    // same password again therefore gives different params.
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long sealedSize = 0;
    // The context is not stored or encrypted, only covered by the tag, so open must pass exactly
    // the same bytes.
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &sealedSize,
                                               reinterpret_cast<const unsigned char *>(plain.constData()),
                                               size_t(plain.size()), reinterpret_cast<const unsigned char *>(kContext),
                                               sizeof kContext - 1, nullptr, nonce, key.data());
    out->marker = QLatin1String(kMarkerPrefix) + keyId(key);
    out->params = QString::fromLatin1(box.toBase64());
    return true;
}

// Sets *password only when it returns Opened::Open, and *problem in the other cases. Unlike seal
// it never makes a key, as a new one could not open what is stored.
Opened open(const Sealed &stored, QString *password, QString *problem)
{
    const QString path = keyFile();
    if (!sodiumReady()) {
        *problem = QStringLiteral("The mail password cannot be opened: libsodium did not start.");
        return Opened::Damaged;
    }
    Key key;
    KeyRead read;
    {
        QMutexLocker lock(&g_keyMutex);
        read = readKey(path, &key, problem);
    }
    if (read == KeyRead::Missing) {
        *problem = QStringLiteral("The mail password is sealed, and this server has no mail key file \"%1\" (a restore onto "
                                  "a new home, or a server not given the key).")
                       .arg(path);
        return Opened::NoKey;
    }
    if (read != KeyRead::Ok)
        return Opened::Damaged;
    // sizeof counts the terminating zero, so the id starts at 7, after "sealed:". Comparing ids
    // before decrypting lets a foreign key be told from damage, which would both fail the tag in
    // the same way.
    if (stored.marker.mid(int(sizeof kMarkerPrefix) - 1) != keyId(key)) {
        *problem = QStringLiteral("The mail password was sealed with another mail key than this server's \"%1\".").arg(path);
        return Opened::OtherKey;
    }
    const QByteArray box = QByteArray::fromBase64(stored.params.toLatin1());
    const qsizetype overhead = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // The overhead is 24 + 16 = 40 bytes, so a box of 50 holds a password of 10 and one of exactly
    // 40 an empty one. A shorter box gives 0 here instead of a negative size, and the test below
    // stops before decrypting it.
    QByteArray plain(qMax<qsizetype>(box.size() - overhead, 0), '\0');
    unsigned long long plainSize = 0;
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    if (box.size() < overhead
        || crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plain.data()), &plainSize, nullptr,
                                                      nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
                                                      size_t(box.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES),
                                                      reinterpret_cast<const unsigned char *>(kContext), sizeof kContext - 1,
                                                      nonce, key.data())
               != 0) {
        *problem = QStringLiteral("The sealed mail password does not open with this server's mail key \"%1\"; it is damaged.")
                       .arg(path);
        return Opened::Damaged;
    }
    *password = QString::fromUtf8(plain.constData(), qsizetype(plainSize));
    // The decoded bytes are wiped once converted; the copy in *password lives on with the caller.
    sodium_memzero(plain.data(), size_t(plain.size()));
    return Opened::Open;
}

} // namespace MailPasswordSeal
