// Object tables end to end against the real server program (SQLite and PostgreSQL): a table with
// every field kind designed in the designer, rows entered in the data-entry window with pictures,
// searches with hostile input, a bulk update that stops at a failing row, a record report whose
// codes decode again, and a migration from a SQLite database made here. Screenshots in English
// and Arabic go to $TARVANE_TEST_OUTPUT.
#include "../client/clientsession.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/tablesearch.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/field.h"
#include "data/tableoperation.h"
#include "objects/controlplacement.h"
#include "objects/generaltableform.h"
#include "objects/objectdesigner.h"
#include "objects/objectrules.h"
#include "objects/objectscreens.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/grids/tx60dbgrid.h"
#include "support/dateboxsteps.h"
#include "support/paintedtexts.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <ZXing/ReadBarcode.h>

#include <cmath>

namespace {

// Returns the text of a QR code found in a rendered page, or an empty string when none decodes. A
// failed decode therefore shows up in the caller as a mismatch with the expected value, not as a
// separate error.
QString decodeQr(const QImage &page)
{
    // Grayscale8 holds one byte per pixel, which is what ImageFormat::Lum below expects. The view
    // only points into this image's buffer, so the image has to live until ReadBarcode has
    // returned.
    const QImage img = page.convertToFormat(QImage::Format_Grayscale8);
    // The row stride is passed because QImage pads its scan lines to a multiple of four bytes: an
    // image 1001 pixels wide has lines of 1004 bytes. Reading it with a stride equal to the width
    // would shift each row against the one before and skew the code.
    const ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum, int(img.bytesPerLine()));
    ZXing::DecodeHints hints;
    // Limits the reader to QR codes, so a linear barcode or another matrix code on the same page
    // cannot be returned in place of the one being tested.
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    return r.isValid() ? QString::fromStdWString(r.text()) : QString();
}

// Draws page 0 of the report into an image at half the report's own resolution. The image size is
// millimetres times kUnitsPerMm divided by 2, and the painter is scaled by 0.5, so the two
// halvings must change together; otherwise the page is cropped or fills just a part of the image.
QImage renderFirstPage(Report &rep)
{
    auto prepared = rep.prepare();
    const QSizeF mm = prepared->pageSizeMm;
    QImage img(int(mm.width() * kUnitsPerMm / 2), int(mm.height() * kUnitsPerMm / 2), QImage::Format_RGB32);
    // A new QImage has undefined pixels. The white fill gives the page its paper colour and the QR
    // code the light surroundings it needs to be recognised.
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(0.5, 0.5);
    prepared->drawPage(p, 0);
    return img;
}

} // namespace

// The slots share one running server and run in the order they are declared, and later ones use
// what earlier ones left: designTableWithEveryKind makes Contracts, valuesKeepTheirTypesAndNames
// makes Vendors, and enterRowsWithPictures adds the three Contracts rows that the search, bulk
// update, report and delete slots count. Moving a slot or running it alone can break these
// expectations; the Ledger slots are less bound, as they call makeLedger themselves.
class TestObjectsE2E : public QObject
{
    Q_OBJECT
public:
    explicit TestObjectsE2E(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;
    // Holds the generated pictures and the SQLite file of the migration test. The directory is
    // removed together with this object, so its paths are good for the length of the run.
    QTemporaryDir m_work;

    // A lookup result that does not read as a number becomes 0 through toInt, which is why the
    // designer test checks for an id greater than 0 to see that the table was registered.
    int tableId(const QString &name)
    {
        return DLookup_S(QStringLiteral("Table_List"), QStringLiteral("Table_id"),
                         QStringLiteral("Table_Name = '%1'").arg(name)).toInt();
    }
    // The engine's name goes in front of the file name, so the SQLite and PostgreSQL runs do not
    // overwrite each other's screenshots.
    QString shot(const QString &name) const { return m_session.engineName() + u'-' + name; }

    // Writes a blue PNG whose top left quarter is yellow and returns its path. The size is part of
    // the name, as in pic64x48.png, so a second call with the same size writes the same file
    // again.
    QString picture(int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(30, 120, 200));
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is saved below.
        QPainter(&img).fillRect(0, 0, w / 2, h / 2, Qt::yellow);
        const QString path = m_work.filePath(QStringLiteral("pic%1x%2.png").arg(w).arg(h));
        img.save(path);
        return path;
    }

    // A data-entry window on a table chosen in the object-table chooser, as the Operations menu
    // opens it, showing every row.
    std::unique_ptr<TGeneralTableForm> openTable(const QString &table = QStringLiteral("Contracts"))
    {
        // Has to be set before ShowGeneralTableForms runs, since the chooser is answered from
        // inside that call. A table that is not in the chooser's list, or a dialog of another
        // type, is rejected; no window then comes up and the function returns null.
        m_session.dialog = [table](QDialog *d) {
            auto *t = qobject_cast<TTableSearch *>(d);
            if (t && t->DB->locate(QStringLiteral("Table_Name"), table))
                t->okClick();
            else
                d->reject();
        };
        // Remembers the windows that exist already. Some tests open a second window on a table
        // while the first is still up, and without this set the search below could pick the old
        // one and give it a second owner.
        QSet<QWidget *> before;
        for (QWidget *w : QApplication::topLevelWidgets())
            before.insert(w);
        ExecProc(QStringLiteral("ShowGeneralTableForms"));
        // Removes the answer again, so that a dialog opened later in the test is not handled with
        // this table's name.
        m_session.dialog = nullptr;
        std::unique_ptr<TGeneralTableForm> form;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *g = qobject_cast<TGeneralTableForm *>(w); g && !before.contains(w))
                form.reset(g);
        // The messages collected so far are printed because the caller sees just a null pointer,
        // which it checks with QVERIFY before using the window.
        if (!form) {
            qWarning("no window for %s: %s", qPrintable(table), qPrintable(m_session.script.messages.join(u'|')));
            return form;
        }
        // The unique_ptr owns the window from here on. Tests call close() on it and press its
        // Close button, and with delete on close left on, the window would be destroyed a second
        // time by the pointer.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->resize(1200, 760);
        // The window connects without rows, so a search is needed to fill it. With the criteria
        // and the search value both blank, runSearch brings the whole table. An exception is
        // logged with the table's name and then passed on, so the test still fails.
        try {
            form->ConnectDB();
            form->xCriteria->clear();
            form->xSearchValue->clear();
            form->runSearch();
        } catch (const std::exception &e) {
            qWarning("opening %s: %s | %s", qPrintable(table), qPrintable(errorMessage(e)), qPrintable(m_session.script.messages.join(u'|')));
            throw;
        }
        return form;
    }
    std::unique_ptr<TGeneralTableForm> openContracts() { return openTable(); }

    // Adds one Contracts row through the data set, without going through the controls. Kind has to
    // be a value of the list made in initTestCase. A failed QVERIFY2 here leaves just this helper:
    // the test is marked failed, but the calling slot carries on.
    void enter(TGeneralTableForm &f, const QString &title, int amount, const QString &code)
    {
        f.Add();
        f.dbTable->fieldByName(u"Title")->setAsString(title);
        f.dbTable->fieldByName(u"Amount")->setAsInteger(amount);
        f.dbTable->fieldByName(u"Code")->setAsString(code);
        f.dbTable->fieldByName(u"Kind")->setAsString(QStringLiteral("Dr. Ali"));
        QVERIFY2(HandleErrors([&] { f.Save(); }), qPrintable(m_session.script.messages.join(u'|')));
    }

private slots:
    void initTestCase()
    {
        // The server session comes first, because the inserts below already go through it. When
        // the start fails, QVERIFY2 leaves the function and Qt Test skips the test functions that
        // would need the session.
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        RegisterObjectTableScreens();
        // Makes value list 100, which the designer test gives to the field Kind. Its two rows are
        // what controlsFollowTheSchema later finds in the combo box: two entries, with "Dr. Ali"
        // at index 1. The list has to exist before a Contracts window is opened.
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into ValueLists (List_id, List_name, Vtype) Values (100, 'Titles', 0)")));
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into ValueListsD (List_id, Row_id, Row_data) Values (100, 1, 'Mr')")));
        QVERIFY(ClientSession::exec(QStringLiteral("Insert Into ValueListsD (List_id, Row_id, Row_data) Values (100, 2, 'Dr. Ali')")));
    }

    // Qt Test calls this after each test function and after each row of a data-driven one, also
    // when a check failed halfway. That undoes a switch to Arabic, a "No" answer or leftover
    // messages before the next test starts.
    void cleanup()
    {
        SetApplicationLanguage(false);
        m_session.script.messages.clear();
        m_session.script.answerYes = true;
    }

    void cleanupTestCase() { m_session.stop(); }

    // One designer is taken through a refused design, a created table and an update of it. The
    // Contracts table it leaves, with AutoNo and Code unique, Title required and two kinds of
    // picture column, is what the later Contracts slots are built on.
    void designTableWithEveryKind()
    {
        TMigrateDb d;
        d.xTableName->setText(QStringLiteral("Bad'Name"));
        d.appendField(QStringLiteral("Title"), oftText, 50);
        // The apostrophe makes the table name unacceptable. The checks cover the three sides of a
        // refusal: the call reports failure, the message quotes the name, and no table of that
        // name is left behind.
        QVERIFY(!HandleErrors([&] { d.createTable(); }));
        QVERIFY(!m_session.script.messages.isEmpty());
        QVERIFY(m_session.script.messages.last().contains(QStringLiteral("Bad'Name")));
        QVERIFY(!MethodAdmin->CheckIfTableExist(QStringLiteral("Bad'Name")));
        // Drops the rows of the refused design from the same designer, including the key row that
        // a new design starts with. That is why AutoNo is appended by hand just below.
        d.DB->emptyDataSet();

        d.xTableName->setText(QStringLiteral("Contracts"));
        // The checks further on show what the trailing arguments do. With the fourth set to true,
        // repeated values are refused, as for AutoNo and Code; with the fifth set to false a value
        // is required, as for Title; the sixth is the value list of a list field, 100 for Kind.
        d.appendField(QStringLiteral("AutoNo"), oftAutoIncrement, 250, true);
        d.appendField(QStringLiteral("User_Id"), oftNumber);
        d.appendField(QStringLiteral("Title"), oftText, 50, false, false);
        d.appendField(QStringLiteral("Amount"), oftNumber);
        d.appendField(QStringLiteral("Signed"), oftDate);
        d.appendField(QStringLiteral("At"), oftTime);
        d.appendField(QStringLiteral("Active"), oftLogical);
        d.appendField(QStringLiteral("Photo"), oftImage);
        d.appendField(QStringLiteral("Scan"), oftText, 2048);
        // The row just appended is still the current one, so this edit marks Scan. Scan is a text
        // column flagged as a picture and will hold a reference to a stored file, while Photo, of
        // kind oftImage, holds the picture's bytes.
        d.DB->edit();
        d.DB->fieldByName(u"ISIMAge")->setAsBoolean(true);
        d.DB->post();
        d.appendField(QStringLiteral("Kind"), oftList, 250, false, true, 100);
        d.appendField(QStringLiteral("Code"), oftText, 20, true);
        // A row left without a kind is saved as text.
        d.DB->append();
        d.DB->fieldByName(u"Field_name")->setAsString(QStringLiteral("ملاحظات"));
        d.DB->post();
        QCOMPARE(d.DB->fieldByName(u"Data_type")->asInteger(), int(oftText));
        // The grid names each field's kind and list instead of their codes, and shows whether a
        // value may repeat as a check box (a Boolean), never as 0 or 1.
        for (int c = 0; c < d.grid->columnCount(); ++c)
            QVERIFY2(!QStringList({"Data_type", "Duplicate", "List_ID"}).contains(d.grid->Columns(c)->FieldName()),
                     qPrintable(d.grid->Columns(c)->FieldName()));
        // Moves to the Amount row, so that currentRow() below points at its line in the grid.
        // Amount was appended with the default settings and allows repeated values; Code, checked
        // after it, was appended as unique and does not.
        QVERIFY(d.DB->locate(QStringLiteral("Field_name"), QStringLiteral("Amount")));
        QCOMPARE(d.grid->cellText(d.DB->currentRow(), 1), QStringLiteral("Number"));
        QCOMPARE(d.DB->fieldByName(u"AllowDuplicate")->dataType(), FieldType::Boolean);
        QVERIFY(d.DB->fieldByName(u"AllowDuplicate")->asBoolean());
        QVERIFY(d.DB->locate(QStringLiteral("Field_name"), QStringLiteral("Code")));
        QVERIFY(!d.DB->fieldByName(u"AllowDuplicate")->asBoolean());
        QVERIFY(HandleErrors([&] { d.createTable(); }));
        QVERIFY(MethodAdmin->CheckIfTableExist(QStringLiteral("Contracts")));
        // Creating the table switches the designer to update mode. The same object can therefore
        // go on below to rename a column of the table it has just made.
        QVERIFY(d.UpdateMode);
        QVERIFY(tableId(QStringLiteral("Contracts")) > 0);
        d.resize(1000, 640);
        ClientSession::saveShot(&d, shot(QStringLiteral("objects-designer-en.png")));

        // The main fields of an existing table cannot be deleted; other deletions and renames are
        // recorded for the update.
        d.DB->locate(QStringLiteral("Field_name"), QStringLiteral("user_id"), 1);
        // The deletion is refused by the data set itself, before anything is recorded.
        // DeletedField staying empty means that the update below carries the rename and no dropped
        // column.
        QVERIFY(!HandleErrors([&] { d.DB->deleteRecord(); }));
        QVERIFY(d.DeletedField.isEmpty());
        QVERIFY(d.DB->locate(QStringLiteral("Field_name"), QStringLiteral("ملاحظات")));
        d.DB->edit();
        d.DB->fieldByName(u"Field_name")->setAsString(QStringLiteral("Notes"));
        d.DB->post();
        // A rename is recorded as the old name in brackets, a dot and the new name. The record is
        // emptied once updateTable succeeds, so a second update would not try to rename a column
        // that no longer has the old name.
        QCOMPARE(d.FieldNameChange, QStringLiteral("[ملاحظات].Notes"));
        QVERIFY(HandleErrors([&] { d.updateTable(); }));
        QVERIFY(d.FieldNameChange.isEmpty());
    }

    // Covers what happens to a design without a key: "No" still makes the table, whose data entry
    // then refuses to save, and "Yes" adds the counter column first, after which a row can be
    // saved.
    void tablesGetAKey()
    {
        // A new design starts with its key, the counter column.
        TMigrateDb d;
        QCOMPARE(d.DB->recordCount(), 1);
        QVERIFY(d.hasKey());
        // The key row is the single row of a new design, so deleting the first one leaves the
        // design without a key.
        d.DB->first();
        d.DB->deleteRecord();
        d.xTableName->setText(QStringLiteral("Suppliers"));
        d.appendField(QStringLiteral("Name"), oftText, 50);
        // Saving without one asks first; "No" keeps the design as it is.
        m_session.script.answerYes = false;
        // Cleared so that the first message collected below is the question about the missing key
        // and not something from earlier in the test.
        m_session.script.messages.clear();
        QVERIFY(HandleErrors([&] { d.createTable(); }));
        m_session.script.answerYes = true;
        QVERIFY(!m_session.script.messages.isEmpty());
        QVERIFY(m_session.script.messages.first().contains(QStringLiteral("no key")));
        // Answering "No" is a choice and not an error: createTable reports success and the table
        // exists, just without a key.
        QVERIFY(MethodAdmin->CheckIfTableExist(QStringLiteral("Suppliers")));

        // Its data entry refuses in the user's language and keeps what was typed.
        for (bool arabic : {false, true}) {
            // Set before the window is opened, so that its texts and the refusal it gives are both
            // in the language being tested.
            SetApplicationLanguage(arabic);
            auto f = openTable(QStringLiteral("Suppliers"));
            QVERIFY(f);
            f->Add();
            f->dbTable->fieldByName(u"Name")->setAsString(QStringLiteral("Nile Trading"));
            m_session.script.messages.clear();
            QVERIFY(!HandleErrors([&] { f->Save(); }));
            QVERIFY(!m_session.script.messages.isEmpty());
            QVERIFY2(m_session.script.messages.last().contains(arabic ? QStringLiteral("مفتاح") : QStringLiteral("has no key")),
                     qPrintable(m_session.script.messages.last()));
            // The message must be a sentence for the user, without the internal name of the form
            // in it.
            QVERIFY(!m_session.script.messages.last().contains(QStringLiteral("GeneralTableForm")));
            QCOMPARE(f->dbTable->fieldByName(u"Name")->asString(), QStringLiteral("Nile Trading"));
            // Drops the unsaved row, so the window goes away at the end of the loop round with no
            // pending change.
            f->cancelEdit();
        }
        SetApplicationLanguage(false);

        // "Yes" adds the counter column before the table is made.
        TMigrateDb e;
        e.DB->first();
        e.DB->deleteRecord();
        e.xTableName->setText(QStringLiteral("Clients"));
        e.appendField(QStringLiteral("Name"), oftText, 50);
        // The answer was set back to "Yes" after the Suppliers table was made, so here the
        // question about the key is accepted and hasKey() holds afterwards.
        QVERIFY(HandleErrors([&] { e.createTable(); }));
        QVERIFY(e.hasKey());
        auto f = openTable(QStringLiteral("Clients"));
        QVERIFY(f);
        f->Add();
        f->dbTable->fieldByName(u"Name")->setAsString(QStringLiteral("Delta"));
        QVERIFY2(HandleErrors([&] { f->Save(); }), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(DCount_S(QStringLiteral("Clients"), QString()), 1);
    }

    // Types a value into a generated control as a user does: focus, keys, then leave it.
    static void typeInto(QWidget *control, const QString &text)
    {
        // A missing control is reported and ends this helper, so the code below does not work on a
        // null pointer. The calling test goes on, and its later checks then fail too.
        QVERIFY2(control, "no control");
        control->setFocus();
        // Line edits receive the keys; a control of another type is just given the focus. Check
        // boxes are clicked by the tests themselves.
        if (auto *e = qobject_cast<QLineEdit *>(control)) {
            // A new row's box can already hold a value, as a date box holds today's date. With the
            // whole text selected, the first key replaces it instead of adding to it.
            e->selectAll();
            // Each character is sent as the text of a key event with no particular key code, so
            // Arabic letters take the same way in as digits and the minus sign.
            for (const QChar c : text)
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    // Takes one row through its whole life in each language: typed through the controls, checked
    // in the database, reopened, printed on a record card, edited, searched and deleted. The row
    // is gone at the end of each round, so the search of the Arabic round cannot meet the English
    // one. The empty Vendors table stays for the two slots about refused saves.
    void valuesKeepTheirTypesAndNames()
    {
        // A table with text, date, number and logical fields, designed with mixed-case names;
        // the date in the middle column, between two others.
        TMigrateDb d;
        d.xTableName->setText(QStringLiteral("Vendors"));
        d.appendField(QStringLiteral("Joined"), oftDate);
        d.appendField(QStringLiteral("SupName"), oftText, 50, true);
        d.appendField(QStringLiteral("Qty"), oftNumber);
        d.appendField(QStringLiteral("Active"), oftLogical);
        QVERIFY2(HandleErrors([&] { d.createTable(); }), qPrintable(m_session.script.messages.join(u'|')));
        // The names stay as designed on both engines.
        QVERIFY(MethodAdmin->CheckIfTableExist(QStringLiteral("Vendors")));
        QVERIFY(!MethodAdmin->CheckIfTableExist(QStringLiteral("vendors")));

        for (bool arabic : {false, true}) {
            SetApplicationLanguage(arabic);
            auto f = openTable(QStringLiteral("Vendors"));
            QVERIFY(f);
            f->show();
            QWidget *box = f->ScrollBox1;
            const QString name = arabic ? QStringLiteral("بيتا") : QStringLiteral("Beta");
            // Entered through the controls, the box ticked with the mouse.
            f->btnAdd->click();
            // The form names its controls after the field plus a suffix for the kind: _Memo for
            // text, _Date for dates, _text for numbers and _check for logical fields. Changing
            // these names in the form breaks the lookups here and in controlOf.
            typeInto(box->findChild<QWidget *>(QStringLiteral("SupName_Memo")), name);
            typeInto(box->findChild<QWidget *>(QStringLiteral("Joined_Date")), QStringLiteral("02-12-2026"));
            typeInto(box->findChild<QWidget *>(QStringLiteral("Qty_text")), QStringLiteral("20"));
            auto *active = box->findChild<Tx60DBCheckBox *>(QStringLiteral("Active_check"));
            QVERIFY(active);
            active->setFocus();
            active->click();
            QVERIFY(active->isChecked());
            // With earlier messages out of the way, an empty list after the save means that the
            // save itself had nothing to complain about.
            m_session.script.messages.clear();
            f->btnSave->click();
            QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
            QCOMPARE(f->dbTable->state(), DataSetState::Browse);
            // Stored in the columns' types: a date range and a flag find the row.
            const QString row = QStringLiteral("SupName = '%1'").arg(name);
            QCOMPARE(DCount_S(QStringLiteral("Vendors"), row + QStringLiteral(" AND Active = 1 AND Qty = 20")), 1);
            // The range takes in the whole of December 2026 and leaves out 1 January, whether or
            // not a time is stored with the date. It also checks the order of day and month:
            // 02-12-2026 has to be 2 December, since read month first it would be 12 February and
            // fall outside.
            QCOMPARE(DCount_S(QStringLiteral("Vendors"),
                              row + QStringLiteral(" AND Joined >= '2026-12-01' AND Joined < '2027-01-01'")), 1);
            // The grid shows the design's names.
            QStringList heads;
            for (int c = 0; c < f->dbgrd1->columnCount(); ++c)
                heads << f->dbgrd1->Columns(c)->FieldName();
            QVERIFY2(heads.contains(QStringLiteral("SupName")) && heads.contains(QStringLiteral("Qty")), qPrintable(heads.join(u',')));
            // The date's "..." button and its other-calendar echo stay in the date field's place:
            // on the form, inside the box and clear of every other field's label and control.
            const auto onForm = [&](const QWidget *w) { return QRect(w->mapTo(f.get(), QPoint(0, 0)), w->size()); };
            // The rectangles are all brought into the form's coordinates first. Geometry relative
            // to different parents could not be compared with contains() and intersects().
            const QRect boxRect = onForm(box);
            for (const char *part : {"Joined_DateBtn", "Joined_lbl2"}) {
                auto *w = box->findChild<QWidget *>(QString::fromLatin1(part));
                QVERIFY2(w && w->isVisible(), part);
                const QRect r = onForm(w);
                QVERIFY2(boxRect.contains(r),
                         qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(part), QDebug::toString(r))));
                // Looks at the box's direct children, leaving out the date field's own parts,
                // which belong together, and the hidden controls, which take no visible room. A
                // failure names the two controls that overlap.
                for (QWidget *other : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                    if (!other->objectName().startsWith(QLatin1String("Joined_")) && other->isVisible())
                        QVERIFY2(
                            !r.intersects(onForm(other)),
                            qPrintable(QStringLiteral("%1 over %2").arg(QLatin1String(part), other->objectName())));
            }
            // The window is closed but still exists until the end of the round, because openTable
            // turned off deletion on close. The reopened window below reads its rows from the
            // database and not from this one.
            f->close();

            // Reopened, the row shows with its typed values; it can be edited and found again.
            auto g = openTable(QStringLiteral("Vendors"));
            QVERIFY(g);
            QVERIFY(g->dbTable->locate(QStringLiteral("SupName"), name));
            QCOMPARE(g->dbTable->fieldByName(u"Joined")->dataType(), FieldType::Date);
            QCOMPARE(g->dbTable->fieldByName(u"Joined")->asDate(), QDate(2026, 12, 2));
            QCOMPARE(g->dbTable->fieldByName(u"Active")->dataType(), FieldType::Boolean);
            QVERIFY(g->dbTable->fieldByName(u"Active")->asBoolean());
            // The date shows as typed, its "-" kept and in that order, in both languages.
            auto *joined = g->ScrollBox1->findChild<QLineEdit *>(QStringLiteral("Joined_Date"));
            QVERIFY(joined);
            QCOMPARE(joined->text(), QStringLiteral("02-12-2026"));
            QCOMPARE(joined->layoutDirection(), Qt::LeftToRight);
            // The record card names the flag in words of the user's language.
            std::unique_ptr<Report> card;
            QVERIFY(HandleErrors([&] { card = g->recordReport(); }));
            // Reads the text items of the prepared page directly, so the wording of the flag can
            // be compared exactly without drawing the page.
            const auto page = card->prepare()->page(0);
            QStringList cardTexts;
            for (const TextItem &t : page->texts)
                cardTexts << t.text;
            QVERIFY2(cardTexts.contains(arabic ? QStringLiteral("نعم") : QStringLiteral("Yes"))
                         && !cardTexts.contains(QStringLiteral("True")),
                     qPrintable(cardTexts.join(u'|')));
            // This change goes through the data set, not the controls, so it covers Save() on an
            // existing row, while the row itself was entered through the controls.
            g->dbTable->edit();
            g->dbTable->fieldByName(u"Active")->setAsBoolean(false);
            g->dbTable->fieldByName(u"Qty")->setAsInteger(25);
            QVERIFY2(HandleErrors([&] { g->Save(); }), qPrintable(m_session.script.messages.join(u'|')));
            QCOMPARE(DCount_S(QStringLiteral("Vendors"), row + QStringLiteral(" AND Active = 0 AND Qty = 25")), 1);
            // value(0) gives a null item when the field is not listed. The list then has no
            // current field, and the checks on the search fail instead of the test crashing.
            g->lstSearchFields->setCurrentItem(g->lstSearchFields->findItems(QStringLiteral("SupName"), Qt::MatchExactly).value(0));
            g->cbOperator->setCurrentIndex(0); // the pattern operator
            // The operator's text is translated. Tests that run in both languages, like the values
            // test below, therefore choose operators by their item data and not by this text.
            QCOMPARE(g->cbOperator->currentText(), arabic ? QStringLiteral("يحتوي") : QStringLiteral("Like"));
            // Searches with the first two letters, "Be" or "بي", so the row can be found only when
            // a part of the value is enough to match.
            g->xSearchValue->setText(name.left(2));
            g->xCriteria->clear();
            QVERIFY(HandleErrors([&] { g->runSearch(); }));
            QCOMPARE(g->dbTable->recordCount(), 1);
            QCOMPARE(g->lblCount->text(), arabic ? QStringLiteral("وجد(1)") : QStringLiteral("Found(1)"));
            // Deleting asks first, as deleteAsksFirst shows; the scripted answer is "Yes" here, so
            // the row really goes.
            QVERIFY(HandleErrors([&] { g->Delete(); }));
            QCOMPARE(DCount_S(QStringLiteral("Vendors"), row), 0);
        }
        SetApplicationLanguage(false);
    }

    // The table of the values test: a number, a date and two logical fields beside the key.
    void makeLedger()
    {
        // This helper stands among the private slots, takes no arguments and returns nothing, so
        // Qt Test also runs it as a test of its own. The early return makes repeated calls
        // harmless and lets the Ledger slots call it without knowing which of them comes first.
        if (MethodAdmin->CheckIfTableExist(QStringLiteral("Ledger")))
            return;
        TMigrateDb d;
        d.xTableName->setText(QStringLiteral("Ledger"));
        d.appendField(QStringLiteral("Title"), oftText, 20, true);
        d.appendField(QStringLiteral("Amount"), oftNumber);
        d.appendField(QStringLiteral("DueDate"), oftDate);
        d.appendField(QStringLiteral("Paid"), oftLogical);
        d.appendField(QStringLiteral("Active"), oftLogical);
        QVERIFY2(HandleErrors([&] { d.createTable(); }), qPrintable(m_session.script.messages.join(u'|')));
    }

    // The control the data entry made for a field, by the kind's suffix (the field's name in any
    // case: a migrated table's names may come folded).
    static QWidget *controlOf(TGeneralTableForm &f, const QString &field)
    {
        // Tries the suffixes in this order and returns the first control whose name fits: for
        // "Amount" that is Amount_text, for "DueDate" DueDate_Date. The result is null for an
        // unknown field and also for kinds that are not in the list, such as times and value
        // lists.
        for (const char *suffix : {"_text", "_Date", "_check", "_Memo"})
            for (QWidget *w : f.ScrollBox1->findChildren<QWidget *>())
                if (w->objectName().compare(field + QLatin1String(suffix), Qt::CaseInsensitive) == 0)
                    return w;
        return nullptr;
    }

    // Object-table values typed, stored, shown and searched, in both languages: the rows are
    // entered first (each named by its Title), the searches then find among them. "typed" is
    // "Field=text" per control in typing order, "tick" for a box clicked, a box not named is never
    // ticked; "shown" is "Field=text" as the control shows the row again ("checked"/"unchecked"
    // for a box); "found" the titles a search finds; "refusal" a text of the message that refuses
    // a save or a search.
    void objectValuesTypedStoredShownSearched_data()
    {
        // Both sorts of row share these columns, and the title tells them apart: a row with a
        // title enters a record, a row without one searches. The two helpers below leave the
        // columns of the other sort blank.
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("refusal");
        const auto entry = [](const char *name, bool arabic, const char *title, const QStringList &typed, const char *stored,
                              const QStringList &shown, const char *refusal = "") {
            QTest::newRow(name) << arabic << title << typed << stored << shown << QString() << QString() << QString()
                                << QString() << refusal;
        };
        const auto search = [](const char *name, bool arabic, const char *field, const char *op, const QString &value,
                               const char *found, const QString &refusal = QString()) {
            QTest::newRow(name) << arabic << QString() << QStringList() << QString() << QStringList() << field << op
                                << value << found << refusal;
        };
        // A and B are the only records the values test leaves in the ledger, and the searches rely
        // on both: A has -1250, 28 November 2026 and both boxes ticked, B has 300, 15 December
        // 2026 and neither ticked. These rows have to stay ahead of the searches.
        entry("negative number, date as shown, boxes ticked", false, "A",
              {"Amount=-1250", "DueDate=28-11-2026", "Paid=tick", "Active=tick"},
              "Amount = -1250 AND DueDate = '2026-11-28' AND Paid = 1 AND Active = 1",
              {"Amount=-1250", "DueDate=28-11-2026", "Paid=checked", "Active=checked"});
        entry("boxes never ticked store no", true, "B", {"Amount=300", "DueDate=15-12-2026"},
              "Amount = 300 AND DueDate = '2026-12-15' AND Paid = 0 AND Active = 0",
              {"Amount=300", "DueDate=15-12-2026", "Paid=unchecked", "Active=unchecked"});
        // The refused rows C and D store nothing, so they do not disturb the results of the
        // searches. Their "shown" column gives the text that must still be in the box after the
        // refusal, and "stored" is not used.
        entry("decimals refused by a whole-number field", false, "C", {"DueDate=01-12-2026", "Amount=1250.75"}, "",
              {"Amount=1250.75"}, "'1250.75' is not a valid integer value");
        entry("decimals refused in Arabic", true, "D", {"Amount=-0.5"}, "", {"Amount=-0.5"}, "'-0.5' غير صالحة كعدد صحيح");

        search("number =", false, "Amount", "=", "-1250", "A");
        search("number <", false, "Amount", "<", "0", "A");
        search("number >", true, "Amount", ">", "-1250", "B");
        search("number <=", false, "Amount", "<=", "300", "A|B");
        // The number being searched for may have decimals although the field takes whole numbers.
        // A's -1250 is below -1249.5, so just B is found; cutting the value to -1249 would give
        // the same, but rounding it down to -1250 would let A in.
        search("number >= with decimals", false, "Amount", ">=", "-1249.5", "B");
        search("number <>", false, "Amount", "<>", "300", "A");
        search("number Like", false, "Amount", "Like", "300", "B");
        search("number as text refused", false, "Amount", "=", "abc", "", "is a number");
        // Needs the day read first. 1 December 2026 leaves out A, dated 28 November; read month
        // first, the value would be 12 January 2026 and A would be found as well.
        search("date >= as shown", false, "DueDate", ">=", "01-12-2026", "B");
        search("date = as shown", false, "DueDate", "=", "15-12-2026", "B");
        search("date < in Arabic", true, "DueDate", "<", "01-12-2026", "A");
        search("date <= with slashes", false, "DueDate", "<=", "15/12/2026", "A|B");
        search("date >", false, "DueDate", ">", "28-11-2026", "B");
        search("date <>", false, "DueDate", "<>", "28-11-2026", "B");
        search("date Like", false, "DueDate", "Like", "28-11-2026", "A");
        // November has 30 days, so this looks like a date but is none. The search has to stop with
        // a message naming the expected order, not run with a shifted date such as 1 December.
        search("date unreadable", false, "DueDate", "=", "31-11-2026", "", "day-month-year");
        search("date unreadable in Arabic", true, "DueDate", ">=", "2026", "", "يوم-شهر-سنة");
        // Works because a box that was never ticked is stored as 0. Were it stored as NULL,
        // neither "= 0" nor "<> 1" would find B, as SQL comparisons with NULL are not true.
        search("logical 0 finds the never ticked", false, "Paid", "=", "0", "B");
        search("logical False", false, "Paid", "=", "False", "B");
        search("logical 1", false, "Paid", "=", "1", "A");
        search("logical True", false, "Active", "=", "True", "A");
        search("logical <>", false, "Paid", "<>", "1", "B");
        search("logical Like", false, "Active", "Like", "0", "B");
        search("logical in Arabic: yes", true, "Paid", "=", QStringLiteral("نعم"), "A");
        search("logical in Arabic: no", true, "Active", "=", QStringLiteral("لا"), "B");
        search("logical unreadable", false, "Paid", "=", "maybe", "", "Yes or No");
    }
    void objectValuesTypedStoredShownSearched()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, title);
        QFETCH(QStringList, typed);
        QFETCH(QString, stored);
        QFETCH(QStringList, shown);
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QString, found);
        QFETCH(QString, refusal);
        makeLedger();
        SetApplicationLanguage(arabic);
        auto f = openTable(QStringLiteral("Ledger"));
        QVERIFY(f);
        f->show();
        const QString row = QStringLiteral("Title = '%1'").arg(title);
        // Rows with a title take this branch, which ends in a return on both of its ways out. The
        // search part below is reached just by rows without one.
        if (!title.isEmpty()) {
            f->btnAdd->click();
            typeInto(controlOf(*f, QStringLiteral("Title")), title);
            for (const QString &t : typed) {
                // Splits at the first "=": "Amount=-1250" gives the name Amount and the text
                // -1250, and whatever follows the first sign stays in the text.
                const QString name = t.section(u'=', 0, 0), text = t.section(u'=', 1);
                QWidget *control = controlOf(*f, name);
                // A box is clicked once whatever stands after the "=", which turns a new row's
                // unticked box on. Fields of other kinds have their text typed in.
                if (auto *box = qobject_cast<Tx60DBCheckBox *>(control)) {
                    box->setFocus();
                    box->click();
                } else {
                    typeInto(control, text);
                }
            }
            m_session.script.messages.clear();
            f->btnSave->click();
            if (!refusal.isEmpty()) {
                // Refused in the user's language; nothing stored, the typed text kept to correct.
                QVERIFY(!m_session.script.messages.isEmpty());
                QVERIFY2(m_session.script.messages.last().contains(refusal), qPrintable(m_session.script.messages.join(u'|')));
                QCOMPARE(DCount_S(QStringLiteral("Ledger"), row), 0);
                for (const QString &s : shown)
                    QCOMPARE(qobject_cast<QLineEdit *>(controlOf(*f, s.section(u'=', 0, 0)))->text(), s.section(u'=', 1));
                // Gives up the row that was refused, so the window is not destroyed with an
                // unsaved record in it.
                f->btnCancel->click();
                return;
            }
            QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
            QCOMPARE(DCount_S(QStringLiteral("Ledger"), row + QStringLiteral(" AND ") + stored), 1);
            // Shown again as typed when the row is read back.
            auto g = openTable(QStringLiteral("Ledger"));
            QVERIFY(g);
            g->show();
            // This window has a data set of its own, filled from the server, so the texts compared
            // below have been stored and read back and are not left over from typing in the first
            // window.
            QVERIFY(g->dbTable->locate(QStringLiteral("Title"), title));
            for (const QString &s : shown) {
                QWidget *control = controlOf(*g, s.section(u'=', 0, 0));
                if (auto *box = qobject_cast<Tx60DBCheckBox *>(control))
                    QCOMPARE(box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked"), s.section(u'=', 1));
                else
                    QCOMPARE(qobject_cast<QLineEdit *>(control)->text(), s.section(u'=', 1));
            }
            return;
        }
        f->lstSearchFields->setCurrentItem(f->lstSearchFields->findItems(field, Qt::MatchExactly).value(0));
        // The operator is found by its item data, the form it takes in the condition. The visible
        // text depends on the language: "Like" is listed as "يحتوي" in Arabic.
        f->cbOperator->setCurrentIndex(f->cbOperator->findData(op));
        f->xSearchValue->setText(value);
        // Blanked so that the result depends on the chosen field, operator and value and not on
        // criteria already standing in the window.
        f->xCriteria->clear();
        m_session.script.messages.clear();
        const bool searched = HandleErrors([&] { f->runSearch(); });
        if (!refusal.isEmpty()) {
            // A refused search has to fail as a call as well as give a message; an empty result
            // would not count as a refusal.
            QVERIFY(!searched);
            QVERIFY2(m_session.script.messages.join(u'|').contains(refusal), qPrintable(m_session.script.messages.join(u'|')));
            return;
        }
        QVERIFY2(searched, qPrintable(m_session.script.messages.join(u'|')));
        QStringList titles;
        for (f->dbTable->first(); !f->dbTable->eof(); f->dbTable->next())
            titles << f->dbTable->fieldByName(u"Title")->asString();
        // The search makes no promise about the order of its rows, so the titles are sorted before
        // they are joined. Finding both records then always reads "A|B".
        titles.sort();
        QCOMPARE(titles.join(u'|'), found);
    }

    // The data-entry window's date box stores the date typed into it in the form it shows,
    // whatever the user did first; an impossible date is refused in his language with its text
    // kept. Each row enters one ledger row (named by its Title) and reads its date back from the
    // database. The steps are those of runDateBoxSteps; a new row's box holds today's date.
    void objectDateBoxTakesTheDateTyped_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("stored"); // ISO; empty when refused
        QTest::addColumn<QString>("kept");   // the refused text the box keeps
        QTest::newRow("click, then type") << false << QStringList {"click", "type:01-12-2026"} << "2026-12-01" << QString();
        QTest::newRow("click, then type, Arabic") << true << QStringList {"click", "type:01-12-2026"} << "2026-12-01" << QString();
        QTest::newRow("select all, then type") << false << QStringList {"click", "selectall", "type:01-12-2026"} << "2026-12-01"
                                               << QString();
        // Ten Backspaces are exactly the length of today's date as dd-mm-yyyy, so the box is empty
        // when 05-06-2026 is typed. The date stored, 2026-06-05, again shows the day being read
        // first.
        QTest::newRow("Backspace over the whole date") << true << QStringList {"click", "end", "bs", "bs", "bs", "bs", "bs", "bs", "bs",
                                                                               "bs", "bs", "bs", "type:05-06-2026"}
                                                       << "2026-06-05" << QString();
        // Four Backspaces turn 01-12-2026 into "01-12-", and typing 2027 completes the new date.
        // The box must neither complete nor correct the text while the year is missing.
        QTest::newRow("Backspace over the year typed") << false << QStringList {"click", "type:01-12-2026", "bs", "bs", "bs", "bs", "type:2027"}
                                                       << "2027-12-01" << QString();
        // Four steps to the left with Shift held select 2026 from the end of the text, and the
        // digits typed next replace it. The result is 1 December 2028.
        QTest::newRow("typed over a selected year") << false << QStringList {"click", "type:01-12-2026", "end", "shiftleft", "shiftleft",
                                                                            "shiftleft", "shiftleft", "type:2028"}
                                                    << "2028-12-01" << QString();
        QTest::newRow("pasted after a click") << true << QStringList {"click", "paste:01-12-2026"} << "2026-12-01" << QString();
        // The same date in Arabic-Indic digits has to reach the database as the same value as in
        // Western ones.
        QTest::newRow("Arabic-Indic digits") << true << QStringList {"click", QStringLiteral("type:٠١-١٢-٢٠٢٦")} << "2026-12-01"
                                             << QString();
        // February has no 31st. The stored column is empty and the kept column filled, and the
        // test uses the latter to tell a refusal from a save.
        QTest::newRow("no such day") << false << QStringList {"click", "type:31-02-2026"} << QString() << "31-02-2026";
        QTest::newRow("no such day, Arabic") << true << QStringList {"click", "type:31-02-2026"} << QString() << "31-02-2026";
    }
    void objectDateBoxTakesTheDateTyped()
    {
        QFETCH(bool, arabic);
        QFETCH(QStringList, steps);
        QFETCH(QString, stored);
        QFETCH(QString, kept);
        makeLedger();
        SetApplicationLanguage(arabic);
        auto f = openTable(QStringLiteral("Ledger"));
        QVERIFY(f);
        f->show();
        // The steps send clicks and keys to the box, which needs a window that is really on the
        // screen to take them and the focus.
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        // Title holds 20 characters, so the name built from the row's tag is cut to that length:
        // "Dtclick, then type, Arabic" becomes "Dtclick, then type, ". The cut is made here so
        // that the later lookups use the same text as the one typed.
        const QString title = QStringLiteral("Dt%1").arg(QTest::currentDataTag()).left(20);
        // Runs on each way out, a failed check included. It keeps the ledger down to the records
        // the value searches count on and frees the title, which must be unique, for another run
        // of the row.
        const auto dropRow = qScopeGuard([title] {
            ClientSession::exec(QStringLiteral("Delete From Ledger Where Title = '%1'").arg(title));
        });
        f->btnAdd->click();
        typeInto(controlOf(*f, QStringLiteral("Title")), title);
        auto *box = qobject_cast<QLineEdit *>(controlOf(*f, QStringLiteral("DueDate")));
        QVERIFY(box);
        QCOMPARE(box->text(), displayDate(QDate::currentDate())); // as the screen shows dates
        runDateBoxSteps(box, steps);
        m_session.script.messages.clear();
        // Sends a mouse press and release to the button, where click() would call it directly, so
        // saving follows the date typed just before in the way it does for a user.
        QTest::mouseClick(f->btnSave, Qt::LeftButton);
        const QString row = QStringLiteral("Title = '%1'").arg(title);
        if (kept.isEmpty()) {
            QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
            // Counted first by title alone and then with the date, so a failure tells a row that
            // was not stored from one stored with the wrong date.
            QCOMPARE(DCount_S(QStringLiteral("Ledger"), row), 1);
            QCOMPARE(DCount_S(QStringLiteral("Ledger"), row + QStringLiteral(" AND DueDate = '%1'").arg(stored)), 1);
            return;
        }
        QVERIFY(!m_session.script.messages.isEmpty());
        // The refused text has to be quoted right after the sentence, so the user sees which value
        // was not accepted. In both languages it appears exactly as typed.
        const QString refusal = (arabic ? QStringLiteral("التاريخ غير صحيح: ") : QStringLiteral("The date is not valid: ")) + kept;
        QVERIFY2(m_session.script.messages.last().contains(refusal), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(DCount_S(QStringLiteral("Ledger"), row), 0);
        QCOMPARE(box->text(), kept);
        f->btnCancel->click();
    }

    // A negative whole number reads "-5" in Arabic, never "5-": in its box of the data-entry
    // window and in the window's grid of rows, as the user sees them painted.
    void arabicNegativesKeepTheirSign()
    {
        makeLedger();
        SetApplicationLanguage(true);
        auto f = openTable(QStringLiteral("Ledger"));
        QVERIFY(f);
        f->show();
        f->btnAdd->click();
        typeInto(controlOf(*f, QStringLiteral("Title")), QStringLiteral("Minus"));
        typeInto(controlOf(*f, QStringLiteral("Amount")), QStringLiteral("-5"));
        m_session.script.messages.clear();
        f->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        // The searches of the values test count the ledger's rows: this one goes again.
        const auto dropRow = qScopeGuard([] { ClientSession::exec(QStringLiteral("Delete From Ledger Where Title = 'Minus'")); });
        auto g = openTable(QStringLiteral("Ledger"));
        QVERIFY(g);
        g->show();
        QVERIFY(g->dbTable->locate(QStringLiteral("Title"), QStringLiteral("Minus")));
        // Lets the pending layout and paint events run, so that what is read below is the window
        // with the located row in it.
        QCoreApplication::processEvents();
        QWidget *box = controlOf(*g, QStringLiteral("Amount"));
        QCOMPARE(qobject_cast<QLineEdit *>(box)->text(), QStringLiteral("-5"));
        // The text of the box and its painted form are checked separately. The box can hold "-5"
        // correctly while right-to-left drawing puts the sign on the other side, and just the
        // second check would notice.
        QCOMPARE(PaintedTexts(box).read(), QStringLiteral("-5"));
        Tx60DBGrid *grid = g->dbgrd1;
        int amount = -1;
        // The column is looked up by its field name in any case, since its place in the grid
        // depends on the design. The starting value -1 stays when there is no such column, and the
        // check below stops the test.
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->Columns(c)->FieldName().compare(QLatin1String("Amount"), Qt::CaseInsensitive) == 0)
                amount = c;
        QVERIFY(amount >= 0);
        const PaintedTexts cells(grid->viewport());
        // The painted title "Minus" tells at what height the row was drawn, so the test does not
        // need to know the grid's row heights or scroll position.
        qreal baseline = -1;
        for (const PaintedTexts::Item &i : cells.items())
            if (i.text == QLatin1String("Minus"))
                baseline = i.at.y();
        QVERIFY(baseline >= 0);
        // A strip eight pixels high around that baseline, as wide as the Amount column: with a
        // baseline at 100 it starts at 96. It is low enough to leave out the rows above and below,
        // and the column's width leaves out the neighbouring fields.
        const QRect cell(grid->columnViewportPosition(amount), int(baseline) - 4, grid->columnWidth(amount), 8);
        QCOMPARE(cells.read(cell), QStringLiteral("-5"));
    }

    // In Arabic the operator list reads right to left; each operator must still read as the one
    // it inserts ("<=" never drawn as "=>").
    void searchOperatorsReadAsTheyInsert()
    {
        makeLedger();
        SetApplicationLanguage(true);
        auto f = openTable(QStringLiteral("Ledger"));
        QVERIFY(f);
        QComboBox *ops = f->cbOperator;
        QCOMPARE(ops->layoutDirection(), Qt::RightToLeft);
        QStringList checked;
        for (int i = 0; i < ops->count(); ++i) {
            const QString op = ops->itemData(i).toString();
            // "Like" is a word in the list and not made of signs, so there is no order of signs to
            // compare for it.
            if (op == QLatin1String("Like"))
                continue;
            // The signs in the order they are drawn, left to right, in the list's direction.
            QTextLayout layout(ops->itemText(i), ops->font());
            // The layout is given the direction of the list, because that is what reorders and
            // mirrors the signs: in a right-to-left line a plain "<=" comes out as "=>".
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            layout.setTextOption(option);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            // Keyed by the horizontal position, so going through the map gives the signs from left
            // to right whatever order the glyph runs come in.
            QMap<qreal, QChar> drawn;
            for (const QGlyphRun &run : layout.glyphRuns()) {
                QHash<quint32, QChar> signOf;
                // Turns the three signs into glyph numbers of this run's own font. The drawn glyph
                // is then recognised by its shape, so a "<" mirrored while drawing counts as ">".
                // Glyphs that are none of the three signs are passed over below.
                for (const QChar c : QStringLiteral("<=>"))
                    signOf.insert(run.rawFont().glyphIndexesForString(QString(c)).value(0), c);
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> at = run.positions();
                for (qsizetype g = 0; g < glyphs.size(); ++g)
                    if (signOf.contains(glyphs[g]))
                        drawn.insert(at[g].x(), signOf.value(glyphs[g]));
            }
            QString read;
            for (const QChar c : std::as_const(drawn))
                read += c;
            QCOMPARE(read, op);
            checked << op;
        }
        // Makes sure that the loop really compared the six operators. With an empty or shortened
        // list, the comparisons inside the loop alone would let the test pass.
        QCOMPARE(checked, QStringList({"=", "<", ">", "<=", ">=", "<>"}));
    }

    // Works on the Vendors table and leaves two rows in it, Gamma and Delta. The next slot needs
    // the Gamma row to provoke its own refused save.
    void aRefusedSaveTrapsNothing()
    {
        auto f = openTable(QStringLiteral("Vendors"));
        QVERIFY(f);
        f->show();
        QWidget *box = f->ScrollBox1;
        // The same name is entered twice on purpose: the first save stores it and the second is
        // refused. Messages are cleared ahead of each save, so those checked after the loop belong
        // to the second.
        for (const QString &n : {QStringLiteral("Gamma"), QStringLiteral("Gamma")}) {
            f->btnAdd->click();
            typeInto(box->findChild<QWidget *>(QStringLiteral("SupName_Memo")), n);
            auto *active = box->findChild<Tx60DBCheckBox *>(QStringLiteral("Active_check"));
            QVERIFY(active);
            active->setFocus();
            active->click();
            m_session.script.messages.clear();
            f->btnSave->click();
        }
        // The second row repeats a unique value: refused, and what was typed is still there.
        QVERIFY(!m_session.script.messages.isEmpty());
        QCOMPARE(DCount_S(QStringLiteral("Vendors"), QStringLiteral("SupName = 'Gamma'")), 1);
        QCOMPARE(f->dbTable->fieldByName(u"SupName")->asString(), QStringLiteral("Gamma"));
        QVERIFY(f->dbTable->fieldByName(u"Active")->asBoolean());
        // Cancel drops it without a further message, and the window closes.
        m_session.script.messages.clear();
        f->btnCancel->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QCOMPARE(f->dbTable->state(), DataSetState::Browse);
        // Browse state alone would not show a change still waiting in the data set; a count of 0
        // shows that Cancel has dropped the refused row as well.
        QCOMPARE(f->dbTable->changeCount(), 0);
        QCOMPARE(DCount_S(QStringLiteral("Vendors"), QStringLiteral("SupName = 'Gamma'")), 1);
        // The key AutoNo ("Auto Increment") is numbered by the entry screen: each new record a
        // whole number above every one before it.
        f->btnAdd->click();
        typeInto(box->findChild<QWidget *>(QStringLiteral("SupName_Memo")), QStringLiteral("Delta"));
        f->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        // Read as doubles so that a fractional number would be noticed by the comparison with
        // floor(). Delta just has to be higher than Gamma, not the next number, so a number used
        // up by the refused row does not matter.
        const double gamma = DLookup_S(QStringLiteral("Vendors"), QStringLiteral("AutoNo"), QStringLiteral("SupName = 'Gamma'")).toDouble();
        const double delta = DLookup_S(QStringLiteral("Vendors"), QStringLiteral("AutoNo"), QStringLiteral("SupName = 'Delta'")).toDouble();
        QVERIFY2(gamma >= 1 && delta > gamma && delta == std::floor(delta), qPrintable(QStringLiteral("%1 %2").arg(gamma).arg(delta)));
        f->btnClose->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(!f->isVisible());
    }

    // The title bar's close of the screen as the main window holds it, after a refused save:
    // refused while the typed row is pending, which stays; after Cancel the window closes.
    void aRefusedSaveLeavesTheTitleBar()
    {
        // Replaced by a function that does nothing before the main form is made, so the form
        // cannot end the test program through it. The member is static, so the replacement stays
        // in place for the slots that follow.
        TClientMainForm::Terminate = [](int) {};
        std::unique_ptr<TClientMainForm> main(new TClientMainForm);
        main->show();
        QVERIFY2(main->TimerTimer(),
                 qPrintable(m_session.script.messages.join(u'|'))); // the program's start, login included
        // The same answer to the chooser as in openTable, but the window is opened from the main
        // form's menu, because this test needs it inside an MDI sub-window whose close can be
        // refused.
        m_session.dialog = [](QDialog *d) {
            auto *t = qobject_cast<TTableSearch *>(d);
            if (t && t->DB->locate(QStringLiteral("Table_Name"), QStringLiteral("Vendors")))
                t->okClick();
            else
                d->reject();
        };
        main->findChild<QAction *>(QStringLiteral("miObjectsDataEntry"))->trigger();
        m_session.dialog = nullptr;
        QCOMPARE(main->Mdi->subWindowList().size(), 1);
        // The main form owns this sub-window and the screen in it, so both are held as plain
        // pointers. They must not be used any more once the close at the end has succeeded.
        QMdiSubWindow *window = main->Mdi->subWindowList().first();
        auto *f = window->findChild<TGeneralTableForm *>();
        QVERIFY(f);
        // The window builds its controls once shown, as the event loop comes round.
        QTRY_VERIFY(f->ScrollBox1->findChild<QWidget *>(QStringLiteral("SupName_Memo")));
        f->btnAdd->click();
        typeInto(f->ScrollBox1->findChild<QWidget *>(QStringLiteral("SupName_Memo")), QStringLiteral("Gamma"));
        m_session.script.messages.clear();
        f->btnSave->click();
        // Gamma is already in the table from the slot before, so this save fails with exactly one
        // message. Without that row it would succeed and the pending change needed below would be
        // missing.
        QCOMPARE(m_session.script.messages.size(), 1); // the repeated unique value
        m_session.script.messages.clear();
        // Closing is refused while the typed row is neither saved nor cancelled. The next checks
        // see to it that one message explains this, that the sub-window is still there and that
        // the typed name has not been lost.
        QVERIFY(!window->close());
        QCOMPARE(m_session.script.messages.size(), 1);
        QCOMPARE(m_session.script.messages.first(), QStringLiteral("Vendors\nPlease save or cancel changes first."));
        QCOMPARE(main->Mdi->subWindowList().size(), 1);
        QCOMPARE(f->dbTable->fieldByName(u"SupName")->asString(), QStringLiteral("Gamma"));
        m_session.script.messages.clear();
        f->btnCancel->click();
        QCOMPARE(f->dbTable->changeCount(), 0);
        QVERIFY(window->close());
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        // Waits for the list to empty, since a closed sub-window is removed only when the event
        // loop comes round.
        QTRY_VERIFY(main->Mdi->subWindowList().isEmpty());
        QCOMPARE(DCount_S(QStringLiteral("Vendors"), QStringLiteral("SupName = 'Gamma'")), 1);
    }

    // Compares the window's controls with the design made at the start: each kind has its control,
    // the counter has no box, the list field offers its two values, Title is required, and the
    // user's id can be read but not changed.
    void controlsFollowTheSchema()
    {
        auto f = openContracts();
        QVERIFY(f);
        QWidget *box = f->ScrollBox1;
        for (const char *name : {"Title_Memo", "Amount_text", "Signed_Date", "Signed_lbl2", "At_Time", "Active_check",
                                 "Photo_pnl", "Photo_btn4", "Scan_pnl", "KindP_lbl", "Code_Memo", "Notes_Memo"})
            QVERIFY2(box->findChild<QWidget *>(QString::fromLatin1(name)), name);
        QVERIFY(!box->findChild<QWidget *>(QStringLiteral("AutoNo_text")));
        auto *kind = box->findChild<QComboBox *>(QStringLiteral("Kind_FixedList"));
        QVERIFY(kind);
        // The two entries are the rows put into list 100 by initTestCase, in the order of their
        // row numbers.
        QCOMPARE(kind->count(), 2);
        QCOMPARE(kind->itemText(1), QStringLiteral("Dr. Ali"));
        QVERIFY(f->RequiredList.contains(QStringLiteral("Title")));
        auto *userId = box->findChild<Tx60DBEdit *>(QStringLiteral("User_Id_text"));
        QVERIFY(userId && userId->isReadOnly());
        // The window opens without rows until a search.
        TGeneralTableForm fresh(tableId(QStringLiteral("Contracts")), QStringLiteral("Contracts"), QString(), QString());
        QVERIFY(HandleErrors([&] { fresh.ConnectDB(); }));
        // Being connected and having rows are separate: the data set is open with its columns
        // known but nothing has been fetched. The label reads "#(0)" here, whereas after a search
        // it reads "Found(n)".
        QVERIFY(fresh.dbTable->active());
        QCOMPARE(fresh.dbTable->recordCount(), 0);
        QCOMPARE(fresh.lblCount->text(), QStringLiteral("#(0)"));
    }

    // Leaves Contracts with three rows, amounts 10, 20 and 30 and codes C1 to C3. The slots after
    // it count on these, so a row added or removed here changes their expected numbers.
    void enterRowsWithPictures()
    {
        auto f = openContracts();
        QVERIFY(f);
        // A required field of blanks stops the post with its name.
        f->Add();
        // Three spaces and not an empty text, so the check for required fields has to look past
        // blanks. The record stays in insert state after the refusal and is cancelled before the
        // real rows are entered.
        f->dbTable->fieldByName(u"Title")->setAsString(QStringLiteral("   "));
        QVERIFY(!HandleErrors([&] { f->Save(); }));
        QVERIFY(m_session.script.messages.last().contains(QStringLiteral("Field must have value")));
        QCOMPARE(f->dbTable->state(), DataSetState::Insert);
        f->cancelEdit();

        enter(*f, QStringLiteral("عقد التوريد"), 10, QStringLiteral("C1"));
        enter(*f, QStringLiteral("Lease"), 20, QStringLiteral("C2"));
        enter(*f, QStringLiteral("Service"), 30, QStringLiteral("C3"));
        QCOMPARE(DCount_S(QStringLiteral("Contracts"), QString()), 3);
        // enter() sets neither User_Id nor AutoNo, so finding them filled shows that the window
        // puts in the logged-in user and the counter itself.
        QCOMPARE(DLookup_S(QStringLiteral("Contracts"), QStringLiteral("User_Id"), QStringLiteral("Code = 'C2'")).toInt(),
                 secUser.User_id);
        QVERIFY(DLookup_S(QStringLiteral("Contracts"), QStringLiteral("AutoNo"), QStringLiteral("Code = 'C2'")).toInt() > 0);
        QCOMPARE(DLookup_S(QStringLiteral("Contracts"), QStringLiteral("Kind"), QStringLiteral("Code = 'C2'")).toString(),
                 QStringLiteral("Dr. Ali"));

        // Pictures: embedded and stored as a file of the server.
        f->runSearch();
        QVERIFY(f->dbTable->locate(QStringLiteral("Code"), QStringLiteral("C1")));
        const QString png = picture(64, 48);
        QVERIFY(HandleErrors([&] { f->Upload_Image(png, QStringLiteral("Photo")); }));
        QVERIFY(HandleErrors([&] { f->Upload_Image(png, QStringLiteral("Scan")); }));
        // For Scan the field holds a text that refers to the stored file. For Photo, the field
        // itself holds the bytes, which is why the two are checked in different ways.
        const QString stored = f->dbTable->fieldByName(u"Scan")->asString();
        QVERIFY(!stored.isEmpty());
        QVERIFY(!f->dbTable->fieldByName(u"Photo")->asBytes().isEmpty());
        // The database already has the reference although Save() was not called: the upload writes
        // the field of the current row by itself.
        QCOMPARE(DLookup_S(QStringLiteral("Contracts"), QStringLiteral("Scan"), QStringLiteral("Code = 'C1'")).toString(), stored);
        QVERIFY(!f->pictureControl(QStringLiteral("Scan"))->pixmap().isNull());
        QVERIFY(!f->pictureControl(QStringLiteral("Photo"))->pixmap().isNull());
        // Viewed again after moving away: fetched from the server once.
        const int fetches = f->pictureFetches();
        QVERIFY(f->dbTable->locate(QStringLiteral("Code"), QStringLiteral("C2")));
        QVERIFY(f->pictureControl(QStringLiteral("Scan"))->pixmap().isNull());
        QVERIFY(f->dbTable->locate(QStringLiteral("Code"), QStringLiteral("C1")));
        QVERIFY(!f->pictureControl(QStringLiteral("Scan"))->pixmap().isNull());
        QCOMPARE(f->pictureFetches(), fetches);

        // A picture that is too big is refused before anything is sent.
        const QString big = m_work.filePath(QStringLiteral("big.png"));
        {
            // resize() gives the file a length of 21 MB without writing a picture into it. The
            // inner block closes it before the upload. As the content is no image at all, a
            // message about the size shows that the size is looked at first.
            QFile b(big);
            QVERIFY(b.open(QIODevice::WriteOnly));
            QVERIFY(b.resize(21 * 1024 * 1024));
        }
        QVERIFY(!HandleErrors([&] { f->Upload_Image(big, QStringLiteral("Scan")); }));
        QVERIFY(m_session.script.messages.last().contains(QStringLiteral("larger than")));
        // The failed upload must leave the earlier picture's reference as it was.
        QCOMPARE(f->dbTable->fieldByName(u"Scan")->asString(), stored);

        // Clearing empties the field only.
        QVERIFY(HandleErrors([&] { f->clearImage(QStringLiteral("Photo")); }));
        QVERIFY(f->pictureControl(QStringLiteral("Photo"))->pixmap().isNull());

        f->dbTable->first();
        ClientSession::saveShot(f.get(), shot(QStringLiteral("objects-entry-en.png")));
        SetApplicationLanguage(true);
        // A second window is opened because the texts of the first were made in English. cleanup()
        // sets the language back afterwards.
        auto ar = openContracts();
        QVERIFY(ar);
        QVERIFY(ar->dbTable->locate(QStringLiteral("Code"), QStringLiteral("C1")));
        ClientSession::saveShot(ar.get(), shot(QStringLiteral("objects-entry-ar.png")));
    }

    void searchWithHostileInput_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("rows");
        // The whole value has to be compared as one piece of text. No title equals it, so nothing
        // is found; if its quote ended the text early, the part after OR would match the three
        // rows.
        QTest::newRow("quote trick") << "Title" << "=" << "x' OR '1'='1" << 0;
        QTest::newRow("statement") << "Title" << "Like" << "'; DELETE FROM Contracts; --" << 0;
        // The asterisk stands for any run of characters, so S*ce finds "Service" and neither of
        // the other two titles.
        QTest::newRow("asterisk pattern") << "Title" << "Like" << "S*ce" << 1;
        QTest::newRow("Arabic text") << "Title" << "Like" << "التوريد" << 1;
        // Of the amounts 10, 20 and 30, two are at least 20.
        QTest::newRow("whole number") << "Amount" << ">=" << "20" << 2;
    }
    void searchWithHostileInput()
    {
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(int, rows);
        auto f = openContracts();
        QVERIFY(f);
        f->lstSearchFields->setCurrentItem(f->lstSearchFields->findItems(field, Qt::MatchExactly).value(0));
        f->cbOperator->setCurrentText(op);
        f->xSearchValue->setText(value);
        f->xCriteria->clear();
        QVERIFY(HandleErrors([&] { f->runSearch(); }));
        QCOMPARE(f->dbTable->recordCount(), rows);
        QCOMPARE(f->lblCount->text(), QStringLiteral("Found(%1)").arg(rows));
        // Counted on the server after each search, so a value that had been run as a statement
        // would show up as missing rows.
        QCOMPARE(DCount_S(QStringLiteral("Contracts"), QString()), 3);
    }

    // Shows both outcomes of a bulk change: a value that may repeat reaches all three rows, while
    // one for a unique field stops the run partway and keeps what was done until then.
    void bulkUpdateStopsAtTheFailingRow()
    {
        auto f = openContracts();
        QVERIFY(f);
        f->selectAllRows(true);
        QCOMPARE(f->dbgrd1->SelectedRows().Count(), 3);
        int done = 0;
        QVERIFY(HandleErrors([&] { done = f->bulkUpdate(QStringLiteral("Amount"), QStringLiteral("77")); }));
        QCOMPARE(done, 3);
        QCOMPARE(DCount_S(QStringLiteral("Contracts"), QStringLiteral("Amount = 77")), 3);

        // Code is unique: the second row cannot take the first row's new value.
        f->selectAllRows(true);
        // Traced through: the first row takes SAME, the second would repeat it and is refused, and
        // the third is not tried. Hence the message speaks of row 2 of 3 with 1 updated, and the
        // first row's change is kept.
        QVERIFY(!HandleErrors([&] { f->bulkUpdate(QStringLiteral("Code"), QStringLiteral("SAME")); }));
        const QString msg = m_session.script.messages.last();
        QVERIFY2(msg.contains(QStringLiteral("row 2 of 3")) && msg.contains(QStringLiteral("1 updated")), qPrintable(msg));
        QCOMPARE(DCount_S(QStringLiteral("Contracts"), QStringLiteral("Code = 'SAME'")), 1);
        // The selection is dropped even though the run failed, so pressing the command again does
        // not silently repeat it on the same rows.
        QCOMPARE(f->dbgrd1->SelectedRows().Count(), 0);
        // The view still matches the server.
        f->runSearch();
        int same = 0;
        for (f->dbTable->first(); !f->dbTable->eof(); f->dbTable->next())
            same += f->dbTable->fieldByName(u"Code")->asString() == QLatin1String("SAME") ? 1 : 0;
        QCOMPARE(same, 1);
    }

    // Checks the record report from drawing to reading: the page is painted, its QR code is read
    // back and must give the row's key. The report objects are then filled one at a time without a
    // page.
    void recordReportCodesDecode()
    {
        auto f = openContracts();
        QVERIFY(f);
        QVERIFY(f->dbTable->locate(QStringLiteral("Title"), QStringLiteral("Lease")));
        const QString autoNo = f->dbTable->fieldByName(u"AutoNo")->asString();
        std::unique_ptr<Report> rep;
        QVERIFY(HandleErrors([&] { rep = f->recordReport(); }));
        QCOMPARE(decodeQr(renderFirstPage(*rep)), autoNo);

        // A QR object naming two columns joins their values by its hint.
        ReportObject qr;
        qr.kind = ObjectKind::QRCode;
        // Column names are separated by "|" and found in any case: "code" stands for the field
        // Code. The hint is put between the values, so " - " gives "Lease - " followed by the
        // code, and an empty hint joins them directly.
        qr.description = QStringLiteral("Title|code");
        qr.hint = QStringLiteral(" - ");
        ObjectValues v;
        f->fillReportObject(qr, v);
        QVERIFY(v.hasText);
        // The code is read from the row instead of being written here as C2, because the bulk
        // update before this has set one row's code to SAME and which row came first is not fixed.
        QCOMPARE(v.text, QStringLiteral("Lease - ") + f->dbTable->fieldByName(u"Code")->asString());
        qr.hint.clear();
        f->fillReportObject(qr, v);
        QCOMPARE(v.text, QStringLiteral("Lease") + f->dbTable->fieldByName(u"Code")->asString());
        // A picture object names a picture column of the row.
        QVERIFY(f->dbTable->locate(QStringLiteral("Title"), QStringLiteral("عقد التوريد")));
        ReportObject pic;
        pic.kind = ObjectKind::Picture;
        // Written in capitals although the field is Scan, so the column has to be found in any
        // case here too. The row located above is the one that was given a stored picture earlier.
        pic.description = QStringLiteral("SCAN");
        ObjectValues pv;
        f->fillReportObject(pic, pv);
        QVERIFY(pv.hasImage);
    }

    // Comes after the slots that count three Contracts rows, since it leaves two.
    void deleteAsksFirst()
    {
        auto f = openContracts();
        QVERIFY(f);
        QVERIFY(f->dbTable->locate(QStringLiteral("Title"), QStringLiteral("Service")));
        m_session.script.answerYes = false;
        // Declining is not an error, so the call succeeds and the count is unchanged. The same
        // call with "Yes" then removes the row.
        QVERIFY(HandleErrors([&] { f->Delete(); }));
        QCOMPARE(DCount_S(QStringLiteral("Contracts"), QString()), 3);
        m_session.script.answerYes = true;
        QVERIFY(HandleErrors([&] { f->Delete(); }));
        QCOMPARE(DCount_S(QStringLiteral("Contracts"), QString()), 2);
        QCOMPARE(f->lblCount->text(), QStringLiteral("#(2)"));
    }

    // Builds a small SQLite file, brings its table over with and without its data, and enters a
    // row in the result. The source has no key, which the migrated table needs before its data
    // entry can save.
    void migrateFromSqlite()
    {
        const QString path = m_work.filePath(QStringLiteral("legacy.db"));
        {
            // The inner block destroys the connection object and the query before removeDatabase()
            // is called below. Qt warns that the connection is still in use when either of them is
            // alive at that point.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Staff (Name VARCHAR(50), Notes TEXT, Salary DECIMAL(10,2), Hired DATETIME, Age INTEGER)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO Staff VALUES ('Ali', 'n', 1234.56, '2019-07-01 08:30:00', 40)")));
            // This row has what a copy can easily change: Arabic text, a missing note, a salary
            // below 1, a date without a time and a missing age.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO Staff VALUES ('سارة', NULL, 0.75, '2020-01-31', NULL)")));
            // The doubled apostrophe is SQL for a single one, so the name stored is O'Hara.
            // Copying it shows that quotes in the data come over unchanged.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO Staff VALUES ('O''Hara', 'quote', 10, NULL, 30)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("legacy"));

        TMigrateDb d;
        d.xTableName->setText(QStringLiteral("Staff"));
        d.cbDriver->setCurrentText(QStringLiteral("QSQLITE"));
        d.xSourceDb->setText(path);
        QVERIFY(HandleErrors([&] { d.openSource(); }));
        QCOMPARE(d.lstTables->count(), 1);
        d.lstTables->setCurrentRow(0);
        // The fields Name, Notes, Salary, Hired and Age are listed once the table is selected, so
        // they can be ticked just after the row has been set.
        QCOMPARE(d.lstFields->count(), 5);
        for (int i = 0; i < d.lstFields->count(); ++i)
            d.lstFields->item(i)->setCheckState(Qt::Checked);
        d.chkCopyData->setChecked(true);
        d.pages->setCurrentIndex(1);
        d.resize(1000, 640);
        ClientSession::saveShot(&d, shot(QStringLiteral("objects-migration-en.png")));
        QVERIFY(HandleErrors([&] { d.migrateSelected(); }));
        QVERIFY(d.UpdateMode);

        QCOMPARE(DCount_S(QStringLiteral("Staff"), QString()), 3);
        QCOMPARE(DLookup_S(QStringLiteral("Staff"), QStringLiteral("Salary"), QStringLiteral("Name = 'Ali'")).toDouble(), 1234.56);
        // The row is found by its missing age, so this checks two things at once: the NULL came
        // over as NULL and not as 0, and the salary kept its decimals.
        QCOMPARE(DLookup_S(QStringLiteral("Staff"), QStringLiteral("Salary"), QStringLiteral("Age IS NULL")).toDouble(), 0.75);
        // Compares the beginning of the value, because the engines may write the time part of a
        // date differently.
        QVERIFY(DLookup_S(QStringLiteral("Staff"), QStringLiteral("Hired"), QStringLiteral("Name = 'Ali'")).toString().startsWith(QLatin1String("2019-07-01")));
        QCOMPARE(DLookup_S(QStringLiteral("Staff"), QStringLiteral("Notes"), QStringLiteral("Name = 'O''Hara'")).toString(), QStringLiteral("quote"));
        // The source had no such column, so a number here shows that the migration added the key
        // and filled it for the copied rows.
        QVERIFY(DLookup_S(QStringLiteral("Staff"), QStringLiteral("AutoNo"), QStringLiteral("Name = 'Ali'")).toInt() > 0);

        // The migrated table opens in the data entry.
        auto f = openTable(QStringLiteral("Staff"));
        QVERIFY(f);
        QCOMPARE(f->dbTable->recordCount(), 3);
        // Its decimal column takes a typed number with its sign and decimals whole.
        f->show();
        f->btnAdd->click();
        typeInto(controlOf(*f, QStringLiteral("Name")), QStringLiteral("Nour"));
        typeInto(controlOf(*f, QStringLiteral("Salary")), QStringLiteral("-1234.5"));
        m_session.script.messages.clear();
        f->btnSave->click();
        QVERIFY2(m_session.script.messages.isEmpty(), qPrintable(m_session.script.messages.join(u'|')));
        // Unlike the whole-number Amount of the ledger, which refuses decimals, this column was
        // declared DECIMAL in the source and has to keep both the sign and the fraction.
        QCOMPARE(DLookup_S(QStringLiteral("Staff"), QStringLiteral("Salary"), QStringLiteral("Name = 'Nour'")).toDouble(), -1234.5);
        QCOMPARE(qobject_cast<QLineEdit *>(controlOf(*f, QStringLiteral("Salary")))->text(), QStringLiteral("-1234.5"));
        // The row just saved is still the current one, as the check of its salary box shows, so
        // this removes Nour and leaves the three migrated rows.
        QVERIFY(HandleErrors([&] { f->Delete(); }));

        // Without copying, the table is created empty; a name used twice is refused.
        TMigrateDb e;
        e.xTableName->setText(QStringLiteral("StaffShape"));
        // Opens the source directly and picks the table by name, without the dialog's boxes and
        // list used for Staff above. A new target name is used, since Staff now exists on the
        // server.
        QVERIFY(e.source().open(QStringLiteral("QSQLITE"), path));
        e.chooseSourceTable(QStringLiteral("Staff"));
        // Ticks the first field and no other, so a table is made from part of the source's
        // columns. With copying off, the three source rows must not appear in it.
        e.lstFields->item(0)->setCheckState(Qt::Checked);
        e.chkCopyData->setChecked(false);
        QVERIFY2(HandleErrors([&] { e.migrateSelected(); }), qPrintable(m_session.script.messages.join(u'|')));
        QVERIFY(MethodAdmin->CheckIfTableExist(QStringLiteral("StaffShape")));
        QCOMPARE(DCount_S(QStringLiteral("StaffShape"), QString()), 0);
    }
};

// Qt's own test macros build the test object without arguments, while this class has to be given a
// database engine. The generated moc file is included below because the class with Q_OBJECT is
// declared in this source file and not in a header.
CLIENT_SESSION_TEST_MAIN(TestObjectsE2E)
#include "tst_e2e_objects.moc"
