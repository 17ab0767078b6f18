// The two data grids over a real dataset: bilingual columns and titles in both directions,
// record numbers, row colours, the cell-colour event, Enter and Space, automatic widths, the
// footer totals, the layout file, dropped files, selection and in-place entry of numbers.
#include <QtTest>

#include "gridfixtures.h"

#include "core/inifile.h"
#include "core/paths.h"
#include "ui/dbaware/datasourcebinding.h"
#include "ui/grids/gridsupport.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/tx11dbgridfooter.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txgridparts.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// A form holding one grid over the item list, with columns Id, name by language, Qty, Price.
template <typename Grid>
struct GridForm
{
    // Members are destroyed in reverse order: src, then ds, then the form with the grid it owns.
    // The grid thus outlives its source in every test using this form, which relies on the
    // behaviour that sourceFreedBeforeGrid() checks. src also needs ds declared before it.
    QWidget form;
    DataSet ds;
    DataSource src{&ds};
    Grid *grid;

    // Leaves a shown form with the first record current. Passing true starts in Arabic, while
    // tests of a language change start in English and turn the form later.
    explicit GridForm(bool rightToLeft = false)
    {
        // The names of form and grid are part of what is tested: together they give the layout
        // section "frmTest.G", and the grid's name opens the message about illegal widths.
        form.setObjectName(QStringLiteral("frmTest"));
        form.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        grid = new Grid(&form);
        grid->setObjectName(QStringLiteral("G"));
        grid->setGeometry(0, 0, 600, 300);
        makeItems(ds);
        auto add = [&](const QString &a, const QString &e, const QString &ca, const QString &ce) {
            auto *c = grid->addColumn();
            c->Title()->setCaption_a(ca);
            c->Title()->setCaption_e(ce);
            c->BiDiField()->setFieldName_a(a);
            c->BiDiField()->setFieldName_e(e);
            return c;
        };
        // The tests address columns by these positions: Id 0, name 1, Qty 2, Price 3. Only the
        // name has a different field for each language.
        add("Id", "Id", QStringLiteral("الرقم"), "No");
        add("Name_a", "Name_e", QStringLiteral("الاسم"), "Name");
        add("Qty", "Qty", QStringLiteral("الكمية"), "Qty");
        add("Price", "Price", QStringLiteral("السعر"), "Price");
        grid->setDataSource(&src);
        form.resize(640, 360);
        form.show();
        // Handles the events left by showing the form, so that sizes and positions are settled
        // when a test reads them.
        QCoreApplication::processEvents();
    }
};

// The second grid, noting where its first title is painted.
class TitleProbe : public Tx60DBGrid
{
public:
    using Tx60DBGrid::Tx60DBGrid;
    // Mutable because paintTitle() is const. It keeps the rectangle of the latest painting, and is
    // invalid until the header has been painted once.
    mutable QRect firstTitle;
    void paintTitle(QPainter &painter, const QRect &rect, int column) const override
    {
        if (column == 0)
            firstTitle = rect;
        // The title is still drawn in the normal way, so a picture taken of the header matches the
        // noted rectangle.
        Tx60DBGrid::paintTitle(painter, rect, column);
    }
};

// Reads the cells in the present column order, so a moved column shows up as moved text. Hidden
// columns are included.
QStringList rowTexts(TxCustomDataGrid *grid, int row)
{
    QStringList t;
    for (int c = 0; c < grid->columnCount(); ++c)
        t << grid->cellText(row, c);
    return t;
}

// Delivers the press directly and returns when it has been handled, whether or not the widget has
// the focus. The event carries no text, so it suits command keys and not typing.
void pressKey(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent ev(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &ev);
}

} // namespace

class TestGrid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Expected texts such as "0.1" and "2,239" are written for this locale.
        // decimalEntryInCommaLocale() changes it and has to put it back for the tests after it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // A column's default width shows its whole title in either language, and a date column
    // a whole date.
    void defaultWidthsShowWholeTexts()
    {
        Tx11dbGrid g11;
        Tx60DBGrid g60;
        const QString arabic = QStringLiteral("وقت الحالة الطويل جدا"), english = QStringLiteral("Transition Time");
        // The last argument is the width asked for. 40 is too narrow for these titles, so the
        // title decides; the one-letter title further down leaves the 90 asked for as it is.
        TxColumn *columns[] = {addFieldColumn(&g11, QStringLiteral("TrTimestr"), arabic, english, 40),
                               addFieldColumn(&g60, QStringLiteral("TrTimestr"), arabic, english, 40)};
        for (TxColumn *c : columns)
            for (const auto &[caption, font] : {std::pair{arabic, c->Title()->Font_a()}, std::pair{english, c->Title()->Font_e()}})
                QVERIFY2(c->Width() >= QFontMetrics(font).horizontalAdvance(caption) + 5, qPrintable(caption));
        QCOMPARE(addFieldColumn(&g11, QStringLiteral("Code"), QStringLiteral("ك"), QStringLiteral("C"), 90)->Width(), 90);
        QVERIFY(dateColumnWidth(&g11) > QFontMetrics(g11.font()).horizontalAdvance(QStringLiteral("16-12-2026")) + 4);
    }

    // One column shows the English field in an English form and the Arabic field after the
    // form turns Arabic; titles follow, fonts and alignments too.
    void tx11ColumnsFollowTheLanguage()
    {
        GridForm<Tx11dbGrid> f;
        QCOMPARE(rowTexts(f.grid, 0).at(1), QString("Pen"));
        QCOMPARE(f.grid->Columns(1)->Title()->Caption(), QString("Name"));
        QFont arabicFont(QStringLiteral("Arial"), 14);
        // Set on the Arabic side while English is showing, so these values may appear only after
        // the form has turned.
        f.grid->Columns(1)->_BiDiField()->setFont_a(arabicFont);
        f.grid->Columns(1)->_BiDiField()->setAlign_a(Qt::AlignRight);
        f.form.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        QCOMPARE(rowTexts(f.grid, 0).at(1), QStringLiteral("قلم"));
        QCOMPARE(f.grid->Columns(1)->Title()->Caption(), QStringLiteral("الاسم"));
        QCOMPARE(f.grid->Columns(1)->Font().pointSize(), 14);
        QCOMPARE(f.grid->Columns(1)->Alignment(), Qt::Alignment(Qt::AlignRight));
        // Column 0 was given no Arabic alignment and stays on the left, the default of this grid.
        // The other grid defaults to the right, as tx11EmptyArabicFieldKeepsFieldTx60ClearsIt()
        // shows.
        QCOMPARE(f.grid->Columns(0)->Alignment(), Qt::Alignment(Qt::AlignLeft));
        // Turning back must bring the English field and title again: showing Arabic may not
        // overwrite the English settings.
        f.form.setLayoutDirection(Qt::LeftToRight);
        QCoreApplication::processEvents();
        QCOMPARE(rowTexts(f.grid, 0).at(1), QString("Pen"));
        QCOMPARE(f.grid->Columns(1)->Title()->Caption(), QString("Name"));
    }

    // A caption of blanks counts as none. The title then keeps caption and font of the other
    // language together, instead of going empty or mixing the two.
    void tx11BlankArabicCaptionKeepsTitle()
    {
        GridForm<Tx11dbGrid> f;
        auto *t = f.grid->Columns(2)->Title();
        t->setCaption_a(QStringLiteral("   "));
        f.form.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        QCOMPARE(t->Caption(), QString("Qty"));
        QVERIFY(t->Font().bold());  // still the English (bold) font
    }

    // The grids differ on purpose here: with no Arabic field name, Tx11dbGrid goes on showing Qty,
    // while Tx60DBGrid takes over the empty name and its cells become blank. Code shared by the
    // two must keep this difference.
    void tx11EmptyArabicFieldKeepsFieldTx60ClearsIt()
    {
        GridForm<Tx11dbGrid> f11;
        f11.grid->Columns(2)->_BiDiField()->setFieldName_a(QString());
        f11.form.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        QCOMPARE(f11.grid->Columns(2)->FieldName(), QString("Qty"));

        GridForm<Tx60DBGrid> f60;
        f60.grid->Columns(2)->BiDiField()->setFieldName_a(QString());
        f60.form.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        QCOMPARE(f60.grid->Columns(2)->FieldName(), QString());
        // A column without a field gives an empty text, not an error.
        QCOMPARE(f60.grid->cellText(0, 2), QString());
        QCOMPARE(f60.grid->Columns(1)->Alignment(), Qt::Alignment(Qt::AlignRight));  // Align_a default
    }

    // Pins the values of a grid nobody has configured. Changing one would alter forms that rely on
    // it without setting it. Neighbouring columns have different colours, in the cells and in the
    // titles.
    void defaults()
    {
        GridForm<Tx11dbGrid> f;
        QCOMPARE(f.grid->Columns(0)->Color(), QColor(Qt::white));
        QCOMPARE(f.grid->Columns(1)->Color(), QColor(0xEC, 0xE8, 0xE0));
        QCOMPARE(f.grid->Columns(0)->Title()->Color(), QColor(0xFA, 0xF0, 0xC8));
        QCOMPARE(f.grid->Columns(1)->Title()->Color(), QColor(0xE6, 0xDC, 0xB4));
        auto *t = f.grid->Columns(0)->Title();
        QCOMPARE(t->Alignment(), Qt::Alignment(Qt::AlignHCenter));
        QCOMPARE(t->FontColor(), QColor(0x80, 0x00, 0x80));
        QCOMPARE(t->Font_a().pointSize(), 8);
        QVERIFY(t->Font_e().bold());
        QVERIFY(!t->Font_a().bold());
        QCOMPARE(f.grid->_TitleHeight(), 24);
        QCOMPARE(f.grid->_ViewRecNoWidth(), 48);
        Tx60DBGrid g60;
        QCOMPARE(g60.Options(), 3325);
        QCOMPARE(g60.font().pointSize(), 8);
        QVERIFY(!g60.About().isEmpty());
    }

    void recordNumbers()
    {
        GridForm<Tx11dbGrid> f;
        // The indicator is switched off first to show that record numbers switch it on again: they
        // are drawn in that column and have no place without it.
        f.grid->setOptions(f.grid->Options() & ~dgIndicator);
        f.grid->set_ViewRecordNo(true);
        QVERIFY(f.grid->Options() & dgIndicator);
        // The number area is added to the indicator's own 11 pixels: 11 + 48 = 59.
        QCOMPARE(f.grid->indicatorWidth(), 11 + 48);
        // Widths are held between 20 and 200 without an error: 5 becomes 20 and 500 becomes 200.
        f.grid->set_ViewRecNoWidth(5);
        QCOMPARE(f.grid->_ViewRecNoWidth(), 20);
        f.grid->set_ViewRecNoWidth(500);
        QCOMPARE(f.grid->_ViewRecNoWidth(), 200);
        // Rows count from 0, record numbers from 1. A closed dataset gives 0, as checked at the
        // end.
        QCOMPARE(f.grid->recordNumberOfRow(1), 2);
        f.ds.last();
        f.ds.append();
        // The new row has no record number of its own yet: it shows RecordCount + 1.
        QCOMPARE(f.grid->recordNumberOfRow(f.ds.currentRow()), 4);
        f.ds.cancel();
        f.ds.close();
        QCOMPARE(f.grid->recordNumberOfRow(0), 0);
    }

    void rowColoursAndCellColourEvent()
    {
        GridForm<Tx11dbGrid> f;
        f.grid->setOptions(f.grid->Options() | dgAlwaysShowSelection);
        f.grid->set_RowBiColor(true);
        QColor font, cell;
        f.grid->cellColors(0, 1, false, font, cell);
        // Row 0 holds record 1, and each part of the column's colour drops by 16: 236, 232, 224
        // become 220, 216, 208. Record 2 keeps the plain colour, so the two shades alternate.
        QCOMPARE(cell, QColor(0xEC - 16, 0xE8 - 16, 0xE0 - 16));  // record 1 is darker
        f.grid->cellColors(1, 1, false, font, cell);
        QCOMPARE(cell, QColor(0xEC, 0xE8, 0xE0));
        QList<int> calls;
        // Both colours are passed by reference, already worked out by the grid; what the handler
        // writes is what the cell gets.
        f.grid->set_OnCellColor([&](QObject *, int column, QColor &fc, QColor &cc) {
            calls << column;
            fc = Qt::red;
            cc = Qt::yellow;
        });
        f.grid->cellColors(1, 2, false, font, cell);
        QCOMPARE(cell, QColor(Qt::yellow));
        QCOMPARE(font, QColor(Qt::red));
        calls.clear();
        // A highlighted cell takes the palette's colours, so that the selection looks the same
        // whatever the handler would choose.
        f.grid->cellColors(0, 0, true, font, cell);  // highlighted: the handler is not asked
        QVERIFY(calls.isEmpty());
        QCOMPARE(cell, f.grid->palette().color(QPalette::Active, QPalette::Highlight));
        // In a disabled grid the handler is not asked even for an ordinary cell. Row 0 still
        // counts as highlighted there.
        f.grid->setEnabled(false);
        f.grid->cellColors(1, 2, false, font, cell);
        QVERIFY(calls.isEmpty());
        QVERIFY(f.grid->isHighlighted(0, 0));
    }

    void cellAlignmentInBothDirections()
    {
        GridForm<Tx60DBGrid> f;
        // cellAlignment() may also carry vertical flags; masking leaves just the side to compare.
        auto side = [&](int column) { return f.grid->cellAlignment(column) & (Qt::AlignLeft | Qt::AlignRight); };
        QCOMPARE(side(1), Qt::Alignment(Qt::AlignLeft));
        f.form.setLayoutDirection(Qt::RightToLeft);
        QCoreApplication::processEvents();
        // Align_a is right-justified: a text column mirrors it to the left, a number keeps it.
        QCOMPARE(side(1), Qt::Alignment(Qt::AlignLeft));
        QCOMPARE(side(0), Qt::Alignment(Qt::AlignRight));
        // The other half of the mirroring: a text column set to the left in Arabic appears on the
        // right. Number columns are not mirrored, so right stays right for Id.
        f.grid->Columns(1)->BiDiField()->setAlign_a(Qt::AlignLeft);
        QCOMPARE(side(1), Qt::Alignment(Qt::AlignRight));
    }

    void sourceFreedBeforeGrid()
    {
        QWidget form;
        DataSet ds;
        makeItems(ds);
        // On the heap, so that the test can free the source while the grid and the dataset live
        // on.
        auto *src = new DataSource(&ds);
        auto *grid = new Tx11dbGrid(&form);
        grid->addColumn()->BiDiField()->setFieldName_e(QStringLiteral("Name_e"));
        grid->set_Footer(new Tx11dbGridFooter);
        grid->setDataSource(src);
        form.show();
        QCoreApplication::processEvents();
        QCOMPARE(grid->gridModel()->rowCount(), 3);
        // The grid must let go of the source by itself: its three rows become none. The calls
        // after this one each take a path that would otherwise reach for the freed source.
        delete src;
        QCoreApplication::processEvents();
        QCOMPARE(grid->gridModel()->rowCount(), 0);
        QCOMPARE(grid->cellText(0, 0), QString());
        // repaint() draws at once, where update() would only ask for it later, so a painting that
        // still used the source would fail here.
        grid->viewport()->repaint();
        QVERIFY(!grid->Columns(0)->ReadOnly());
    }

    void dataValuesAreOneLine()
    {
        GridForm<Tx11dbGrid> f;
        auto *c = f.grid->addColumn();
        c->BiDiField()->setFieldName_e(QStringLiteral("Notes"));
        QCOMPARE(f.grid->cellText(0, f.grid->columnCount() - 1), QString("first;second|third"));
        // The model's display text is checked beside cellText(), since Qt's own drawing asks the
        // model. The two must agree on the one-line form.
        QCOMPARE(f.grid->gridModel()->data(f.grid->gridModel()->index(0, f.grid->columnCount() - 1), Qt::DisplayRole)
                     .toString(),
                 QString("first;second|third"));
    }

    void enterMovesToNextColumn_data()
    {
        QTest::addColumn<bool>("tx60");
        QTest::newRow("Tx11dbGrid") << false;
        QTest::newRow("Tx60DBGrid") << true;
    }
    void enterMovesToNextColumn()
    {
        QFETCH(bool, tx60);
        // Only the form asked for is built. The pointers below are set to its parts, so the same
        // steps run on either grid through the common base class.
        std::unique_ptr<GridForm<Tx11dbGrid>> f11;
        std::unique_ptr<GridForm<Tx60DBGrid>> f60;
        TxCustomDataGrid *grid;
        DataSet *ds;
        if (tx60) {
            f60 = std::make_unique<GridForm<Tx60DBGrid>>();
            grid = f60->grid;
            ds = &f60->ds;
        } else {
            f11 = std::make_unique<GridForm<Tx11dbGrid>>();
            grid = f11->grid;
            ds = &f11->ds;
        }
        QList<int> seen;
        // The key is passed by reference and the handler runs after the grid has dealt with it. A
        // key the grid used has become 0; one it left alone keeps its code.
        grid->setOnKeyDown([&](QObject *, int &key, Qt::KeyboardModifiers) { seen << key; });
        grid->setSelectedIndex(0);
        pressKey(grid, Qt::Key_Return);
        QCOMPARE(grid->SelectedIndex(), 1);
        QCOMPARE(seen, QList<int>({0}));  // the form's handler sees the consumed key as 0
        // Hiding a column does not take it out of the Enter order: from 1 the next stop is 2,
        // although it cannot be seen, and then 3.
        grid->Columns(2)->setVisible(false);
        pressKey(grid, Qt::Key_Return);
        QCOMPARE(grid->SelectedIndex(), 2);  // onto the hidden column
        pressKey(grid, Qt::Key_Return);
        QCOMPARE(grid->SelectedIndex(), 3);
        QCOMPARE(ds->currentRow(), 0);
        pressKey(grid, Qt::Key_Return);  // last column: as Tab, to the next row's first column
        QCOMPARE(ds->currentRow(), 1);
        QCOMPARE(grid->SelectedIndex(), 0);
        // With whole rows selected there is no column to move to, so Enter is not consumed: the
        // handler sees the real key and the column stays at 0.
        grid->setOptions(grid->Options() | dgRowSelect);
        seen.clear();
        pressKey(grid, Qt::Key_Return);
        QCOMPARE(seen, QList<int>({int(Qt::Key_Return)}));
        QCOMPARE(grid->SelectedIndex(), 0);
    }

    void tabOnLastRowAppends()
    {
        GridForm<Tx11dbGrid> f;
        f.ds.last();
        // Column 3 is the last one, so Enter would go to the next row. There is none, and a new
        // record is started instead.
        f.grid->setSelectedIndex(3);
        pressKey(f.grid, Qt::Key_Return);
        QCOMPARE(f.ds.state(), DataSetState::Insert);
        f.ds.cancel();
        // The same keys on a read-only grid must leave the dataset in Browse. The new record was
        // cancelled before, so the state seen at the end comes from this key press alone.
        f.grid->setReadonly(true);
        f.ds.last();
        f.grid->setSelectedIndex(3);
        pressKey(f.grid, Qt::Key_Return);
        QCOMPARE(f.ds.state(), DataSetState::Browse);
    }

    void cellTextsAreBidiSafe()
    {
        const QFontMetrics fm(QApplication::font());
        // A size keeps "11 KB" in a right-to-left cell (no reordering to "KB 11").
        QCOMPARE(cellDisplayText(QStringLiteral("11 KB"), Qt::RightToLeft, fm, 500), QString(QChar(0x200E)) + QStringLiteral("11 KB"));
        QCOMPARE(cellDisplayText(QStringLiteral("11 KB"), Qt::LeftToRight, fm, 500), QStringLiteral("11 KB"));
        QCOMPARE(cellDisplayText(QStringLiteral("12"), Qt::RightToLeft, fm, 500), QStringLiteral("12"));
        // A long Latin name in an Arabic grid loses its end, never its start ("iting approval").
        const QString shown = cellDisplayText(QStringLiteral("Awaiting approval"), Qt::RightToLeft, fm,
                                              fm.horizontalAdvance(QStringLiteral("Awaiting")));
        QVERIFY2(shown.startsWith(QStringLiteral("Aw")), qPrintable(shown));
        QVERIFY(shown.endsWith(QChar(0x2026)));
    }

    void untouchedNewRowIsDropped()
    {
        // Enter past the last row makes a new row; leaving it untouched drops it silently, even
        // when posting it would be refused.
        GridForm<Tx60DBGrid> f;
        ErrorCatcher errors;
        // Posting the new row as it stands would raise this error. A silent drop therefore proves
        // that no post was tried.
        f.ds.beforePost = [](DataSet &d) {
            if (d.fieldByName(u"Name_e")->asString().isEmpty())
                throw AppError(QStringLiteral("Name required"));
        };
        // A value filled in for a new record does not count as typing: Qty is 1 here, and the row
        // is still taken as untouched.
        f.ds.onNewRecord = [](DataSet &d) { d.fieldByName(u"Qty")->setAsInteger(1); };
        f.ds.last();
        f.grid->setSelectedIndex(3);
        pressKey(f.grid, Qt::Key_Return);
        QCOMPARE(f.ds.state(), DataSetState::Insert);
        pressKey(f.grid, Qt::Key_Up);
        QCOMPARE(f.ds.state(), DataSetState::Browse);
        QCOMPARE(f.ds.recordCount(), 3);
        QVERIFY(errors.messages.isEmpty());
        // A typed row is still posted (and refused when it must be).
        f.ds.last();
        f.grid->setSelectedIndex(3);
        pressKey(f.grid, Qt::Key_Return);
        // One field written after the row was made is enough to keep it. Leaving now tries to
        // post, the missing name is refused, and the dataset stays in Insert so that the entry is
        // not lost.
        f.ds.fieldByName(u"Price")->setAsFloat(2.5);
        pressKey(f.grid, Qt::Key_Up);
        QCOMPARE(errors.messages.size(), 1);
        QCOMPARE(f.ds.state(), DataSetState::Insert);
        f.ds.cancel();
    }

    void ellipsisColumnOpensItsPicker()
    {
        // A read-only picker column (as a class's field): Enter, F2, a double-click and the
        // "..." button of its cell all open the picker.
        GridForm<Tx60DBGrid> f;
        Tx60Column *c = f.grid->Columns(1);
        c->setButtonStyle(cbsEllipsis);
        c->setReadOnly(true);
        int opened = 0;
        // The counter goes up by one for each way of opening, so a way that opened the picker
        // twice, or not at all, would show.
        f.grid->setOnEditButtonClick([&opened](QObject *) { ++opened; });
        f.grid->setSelectedIndex(1);
        pressKey(f.grid, Qt::Key_Return);
        QCOMPARE(opened, 1);
        QCOMPARE(f.grid->SelectedIndex(), 1);
        pressKey(f.grid, Qt::Key_F2);
        QCOMPARE(opened, 2);
        const QRect cell = f.grid->visualRect(f.grid->model()->index(2, 1));
        // The double-click lands in another row than the current one, so the dataset has to move
        // to row 2 as well: the picker works on the current record.
        QTest::mouseDClick(f.grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(opened, 3);
        QCOMPARE(f.ds.currentRow(), 2);
        // The cell's editor carries the button, its text cannot be typed over.
        QVERIFY(f.grid->model()->flags(f.grid->model()->index(2, 1)) & Qt::ItemIsEditable);
        static_cast<QAbstractItemView *>(f.grid)->edit(f.grid->model()->index(2, 1));
        QCoreApplication::processEvents();
        // Item views place their editors inside the viewport, so the search starts there.
        auto *editor = f.grid->viewport()->findChild<TxEllipsisEdit *>();
        QVERIFY(editor);
        QVERIFY(editor->lineEdit()->isReadOnly());
        editor->button()->click();
        QCOMPARE(opened, 4);
        // Other columns keep Enter for moving on.
        f.grid->setSelectedIndex(2);
        pressKey(f.grid, Qt::Key_Return);
        QCOMPARE(opened, 4);
        QCOMPARE(f.grid->SelectedIndex(), 3);
    }

    void rowsFollowInsertsAndDeletes()
    {
        GridForm<Tx60DBGrid> f;
        // Counts the rows the view itself has, not the dataset's records, so a change the grid was
        // not told about would be noticed.
        auto rows = [&] { return f.grid->verticalHeader()->count(); };
        QCOMPARE(rows(), 3);
        f.ds.append();
        // The new row shows as soon as it is started, before it is posted, and becomes the current
        // one. Cancelling takes it away again.
        QCOMPARE(rows(), 4);
        QCOMPARE(f.grid->currentIndex().row(), 3);
        f.ds.cancel();
        QCOMPARE(rows(), 3);
        f.ds.first();
        f.ds.deleteRecord();
        QCOMPARE(rows(), 2);
        // The values follow the order of the item list's fields: both names come after the id,
        // Arabic first.
        f.ds.appendRecord({9, QStringLiteral("ج"), QStringLiteral("New"), 1, 1.0, QStringLiteral("1"), false,
                           QStringLiteral("N"), QString()});
        QCOMPARE(rows(), 3);
        QCOMPARE(f.grid->cellText(2, 1), QString("New"));
    }

    void cursorFollowsBothWays()
    {
        GridForm<Tx60DBGrid> f;
        f.ds.next();
        QCOMPARE(f.grid->currentIndex().row(), 1);
        // Choosing a cell moves the dataset to its row and also sets the current column, both from
        // the one index.
        f.grid->setCurrentIndex(f.grid->gridModel()->index(2, 1));
        QCOMPARE(f.ds.currentRow(), 2);
        QCOMPARE(f.grid->SelectedIndex(), 1);
    }

    void autoWidths()
    {
        GridForm<Tx11dbGrid> f;
        // Without the indicator, and with the scroll bars off, the full width of the viewport is
        // left to the columns, which makes the sums exact.
        f.grid->setOptions(dgTitles | dgEditing);
        f.grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        f.grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The display widths of the fields are the shares: of 400 pixels the first gets 400 * 10 /
        // 40 = 100 and the second 400 * 30 / 40 = 300.
        f.ds.fieldByName(u"Name_e")->setDisplayWidth(10);
        f.ds.fieldByName(u"Qty")->setDisplayWidth(30);
        f.grid->Columns(0)->setWidth(50);
        f.grid->Columns(3)->setWidth(50);
        f.grid->Columns(1)->set_AutoSize(true);
        f.grid->Columns(2)->set_AutoSize(true);
        // The frame takes its width on both sides, so it is added twice to reach a viewport of
        // exactly 500. The check below makes sure of that before the shares are compared.
        f.grid->resize(500 + 2 * f.grid->frameWidth(), 200);
        QCoreApplication::processEvents();
        QCOMPARE(f.grid->viewport()->width(), 500);
        // 500 - 100 fixed = 400, shared 10:30.
        QCOMPARE(f.grid->Columns(1)->Width(), 100);
        QCOMPARE(f.grid->Columns(2)->Width(), 300);
    }

    void autoWidthsWithoutRoom()
    {
        GridForm<Tx11dbGrid> f;
        ErrorCatcher errors;
        f.grid->setOptions(dgTitles | dgEditing);
        f.grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        f.grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        f.grid->Columns(2)->setVisible(false);
        f.grid->Columns(3)->setVisible(false);
        // Column 0 takes all the room and the hidden columns take none, so nothing is left to
        // share out.
        f.grid->Columns(0)->setWidth(f.grid->viewport()->width());
        f.grid->Columns(1)->set_AutoSize(true);
        // The widths are worked out inside set_AutoSize() itself, so the message is there without
        // waiting for events. It comes once, and the column ends at 0.
        QCOMPARE(errors.messages.size(), 1);
        QVERIFY(errors.messages.first().startsWith("G.SetupColumnsWidths: Illegal columns widths."));
        QCOMPARE(f.grid->Columns(1)->Width(), 0);
    }

    void columnAssignKeepsBinding()
    {
        GridForm<Tx11dbGrid> f;
        Tx11Column *from = f.grid->Columns(1);
        Tx11Column *to = f.grid->Columns(3);
        // Switched on in the source column, so that the last check can show it is not copied. The
        // width it led to is copied as a plain number.
        from->set_AutoSize(true);
        from->setColor(Qt::cyan);
        to->Assign(*from);
        QCOMPARE(to->Width(), from->Width());
        QCOMPARE(to->Color(), QColor(Qt::cyan));
        QCOMPARE(to->Title()->Caption(), QString("Name"));
        // Assign() takes over the looks and the title but not the fields: the target is now titled
        // "Name" and still shows Price.
        QCOMPARE(to->_BiDiField()->FieldName_e(), QString("Price"));
        QVERIFY(!to->_AutoSize());
    }

    void totalOnlyForNumbers()
    {
        GridForm<Tx11dbGrid> f;
        ErrorCatcher errors;
        // The name is text and cannot be summed. The user gets one message, then EAbort ends the
        // call, and the flag stays off.
        QVERIFY_THROWS_EXCEPTION(EAbort, f.grid->Columns(1)->set_TotalValue(true));
        QCOMPARE(errors.messages.size(), 1);
        QVERIFY(errors.messages.first().startsWith("Only the following field types can have total"));
        QVERIFY(!f.grid->Columns(1)->_TotalValue());
        f.grid->Columns(2)->set_TotalValue(true);  // no footer: nothing, silently
        QVERIFY(!f.grid->Columns(2)->_TotalValue());
        QCOMPARE(errors.messages.size(), 1);
        // During loading the field types may not be known yet, so the check is skipped and the
        // flag is stored even for a text column.
        f.grid->setLoading(true);  // while a form is read, the flag is stored whatever the type
        f.grid->Columns(1)->set_TotalValue(true);
        QVERIFY(f.grid->Columns(1)->_TotalValue());
    }

    void footerTotals_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void footerTotals()
    {
        QFETCH(bool, rightToLeft);
        GridForm<Tx11dbGrid> f(rightToLeft);
        auto *footer = new Tx11dbGridFooter;
        f.grid->set_Footer(footer);
        // There is one label for each column, also for those without a total, so a label's number
        // is its column's number.
        QCOMPARE(footer->labelCount(), 4);
        QVERIFY(!footer->separator(0)->isVisible());
        QCOMPARE(footer->separator(0)->width(), 0);
        setFieldDisplayFormat(&f.ds, QStringLiteral("Qty"), QStringLiteral("#,##0"));
        f.grid->Columns(2)->set_TotalValue(true);
        f.grid->Columns(3)->set_TotalValue(true);
        // The packet keeps the records, so the dataset can be closed and opened again. The totals
        // were switched on while it was open; this way the opening has to build them.
        const QByteArray packet = f.ds.toPacket();
        f.ds.close();
        f.ds.loadFromPacket(packet);  // opening the dataset builds and sums the footer
        QCoreApplication::processEvents();
        QCOMPARE(footer->label(2)->caption(), QString("2,239"));
        // The expected text comes from the same additions, since 0.1 + 0.2 is not exact in binary
        // and a typed constant might differ.
        QCOMPARE(footer->label(3)->caption(), FloatToStr(0.1 + 0.2 + 1.5));
        QCOMPARE(footer->label(1)->caption(), QString());
        // Every data change sums again.
        f.ds.first();
        f.ds.edit();
        // The first record's 1,234 becomes 1, so the sum drops by 1,233: 2,239 - 1,233 = 1,006.
        f.ds.fieldByName(u"Qty")->setAsInteger(1);
        f.ds.post();
        QCOMPARE(footer->label(2)->caption(), QString("1,006"));
        // Each label lies under its column, in the grid's direction.
        const QRect colRect = f.grid->columnRect(2, footer);
        // The label keeps 2 pixels free on each side of its column, which makes it 4 narrower.
        QCOMPARE(footer->label(2)->geometry().left(), colRect.left() + 2);
        QCOMPARE(footer->label(2)->width(), colRect.width() - 4);
        const QRect cell = f.grid->visualRect(f.grid->gridModel()->index(0, 2));
        // Footer and viewport have different origins, so the cell's corner goes through screen
        // coordinates. This ties columnRect() to where the cell really is, in both directions.
        const QPoint cellInFooter = footer->mapFromGlobal(f.grid->viewport()->mapToGlobal(cell.topLeft()));
        QCOMPARE(colRect.left(), cellInFooter.x());
        f.grid->Columns(1)->_BiDiField()->setAlign_a(Qt::AlignLeft);
        f.grid->Columns(1)->_BiDiField()->setAlign_e(Qt::AlignLeft);
        // The labels take up a changed column alignment when this runs. They mirror as text cells
        // do: left stays left in English and becomes right in Arabic.
        f.grid->SetBiDiMode();
        QCOMPARE(footer->label(1)->alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter),
                 rightToLeft ? Qt::Alignment(Qt::AlignRight) : Qt::Alignment(Qt::AlignLeft));
        QVERIFY(footer->geometry().top() >= f.grid->viewport()->geometry().bottom());
        footer->set_Separtor(true);
        QCoreApplication::processEvents();
        // Lays the footer out again with the separators on. Each is then 4 pixels wide, where it
        // had no width before.
        f.grid->SetBiDiMode();
        QCOMPARE(footer->separator(1)->width(), 4);
    }

    void footerMissingFieldFails()
    {
        GridForm<Tx11dbGrid> f;
        auto *footer = new Tx11dbGridFooter;
        f.grid->set_Footer(footer);
        // The total is switched on while the column still has a number field, as a wrong field
        // would be refused here. The name is broken afterwards, so the error comes from the
        // summing.
        f.grid->Columns(2)->set_TotalValue(true);
        f.grid->Columns(2)->setFieldName(QStringLiteral("Missing"));
        f.ds.next();
        QVERIFY_THROWS_EXCEPTION(AppError, footer->CalcColumnsTotal());
        // The failure must not move the user: the dataset was put on row 1 and has to be there
        // still.
        QCOMPARE(f.ds.currentRow(), 1);
    }

    void layoutFile()
    {
        QTemporaryDir home;
        // Points the program's folders at a temporary one, so the real settings file is neither
        // read nor changed. The paths take this up in initProgPaths(), so the variable has to be
        // set first.
        qputenv("TARVANE_HOME", home.path().toUtf8());
        initProgPaths(QStringLiteral("GridTest"));
        {
            // The inner block destroys the grid while the temporary settings are still in force,
            // before the paths are put back.
            GridForm<Tx11dbGrid> f;
            f.grid->set_SaveLayout(true);
            f.grid->Columns(0)->setWidth(100);
            f.grid->Columns(1)->setWidth(80);
            f.grid->Columns(2)->setWidth(120);
            f.grid->Columns(3)->setVisible(false);
            const QByteArray packet = f.ds.toPacket();
            // Closing the dataset writes the layout. A hidden column is saved as -1 in place of
            // its width.
            f.ds.close();
            const IniFile ini(ConfigFile());
            QCOMPARE(ini.readInteger("frmTest.G", "Column_0", 0), 100);
            QCOMPARE(ini.readInteger("frmTest.G", "Column_1", 0), 80);
            QCOMPARE(ini.readInteger("frmTest.G", "Column_2", 0), 120);
            QCOMPARE(ini.readInteger("frmTest.G", "Column_3", 0), -1);
            // Other widths are set while the dataset is closed, so the 100 seen after opening can
            // only come from the file.
            f.grid->Columns(0)->setWidth(33);
            f.grid->Columns(3)->setWidth(70);
            f.ds.loadFromPacket(packet);
            QCOMPARE(f.grid->Columns(0)->Width(), 100);
            QCOMPARE(f.grid->Columns(3)->Width(), 70);  // -1 leaves the width alone
        }
        qunsetenv("TARVANE_HOME");
        // With the variable gone the usual paths are worked out again; later tests would otherwise
        // use a folder that is deleted with this one.
        initProgPaths();
    }

    // Dragging a title moves the column in Columns (both grids): the cells, the fields and the
    // current column follow, the header stays in its natural order, OnColumnMoved hears it.
    void columnsMoveByDraggingTitles_data()
    {
        QTest::addColumn<bool>("tx60");
        QTest::newRow("Tx11dbGrid") << false;
        QTest::newRow("Tx60DBGrid") << true;
    }

    void columnsMoveByDraggingTitles()
    {
        QFETCH(bool, tx60);
        GridForm<Tx11dbGrid> f11;
        GridForm<Tx60DBGrid> f60;
        TxCustomDataGrid *grid = tx60 ? static_cast<TxCustomDataGrid *>(f60.grid) : f11.grid;
        QList<QPair<int, int>> moves;
        grid->setOnColumnMoved([&](QObject *sender, int from, int to) {
            QCOMPARE(sender, grid);
            moves.append({from, to});
        });
        QHeaderView *header = grid->horizontalHeader();
        QVERIFY(header->sectionsMovable());

        // Drag the "No" title onto the "Qty" title.
        const int y = header->height() / 2;
        // The press is 10 pixels inside the first title, clear of the edge where a drag would
        // resize it. The target lies near the far end of the third, past its middle, so the column
        // lands behind Qty.
        const QPoint from(header->sectionViewportPosition(0) + 10, y);
        const QPoint to(header->sectionViewportPosition(2) + header->sectionSize(2) - 5, y);
        QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // Goes in small steps with the left button held, as a real drag does, since the header
        // starts moving a section only after the pointer has gone some distance.
        for (int x = from.x(); x <= to.x(); x += 10) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), header->viewport()->mapToGlobal(QPointF(x, y)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &move);
        }
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, to);

        // One drag gives one event, from 0 to 2. The columns are then name, Qty, Id, Price.
        QCOMPARE(moves, (QList<QPair<int, int>>{{0, 2}}));
        QCOMPARE(grid->Columns(2)->FieldName(), QString("Id"));
        QCOMPARE(grid->Columns(0)->FieldName(), QString("Name_e"));
        QCOMPARE(rowTexts(grid, 0), (QStringList{"Pen", "1234", "1", "0.1"}));
        // The header's own shift of sections has been undone and the move made in Columns instead.
        // Position and index are equal again, so code using column numbers needs no translation.
        for (int i = 0; i < grid->columnCount(); ++i)
            QCOMPARE(header->logicalIndex(i), i);
        QCOMPARE(grid->currentIndex().column(), grid->SelectedIndex());
        // designIndex() still tells where the column was first placed, which is what a saved order
        // can refer to.
        QCOMPARE(grid->Columns(2)->designIndex(), 0);

        // Code moves columns without the event; without dgColumnResize users cannot.
        grid->setSelectedIndex(0);
        grid->moveColumn(2, 0);
        QCOMPARE(moves.size(), 1);
        QCOMPARE(rowTexts(grid, 0), (QStringList{"1", "Pen", "1234", "0.1"}));
        QCOMPARE(grid->SelectedIndex(), 1);  // still the name column
        QCOMPARE(grid->currentIndex().column(), 1);
        grid->setOptions(grid->Options() & ~dgColumnResize);
        QVERIFY(!header->sectionsMovable());
    }

    // A move while a cell is being edited writes the typed text to the cell's own field.
    void movingColumnsCommitsTheEditor()
    {
        GridForm<Tx11dbGrid> f;
        f.grid->setFocus();
        f.grid->setSelectedIndex(1);
        QTest::keyClick(f.grid, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        // The text is typed but not confirmed, so up to the move it exists only in the editor.
        QTest::keyClicks(editor, QStringLiteral("Quill"));
        // The editor has to be written back before the columns change places. Afterwards number 1
        // belongs to Qty, and the text would reach a wrong field. Price is checked as well because
        // the move ends in its old place.
        f.grid->moveColumn(1, 3);
        QCOMPARE(f.ds.fieldByName(u"Name_e")->asString(), QString("Quill"));
        QCOMPARE(f.ds.fieldByName(u"Price")->asFloat(), 0.1);
        QCOMPARE(f.grid->cellText(0, 3), QString("Quill"));
    }

    // The layout file keeps the order the user made, so the widths stay with their columns; an
    // order saved for another design of the grid is ignored.
    void layoutFileKeepsTheColumnOrder()
    {
        QTemporaryDir home;
        qputenv("TARVANE_HOME", home.path().toUtf8());
        initProgPaths(QStringLiteral("GridTest"));
        {
            GridForm<Tx11dbGrid> f;
            f.grid->set_SaveLayout(true);
            f.grid->Columns(0)->setWidth(100);
            f.grid->Columns(3)->setWidth(55);
            f.grid->moveColumn(3, 0);  // Price, Id, Name, Qty
            f.ds.close();
            // Each number is the first position of the column now standing there: 3 comes first
            // because Price was designed last.
            QCOMPARE(IniFile(ConfigFile()).readString("frmTest.G", "Order"), QString("3,0,1,2"));
            // Widths are saved by present position, not by design, so Column_0 is the width of
            // Price. They only make sense together with the order.
            QCOMPARE(IniFile(ConfigFile()).readInteger("frmTest.G", "Column_0", 0), 55);
        }
        {
            GridForm<Tx11dbGrid> f;
            f.grid->set_SaveLayout(true);
            auto *footer = new Tx11dbGridFooter;
            f.grid->set_Footer(footer);
            f.grid->Columns(2)->set_TotalValue(true);  // Qty
            // The dataset was open before saving was switched on, so the layout is read by an
            // explicit call.
            f.grid->ReadLayout();
            QCOMPARE(f.grid->Columns(0)->FieldName(), QString("Price"));
            QCOMPARE(f.grid->Columns(0)->Width(), 55);
            QCOMPARE(f.grid->Columns(1)->FieldName(), QString("Id"));
            QCOMPARE(f.grid->Columns(1)->Width(), 100);
            QCOMPARE(rowTexts(f.grid, 0), (QStringList{"0.1", "1", "Pen", "1234"}));
            // The footer's total moved with its column.
            QCOMPARE(footer->labelCount(), 4);
            // Qty was column 2 when its total was switched on and is column 3 after reading, so
            // its label has moved too. Without a display format the sum has no comma.
            QCOMPARE(footer->label(3)->caption(), QString("2239"));
            QCOMPARE(footer->label(2)->caption(), QString());
        }
        // Two numbers cannot order four columns. The whole order is then dropped, and the columns
        // stay as designed with Id in front.
        IniFile(ConfigFile()).writeString("frmTest.G", "Order", "1,0");
        {
            GridForm<Tx11dbGrid> f;
            f.grid->set_SaveLayout(true);
            f.grid->ReadLayout();
            QCOMPARE(f.grid->Columns(0)->FieldName(), QString("Id"));
        }
        qunsetenv("TARVANE_HOME");
        initProgPaths();
    }

    // OnDrawColumnCell runs for every drawn cell after the grid's own text, OnDrawDataCell only
    // for columns built from the dataset's fields; both run without the default drawing too.
    // A one-line title keeps 2 pixels from the edge it shares with the row indicators, and its
    // line on the other edge 2 pixels from the text, both mirrored in Arabic (where Qt gives the
    // first title a rect one pixel wider than the header shows).
    void titleMarginsInBothDirections_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void titleMarginsInBothDirections()
    {
        QFETCH(bool, rightToLeft);
        GridForm<TitleProbe> f(rightToLeft);
        QHeaderView *header = f.grid->horizontalHeader();
        // Grabbing paints the header, and that painting fills firstTitle. The picture and the
        // rectangle therefore come from the same run.
        const QImage shot = header->viewport()->grab().toImage();
        const QRect section = f.grid->firstTitle;
        QVERIFY(section.isValid());
        // In Arabic the right edge is taken from the viewport, because the title's own rectangle
        // reaches one pixel too far.
        const int shown = header->viewport()->width();
        // The first title meets the row indicators: on the left, or on the right in Arabic.
        const QRect indicators = f.grid->verticalHeader()->geometry();
        // Takes the point one pixel outside the header and checks that it is the near edge of the
        // indicators, so there is no gap or overlap between the two.
        const QPoint beyond = header->viewport()->mapTo(f.grid, QPoint(rightToLeft ? shown : -1, 0));
        QCOMPARE(beyond.x(), rightToLeft ? indicators.left() : indicators.right());
        const QRect text = f.grid->titleTextRect(section);
        // Pixels are counted from 0, so the last one shown is shown - 1. With 400 shown and the
        // text ending at 397, the gap is 399 - 397 = 2.
        QCOMPARE(rightToLeft ? shown - 1 - text.right() : text.left(), 2);
        // The line between titles on the trailing edge, 2 pixels from the text; none against
        // the indicators.
        const int y = section.center().y();
        const QRgb line = f.grid->palette().color(QPalette::Mid).rgb();
        const int trailing = rightToLeft ? section.left() : section.right();
        QCOMPARE(shot.pixel(trailing, y), line);
        // The extra 1 counts only the pixels in between: a line at 99 and a text ending at 96
        // leave 97 and 98 free, which is 99 - 96 - 1 = 2.
        QCOMPARE(rightToLeft ? text.left() - trailing - 1 : trailing - text.right() - 1, 2);
        QVERIFY(shot.pixel(rightToLeft ? shown - 1 : 0, y) != line);
    }

    void cellDrawingEvents()
    {
        GridForm<Tx11dbGrid> f;
        struct Call { int row, dataCol; TxColumn *column; TxGridDrawState state; };
        QList<Call> calls;
        int dataCalls = 0;
        f.grid->setOnDrawDataCell([&](QObject *, QPainter &, const QRect &, int, int, TxGridDrawState) { ++dataCalls; });
        f.grid->setOnDrawColumnCell([&](QObject *sender, QPainter &canvas, const QRect &rect, int row, int dataCol,
                                        TxColumn *column, TxGridDrawState state) {
            QCOMPARE(sender, f.grid);
            calls.append({row, dataCol, column, state});
            // One cell is painted over in red. As the handler runs after the cell's text, the red
            // must still be there in the picture.
            if (row == 1 && dataCol == 2)
                canvas.fillRect(rect, Qt::red);
        });
        f.grid->setFocus();
        f.grid->setSelectedIndex(1);
        const QImage shot = f.grid->viewport()->grab().toImage();
        // Three rows of four columns make 12 calls; a cell may be painted more than once, so more
        // are allowed.
        QVERIFY(calls.size() >= 12);
        QCOMPARE(dataCalls, 0);
        // Gives the first call noted for a cell, or one with a null column when the cell was never
        // drawn.
        auto find = [&](int row, int col) {
            for (const Call &c : calls)
                if (c.row == row && c.dataCol == col)
                    return c;
            return Call{-1, -1, nullptr, 0};
        };
        QCOMPARE(find(0, 2).column, f.grid->Columns(2));
        QCOMPARE(find(0, 1).state, TxGridDrawState(gdSelected | gdFocused));
        QCOMPARE(find(1, 1).state, TxGridDrawState(0));
        const QRect cell = f.grid->visualRect(f.grid->gridModel()->index(1, 2));
        QCOMPARE(shot.pixelColor(cell.center()), QColor(Qt::red));

        calls.clear();
        // Without the default drawing the handler is the only one to draw, so it must still be
        // called for the cells.
        f.grid->setDefaultDrawing(false);
        f.grid->viewport()->grab();
        QVERIFY(find(0, 0).column);

        // Default columns: the data-cell event too.
        GridForm<Tx11dbGrid> d;
        // With its designed columns removed, the grid builds columns from the dataset's fields,
        // and the second event applies.
        d.grid->clearColumns();
        QList<int> fields;
        d.grid->setOnDrawDataCell([&](QObject *, QPainter &, const QRect &, int row, int field, TxGridDrawState) {
            if (row == 0)
                fields << field;
        });
        d.grid->viewport()->grab();
        // The event gives the number of the field in the dataset, not the column's position, so
        // the expected number is asked from the binding.
        QVERIFY(fields.contains(d.grid->binding()->fieldIndex(QStringLiteral("Name_e"))));
    }

    void droppedFiles()
    {
        GridForm<Tx11dbGrid> f;
        auto drop = [&](const QStringList &paths) {
            auto *mime = new QMimeData;
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            mime->setUrls(urls);
            // A drop is preceded by an enter event, as the window system would send it. Both
            // events only point to the data, so it is freed after the second has been handled.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.grid->viewport(), &enter);
            QDropEvent ev(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.grid->viewport(), &ev);
            delete mime;
        };
        QVERIFY(f.grid->viewport()->acceptDrops());
        drop({"/tmp/a.pdf", "/tmp/b.tif"});  // no handler: nothing happens
        int calls = 0, count = 0;
        QString text;
        f.grid->set_OnDropFile([&](QObject *sender, int n, const QString &names) {
            QCOMPARE(sender, f.grid);
            ++calls;
            count = n;
            text = names;
        });
        drop({"/tmp/a.pdf", "/tmp/b|c.tif"});
        QCOMPARE(calls, 1);
        QCOMPARE(count, 2);
        // The joined text cannot tell a separator from a "|" in a name: split again, it would give
        // three files where the count says two. Handlers that need the exact names use
        // droppedFiles().
        QCOMPARE(text, QString("/tmp/a.pdf|/tmp/b|c.tif"));
        // The exact paths stay available, also the one holding the separator.
        QCOMPARE(f.grid->droppedFiles(), QStringList({"/tmp/a.pdf", "/tmp/b|c.tif"}));
    }

    void multiSelectAndDelete()
    {
        GridForm<Tx60DBGrid> f;
        f.grid->setOptions(f.grid->Options() | dgMultiSelect);
        f.ds.first();
        // Selection works on the dataset's current record, so the cursor is moved first and the
        // record is then marked.
        f.grid->SelectedRows().setCurrentRowSelected(true);
        f.ds.last();
        f.grid->SelectedRows().setCurrentRowSelected(true);
        QCOMPARE(f.grid->SelectedRows().Count(), 2);
        // Row 0 stays highlighted although the cursor has gone to row 2; the row between them was
        // never marked.
        QVERIFY(f.grid->isHighlighted(0, 3));
        QVERIFY(!f.grid->isHighlighted(1, 3));
        QVERIFY_THROWS_EXCEPTION(AppError, f.grid->SelectedRows().Items(5));
        // Deletes both marked records, though only one of them is current, and leaves the middle
        // one.
        f.grid->SelectedRows().Delete();
        QCOMPARE(f.ds.recordCount(), 1);
        QCOMPARE(f.ds.fieldByName(u"Name_e")->asString(), QString("Ink"));
        f.ds.close();
        // A selection refers to records of the open dataset, so closing must empty it.
        QCOMPARE(f.grid->SelectedRows().Count(), 0);
    }

    // A number typed in a comma locale keeps its decimals, and a bad one loses nothing.
    void decimalEntryInCommaLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        GridForm<Tx11dbGrid> f;
        ErrorCatcher errors;
        // The comma is read as the decimal sign of the default locale, giving 1.5.
        QVERIFY(f.grid->writeCell(0, 3, QStringLiteral("1,5")));
        QCOMPARE(f.ds.fieldByName(u"Price")->asFloat(), 1.5);
        // A text that is no number is refused as a whole: false is returned, one message is shown,
        // and the 1.5 written before is kept. The "1,5" at its start is not taken on its own.
        QVERIFY(!f.grid->writeCell(0, 3, QStringLiteral("1,5x")));
        QCOMPARE(f.ds.fieldByName(u"Price")->asFloat(), 1.5);
        QCOMPARE(errors.messages.size(), 1);
        f.ds.post();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void pickListEditor()
    {
        GridForm<Tx60DBGrid> f;
        f.grid->setDefaultRowHeight(17);
        QCOMPARE(f.grid->rowHeight(0), 17);
        f.grid->Columns(1)->setPickList({QStringLiteral("Pen"), QStringLiteral("Pencil")});
        f.grid->setSelectedIndex(1);
        // The editor is opened through the Qt base class, whose edit() takes just the index.
        static_cast<QAbstractItemView *>(f.grid)->edit(f.grid->currentIndex());
        auto *combo = f.grid->findChild<QComboBox *>();
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        combo->setCurrentIndex(1);
        // Choosing an entry alone is not the end of the edit. Enter writes "Pencil" to the field
        // and then moves on from column 1 to 2, as it does in a cell without an editor.
        pressKey(combo, Qt::Key_Return);
        QCOMPARE(f.ds.fieldByName(u"Name_e")->asString(), QString("Pencil"));
        QCOMPARE(f.grid->SelectedIndex(), 2);  // Enter in the editor also moves on
    }

    void spaceOpensLookupListOfTx60()
    {
        // Declared before the items that look it up, so it is destroyed after them.
        DataSet kinds;
        kinds.setFieldDefs({{QStringLiteral("Kid"), FieldType::Integer}, {QStringLiteral("KName"), FieldType::String, 20}});
        kinds.createDataSet();
        kinds.appendRecord({1, QStringLiteral("Low")});
        kinds.appendRecord({2, QStringLiteral("High")});
        DataSet items;
        items.setFieldDefs({{QStringLiteral("Id"), FieldType::Integer}, {QStringLiteral("Kind"), FieldType::Integer}});
        // KindName stores nothing of its own: Kind is searched in Kid and KName is shown. The
        // second item has Kind 2 and so shows "High".
        items.addLookupField(QStringLiteral("KindName"), FieldType::String, 20, &kinds, QStringLiteral("Kind"),
                             QStringLiteral("Kid"), QStringLiteral("KName"));
        items.createDataSet();
        items.appendRecord({1, 1});
        items.appendRecord({2, 2});
        items.mergeChangeLog();
        items.first();
        DataSource src(&items);
        QWidget form;
        auto *grid = new Tx60DBGrid(&form);
        grid->addColumn()->BiDiField()->setFieldName_e(QStringLiteral("Id"));
        grid->addColumn()->BiDiField()->setFieldName_e(QStringLiteral("KindName"));
        grid->setDataSource(&src);
        form.resize(400, 200);
        grid->resize(400, 200);
        form.show();
        QCoreApplication::processEvents();
        // Every row shows its lookup text, not only the current one.
        QCOMPARE(grid->cellText(1, 1), QString("High"));
        QList<int> seen;
        grid->setOnKeyDown([&](QObject *, int &key, Qt::KeyboardModifiers) { seen << key; });
        grid->setSelectedIndex(1);
        // With Ctrl held the key is not taken as a request for the list, and the handler gets it
        // unchanged. Space alone opens the list and arrives as 0.
        pressKey(grid, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(seen.last(), int(Qt::Key_Space));
        pressKey(grid, Qt::Key_Space);
        QCOMPARE(seen.last(), 0);
        auto *combo = grid->findChild<QComboBox *>();
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        combo->setCurrentIndex(1);
        pressKey(combo, Qt::Key_Return);
        // The choice is written to the key field behind the lookup: picking "High" changes Kind of
        // the first item from 1 to 2.
        QCOMPARE(items.fieldByName(u"Kind")->asInteger(), 2);
        items.post();
        // A read-only column opens no list, and Space passes on to the handler unconsumed.
        grid->Columns(1)->setReadOnly(true);
        pressKey(grid, Qt::Key_Space);
        QCOMPARE(seen.last(), int(Qt::Key_Space));
    }
};

// Makes the QApplication that the widgets need and runs the slots in the order they are declared.
// The include below supplies the Qt meta-object code for the class, as it is declared in a source
// file and not in a header.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
