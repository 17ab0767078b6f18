// Benchmark: 20 pages at 200 dpi from SANE's test scanner (its whole 200 x 200 mm bed, the
// largest it offers) into one multi-page TIFF through the scanning window; then the image
// view's pan and zoom frames per second on a 6,000 x 4,000 picture at 1280 x 800.
// Needs SANE's test backend; the program points SANE_CONFIG_DIR at a folder of its own and the
// scanning window at the built scanning helper.
#include "core/errors.h"
#include "core/paths.h"
#include "imaging/imageio.h"
#include "imaging/scanform.h"
#include "imaging/zsimage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// Times two jobs: scanning pages into one multi-page file, and redrawing a large picture while it
// is panned and zoomed. main first prepares a temporary home and the environment, before the
// application and the scan form exist. For each of two page types it calls scanAndWait twice on a
// fresh TScanForm, which turns the form's scanFinished signal into a blocking call, and then has
// the form write the collected pages. The view part draws its own picture, but a failed scan or
// write ends the program with 1 before reaching it.
bool scanAndWait(TScanForm &form)
{
    QEventLoop loop;
    bool done = false;
    // The loop is the connection's context, so the connection ends with it on return. Otherwise
    // the second scan on the same form would also call this lambda, whose captured variables are
    // gone by then.
    QObject::connect(&form, &TScanForm::scanFinished, &loop, [&] {
        done = true;
        loop.quit();
    });
    form.Scan();
    // The signal may arrive before Scan() returns; entering the loop then would wait for a quit
    // that has already happened.
    if (!done)
        loop.exec();
    return form.lastScanError().isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TARVANE_HOME", home.path().toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/sane"));
    QFile conf(home.path() + QStringLiteral("/sane/dll.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return 1;
    // SANE loads the backends named in dll.conf; with this single entry, device 0 below is the
    // test scanner.
    conf.write("test\n");
    conf.close();
    qputenv("SANE_CONFIG_DIR", (home.path() + QStringLiteral("/sane")).toUtf8());
    // A helper path already in the environment wins over the built-in one.
    if (qEnvironmentVariableIsEmpty("TARVANE_SCAN_HELPER"))
        qputenv("TARVANE_SCAN_HELPER", TARVANE_SCAN_HELPER_EXE);
    QApplication app(argc, argv);
    initProgPaths(QStringLiteral("Tarvane"));
    setErrorReporting(ErrorReporting::Record);
    QTextStream out(stdout);

    for (const QString &type : {QStringLiteral("TIFF"), QStringLiteral("GIF")}) {
        TScanForm form;
        if (!form.selectDevice(0)) {
            out << "no test scanner\n";
            return 1;
        }
        form.setOptions({{QStringLiteral("mode"), QStringLiteral("Gray")},
                         {QStringLiteral("resolution"), 200},
                         {QStringLiteral("test-picture"), QStringLiteral("Grid")},
                         {QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")}});
        const QString target = home.path() + QStringLiteral("/bench-%1.tif").arg(type);
        // Answers the question for a file name without a dialog. target is captured by reference,
        // so each pass installs its own chooser before writing.
        TScanForm::setSaveChooser([&](QWidget *, const QString &, const QString &, const QString &) { return target; });
        QElapsedTimer timer;
        timer.start();
        // The feeder holds 10 sheets; two runs give 20 pages.
        if (!scanAndWait(form) || !scanAndWait(form)) {
            out << "scan failed: " << form.lastScanError() << "\n";
            return 1;
        }
        const qint64 scanMs = timer.elapsed();
        const QSize page = imaging::readImage(form.FileNameList.value(0)).size();
        if (!form.Create_TIFF_File(80, type)) {
            out << "TIFF failed: " << lastErrorText() << "\n";
            return 1;
        }
        const qint64 totalMs = timer.elapsed();
        out << QStringLiteral("scan %1 pages of %2 x %3 px: %4 ms; into one TIFF (page type %5, %6 pages, %7 MB): %8 ms; total %9 ms\n")
                   .arg(form.FileNameList.size()).arg(page.width()).arg(page.height()).arg(scanMs).arg(type)
                   .arg(imaging::pageCount(target)).arg(QFileInfo(target).size() / 1e6, 0, 'f', 1)
                   .arg(totalMs - scanMs).arg(totalMs);
    }

    QImage picture(6000, 4000, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        // Draws 60 x 40 squares with varying hues; the remainder keeps the hue within 0 to 359.
        // The last square has (59 * 7 + 39 * 13) % 360 = 200.
        for (int y = 0; y < 4000; y += 100)
            for (int x = 0; x < 6000; x += 100)
                p.fillRect(x, y, 100, 100, QColor::fromHsv((x / 100 * 7 + y / 100 * 13) % 360, 160, 230));
    }
    TZSImage view;
    view.resize(1280, 800);
    view.show();
    view.SetImage(picture);
    // This factor matters to the pan run; the zoom run replaces it at once and is simply measured
    // again in each pass.
    for (const double zoom : {0.0, 0.5, 1.0, 2.0}) {
        view.SetStretchFactor(zoom);
        const int frames = 120;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i) {
            // The points run from (1000, 800) to (4570, 3180), inside the picture's size.
            view.StretchImage(QPoint(1000 + i * 30, 800 + i * 20)); // pan
            // repaint() draws at once, whereas update() would let Qt merge requests and the frame
            // count would be wrong.
            view.repaint();
        }
        // Elapsed time is in whole milliseconds and can be 0, hence the lower bound. 120 frames in
        // 400 ms give 300 fps.
        const double panFps = frames * 1000.0 / qMax<qint64>(1, timer.elapsed());
        timer.restart();
        for (int i = 0; i < frames; ++i) {
            // Sixteen steps from 0.25 to 4.0, then back to 0.25.
            view.SetStretchFactor(0.25 + (i % 16) * 0.25); // zoom steps of the editor's track bar
            view.repaint();
        }
        const double zoomFps = frames * 1000.0 / qMax<qint64>(1, timer.elapsed());
        out << QStringLiteral("view 6000 x 4000 in 1280 x 800, zoom %1: pan %2 fps, zoom %3 fps\n")
                   .arg(zoom).arg(panFps, 0, 'f', 0).arg(zoomFps, 0, 'f', 0);
    }
    return 0;
}
