// The program's file dialogs (ui/filedialogs.h) in both interface languages, opened on a folder
// holding one file of known size and time: the file list shows its size and modification time
// in the program's forms, not in the machine's locale ("bytes", "Dec 17"), and the buttons
// carry the program's own words.
#include "uitestutil.h"

#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/language.h"
#include "support/testtime.h"
#include "ui/filedialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>

namespace {

// What the dialog showed of the file and on its buttons.
struct Seen
{
    QString size, date;
    QStringList buttons;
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
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            QAbstractItemModel *model = view ? view->model() : nullptr;
            const QModelIndex root = view ? view->rootIndex() : QModelIndex();
            for (int r = 0; model && r < model->rowCount(root); ++r) {
                if (model->index(r, 0, root).data().toString() != QLatin1String("letter.txt"))
                    continue;
                seen.found = true;
                seen.size = model->index(r, 1, root).data().toString();
                seen.date = model->index(r, 3, root).data().toString();
            }
            if (!seen.found && waited.elapsed() < scaledMs(10000))
                return; // the folder is still being read
            if (auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
                for (QAbstractButton *b : box->buttons())
                    seen.buttons << b->text();
            timer.stop();
            dialog->reject();
        });
        timer.start();
        open();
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
        QTest::newRow("en open") << false << QStringLiteral("open") << QStringList {QStringLiteral("Open"), QStringLiteral("Cancel")};
        QTest::newRow("en save") << false << QStringLiteral("save") << QStringList {QStringLiteral("Save"), QStringLiteral("Cancel")};
        QTest::newRow("ar open") << true << QStringLiteral("open")
                                 << QStringList {QStringLiteral("فتح"), QStringLiteral("إهمال")};
        QTest::newRow("ar open many") << true << QStringLiteral("open many")
                                      << QStringList {QStringLiteral("فتح"), QStringLiteral("إهمال")};
        QTest::newRow("ar save") << true << QStringLiteral("save")
                                 << QStringList {QStringLiteral("حفظ"), QStringLiteral("إهمال")};
    }

    void showsTheProgramsForms()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, kind);
        QFETCH(QStringList, buttons);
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
        static const QRegularExpression machineForms(
            QStringLiteral("bytes|بايت|Dec|December|ديسمبر|كانون|[٠-٩]"), QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(!machineForms.match(seen.size + u' ' + seen.date).hasMatch(), qPrintable(seen.size + u' ' + seen.date));
        QStringList shown = seen.buttons;
        QStringList expected = buttons;
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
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
