// The document screens' speed targets: the first page of a 200-page PDF in the preview, and a
// document search by name prefix and one custom field over an archive of 1,000,000 documents,
// through an in-process application server and a logged-in client, as the search panel sends
// it (SetProviderParams on "Doc_Search", Provider_Open, the packet read into a dataset).
// Usage: bench_docview [--docs 1000000] [--runs 5] [--pages 200] [--pg host:port]
#include "appserver/appserver.h"
#include "appserver/rpcclient.h"
#include "archive/docsearchcriteria.h"
#include "archive/pdfpagesview.h"
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/servedarchive.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "db/tx11adoconnection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <vector>

namespace {

// Writes the PDF once, then opens it anew in each run. A file that cannot be loaded ends the
// measurement without a result line, but does not stop the program.
void pdfFirstPage(const QString &dir, int pages, int runs)
{
    const QString file = dir + QStringLiteral("/long.pdf");
    {
        // The block closes the painter and then the writer, in reverse order of declaration, so
        // the file is complete before a view loads it.
        QPdfWriter pdf(file);
        QPainter p(&pdf);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        for (int i = 1; i <= pages; ++i) {
            // QPdfWriter starts with a page already open; a new page before the first text would
            // leave an empty one in front.
            if (i > 1)
                pdf.newPage();
            // The last line sits at 400 + 49 * 250 = 12650 units, about 10.5 inches at the
            // writer's default 1200 dpi, so the 50 lines fit on an A4 page.
            for (int line = 0; line < 50; ++line)
                p.drawText(QPointF(400, 400 + line * 250), QStringLiteral("Page %1, line %2: the quick brown fox").arg(i).arg(line));
        }
    }
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // A fresh view per run puts construction and loading inside the measured time, and no
        // state of the view carries over from the run before.
        PdfPagesView view;
        view.resize(800, 600);
        if (!view.load(file)) {
            std::fprintf(stderr, "pdf: %s\n", qPrintable(view.errorText()));
            return;
        }
        const QImage first = view.pageImage(0);
        view.grab(); // paints what the window shows
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (first.isNull())
            std::fprintf(stderr, "pdf: no first page\n");
    }
    std::printf("PDF of %d pages, first page shown: median %.1f ms, best %.1f ms (target 300 ms)\n", pages, median(ms), best(ms));
}

// The value ties to the searches in main(): document 12345 gets 'subject 345', because 12345 %
// 1000 is 345.
bool fill(Tx11AdoConnection &conn, int docs, int folders)
{
    // An SQL expression over the running number i, in which the lone % is the modulo operator.
    // With 100 folders, documents 1 and 101 both land in folder 1000, and the ids end at 1099.
    const QString folderOf = QStringLiteral("(1000 + (i - 1) % %1)").arg(folders);
    QStringList script = foldersScript(folders) + documentsScript(docs, folderOf);
    script << QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                             "%1 SELECT i, %2, 0, 1, 'subject ' || (i % 1000) FROM n")
                  .arg(numbersUpTo(docs), folderOf);
    return runScript(conn, script);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform when QApplication is constructed, so this must come first. Without a
    // display the offscreen platform lets the widgets still be painted.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("docs"), QStringLiteral("documents"), QStringLiteral("n"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("5")});
    p.addOption({QStringLiteral("pages"), QStringLiteral("PDF pages"), QStringLiteral("n"), QStringLiteral("200")});
    ServedArchive::addEngineOption(p);
    p.process(app);
    const int docs = p.value(QStringLiteral("docs")).toInt();
    // At least one run, so that the median and the best time have a value to work on.
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());

    ServedArchive archive;
    // This part needs only a folder to write to, so it runs before the archive is created and
    // filled.
    pdfFirstPage(archive.home(), p.value(QStringLiteral("pages")).toInt(), runs);

    if (!archive.create(p, QStringLiteral("benchdocview")))
        return 1;
    double seconds = 0;
    if (!archive.fill([&](Tx11AdoConnection &conn) { return fill(conn, docs, 100); }, &seconds))
        return 1;
    std::printf("engine %s, %d documents, one custom-field value each; filled in %.1f s\n", archive.engineName(), docs,
                seconds);
    if (!archive.serve())
        return 1;
    RpcClient &client = archive.client();

    struct Case
    {
        const char *name;
        DocSearchCriteria c;
    };
    DocSearchCriteria byName;
    byName.docName = QStringLiteral("document 12345");
    // Copied from byName, so the three searches share the name prefix and differ only in the field
    // condition.
    DocSearchCriteria both = byName;
    both.classValues = {{1, QStringLiteral("subject 345")}};
    DocSearchCriteria wild = byName;
    // The fill's values that begin with "subject 3" end in 3, 30 to 39 or 300 to 399, which is 111
    // of the 1000 different ones.
    wild.classValues = {{1, QStringLiteral("subject 3*")}};
    // The loop goes through pointers to change the criteria themselves, and it has to come before
    // the list of cases below, which copies them.
    for (DocSearchCriteria *c : {&byName, &both, &wild}) {
        c->userId = 2;
        c->groupId = 0;
    }
    const QList<Case> cases{{"name prefix", byName}, {"name prefix + field", both}, {"name prefix + field with *", wild}};
    for (const Case &c : cases) {
        std::vector<double> ms;
        int rows = 0;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer w;
            // The clock covers building the condition, both calls and reading the packet, which is
            // the whole wait from sending a search to having its rows.
            w.start();
            // The condition is set under the provider's name and the next call opens that same
            // name, so the order of the two calls matters.
            const CallResult set = client.call(QStringLiteral("TdocAdmin.SetProviderParams"),
                                               {Value::string(QStringLiteral("Doc_Search")), Value::string(docSearchWhere(c.c))});
            const CallResult open = client.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("Doc_Search"))});
            if (!set.ok() || !set.result.toBool() || !open.ok()) {
                std::fprintf(stderr, "search failed: %s\n", qPrintable(open.error.message));
                return 1;
            }
            // A new dataset for each run, so that the packet is always read into an empty one.
            DataSet ds;
            ds.loadFromPacket(open.result.toBytes());
            rows = ds.recordCount();
            ms.push_back(w.nsecsElapsed() / 1e6);
        }
        std::printf("search %-28s rows %5d  median %8.1f ms  best %8.1f ms (target 300 ms SQLite, 100 ms PostgreSQL)\n", c.name,
                    rows, median(ms), best(ms));
    }
    archive.server().stop();
    return 0;
}
