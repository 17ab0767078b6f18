// The day's backup of the real server ended by a fault after its zip, during the storage check,
// and run again: the guide's restore into an EMPTY storage folder then gives back every
// document whole. The storage check is held at one stored file, which the test turns into a pipe
// (the zip reads the file's content from it first, the check then waits on it): users store more
// documents meanwhile, then the fault comes (the server killed, the database restarted).
#pragma once

#include "e2e/serverharness.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct BackupRerunOffice : WireClient
{
    int upload(int folder, const QByteArray &plain, qint64 treatment = 0)
    {
        return integer(QStringLiteral("DocAddNew"),
                       {Value::string(QStringLiteral("doc.txt")), Value::string(QStringLiteral("C:/e2e/")),
                        Value::currency(Currency::fromWhole(treatment)), Value::int32(folder),
                        Value::int32(qint32(plain.size())), Value::int32(plainCrc(plain)), Value::int32(0),
                        Value::stream(packedStream(plain)), Value::callback([](const QJsonValue &) {})});
    }
    // A folder under the root; its id, 0 on failure.
    int addFolder(const QString &name)
    {
        return integer(QStringLiteral("FolderAdd"), {Value::int32(1), Value::string(name), Value::string(QString()), Value::int32(0)});
    }
    // The document's current content as the server hands it out; empty when it refuses.
    QByteArray content(int doc)
    {
        const CallResult r = call(QStringLiteral("DocCopyOutForPreview"), {Value::int32(0), Value::int32(doc), Value::int32(0),
                                                                           Value::string(QStringLiteral("C:/e2e/view/")), Value()});
        if (!r.ok() || !r.result.device())
            return QByteArray();
        const QByteArray packed = r.result.device()->readAll();
        r.result.device()->close();
        call(QStringLiteral("FreeFileList"), {r.out(4)});
        return packed.isEmpty() ? QByteArray() : unpackedContent(packed);
    }
};

inline int fileMode(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// fault runs once the day's job waits in its storage check; serverSurvives: the server goes on
// after it (the job then fails or ends by itself, and the next start runs it again).
inline void backupRerunAfterFault(ServerHarness &server, const std::function<bool()> &fault, bool serverSurvives)
{
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir backups;
    server.setIniValue(QStringLiteral("Backup"), QStringLiteral("BackupPath"), backups.path());
    server.setIniValue(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("False"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    BackupRerunOffice office;
    QString error;
    QMap<int, QByteArray> docs;
    int folder = 0;
    auto store = [&](int count, const QByteArray &tag) {
        QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
        for (int i = 0; i < count; ++i) {
            const QByteArray plain = tag + QByteArray::number(i) + QByteArray(3000 + i * 7, char('a' + i));
            const int doc = office.upload(i % 2 ? folder : 1, plain);
            QVERIFY2(doc > 0, qPrintable(office.errorMessage()));
            docs.insert(doc, plain);
        }
        office.disconnectFromServer();
    };
    QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
    folder = office.addFolder(QStringLiteral("sub"));
    QVERIFY2(folder > 1, qPrintable(office.errorMessage()));
    office.disconnectFromServer();
    store(4, "before the first set ");
    if (QTest::currentTestFailed())
        return;
    server.stop();

    // One stored file becomes a pipe that gives its content.
    const QString storage = server.storagePath();
    static const QRegularExpression storedName(QStringLiteral("^[0-9A-F]{32}$"));
    QString pipe;
    for (QDirIterator it(storage, QDir::Files, QDirIterator::Subdirectories); it.hasNext() && pipe.isEmpty();)
        if (storedName.match(it.next()).hasMatch() || storedName.match(it.fileName()).hasMatch())
            pipe = it.filePath();
    QVERIFY(!pipe.isEmpty());
    QFile original(pipe);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    QVERIFY(QFile::remove(pipe));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0640) == 0);
    std::atomic<int> stage{0}; // 1: the check waits on the pipe; 2: let it go; 3: give up
    std::thread feeder([&] {
        for (int opens = 0; stage < 3;) {
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // no child (pg_ctl) may keep it open
            if (fd < 0) {
                QThread::msleep(10);
                continue;
            }
            if (opens++ == 0) {
                // The zip: its content, then time for the zip to let the pipe go.
                [[maybe_unused]] const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
                ::close(fd);
                QThread::msleep(500);
                continue;
            }
            stage = 1;
            while (stage == 1)
                QThread::msleep(10);
            if (serverSurvives) {
                ::fcntl(fd, F_SETFL, 0);
                [[maybe_unused]] const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
            }
            ::close(fd);
            return;
        }
    });
    // A failed check ends the feeder before the function returns.
    const std::unique_ptr<void, std::function<void(void *)>> joined(&feeder, [&](void *) {
        if (stage < 2)
            stage = 3;
        if (feeder.joinable())
            feeder.join();
    });

    server.setIniValue(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("True"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    QElapsedTimer waited;
    waited.start();
    while (stage == 0 && waited.elapsed() < 120000)
        server.drainOutput(50);
    QVERIFY2(stage == 1, qPrintable(server.logText().right(3000)));
    store(3, "stored after the first set ");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(fault());
    stage = 2;
    feeder.join();
    {
        // The pipe becomes the file again.
        QFile back(pipe + QStringLiteral(".back"));
        QVERIFY(back.open(QIODevice::WriteOnly));
        back.write(bytes);
        back.close();
        QVERIFY(::rename(QFile::encodeName(back.fileName()).constData(), QFile::encodeName(pipe).constData()) == 0);
        ::chmod(QFile::encodeName(pipe).constData(), 0640);
    }
    const qsizetype done = server.logText().count(QLatin1String("Daily backup done"));
    if (serverSurvives) {
        QTRY_VERIFY_WITH_TIMEOUT(server.logText().contains(QLatin1String("The day's backup did not succeed"))
                                     || server.logText().count(QLatin1String("Daily backup done")) > done,
                                 120000);
        server.stop();
    } else {
        QVERIFY(server.waitForExit(30000));
    }

    // The run of the next start: a second set of the day.
    const qsizetype before = server.logText().count(QLatin1String("Daily backup done"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(server.logText().count(QLatin1String("Daily backup done")) > before, 180000);
    server.stop();

    // The guide's restore into an empty storage folder: the day's zip, then the day's last set.
    const QDate day = QDate::currentDate();
    const QString zip = QDir(backups.path()).filePath(day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".Zip"));
    const QString month = QDir(backups.path()).filePath(day.toString(QStringLiteral("yyyyMM")) + QStringLiteral(".bak"));
    QVERIFY(QDir(storage).removeRecursively());
    QProcess unzip;
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    unzip.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("umask 022; unzip -q -o \"$0\" -d \"$1\""), zip, storage});
    QVERIFY(unzip.waitForFinished(60000));
    QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());
    // Closed to others from the zip, whatever unzip's umask; the folder unzip made for it (0755)
    // is narrowed by the server's start.
    for (QDirIterator it(storage, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        QCOMPARE(fileMode(path), it.fileInfo().isDir() ? 0750 : 0640);
    }
    QString out;
    QVERIFY2(server.runCommand({QStringLiteral("--list-sets"), month}, &out) == 0, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("\n2\t")), qPrintable(out));
    QVERIFY2(server.runCommand({QStringLiteral("--restore"), month}, &out) == 0, qPrintable(out));
    QVERIFY2(server.runCommand({QStringLiteral("--verify-storage")}, &out) == 0, qPrintable(out));
    server.setIniValue(QStringLiteral("Backup"), QStringLiteral("DoBackup"), QStringLiteral("False"));
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    QCOMPARE(fileMode(storage), 0750);
    QVERIFY2(server.connectClient(office, false, &error), qPrintable(error));
    for (auto it = docs.cbegin(); it != docs.cend(); ++it)
        QVERIFY2(office.content(it.key()) == it.value(), qPrintable(QStringLiteral("document %1").arg(it.key())));
    office.disconnectFromServer();
}
