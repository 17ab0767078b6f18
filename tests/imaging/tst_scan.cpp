// The scanning window against SANE's virtual "test" scanner through the scanning helper
// program: pages, page names, a scan stopped, hung, killed or failing while a page is read, page
// edits and every output kind checked with tiffinfo/pdfinfo; the resolution shown and
// remembered, the question before scanned pages are dropped, and what the window takes from a
// helper's reports (bounded lines, page files in its folder only).
#include "imagingtestutil.h"

#include "core/commonroutines.h"
#include "core/inifile.h"
#include "imaging/imageio.h"
#include "imaging/scanform.h"
#include "imaging/scanhelper.h"
#include "support/testtime.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <csignal>
#include <unistd.h>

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
        QString error;
        if (!form->setOptions({{QStringLiteral("resolution"), 50},
                               {QStringLiteral("mode"), QStringLiteral("Gray")},
                               {QStringLiteral("source"), QStringLiteral("Flatbed")},
                               {QStringLiteral("test-picture"), QStringLiteral("Color pattern")},
                               {QStringLiteral("br-x"), 200},
                               {QStringLiteral("br-y"), 200}},
                              &error)) {
            qWarning() << error;
            return nullptr;
        }
        return form;
    }

    static QList<pid_t> helpers() { return runningHelpers("TarvaneScan"); }
    static bool noHelperLeft() { return ::noHelperLeft("TarvaneScan"); }

    // Starts a slow page (about 6 s: 1 KB a read, 0.2 s apart) and answers its helper once
    // the window shows the page being read; 0 when that did not come.
    static pid_t startSlowPage(TScanForm &form)
    {
        if (!form.setOptions({{QStringLiteral("read-delay"), true},
                              {QStringLiteral("read-delay-duration"), 200000},
                              {QStringLiteral("read-limit"), true},
                              {QStringLiteral("read-limit-size"), 1024}}))
            return 0;
        form.Scan();
        auto *bar = form.findChild<QProgressBar *>();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < scaledMs(10000) && (bar->value() <= 0 || helpers().size() != 1))
            QTest::qWait(20);
        return form.scanning() && bar->value() > 0 && helpers().size() == 1 ? helpers().constFirst() : 0;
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
        QVERIFY(noHelperLeft());
    }

    void cleanup()
    {
        IniFile ini(ConfigFile());
        for (const char *key : {"ScanTimeout", "ScanResolution", "Scanner", "ScannerIndex"})
            ini.deleteKey(QStringLiteral("GenSetting"), QLatin1String(key));
        setModalDialogHook({});
        SetApplicationLanguage(false);
    }

    void listsTheTestScanner()
    {
        QString error;
        const QList<ScanDevice> devices = listScanners(&error);
        QVERIFY2(!devices.isEmpty(), qPrintable(error));
        QCOMPARE(devices.first().name, QStringLiteral("test:0"));
        QList<ScanOption> options;
        QList<ScanRefusal> refused;
        QVERIFY(!readScanOptions(QStringLiteral("test:99"), {}, &options, &refused, &error));
        QVERIFY(error.contains(QStringLiteral("test:99")));
    }

    void optionsAreReadAndSet()
    {
        TScanForm form;
        QVERIFY(form.selectDevice(0));
        const ScanOption mode = form.option(QStringLiteral("mode"));
        QVERIFY(mode.choices.contains(QStringLiteral("Color")));
        // The test scanner has no duplex: its box stays hidden.
        QVERIFY(form.offers(QStringLiteral("mode")));
        QVERIFY(!form.offers(QStringLiteral("duplex")));
        // The whole bed is chosen.
        const ScanOption width = form.option(QStringLiteral("br-x"));
        QVERIFY(width.hasRange && width.max > 0);
        QCOMPARE(width.value.toDouble(), width.max);
        QVERIFY(form.setOption(QStringLiteral("mode"), QStringLiteral("Color")));
        QCOMPARE(form.option(QStringLiteral("mode")).value.toString(), QStringLiteral("Color"));
        QVERIFY(form.setOption(QStringLiteral("resolution"), 150));
        QCOMPARE(qRound(form.option(QStringLiteral("resolution")).value.toDouble()), 150);
        // Each change is made on a fresh opening of the device, after the earlier ones.
        QCOMPARE(form.option(QStringLiteral("mode")).value.toString(), QStringLiteral("Color"));
        QString error;
        QVERIFY(!form.setOption(QStringLiteral("no-such-option"), 1, &error));
        QVERIFY(error.contains(QStringLiteral("no-such-option")));
        QVERIFY(!form.setOption(QStringLiteral("mode"), QStringLiteral("Infrared"), &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(form.option(QStringLiteral("mode")).value.toString(), QStringLiteral("Color"));
        QCOMPARE(qRound(form.option(QStringLiteral("br-x")).value.toDouble()), qRound(width.max));
    }

    // The test device keeps its default resolution (50 dpi) as a plain word in a fixed-point
    // option: the helper sets it as 50 dpi, so the window shows what the device scans with. A
    // resolution set is remembered for the next window, and a finished page leaves the bar full.
    void fixedPointResolution()
    {
        QString error;
        QList<ScanOption> options;
        QList<ScanRefusal> refused;
        QVERIFY2(readScanOptions(QStringLiteral("test:0"), {}, &options, &refused, &error), qPrintable(error));
        const auto res = std::find_if(options.cbegin(), options.cend(), [](const ScanOption &o) { return o.name == u"resolution"; });
        QVERIFY(res != options.cend());
        QCOMPARE(res->kind, ScanOption::Fixed);
        QCOMPARE(res->value.toDouble(), 50.0);
        QCOMPARE(res->min, 1.0);
        QCOMPARE(res->max, 1200.0);

        {
            TScanForm form;
            QVERIFY(form.selectDevice(0));
            QCOMPARE(form.findChild<QSpinBox *>()->value(), 50);
            QVERIFY(form.setOption(QStringLiteral("resolution"), 100));
            QCOMPARE(form.option(QStringLiteral("resolution")).value.toDouble(), 100.0);
        }
        TScanForm form;
        QVERIFY(form.selectDevice(0));
        QCOMPARE(form.option(QStringLiteral("resolution")).value.toDouble(), 100.0);
        QCOMPARE(form.findChild<QSpinBox *>()->value(), 100);
        // Scanned at 100 dpi: a bed 50.8 mm wide gives 200 pixels.
        QVERIFY(form.setOptions({{QStringLiteral("mode"), QStringLiteral("Gray")}, {QStringLiteral("br-x"), 50.8}, {QStringLiteral("br-y"), 20}}));
        QVERIFY(scanAndWait(form));
        QCOMPARE(form.lastScanError(), QString());
        const QImage page = readImage(form.FileNameList.value(0));
        QCOMPARE(page.width(), 200);
        QCOMPARE(qRound(page.dotsPerMeterX() * 0.0254), 100);
        QCOMPARE(form.findChild<QProgressBar *>()->value(), 100);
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
        QVERIFY(form->setOption(QStringLiteral("mode"), mode));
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

    // One page from the flatbed, every sheet of the feeder, each through a helper of its own
    // that is gone when the scan has ended.
    void scansThroughTheHelper_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("pages");
        QTest::newRow("flatbed, one page") << "Flatbed" << 1;
        QTest::newRow("feeder, until empty") << "Automatic Document Feeder" << 10;
    }
    void scansThroughTheHelper()
    {
        QFETCH(QString, source);
        QFETCH(int, pages);
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(form->setOption(QStringLiteral("source"), source));
        QVERIFY(scanAndWait(*form));
        QCOMPARE(form->lastScanError(), QString());
        QCOMPARE(form->FileNameList.size(), pages);
        for (const QString &file : std::as_const(form->FileNameList))
            QCOMPARE(readImage(file).size(), readImage(form->FileNameList[0]).size());
        QVERIFY(readImage(form->FileNameList[0]).width() > 300);
        QVERIFY(noHelperLeft());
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

    // A scan ended while a page is being read: the window is free at once, the page being read
    // is dropped, the pages read before stay, the helper is gone within its time, and the
    // window scans again. The helper is stopped (SIGSTOP) to show that nothing waits on it.
    void endedWhileAPageIsRead_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("message");
        QTest::newRow("Stop pressed") << "stop" << false << "";
        QTest::newRow("Stop pressed, helper stopped") << "stop-hung" << false << "";
        QTest::newRow("helper stops answering") << "hang" << false << "The scanner stopped answering";
        QTest::newRow("helper stops answering, Arabic") << "hang" << true << "توقف الماسح الضوئي عن الاستجابة";
        QTest::newRow("helper dies") << "die" << false << "The scanning program ended unexpectedly";
        QTest::newRow("window closed, helper stopped") << "close" << false << "";
    }
    void endedWhileAPageIsRead()
    {
        QFETCH(QString, how);
        QFETCH(bool, arabic);
        QFETCH(QString, message);
        SetApplicationLanguage(arabic);
        const int timeoutSeconds = 2 * testTimeFactor();
        IniFile(ConfigFile()).writeInteger(QStringLiteral("GenSetting"), QStringLiteral("ScanTimeout"), timeoutSeconds);
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(scanAndWait(*form));
        QCOMPARE(form->FileNameList.size(), 1);
        QVERIFY(noHelperLeft());

        QSignalSpy done(form.get(), &TScanForm::scanFinished);
        const pid_t helper = startSlowPage(*form);
        QVERIFY2(helper > 0, "no helper reading a page");
        if (how != u"stop" && how != u"die")
            QCOMPARE(::kill(helper, SIGSTOP), 0);
        QElapsedTimer timer;
        timer.start();
        if (how == u"close") {
            form->close();
            form.reset();
            QVERIFY2(timer.elapsed() < scaledMs(1000), qPrintable(QString::number(timer.elapsed())));
            QVERIFY(noHelperLeft());
            return;
        }
        if (how.startsWith(u"stop")) {
            form->cancelScan();
            QVERIFY2(timer.elapsed() < scaledMs(1000), qPrintable(QString::number(timer.elapsed())));
            QCOMPARE(done.count(), 1);
        } else {
            if (how == u"die")
                QCOMPARE(::kill(helper, SIGKILL), 0);
            QVERIFY(done.wait(timeoutSeconds * 1000 + scaledMs(5000)));
            if (how == u"die")
                QVERIFY2(timer.elapsed() < scaledMs(2000), qPrintable(QString::number(timer.elapsed())));
        }
        QVERIFY(!form->scanning());
        QVERIFY2(form->lastScanError().contains(message), qPrintable(form->lastScanError()));
        QCOMPARE(message.isEmpty(), form->lastScanError().isEmpty());
        QCOMPARE(form->FileNameList.size(), 1);
        QVERIFY(!QFileInfo::exists(TempPath() + QStringLiteral("picture1.bmp")));
        QVERIFY(noHelperLeft());

        // The window goes on: a quick page follows the one kept.
        QVERIFY(form->setOptions({{QStringLiteral("read-delay"), false}, {QStringLiteral("read-limit"), false}}));
        QVERIFY(scanAndWait(*form));
        QCOMPARE(form->lastScanError(), QString());
        QCOMPARE(form->FileNameList.size(), 2);
    }

    void failingScannerReportsAndKeepsPages()
    {
        // The test backend answers the injected error while its reader thread may still be at
        // work, and its cancel stops that thread where it stands, locks and all: only the helper
        // can be left stuck by it, and the helper reports the error before it cancels.
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(scanAndWait(*form));
        QVERIFY(form->setOption(QStringLiteral("read-return-value"), QStringLiteral("SANE_STATUS_IO_ERROR")));
        QVERIFY(scanAndWait(*form));
        QVERIFY2(form->lastScanError().contains(QStringLiteral("Error during device I/O")), qPrintable(form->lastScanError()));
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

    // The save dialog of the scanned pages, in Arabic: its file filter and its buttons in the
    // user's words (also once a folder is typed, where Qt's own "Open" would show), and it opens
    // where the user keeps his files, never in the program's working folder.
    void saveDialogInTheUsersWords()
    {
        SetApplicationLanguage(true);
        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("letters")));
        const QString workingBefore = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        TScanForm::setSaveChooser({});
        const auto restore = qScopeGuard([&] {
            QDir::setCurrent(workingBefore);
            TScanForm::setSaveChooser([this](QWidget *, const QString &, const QString &, const QString &) { return m_chosen; });
        });
        TScanForm form;
        form.setAttribute(Qt::WA_DontShowOnScreen);
        QImage page(40, 40, QImage::Format_RGB32);
        page.fill(Qt::gray);
        const QString pageFile = m_out.filePath(QStringLiteral("page.bmp"));
        QVERIFY(page.save(pageFile));
        form.FileNameList << pageFile;
        QString folder;
        QStringList filters, buttons;
        bool seen = false;
        std::function<void()> answer = [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(20, answer);
                return;
            }
            seen = true;
            folder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            // A folder typed as the name: the accept button then goes into it.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QTest::keyClicks(name, work.filePath(QStringLiteral("letters")));
            QCoreApplication::processEvents();
            for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons())
                buttons << b->text();
            dialog->reject();
        };
        QTimer::singleShot(0, answer);
        QVERIFY(!form.Convert_TO_PDF(false, 50, QStringLiteral("JPEG"), false));
        QVERIFY(seen);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(folder, QDir(!documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath()).absolutePath());
        QVERIFY2(!filters.isEmpty() && filters.first().startsWith(QStringLiteral("ملفات PDF")), qPrintable(filters.join(u'|')));
        QCOMPARE(buttons, (QStringList {QStringLiteral("فتح"), QStringLiteral("إهمال")}));
    }

    void pageEdits()
    {
        auto form = newForm();
        QVERIFY(form);
        QVERIFY(form->setOption(QStringLiteral("br-y"), 100));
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

    // Cancel, Escape and the title bar with scanned pages not handed on: the window asks in the
    // user's language; No keeps it with its pages, Yes closes it.
    void closingAsksBeforePagesAreDropped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("arabic");
        QTest::newRow("Cancel, No") << "cancel" << false << false;
        QTest::newRow("Cancel, Yes") << "cancel" << true << false;
        QTest::newRow("Escape, No, Arabic") << "escape" << false << true;
        QTest::newRow("title bar, No") << "close" << false << false;
        QTest::newRow("title bar, Yes") << "close" << true << false;
    }
    void closingAsksBeforePagesAreDropped()
    {
        QFETCH(QString, how);
        QFETCH(bool, yes);
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        auto form = newForm();
        QVERIFY(form);
        QStringList asked;
        setModalDialogHook([&](QDialog *d) {
            auto *m = qobject_cast<TT11FormMsg *>(d);
            QVERIFY(m);
            asked << m->Info->text();
            (yes ? m->BtnYes : m->BtnNo)->click();
        });
        form->show();
        const auto close = [&] {
            if (how == u"cancel")
                form->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            else if (how == u"escape")
                QTest::keyClick(form.get(), Qt::Key_Escape);
            else
                form->close();
        };
        // Nothing scanned: it closes without a word.
        close();
        QVERIFY(!form->isVisible());
        QVERIFY(asked.isEmpty());

        form->show();
        QVERIFY(scanAndWait(*form));
        const QString page = form->FileNameList.value(0);
        close();
        QCOMPARE(asked, QStringList{arabic ? QStringLiteral("الصفحات الممسوحة لم تُحفظ بعد، وإغلاق النافذة يفقدها. هل تريد إغلاقها؟")
                                           : QStringLiteral("The scanned pages are not saved yet; closing the window drops them. Close it?")});
        QCOMPARE(form->isVisible(), !yes);
        if (!yes) {
            QCOMPARE(form->FileNameList, QStringList{page});
            QVERIFY(QFileInfo::exists(page));
        } else {
            QCOMPARE(form->result(), int(QDialog::Rejected));
        }
    }

    // A report line has a bound: a longer one, complete or still coming, is refused before the
    // window buffers it, and the lines before it are read.
    void reportLinesAreBounded()
    {
        const auto reads = [](const QByteArray &data) {
            QBuffer buffer;
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            QList<ScanLineRead> out;
            QByteArray line;
            do
                out << readScanLine(buffer, &line);
            while (out.constLast() == ScanLineRead::Line);
            return out;
        };
        using R = ScanLineRead;
        const QByteArray longest = "progress\t" + QByteArray(kMaxScanLineBytes - 10, '1') + '\n';
        QCOMPARE(longest.size(), kMaxScanLineBytes);
        QCOMPARE(reads("page-started\t1\nprogress\t5"), (QList<R>{R::Line, R::None}));
        QCOMPARE(reads(longest + "done\n"), (QList<R>{R::Line, R::Line, R::None}));
        QCOMPARE(reads("done\n" + QByteArray(kMaxScanLineBytes, 'x') + "\n"), (QList<R>{R::Line, R::TooLong}));
        QCOMPARE(reads(QByteArray(kMaxScanLineBytes + 1, 'x')), QList<R>{R::TooLong});
    }

    // A page report is taken only for a plain file right in the window's folder.
    void pageFilesOnlyFromTheFolder()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Temp/"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("sub")));
        const auto touch = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("BM") == 2;
        };
        QVERIFY(touch(folder + QStringLiteral("picture0.bmp")));
        QVERIFY(touch(folder + QStringLiteral("sub/picture1.bmp")));
        QVERIFY(touch(root.filePath(QStringLiteral("outside.bmp"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("outside.bmp")), folder + QStringLiteral("link.bmp")));
        QVERIFY(QFile::link(root.path(), folder + QStringLiteral("up")));
        QVERIFY(QFile::link(folder, root.filePath(QStringLiteral("TempLink"))));

        QCOMPARE(acceptedPageFile(folder, folder + QStringLiteral("picture0.bmp")), folder + QStringLiteral("picture0.bmp"));
        // The folder reached through a link of its own is still the folder.
        QCOMPARE(acceptedPageFile(root.filePath(QStringLiteral("TempLink")), folder + QStringLiteral("picture0.bmp")),
                 root.filePath(QStringLiteral("TempLink/picture0.bmp")));
        for (const QString &refused : {folder + QStringLiteral("../outside.bmp"), root.filePath(QStringLiteral("outside.bmp")),
                                       folder + QStringLiteral("link.bmp"), folder + QStringLiteral("up/outside.bmp"),
                                       folder + QStringLiteral("sub/picture1.bmp"), folder + QStringLiteral("sub"),
                                       folder + QStringLiteral("missing.bmp"), QStringLiteral("picture0.bmp"),
                                       QStringLiteral("/etc/passwd"), QString()})
            QVERIFY2(acceptedPageFile(folder, refused).isEmpty(), qPrintable(refused));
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
        QVERIFY(form->setOption(QStringLiteral("mode"), QStringLiteral("Color")));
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
