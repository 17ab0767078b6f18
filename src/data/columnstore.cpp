// Columnar storage of record versions.
#include "data/columnstore.h"

#include "data/dataseterror.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

#include <algorithm>

namespace {
// reset asks only whether the result is zero, which sends a type to the pool. The width an integer
// column really uses is chosen by setInt from its values.
int widthOf(FieldType t)
{
    switch (t) {
    case FieldType::Boolean: return 1;
    case FieldType::SmallInt: case FieldType::Word: return 2;
    case FieldType::Integer: case FieldType::AutoInc: case FieldType::Date: case FieldType::Time: return 4;
    case FieldType::LargeInt: case FieldType::Currency: case FieldType::BCD: case FieldType::DateTime:
    case FieldType::Float: return 8;
    default: return 0;
    }
}
constexpr qint64 msPerDay = 86400000;
} // namespace

// Drops all slots and picks a layout for each column. Floats are raw 8-byte doubles; text and
// blobs lie in a byte pool with one offset per slot; the other known types are integers kept as
// differences from a base value. In each layout a bit per slot marks nulls.
void ColumnStore::reset(const FieldDefs &defs)
{
    m_cols.clear();
    m_cols.resize(size_t(defs.size()));
    for (qsizetype i = 0; i < defs.size(); ++i) {
        Column &c = m_cols[size_t(i)];
        c.type = defs[i].type;
        if (c.type == FieldType::Float) {
            c.kind = Kind::Float;
            c.width = 8;
        } else if (isTextType(c.type) || c.type == FieldType::Blob) {
            c.kind = Kind::Pooled;
        } else {
            c.kind = widthOf(c.type) ? Kind::Int : Kind::Pooled;
        }
    }
    m_slots = 0;
}

namespace {
// Capacity for at least `want` items: exact on the first reservation, by half more after.
template<typename V>
void grow(V &v, size_t want)
{
    if (v.capacity() >= want)
        return;
    // Growing by half keeps repeated small reservations from copying the data each time: capacity
    // 100 with 101 wanted becomes 150.
    v.reserve(v.capacity() ? std::max(want, v.capacity() + v.capacity() / 2) : want);
}
} // namespace

void ColumnStore::reserve(int slots)
{
    for (Column &c : m_cols) {
        // Uses the column's present width, so a later widen allocates again. The pools get no
        // reservation, as the size of their entries is not known here.
        grow(c.fixed, size_t(slots) * size_t(c.width));
        if (c.kind == Kind::Pooled)
            grow(c.off, size_t(slots));
        // One bit per slot, rounded up to whole words: 65 slots need (65 + 63) / 64 = 2.
        grow(c.nulls, size_t(slots + 63) / 64);
    }
}

int ColumnStore::appendSlot()
{
    const int slot = m_slots++;
    for (Column &c : m_cols) {
        if (c.width)
            c.fixed.resize(c.fixed.size() + size_t(c.width));
        if (c.kind == Kind::Pooled)
            c.off.push_back(0);
        // Slots 0, 64, 128 and so on are the first of a new 64-bit word.
        if ((slot & 63) == 0)
            c.nulls.push_back(0);
        // A new slot must start as null: its offset 0 is a filler and points to no entry of its
        // own.
        c.nulls[size_t(slot) >> 6] |= quint64(1) << (slot & 63);
    }
    return slot;
}

namespace {
// Pool entries: the length as 7-bit groups (low first, high bit: more follow), then the bytes.
qsizetype readLength(const char *p, quint32 *n)
{
    quint32 v = 0;
    qsizetype i = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = static_cast<unsigned char>(p[i++]);
        // A length of 300 is stored as 0xAC, 0x02: 44 from the first byte plus 2 << 7 = 256 from
        // the second. The result is then 2, the number of length bytes.
        v |= quint32(b & 0x7f) << shift;
        if (!(b & 0x80))
            break;
    }
    *n = v;
    return i;
}
size_t entrySize(const char *p)
{
    quint32 n;
    const qsizetype head = readLength(p, &n);
    return size_t(head) + n;
}
} // namespace

// Returns a view into the pool, good only until the column is next stored to or compacted. Null
// and empty text both give a view of size 0, so callers tell them apart with isNull.
QByteArrayView ColumnStore::entry(const Column &c, int slot)
{
    if ((c.nulls[size_t(slot) >> 6] >> (slot & 63)) & 1u)
        return {};
    const char *p = c.pool.data() + c.off[size_t(slot)];
    quint32 n;
    const qsizetype head = readLength(p, &n);
    return QByteArrayView(p + head, qsizetype(n));
}

void ColumnStore::setNull(int col, int slot)
{
    Column &c = m_cols[size_t(col)];
    // The old entry stays in the pool and is just counted as garbage. Testing before the bit is
    // set keeps a second setNull from counting it twice.
    if (c.kind == Kind::Pooled && !isNull(col, slot))
        c.garbage += entrySize(c.pool.data() + c.off[size_t(slot)]);
    c.nulls[size_t(slot) >> 6] |= quint64(1) << (slot & 63);
}

void ColumnStore::clearSlot(int slot)
{
    for (int col = 0; col < columnCount(); ++col)
        setNull(col, slot);
}

void ColumnStore::copySlot(int from, int to)
{
    for (int col = 0; col < columnCount(); ++col) {
        Column &c = m_cols[size_t(col)];
        if (isNull(col, from)) {
            setNull(col, to);
            continue;
        }
        if (c.kind == Kind::Pooled) {
            const QByteArray b = bytes(col, from); // the pool may move while storing
            store(c, to, b.constData(), b.size());
            continue;
        }
        // Both slots share the column's base and width, so the stored difference can be copied
        // undecoded. At width 0 every value equals the base and only the null bit changes.
        if (c.width)
            std::memcpy(&c.fixed[size_t(to) * size_t(c.width)], &c.fixed[size_t(from) * size_t(c.width)], size_t(c.width));
        setNotNull(c, to);
    }
}

// Compares stored bytes, which suffices because both slots share one base and width. Floats are
// therefore compared bit by bit: 0 and -0 differ here, although compare treats them as equal.
bool ColumnStore::sameValues(int a, int b) const
{
    for (int col = 0; col < columnCount(); ++col) {
        const bool na = isNull(col, a), nb = isNull(col, b);
        if (na != nb)
            return false;
        if (na)
            continue;
        const Column &c = m_cols[size_t(col)];
        if (c.kind == Kind::Pooled) {
            if (entry(c, a) != entry(c, b))
                return false;
        } else if (c.width
                   && std::memcmp(&c.fixed[size_t(a) * size_t(c.width)], &c.fixed[size_t(b) * size_t(c.width)],
                                  size_t(c.width)) != 0) {
            return false;
        }
    }
    return true;
}

qint64 ColumnStore::delta(const Column &c, int slot)
{
    // Values are copied out with memcpy because the byte array promises no alignment for wider
    // types. The signed types extend the sign, so a stored byte 0xFF is a difference of -1.
    const unsigned char *p = c.fixed.data() + size_t(slot) * size_t(c.width);
    switch (c.width) {
    case 0: return 0;
    case 1: return qint8(*p);
    case 2: { qint16 v; std::memcpy(&v, p, 2); return v; }
    case 4: { qint32 v; std::memcpy(&v, p, 4); return v; }
    default: { qint64 v; std::memcpy(&v, p, 8); return v; }
    }
}

// The casts cut off high bits silently, so d must fit the column's width; setInt calls widen
// beforehand to ensure this.
void ColumnStore::putDelta(Column &c, int slot, qint64 d)
{
    unsigned char *p = c.fixed.data() + size_t(slot) * size_t(c.width);
    switch (c.width) {
    case 0: break;
    case 1: *p = static_cast<unsigned char>(qint8(d)); break;
    case 2: { const qint16 v = qint16(d); std::memcpy(p, &v, 2); break; }
    case 4: { const qint32 v = qint32(d); std::memcpy(p, &v, 4); break; }
    default: std::memcpy(p, &d, 8); break;
    }
}

// Rewrites the differences of all slots in a wider form; the base stays. The new array is complete
// before the swap, so a failed allocation leaves the column as it was.
void ColumnStore::widen(Column &c, int width)
{
    Column wide;
    wide.width = width;
    // Keeps the room already reserved, counted in slots: 400 bytes at width 1 become 800 at width
    // 2. The inner max avoids dividing by zero at width 0.
    wide.fixed.reserve(std::max(c.fixed.capacity() / std::max(c.width, 1), size_t(m_slots)) * size_t(width));
    wide.fixed.resize(size_t(m_slots) * size_t(width));
    for (int s = 0; s < m_slots; ++s)
        putDelta(wide, s, delta(c, s));
    c.fixed.swap(wide.fixed);
    c.width = width;
}

// Does not look at the null bit, so callers test isNull first. A float is cut toward zero.
qint64 ColumnStore::intValue(int col, int slot) const
{
    const Column &c = m_cols[size_t(col)];
    if (c.kind == Kind::Float) {
        double d;
        std::memcpy(&d, &c.fixed[size_t(slot) * 8], 8);
        return qint64(d);
    }
    // Differences wrap, so every 64-bit value comes back exactly.
    return qint64(quint64(c.base) + quint64(delta(c, slot)));
}

double ColumnStore::floatValue(int col, int slot) const
{
    const Column &c = m_cols[size_t(col)];
    if (c.kind == Kind::Float) {
        double d;
        std::memcpy(&d, &c.fixed[size_t(slot) * 8], 8);
        return d;
    }
    // Exact decimals are held as integers multiplied by Currency::Scale, so the division restores
    // the value, as closely as a double can.
    if (isExactDecimalType(c.type))
        return double(intValue(col, slot)) / double(Currency::Scale);
    return double(intValue(col, slot));
}

void ColumnStore::setInt(int col, int slot, qint64 v)
{
    Column &c = m_cols[size_t(col)];
    // The value as the field's type holds it.
    switch (c.type) {
    case FieldType::Boolean: v = v ? 1 : 0; break;
    // Values out of range wrap as in the field's type: 70000 becomes 4464 in a SmallInt.
    case FieldType::SmallInt: v = qint16(v); break;
    case FieldType::Word: v = quint16(v); break;
    case FieldType::Integer: case FieldType::AutoInc: case FieldType::Date: case FieldType::Time: v = qint32(v); break;
    default: break;
    }
    // The first value stored becomes the base, so a column holding one repeated value needs no
    // bytes per slot.
    if (!c.based) {
        c.base = v;
        c.based = true;
    }
    const qint64 d = qint64(quint64(v) - quint64(c.base));
    // The smallest signed width that holds the difference. With base 1000, the value 1000 needs 0
    // bytes, 900 and 1100 need 1, and 1200 needs 2, because 200 exceeds a signed byte.
    const int need = d == 0 ? 0 : d == qint8(d) ? 1 : d == qint16(d) ? 2 : d == qint32(d) ? 4 : 8;
    if (need > c.width)
        widen(c, need);
    putDelta(c, slot, d);
    setNotNull(c, slot);
}

void ColumnStore::setFloat(int col, int slot, double v)
{
    Column &c = m_cols[size_t(col)];
    // Writes eight bytes at slot * 8, so col must be a Float column, whose width reset fixes at 8;
    // a narrower one would be overrun.
    std::memcpy(&c.fixed[size_t(slot) * 8], &v, 8);
    setNotNull(c, slot);
}

// Appends a new entry and points the slot to it; the old bytes remain as garbage until compact.
// data must not point into this column's pool, which can move during the call.
void ColumnStore::store(Column &c, int slot, const char *data, qsizetype n)
{
    // Five bytes are the most a 32-bit length takes in groups of seven bits.
    const size_t need = size_t(n) + 5;
    // Offsets are 32-bit, so the pool must stay below that range. Compacting comes first, and if
    // that frees too little the throw leaves the slot's old value in place.
    if (quint64(c.pool.size()) + need > 0xFFFFFFF0u) {
        compact(c);
        if (quint64(c.pool.size()) + need > 0xFFFFFFF0u)
            throw DataSetError(QStringLiteral("Dataset column too large"));
    }
    // Counted after the possible compact above, which moves the offsets and sets garbage to 0.
    if (!((c.nulls[size_t(slot) >> 6] >> (slot & 63)) & 1u))
        c.garbage += entrySize(c.pool.data() + c.off[size_t(slot)]);
    const size_t at = c.pool.size();
    quint32 len = quint32(n);
    // The loop runs at least once, so empty text still gets an entry, a single zero byte, and
    // stays distinct from null.
    do {
        const unsigned char b = (len & 0x7f) | (len > 0x7f ? 0x80 : 0);
        c.pool.push_back(char(b));
        len >>= 7;
    } while (len);
    c.pool.insert(c.pool.end(), data, data + n);
    c.off[size_t(slot)] = quint32(at);
    setNotNull(c, slot);
    // This must follow the new offset and the cleared null bit, or compact would drop the entry
    // just written. The two limits spare small pools and space out the copying: a pool of 10000
    // bytes is rebuilt once garbage exceeds 5000.
    if (c.garbage > 4096 && c.garbage > c.pool.size() / 2)
        compact(c);
}

void ColumnStore::setText(int col, int slot, QStringView v)
{
    const QByteArray u = v.toUtf8();
    store(m_cols[size_t(col)], slot, u.constData(), u.size());
}

void ColumnStore::setTextUtf8(int col, int slot, const char *utf8, qsizetype n)
{
    // Stored as given when valid; otherwise as the text it decodes to, as a string field
    // would hold it.
    if (!QUtf8StringView(utf8, n).isValidUtf8()) {
        setText(col, slot, QString::fromUtf8(utf8, n));
        return;
    }
    store(m_cols[size_t(col)], slot, utf8, n);
}

void ColumnStore::setBytes(int col, int slot, const char *data, qsizetype n)
{
    store(m_cols[size_t(col)], slot, data, n);
}

// Copies the entries of non-null slots to a new pool in slot order and redirects their offsets.
// Views obtained from entry before this are no longer valid.
void ColumnStore::compact(Column &c)
{
    std::vector<char> fresh;
    fresh.reserve(c.pool.size() - std::min(c.garbage, c.pool.size()));
    for (int s = 0; s < m_slots; ++s) {
        if ((c.nulls[size_t(s) >> 6] >> (s & 63)) & 1u) {
            c.off[size_t(s)] = 0;
            continue;
        }
        // The old offset is used before the next line overwrites it.
        const char *p = c.pool.data() + c.off[size_t(s)];
        c.off[size_t(s)] = quint32(fresh.size());
        fresh.insert(fresh.end(), p, p + entrySize(p));
    }
    c.pool.swap(fresh);
    c.garbage = 0;
}

QVariant ColumnStore::variant(int col, int slot) const
{
    if (isNull(col, slot))
        return QVariant();
    switch (type(col)) {
    case FieldType::String: case FieldType::Memo: return text(col, slot);
    case FieldType::Blob: return bytes(col, slot);
    case FieldType::Boolean: return intValue(col, slot) != 0;
    case FieldType::SmallInt: case FieldType::Integer: case FieldType::Word: case FieldType::AutoInc:
        return int(intValue(col, slot));
    case FieldType::LargeInt: return intValue(col, slot);
    case FieldType::Float: return floatValue(col, slot);
    case FieldType::Currency: case FieldType::BCD: return QVariant::fromValue(Currency::fromScaled(intValue(col, slot)));
    case FieldType::Date: return QDate::fromJulianDay(intValue(col, slot));
    case FieldType::Time: return QTime::fromMSecsSinceStartOfDay(int(intValue(col, slot)));
    case FieldType::DateTime: {
        const qint64 v = intValue(col, slot);
        qint64 day = v / msPerDay, ms = v % msPerDay;
        // Division cuts toward zero, so moments before day 0 need a correction: -1 gives day 0 and
        // -1 ms, which becomes day -1 and 86399999 ms.
        if (ms < 0) { ms += msPerDay; --day; }
        return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
    }
    default: return QVariant();
    }
}

int ColumnStore::compareText(QByteArrayView a, QByteArrayView b, bool caseInsensitive)
{
    if (!caseInsensitive) {
        // Byte order of UTF-8 is the order of the characters' code points.
        // An empty view may hold no pointer at all; memcmp must not see it.
        const size_t common = size_t(std::min(a.size(), b.size()));
        const int r = common ? std::memcmp(a.data(), b.data(), common) : 0;
        if (r)
            return r < 0 ? -1 : 1;
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    // ASCII letters fold here; from the first other character on, the texts are decoded.
    qsizetype i = 0;
    const qsizetype n = std::min(a.size(), b.size());
    for (; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // All bytes before i are ASCII in both texts, so i is a character boundary and the rest
        // can be decoded from there.
        if (x >= 0x80 || y >= 0x80)
            break;
        const unsigned char fx = (x >= 'A' && x <= 'Z') ? x + 32 : x, fy = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (fx != fy)
            return fx < fy ? -1 : 1;
    }
    // One text is the beginning of the other, or they are equal; the shorter sorts first.
    if (i == n)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    const int r = QString::fromUtf8(a.sliced(i)).compare(QString::fromUtf8(b.sliced(i)), Qt::CaseInsensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int ColumnStore::compare(int col, int a, int b, bool caseInsensitive) const
{
    const bool na = isNull(col, a), nb = isNull(col, b);
    // Nulls sort before all values: with only a null this is 0 - 1 = -1, and two nulls give 0.
    if (na || nb)
        return int(nb) - int(na);
    switch (type(col)) {
    case FieldType::String: case FieldType::Memo:
        return compareText(utf8(col, a), utf8(col, b), caseInsensitive);
    case FieldType::Blob: {
        const QByteArrayView x = utf8(col, a), y = utf8(col, b);
        return compareText(x, y, false);
    }
    case FieldType::Float: {
        const double x = floatValue(col, a), y = floatValue(col, b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Decimals, dates, times and Booleans sort by their stored integers, which run in the same
    // order as the values.
    default: {
        const qint64 x = intValue(col, a), y = intValue(col, b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    }
}

// Must agree with compare: values equal there need equal hashes here under the same
// caseInsensitive. Hence the fixed number for nulls and the case folding before hashing text.
size_t ColumnStore::hashValue(int col, int slot, bool caseInsensitive) const
{
    if (isNull(col, slot))
        return 0x9e3779b97f4a7c15ull;
    switch (type(col)) {
    case FieldType::String: case FieldType::Memo:
        if (caseInsensitive)
            return qHash(text(col, slot).toCaseFolded());
        return qHash(utf8(col, slot));
    case FieldType::Blob: return qHash(utf8(col, slot));
    case FieldType::Float: {
        double d = floatValue(col, slot);
        if (d == 0) d = 0; // -0 and 0 compare equal
        return qHash(d);
    }
    // Hashes the full value, not the stored difference, so the result does not depend on the
    // column's base or width.
    default: return qHash(intValue(col, slot));
    }
}

void ColumnStore::squeeze()
{
    // A little room stays, so that the first edits after loading do not double the pools.
    const auto trim = [](auto &v, size_t spare) {
        const size_t want = v.size() + spare;
        if (v.capacity() <= want)
            return;
        // Copying into a new vector and swapping really frees the excess, whereas shrink_to_fit is
        // only a request. Both copies exist for a moment.
        std::remove_reference_t<decltype(v)> fresh;
        fresh.reserve(want);
        fresh.assign(v.begin(), v.end());
        v.swap(fresh);
    };
    for (Column &c : m_cols) {
        // A pool of 16000 bytes keeps 1000 + 256 bytes of room. Garbage within the pool stays, as
        // nothing is compacted here.
        trim(c.pool, c.pool.size() / 16 + 256);
        trim(c.fixed, size_t(64) * size_t(c.width));
        trim(c.off, 64);
        trim(c.nulls, 2);
    }
}

size_t ColumnStore::memoryUsed() const
{
    size_t n = 0;
    // Counts reserved capacity rather than used size, with 4 bytes per offset and 8 per null word;
    // the Column objects themselves are left out.
    for (const Column &c : m_cols)
        n += c.fixed.capacity() + c.off.capacity() * 4 + c.pool.capacity() + c.nulls.capacity() * 8;
    return n;
}
