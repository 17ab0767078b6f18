// The camera window with a fake frame source: capture, OK without capture, the GIF result,
// and a machine without a camera.
#include "imagingtestutil.h"

#include "imaging/camcapture.h"
#include "imaging/imageio.h"

#include <QLabel>

using namespace imaging;

namespace {
class FakeFrames : public FrameSource
{
public:
    explicit FakeFrames(bool available) : m_available(available) {}
    bool isAvailable() const override { return m_available; }
    QString description() const override { return QStringLiteral("Fake camera"); }
    void start() override
    {
        if (m_available)
            emit frameReady(currentFrame());
    }
    void stop() override {}
    QImage currentFrame() const override { return m_available ? cornerPicture(64, 48) : QImage(); }

private:
    bool m_available;
};
} // namespace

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
        setFrameSourceFactory([] { return std::make_unique<FakeFrames>(false); });
        TCamCaptureForm form;
        QVERIFY(!form.cameraAvailable());
        bool named = false;
        for (QLabel *label : form.findChildren<QLabel *>())
            named = named || label->text() == form.statusText();
        QVERIFY(named);
        QVERIFY(form.statusText().contains(arabic ? QStringLiteral("كاميرا") : QStringLiteral("No camera")));
        clearLastErrorText();
        QVERIFY(!HandleErrors([&] { form.Ok(); }));
        QVERIFY(form.result() != QDialog::Accepted);
        QCOMPARE(form.FName, QString());
        form.show();
        QVERIFY(saveScreenshot(&form, QStringLiteral("camera-no-device-") + (arabic ? "ar" : "en")));
        setFrameSourceFactory([] { return std::make_unique<FakeFrames>(true); });
        SetApplicationLanguage(false);
    }
};

QTEST_MAIN(TestCamera)
#include "tst_camera.moc"
