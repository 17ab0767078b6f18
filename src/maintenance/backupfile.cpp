// Reading and appending the sets of a monthly backup file.
#include "maintenance/backupfile.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

// On disk a file is FileMagic, the owner as a length-prefixed byte array, then the sets. A set is
// SetMagic, a 32-bit header length, the JSON header, a 64-bit payload length, the payload and
// EndMagic, so it takes 28 bytes plus header and payload: a 100-byte header with a 4096-byte
// payload fills 4224. scan and writeSet must agree on this order and on big-endian numbers.
const QByteArray FileMagic = QByteArrayLiteral("TARVANE-BACKUP-1");
const QByteArray SetMagic = QByteArrayLiteral("TVSET-01");
const QByteArray EndMagic = QByteArrayLiteral("TVEND-01");
// Limits what scan will read as a header, so a garbage length does not become a huge read.
constexpr qint64 MaxHeader = 1 << 20;

// The flush must come first: fsync reaches what the system already holds, not bytes still waiting
// in QFile's own buffer.
bool syncFile(QFile &f) { return f.flush() && ::fsync(f.handle()) == 0; }

// Copies in 1 MiB pieces to the current position of out, so the caller must have placed it. *size
// counts the bytes really copied, which writeSet compares with the length it announced.
bool copyInto(QFile &out, const QString &from, qint64 *size, QString *error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(from, in.errorString());
        return false;
    }
    QByteArray buf(1 << 20, Qt::Uninitialized);
    *size = 0;
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) {
            *error = in.errorString();
            return false;
        }
        if (n == 0)
            return true;
        if (out.write(buf.constData(), n) != n) {
            *error = QStringLiteral("Cannot write \"%1\": %2").arg(out.fileName(), out.errorString());
            return false;
        }
        *size += n;
    }
}

// Reads the owner and walks the sets; end: the offset after the last complete set.
bool scan(QFile &f, QString *owner, QList<BackupSetInfo> *sets, qint64 *end, QString *error)
{
    // QDataStream keeps no buffer of its own, so stream reads and direct f.read calls can
    // alternate and both advance the same file position.
    QDataStream in(&f);
    in.setByteOrder(QDataStream::BigEndian);
    if (f.read(FileMagic.size()) != FileMagic) {
        *error = QStringLiteral("\"%1\" is not a backup file of this system.").arg(f.fileName());
        return false;
    }
    QByteArray ownerBytes;
    in >> ownerBytes;
    if (in.status() != QDataStream::Ok) {
        *error = QStringLiteral("\"%1\" is damaged.").arg(f.fileName());
        return false;
    }
    // Filled in before the walk, so the owner is known even when no complete set follows.
    if (owner)
        *owner = QString::fromUtf8(ownerBytes);
    *end = f.pos();
    int position = 0;
    // A break here is no error: the walk ends at the first set that is incomplete or unreadable,
    // *end stays behind the last good one, and the result is still true. appendSet relies on this
    // to cut off an unfinished tail.
    while (!f.atEnd()) {
        if (f.read(SetMagic.size()) != SetMagic)
            break;
        quint32 headerSize = 0;
        in >> headerSize;
        if (in.status() != QDataStream::Ok || headerSize > MaxHeader)
            break;
        // Bytes that are not valid JSON give an empty object, and the fields below then take their
        // defaults.
        const QJsonObject h = QJsonDocument::fromJson(f.read(headerSize)).object();
        qint64 payload = 0;
        in >> payload;
        // The payload and its end marker must both fit in the file. With a size of 1000 and the
        // payload starting at 500, a length of 492 fits exactly (500 + 492 + 8), while 493 ends
        // the walk.
        if (in.status() != QDataStream::Ok || payload < 0 || f.pos() + payload + EndMagic.size() > f.size())
            break;
        BackupSetInfo s;
        s.payloadOffset = f.pos();
        s.payloadSize = payload;
        if (!f.seek(f.pos() + payload) || f.read(EndMagic.size()) != EndMagic)
            break;
        // Counted after the end marker has matched, so positions run 1, 2, 3 without gaps.
        s.position = ++position;
        // A header without a kind is read as 1, a full set.
        s.kind = h.value(QStringLiteral("kind")).toInt(1);
        s.engine = h.value(QStringLiteral("engine")).toString();
        s.finished = QDateTime::fromString(h.value(QStringLiteral("finished")).toString(), Qt::ISODate);
        s.sha256 = h.value(QStringLiteral("sha256")).toString();
        s.pages = h.value(QStringLiteral("pages")).toInteger();
        s.newPages = h.value(QStringLiteral("newPages")).toInteger();
        s.needsEarlierSets = h.value(QStringLiteral("differential")).toBool();
        if (sets)
            sets->append(s);
        *end = f.pos();
    }
    return true;
}

// Writes one set at the current position of f and syncs it. The sha256, pages, newPages and
// differential keys that scan reads are not taken from the fields of info: the caller has to
// supply them in info.extra.
bool writeSet(QFile &f, const BackupSetInfo &info, const QString &payloadPath, QString *error)
{
    // Starting from extra lets the three fixed keys below replace entries of the same name.
    QJsonObject h = info.extra;
    h.insert(QStringLiteral("kind"), info.kind);
    h.insert(QStringLiteral("engine"), info.engine);
    h.insert(QStringLiteral("finished"), info.finished.toString(Qt::ISODate));
    const QByteArray header = QJsonDocument(h).toJson(QJsonDocument::Compact);
    // The length stands ahead of the payload in the file, so it is measured before copying and
    // checked against the copied count afterwards.
    const qint64 payload = QFileInfo(payloadPath).size();
    QDataStream out(&f);
    out.setByteOrder(QDataStream::BigEndian);
    f.write(SetMagic);
    out << quint32(header.size());
    f.write(header);
    out << qint64(payload);
    qint64 written = 0;
    if (!copyInto(f, payloadPath, &written, error))
        return false;
    if (written != payload) {
        *error = QStringLiteral("The snapshot changed while it was copied.");
        return false;
    }
    // The end marker goes last, after the payload length has been confirmed, because it is what
    // makes scan accept the set.
    if (f.write(EndMagic) != EndMagic.size() || out.status() != QDataStream::Ok || !syncFile(f)) {
        *error = QStringLiteral("Cannot write \"%1\": %2").arg(f.fileName(), f.errorString());
        return false;
    }
    return true;
}

} // namespace

// Succeeds for a file with a damaged tail too, since scan fails only on a wrong file magic or an
// unreadable owner.
bool BackupFile::readOwner(const QString &path, QString *owner, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    qint64 end = 0;
    return scan(f, owner, nullptr, &end, error);
}

// An unfinished set at the end is left out without an error. When the file cannot be opened, the
// list keeps its former content.
bool BackupFile::listSets(const QString &path, QList<BackupSetInfo> *sets, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    qint64 end = 0;
    sets->clear();
    return scan(f, nullptr, sets, &end, error);
}

// The set is placed by the file's own content: position, payloadOffset and payloadSize of info are
// not used.
bool BackupFile::appendSet(const QString &path, const QString &owner, const BackupSetInfo &info,
                           const QString &payloadPath, QString *error)
{
    if (!QFileInfo::exists(path)) {
        const QString temp = path + QStringLiteral(".part");
        QFile f(temp);
        // Truncate discards what an earlier attempt may have left under the same temporary name.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("Cannot create \"%1\": %2").arg(temp, f.errorString());
            return false;
        }
        QDataStream out(&f);
        out.setByteOrder(QDataStream::BigEndian);
        f.write(FileMagic);
        out << owner.toUtf8();
        const bool ok = writeSet(f, info, payloadPath, error);
        f.close();
        // QFile::rename does not overwrite, so if path has come into being meanwhile the rename
        // fails and that file stays untouched.
        if (!ok || !QFile::rename(temp, path)) {
            if (ok)
                *error = QStringLiteral("Cannot rename \"%1\" to \"%2\".").arg(temp, path);
            QFile::remove(temp);
            return false;
        }
        return true;
    }
    QFile f(path);
    // ReadWrite without Truncate keeps the existing sets; scan reads through the same handle that
    // the new set is then written with.
    if (!f.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("Cannot open \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    QString found;
    qint64 end = 0;
    if (!scan(f, &found, nullptr, &end, error))
        return false;
    // The comparison is exact, including letter case, and comes before the resize so that another
    // archive's file is not altered.
    if (found != owner) {
        *error = QStringLiteral("\"%1\" belongs to another database (%2).").arg(path, found);
        return false;
    }
    // Whatever follows the last complete set is the rest of an interrupted append.
    if (!f.resize(end) || !f.seek(end)) {
        *error = f.errorString();
        return false;
    }
    // If the last complete set ended at byte 5000, a failed append cuts the file back to 5000. The
    // error text stays the one from writeSet.
    if (!writeSet(f, info, payloadPath, error)) {
        f.resize(end);
        syncFile(f);
        return false;
    }
    return true;
}

// The set must come from listSets on this same file, as its offset and size are used unchecked
// against the markers. The payload is copied as stored: pages of a paged set are not put together
// here, nor is sha256 compared. An empty payload gives an empty target.
bool BackupFile::extractSet(const QString &path, const BackupSetInfo &set, const QString &targetPath, QString *error)
{
    QFile in(path);
    QFile out(targetPath);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(set.payloadOffset)) {
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, in.errorString());
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("Cannot write \"%1\": %2").arg(targetPath, out.errorString());
        return false;
    }
    QByteArray buf(1 << 20, Qt::Uninitialized);
    qint64 left = set.payloadSize;
    while (left > 0) {
        // Capping the read at what is left keeps the end marker out of the target. A payload of
        // 2500000 bytes is read in pieces of at most 1048576, 1048576 and 402848. Unlike in
        // copyInto, reading 0 bytes is a failure, because payload is still owed.
        const qint64 n = in.read(buf.data(), std::min<qint64>(left, buf.size()));
        if (n <= 0 || out.write(buf.constData(), n) != n) {
            *error = QStringLiteral("Cannot copy the backup set: %1").arg(n <= 0 ? in.errorString() : out.errorString());
            return false;
        }
        left -= n;
    }
    return syncFile(out);
}
