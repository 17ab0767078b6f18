// Benchmark of the archive window against the real TarvaneServer program on loopback with a
// fresh archive: (1) opening a folder of N documents with three custom-field columns, until its
// first rows are painted; (2) opening the window on a tree of F folders; (3) adding S small
// files through the add-multiple dialog (checksum, duplicate check, compression, upload) against
// the same number of bare DocAddNew calls of the same bytes (the server's own store rate, as
// bench_store measures it) in the same run.
// Usage: bench_archwin [--docs 10000] [--folders 10000] [--files 1000] [--runs 5] [--postgres]
// (--postgres needs TARVANE_TEST_PG, as the tests do).
#include "archive/docadd.h"
#include "archive/docadminform.h"
#include "clientsession.h"
#include "common/benchsql.h"
#include "common/benchtools.h"
#include "common/harnessarchive.h"
#include "core/compressor.h"
#include "core/scrambler.h"
#include "e2e/wireclient.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

// Runs the whole benchmark in one process: a logged session and three folders, rows filled in by
// SQL, the timed window openings, then the two timed ways of adding files. One timer t serves
// every part and is restarted before each. The exit status is 1 when a checked step fails or when
// the stored count differs from --files.
int main(int argc, char **argv)
{
    // Qt picks its platform while the QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOption({QStringLiteral("docs"), QStringLiteral("documents in the big folder"), QStringLiteral("n"), QStringLiteral("10000")});
    p.addOption({QStringLiteral("folders"), QStringLiteral("folders in the tree"), QStringLiteral("n"), QStringLiteral("10000")});
    p.addOption({QStringLiteral("files"), QStringLiteral("small files to add"), QStringLiteral("n"), QStringLiteral("1000")});
    p.addOption({QStringLiteral("runs"), QStringLiteral("runs of each opening"), QStringLiteral("n"), QStringLiteral("5")});
    p.addOption({QStringLiteral("postgres"), QStringLiteral("PostgreSQL (TARVANE_TEST_PG) in place of SQLite")});
    p.process(app);
    const int docs = p.value(QStringLiteral("docs")).toInt();
    const int folders = p.value(QStringLiteral("folders")).toInt();
    const int files = p.value(QStringLiteral("files")).toInt();
    // At least one run, since toInt gives 0 for text that is no number and the median and best
    // need a measured value.
    const int runs = std::max(1, p.value(QStringLiteral("runs")).toInt());

    ClientSession session(p.isSet(QStringLiteral("postgres")) ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
    if (!session.start()) {
        std::fprintf(stderr, "start: %s\n", qPrintable(session.errorText()));
        return 1;
    }
    // Messages and dialogs answer themselves; the add dialog is confirmed.
    session.dialog = [](QDialog *d) {
        if (auto *m = qobject_cast<TAddManyDocs *>(d))
            m->btnOk->click();
        else
            d->reject();
    };

    // Separate folders keep the parts apart: the final count looks only at "Added files", so
    // documents stored over the wire cannot raise it. An id of 0 or less counts as a failure.
    const int big = docAdmin->FolderAdd(1, QStringLiteral("Big folder"), QString(), 0);
    const int adds = docAdmin->FolderAdd(1, QStringLiteral("Added files"), QString(), 0);
    const int wire = docAdmin->FolderAdd(1, QStringLiteral("Wire adds"), QString(), 0);
    if (big <= 0 || adds <= 0 || wire <= 0) {
        std::fprintf(stderr, "folders: %s\n", qPrintable(docAdmin->ErrorMessage()));
        return 1;
    }
    const int user = secUser.User_id;

    // ---- fill the archive directly: documents of the big folder with three custom values, and
    // the folder tree (a hundred branches under the root).
    QElapsedTimer t;
    t.start();
    const QString n = numbersUpTo(docs);
    // Document 5 gets id 100005, the name "document 5.pdf", size 1005 and CRC 5. Folders up to 100
    // hang under folder 1; later ones go below those by remainder: 101 under 200002, 200 under
    // 200001. The space in "i % 100" matters, because QString::arg would read "%10" as a place
    // marker.
    QStringList script{
        QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, Owner_USer_ID, "
                       "User_id, Remarks) %1 SELECT 100000 + i, 0, 'document ' || i || '.pdf', %2, 1, 0, %3, %3, 'r' FROM n")
            .arg(n).arg(big).arg(user),
        QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size, Date_in, Doc_CRC) "
                       "%1 SELECT %2, 100000 + i, 0, %3, 1000 + i, 20260101, i FROM n")
            .arg(n).arg(big).arg(user),
        QStringLiteral("INSERT INTO CustomFields (Field_id, Field_name, Data_type) VALUES (801, 'Ref_A', 0), (802, 'Ref_B', 0), "
                       "(803, 'Ref_C', 0)"),
        QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, Folder_Code) "
                       "%1 SELECT 200000 + i, CASE WHEN i <= 100 THEN 1 ELSE 200000 + (i % 100) + 1 END, 'Folder ' || i, 0, "
                       "'M' || i, 0, %2, 'C' || i FROM n")
            .arg(numbersUpTo(folders)).arg(user),
    };
    // One row per document and field. arg replaces both %2 markers, so document 5 holds "value
    // 801-5" in field 801. The ids must match the CustomFields rows above and the CustomColumns
    // setting below.
    for (int field : {801, 802, 803})
        script << QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                 "%1 SELECT 100000 + i, 0, 0, %2, 'value %2-' || i FROM n")
                      .arg(n).arg(field);
    if (!fillHarnessArchive(session.server(), script))
        return 1;
    std::printf("engine %s: %d documents in one folder, %d folders; filled in %.1f s\n",
                p.isSet(QStringLiteral("postgres")) ? "PostgreSQL" : "SQLite", docs, folders, t.elapsed() / 1000.0);
    const QString s = QStringLiteral("Shown Columns");
    // The setting names end in the folder's id, so these columns are chosen for the big folder
    // alone. They are saved before any window is built.
    SaveSetting(s, QStringLiteral("SystemColumns%1").arg(big), QStringLiteral("Doc_name|Doc_size|Doc_ver|Status_id|User_id|State"));
    SaveSetting(s, QStringLiteral("CustomColumns%1").arg(big), QStringLiteral("801|802|803"));

    // ---- (2) the window on the tree, and (1) the big folder until its rows are painted.
    std::vector<double> treeMs, folderMs;
    int rows = 0;
    // Each run builds a new window. The old one is destroyed at the end of the loop body, before
    // the timer restarts, so closing it is in neither figure.
    for (int r = 0; r < runs; ++r) {
        t.restart();
        auto form = std::make_unique<TDocAdminForm>();
        form->ChangeListColumnCaption();
        if (!form->fxOpen()) {
            std::fprintf(stderr, "the window did not open\n");
            return 1;
        }
        form->resize(1000, 600);
        form->show();
        // show() leaves events queued; handling them here brings the window's first painting into
        // the tree time.
        QCoreApplication::processEvents();
        treeMs.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        form->selectFolder(big);
        // repaint() paints at once, where update() would only queue it, so the time includes
        // drawing the visible rows.
        form->List->viewport()->repaint();
        folderMs.push_back(t.nsecsElapsed() / 1e6);
        rows = form->model->rowCount();
    }
    // The 4 are folder 1 and the three added through FolderAdd: 10000 gives 10004.
    std::printf("tree of %d folders opened and painted: median %.1f ms, best %.1f ms\n", folders + 4, median(treeMs),
                best(treeMs));
    std::printf("folder of %d documents with 3 custom columns, rows painted: median %.1f ms, best %.1f ms\n", rows,
                median(folderMs), best(folderMs));

    // ---- (3) adding small files: the dialog path against bare DocAddNew calls.
    QTemporaryDir dir;
    QStringList paths;
    QList<QByteArray> compressed;
    QList<int> crcs;
    // The first half of the files goes to the dialog, the second to the bare calls: with 1000,
    // numbers 0 to 999 and 1000 to 1999. Sizes are equal but contents are random, so the duplicate
    // check does not meet the wire documents again.
    for (int i = 0; i < 2 * files; ++i) {
        QByteArray bytes(20 * 1024, Qt::Uninitialized);
        // The size is a multiple of 4, so 5120 writes cover every uninitialized byte and none goes
        // past the end.
        for (qsizetype k = 0; k < bytes.size(); k += 4)
            *reinterpret_cast<quint32 *>(bytes.data() + k) = QRandomGenerator::global()->generate();
        const QString path = dir.filePath(QStringLiteral("small-%1.bin").arg(i));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        if (i < files) {
            paths << path;
        } else {
            // Compression and CRC are done before the timer starts, which leaves only the calls in
            // the store rate. File number files + k lands at index k of both lists.
            const QString z = path + QStringLiteral(".z");
            FCompress(path, z);
            crcs << int(GetFileCRC32(path));
            QFile zf(z);
            zf.open(QIODevice::ReadOnly);
            compressed << zf.readAll();
        }
    }
    WireClient wc;
    QString error;
    if (!session.server().connectClient(wc, false, &error)) {
        std::fprintf(stderr, "wire client: %s\n", qPrintable(error));
        return 1;
    }
    t.restart();
    for (int i = 0; i < files; ++i) {
        auto buffer = std::make_shared<QBuffer>();
        // QBuffer ignores setData while it is open, so the data goes in first.
        buffer->setData(compressed[i]);
        buffer->open(QIODevice::ReadOnly);
        // The size and CRC describe the uncompressed file, although the stream carries the
        // compressed bytes.
        const CallResult r = wc.call(QStringLiteral("TdocAdmin.DocAddNew"),
                                     {Value::string(QStringLiteral("w%1.bin").arg(i)), Value::string(QString()), Value::currency(Currency{}),
                                      Value::int32(wire), Value::int32(20 * 1024), Value::int32(crcs[i]),
                                      Value::int32(0), Value::stream(buffer), Value::callback([](const QJsonValue &) {})});
        if (!r.ok() || r.result.toInt32() <= 0) {
            std::fprintf(stderr, "DocAddNew failed at %d\n", i);
            return 1;
        }
    }
    // Documents per second: 1000 files in 4000 ms give 250. The minimum of 1 ms prevents a
    // division by zero.
    const double storeRate = files * 1000.0 / std::max<qint64>(1, t.elapsed());
    // An optional breakdown over the dialog's files. restart() returns the elapsed time and begins
    // again, so each line shows its own step. The ".t" outputs are not in paths and are never
    // added.
    if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
        t.restart();
        for (const QString &f : paths) GetFileCRC32(f);
        std::printf("  crc %lld ms\n", t.restart());
        for (const QString &f : paths) FCompress(f, f + QStringLiteral(".t"));
        std::printf("  compress %lld ms\n", t.restart());
        for (const QString &f : paths) { QString docName = f; int id; QString path; docAdmin->DocExists(1, docName, id, path, 0); }
        std::printf("  DocExists %lld ms\n", t.restart());
        for (int i = 0; i < 300; ++i) docAdmin->ErrorMessage();
        std::printf("  300 ErrorMessage %lld ms\n", t.restart());
    }
    // Restarted after the breakdown, whose time must not count against the dialog.
    t.restart();
    if (!DocAddMultiple(Currency(), adds, paths.join(u'|'), int(paths.size()))) {
        std::fprintf(stderr, "add multiple failed\n");
        return 1;
    }
    const double windowRate = files * 1000.0 / std::max<qint64>(1, t.elapsed());
    // Counted in the database, so the result rests on stored rows and not on the dialog's answer
    // alone.
    const int added = docAdmin->DCount(QStringLiteral("Doc_Store"), QStringLiteral("Folder_id=%1").arg(adds));
    // The last figure is the dialog's share of the bare rate: 200 against 250 docs/s prints 80 %.
    std::printf("adding %d files of 20 KiB: add-multiple dialog %.0f docs/s (%d stored), bare DocAddNew %.0f docs/s: %.0f %%\n",
                files, windowRate, added, storeRate, 100.0 * windowRate / storeRate);
    return added == files ? 0 : 1;
}
