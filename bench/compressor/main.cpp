// Throughput of FCompress/FDecompress against zlib's compress2/uncompress on the same blocks.
// Usage: bench_compressor [MiB (default 256)] [work folder (default: the system's temp)]
#include "core/compressor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

// ru_maxrss is in KiB on Linux and is a high-water mark: it never falls, so two readings differ
// only by growth beyond the earlier peak.
long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Mixed content: runs of words alternate with runs of incompressible bytes.
void fillChunk(std::vector<char> &buf, qint64 chunkIndex, quint64 &rng)
{
    static const char *words[] = {"archive ", "document ", "treatment ", "folder ", "version ", "الوثيقة ",
                                  "المعاملة ", "2024-03-10 ", "user ", "scan "};
    // Even chunks hold words and odd ones random bytes, so 256 MiB contain 128 MiB of each.
    const bool random = chunkIndex % 2 == 1;
    size_t i = 0;
    while (i < buf.size()) {
        // A xorshift step. The state must not be zero, since zero would stay zero. The caller's
        // variable is updated, so the sequence runs on from chunk to chunk, and the fixed start
        // value gives the same file on every run.
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        if (random) {
            // One 64-bit number supplies eight bytes, lowest first; the bound on i stops it at the
            // end of the buffer.
            for (int k = 0; k < 8 && i < buf.size(); ++k)
                buf[i++] = char(rng >> (k * 8));
        } else {
            // The last word is cut where the buffer ends, possibly inside a multi-byte character,
            // which does no harm as the data is compared as bytes.
            const char *w = words[rng % 10];
            while (*w && i < buf.size())
                buf[i++] = *w++;
        }
    }
}

// 256 MiB in 2,000,000,000 ns give 128.0. An elapsed time of zero gives 0 instead of a division by
// zero.
double mibPerSecond(qint64 bytes, qint64 ns)
{
    return ns > 0 ? (double(bytes) / (1024.0 * 1024.0)) / (double(ns) / 1e9) : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0, which the test below answers with the usage line.
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/benchXXXXXX") : QString());
    if (!dir.isValid() || mib <= 0) {
        std::fprintf(stderr, "usage: bench_compressor [MiB] [work folder]\n");
        return 2;
    }
    const QString plainName = dir.filePath(QStringLiteral("plain"));
    const QString packedName = dir.filePath(QStringLiteral("packed"));
    const QString backName = dir.filePath(QStringLiteral("back"));
    const qint64 total = mib * 1024 * 1024;

    {
        // The block closes the file at its end, so everything is written out before FCompress
        // opens it by name.
        QFile f(plainName);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        std::vector<char> chunk(1 << 20);
        quint64 rng = 0x9E3779B97F4A7C15ull;
        for (qint64 i = 0; i < mib; ++i) {
            fillChunk(chunk, i, rng);
            f.write(chunk.data(), qint64(chunk.size()));
        }
    }
    // Read after the input is generated, so the generator's own 1 MiB buffer is already part of
    // this figure.
    const long rssBefore = peakRssKiB();

    QElapsedTimer t;
    t.start();
    // This time covers reading and writing the files as well as the compression, unlike the zlib
    // figures below.
    if (!FCompress(plainName, packedName)) {
        std::fprintf(stderr, "FCompress failed\n");
        return 1;
    }
    const qint64 ourCompressNs = t.nsecsElapsed();
    t.restart();
    if (!FDecompress(packedName, backName)) {
        std::fprintf(stderr, "FDecompress failed\n");
        return 1;
    }
    const qint64 ourExpandNs = t.nsecsElapsed();
    const long rssAfterOurs = peakRssKiB();
    const qint64 packedSize = QFile(packedName).size();

    // zlib directly, on the same 35,840-byte blocks held in memory: only the zlib calls are timed.
    qint64 zCompressNs = 0, zExpandNs = 0;
    // The sizes are compared first because the loop reads no further than the plain file, so extra
    // bytes at the end of the unpacked file would pass unnoticed.
    bool same = QFile(backName).size() == total;
    {
        QFile f(plainName);
        QFile back(backName);
        f.open(QIODevice::ReadOnly);
        back.open(QIODevice::ReadOnly);
        const int block = TDGCompressor::BlockSize;
        std::vector<char> plain(block), again(block), ours(block);
        // Incompressible blocks grow slightly when packed; compressBound() gives the largest
        // possible result, so compress2 cannot run out of room.
        std::vector<Bytef> packed(compressBound(block));
        for (;;) {
            // The last block may be short: 1 MiB is 29 blocks of 35,840 bytes and one of 9,216.
            // That is why n, not block, is used for the lengths below.
            const qint64 n = f.read(plain.data(), block);
            if (n <= 0)
                break;
            // The length goes in as the room available and comes back as the bytes written, so it
            // must be set again for every block.
            uLongf packedLen = uLongf(packed.size());
            t.restart();
            compress2(packed.data(), &packedLen, reinterpret_cast<const Bytef *>(plain.data()), uLong(n),
                      Z_DEFAULT_COMPRESSION);
            zCompressNs += t.nsecsElapsed();
            uLongf plainLen = uLongf(block);
            t.restart();
            uncompress(reinterpret_cast<Bytef *>(again.data()), &plainLen, packed.data(), packedLen);
            zExpandNs += t.nsecsElapsed();
            back.read(ours.data(), n);
            // Compares zlib's round trip with the output of FDecompress, so a difference in either
            // shows. After the first mismatch no more bytes are compared, but the timing goes on
            // to the end of the file.
            same = same && qint64(plainLen) == n && std::equal(again.begin(), again.begin() + n, ours.begin());
        }
    }

    QTextStream out(stdout);
    out << "input: " << mib << " MiB mixed (alternating 1 MiB of words and of random bytes), packed "
        << packedSize / (1024 * 1024) << " MiB; round trip " << (same ? "identical" : "DIFFERENT") << "\n";
    // The ratio is zlib's time divided by the file function's, so above 1 means that FCompress
    // took less time: 2000 ms against 1000 ms print 2.000.
    out << QStringLiteral("compress: FCompress %1 MiB/s, compress2 %2 MiB/s, ratio %3\n")
               .arg(mibPerSecond(total, ourCompressNs), 0, 'f', 1)
               .arg(mibPerSecond(total, zCompressNs), 0, 'f', 1)
               .arg(double(zCompressNs) / double(ourCompressNs), 0, 'f', 3);
    out << QStringLiteral("expand:   FDecompress %1 MiB/s, uncompress %2 MiB/s, ratio %3\n")
               .arg(mibPerSecond(total, ourExpandNs), 0, 'f', 1)
               .arg(mibPerSecond(total, zExpandNs), 0, 'f', 1)
               .arg(double(zExpandNs) / double(ourExpandNs), 0, 'f', 3);
    out << "peak RSS: " << rssBefore << " KiB before, " << rssAfterOurs << " KiB after FCompress/FDecompress\n";
    // The exit code is 1 when the contents differ, so a calling script notices it without reading
    // the figures.
    return same ? 0 : 1;
}
