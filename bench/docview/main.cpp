// The document screens' speed targets: the first page of a 200-page PDF in the preview, and a
// document search by name prefix and one custom field over an archive of 1,000,000 documents,
// through an in-process application server and a logged-in client, as the search panel sends
// it (SetProviderParams on "Doc_Search", Provider_Open, the packet read into a dataset).
// Usage: bench_docview [--docs 1000000] [--runs 5] [--pages 200] [--pg host:port]
#include "appserver/appserver.h"
#include "appserver/rpcclient.h"
#include "archive/docsearchcriteria.h"
#include "archive/pdfpagesview.h"
#include "common/bencharchive.h"
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/inprocessserver.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "db/tx11adoconnection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("Bench-Pw1");

void pdfFirstPage(const QString &dir, int pages, int runs)
{
    const QString file = dir + QStringLiteral("/long.pdf");
    {
        QPdfWriter pdf(file);
        QPainter p(&pdf);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        for (int i = 1; i <= pages; ++i) {
            if (i > 1)
                pdf.newPage();
            for (int line = 0; line < 50; ++line)
                p.drawText(QPointF(400, 400 + line * 250), QStringLiteral("Page %1, line %2: the quick brown fox").arg(i).arg(line));
        }
    }
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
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
    std::printf("PDF of %d pages, first page shown: median %.1f ms, best %.1f ms (target 300 ms)\n", pages, median(ms),
                *std::min_element(ms.begin(), ms.end()));
}

bool fill(Tx11AdoConnection &conn, int docs, int folders)
{
    const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(docs);
    const QString folderOf = QStringLiteral("(1000 + (i - 1) % %1)").arg(folders);
    const QStringList script{
        QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, Folder_Code) "
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "SELECT 999 + i, 1, 'F' || i, 0, 'M' || i, 0, 2, '1' || i FROM n")
            .arg(folders),
        QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) SELECT 2, Folder_id, 0 FROM Folders WHERE Folder_id >= 1000"),
        QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, Owner_USer_ID, "
                       "Remarks) %1 SELECT i, 0, 'document ' || i || '.pdf', %2, 1, 0, 2, 'remark ' || i FROM n")
            .arg(numbers, folderOf),
        QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size, Date_in) "
                       "%1 SELECT %2, i, 0, 2, 1000 + i, 20260101 FROM n")
            .arg(numbers, folderOf),
        QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                       "%1 SELECT i, %2, 0, 1, 'subject ' || (i % 1000) FROM n")
            .arg(numbers, folderOf),
        QStringLiteral("ANALYZE"),
    };
    return runScript(conn, script);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("docs"), QStringLiteral("documents"), QStringLiteral("n"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("5")});
    p.addOption({QStringLiteral("pages"), QStringLiteral("PDF pages"), QStringLiteral("n"), QStringLiteral("200")});
    p.addOption({QStringLiteral("pg"), QStringLiteral("PostgreSQL host:port (default: SQLite)"), QStringLiteral("hp")});
    p.process(app);
    const int docs = p.value(QStringLiteral("docs")).toInt();
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());
    QLoggingCategory::setFilterRules(QStringLiteral("tarvane.*.info=false"));

    QTemporaryDir home;
    pdfFirstPage(home.path(), p.value(QStringLiteral("pages")).toInt(), runs);

    BenchArchive archive;
    if (!archive.create(home.path(), QStringLiteral("benchdocview"), kPassword, p.isSet(QStringLiteral("pg")),
                        p.value(QStringLiteral("pg"))))
        return 1;
    const NewArchiveAnswers &a = archive.answers;
    const DbConfig &config = archive.config;
    QElapsedTimer t;
    t.start();
    {
        Tx11AdoConnection conn(config);
        if (!conn.Open() || !fill(conn, docs, 100))
            return 1;
    }
    std::printf("engine %s, %d documents, one custom-field value each; filled in %.1f s\n",
                a.engine == ArchiveEngine::PostgreSQL ? "PostgreSQL" : "SQLite", docs, t.elapsed() / 1000.0);

    InProcessServer host;
    if (!host.start(a, config, home.path(), kPassword))
        return 1;
    AppServer &server = *host.server;
    RpcClient &client = host.client;

    struct Case
    {
        const char *name;
        DocSearchCriteria c;
    };
    DocSearchCriteria byName;
    byName.docName = QStringLiteral("document 12345");
    DocSearchCriteria both = byName;
    both.classValues = {{1, QStringLiteral("subject 345")}};
    DocSearchCriteria wild = byName;
    wild.classValues = {{1, QStringLiteral("subject 3*")}};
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
            w.start();
            const CallResult set = client.call(QStringLiteral("TdocAdmin.SetProviderParams"),
                                               {Value::string(QStringLiteral("Doc_Search")), Value::string(docSearchWhere(c.c))});
            const CallResult open = client.call(QStringLiteral("TdocAdmin.Provider_Open"), {Value::string(QStringLiteral("Doc_Search"))});
            if (!set.ok() || !set.result.toBool() || !open.ok()) {
                std::fprintf(stderr, "search failed: %s\n", qPrintable(open.error.message));
                return 1;
            }
            DataSet ds;
            ds.loadFromPacket(open.result.toBytes());
            rows = ds.recordCount();
            ms.push_back(w.nsecsElapsed() / 1e6);
        }
        std::printf("search %-28s rows %5d  median %8.1f ms  best %8.1f ms (target 300 ms SQLite, 100 ms PostgreSQL)\n", c.name,
                    rows, median(ms), *std::min_element(ms.begin(), ms.end()));
    }
    server.stop();
    return 0;
}
