// The camera window with a fake frame source: capture, OK without capture, the GIF result and a
// machine without a camera; the helper's output as the window reads it. Then through the real
// camera helper: this machine's lack of a camera, its test card's frames, and a helper stopped
// (SIGSTOP), killed or left behind by a closed window, none of which may hold the window.
#include "imagingtestutil.h"

#include "imaging/camcapture.h"
#include "imaging/camerahelper.h"
#include "imaging/imageio.h"
#include "support/testtime.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <csignal>
#include <unistd.h>

using namespace imaging;

namespace {
// A frame source inside the test process, fixed at construction as present or absent. When absent
// it emits no frame and answers null images, which drives the window's no-camera path without a
// helper.
class FakeFrames : public FrameSource
{
public:
    explicit FakeFrames(bool available) : m_available(available) {}
    bool isAvailable() const override { return m_available; }
    QString description() const override { return QStringLiteral("Fake camera"); }
    // The signal goes out before start() returns, so a directly connected receiver has its frame
    // without an event loop turning.
    void start() override
    {
        if (m_available)
            emit frameReady(currentFrame());
    }
    void stop() override {}
    // 64 x 48 differs from the 320 x 240 of the helper's test card, so a size check also tells
    // which source a picture came from.
    QImage currentFrame() const override { return m_available ? cornerPicture(64, 48) : QImage(); }

private:
    bool m_available;
};

QList<pid_t> helpers()
{
    return runningHelpers("TarvaneCamera");
}

// The leading :: is needed: inside this namespace the plain name finds this function, which takes
// no argument, and hides the shared one.
bool noHelperLeft()
{
    return ::noHelperLeft("TarvaneCamera");
}

// Takes the first label findChild meets, so a label placed ahead of the picture in the window
// would make these tests read the wrong one.
QLabel *picture(TCamCaptureForm &form)
{
    return form.findChild<QLabel *>();
}

// Finds a button by its place among the window's buttons, Ok at 0 and Capture at 1, which works in
// either interface language. The order must follow the window's. Another name gives index -1, for
// which value() answers a null pointer.
QPushButton *button(TCamCaptureForm &form, const QString &english)
{
    const QList<QPushButton *> buttons = form.findChildren<QPushButton *>();
    const qsizetype at = QStringList{QStringLiteral("Ok"), QStringLiteral("Capture")}.indexOf(english);
    return buttons.value(at);
}

// The arguments are captured by value because the factory runs later, when a window asks for its
// source, and by then the caller's list may be gone. Call this before building the form.
void useHelper(const QStringList &arguments)
{
    setFrameSourceFactory([arguments] { return createCameraFrameSource(arguments); });
}

// Waits for the helper's first frame to be shown.
bool pictureShown(TCamCaptureForm &form)
{
    QElapsedTimer timer;
    timer.start();
    // qWait keeps the event loop turning, which the helper's output needs to reach the window; a
    // plain sleep would never see a picture.
    while (timer.elapsed() < scaledMs(10000) && picture(form)->pixmap().isNull())
        QTest::qWait(20);
    return !picture(form)->pixmap().isNull();
}
} // namespace

// Drives TCamCaptureForm first with FakeFrames and then with the real helper process. The frame
// source factory, the language and the recorded error text are global to the process: a case sets
// them before it builds its form, and cleanup() puts them back afterwards. m_home lives as long as
// the test object, so the captured files stay readable through the whole run.
class TestCamera : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        initImagingTestEnvironment(m_home);
        setFrameSourceFactory([] { return std::make_unique<FakeFrames>(true); });
    }

    void okWithoutCaptureGrabsAndConverts()
    {
        TCamCaptureForm form;
        QVERIFY(form.cameraAvailable());
        // Nothing was captured, so Ok has to take a frame itself before it can convert and accept.
        form.Ok();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(form.FName.endsWith(QStringLiteral(".GIF")));
        QVERIFY(form.FName.startsWith(TempPath()));
        QCOMPARE(readImage(form.FName).size(), QSize(64, 48));
    }

    void secondCaptureReplacesTheFirst()
    {
        TCamCaptureForm form;
        QVERIFY(form.Capture());
        const QString first = form.FName;
        QVERIFY(form.Capture());
        QVERIFY(form.FName != first);
        // A second capture moves FName on but leaves the earlier file in place;
        // helperFramesReachTheWindow() relies on this to compare two captures.
        QVERIFY(QFileInfo::exists(first));
        form.Ok();
        QVERIFY(form.FName.endsWith(QStringLiteral(".GIF")));
    }

    void withoutCameraTheWindowSaysSo_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void withoutCameraTheWindowSaysSo()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // Must come before the form is built, as the window's answer about the camera is checked
        // straight after construction.
        setFrameSourceFactory([] { return std::make_unique<FakeFrames>(false); });
        TCamCaptureForm form;
        QVERIFY(!form.cameraAvailable());
        bool named = false;
        for (QLabel *label : form.findChildren<QLabel *>())
            named = named || label->text() == form.statusText();
        QVERIFY(named);
        QVERIFY(form.statusText().contains(arabic ? QStringLiteral("كاميرا") : QStringLiteral("No camera")));
        clearLastErrorText();
        // Ok is expected to raise here. HandleErrors catches that and answers false, and the
        // window must stay unaccepted with no file name.
        QVERIFY(!HandleErrors([&] { form.Ok(); }));
        QVERIFY(form.result() != QDialog::Accepted);
        QCOMPARE(form.FName, QString());
        form.show();
        QVERIFY(saveScreenshot(&form, QStringLiteral("camera-no-device-") + (arabic ? "ar" : "en")));
        setFrameSourceFactory([] { return std::make_unique<FakeFrames>(true); });
        SetApplicationLanguage(false);
    }

    // The helper's output as the window reads it, whole or a byte at a time; anything outside
    // the protocol is refused before a pixel is allocated.
    void reportReader_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("bytewise");
        QTest::addColumn<QByteArrayList>("keywords");
        QTest::addColumn<bool>("malformed");
        // The name holds Arabic letters and a tab, the character that also separates fields in a
        // frame line, so both must survive the encoding. The picture is 33 pixels wide because 33
        // * 3 = 99 bytes is no multiple of four: QImage pads such a row to 100, and a reader that
        // ignored the padding would shear the picture.
        const QByteArray good = encodeCameraLine(camline::Device, QStringLiteral("كاميرا\t1")) + encodeCameraFrame(cornerPicture(33, 7))
                                + encodeCameraLine(camline::NoCamera);
        QTest::newRow("whole") << good << false << QByteArrayList{"device", "frame", "none"} << false;
        QTest::newRow("a byte at a time") << good << true << QByteArrayList{"device", "frame", "none"} << false;
        // No pixels follow, so the refusal must come from the declared size alone.
        QTest::newRow("frame beyond the bound") << QByteArray("frame\t5000\t10\n") << false << QByteArrayList{"frame"} << true;
        QTest::newRow("frame without size") << QByteArray("frame\tx\t10\n") << false << QByteArrayList{"frame"} << true;
        QTest::newRow("unknown report") << QByteArray("hello\n") << false << QByteArrayList{"hello"} << true;
        // Without a line feed the reader would gather bytes for ever; past its limit it must give
        // up and report the keyword as "?".
        QTest::newRow("endless line") << QByteArray(5000, 'a') << false << QByteArrayList{"?"} << true;
    }
    void reportReader()
    {
        QFETCH(QByteArray, stream);
        QFETCH(bool, bytewise);
        QFETCH(QByteArrayList, keywords);
        QFETCH(bool, malformed);
        CameraReportReader reader;
        QList<CameraReport> reports;
        // Feeds the stream in steps of one byte or in a single step of its full length, and stops
        // once a report is malformed, since nothing after that point can be trusted to start a new
        // report.
        for (qsizetype i = 0; i < stream.size() && (reports.isEmpty() || !reports.constLast().malformed);
             i += bytewise ? 1 : stream.size()) {
            reader.append(stream.mid(i, bytewise ? 1 : -1));
            // One append may complete several reports or none, so the reader is drained until it
            // answers an empty keyword. The break below leaves just this inner loop; the outer
            // condition then ends the feeding.
            for (CameraReport r = reader.next(); !r.keyword.isEmpty(); r = reader.next()) {
                reports << r;
                if (r.malformed)
                    break;
            }
        }
        // The count is checked before the lists are indexed. Each row expects at least one
        // keyword, so constLast() further down has an element to read.
        QCOMPARE(reports.size(), keywords.size());
        for (qsizetype i = 0; i < reports.size(); ++i)
            QCOMPARE(reports[i].keyword, keywords[i]);
        QCOMPARE(reports.constLast().malformed, malformed);
        if (malformed) {
            QVERIFY(reports.constLast().frame.isNull());
            return;
        }
        QCOMPARE(reports[0].text, QStringLiteral("كاميرا\t1"));
        QCOMPARE(reports[1].frame, cornerPicture(33, 7).convertToFormat(QImage::Format_RGB888));
    }

    // Qt Test calls this after each test function and each data row, also when a check failed and
    // left the slot early, so one failure does not carry its settings into the next case.
    void cleanup()
    {
        setFrameSourceFactory([] { return std::make_unique<FakeFrames>(true); });
        SetApplicationLanguage(false);
        clearLastErrorText();
    }

    // This machine has no camera: the window opens at once saying it starts the camera, then
    // says there is none, in the interface's language.
    void helperFindsNoCamera_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void helperFindsNoCamera()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        useHelper({});
        // Started before the form is built, so the bound covers the constructor: it may launch the
        // helper but not wait for its answer.
        QElapsedTimer timer;
        timer.start();
        TCamCaptureForm form;
        QVERIFY2(timer.elapsed() < scaledMs(1000), qPrintable(QString::number(timer.elapsed())));
        // This test has not run the event loop yet, so the window still shows its starting text.
        // The QTRY check below turns the loop and lets the helper's report in.
        QCOMPARE(picture(form)->text(), arabic ? QStringLiteral("جارٍ تشغيل الكاميرا…") : QStringLiteral("Starting the camera…"));
        QVERIFY(!button(form, QStringLiteral("Ok"))->isEnabled());
        QVERIFY(!button(form, QStringLiteral("Capture"))->isEnabled());
        const QString none = arabic ? QStringLiteral("لا توجد كاميرا متصلة بهذا الجهاز") : QStringLiteral("No camera is connected to this computer.");
        QTRY_COMPARE_WITH_TIMEOUT(picture(form)->text(), none, kCameraTimeoutMs);
        QCOMPARE(form.statusText(), none);
        QVERIFY(!button(form, QStringLiteral("Ok"))->isEnabled());
        QVERIFY(!button(form, QStringLiteral("Capture"))->isEnabled());
        QVERIFY(!HandleErrors([&] { form.Ok(); }));
        QVERIFY(form.result() != QDialog::Accepted);
        // The form is still open here, so the helper must be gone without the window being closed.
        QVERIFY(noHelperLeft());
    }

    void missingHelperIsReported()
    {
        const QByteArray helper = qgetenv("TARVANE_CAMERA_HELPER");
        qunsetenv("TARVANE_CAMERA_HELPER");
        if (!cameraHelperProgram().isEmpty())
            QSKIP("a camera helper is installed on this machine");
        useHelper({});
        TCamCaptureForm form;
        // Put back after construction, when the window has already looked for the helper; the
        // later cases need the variable again.
        qputenv("TARVANE_CAMERA_HELPER", helper);
        QCOMPARE(picture(form)->text(), QStringLiteral("The camera program TarvaneCamera was not found beside this program."));
        QVERIFY(!button(form, QStringLiteral("Ok"))->isEnabled());
        QVERIFY(!button(form, QStringLiteral("Capture"))->isEnabled());
    }

    void helperFramesReachTheWindow()
    {
        useHelper({QStringLiteral("--pattern")});
        TCamCaptureForm form;
        QVERIFY(pictureShown(form));
        QVERIFY(form.Capture());
        QCOMPARE(form.statusText(), QStringLiteral("Test pattern"));
        QVERIFY(button(form, QStringLiteral("Capture"))->isEnabled());
        const QString first = form.FName;
        // Three frame intervals give the moving card time to change, otherwise both captures could
        // hold the same frame.
        QTest::qWait(3 * kCameraFrameIntervalMs);
        QVERIFY(form.Capture());
        const QImage a = readImage(first);
        const QImage b = readImage(form.FName);
        QCOMPARE(a.size(), QSize(320, 240));
        QCOMPARE(b.size(), QSize(320, 240));
        QVERIFY(a != b); // the card's square moved
        form.Ok();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(form.FName.endsWith(QStringLiteral(".GIF")));
    }

    // The helper stops answering, dies, or is left stopped by a closed window. The window is
    // never held: it reports the failure and keeps a picture captured before.
    void helperTrouble_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("captured");
        QTest::addColumn<QString>("message");
        QTest::newRow("stops answering") << "stop" << false << true << "The camera stopped answering, so it was closed.";
        QTest::newRow("killed") << "kill" << false << true << "The camera program ended unexpectedly.";
        QTest::newRow("killed, ar") << "kill" << true << false << "انتهى برنامج الكاميرا فجأة.";
        // The message is empty because this row returns before any text is compared.
        QTest::newRow("window closed while stopped") << "close" << false << true << "";
    }
    void helperTrouble()
    {
        QFETCH(QString, how);
        QFETCH(bool, arabic);
        QFETCH(bool, captured);
        QFETCH(QString, message);
        SetApplicationLanguage(arabic);
        useHelper({QStringLiteral("--pattern")});
        auto form = std::make_unique<TCamCaptureForm>();
        QVERIFY(pictureShown(*form));
        if (captured)
            QVERIFY(form->Capture());
        // Exactly one helper must be running, so that the signal below goes to the process this
        // form started.
        QCOMPARE(helpers().size(), 1);
        const pid_t helper = helpers().constFirst();
        // SIGSTOP serves both "stop" and "close". A stopped process does not act on a polite
        // request to quit, but SIGKILL still ends it, so noHelperLeft() later shows that the
        // window does not depend on the helper's cooperation.
        QCOMPARE(::kill(helper, how == u"kill" ? SIGKILL : SIGSTOP), 0);
        QElapsedTimer timer;
        timer.start();
        if (how == u"close") {
            form->close();
            form.reset();
            // Closing and destroying the form are both inside the measured time, so neither may
            // wait for the stopped helper.
            QVERIFY2(timer.elapsed() < scaledMs(1000), qPrintable(QString::number(timer.elapsed())));
            QVERIFY(noHelperLeft());
            return;
        }
        // A stopped helper shows itself only by silence, so the full camera timeout has to pass
        // first. A killed one is noticed by its exit, hence the shorter bound.
        const int bound = how == u"stop" ? kCameraTimeoutMs + scaledMs(5000) : scaledMs(2000);
        // A prefix is compared because a second sentence follows when a picture was captured
        // before; the check on endsWith below covers that part.
        QTRY_VERIFY_WITH_TIMEOUT(picture(*form)->text().startsWith(message), bound);
        QCOMPARE(form->statusText(), picture(*form)->text());
        QCOMPARE(picture(*form)->text().endsWith(QStringLiteral("The picture captured before stays: Ok takes it.")), captured);
        QVERIFY(!form->cameraAvailable());
        QVERIFY(!button(*form, QStringLiteral("Capture"))->isEnabled());
        QCOMPARE(button(*form, QStringLiteral("Ok"))->isEnabled(), captured);
        QVERIFY(noHelperLeft());
        form->show();
        QVERIFY(saveScreenshot(form.get(), QStringLiteral("camera-%1-%2").arg(how, arabic ? "ar" : "en")));
        clearLastErrorText();
        // The answer is not checked here because the rows differ: with a captured picture Ok
        // succeeds, without one it raises. The branches below check each outcome.
        HandleErrors([&] { form->Ok(); });
        if (captured) {
            QCOMPARE(form->result(), int(QDialog::Accepted));
            QCOMPARE(readImage(form->FName).size(), QSize(320, 240));
        } else {
            QVERIFY(form->result() != QDialog::Accepted);
            QVERIFY(lastErrorText().startsWith(message));
        }
    }
};

QTEST_MAIN(TestCamera)
#include "tst_camera.moc"
