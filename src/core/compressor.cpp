#include "core/compressor.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

// Input is read and output written in chunks of many blocks: fewer system calls, and the
// memory used stays the same for any file size.
constexpr qint64 kChunkBlocks = 16;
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

// Chunk buffers are filled by reads and coders before they are read: zeroing a megabyte for
// every stream would cost more than coding a small document.
template <typename T>
struct UninitializedAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U> &) noexcept
    {
    }
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using ChunkBuffer = std::vector<char, UninitializedAllocator<char>>;

// Files are read and written on threads of their own; other devices (sockets, buffers that
// someone watches) belong to their thread and are used from the caller's thread only.
bool usesOwnThread(const QIODevice &device)
{
    return qobject_cast<const QFileDevice *>(&device) != nullptr;
}

// What the reader and the writer share: a fixed set of buffers circulating between the caller
// and a thread of their own (where the device allows one), so memory does not grow. The owner
// starts the thread once it is set up, and stops it first thing in its destructor, before the
// members the thread uses are gone.
class BufferThread
{
protected:
    BufferThread(bool async, int buffers) : m_async(async)
    {
        for (int i = 0; i < buffers; ++i)
            m_free.emplace_back();  // allocated when first used: small inputs need few
    }

    void stopThread()
    {
        if (!m_async)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    const bool m_async;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<ChunkBuffer> m_free;
    bool m_stop = false;
    std::thread m_thread;
};

// Reads the input ahead on a thread of its own, in chunks of a fixed size placed after a
// free prefix of each buffer (where the caller can put the unread tail of the chunk before).
// A fixed set of buffers circulates: memory does not grow.
class AsyncReader : BufferThread
{
    // One read takes it whole: a thread to read ahead would only cost its start.
    static bool fitsOneChunk(const QIODevice &in, qint64 chunkSize)
    {
        const qint64 size = knownSize(in);
        return size >= 0 && size < chunkSize;
    }

public:
    struct Chunk
    {
        ChunkBuffer buffer;
        qint64 len = 0;   // bytes read, at buffer.data() + prefix
        bool last = false; // the input ended within or right after this chunk
    };

    AsyncReader(QIODevice &in, qint64 prefix, qint64 chunkSize, int buffers = 4)
        : BufferThread(usesOwnThread(in) && !fitsOneChunk(in, chunkSize), buffers), m_in(in), m_prefix(prefix),
          m_chunkSize(chunkSize)
    {
        if (m_async)
            m_thread = std::thread([this] { run(); });
    }

    ~AsyncReader() { stopThread(); }

    Chunk next()
    {
        if (!m_async) {
            Chunk c;
            c.buffer = std::move(m_free.front());
            m_free.pop_front();
            c.buffer.resize(size_t(m_prefix + m_chunkSize));
            c.len = readFully(m_in, c.buffer.data() + m_prefix, m_chunkSize);
            c.last = c.len < m_chunkSize;
            return c;
        }
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_full.empty() || m_error; });
        if (m_full.empty())
            std::rethrow_exception(m_error);
        Chunk c = std::move(m_full.front());
        m_full.pop_front();
        return c;
    }

    void release(ChunkBuffer &&buffer)
    {
        if (buffer.empty())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(std::move(buffer));
        }
        m_cv.notify_all();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return !m_free.empty() || m_stop; });
            if (m_stop)
                return;
            Chunk c;
            c.buffer = std::move(m_free.front());
            m_free.pop_front();
            lock.unlock();
            c.buffer.resize(size_t(m_prefix + m_chunkSize));
            std::exception_ptr error;
            try {
                c.len = readFully(m_in, c.buffer.data() + m_prefix, m_chunkSize);
                c.last = c.len < m_chunkSize;
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) {
                m_error = error;
                m_cv.notify_all();
                return;
            }
            const bool last = c.last;
            m_full.push_back(std::move(c));
            m_cv.notify_all();
            if (last)
                return;
        }
    }

    QIODevice &m_in;
    const qint64 m_prefix;
    const qint64 m_chunkSize;
    std::deque<Chunk> m_full;
    std::exception_ptr m_error;
};

// Writes filled buffers on a thread of its own, so (de)compressing the next chunk overlaps
// with writing the last one. A fixed set of buffers circulates: memory does not grow.
class AsyncWriter : BufferThread
{
public:
    // oneBuffer: the whole output fits in one buffer, written on the caller's thread.
    AsyncWriter(QIODevice &out, size_t bufferSize, bool oneBuffer = false, int buffers = 4)
        : BufferThread(usesOwnThread(out) && !oneBuffer, buffers), m_out(out), m_bufferSize(bufferSize)
    {
        m_current = takeFree();
        if (m_async)
            m_thread = std::thread([this] { run(); });
    }

    ~AsyncWriter() { stopThread(); }

    char *data() { return m_current.data(); }
    size_t capacity() const { return m_current.size(); }

    // Queues the first len bytes of the current buffer and makes a free buffer current.
    void submit(size_t len)
    {
        if (!m_async) {
            writeFully(m_out, m_current.data(), qint64(len));
            return;
        }
        if (len > 0) {
            std::unique_lock lock(m_mutex);
            m_full.push_back({std::move(m_current), len});
            lock.unlock();
            m_cv.notify_all();
            m_current = takeFree();
        }
        rethrow();
    }

    // Waits until everything queued is written; throws the writer's error.
    void finish()
    {
        if (!m_async)
            return;
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return (m_full.empty() && !m_busy) || m_error; });
        lock.unlock();
        rethrow();
    }

private:
    struct Job
    {
        ChunkBuffer buffer;
        size_t len;
    };

    ChunkBuffer takeFree()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_free.empty() || m_error; });
        if (m_error) {
            lock.unlock();
            rethrow();
        }
        ChunkBuffer b = std::move(m_free.front());
        m_free.pop_front();
        b.resize(m_bufferSize);
        return b;
    }

    void rethrow()
    {
        std::exception_ptr e;
        {
            std::lock_guard lock(m_mutex);
            e = m_error;
        }
        if (e)
            std::rethrow_exception(e);
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return !m_full.empty() || m_stop; });
            if (m_full.empty())
                return;
            Job job = std::move(m_full.front());
            m_full.pop_front();
            m_busy = true;
            lock.unlock();
            std::exception_ptr error;
            if (!m_error) {
                try {
                    writeFully(m_out, job.buffer.data(), qint64(job.len));
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            m_busy = false;
            if (error && !m_error)
                m_error = error;
            m_free.push_back(std::move(job.buffer));
            m_cv.notify_all();
        }
    }

    QIODevice &m_out;
    const size_t m_bufferSize;
    std::deque<Job> m_full;
    ChunkBuffer m_current;
    std::exception_ptr m_error;
    bool m_busy = false;
};

} // namespace

namespace {

// zlib states are reused per thread: resetting one gives exactly the bytes of compress2 at the
// default level (same window, memory level and strategy) without setting it up anew each time.
struct ZStates
{
    z_stream deflater{};
    z_stream inflater{};
    bool deflaterReady = false;
    bool inflaterReady = false;

    ~ZStates()
    {
        if (deflaterReady)
            deflateEnd(&deflater);
        if (inflaterReady)
            inflateEnd(&inflater);
    }

    z_stream *deflaterFor()
    {
        if (!deflaterReady) {
            if (deflateInit(&deflater, Z_DEFAULT_COMPRESSION) != Z_OK)
                return nullptr;
            deflaterReady = true;
        } else {
            deflateReset(&deflater);
        }
        return &deflater;
    }

    z_stream *inflaterFor()
    {
        if (!inflaterReady) {
            if (inflateInit(&inflater) != Z_OK)
                return nullptr;
            inflaterReady = true;
        } else {
            inflateReset(&inflater);
        }
        return &inflater;
    }
};

thread_local ZStates t_z;

// Blocks are independent, so the blocks of a chunk are coded on a few threads at once.
// The pool is the compressor's own, so callers' pools are never starved.
QThreadPool *blockPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
        p->setExpiryTimeout(2000);
        return p;
    }();
    return pool;
}

template <typename Job, typename Fn>
void runJobs(QList<Job> &jobs, Fn fn)
{
    if (jobs.size() == 1)
        fn(jobs.front());
    else if (!jobs.isEmpty())
        QtConcurrent::blockingMap(blockPool(), jobs, fn);
}

struct DeflateJob
{
    const char *in;
    int n;
    uchar *out;      // head, then data
    int size = -1;   // compressed length; -1 on failure
};

void deflateBlock(DeflateJob &job)
{
    const int bound = TDGCompressor::maxBlockDataSize();
    z_stream *z = t_z.deflaterFor();
    if (!z)
        return;
    z->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(job.in));
    z->avail_in = uInt(job.n);
    z->next_out = job.out + TDGCompressor::HeadSize;
    z->avail_out = uInt(bound);
    if (deflate(z, Z_FINISH) != Z_STREAM_END)
        return;
    job.size = int(z->total_out);
    putLe32(job.out, job.n);
    putLe32(job.out + 4, job.size);
}

struct InflateJob
{
    const uchar *in;
    int size;
    char *out;
    int initialSize;
    qint64 offset;   // of the block in the input, for the message
    bool ok = false;
};

void inflateBlock(InflateJob &job)
{
    z_stream *z = t_z.inflaterFor();
    if (!z)
        return;
    z->next_in = const_cast<Bytef *>(job.in);
    z->avail_in = uInt(job.size);
    z->next_out = reinterpret_cast<Bytef *>(job.out);
    z->avail_out = uInt(job.initialSize);
    const int rc = inflate(z, Z_FINISH);
    // Exactly one zlib stream of exactly InitialSize bytes fills the block.
    job.ok = rc == Z_STREAM_END && z->total_out == uLong(job.initialSize) && z->avail_in == 0;
}

} // namespace

int TDGCompressor::maxBlockDataSize()
{
    return int(compressBound(BlockSize));
}

TDGCompressor::TDGCompressor() = default;
TDGCompressor::~TDGCompressor() = default;

void TDGCompressor::CompressStream(QIODevice &input, QIODevice &output)
{
    const qint64 total = knownSize(input);
    m_inStreamSize = total;
    m_outStreamSize = 0;
    if (total >= 0 && total <= BlockSize) {
        // One block at most (small documents): coded here, without the reading and writing
        // threads and their chunk buffers, which would cost more than the coding.
        std::vector<char> in(size_t(qMax<qint64>(total, 1)));
        const qint64 n = readFully(input, in.data(), total);
        if (n > 0) {
            std::vector<uchar> out(size_t(HeadSize + maxBlockDataSize()));
            DeflateJob job{in.data(), int(n), out.data()};
            deflateBlock(job);
            if (job.size < 0)
                fail(QStringLiteral("Cannot compress a block"));
            const qint64 len = HeadSize + job.size;
            writeFully(output, reinterpret_cast<const char *>(out.data()), len);
            m_outStreamSize = len;
            if (m_progress)
                m_progress(n, total);
        }
        // Input that grew while it was read continues in blocks as usual.
        char probe;
        if (input.peek(&probe, 1) <= 0)
            return;
    }
    const qint64 slot = HeadSize + maxBlockDataSize();
    std::vector<uchar> scratch(size_t(kChunkBlocks * slot));
    AsyncReader reader(input, 0, kChunkSize);
    AsyncWriter writer(output, size_t(kChunkBlocks * slot));
    QList<DeflateJob> jobs;
    qint64 processed = 0;
    for (;;) {
        AsyncReader::Chunk chunk = reader.next();
        jobs.clear();
        for (qint64 off = 0, i = 0; off < chunk.len; off += BlockSize, ++i)
            jobs.append({chunk.buffer.data() + off, int(qMin<qint64>(BlockSize, chunk.len - off)), scratch.data() + i * slot});
        runJobs(jobs, deflateBlock);
        size_t outLen = 0;
        for (const DeflateJob &job : std::as_const(jobs)) {
            if (job.size < 0)
                fail(QStringLiteral("Cannot compress a block"));
            std::memcpy(writer.data() + outLen, job.out, size_t(HeadSize + job.size));
            outLen += size_t(HeadSize + job.size);
        }
        reader.release(std::move(chunk.buffer));
        writer.submit(outLen);
        m_outStreamSize += qint64(outLen);
        processed += chunk.len;
        if (m_progress && chunk.len > 0)
            m_progress(processed, total);
        if (chunk.last)
            break;
    }
    writer.finish();
    if (total < 0)
        m_inStreamSize = processed;
}

void TDGCompressor::DecompressStream(QIODevice &input, QIODevice &output)
{
    const qint64 total = knownSize(input);
    m_inStreamSize = total;
    m_outStreamSize = 0;
    const qint64 maxBlock = HeadSize + maxBlockDataSize();
    // Each chunk is read after a prefix as long as the longest block, where the unread tail of
    // the chunk before is copied: a block never has to be decoded in pieces.
    // Input of one block (most documents) is read in one go and written in one go.
    const bool oneBlock = total >= 0 && total <= maxBlock;
    AsyncReader reader(input, maxBlock, oneBlock ? maxBlock + 1 : qMax(kChunkSize, maxBlock));
    AsyncWriter writer(output, static_cast<size_t>(kChunkSize), oneBlock);
    AsyncReader::Chunk chunk;
    QList<InflateJob> jobs;
    qint64 begin = 0, end = 0;     // unread bytes are chunk.buffer[begin, end)
    qint64 consumed = 0;           // input bytes of the blocks parsed so far
    qint64 outLen = 0;
    bool eof = false;

    // Inflates the blocks parsed so far and hands their bytes to the writer.
    auto flush = [&] {
        runJobs(jobs, inflateBlock);
        for (const InflateJob &job : std::as_const(jobs)) {
            if (!job.ok)
                fail(QStringLiteral("Damaged compressed block at offset %1").arg(job.offset));
        }
        jobs.clear();
        writer.submit(size_t(outLen));
        m_outStreamSize += outLen;
        outLen = 0;
        if (m_progress)
            m_progress(consumed, total);
    };
    auto failAfterFlush = [&](const QString &text) {
        flush();
        fail(text);
    };

    for (;;) {
        if (!eof && end - begin < maxBlock) {
            flush();
            AsyncReader::Chunk fresh = reader.next();
            const qint64 tail = end - begin;
            if (tail > 0)
                std::memcpy(fresh.buffer.data() + maxBlock - tail, chunk.buffer.data() + begin, size_t(tail));
            reader.release(std::move(chunk.buffer));
            chunk = std::move(fresh);
            begin = maxBlock - tail;
            end = maxBlock + chunk.len;
            eof = chunk.last;
        }
        const qint64 avail = end - begin;
        if (avail == 0)
            break;
        if (avail < HeadSize)
            failAfterFlush(QStringLiteral("The compressed data ends inside a block head at offset %1").arg(consumed));
        const auto *head = reinterpret_cast<const uchar *>(chunk.buffer.data() + begin);
        const qint32 initialSize = getLe32(head);
        const qint32 size = getLe32(head + 4);
        if (initialSize < 1 || initialSize > BlockSize)
            failAfterFlush(QStringLiteral("Invalid block size %1 at offset %2").arg(initialSize).arg(consumed));
        if (size < 1 || qint64(size) > qint64(compressBound(uLong(initialSize))))
            failAfterFlush(QStringLiteral("Invalid compressed block size %1 at offset %2").arg(size).arg(consumed));
        if (avail < HeadSize + size)
            failAfterFlush(QStringLiteral("The compressed data ends inside the block at offset %1").arg(consumed));
        if (outLen + initialSize > qint64(writer.capacity()))
            flush();
        jobs.append({head + HeadSize, size, writer.data() + outLen, initialSize, consumed});
        outLen += initialSize;
        begin += HeadSize + size;
        consumed += HeadSize + size;
    }
    flush();
    writer.finish();
    if (total < 0)
        m_inStreamSize = consumed;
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

qint64 BlockStreamPlainSize(QIODevice &input)
{
    qint64 plain = 0;
    for (;;) {
        uchar head[TDGCompressor::HeadSize];
        const qint64 n = input.read(reinterpret_cast<char *>(head), sizeof head);
        if (n == 0)
            return plain;
        if (n != qint64(sizeof head))
            return -1;
        const qint32 initialSize = getLe32(head);
        const qint32 size = getLe32(head + 4);
        if (initialSize < 1 || initialSize > TDGCompressor::BlockSize || size < 1
            || qint64(size) > qint64(compressBound(uLong(initialSize))))
            return -1;
        const qint64 next = input.pos() + size;
        if (input.isSequential() ? input.skip(size) != size : (next > input.size() || !input.seek(next)))
            return -1;
        plain += initialSize;
    }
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
