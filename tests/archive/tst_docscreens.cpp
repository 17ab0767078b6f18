// The document screens against the real server (SQLite and PostgreSQL): preview of a stored
// document, properties saved and read back, search with hostile input in every field, history
// and its reports. Screenshots of properties and search in both languages.
#include "archive/dochistory.h"
#include "archive/docpreview.h"
#include "archive/docproperties.h"
#include "archive/docsearch.h"
#include "reports/reportengine.h"
#include "reports/reportpreview.h"
#include "client/clientsession.h"
#include "core/compressor.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/scrambler.h"
#include "data/dataset.h"
#include "data/field.h"
#include "ui/formroutines.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/tx11buttons.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

// Runs the document screens as a client of a live server. The tests share one folder and four
// documents made in initTestCase, and Qt Test calls them in the order they are declared, so what
// one test saves is what the next one finds. A modal screen is driven by a function put into
// m_session.dialog before the call that opens it.
class TestDocScreens : public QObject
{
    Q_OBJECT
public:
    explicit TestDocScreens(ServerHarness::Engine engine) : m_session(engine) {}

private:
    // Besides the connection it holds the dialog hook and the script that records messages.
    // start() has to succeed before docAdmin is used; stop() comes in cleanupTestCase.
    ClientSession m_session;
    QTemporaryDir m_work;
    int m_folder = 0;
    // Asking for a name that was never added gives 0, which is not the id of a document.
    QHash<QString, int> m_docs; // by name

    QString lang() const { return isRightToLeft() ? QStringLiteral("ar") : QStringLiteral("en"); }

    // Stores content the way a client does and returns the new id, or 0 when a local step fails.
    // The local files are numbered from the count of documents so far, so names with quotes or
    // semicolons never reach the file system; this needs a new name for each call.
    int addDocument(const QString &name, const QByteArray &content)
    {
        const QString src = m_work.filePath(QStringLiteral("src-%1").arg(m_docs.size()));
        QFile f(src);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return 0;
        // Closing writes out the buffered bytes. FCompress reads the file by name right after, and
        // so does the checksum.
        f.close();
        const QString packed = src + QStringLiteral(".z");
        if (!FCompress(src, packed))
            return 0;
        auto stream = std::make_shared<QFile>(packed);
        if (!stream->open(QIODevice::ReadOnly))
            return 0;
        // The size and the CRC describe the plain content, while the stream carries the packed
        // file.
        const int id = docAdmin->DocAddNew(name, m_work.path() + u'/', Currency(), m_folder, int(content.size()),
                                           int(GetFileCRC32(src)), 0, stream, [](const QJsonValue &) {});
        m_docs.insert(name, id);
        return id;
    }

    // The editor of a custom field in a scroll box of class editors.
    static QLineEdit *fieldEditor(QScrollArea *box, int fieldId)
    {
        const auto edits = box->widget()->findChildren<QLineEdit *>();
        // The "Hint" property starts with the field's number and a semicolon. Comparing with the
        // semicolon keeps field 90 from matching "901;...".
        for (QLineEdit *e : edits)
            if (e->property("Hint").toString().startsWith(QString::number(fieldId) + u';'))
                return e;
        // Null when the class shown has no such field. The tests use the result unchecked, so the
        // class has to be loaded or set first.
        return nullptr;
    }

    QSet<int> ids(const std::initializer_list<const char *> &names)
    {
        QSet<int> out;
        for (const char *n : names)
            out.insert(m_docs.value(QString::fromUtf8(n)));
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        m_folder = docAdmin->FolderAdd(1, QStringLiteral("الوارد"), QString(), 0);
        QVERIFY2(m_folder > 1, qPrintable(docAdmin->ErrorMessage()));
        // Class 3 gets two custom fields: a text and an inherited number.
        QVERIFY(ClientSession::exec(QStringLiteral("insert into CustomFields (Field_id, Field_name, Data_type, Duplicate) values (901, 'Subject', 0, 1)")));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into CustomFields (Field_id, Field_name, Data_type, Duplicate) values (902, 'Copies', 1, 1)")));
        // Allow_Inhirit is 0 for field 901 and 1 for field 902. That is why
        // propertiesSaveAndReload can edit the first and finds the second read-only.
        QVERIFY(ClientSession::exec(QStringLiteral("insert into ClassFields (Field_id, Class_id, Allow_Inhirit) values (901, 3, 0)")));
        QVERIFY(ClientSession::exec(QStringLiteral("insert into ClassFields (Field_id, Class_id, Allow_Inhirit) values (902, 3, 1)")));

        struct Doc
        {
            const char *name, *subject, *keywords;
        };
        // The values are chosen for the searches below. The first two names differ by the quote,
        // and "50% off" and "50 percent" part right after "50", so a percent sign taken as a
        // wildcard would find both.
        const Doc docs[] = {{"O'Neil; report_1.txt", "50% off", "alpha"},
                            {"ONeil report.txt", "50 percent", "beta"},
                            {"Plain.txt", "a_b", ""},
                            {"Other.txt", "axb", ""}};
        for (const Doc &d : docs) {
            const QString name = QString::fromUtf8(d.name);
            // The content repeats the name, which lets previewOfAStoredDocument tell that it got
            // the right document.
            const int id = addDocument(name, QByteArray("content of ") + d.name);
            QVERIFY2(id > 0, qPrintable(docAdmin->ErrorMessage()));
            // Field values are passed as number, semicolon, value, for example "901;50% off". The
            // 3 is the class that initTestCase gave the two fields.
            QVERIFY2(docAdmin->UpdateFolderDocProp(id, m_folder, Currency(), QString(), QString::fromUtf8(d.keywords),
                                                   QStringLiteral("901;") + QString::fromUtf8(d.subject), 3, 0),
                     qPrintable(docAdmin->ErrorMessage()));
        }
    }

    void init() { m_session.script.messages.clear(); }

    // Also runs after a test that failed, so a check that returned early leaves neither Arabic nor
    // an open window to the next test.
    void cleanup()
    {
        SetApplicationLanguage(false);
        // The hooks capture local variables of the test by reference. Those are gone now, so a
        // hook left in place would write to dead memory.
        m_session.dialog = nullptr;
        // A copy of the list is walked because deleting a window changes the application's own
        // list.
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget *w : tops)
            if (qobject_cast<TDocProp *>(w) || qobject_cast<TDocSearch *>(w) || qobject_cast<TDocHistory *>(w))
                delete w;
    }

    void cleanupTestCase() { m_session.stop(); }

    void previewOfAStoredDocument()
    {
        const int id = m_docs.value(QStringLiteral("Plain.txt"));
        // Puts status, version and lock of the document into one string, read afresh at each call,
        // so a single comparison covers the three.
        const auto state = [id] {
            return DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Status_id"), QStringLiteral("Doc_id=%1").arg(id)).toString() + u'/'
                   + DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Doc_ver"), QStringLiteral("Doc_id=%1").arg(id)).toString() + u'/'
                   + DLookup_S(QStringLiteral("Doc_Store"), QStringLiteral("Locked"), QStringLiteral("Doc_id=%1").arg(id)).toString();
        };
        const QString before = state();
        QString shown;
        // PreviewDoc does not return while its window is open. The hook reads the text from inside
        // that call and then presses "Ok" to end it.
        m_session.dialog = [&](QDialog *d) {
            auto *w = qobject_cast<TDocPreview *>(d);
            QVERIFY(w);
            shown = w->TxtPreview->toPlainText();
            w->btnOk->click();
        };
        PreviewDoc(m_folder, id, QStringLiteral("Plain.txt"));
        QCOMPARE(shown, QStringLiteral("content of Plain.txt"));
        QVERIFY(m_session.script.messages.isEmpty());
        // Previewing changes nothing on the document; "Ok" leaves nothing in Temp.
        QCOMPARE(state(), before);
        QCOMPARE(QDir(TempPath()).entryList(QDir::Files).size(), 0);

        // A refused download: the server's text, then the window with the name only.
        bool nameOnly = false;
        // isVisibleTo(w) asks whether the text box would show inside its window, whatever the
        // state of the window itself. The flag stays false if the hook never runs, so it also
        // proves that a window appeared.
        m_session.dialog = [&](QDialog *d) {
            auto *w = qobject_cast<TDocPreview *>(d);
            nameOnly = w && !w->TxtPreview->isVisibleTo(w) && w->lblFileName->text() == u"gone.txt";
            d->reject();
        };
        // No document has this number, so the server refuses the download. That has to give one
        // message and still open the window.
        PreviewDoc(m_folder, 999999, QStringLiteral("gone.txt"));
        QVERIFY(nameOnly);
        QCOMPARE(m_session.script.messages.size(), 1);
    }

    void propertiesSaveAndReload()
    {
        const int id = m_docs.value(QStringLiteral("Other.txt"));
        {
            // The block destroys this window before the next one is built. What the second window
            // shows can then only come from the server.
            TDocProp w(Currency(), id, m_folder, QStringLiteral("Other.txt"));
            w.loadData();
            QCOMPARE(w.xClassID, 3);
            QCOMPARE(fieldEditor(w.ScrollBox1, 901)->text(), QStringLiteral("axb"));
            // The inherited field is not edited on a document.
            QVERIFY(fieldEditor(w.ScrollBox1, 902)->isReadOnly());
            // A quote, a semicolon, an SQL comment sign and Arabic in one text: each could break a
            // statement or a separated list if it were not escaped or bound.
            w.xRemarks->setPlainText(QStringLiteral("it's; -- ملاحظة"));
            w.xKeywords->setText(QStringLiteral("gamma delta"));
            fieldEditor(w.ScrollBox1, 901)->setText(QStringLiteral("new 'subject' %"));
            QVERIFY(w.okClick());
        }
        TDocProp again(Currency(), id, m_folder, QStringLiteral("Other.txt"));
        again.loadData();
        QCOMPARE(again.xRemarks->toPlainText(), QStringLiteral("it's; -- ملاحظة"));
        // The order in which keywords come back is not part of the check, so the words are split
        // and sorted first.
        QStringList words = again.xKeywords->text().split(u' ', Qt::SkipEmptyParts);
        words.sort();
        QCOMPARE(words, (QStringList{QStringLiteral("delta"), QStringLiteral("gamma")}));
        QCOMPARE(fieldEditor(again.ScrollBox1, 901)->text(), QStringLiteral("new 'subject' %"));

        // A refused save changes nothing and keeps the window's data.
        again.xRemarks->setPlainText(QStringLiteral("not saved"));
        // A single word of 42 characters, which makes the save fail. The remark typed with it must
        // not be stored either, as the third window confirms.
        again.xKeywords->setText(QStringLiteral("averyveryveryverylongkeywordthatdoesnotfit"));
        QVERIFY(!again.okClick());
        QCOMPARE(m_session.script.messages.size(), 1);
        QCOMPARE(again.xRemarks->toPlainText(), QStringLiteral("not saved"));
        // A new window again, because the refused one keeps showing what was typed and says
        // nothing about the stored state.
        TDocProp third(Currency(), id, m_folder, QStringLiteral("Other.txt"));
        third.loadData();
        QCOMPARE(third.xRemarks->toPlainText(), QStringLiteral("it's; -- ملاحظة"));

        // Picking another class discards the values typed for the old one.
        third.setClass(0, QString());
        QCOMPARE(third.valueString(), QString());

        for (bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            TDocProp shot(Currency(), id, m_folder, QStringLiteral("Other.txt"));
            shot.loadData();
            // Brings the class page to the front so that the screenshot shows the custom fields.
            shot.Pages->setCurrentWidget(shot.pgClass);
            shot.show();
            ClientSession::saveShot(&shot, QStringLiteral("properties-%1.png").arg(lang()));
        }
    }

    void folderProperties()
    {
        // A document id of 0 opens the properties of the folder itself.
        TDocProp w(Currency(), 0, m_folder, QStringLiteral("الوارد"));
        w.loadData();
        QVERIFY(!w.Pages->isTabVisible(w.Pages->indexOf(w.pgBasic)));
        QVERIFY(!w.Pages->isTabVisible(w.Pages->indexOf(w.pgRelations)));
        QVERIFY(w.Pages->isTabVisible(w.Pages->indexOf(w.pgClass)));
        // The front page has to be one that is still visible; a hidden tab left current would show
        // an empty window.
        QCOMPARE(w.Pages->currentWidget(), w.pgClass);
    }

    void relationships()
    {
        // Both documents come from the shared set, so the relation made here is deleted again
        // before the test ends.
        const int a = m_docs.value(QStringLiteral("Plain.txt"));
        const int b = m_docs.value(QStringLiteral("Other.txt"));
        TDocProp w(Currency(), a, m_folder, QStringLiteral("Plain.txt"));
        w.loadData();
        QCOMPARE(w.DBRel->recordCount(), 0);
        w.addRelation(a); // the document itself: nothing
        QCOMPARE(w.DBRel->recordCount(), 0);
        w.addRelation(b);
        QCOMPARE(w.DBRel->recordCount(), 1);
        QCOMPARE(w.DBRel->fieldByName(u"Doc_name")->asString(), QStringLiteral("Other.txt"));
        QVERIFY(!w.DBRel->fieldByName(u"FileSize")->asString().isEmpty());
        // Adding the same document twice is an error, unlike adding the document itself, which is
        // silently ignored. HandleErrors takes the error, and the test expects one message and
        // still one row.
        HandleErrors([&] { w.addRelation(b); });
        QCOMPARE(m_session.script.messages.size(), 1);
        QCOMPARE(w.DBRel->recordCount(), 1);
        w.deleteRelation(); // the script answers Yes
        QCOMPARE(w.DBRel->recordCount(), 0);
    }

    // Names are matched from their start, with * for any run of characters; other signs stand for
    // themselves. An empty list means that the search runs and finds nothing, except in the last
    // row, where it does not run at all.
    void searchWithHostileInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QStringList>("expected");
        const QString a = QStringLiteral("O'Neil; report_1.txt"), b = QStringLiteral("ONeil report.txt");
        const QString c = QStringLiteral("Plain.txt"), d = QStringLiteral("Other.txt");
        QTest::newRow("quote and semicolon in the name") << "O'Neil;" << "" << "" << QStringList{a};
        // The star covers "ort", and the underscore then has to match the one in "report_1".
        QTest::newRow("wildcard inside, literal underscore") << "O'Neil; rep*_1" << "" << "" << QStringList{a};
        // The star may also stand for nothing: it covers the quote in "O'Neil" and is empty in
        // "ONeil".
        QTest::newRow("star spans the quote") << "O*Neil" << "" << "" << QStringList{a, b};
        QTest::newRow("percent is literal") << "%" << "" << "" << QStringList{};
        QTest::newRow("underscore is literal") << "_" << "" << "" << QStringList{};
        QTest::newRow("SQL in the name") << "a'); delete from Doc_Store; --" << "" << "" << QStringList{};
        // The percent sign has to be in the value, so "50% off" is found and "50 percent" is not.
        QTest::newRow("field: literal percent then wildcard") << "" << "50%*" << "" << QStringList{a};
        QTest::newRow("field: wildcard") << "" << "50*" << "" << QStringList{a, b};
        QTest::newRow("field: literal underscore") << "" << "a_b" << "" << QStringList{c};
        QTest::newRow("field: placeholder text") << "" << "%1 %2" << "" << QStringList{};
        QTest::newRow("field: quotes and comment") << "" << "' or 1=1 --" << "" << QStringList{};
        // The punctuation is dropped. "alpha" is enough to find the document, although it has no
        // keyword "drop".
        QTest::newRow("keywords with punctuation") << "" << "" << "alpha; drop--" << QStringList{a};
        // "O*" alone would also find Other.txt; the field criterion takes it out again.
        QTest::newRow("name and field together") << "O*" << "50*" << "" << QStringList{a, b};
        QTest::newRow("no criterion searches nothing") << "" << "" << "" << QStringList{};
        Q_UNUSED(d)
    }
    void searchWithHostileInput()
    {
        QFETCH(QString, name);
        QFETCH(QString, subject);
        QFETCH(QString, keywords);
        QFETCH(QStringList, expected);
        TDocSearch w;
        TDocSearchFrame *f = w.Frame;
        f->xDocName->setText(name);
        f->xKeyword->setText(keywords);
        // The class brings the field editors with it, so it is set before fieldEditor() looks for
        // one. Without a subject no class is chosen, as a class would be a criterion of its own.
        if (!subject.isEmpty()) {
            f->setClass(3, QStringLiteral("class"));
            fieldEditor(f->ScrollBox1, 901)->setText(subject);
        }
        f->btnSearch->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QSet<int> found;
        // Without a criterion the data set is never opened, so it is walked only when active.
        if (f->DB->active())
            for (f->DB->first(); !f->DB->eof(); f->DB->next())
                found.insert(f->DB->fieldByName(u"Doc_id")->asInteger());
        // Sets are compared, because the order of the rows does not matter here.
        QSet<int> want;
        for (const QString &n : expected)
            want.insert(m_docs.value(n));
        QCOMPARE(found, want);
        // This tells a search that found nothing from one that never ran: the data set is open
        // exactly when something was typed.
        QCOMPARE(f->DB->active(), !(name.isEmpty() && subject.isEmpty() && keywords.isEmpty()));
        // Nothing typed ever changes the archive.
        QCOMPARE(DCount_S(QStringLiteral("Doc_Store"), QStringLiteral("Doc_id>0")), int(m_docs.size()));
    }

    void searchWindowAndPicker()
    {
        // Written straight to the table to give one document a known status date. Dates are stored
        // as whole numbers, year first: 20261217 is 17 December 2026.
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_Store set Status_date = 20261217 where Doc_id = %1")
                                          .arg(m_docs.value(QStringLiteral("Other.txt")))));
        for (bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            TDocSearch w;
            // The date boxes show their date as every screen does, in both languages; their
            // calendars name the months in the interface's language.
            for (QDateEdit *d : w.findChildren<QDateEdit *>()) {
                QCOMPARE(d->calendarWidget()->locale().language() == QLocale::Arabic, arabic);
                d->setDate(QDate(2026, 12, 17));
                QCOMPARE(d->text(), displayDate(QDate(2026, 12, 17)));
            }
            // Makes sure the loop above had date boxes to check; with none it would pass without
            // testing anything.
            QVERIFY(!w.findChildren<QDateEdit *>().isEmpty());
            // The name box says how names match.
            QVERIFY(w.Frame->xDocName->placeholderText().contains(u'*'));
            QVERIFY(w.Frame->xDocName->placeholderText().contains(arabic ? QStringLiteral("بداية") : QStringLiteral("from the start")));
            w.Frame->xDocName->setText(QStringLiteral("O*"));
            w.Frame->btnSearch->click();
            // The two O'Neil names and Other.txt begin with O; Plain.txt does not.
            QCOMPARE(w.Frame->DB->recordCount(), 3);
            // The label is updated after the rows arrive, so the check lets the event loop run and
            // tries again until the text fits or the time is up.
            QTRY_VERIFY(w.Frame->lblCount->text().contains(u'3')); // the count follows the rows
            // The status in the archive list's words.
            QCOMPARE(w.Frame->DB->fieldByName(u"DocStatus")->asString(), BiStr(QStringLiteral("في الأرشيف"), QStringLiteral("Archived")));
            // The status date reads as every screen shows dates; a document never checked out has none.
            int statusColumn = -1;
            // The column is looked up by the start of its field name, so the test does not depend
            // on the order of the columns. -1 means not found.
            for (int c = 0; c < w.Frame->Grid->columnCount(); ++c)
                if (w.Frame->Grid->Columns(c)->FieldName().startsWith(QLatin1String("Status_date")))
                    statusColumn = c;
            QVERIFY(statusColumn >= 0);
            DataSet &found = *w.Frame->DB;
            const int statusField = found.fieldByName(u"Status_date")->index();
            const int idField = found.fieldByName(u"Doc_id")->index();
            // The rows are read by number and not by moving the cursor, so the data set's row and
            // the grid's row are the same r.
            for (int r = 0; r < found.rowCount(); ++r) {
                const int date = found.valueAt(r, statusField).toInt();
                const bool other = found.valueAt(r, idField).toInt() == m_docs.value(QStringLiteral("Other.txt"));
                // Other.txt must show the date written above and another document with a date its
                // own. A date of 0 or null gives 0 from toInt() and must leave the cell empty.
                QCOMPARE(w.Frame->Grid->cellText(r, statusColumn), other ? DateToString(20261217) : date > 0 ? DateToString(date) : QString());
            }
            QVERIFY(w.Frame->btnPrint->isVisibleTo(&w));
            QVERIFY(!w.Frame->btnCancel->isVisibleTo(&w));
            w.resize(1000, 640);
            w.show();
            ClientSession::saveShot(&w, QStringLiteral("search-%1.png").arg(lang()));
            // The result prints through the report layer.
            w.Frame->xReportTitle->setText(QStringLiteral("O'Neil's ; list"));
            w.Frame->Print();
            QVERIFY(m_session.script.messages.isEmpty());
            // Without a report title the preview is called by what it shows, not by its template.
            const auto previews = [] {
                // Printing opens its preview as a separate top-level window, so the previews are
                // found through the application's list.
                QList<TReportPreview *> out;
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *p = qobject_cast<TReportPreview *>(top))
                        out << p;
                return out;
            };
            // Removes the preview of the first print, so that the count below covers the second
            // one alone.
            qDeleteAll(previews());
            w.Frame->xReportTitle->clear();
            w.Frame->Print();
            QCOMPARE(previews().size(), 1);
            QVERIFY2(previews().first()->windowTitle().endsWith(arabic ? QStringLiteral("البحث عن وثيقة") : QStringLiteral("Document search")),
                     qPrintable(previews().first()->windowTitle()));
            qDeleteAll(previews());
            // "Search Clear" empties the criteria and closes the result.
            w.Frame->btnClear->click();
            QVERIFY(!w.Frame->DB->active());
            QVERIFY(w.Frame->xDocName->text().isEmpty());
        }
        SetApplicationLanguage(false);

        // The picker answers the current row's id, 0 on cancel.
        m_session.dialog = [](QDialog *d) {
            // The picker is modal like the preview: the hook searches, and "Ok" closes it with the
            // current row. "Plain" matches a single name, so that row is known.
            auto *f = qobject_cast<TDocFind *>(d);
            QVERIFY(f);
            QVERIFY(!f->Frame->btnHistory->isVisibleTo(f));
            f->Frame->xDocName->setText(QStringLiteral("Plain"));
            f->Frame->btnSearch->click();
            f->Frame->btnOk->click();
        };
        QCOMPARE(GetDocId(), m_docs.value(QStringLiteral("Plain.txt")));
        // Escape stands for cancel and has to give 0, which a caller can tell from a real id.
        m_session.dialog = [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); };
        QCOMPARE(GetDocId(), 0);
    }

    void history()
    {
        const int id = m_docs.value(QStringLiteral("Plain.txt"));
        // Plain.txt is the document the earlier tests leave unchanged, which is why a single
        // version can be expected here.
        TDocHistory w(id);
        w.openData();
        // Added once, never changed, no workflow: one version, no transition.
        QCOMPARE(w.DB->recordCount(), 1);
        QCOMPARE(w.DB1->recordCount(), 0);
        QVERIFY(m_session.script.messages.isEmpty());
        QCOMPARE(w.xDocName->text(), QStringLiteral("Plain.txt"));
        QCOMPARE(w.xFolder->text(), QStringLiteral("الوارد"));
        QCOMPARE(w.xStatus->text(), QStringLiteral("Archived")); // as the archive list says
        QCOMPARE(w.DB->fieldByName(u"Doc_id")->asInteger(), id);
        // Dates and times read as such, never as 20261215 and 314, and in the one format of
        // every screen (the inbox's dd-mm-yyyy, hh:mm), in either language.
        const int in = w.DB->fieldByName(u"Date_in")->asInteger();
        // Without this check a missing date could pass, since the cell and the expected text below
        // are made from the same number.
        QVERIFY(intToQDate(in).isValid());
        QCOMPARE(w.GridVersions->cellText(0, 0), DateToString(in));
        QCOMPARE(w.GridVersions->cellText(0, 1), Time2String(w.DB->fieldByName(u"Time_In")->asInteger()));
        QVERIFY(w.Print() >= 1);

        // On paper as on the screen: a version stored at 06:42 prints "06:42", never "6:42", in
        // either language.
        QVERIFY(m_session.archiveExec(QStringLiteral("Update Doc_Ver Set Time_In = 642 Where Doc_id = %1").arg(id)));
        // Times are stored as hours * 100 + minutes, so the 642 just written means 06:42, and the
        // leading zero has to come from the formatting.
        const auto previews = [] {
            QList<TReportPreview *> found;
            for (QWidget *t : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<TReportPreview *>(t))
                    found << p;
            return found;
        };
        for (const bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            // Also removes the preview that the first Print() above opened, so that one is left
            // after printing in this language.
            qDeleteAll(previews());
            // A new window is needed: w loaded its rows before the time was changed.
            TDocHistory printed(id);
            printed.openData();
            QCOMPARE(printed.GridVersions->cellText(0, 1), QStringLiteral("06:42"));
            QVERIFY(printed.Print() >= 1);
            QCOMPARE(previews().size(), 1);
            QStringList texts;
            const auto report = previews().first()->report();
            // Collects the text items of each page of the report, so the check does not depend on
            // where the time is printed.
            for (int p = 0; p < report->pageCount(); ++p)
                for (const TextItem &item : report->page(p)->texts)
                    texts << item.text;
            // contains() on a list compares whole items, so "06:42" does not count as "6:42", and
            // the second test finds a time printed without its zero.
            QVERIFY2(texts.contains(QStringLiteral("06:42")) && !texts.contains(QStringLiteral("6:42")),
                     qPrintable(texts.join(u'|')));
        }
        SetApplicationLanguage(false);

        // The treatment report's queries run on the engine (a treatment without documents).
        PrintRepDocHistory(Currency::fromWhole(123456789012LL), false);
        // The report gives nothing back to check. A query the engine refuses would show up as a
        // message, so none may have been recorded.
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
    }
};

// QTEST_MAIN would build the class without arguments, but this one needs an engine for its
// session.
CLIENT_SESSION_TEST_MAIN(TestDocScreens)
#include "tst_docscreens.moc"
