// Binary framing of the TCP transport: little-endian integers, UTF-8 strings with a 32-bit length.
#include "appserver/wireformat.h"

#include <QtEndian>

#include <cstring>

namespace Wire {

// Turns values into payload bytes, payloads into frames, and received bytes back into both. A
// Writer fills a payload that frame() puts behind a header; on the other side FrameAssembler cuts
// the byte stream into payloads, which a Reader takes apart in the same field order. Nothing in a
// payload names its fields, so writer and reader must change together. Reader errors are sticky:
// after one short read the later numbers come back as 0, so a caller can read a whole group of
// fields and test ok() once.
void Writer::u16(quint16 v) { char b[2]; qToLittleEndian(v, b); m_buf.append(b, 2); }
void Writer::u32(quint32 v) { char b[4]; qToLittleEndian(v, b); m_buf.append(b, 4); }
void Writer::u64(quint64 v) { char b[8]; qToLittleEndian(v, b); m_buf.append(b, 8); }

void Writer::f64(double v)
{
    // The bit pattern is copied, not converted, so u64() can fix the byte order and the other side
    // gets exactly the same double.
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
}

void Writer::str(const QString &s) { blob(s.toUtf8()); }

// The length counts bytes. For text that means UTF-8 bytes, not characters: a single "é" is
// written with length 2.
void Writer::blob(const QByteArray &b)
{
    u32(quint32(b.size()));
    m_buf.append(b);
}

void Writer::value(const Value &v, quint64 streamSize)
{
    // The kind byte comes first and tells the reader how many bytes follow: int16(-2) becomes 02
    // FE FF. For a stream just the size is written here; the content travels separately in Chunk
    // frames.
    u8(quint8(v.kind()));
    switch (v.kind()) {
    case ValueKind::Int32: u32(quint32(v.toInt32())); break;
    case ValueKind::Int16: u16(quint16(v.toInt16())); break;
    case ValueKind::Double: f64(v.toDouble()); break;
    case ValueKind::Currency: u64(quint64(v.toCurrency().scaled)); break;
    case ValueKind::Boolean: u8(v.toBool() ? 1 : 0); break;
    case ValueKind::String: str(v.toString()); break;
    case ValueKind::Bytes: blob(v.toBytes()); break;
    case ValueKind::Stream: u64(streamSize); break;
    case ValueKind::Callback:
    case ValueKind::None: break;
    }
}

bool Reader::need(qsizetype n)
{
    // Compares against the bytes left instead of adding n to m_pos, so a huge length cannot
    // overflow the sum. Once m_ok is false every later call fails, even for n = 0.
    if (!m_ok || m_data.size() - m_pos < n) {
        m_ok = false;
        return false;
    }
    return true;
}

quint8 Reader::u8()
{
    if (!need(1)) return 0;
    return quint8(m_data[m_pos++]);
}

quint16 Reader::u16()
{
    if (!need(2)) return 0;
    const auto v = qFromLittleEndian<quint16>(m_data.data() + m_pos);
    m_pos += 2;
    return v;
}

quint32 Reader::u32()
{
    if (!need(4)) return 0;
    const auto v = qFromLittleEndian<quint32>(m_data.data() + m_pos);
    m_pos += 4;
    return v;
}

quint64 Reader::u64()
{
    if (!need(8)) return 0;
    const auto v = qFromLittleEndian<quint64>(m_data.data() + m_pos);
    m_pos += 8;
    return v;
}

double Reader::f64()
{
    const quint64 bits = u64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

QByteArray Reader::blob()
{
    const quint32 n = u32();
    // Checked before copying, so a length beyond the payload allocates nothing. If the length
    // itself was cut off, n is 0 and this still fails because m_ok is already false.
    if (!need(qsizetype(n)))
        return {};
    // A deep copy, because the payload may be a view into a buffer that is reused.
    QByteArray b = m_data.sliced(m_pos, n).toByteArray();
    m_pos += n;
    return b;
}

QString Reader::str()
{
    return QString::fromUtf8(blob());
}

// Takes whatever is unread without consulting m_ok, so test ok() for the fields read before it.
QByteArray Reader::rest()
{
    QByteArray b = m_data.sliced(m_pos).toByteArray();
    m_pos = m_data.size();
    return b;
}

std::optional<Value> Reader::value(quint64 *streamSize)
{
    const quint8 raw = u8();
    // u8() returns 0 at the end of the payload, which is also the valid kind None; testing m_ok
    // tells the two apart.
    if (!m_ok || !isValidValueKind(raw)) {
        m_ok = false;
        return std::nullopt;
    }
    Value v;
    switch (ValueKind(raw)) {
    case ValueKind::Int32: v = Value::int32(qint32(u32())); break;
    case ValueKind::Int16: v = Value::int16(qint16(u16())); break;
    case ValueKind::Double: v = Value::real(f64()); break;
    case ValueKind::Currency: v = Value::currency(Currency{qint64(u64())}); break;
    case ValueKind::Boolean: {
        const quint8 b = u8();
        // Just 0 and 1 are booleans on the wire; another byte marks the whole payload as bad.
        if (b > 1)
            m_ok = false;
        v = Value::boolean(b == 1);
        break;
    }
    case ValueKind::String: v = Value::string(str()); break;
    case ValueKind::Bytes: v = Value::bytes(blob()); break;
    case ValueKind::Stream: {
        const quint64 n = u64();
        if (streamSize)
            *streamSize = n;
        // The value has no device yet; the announced size is handed back through streamSize when
        // the caller asks for it.
        v = Value::stream(nullptr);
        break;
    }
    case ValueKind::Callback: v = Value::callback({}); break;
    case ValueKind::None: break;
    }
    // The reads above give zeros or empty data when the payload runs out, so a value built from
    // them is dropped here.
    if (!m_ok)
        return std::nullopt;
    return v;
}

QByteArray frame(FrameType type, const QByteArray &payload)
{
    QByteArray f;
    f.reserve(HeaderSize + payload.size());
    char h[4];
    // The length excludes the 5 header bytes: a 3-byte payload is declared as 3 and makes a frame
    // of 8.
    qToLittleEndian(quint32(payload.size()), h);
    f.append(h, 4);
    f.append(char(type));
    f.append(payload);
    return f;
}

QByteArray chunkFrame(quint32 callId, quint16 index, const char *data, qsizetype n)
{
    QByteArray f;
    // Offsets: length at 0, type at 4, call id at 5, index at 9, data from 11. The 6 is call id
    // plus index, so 100 data bytes declare 106 and the frame takes 111.
    f.resize(HeaderSize + 6 + n);
    char *p = f.data();
    qToLittleEndian(quint32(6 + n), p);
    p[4] = char(FrameType::Chunk);
    qToLittleEndian(callId, p + 5);
    qToLittleEndian(index, p + 9);
    std::memcpy(p + 11, data, size_t(n));
    return f;
}

QByteArray readChunkFrame(quint32 callId, quint16 index, QIODevice *device, qsizetype max, qint64 *read)
{
    QByteArray f(ChunkHeaderSize + max, Qt::Uninitialized);
    const qint64 n = device->read(f.data() + ChunkHeaderSize, max);
    *read = n;
    if (n <= 0)
        return {};
    // A device may give less than asked: with max 1000 and 300 bytes read, the frame shrinks from
    // 1011 to 311 bytes. The header is written afterwards, since its length depends on n.
    f.truncate(ChunkHeaderSize + n);
    char *p = f.data();
    qToLittleEndian(quint32(6 + n), p);
    p[4] = char(FrameType::Chunk);
    qToLittleEndian(callId, p + 5);
    qToLittleEndian(index, p + 9);
    return f;
}

QByteArray endFrame(quint32 callId, quint16 index, quint64 total, bool aborted)
{
    Writer w;
    w.u32(callId);
    w.u16(index);
    w.u64(total);
    w.u8(aborted ? 1 : 0);
    return frame(FrameType::End, w.payload());
}

QByteArray errorFrame(const QString &code, const QString &message)
{
    Writer w;
    w.str(code);
    w.str(message);
    return frame(FrameType::Error, w.payload());
}

void FrameAssembler::append(const QByteArray &bytes)
{
    // The buffer keeps its allocation between frames: freeing and growing it again for every
    // read costs a page fault per page touched. Only an unusually large one is given back.
    if (m_pos > 0 && m_pos == m_buf.size()) {
        if (m_buf.capacity() > KeptCapacity)
            m_buf.clear();
        else
            m_buf.resize(0);
        m_pos = 0;
    } else if (m_pos > (1 << 20)) {
        // More than 1 MiB of consumed bytes lies before the unread tail, so the tail moves to the
        // front. Smaller gaps are left alone to avoid moving data on every read. The ranges can
        // overlap, hence memmove.
        const qsizetype rest = m_buf.size() - m_pos;
        std::memmove(m_buf.data(), m_buf.constData() + m_pos, size_t(rest));
        m_buf.resize(rest);
        m_pos = 0;
    }
    m_buf.append(bytes);
}

qint64 FrameAssembler::readFrom(QIODevice *device)
{
    const qint64 avail = device->bytesAvailable();
    if (avail <= 0)
        return 0;
    append(QByteArray()); // compacts
    const qsizetype old = m_buf.size();
    m_buf.resize(old + qsizetype(avail));
    const qint64 n = device->read(m_buf.data() + old, avail);
    // Cuts off the part the device did not fill, so next() never parses bytes that were not
    // received; an error (-1) counts as zero.
    m_buf.resize(old + qsizetype(qMax<qint64>(0, n)));
    return n;
}

FrameAssembler::Status FrameAssembler::next(FrameType &type, QByteArray &payload)
{
    QByteArrayView view;
    const Status st = next(type, view);
    if (st == Status::Frame)
        payload = view.toByteArray();
    return st;
}

// m_pos advances only for a whole frame. With 8 bytes buffered and a declared payload of 10, 15
// are needed, so the answer is NeedMore and the header is read again next time. BadType and
// TooLarge also leave m_pos alone, so further calls repeat the answer while the limit stays the
// same.
FrameAssembler::Status FrameAssembler::next(FrameType &type, QByteArrayView &payload)
{
    const qsizetype avail = m_buf.size() - m_pos;
    if (avail < HeaderSize)
        return Status::NeedMore;
    const char *p = m_buf.constData() + m_pos;
    const quint32 len = qFromLittleEndian<quint32>(p);
    const quint8 t = quint8(p[4]);
    if (t < quint8(FrameType::Hello) || t > quint8(FrameType::Error))
        return Status::BadType;
    if (len > m_max)
        return Status::TooLarge;
    if (avail < HeaderSize + qsizetype(len))
        return Status::NeedMore;
    type = FrameType(t);
    payload = QByteArrayView(m_buf.constData() + m_pos + HeaderSize, qsizetype(len));
    m_pos += HeaderSize + len;
    return Status::Frame;
}

} // namespace Wire
