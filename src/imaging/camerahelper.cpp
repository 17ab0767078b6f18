/*
 * Runs the camera in a separate process and turns its standard output into states, frames and
 * failure texts. start() launches the process and arms the watchdog; readReports() passes the
 * bytes to CameraReportReader and moves the state from Starting to Running or to an end state.
 * stop(), fail() and the destructor hand the process over through release(), which sets m_process
 * to null first. That null tells readReports() and processEnded() to ignore signals that arrive
 * late.
 */
#include "imaging/camerahelper.h"

#include "core/language.h"
#include "imaging/helperprocess.h"

#include <QProcess>

namespace imaging {
namespace {

// How long a helper told to stop may take to leave before it is killed.
constexpr int kLeaveGraceMs = 3000;

QString notFoundText()
{
    return BiStr(QStringLiteral("برنامج الكاميرا TarvaneCamera غير موجود بجوار البرنامج"),
                 QStringLiteral("The camera program TarvaneCamera was not found beside this program."));
}

QString cannotStartText(const QString &program)
{
    return BiStr(QStringLiteral("تعذر تشغيل برنامج الكاميرا %1"), QStringLiteral("The camera program %1 cannot be started."))
        .arg(program);
}

QString stoppedAnsweringText()
{
    return BiStr(QStringLiteral("توقفت الكاميرا عن الاستجابة فأُغلقت."), QStringLiteral("The camera stopped answering, so it was closed."));
}

QString endedText()
{
    return BiStr(QStringLiteral("انتهى برنامج الكاميرا فجأة."), QStringLiteral("The camera program ended unexpectedly."));
}

} // namespace

QString cameraHelperProgram()
{
    return helperProgram(QStringLiteral("TarvaneCamera"), "TARVANE_CAMERA_HELPER");
}

CameraHelperSource::CameraHelperSource(const QStringList &helperArguments, QObject *parent)
    : FrameSource(parent), m_arguments(helperArguments)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] { fail(stoppedAnsweringText(), true); });
}

CameraHelperSource::~CameraHelperSource()
{
    release(kLeaveGraceMs);
}

void CameraHelperSource::start()
{
    // No path sets the state back to Idle, so a source starts once; a call after a stop or a
    // failure does nothing.
    if (m_state != State::Idle)
        return;
    const QString program = cameraHelperProgram();
    if (program.isEmpty()) {
        // The text is stored before setState(), because listeners read failure() from inside the
        // signal.
        m_failure = notFoundText();
        setState(State::Failed);
        return;
    }
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &CameraHelperSource::readReports);
    connect(m_process, &QProcess::finished, this, &CameraHelperSource::processEnded);
    // QProcess sends no finished signal when a program fails to start, so that case is handled
    // here. A crash can arrive both here and through finished; the second processEnded() finds
    // m_process null and returns.
    connect(m_process, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fail(cannotStartText(program), false);
        else if (e == QProcess::Crashed)
            processEnded();
    });
    const QStringList language = programLanguage() == Arabic ? QStringList{QStringLiteral("--arabic")} : QStringList{};
    // Must be set before the process starts: fail() ignores calls outside Starting and Running, so
    // an early start error would be lost.
    m_state = State::Starting;
    m_watchdog.start(kCameraTimeoutMs);
    m_process->start(program, language + m_arguments);
}

void CameraHelperSource::stop()
{
    release(kLeaveGraceMs);
    // Failed and NoCamera are kept, so the reason for the end stays readable after stop().
    if (m_state == State::Starting || m_state == State::Running)
        setState(State::Stopped);
}

void CameraHelperSource::release(int graceMs)
{
    m_watchdog.stop();
    QProcess *process = m_process;
    m_process = nullptr;
    if (!process)
        return;
    // A grace of 0 means the helper is not expected to answer, so no stop command is sent.
    if (graceMs > 0 && process->state() == QProcess::Running) {
        process->write(kCameraStopCommand);
        process->closeWriteChannel();
    }
    retireHelper(process, graceMs);
}

void CameraHelperSource::readReports()
{
    if (!m_process)
        return;
    m_reader.append(m_process->readAllStandardOutput());
    for (;;) {
        const CameraReport report = m_reader.next();
        // Reports are taken until none is complete. m_process is checked each time round, since a
        // branch below or a slot on an emitted signal may have released the process.
        if (report.keyword.isEmpty() || !m_process)
            return;
        if (report.malformed) {
            fail(endedText(), true);
            return;
        }
        // Restarts the same 10000 ms period, so the watchdog measures silence between reports and
        // not total running time. It comes before the branches because release() in some of them
        // stops it again.
        m_watchdog.start();
        if (report.keyword == camline::Device) {
            m_description = report.text;
            setState(State::Running);
        } else if (report.keyword == camline::NoCamera) {
            release(kLeaveGraceMs);
            setState(State::NoCamera);
        } else if (report.keyword == camline::Error) {
            fail(report.text, false);
        } else if (report.keyword == camline::Frame && m_state == State::Running) {
            m_frame = report.frame;
            emit frameReady(m_frame);
        }
    }
}

void CameraHelperSource::fail(const QString &message, bool kill)
{
    // The first failure wins: once the state is Failed, later ones do not replace its message.
    if (m_state != State::Starting && m_state != State::Running)
        return;
    m_failure = message;
    release(kill ? 0 : kLeaveGraceMs);
    setState(State::Failed);
}

void CameraHelperSource::processEnded()
{
    if (!m_process)
        return;
    // Output still in the pipe is read first. If it ends with an error or no-camera report, the
    // state has already left Running and the general message below is ignored.
    readReports();
    fail(endedText(), false);
}

void CameraHelperSource::setState(State state)
{
    m_state = state;
    emit stateChanged();
}

} // namespace imaging
