// End-to-end widget tests of the archive window against the real server on loopback, on both
// engines: browsing with the user's and custom-field columns (screenshots in both languages),
// adding one and many files with the duplicate check, a failed compression that sends nothing,
// check-out into a new folder and check-in of a changed file, a refused check-in, the safe
// check-out name, copy-out for preview, moving by drag and drop, locks, deleting, folders,
// multi-selection with a locked document, dropped files and the unregistered workflow commands.
// The sort order, the column settings' fallback and the check-out name are tested as units.
#include "archive/docadd.h"
#include "archive/docadminform.h"
#include "archive/doccolumns.h"
#include "archive/doccopy.h"
#include "archive/doclistmodel.h"
#include "archive/folderedit.h"
#include "archive/dochistory.h"
#include "client/clientsession.h"
#include "client/workflowclient.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "ui/dbaware/tx11dbtreeview.h"

#include <QHash>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

// Drives the archive window and its free functions the way a user would, then checks the outcome
// through the window's model, the files on disk and direct lookups in the server's tables. Modal
// dialogs are answered by the handler placed in m_session.dialog, while the messages shown to the
// user collect in m_session.script, where the tests read them. Qt Test runs the private slots in
// the order they are declared, and the tests share one database, one temporary folder and two
// archive folders. Several tests therefore lean on documents stored by earlier ones, so moving,
// renaming or removing a test can break those after it.
class TestDocAdmin : public QObject
{
    Q_OBJECT
public:
    // Only hands the engine to the session; the server is started in initTestCase, where a failure
    // can be reported as a test failure.
    explicit TestDocAdmin(ServerHarness::Engine engine) : m_session(engine) {}

private:
    // Holds the connection and both test hooks: dialog, called with each modal dialog, and script,
    // which records messages and supplies the yes or no answer.
    ClientSession m_session;
    // Root of the files the tests write, both sources and check-out targets; Qt removes the folder
    // when the object is destroyed.
    QTemporaryDir m_files;
    // Ids of the two shared folders, valid once initTestCase has run; 0 until then.
    int m_folder = 0, m_other = 0;
    // Counts the files made with default content. It never goes back, so two such files never hold
    // the same bytes.
    int m_serial = 0;

    // A new file with content of its own (so its CRC-32 is new).
    QString makeFile(const QString &name, const QByteArray &content = QByteArray(), const QString &dir = QString())
    {
        // An empty dir means the root of m_files; other folders are created as needed, parents
        // included.
        const QString folder = dir.isEmpty() ? m_files.path() : dir;
        QDir().mkpath(folder);
        QFile f(folder + u'/' + name);
        f.open(QIODevice::WriteOnly);
        // Empty content counts as none given, so this helper cannot make a zero-length file. The
        // first default file holds "content 1" and 300 x's, the second "content 2" and 300 x's,
        // which keeps the duplicate check from refusing them.
        f.write(content.isEmpty() ? QByteArray("content ") + QByteArray::number(++m_serial) + QByteArray(300, 'x') : content);
        // The path is copied out before f goes out of scope; its destructor then closes the file,
        // so the bytes are on disk when the caller uses it.
        return f.fileName();
    }

    // Reads one field straight from the server's tables, past the window and its model, so a test
    // can tell a stored change from one that is merely displayed. The value comes back as text;
    // callers convert it where they need a number.
    static QString lookup(const QString &table, const QString &field, const QString &where)
    {
        return docAdmin->DLookup(table, field, where);
    }

    // Adds one file through the real add dialog by clicking its Ok, and returns the new document's
    // id, or 0 if the add was refused or failed. It replaces the session's dialog handler and
    // leaves it empty, so a test must install its own handler after calling this.
    int addOne(const QString &file, int folder)
    {
        m_session.dialog = [](QDialog *d) {
            // Another kind of dialog is rejected, so an unexpected one cannot leave the test
            // waiting for an answer.
            if (auto *a = qobject_cast<TDocAddOne *>(d))
                a->btnOk->click();
            else
                d->reject();
        };
        // Stays 0 unless DocAddOne fills it in, which is how callers recognise a refusal.
        int id = 0;
        HandleErrors([&] { DocAddOne(folder, file, id, Currency()); });
        m_session.dialog = nullptr;
        return id;
    }

    // Opens the window on the given folder at a fixed size. Returns null if fxOpen refuses, so
    // callers must check the pointer before they use it. The folder is selected last, once the
    // window has opened and is shown.
    std::unique_ptr<TDocAdminForm> openWindow(int folder)
    {
        auto f = std::make_unique<TDocAdminForm>();
        f->ChangeListColumnCaption();
        if (!f->fxOpen())
            return nullptr;
        f->resize(980, 560);
        f->show();
        f->selectFolder(folder);
        return f;
    }

    // Ids in the model's row order, so a comparison with a list checks both the content and the
    // order.
    QList<int> listedIds(TDocAdminForm &f)
    {
        QList<int> ids;
        for (int r = 0; r < f.model->rowCount(); ++r)
            ids << f.model->row(r).Doc_Id;
        return ids;
    }

private slots:
    // Starts the server and creates the two shared folders under folder 1, the root. New ids must
    // be above 1: a smaller value would mean that the add failed or gave back the root itself.
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        m_folder = docAdmin->FolderAdd(1, QStringLiteral("الوارد"), QString(), 0);
        m_other = docAdmin->FolderAdd(1, QStringLiteral("Outgoing"), QString(), 0);
        QVERIFY2(m_folder > 1 && m_other > 1, qPrintable(docAdmin->ErrorMessage()));
    }

    // Runs before each test function and each data row, so message counts start from zero and
    // questions are answered yes unless a test says otherwise.
    void init() { m_session.script.messages.clear(); m_session.script.answerYes = true; }

    // Runs after each test even when a check failed and returned early. The handler must go
    // because many capture the test's locals by reference, and the language must go back because
    // the next test expects English messages.
    void cleanup()
    {
        SetApplicationLanguage(false);
        m_session.dialog = nullptr;
    }

    // Stops the server once, after the last test.
    void cleanupTestCase() { m_session.stop(); }

    // ---- units

    void sortByColumn_data()
    {
        // The column number selects the kind of comparison: 0 is a caption, 1 a size, 2 an
        // integer, and 3 a date or plain text.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("expected");
        // By character code "B" (66) comes before "a" (97), so a case-sensitive comparison would
        // give 1 here.
        QTest::newRow("captions ignore case") << "alpha.txt" << "Beta.txt" << 0 << -1;
        // As text "10" sorts before "9"; as numbers it comes after.
        QTest::newRow("integer 10 after 9") << "10" << "9" << 2 << 1;
        // The unit has to count: 900 KB is 921,600 bytes and 2 MB is 2,097,152, although 900 is
        // the larger number.
        QTest::newRow("KB below MB") << "900 KB" << "2 MB" << 1 << -1;
        // A text comparison would look at "1" against "3" and give the opposite answer.
        QTest::newRow("sizes by value, not text") << "12 KB" << "3 KB" << 1 << 1;
        // 1 GB is 1024 MB, which is more than 900 MB although the number is smaller.
        QTest::newRow("GB above MB") << "1 GB" << "900 MB" << 1 << 1;
        // Sizes as the lists write them, thousands grouped.
        QTest::newRow("1,000 KB above 999 KB") << FileSizeToString(1000.0 * 1024) << FileSizeToString(999.0 * 1024) << 1 << 1;
        // Catches a parser that stops at the group separator: it would read 1,000 KB as 1 KB and
        // place it below 12 KB.
        QTest::newRow("12 KB below 1,000 KB") << FileSizeToString(12.0 * 1024) << FileSizeToString(1000.0 * 1024) << 1 << -1;
        // 1048576 is 1024 * 1024, so the first size is 1024 MB, equal to 1 GB and below 2 GB.
        QTest::newRow("1,024 MB below 2 GB") << FileSizeToString(1024.0 * 1048576) << "2 GB" << 1 << -1;
        QTest::newRow("1,500 GB above 2 GB") << QStringLiteral("1%1500 GB").arg(QLocale::system().groupSeparator()) << "2 GB" << 1 << 1;
        // The later date has the smaller month and day, so comparing those before the year would
        // give the wrong sign.
        QTest::newRow("dates chronological") << displayDate(20240201) << displayDate(20231231) << 3 << 1;
        // The mirror case: 2 January 2023 has the larger day but the earlier year, and must come
        // first.
        QTest::newRow("dates by year first") << displayDate(20230102) << displayDate(20240101) << 3 << -1;
        // The same column with values that are not dates is compared as text.
        QTest::newRow("text") << "Archived" << "Checked-out" << 3 << -1;
    }
    void sortByColumn()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, column);
        QFETCH(int, expected);
        const int r = SortByColumn(a, b, column);
        // Only the sign of the comparison is promised, so it is reduced to -1, 0 or 1 before the
        // check.
        QCOMPARE(r < 0 ? -1 : (r > 0 ? 1 : 0), expected);
    }

    void checkoutNameIsSafe_data()
    {
        // Each row pairs a name as stored with the bare file name that may be written to disk.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "report.pdf" << "report.pdf";
        QTest::newRow("parent folders") << "../../etc/passwd" << "passwd";
        // Backslashes separate folders on Linux too, where Qt alone would take them as part of the
        // file name.
        QTest::newRow("backslashes") << "..\\..\\boot.ini" << "boot.ini";
        // Nothing usable remains, so the result is empty; a caller cannot assume that it gets a
        // name.
        QTest::newRow("only dots") << ".." << "";
        // The leading dash is dropped, so the written name cannot be taken for an option on a
        // command line.
        QTest::newRow("leading dash") << "-rf.txt" << "rf.txt";
        QTest::newRow("hidden file") << ".bashrc" << "bashrc";
        QTest::newRow("absolute") << "/tmp/x.txt" << "x.txt";
    }
    void checkoutNameIsSafe()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        QCOMPARE(safeCheckoutName(stored), written);
    }

    // Follows the lookup of a column choice for folder 7 with parent 3, from the built-in default
    // through an unnumbered setting and the parent's setting to the folder's own.
    void shownColumnsFallback()
    {
        const QString s = QStringLiteral("Shown Columns");
        // Starts from an empty section, since a leftover setting would hide the default expected
        // on the next line.
        IniFile(ConfigFile()).eraseSection(s);
        QCOMPARE(shownColumnsSetting(QStringLiteral("SystemColumns"), 7, 3), QStringLiteral("Doc_name"));
        SaveSetting(s, QStringLiteral("SystemColumns"), QStringLiteral("Doc_name|Doc_size"));
        SaveSetting(s, QStringLiteral("CustomColumns3"), QStringLiteral("5|6"));
        // There is no SystemColumns7 or SystemColumns3, so the setting without a folder number
        // answers.
        QCOMPARE(shownColumnsSetting(QStringLiteral("SystemColumns"), 7, 3), QStringLiteral("Doc_name|Doc_size"));
        // Folder 7 has no CustomColumns7 yet, so the value of its parent, CustomColumns3, is used.
        QCOMPARE(shownColumnsSetting(QStringLiteral("CustomColumns"), 7, 3), QStringLiteral("5|6"));
        // "-1" stops the inheritance of the parent's custom columns.
        SaveSetting(s, QStringLiteral("CustomColumns7"), QStringLiteral("-1"));
        QCOMPARE(shownColumnsSetting(QStringLiteral("CustomColumns"), 7, 3), QStringLiteral("-1"));
        // The window tests read the same section and expect folders without a saved choice.
        IniFile(ConfigFile()).eraseSection(s);
    }

    // ---- adding

    void addOneAndDuplicate()
    {
        // Later tests depend on this document: addManyWithDuplicate repeats its 100,000 a's to get
        // a duplicate, and browseWithColumnsAndShots finds it by name. The uniform content also
        // compresses to far less than 100,000 bytes, so the size check below would notice if the
        // compressed size were recorded.
        const QString file = makeFile(QStringLiteral("letter.txt"), QByteArray(100000, 'a'));
        const int id = addOne(file, m_folder);
        QVERIFY2(id > 0, qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_name"), QStringLiteral("Doc_id=%1").arg(id)),
                 QStringLiteral("letter.txt"));
        // The size recorded is the source file's, not the compressed stream's.
        QCOMPARE(lookup(QStringLiteral("Doc_Ver"), QStringLiteral("Doc_size"), QStringLiteral("Doc_id=%1").arg(id)).toLongLong(),
                 QFileInfo(file).size());
        // The same content again is refused before anything is sent.
        const QString copy = makeFile(QStringLiteral("copy-of-letter.txt"), QByteArray(100000, 'a'));
        const int before = docAdmin->DCount(QStringLiteral("Doc_Store"), QString());
        // Both the file name and the target folder differ from the first add, so only the content
        // can give the duplicate away.
        QCOMPARE(addOne(copy, m_other), 0);
        // An unchanged row count shows that the refusal left no document behind.
        QCOMPARE(docAdmin->DCount(QStringLiteral("Doc_Store"), QString()), before);
        QVERIFY(m_session.script.messages.join(u'|').contains(QStringLiteral("already stored")));
    }

    // A duplicate in a folder the user cannot see: the server names no document and no folder
    // (its path is "already stored"); the user is told, in his language, where it is not.
    void duplicateMessages_data()
    {
        // In these rows existing is the id of the stored document, with 0 when the server names
        // none, and file is set when the file is one of many being added.
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<int>("existing");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        const QString hidden = QStringLiteral("The file is already stored in the archive, in a folder you cannot see.");
        const QString hiddenA = QStringLiteral("المستند محفوظ في الأرشيف بالفعل في مجلد لا يمكنك رؤيته.");
        QTest::newRow("hidden folder") << false << 0 << QString() << hidden;
        QTest::newRow("hidden folder, arabic") << true << 0 << QString() << hiddenA;
        // For a hidden folder the file name follows the sentence on a line of its own.
        QTest::newRow("hidden folder, one of many") << false << 0 << "b.txt" << hidden + QStringLiteral("\r\nb.txt");
        QTest::newRow("seen folder") << false << 12 << QString()
                                     << QStringLiteral("The file already stored in the archive database under the "
                                                       "following folder:\r\nArchive\\Letters");
        // For a visible folder the file name stands between the sentence and the folder path.
        QTest::newRow("seen folder, one of many") << false << 12 << "b.txt"
                                                  << QStringLiteral("The file already stored in the archive database "
                                                                    "under the following folder:\r\nb.txt\r\nArchive\\Letters");
    }
    void duplicateMessages()
    {
        QFETCH(bool, arabic);
        QFETCH(int, existing);
        QFETCH(QString, file);
        QFETCH(QString, message);
        SetApplicationLanguage(arabic);
        // Mimics the server's reply: a folder path for a known document, otherwise the fixed text
        // "already stored", which must not be shown as if it were a path.
        const QString path = existing ? QStringLiteral("Archive\\Letters") : QStringLiteral("already stored");
        const QString shown = duplicateFileMessage(existing, path, file);
        // The language is put back before the comparison, which leaves the function if it fails.
        SetApplicationLanguage(false);
        QCOMPARE(shown, message);
    }

    // Puts a plain file where the Temp folder should be, so the add fails on the client before it
    // reaches the server.
    void failedCompressionSendsNothing()
    {
        // A Temp "folder" that is a file: the compressed copy cannot be written.
        const QString temp = TempPath();
        QDir(temp).removeRecursively();
        // cleanPath drops a trailing slash, without which the path can be opened as a file.
        QFile blocker(QDir::cleanPath(temp));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const int before = docAdmin->DCount(QStringLiteral("Doc_Store"), QString());
        const int id = addOne(makeFile(QStringLiteral("never.txt")), m_folder);
        // Temp is restored before the checks: a failed one returns at once, and the following
        // tests need the folder to compress their files.
        QFile::remove(QDir::cleanPath(temp));
        QDir().mkpath(temp);
        QCOMPARE(id, 0);
        QCOMPARE(docAdmin->DCount(QStringLiteral("Doc_Store"), QString()), before);
        QVERIFY(m_session.script.messages.join(u'|').contains(QStringLiteral("could not be compressed")));
    }

    // Adds three files of which the middle one is already stored, then a single file that has
    // become a duplicate through the first step.
    void addManyWithDuplicate()
    {
        const QString a = makeFile(QStringLiteral("many-a.txt"));
        const QString dup = makeFile(QStringLiteral("many-dup.txt"), QByteArray(100000, 'a'));  // as letter.txt
        const QString c = makeFile(QStringLiteral("many-c.txt"));
        QList<int> added;
        // The handler copies addedIds out of the dialog, because DocAddMultiple itself reports
        // only true or false.
        m_session.dialog = [&added](QDialog *d) {
            auto *m = qobject_cast<TAddManyDocs *>(d);
            // Inside a lambda a failed QVERIFY leaves only the lambda, not the test.
            QVERIFY(m);
            m->btnOk->click();
            added = m->addedIds;
            // Item 1 is the duplicate, second in the list passed below; pressing Ok must have
            // cleared its tick.
            QCOMPARE(m->List->item(1)->checkState(), Qt::Unchecked);
        };
        bool addedMany = false;
        // The paths travel as one string joined with "|", together with their count.
        HandleErrors([&] { addedMany = DocAddMultiple(Currency(), m_other, QStringList{a, dup, c}.join(u'|'), 3); });
        QVERIFY(addedMany);
        // Three files less one duplicate.
        QCOMPARE(added.size(), 2);
        QCOMPARE(m_session.script.messages.size(), 1);
        QVERIFY(m_session.script.messages.first().contains(QStringLiteral("many-dup.txt")));
        // Nothing ticked (all duplicates): the message and the dialog stays open.
        m_session.script.messages.clear();
        bool stayed = false;
        m_session.dialog = [&stayed](QDialog *d) {
            auto *m = qobject_cast<TAddManyDocs *>(d);
            m->btnOk->click();
            // An accepted dialog would have result 1, so 0 after the click means that Ok did not
            // accept it. The handler then rejects it, because it would otherwise stay open.
            stayed = m->result() == 0;
            m->reject();
        };
        // File a was stored by the first call. addedMany is still true from that call, so the
        // check below also proves that this one returned false.
        HandleErrors([&] { addedMany = DocAddMultiple(Currency(), m_other, a, 1); });
        QVERIFY(!addedMany);
        QVERIFY(stayed);
    }

    // Drops a folder and a loose file together on the window and counts what arrives in the list.
    void droppedFilesAndFolder()
    {
        const QString dir = m_files.path() + QStringLiteral("/dropped");
        for (int i = 0; i < 3; ++i)
            makeFile(QStringLiteral("in-folder-%1.txt").arg(i), QByteArray(), dir);
        // This file lies one level down and must not be picked up.
        makeFile(QStringLiteral("deeper.txt"), QByteArray(), dir + QStringLiteral("/sub"));
        const QString loose = makeFile(QStringLiteral("loose.txt"));
        // A folder of its own, so the row count is exactly the number of files added by the drop.
        const int target = docAdmin->FolderAdd(1, QStringLiteral("Drops"), QString(), 0);
        auto f = openWindow(target);
        QVERIFY(f);
        m_session.dialog = [](QDialog *d) { qobject_cast<TAddManyDocs *>(d)->btnOk->click(); };
        HandleErrors([&] { f->dropFiles({dir, loose}); });
        // Three files of the folder (not its subfolder) and the loose one.
        QCOMPARE(f->model->rowCount(), 4);
    }

    // ---- the window

    void browseWithColumnsAndShots_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    // Runs once per language on the same database, so it has to clear away what its first run left
    // behind.
    void browseWithColumnsAndShots()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // A text field, a value-list field and a check box, stored as the editors store them.
        QVERIFY(ClientSession::exec(QStringLiteral("delete from CustomFields where Field_id in (901, 903, 904)")));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into CustomFields (Field_id, Field_name, Data_type) values (901, 'Ref_No', 0)")));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into CustomFields (Field_id, Field_name, Data_type, List_id) values (903, 'Urgency', 5, 4)")));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into CustomFields (Field_id, Field_name, Data_type) values (904, 'Signed', 4)")));
        // Stored by addOneAndDuplicate, which therefore has to run before this test.
        const int id = lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id"), QStringLiteral("Doc_name='letter.txt'")).toInt();
        QVERIFY(id > 0);
        ClientSession::exec(QStringLiteral("delete from VelmoraInfo where Field_id in (901, 903, 904)"));
        // The stored forms differ from the shown ones: "1.Normal" carries its row number in the
        // value list and must appear as "Normal", and "False" must appear as "No" or its Arabic
        // equivalent.
        for (const auto &[field, value] : {std::pair{901, "R-77"}, {903, "1.Normal"}, {904, "False"}})
            QVERIFY(ClientSession::exec(QStringLiteral("insert into VelmoraInfo (Doc_id, Folder_ID, Field_id, Field_data) values (%1, 0, %2, '%3')")
                                            .arg(id)
                                            .arg(field)
                                            .arg(QLatin1String(value))));
        // Real documents of several types, Arabic names among them.
        for (const QString &n : {QStringLiteral("عقد التوريد.pdf"), QStringLiteral("scan-0001.png"), QStringLiteral("minutes.docx")})
            addOne(makeFile(n), m_folder);
        const QString s = QStringLiteral("Shown Columns");
        // The folder id at the end of the key limits the choice to m_folder; m_other has none and
        // shows the default further down.
        SaveSetting(s, QStringLiteral("SystemColumns%1").arg(m_folder), QStringLiteral("Doc_name|Doc_size|Doc_ver|Status_id|User_id|State"));
        SaveSetting(s, QStringLiteral("CustomColumns%1").arg(m_folder), QStringLiteral("901|903|904"));
        auto f = openWindow(m_folder);
        QVERIFY(f);
        QVERIFY(f->model->rowCount() >= 1);
        QCOMPARE(f->model->customColumns().size(), 3);
        const int row = f->model->rowOfDoc(id);
        QVERIFY(row >= 0);
        // Values as a person reads them: no list row number, yes or no in the user's language.
        const QHash<QString, QString> shown = {{QStringLiteral("Ref_No"), QStringLiteral("R-77")},
                                               {QStringLiteral("Urgency"), QStringLiteral("Normal")},
                                               {QStringLiteral("Signed"), arabic ? QStringLiteral("لا") : QStringLiteral("No")}};
        for (int c = 0; c < 3; ++c) {
            const QString name = f->model->customColumns().at(c);
            // Custom columns come after the fixed ones in the model. The expected value is looked
            // up by column name, so the check does not depend on the order of the three fields.
            QCOMPARE(f->model->data(f->model->index(row, DocListModel::FixedColumns + c), Qt::DisplayRole).toString(), shown.value(name));
        }
        QCOMPARE(f->model->data(f->model->index(row, 3), Qt::DisplayRole).toString(), TDocAdminForm::msg(4));
        // Column 1 is visible here and hidden after the switch to m_other, which shows that
        // selecting a folder applies that folder's own columns in a window already open.
        QVERIFY(!f->List->isColumnHidden(1));
        QVERIFY(f->Status0->text().endsWith(QString::number(f->model->rowCount())));
        // A folder without a choice shows the file name only.
        f->selectFolder(m_other);
        QVERIFY(f->List->isColumnHidden(1));
        QVERIFY(f->model->customColumns().isEmpty());
        f->selectFolder(m_folder);
        f->resize(1240, 560);
        // Selects the document so that the screenshot shows a selected row.
        f->selectDocs({id});
        ClientSession::saveShot(f.get(), QStringLiteral("archive-window-%1.png").arg(arabic ? u"ar" : u"en"));
        // The view styles cycle and come back to the report.
        for (int i = 0; i < 4; ++i)
            f->action(QStringLiteral("btnDocLsitView"))->trigger();
        QCOMPARE(f->viewStyle(), TDocAdminForm::Report);
        // The window is gone before the section is erased, so the tests that follow find no saved
        // columns.
        f.reset();
        IniFile(ConfigFile()).eraseSection(s);
    }

    // A first click on the caption header sorts upwards, a second click on the same header
    // reverses it.
    void headerSorting()
    {
        const int target = docAdmin->FolderAdd(1, QStringLiteral("Sorting"), QString(), 0);
        // The files are added as b, A, c, an order that matches neither expected result, so a
        // click that does nothing is noticed.
        for (const char *n : {"b-file.txt", "A-file.txt", "c-file.txt"})
            QVERIFY(addOne(makeFile(QString::fromLatin1(n)), target) > 0);
        auto f = openWindow(target);
        QVERIFY(f);
        // Reads the model's own rows, so the sort has to change the order there and not just in
        // the view.
        const auto names = [&f] {
            QStringList n;
            for (int r = 0; r < f->model->rowCount(); ++r)
                n << f->model->row(r).Doc_name;
            return n;
        };
        f->headerClicked(0);
        QCOMPARE(names(), (QStringList{"A-file.txt", "b-file.txt", "c-file.txt"}));
        f->headerClicked(0);
        QCOMPARE(names(), (QStringList{"c-file.txt", "b-file.txt", "A-file.txt"}));
    }

    // Takes one document through its whole cycle: check-out, refused check-in of the unchanged
    // file, check-in of a changed one, and copy-out for preview. Each part needs the state left by
    // the one before.
    void checkOutInAndRefusal()
    {
        // 14 bytes of text and 5,000 v's make 5,014 bytes; the sizes checked later build on this.
        const QString file = makeFile(QStringLiteral("contract.txt"), QByteArray("first version ") + QByteArray(5000, 'v'));
        const int id = addOne(file, m_folder);
        QVERIFY(id > 0);
        // Read from the server rather than assumed, so the later check is simply one version more.
        const int firstVersion = lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_ver"), QStringLiteral("Doc_id=%1").arg(id)).toInt();
        auto f = openWindow(m_folder);
        QVERIFY(f);
        f->selectDocs({id});
        // None of these three folder levels exists yet; the check-out has to create them.
        const QString out = m_files.path() + QStringLiteral("/out/new/deeper");
        m_session.dialog = [&out](QDialog *d) {
            auto *c = qobject_cast<TDocCopy *>(d);
            QVERIFY(c);
            c->xCheckPath->setText(out);
            c->btnOk->click();
        };
        // The trigger returns after the handler has answered the dialog, so the file can be opened
        // on the next lines.
        f->action(QStringLiteral("btnCheckOut"))->trigger();
        QFile got(out + QStringLiteral("/contract.txt"));
        QVERIFY2(got.open(QIODevice::ReadOnly), qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(got.readAll().startsWith("first version"));
        got.close();
        // Status 1 means checked out, 0 checked in.
        QCOMPARE(f->model->row(f->model->rowOfDoc(id)).Status_id, 1);
        // The list keeps its selection, so Check In finds the document at once.
        QCOMPARE(f->selectedDocs().size(), 1);
        QCOMPARE(f->selectedDocs().first().Doc_Id, id);

        // Checking in an unchanged file is refused in the user's language, before anything is
        // sent, and the dialog stays open until the user cancels it.
        for (const bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            m_session.script.messages.clear();
            bool stayedOpen = false;
            m_session.dialog = [&stayedOpen](QDialog *d) {
                auto *c = qobject_cast<TDocumentCheckIn *>(d);
                QVERIFY(c);
                c->btnOk->click();
                // Ok must also be enabled again, or the user could not retry after changing the
                // file.
                stayedOpen = c->result() == 0 && c->btnOk->isEnabled();
                c->reject();
            };
            // Starts as true, so the check below fails unless the call really returns false.
            bool checkedIn = true;
            QVERIFY(HandleErrors([&] { checkedIn = DocumentCheckIn(Currency(), id, m_folder, got.fileName()); }));
            QVERIFY(!checkedIn);
            QVERIFY(stayedOpen);
            QCOMPARE(m_session.script.messages.size(), 1);
            const QString said = m_session.script.messages.first();
            QVERIFY2(arabic ? said.contains(QStringLiteral("لم يتغير الملف")) : said.contains(QStringLiteral("is the same as a stored version")),
                     qPrintable(said));
            // It names the way out by the toolbar button's caption.
            QVERIFY2(said.contains(arabic ? QStringLiteral("\"اعادة حالة المستند الاصلية\"") : QStringLiteral("\"Undo Check out\"")),
                     qPrintable(said));
            // The refusal leaves the document checked out, so the user can still change the file
            // or undo the check-out.
            QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(id)), QStringLiteral("1"));
        }
        SetApplicationLanguage(false);

        // A file changed while the dialog waits (after Ok was refused for the unchanged one)
        // comes back at the next Ok as the next version with its own size.
        f->selectDocs({id});
        // Changes the file between two clicks on Ok in the same dialog. The second click has to
        // read the file again: a checksum or size kept from the first would refuse it once more or
        // record the old size.
        m_session.dialog = [&got](QDialog *d) {
            auto *c = qobject_cast<TDocumentCheckIn *>(d);
            QVERIFY(c);
            c->xRemarks->setPlainText(QStringLiteral("edited"));
            c->btnOk->click();
            QCOMPARE(c->result(), 0);
            QVERIFY(got.open(QIODevice::Append));
            // 5,014 bytes plus 20,000 give 25,014, the size expected for the new version.
            got.write(QByteArray(20000, 'n'));
            got.close();
            c->btnOk->click();
        };
        m_session.script.messages.clear();
        f->action(QStringLiteral("btnCheckIn"))->trigger();
        QCOMPARE(m_session.script.messages.size(), 1); // the unchanged file's refusal, once
        QVERIFY(m_session.script.messages.first().contains(QStringLiteral("is the same as a stored version")));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Doc_ver"), QStringLiteral("Doc_id=%1").arg(id)).toInt(), firstVersion + 1);
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(id)), QStringLiteral("0"));
        // The document now has two rows in Doc_Ver, so the version number is needed to pick the
        // new one.
        QCOMPARE(lookup(QStringLiteral("Doc_Ver"), QStringLiteral("Doc_size"), QStringLiteral("Doc_id=%1 and Doc_ver=%2").arg(id).arg(firstVersion + 1)).toLongLong(),
                 QFileInfo(got.fileName()).size());

        // Copy-out for preview writes the file and leaves the status alone.
        const QString prev = m_files.path() + QStringLiteral("/preview");
        QDir().mkpath(prev);
        bool copied = false;
        QVERIFY(HandleErrors([&] { copied = DocCopyOutForPreview(m_folder, id, QStringLiteral("contract.txt"), prev); }));
        QVERIFY(copied);
        // The new version has 25,014 bytes and the first had 5,014, so this limit also proves that
        // the preview gets the latest version.
        QVERIFY(QFileInfo(prev + QStringLiteral("/contract.txt")).size() > 25000);
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(id)), QStringLiteral("0"));
    }

    // Checks that a file already in the target folder is replaced only after a yes, then that
    // check-in finds the file that check-out wrote.
    void checkOutAsksBeforeOverwriting()
    {
        const int id = addOne(makeFile(QStringLiteral("memo.txt"), QByteArray("stored memo")), m_folder);
        QVERIFY(id > 0);
        const QString out = m_files.path() + QStringLiteral("/mine");
        QDir().mkpath(out);
        QFile mine(out + QStringLiteral("/memo.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        // As long as "stored memo", 11 bytes each, so the size could not tell the two apart; the
        // content is compared instead.
        mine.write("my own work");
        mine.close();
        // Serves both copy-outs below.
        m_session.dialog = [&out](QDialog *d) {
            auto *c = qobject_cast<TDocCopy *>(d);
            QVERIFY(c);
            c->xCheckPath->setText(out);
            c->btnOk->click();
        };
        // Opens the file afresh on each call, because the copy-out may have replaced it on disk in
        // the meantime.
        const auto content = [&mine] {
            mine.open(QIODevice::ReadOnly);
            const QByteArray b = mine.readAll();
            mine.close();
            return b;
        };
        // "No" (the default) keeps the user's file, and the document stays checked in.
        m_session.script.answerYes = false;
        m_session.script.messages.clear();
        // Starts as true, so a declined copy has to set it to false.
        bool copied = true;
        QVERIFY(HandleErrors([&] { copied = DocCopyOut(m_folder, id, QStringLiteral("memo.txt"), out); }));
        m_session.script.answerYes = true;
        QVERIFY(!copied);
        QCOMPARE(m_session.script.messages.size(), 1);
        QVERIFY(m_session.script.messages.first().contains(QStringLiteral("already exists")));
        QCOMPARE(content(), QByteArray("my own work"));
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(id)), QStringLiteral("0"));
        // "Yes" replaces it.
        QVERIFY(HandleErrors([&] { copied = DocCopyOut(m_folder, id, QStringLiteral("memo.txt"), out); }));
        QVERIFY(copied);
        QCOMPARE(content(), QByteArray("stored memo"));
        // Check-in proposes the file check-out wrote, whatever path the document row names.
        QString proposed;
        m_session.dialog = [&proposed](QDialog *d) {
            auto *c = qobject_cast<TDocumentCheckIn *>(d);
            QVERIFY(c);
            // The two labels are joined without a separator, so the path label has to end in a
            // slash for the comparison below to hold.
            proposed = c->lblPath->text() + c->lblName->text();
            c->reject();
        };
        // The path given here is the original source file, which still exists; the dialog must
        // nevertheless prefer the copy in the check-out folder.
        QVERIFY(HandleErrors([&] { DocumentCheckIn(Currency(), id, m_folder, m_files.path() + QStringLiteral("/memo.txt")); }));
        QCOMPARE(proposed, out + QStringLiteral("/memo.txt"));
    }

    // Stores a name with parent folders in it and checks that the copy stays inside the chosen
    // folder.
    void checkOutWritesOnlyTheFileName()
    {
        const int id = addOne(makeFile(QStringLiteral("escape.txt")), m_folder);
        QVERIFY(id > 0);
        // A stored name with folder parts (client statements may set Doc_name).
        QVERIFY(ClientSession::exec(QStringLiteral("update Doc_Store set Doc_name='../../escaped.txt' where Doc_id=%1").arg(id)));
        // Two levels below the root of m_files, so "../../escaped.txt" would resolve to
        // escaped.txt in that root, the very path that must not exist at the end.
        const QString out = m_files.path() + QStringLiteral("/safe/inner");
        QDir().mkpath(out);
        m_session.dialog = [&out](QDialog *d) {
            auto *c = qobject_cast<TDocCopy *>(d);
            c->xCheckPath->setText(out);
            c->btnOk->click();
        };
        bool copied = false;
        QVERIFY(HandleErrors([&] { copied = DocCopyOut(m_folder, id, QStringLiteral("../../escaped.txt"), out); }));
        QVERIFY(copied);
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/escaped.txt")));
        QVERIFY(!QFileInfo::exists(m_files.path() + QStringLiteral("/escaped.txt")));
    }

    // Works on three documents in a folder of their own: locking one, deleting a selection that
    // includes a locked one, and moving the survivor.
    void lockMoveAndMultiSelection()
    {
        const int target = docAdmin->FolderAdd(1, QStringLiteral("Multi"), QString(), 0);
        QList<int> ids;
        for (int i = 0; i < 3; ++i)
            ids << addOne(makeFile(QStringLiteral("multi-%1.txt").arg(i)), target);
        // addOne returns 0 for a refused file, so this confirms that the three adds succeeded.
        QVERIFY(!ids.contains(0));
        auto f = openWindow(target);
        QVERIFY(f);
        // Lock and unlock through the tool bar.
        f->selectDocs({ids[1]});
        f->action(QStringLiteral("btnLockDoc"))->trigger();
        QCOMPARE(f->model->row(f->model->rowOfDoc(ids[1])).Locked, 1);
        f->selectDocs({ids[1]});
        f->action(QStringLiteral("btnUnlockDoc"))->trigger();
        QCOMPARE(f->model->row(f->model->rowOfDoc(ids[1])).Locked, 0);

        // The locked one among three selected (current row unlocked) is refused and named;
        // the other two are deleted.
        QVERIFY(docAdmin->DocLock(target, ids[1], 0));
        // The lock was set past the window, which has to reload to learn of it.
        f->action(QStringLiteral("btnRefresh"))->trigger();
        f->selectDocs({ids[1], ids[0], ids[2]});
        m_session.script.messages.clear();
        f->action(QStringLiteral("btnDeleteDoc"))->trigger();
        QCOMPARE(listedIds(*f), QList<int>{ids[1]});
        QVERIFY(m_session.script.messages.join(u'|').contains(TDocAdminForm::msg(19)));
        QVERIFY(m_session.script.messages.join(u'|').contains(QStringLiteral("multi-1.txt")));
        // The document has to be unlocked again before the move below.
        QVERIFY(docAdmin->DocUnLock(target, ids[1], 0));

        // Dragging the document onto another folder's node moves it.
        f->action(QStringLiteral("btnRefresh"))->trigger();
        f->selectDocs({ids[1]});
        // Calls the drop handler directly with the target folder's id; no mouse events are
        // simulated, and the selection supplies the documents.
        HandleErrors([&] { f->dropDocuments(m_other); });
        QCOMPARE(lookup(QStringLiteral("Doc_Store"), QStringLiteral("Folder_id"), QStringLiteral("Doc_id=%1").arg(ids[1])).toInt(), m_other);
        QVERIFY(f->model->rowOfDoc(ids[1]) >= 0);  // the list now shows the target folder
    }

    // Locks a folder before the window opens on it, then checks that a drop is refused with
    // exactly one message and adds nothing.
    void lockedFolderStopsCommands()
    {
        const int target = docAdmin->FolderAdd(1, QStringLiteral("Locked one"), QString(), 0);
        QVERIFY(docAdmin->FolderLock(target, 0));
        auto f = openWindow(target);
        QVERIFY(f);
        // A folder that is already locked does not offer the lock command.
        QVERIFY(!f->action(QStringLiteral("btnLockFolder"))->isVisible());
        HandleErrors([&] { f->dropFiles({makeFile(QStringLiteral("refused.txt"))}); });
        QCOMPARE(m_session.script.messages, QStringList{TDocAdminForm::msg(18)});
        QCOMPARE(f->model->rowCount(), 0);
        f->action(QStringLiteral("btnUnlockFolder"))->trigger();
        QVERIFY(!f->folderLocked());
    }

    // Takes one folder through adding, renaming, moving and deleting. The window starts on
    // m_other, which becomes the new folder's parent.
    void folderAddRenameMoveDelete()
    {
        auto f = openWindow(m_other);
        QVERIFY(f);
        m_session.dialog = [](QDialog *d) {
            auto *e = qobject_cast<TFolderEdit *>(d);
            QVERIFY(e);
            QVERIFY(e->P1->isVisibleTo(e));  // the administrator may assign folders
            e->FolderName->setText(QStringLiteral("Sub of outgoing"));
            e->btnOk->click();
        };
        f->action(QStringLiteral("btnFolderAdd"))->trigger();
        // The caption is used nowhere else, so it identifies the new folder, whose id the command
        // does not return.
        const int sub = lookup(QStringLiteral("Folders"), QStringLiteral("Folder_id"), QStringLiteral("Caption='Sub of outgoing'")).toInt();
        QVERIFY2(sub > 0, qPrintable(m_session.script.messages.join(u'|')));
        // After the add the window stands on the new folder, so the edit command below acts on
        // that one.
        QCOMPARE(f->folderId(), sub);
        m_session.dialog = [](QDialog *d) {
            auto *e = qobject_cast<TFolderEdit *>(d);
            e->FolderName->setText(QStringLiteral("Renamed"));
            e->btnOk->click();
        };
        f->action(QStringLiteral("btnFolderEdit"))->trigger();
        QCOMPARE(lookup(QStringLiteral("Folders"), QStringLiteral("Caption"), QStringLiteral("Folder_id=%1").arg(sub)), QStringLiteral("Renamed"));
        // Ctrl-dragged onto the "Drops"-free root: dropping a folder on itself does nothing.
        HandleErrors([&] { f->dropFolder(sub, sub); });
        QCOMPARE(lookup(QStringLiteral("Folders"), QStringLiteral("Parent_id"), QStringLiteral("Folder_id=%1").arg(sub)).toInt(), m_other);
        // A real move, from m_other to m_folder.
        HandleErrors([&] { f->dropFolder(sub, m_folder); });
        QCOMPARE(lookup(QStringLiteral("Folders"), QStringLiteral("Parent_id"), QStringLiteral("Folder_id=%1").arg(sub)).toInt(), m_folder);
        // A folder with documents is not deleted; an empty one is.
        f->selectFolder(m_folder);
        m_session.script.messages.clear();
        f->action(QStringLiteral("btnFolderDel"))->trigger();
        QVERIFY(!m_session.script.messages.isEmpty());
        // m_folder now holds documents as well as the folder just moved into it, so either of the
        // two messages counts as the refusal.
        QVERIFY(m_session.script.messages.first() == TDocAdminForm::msg(1) || m_session.script.messages.first() == TDocAdminForm::msg(2));
        f->selectFolder(sub);
        f->action(QStringLiteral("btnFolderDel"))->trigger();
        QCOMPARE(docAdmin->DCount(QStringLiteral("Folders"), QStringLiteral("Folder_id=%1").arg(sub)), 0);
    }

    // Calls the menu preparation directly and reads which actions are visible, without opening a
    // menu. It needs at least two documents in m_folder, left there by earlier tests.
    void menusFollowTheSelection()
    {
        auto f = openWindow(m_folder);
        QVERIFY(f);
        QVERIFY(f->model->rowCount() > 1);
        f->selectDocs({});
        f->prepareListMenu();
        QVERIFY(f->action(QStringLiteral("miDocAdd"))->isVisible());
        QVERIFY(!f->action(QStringLiteral("miDocMove"))->isVisible());
        f->selectDocs({f->model->row(0).Doc_Id});
        f->prepareListMenu();
        QVERIFY(!f->action(QStringLiteral("miDocAdd"))->isVisible());
        // Earlier tests leave documents in either state, so the expectation is taken from the row
        // itself.
        QCOMPARE(f->action(QStringLiteral("miCheckOut"))->isVisible(), f->model->row(0).Status_id == 0);
        QVERIFY(f->action(QStringLiteral("miHistory"))->isVisible());
        f->selectDocs({f->model->row(0).Doc_Id, f->model->row(1).Doc_Id});
        f->prepareListMenu();
        // History applies to a single document, while delete also works on several.
        QVERIFY(!f->action(QStringLiteral("miHistory"))->isVisible());
        QVERIFY(f->action(QStringLiteral("miDocDelete"))->isVisible());
        // The root offers only add and edit.
        f->selectFolder(1);
        f->prepareFolderMenu();
        QVERIFY(f->action(QStringLiteral("miFolderAdd"))->isVisible());
        QVERIFY(!f->action(QStringLiteral("miFolderDel"))->isVisible());
    }

    // Puts a document into a workflow and checks that the two workflow commands, whose screens are
    // not registered here, report that by name, while History opens its window directly.
    void workflowCommandsByNameOthersDirect()
    {
        auto f = openWindow(m_folder);
        QVERIFY(f);
        const int id = f->model->row(0).Doc_Id;
        // The document enters a workflow through the server's state change (the column is the server's).
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into workflow (flow_ID, FlowName) Values (71, 'W')")));
        QVERIFY(ClientSession::exec(
            QStringLiteral("Insert Into workflowStates (flow_ID, StateID, State_ID, StateName) Values (71, 1, 1, 'Start')")));
        QVERIFY2(WorkflowCalls::ChangeState(id, Currency(), 71, 1, 0, QString(), false), qPrintable(WorkflowCalls::lastError()));
        // The state was changed past the window, so the list is reloaded before the commands use
        // the row.
        f->action(QStringLiteral("btnRefresh"))->trigger();
        f->selectDocs({id});
        m_session.script.messages.clear();
        f->action(QStringLiteral("miChangeState"))->trigger();
        f->action(QStringLiteral("miAssign"))->trigger();
        QCOMPARE(m_session.script.messages.size(), 2);
        QVERIFY(m_session.script.messages[0].contains(QStringLiteral("[State_Change_Edits] not registered")));
        QVERIFY(m_session.script.messages[1].contains(QStringLiteral("[Doc_Assign_User_Edits] not registered")));
        // The document screens live beside the window: History opens the selected document's.
        f->action(QStringLiteral("btnHistory"))->trigger();
        TDocHistory *history = nullptr;
        // The command does not return the window it opens, so it is searched for among the
        // application's widgets.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *h = qobject_cast<TDocHistory *>(w))
                history = h;
        QVERIFY(history);
        QCOMPARE(history->DocId, id);
        history->close();
    }
};

// The moc file is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same translation unit.
CLIENT_SESSION_TEST_MAIN(TestDocAdmin)
#include "tst_docadmin.moc"
