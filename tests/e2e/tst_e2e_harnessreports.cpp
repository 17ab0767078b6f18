// What a server program writes that must never pass (a sanitizer's report of an instrumented
// build, Qt's warning of a database connection used from another thread) fails the test program
// that started it, though the program's own functions all passed. Each case runs this program
// again as a child whose "server" writes the line and ends.
#include "e2e/serverharness.h"

#include <QProcess>
#include <QtTest>

namespace {

const char *const childLineVariable = "TARVANE_HARNESS_CHILD_LINE";

// The child: a stand-in for the server that writes the line to its stderr and ends, started and
// stopped through the harness as a test starts the real one.
int runChild(const QString &line)
{
    ServerHarness server;
    server.setLauncher({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("printf '%s\\n' \"$0\" >&2"), line});
    if (!server.launch()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorText()));
        return 2;
    }
    return server.waitForExit() ? 0 : 3;
}

} // namespace

class TestE2eHarnessReports : public QObject
{
    Q_OBJECT

private slots:
    void serverFaultsFailTheTestProgram_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("verdict");
        const QString sanitizer = QStringLiteral("sanitizer found a fault");
        QTest::newRow("AddressSanitizer")
            << QStringLiteral("==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010") << true << sanitizer;
        QTest::newRow("LeakSanitizer") << QStringLiteral("==4242==ERROR: LeakSanitizer: detected memory leaks") << true << sanitizer;
        QTest::newRow("UndefinedBehaviorSanitizer")
            << QStringLiteral("src/core/x.cpp:10:5: runtime error: signed integer overflow") << true << sanitizer;
        QTest::newRow("connection of another thread")
            << QStringLiteral("QSqlDatabasePrivate::database: requested database does not belong to the calling thread.") << true
            << QStringLiteral("used from a thread that does not own it");
        QTest::newRow("ordinary line") << QStringLiteral("Termination signal: the server stops.") << false << QString();
    }

    void serverFaultsFailTheTestProgram()
    {
        QFETCH(QString, line);
        QFETCH(bool, fails);
        QFETCH(QString, verdict);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childLineVariable), line);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == (fails ? 1 : 0), qPrintable(output));
        if (fails) {
            QVERIFY2(output.contains(verdict), qPrintable(output));
            QVERIFY2(output.contains(line), qPrintable(output)); // the report itself is shown
        }
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childLineVariable))
        return runChild(qEnvironmentVariable(childLineVariable));
    TestE2eHarnessReports test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_harnessreports.moc"
