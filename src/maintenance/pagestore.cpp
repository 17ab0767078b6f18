// Building and rebuilding the page-content sets of a SQLite backup file.
#include "maintenance/pagestore.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QHash>

namespace {

// Stores SQLite snapshots in a backup file by page content and rebuilds them. Building hashes the
// snapshot page by page, looks the hashes up among those of earlier paged sets and writes out the
// pages not found there, then a map giving set and index for each page. Rebuilding reads the map
// and copies the pages back in order from the sets it names. Both directions share one big-endian
// layout: magic, page size, own page count, hashes, own pages, snapshot page count, packed size,
// compressed map. A change to it on one side must be made on the other.
const QByteArray PageMagic = QByteArrayLiteral("TVPAGE01");
constexpr quint32 MaxPageSize = 65536;

// One entry of the page map, written as two 32-bit numbers, so a map takes 8 bytes per page of the
// snapshot.
struct Slot
{
    quint32 set = 0;  // position of the set that holds the page's bytes
    quint32 index = 0; // its place among that set's own pages
};

// The start of a paged set's own pages, and how many it holds.
struct SetPages
{
    quint32 pageSize = 0;
    quint32 count = 0;
    qint64 dataOffset = 0;
};

// Reads the head of a set's payload and works out where its pages start. False means the payload
// is not a usable paged set. Pass null for hashes when only the offsets matter; the file position
// is then left before the hashes, so callers seek for themselves.
bool readSetPages(QFile &f, const BackupSetInfo &s, SetPages *out, QList<QByteArray> *hashes)
{
    if (!f.seek(s.payloadOffset) || f.read(PageMagic.size()) != PageMagic)
        return false;
    QDataStream in(&f);
    in.setByteOrder(QDataStream::BigEndian);
    in >> out->pageSize >> out->count;
    if (in.status() != QDataStream::Ok || out->pageSize < 512 || out->pageSize > MaxPageSize)
        return false;
    const qint64 hashBytes = qint64(out->count) * 32;
    // Magic (8 bytes), page size and count (8 together), then 32 bytes of hash per page: with 3
    // pages the data starts 112 bytes into the payload.
    out->dataOffset = s.payloadOffset + PageMagic.size() + 8 + hashBytes;
    // Checked before the hashes are read, so a damaged count cannot ask for more bytes than the
    // payload has. The sums are 64-bit because count times page size can exceed 32 bits.
    if (out->dataOffset + qint64(out->count) * out->pageSize > s.payloadOffset + s.payloadSize)
        return false;
    if (hashes) {
        const QByteArray all = f.read(hashBytes);
        if (all.size() != hashBytes)
            return false;
        for (quint32 i = 0; i < out->count; ++i)
            hashes->append(all.mid(qint64(i) * 32, 32));
    }
    return true;
}

// Reads the big-endian page size at offset 16 of the SQLite header; 0 when the file is too short,
// which the caller's lower limit rejects.
quint32 sqlitePageSize(QFile &f)
{
    if (!f.seek(16))
        return 0;
    const QByteArray b = f.read(2);
    if (b.size() != 2)
        return 0;
    const quint32 v = (quint32(quint8(b[0])) << 8) | quint8(b[1]);
    // 65536 does not fit in the two bytes, so SQLite stores it as 1. The bytes 10 00 (hex) give
    // 4096.
    return v == 1 ? MaxPageSize : v;
}

} // namespace

bool PageStore::buildSet(const QString &backupFile, const QList<BackupSetInfo> &sets, int position,
                         const QString &snapshot, const QString &payloadPath, QJsonObject *meta, QString *error)
{
    QFile snap(snapshot);
    if (!snap.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(snapshot, snap.errorString());
        return false;
    }
    const quint32 pageSize = sqlitePageSize(snap);
    // A power of two has no bit in common with the number below it: 4096 & 4095 is 0, but 6144 &
    // 6143 is 4096. The file must also be a whole number of pages long.
    if (pageSize < 512 || pageSize > MaxPageSize || (pageSize & (pageSize - 1)) || snap.size() % pageSize) {
        *error = QStringLiteral("\"%1\" is not a SQLite database.").arg(snapshot);
        return false;
    }
    // The pages the file holds already, by content.
    QHash<QByteArray, Slot> known;
    if (!sets.isEmpty()) {
        QFile f(backupFile);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(backupFile, f.errorString());
            return false;
        }
        for (const BackupSetInfo &s : sets) {
            if (s.kind != BackupSetInfo::Paged)
                continue;
            SetPages pages;
            QList<QByteArray> hashes;
            // Sets of another page size are passed over, as restoreSet refuses a map entry whose
            // page size differs from the set's own. Their content is stored again in this set.
            if (!readSetPages(f, s, &pages, &hashes) || pages.pageSize != pageSize)
                continue;
            // Hashes stand in the same order as the pages, so the hash's place is also the page's
            // index.
            for (quint32 i = 0; i < pages.count; ++i)
                known.insert(hashes.at(i), Slot{quint32(s.position), i});
        }
    }
    const quint64 pageCount = quint64(snap.size() / pageSize);
    QCryptographicHash whole(QCryptographicHash::Sha256);
    QList<Slot> map;
    map.reserve(qsizetype(pageCount));
    QList<quint64> fresh; // pages of the snapshot this set stores itself
    QByteArray freshHashes;
    bool earlier = false;
    // Reading the page size moved the file position, so the pass over the pages has to rewind
    // first.
    if (!snap.seek(0))
        return false;
    for (quint64 p = 0; p < pageCount; ++p) {
        const QByteArray page = snap.read(pageSize);
        if (page.size() != qsizetype(pageSize)) {
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(snapshot, snap.errorString());
            return false;
        }
        // Fed with known and new pages alike, in file order, so the result is the SHA-256 of the
        // complete snapshot.
        whole.addData(page);
        const QByteArray h = QCryptographicHash::hash(page, QCryptographicHash::Sha256);
        auto it = known.constFind(h);
        if (it == known.cend()) {
            // The index is taken before the append, so it is the place the page will get. Adding
            // the hash at once also catches repeats within the snapshot: pages A, B, A in a first
            // set at position 1 map to (1,0), (1,1), (1,0), and two pages are stored.
            it = known.insert(h, Slot{quint32(position), quint32(fresh.size())});
            fresh.append(p);
            freshHashes += h;
        }
        earlier = earlier || it->set != quint32(position);
        map.append(*it);
    }

    QFile out(payloadPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("Cannot write \"%1\": %2").arg(payloadPath, out.errorString());
        return false;
    }
    // The stream and the direct writes share one file position, so the calls below must stay in
    // layout order.
    QDataStream s(&out);
    s.setByteOrder(QDataStream::BigEndian);
    out.write(PageMagic);
    s << pageSize << quint32(fresh.size());
    out.write(freshHashes);
    // New pages are read a second time instead of being kept in memory. The snapshot must not
    // change between the passes, or the bytes would no longer fit their hashes.
    for (const quint64 p : std::as_const(fresh)) {
        if (!snap.seek(qint64(p) * pageSize) || out.write(snap.read(pageSize)) != qint64(pageSize)) {
            *error = QStringLiteral("Cannot write \"%1\": %2").arg(payloadPath, out.errorString());
            return false;
        }
    }
    QByteArray mapBytes;
    {
        QDataStream m(&mapBytes, QIODevice::WriteOnly);
        m.setByteOrder(QDataStream::BigEndian);
        for (const Slot &slot : std::as_const(map))
            m << slot.set << slot.index;
    }
    const QByteArray packed = qCompress(mapBytes);
    s << quint64(pageCount) << quint32(packed.size());
    out.write(packed);
    if (s.status() != QDataStream::Ok || !out.flush()) {
        *error = QStringLiteral("Cannot write \"%1\": %2").arg(payloadPath, out.errorString());
        return false;
    }
    // Filled in only once the payload is written, so a failed build leaves meta as it was.
    meta->insert(QStringLiteral("sha256"), QString::fromLatin1(whole.result().toHex()));
    meta->insert(QStringLiteral("pageSize"), qint64(pageSize));
    meta->insert(QStringLiteral("pages"), qint64(pageCount));
    meta->insert(QStringLiteral("newPages"), qint64(fresh.size()));
    meta->insert(QStringLiteral("differential"), earlier);
    return true;
}

bool PageStore::restoreSet(const QString &backupFile, const QList<BackupSetInfo> &sets, const BackupSetInfo &set,
                           const QString &targetPath, QString *error)
{
    const auto damaged = [&](const QString &why) {
        *error = QStringLiteral("Backup set %1 of \"%2\" is damaged: %3").arg(set.position).arg(backupFile, why);
        return false;
    };
    QFile f(backupFile);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(backupFile, f.errorString());
        return false;
    }
    // Page offsets of the sets up to and including the wanted one; a map entry naming a later set
    // is refused. Since a set borrows pages from those before it, those must stay in the file for
    // it to be rebuilt.
    QHash<quint32, SetPages> holders;
    for (const BackupSetInfo &s : sets) {
        SetPages pages;
        if (s.kind == BackupSetInfo::Paged && s.position <= set.position && readSetPages(f, s, &pages, nullptr))
            holders.insert(quint32(s.position), pages);
    }
    if (!holders.contains(quint32(set.position)))
        return damaged(QStringLiteral("no page table"));
    const SetPages own = holders.value(quint32(set.position));
    // The map follows the set's own pages directly: with 2 pages of 4096 bytes it starts 8192
    // bytes after dataOffset.
    if (!f.seek(own.dataOffset + qint64(own.count) * own.pageSize))
        return damaged(f.errorString());
    QDataStream in(&f);
    in.setByteOrder(QDataStream::BigEndian);
    quint64 pageCount = 0;
    quint32 packedSize = 0;
    in >> pageCount >> packedSize;
    if (in.status() != QDataStream::Ok || packedSize > set.payloadSize)
        return damaged(QStringLiteral("no page map"));
    const QByteArray mapBytes = qUncompress(f.read(packedSize));
    // qUncompress returns an empty array for corrupt data, which this length check catches too
    // when the set has pages.
    if (quint64(mapBytes.size()) != pageCount * 8)
        return damaged(QStringLiteral("the page map is incomplete"));

    QFile out(targetPath);
    // Truncates whatever is at targetPath. From here on a false result can leave a partial file
    // there, so use it only after true.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("Cannot write \"%1\": %2").arg(targetPath, out.errorString());
        return false;
    }
    QCryptographicHash whole(QCryptographicHash::Sha256);
    QDataStream m(mapBytes);
    m.setByteOrder(QDataStream::BigEndian);
    for (quint64 p = 0; p < pageCount; ++p) {
        quint32 setPos = 0, index = 0;
        m >> setPos >> index;
        const auto h = holders.constFind(setPos);
        if (h == holders.cend() || index >= h->count || h->pageSize != own.pageSize)
            return damaged(QStringLiteral("page %1 points to a page the file does not hold").arg(p + 1));
        // Neighbouring pages may come from different sets, hence an absolute seek per page.
        if (!f.seek(h->dataOffset + qint64(index) * h->pageSize))
            return damaged(f.errorString());
        const QByteArray page = f.read(h->pageSize);
        if (page.size() != qsizetype(h->pageSize))
            return damaged(QStringLiteral("page %1 is cut short").arg(p + 1));
        whole.addData(page);
        if (out.write(page) != page.size()) {
            *error = QStringLiteral("Cannot write \"%1\": %2").arg(targetPath, out.errorString());
            return false;
        }
    }
    if (!out.flush())
        return false;
    // Compared as lower-case hex text, the form buildSet records. It catches pages of the right
    // size with wrong bytes, but only after the whole target is written.
    if (QString::fromLatin1(whole.result().toHex()) != set.sha256)
        return damaged(QStringLiteral("the rebuilt database does not match the checksum taken at backup time"));
    return true;
}
