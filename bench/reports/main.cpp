// The folder details report over 10,000 documents: time to the first page in the preview,
// PDF export speed and peak memory. Run by hand: QT_QPA_PLATFORM=offscreen ./bench_reports
#include "archive/folderreport.h"
#include "reports/reportengine.h"
#include "reports/reportpreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes, so dividing by 1024 yields megabytes. It is the
    // high-water mark of the whole process and never falls, so it covers the test rows and the PDF
    // export as well as the preview.
    return u.ru_maxrss / 1024;
}

// 10,000 documents in 200 folders three levels deep, in the server's order (parent, code).
ReportTable serverRows(int documents)
{
    ReportTable t({"Folder_id", "Parent_id", "Folder_code", "Caption", "Doc_id", "Doc_name", "Doc_ver", "Doc_size",
                   "Locked", "Status_id", "User_name", "lockUserName", "Class_name"});
    const int folders = 200;
    QList<std::pair<int, int>> tree; // folder, parent
    // Folders 2 to 11 hang under folder 1. From 12 on, the parent is 2 + (f - 2) / 20 in whole
    // numbers: folder 41 gets 2 + 39 / 20 = 3, and the last one, 201, gets 11.
    for (int f = 2; f < folders + 2; ++f)
        tree << std::make_pair(f, f < 12 ? 1 : 2 + (f - 2) / 20);
    std::sort(tree.begin(), tree.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    int doc = 1;
    // Each folder gets documents / folders rows, here 10000 / 200 = 50; a count that is no
    // multiple of 200 would lose its remainder. Document numbers run on across folders.
    for (const auto &[f, p] : tree)
        for (int i = 0; i < documents / folders; ++i, ++doc)
            t.appendRow({f, p, QStringLiteral("0001.%1").arg(f, 4, 10, QLatin1Char('0')), QStringLiteral("Folder %1").arg(f),
                         doc, QStringLiteral("Contract %1 of the year").arg(doc), 1, 1000 + doc * 7, doc % 50 == 0 ? 1 : 0,
                         doc % 17 == 0 ? 1 : 0, QStringLiteral("user%1").arg(doc % 9), QStringLiteral("admin"),
                         QStringLiteral("Contracts")});
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ReportTable rows = serverRows(10000);
    QElapsedTimer timer;
    timer.start();
    Report rep;
    if (!rep.loadFromFile(QStringLiteral(TARVANE_REPORTS_DIR "/eFolderDetails.fr3"))) {
        qWarning("%s", qPrintable(rep.errorText()));
        return 1;
    }
    rep.setTable(QStringLiteral("frxDBDataset1"), folderReportRows(rows, 1));
    // The clock started before the report file was loaded, so this figure includes the loading. It
    // is not restarted until the export, so the next two times also count from there.
    const qint64 ordered = timer.elapsed();
    TReportPreview *preview = showReport(rep);
    QApplication::processEvents();
    while (preview->report()->pageCount() < 1)
        QTest::qWait(1);
    // repaint() draws at once instead of queueing a paint event, so the first page's time includes
    // its drawing.
    preview->repaint();
    const qint64 firstPage = timer.elapsed();
    preview->report()->waitFinished();
    const qint64 allPages = timer.elapsed();
    // Read only after waitFinished(), because the count grows while pages are still being
    // rendered.
    const int pages = preview->report()->pageCount();

    QTemporaryDir dir;
    QString error;
    timer.restart();
    if (!preview->report()->exportPdf(dir.filePath(QStringLiteral("folder.pdf")), &error)) {
        qWarning("%s", qPrintable(error));
        return 1;
    }
    const qint64 pdfMs = timer.elapsed();
    printf("rows ordered and snapshot: %lld ms\n", ordered);
    printf("first page shown:          %lld ms\n", firstPage);
    printf("all %d pages rendered:    %lld ms\n", pages, allPages);
    printf("PDF export:                %lld ms, %.1f pages/s, %lld KB\n", pdfMs, pages * 1000.0 / qMax<qint64>(1, pdfMs),
           QFile(dir.filePath(QStringLiteral("folder.pdf"))).size() / 1024);
    printf("peak memory:               %ld MB\n", peakRssMb());
    return 0;
}
