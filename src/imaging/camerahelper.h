// The camera helper (apps/TarvaneCamera) seen from the camera window: where the program is, and
// a frame source that runs it. Nothing here waits on the helper: a helper silent for
// kCameraTimeoutMs (before it names the camera, or between frames) is killed, one that dies is
// noted, and either is reported in the interface's language through failure().
#pragma once

#include "imaging/cameraprotocol.h"
#include "imaging/framesource.h"

#include <QTimer>

class QProcess;

namespace imaging {

// How long a camera helper may go without a report.
inline constexpr int kCameraTimeoutMs = 10000;

// The helper program: $TARVANE_CAMERA_HELPER when set, else TarvaneCamera beside the running
// program, else in the installed programs' folder; empty when there is none.
QString cameraHelperProgram();

class CameraHelperSource : public FrameSource
{
    Q_OBJECT
public:
    explicit CameraHelperSource(const QStringList &helperArguments = {}, QObject *parent = nullptr);
    // A helper still running is told to stop and left to end by itself (killed after a grace).
    ~CameraHelperSource() override;

    bool isAvailable() const override { return m_state == State::Running; }
    bool isStarting() const override { return m_state == State::Starting; }
    QString failure() const override { return m_failure; }
    QString description() const override { return m_description; }
    // Starts the helper; the answer comes later through stateChanged.
    void start() override;
    void stop() override;
    QImage currentFrame() const override { return m_frame; }

private:
    enum class State { Idle, Starting, Running, NoCamera, Failed, Stopped };

    void readReports();
    void fail(const QString &message, bool kill);
    void processEnded();
    void setState(State state);
    void release(int graceMs);

    QStringList m_arguments;
    QProcess *m_process = nullptr;
    CameraReportReader m_reader;
    QTimer m_watchdog;
    State m_state = State::Idle;
    QString m_description;
    QString m_failure;
    QImage m_frame;
};

} // namespace imaging
