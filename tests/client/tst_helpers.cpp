// Widget tests of the client's shared helpers against the real server: lookup-combo filling,
// the colour scheme, check-mark flag columns, the custom-field editors and their value string,
// the object-table chooser, the options dialog (printers, SANE scanners, mail, numbering) and
// the About box, in both languages.
#include "client/classfields.h"
#include "core/commonroutines.h"
#include "client/clientoptions.h"
#include "client/clientscreens.h"
#include "client/listhelpers.h"
#include "client/sanedevices.h"
#include "client/setupoptions.h"
#include "client/tablesearch.h"
#include "clientsession.h"
#include "core/commontypes.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/about/appabout.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/lookupcombo.h"
#include "ui/tx11choice.h"
#include "ui/tx11edits.h"
#include "ui/tx11label.h"
#include "ui/tx11panel.h"
#include "ui/tx11pagecontrol.h"
#include "core/errors.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

namespace {

// The editors are recognised by their dynamic "Hint" property, so labels and plain child widgets
// without one are left out. The list follows the order of the children; box must already hold a
// content widget.
QList<QWidget *> editorsOf(QScrollArea *box)
{
    QList<QWidget *> list;
    // children() also returns objects that are not widgets, such as layouts, so the isWidgetType()
    // test is what makes the static_cast valid.
    for (QObject *o : box->widget()->children())
        if (o->isWidgetType() && !o->property("Hint").toString().isEmpty())
            list << static_cast<QWidget *>(o);
    return list;
}

// A Hint starts with the field id and a semicolon. The semicolon is part of the prefix, so a
// search for 10 does not stop at "101;0+Subject". The result is null when the field has no editor,
// and the callers use it unchecked, so ask only for fields of the class on show.
QWidget *editorOf(QScrollArea *box, int fieldId)
{
    for (QWidget *w : editorsOf(box))
        if (w->property("Hint").toString().startsWith(QString::number(fieldId) + u';'))
            return w;
    return nullptr;
}

// Only direct children count, so a label that an editor holds inside itself would not upset the
// comparison of labels with fields.
QList<Tx11Label *> labelsOf(QScrollArea *box)
{
    return box->widget()->findChildren<Tx11Label *>(Qt::FindDirectChildrenOnly);
}

// SANE takes its configuration folder once per process (so one folder serves both engines'
// runs); its list of backends is read again at every start, so the tests rewrite it.
const QTemporaryDir &saneDir()
{
    // The folder is made at the first call and lives until the process ends, so the path put in
    // SANE_CONFIG_DIR stays valid for each later scan.
    static QTemporaryDir dir;
    return dir;
}

// Truncate replaces the whole list, so an empty string leaves no backend configured. A QVERIFY
// that fails here records the failure but returns only from this helper; the calling test goes on.
void saneBackends(const QString &backends)
{
    QFile f(saneDir().filePath(QStringLiteral("dll.conf")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(backends.toUtf8());
}

} // namespace

// One session and one archive serve all the tests, which Qt Test runs in the order of declaration.
// Rows and settings that one test stores are still there for the next, so a test that changes
// shared state puts it back when later ones depend on it.
class TestHelpers : public QObject
{
    Q_OBJECT
public:
    explicit TestHelpers(ServerHarness::Engine engine) : m_session(engine) {}

private:
    ClientSession m_session;

    // Reads the stored row through DLookup_S and not the record SetupData() returns, so a test
    // sees what was really saved. The name goes into the condition unescaped: pass plain literals
    // without quotes.
    QString settingValue(const char *name)
    {
        return DLookup_S(QStringLiteral("Settings"), QStringLiteral("Setting_value"),
                         QStringLiteral("Setting_name = '%1'").arg(QLatin1String(name))).toString();
    }

private slots:
    // Builds the fixed data the later tests count on: their expected ids, item counts and row
    // positions come from these inserts. A failure here keeps Qt Test from running any test
    // function.
    void initTestCase()
    {
        QVERIFY2(m_session.start(), qPrintable(m_session.errorText()));
        saneBackends(QStringLiteral("test\n"));
        // This has to be set before the first test calls saneDevices(), because a folder set after
        // SANE has started would not be read.
        qputenv("SANE_CONFIG_DIR", saneDir().path().toUtf8());
        // Custom fields of every type (and one of an unknown type), two classes, a department.
        const QStringList sql = {
            "Insert Into CustomFields (Field_id, Field_name, Data_type, List_id, Duplicate) Values (101, 'Subject', 0, null, 1)",
            "Insert Into CustomFields (Field_id, Field_name, Data_type, List_id, Duplicate) Values (102, 'Amount', 1, null, 1)",
            "Insert Into CustomFields (Field_id, Field_name, Data_type, List_id, Duplicate) Values (103, 'Due', 2, null, 1)",
            "Insert Into CustomFields (Field_id, Field_name, Data_type, List_id, Duplicate) Values (104, 'At', 3, null, 1)",
            "Insert Into CustomFields (Field_id, Field_name, Data_type, List_id, Duplicate) Values (105, 'Done', 4, null, 1)",
            "Insert Into CustomFields (Field_id, Field_name, Data_type, List_id, Duplicate) Values (106, 'Kind', 5, 100, 1)",
            "Insert Into CustomFields (Field_id, Field_name, Data_type, List_id, Duplicate) Values (107, 'Serial', 6, null, 1)",
            "Insert Into CustomFields (Field_id, Field_name, Data_type, List_id, Duplicate) Values (108, 'Odd', 9, null, 1)",
            "Insert Into ValueLists (List_id, List_name, Vtype) Values (100, 'Kinds', 0)",
            "Insert Into ValueListsD (List_id, Row_id, Row_data) Values (100, 1, 'Letter')",
            "Insert Into ValueListsD (List_id, Row_id, Row_data) Values (100, 2, 'مذكرة')",
            "Insert Into Classes (Class_id, Class_name) Values (100, 'TestClass')",
            "Insert Into Classes (Class_id, Class_name) Values (101, 'Gaps')",
            "Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, Name_e, Class_id) Values (5, '5', 0, 'المالية', 'Finance', 100)",
            // The new archive's first department, here named in Arabic only.
            "Delete From department Where Dept_id = 1",
            "Insert Into department (Dept_id, Dept_Code, Parent_id, Name_a, Name_e, Class_id) Values (1, '1', 0, 'عام', '', 0)",
        };
        for (const QString &s : sql)
            QVERIFY(ClientSession::exec(s));
        // Class 100 gets the seven known types, 101 to 107. Field 108, of the unknown type 9, is
        // kept out so that classEditors can expect exactly seven editors.
        for (int f = 101; f <= 107; ++f)
            QVERIFY(ClientSession::exec(QStringLiteral("Insert Into ClassFields (Field_id, Class_id, Allow_Inhirit) Values (%1, 100, 0)").arg(f)));
        // Field 108 goes between two ordinary ones, so classEditorsLayoutAndEmpty can see what an
        // unknown type does to the rows around it.
        for (int f : {101, 108, 102})
            QVERIFY(ClientSession::exec(QStringLiteral("Insert Into ClassFields (Field_id, Class_id, Allow_Inhirit) Values (%1, 101, 0)").arg(f)));
    }

    // Qt Test calls this after each data row, also a failed one. It matters because the language
    // is global, and because several tests compare the exact number of messages, which would
    // otherwise add up.
    void cleanup()
    {
        SetApplicationLanguage(false);
        // Some handlers capture a test's local variables by reference, as optionsEntry does with
        // its counter. Dropping the handler here keeps it from being called after those variables
        // are gone.
        m_session.dialog = nullptr;
        m_session.script.messages.clear();
    }

    void cleanupTestCase() { m_session.stop(); }

    // The sizes cover both units: 1,024,000 bytes still reads in KB with a thousands separator,
    // while 5,000,000 bytes reads in MB.
    void sizeReadsRightToLeft_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("unit");
        QTest::newRow("0 KB") << 0.0 << "KB";
        QTest::newRow("1,000 KB") << 1000.0 * 1024 << "KB";
        QTest::newRow("5 MB") << 5000000.0 << "MB";
    }

    // An Arabic line ending in a size shows the number before its unit, as "0 KB" reads, never
    // "KB 0" (an Arabic letter before the number makes it part of the right-to-left run).
    void sizeReadsRightToLeft()
    {
        // Lays the line out as a right-to-left paragraph and compares where the number and the
        // unit land on the x axis. The characters of the string alone would not tell, since the
        // bidirectional algorithm decides the visual order.
        QFETCH(double, bytes);
        QFETCH(QString, unit);
        const QString size = FileSizeToString(bytes);
        const QString text = QStringLiteral("الحجم الكلى: ") + size;
        QTextLayout layout(text, QApplication::font());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Only one line is created, so it must be wide enough for the whole text; if the text
        // wrapped, the unit could fall outside the line that is measured.
        line.setLineWidth(1000);
        layout.endLayout();
        const qsizetype digit = text.indexOf(QRegularExpression(QStringLiteral("[0-9]")));
        const qsizetype unitAt = text.lastIndexOf(unit);
        // The left edge of the first digit lies left of the unit's left edge.
        const qreal digitX = std::min(line.cursorToX(digit), line.cursorToX(digit + 1));
        // cursorToX gives the edge where a character begins, which is its right edge in a
        // right-to-left run. Taking the smaller of the positions before and after the character
        // gives its left edge in either direction.
        const qreal unitX = std::min(line.cursorToX(unitAt), line.cursorToX(unitAt + 1));
        QVERIFY2(digitX < unitX, qPrintable(QStringLiteral("%1: digit at %2, unit at %3").arg(size).arg(digitX).arg(unitX)));
    }

    void valueString_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("first") << "12;Invoice|14;True" << 12 << "Invoice";
        QTest::newRow("last") << "12;Invoice|14;True" << 14 << "True";
        QTest::newRow("absent") << "12;Invoice|14;True" << 13 << "";
        // A plain search for "12;" would hit the tail of "112;x" and return x; the id has to match
        // from the start of an item.
        QTest::newRow("id is matched whole") << "112;x|12;y" << 12 << "y";
        // A value cannot carry a semicolon through this format: "12;a;b" gives back only "a". That
        // is why the editors refuse the separators while typing, which separatorsRefused checks.
        QTest::newRow("cut at a second ;") << "12;a;b" << 12 << "a";
        QTest::newRow("empty string") << "" << 12 << "";
        QTest::newRow("arabic value") << "7;مذكرة" << 7 << "مذكرة";
    }

    void valueString()
    {
        QFETCH(QString, data);
        QFETCH(int, field);
        QFETCH(QString, value);
        QCOMPARE(GetFieldData(field, data), value);
    }

    void fillListData_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("item");
        QTest::newRow("English") << false << "5: Finance";
        QTest::newRow("Arabic") << true << "5: المالية";
    }

    // Fills three kinds of combo from the same table to compare their numbering, their empty item
    // and the values kept behind the texts.
    void fillListData()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, item);
        SetApplicationLanguage(arabic);
        const QString sql = QStringLiteral("Select * From department order by Dept_id");
        Tx11FixedDropList drop;
        drop.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // The first flag puts the id before the name, as in "5: Finance"; the second adds an empty
        // item at the top. The layout direction is set beforehand, as the interface would have it.
        FillListData(&drop, sql, QStringLiteral("Dept_id"), QStringLiteral("Name_a"), QStringLiteral("Name_e"), true, true);
        // Three items: the empty one and departments 1 and 5. The empty one carries the value "0"
        // unless the caller passes another.
        QCOMPARE(drop.count(), 3);
        QCOMPARE(drop.itemText(0), QString());
        // A row without a name in the interface's language shows its other name.
        QCOMPARE(drop.itemText(1), QStringLiteral("1: عام"));
        QCOMPARE(drop.itemText(2), item);
        QCOMPARE(drop.values(), (QStringList{"0", "1", "5"}));
        // Filling selects nothing: the index is -1, not 0, which would be the empty item. SetData
        // then selects by the stored value "5" and not by position.
        QCOMPARE(drop.currentIndex(), -1);
        drop.SetData(QStringLiteral("5"));
        QCOMPARE(drop.currentText(), item);

        // The ADO combo always numbers its items and never adds the empty one.
        Tx60ADOLookupCombo ado;
        FillListData(&ado, sql, QStringLiteral("Dept_id"), QStringLiteral("Name_a"), QStringLiteral("Name_e"));
        QCOMPARE(ado.count(), 2);
        QCOMPARE(ado.itemText(1), item);

        // A query without rows leaves only the empty item, and nothing selected.
        Tx60LookupCombo lookup;
        // The last argument replaces the default value of the empty item, so the only value left
        // is "-9" where the first combo had "0".
        FillListData(&lookup, QStringLiteral("Select * From department Where Dept_id < 0"), QStringLiteral("Dept_id"),
                     QStringLiteral("Name_a"), QStringLiteral("Name_e"), false, true, QStringLiteral("-9"));
        QCOMPARE(lookup.count(), 1);
        QCOMPARE(lookup.values(), QStringList{"-9"});
        QCOMPARE(lookup.currentIndex(), -1);
        QCOMPARE(m_session.script.messages, QStringList());
    }

    void formTheme()
    {
        QWidget form;
        auto *grid = new Tx60DBGrid(&form);
        for (int i = 0; i < 5; ++i)
            grid->addColumn();
        auto *panel = new Tx11Panel(&form);
        auto *label = new Tx11Label(&form);
        // The theme is applied to what the form holds at this moment, so the grid with its
        // columns, the panel and the label are all created first.
        SetformTheme(&form);
        QCOMPARE(grid->Color(), QColor(221, 238, 225));
        const QList<QColor> columns = {QColor(236, 232, 224), QColor(240, 240, 240), QColor(236, 232, 224),
                                       QColor(240, 240, 240), QColor(236, 232, 224)};
        // Columns and titles alternate by index: 0, 2 and 4 share one pair of colours, 1 and 3 the
        // other.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(grid->Columns(i)->Color(), columns[i]);
            QCOMPARE(grid->Columns(i)->Title()->Color(), i % 2 ? QColor(250, 240, 200) : QColor(230, 220, 180));
        }
        QVERIFY(panel->gradFill());
        QCOMPARE(panel->colorFrom(), QColor(245, 250, 249));
        QCOMPARE(panel->colorTo(), QColor(198, 214, 227));
        QCOMPARE(label->color(), QColor(245, 250, 249));
        QVERIFY(label->transparent());
    }

    // Draws a real grid with one set and one cleared flag and looks for the mark in the pixels,
    // since a painted mark cannot be read back from the model.
    void flagColumnCheckMark()
    {
        QWidget form;
        DataSet ds;
        ds.addFieldDef(QStringLiteral("Name"), FieldType::String, 20);
        ds.addFieldDef(QStringLiteral("Locked"), FieldType::Integer);
        ds.createDataSet();
        ds.appendRecord({QStringLiteral("set"), 1});
        ds.appendRecord({QStringLiteral("clear"), 0});
        DataSource src(&ds);
        auto *grid = new Tx60DBGrid(&form);
        for (const char *f : {"Name", "Locked"}) {
            Tx60Column *c = grid->addColumn();
            // Both language names are set to the same field, so the column shows the same data
            // whichever language is active.
            c->BiDiField()->setFieldName_a(QLatin1String(f));
            c->BiDiField()->setFieldName_e(QLatin1String(f));
            c->setFieldName(QLatin1String(f));
            c->setWidth(80);
        }
        grid->setDataSource(&src);
        grid->resize(240, 120);
        form.resize(260, 140);
        // The list separates field names with a bar, and the upper-case entry still has to match
        // the field "Locked". It is applied before the form is shown, so the first painting
        // already has the marks.
        SetGridBooleanColumProb(&form, QStringLiteral("|LOCKED"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Grabbing the viewport, not the whole grid, makes the rectangles from visualRect usable
        // directly as image coordinates, given a device pixel ratio of 1.
        const QImage image = grid->viewport()->grab().toImage();
        // Counts the clearly red pixels of the cell in column 1, the flag column. Softened edge
        // pixels fall outside the limits, so the set row is only asked for more than ten, while
        // the cleared row must have none.
        const auto redPixels = [&](int row) {
            const QRect r = grid->visualRect(grid->model()->index(row, 1));
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
                }
            return n;
        };
        QVERIFY(redPixels(0) > 10);
        QCOMPARE(redPixels(1), 0);
        ClientSession::saveShot(grid, QStringLiteral("grid-flag-column.png"));
        QVERIFY(flagTextIsSet(QStringLiteral("True")));
        QVERIFY(!flagTextIsSet(QStringLiteral("False")));
        QVERIFY(!flagTextIsSet(QString()));
    }

    // The expected left edges are for a box 400 wide. In English the label stands at 5 with its
    // editor to the right at 131; in Arabic the editor is at 128 and the label to its right at
    // 259.
    void classEditors_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<int>("labelLeft");
        QTest::addColumn<int>("editorLeft");
        QTest::newRow("English") << false << 5 << 131;
        QTest::newRow("Arabic") << true << 259 << 128;
    }

    // Takes a stored value string through the editors and back: build the controls, check what
    // each shows, collect the string unchanged, then edit some values and collect again.
    void classEditors()
    {
        QFETCH(bool, arabic);
        QFETCH(int, labelLeft);
        QFETCH(int, editorLeft);
        SetApplicationLanguage(arabic);
        QScrollArea box;
        box.resize(400, 300);
        // Field 102 is left out on purpose: its editor must appear empty and must not add an item
        // when the string is collected.
        const QString stored = QStringLiteral("101;Memo|103;01/02/2024|104;10:30|105;True|106;مذكرة|107;9");
        CreateClassControls(&box, &box, stored, QStringLiteral("100"));
        QCOMPARE(editorsOf(&box).size(), 7);
        QCOMPARE(labelsOf(&box).size(), 7);
        for (Tx11Label *l : labelsOf(&box))
            QCOMPARE(l->x(), labelLeft);
        for (QWidget *e : editorsOf(&box))
            QCOMPARE(e->x(), editorLeft);
        // The hint holds the id, the data type and the name: field 101 of type 0 named Subject
        // gives "101;0+Subject".
        QCOMPARE(editorOf(&box, 101)->property("Hint").toString(), QStringLiteral("101;0+Subject"));
        QCOMPARE(qobject_cast<QLineEdit *>(editorOf(&box, 101))->text(), QStringLiteral("Memo"));
        QCOMPARE(qobject_cast<QLineEdit *>(editorOf(&box, 103))->text(), QStringLiteral("01/02/2024"));
        QVERIFY(qobject_cast<Tx11CheckBox *>(editorOf(&box, 105))->checked());
        auto *kind = qobject_cast<QComboBox *>(editorOf(&box, 106));
        // The two entries are those of list 100. The stored text has no row number, yet it must be
        // the one shown and must come back unchanged on collecting.
        QCOMPARE(kind->count(), 2);
        QCOMPARE(kind->currentText(), QStringLiteral("مذكرة"));
        // The list's entries read without their row numbers.
        QCOMPARE(kind->itemText(0), QStringLiteral("Letter"));
        auto *serial = qobject_cast<QLineEdit *>(editorOf(&box, 107));
        QVERIFY(serial->isReadOnly()); // a stored value is never changed
        // Rows are 30 high and field 105 is the fifth, index 4; a check box sits 4 lower than its
        // row's top, so 4 * 30 + 4 = 124.
        QCOMPARE(editorOf(&box, 105)->y(), 4 * 30 + 4);
        // The fields fit the box: it scrolls sideways in neither language.
        box.show();
        // The scroll range is worked out during layout, so the pending events have to run before
        // the maximum is read.
        QCoreApplication::processEvents();
        QCOMPARE(box.horizontalScrollBar()->maximum(), 0);
        ClientSession::saveShot(&box, QStringLiteral("class-editors-%1-%2.png").arg(arabic ? "ar" : "en", m_session.engineName()));
        // Collected back: the empty number gives no item.
        QCOMPARE(UpdateClassDataString(&box), stored);

        // Blank date, "00:00" and an unchecked box: no items for the first two, "False" for the box.
        qobject_cast<QLineEdit *>(editorOf(&box, 103))->clear();
        qobject_cast<QLineEdit *>(editorOf(&box, 104))->setText(QStringLiteral("00:00"));
        qobject_cast<Tx11CheckBox *>(editorOf(&box, 105))->SetChecked(false);
        qobject_cast<QLineEdit *>(editorOf(&box, 102))->setText(QStringLiteral("42"));
        // Of the seven fields, 103 and 104 drop out and 102 now appears in its place by field
        // order. An unchecked box still stores "False", so it stays distinct from a field that has
        // no value.
        QCOMPARE(UpdateClassDataString(&box), QStringLiteral("101;Memo|102;42|105;False|106;مذكرة|107;9"));
        // An entry chosen from the list is stored as the list gives it.
        kind->setCurrentIndex(0);
        // The combo shows "Letter", but the string gets "1.Letter" with its row number. A value
        // loaded without a number is collected without one, so both forms occur in stored data and
        // readers must accept both.
        QCOMPARE(UpdateClassDataString(&box), QStringLiteral("101;Memo|102;42|105;False|106;1.Letter|107;9"));
    }

    // Stored values as a person reads them; what is not a list's numbered entry or a check
    // box's word shows as stored.
    void classValuesForDisplay_data()
    {
        // Digits and a dot do not yet make a list entry: "2.5" is a number and must stay whole,
        // and "3." has nothing after the dot, so stripping it would show an empty value. The type
        // decides as well, since a text field keeps "1.Normal" and "False" as they are.
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("list entry") << false << int(cftValueList) << "1.Normal" << "Normal";
        QTest::newRow("list entry, two digits") << false << int(cftValueList) << "12.وارد عام" << "وارد عام";
        QTest::newRow("list: a number") << false << int(cftValueList) << "2.5" << "2.5";
        QTest::newRow("list: typed text") << false << int(cftValueList) << "Other" << "Other";
        QTest::newRow("list: only the number") << false << int(cftValueList) << "3." << "3.";
        QTest::newRow("box ticked") << false << int(cftCheckBox) << "True" << "Yes";
        QTest::newRow("box not ticked, Arabic") << true << int(cftCheckBox) << "False" << "لا";
        QTest::newRow("text keeps its number") << false << int(cftText) << "1.Normal" << "1.Normal";
        QTest::newRow("text keeps False") << false << int(cftText) << "False" << "False";
    }
    void classValuesForDisplay()
    {
        QFETCH(bool, arabic);
        QFETCH(int, type);
        QFETCH(QString, stored);
        SetApplicationLanguage(arabic);
        QTEST(classValueForDisplay(type, stored), "shown");
    }

    void classEditorsLayoutAndEmpty()
    {
        QScrollArea box;
        box.resize(400, 300);
        CreateClassControls(&box, &box, QString(), QStringLiteral("101"));
        QList<int> tops;
        for (QWidget *e : editorsOf(&box))
            tops << e->y();
        // The unknown type keeps its row of the three, empty (the rows come in the server's order).
        QCOMPARE(tops.size(), 2);
        // The row order is not fixed, so the test only asks that the two editors stand on
        // different rows of the three possible tops 0, 30 and 60.
        QVERIFY(tops[0] != tops[1]);
        for (int top : tops)
            QVERIFY(top == 0 || top == 30 || top == 60);
        // An autoinc field without a value proposes the next one.
        clearClassControls(&box);
        // The same box is filled again, so clearing it first is what keeps the earlier class's
        // editors from being found alongside the new ones.
        CreateClassControls(&box, &box, QString(), QStringLiteral("100"));
        QVERIFY(!qobject_cast<QLineEdit *>(editorOf(&box, 107))->text().isEmpty());
        QVERIFY(!qobject_cast<Tx11CheckBox *>(editorOf(&box, 105))->checked());
        // A class without fields gives nothing; class 0 only clears.
        Class_idChange_(&box, &box, Currency(), Currency(), 0);
        QVERIFY(editorsOf(&box).isEmpty());
        CreateClassControls(&box, &box, QString(), QStringLiteral("6000"));
        QVERIFY(editorsOf(&box).isEmpty());
        // Without editors there is nothing to collect, so the result is an empty string.
        QCOMPARE(UpdateClassDataString(&box), QString());
        // Only a class id reaches the field list's SQL.
        QVERIFY_THROWS_EXCEPTION(AppError, CreateClassControls(&box, &box, QString(), QStringLiteral("1 or 1=1")));
    }

    void separatorsRefused_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<int>("field");
        QTest::newRow("text, English") << false << 101;
        QTest::newRow("value list, Arabic") << true << 106;
    }

    // Types real key presses into the editor, because the separators are refused as they are
    // entered; setting the text from code would not be the same path.
    void separatorsRefused()
    {
        QFETCH(bool, arabic);
        QFETCH(int, field);
        SetApplicationLanguage(arabic);
        QScrollArea box;
        box.resize(400, 300);
        CreateClassControls(&box, &box, QString(), QStringLiteral("100"));
        box.show();
        QWidget *editor = editorOf(&box, field);
        QLineEdit *edit = qobject_cast<QLineEdit *>(editor);
        // The value list's editor is a combo box, so the keys go to the line edit inside it.
        // lineEdit() is null for a combo that is not editable, so the test relies on this one
        // being editable.
        if (!edit)
            edit = qobject_cast<QComboBox *>(editor)->lineEdit();
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("a|b;c"));
        QCOMPARE(edit->text(), QStringLiteral("abc"));
        // Five characters are typed: the letters stay as "abc", while the bar and the semicolon
        // are each dropped with one message, hence two.
        QCOMPARE(m_session.script.messages.size(), 2);
        QCOMPARE(m_session.script.messages.first(), classValueSeparatorMessage());
        QVERIFY(classValueSeparatorMessage().contains(arabic ? QStringLiteral("لا يمكن") : QStringLiteral("cannot")));
    }

    // Saves values for department 5 under class 100, then loads them into a second, fresh box.
    // What that box shows can only have come from storage, not from editors left over from the
    // first.
    void departmentValues()
    {
        QScrollArea box;
        box.resize(400, 300);
        AfterScroll_(&box, &box, Currency(), Currency::fromWhole(5), 100);
        qobject_cast<QLineEdit *>(editorOf(&box, 101))->setText(QStringLiteral("ميزانية"));
        qobject_cast<Tx11CheckBox *>(editorOf(&box, 105))->SetChecked(true);
        UpdateEmpDeptClassDataString(&box, Currency(), Currency::fromWhole(5), 100);
        QCOMPARE(m_session.script.messages, QStringList());
        QScrollArea again;
        again.resize(400, 300);
        AfterScroll_(&again, &again, Currency(), Currency::fromWhole(5), 100);
        QCOMPARE(qobject_cast<QLineEdit *>(editorOf(&again, 101))->text(), QStringLiteral("ميزانية"));
        QVERIFY(qobject_cast<Tx11CheckBox *>(editorOf(&again, 105))->checked());
    }

    void tableChooser()
    {
        // The starting values are recognisable markers, so the checks can tell a result that was
        // written from one that was left alone.
        int id = -1, cls = -1;
        QString name = "n", sql = "s", schema = "keep", lists = "l", parent = "p";
        m_session.dialog = [](QDialog *d) {
            auto *t = qobject_cast<TTableSearch *>(d);
            QVERIFY(t);
            ClientSession::saveShot(t, QStringLiteral("table-chooser.png"));
            t->btnOk->click();
        };
        // With no registered table Ok closes as Cancel and nothing changes.
        QVERIFY(!SelectTable(id, cls, name, sql, schema, lists, parent));
        QCOMPARE(id, -1);
        QCOMPARE(schema, QStringLiteral("keep"));
        QVERIFY(ClientSession::exec(QStringLiteral(
            "Insert Into Table_List (Table_id, Class_ID, Table_Name, CustomSQL, Lists) Values (7, 100, 'Cars', 'Select * From Cars', 'Model|Year')")));
        // Table 7 is the only row, so Ok returns it without the handler having to select anything.
        QVERIFY(SelectTable(id, cls, name, sql, schema, lists, parent));
        QCOMPARE(id, 7);
        QCOMPARE(cls, 100);
        QCOMPARE(name, QStringLiteral("Cars"));
        QCOMPARE(sql, QStringLiteral("Select * From Cars"));
        QCOMPARE(lists, QStringLiteral("Model|Year"));
        // An empty parent overwrites the marker "p", unlike the schema below, which keeps the
        // caller's value when none is stored.
        QCOMPARE(parent, QString());
        QCOMPARE(schema, QStringLiteral("keep")); // no stored schema
        // The row is removed again so that later tests find the archive without registered tables,
        // as it was at the start.
        QVERIFY(ClientSession::exec(QStringLiteral("Delete From Table_List Where Table_id = 7")));
        // Without a chosen table the field lists are not touched.
        int none = 0;
        QString tableName;
        QVERIFY(!SelectGetTableFieldAsLsit_(none, nullptr, nullptr, tableName, false));
    }

    // Uses SANE's own test backend, whose devices are named "test:0", "test:1" and so on, so no
    // scanner needs to be connected.
    void sane()
    {
        const QList<ScannerDevice> devices = saneDevices();
        QVERIFY(!devices.isEmpty());
        QVERIFY(devices.first().name.startsWith(QStringLiteral("test:")));
        // With the list of backends emptied, the next call must find nothing, which shows that
        // devices are looked up anew and not remembered.
        saneBackends(QString());
        QVERIFY(saneDevices().isEmpty());
        // The options dialog opens with an empty scanner list and every option loaded.
        TSetupOptions d;
        // FxBeforeOpen loads the options into the controls, so a dialog that is never shown can
        // still be checked.
        d.FxBeforeOpen();
        QCOMPARE(d.cbScanner->count(), 0);
        QCOMPARE(d.lsPart1->GetData(), QStringLiteral("Treatment_id"));
        // Puts the backend back, because optionsDialog comes later and expects at least one
        // scanner.
        saneBackends(QStringLiteral("test\n"));
    }

    void optionsDialog_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }

    void optionsDialog()
    {
        QFETCH(bool, arabic);
        SetApplicationLanguage(arabic);
        // The chosen scanner is kept in the configuration file, so it is written before the dialog
        // loads its values.
        IniFile(ConfigFile()).writeString(QStringLiteral("GenSetting"), QStringLiteral("Scanner"), QStringLiteral("test:1"));
        TSetupOptions d;
        d.FxBeforeOpen();
        QVERIFY(d.cbScanner->count() >= 1);
        // The number of test devices depends on the SANE setup. With two or more the stored
        // "test:1" is selected; with just one it cannot be found and the choice falls to "test:0".
        QCOMPARE(d.cbScanner->currentData().toString(), d.cbScanner->count() > 1 ? QStringLiteral("test:1") : QString("test:0"));
        QCOMPARE(d.lsPart1->GetData(), QStringLiteral("Treatment_id"));
        QCOMPARE(d.lsSeparator->GetData(), QStringLiteral("/"));
        QVERIFY(d.lsDeptClass->count() > 1);
        // The password box starts empty and masked; the placeholder is the only thing it shows.
        QCOMPARE(d.edtPassword->text(), QString());
        QCOMPARE(d.edtPassword->echoMode(), QLineEdit::Password);
        QVERIFY(!d.edtPassword->placeholderText().isEmpty());
        QVERIFY(!d.edtSendTime->isEnabled());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        ClientSession::saveShot(&d, QStringLiteral("options-general-%1.png").arg(arabic ? "ar" : "en"));
        d.Pages->setCurrentIndex(1);
        ClientSession::saveShot(&d, QStringLiteral("options-mail-%1.png").arg(arabic ? "ar" : "en"));
        QTest::keyClick(&d, Qt::Key_Escape);
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    // Goes through a refused save, a corrected save in the same dialog, and then a second dialog
    // that clears the table id. The order matters: the second part starts from the text the first
    // one left in the boxes.
    void optionsSave()
    {
        TSetupOptions d;
        d.FxBeforeOpen();
        d.show();
        const QString digitsBefore = settingValue("TREATPART1DIGITS");
        // A count that is not a whole number: a message, nothing saved, the dialog stays.
        d.edtDigits1->setText(QStringLiteral("x2"));
        d.edtHost->setText(QStringLiteral("smtp.example.org"));
        d.btnOk->click();
        QCOMPARE(m_session.script.messages.size(), 1);
        QVERIFY(m_session.script.messages.first().contains(QStringLiteral("x2")));
        QCOMPARE(d.result(), 0);
        QCOMPARE(settingValue("TREATPART1DIGITS"), digitsBefore);
        // The host was valid, yet it must not be stored either: the digit count is checked before
        // any setting is written, so a refused save changes nothing by halves.
        QVERIFY(settingValue("MAIL.HOST") != QStringLiteral("smtp.example.org"));

        d.edtDigits1->setText(QStringLiteral("4"));
        // A port that is not a number is not refused as the digit count is: it is stored as 0
        // without a message, so the message count stays at 1 after the second Ok.
        d.edtPort->setText(QStringLiteral("abc"));
        d.xUseHijri->setChecked(false);
        d.lsPart2->SetData(QStringLiteral("Dept_id"));
        d.lsSeparator->SetData(QStringLiteral("-"));
        d.edtPassword->setText(QStringLiteral("n3w-Secret"));
        d.btnOk->click();
        QCOMPARE(m_session.script.messages.size(), 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(settingValue("TREATPART1DIGITS"), QStringLiteral("4"));
        QCOMPARE(settingValue("MAIL.PORT"), QStringLiteral("0"));
        QCOMPARE(settingValue("MAIL.HOST"), QStringLiteral("smtp.example.org"));
        QCOMPARE(settingValue("USEHIJRI"), QStringLiteral("False"));
        QCOMPARE(settingValue("TREATPART2"), QStringLiteral("Dept_id"));
        QCOMPARE(settingValue("TREATSERIALSEPARTOR"), QStringLiteral("-"));
        // The password went to the server's credential store, never to a Settings row.
        QCOMPARE(DCount_S(QStringLiteral("Settings"), QStringLiteral("Setting_name like '*PASSWORD*'")), 0);
        // The table id cleared to 0 keeps the stored table name.
        TSetupDataRec o = SetupData();
        o.Dept_Table = QStringLiteral("Depts");
        setSetupData(o);
        // The name has to be saved before the next dialog is created, since that dialog loads its
        // boxes from the setup data.
        SaveSetupData(0, 0);
        TSetupOptions again;
        again.FxBeforeOpen();
        again.edtDeptTable->setText(QStringLiteral("0"));
        again.btnOk->click();
        QCOMPARE(settingValue("DEPT_TABLE"), QStringLiteral("Depts"));
    }

    void optionsEntry()
    {
        // ExecProc finds the dialog by its registered name, so the screens are registered before
        // anything is looked up.
        RegisterClientScreens();
        QVERIFY(procRegistered(QStringLiteral("ShowSetupOptions")));
        QCOMPARE(GetFormName(QStringLiteral("Setup_Options")), QStringLiteral("Setup options"));
        int shown = 0;
        // Rejecting the dialog lets the modal call return; without it the test would wait for a
        // user. The comparison adds 1 only when the dialog is the options dialog.
        m_session.dialog = [&](QDialog *d) {
            shown += qobject_cast<TSetupOptions *>(d) != nullptr;
            d->reject();
        };
        QVERIFY(ExecProc(QStringLiteral("ShowSetupOptions")));
        QCOMPARE(shown, 1);
        TzSecUsersFormPreviliges refused;
        refused.ScreenKey = QStringLiteral("Setup_Options");
        // The entry without rights is put in front of the full list, so that it decides for this
        // one screen while the others keep their rights.
        setScreenSec(QList<TzSecUsersFormPreviliges>{refused} + allScreenRights(true));
        ExecProc(QStringLiteral("ShowSetupOptions"));
        // The rights are restored before the checks, because a failing check leaves the function
        // at once and would leave later tests with the restricted list.
        setScreenSec(allScreenRights(true));
        QCOMPARE(shown, 1);
        // The refusal names the right missing.
        QCOMPARE(m_session.script.messages,
                 QStringList {"You do not have permission to do this task\nMissing right: Open on the screen \"Setup options\""});
    }

    // The version is written out in both rows and again in the check of the client's label, so a
    // new version number means changing all of these.
    void aboutBox_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<QString>("server");
        QTest::newRow("English") << false << "Server ver: 1.0.47";
        QTest::newRow("Arabic") << true << "إصدار الخادم: 1.0.47";
    }

    void aboutBox()
    {
        QFETCH(bool, arabic);
        QFETCH(QString, server);
        SetApplicationLanguage(arabic);
        // The server's version is asked over the running session and handed to the box, which only
        // adds the caption in the current language.
        auto *box = new TAppAbout(docAdmin->GetVersion());
        QCOMPARE(box->LServerVer->text(), server);
        QCOMPARE(box->LVer->text(), arabic ? QStringLiteral("الإصدار: 1.0.47") : QStringLiteral("Ver: 1.0.47"));
        QVERIFY(!box->findChild<QLabel *>(QStringLiteral("Logo"))->pixmap().isNull());
        QCOMPARE(box->findChildren<QLabel *>(QStringLiteral("MakerLine")).size(), 3);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        ClientSession::saveShot(box, QStringLiteral("about-%1.png").arg(arabic ? "ar" : "en"));
        // The box has no parent to delete it, so the test does.
        delete box;
    }
};

// The class is declared in this source file, so the moc output has to be included at its end;
// without it the Q_OBJECT parts would not link.
CLIENT_SESSION_TEST_MAIN(TestHelpers)
#include "tst_helpers.moc"
