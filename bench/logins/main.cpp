// Simultaneous logins through the real server program over loopback, all from one address (an
// office behind one router): the server's memory before and at its peak (VmRSS, VmHWM) and how
// long each login took to be answered. Targets: peak under 250 MB, every login within 5 s.
// The password checks (Argon2id, 64 MiB each) run a few at a time by design, so the answer of
// the last login cannot come before its share of checks: the bench measures the checks alone on
// this machine now (as many at once as the server runs) and prints that floor and what the
// logins cost beyond it, and the server's processor time per login.
//
//   bench_logins [--users 50] [--checks N] [--postgres]
//   (--checks sets [Limits] PasswordChecks, the password checks run at a time; default the
//   server's own; --postgres needs TARVANE_TEST_PG)
#include "appserver/rpcclient.h"
#include "core/scrambler.h"
#include "e2e/serverharness.h"
#include "core/inifile.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "server/security/credentialstore.h"
#include "server/security/passwordhash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A line of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when unreadable.
qint64 statusKiB(qint64 pid, const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Processor time (user and system) of a process so far, in ms; 0 when unreadable.
qint64 cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command name (which may hold spaces) start after its ')'.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong(); // utime, stime
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

// The mean time of one round of `lanes` password checks run at once, measured here on
// `rounds` rounds: the pace at which the server's queue of checks can move right now.
double checkRoundMs(int lanes, int rounds)
{
    const QString hash = hashPassword(QStringLiteral("Bench-Reference"));
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < lanes; ++i)
        threads.emplace_back([&] {
            for (int r = 0; r < rounds; ++r)
                verifyPassword(hash, QStringLiteral("Bench-Reference"));
        });
    for (std::thread &th : threads)
        th.join();
    return double(t.elapsed()) / rounds;
}

// Adds the accounts bench<i> (password Bench-Pw<i>) to the stopped server's archive.
bool addAccounts(const ServerHarness &server, int users, QString *error)
{
    DbConfig config;
    if (!DbConfig::fromIni(IniFile(server.iniFile()), &config, error))
        return false;
    Tx11AdoConnection conn(config);
    if (!conn.Open()) {
        *error = conn.ErrorMessage();
        return false;
    }
    CredentialStore store(conn);
    for (int i = 0; i < users; ++i) {
        const int id = 100 + i;
        if (!conn.execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (?, 1, ?, 0)"),
                            {id, QStringLiteral("bench%1").arg(i)})) {
            *error = conn.ErrorMessage();
            return false;
        }
        if (!store.setPassword(CredentialStore::Kind::Account, id, QStringLiteral("Bench-Pw%1").arg(i), error))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int users = 50;
    int checks = 0;
    bool postgres = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        auto next = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
        if (args[i] == QLatin1String("--users")) users = next();
        else if (args[i] == QLatin1String("--checks")) checks = next();
        else if (args[i] == QLatin1String("--postgres")) postgres = true;
    }

    ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
    server.setHttpEnabled(false);
    if (checks > 0)
        server.setIniValue(QStringLiteral("Limits"), QStringLiteral("PasswordChecks"), QString::number(checks));
    if (!server.start()) {
        say(QStringLiteral("server: ") + server.errorText());
        return 1;
    }
    server.stop();
    QString error;
    if (!addAccounts(server, users, &error)) {
        say(QStringLiteral("accounts: ") + error);
        return 1;
    }
    if (!server.start()) {
        say(QStringLiteral("server: ") + server.errorText());
        return 1;
    }
    const qint64 pid = server.processId();

    // Every client connects first; then all log in at once.
    std::vector<qint64> answerMs(size_t(users), -1);
    std::atomic<int> failed{0};
    std::latch connected(users + 1);
    std::latch start(1);
    std::vector<std::thread> threads;
    for (int i = 0; i < users; ++i)
        threads.emplace_back([&, i] {
            RpcClient client;
            ClientSettings cs;
            cs.port = server.tcpPort();
            cs.ioTimeoutMs = 120000;
            QString why;
            const bool up = client.connectToServer(cs, &why);
            connected.count_down();
            start.wait();
            if (!up) {
                ++failed;
                return;
            }
            QElapsedTimer t;
            t.start();
            const CallResult r = client.call(QStringLiteral("TUserSecurity.Login_User"),
                                             {Value::string(scrambleUrl(QStringLiteral("bench%1").arg(i))),
                                              Value::string(scrambleUrl(QStringLiteral("Bench-Pw%1").arg(i)))});
            answerMs[size_t(i)] = t.elapsed();
            if (!r.ok() || !r.result.toBool())
                ++failed;
        });
    // The pace of the checks alone, as many at once as the server runs them (measured in this
    // process while the server idles, before and after the logins, as the machine's load moves).
    const int lanes = checks > 0 ? checks : passwordCheckConcurrency();
    setPasswordCheckConcurrency(lanes);
    const double roundBeforeMs = checkRoundMs(lanes, 3);
    connected.arrive_and_wait();
    const qint64 before = statusKiB(pid, "VmRSS");
    const qint64 cpuBefore = cpuMs(pid);
    std::atomic<bool> done{false};
    qint64 sampledPeak = before;
    std::thread sampler([&] {
        while (!done) {
            sampledPeak = std::max(sampledPeak, statusKiB(pid, "VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QElapsedTimer wall;
    wall.start();
    start.count_down();
    for (std::thread &t : threads)
        t.join();
    const qint64 wallMs = wall.elapsed();
    done = true;
    sampler.join();
    const qint64 hwm = statusKiB(pid, "VmHWM");
    const qint64 serverCpuMs = cpuMs(pid) - cpuBefore;
    const double roundMs = (roundBeforeMs + checkRoundMs(lanes, 3)) / 2;
    const double floorMs = roundMs * ((users + lanes - 1) / lanes);

    std::vector<qint64> sorted = answerMs;
    std::sort(sorted.begin(), sorted.end());
    const qint64 p50 = sorted[sorted.size() / 2];
    const qint64 worst = sorted.back();
    say(QStringLiteral("%1 simultaneous logins from one address (%2), password checks at a time: %3")
            .arg(users)
            .arg(postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"))
            .arg(checks > 0 ? QString::number(checks) : QStringLiteral("server default")));
    say(QStringLiteral("server memory: %1 MB before, %2 MB sampled peak, %3 MB high-water mark")
            .arg(before / 1024.0, 0, 'f', 1).arg(sampledPeak / 1024.0, 0, 'f', 1).arg(hwm / 1024.0, 0, 'f', 1));
    say(QStringLiteral("login answered: median %1 ms, slowest %2 ms; all done in %3 ms; %4 failed")
            .arg(p50).arg(worst).arg(wallMs).arg(failed.load()));
    say(QStringLiteral("password checks alone, %1 at a time: %2 ms a round, so %3 ms for %4 logins; "
                       "the slowest login took %5 ms beyond that")
            .arg(lanes).arg(roundMs, 0, 'f', 0).arg(floorMs, 0, 'f', 0).arg(users).arg(worst - qint64(floorMs)));
    say(QStringLiteral("server processor time: %1 ms in all, %2 ms a login")
            .arg(serverCpuMs).arg(double(serverCpuMs) / users, 0, 'f', 0));
    const bool memoryOk = hwm * 1024 < 250ll * 1000 * 1000;
    const bool timeOk = worst < 5000 && failed.load() == 0;
    say(QStringLiteral("targets: memory under 250 MB %1, every login within 5 s %2")
            .arg(memoryOk ? QStringLiteral("met") : QStringLiteral("MISSED"), timeOk ? QStringLiteral("met") : QStringLiteral("MISSED")));
    server.stop();
    return memoryOk && timeOk ? 0 : 2;
}
