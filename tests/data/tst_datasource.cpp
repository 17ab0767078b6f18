// Data sources, data links and the item model: what controls and grids are told.
#include <QtTest>

#include "data/datasetmodel.h"
#include "data/dataseterror.h"
#include "data/datasource.h"
#include "data/valuetext.h"

#include <QAbstractItemModelTester>

namespace {
// Drives a DataSet through opening, scrolling, editing, posting and closing, and checks what
// arrives at the links and the item model attached to it through a DataSource. Most tests start
// from the same two-row list, with the cursor on its first row. RecordingLink turns callbacks into
// strings, so a test can compare their exact order; the list is cleared just before the step under
// test, so that it holds only what that step caused. Other tests follow a typed value into the
// record, destroy source and dataset in either order, and read rows through DataSetModel.
void makeList(DataSet &ds)
{
    ds.setFieldDefs({{QStringLiteral("Id"), FieldType::Integer},
                     {QStringLiteral("Name"), FieldType::String, 20},
                     {QStringLiteral("Price"), FieldType::Currency},
                     {QStringLiteral("Secret"), FieldType::String, 5, FieldDef::Hidden}});
    ds.createDataSet();
    // Three values for four fields: Secret stays unset in both rows.
    ds.appendRecord({1, QStringLiteral("Pen"), QStringLiteral("1.5")});
    ds.appendRecord({2, QStringLiteral("Ink"), QStringLiteral("3")});
    // Folds the two appended rows into the base data, so tests start with no pending changes.
    ds.mergeChangeLog();
    // Tests count on starting at Pen: one next() then reaches Ink and is reported as scroll:1.
    ds.first();
}

// Records what a control would be told.
class RecordingLink : public DataLink
{
public:
    QStringList events;
protected:
    void activeChanged() override { events << QStringLiteral("active"); }
    void dataSetChanged() override { events << QStringLiteral("changed"); }
    // A null field is logged as a bare "record:", which tells a notice about the record as a whole
    // from one about a single field.
    void recordChanged(Field *f) override { events << QStringLiteral("record:") + (f ? f->fieldName() : QString()); }
    void editingChanged() override { events << QStringLiteral("editing"); }
    void dataSetScrolled(int d) override { events << QStringLiteral("scroll:%1").arg(d); }
    void updateData() override { events << QStringLiteral("update"); }
};
} // namespace

class TestDataSource : public QObject
{
    Q_OBJECT
private slots:
    void linksAreNotified()
    {
        DataSet ds;
        DataSource src(&ds);
        RecordingLink link;
        link.setDataSource(&src);
        // The link is attached while the dataset is still closed; makeList opens it, and the link
        // must turn active without being attached again.
        QVERIFY(!link.active());
        makeList(ds);
        QVERIFY(link.active());
        link.events.clear();
        ds.next();
        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Ink2"));
        ds.post();
        // "update" has to come before the second "editing": links hand over their values while the
        // record can still be changed, and only then does the edit state end.
        QCOMPARE(link.events, QStringList({"scroll:1", "editing", "record:", "record:Name", "update", "editing", "changed"}));
        link.events.clear();
        ds.close();
        QCOMPARE(link.events, QStringList({"active"}));
        QVERIFY(!link.active());
    }

    void disabledControlsHearOnceAtTheEnd()
    {
        DataSet ds;
        makeList(ds);
        DataSource src(&ds);
        RecordingLink link;
        link.setDataSource(&src);
        link.events.clear();
        ds.disableControls();
        // Disabling nests. After two calls the first enableControls() still leaves one level open,
        // so "changed" waits for the second and then arrives once for both the append and the
        // move.
        ds.disableControls();
        ds.appendRecord({3, QStringLiteral("Cup")});
        ds.first();
        ds.enableControls();
        // Only the request for typed values gets through, so that no typed value is lost.
        QCOMPARE(link.events, QStringList({"update"}));
        ds.enableControls();
        QCOMPARE(link.events, QStringList({"update", "changed"}));
    }

    void fieldLinkWritesBeforePost()
    {
        DataSet ds;
        makeList(ds);
        DataSource src(&ds);
        FieldDataLink link;
        QString shown;
        QString typed;
        // The source is set before the field name, so for a while the link has no field; the
        // callback must cope with that.
        link.onDataChange = [&] { shown = link.field() ? link.field()->asString() : QString(); };
        link.onUpdateData = [&] { link.field()->setAsString(typed); };
        link.setDataSource(&src);
        link.setFieldName(QStringLiteral("name")); // found without regard to case
        QCOMPARE(shown, QStringLiteral("Pen"));
        ds.next();
        QCOMPARE(shown, QStringLiteral("Ink"));
        // The user types; the control marks itself modified and asks for edit mode.
        QVERIFY(link.edit());
        typed = QStringLiteral("Quill");
        link.modify();
        ds.post(); // the control's value reaches the record before it is posted
        QCOMPARE(ds.fieldByName(u"Name")->asString(), QStringLiteral("Quill"));
        QCOMPARE(shown, QStringLiteral("Quill"));

        ds.setReadOnly(true);
        QVERIFY(!link.canModify());
        QVERIFY(!link.edit()); // a read-only dataset: the control stays as it is
        // Automatic editing goes off before the read-only flag is lifted, so the refusal below can
        // only come from the source's setting.
        src.setAutoEdit(false);
        ds.setReadOnly(false);
        QVERIFY(!link.edit()); // no automatic edit mode: the control stays read-only
    }

    void sourceOutlivesAndDiesSafely()
    {
        // Held by pointer so that the dataset can be destroyed in mid-test, while the source and
        // link that refer to it live on.
        auto ds = std::make_unique<DataSet>();
        makeList(*ds);
        RecordingLink link;
        {
            DataSource src(ds.get());
            link.setDataSource(&src);
            QVERIFY(link.active());
        }
        QCOMPARE(link.dataSource(), nullptr);
        DataSource src2(ds.get());
        link.setDataSource(&src2);
        ds.reset(); // the dataset goes first
        QVERIFY(!link.active());
        QCOMPARE(src2.dataSet(), nullptr);
    }

    void lookupFieldsShowInEveryRow()
    {
        // Declared before the dataset that looks values up in it, so it is destroyed after it.
        DataSet units;
        units.setFieldDefs({{QStringLiteral("Unit_id"), FieldType::Integer}, {QStringLiteral("Unit_name"), FieldType::String, 10}});
        units.createDataSet();
        units.appendRecord({1, QStringLiteral("Box")});
        units.appendRecord({2, QStringLiteral("Piece")});
        DataSet ds;
        ds.setFieldDefs({{QStringLiteral("Id"), FieldType::Integer}, {QStringLiteral("Unit"), FieldType::Integer}});
        Field *unitName = ds.addLookupField(QStringLiteral("UnitName"), FieldType::String, 10, &units,
                                            QStringLiteral("Unit"), QStringLiteral("Unit_id"), QStringLiteral("Unit_name"));
        ds.createDataSet();
        ds.appendRecord({10, 2});
        ds.appendRecord({11, 1});
        // Unit 3 has no match in the lookup table, so its name must come out empty rather than
        // repeat another row's.
        ds.appendRecord({12, 3});
        DataSource src(&ds);
        DataSetModel model(&src);
        // Column 2 is the lookup field, after Id and Unit. Rows are read by index without moving
        // the cursor there, so the name has to be worked out per row.
        QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("Piece"));
        QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("Box"));
        QCOMPARE(model.data(model.index(2, 2)).toString(), QString());
        ds.first();
        QCOMPARE(unitName->asString(), QStringLiteral("Piece"));
        QVERIFY(unitName->readOnly());
        QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
    }

    void modelShowsRowsAndEdits()
    {
        DataSet ds;
        DataSource src(&ds);
        DataSetModel model(&src);
        // Stays attached to the end, so the model's signals are also checked for consistency
        // during each step below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        makeList(ds);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 3); // the hidden field has no column
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("Ink"));
        QCOMPARE(currencyText(model.data(model.index(0, 2), Qt::EditRole).value<Currency>()), QStringLiteral("1.5"));
        QVERIFY(model.data(model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);

        QSignalSpy rowSpy(&model, &DataSetModel::currentRowChanged);
        // The cursor is still on the first row. Model rows count from 0 and recNo from 1, so
        // editing row 1 must give recNo 2.
        QVERIFY(model.setData(model.index(1, 1), QStringLiteral("Ink2")));
        QCOMPARE(ds.recNo(), 2); // the edit moved the cursor to the row
        QCOMPARE(ds.state(), DataSetState::Edit);
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("Ink2")); // the edit buffer shows
        QVERIFY(!rowSpy.isEmpty());

        QSignalSpy errSpy(&model, &DataSetModel::errorOccurred);
        // Text that is no integer is refused by a false result and one signal, not an exception,
        // and the Id stays 2.
        QVERIFY(!model.setData(model.index(1, 0), QStringLiteral("abc")));
        QCOMPARE(errSpy.size(), 1);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("2"));

        ds.post();
        ds.append();
        QCOMPARE(model.rowCount(), 3); // the row being inserted is shown
        ds.cancel();
        QCOMPARE(model.rowCount(), 2);
        ds.first();
        ds.deleteRecord();
        QCOMPARE(model.rowCount(), 1);
        ds.setReadOnly(true);
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        ds.close();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDataSource)
#include "tst_datasource.moc"
