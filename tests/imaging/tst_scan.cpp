// The scanning window against SANE's virtual "test" scanner: pages read on the worker, page
// names, cancel and failures, page edits and every output kind checked with tiffinfo/pdfinfo.
#include "imagingtestutil.h"

#include "core/commonroutines.h"
#include "imaging/imageio.h"
#include "imaging/scanform.h"

#include <QSignalSpy>

using namespace imaging;

class TestScan : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_out;
    QString m_chosen;

    // A window on test:0 scanning a small grey page quickly.
    std::unique_ptr<TScanForm> newForm()
    {
        auto form = std::make_unique<TScanForm>();
        form->setAttribute(Qt::WA_DontShowOnScreen);
        if (!form->selectDevice(0))
            return nullptr;
        // The test backend keeps option values from one opening to the next: set each one.
        SaneSession &s = form->session();
        s.setOption(QStringLiteral("resolution"), 50);
        s.setOption(QStringLiteral("mode"), QStringLiteral("Gray"));
        s.setOption(QStringLiteral("source"), QStringLiteral("Flatbed"));
        s.setOption(QStringLiteral("test-picture"), QStringLiteral("Color pattern"));
        s.setOption(QStringLiteral("read-delay"), false);
        s.setOption(QStringLiteral("read-limit"), false);
        s.setOption(QStringLiteral("read-return-value"), QStringLiteral("Default"));
        s.setOption(QStringLiteral("br-x"), 200);
        s.setOption(QStringLiteral("br-y"), 200);
        return form;
    }

    static bool scanAndWait(TScanForm &form)
    {
        QSignalSpy done(&form, &TScanForm::scanFinished);
        form.Scan();
        return done.wait(60000);
    }

private slots:
    void initTestCase()
    {
        initImagingTestEnvironment(m_home);
        TScanForm::setSaveChooser([this](QWidget *, const QString &, const QString &, const QString &) { return m_chosen; });
    }

    void init()
    {
        clearLastErrorText();
    }

    void listsTheTestScanner()
    {
        QString error;
        const QList<ScanDevice> devices = SaneSession::devices(&error);
        QVERIFY2(!devices.isEmpty(), qPrintable(error));
        QCOMPARE(devices.first().name, QStringLiteral("test:0"));
        SaneSession session;
        QVERIFY(!session.open(QStringLiteral("test:99"), &error));
        QVERIFY(error.contains(QStringLiteral("test:99")));
    }

    void optionsAreReadAndSet()
    {
        SaneSession session;
        QVERIFY(session.open(QStringLiteral("test:0")));
        const ScanOption mode = session.option(QStringLiteral("mode"));
        QVERIFY(mode.choices.contains(QStringLiteral("Color")));
        QVERIFY(session.setOption(QStringLiteral("mode"), QStringLiteral("Color")));
        QCOMPARE(session.option(QStringLiteral("mode")).value.toString(), QStringLiteral("Color"));
        QVERIFY(session.setOption(QStringLiteral("resolution"), 150));
        QCOMPARE(qRound(session.option(QStringLiteral("resolution")).value.toDouble()), 150);
        QString error;
        QVERIFY(!session.setOption(QStringLiteral("no-such-option"), 1, &error));
        QVERIFY(!error.isEmpty());
    }

    void outputs_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("type");
        QTest::newRow("pdf grey") << int(TScanForm::OutputPdf) << "Gray" << "GIF";
        QTest::newRow("pdf colour") << int(TScanForm::OutputPdf) << "Color" << "JPEG";
        QTest::newRow("tiff grey gif") << int(TScanForm::OutputTiff) << "Gray" << "GIF";
        QTest::newRow("tiff colour jpeg") << int(TScanForm::OutputTiff) << "Color" << "JPEG";
        QTest::newRow("images jpeg") << int(TScanForm::OutputImage) << "Color" << "JPEG";
        QTest::newRow("images tiff") << int(TScanForm::OutputImage) << "Gray" << "TIFF";
    }
    void outputs()
    {
        QFETCH(int, kind);
        QFETCH(QString, mode);
        QFETCH(QString, type);
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(form->session().setOption(QStringLiteral("mode"), mode));
        // Two presses on the flatbed: the second page follows the first.
        QVERIFY(scanAndWait(*form));
        QVERIFY(scanAndWait(*form));
        QCOMPARE(form->FileNameList.size(), 2);
        const QSize pageSize = readImage(form->FileNameList[0]).size();
        QVERIFY(pageSize.width() > 300);

        form->setOutputKind(TScanForm::OutputKind(kind));
        form->setImageType(type);
        const QString stem = m_out.path() + QStringLiteral("/out-%1").arg(QTest::currentDataTag()).replace(u' ', u'-');
        m_chosen = stem + (kind == TScanForm::OutputPdf ? ".pdf" : kind == TScanForm::OutputTiff ? ".tiff" : ".jpeg");
        form->Ok();
        QVERIFY2(form->result() == QDialog::Accepted, qPrintable(lastErrorText()));
        if (kind == TScanForm::OutputPdf) {
            QCOMPARE(form->ResultFileNameList, QStringList{m_chosen});
            QCOMPARE(pdfPages(m_chosen), 2);
            const QString info = runTool(QStringLiteral("pdfinfo"), {m_chosen});
            QVERIFY(info.contains(QStringLiteral("Company Name")));
            const QString images = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), m_chosen});
            QCOMPARE(images.count(QStringLiteral(" jpeg ")), 2);
            QVERIFY(images.contains(QStringLiteral("%1   %2").arg(pageSize.width()).arg(pageSize.height()))
                    || images.contains(QString::number(pageSize.width())));
        } else if (kind == TScanForm::OutputTiff) {
            QCOMPARE(form->FName, m_chosen);
            QCOMPARE(tiffPages(m_chosen), 2);
            QCOMPARE(readTiffPage(m_chosen, 1).size(), pageSize);
        } else {
            // The chosen name loses its whole suffix, "jpeg" as well as three-letter ones.
            const QString suffix = type == u"TIFF" ? ".TIFF" : ".JPEG";
            QCOMPARE(form->ResultFileNameList, (QStringList{stem + "0" + suffix, stem + "1" + suffix}));
            for (const QString &f : form->ResultFileNameList)
                QCOMPARE(readImage(f).size(), pageSize);
            QCOMPARE(form->FName, QString());
        }
    }

    void feederScansUntilEmpty()
    {
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(form->session().setOption(QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")));
        QVERIFY(scanAndWait(*form));
        QCOMPARE(form->lastScanError(), QString());
        QCOMPARE(form->FileNameList.size(), 10);
    }

    void pageNamesSkipTakenNames()
    {
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(scanAndWait(*form));
        QCOMPARE(QFileInfo(form->FileNameList[0]).fileName(), QStringLiteral("picture0.bmp"));
        QFile taken(TempPath() + QStringLiteral("picture1.bmp"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("x");
        taken.close();
        QVERIFY(scanAndWait(*form));
        QCOMPARE(QFileInfo(form->FileNameList[1]).fileName(), QStringLiteral("picture2.bmp"));
        QCOMPARE(QFileInfo(taken).size(), 1);
        // An open window's pages survive another window's clearing of Temp.
        ClearTempFiles();
        QVERIFY(QFileInfo::exists(form->FileNameList[0]));
        QVERIFY(!taken.exists());
    }

    void cancelledScanAddsNothing()
    {
        auto form = newForm();
        QVERIFY(form);
        form->session().setOption(QStringLiteral("read-delay"), true);
        form->session().setOption(QStringLiteral("read-delay-duration"), 200000);
        form->session().setOption(QStringLiteral("read-limit"), true);
        form->session().setOption(QStringLiteral("read-limit-size"), 1024);
        QSignalSpy done(form.get(), &TScanForm::scanFinished);
        form->Scan();
        QVERIFY(form->scanning());
        QTest::qWait(300);
        form->cancelScan();
        QVERIFY(!form->scanning());
        QCOMPARE(done.count(), 1);
        QCOMPARE(form->FileNameList.size(), 0);
        QVERIFY(!QFileInfo::exists(TempPath() + QStringLiteral("picture0.bmp")));
    }

    void failingScannerReportsAndKeepsPages()
    {
        // SANE's test backend answers the injected error while its reader thread may still be
        // allocating, and its cancel then stops that thread where it stands: now and then the C
        // library's allocator stays locked and the whole test process hangs. Run on demand.
        if (qEnvironmentVariableIsEmpty("TARVANE_TEST_SANE_FAILURE"))
            QSKIP("set TARVANE_TEST_SANE_FAILURE=1 to run the injected scanner failure");
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(scanAndWait(*form));
        QVERIFY(form->session().setOption(QStringLiteral("read-return-value"), QStringLiteral("SANE_STATUS_IO_ERROR")));
        QVERIFY(scanAndWait(*form));
        QVERIFY(!form->lastScanError().isEmpty());
        QCOMPARE(form->FileNameList.size(), 1);
        QVERIFY(!QFileInfo::exists(TempPath() + QStringLiteral("picture1.bmp")));
    }

    void emptyPageListWritesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("pdf") << int(TScanForm::OutputPdf);
        QTest::newRow("tiff") << int(TScanForm::OutputTiff);
        QTest::newRow("image") << int(TScanForm::OutputImage);
    }
    void emptyPageListWritesNothing()
    {
        QFETCH(int, kind);
        TScanForm form;
        form.setOutputKind(TScanForm::OutputKind(kind));
        m_chosen = m_out.path() + QStringLiteral("/empty-%1.out").arg(kind);
        form.Ok();
        QVERIFY(form.result() != QDialog::Accepted);
        QVERIFY(!QFileInfo::exists(m_chosen));
        QVERIFY(form.ResultFileNameList.isEmpty());
        QVERIFY(!lastErrorText().isEmpty());
    }

    void cancelledSaveDialogKeepsTheWindow()
    {
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(scanAndWait(*form));
        m_chosen.clear();
        form->Ok();
        QVERIFY(form->result() != QDialog::Accepted);
        QCOMPARE(form->FileNameList.size(), 1);
    }

    void pageEdits()
    {
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(form->session().setOption(QStringLiteral("br-y"), 100));
        QVERIFY(scanAndWait(*form));
        QVERIFY(scanAndWait(*form));
        QVERIFY(scanAndWait(*form));
        const QStringList files = form->FileNameList;
        const QSize size = readImage(files[0]).size();
        QVERIFY(size.width() != size.height());
        form->showPage(0);
        form->rotateRight();
        QCOMPARE(readImage(files[0]).size(), size.transposed());
        const QImage before = readImage(files[0]);
        form->flipHorizontal();
        QCOMPARE(readImage(files[0]), before.mirrored(true, false));
        form->resizePage(460, 640);
        QCOMPARE(readImage(files[0]).size(), QSize(460, 640));
        form->movePage(1);
        QCOMPARE(form->FileNameList, (QStringList{files[1], files[0], files[2]}));
        QCOMPARE(form->CurrentImage, 1);
        form->deletePage();
        QCOMPARE(form->FileNameList, (QStringList{files[1], files[2]}));
        QVERIFY(!QFileInfo::exists(files[0]));
        form->Clear();
        QVERIFY(form->FileNameList.isEmpty());
        QCOMPARE(form->CurrentImage, -1);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }
    void screenshots()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        auto form = newForm();
        QVERIFY(form);
        form->session().setOption(QStringLiteral("mode"), QStringLiteral("Color"));
        QVERIFY(scanAndWait(*form));
        QVERIFY(scanAndWait(*form));
        form->SelectFirst();
        form->show();
        QCOMPARE(form->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        QVERIFY(saveScreenshot(form.get(), QStringLiteral("scan-window-") + (arabic ? "ar" : "en")));
        SetApplicationLanguage(false);
    }
};

QTEST_MAIN(TestScan)
#include "tst_scan.moc"
