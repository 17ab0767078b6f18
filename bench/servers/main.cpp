// Write rate of several servers on one PostgreSQL archive and storage folder: 20 KB uploads from
// concurrent client connections for a fixed time, each connection into a folder of its own,
// every fourth call a check-in of the connection's last document; first with one server, then
// with three (the clients spread over them), on the same archive. Prints both rates side by side.
//
//   bench_servers [--clients N] [--seconds S] [--servers M]
//   (defaults: 9 clients, 20 seconds, 3 servers; needs TARVANE_TEST_PG; run it with nice)
#include "core/compressor.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtConcurrent>

#include <atomic>
#include <cstdio>
#include <memory>

#include <zlib.h>

namespace {

// Flushes after each line, so progress shows at once even when the output goes to a pipe or a
// file.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A 20 KB document as a client sends it: block-compressed, with its plain size and CRC-32.
// Each call sends a content of its own (a check-in of an unchanged content is refused).
struct Content
{
    std::shared_ptr<QBuffer> stream;
    qint32 size = 0;
    qint32 crc = 0;
};

// The bytes depend only on client and n. As both runs count n from 1 with the same client numbers,
// they send the same sequence of contents.
Content makeContent(int client, int n)
{
    QByteArray plain = QByteArray::number(client) + '-' + QByteArray::number(n) + ' ';
    // The seed differs per document: client 2 with n = 5 gives 200011. The prefix above also keeps
    // the contents apart.
    QRandomGenerator gen(quint32(client * 100003 + n));
    // Whole numbers are appended until the limit is reached, so the size lands a little above it:
    // a number has at most 10 digits and a space, so the size is 20480 to 20490 bytes.
    while (plain.size() < 20 * 1024)
        plain += QByteArray::number(gen.generate()) + ' ';
    QBuffer in;
    in.setData(plain);
    in.open(QIODevice::ReadOnly);
    Content c;
    c.stream = std::make_shared<QBuffer>();
    c.stream->open(QIODevice::WriteOnly);
    TDGCompressor().CompressStream(in, *c.stream);
    c.stream->close();
    // Closing and reopening puts the position back at the start, so the upload reads the
    // compressed data from its first byte.
    c.stream->open(QIODevice::ReadOnly);
    c.size = qint32(plain.size());
    // The cast keeps the bits, so a CRC of 0x80000000 or more becomes a negative number, as the
    // call carries it in a signed 32-bit argument.
    c.crc = qint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(plain.constData()), uInt(plain.size())));
    return c;
}

// One instance is shared by all client threads of a run, hence the atomics.
struct Counts
{
    std::atomic<int> uploads{0};
    std::atomic<int> checkIns{0};
    std::atomic<int> failures{0};
};

// One client connection writing until the deadline.
void drive(const ServerHarness *server, int client, int folder, QDeadlineTimer deadline, Counts *counts, QString *lastError)
{
    WireClient c;
    QString error;
    // A client that can't connect adds one failure and writes nothing, so the run goes on with
    // fewer writers.
    if (!server->connectClient(c, false, &error)) {
        *lastError = error;
        ++counts->failures;
        return;
    }
    int lastDoc = 0;
    for (int n = 1; !deadline.hasExpired(); ++n) {
        const Content v = makeContent(client, n);
        // Calls 1 to 3 upload, call 4 checks in the document from call 3, calls 5 to 7 upload, and
        // so on. As long as no upload has succeeded there is nothing to check in, and the fourth
        // call uploads instead.
        if (lastDoc > 0 && n % 4 == 0) {
            const CallResult r = c.call("DocCheckIn", {Value::currency(Currency{}), Value::int32(folder), Value::int32(lastDoc),
                                                       Value::int32(v.crc), Value::int32(v.size), Value::int32(0),
                                                       Value::stream(v.stream), Value::string(QStringLiteral("bench")),
                                                       Value::callback([](const QJsonValue &) {})});
            // A check-in can fail in two ways, with a call error or with an answer of false; both
            // count as failures but leave different texts.
            if (r.ok() && r.result.toBool()) {
                ++counts->checkIns;
            } else {
                *lastError = r.ok() ? QStringLiteral("DocCheckIn answered false") : r.error.message;
                ++counts->failures;
            }
            continue;
        }
        const CallResult r =
            c.call("DocAddNew", {Value::string(QStringLiteral("bench-%1.txt").arg(n)), Value::string(QStringLiteral("C:/bench/")),
                                 Value::currency(Currency{}), Value::int32(folder), Value::int32(v.size), Value::int32(v.crc),
                                 Value::int32(0), Value::stream(v.stream), Value::callback([](const QJsonValue &) {})});
        if (r.ok() && r.result.toInt32() > 0) {
            // Set only on success, so after a failed upload the next check-in goes to the last
            // document that was really stored.
            lastDoc = r.result.toInt32();
            ++counts->uploads;
        } else {
            *lastError = r.ok() ? QStringLiteral("DocAddNew answered 0") : r.error.message;
            ++counts->failures;
        }
    }
}

struct Rate
{
    double uploads = 0, checkIns = 0;
    int failures = 0;
    QString lastError;
};

// Starts one task per folder, waits for all of them and turns the counts into rates per second.
// The servers must be running already, and the folders must exist in the archive they share.
Rate run(const QList<ServerHarness *> &servers, const QList<int> &folders, int seconds)
{
    Counts counts;
    // Sized up front, so the address given to each task stays valid and each task writes only to
    // its own slot, which needs no lock.
    QList<QString> errors(folders.size());
    QList<QFuture<void>> clients;
    QThreadPool pool;
    // One thread per client. With the default limit, taken from the processor count, some clients
    // might wait in the queue until the deadline had passed.
    pool.setMaxThreadCount(int(folders.size()));
    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    // The remainder deals clients out in turn: with 9 clients and 3 servers, the first server gets
    // clients 0, 3 and 6.
    for (int i = 0; i < folders.size(); ++i)
        clients << QtConcurrent::run(&pool, drive, servers.at(i % servers.size()), i, folders.at(i), deadline, &counts,
                                     &errors[i]);
    for (QFuture<void> &f : clients)
        f.waitForFinished();
    // Uses the time until the last client ended, not the nominal seconds, because writes finished
    // after the deadline are counted too.
    const double s = double(clock.elapsed()) / 1000.0;
    Rate r;
    r.uploads = counts.uploads / s;
    r.checkIns = counts.checkIns / s;
    r.failures = counts.failures;
    // Keeps the error of the highest-numbered client that had one, which need not be the latest in
    // time.
    for (const QString &e : errors)
        if (!e.isEmpty())
            r.lastError = e;
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int clients = 9, seconds = 20, serverCount = 3;
    const QStringList args = app.arguments();
    // Options are read in pairs of name and value. An unknown pair is skipped, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--clients"))
            clients = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--servers"))
            serverCount = args[i + 1].toInt();
    }
    // Exit code 2 stands for a missing PostgreSQL setting, apart from 1 for a failure during the
    // set-up.
    if (!ServerHarness::postgresAvailable()) {
        say(QStringLiteral("bench_servers needs TARVANE_TEST_PG (host:port of a PostgreSQL server)"));
        return 2;
    }
    // The harnesses are held by pointer, so the addresses handed to run() stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<ServerHarness>> servers;
    servers.push_back(std::make_unique<ServerHarness>(ServerHarness::PostgreSQL));
    servers.front()->setHttpEnabled(false);
    if (!servers.front()->start()) {
        say(QStringLiteral("the first server did not start: ") + servers.front()->errorText());
        return 1;
    }
    QList<int> folders;
    {
        WireClient admin;
        QString error;
        if (!servers.front()->connectClient(admin, false, &error)) {
            say(error);
            return 1;
        }
        // One folder per client, made before any timing. Both runs write into these same folders.
        for (int i = 0; i < clients; ++i) {
            const CallResult r = admin.call("FolderAdd", {Value::int32(0), Value::string(QStringLiteral("bench %1").arg(i)),
                                                          Value::string(QString()), Value::int32(0)});
            if (!r.ok() || r.result.toInt32() <= 0) {
                say(QStringLiteral("FolderAdd failed: ") + r.error.message);
                return 1;
            }
            folders << r.result.toInt32();
        }
    }
    say(QStringLiteral("%1 client connections, %2 s per run, 20 KB uploads with a check-in every fourth call")
            .arg(clients).arg(seconds));
    // Runs before the other servers are started, so they take no share of the machine during the
    // first figure. The second run then finds the documents that this one has added.
    const Rate one = run({servers.front().get()}, folders, seconds);
    // Counts from 1 because the first server is already running: three servers mean two more to
    // start.
    for (int i = 1; i < serverCount; ++i) {
        auto s = std::make_unique<ServerHarness>(ServerHarness::PostgreSQL);
        s->shareArchiveOf(*servers.front());
        s->setHttpEnabled(false);
        if (!s->start()) {
            say(QStringLiteral("server %1 did not start: %2").arg(i + 1).arg(s->errorText()));
            return 1;
        }
        servers.push_back(std::move(s));
    }
    QList<ServerHarness *> all;
    for (auto &s : servers)
        all << s.get();
    const Rate many = run(all, folders, seconds);
    say(QStringLiteral("%1 | %2 | %3").arg(QStringLiteral("servers"), -8).arg(QStringLiteral("uploads/s"), 10).arg(QStringLiteral("check-ins/s"), 12)
        + QStringLiteral(" | failures"));
    say(QStringLiteral("%1 | %2 | %3 | %4").arg(1, -8).arg(one.uploads, 10, 'f', 1).arg(one.checkIns, 12, 'f', 1).arg(one.failures));
    say(QStringLiteral("%1 | %2 | %3 | %4").arg(serverCount, -8).arg(many.uploads, 10, 'f', 1).arg(many.checkIns, 12, 'f', 1).arg(many.failures));
    // Compares uploads and check-ins together. If the first run made 40 + 13 = 53 writes a second
    // and the second 110 + 35 = 145, the ratio is 2.74. It is 0 when the first run wrote nothing.
    const double ratio = one.uploads + one.checkIns > 0 ? (many.uploads + many.checkIns) / (one.uploads + one.checkIns) : 0;
    say(QStringLiteral("writes with %1 servers: %2 x one server's (target 2.5 x)").arg(serverCount).arg(ratio, 0, 'f', 2));
    if (!one.lastError.isEmpty() || !many.lastError.isEmpty())
        say(QStringLiteral("last failure: ") + (many.lastError.isEmpty() ? one.lastError : many.lastError));
    // Stops in reverse order, so the first server, whose archive the others share, goes last.
    for (auto it = servers.rbegin(); it != servers.rend(); ++it)
        (*it)->stop();
    return 0;
}
