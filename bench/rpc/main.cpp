// Speed of the application-server layer on loopback, in one run:
//  (a) a large stream uploaded and downloaded through the TCP transport against a plain file copy
//      of the same bytes on the same disk forced to it, each phase with its own memory growth;
//  (b) small calls: p50/p99 round trip against a bare TCP echo of the same size;
//  (c) concurrent sessions making calls for a while, counting errors.
// Usage: bench_rpc [--size-mib 1024] [--calls 10000] [--sessions 50] [--duration 60] [--dir PATH]
#include "appserver/appserver.h"
#include "appserver/rpcclient.h"
#include "common/plaincopy.h"
#include "support/loopbacklistener.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Holds no state and ignores its session. The work is done by the lambdas in registerBench, which
// are called with a TBench they don't use.
class TBench : public ServiceObject
{
public:
    explicit TBench(Session &) {}
};

const MethodTable &benchTable()
{
    // Built once, on the first call, and shared from then on by the server's registry and each
    // client, including those in the session threads. The names and argument order here must match
    // what registerBench reads by index.
    static const MethodTable table = [] {
        MethodTable t;
        // beforeLogin lets the clients call straight after connecting, since the bench never logs
        // in.
        t.add("TBench", "Ping", "a: Integer; s: string", "Integer").beforeLogin = true;
        t.add("TBench", "Store", "Name: string; pFileData: stream; pCallBack: callback", "Integer").beforeLogin = true;
        t.add("TBench", "StoreMove", "Name: string; pFileData: stream; pCallBack: callback", "Integer").beforeLogin = true;
        t.add("TBench", "Fetch", "Name: string; out FIndex: Integer", "stream").beforeLogin = true;
        return t;
    }();
    return table;
}

// Copies as the archive stores documents: 16,384-byte blocks with a progress report per block.
void registerBench(ServiceRegistry &r, const QString &dir)
{
    r.registerClass<TBench>("TBench");
    // The answer is the first argument plus one, so a caller can tell its own answer from a wrong
    // or stale one.
    r.registerMethod<TBench>("TBench", "Ping", [](TBench &, Call &c) { c.setResult(Value::int32(c.int32(0) + 1)); });
    r.registerMethod<TBench>("TBench", "Store", [dir](TBench &, Call &c) {
        QFile out(QDir(dir).filePath(c.string(0)));
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot create");
        QIODevice *in = c.stream(1);
        QByteArray buf(16384, Qt::Uninitialized);
        qint64 n, total = 0;
        bool first = true;
        // The first block makes no report, each later one reports its size, and a final 0 marks
        // the end. With full reads, 40,000 bytes arrive as 16384, 16384 and 7232, and the reports
        // are 16384, 7232 and 0.
        while ((n = in->read(buf.data(), buf.size())) > 0) {
            out.write(buf.constData(), n);
            total += n;
            if (!first)
                c.callback(2, n);
            first = false;
        }
        c.callback(2, 0);
        // The result is in whole MiB, rounded down, which keeps the size of a large stream within
        // 32 bits.
        c.setResult(Value::int32(qint32(total >> 20)));
    });
    // The same answer, storing the spooled upload by moving it (Call::moveStreamTo).
    r.registerMethod<TBench>("TBench", "StoreMove", [dir](TBench &, Call &c) {
        QString error;
        // Taken before the move, so that the reports below don't depend on the stream once its
        // file has gone to the store.
        const qint64 size = c.streamSize(1);
        if (!c.moveStreamTo(1, QDir(dir).filePath(c.string(0)), &error))
            throw std::runtime_error(error.toStdString());
        // Starting at the second block gives the same reports as Store does with full reads, so
        // the two uploads differ in how they store and not in callback traffic. For 40,000 bytes,
        // off is 16384 and then 32768, reporting 16384 and 40000 - 32768 = 7232.
        for (qint64 off = 16384; off < size; off += 16384)
            c.callback(2, qMin<qint64>(16384, size - off));
        c.callback(2, 0);
        c.setResult(Value::int32(qint32(size >> 20)));
    });
    r.registerMethod<TBench>("TBench", "Fetch", [dir](TBench &, Call &c) {
        // Argument 0 is the file name and argument 1 the out parameter, which is set beside the
        // stream returned as the result.
        c.setOut(1, Value::int32(0));
        c.setResult(Value::streamFromFile(QDir(dir).filePath(c.string(0))));
    });
}

qint64 rssKiB()
{
    QFile f("/proc/self/status");
    f.open(QIODevice::ReadOnly);
    // The kernel writes this line as a label, padding, a number and "kB". Cutting the 6 characters
    // of "VmRSS:" and trimming leaves the number as the first word. A missing line gives 0.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Samples the resident size while it runs; reset() starts a new phase's peak from the current size.
struct RssWatch
{
    std::atomic<bool> stop{false};
    std::atomic<qint64> base{0};
    std::atomic<qint64> peak{0};
    // Must be joined through finish() before the watch is destroyed, because destroying a
    // std::thread that is still joinable ends the program.
    std::thread t;
    void start()
    {
        reset();
        t = std::thread([this] {
            while (!stop) {
                const qint64 now = rssKiB();
                qint64 p = peak;
                // Raises the peak only while the sample is larger. When the exchange fails, p is
                // reloaded with the current peak and compared again, so a value just written by
                // reset() or growthMiB() is not overwritten by a smaller one.
                while (now > p && !peak.compare_exchange_weak(p, now)) {}
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    // One sample goes to both fields, so a phase starts with a growth of exactly zero.
    void reset() { base = peak = rssKiB(); }
    // The phase's growth in MiB: its peak over the size it started at.
    double growthMiB()
    {
        // One more sample on the caller's thread catches growth since the sampler last woke, which
        // may be some 20 ms ago.
        peak = std::max<qint64>(peak, rssKiB());
        return double(peak - base) / 1024.0;
    }
    void finish()
    {
        stop = true;
        t.join();
    }
};

// A time of 0 ms gives a rate of 0 instead of a division by zero. As an example, 1024 MiB in 2000
// ms is 512 MiB/s.
double mibPerSec(qint64 bytes, qint64 ms) { return ms > 0 ? double(bytes) / (1 << 20) / (double(ms) / 1000.0) : 0; }

// Takes the samples by value, so sorting leaves the caller's order alone. There must be at least
// one sample. With 10,000 of them, p = 0.99 picks index 9900, and the min keeps p = 1 on the last
// element.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// A bare echo over a blocking POSIX socket: the floor any request/answer protocol stands on.
int startEcho(std::thread &thread, std::atomic<bool> &stop)
{
    std::uint16_t port = 0;
    const int ls = listenOnLoopback(&port, 1);
    thread = std::thread([ls, &stop] {
        int c = ::accept(ls, nullptr, nullptr);
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[65536];
        // The flag is looked at only between reads. A thread waiting in read() gets out when the
        // client closes its end, which makes read() return 0.
        while (!stop) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            ::write(c, buf, size_t(n));
        }
        ::close(c);
        ::close(ls);
    });
    return port;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({"size-mib", "stream size in MiB", "n", "1024"});
    p.addOption({"calls", "small calls", "n", "10000"});
    p.addOption({"sessions", "concurrent sessions", "n", "50"});
    p.addOption({"duration", "seconds of the concurrent run", "s", "60"});
    p.addOption({"dir", "folder for the test files (same disk for copy and server)", "path"});
    p.process(app);
    // Shifting by 20 turns MiB into bytes, so the size is always a multiple of the 1 MiB block
    // used to write the source file.
    const qint64 size = p.value("size-mib").toLongLong() << 20;
    const int calls = p.value("calls").toInt();
    const int sessions = p.value("sessions").toInt();
    const int duration = p.value("duration").toInt();

    // QTemporaryDir puts unique characters in place of XXXXXX and removes the folder with its
    // contents when tmp goes out of scope.
    QTemporaryDir tmp(p.isSet("dir") ? QDir(p.value("dir")).filePath("bench-XXXXXX") : QString());
    const QString dir = tmp.path();
    // The store and the spool sit under one folder, so StoreMove can move an upload within a
    // single file system.
    QDir().mkpath(dir + "/store");
    QDir().mkpath(dir + "/spool");
    QLoggingCategory::setFilterRules("tarvane.appserver.info=false");

    ServiceRegistry registry(benchTable());
    registerBench(registry, dir + "/store");
    AppServerSettings s;
    s.address = QHostAddress::LocalHost;
    // Port 0 lets the system pick a free port. The real one is known only after start() and is
    // read back for the client settings below.
    s.tcpPort = 0;
    s.httpEnabled = false;
    s.tempDir = dir + "/spool";
    // The bench's methods need no login: a slow 1 GiB phase must not be ended as a session that
    // never logged in.
    s.loginTimeoutMs = 3600 * 1000;
    AppServer server(registry, s);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    server.setReady(true);
    ClientSettings cs;
    cs.port = server.tcpPort();
    cs.tempDir = dir;

    // (a) streams
    const QString source = dir + "/source.bin";
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The multiplication alone repeats every 256 bytes; adding i >> 9 shifts the pattern by
        // one every 512 bytes. The same block is then written until the file has its full size.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + (i >> 9));
        for (qint64 off = 0; off < size; off += block.size())
            f.write(block);
    }
    // Every phase starts without dirty pages, so none pays for another's write-back. The baseline
    // is the plain copy forced to the disk (as dd with fsync); the unforced copy is shown beside it.
    ::sync();
    QElapsedTimer t;
    t.start();
    copyPlainFile(source, dir + "/copy.bin", true);
    const qint64 copyMs = t.elapsed();
    QFile::remove(dir + "/copy.bin");
    ::sync();
    t.restart();
    copyPlainFile(source, dir + "/copy.bin");
    const qint64 cachedCopyMs = t.elapsed();
    QFile::remove(dir + "/copy.bin");
    ::sync();

    RpcClient client(benchTable());
    if (!client.connectToServer(cs, &error)) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(error));
        return 1;
    }
    // Each phase is timed and its memory growth measured on its own.
    RssWatch watch;
    watch.start();
    // Counts the callbacks that reach the client during the Store call. The lambda holds it by
    // reference, and it is printed with the upload's rate.
    qint64 reports = 0;
    t.restart();
    CallResult up = client.call("TBench.Store", {Value::string("doc.bin"), Value::streamFromFile(source),
                                                 Value::callback([&](const QJsonValue &) { ++reports; })});
    const qint64 upMs = t.elapsed();
    const double upMiB = watch.growthMiB();
    ::sync();
    // Comes after the sync and right before the timer, so neither the flush nor the previous
    // upload's peak counts towards this phase.
    watch.reset();
    t.restart();
    CallResult upMove = client.call("TBench.StoreMove", {Value::string("doc2.bin"), Value::streamFromFile(source),
                                                         Value::callback([&](const QJsonValue &) {})});
    const qint64 upMoveMs = t.elapsed();
    const double upMoveMiB = watch.growthMiB();
    ::sync();
    watch.reset();
    t.restart();
    CallResult down = client.call("TBench.Fetch", {Value::string("doc.bin")});
    const qint64 downMs = t.elapsed();
    const double downMiB = watch.growthMiB();
    watch.finish();
    // The download passes when it came back as a stream of exactly the source's length. This flag
    // also decides the exit code at the end.
    const bool streamsOk = up.ok() && upMove.ok() && down.ok() && down.result.device() && down.result.device()->size() == size;
    down = CallResult();
    const double copyRate = mibPerSec(size, copyMs);
    std::printf("(a) stream %lld MiB: file copy with fsync %.0f MiB/s (without %.0f MiB/s); "
                "upload stored in 16 KiB blocks %.0f MiB/s (%.2fx copy, %lld progress reports, memory growth %.1f MiB); "
                "upload stored by move %.0f MiB/s (%.2fx copy, memory growth %.1f MiB); "
                "download %.0f MiB/s (%.2fx copy, memory growth %.1f MiB); %s\n",
                size >> 20, copyRate, mibPerSec(size, cachedCopyMs), mibPerSec(size, upMs),
                mibPerSec(size, upMs) / copyRate, reports, upMiB, mibPerSec(size, upMoveMs),
                mibPerSec(size, upMoveMs) / copyRate, upMoveMiB, mibPerSec(size, downMs),
                mibPerSec(size, downMs) / copyRate, downMiB,
                streamsOk ? "ok" : qPrintable("FAILED " + up.error.message + down.error.message));
    // The large files go before the small calls start, which frees up to three times the stream
    // size on the disk.
    QFile::remove(source);
    QFile::remove(dir + "/store/doc.bin");
    QFile::remove(dir + "/store/doc2.bin");

    // (b) small calls against a bare echo of the same size
    const QString text = QStringLiteral("abcdefghij");
    std::vector<double> rpc, echo;
    rpc.reserve(size_t(calls));
    for (int i = 0; i < calls; ++i) {
        // Only the round trip is inside the timing; the check of the answer follows it.
        // Nanoseconds divided by 1000 give the microseconds that are printed.
        t.restart();
        const CallResult r = client.call("TBench.Ping", {Value::int32(i), Value::string(text)});
        rpc.push_back(double(t.nsecsElapsed()) / 1000.0);
        if (!r.ok() || r.result.toInt32() != i + 1) {
            std::fprintf(stderr, "ping failed: %s\n", qPrintable(r.error.message));
            return 1;
        }
    }
    // Comes to 46 bytes. The 11 is the length of "TBench.Ping" and the last 10 that of text, so a
    // change to either must be made here too, or the echo no longer carries the same size.
    const int frameSize = 5 + 4 + 4 + 11 + 2 + 5 + 5 + 10; // header, id, name, argc, two values
    std::atomic<bool> stopEcho{false};
    std::thread echoThread;
    const int echoPort = startEcho(echoThread, stopEcho);
    {
        QTcpSocket sock;
        sock.connectToHost(QHostAddress::LocalHost, quint16(echoPort));
        sock.waitForConnected();
        // Turns off the delaying of small packets, as the echo thread does on its side. It is set
        // after the connection stands, because the option needs an open socket.
        sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const QByteArray msg(frameSize, 'x');
        for (int i = 0; i < calls; ++i) {
            t.restart();
            sock.write(msg);
            qint64 got = 0;
            // TCP may hand the echo back in pieces, so a round trip ends only when all 46 bytes
            // are in. Bytes already buffered are taken without waiting.
            while (got < frameSize) {
                if (sock.bytesAvailable() == 0)
                    sock.waitForReadyRead(5000);
                got += sock.readAll().size();
            }
            echo.push_back(double(t.nsecsElapsed()) / 1000.0);
        }
        // Flag first, then close: the close wakes the echo thread if it is waiting in read(), and
        // the join below can return.
        stopEcho = true;
        sock.close();
    }
    echoThread.join();
    // Both sides go through the same percentile function, so the printed ratio compares medians
    // taken in the same way.
    const double p50 = percentile(rpc, 0.5), p99 = percentile(rpc, 0.99);
    const double e50 = percentile(echo, 0.5), e99 = percentile(echo, 0.99);
    std::printf("(b) %d small calls: p50 %.1f us, p99 %.1f us; bare echo p50 %.1f us, p99 %.1f us; "
                "p50 ratio %.2f\n", calls, p50, p99, e50, e99, p50 / e50);
    client.disconnectFromServer();

    // (c) concurrent sessions
    std::atomic<qint64> done{0}, errors{0};
    std::vector<std::thread> threads;
    QElapsedTimer all;
    all.start();
    // k is captured by value because it changes while threads are starting. The rest is captured
    // by reference, which holds because all threads are joined before those variables go away.
    for (int k = 0; k < sessions; ++k)
        threads.emplace_back([&, k] {
            // Each thread has a client of its own, so the server sees separate connections, not
            // one shared by all threads.
            RpcClient c(benchTable());
            QString why;
            if (!c.connectToServer(cs, &why)) {
                ++errors;
                return;
            }
            int i = 0;
            while (all.elapsed() < qint64(duration) * 1000) {
                // Each session sends numbers from its own range: session 3 sends 3000005 on its
                // sixth call and expects 3000006. An answer that went to the wrong session would
                // count as an error. The ranges stay apart for up to a million calls a session.
                const CallResult r = c.call("TBench.Ping", {Value::int32(k * 1000000 + i), Value::string(text)});
                if (!r.ok() || r.result.toInt32() != k * 1000000 + i + 1)
                    ++errors;
                ++done;
                ++i;
            }
        });
    for (auto &th : threads)
        th.join();
    // The rate divides by the time really passed, which includes connecting and the last calls
    // that ended after the limit.
    std::printf("(c) %d sessions for %d s: %lld calls (%.0f calls/s), %lld errors\n", sessions, duration,
                qint64(done), double(done) / (double(all.elapsed()) / 1000.0), qint64(errors));
    server.stop();
    // The exit code reflects correctness only: a slow run still returns 0.
    return errors == 0 && streamsOk ? 0 : 1;
}
