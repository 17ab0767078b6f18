// Scrolls a data grid over 200,000 rows offscreen and times the painting of 1,000 grid pages,
// for both grids. Run: QT_QPA_PLATFORM=offscreen ./bench_grid [rows] [pages]
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/dbaware/datasourcebinding.h"
#include "ui/fonts.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/tx11dbgridfooter.h"
#include "ui/grids/tx60dbgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextStream>

namespace {

// Fills one table with numbered rows, then measures how fast two kinds of grid scroll and paint
// it. main loads a DataSet through fill, puts one DataSource over it, and for a left-to-right and
// then a right-to-left form binds first a Tx11dbGrid and then a Tx60DBGrid to that source.
// addColumns gives both grids the same columns, so the field names it uses must match those
// defined in fill. paintPages does the timed work and returns milliseconds.
void fill(DataSet &ds, int rows)
{
    ds.setFieldDefs({{QStringLiteral("Id"), FieldType::Integer},
                     {QStringLiteral("Name_a"), FieldType::String, 40},
                     {QStringLiteral("Name_e"), FieldType::String, 40},
                     {QStringLiteral("Qty"), FieldType::Integer},
                     {QStringLiteral("Price"), FieldType::Float},
                     {QStringLiteral("Amount"), FieldType::Currency}});
    ds.createDataSet();
    ds.disableControls();
    // Values go in field order, so this list must follow setFieldDefs. Row 12345 gets Qty 345,
    // Price 3086.25 and Amount 2345.50.
    for (int i = 1; i <= rows; ++i)
        ds.appendRecord({i, QStringLiteral("وثيقة رقم %1").arg(i), QStringLiteral("Document %1").arg(i), i % 1000,
                         i * 0.25, QStringLiteral("%1.50").arg(i % 10000)});
    ds.mergeChangeLog();
    ds.enableControls();
    ds.first();
}

template <typename Grid>
void addColumns(Grid *grid)
{
    // Each pair holds the field for setFieldName_a, then the one for setFieldName_e. They differ
    // just for the name column, whose text exists in two languages.
    const char *fields[][2] = {{"Id", "Id"}, {"Name_a", "Name_e"}, {"Qty", "Qty"}, {"Price", "Price"}, {"Amount", "Amount"}};
    for (const auto &f : fields) {
        auto *c = grid->addColumn();
        c->BiDiField()->setFieldName_a(QString::fromLatin1(f[0]));
        c->BiDiField()->setFieldName_e(QString::fromLatin1(f[1]));
        c->Title()->setCaption_a(QStringLiteral("عنوان;الحقل"));
        c->Title()->setCaption_e(QString::fromLatin1(f[1]));
    }
}

// Paints `pages` pages, moving one page further each time (wrapping at the end).
double paintPages(TxCustomDataGrid *grid, int pages)
{
    QImage canvas(grid->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = grid->verticalScrollBar();
    // At least 1, so a page step of zero cannot leave every pass at position 0.
    const int page = qMax(1, bar->pageStep());
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < pages; ++i) {
        // The remainder wraps the position, and the lower bound of 1 avoids dividing by zero when
        // there is nothing to scroll. With a page step of 20 and a maximum of 190, pass 9 goes to
        // 180 and pass 10 to 200 % 190 = 10.
        bar->setValue((i * page) % qMax(1, bar->maximum()));
        QPainter p(&canvas);
        grid->render(&p);
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    const int pages = argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 1000;
    QTextStream out(stdout);

    QElapsedTimer t;
    t.start();
    DataSet ds;
    fill(ds, rows);
    // Declared outside the loop so that it outlives the grids bound to it in each pass.
    DataSource src(&ds);
    out << "dataset of " << rows << " rows filled in " << t.elapsed() << " ms\n";

    for (const bool arabic : {false, true}) {
        QWidget form;
        form.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *g11 = new Tx11dbGrid(&form);
        g11->setGeometry(0, 0, 1000, 700);
        addColumns(g11);
        g11->set_ViewRecordNo(true);
        g11->set_RowBiColor(true);
        g11->set_TitleHeight(36);
        // Restarted after the columns are set up: the figure covers binding, showing the form and
        // handling its pending events.
        t.restart();
        g11->setDataSource(&src);
        form.resize(1000, 700);
        form.show();
        QCoreApplication::processEvents();
        out << (arabic ? "Arabic " : "English") << " Tx11dbGrid bound in " << t.elapsed() << " ms; ";
        const double ms11 = paintPages(g11, pages);
        out << pages << " pages (" << g11->verticalScrollBar()->pageStep() << " rows each) painted in "
            << qRound(ms11) << " ms (" << QString::number(ms11 / pages, 'f', 2) << " ms a page)\n";
        // Deleted before the second grid is made, so the source serves one grid at a time; g60 is
        // left to its parent form.
        delete g11;

        auto *g60 = new Tx60DBGrid(&form);
        g60->setGeometry(0, 0, 1000, 700);
        addColumns(g60);
        g60->setDataSource(&src);
        QCoreApplication::processEvents();
        const double ms60 = paintPages(g60, pages);
        out << (arabic ? "Arabic " : "English") << " Tx60DBGrid: " << pages << " pages painted in " << qRound(ms60)
            << " ms (" << QString::number(ms60 / pages, 'f', 2) << " ms a page)\n";
        out.flush();
    }
    return 0;
}
