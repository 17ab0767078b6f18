// Widget tests of the archive's pickers against the real server, in both languages: classes,
// folders (both shapes), rows of any query and the value-list source, with empty lists, cancel
// and incomplete choices.
#include "archive/pickers.h"
#include "client/clientsession.h"
#include "data/tableoperation.h"
#include <QBuffer>
#include "client/tablesearch.h"
#include "core/language.h"
#include "data/dataset.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/lookupcombo.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

// Each picker test installs a handler in m_session.dialog and then calls a Select function. The
// handler gets the open dialog, works its controls, and closes it before the call returns, so the
// handler must be set first. The test then checks the returned flag, the output arguments and the
// messages collected in m_session.script. The tests share one session and its data: initTestCase
// makes the folder that folderPicker looks for, the first valueListSource row makes the table that
// the second row reuses, and emptyLists deletes the classes. Four tests run once in English and
// once in Arabic.
class TestPickers : public QObject
{
    Q_OBJECT
public:
    explicit TestPickers(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;
    // Id that FolderAdd returned in initTestCase; folderPicker selects this node and expects the
    // same id back, so no folder number is fixed in the test.
    int m_folderId = 0;

    // Suffix for the screenshot names, so the Arabic run does not overwrite the English picture.
    QString lang() const { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }

private slots:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the test functions, so none of them
        // runs without a session or the folder.
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        // Folders are made by the server's own method; client statements may not insert them.
        m_folderId = docAdmin->FolderAdd(1, QStringLiteral("الصادر"), QString(), 0);
        QVERIFY2(m_folderId > 1, qPrintable(docAdmin->ErrorMessage()));
    }

    // Runs before each test row. The tests compare the whole message list, so a message left from
    // the row before would fail the next one.
    void init() { m_session.script.messages.clear(); }

    void cleanup()
    {
        // Runs after a row even when a check failed. emptyLists has no language rows of its own
        // and depends on this reset to run in English.
        SetApplicationLanguage(false);
        // A handler may capture a test's locals by reference, as valueListSource does with step,
        // so it must not outlive the test function.
        m_session.dialog = nullptr;
    }

    void cleanupTestCase() { m_session.stop(); }

    void language_data()
    {
        // Shared by the _data slots of four tests, which call it to fill their own table. Qt Test
        // takes a slot ending in _data for a data function, so this is not run as a test.
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }

    void classPicker_data() { language_data(); }
    void classPicker()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // QVERIFY and QCOMPARE expand to a plain return, so a handler must return void, and a
        // failed check leaves the handler, not the test function around it.
        m_session.dialog = [this](QDialog *d) {
            auto *f = qobject_cast<TClassSearch *>(d);
            QVERIFY(f);
            // Moves the dataset's current row; Ok answers with that row, which is why id 3 is
            // expected below.
            QVERIFY(f->DB->locate(QStringLiteral("Class_id"), 3));
            ClientSession::saveShot(f, QStringLiteral("picker-class-%1.png").arg(lang()));
            f->btnOk->click();
        };
        int id = 0;
        QString name;
        QVERIFY(SelectClass(id, name));
        QCOMPARE(id, 3);
        QCOMPARE(name, QStringLiteral("Subjects")); // the archive was made in English
        // Cancel and Escape leave the caller's values.
        m_session.dialog = [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); };
        // Values that differ from both a real answer and an emptied one, so a cancel that wrote to
        // either argument would show.
        id = 99;
        name = QStringLiteral("kept");
        QVERIFY(!SelectClass(id, name));
        QCOMPARE(id, 99);
        QCOMPARE(name, QStringLiteral("kept"));
        // Covers both calls above: neither choosing nor cancelling may bring up a message.
        QCOMPARE(m_session.script.messages, QStringList());
    }

    void folderPicker_data() { language_data(); }
    void folderPicker()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        m_session.dialog = [this](QDialog *d) {
            auto *f = qobject_cast<TFolderSearch *>(d);
            QVERIFY(f);
            QCOMPARE(f->Tree->topLevelItemCount(), 1);
            QVERIFY(f->Tree->topLevelItem(0)->isExpanded());
            QVERIFY(f->Tree->SelectItem(m_folderId));
            ClientSession::saveShot(f, QStringLiteral("picker-folder-%1.png").arg(lang()));
            // A double click on the tree answers like Ok.
            emit f->Tree->itemDoubleClicked(f->Tree->currentItem(), 0);
        };
        int id = 0;
        // Starts as another text, so the comparison below proves that the picker wrote the name.
        QString name = QStringLiteral("old");
        QVERIFY(SelectFolder(id, name));
        QCOMPARE(id, m_folderId);
        QCOMPARE(name, QStringLiteral("الصادر"));
        // The move-target shape: the id, 0 when cancelled.
        m_session.dialog = [](QDialog *d) {
            QCOMPARE(d->objectName(), QStringLiteral("SelectFolderForm"));
            d->reject();
        };
        QCOMPARE(SelectFolder(), 0);
        // Set again because the last successful call left the folder's name here. A cancelled call
        // must still clear it, unlike SelectClass, which keeps the caller's name.
        name = QStringLiteral("old");
        m_session.dialog = [](QDialog *d) { d->reject(); };
        QVERIFY(!SelectFolder(id, name));
        QCOMPARE(name, QString()); // emptied first
    }

    void generalPicker_data() { language_data(); }
    void generalPicker()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        m_session.dialog = [this](QDialog *d) {
            auto *f = qobject_cast<TGeneralSearch *>(d);
            QVERIFY(f);
            // The query returns three columns but only two titles are given, so the third column
            // must still be shown.
            QCOMPARE(f->Grid->columnCount(), 3);
            QCOMPARE(f->Grid->Columns(0)->Title()->Caption(), isRightToLeft() ? QStringLiteral("الرقم") : QStringLiteral("No"));
            QCOMPARE(f->Grid->Columns(1)->Title()->Caption(), isRightToLeft() ? QStringLiteral("الاسم") : QStringLiteral("Name"));
            QVERIFY(f->DB->locate(QStringLiteral("Field_id"), 3));
            ClientSession::saveShot(f, QStringLiteral("picker-general-%1.png").arg(lang()));
            f->btnOk->click();
        };
        // Fewer titles than columns: the first ones are titled, the picker still opens.
        TSearchColumnsTitle titles;
        // Title_A is used in Arabic and Title_E in English. Titles go by position: the first
        // belongs to Field_id, the second to Field_name.
        titles.Title_A = QStringList{QStringLiteral("الرقم"), QStringLiteral("الاسم")};
        titles.Title_E = QStringList{QStringLiteral("No"), QStringLiteral("Name")};
        int id = 0;
        QString name;
        // After the query come the names of two of its columns: the one answered in id and the one
        // answered in name. Both must be in the select list.
        QVERIFY(SelectGeneral(QStringLiteral("Select Field_id, Field_name, List_id From CustomFields Order By Field_id"),
                              QStringLiteral("Field_id"), QStringLiteral("Field_name"), id, name, titles));
        QCOMPARE(id, 3);
        QVERIFY(!name.isEmpty());
        // A null text answers "0"; an empty list answers id 0.
        m_session.dialog = [](QDialog *d) {
            // Serves the next two calls. It clicks Ok without locating a row, so the answer comes
            // from whatever row is current when the picker opens, if there is one.
            auto *f = qobject_cast<TGeneralSearch *>(d);
            f->btnOk->click();
        };
        // The Where clause leaves only rows with a null List_id, so the text is null whichever row
        // is current.
        QVERIFY(SelectGeneral(QStringLiteral("Select Field_id, List_id From CustomFields Where List_id Is Null"),
                              QStringLiteral("Field_id"), QStringLiteral("List_id"), id, name, {}));
        QCOMPARE(name, QStringLiteral("0"));
        QVERIFY(SelectGeneral(QStringLiteral("Select Field_id, Field_name From CustomFields Where Field_id < 0"),
                              QStringLiteral("Field_id"), QStringLiteral("Field_name"), id, name, titles));
        // No row matches Field_id < 0, yet Ok still counts as accepted: the call returns true and
        // only the id of 0 tells the caller that nothing was chosen.
        QCOMPARE(id, 0);
        QCOMPARE(m_session.script.messages, QStringList());
    }

    void valueListSource_data() { language_data(); }
    void valueListSource()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // An object table made through the server, so its schema comes from GetTableSchema.
        if (DCount_S(QStringLiteral("Table_List"), QStringLiteral("Table_Name = 'Cars'")) == 0) {
            DataSet design;
            std::unique_ptr<DataSet> d;
            TTable_Operation::CreateExtDBForSchema(d);
            // Each pass adds one row to the schema dataset, describing one column of the new
            // table. Model and Year are the names the two combo boxes are searched for later.
            for (const auto &[n, t] : QList<QPair<QString, int>>{{QStringLiteral("Model"), 0}, {QStringLiteral("Year"), 1}}) {
                d->append();
                d->fieldByName(u"Field_name")->setValue(n);
                d->fieldByName(u"Data_type")->setValue(t);
                d->fieldByName(u"FSize")->setValue(50);
                d->post();
            }
            auto stream = std::make_shared<QBuffer>();
            // The data must be set before open, since QBuffer ignores setData once it is open.
            stream->setData(d->toXml());
            stream->open(QIODevice::ReadOnly);
            QVERIFY2(docAdmin->CreateTableSchema(QStringLiteral("Cars"), 0, stream, nullptr, secUser.User_id),
                     qPrintable(docAdmin->ErrorMessage()));
        }
        // Counts full passes through the value-list part of the handler, which captures it by
        // reference.
        int step = 0;
        m_session.dialog = [&](QDialog *d) {
            // The same handler serves two dialogs. Clicking btnSelect in TGetObjectList opens
            // TTableSearch, so the handler is entered again inside its own click call; this branch
            // picks Cars and returns, and the outer pass goes on.
            if (auto *t = qobject_cast<TTableSearch *>(d)) {
                QVERIFY(t->DB->locate(QStringLiteral("Table_Name"), QStringLiteral("Cars")));
                t->btnOk->click();
                return;
            }
            auto *f = qobject_cast<TGetObjectList *>(d);
            QVERIFY(f);
            f->btnSelect->click();
            QCOMPARE(f->lblObjectName->text(), QStringLiteral("Cars"));
            QVERIFY(f->lsKey->findText(QStringLiteral("Model")) >= 0);
            QVERIFY(f->lsText->findText(QStringLiteral("Year")) >= 0);
            // Choosing again empties the lists before filling them.
            const int count = f->lsKey->count();
            // Goes through the table search a second time. If the old entries stayed, the count
            // would grow instead of being equal.
            f->btnSelect->click();
            QCOMPARE(f->lsKey->count(), count);
            // Only the key chosen: "Data not completed", the picker stays.
            f->lsKey->setCurrentIndex(f->lsKey->findText(QStringLiteral("Model")));
            f->btnOk->click();
            // A dialog that nobody has closed still has result 0; an accepted one would have 1.
            QCOMPARE(f->result(), 0);
            // Compares the whole list, so the incomplete choice must give exactly one message and
            // the two table searches none.
            QCOMPARE(m_session.script.messages,
                     QStringList{isRightToLeft() ? QStringLiteral("البيانات غير مكتملة") : QStringLiteral("Data not completed")});
            f->lsText->setCurrentIndex(f->lsText->findText(QStringLiteral("Year")));
            ClientSession::saveShot(f, QStringLiteral("picker-valuelist-%1.png").arg(lang()));
            ++step;
            f->btnOk->click();
        };
        int table = -1;
        QString name = QStringLiteral("x"), key = QStringLiteral("x"), text = QStringLiteral("x");
        QVERIFY(GetObjectList(table, name, key, text));
        // Nested table-search passes return before the increment and a failed check leaves it out,
        // so 1 means the outer handler reached its last step once.
        QCOMPARE(step, 1);
        // The server assigns the table id, so only its being positive can be checked.
        QVERIFY(table > 0);
        QCOMPARE(name, QStringLiteral("Cars"));
        QCOMPARE(key, QStringLiteral("Model"));
        QCOMPARE(text, QStringLiteral("Year"));
        // Cancel: the texts are emptied, the table id kept.
        m_session.dialog = [](QDialog *d) { d->reject(); };
        // The three texts still hold Cars, Model and Year from the call above, so an empty name
        // below shows that cancelling cleared it.
        table = 5;
        QVERIFY(!GetObjectList(table, name, key, text));
        QCOMPARE(table, 5);
        QCOMPARE(name, QString());
    }

    // Runs last: it empties the class and folder lists.
    void emptyLists()
    {
        // Qt Test runs slots in the order they are declared, so a test that needs class 3 or any
        // other class has to stand above this one.
        QVERIFY(ClientSession::exec(QStringLiteral("Delete From ClassFields")));
        QVERIFY(ClientSession::exec(QStringLiteral("Delete From Classes")));
        // Casts to the pickers' common base, which is enough to reach btnOk.
        m_session.dialog = [](QDialog *d) { static_cast<TPickerDialog *>(d)->btnOk->click(); };
        int id = 7;
        QString name = QStringLiteral("x");
        QVERIFY(SelectClass(id, name));
        // With nothing to choose, Ok still returns true but overwrites 7 and "x" with 0 and an
        // empty text, so callers must test the id as well as the flag.
        QCOMPARE(id, 0);
        QCOMPARE(name, QString());
        QCOMPARE(m_session.script.messages, QStringList());
    }
};

CLIENT_SESSION_TEST_MAIN(TestPickers)
#include "tst_pickers.moc"
