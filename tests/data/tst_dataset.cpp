// Dataset states, events, cursor, change log, indexes, Locate and value entry.
#include <QtTest>

#include "core/language.h"
#include "data/dataset.h"
#include "data/dataseterror.h"
#include "data/valuetext.h"

namespace {
// Three people: id, name, amount; a small fixture that shows ordering and key faults.
void makePeople(DataSet &ds)
{
    // Id, Name and Amount are columns 0, 1 and 2, and names() and some tests rely on those
    // numbers. Id is Required, so a record posted without it is refused.
    ds.setFieldDefs({{QStringLiteral("Id"), FieldType::Integer, 0, FieldDef::InKey | FieldDef::Required},
                     {QStringLiteral("Name"), FieldType::String, 20},
                     {QStringLiteral("Amount"), FieldType::Currency}});
    ds.createDataSet();
    // The Ids 3, 1, 2 are out of order, so record order differs from the order of an index on Id.
    // The lower-case "ali" separates ordinal from case-insensitive sorting, and the missing amount
    // of Omar shows where nulls go.
    ds.appendRecord({3, QStringLiteral("Sara"), QStringLiteral("10.5")});
    ds.appendRecord({1, QStringLiteral("ali"), QStringLiteral("2")});
    ds.appendRecord({2, QStringLiteral("Omar"), QVariant()});
    // From here on these values are the settled ones: changeCount is 0, and oldValue and
    // cancelUpdates lead back to them.
    ds.mergeChangeLog();
    ds.first();
}

// Reads by row number in the current order and leaves the cursor where it is, so a test can call
// it between cursor steps.
QStringList names(DataSet &ds)
{
    QStringList out;
    for (int r = 0; r < ds.rowCount(); ++r)
        out << ds.valueAt(r, 1).toString();
    return out;
}

// Stands in for the server in memory. It hands out whatever packet the test put in data, keeps the
// last delta it was sent and returns answer without looking at the changes, so the test must set
// answer to suit the changes it made. The dataset is given a plain pointer to it; the tests
// declare it before the dataset so that it is destroyed later.
class FakeProvider : public DataProviderClient
{
public:
    QByteArray data;
    QByteArray lastDelta;
    ApplyResult answer;
    QByteArray fetchData(const QString &) override { return data; }
    ApplyResult applyUpdates(const QString &, const QByteArray &delta, int) override
    {
        lastDelta = delta;
        return answer;
    }
};
} // namespace

class TestDataSet : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this after each test function and each data row. The default locale and the
    // program language belong to the whole process, and a failed check returns early from its
    // test, so resetting them here keeps one failure from spreading to later tests.
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        setProgramLanguage(English);
    }

    void statesAndCursor()
    {
        DataSet ds;
        QCOMPARE(ds.state(), DataSetState::Inactive);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.open()); // no provider, no packet
        makePeople(ds);
        QCOMPARE(ds.state(), DataSetState::Browse);
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(ds.recNo(), 1);
        QVERIFY(ds.bof());
        ds.next();
        ds.next();
        QCOMPARE(ds.recNo(), 3);
        // Standing on the last record is not yet eof. The flag turns true when a further next()
        // finds nothing to move to, and the cursor stays on record 3.
        QVERIFY(!ds.eof());
        ds.next();
        QVERIFY(ds.eof());
        QCOMPARE(ds.recNo(), 3);
        // Steps back from record 3, not from a place behind it, so it lands on record 2, ali.
        ds.prior();
        QCOMPARE(ds.fieldByName(u"name")->asString(), QStringLiteral("ali"));

        ds.insert();
        QCOMPARE(ds.state(), DataSetState::Insert);
        // The row being inserted has no record number until it is posted: recordCount leaves it
        // out while rowCount includes it, 3 against 4.
        QCOMPARE(ds.recNo(), -1);
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(ds.rowCount(), 4); // the grid shows the new row
        ds.cancel();
        QCOMPARE(ds.rowCount(), 3);
        // cancel() also puts the cursor back on the record it stood on before insert().
        QCOMPARE(ds.fieldByName(u"NAME")->asString(), QStringLiteral("ali"));

        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.fieldByName(u"Id")->setAsInteger(5)); // browsing
        ds.close();
        QCOMPARE(ds.recordCount(), 0);
    }

    void fieldLookupIgnoresCase()
    {
        DataSet ds;
        makePeople(ds);
        // Compares pointers: both lookups must return the same Field object. For an unknown name
        // findField gives nullptr, while fieldByName throws.
        QCOMPARE(ds.findField(u"AMOUNT"), ds.field(2));
        QCOMPARE(ds.findField(u"nothing"), nullptr);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.fieldByName(u"nothing"));
    }

    // The handlers are installed after makePeople, so its own appends and cursor moves do not
    // reach the log.
    void eventsRunInOrderAndAbort()
    {
        DataSet ds;
        makePeople(ds);
        QStringList log;
        ds.beforeEdit = [&](DataSet &) { log << QStringLiteral("beforeEdit"); };
        ds.afterEdit = [&](DataSet &) { log << QStringLiteral("afterEdit"); };
        // A handler refuses the operation by throwing. The exception passes through post() to the
        // caller, and afterPost is not called.
        ds.beforePost = [&](DataSet &d) {
            log << QStringLiteral("beforePost");
            if (d.fieldByName(u"Name")->asString().isEmpty())
                throw DataSetError(QStringLiteral("Name is required"));
        };
        ds.afterPost = [&](DataSet &) { log << QStringLiteral("afterPost"); };
        ds.beforeScroll = [&](DataSet &) { log << QStringLiteral("beforeScroll"); };
        ds.afterScroll = [&](DataSet &) { log << QStringLiteral("afterScroll"); };
        ds.beforeDelete = [&](DataSet &) { log << QStringLiteral("beforeDelete"); };
        ds.afterDelete = [&](DataSet &) { log << QStringLiteral("afterDelete"); };

        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QString());
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.post());
        QCOMPARE(ds.state(), DataSetState::Edit); // a refused post keeps the edit
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Sami"));
        ds.post();
        ds.next();
        ds.deleteRecord();
        // beforePost appears twice because the first post was refused and the second went through.
        // The delete adds no scroll events of its own, although another record becomes the current
        // one.
        QCOMPARE(log, QStringList({"beforeEdit", "afterEdit", "beforePost", "beforePost", "afterPost",
                                   "beforeScroll", "afterScroll", "beforeDelete", "afterDelete"}));
    }

    void calculatedFields()
    {
        DataSet ds;
        ds.setFieldDefs({{QStringLiteral("Qty"), FieldType::Integer}, {QStringLiteral("Price"), FieldType::Currency}});
        // Added on top of the stored fields Qty and Price, so this is the third column. It has no
        // stored value: onCalcFields supplies it.
        Field *total = ds.addCalculatedField(QStringLiteral("Total"), FieldType::Currency);
        ds.onCalcFields = [](DataSet &d) {
            // scaled counts ten-thousandths, so multiplying by a whole number stays exact: 1.25 is
            // 12500, times 3 is 37500, which is 3.75.
            const qint64 raw = d.fieldByName(u"Price")->asCurrency().scaled * d.fieldByName(u"Qty")->asInteger();
            d.fieldByName(u"Total")->setAsCurrency(Currency::fromScaled(raw));
        };
        ds.createDataSet();
        ds.appendRecord({3, QStringLiteral("1.25")});
        QCOMPARE(currencyText(total->asCurrency()), QStringLiteral("3.75"));
        ds.edit();
        ds.fieldByName(u"Qty")->setAsInteger(4);
        // The edit is not posted yet: the total has to follow the field as soon as it is set,
        // 12500 * 4 = 50000, which is 5.
        QCOMPARE(currencyText(total->asCurrency()), QStringLiteral("5"));
        const QByteArray packet = ds.toPacket();
        DataSet copy;
        copy.addCalculatedField(QStringLiteral("Total"), FieldType::Currency);
        copy.loadFromPacket(packet);
        // Two fields come from the packet and the third is the copy's own Total, which loading has
        // to keep.
        QCOMPARE(copy.fieldCount(), 3); // calculated fields never travel
    }

    void bookmarks()
    {
        DataSet ds;
        makePeople(ds);
        ds.next();
        // Taken on ali, the second record. After the change to Id order ali comes first, so the
        // bookmark has to follow the record and not its position.
        const Bookmark b = ds.bookmark();
        ds.setIndexFieldNames(QStringLiteral("Id"));
        ds.last();
        ds.gotoBookmark(b);
        QCOMPARE(ds.fieldByName(u"Name")->asString(), QStringLiteral("ali"));
        ds.deleteRecord();
        // A bookmark to a deleted record can be tested without an exception; going to it throws.
        QVERIFY(!ds.bookmarkValid(b));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.gotoBookmark(b));
    }

    void changeLogOldValuesAndCancel()
    {
        DataSet ds;
        makePeople(ds);
        QCOMPARE(ds.changeCount(), 0);
        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Sarah"));
        // Before the post, oldValue already gives the value from before the edit.
        QCOMPARE(ds.fieldByName(u"Name")->oldValue().toString(), QStringLiteral("Sara"));
        ds.post();
        QCOMPARE(ds.updateStatus(), UpdateStatus::Modified);
        ds.edit(); // a second edit keeps the server's value as the old value
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Sarra"));
        ds.post();
        QCOMPARE(ds.fieldByName(u"Name")->oldValue().toString(), QStringLiteral("Sara"));
        QCOMPARE(ds.changeCount(), 1);

        ds.edit(); // an edit that changes nothing logs nothing
        ds.post();
        QCOMPARE(ds.changeCount(), 1);

        // The edit of Sara, this insert and the delete of ali make three changes, and the record
        // count is 3 + 1 - 1 = 3.
        ds.append();
        ds.fieldByName(u"Id")->setAsInteger(9);
        ds.post();
        ds.first();
        ds.next();
        ds.deleteRecord();
        QCOMPARE(ds.changeCount(), 3);
        QCOMPARE(ds.recordCount(), 3);

        ds.cancelUpdates();
        QCOMPARE(ds.changeCount(), 0);
        // ali has to return to its old place between the others, not to the end.
        QCOMPARE(names(ds), QStringList({"Sara", "ali", "Omar"}));

        // Inserting then deleting leaves nothing to send.
        ds.append();
        ds.fieldByName(u"Id")->setAsInteger(7);
        ds.post();
        ds.deleteRecord();
        QCOMPARE(ds.changeCount(), 0);

        ds.first();
        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("X"));
        ds.post();
        // Undoes the change of the current record alone, where cancelUpdates undoes the whole log.
        ds.revertRecord();
        QCOMPARE(ds.fieldByName(u"Name")->asString(), QStringLiteral("Sara"));
        QCOMPARE(ds.changeCount(), 0);
    }

    void requiredAndUniqueChecks()
    {
        DataSet ds;
        makePeople(ds);
        ds.append();
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.post()); // Id is required
        // A refused post leaves the dataset inserting, so the new record has to be cancelled
        // before going on.
        ds.cancel();
        ds.addIndex(QStringLiteral("ById"), QStringLiteral("Id"), IndexDef::Unique);
        ds.setIndexName(QStringLiteral("ById"));
        ds.append();
        // Omar already has Id 2.
        ds.fieldByName(u"Id")->setAsInteger(2);
        try {
            ds.post();
            QFAIL("duplicate key posted");
        } catch (const DataSetError &e) {
            QCOMPARE(e.message(), QStringLiteral("Key violation"));
        }
        // The insert is still open after the refusal, so correcting the field and posting again is
        // enough.
        ds.fieldByName(u"Id")->setAsInteger(4);
        ds.post();
        // The keys are now 1, 2, 3 and 4.
        QCOMPARE(ds.recNo(), 4); // placed by the index
        // A record inserted out of place, or edited, is checked against every other.
        ds.first();
        ds.insert();
        ds.fieldByName(u"Id")->setAsInteger(3);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.post());
        ds.cancel();
        ds.first();
        ds.edit();
        // Id 4 belongs to the record added above; the record being edited is ali with Id 1.
        ds.fieldByName(u"Id")->setAsInteger(4);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.post());
        // Passes because a record is not compared with itself: its own stored key is no duplicate.
        ds.fieldByName(u"Id")->setAsInteger(1); // its own key again
        ds.post();
        // ById stays the active index. "ALI" collides with "ali" because this index ignores case,
        // while Id 5 is free, so the refusal can come from ByName alone.
        ds.addIndex(QStringLiteral("ByName"), QStringLiteral("Name"), IndexDef::Unique | IndexDef::CaseInsensitive);
        ds.append(); // a unique index that is not the active one is checked too
        ds.fieldByName(u"Id")->setAsInteger(5);
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("ALI"));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.post());
        ds.cancel();
    }

    void indexesOrderRows()
    {
        DataSet ds;
        makePeople(ds);
        ds.setIndexFieldNames(QStringLiteral("Name"));
        // Capitals come before small letters by code: O is 79, S is 83, a is 97.
        QCOMPARE(names(ds), QStringList({"Omar", "Sara", "ali"})); // ordinal, case counts
        ds.addIndex(QStringLiteral("NameCI"), QStringLiteral("Name"), IndexDef::CaseInsensitive);
        ds.setIndexName(QStringLiteral("NameCI"));
        QCOMPARE(names(ds), QStringList({"ali", "Omar", "Sara"}));
        ds.addIndex(QStringLiteral("NameD"), QStringLiteral("Name"), IndexDef::Descending);
        ds.setIndexName(QStringLiteral("NameD"));
        QCOMPARE(names(ds), QStringList({"ali", "Sara", "Omar"}));
        ds.addIndex(QStringLiteral("AmountD"), QStringLiteral("Amount"), IndexDef::Descending);
        ds.setIndexName(QStringLiteral("AmountD"));
        QCOMPARE(names(ds), QStringList({"Sara", "ali", "Omar"})); // nulls last when descending
        ds.addIndex(QStringLiteral("Two"), QStringLiteral("Amount;Id"), 0, QStringLiteral("Id"));
        ds.setIndexName(QStringLiteral("Two"));
        // Nulls sort lowest, so Omar is first here and last in the descending order above. The
        // amounts null, 2 and 10.5 all differ, so the second field, Id, decides nothing.
        QCOMPARE(names(ds), QStringList({"Omar", "ali", "Sara"}));

        // An edit moves the record to its place and the cursor with it.
        ds.setIndexFieldNames(QStringLiteral("Id"));
        // In Id order the first record is ali. With Id 10 it moves behind Omar (2) and Sara (3),
        // which makes it record 3.
        ds.first();
        ds.edit();
        ds.fieldByName(u"Id")->setAsInteger(10);
        ds.post();
        QCOMPARE(ds.recNo(), 3);
        QCOMPARE(names(ds), QStringList({"Omar", "Sara", "ali"}));

        // An empty name drops the index and goes back to record order, the order in which the
        // fixture added the rows.
        ds.setIndexName(QString());
        QCOMPARE(names(ds), QStringList({"Sara", "ali", "Omar"}));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.setIndexName(QStringLiteral("missing")));
    }

    void uniqueIndexOverRepeatedKeysIsRefused()
    {
        DataSet ds;
        makePeople(ds);
        ds.appendRecord({4, QStringLiteral("ali")});
        // Adding the index over two records named ali is accepted; the refusal comes when it is
        // made active, and the dataset then stays without an index.
        ds.addIndex(QStringLiteral("U"), QStringLiteral("Name"), IndexDef::Unique);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.setIndexName(QStringLiteral("U")));
        QCOMPARE(ds.indexName(), QString());
    }

    void locate_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QVariant>("values");
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("found"); // empty: not found
        QTest::newRow("int") << "Id" << QVariant(2) << 0 << "Omar";
        QTest::newRow("int as text") << "id" << QVariant(QStringLiteral("1")) << 0 << "ali";
        QTest::newRow("case counts") << "Name" << QVariant(QStringLiteral("ALI")) << 0 << "";
        QTest::newRow("case ignored") << "Name" << QVariant(QStringLiteral("ALI")) << int(DataSet::LocateCaseInsensitive) << "ali";
        // With a partial key the start of the text is enough.
        QTest::newRow("partial") << "Name" << QVariant(QStringLiteral("Sa")) << int(DataSet::LocatePartialKey) << "Sara";
        // Several fields, separated by semicolons, take a list with one value for each.
        QTest::newRow("two fields") << "Id;Name" << QVariant(QVariantList{3, QStringLiteral("Sara")}) << 0 << "Sara";
        QTest::newRow("two fields, no match") << "Id;Name" << QVariant(QVariantList{3, QStringLiteral("ali")}) << 0 << "";
        // A null finds a null. The record that the test adds has no amount either, but Omar comes
        // before it.
        QTest::newRow("null") << "Amount" << QVariant() << 0 << "Omar";
        // The value is converted to the field's type before comparing, so 10.50 matches the stored
        // 10.5.
        QTest::newRow("currency") << "Amount" << QVariant(QStringLiteral("10.50")) << 0 << "Sara";
        // A text that cannot become an integer cannot be in the column, so the answer is "not
        // found" and not an error.
        QTest::newRow("value not storable") << "Id" << QVariant(QStringLiteral("x")) << 0 << "";
        // The semicolon separates field names only; in a value it is ordinary text.
        QTest::newRow("value with separators") << "Name" << QVariant(QStringLiteral("a;b|c")) << 0 << "a;b|c";
    }
    void locate()
    {
        QFETCH(QString, fields);
        QFETCH(QVariant, values);
        QFETCH(int, options);
        QFETCH(QString, found);
        DataSet ds;
        makePeople(ds);
        ds.appendRecord({5, QStringLiteral("a;b|c")});
        // Starts from the last record, so the matches on earlier records are found only if the
        // search covers the whole dataset and does not run forward from the cursor.
        ds.last();
        QCOMPARE(ds.locate(fields, values, options), !found.isEmpty());
        if (!found.isEmpty())
            QCOMPARE(ds.fieldByName(u"Name")->asString(), found);
    }

    void locateFindsFirstInCurrentOrderAndSeesChanges()
    {
        DataSet ds;
        makePeople(ds);
        // A second ali: in record order Id 1 comes first, in descending Id order Id 4 does, and
        // locate has to return the first one in the order in use.
        ds.appendRecord({4, QStringLiteral("ali")});
        QVERIFY(ds.locate(QStringLiteral("Name"), QStringLiteral("ali")));
        QCOMPARE(ds.fieldByName(u"Id")->asInteger(), 1);
        ds.setIndexFieldNames(QStringLiteral("Id"));
        ds.addIndex(QStringLiteral("IdD"), QStringLiteral("Id"), IndexDef::Descending);
        ds.setIndexName(QStringLiteral("IdD"));
        QVERIFY(ds.locate(QStringLiteral("Name"), QStringLiteral("ali")));
        QCOMPARE(ds.fieldByName(u"Id")->asInteger(), 4);
        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Ola"));
        ds.post();
        // Id 4 is now called Ola. Whatever the earlier searches left behind must not be used
        // stale: Ola has to be found at once, and ali has to lead to Id 1.
        QVERIFY(ds.locate(QStringLiteral("Name"), QStringLiteral("Ola")));
        QVERIFY(ds.locate(QStringLiteral("Name"), QStringLiteral("ali")));
        QCOMPARE(ds.fieldByName(u"Id")->asInteger(), 1);
        QCOMPARE(ds.lookup(QStringLiteral("Id"), 2, QStringLiteral("Name")).toString(), QStringLiteral("Omar"));
    }

    void applyUpdatesMergesAndReconciles()
    {
        FakeProvider server;
        DataSet ds;
        makePeople(ds);
        ds.setRemoteServer(&server);
        ds.setProviderName(QStringLiteral("People"));
        // The delta numbers its changes from 0: the edit of Sara is 0 and the insert of Huda is 1.
        // The errors in answer refer to these numbers.
        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Sarah"));
        ds.post();
        ds.appendRecord({8, QStringLiteral("Huda")});
        QCOMPARE(ds.changeCount(), 2);

        // The second change fails; without a reconcile handler the error reaches the
        // caller (who shows "Error: " + text) and the failed row stays in the log.
        server.answer = ApplyResult{1, true, {UpdateError{1, 2627, QStringLiteral("duplicate key")}}};
        try {
            ds.applyUpdates(0);
            QFAIL("no error raised");
        } catch (const DataSetError &e) {
            QCOMPARE(e.message(), QStringLiteral("duplicate key"));
        }
        QVERIFY(!server.lastDelta.isEmpty());
        // The edit had no error and is merged even though applyUpdates threw; the insert remains.
        QCOMPARE(ds.changeCount(), 1);

        // A reconcile handler that cancels the row brings back the state before the edit.
        QList<UpdateStatus> seen;
        ds.onReconcileError = [&](DataSet &, const UpdateError &, UpdateStatus k) {
            seen << k;
            return ReconcileAction::Cancel;
        };
        // Only the insert is left to send, so it is now change 0.
        server.answer = ApplyResult{1, false, {UpdateError{0, 1, QStringLiteral("refused")}}};
        // With a handler in place the errors go to it, and applyUpdates returns their number
        // instead of throwing.
        QCOMPARE(ds.applyUpdates(0), 1);
        QCOMPARE(seen, QList<UpdateStatus>({UpdateStatus::Inserted}));
        QCOMPARE(ds.changeCount(), 0);
        // Cancelling a refused insert removes its row, so Huda is gone and the three people
        // remain.
        QCOMPARE(ds.recordCount(), 3);
    }

    // The screens' pattern: every post and delete is sent at once; a refusal is shown and
    // the pending changes are cancelled, so the grid shows the row as it was.
    void applyOnEveryPost()
    {
        FakeProvider server;
        DataSet ds;
        makePeople(ds);
        ds.setRemoteServer(&server);
        ds.setProviderName(QStringLiteral("People"));
        QStringList shown;
        // Serves both afterPost and afterDelete. It catches the error itself, so post() and
        // deleteRecord() return normally to the screen, and it cancels the changes from within the
        // event.
        const DataSet::Event send = [&](DataSet &d) {
            try {
                d.applyUpdates(0);
            } catch (const DataSetError &e) {
                shown << QStringLiteral("Error: ") + e.message();
                d.cancelUpdates();
            }
        };
        ds.afterPost = send;
        ds.afterDelete = send;
        // An answer without errors: the change sent is merged and the log is empty again.
        server.answer = ApplyResult{};
        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Sarah"));
        ds.post();
        QCOMPARE(ds.changeCount(), 0);
        QCOMPARE(ds.fieldByName(u"Name")->asString(), QStringLiteral("Sarah"));

        server.answer = ApplyResult{1, false, {UpdateError{0, 547, QStringLiteral("in use")}}};
        ds.next();
        ds.deleteRecord();
        QCOMPARE(shown, QStringList({"Error: in use"}));
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(ds.changeCount(), 0);
        // ali is back in second place. Sarah keeps the new name, because that change was merged
        // earlier and is no longer there to cancel.
        QCOMPARE(names(ds), QStringList({"Sarah", "ali", "Omar"}));
    }

    void providerOpenAndRefresh()
    {
        DataSet source;
        makePeople(source);
        FakeProvider server;
        // A packet is a copy of the rows at this moment. Later changes to source reach the dataset
        // only after data is set again and refresh() is called.
        server.data = source.toPacket();
        DataSet ds;
        ds.setRemoteServer(&server);
        ds.setProviderName(QStringLiteral("People"));
        ds.open();
        QCOMPARE(ds.recordCount(), 3);
        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Changed"));
        ds.post();
        // Fetching anew would overwrite the unsent edit, so refresh() refuses until the changes
        // are cancelled.
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.refresh()); // pending changes first
        ds.cancelUpdates();
        source.appendRecord({4, QStringLiteral("New")});
        server.data = source.toPacket();
        ds.refresh();
        QCOMPARE(ds.recordCount(), 4);
    }

    void valueEntry_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // canonical text; empty: refused
        const int cur = int(FieldType::Currency), flt = int(FieldType::Float), in = int(FieldType::Integer);
        QTest::newRow("comma locale, comma") << "de_DE" << cur << "12,3456" << "12.3456";
        // The point is the group separator in German, yet it is read as a decimal point here: 12.5
        // must not become 125.
        QTest::newRow("comma locale, point") << "de_DE" << cur << "12.5" << "12.5";
        QTest::newRow("comma locale, float") << "fr_FR" << flt << "0,25" << "0.25";
        QTest::newRow("Arabic separator and digits") << "ar_EG" << cur << "١٫٥" << "1.5";
        QTest::newRow("comma locale, float with point") << "de_DE" << flt << "1.5" << "1.5";
        QTest::newRow("point locale, comma refused") << "en_US" << flt << "1,5" << "";
        // Refused rather than guessed at, since 1,234 could be meant as 1234 or as 1.234.
        QTest::newRow("point locale, group separator refused") << "en_US" << cur << "1,234" << "";
        QTest::newRow("currency exact") << "en_US" << cur << "0.1" << "0.1";
        QTest::newRow("currency rounds fifth decimal") << "en_US" << cur << "1.23455" << "1.2346";
        // The largest amount there is: 9223372036854775807 ten-thousandths, the maximum of a
        // 64-bit integer. The next row is one ten-thousandth more.
        QTest::newRow("currency large") << "en_US" << cur << "922337203685477.5807" << "922337203685477.5807";
        QTest::newRow("currency overflow") << "en_US" << cur << "922337203685477.5808" << "";
        QTest::newRow("integer with zero fraction") << "de_DE" << in << "5,0" << "5";
        QTest::newRow("integer with fraction refused") << "en_US" << in << "5.5" << "";
        // Larger than 2147483647, the 32-bit maximum.
        QTest::newRow("integer out of range") << "en_US" << in << "3000000000" << "";
    }
    void valueEntry()
    {
        QFETCH(QString, locale);
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // Set before the text is entered, as the reading depends on the default locale. cleanup()
        // sets it back.
        QLocale::setDefault(QLocale(locale));
        DataSet ds;
        ds.setFieldDefs({{QStringLiteral("V"), FieldType(type)}});
        ds.createDataSet();
        ds.append();
        Field *f = ds.field(0);
        if (stored.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DataSetError, f->setAsString(typed));
            QVERIFY(f->isNull()); // nothing half-stored
            return;
        }
        f->setAsString(typed);
        // QString::number writes a decimal point in every locale, so the stored column can be
        // compared without regard to the locale under test.
        if (FieldType(type) == FieldType::Float)
            QCOMPARE(QString::number(f->asFloat()), stored);
        else if (FieldType(type) == FieldType::Currency)
            QCOMPARE(currencyText(f->asCurrency()), stored);
        else
            QCOMPARE(QString::number(f->asInteger()), stored);
        // The field's own text reads back to the same value in the same locale.
        const QVariant before = f->value();
        f->setAsString(f->asString());
        QCOMPARE(f->value(), before);
    }

    // A refused conversion reaches the user in the interface's language: a text read as a number
    // (the field's own reading) and "True" typed into an integer column (the object-table case).
    void conversionErrorsSpeakTheLanguage_data()
    {
        QTest::addColumn<int>("type");
        // Chooses where the conversion fails: true stores the text in a String field and reads it
        // as a number, false types it into an Integer field.
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("arabic");
        QTest::addColumn<QString>("english");
        QTest::newRow("text read as integer") << int(FieldType::String) << true << "abc"
                                              << "القيمة 'abc' غير صالحة كعدد صحيح"
                                              << "'abc' is not a valid integer value";
        QTest::newRow("True typed into integer") << int(FieldType::Integer) << false << "True"
                                                 << "القيمة 'True' غير صالحة كعدد صحيح"
                                                 << "'True' is not a valid integer value";
    }
    void conversionErrorsSpeakTheLanguage()
    {
        QFETCH(int, type);
        QFETCH(bool, reading);
        QFETCH(QString, value);
        QFETCH(QString, arabic);
        QFETCH(QString, english);
        DataSet ds;
        ds.setFieldDefs({{QStringLiteral("V"), FieldType(type), 10}});
        ds.createDataSet();
        ds.append();
        Field *f = ds.field(0);
        if (reading)
            f->setAsString(value);
        // Provokes the error anew on each call, so one field gives the message in both languages.
        // If nothing is thrown, the text "(no error)" makes the comparison fail with a readable
        // result.
        const auto message = [&] {
            try {
                if (reading)
                    f->asLargeInt();
                else
                    f->setAsString(value);
            } catch (const DataSetError &e) {
                return e.message();
            }
            return QStringLiteral("(no error)");
        };
        // The language is switched after the field was set up, so the text has to be chosen when
        // the error is raised.
        setProgramLanguage(Arabic);
        QCOMPARE(message(), arabic);
        setProgramLanguage(English);
        QCOMPARE(message(), english);
    }

    // Dates, times and moments show in the one format of every screen, whatever the machine's
    // locale (never "16 Dec 2026"), and a text typed in that format is read back.
    void datesDisplayAsEveryScreen_data()
    {
        // The values have no seconds, because the shown form has none: a time such as 09:05:30
        // would not read back equal.
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("date") << int(FieldType::Date) << QVariant(QDate(2026, 12, 16)) << QStringLiteral("16-12-2026");
        QTest::newRow("time") << int(FieldType::Time) << QVariant(QTime(9, 5)) << QStringLiteral("09:05");
        QTest::newRow("date and time") << int(FieldType::DateTime) << QVariant(QDateTime(QDate(2026, 1, 2), QTime(14, 30)))
                                       << QStringLiteral("02-01-2026 14:30");
    }
    void datesDisplayAsEveryScreen()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        // The locales differ in their own date forms, the United States putting the month first,
        // so a display that followed the locale would not give the same text three times.
        for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Arabic, QLocale::SaudiArabia)}) {
            QLocale::setDefault(locale);
            DataSet ds;
            ds.setFieldDefs({{QStringLiteral("V"), FieldType(type)}});
            ds.createDataSet();
            ds.append();
            Field *f = ds.field(0);
            f->setValue(value);
            QCOMPARE(f->displayText(), shown);
            f->setAsString(shown);
            QCOMPARE(f->value(), value);
        }
        QLocale::setDefault(QLocale::c());
    }

    void currencyIsExact()
    {
        // 0.1 added ten times is exactly 1; in binary floating point it is not.
        qint64 sum = 0;
        // 0.1 is 1000 ten-thousandths, and ten of them are 10000, exactly one whole.
        for (int i = 0; i < 10; ++i)
            sum += parseCurrency(u"0.1")->scaled;
        QCOMPARE(Currency::fromScaled(sum), Currency::fromWhole(1));
        // The smallest 64-bit integer has no positive counterpart, so the text cannot be made by
        // negating the number and putting a minus in front.
        QCOMPARE(currencyFixedText(Currency::fromScaled(std::numeric_limits<qint64>::min())),
                 QStringLiteral("-922337203685477.5808"));
        // 2.675 has no exact binary form; the conversion has to round to the nearest
        // ten-thousandth, 26750, and the fixed text shows four decimals.
        QCOMPARE(currencyFixedText(*currencyFromDouble(2.675)), QStringLiteral("2.6750"));
    }

    void stringSizeIsEnforced()
    {
        DataSet ds;
        makePeople(ds);
        ds.edit();
        // The size is 20 characters. The refusal comes when the field is set, not at the post, and
        // the edit stays open for the shorter text.
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.fieldByName(u"Name")->setAsString(QString(21, u'x')));
        ds.fieldByName(u"Name")->setAsString(QString(20, u'x'));
        ds.post();
    }

    void disableControlsIsNested()
    {
        DataSet ds;
        makePeople(ds);
        ds.disableControls();
        ds.disableControls();
        QVERIFY(ds.controlsDisabled());
        ds.enableControls();
        // Two disables need two enables: the first one leaves the controls disabled, so an inner
        // piece of code cannot switch them on under an outer one.
        QVERIFY(ds.controlsDisabled());
        ds.enableControls();
        QVERIFY(!ds.controlsDisabled());
        ds.enableControls(); // unbalanced calls do no harm
        QVERIFY(!ds.controlsDisabled());
    }

    void emptyDataSetAndReadOnly()
    {
        DataSet ds;
        makePeople(ds);
        ds.setReadOnly(true);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.edit());
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.deleteRecord());
        ds.setReadOnly(false);
        ds.emptyDataSet();
        QVERIFY(ds.isEmpty());
        // An empty dataset is at its beginning and its end at once, so loops that run until eof do
        // not start.
        QVERIFY(ds.eof() && ds.bof());
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.deleteRecord());
        // Emptying logs the three settled records as changes to be sent; the refused delete just
        // above adds nothing.
        QCOMPARE(ds.changeCount(), 3);
    }

    void filesKeepChangeLog()
    {
        // The directory and its files are removed when this object goes out of scope.
        QTemporaryDir dir;
        DataSet ds;
        makePeople(ds);
        ds.edit();
        ds.fieldByName(u"Name")->setAsString(QStringLiteral("Changed"));
        ds.post();
        // loadFromFile is given no format below, so it has to tell the two forms apart by itself,
        // and the mixed case of "Xml" must not stand in its way.
        const QString bin = dir.filePath(QStringLiteral("a.bin")), xml = dir.filePath(QStringLiteral("a.Xml"));
        ds.saveToFile(bin);
        ds.saveToFile(xml, DataSet::FileFormat::Xml);
        DataSet a, b;
        a.loadFromFile(bin);
        b.loadFromFile(xml);
        QCOMPARE(a.changeCount(), 1);
        // The binary form carries the old value along with the log, so the change could still be
        // sent or undone after loading.
        QCOMPARE(a.fieldByName(u"Name")->oldValue().toString(), QStringLiteral("Sara"));
        QCOMPARE(b.changeCount(), 0); // the XML form holds the rows as they stand
        QCOMPARE(names(b), QStringList({"Changed", "ali", "Omar"}));
        QVERIFY_THROWS_EXCEPTION(DataSetError, a.loadFromFile(dir.filePath(QStringLiteral("missing"))));
    }
};

// No window is created, so the tests run with a QCoreApplication and need no display.
QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
