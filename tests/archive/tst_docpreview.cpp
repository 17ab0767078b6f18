// The preview window with one fixture of every kind it shows, made by the test itself (Office
// files by LibreOffice from text and CSV), plus the damaged, unknown and by-name cases and a
// LibreOffice that hangs or is missing. Screenshots of the window in both languages.
#include "archive/docpreview.h"
#include "archive/pdfpagesview.h"
#include "client/clienttesthooks.h"
#include "core/errors.h"
#include "core/paths.h"
#include "imaging/imageio.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"

#include "support/testtime.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollArea>
#include <QTextEdit>
#include <QtTest>

namespace {

// A flat colour with a black 20x20 square in the top left corner. Tests that read a pixel back
// have to pick one outside that square, as (60, 40) and (200, 200) are.
QImage picture(const QColor &colour, int w = 120, int h = 80)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QPainter p(&img);
    p.fillRect(0, 0, 20, 20, Qt::black);
    return img;
}

// True only when the file opened and the whole array was taken. An empty array writes 0 of 0 bytes
// and succeeds, which the "empty PDF" row needs. WriteOnly truncates, so a fixture name can be
// used again without leftovers of a longer file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Does nothing unless the output directory is set in the environment, so a normal run writes no
// pictures. The result of save() is ignored: a screenshot that cannot be written does not fail a
// test.
void saveShot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TARVANE_TEST_OUTPUT");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(dir + u'/' + name);
}

// soffice converts a fixture into an Office format; false when it cannot.
bool officeFixture(const QString &source, const QString &filter, const QString &outDir, const QString &profile)
{
    // A profile of its own keeps this soffice apart from one already running under the user's
    // profile. A program that does not start, runs past the limit or ends with another code than 0
    // gives false; the QProcess destructor kills one still running.
    QProcess p;
    p.start(QStringLiteral("soffice"), {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                       QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                                       QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir, source});
    return p.waitForFinished(scaledMs(180000)) && p.exitCode() == 0;
}

} // namespace

// Each test writes a fixture into m_work, opens it through preview() and reads the window's public
// widgets straight after the call returns. The window gets the document name apart from the file,
// so a fixture can be shown under a name that does not fit its content.
class TestDocPreview : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Shared by the tests for the life of the object. Fixture names are therefore either distinct
    // or rewritten by writeFile() before use.
    QTemporaryDir m_work;
    // Records the text of message boxes and answers their questions. missingOfficeAsksFirst
    // changes the answer and has to set it back, because init() clears the messages only.
    DialogScript m_script;

    QString path(const QString &name) const { return m_work.filePath(name); }

    // The window showing a copy of file as a document named docName.
    std::unique_ptr<TDocPreview> preview(const QString &file, const QString &docName)
    {
        // The window renames its file and removes it on "Ok", so it works on a copy and the
        // fixture can be previewed again. QFile::copy does not overwrite, hence a new number for
        // each call: T1.Temp, T2.Temp and so on. The copy has no useful extension, which leaves
        // docName to tell the kind.
        const QString copy = path(QStringLiteral("T%1.Temp").arg(++m_copies));
        QFile::copy(file, copy);
        auto w = std::make_unique<TDocPreview>(1, 1, docName);
        // The file is loaded before the window is shown, so sizes taken during loading are not yet
        // the final ones; picturesShownAtTheirSize covers that case.
        w->showFile(copy);
        w->show();
        return w;
    }
    // Never reset. officeFiles builds the path of the latest copy from it, which works only while
    // no other preview() call comes in between.
    int m_copies = 0;

private slots:
    void initTestCase()
    {
        // Set before initProgPaths so that the variable already names the temporary directory when
        // the program paths are worked out.
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("Tarvane"));
        initUiLibrary();
        SetApplicationLanguage(false);
        m_script.install();
        // LibreOffice's first start in a new profile is slow on a busy machine.
        TDocPreview::officeTimeoutMs = scaledMs(TDocPreview::officeTimeoutMs);
    }

    // Runs before each test function and each data row, so a count of messages in a test covers
    // that row alone.
    void init() { m_script.messages.clear(); }

    void pdfAt100PercentScrollsPages()
    {
        const QString file = path(QStringLiteral("three.pdf"));
        {
            // The inner block ends the painter first and the writer after it. The PDF is complete
            // only then, and preview() copies the file right below.
            QPdfWriter pdf(file);
            QPainter p(&pdf);
            for (int i = 1; i <= 3; ++i) {
                // The writer starts with a page already open. Calling newPage() for i = 1 as well
                // would give four pages, the first one blank.
                if (i > 1)
                    pdf.newPage();
                p.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
                // The point is in the writer's device units. At QPdfWriter's default of 1200 dots
                // per inch, (500, 1000) lies about 0.4 inch across and 0.8 inch down.
                p.drawText(QPointF(500, 1000), QStringLiteral("Page %1").arg(i));
            }
        }
        for (bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            auto w = preview(file, QStringLiteral("Contract.PDF"));
            QCOMPARE(w->kind(), PreviewKind::Pdf);
            QVERIFY(w->PdfView && w->PdfView->isVisible());
            QCOMPARE(w->PdfView->pageCount(), 3);
            // Pages are counted from 0 here, so index 2 is the page that says "Page 3".
            QVERIFY(w->PdfView->pageText(2).contains(QStringLiteral("Page 3")));
            // 100 %: an A4 page is 8.27 inches wide on the screen.
            const QImage first = w->PdfView->pageImage(0);
            // 595 points are the width of A4 at 72 to the inch. On a 96 dpi screen this gives 595
            // / 72 * 96 = 793.3, rounded to 793 pixels.
            QCOMPARE(first.width(), qRound(595 / 72.0 * w->PdfView->logicalDpiX()));
            w->PdfView->scrollToPage(2);
            QCOMPARE(w->PdfView->currentPage(), 2);
            QVERIFY(!w->TxtPreview->isVisible());
            saveShot(w.get(), QStringLiteral("preview-pdf-%1.png").arg(arabic ? u"ar" : u"en"));
        }
        // The loop ends in Arabic, and init() does not touch the language, so it is set back here
        // for the tests that follow.
        SetApplicationLanguage(false);
    }

    // The names promise a kind the window can show while the bytes do not hold it. Loading has to
    // fail after the kind was chosen, unlike in unknownKindSaysSo, where the name already rules a
    // preview out.
    void damagedFilesShowAMessage_data()
    {
        QTest::addColumn<QString>("docName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("corrupt PDF") << "a.pdf" << QByteArray("%PDF-1.4\n1 0 obj garbage\n%%EOF");
        QTest::newRow("empty PDF") << "a.pdf" << QByteArray();
        QTest::newRow("JPEG that is text") << "a.jpg" << QByteArray("not a picture");
        QTest::newRow("GIF header only") << "a.gif" << QByteArray("GIF89a");
    }
    void damagedFilesShowAMessage()
    {
        QFETCH(QString, docName);
        QFETCH(QByteArray, bytes);
        const QString file = path(QStringLiteral("bad"));
        QVERIFY(writeFile(file, bytes));
        auto w = preview(file, docName);
        QVERIFY(w->lblMessage->isVisible());
        QVERIFY(!w->lblMessage->text().isEmpty());
        QVERIFY(w->pictures().isEmpty());
        // Both outcomes are accepted: a PDF view that was never made, as for the picture rows, or
        // one that exists but stays hidden.
        QVERIFY(!w->PdfView || !w->PdfView->isVisible());
        QCOMPARE(w->lblFileName->text(), docName);
    }

    // The upper case "a.JPG" checks that the case of the extension is ignored. The kind travels
    // through the table as an int and is cast back in pictures().
    void pictures_data()
    {
        QTest::addColumn<QString>("docName");
        QTest::addColumn<int>("kind");
        QTest::newRow("GIF") << "a.gif" << int(imaging::ImageKind::Gif);
        QTest::newRow("JPEG") << "a.JPG" << int(imaging::ImageKind::Jpeg);
        QTest::newRow("JPEG long") << "a.jpeg" << int(imaging::ImageKind::Jpeg);
        QTest::newRow("BMP") << "a.bmp" << int(imaging::ImageKind::Bmp);
    }
    void pictures()
    {
        QFETCH(QString, docName);
        QFETCH(int, kind);
        // GetFileExt gives the extension without its dot and keeps its case, so "a.JPG" is written
        // to "pic.JPG" and the window's file has to end in ".JPG" too.
        const QString file = path(QStringLiteral("pic.") + GetFileExt(docName));
        QString error;
        QVERIFY2(imaging::writeImage(picture(Qt::yellow), file, imaging::ImageKind(kind), 90, &error), qPrintable(error));
        auto w = preview(file, docName);
        QCOMPARE(w->pictures().size(), 1);
        QCOMPARE(w->pictures().first().size(), QSize(120, 80));
        QVERIFY(w->ImgPreview->isVisible());
        // The downloaded file was given the extension for the loaders.
        QVERIFY(w->iFileoutName.endsWith(u'.' + GetFileExt(docName)));
    }

    // A picture is drawn at its own size when it fits the window, and fitted to the window's
    // width when it does not; never at the size of the picture box before the window showed.
    void picturesShownAtTheirSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("400x300 PNG") << QSize(400, 300) << true;
        QTest::newRow("120x80 PNG") << QSize(120, 80) << true;
        QTest::newRow("3000x2000 PNG") << QSize(3000, 2000) << false;
    }
    void picturesShownAtTheirSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, fits);
        const QString file = path(QStringLiteral("shown.png"));
        QVERIFY(picture(Qt::cyan, size.width(), size.height()).save(file, "PNG"));
        auto w = preview(file, QStringLiteral("shown.png"));
        // The width to fit is known only once the window is on the screen. The event loop then
        // runs once more so that pending layout and resize events are handled before the picture
        // is measured.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCoreApplication::processEvents();
        // The labels in the picture box are not all sure to carry a picture, so the one with a
        // pixmap is looked up. The fixtures have a single page, so there is one to find.
        QLabel *shown = nullptr;
        for (QLabel *l : w->ImgPreview->findChildren<QLabel *>())
            if (!l->pixmap().isNull())
                shown = l;
        QVERIFY(shown);
        const QSize drawn = shown->pixmap().size();
        if (fits) {
            QCOMPARE(drawn, size);
        } else {
            // The picture has to fill the width without passing it. With a viewport 800 pixels
            // wide, drawn widths from 741 to 800 are accepted.
            QVERIFY2(drawn.width() <= w->ImgPreview->viewport()->width() && drawn.width() > w->ImgPreview->viewport()->width() - 60,
                     qPrintable(QStringLiteral("%1 wide in %2").arg(drawn.width()).arg(w->ImgPreview->viewport()->width())));
            // The proportions are kept to within one pixel of rounding: drawn 780 wide, a
            // 3000x2000 picture should be 2000 * 780 / 3000 = 520 high.
            QVERIFY(qAbs(drawn.height() - size.height() * drawn.width() / size.width()) <= 1);
        }
    }

    void icon()
    {
        const QString file = path(QStringLiteral("i.ico"));
        QVERIFY(picture(Qt::red, 32, 32).save(file, "ICO"));
        auto w = preview(file, QStringLiteral("i.ico"));
        QCOMPARE(w->pictures().size(), 1);
    }

    void multiPageTiff()
    {
        const QString file = path(QStringLiteral("scan.tiff"));
        // The pages differ in colour so that their order can be checked afterwards. commit() has
        // to succeed before the file is previewed or read back.
        imaging::TiffWriter tiff(file);
        for (const QColor &c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
            QVERIFY(tiff.addPage(picture(c, 300, 400)));
        QVERIFY(tiff.commit());
        auto w = preview(file, QStringLiteral("scan.tiff"));
        QCOMPARE(w->pictures().size(), 3);
        // Index 1 is the second page, the green one.
        QCOMPARE(w->pictures().at(1).pixelColor(200, 200), QColor(Qt::green));
        QVERIFY(!w->lblMessage->isVisible());
        saveShot(w.get(), QStringLiteral("preview-tiff-en.png"));

        // The scans' own ".tif" shows every page too.
        auto tif = preview(file, QStringLiteral("scan.tif"));
        QCOMPARE(tif->kind(), PreviewKind::Picture);
        QCOMPARE(tif->pictures().size(), 3);
        QVERIFY(tif->ImgPreview->isVisible() && !tif->lblMessage->isVisible());

        // Truncated files: the pages before the cut are shown; nothing readable gives a message.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QString cut = path(QStringLiteral("cut.tiff"));
        // How many pages survive depends on where the cut falls in the file, so the test asks only
        // for fewer than three.
        QVERIFY(writeFile(cut, bytes.left(bytes.size() / 2)));
        auto truncated = preview(cut, QStringLiteral("cut.tiff"));
        QVERIFY(truncated->pictures().size() < 3);
        // Rewriting cut.tiff does not disturb the window opened before, which holds its own copy.
        QVERIFY(writeFile(cut, bytes.left(bytes.size() / 10)));
        auto head = preview(cut, QStringLiteral("cut.tiff"));
        QVERIFY(head->lblMessage->isVisible());
    }

    void texts_data()
    {
        QTest::addColumn<QString>("docName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTF-8") << "notes.txt" << QStringLiteral("مرحبا hello").toUtf8() << QStringLiteral("مرحبا hello");
        // These bytes are not valid UTF-8: 0xE3 opens a three-byte sequence, but 0xD1 cannot
        // continue one. The text has to be recognised as Windows-1256 instead.
        QTest::newRow("Windows-1256, case ignored") << "report.Txt" << QByteArray("\xE3\xD1\xCD\xC8\xC7 hello") << QStringLiteral("مرحبا hello");
        QTest::newRow("log") << "server.LOG" << QByteArray("line1\nline2") << QStringLiteral("line1\nline2");
        QTest::newRow("RTF") << "letter.rtf" << QByteArray("{\\rtf1\\ansi {\\b Dear} Sir\\par}") << QStringLiteral("Dear Sir");
    }
    void texts()
    {
        QFETCH(QString, docName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const QString file = path(QStringLiteral("text"));
        QVERIFY(writeFile(file, bytes));
        auto w = preview(file, docName);
        QVERIFY(w->TxtPreview->isVisible());
        QVERIFY(w->TxtPreview->isReadOnly());
        // Both sides are trimmed because the closing \par of the RTF row may leave a line break at
        // the end.
        QCOMPARE(w->TxtPreview->toPlainText().trimmed(), shown.trimmed());
        // One row is enough for the screenshots. Each language gets a new window, built after the
        // switch.
        if (docName == u"report.Txt") {
            for (bool arabic : {false, true}) {
                SetApplicationLanguage(arabic);
                auto shot = preview(file, docName);
                saveShot(shot.get(), QStringLiteral("preview-text-%1.png").arg(arabic ? u"ar" : u"en"));
            }
            SetApplicationLanguage(false);
        }
    }

    void png()
    {
        const QString file = path(QStringLiteral("page.png"));
        QVERIFY(picture(Qt::blue).save(file, "PNG"));
        auto w = preview(file, QStringLiteral("page.png"));
        QCOMPARE(w->kind(), PreviewKind::Picture);
        QCOMPARE(w->pictures().size(), 1);
        QCOMPARE(w->pictures().at(0).pixelColor(60, 40), QColor(Qt::blue));
        QVERIFY(w->ImgPreview->isVisible() && !w->lblMessage->isVisible());
    }

    void unknownKindSaysSo_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("message");
        QTest::newRow("English") << false << QStringLiteral("Files of this kind have no preview.");
        QTest::newRow("Arabic") << true << QStringLiteral("لا توجد معاينة لهذا النوع من الملفات.");
    }
    void unknownKindSaysSo()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, message);
        // The language has to be set before the window is built, which is when the message is
        // chosen. It goes back to English before the checks, since a failed check leaves the
        // function at once; the label must still hold the Arabic text by then.
        SetApplicationLanguage(arabic);
        const QString file = path(QStringLiteral("data.bin"));
        // The content would pass as plain text. The window must still show the name only, because
        // the extension decides and not the bytes.
        QVERIFY(writeFile(file, QByteArray(100, 'x')));
        auto w = preview(file, QStringLiteral("data.bin"));
        SetApplicationLanguage(false);
        QCOMPARE(w->kind(), PreviewKind::NameOnly);
        QCOMPARE(w->lblFileName->text(), QStringLiteral("data.bin"));
        QVERIFY(!w->TxtPreview->isVisible() && !w->ImgPreview->isVisible());
        QVERIFY(w->lblMessage->isVisible());
        QCOMPARE(w->lblMessage->text(), message);
    }

    void officeFiles_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("docName");
        QTest::addColumn<QString>("expected");
        // The filter column is soffice's own form: the extension of the result, a colon, then the
        // name of the export filter.
        QTest::newRow("DOCX") << "letter.txt" << QByteArray("Quarterly letter\nسلام") << "docx:MS Word 2007 XML" << "letter.docx" << "Quarterly letter";
        QTest::newRow("XLSX") << "sheet.csv" << QByteArray("Item,Amount\nPaper,42\n") << "xlsx:Calc MS Excel 2007 XML" << "sheet.XLSX" << "Paper";
    }
    void officeFiles()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, content);
        QFETCH(QString, filter);
        QFETCH(QString, docName);
        QFETCH(QString, expected);
        if (officeProgram().isEmpty())
            QSKIP("LibreOffice (soffice) is not installed: the Office previews cannot be tested here");
        const QString dir = path(QStringLiteral("office-src"));
        QDir().mkpath(dir);
        QVERIFY(writeFile(dir + u'/' + source, content));
        QVERIFY(officeFixture(dir + u'/' + source, filter, dir, path(QStringLiteral("fixture-profile"))));
        // soffice names its result after the source and the filter's extension, in lower case:
        // "sheet.csv" becomes "sheet.xlsx", though the document is shown as "sheet.XLSX".
        const QString office = dir + u'/' + QFileInfo(source).completeBaseName() + u'.' + GetFileExt(docName).toLower();
        // The exit code alone does not prove that the file is where the preview will look for it.
        QVERIFY2(QFile::exists(office), qPrintable(office));
        auto w = preview(office, docName);
        QVERIFY2(w->PdfView && w->PdfView->isVisible(), qPrintable(w->lblMessage->text()));
        QVERIFY(w->PdfView->pageText(0).contains(expected));
        // "Ok" removes every file the window made, the PDF included.
        const QString temp = QFileInfo(path(QStringLiteral("T%1.Temp").arg(m_copies))).absoluteFilePath();
        w->okClick();
        QVERIFY(!QFile::exists(temp + u'.' + GetFileExt(docName)));
    }

    void officeThatHangsIsStopped()
    {
        QTemporaryDir bin;
        const QString fake = bin.filePath(QStringLiteral("soffice"));
        // exec replaces the shell by sleep, so stopping the started process ends the sleep itself
        // and leaves no child behind.
        QVERIFY(writeFile(fake, "#!/bin/sh\nexec sleep 300\n"));
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // The fake comes first in the search path and is found before a real soffice. The old path
        // stays behind it, because the script needs it to find sleep.
        qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
        const int oldLimit = TDocPreview::officeTimeoutMs;
        TDocPreview::officeTimeoutMs = 1000;
        const QString file = path(QStringLiteral("x.docx"));
        QVERIFY(writeFile(file, "PK not really"));
        QElapsedTimer t;
        t.start();
        auto w = preview(file, QStringLiteral("x.docx"));
        // The limit is static and the path belongs to the whole process, so both are put back
        // before the checks: a failed one returns at once and would pass them on to later tests.
        TDocPreview::officeTimeoutMs = oldLimit;
        qputenv("PATH", oldPath);
        // Far below the 300 seconds the script sleeps, so the window cannot have waited for it to
        // end, yet generous for a busy machine.
        QVERIFY(t.elapsed() < 60000);
        QVERIFY(w->lblMessage->isVisible());
        QVERIFY2(w->lblMessage->text().contains(QStringLiteral("did not finish")), qPrintable(w->lblMessage->text()));
        QVERIFY(!w->PdfView);
    }

    void missingOfficeAsksFirst()
    {
        QTemporaryDir empty;
        const QByteArray oldPath = qgetenv("PATH");
        // The path is replaced and not extended, so an installed soffice is not found through it
        // either.
        qputenv("PATH", empty.path().toUtf8());
        // Answers No to the question. The test expects that one question, no further message and
        // no PDF view.
        m_script.answerYes = false;
        const QString file = path(QStringLiteral("y.xlsx"));
        QVERIFY(writeFile(file, "PK"));
        auto w = preview(file, QStringLiteral("y.xlsx"));
        qputenv("PATH", oldPath);
        m_script.answerYes = true;
        QCOMPARE(m_script.messages.size(), 1);
        QVERIFY(m_script.messages.first().contains(QStringLiteral("LibreOffice is not installed")));
        QVERIFY(!w->PdfView);
    }
};

QTEST_MAIN(TestDocPreview)
#include "tst_docpreview.moc"
