/*
 * Runs the scanning program as a child process and turns the lines on its standard output into
 * results. Short jobs go through runListing(), which blocks until an end line, an error line or
 * one overall deadline, and whose lines listScanners() and readScanOptions() then filter by
 * keyword. A scan goes through ScanJob, which is driven by process signals: readLines() feeds
 * handle(), and the ways a started scan can stop meet in end(), which emits finished() once. A
 * watchdog timer restarted by each line bounds how long the helper may stay silent.
 */
#include "imaging/scanhelper.h"

#include "core/inifile.h"
#include "core/language.h"
#include "imaging/helperprocess.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace imaging {
namespace {

// How long a helper that has said its last word, or was asked to stop, may take to leave.
constexpr int kLeaveGraceMs = 3000;

QString notFoundText()
{
    return BiStr(QStringLiteral("برنامج المسح الضوئي TarvaneScan غير موجود بجوار البرنامج"),
                 QStringLiteral("The scanning program TarvaneScan was not found beside this program."));
}

QString cannotStartText(const QString &program)
{
    return BiStr(QStringLiteral("تعذر تشغيل برنامج المسح الضوئي %1"), QStringLiteral("The scanning program %1 cannot be started."))
        .arg(program);
}

// The scanning flag picks the longer text, which tells the user that the pages already read are
// kept; a listing has no pages to mention.
QString stoppedAnsweringText(bool scanning)
{
    if (!scanning)
        return BiStr(QStringLiteral("توقف الماسح الضوئي عن الاستجابة"), QStringLiteral("The scanner stopped answering."));
    return BiStr(QStringLiteral("توقف الماسح الضوئي عن الاستجابة فأُنهي المسح. الصفحات المقروءة قبل ذلك باقية في القائمة."),
                 QStringLiteral("The scanner stopped answering, so the scan was ended. The pages read before stay in the list."));
}

QString endedText(bool scanning)
{
    if (!scanning)
        return BiStr(QStringLiteral("انتهى برنامج المسح الضوئي فجأة"), QStringLiteral("The scanning program ended unexpectedly."));
    return BiStr(QStringLiteral("انتهى برنامج المسح الضوئي فجأة فأُنهي المسح. الصفحات المقروءة قبل ذلك باقية في القائمة."),
                 QStringLiteral("The scanning program ended unexpectedly, so the scan was ended. The pages read before stay in the list."));
}

// The language flag goes ahead of the job word, so the job's own arguments keep their order after
// it.
QStringList helperArguments(const QStringList &job)
{
    return programLanguage() == Arabic ? QStringList{QStringLiteral("--arabic")} + job : job;
}

QStringList settingArguments(const ScanSettings &settings)
{
    QStringList args;
    for (const auto &[name, value] : settings)
        args << settingArgument(name, value);
    return args;
}

// Blocks until the program runs or the time limit passes. On failure error is set and the process
// still belongs to the caller, which has to retire it.
bool startHelper(QProcess &process, const QStringList &job, QString *error)
{
    const QString program = scanHelperProgram();
    if (program.isEmpty()) {
        *error = notFoundText();
        return false;
    }
    // Only standard output is parsed for lines; the helper's error output goes straight to this
    // program's own error stream.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, helperArguments(job));
    if (!process.waitForStarted(scanTimeoutSeconds() * 1000)) {
        *error = cannotStartText(program);
        return false;
    }
    return true;
}

// Runs a listing job to its last line within the time limit. False with a message when it fails.
bool runListing(const QStringList &job, QList<ScanLine> *lines, QString *error)
{
    // Each way out of this function hands the process to retireHelper(), and nothing touches it
    // afterwards.
    auto *process = new QProcess;
    if (!startHelper(*process, job, error)) {
        retireHelper(process, 0);
        return false;
    }
    process->closeWriteChannel();
    // One deadline covers the whole listing and is not extended by a line, unlike the watchdog of
    // ScanJob.
    const QDeadlineTimer deadline(qint64(scanTimeoutSeconds()) * 1000);
    bool complete = false;
    for (;;) {
        QByteArray text;
        ScanLineRead read = ScanLineRead::None;
        while (!complete && (read = readScanLine(*process, &text)) == ScanLineRead::Line) {
            const ScanLine line = decodeScanLine(text);
            // The helper's own message becomes the error. Lines gathered before it stay in the
            // list, but the callers ignore them when the result is false.
            if (line.keyword == scanline::Error) {
                *error = line.field(0);
                retireHelper(process, kLeaveGraceMs);
                return false;
            }
            complete = line.keyword == scanline::End;
            lines->append(line);
        }
        if (complete)
            break;
        // The second look at canReadLine() matters: a helper may write its last lines and exit
        // after the inner loop found nothing, and those lines must still be read on the next turn.
        if (read == ScanLineRead::TooLong || (process->state() == QProcess::NotRunning && !process->canReadLine())) {
            *error = endedText(false);
            break;
        }
        // Waits in slices of at most a second, so the process state and the deadline are looked at
        // again even when no output comes.
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            *error = stoppedAnsweringText(false);
            break;
        }
        process->waitForReadyRead(int(qMin<qint64>(left, 1000)));
    }
    // A helper that sent its end line gets time to leave by itself; one that broke off or ran out
    // of time gets none.
    retireHelper(process, complete ? kLeaveGraceMs : 0);
    return complete;
}

} // namespace

// Zero, a negative number or text that is not a number falls back to 60, so the limit is at least
// one second.
int scanTimeoutSeconds()
{
    const int seconds = ReadSetting(QStringLiteral("GenSetting"), QStringLiteral("ScanTimeout"), 60).toInt();
    return seconds > 0 ? seconds : 60;
}

QString scanHelperProgram()
{
    return helperProgram(QStringLiteral("TarvaneScan"), "TARVANE_SCAN_HELPER");
}

// An empty list with no error text means that no scanner was found. The error pointer may be null
// and is left untouched on success.
QList<ScanDevice> listScanners(QString *error)
{
    QList<ScanDevice> devices;
    QList<ScanLine> lines;
    QString message;
    if (!runListing({QStringLiteral("list")}, &lines, &message)) {
        if (error)
            *error = message;
        return devices;
    }
    for (const ScanLine &line : std::as_const(lines))
        if (line.keyword == scanline::Device)
            devices << deviceFromFields(line.fields);
    return devices;
}

// All three output pointers must be valid. When the listing fails, options and refused keep their
// former contents, as they are cleared only after it succeeded.
bool readScanOptions(const QString &device, const ScanSettings &settings, QList<ScanOption> *options,
                     QList<ScanRefusal> *refused, QString *error)
{
    QList<ScanLine> lines;
    if (!runListing(QStringList{QStringLiteral("options"), device} + settingArguments(settings), &lines, error))
        return false;
    options->clear();
    refused->clear();
    // A refusal line carries name, message and index in that order, while ScanRefusal starts with
    // the index, hence the reordering.
    for (const ScanLine &line : std::as_const(lines)) {
        if (line.keyword == scanline::Option)
            options->append(optionFromFields(line.fields));
        else if (line.keyword == scanline::Refused)
            refused->append({line.field(2).toInt(), line.field(0), line.field(1)});
    }
    return true;
}

// ---------------------------------------------------------------------------------------

ScanJob::ScanJob(QObject *parent)
    : QObject(parent)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &ScanJob::stoppedAnswering);
}

// Stops the helper without emitting finished(); whoever needs that signal calls cancel() before
// deleting the job.
ScanJob::~ScanJob()
{
    if (m_process) {
        m_process->write(kCancelCommand);
        m_process->closeWriteChannel();
        retireHelper(m_process, kLeaveGraceMs);
    }
}

// An object serves one scan: m_over is not reset here, so a further scan needs a new ScanJob.
bool ScanJob::start(const QString &device, const ScanSettings &settings, const QString &folder, int firstNumber,
                    bool feeder, QString *error)
{
    m_process = new QProcess(this);
    m_folder = folder;
    const QStringList job = QStringList{QStringLiteral("scan"), device, folder, QString::number(firstNumber),
                                        feeder ? QStringLiteral("1") : QStringLiteral("0")}
                            + settingArguments(settings);
    if (!startHelper(*m_process, job, error)) {
        retireHelper(m_process, 0);
        m_process = nullptr;
        return false;
    }
    // Connected only after the start succeeded, so a failed start is reported by the return value
    // alone and not by finished() as well.
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ScanJob::readLines);
    connect(m_process, &QProcess::finished, this, &ScanJob::processEnded);
    // A crash raises both errorOccurred and finished of the process; the running() test in
    // processEnded() turns the second call into a no-op.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::Crashed || e == QProcess::FailedToStart)
            processEnded();
    });
    m_watchdog.start(scanTimeoutSeconds() * 1000);
    return true;
}

// Handling a line emits signals, and a receiver may call cancel() from one of them, which clears
// m_process. The loop therefore tests both members again before each read.
void ScanJob::readLines()
{
    QByteArray text;
    while (m_process && !m_over) {
        const ScanLineRead read = readScanLine(*m_process, &text);
        if (read == ScanLineRead::None)
            return;
        if (read == ScanLineRead::TooLong)
            return failed();
        handle(decodeScanLine(text));
    }
}

// The kill has to come before end(), which gives the process away and clears m_process.
void ScanJob::failed()
{
    m_process->kill();
    end(endedText(true), false);
}

void ScanJob::handle(const ScanLine &line)
{
    // Any line counts as a sign of life, even one with an unknown keyword. start() without an
    // argument reuses the interval set when the scan began.
    m_watchdog.start();
    if (line.keyword == scanline::PageStarted) {
        emit pageStarted(line.field(0).toInt());
    } else if (line.keyword == scanline::Progress) {
        // A negative percentage restarts the watchdog but is not passed on.
        if (line.field(0).toInt() >= 0)
            emit progress(line.field(0).toInt());
    } else if (line.keyword == scanline::Page) {
        // Only a page in the folder the helper was given: the window later rewrites and deletes it.
        const QString file = acceptedPageFile(m_folder, line.field(0));
        if (file.isEmpty())
            return failed();
        emit pageScanned(file);
    } else if (line.keyword == scanline::Done) {
        end(QString(), false);
    } else if (line.keyword == scanline::Cancelled) {
        end(QString(), true);
    } else if (line.keyword == scanline::Error) {
        end(line.field(0), false);
    }
}

// The state is settled before finished() goes out, so a receiver already sees running() as false.
// The functions that led here still read members after the signal returns, so a receiver should
// use deleteLater() rather than delete the job.
void ScanJob::end(const QString &error, bool cancelled)
{
    m_over = true;
    m_watchdog.stop();
    QProcess *process = m_process;
    m_process = nullptr;
    retireHelper(process, kLeaveGraceMs);
    emit finished(error, cancelled);
}

void ScanJob::cancel()
{
    if (!running())
        return;
    // Delivers lines that have already arrived, so their pages are not lost. If the closing line
    // is among them, the scan ends with that result and not as cancelled.
    readLines();
    if (m_over)
        return;
    m_process->write(kCancelCommand);
    m_process->closeWriteChannel();
    end(QString(), true);
}

void ScanJob::stoppedAnswering()
{
    if (!running())
        return;
    // The event loop may have been busy while output arrived, so waiting lines are handled before
    // the helper is judged silent.
    readLines();
    if (m_over)
        return;
    m_process->kill();
    end(stoppedAnsweringText(true), false);
}

void ScanJob::processEnded()
{
    if (!running())
        return;
    // The helper's last output may still be unread when its exit is noticed; only without a
    // closing line in it does the exit count as unexpected.
    readLines();
    if (!m_over)
        end(endedText(true), false);
}

} // namespace imaging
