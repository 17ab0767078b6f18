// Columnar storage of a dataset's record versions ("slots"): one typed array per field,
// text in one UTF-16 pool per column, a null bit per value. No per-row objects, so a
// dataset of many rows costs little more than its raw values.
#pragma once

#include "core/currency.h"
#include "data/fielddef.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstring>
#include <vector>

class ColumnStore
{
public:
    void reset(const FieldDefs &defs);
    int slotCount() const { return m_slots; }
    int columnCount() const { return int(m_cols.size()); }
    FieldType type(int col) const { return m_cols[size_t(col)].type; }

    int appendSlot(); // all values null
    void reserve(int slots);
    void copySlot(int from, int to);
    void clearSlot(int slot);
    bool sameValues(int a, int b) const;

    bool isNull(int col, int slot) const
    {
        const Column &c = m_cols[size_t(col)];
        return (c.nulls[size_t(slot) >> 6] >> (slot & 63)) & 1u;
    }
    void setNull(int col, int slot);

    // Raw typed access; the caller knows the column's type.
    qint64 intValue(int col, int slot) const;  // every integer-like, Boolean, Date, Time, DateTime, Currency, BCD
    double floatValue(int col, int slot) const;
    QStringView text(int col, int slot) const
    {
        const Column &c = m_cols[size_t(col)];
        return QStringView(c.text.data() + c.off[size_t(slot)], qsizetype(c.len[size_t(slot)]));
    }
    QByteArray bytes(int col, int slot) const;

    void setInt(int col, int slot, qint64 v);
    void setFloat(int col, int slot, double v);
    void setText(int col, int slot, QStringView v);
    void setTextUtf8(int col, int slot, const char *utf8, qsizetype n); // fast path for packets
    void setBytes(int col, int slot, const char *data, qsizetype n);

    QVariant variant(int col, int slot) const;
    int compare(int col, int a, int b, bool caseInsensitive) const; // nulls first
    size_t hashValue(int col, int slot, bool caseInsensitive) const;

    void squeeze(); // gives back the spare capacity of a freshly loaded store
    size_t memoryUsed() const;

private:
    struct Column
    {
        FieldType type = FieldType::Unknown;
        int width = 0;                    // bytes per fixed value; 0 for pooled types
        std::vector<unsigned char> fixed; // width * slots
        std::vector<quint32> off, len;    // pooled types
        std::vector<char16_t> text;       // String, Memo
        std::vector<char> blob;           // Blob
        std::vector<quint64> nulls;       // bit set: null
        size_t garbage = 0;               // pool units no longer referenced
    };
    void setNotNull(Column &c, int slot) { c.nulls[size_t(slot) >> 6] &= ~(quint64(1) << (slot & 63)); }
    void compact(Column &c);
    template<typename Pool, typename T>
    void store(Column &c, Pool &pool, int slot, const T *data, qsizetype n);

    std::vector<Column> m_cols;
    int m_slots = 0;
};
