// Binary framing of the TCP transport (docs/protocol.md, "TCP framing"): frame header, payload
// writer/reader, typed value coding and an incremental frame assembler with size limits.
#pragma once

#include "appserver/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <optional>

namespace Wire {

inline constexpr quint32 Magic = 0x4E565254; // "TRVN" little-endian
inline constexpr quint16 ProtocolVersion = 1;
inline constexpr int HeaderSize = 5;         // u32 payload length + u8 type
inline constexpr quint16 ResultIndex = 0xFFFF;
inline constexpr quint64 UnknownSize = ~quint64(0);

enum class FrameType : quint8 {
    Hello = 1,    // c->s: u32 magic, u16 version
    Welcome = 2,  // s->c: u16 version, u64 session id
    Call = 3,     // c->s: u32 call id, str "Class.Method", u16 argc, values
    Chunk = 4,    // both: u32 call id, u16 arg index (ResultIndex for the result), raw bytes
    End = 5,      // both: u32 call id, u16 arg index, u64 total bytes, u8 0 complete / 1 aborted
    Callback = 6, // s->c: u32 call id, u16 arg index, str JSON value
    Reply = 7,    // s->c: u32 call id, u8 0 ok: u16 n, n x (u16 index, value), result value
                  //                     u8 1 error: str code, str message
    Error = 8,    // s->c: str code, str message; the server closes the connection after it
};

class Writer
{
public:
    Writer() { m_buf.reserve(64); }
    void u8(quint8 v) { m_buf.append(char(v)); }
    void u16(quint16 v);
    void u32(quint32 v);
    void u64(quint64 v);
    void f64(double v);
    void str(const QString &s);
    void blob(const QByteArray &b); // u32 length + bytes
    void raw(const char *data, qsizetype n) { m_buf.append(data, n); }
    // Writes kind + value; a stream writes its known size (or UnknownSize), a callback nothing.
    void value(const Value &v, quint64 streamSize = UnknownSize);
    const QByteArray &payload() const { return m_buf; }

private:
    QByteArray m_buf;
};

class Reader
{
public:
    explicit Reader(QByteArrayView payload) : m_data(payload) {}
    quint8 u8();
    quint16 u16();
    quint32 u32();
    quint64 u64();
    double f64();
    QString str();
    QByteArray blob();
    QByteArray rest();
    // Reads kind + value; nullopt (and ok() false) on an unknown kind or short payload.
    std::optional<Value> value(quint64 *streamSize = nullptr);
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    bool need(qsizetype n);
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

QByteArray frame(FrameType type, const QByteArray &payload);
QByteArray chunkFrame(quint32 callId, quint16 index, const char *data, qsizetype n);
// Reads up to max bytes from the device straight into a chunk frame (no extra copy). Returns
// the frame, empty when the device had nothing; *read gets the count (-1 on a read error).
QByteArray readChunkFrame(quint32 callId, quint16 index, QIODevice *device, qsizetype max, qint64 *read);
inline constexpr int ChunkHeaderSize = HeaderSize + 6;
QByteArray endFrame(quint32 callId, quint16 index, quint64 total, bool aborted);
QByteArray errorFrame(const QString &code, const QString &message);

// Collects bytes from a socket and hands out whole frames. A declared payload larger than the
// limit is reported before any of it is buffered, so a forged length cannot exhaust memory.
class FrameAssembler
{
public:
    enum class Status { NeedMore, Frame, TooLarge, BadType };

    explicit FrameAssembler(quint32 maxPayload) : m_max(maxPayload) {}
    void append(const QByteArray &bytes);
    // Reads what the device has straight into the buffer (one copy less than append(readAll())).
    // Returns the count, -1 on a read error.
    qint64 readFrom(QIODevice *device);
    Status next(FrameType &type, QByteArray &payload);
    // As next(), without copying: the view stays valid until the next append().
    Status next(FrameType &type, QByteArrayView &payload);
    bool hasPartialFrame() const { return m_buf.size() > m_pos; }
    void setMaxPayload(quint32 max) { m_max = max; }

private:
    static constexpr qsizetype KeptCapacity = 8 << 20;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    quint32 m_max;
};

} // namespace Wire
