#include "core/compressor.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cstring>
#include <vector>

#include <zlib.h>

namespace {

// Input is read and output written in chunks of many blocks: fewer system calls, and the
// memory used stays the same for any file size.
constexpr qint64 kChunkBlocks = 32;
constexpr qint64 kChunkSize = kChunkBlocks * TDGCompressor::BlockSize;

void putLe32(uchar *p, qint32 v)
{
    const quint32 u = quint32(v);
    p[0] = uchar(u);
    p[1] = uchar(u >> 8);
    p[2] = uchar(u >> 16);
    p[3] = uchar(u >> 24);
}

qint32 getLe32(const uchar *p)
{
    return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}

[[noreturn]] void fail(const QString &text)
{
    throw AppError(text);
}

// Fills buf with up to want bytes; fewer only at the end of the input.
qint64 readFully(QIODevice &in, char *buf, qint64 want)
{
    qint64 got = 0;
    while (got < want) {
        const qint64 n = in.read(buf + got, want - got);
        if (n < 0)
            fail(QStringLiteral("Cannot read the input: %1").arg(in.errorString()));
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

void writeFully(QIODevice &out, const char *buf, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = out.write(buf + done, size - done);
        if (n <= 0)
            fail(QStringLiteral("Cannot write the output: %1").arg(out.errorString()));
        done += n;
    }
}

qint64 knownSize(const QIODevice &in)
{
    return in.isSequential() ? -1 : in.size() - in.pos();
}

} // namespace

struct TDGCompressor::Streams
{
    z_stream deflater{};
    z_stream inflater{};
    bool deflaterReady = false;
    bool inflaterReady = false;

    ~Streams()
    {
        if (deflaterReady)
            deflateEnd(&deflater);
        if (inflaterReady)
            inflateEnd(&inflater);
    }
};

int TDGCompressor::MaxBlockDataSize()
{
    return int(compressBound(BlockSize));
}

TDGCompressor::TDGCompressor()
    : m_z(new Streams)
{
}

TDGCompressor::~TDGCompressor()
{
    delete m_z;
}

void TDGCompressor::CompressStream(QIODevice &input, QIODevice &output)
{
    // One deflate state reset per block gives exactly the bytes of compress2 at the default
    // level (same window, memory level and strategy) without setting it up anew each time.
    if (!m_z->deflaterReady) {
        if (deflateInit(&m_z->deflater, Z_DEFAULT_COMPRESSION) != Z_OK)
            fail(QStringLiteral("Cannot start the compressor"));
        m_z->deflaterReady = true;
    }
    const qint64 total = knownSize(input);
    m_inStreamSize = total;
    m_outStreamSize = 0;
    const int bound = MaxBlockDataSize();
    std::vector<char> in(static_cast<size_t>(kChunkSize));
    std::vector<char> out(size_t(kChunkBlocks * (HeadSize + bound)));
    qint64 processed = 0;
    for (;;) {
        const qint64 got = readFully(input, in.data(), kChunkSize);
        if (got == 0)
            break;
        qint64 outLen = 0;
        for (qint64 off = 0; off < got; off += BlockSize) {
            const int n = int(qMin<qint64>(BlockSize, got - off));
            z_stream &z = m_z->deflater;
            deflateReset(&z);
            z.next_in = reinterpret_cast<Bytef *>(in.data() + off);
            z.avail_in = uInt(n);
            auto *head = reinterpret_cast<uchar *>(out.data() + outLen);
            z.next_out = head + HeadSize;
            z.avail_out = uInt(bound);
            if (deflate(&z, Z_FINISH) != Z_STREAM_END)
                fail(QStringLiteral("Cannot compress a block"));
            const int size = int(z.total_out);
            putLe32(head, n);
            putLe32(head + 4, size);
            outLen += HeadSize + size;
        }
        writeFully(output, out.data(), outLen);
        m_outStreamSize += outLen;
        processed += got;
        if (m_progress)
            m_progress(processed, total);
        if (got < kChunkSize)
            break;
    }
    if (total < 0)
        m_inStreamSize = processed;
}

void TDGCompressor::DecompressStream(QIODevice &input, QIODevice &output)
{
    if (!m_z->inflaterReady) {
        if (inflateInit(&m_z->inflater) != Z_OK)
            fail(QStringLiteral("Cannot start the decompressor"));
        m_z->inflaterReady = true;
    }
    const qint64 total = knownSize(input);
    m_inStreamSize = total;
    m_outStreamSize = 0;
    const qint64 maxBlock = HeadSize + MaxBlockDataSize();
    // The input window holds at least one whole block beyond a chunk, so a block never has to
    // be read in pieces.
    std::vector<char> in(size_t(kChunkSize + maxBlock));
    std::vector<char> out(static_cast<size_t>(kChunkSize));
    qint64 begin = 0, end = 0;     // unread bytes are in[begin, end)
    qint64 consumed = 0;           // input bytes of the blocks decoded so far
    qint64 outLen = 0;
    qint64 nextReport = kChunkSize;
    bool eof = false;
    for (;;) {
        if (!eof && end - begin < maxBlock) {
            std::memmove(in.data(), in.data() + begin, size_t(end - begin));
            end -= begin;
            begin = 0;
            const qint64 want = qint64(in.size()) - end;
            const qint64 got = readFully(input, in.data() + end, want);
            end += got;
            eof = got < want;
        }
        const qint64 avail = end - begin;
        if (avail == 0)
            break;
        if (avail < HeadSize)
            fail(QStringLiteral("The compressed data ends inside a block head at offset %1").arg(consumed));
        const auto *head = reinterpret_cast<const uchar *>(in.data() + begin);
        const qint32 initialSize = getLe32(head);
        const qint32 size = getLe32(head + 4);
        if (initialSize < 1 || initialSize > BlockSize)
            fail(QStringLiteral("Invalid block size %1 at offset %2").arg(initialSize).arg(consumed));
        if (size < 1 || qint64(size) > qint64(compressBound(uLong(initialSize))))
            fail(QStringLiteral("Invalid compressed block size %1 at offset %2").arg(size).arg(consumed));
        if (avail < HeadSize + size)
            fail(QStringLiteral("The compressed data ends inside the block at offset %1").arg(consumed));
        if (outLen + initialSize > qint64(out.size())) {
            writeFully(output, out.data(), outLen);
            m_outStreamSize += outLen;
            outLen = 0;
        }
        z_stream &z = m_z->inflater;
        inflateReset(&z);
        z.next_in = const_cast<Bytef *>(head + HeadSize);
        z.avail_in = uInt(size);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + outLen);
        z.avail_out = uInt(initialSize);
        const int rc = inflate(&z, Z_FINISH);
        if (rc != Z_STREAM_END || z.total_out != uLong(initialSize) || z.avail_in != 0)
            fail(QStringLiteral("Damaged compressed block at offset %1").arg(consumed));
        outLen += initialSize;
        begin += HeadSize + size;
        consumed += HeadSize + size;
        if (m_progress && consumed >= nextReport) {
            m_progress(consumed, total);
            nextReport = consumed + kChunkSize;
        }
    }
    writeFully(output, out.data(), outLen);
    m_outStreamSize += outLen;
    if (total < 0)
        m_inStreamSize = consumed;
    if (m_progress)
        m_progress(consumed, total);
}

namespace {

template <typename Run>
void runOnFiles(const QString &inFileName, const QString &outFileName, Run run)
{
    QFile in(inFileName);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open %1: %2").arg(inFileName, in.errorString()));
    QFile out(outFileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot create %1: %2").arg(outFileName, out.errorString()));
    run(in, out);
    if (!out.flush())
        fail(QStringLiteral("Cannot write %1: %2").arg(outFileName, out.errorString()));
    out.close();
    if (out.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot write %1: %2").arg(outFileName, out.errorString()));
}

bool samePath(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    return fa.absoluteFilePath() == fb.absoluteFilePath()
           || (fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath());
}

template <typename Run>
bool fileWrapper(const QString &inFileName, const QString &outFileName, Run run)
{
    // Replacing the output must never destroy the input.
    if (samePath(inFileName, outFileName) || !QFileInfo(inFileName).isFile())
        return false;
    if (QFileInfo::exists(outFileName) && !QFile::remove(outFileName))
        return false;
    try {
        run(inFileName, outFileName);
        return true;
    } catch (const std::exception &) {
        QFile::remove(outFileName);
        return false;
    }
}

} // namespace

void TDGCompressor::CompressFile(const QString &inFileName, const QString &outFileName)
{
    runOnFiles(inFileName, outFileName, [this](QIODevice &in, QIODevice &out) { CompressStream(in, out); });
}

void TDGCompressor::DecompressFile(const QString &inFileName, const QString &outFileName)
{
    runOnFiles(inFileName, outFileName, [this](QIODevice &in, QIODevice &out) { DecompressStream(in, out); });
}

bool FCompress(const QString &FileName, const QString &outPutFileName)
{
    return fileWrapper(FileName, outPutFileName, [](const QString &in, const QString &out) {
        TDGCompressor().CompressFile(in, out);
    });
}

bool FDecompress(const QString &ZipFileName, const QString &outPutFileName)
{
    return fileWrapper(ZipFileName, outPutFileName, [](const QString &in, const QString &out) {
        TDGCompressor().DecompressFile(in, out);
    });
}
