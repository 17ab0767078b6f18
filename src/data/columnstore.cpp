// Columnar storage of record versions.
#include "data/columnstore.h"

#include "data/dataseterror.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

namespace {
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

void ColumnStore::reset(const FieldDefs &defs)
{
    m_cols.clear();
    m_cols.resize(size_t(defs.size()));
    for (qsizetype i = 0; i < defs.size(); ++i) {
        m_cols[size_t(i)].type = defs[i].type;
        m_cols[size_t(i)].width = widthOf(defs[i].type);
    }
    m_slots = 0;
}

void ColumnStore::reserve(int slots)
{
    for (Column &c : m_cols) {
        if (c.width)
            c.fixed.reserve(size_t(slots) * size_t(c.width));
        else {
            c.off.reserve(size_t(slots));
            c.len.reserve(size_t(slots));
        }
        c.nulls.reserve(size_t(slots + 63) / 64);
    }
}

int ColumnStore::appendSlot()
{
    const int slot = m_slots++;
    for (Column &c : m_cols) {
        if (c.width)
            c.fixed.resize(c.fixed.size() + size_t(c.width));
        else {
            c.off.push_back(0);
            c.len.push_back(0);
        }
        if ((slot & 63) == 0)
            c.nulls.push_back(0);
        c.nulls[size_t(slot) >> 6] |= quint64(1) << (slot & 63);
    }
    return slot;
}

void ColumnStore::setNull(int col, int slot)
{
    Column &c = m_cols[size_t(col)];
    c.nulls[size_t(slot) >> 6] |= quint64(1) << (slot & 63);
    if (!c.width) {
        c.garbage += c.len[size_t(slot)];
        c.len[size_t(slot)] = 0;
    }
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
        if (c.width) {
            std::memcpy(&c.fixed[size_t(to) * size_t(c.width)], &c.fixed[size_t(from) * size_t(c.width)], size_t(c.width));
            setNotNull(c, to);
        } else if (c.type == FieldType::Blob) {
            const QByteArray b = bytes(col, from);
            setBytes(col, to, b.constData(), b.size());
        } else {
            const QString s = text(col, from).toString(); // the pool may move while storing
            setText(col, to, s);
        }
    }
}

bool ColumnStore::sameValues(int a, int b) const
{
    for (int col = 0; col < columnCount(); ++col) {
        const bool na = isNull(col, a), nb = isNull(col, b);
        if (na != nb)
            return false;
        if (na)
            continue;
        const Column &c = m_cols[size_t(col)];
        if (c.width) {
            if (std::memcmp(&c.fixed[size_t(a) * size_t(c.width)], &c.fixed[size_t(b) * size_t(c.width)], size_t(c.width)) != 0)
                return false;
        } else if (c.type == FieldType::Blob) {
            if (bytes(col, a) != bytes(col, b))
                return false;
        } else if (text(col, a) != text(col, b)) {
            return false;
        }
    }
    return true;
}

qint64 ColumnStore::intValue(int col, int slot) const
{
    const Column &c = m_cols[size_t(col)];
    const unsigned char *p = &c.fixed[size_t(slot) * size_t(c.width)];
    switch (c.type) {
    case FieldType::Boolean: return *p ? 1 : 0;
    case FieldType::SmallInt: { qint16 v; std::memcpy(&v, p, 2); return v; }
    case FieldType::Word: { quint16 v; std::memcpy(&v, p, 2); return v; }
    case FieldType::Integer: case FieldType::AutoInc: case FieldType::Date: case FieldType::Time: {
        qint32 v; std::memcpy(&v, p, 4); return v; }
    case FieldType::Float: { double d; std::memcpy(&d, p, 8); return qint64(d); }
    default: { qint64 v; std::memcpy(&v, p, 8); return v; }
    }
}

double ColumnStore::floatValue(int col, int slot) const
{
    const Column &c = m_cols[size_t(col)];
    if (c.type == FieldType::Float) {
        double d;
        std::memcpy(&d, &c.fixed[size_t(slot) * 8], 8);
        return d;
    }
    if (isExactDecimalType(c.type))
        return double(intValue(col, slot)) / double(Currency::Scale);
    return double(intValue(col, slot));
}

QByteArray ColumnStore::bytes(int col, int slot) const
{
    const Column &c = m_cols[size_t(col)];
    return QByteArray(c.blob.data() + c.off[size_t(slot)], qsizetype(c.len[size_t(slot)]));
}

void ColumnStore::setInt(int col, int slot, qint64 v)
{
    Column &c = m_cols[size_t(col)];
    unsigned char *p = &c.fixed[size_t(slot) * size_t(c.width)];
    switch (c.width) {
    case 1: *p = v ? 1 : 0; break;
    case 2: { const quint16 w = quint16(v); std::memcpy(p, &w, 2); break; }
    case 4: { const qint32 w = qint32(v); std::memcpy(p, &w, 4); break; }
    default: std::memcpy(p, &v, 8); break;
    }
    setNotNull(c, slot);
}

void ColumnStore::setFloat(int col, int slot, double v)
{
    Column &c = m_cols[size_t(col)];
    std::memcpy(&c.fixed[size_t(slot) * 8], &v, 8);
    setNotNull(c, slot);
}

template<typename Pool, typename T>
void ColumnStore::store(Column &c, Pool &pool, int slot, const T *data, qsizetype n)
{
    if (quint64(pool.size()) + quint64(n) > 0xFFFFFFF0u) {
        compact(c);
        if (quint64(pool.size()) + quint64(n) > 0xFFFFFFF0u)
            throw DataSetError(QStringLiteral("Dataset column too large"));
    }
    c.garbage += c.len[size_t(slot)];
    const size_t at = pool.size();
    pool.insert(pool.end(), data, data + n);
    c.off[size_t(slot)] = quint32(at);
    c.len[size_t(slot)] = quint32(n);
    setNotNull(c, slot);
    if (c.garbage > 4096 && c.garbage > pool.size() / 2)
        compact(c);
}

void ColumnStore::setText(int col, int slot, QStringView v)
{
    Column &c = m_cols[size_t(col)];
    store(c, c.text, slot, reinterpret_cast<const char16_t *>(v.utf16()), v.size());
}

void ColumnStore::setTextUtf8(int col, int slot, const char *utf8, qsizetype n)
{
    Column &c = m_cols[size_t(col)];
    bool ascii = true;
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        const QString s = QString::fromUtf8(utf8, n);
        setText(col, slot, s);
        return;
    }
    if (quint64(c.text.size()) + quint64(n) > 0xFFFFFFF0u)
        throw DataSetError(QStringLiteral("Dataset column too large"));
    c.garbage += c.len[size_t(slot)];
    const size_t at = c.text.size();
    c.text.resize(at + size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        c.text[at + size_t(i)] = char16_t(static_cast<unsigned char>(utf8[i]));
    c.off[size_t(slot)] = quint32(at);
    c.len[size_t(slot)] = quint32(n);
    setNotNull(c, slot);
}

void ColumnStore::setBytes(int col, int slot, const char *data, qsizetype n)
{
    Column &c = m_cols[size_t(col)];
    store(c, c.blob, slot, data, n);
}

void ColumnStore::compact(Column &c)
{
    const auto rebuild = [&](auto &pool) {
        std::remove_reference_t<decltype(pool)> fresh;
        fresh.reserve(pool.size() - c.garbage);
        for (int s = 0; s < m_slots; ++s) {
            const bool null = (c.nulls[size_t(s) >> 6] >> (s & 63)) & 1u;
            if (null) {
                c.len[size_t(s)] = 0;
                c.off[size_t(s)] = 0;
                continue;
            }
            const size_t at = fresh.size();
            fresh.insert(fresh.end(), pool.begin() + c.off[size_t(s)], pool.begin() + c.off[size_t(s)] + c.len[size_t(s)]);
            c.off[size_t(s)] = quint32(at);
        }
        pool.swap(fresh);
    };
    if (c.type == FieldType::Blob)
        rebuild(c.blob);
    else
        rebuild(c.text);
    c.garbage = 0;
}

QVariant ColumnStore::variant(int col, int slot) const
{
    if (isNull(col, slot))
        return QVariant();
    switch (type(col)) {
    case FieldType::String: case FieldType::Memo: return text(col, slot).toString();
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
        if (ms < 0) { ms += msPerDay; --day; }
        return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
    }
    default: return QVariant();
    }
}

int ColumnStore::compare(int col, int a, int b, bool caseInsensitive) const
{
    const bool na = isNull(col, a), nb = isNull(col, b);
    if (na || nb)
        return int(nb) - int(na);
    switch (type(col)) {
    case FieldType::String: case FieldType::Memo: {
        const int r = text(col, a).compare(text(col, b), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case FieldType::Blob: {
        const QByteArray x = bytes(col, a), y = bytes(col, b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case FieldType::Float: {
        const double x = floatValue(col, a), y = floatValue(col, b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    default: {
        const qint64 x = intValue(col, a), y = intValue(col, b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    }
}

size_t ColumnStore::hashValue(int col, int slot, bool caseInsensitive) const
{
    if (isNull(col, slot))
        return 0x9e3779b97f4a7c15ull;
    switch (type(col)) {
    case FieldType::String: case FieldType::Memo:
        if (caseInsensitive)
            return qHash(text(col, slot).toString().toCaseFolded());
        return qHash(text(col, slot));
    case FieldType::Blob: return qHash(bytes(col, slot));
    case FieldType::Float: {
        double d = floatValue(col, slot);
        if (d == 0) d = 0; // -0 and 0 compare equal
        return qHash(d);
    }
    default: return qHash(intValue(col, slot));
    }
}

void ColumnStore::squeeze()
{
    // A little room stays, so that the first edits after loading do not double the pools.
    const auto trim = [](auto &pool) {
        const size_t want = pool.size() + pool.size() / 16 + 256;
        if (pool.capacity() <= want)
            return;
        std::remove_reference_t<decltype(pool)> fresh;
        fresh.reserve(want);
        fresh.assign(pool.begin(), pool.end());
        pool.swap(fresh);
    };
    for (Column &c : m_cols) {
        trim(c.text);
        trim(c.blob);
    }
}

size_t ColumnStore::memoryUsed() const
{
    size_t n = 0;
    for (const Column &c : m_cols)
        n += c.fixed.capacity() + (c.off.capacity() + c.len.capacity()) * 4 + c.text.capacity() * 2
             + c.blob.capacity() + c.nulls.capacity() * 8;
    return n;
}
