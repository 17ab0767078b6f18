// Document store benchmark. Through the real server program over loopback: adds many small
// documents and one large one, copies them all out again, and compares with writing and reading
// the same bytes as plain files (flushed to disk like the stored files) in the same run. Then
// kills the server during uploads again and again and checks the archive after each restart.
//
//   bench_store [--small N] [--small-kib K] [--large-mib M] [--kills K] [--zero-mib Z] [--postgres]
//   (defaults: 10000 documents of 20 KiB, one of 1024 MiB, 100 kills; --postgres needs
//   TARVANE_TEST_PG). --zero-mib: a probe of Z MiB of zeros in zero blocks (a few MiB on the
//   wire declaring its true size), uploaded and copied out before and after a restart of the
//   server: the upload decodes it once, no copy-out does.
#include "appserver/rpcclient.h"
#include "core/compressor.h"
#include "core/scrambler.h"
#include "common/plaincopy.h"
#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "server/store/durability.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>
#include <zlib.h>


namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    rng.fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    return b;
}

bool writeFlushed(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
        return false;
    return ::fsync(f.handle()) == 0;
}

double mibPerSecond(qint64 bytes, qint64 ms) { return ms > 0 ? double(bytes) / (1 << 20) / (double(ms) / 1000.0) : 0.0; }

// Content is declared by the plain content's size (its low 32 bits) and CRC-32.
QByteArray packed(const QByteArray &plain) { return packedContent(plain); }
int crcOf(const QByteArray &plain) { return plainCrc(plain); }

int addDocument(WireClient &c, const QString &name, std::shared_ptr<QIODevice> data, qint64 plainSize, int crc)
{
    const CallResult r = c.call(QStringLiteral("TdocAdmin.DocAddNew"),
                                {Value::string(name), Value::string(QString()), Value::currency(Currency{}), Value::int32(1),
                                 Value::int32(qint32(quint32(quint64(plainSize) & 0xffffffffu))),
                                 Value::int32(crc), Value::int32(0),
                                 Value::stream(std::move(data)), Value::callback([](const QJsonValue &) {})});
    if (!r.ok())
        say(QStringLiteral("DocAddNew: ") + r.error.message);
    return r.ok() ? r.result.toInt32() : 0;
}

// Copies a document out; answers the bytes read (-1 on failure).
qint64 g_callMs = 0, g_readMs = 0, g_freeMs = 0;

qint64 copyOut(WireClient &c, int doc)
{
    QElapsedTimer t;
    t.start();
    const CallResult r = c.call(QStringLiteral("TdocAdmin.DocCopyOutForPreview"),
                                {Value::int32(0), Value::int32(doc), Value::int32(0), Value::string(QString()), Value()});
    if (!r.ok() || !r.result.device())
        return -1;
    g_callMs += t.restart();
    QIODevice *d = r.result.device().get();
    QByteArray buf(1 << 20, Qt::Uninitialized);
    qint64 total = 0, n;
    while ((n = d->read(buf.data(), buf.size())) > 0)
        total += n;
    g_readMs += t.restart();
    c.call(QStringLiteral("TdocAdmin.FreeFileList"), {Value::int32(r.out(4).toInt32())});
    g_freeMs += t.elapsed();
    return total;
}

// Z MiB of zeros as the client sends them: one zero block's head and stream repeated (the
// last block shorter), and the plain content's CRC-32.
std::shared_ptr<QBuffer> zeroProbe(qint64 plainSize, int *crc)
{
    const QByteArray block = packed(QByteArray(TDGCompressor::BlockSize, '\0'));
    const qint64 whole = plainSize / TDGCompressor::BlockSize;
    const qint64 rest = plainSize % TDGCompressor::BlockSize;
    QByteArray stream;
    stream.reserve(qsizetype(block.size() * (whole + 1)));
    for (qint64 i = 0; i < whole; ++i)
        stream.append(block);
    if (rest > 0)
        stream.append(packed(QByteArray(qsizetype(rest), '\0')));
    const QByteArray zeros(1 << 20, '\0');
    uLong c = crc32(0L, Z_NULL, 0);
    for (qint64 left = plainSize; left > 0; left -= zeros.size())
        c = crc32(c, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(std::min<qint64>(left, zeros.size())));
    *crc = int(quint32(c));
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(stream);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int small = 10000, smallKib = 20, largeMib = 1024, kills = 100, zeroMib = 0;
    bool postgres = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        auto next = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
        if (args[i] == QLatin1String("--small")) small = next();
        else if (args[i] == QLatin1String("--small-kib")) smallKib = next();
        else if (args[i] == QLatin1String("--large-mib")) largeMib = next();
        else if (args[i] == QLatin1String("--kills")) kills = next();
        else if (args[i] == QLatin1String("--zero-mib")) zeroMib = next();
        else if (args[i] == QLatin1String("--postgres")) postgres = true;
    }

    ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
    server.setHttpEnabled(false);
    if (!server.start()) {
        say(QStringLiteral("server: ") + server.errorText());
        return 1;
    }
    WireClient client;
    QString error;
    if (!server.connectClient(client, false, &error)) {
        say(QStringLiteral("client: ") + error);
        return 1;
    }
    // Plain files live beside the storage folder, on the same disk.
    const QString plainDir = server.home() + QStringLiteral("/plain");
    QDir().mkpath(plainDir);
    say(QStringLiteral("engine %1, %2 documents of %3 KiB, one of %4 MiB")
            .arg(postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite")).arg(small).arg(smallKib).arg(largeMib));

    // Small documents: the bytes sent and stored are the compressed stream.
    const QByteArray smallPlain = randomBytes(qsizetype(smallKib) * 1024, 1);
    const QByteArray smallBytes = packed(smallPlain);
    const int smallCrc = crcOf(smallPlain);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < small; ++i)
        writeFlushed(plainDir + QStringLiteral("/s%1").arg(i), smallBytes);
    const qint64 plainSmallWrite = t.elapsed();
    t.restart();
    qint64 readBack = 0;
    for (int i = 0; i < small; ++i) {
        QFile f(plainDir + QStringLiteral("/s%1").arg(i));
        if (f.open(QIODevice::ReadOnly))
            readBack += f.readAll().size();
    }
    const qint64 plainSmallRead = t.elapsed();

    QList<int> docs;
    t.restart();
    for (int i = 0; i < small; ++i) {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(smallBytes);
        buffer->open(QIODevice::ReadOnly);
        const int id = addDocument(client, QStringLiteral("s%1.bin").arg(i), buffer, smallPlain.size(), smallCrc);
        if (id <= 0) {
            say(QStringLiteral("DocAddNew failed at %1").arg(i));
            return 1;
        }
        docs.append(id);
    }
    const qint64 storeSmallAdd = t.elapsed();
    t.restart();
    for (int id : docs)
        if (copyOut(client, id) != smallBytes.size()) {
            say(QStringLiteral("copy-out of %1 failed").arg(id));
            return 1;
        }
    const qint64 storeSmallCopy = t.elapsed();
    say(QStringLiteral("  copy-out: call %1 ms, reading %2 ms, release %3 ms").arg(g_callMs).arg(g_readMs).arg(g_freeMs));
    say(QStringLiteral("small: store add %1 docs/s, copy-out %2 docs/s; plain files write %3 files/s, read %4 files/s")
            .arg(small * 1000.0 / std::max<qint64>(1, storeSmallAdd), 0, 'f', 0)
            .arg(small * 1000.0 / std::max<qint64>(1, storeSmallCopy), 0, 'f', 0)
            .arg(small * 1000.0 / std::max<qint64>(1, plainSmallWrite), 0, 'f', 0)
            .arg(small * 1000.0 / std::max<qint64>(1, plainSmallRead), 0, 'f', 0));

    // The large document: written from a file, as the client sends a compressed temporary file.
    const qint64 largePlain = qint64(largeMib) << 20;
    const QString plainSource = server.home() + QStringLiteral("/large.plain");
    const QString source = server.home() + QStringLiteral("/large.src");
    {
        QFile f(plainSource);
        f.open(QIODevice::WriteOnly);
        const QByteArray chunk = randomBytes(1 << 20, 2);
        for (int i = 0; i < largeMib; ++i)
            f.write(chunk);
    }
    const int largeCrc = int(GetFileCRC32(plainSource));
    if (!FCompress(plainSource, source)) {
        say(QStringLiteral("cannot compress the large document"));
        return 1;
    }
    QFile::remove(plainSource);
    const qint64 largeBytes = QFileInfo(source).size();
    t.restart();
    copyPlainFile(source, plainDir + QStringLiteral("/large"), true);
    const qint64 plainLargeWrite = t.elapsed();
    ::sync();
    t.restart();
    {
        QFile in(plainDir + QStringLiteral("/large"));
        in.open(QIODevice::ReadOnly);
        QByteArray buf(1 << 20, Qt::Uninitialized);
        while (in.read(buf.data(), buf.size()) > 0) {
        }
    }
    const qint64 plainLargeRead = t.elapsed();
    // Copy-out delivers a file to the client: the plain equivalent is reading into another file.
    t.restart();
    copyPlainFile(plainDir + QStringLiteral("/large"), plainDir + QStringLiteral("/large.copy"));
    const qint64 plainLargeCopy = t.elapsed();
    QFile::remove(plainDir + QStringLiteral("/large.copy"));
    auto file = std::make_shared<QFile>(source);
    file->open(QIODevice::ReadOnly);
    t.restart();
    const int large = addDocument(client, QStringLiteral("large.bin"), file, largePlain, largeCrc);
    const qint64 storeLargeAdd = t.elapsed();
    if (large <= 0) {
        say(QStringLiteral("large DocAddNew failed"));
        return 1;
    }
    t.restart();
    const qint64 got = copyOut(client, large);
    const qint64 storeLargeCopy = t.elapsed();
    if (got != largeBytes) {
        say(QStringLiteral("large copy-out answered %1 bytes").arg(got));
        return 1;
    }
    say(QStringLiteral("large: store add %1 MiB/s, copy-out %2 MiB/s; plain file write %3 MiB/s, read %4 MiB/s, "
                       "copy to another file %7 MiB/s; ratio add %5, copy-out %6 (against the copy %8)")
            .arg(mibPerSecond(largeBytes, storeLargeAdd), 0, 'f', 0)
            .arg(mibPerSecond(largeBytes, storeLargeCopy), 0, 'f', 0)
            .arg(mibPerSecond(largeBytes, plainLargeWrite), 0, 'f', 0)
            .arg(mibPerSecond(largeBytes, plainLargeRead), 0, 'f', 0)
            .arg(double(plainLargeWrite) / std::max<qint64>(1, storeLargeAdd), 0, 'f', 2)
            .arg(double(plainLargeRead) / std::max<qint64>(1, storeLargeCopy), 0, 'f', 2)
            .arg(mibPerSecond(largeBytes, plainLargeCopy), 0, 'f', 0)
            .arg(double(plainLargeCopy) / std::max<qint64>(1, storeLargeCopy), 0, 'f', 2));
    client.disconnectFromServer();
    QFile::remove(source);

    // The zero-block probe: decoded by its upload's check, then handed out without decoding it
    // again, after a restart too.
    if (zeroMib > 0) {
        if (!server.connectClient(client, false, &error)) {
            say(QStringLiteral("client: ") + error);
            return 1;
        }
        int crc = 0;
        const qint64 plain = qint64(zeroMib) << 20;
        auto probe = zeroProbe(plain, &crc);
        const qint64 wire = probe->size();
        t.restart();
        const int id = addDocument(client, QStringLiteral("zeros.img"), probe, plain, crc);
        const qint64 addMs = t.elapsed();
        if (id <= 0) {
            say(QStringLiteral("zero probe: DocAddNew failed: ") + client.errorMessage());
            return 1;
        }
        t.restart();
        const bool first = copyOut(client, id) == wire;
        const qint64 firstMs = t.elapsed();
        client.disconnectFromServer();
        server.stop();
        if (!server.start() || !server.connectClient(client, false, &error)) {
            say(QStringLiteral("restart: ") + server.errorText() + error);
            return 1;
        }
        t.restart();
        const bool afterRestart = copyOut(client, id) == wire;
        const qint64 restartMs = t.elapsed();
        client.disconnectFromServer();
        say(QStringLiteral("zero probe: %1 MiB plain in %2 MiB of blocks: upload (decoded once) %3 ms, first copy-out %4 ms%5, "
                           "first copy-out after a restart %6 ms%7")
                .arg(zeroMib).arg(double(wire) / (1 << 20), 0, 'f', 1).arg(addMs).arg(firstMs)
                .arg(first ? QString() : QStringLiteral(" (failed)")).arg(restartMs)
                .arg(afterRestart ? QString() : QStringLiteral(" (failed)")));
        if (!first || !afterRestart)
            return 1;
    }

    // Durability: kills during uploads, restart, check.
    if (kills > 0) {
        t.restart();
        const KillRounds r = RunKillRounds(server, kills, 500, 20101u);
        say(QStringLiteral("durability: %1 kills, %2 uploads answered before them, %3 problems (%4 s)")
                .arg(r.kills).arg(r.uploads).arg(r.problems.size()).arg(t.elapsed() / 1000));
        for (const QString &p : r.problems.mid(0, 20))
            say(QStringLiteral("  ") + p);
        if (!r.problems.isEmpty())
            return 2;
    }
    server.stop();
    return 0;
}
