// Renders each grid and data-aware control in English and in Arabic to PNG files in
// $TARVANE_TEST_OUTPUT, for a person to look at; checks only that each picture was made and
// that the two languages differ.
#include <QtTest>

#include "gridfixtures.h"

#include "ui/dbaware/datasourcebinding.h"
#include "ui/dbaware/tx11dbbuttons.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/fonts.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/tx11dbgridfooter.h"
#include "ui/grids/tx60dbgrid.h"

#include <QDir>
#include <QFormLayout>
#include <QVBoxLayout>

namespace {

// An unset and an empty variable are treated alike, so the pictures then go to a folder below the
// system's temporary one. mkpath() succeeds when the folder is already there, so each call of
// save() may ask for it again.
QString outputDir()
{
    QString dir = qEnvironmentVariable("TARVANE_TEST_OUTPUT");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/tarvane-test-output");
    dir += QStringLiteral("/grids");
    QDir().mkpath(dir);
    return dir;
}

// Columns as a screen designs them: text columns take the language's own side (left in the
// design, mirrored in Arabic), number columns keep the right side in both languages. Only the
// first grid writes titles on several lines; the second shows a title as it stands.
template <typename Grid>
void addColumns(Grid *grid, bool severalLines)
{
    // The column type is deduced because the two grids have column classes of their own; both
    // offer Title() and BiDiField(). A field without a language gets the same name on both sides,
    // as Qty does.
    auto add = [&](const QString &a, const QString &e, const QString &ca, const QString &ce, bool number) {
        auto *c = grid->addColumn();
        c->Title()->setCaption_a(ca);
        c->Title()->setCaption_e(ce);
        c->BiDiField()->setFieldName_a(a);
        c->BiDiField()->setFieldName_e(e);
        c->BiDiField()->setAlign_a(number ? Qt::AlignRight : Qt::AlignLeft);
        c->BiDiField()->setAlign_e(number ? Qt::AlignRight : Qt::AlignLeft);
        return c;
    };
    // The order of these calls fixes the column numbers that render() relies on: Id 0, name 1, Qty
    // 2, Price 3, Notes 4.
    add("Id", "Id", QStringLiteral("الرقم"), "No.", true);
    // The semicolon is where the first grid breaks a title into lines. The second would show it as
    // a character, so it gets a blank there.
    add("Name_a", "Name_e", severalLines ? QStringLiteral("اسم;الصنف") : QStringLiteral("اسم الصنف"),
        severalLines ? "Item;name" : "Item name", false);
    add("Qty", "Qty", QStringLiteral("الكمية"), "Quantity", true);
    add("Price", "Price", QStringLiteral("السعر"), "Price", true);
    add("Notes", "Notes", QStringLiteral("ملاحظات"), "Notes", false);
}

} // namespace

class TestGallery : public QObject
{
    Q_OBJECT
private:
    // Pictures taken so far, by name and language, such as "tx11dbgrid_en". The test object lives
    // through both data rows, so the second row finds what the first one stored.
    QHash<QString, QImage> m_images;

    // A failed check returns from this helper only: the row is marked as failed, but render() goes
    // on to its next picture.
    void save(QWidget *w, const QString &name, bool arabic)
    {
        // Showing, resizing and laying out leave events waiting; they have to be handled before
        // the grab, or the picture could show an unfinished layout.
        QCoreApplication::processEvents();
        const QImage img = w->grab().toImage();
        const QString file = outputDir() + u'/' + name + (arabic ? QStringLiteral("_ar.png") : QStringLiteral("_en.png"));
        QVERIFY2(img.save(file), qPrintable(file));
        QVERIFY(QFileInfo(file).size() > 0);
        // The first language to run finds no partner and only stores its picture; the second one
        // compares. With "tx11dbgrid" in Arabic the key looked up is "tx11dbgrid_en". When a
        // single row is run, the comparison is skipped.
        const QString other = name + (arabic ? QStringLiteral("_en") : QStringLiteral("_ar"));
        if (m_images.contains(other))
            QVERIFY2(m_images.value(other) != img, qPrintable(name + " looks the same in both languages"));
        m_images.insert(name + (arabic ? QStringLiteral("_ar") : QStringLiteral("_en")), img);
    }

private slots:
    void initTestCase()
    {
        installFontSubstitutes();
        // The footer text expected below, "2,239", has this locale's grouping, so the machine's
        // own locale must not decide it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void render_data()
    {
        QTest::addColumn<bool>("arabic");
        QTest::newRow("English") << false;
        QTest::newRow("Arabic") << true;
    }
    void render()
    {
        QFETCH(bool, arabic);
        // Dataset and source are declared before the forms. Locals are destroyed in reverse order,
        // so the grids and controls go while the data they are bound to still exists.
        DataSet ds;
        DataSource src(&ds);
        makeItems(ds);
        // This format puts the comma into the footer total: the same sum without a format reads
        // "2239".
        setFieldDisplayFormat(&ds, QStringLiteral("Qty"), QStringLiteral("#,##0"));

        // The first grid: record numbers, row colours, titles of two lines, footer totals.
        QWidget gridForm;
        gridForm.setObjectName(QStringLiteral("frmGallery"));
        // The direction of the form chooses the language: right to left takes the fields, captions
        // and alignments ending in _a, left to right those in _e. Child widgets inherit it.
        gridForm.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *grid = new Tx11dbGrid(&gridForm);
        auto *gl = new QVBoxLayout(&gridForm);
        gl->addWidget(grid);
        addColumns(grid, true);
        // Two title lines need more than the default height of 24.
        grid->set_TitleHeight(36);
        grid->set_ViewRecordNo(true);
        grid->set_RowBiColor(true);
        // The footer must be there before the totals are switched on below, as set_TotalValue()
        // does nothing on a grid without one.
        grid->set_Footer(new Tx11dbGridFooter);
        grid->Columns(3)->setWidth(70);
        grid->setOptions(grid->Options() | dgAlwaysShowSelection);
        // Only the text colour of the Qty column is changed; the cell colour is left as the grid
        // worked it out, so the row colours stay visible.
        grid->set_OnCellColor([](QObject *, int column, QColor &font, QColor &) {
            if (column == 2)
                font = QColor(0, 0, 160);
        });
        grid->setDataSource(&src);
        grid->Columns(2)->set_TotalValue(true);
        grid->Columns(3)->set_TotalValue(true);
        // Sums at once, so that the check below does not wait for a change in the data.
        grid->_Footer()->CalcColumnsTotal();
        QCOMPARE(grid->_Footer()->label(2)->caption(), QString("2,239"));
        // Both languages use the same size, so a difference between the pictures comes from what
        // is drawn, not from their dimensions.
        gridForm.resize(620, 230);
        gridForm.show();
        save(&gridForm, QStringLiteral("tx11dbgrid"), arabic);

        // The second grid.
        QWidget grid60Form;
        grid60Form.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *grid60 = new Tx60DBGrid(&grid60Form);
        (new QVBoxLayout(&grid60Form))->addWidget(grid60);
        addColumns(grid60, false);
        grid60->setDefaultRowHeight(17);
        // The second grid shares the source of the first, and with it the current record.
        grid60->setDataSource(&src);
        grid60Form.resize(560, 150);
        grid60Form.show();
        save(&grid60Form, QStringLiteral("tx60dbgrid"), arabic);

        // The data-aware controls of both families on one form.
        QWidget form;
        form.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        // addRow() gives each control to the form, so those made without a parent are freed with
        // it.
        auto *fl = new QFormLayout(&form);
        auto *text = new Tx11dbText;
        // This control is given both field names and picks one by direction. Controls with a
        // single setDataField(), such as the edit button below, get the name chosen by the test.
        text->set_DataField_a(QStringLiteral("Name_a"));
        text->set_DataField_e(QStringLiteral("Name_e"));
        text->setDataSource(&src);
        text->setMinimumSize(150, 20);
        fl->addRow(arabic ? QStringLiteral("الاسم") : QStringLiteral("Name"), text);
        auto *edit = new Tx11dbEdit;
        edit->setDataSource(&src);
        edit->setDataField(QStringLiteral("Price"));
        fl->addRow(arabic ? QStringLiteral("السعر") : QStringLiteral("Price"), edit);
        auto *editButton = new Tx11dbEditButton;
        editButton->set_FixedSize(2);
        editButton->setDataSource(&src);
        editButton->setDataField(arabic ? QStringLiteral("Name_a") : QStringLiteral("Name_e"));
        fl->addRow(arabic ? QStringLiteral("الصنف") : QStringLiteral("Item"), editButton);
        auto *check = new Tx11dbCheckBox;
        check->SetCaptionA(QStringLiteral("فعال"));
        check->SetCaptionE(QStringLiteral("Active"));
        check->setMinimumSize(120, 20);
        check->setDataSource(&src);
        check->setDataField(QStringLiteral("Active"));
        fl->addRow(QString(), check);
        auto *drop = new Tx11dbFixedDropList;
        drop->SetFItemsA({QStringLiteral("نعم"), QStringLiteral("لا")});
        drop->SetFItemsE({QStringLiteral("Yes"), QStringLiteral("No")});
        // Values and items go together by position: "-1" with the first item, "0" with the second.
        // Both item lists must therefore keep the same order.
        drop->SetValues({QStringLiteral("-1"), QStringLiteral("0")});
        drop->set_DataSource(&src);
        drop->set_DataField(QStringLiteral("Active"));
        fl->addRow(arabic ? QStringLiteral("الحالة") : QStringLiteral("State"), drop);
        auto *edit60 = new Tx60DBEdit;
        edit60->set_DataField_a(QStringLiteral("Name_a"));
        edit60->set_DataField_e(QStringLiteral("Name_e"));
        edit60->setDataSource(&src);
        fl->addRow(QStringLiteral("Tx60DBEdit"), edit60);
        auto *check60 = new Tx60DBCheckBox;
        check60->SetCaptionA(QStringLiteral("فعال"));
        check60->SetCaptionE(QStringLiteral("Active"));
        check60->setDataSource(&src);
        check60->setDataField(QStringLiteral("Active"));
        fl->addRow(QStringLiteral("Tx60DBCheckBox"), check60);
        auto *combo60 = new Tx60DBFixedLookupCombo;
        // This combo has one item list for both languages, so the test chooses the words itself.
        combo60->addItems({arabic ? QStringLiteral("مفتوح") : QStringLiteral("Open"),
                           arabic ? QStringLiteral("مغلق") : QStringLiteral("Closed")});
        combo60->SetValues({QStringLiteral("True"), QStringLiteral("False")});
        combo60->set_DataSource(&src);
        combo60->set_DataField(QStringLiteral("Active"));
        fl->addRow(QStringLiteral("Tx60DBFixedLookupCombo"), combo60);
        auto *buttons = new QWidget;
        auto *bl = new QHBoxLayout(buttons);
        auto addButton = [&](SpeedButtonBase *b, TxActionType action, const QString &a, const QString &e) {
            b->SetCaptionA(a);
            b->SetCaptionE(e);
            b->setMinimumSize(70, 24);
            bl->addWidget(b);
            // Captions and data action come from separate base classes, so the action part is
            // reached by a cast across the object. A button without that part would still be
            // placed, only without an action.
            if (auto *d = dynamic_cast<TxDataAction *>(b)) {
                d->set_DataAction(action);
                d->set_DataSource(&src);
            }
        };
        addButton(new Tx11dbSpeedButton, atAdd, QStringLiteral("جديد"), QStringLiteral("New"));
        addButton(new Tx11dbSpeedButton, atSave, QStringLiteral("حفظ"), QStringLiteral("Save"));
        addButton(new Tx11dbIconButton, atDelete, QStringLiteral("حذف"), QStringLiteral("Delete"));
        auto *close = new Tx11dbBitBtn(buttons);
        close->SetCaptionA(QStringLiteral("إغلاق"));
        close->SetCaptionE(QStringLiteral("Close"));
        close->set_DataAction(atCloseForm);
        close->set_DataSource(&src);
        bl->addWidget(close);
        fl->addRow(QString(), buttons);
        form.resize(460, 330);
        form.show();
        save(&form, QStringLiteral("dbcontrols"), arabic);

        // The tree.
        DataSet treeData;
        treeData.setFieldDefs({{QStringLiteral("Node"), FieldType::Integer},
                               {QStringLiteral("Parent"), FieldType::Integer},
                               {QStringLiteral("Cap_a"), FieldType::String, 30},
                               {QStringLiteral("Cap_e"), FieldType::String, 30}});
        treeData.createDataSet();
        // The records come with children before parents: 3 belongs under 2 and 2 under 1, yet 1 is
        // added third. The tree has to place nodes whose parent it has not met yet.
        treeData.appendRecord({3, 2, QStringLiteral("الرواتب"), QStringLiteral("Payroll")});
        treeData.appendRecord({2, 1, QStringLiteral("المالية"), QStringLiteral("Finance")});
        treeData.appendRecord({1, 0, QStringLiteral("الإدارة العامة"), QStringLiteral("Head office")});
        treeData.appendRecord({4, 1, QStringLiteral("الأرشيف"), QStringLiteral("Archive")});
        treeData.mergeChangeLog();
        treeData.first();
        DataSource treeSrc;
        QWidget treeForm;
        treeForm.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        auto *tree = new Tx11dbTreeView(&treeForm);
        (new QVBoxLayout(&treeForm))->addWidget(tree);
        tree->set_Node_id(QStringLiteral("Node"));
        tree->set_Parent_id(QStringLiteral("Parent"));
        tree->set_NodeText_a(QStringLiteral("Cap_a"));
        tree->set_NodeText_e(QStringLiteral("Cap_e"));
        tree->set_ShowKey(true);
        tree->set_DataSource(&treeSrc);
        // The dataset is attached last, when the field names and the key display are set, so the
        // tree is filled through the source's change of dataset.
        treeSrc.setDataSet(&treeData);
        // Only node 1 is a root, as its parent 0 is no node. Nodes 2 and 4 hang under it and 3
        // under 2; a tree that lost a parent would show more roots.
        QCOMPARE(tree->topLevelItemCount(), 1);
        treeForm.resize(260, 160);
        treeForm.show();
        save(&treeForm, QStringLiteral("tx11dbtreeview"), arabic);
    }
};

QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"
