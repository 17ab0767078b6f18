// The block compressor: the stored format, round trips, and damaged or cut streams.
#include <QtTest>

#include "core/compressor.h"
#include "core/errors.h"

#include <zlib.h>

namespace {

// Packs made-up data and compares the result with blocks built here directly with zlib, then feeds
// in broken streams and failing outputs. A stream is a row of blocks, each an 8-byte head (plain
// size, packed size) and one zlib stream of at most 35840 plain bytes. splitBlocks takes such a
// stream apart for the format test, while head and zlibBlock put blocks together, right or wrong,
// for the damage test. The file wrappers report failure as false; the TDGCompressor calls throw
// AppError.
QByteArray makeData(int size, bool random)
{
    QByteArray data(size, Qt::Uninitialized);
    // The seed depends on the size alone, so a row gets the same bytes in each run. It must not be
    // 0, since the xor-and-shift steps below would then yield zeros for ever.
    quint32 x = 0x12345678u + quint32(size);
    for (int i = 0; i < size; ++i) {
        if (random) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            data[i] = char(x);
        } else {
            // The text is 37 characters long, so the index stays off the closing null. 35840 is no
            // multiple of 37 (the remainder is 24), so the second block starts in mid-phrase and a
            // block cut at the wrong offset shows up.
            data[i] = "Tarvane archive text, line of words. "[i % 37];
        }
    }
    return data;
}

struct Block
{
    // Count of plain bytes the block inflates to.
    qint32 initialSize;
    // Count of packed bytes after the head, without the 8 bytes of the head itself.
    qint32 size;
    QByteArray data;
};

// Steps from head to head by 8 + size and stops when fewer than 8 bytes are left, without telling
// of them. The sizes are taken as they stand, so this is for streams the compressor has just
// written.
QList<Block> splitBlocks(const QByteArray &stream)
{
    QList<Block> blocks;
    qsizetype pos = 0;
    while (pos + 8 <= stream.size()) {
        Block b;
        b.initialSize = qFromLittleEndian<qint32>(stream.constData() + pos);
        b.size = qFromLittleEndian<qint32>(stream.constData() + pos + 4);
        b.data = stream.mid(pos + 8, b.size);
        blocks << b;
        pos += 8 + b.size;
    }
    return blocks;
}

// Writes both numbers little-endian and checks neither, so the damage rows can also make heads
// with zero, negative or oversized values.
QByteArray head(qint32 initialSize, qint32 size)
{
    QByteArray h(8, Qt::Uninitialized);
    qToLittleEndian(initialSize, h.data());
    qToLittleEndian(size, h.data() + 4);
    return h;
}

QByteArray zlibBlock(const QByteArray &plain)
{
    // len goes into compress2 as the room in the buffer and comes back as the length used; the
    // resize below cuts off the unused rest, which would otherwise count as block data.
    uLongf len = compressBound(uLong(plain.size()));
    QByteArray out(int(len), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(plain.constData()),
              uLong(plain.size()), Z_DEFAULT_COMPRESSION);
    out.resize(int(len));
    return out;
}

} // namespace

class TestCompressor : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void writeFile(const QString &name, const QByteArray &data)
    {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), data.size());
    }
    QByteArray readFile(const QString &name)
    {
        QFile f(path(name));
        // The marker keeps a missing file apart from an empty one: in the "empty" row the expected
        // content is empty, and a file that was never written would pass.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void format_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("random");
        QTest::addColumn<QList<int>>("blockSizes");
        // Empty input gives an empty stream, with no head at all.
        QTest::newRow("empty") << 0 << false << QList<int>{};
        QTest::newRow("one byte") << 1 << false << QList<int>{1};
        QTest::newRow("exactly one block") << 35840 << false << QList<int>{35840};
        QTest::newRow("one byte more") << 35841 << false << QList<int>{35840, 1};
        QTest::newRow("random, several") << 3 * 35840 + 5 << true << QList<int>{35840, 35840, 35840, 5};
        // 40 full blocks and one of 7 bytes. The round brackets in l(40, 35840) make 40 entries of
        // 35840; braces would make a list of two numbers.
        QTest::newRow("beyond one read chunk") << 40 * 35840 + 7 << false
                                               << [] { QList<int> l(40, 35840); l << 7; return l; }();
    }
    void format()
    {
        QFETCH(int, size);
        QFETCH(bool, random);
        QFETCH(QList<int>, blockSizes);
        const QByteArray plain = makeData(size, random);
        writeFile(QStringLiteral("plain"), plain);
        QVERIFY(FCompress(path(QStringLiteral("plain")), path(QStringLiteral("packed"))));
        const QByteArray packed = readFile(QStringLiteral("packed"));
        const QList<Block> blocks = splitBlocks(packed);
        // Checked before the loop, which uses the same index in both lists.
        QCOMPARE(blocks.size(), blockSizes.size());
        qsizetype offset = 0, total = 0;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const Block &b = blocks[i];
            QCOMPARE(b.initialSize, blockSizes[i]);
            const QByteArray slice = plain.mid(offset, b.initialSize);
            // Each block is exactly zlib's default-level stream of its own bytes, so any zlib
            // inflates it alone (header 78 9C, Adler-32 at the end).
            QCOMPARE(b.data, zlibBlock(slice));
            QCOMPARE(quint8(b.data[0]), quint8(0x78));
            // Random bytes do not shrink, and zlib adds its own framing, so a packed block may be
            // larger than its plain bytes. Readers must not take 35840 as the limit for the packed
            // size.
            if (random)
                QVERIFY(b.size > b.initialSize);
            offset += b.initialSize;
            total += 8 + b.size;
        }
        // Finds stray bytes at the end, which splitBlocks would pass over in silence.
        QCOMPARE(total, packed.size());
        // The heads alone tell the plain size.
        QBuffer heads;
        heads.setData(packed);
        QVERIFY(heads.open(QIODevice::ReadOnly));
        QCOMPARE(BlockStreamPlainSize(heads), qint64(size));
        QVERIFY(FDecompress(path(QStringLiteral("packed")), path(QStringLiteral("unpacked"))));
        QCOMPARE(readFile(QStringLiteral("unpacked")), plain);
    }

    void streamsAppendAtPosition()
    {
        const QByteArray plain = makeData(50000, false);
        QBuffer in;
        in.setData(QByteArray("skip") + plain);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Steps over "skip", so compression has to start at the current position and not at 0: the
        // size reported below is 50000, not 50004.
        in.seek(4);
        QBuffer out;
        QVERIFY(out.open(QIODevice::ReadWrite));
        out.write("prefix");
        TDGCompressor c;
        QList<qint64> progress;
        c.setProgress([&](qint64 done, qint64) { progress << done; });
        c.CompressStream(in, out);
        QCOMPARE(c.inStreamSize(), qint64(plain.size()));
        // The 6 bytes of "prefix" were there before and do not count as output.
        QCOMPARE(c.outStreamSize(), out.size() - 6);
        QCOMPARE(progress.last(), qint64(plain.size()));
        QVERIFY(out.data().startsWith("prefix"));
        QBuffer packed;
        // Unpacking also starts at the current position, so the prefix has to go or it would be
        // read as a head.
        packed.setData(out.data().mid(6));
        QVERIFY(packed.open(QIODevice::ReadOnly));
        QBuffer back;
        QVERIFY(back.open(QIODevice::WriteOnly));
        c.DecompressStream(packed, back);
        QCOMPARE(back.data(), plain);
    }

    void damagedStreams_data()
    {
        const QByteArray good = makeData(1000, false);
        const QByteArray z = zlibBlock(good);
        const QByteArray block = head(1000, z.size()) + z;
        QByteArray flipped = z;
        // Changes one byte in the middle of the zlib stream; the head still fits, so the damage
        // shows on inflating and not before.
        flipped[z.size() / 2] = char(flipped[z.size() / 2] ^ 0x55);
        const QByteArray big = makeData(35840, true);
        const QByteArray zbig = zlibBlock(big);

        // headsWhole: the heads make a whole stream (what is wrong lies inside a zlib stream).
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("headsWhole");
        // A good block comes first, so the failure arrives after a block that could be unpacked.
        // Of the second head 5 of 8 bytes are there.
        QTest::newRow("cut in head") << block + block.left(5) << false;
        QTest::newRow("cut in data") << block + block.left(block.size() - 1) << false;
        QTest::newRow("InitialSize 0") << head(0, z.size()) + z << false;
        // One more than the 35840 plain bytes a block may hold.
        QTest::newRow("InitialSize above a block") << head(35841, z.size()) + z << false;
        QTest::newRow("InitialSize negative") << head(-1000, z.size()) + z << false;
        QTest::newRow("Size 0") << head(1000, 0) << false;
        QTest::newRow("Size negative") << head(1000, -8) + z << false;
        // All 40000 bytes announced are there, padded with 'x', so the stream is not cut and the
        // size itself is what has to be refused.
        QTest::newRow("Size beyond zlib's bound") << head(35840, 40000) + zbig + QByteArray(40000 - zbig.size(), 'x') << false;
        QTest::newRow("InitialSize larger than inflated") << head(1001, z.size()) + z << true;
        QTest::newRow("InitialSize smaller than inflated") << head(999, z.size()) + z << true;
        QTest::newRow("flipped byte") << head(1000, z.size()) + flipped << true;
        // The size in the head covers the two extra bytes, so the heads add up, but the zlib
        // stream ends before its block does.
        QTest::newRow("bytes after the zlib stream") << head(1000, z.size() + 2) + z + "xx" << true;
        QTest::newRow("not zlib at all") << head(10, 10) + QByteArray(10, 'a') << true;
        QByteArray many;
        for (int i = 0; i < 20; ++i)
            many += block;
        // The bad block is number 21, with good ones on both sides; its failure must not get lost
        // among them.
        QTest::newRow("damaged among many blocks") << many + head(1000, z.size()) + flipped + block + block << true;
    }
    void damagedStreams()
    {
        QFETCH(QByteArray, stream);
        writeFile(QStringLiteral("damaged"), stream);
        // Gives the output a former content, so its absence afterwards shows that a failed run
        // leaves no file behind, neither the old one nor a partial one.
        writeFile(QStringLiteral("out"), "old content");
        QVERIFY(!FDecompress(path(QStringLiteral("damaged")), path(QStringLiteral("out"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("out"))));

        QBuffer in;
        in.setData(stream);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY_THROWS_EXCEPTION(AppError, TDGCompressor().DecompressStream(in, out));
        // Heads that do not make a whole stream are told without inflating anything.
        QFETCH(bool, headsWhole);
        // Unpacking has moved the position, and the heads are to be read from the start.
        QVERIFY(in.seek(0));
        // A negative answer means the heads do not fit together. An answer of 0 or more does not
        // promise that the stream can be unpacked: the rows with headsWhole true fail above all
        // the same.
        QCOMPARE(BlockStreamPlainSize(in) >= 0, headsWhole);
    }

    void outputWriteFailureThrows()
    {
        const QByteArray plain = makeData(100000, false);
        QBuffer in;
        in.setData(plain);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QBuffer out;
        QVERIFY(out.open(QIODevice::ReadOnly));
        // Has to come before the call that sets off the warning; the pattern takes either wording.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not open for writing|ReadOnly device")));
        QVERIFY_THROWS_EXCEPTION(AppError, TDGCompressor().CompressStream(in, out));
    }

    void fullDiskFails()
    {
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("no /dev/full");
        writeFile(QStringLiteral("big"), makeData(3000000, true));
        // /dev/full can be opened, but writes to it fail as on a full disk.
        QVERIFY_THROWS_EXCEPTION(AppError, TDGCompressor().CompressFile(path(QStringLiteral("big")), QStringLiteral("/dev/full")));
        // Packs to a real file first, so the unpacking below has good input and its failure comes
        // from the output.
        QVERIFY(FCompress(path(QStringLiteral("big")), path(QStringLiteral("big.z"))));
        QVERIFY_THROWS_EXCEPTION(AppError, TDGCompressor().DecompressFile(path(QStringLiteral("big.z")), QStringLiteral("/dev/full")));
    }

    void fileWrapperFailures()
    {
        writeFile(QStringLiteral("doc"), "content");
        // Missing input: false, nothing created.
        QVERIFY(!FCompress(path(QStringLiteral("missing")), path(QStringLiteral("x"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("x"))));
        QVERIFY(!FDecompress(path(QStringLiteral("missing")), path(QStringLiteral("x"))));
        // Output in a folder that does not exist.
        QVERIFY(!FCompress(path(QStringLiteral("doc")), path(QStringLiteral("no/such/dir/x"))));
        // The output named as the input: the input survives.
        QVERIFY(!FCompress(path(QStringLiteral("doc")), path(QStringLiteral("./doc"))));
        // The output was given as ./doc, another spelling of the same file, so comparing the two
        // names as text would not have noticed.
        QCOMPARE(readFile(QStringLiteral("doc")), QByteArray("content"));
        // An existing output is replaced.
        writeFile(QStringLiteral("packed"), QByteArray(100000, 'z'));
        QVERIFY(FCompress(path(QStringLiteral("doc")), path(QStringLiteral("packed"))));
        // The old file of 100000 bytes was far longer than the new stream; a tail left over from
        // it would be read as further blocks and make this fail.
        QVERIFY(FDecompress(path(QStringLiteral("packed")), path(QStringLiteral("back"))));
        QCOMPARE(readFile(QStringLiteral("back")), QByteArray("content"));
        // A read-only input is fine.
        QFile::setPermissions(path(QStringLiteral("doc")), QFileDevice::ReadOwner);
        QVERIFY(FCompress(path(QStringLiteral("doc")), path(QStringLiteral("packed2"))));
    }
};

QTEST_GUILESS_MAIN(TestCompressor)
#include "tst_compressor.moc"
