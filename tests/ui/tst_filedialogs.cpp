// The program's file dialogs (ui/filedialogs.h) in both interface languages, opened on a folder
// holding one file of known size and time: the file list shows its size, type and modification
// time in the program's forms, not in the machine's locale ("bytes", "Dec 17", "plain text
// document"), each in a column wide enough for it, the folder's path reads left to right, and
// the buttons carry the program's own words. A dialog given no folder opens where the user
// keeps his files, not in the program's working folder.
#include "support/temporaryhome.h"
#include "uitestutil.h"

#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/language.h"
#include "support/filedialoganswer.h"
#include "support/paintedtexts.h"
#include "support/testtime.h"
#include "ui/filedialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>

namespace {

// What the dialog showed of the file and on its buttons.
struct Seen
{
    QString size, type, date;
    QStringList buttons;
    QStringList cut; // the file's columns that cannot show it whole
    bool pathFromLeft = false; // the "Look in" box shows the path's root at its left
    bool found = false;
};

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_folder;
    QString m_file;
    const QDateTime m_modified {QDate(2026, 12, 17), QTime(10, 30)};

    // Runs open while a timer reads the dialog it shows (once the file is listed), then
    // cancels it.
    Seen inspect(const std::function<void()> &open)
    {
        Seen seen;
        QElapsedTimer waited;
        waited.start();
        runAnsweringFileDialog(open, [&](QFileDialog *dialog) {
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            QAbstractItemModel *model = view ? view->model() : nullptr;
            const QModelIndex root = view ? view->rootIndex() : QModelIndex();
            seen.found = false;
            seen.cut.clear();
            for (int r = 0; model && r < model->rowCount(root); ++r) {
                if (model->index(r, 0, root).data().toString() != QLatin1String("letter.txt"))
                    continue;
                seen.found = true;
                seen.size = model->index(r, 1, root).data().toString();
                seen.type = model->index(r, 2, root).data().toString();
                seen.date = model->index(r, 3, root).data().toString();
                for (int c = 1; c <= 3; ++c) {
                    const int needs = qMax(view->sizeHintForIndex(model->index(r, c, root)).width(),
                                           view->header()->sectionSizeHint(c));
                    if (view->columnWidth(c) < needs)
                        seen.cut << QStringLiteral("column %1: %2 in %3 pixels (needs %4)")
                                        .arg(c)
                                        .arg(model->index(r, c, root).data().toString())
                                        .arg(view->columnWidth(c))
                                        .arg(needs);
                }
            }
            if ((!seen.found || !seen.cut.isEmpty()) && waited.elapsed() < scaledMs(10000))
                return false; // the folder is still being read
            if (auto *lookIn = dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo")))
                seen.pathFromLeft = lookIn->currentText().startsWith(u'/') && PaintedTexts(lookIn).read().startsWith(u'/');
            if (auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
                for (QAbstractButton *b : box->buttons())
                    seen.buttons << b->text();
            dialog->reject();
            return true;
        });
        return seen;
    }

private slots:
    void initTestCase()
    {
        initUiTestEnvironment(m_home);
        QVERIFY(m_folder.isValid());
        QFile f(m_folder.filePath(QStringLiteral("letter.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(QByteArray(3000, 'x')) == 3000);
        f.close();
        // Set once the writing is over (closing stamps the time of the last write).
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.setFileTime(m_modified, QFileDevice::FileModificationTime));
        f.close();
        m_file = f.fileName();
    }

    void cleanup() { SetApplicationLanguage(false); }

    void showsTheProgramsForms_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("type");
        const QString enType = QStringLiteral("Text document"), arType = QStringLiteral("مستند نصي");
        QTest::newRow("en open") << false << QStringLiteral("open") << QStringList {QStringLiteral("Open"), QStringLiteral("Cancel")} << enType;
        QTest::newRow("en save") << false << QStringLiteral("save") << QStringList {QStringLiteral("Save"), QStringLiteral("Cancel")} << enType;
        QTest::newRow("ar open") << true << QStringLiteral("open")
                                 << QStringList {QStringLiteral("فتح"), QStringLiteral("إهمال")} << arType;
        QTest::newRow("ar open many") << true << QStringLiteral("open many")
                                      << QStringList {QStringLiteral("فتح"), QStringLiteral("إهمال")} << arType;
        QTest::newRow("ar save") << true << QStringLiteral("save")
                                 << QStringList {QStringLiteral("حفظ"), QStringLiteral("إهمال")} << arType;
    }

    void showsTheProgramsForms()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, kind);
        QFETCH(QStringList, buttons);
        QFETCH(QString, type);
        SetApplicationLanguage(arabic);
        const QString dir = m_folder.path();
        QString chosen = QStringLiteral("untouched");
        const Seen seen = inspect([&] {
            if (kind == QLatin1String("open"))
                chosen = chooseOpenFile(nullptr, QStringLiteral("Open"), dir);
            else if (kind == QLatin1String("open many"))
                chosen = chooseOpenFiles(nullptr, QStringLiteral("Open"), dir).join(u'|');
            else
                chosen = chooseSaveFile(nullptr, QStringLiteral("Save"), dir + QStringLiteral("/new.pdf"));
        });
        QVERIFY2(seen.found, "the file was not listed");
        QCOMPARE(chosen, QString()); // cancelled
        QCOMPARE(seen.size, FileSizeToString(3000));
        QCOMPARE(seen.date, QStringLiteral("17-12-2026 10:30"));
        QCOMPARE(seen.type, type);
        QVERIFY2(seen.cut.isEmpty(), qPrintable(seen.cut.join(QStringLiteral("; "))));
        QVERIFY(seen.pathFromLeft);
        static const QRegularExpression machineForms(
            QStringLiteral("bytes|بايت|Dec|December|ديسمبر|كانون|[٠-٩]"), QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!machineForms.match(seen.size + u' ' + seen.date).hasMatch(), qPrintable(seen.size + u' ' + seen.date));
        QStringList shown = seen.buttons;
        QStringList expected = buttons;
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
    }

    // Types the list names in the interface's language: the common kinds by name, others as a
    // file of their suffix.
    void typeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ar");
        QTest::newRow("folder") << QString() << QStringLiteral("Folder") << QStringLiteral("مجلد");
        QTest::newRow("pdf") << QStringLiteral("scan.PDF") << QStringLiteral("PDF document") << QStringLiteral("مستند PDF");
        QTest::newRow("word") << QStringLiteral("letter.docx") << QStringLiteral("Word document") << QStringLiteral("مستند Word");
        QTest::newRow("image") << QStringLiteral("photo.jpeg") << QStringLiteral("JPEG image") << QStringLiteral("صورة JPEG");
        QTest::newRow("other suffix") << QStringLiteral("tool.py") << QStringLiteral("PY file") << QStringLiteral("ملف PY");
        QTest::newRow("no suffix") << QStringLiteral("README") << QStringLiteral("File") << QStringLiteral("ملف");
    }
    void typeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, en);
        QFETCH(QString, ar);
        const QFileInfo file(name.isEmpty() ? m_folder.path() : m_folder.filePath(name));
        SetApplicationLanguage(false);
        QCOMPARE(fileTypeName(file), en);
        SetApplicationLanguage(true);
        QCOMPARE(fileTypeName(file), ar);
    }

    // A dialog given no folder opens in the user's documents folder (his home without one),
    // not in the program's working folder with its ini and log.
    void startsWhereTheUserKeepsFiles()
    {
        TemporaryHome home;
        QVERIFY(home.isValid());
        const auto startedIn = [this] {
            QString dir;
            QTimer::singleShot(0, this, [&] {
                if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                    dir = dialog->directory().absolutePath();
                    dialog->reject();
                }
            });
            chooseOpenFile(nullptr, QStringLiteral("Open"));
            return dir;
        };
        const QString withoutDocuments = startedIn();
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        const QString withDocuments = startedIn();
        home.restore();
        QCOMPARE(withoutDocuments, QDir(home.path()).absolutePath());
        QCOMPARE(withDocuments, QDir(home.filePath(QStringLiteral("Documents"))).absolutePath());
    }

    // A folder choice: its Accept button reads "Select" in the program's language.
    void folderButtons()
    {
        for (bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            QStringList texts;
            QTimer::singleShot(0, this, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons())
                    texts << b->text();
                dialog->reject();
            });
            QCOMPARE(chooseFolder(nullptr, QString(), m_folder.path()), QString());
            texts.sort();
            QStringList expected = arabic ? QStringList {QStringLiteral("اختيار"), QStringLiteral("إهمال")}
                                          : QStringList {QStringLiteral("Cancel"), QStringLiteral("Select")};
            expected.sort();
            QCOMPARE(texts, expected);
        }
    }
};

QTEST_MAIN(TestFileDialogs)

#include "tst_filedialogs.moc"
