// Binary data packets: little-endian, versioned, every length checked before it is used.
#include "data/datapacket.h"

#include "data/dataseterror.h"
#include "data/valuetext.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace {
// Writes datasets, change logs and apply results as bytes and reads them back. A data packet is a
// header with the field list, a row count, then for each row a status byte, a null bitmap and the
// non-null values; a modified row adds a mask of changed fields and their new values. Loading
// takes two passes: parse() walks all the bytes with a copy of the reader, and only then do
// decode() or append() store rows. DataPacketWriter produces the same layout without a dataset,
// and ChangeLogReader loads a delta into a DataSet of its own and answers from that.
constexpr char Magic[4] = {'T', 'V', 'D', 'P'};
// Limits that parse() puts on a header. DataPacketWriter applies the field limit when writing too;
// 4096 fits the 16-bit field count.
constexpr int MaxFields = 4096;
constexpr int MaxNameBytes = 1024;

// Appends to a byte array it does not own. The array must outlive it, and may be appended to
// directly between calls, as is done for the null bitmaps.
class Writer
{
public:
    explicit Writer(QByteArray &out) : m_out(out) {}
    void u8(quint8 v) { m_out.append(char(v)); }
    void u16(quint16 v) { raw(qToLittleEndian(v)); }
    void u32(quint32 v) { raw(qToLittleEndian(v)); }
    void i64(qint64 v) { raw(qToLittleEndian(v)); }
    void f64(double d) { quint64 v; std::memcpy(&v, &d, 8); raw(qToLittleEndian(v)); }
    void bytes(const char *p, qsizetype n)
    {
        // The length prefix has 32 bits. A longer value would have its length cut, and the bytes
        // after it would be misread.
        if (quint64(n) > 0xFFFFFFFFu)
            throw DataSetError(QStringLiteral("Value too large for a data packet"));
        u32(quint32(n));
        m_out.append(p, n);
    }
    void text(QStringView s) { const QByteArray u = s.toUtf8(); bytes(u.constData(), u.size()); }
    QByteArray &out() { return m_out; }

private:
    template<typename T> void raw(T v) { m_out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    QByteArray &m_out;
};

// A cursor over bytes it does not own: the packet must stay alive and unchanged while the reader,
// or a pointer from bytes() or raw(), is in use. Copying it copies just two pointers, which makes
// looking ahead cheap.
class Reader
{
public:
    explicit Reader(const QByteArray &in) : m_p(in.constData()), m_end(in.constData() + in.size()) {}
    qsizetype left() const { return m_end - m_p; }
    void need(qsizetype n) const
    {
        // Where qsizetype has 32 bits, a length above 2^31 - 1 turns negative in the cast; the
        // first test catches that.
        if (n < 0 || left() < n)
            throw DataSetError(QStringLiteral("Malformed data packet: truncated"));
    }
    quint8 u8() { need(1); return quint8(*m_p++); }
    quint16 u16() { return get<quint16>(); }
    quint32 u32() { return get<quint32>(); }
    qint64 i64() { return get<qint64>(); }
    double f64() { const quint64 v = get<quint64>(); double d; std::memcpy(&d, &v, 8); return d; }
    // Reads a 32-bit length and returns a pointer into the packet, not a copy. A length of 0 is
    // valid.
    const char *bytes(qsizetype *n)
    {
        const quint32 len = u32();
        need(qsizetype(len));
        const char *p = m_p;
        m_p += len;
        *n = qsizetype(len);
        return p;
    }
    const char *raw(qsizetype n) { need(n); const char *p = m_p; m_p += n; return p; }

private:
    template<typename T> T get()
    {
        need(sizeof(T));
        T v;
        // Copied out because the position in the packet need not be aligned for T.
        std::memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return qFromLittleEndian(v);
    }
    const char *m_p;
    const char *m_end;
};

// The order must match the reads in parse(). The row count is left to the caller, who has to write
// it right after this.
void writeHeader(Writer &w, PacketKind kind, const FieldDefs &defs)
{
    w.out().append(Magic, 4);
    w.u16(DataPacketVersion);
    w.u8(quint8(kind));
    w.u8(0);
    w.u16(quint16(defs.size()));
    for (const FieldDef &d : defs) {
        w.text(d.name);
        w.u8(quint8(d.type));
        w.u32(quint32(d.size));
        w.u8(d.flags);
    }
}

// One record: a null bitmap over the listed columns, then the non-null values.
void writeValues(Writer &w, const ColumnStore &st, int slot, const std::vector<int> &cols)
{
    // Bits go by position in cols, not by column number: with cols {2, 9}, a null in column 9 sets
    // bit 1 of the first byte. Ten listed columns take (10 + 7) / 8 = 2 bytes.
    const size_t n = cols.size();
    QByteArray bits((qsizetype(n) + 7) / 8, '\0');
    for (size_t i = 0; i < n; ++i)
        if (st.isNull(cols[i], slot))
            bits[qsizetype(i / 8)] = char(bits[qsizetype(i / 8)] | (1 << (i % 8)));
    w.out().append(bits);
    for (size_t i = 0; i < n; ++i) {
        const int c = cols[i];
        if (st.isNull(c, slot))
            continue;
        // The width of each type must agree with readValues(), skipValues() and writeValue(), or
        // everything after such a value is read from the wrong place. Types not listed here take 8
        // bytes.
        switch (st.type(c)) {
        case FieldType::Boolean: w.u8(st.intValue(c, slot) ? 1 : 0); break;
        case FieldType::SmallInt: case FieldType::Word: w.u16(quint16(st.intValue(c, slot))); break;
        case FieldType::Integer: case FieldType::AutoInc: case FieldType::Date: case FieldType::Time:
            w.u32(quint32(qint32(st.intValue(c, slot)))); break;
        case FieldType::Float: w.f64(st.floatValue(c, slot)); break;
        case FieldType::String: case FieldType::Memo: { const QByteArrayView u = st.utf8(c, slot); w.bytes(u.data(), u.size()); break; }
        case FieldType::Blob: { const QByteArray b = st.bytes(c, slot); w.bytes(b.constData(), b.size()); break; }
        default: w.i64(st.intValue(c, slot)); break;
        }
    }
}

// Counterpart of writeValues(): cols must be the list used for writing, in the same order. Columns
// not listed keep what the slot holds, which lets decode() lay changed values over a copy of the
// original row.
void readValues(Reader &r, ColumnStore &st, int slot, const std::vector<int> &cols)
{
    const size_t n = cols.size();
    const char *bits = r.raw(qsizetype((n + 7) / 8));
    for (size_t i = 0; i < n; ++i) {
        const int c = cols[i];
        if (bits[i / 8] & (1 << (i % 8))) {
            // Needed although new slots start out null: for a modified row the slot is a copy of
            // the old values, and a field changed to null must lose its copy.
            st.setNull(c, slot);
            continue;
        }
        switch (st.type(c)) {
        case FieldType::Boolean: {
            const quint8 b = r.u8();
            if (b > 1)
                throw DataSetError(QStringLiteral("Malformed data packet: bad Boolean"));
            st.setInt(c, slot, b);
            break;
        }
        // The cast to qint16 restores the sign: -1 travels as 0xFFFF and comes back as -1, while a
        // Word of 65535 stays 65535.
        case FieldType::SmallInt: st.setInt(c, slot, qint16(r.u16())); break;
        case FieldType::Word: st.setInt(c, slot, r.u16()); break;
        case FieldType::Integer: case FieldType::AutoInc: case FieldType::Date:
            st.setInt(c, slot, qint32(r.u32())); break;
        case FieldType::Time: {
            const qint32 ms = qint32(r.u32());
            // A time is in milliseconds within one day, 0 to 86399999.
            if (ms < 0 || ms >= 86400000)
                throw DataSetError(QStringLiteral("Malformed data packet: bad time"));
            st.setInt(c, slot, ms);
            break;
        }
        case FieldType::Float: st.setFloat(c, slot, r.f64()); break;
        case FieldType::String: case FieldType::Memo: {
            qsizetype len;
            const char *p = r.bytes(&len);
            st.setTextUtf8(c, slot, p, len);
            break;
        }
        case FieldType::Blob: {
            qsizetype len;
            const char *p = r.bytes(&len);
            st.setBytes(c, slot, p, len);
            break;
        }
        default: st.setInt(c, slot, r.i64()); break;
        }
    }
}

// Walks one record without storing it: a packet is checked whole before a dataset
// gives up its rows for it.
void skipValues(Reader &r, const FieldDefs &defs, const std::vector<int> &cols)
{
    const size_t n = cols.size();
    const char *bits = r.raw(qsizetype((n + 7) / 8));
    for (size_t i = 0; i < n; ++i) {
        if (bits[i / 8] & (1 << (i % 8)))
            continue;
        // Types come from the field list, as no store has been built for this packet yet. The
        // Boolean and time checks repeat those of readValues(), so that a bad value is found while
        // the dataset still has its rows.
        switch (defs[cols[i]].type) {
        case FieldType::Boolean:
            if (r.u8() > 1)
                throw DataSetError(QStringLiteral("Malformed data packet: bad Boolean"));
            break;
        case FieldType::SmallInt: case FieldType::Word: r.u16(); break;
        case FieldType::Time: {
            const qint32 ms = qint32(r.u32());
            if (ms < 0 || ms >= 86400000)
                throw DataSetError(QStringLiteral("Malformed data packet: bad time"));
            break;
        }
        case FieldType::Integer: case FieldType::AutoInc: case FieldType::Date: r.u32(); break;
        case FieldType::String: case FieldType::Memo: case FieldType::Blob: { qsizetype len; r.bytes(&len); break; }
        // Float is skipped here too, being 8 bytes wide like the 64-bit integers.
        default: r.i64(); break;
        }
    }
}

// Same bytes per type as writeValues(), but from a converted value instead of a store slot. The
// caller has to deal with null beforehand by setting the bitmap bit and not calling this.
void writeValue(Writer &w, const FieldDef &def, const StoredValue &v)
{
    switch (def.type) {
    case FieldType::Boolean: w.u8(v.i ? 1 : 0); break;
    case FieldType::SmallInt: case FieldType::Word: w.u16(quint16(v.i)); break;
    case FieldType::Integer: case FieldType::AutoInc: case FieldType::Date: case FieldType::Time:
        w.u32(quint32(qint32(v.i))); break;
    case FieldType::Float: w.f64(v.d); break;
    case FieldType::String: case FieldType::Memo: w.text(v.text); break;
    case FieldType::Blob: w.bytes(v.bytes.constData(), v.bytes.size()); break;
    default: w.i64(v.i); break;
    }
}
} // namespace

// Friend of DataSet: reads and writes its records directly, without QVariant per value.
struct PacketCodec
{
    static QByteArray encode(const DataSet &ds, PacketKind kind)
    {
        QByteArray out;
        Writer w(out);
        writeHeader(w, kind, ds.m_defs);
        std::vector<int> recs;
        // A delta takes the records that changedRecords() lists. A data packet takes all records
        // except those marked gone and the pending one, so changed rows keep their status and old
        // values in it.
        if (kind == PacketKind::Delta) {
            recs = ds.changedRecords();
        } else {
            for (size_t i = 0; i < ds.m_recs.size(); ++i)
                if (!ds.m_recs[i].gone && int(i) != ds.m_pendingRec)
                    recs.push_back(int(i));
        }
        w.u32(quint32(recs.size()));
        // Columns of the store from m_dataFieldCount on are not written.
        std::vector<int> all(size_t(ds.m_dataFieldCount));
        for (int i = 0; i < ds.m_dataFieldCount; ++i)
            all[size_t(i)] = i;
        for (const int ri : recs) {
            const DataSet::Rec &r = ds.m_recs[size_t(ri)];
            w.u8(quint8(r.status));
            switch (r.status) {
            case UpdateStatus::Unmodified: case UpdateStatus::Inserted:
                writeValues(w, ds.m_store, r.slot, all);
                break;
            case UpdateStatus::Deleted:
                // A deleted row carries its original values; decode() uses them for both slot and
                // orig.
                writeValues(w, ds.m_store, r.orig, all);
                break;
            // The old row goes out whole, then the mask, then just the changed values. With ten
            // fields and only field 9 changed, the mask is 0x00 0x02, followed by a one-byte null
            // bitmap and one value.
            case UpdateStatus::Modified: {
                writeValues(w, ds.m_store, r.orig, all);
                std::vector<int> changed;
                QByteArray mask((qsizetype(all.size()) + 7) / 8, '\0');
                for (int c : all) {
                    // Nullness is compared first, so null and an empty text count as different.
                    // Text is compared with case: "abc" to "ABC" is a change.
                    const bool same = ds.m_store.isNull(c, r.orig) == ds.m_store.isNull(c, r.slot)
                                      && (ds.m_store.isNull(c, r.orig) || ds.m_store.compare(c, r.orig, r.slot, false) == 0);
                    if (!same) {
                        changed.push_back(c);
                        mask[c / 8] = char(mask[c / 8] | (1 << (c % 8)));
                    }
                }
                out.append(mask);
                writeValues(w, ds.m_store, r.slot, changed);
                break;
            }
            }
        }
        return out;
    }

    // The header and a check of every row; r is left at the first row.
    static FieldDefs parse(Reader &r, quint32 *rowsOut)
    {
        // raw() throws when fewer than four bytes are there, so the comparison cannot run past the
        // end.
        if (std::memcmp(r.raw(4), Magic, 4) != 0)
            throw DataSetError(QStringLiteral("Not a data packet"));
        const quint16 version = r.u16();
        if (version != DataPacketVersion)
            throw DataSetError(QStringLiteral("Data packet version %1 is not supported").arg(version));
        const quint8 kind = r.u8();
        if (kind > quint8(PacketKind::Delta))
            throw DataSetError(QStringLiteral("Malformed data packet: unknown kind"));
        // The byte writeHeader() fills with 0; its value is ignored.
        r.u8();
        const int fieldCount = r.u16();
        if (fieldCount == 0 || fieldCount > MaxFields)
            throw DataSetError(QStringLiteral("Malformed data packet: bad field count"));
        FieldDefs defs;
        defs.reserve(fieldCount);
        for (int i = 0; i < fieldCount; ++i) {
            qsizetype len;
            const char *p = r.bytes(&len);
            if (len == 0 || len > MaxNameBytes)
                throw DataSetError(QStringLiteral("Malformed data packet: bad field name"));
            FieldDef d;
            d.name = QString::fromUtf8(p, len);
            const quint8 t = r.u8();
            if (t == 0 || t >= FieldTypeCount)
                throw DataSetError(QStringLiteral("Malformed data packet: unknown field type %1").arg(t));
            d.type = FieldType(t);
            const quint32 size = r.u32();
            // The size is kept as an int, so a larger number is refused instead of turning
            // negative.
            if (size > 0x7FFFFFFF)
                throw DataSetError(QStringLiteral("Malformed data packet: bad field size"));
            d.size = int(size);
            d.flags = r.u8();
            defs.append(d);
        }
        // The count is tested against the bytes left before any memory is reserved for it: with
        // ten fields a row takes at least 1 + 2 = 3 bytes, so 1000 rows need 3000.
        const quint32 rows = r.u32();
        *rowsOut = rows;
        // Every row takes at least its status byte and its null bitmap.
        if (quint64(rows) * quint64(1 + (fieldCount + 7) / 8) > quint64(r.left()))
            throw DataSetError(QStringLiteral("Malformed data packet: bad row count"));

        {
            // The check moves a copy, so r still stands at the first row for the storing pass.
            Reader check = r;
            std::vector<int> all(static_cast<size_t>(fieldCount));
            for (int i = 0; i < fieldCount; ++i)
                all[size_t(i)] = i;
            for (quint32 i = 0; i < rows; ++i) {
                const quint8 status = check.u8();
                if (status > quint8(UpdateStatus::Deleted))
                    throw DataSetError(QStringLiteral("Malformed data packet: bad row state"));
                skipValues(check, defs, all);
                if (status == quint8(UpdateStatus::Modified)) {
                    // The mask decides which values follow, so it must be expanded here just as in
                    // decode().
                    const char *mask = check.raw((fieldCount + 7) / 8);
                    std::vector<int> changed;
                    for (int c = 0; c < fieldCount; ++c)
                        if (mask[c / 8] & (1 << (c % 8)))
                            changed.push_back(c);
                    skipValues(check, defs, changed);
                }
            }
            if (check.left() != 0)
                throw DataSetError(QStringLiteral("Malformed data packet: trailing bytes"));
        }
        // Fields are matched by name without regard to case, as in fieldIndex(), so "Id" next to
        // "ID" would be ambiguous.
        for (int i = 0; i < fieldCount; ++i)
            for (int j = 0; j < i; ++j)
                if (defs[i].name.compare(defs[j].name, Qt::CaseInsensitive) == 0)
                    throw DataSetError(QStringLiteral("Malformed data packet: duplicate field '%1'").arg(defs[i].name));

        return defs;
    }

    // Replaces the structure and rows of ds. parse() comes before close() and buildStructure(), so
    // a malformed packet throws while the dataset is still untouched. Once those two have run, the
    // former contents are not brought back.
    static void decode(const QByteArray &packet, DataSet &ds)
    {
        Reader r(packet);
        quint32 rows = 0;
        const FieldDefs defs = parse(r, &rows);
        const int fieldCount = int(defs.size());
        const bool wasActive = ds.active();
        if (wasActive)
            ds.close();
        ds.buildStructure(defs);
        try {
            ds.m_store.reserve(int(rows) + 64); // room for edits and Locate's key slot
            ds.m_recs.reserve(rows);
            std::vector<int> all(static_cast<size_t>(fieldCount));
            for (int i = 0; i < fieldCount; ++i)
                all[size_t(i)] = i;
            for (quint32 i = 0; i < rows; ++i) {
                const quint8 status = r.u8();
                if (status > quint8(UpdateStatus::Deleted))
                    throw DataSetError(QStringLiteral("Malformed data packet: bad row state"));
                DataSet::Rec rec;
                rec.status = UpdateStatus(status);
                const int slot = ds.m_store.appendSlot();
                readValues(r, ds.m_store, slot, all);
                // slot holds a record's current values, orig those from before the change.
                // Unmodified and inserted rows leave orig at its default, and a deleted row uses
                // one slot for both.
                switch (rec.status) {
                case UpdateStatus::Unmodified: case UpdateStatus::Inserted:
                    rec.slot = slot;
                    break;
                case UpdateStatus::Deleted:
                    rec.slot = rec.orig = slot;
                    break;
                case UpdateStatus::Modified: {
                    rec.orig = slot;
                    rec.slot = ds.m_store.appendSlot();
                    // The new version starts as a full copy of the old one, since the packet holds
                    // only the fields marked in the mask.
                    ds.m_store.copySlot(slot, rec.slot);
                    const char *mask = r.raw((fieldCount + 7) / 8);
                    std::vector<int> changed;
                    for (int c = 0; c < fieldCount; ++c)
                        if (mask[c / 8] & (1 << (c % 8)))
                            changed.push_back(c);
                    readValues(r, ds.m_store, rec.slot, changed);
                    break;
                }
                }
                // Changes get rising numbers in packet order; unmodified rows keep the default.
                if (rec.status != UpdateStatus::Unmodified)
                    rec.seq = ++ds.m_seq;
                ds.m_recs.push_back(rec);
            }
            if (r.left() != 0)
                throw DataSetError(QStringLiteral("Malformed data packet: trailing bytes"));
        } catch (...) {
            // The former rows are gone by now, so the partly read ones are dropped as well: the
            // dataset is left with the new structure and no rows, and finishLoad() is not reached.
            ds.m_store.reset(ds.m_storeDefs);
            ds.m_recs.clear();
            ds.m_seq = 0;
            throw;
        }
        ds.finishLoad();
    }

    // Rows of a further packet of the same provider added after the dataset's own.
    static void append(const QByteArray &packet, DataSet &ds)
    {
        Reader r(packet);
        quint32 rows = 0;
        const FieldDefs defs = parse(r, &rows);
        const int fieldCount = int(defs.size());
        // Fields must agree in number, order, name (ignoring case) and type, because values are
        // read by position. Declared sizes and flags may differ.
        bool same = fieldCount == ds.m_defs.size();
        for (int i = 0; same && i < fieldCount; ++i)
            same = defs[i].name.compare(ds.m_defs[i].name, Qt::CaseInsensitive) == 0 && defs[i].type == ds.m_defs[i].type;
        if (!same)
            throw DataSetError(QStringLiteral("The next packet of the provider has other fields"));
        const int firstRec = int(ds.m_recs.size());
        ds.m_store.reserve(ds.m_store.slotCount() + int(rows) + 64);
        ds.m_recs.reserve(ds.m_recs.size() + rows);
        std::vector<int> all(static_cast<size_t>(fieldCount));
        for (int i = 0; i < fieldCount; ++i)
            all[size_t(i)] = i;
        try {
            for (quint32 i = 0; i < rows; ++i) {
                // parse() accepts every row state, but here only unmodified rows may pass. The
                // first other one throws, and the handler below cuts the record list back to
                // firstRec.
                if (r.u8() != quint8(UpdateStatus::Unmodified))
                    throw DataSetError(QStringLiteral("Malformed data packet: a further packet holds changes"));
                DataSet::Rec rec;
                rec.slot = ds.m_store.appendSlot();
                readValues(r, ds.m_store, rec.slot, all);
                ds.m_recs.push_back(rec);
            }
        } catch (...) {
            ds.m_recs.resize(size_t(firstRec));
            throw;
        }
        ds.appendRows(firstRec);
    }
};

QByteArray encodeDataPacket(const DataSet &ds)
{
    return PacketCodec::encode(ds, PacketKind::Data);
}

QByteArray encodeDelta(const DataSet &ds)
{
    return PacketCodec::encode(ds, PacketKind::Delta);
}

void decodeDataPacket(const QByteArray &packet, DataSet &into)
{
    PacketCodec::decode(packet, into);
}

QByteArray DataSet::toPacket() const { return encodeDataPacket(*this); }
QByteArray DataSet::delta() const { return encodeDelta(*this); }

void appendDataPacket(const QByteArray &packet, DataSet &into)
{
    PacketCodec::append(packet, into);
}

void DataSet::loadFromPacket(const QByteArray &packet)
{
    // Ends an edit in progress before the rows are replaced. decodeDataPacket() called directly
    // has no such step.
    if (active() && m_state != DataSetState::Browse)
        cancel();
    decodeDataPacket(packet, *this);
}

// ---------------------------------------------------------------- DataPacketWriter

DataPacketWriter::DataPacketWriter(const FieldDefs &fields, PacketKind kind) : m_fields(fields), m_kind(kind)
{
    if (fields.isEmpty() || fields.size() > MaxFields)
        throw DataSetError(QStringLiteral("A data packet needs 1 to %1 fields").arg(MaxFields));
    // Values are converted against these copies with size 0. The declared sizes go into the header
    // but are not passed to valueToStored().
    m_unsized = fields;
    for (FieldDef &d : m_unsized)
        d.size = 0;
    Writer w(m_body);
    writeHeader(w, m_kind, m_fields);
    // The number of rows is not known yet, so a zero holds its four bytes until finish(). An
    // offset is kept rather than a pointer, as the buffer may move when it grows.
    m_rowCountAt = m_body.size();
    w.u32(0);
}

// Appends one whole row, with values in field order. Everything is converted before the first byte
// is written, so a conversion that throws leaves the body as it was.
void DataPacketWriter::addRow(const QVariantList &values)
{
    if (values.size() != m_fields.size())
        throw DataSetError(QStringLiteral("Row has %1 values for %2 fields").arg(values.size()).arg(m_fields.size()));
    std::vector<StoredValue> stored;
    stored.reserve(size_t(values.size()));
    QByteArray bits((m_fields.size() + 7) / 8, '\0');
    for (qsizetype i = 0; i < values.size(); ++i) {
        stored.push_back(valueToStored(m_unsized[i], values[i]));
        if (stored.back().kind == StoredValue::Null)
            bits[i / 8] = char(bits[i / 8] | (1 << (i % 8)));
    }
    Writer w(m_body);
    w.u8(quint8(UpdateStatus::Unmodified));
    m_body.append(bits);
    for (qsizetype i = 0; i < values.size(); ++i)
        if (stored[size_t(i)].kind != StoredValue::Null)
            writeValue(w, m_fields[i], stored[size_t(i)]);
    ++m_rows;
}

// Starts a row filled field by field: beginRow(), one add call per field in field order, then
// endRow(). The bitmap goes in as zeros, meaning no nulls, and addNull() sets bits in it later
// through the offset m_bitsAt.
void DataPacketWriter::beginRow()
{
    m_body.append(char(UpdateStatus::Unmodified));
    m_bitsAt = m_body.size();
    m_body.append((m_fields.size() + 7) / 8, '\0');
    m_field = 0;
}

void DataPacketWriter::addNull()
{
    if (m_field >= m_fields.size())
        throw DataSetError(QStringLiteral("Row has more values than %1 fields").arg(m_fields.size()));
    // A null writes no value, only its bit: field 9 sets bit 1 of the second bitmap byte.
    char &b = m_body[m_bitsAt + m_field / 8];
    b = char(b | (1 << (m_field % 8)));
    ++m_field;
}

// Writes the common integer types without going through a QVariant. An out-of-range value leaves
// the switch by break: 40000 for a SmallInt goes on to addValue() instead of being cut to 16 bits.
void DataPacketWriter::addInteger(qint64 v)
{
    if (m_field >= m_fields.size())
        throw DataSetError(QStringLiteral("Row has more values than %1 fields").arg(m_fields.size()));
    Writer w(m_body);
    switch (m_fields[m_field].type) {
    case FieldType::SmallInt:
        if (v < -32768 || v > 32767)
            break;
        w.u16(quint16(v));
        ++m_field;
        return;
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            break;
        w.u32(quint32(qint32(v)));
        ++m_field;
        return;
    case FieldType::LargeInt:
        w.i64(v);
        ++m_field;
        return;
    default: break;
    }
    addValue(QVariant(v)); // another type, or out of range: addRow's conversion and its error
}

// In a String or Memo field an empty text is written as a value of length 0, not as null. Other
// types go through addValue() for conversion.
void DataPacketWriter::addText(QStringView s)
{
    if (m_field >= m_fields.size())
        throw DataSetError(QStringLiteral("Row has more values than %1 fields").arg(m_fields.size()));
    const FieldType t = m_fields[m_field].type;
    if (t != FieldType::String && t != FieldType::Memo) {
        addValue(s.toString());
        return;
    }
    // Most list texts are ASCII: those go in without a UTF-8 copy of their own.
    const char16_t *p = s.utf16();
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Stops at the first unit outside ASCII. Reaching the end means one byte per character, so n
    // is the UTF-8 length as well.
    while (i < n && p[i] < 0x80)
        ++i;
    Writer w(m_body);
    if (i == n) {
        w.u32(quint32(n));
        const qsizetype at = m_body.size();
        m_body.resize(at + n);
        // Taken only after resize(), which may move the buffer.
        char *out = m_body.data() + at;
        for (qsizetype k = 0; k < n; ++k)
            out[k] = char(p[k]);
    } else {
        w.text(s);
    }
    ++m_field;
}

void DataPacketWriter::addText(QLatin1String s)
{
    if (m_field >= m_fields.size())
        throw DataSetError(QStringLiteral("Row has more values than %1 fields").arg(m_fields.size()));
    const FieldType t = m_fields[m_field].type;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && uchar(s.data()[i]) < 0x80)
        ++i;
    // Latin-1 characters from 0x80 up take two bytes in UTF-8 (0xE9 becomes 0xC3 0xA9), so such
    // texts go through the QStringView overload, as do fields of other types.
    if ((t != FieldType::String && t != FieldType::Memo) || i != n) {
        addText(QStringView(QString(s)));
        return;
    }
    Writer(m_body).bytes(s.data(), n); // ASCII is its own UTF-8
    ++m_field;
}

// The general path for the row in progress, converting as addRow() does. addNull() moves m_field
// on itself, hence the early return for null.
void DataPacketWriter::addValue(const QVariant &v)
{
    if (m_field >= m_fields.size())
        throw DataSetError(QStringLiteral("Row has more values than %1 fields").arg(m_fields.size()));
    const StoredValue sv = valueToStored(m_unsized[m_field], v);
    if (sv.kind == StoredValue::Null) {
        addNull();
        return;
    }
    Writer w(m_body);
    writeValue(w, m_fields[m_field], sv);
    ++m_field;
}

// A row counts only when every field has had its value or null. Surplus values already throw in
// the add calls.
void DataPacketWriter::endRow()
{
    if (m_field != m_fields.size())
        throw DataSetError(QStringLiteral("Row has %1 values for %2 fields").arg(m_field).arg(m_fields.size()));
    ++m_rows;
}

// Fills in the row count at the place the constructor kept, little-endian like the numbers from
// Writer. The body is returned as it stands, so a row that was begun must be ended first.
QByteArray DataPacketWriter::finish()
{
    const quint32 rows = qToLittleEndian(quint32(m_rows));
    std::memcpy(m_body.data() + m_rowCountAt, &rows, sizeof rows);
    return m_body;
}

// ---------------------------------------------------------------- ChangeLogReader

ChangeLogReader::ChangeLogReader() = default;
ChangeLogReader::~ChangeLogReader() = default;

// Loads the delta into a fresh DataSet and forgets the results of an earlier call. On a
// DataSetError it keeps the message and no dataset, so fields() is empty afterwards; other
// exceptions pass through.
bool ChangeLogReader::open(const QByteArray &delta)
{
    m_changes.clear();
    m_error.clear();
    m_ds = std::make_unique<DataSet>();
    try {
        m_ds->loadFromPacket(delta);
    } catch (const DataSetError &e) {
        m_error = e.message();
        m_ds.reset();
        return false;
    }
    // The change argument of the methods below is a position in this list, not a record number.
    m_changes = m_ds->changedRecords();
    return true;
}

const FieldDefs &ChangeLogReader::fields() const
{
    static const FieldDefs none;
    return m_ds ? m_ds->m_defs : none;
}

// Returns -1 when no name matches. parse() refuses duplicate names, so the first match is the only
// one.
int ChangeLogReader::fieldIndex(const QString &name) const
{
    const FieldDefs &f = fields();
    for (qsizetype i = 0; i < f.size(); ++i)
        if (f[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The caller must have had a successful open() and pass an index within m_changes. The same holds
// for newValue(), oldValue() and isChanged().
UpdateStatus ChangeLogReader::kind(int change) const
{
    return m_ds->m_recs[size_t(m_changes[size_t(change)])].status;
}

// For a modified row, a field that did not change gives its old value, because decode() copied the
// original row first. A deleted row gives an invalid QVariant.
QVariant ChangeLogReader::newValue(int change, int field) const
{
    const DataSet::Rec &r = m_ds->m_recs[size_t(m_changes[size_t(change)])];
    if (r.status == UpdateStatus::Deleted)
        return {};
    return m_ds->m_store.variant(field, r.slot);
}

// An inserted row was loaded without an orig slot, so it has to return before the lookup.
QVariant ChangeLogReader::oldValue(int change, int field) const
{
    const DataSet::Rec &r = m_ds->m_recs[size_t(m_changes[size_t(change)])];
    if (r.status == UpdateStatus::Inserted)
        return {};
    return m_ds->m_store.variant(field, r.orig);
}

// An inserted row counts its non-null fields as changed, a deleted row none. For a modified row
// the values are compared, not the packet's mask, so a field that was sent with an equal value
// counts as unchanged.
bool ChangeLogReader::isChanged(int change, int field) const
{
    const DataSet::Rec &r = m_ds->m_recs[size_t(m_changes[size_t(change)])];
    switch (r.status) {
    case UpdateStatus::Inserted: return !m_ds->m_store.isNull(field, r.slot);
    case UpdateStatus::Modified: {
        const ColumnStore &st = m_ds->m_store;
        if (st.isNull(field, r.orig) != st.isNull(field, r.slot))
            return true;
        return !st.isNull(field, r.orig) && st.compare(field, r.orig, r.slot, false) != 0;
    }
    default: return false;
    }
}

// Positions of the fields flagged InKey, in field order; the flags come from the packet header.
QList<int> ChangeLogReader::keyFields() const
{
    QList<int> out;
    const FieldDefs &f = fields();
    for (qsizetype i = 0; i < f.size(); ++i)
        if (f[i].has(FieldDef::InKey))
            out << int(i);
    return out;
}

// ---------------------------------------------------------------- apply results

QByteArray encodeApplyResult(const ApplyResult &result)
{
    QByteArray out;
    Writer w(out);
    out.append("TVAR", 4);
    w.u16(DataPacketVersion);
    // Written apart from the length of the error list below, so the two numbers need not be equal.
    w.u32(quint32(result.errorCount));
    w.u8(result.committed ? 1 : 0);
    w.u32(quint32(result.errors.size()));
    for (const UpdateError &e : result.errors) {
        w.u32(quint32(e.changeIndex));
        w.u32(quint32(e.errorCode));
        w.text(e.message);
    }
    return out;
}

ApplyResult decodeApplyResult(const QByteArray &bytes)
{
    Reader r(bytes);
    if (std::memcmp(r.raw(4), "TVAR", 4) != 0)
        throw DataSetError(QStringLiteral("Not an apply result"));
    if (r.u16() != DataPacketVersion)
        throw DataSetError(QStringLiteral("Apply result version is not supported"));
    ApplyResult res;
    res.errorCount = int(r.u32());
    res.committed = r.u8() != 0;
    const quint32 n = r.u32();
    // An error takes at least 12 bytes: index, code and message length, 4 each. A count of 3 thus
    // needs 36 bytes left, and a count too large for the rest is refused before the loop.
    if (quint64(n) * 12 > quint64(r.left()))
        throw DataSetError(QStringLiteral("Malformed apply result"));
    for (quint32 i = 0; i < n; ++i) {
        UpdateError e;
        // Negative numbers survive the trip: -1 is written as 0xFFFFFFFF and the cast to int
        // brings it back.
        e.changeIndex = int(r.u32());
        e.errorCode = int(r.u32());
        qsizetype len;
        const char *p = r.bytes(&len);
        e.message = QString::fromUtf8(p, len);
        res.errors.append(e);
    }
    if (r.left() != 0)
        throw DataSetError(QStringLiteral("Malformed apply result"));
    return res;
}
