// Columnar storage of a dataset's record versions ("slots"): one array per field and a null bit
// per value, no per-row objects. Values are kept packed and decoded on access: integer-like
// columns hold each value as its difference from the column's first value in the fewest bytes
// that fit every value stored so far (none while all are equal), text is UTF-8 in one pool per
// column, each value its length (a variable-length number) and its bytes, found by one offset.
#pragma once

#include "core/currency.h"
#include "data/fielddef.h"

#include <QByteArray>
#include <QByteArrayView>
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
    // Room for this many slots; grows by half at least, so that reading packet after packet
    // does not copy the columns for each one.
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
    QString text(int col, int slot) const { return QString::fromUtf8(utf8(col, slot)); }
    // The stored UTF-8 of a text value; valid until the column is next changed.
    QByteArrayView utf8(int col, int slot) const { return entry(m_cols[size_t(col)], slot); }
    QByteArray bytes(int col, int slot) const { return entry(m_cols[size_t(col)], slot).toByteArray(); }

    void setInt(int col, int slot, qint64 v);
    void setFloat(int col, int slot, double v);
    void setText(int col, int slot, QStringView v);
    void setTextUtf8(int col, int slot, const char *utf8, qsizetype n); // packets carry UTF-8
    void setBytes(int col, int slot, const char *data, qsizetype n);

    QVariant variant(int col, int slot) const;
    int compare(int col, int a, int b, bool caseInsensitive) const; // nulls first
    size_t hashValue(int col, int slot, bool caseInsensitive) const;
    // Text order as compare() gives it for non-null values.
    static int compareText(QByteArrayView a, QByteArrayView b, bool caseInsensitive);

    void squeeze(); // gives back the spare capacity of a freshly loaded store
    size_t memoryUsed() const;

private:
    enum class Kind : quint8 { Int, Float, Pooled };
    struct Column
    {
        FieldType type = FieldType::Unknown;
        Kind kind = Kind::Int;
        int width = 0;                    // bytes per fixed value (Int: 0, 1, 2, 4 or 8)
        qint64 base = 0;                  // Int: the value a difference of 0 stands for
        bool based = false;               // Int: base is set (a value was stored)
        std::vector<unsigned char> fixed; // width * slots
        std::vector<quint32> off;         // Pooled: where each slot's entry starts
        std::vector<char> pool;           // Pooled: length-prefixed entries
        std::vector<quint64> nulls;       // bit set: null
        size_t garbage = 0;               // pool bytes no longer referenced
    };
    static QByteArrayView entry(const Column &c, int slot);
    static qint64 delta(const Column &c, int slot);
    static void putDelta(Column &c, int slot, qint64 d);
    void widen(Column &c, int width);
    void setNotNull(Column &c, int slot) { c.nulls[size_t(slot) >> 6] &= ~(quint64(1) << (slot & 63)); }
    void compact(Column &c);
    void store(Column &c, int slot, const char *data, qsizetype n);

    std::vector<Column> m_cols;
    int m_slots = 0;
};
