// Runs smtprecorder.py with the system's Python (where Debian installs aiosmtpd).
#include "e2e/smtprecorder.h"
#include "e2e/waituntil.h"

#include "e2e/serverharness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

// Stopping here ends the process before m_dir, destroyed ahead of m_process, removes the directory
// it was given.
SmtpRecorder::~SmtpRecorder() { stop(); }

bool SmtpRecorder::start(Mode mode, const QString &user, const QString &password, int timeoutMs)
{
    stop();
    m_port = ServerHarness::freePort();
    // Indexed by Mode, so the order must match the enum: Login is 1 and picks "login".
    const char *modes[] = {"open", "login", "refuse"};
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral(TARVANE_SMTP_RECORDER), QString::number(m_port), m_dir.path(),
                     QString::fromLatin1(modes[mode])};
    if (mode == Login)
        args << user << password;
    m_process->start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process->errorString();
        return false;
    }
    QByteArray output;
    QDeadlineTimer deadline(timeoutMs);
    // Output accumulates, so a READY split between two reads is still found, and a failure can
    // quote everything printed.
    while (!output.contains("READY")) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("the SMTP recorder did not start: ") + QString::fromUtf8(output);
            stop();
            return false;
        }
        // Waits in slices of at most 200 ms, so that an early exit or the deadline is noticed
        // soon.
        m_process->waitForReadyRead(200);
        output += m_process->readAll();
    }
    return true;
}

void SmtpRecorder::stop()
{
    if (!m_process)
        return;
    m_process->terminate();
    // Up to 5 s to end by itself, then it is killed.
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

QList<QJsonObject> SmtpRecorder::messages() const
{
    QList<QJsonObject> out;
    const QDir dir(m_dir.path());
    // Names sort as text: msg10.json would precede msg2.json.
    for (const QString &name : dir.entryList({QStringLiteral("msg*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        // An unreadable file is skipped, but one that does not parse still adds an empty object.
        if (f.open(QIODevice::ReadOnly))
            out.append(QJsonDocument::fromJson(f.readAll()).object());
    }
    return out;
}

bool SmtpRecorder::waitForMessages(int n, int timeoutMs) const
{
    // Rereads the directory at each check; messages from before a restart count too.
    return waitUntil([this, n] { return messages().size() >= n; }, timeoutMs);
}
