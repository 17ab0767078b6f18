// Provider results in packets, read by the client's datasets through the client's provider
// connection: an in-process server on a fresh archive (SQLite; PostgreSQL with TARVANE_TEST_PG)
// with packets of 7 rows, a spool limit of 1 MB and a message limit of 512 KiB. The archive
// holds 25 documents in two folders, their names sorting opposite to their ids; a clerk sees
// every third of them (his own) and no others.
#include "archive/docsearchcriteria.h"
#include "client/providerconnection.h"
#include "client/sqlconnection.h"
#include "core/errors.h"
#include "data/dataset.h"
#include "reports/reportdata.h"
#include "server/archivefixture.h"
#include "db/clientsqlpolicy.h"
#include "server/frame/docadminproviders.h"
#include "server/frame/loggedinclient.h"
#include "server/frame/providerpaging.h"
#include "server/frame/tx11providerlist.h"
#include "server/security/credentialstore.h"
#include "server/security/loginthrottle.h"

#include <QApplication>

namespace {

// Twenty-five rows make packets of 7, 7, 7 and 4, so a full list takes three further reads and
// ends in a short packet. The numbers the tests expect (the packet that holds an id, the matches
// of a search, the rows of a cross join) follow from this count and from kPacket; changing either
// means working them out again.
constexpr int kDocs = 25;
constexpr int kPacket = 7;
// The clerk's User_id. openArchive gives him the documents whose id divides by 3: eight of the 25,
// one more than a packet holds, so even his list is read in two packets.
constexpr int kClerk = 4;
const QString kClerkPassword = QStringLiteral("clerk-Pw1");

// Gives the ids in the order the dataset shows them, for the rows read so far: rowCount is 7 after
// an open and grows with each packet. A test that wants the whole list has to call fetchAll or
// loop on fetchMore first.
QList<int> idsOf(DataSet &ds)
{
    QList<int> ids;
    for (int r = 0; r < ds.rowCount(); ++r)
        ids.append(ds.valueAt(r, ds.fieldByName(u"Doc_id")->index()).toInt());
    return ids;
}

} // namespace

// One server runs in this process for all the tests, while each data row gets an archive of its
// own: openArchive creates and fills it, serves it and logs a client in, and cleanup takes these
// down again. Tests change and query the archive directly through m_conn and compare that with
// what a DataSet reads through m_provider, so the expected rows do not pass through the paging
// under test.
class TestPaging : public QObject, private ServerArchiveFixture
{
    Q_OBJECT

private slots:
    // The limits are small so that 25 short rows are enough to reach them. The frame limit is 512
    // * 1024 = 524288 bytes and the spool limit 1048576 bytes; messageLimits and spoolLimit look
    // for these figures in the error texts ("524288 bytes", "1 MB", "more than 7 rows"), so the
    // values here and the texts there change together.
    void initTestCase()
    {
        m_tweakSettings = [](AppServerSettings &s) { s.maxFrameBytes = 512u << 10; };
        QString error;
        QVERIFY2(startServer(&error), qPrintable(error));
        ProviderPagingSettings paging;
        paging.packetRows = kPacket;
        paging.spoolBytes = qint64(1) << 20;
        setProviderPagingSettings(paging);
    }
    void cleanupTestCase() { m_server->stop(); }
    // The throttle is one instance for the whole process, shared by the server and all data rows.
    // Every row logs in anew, so its state is cleared before each one and no row depends on the
    // logins of those before it.
    void init() { LoginThrottle::instance().reset(); }
    void cleanup()
    {
        // The order matters: the provider connection was built on a plain pointer to the client,
        // so it goes first, then the client, and the archive is dropped last, when no client is
        // using it. Qt Test runs this after a failed row too, so it also has to work when
        // openArchive stopped halfway and the pointers are still null.
        m_provider.reset();
        m_client.reset();
        dropArchive();
    }

    void documentListInPackets_data() { addEngineRows(); }
    void documentListInPackets()
    {
        // Checks both ways a list tells its size: rowCount is what has been read (7), recordCount
        // what the server counted (25). The two agree once the last packet is in and canFetchMore
        // turns false.
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        DataSet ds;
        openList(ds, QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id >= 1000"));
        QCOMPARE(ds.rowCount(), kPacket);
        QVERIFY(ds.canFetchMore());
        QCOMPARE(ds.recordCount(), kDocs); // counted by the server
        // Reading on past each packet's end, as a report loop does.
        QList<int> read;
        // The loop calls no fetchMore: stepping past row 7 must bring the next packet by itself,
        // and eof may come true only after row 25. Were eof reported at a packet's end, seven ids
        // would be read instead of 25.
        for (ds.first(); !ds.eof(); ds.next())
            read.append(ds.fieldByName(u"Doc_id")->asInteger());
        QCOMPARE(read.size(), kDocs);
        // With no sort chosen the list comes by document id. The names run the other way ('doc
        // 999' for id 1, 'doc 975' for id 25), so an order by name could not pass for this one.
        for (int i = 0; i < kDocs; ++i)
            QCOMPARE(read[i], i + 1);
        QVERIFY(!ds.canFetchMore());
        QCOMPARE(ds.recordCount(), kDocs);
    }

    // The archive window's list with a custom-field column: each packet covers a closed range
    // of document ids found first, and the values aggregated for that range alone are those
    // of the whole archive (the smallest of two values, none for a document without one),
    // also where the listed ids are not consecutive (close together: the values are read by
    // their range; far apart: for the listed ids), nothing is listed, or documents the user
    // may not see lie inside the range.
    void customColumnsInPackets_data()
    {
        // The conditions yield 25, 12, 5, 0 and 8 rows. Folder 1001 holds the even ids, which
        // gives the gaps of one; the clerk uses the condition of the whole archive, so the
        // documents he misses are dropped by the server's visibility rule and not by the
        // condition.
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("clerk");
        const struct
        {
            const char *name;
            QString condition;
            bool clerk;
        } cases[]{
            {"whole archive", QStringLiteral("Doc_Store.Folder_id >= 1000"), false},
            {"every other id", QStringLiteral("Doc_Store.Folder_id = 1001"), false},
            {"ids far apart", QStringLiteral("Doc_Store.Doc_id in (1, 4, 10, 24, 25)"), false},
            {"nothing", QStringLiteral("Doc_Store.Folder_id = 5"), false},
            {"a clerk's own", QStringLiteral("Doc_Store.Folder_id >= 1000"), true},
        };
        // The rows are built for each engine the run asks for, with the engine's name in front, so
        // that a failure says on which of the two it happened and one engine's rows can be picked
        // by name.
        for (const bool postgres : {false, true}) {
            if (!testEngineWanted(postgres))
                continue;
            for (const auto &c : cases)
                QTest::addRow("%s, %s", postgres ? "PostgreSQL" : "SQLite", c.name) << postgres << c.condition << c.clerk;
        }
    }
    void customColumnsInPackets()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, condition);
        QFETCH(bool, clerk);
        QVERIFY(openArchive(postgres, clerk));
        // Document 4 now has two values of field 1, 'v4' and 'a4', and the list has to show 'a4',
        // the smaller. Were the values joined instead of aggregated, the document would appear
        // twice.
        QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data, "
                                            "Dept_ID) VALUES (4, 1001, 0, 1, 'a4', 1)")));
        // Document 10 keeps its row but has no value left. It must still be listed, with an empty
        // column, so the values may not decide which documents appear.
        QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM VelmoraInfo WHERE Doc_id = 10")));
        QMap<int, QString> expected; // the list computed in one statement, without packets
        {
            // The reference reads each document's smallest value with a subquery of its own, so no
            // range of ids is involved. It runs on the server's connection, where the clerk's
            // restriction has to be written out as User_id = 4. The map sorts by id, which the
            // last comparison of the test uses as the expected order.
            auto q = m_conn->OpenRecordSet(QStringLiteral("SELECT Doc_Store.Doc_id, (SELECT MIN(Field_data) FROM VelmoraInfo V "
                                                          "WHERE V.Doc_id = Doc_Store.Doc_id AND V.Field_id = 1) FROM "
                                                          "Doc_Store WHERE ")
                                           + condition
                                           + (clerk ? QStringLiteral(" AND Doc_Store.User_id = %1").arg(kClerk) : QString()));
            QVERIFY(q);
            while (q->next())
                expected.insert(q->value(0).toInt(), q->value(1).toString());
        }
        // The call hands the field list and the condition to the server, and the dataset opened
        // below names only the provider DocList1. It therefore has to come before open, on the
        // same client that m_provider was built on.
        const TDBXResult r = m_client->Execute(
            TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("AddCalssFieldsEncrToDocListView")),
            {{"FieldList_ids", QStringLiteral("1")}, {"EncrSQLWhere", QStringLiteral(" (%1) ").arg(condition)}});
        QVERIFY(r.result.toBool());
        DataSet ds;
        ds.setRemoteServer(m_provider.get());
        ds.setProviderName(QStringLiteral("DocList1"));
        ds.open();
        // The first packet holds seven rows or the whole list when that is shorter: 5 for the ids
        // far apart, and 0 for the empty folder, where open must succeed and give a dataset
        // without rows.
        QCOMPARE(ds.rowCount(), std::min(kPacket, int(expected.size())));
        ds.fetchAll();
        QCOMPARE(ds.rowCount(), expected.size());
        QCOMPARE(ds.recordCount(), expected.size());
        // The custom field is looked up by position, as the last column of the list. With a second
        // id in FieldList_ids this would be the wrong column for the first field.
        const int id = ds.fieldByName(u"Doc_id")->index(), value = ds.fieldCount() - 1;
        QMap<int, QString> listed;
        // A document listed twice would fill one map entry only, leaving the map smaller than the
        // row count already checked, so a repeated row cannot go unnoticed. A missing value and an
        // empty text both become "" here and are not told apart.
        for (int row = 0; row < ds.rowCount(); ++row)
            listed.insert(ds.valueAt(row, id).toInt(), ds.valueAt(row, value).toString());
        QCOMPARE(listed, expected);
        QCOMPARE(idsOf(ds), expected.keys()); // in key order
    }

    void locateApplyAndRefreshAcrossPackets_data() { addEngineRows(); }
    void locateApplyAndRefreshAcrossPackets()
    {
        // Follows one dataset through a partial read, an edit, a full read and a refresh. The
        // steps build on each other: the refresh is compared with the 25 rows that the failed
        // locate has read in.
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        DataSet ds;
        openList(ds, QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id >= 1000"));
        // Id 16 lies in the third packet (15 to 21), so locate has to read two more packets and
        // then stop: 21 rows are held and four stay on the server.
        QVERIFY(ds.locate(QStringLiteral("Doc_id"), 16));
        QCOMPARE(ds.rowCount(), 3 * kPacket); // read up to the packet holding it
        QVERIFY(ds.canFetchMore());
        ds.edit();
        ds.fieldByName(u"Doc_name")->setAsString(QStringLiteral("renamed"));
        ds.post();
        // The update is sent while part of the list is still unread, and must find its document by
        // key and not by its position in the list. The 0 returned is the number of errors; the
        // next check reads the name straight from the database.
        QCOMPARE(ds.applyUpdates(0), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT Doc_name FROM Doc_Store WHERE Doc_id = 16")).toString(), QStringLiteral("renamed"));
        QVERIFY(!ds.locate(QStringLiteral("Doc_id"), 999)); // reads to the end, finds nothing
        QCOMPARE(ds.rowCount(), kDocs);

        // Refresh reads a new instance as far as before and keeps the row.
        QVERIFY(ds.locate(QStringLiteral("Doc_id"), 16));
        // The name changes behind the dataset's back, which still holds 'renamed'. Only a real new
        // read can show 'again', while the row count and the current id show that the extent and
        // the position survived it.
        QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Doc_Store SET Doc_name = 'again' WHERE Doc_id = 16")));
        ds.refresh();
        QCOMPARE(ds.rowCount(), kDocs);
        QCOMPARE(ds.fieldByName(u"Doc_id")->asInteger(), 16);
        QCOMPARE(ds.fieldByName(u"Doc_name")->asString(), QStringLiteral("again"));
    }

    // Any other SQL is read once into the session's spool; a report reads every row.
    void spooledSqlAndReport_data() { addEngineRows(); }
    void spooledSqlAndReport()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        DataSet ds;
        // The statement has no Order By, so the test compares counts and leaves the order open.
        // The count of 25 is known after the first packet because the result was read to its end
        // into the spool.
        openSql(ds, QStringLiteral("PagingRows"), QStringLiteral("Select Doc_id, Doc_name From Doc_Store"));
        QCOMPARE(ds.rowCount(), kPacket);
        QCOMPARE(ds.recordCount(), kDocs);
        // The dataset holds seven rows when the report table is built from it. The table must read
        // the other 18 itself, and they stay in the dataset afterwards, as the last check shows.
        const ReportTable table = ReportTable::fromDataSet(ds);
        QCOMPARE(table.rowCount(), kDocs);
        QCOMPARE(ds.rowCount(), kDocs);
    }

    // A header click on a list with rows left on the server sorts on the server.
    void sortRequeriesTheServer_data() { addEngineRows(); }
    void sortRequeriesTheServer()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        DataSet ds;
        openList(ds, QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id >= 1000"));
        // Choosing the index discards the rows read so far and starts again with one packet. A
        // sort of the seven rows held would put id 7 first ('doc 993'); the smallest name of all
        // is 'doc 975', id 25, which was still on the server.
        ds.setIndexFieldNames(QStringLiteral("Doc_name"));
        QCOMPARE(ds.rowCount(), kPacket);
        QCOMPARE(idsOf(ds).first(), kDocs); // the smallest name of all, not of the first packet
        ds.fetchAll();
        QCOMPARE(idsOf(ds).last(), 1);
    }

    // A list sorted by one column, read packet by packet, lists the rows of one statement
    // ordered by (column, document id): nulls first ascending and last descending, texts by the
    // engine's collation (case and marks ignored, equal names spread over packets), the rows of
    // each packet continuing the order without being sorted again on the client. Every column
    // pages by key: the document's own columns, a joined table's column (two folders of one
    // caption, users missing for some documents) and a custom field's smallest value (several
    // values of one document, none for others), also for a clerk who sees only his own. The
    // documents of a folder without permission rows are not listed; a condition that names
    // those rows (one per user) still lists each document once.
    void sortedListEqualsOneStatement_data()
    {
        // In each row, field is the column the dataset sorts by and expr the SQL for the same
        // value in the reference statement; the two must mean the same column or the comparison
        // says nothing. The variant names a change the test makes to the archive before it reads
        // the list.
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expr");
        QTest::addColumn<bool>("desc");
        QTest::addColumn<bool>("clerk");
        QTest::addColumn<QString>("variant");
        // MIN skips nulls and gives null when a document has no value at all, so documents without
        // rows and documents with only a null value sort together among the nulls.
        const QString custom = QStringLiteral("(SELECT MIN(Field_data) FROM VelmoraInfo V WHERE V.Doc_id = Doc_Store.Doc_id "
                                              "AND V.Field_id = 1)");
        // The variant defaults to an empty text, so most cases leave it out; the loop below tests
        // its first character to find those that use the plain archive.
        struct Case { const char *name, *provider, *field; QString expr; bool desc, clerk; const char *variant = ""; };
        const QList<Case> cases{
            {"text with nulls and equal names", "DocList", "Doc_name", QStringLiteral("Doc_Store.Doc_name"), false, false},
            {"text, descending", "DocList", "Doc_name", QStringLiteral("Doc_Store.Doc_name"), true, false},
            {"folder, equal values over packets", "DocList", "Folder_id", QStringLiteral("Doc_Store.Folder_id"), false, false},
            {"folder, descending", "DocList", "Folder_id", QStringLiteral("Doc_Store.Folder_id"), true, false},
            {"key, descending", "DocList", "Doc_id", QStringLiteral("Doc_Store.Doc_id"), true, false},
            {"with custom columns, text", "DocList1", "Doc_name", QStringLiteral("Doc_Store.Doc_name"), false, false},
            {"with custom columns, text, descending", "DocList1", "Doc_name", QStringLiteral("Doc_Store.Doc_name"), true,
             false},
            {"date", "DocList", "Status_date", QStringLiteral("Doc_Store.Status_date"), false, false},
            {"date, descending", "DocList1", "Status_date", QStringLiteral("Doc_Store.Status_date"), true, false},
            {"folder caption", "DocList", "Caption", QStringLiteral("Folders.Caption"), false, false},
            {"folder caption, descending", "DocList1", "Caption", QStringLiteral("Folders.Caption"), true, false},
            {"locking user, nulls", "DocList1", "lockUserName", QStringLiteral("Sec1.User_name"), false, false},
            {"locking user, descending", "DocList", "lockUserName", QStringLiteral("Sec1.User_name"), true, false},
            {"custom column", "DocList1", "FieldOne", custom, false, false},
            {"custom column, descending", "DocList1", "FieldOne", custom, true, false},
            {"size, equal values", "DocList", "Doc_size", QStringLiteral("Doc_Ver.Doc_size"), false, false},
            {"size, descending", "DocList1", "Doc_size", QStringLiteral("Doc_Ver.Doc_size"), true, false},
            {"version", "DocList", "Doc_ver", QStringLiteral("Doc_Store.Doc_ver"), false, false},
            {"version, descending", "DocList1", "Doc_ver", QStringLiteral("Doc_Store.Doc_ver"), true, false},
            {"status", "DocList", "Status_id", QStringLiteral("Doc_Store.Status_id"), false, false},
            {"status, descending", "DocList1", "Status_id", QStringLiteral("Doc_Store.Status_id"), true, false},
            {"version, descending, plain list", "DocList", "Doc_ver", QStringLiteral("Doc_Store.Doc_ver"), true, false},
            {"status, descending, plain list", "DocList", "Status_id", QStringLiteral("Doc_Store.Status_id"), true, false},
            {"state", "DocList", "State", QStringLiteral("Doc_Store.State"), false, false},
            {"state, descending", "DocList", "State", QStringLiteral("Doc_Store.State"), true, false},
            {"with custom columns, state, descending", "DocList1", "State", QStringLiteral("Doc_Store.State"), true, false},
            {"class name, descending", "DocList", "Class_name", QStringLiteral("Classes.Class_name"), true, false},
            {"version's user", "DocList", "User_name", QStringLiteral("secUsers.User_name"), false, false},
            {"version's user, descending", "DocList1", "User_name", QStringLiteral("secUsers.User_name"), true, false},
            {"a clerk's own, text", "DocList", "Doc_name", QStringLiteral("Doc_Store.Doc_name"), false, true},
            {"a clerk's own, folder caption", "DocList", "Caption", QStringLiteral("Folders.Caption"), false, true},
            {"a clerk's own, custom column", "DocList1", "FieldOne", custom, false, true},
            {"a clerk's own, custom column, descending", "DocList1", "FieldOne", custom, true, true},
            {"a clerk's own, size", "DocList1", "Doc_size", QStringLiteral("Doc_Ver.Doc_size"), false, true},
            // A folder without permission rows lists nothing; a condition naming those rows
            // still lists each document once.
            {"unlisted folder, key", "DocList", "Doc_id", QStringLiteral("Doc_Store.Doc_id"), false, false, "unlisted"},
            {"unlisted folder, text, descending", "DocList1", "Doc_name", QStringLiteral("Doc_Store.Doc_name"), true, false,
             "unlisted"},
            {"unlisted folder, folder caption", "DocList", "Caption", QStringLiteral("Folders.Caption"), false, false,
             "unlisted"},
            {"unlisted folder, a clerk's own, text", "DocList", "Doc_name", QStringLiteral("Doc_Store.Doc_name"), false, true,
             "unlisted"},
            {"unlisted folder, custom column", "DocList1", "FieldOne", custom, false, false, "unlisted"},
            // Documents whose folder has no caption or no row at all (the rows without a value,
            // found apart from the others), one such folder hidden from the clerk.
            {"folder caption, folders missing", "DocList", "Caption", QStringLiteral("Folders.Caption"), false, false,
             "missing"},
            {"folder caption, descending, folders missing", "DocList1", "Caption", QStringLiteral("Folders.Caption"), true,
             false, "missing"},
            {"a clerk's own, folder caption, descending, folders missing", "DocList", "Caption",
             QStringLiteral("Folders.Caption"), true, true, "missing"},
            {"a clerk's own, folder caption, folders missing", "DocList1", "Caption", QStringLiteral("Folders.Caption"), false,
             true, "missing"},
            {"version's user, folders missing", "DocList1", "User_name", QStringLiteral("secUsers.User_name"), false, false,
             "missing"},
            {"a clerk's own, version's user, descending", "DocList", "User_name", QStringLiteral("secUsers.User_name"), true,
             true},
            {"class name, classes missing", "DocList1", "Class_name", QStringLiteral("Classes.Class_name"), false, false,
             "missing"},
            {"condition on permission rows, text", "DocList", "Doc_name", QStringLiteral("Doc_Store.Doc_name"), false, false,
             "permissions"},
            {"condition on permission rows, size, descending", "DocList1", "Doc_size", QStringLiteral("Doc_Ver.Doc_size"), true,
             false, "permissions"},
            {"unlisted folder, size, descending", "DocList", "Doc_size", QStringLiteral("Doc_Ver.Doc_size"), true, false,
             "unlisted"},
            {"unlisted folder, a clerk's own, size", "DocList1", "Doc_size", QStringLiteral("Doc_Ver.Doc_size"), false, true,
             "unlisted"},
            {"condition on permission rows, custom column", "DocList1", "FieldOne", custom, false, false, "permissions"},
            // Every document with a value: no row lacks a sort key, so none is looked for.
            {"custom column, every document valued", "DocList1", "FieldOne", custom, false, false, "valued"},
            {"custom column, descending, every document valued", "DocList1", "FieldOne", custom, true, false, "valued"},
            {"a clerk's own, custom column, every document valued", "DocList1", "FieldOne", custom, false, true, "valued"},
        };
        for (const bool postgres : {false, true}) {
            if (!testEngineWanted(postgres))
                continue;
            for (const Case &c : cases)
                QTest::addRow("%s, %s", postgres ? "PostgreSQL" : "SQLite", c.name)
                    << postgres << QString::fromLatin1(c.provider) << QString::fromLatin1(c.field) << c.expr << c.desc
                    << c.clerk << QString::fromLatin1(c.variant);
            // Every order again with "%1" and "%2" in the condition's text, which must reach
            // the database as written.
            for (const Case &c : cases)
                if (!c.clerk && !*c.variant)
                    QTest::addRow("%s, %s, percent signs", postgres ? "PostgreSQL" : "SQLite", c.name)
                        << postgres << QString::fromLatin1(c.provider) << QString::fromLatin1(c.field) << c.expr << c.desc
                        << c.clerk << QStringLiteral("percent");
        }
    }
    // Builds the archive for the variant, reads the expected rows in one statement, then opens the
    // list, sorts it by an index and compares after each packet. Condition is what the client
    // sends and expectedCondition what the reference uses; they differ where the server must leave
    // out documents that the client did not exclude.
    void sortedListEqualsOneStatement()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, provider);
        QFETCH(QString, field);
        QFETCH(QString, expr);
        QFETCH(bool, desc);
        QFETCH(bool, clerk);
        QFETCH(QString, variant);
        QVERIFY(openArchive(postgres, clerk));
        QVERIFY(varySortValues(clerk));
        QString condition = QStringLiteral("Doc_Store.Folder_id >= 1000"), expectedCondition = condition;
        if (variant == QLatin1String("unlisted")) {
            // Documents 13, 16, 19, 22 and 25 move to folder 1002, which gets no row in
            // SecFolderDoc. The client's condition still covers that folder, so the server has to
            // drop these five and list 20. Doc_Ver carries the folder too and is moved along, so
            // that the two tables agree.
            for (const char *sql : {"INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, "
                                    "Folder_Code) VALUES (1002, 1, 'third', 0, 'M3', 0, 2, '13')",
                                    "UPDATE Doc_Store SET Folder_id = 1002 WHERE Doc_id % 3 = 1 AND Doc_id > 12",
                                    "UPDATE Doc_Ver SET Folder_ID = 1002 WHERE Doc_id % 3 = 1 AND Doc_id > 12"})
                QVERIFY2(m_conn->Exec(QString::fromLatin1(sql)), qPrintable(m_conn->ErrorMessage()));
            expectedCondition += QStringLiteral(" AND Doc_Store.Folder_id <> 1002");
        } else if (variant == QLatin1String("missing")) {
            // 1002 without a caption, 1003 and 1004 without a row; the clerk may not see 1004.
            // Classes 2 and 3 of one name under the collation, 0 and 4 without a row.
            const QString rows = QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, "
                                                "Doc_perm, Treat_Perm) SELECT User_id, %1, Doc_ID, Treatment_ID, Folder_perm, "
                                                "Doc_perm, Treat_Perm FROM SecFolderDoc WHERE Folder_ID = 1000%2");
            // The statements build on each other. Document 17 goes to 1002 first (17 % 5 = 2) and
            // then to 1003 (17 % 7 = 3), leaving 2, 7, 12 and 22 in 1002. Doc_Ver is brought in
            // line last, from the final folders. The permission rows are copied from folder 1000,
            // so the folders without a caption or a row remain visible, except 1004 for the clerk.
            for (const QString &sql :
                 {QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, "
                                 "Folder_Code) VALUES (1002, 1, NULL, 0, 'M3', 0, 2, '13')"),
                  QStringLiteral("UPDATE Classes SET Class_name = 'alpha' WHERE Class_id = 2"),
                  QStringLiteral("UPDATE Classes SET Class_name = 'ALPHA' WHERE Class_id = 3"),
                  QStringLiteral("DELETE FROM Classes WHERE Class_id IN (0, 4)"),
                  rows.arg(1002).arg(QString()), rows.arg(1003).arg(QString()),
                  rows.arg(1004).arg(QStringLiteral(" AND User_id <> %1").arg(kClerk)),
                  QStringLiteral("UPDATE Doc_Store SET Folder_id = 1002 WHERE Doc_id % 5 = 2"),
                  QStringLiteral("UPDATE Doc_Store SET Folder_id = 1003 WHERE Doc_id % 7 = 3"),
                  QStringLiteral("UPDATE Doc_Store SET Folder_id = 1004 WHERE Doc_id IN (6, 15, 21)"),
                  QStringLiteral("UPDATE Doc_Ver SET Folder_ID = (SELECT Folder_id FROM Doc_Store S WHERE S.Doc_id = "
                                 "Doc_Ver.Doc_id)")})
                QVERIFY2(m_conn->Exec(sql), qPrintable(m_conn->ErrorMessage()));
            // Of his eight documents 6, 15 and 21 are now in folder 1004, which he may not see,
            // and five would be left. Taking over 2, 7, 17 and 22 (12 is his already) makes nine.
            if (clerk) {
                // More of his own, so that his list still fills more than a packet.
                QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Doc_Store SET User_id = %1 WHERE Doc_id % 5 = 2").arg(kClerk)));
                expectedCondition += QStringLiteral(" AND Doc_Store.Folder_id <> 1004");
            }
        } else if (variant == QLatin1String("percent")) {
            // The names 'doc 975' to 'doc 999' all contain a 9, and a null name fails both
            // comparisons, so the 12 documents that varySortValues renamed remain. An argument
            // substituted into the text in place of '%1' or '%2', or a doubled percent sign
            // reduced to one, would show that the condition was used as a pattern.
            condition += QStringLiteral(" AND Doc_Store.Doc_name <> '%1%2' AND Doc_Store.Doc_name NOT LIKE '%%9%'");
            expectedCondition = condition;
        } else if (variant == QLatin1String("permissions")) {
            // Each folder now has two permission rows, for users 1 and 2, and the condition
            // accepts both. A plain join would list every document twice, while expectedCondition
            // stays as it was, since the result must not change.
            QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) SELECT 1, Folder_id, 0 "
                                                "FROM Folders WHERE Folder_id >= 1000")));
            condition += QStringLiteral(" AND [SecFolderDoc].User_id IN (1, 2)");
        } else if (variant == QLatin1String("valued")) {
            // After varySortValues only documents 6 (no row) and 17 (a null) lack a value, so
            // these two get 'w'. Document 12 also has a null row but 'v0' beside it, and is left
            // alone.
            QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                                "SELECT Doc_id, 0, 0, 1, 'w' FROM Doc_Store WHERE NOT EXISTS (SELECT 1 FROM "
                                                "VelmoraInfo V WHERE V.Doc_id = Doc_Store.Doc_id AND V.Field_id = 1 AND "
                                                "V.Field_data IS NOT NULL)")));
        }
        // With custom columns, each row's value too: a page read by its keys reads its values by them.
        const bool customColumns = provider == QLatin1String("DocList1");
        const QString custom = QStringLiteral("(SELECT MIN(Field_data) FROM VelmoraInfo V WHERE V.Doc_id = Doc_Store.Doc_id "
                                              "AND V.Field_id = 1)");
        QList<int> expectedIds;
        QStringList expectedValues, expectedCustom;
        {
            // The tie on equal values is broken by ascending id in both directions, also under
            // DESC. Where nulls go is written out because the engines differ by default: SQLite
            // takes nulls as smallest, PostgreSQL as largest. The five arguments are filled in by
            // one arg call, which does not look into the inserted texts again; chained calls would
            // replace the '%1' of the percent variant.
            auto q = m_conn->OpenRecordSet(
                QStringLiteral("SELECT Doc_Store.Doc_id, %1, %5 FROM (((Doc_Store INNER JOIN Doc_Ver ON Doc_Ver.Doc_id = "
                               "Doc_Store.Doc_id AND Doc_Ver.Doc_ver = Doc_Store.Doc_ver INNER JOIN secUsers ON "
                               "secUsers.User_id = Doc_Ver.User_id) LEFT JOIN Folders ON Folders.Folder_id = "
                               "Doc_Store.Folder_id) LEFT JOIN secUsers Sec1 ON Sec1.User_id = Doc_Store.User_id) "
                               "LEFT JOIN Classes ON Classes.Class_id = Doc_Store.Class_id "
                               "WHERE %4%3 ORDER BY %1 %2, Doc_Store.Doc_id")
                    .arg(expr, desc ? QStringLiteral("DESC NULLS LAST") : QStringLiteral("ASC NULLS FIRST"),
                         clerk ? QStringLiteral(" AND Doc_Store.User_id = %1").arg(kClerk) : QString(), expectedCondition,
                         custom));
            QVERIFY2(q, qPrintable(m_conn->ErrorMessage()));
            while (q->next()) {
                expectedIds.append(q->value(0).toInt());
                // A null is written as a visible mark, so that a null and an empty text count as
                // different values in the comparison.
                expectedValues.append(q->value(1).isNull() ? QStringLiteral("<null>") : q->value(1).toString());
                expectedCustom.append(q->value(2).isNull() ? QStringLiteral("<null>") : q->value(2).toString());
            }
        }
        // A list that fits in one packet would be sorted without a second read and would pass
        // without testing anything. This guards the variants, which all take documents away or
        // move them.
        QVERIFY(expectedIds.size() > kPacket);
        DataSet ds;
        if (provider == QLatin1String("DocList1")) {
            // The field's definition is replaced by one with a known name, because the column is
            // looked up and sorted as FieldOne. The old row goes first, so that id 1 is not
            // defined twice.
            QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM CustomFields WHERE Field_id = 1")));
            QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO CustomFields (Field_id, Field_name, Data_type) VALUES (1, 'FieldOne', 1)")));
            const TDBXResult r = m_client->Execute(
                TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("AddCalssFieldsEncrToDocListView")),
                {{"FieldList_ids", QStringLiteral("1")}, {"EncrSQLWhere", QStringLiteral(" (%1) ").arg(condition)}});
            QVERIFY(r.result.toBool());
            ds.setRemoteServer(m_provider.get());
            ds.setProviderName(provider);
            ds.open();
        } else {
            openList(ds, provider, condition);
        }
        // Rows must be left on the server before the index is set, since this is what makes the
        // sort a new read there instead of a local one.
        QVERIFY(ds.canFetchMore());
        // Adding the index only defines it; setIndexName puts it to use and brings back a single
        // packet, as the row count below checks. The direction is a flag of the index, not part of
        // the field name.
        ds.addIndex(QStringLiteral("bycolumn"), field, desc ? quint8(IndexDef::Descending) : quint8(0));
        ds.setIndexName(QStringLiteral("bycolumn"));
        const auto valuesOf = [&](const QString &name) {
            const int value = ds.fieldByName(name)->index();
            QStringList values;
            for (int r = 0; r < ds.rowCount(); ++r) {
                const QVariant v = ds.valueAt(r, value);
                values.append(v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            return values;
        };
        QCOMPARE(ds.rowCount(), kPacket);
        // The comparison comes before the test for more rows, so the last packet is compared too.
        // Each round checks all rows held so far, and so also notices when a new packet disturbs
        // the earlier ones.
        for (;;) {
            // What is shown after each packet is the start of the whole order.
            QCOMPARE(idsOf(ds), expectedIds.mid(0, ds.rowCount()));
            QCOMPARE(valuesOf(field), expectedValues.mid(0, ds.rowCount()));
            if (customColumns)
                QCOMPARE(valuesOf(QStringLiteral("FieldOne")), expectedCustom.mid(0, ds.rowCount()));
            if (!ds.canFetchMore())
                break;
            ds.fetchMore();
        }
        // The comparisons in the loop look only at the start of the expected list, so a list that
        // ended too early would pass them. The full size is therefore checked here, against both
        // the rows read and the server's count.
        QCOMPARE(ds.rowCount(), expectedIds.size());
        QCOMPARE(ds.recordCount(), expectedIds.size());
    }

    // The custom-field sort keys stay equal to the smallest value of each document and
    // treatment whatever writes the rows: the server's methods (a document's values, a
    // document's deletion), client statements inserting, changing and deleting values, and
    // rows written on the server's connection (values before their document or treatment, the
    // owner deleted). After each write the list sorted by the field, both ways, still pages as
    // one statement orders it.
    void sortKeysFollowEveryWrite_data() { addEngineRows(); }
    // A chain of writes on one archive, each followed by check. Every step starts from the data
    // the one before it left, so a step moved or removed changes what the later ones test; the
    // text given to check tells which write left the keys wrong.
    void sortKeysFollowEveryWrite()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM CustomFields WHERE Field_id = 1")));
        QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO CustomFields (Field_id, Field_name, Data_type) VALUES (1, 'FieldOne', 1)")));
        // Runs the statement through the server's Exec method, as a client's SQL goes, where the
        // key tables have to follow just as they do for m_conn.
        const auto clientExec = [&](const QString &sql) {
            return m_client->Execute(TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("Exec")), {{"Ps", sql}})
                .result.toBool();
        };
        // Compares the kept key tables with the same figures worked out from the values, then
        // reads the list sorted in both directions. It returns a bool and prints the difference,
        // because the QVERIFY and QCOMPARE macros leave a function with a plain return and cannot
        // be used in a lambda that gives a value.
        const auto check = [&](const char *step) {
            const auto lines = [&](const QString &sql) {
                QStringList out;
                for (const QVariantMap &row : rows(sql)) { // a, b, c in order
                    QStringList values;
                    for (const QVariant &v : row)
                        values << (v.isNull() ? QStringLiteral("<null>") : v.toString());
                    out << values.join(u' ');
                }
                return out;
            };
            // Both statements give rows of a, b, c in order; a difference names the step.
            const auto same = [&](const char *what, const QString &kept, const QString &counted) {
                const QStringList a = lines(kept), b = lines(counted);
                if (a != b)
                    qWarning() << step << what << a << "against" << b;
                return a == b;
            };
            // A key exists when its owner does and the smallest value is not null; values whose
            // document or treatment is missing have none. A treatment counts once however many
            // rows it has, and only values with Doc_id 0 and Folder_ID 0 are its own. The counts
            // may be spread over several rows per owner and field, so their sums are compared, and
            // sums of zero are dropped on both sides. For owner 2, field 0 counts the rows of
            // Doc_TreatmentStore, not the distinct treatments.
            if (!same("document keys", QStringLiteral("SELECT Doc_id AS a, Field_id AS b, Field_data AS c FROM VelmoraDocKeys ORDER BY 1, 2"),
                      QStringLiteral("SELECT D.Doc_id AS a, V.Field_id AS b, MIN(V.Field_data) AS c FROM Doc_Store D INNER JOIN "
                                     "VelmoraInfo V ON V.Doc_id = D.Doc_id GROUP BY D.Doc_id, V.Field_id HAVING MIN(V.Field_data) "
                                     "IS NOT NULL ORDER BY 1, 2"))
                || !same("treatment keys",
                         QStringLiteral("SELECT Treatment_id AS a, Field_id AS b, Field_data AS c FROM VelmoraTreatmentKeys ORDER BY 1, 2"),
                         QStringLiteral("SELECT T.Treatment_id AS a, V.Field_id AS b, MIN(V.Field_data) AS c FROM (SELECT DISTINCT "
                                        "Treatment_id FROM Doc_TreatmentStore) T INNER JOIN VelmoraInfo V ON V.Treatment_id = "
                                        "T.Treatment_id AND V.Doc_id = 0 AND V.Folder_ID = 0 GROUP BY T.Treatment_id, V.Field_id "
                                        "HAVING MIN(V.Field_data) IS NOT NULL ORDER BY 1, 2"))
                // The kept counts (owner 1 documents, 2 treatments; field 0 the owners' rows).
                || !same("kept counts",
                         QStringLiteral("SELECT Owner AS a, Field_id AS b, SUM(Row_count) AS c FROM Field_Key_Counts GROUP BY Owner, "
                                        "Field_id HAVING SUM(Row_count) <> 0 ORDER BY 1, 2"),
                         QStringLiteral("SELECT a, b, c FROM (SELECT 1 AS a, 0 AS b, COUNT(*) AS c FROM Doc_Store UNION ALL SELECT 2, "
                                        "0, COUNT(*) FROM Doc_TreatmentStore UNION ALL SELECT 1, Field_id, COUNT(*) FROM "
                                        "VelmoraDocKeys GROUP BY Field_id UNION ALL SELECT 2, Field_id, COUNT(*) FROM "
                                        "VelmoraTreatmentKeys GROUP BY Field_id) x WHERE c <> 0 ORDER BY 1, 2")))
                return false;
            // Correct key tables are not enough: the list must also page by them. Every direction
            // sends the field list and condition again and opens a new dataset, so nothing read
            // before the write is reused.
            for (const bool desc : {false, true}) {
                QList<int> expected;
                auto q = m_conn->OpenRecordSet(
                    QStringLiteral("SELECT Doc_Store.Doc_id FROM Doc_Store WHERE Doc_Store.Folder_id >= 1000 ORDER BY (SELECT "
                                   "MIN(Field_data) FROM VelmoraInfo V WHERE V.Doc_id = Doc_Store.Doc_id AND V.Field_id = 1) %1, "
                                   "Doc_Store.Doc_id")
                        .arg(desc ? QStringLiteral("DESC NULLS LAST") : QStringLiteral("ASC NULLS FIRST")));
                // If the statement fails, the expected list stays empty and the comparison below
                // reports the step.
                while (q && q->next())
                    expected.append(q->value(0).toInt());
                const TDBXResult r = m_client->Execute(
                    TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("AddCalssFieldsEncrToDocListView")),
                    {{"FieldList_ids", QStringLiteral("1")}, {"EncrSQLWhere", QStringLiteral(" (Doc_Store.Folder_id >= 1000) ")}});
                if (!r.result.toBool())
                    return false;
                DataSet ds;
                ds.setRemoteServer(m_provider.get());
                ds.setProviderName(QStringLiteral("DocList1"));
                ds.open();
                ds.addIndex(QStringLiteral("bycolumn"), QStringLiteral("FieldOne"), desc ? quint8(IndexDef::Descending) : quint8(0));
                ds.setIndexName(QStringLiteral("bycolumn"));
                ds.fetchAll();
                if (idsOf(ds) != expected) {
                    qWarning() << step << (desc ? "descending" : "ascending") << idsOf(ds) << "expected" << expected;
                    return false;
                }
            }
            return true;
        };
        QVERIFY(check("filled"));
        // The server's method replaces a document's values: the smallest now first.
        const TDBXResult set = m_client->Execute(
            TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("UpdateClassFieldsData")),
            {{"pFolder_id", 1000}, {"pDoc_id", 3}, {"pTreatment_id", Currency::fromWhole(0)}, {"sFieldData", QStringLiteral("1;a3")}, {"pUser_ID", 0}});
        QVERIFY(set.result.toBool());
        QVERIFY(check("server method"));
        // Client statements: a second, smaller value; both changed; a document's values deleted.
        QVERIFY(clientExec(QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                          "VALUES (20, 0, 0, 1, '0 first')")));
        QVERIFY(check("client insert"));
        // Both rows of document 20 change in one statement, and it moves from the first place
        // among the values to the last. A key that is only ever lowered would stay at '0 first'.
        QVERIFY(clientExec(QStringLiteral("UPDATE VelmoraInfo SET Field_data = 'zz' WHERE Doc_id = 20 AND Field_id = 1")));
        QVERIFY(check("client update"));
        // The write touches two owners. Document 22 loses its only value and its key, while 21 now
        // has 'v21' and 'v22' and keeps 'v21'.
        QVERIFY(clientExec(QStringLiteral("UPDATE VelmoraInfo SET Doc_id = 21 WHERE Doc_id = 22 AND Field_id = 1")));
        QVERIFY(check("client update of the document"));
        QVERIFY(clientExec(QStringLiteral("DELETE FROM VelmoraInfo WHERE Doc_id = 7")));
        QVERIFY(check("client delete"));
        // The value keeps its document and changes its field, so the key of field 1 has to go and
        // one of field 2 has to appear. In the list document 5 moves to those without a value.
        QVERIFY(clientExec(QStringLiteral("UPDATE VelmoraInfo SET Field_id = 2 WHERE Doc_id = 5 AND Field_id = 1")));
        QVERIFY(check("client update of the field"));
        // The server deletes a document with its values (its folder's files in the storage root).
        QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Folders SET Map = '' WHERE Folder_id = 1000")));
        QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Doc_Ver SET Doc_map = '%1' WHERE Doc_id = 9").arg(QString(32, u'A'))));
        const TDBXResult deleted = m_client->Execute(TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("DocDelete")),
                                                     {{"pDoc_id", 9}, {"pFolder_id", 1000}, {"pUser_ID", 0}});
        QVERIFY(deleted.result.toBool());
        QVERIFY(check("document deleted"));
        // A document's row gone while its values stay; a document whose values came first.
        QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM Doc_Store WHERE Doc_id = 11")));
        QVERIFY(check("document row deleted"));
        // The value is written when there is no document 26 yet, so no key may exist for it.
        // Adding the row in Doc_Store last has to find the waiting value and create the key, which
        // puts the document right after 'a3'.
        QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                            "VALUES (26, 1000, 0, 1, 'b26')")));
        QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size, Date_in) VALUES "
                                            "(1000, 26, 0, 2, 1, 20260101)")));
        QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, "
                                            "Owner_USer_ID) VALUES (26, 0, 'late', 1000, 1, 0, 2)")));
        QVERIFY(check("document after its values"));
        // A treatment's own values: before the treatment, with it, after it (two rows of one id).
        QVERIFY(m_client->Execute(TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("UpdateClassFieldsData")),
                                  {{"pFolder_id", 0}, {"pDoc_id", 0}, {"pTreatment_id", Currency::fromWhole(500)}, {"sFieldData", QStringLiteral("1;t5")},
                                   {"pUser_ID", 0}})
                    .result.toBool());
        QVERIFY(check("treatment values alone"));
        // Two rows with one Treatment_id and different types: the key must be there once, while
        // the count for owner 2 becomes 2.
        for (const int type : {1, 2})
            QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Dept_id, Emp_id, Treat_type_Id, "
                                                "Folder_id) VALUES (500, 0, 0, %1, 1000)").arg(type)));
        QVERIFY(check("treatment added"));
        // One row of the treatment remains, so its key has to stay and only the count falls to 1.
        // Removing the key with the first deleted row would show here.
        QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM Doc_TreatmentStore WHERE Treatment_id = 500 AND Treat_type_Id = 1")));
        QVERIFY(check("one treatment row deleted"));
        QVERIFY(clientExec(QStringLiteral("UPDATE VelmoraInfo SET Field_data = 'a5' WHERE Treatment_id = 500 AND Doc_id = 0")));
        QVERIFY(check("treatment value changed"));
        // With its last row deleted the treatment loses its key, although the value 'a5' itself is
        // still stored.
        QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM Doc_TreatmentStore WHERE Treatment_id = 500")));
        QVERIFY(check("treatment deleted"));
    }

    // A list's plan names the planner its order chose and prints its statements, each with
    // the list's condition and the session's visibility in it.
    void listPlans_data() { addEngineRows(); }
    void listPlans()
    {
        // Works without the client: it builds the provider list over m_conn and looks at the text
        // of the plan, not at rows.
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        Tx11ProviderList list([this]() -> Tx11AdoConnection & { return *m_conn; },
                              [] { return std::make_shared<const ClientSqlPolicy>(); });
        // The condition is a made-up marker instead of a real permission test, so that its places
        // in the plan's statements can be found and counted in the text.
        list.setDocumentCondition([](const QString &id) { return QStringLiteral("visible(%1)").arg(id); });
        addDocAdminProviders(list);
        Tx11ProviderItem *item = list.find(QStringLiteral("DocList"));
        QVERIFY(item);
        item->setDefaultValues(QStringLiteral("Doc_Store.Folder_id = 1000"));
        // Each order is paired with the planner expected for it: the document's own columns on one
        // side, columns of a joined table on the other. The first case has no order, and its empty
        // sort text is contained in any line, so there only the planner's name is tested.
        const struct { const char *order, *kind, *sort; } cases[]{
            {"", "own column", ""},
            {"Doc_name DESC", "own column", "Doc_Store.Doc_name DESC"},
            {"Caption", "lookup name", "Folders.Caption"},
            {"Class_name DESC", "lookup name", "Classes.Class_name DESC"},
        };
        for (const auto &c : cases) {
            const QString text = item->instanceSource(QString::fromLatin1(c.order)).toString();
            qInfo().noquote() << text;
            const QStringList lines = text.split(u'\n');
            QCOMPARE(lines.value(0).section(u':', 0, 0), QString::fromLatin1(c.kind));
            QVERIFY2(lines.value(0).contains(QLatin1String(c.sort), Qt::CaseInsensitive), qPrintable(text)); // the text is upper-cased
            // The plan consists of a count, a search for the keys and a read of the page. The
            // marker must occur at least three times, matching these three statements; a page read
            // by keys alone, without the visibility, would lower that number.
            for (const char *part : {"count: SELECT COUNT(*) FROM Doc_Store WHERE", "keys: SELECT ", "page: "})
                QVERIFY2(text.contains(QLatin1String(part)), qPrintable(text));
            QVERIFY2(text.count(QLatin1String("visible(Doc_Store.Doc_id)")) >= 3, qPrintable(text));
            QVERIFY2(text.contains(QLatin1String("Doc_Store.Folder_id = 1000")), qPrintable(text));
        }
    }

    // The document search with its criteria in any combination (a name's start or a pattern,
    // custom-field values with or without "*", keywords, a folder) lists the documents of one
    // plain statement, each once, whichever criterion the search starts from.
    void searchCriteria_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("values"); // "field=value|..."
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<int>("folder");
        struct Case { const char *title, *name, *values, *keywords; int folder; };
        // Worked out from the data in searchCriteria, "doc 98" matches ids 11 to 20, and with
        // 1=v1* nine of them, 11 to 19. "*8" means an 8 anywhere in the name: 2, 22 and 11 to 20.
        // "alpha beta" expects documents with either word, 16 in all, and those with both, such as
        // 6, once.
        const Case cases[]{
            {"name", "doc 98", "", "", 0},
            {"name and a value with *", "doc 98", "1=v1*", "", 0},
            {"name pattern", "*8", "", "", 0},
            {"value alone", "", "2=code 1", "", 0},
            {"two values, one with *", "", "1=v2*|2=code 2", "", 0},
            {"keywords alone, documents with both", "", "", "alpha beta", 0},
            {"keywords, name and a value", "doc 9", "2=code*", "alpha", 0},
            {"keywords and a value, no name", "*", "2=code 0", "beta", 0},
            {"folder and keywords", "", "", "beta", 1001},
        };
        for (const bool postgres : {false, true}) {
            if (!testEngineWanted(postgres))
                continue;
            for (const Case &c : cases)
                QTest::addRow("%s, %s", postgres ? "PostgreSQL" : "SQLite", c.title)
                    << postgres << QString::fromLatin1(c.name) << QString::fromLatin1(c.values)
                    << QString::fromLatin1(c.keywords) << c.folder;
        }
    }
    void searchCriteria()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, name);
        QFETCH(QString, values);
        QFETCH(QString, keywords);
        QFETCH(int, folder);
        QVERIFY(openArchive(postgres));
        const QString numbers =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(kDocs);
        // Document i gets 'code ' with i % 4, the keyword alpha when i is even and beta when i
        // divides by 3. Document 12, for example, has 'code 0' and both keywords, so it is the one
        // that shows whether several matching rows list a document twice.
        for (const QString &sql :
             {numbers + QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                       "SELECT i, 1000 + (i + 1) % 2, 0, 2, 'code ' || (i % 4) FROM n"),
              numbers + QStringLiteral("INSERT INTO Keywords (Keyword, Doc_id, Folder_ID, Treatment_id) "
                                       "SELECT 'alpha', i, 1000 + (i + 1) % 2, 0 FROM n WHERE i % 2 = 0"),
              numbers + QStringLiteral("INSERT INTO Keywords (Keyword, Doc_id, Folder_ID, Treatment_id) "
                                       "SELECT 'beta', i, 1000 + (i + 1) % 2, 0 FROM n WHERE i % 3 = 0")})
            QVERIFY2(m_conn->Exec(sql), qPrintable(m_conn->ErrorMessage()));
        DocSearchCriteria c;
        c.docName = name;
        c.keywords = keywords;
        c.folderId = folder;
        // User 2 is the one the folders' permission rows in openArchive are written for. The plain
        // statement names no user at all, because with these rows the whole archive is visible to
        // this client.
        c.userId = 2;
        c.groupId = 1;
        QString plain = QStringLiteral("SELECT Doc_id FROM Doc_Store WHERE Folder_id >= 1000");
        // A name is matched by its start, so a percent sign is added at its end; "*" alone becomes
        // '%%' and matches every name that is not null. The field values below get no such ending
        // and must match whole unless they contain a "*".
        if (!name.isEmpty())
            plain += QStringLiteral(" AND Doc_name LIKE '%1%'").arg(QString(name).replace(u'*', u'%'));
        // Skipping empty parts makes an empty text mean no value at all. The first "=" separates
        // the field from its value: "1=v2*" gives field 1 and the pattern 'v2%'.
        for (const QString &v : values.split(u'|', Qt::SkipEmptyParts)) {
            const int field = v.section(u'=', 0, 0).toInt();
            const QString value = v.section(u'=', 1);
            c.classValues.append({field, value});
            plain += QStringLiteral(" AND Doc_id IN (SELECT Doc_id FROM VelmoraInfo WHERE Field_id = %1 AND Field_data LIKE '%2')")
                         .arg(field)
                         .arg(QString(value).replace(u'*', u'%'));
        }
        if (!keywords.isEmpty())
            plain += QStringLiteral(" AND Doc_id IN (SELECT Doc_id FROM Keywords WHERE Keyword IN ('%1'))")
                         .arg(keywords.split(u' ').join(QStringLiteral("', '")));
        if (folder > 0)
            plain += QStringLiteral(" AND Folder_id = %1").arg(folder);
        QList<int> expected;
        {
            auto q = m_conn->OpenRecordSet(plain + QStringLiteral(" ORDER BY Doc_id"));
            QVERIFY2(q, qPrintable(m_conn->ErrorMessage()));
            while (q->next())
                expected.append(q->value(0).toInt());
        }
        // Both bounds keep the case meaningful: an empty expectation would be met by a search that
        // finds nothing, and all 25 by one that ignores its criteria.
        QVERIFY(!expected.isEmpty());
        QVERIFY(expected.size() < kDocs);
        DataSet ds;
        openList(ds, QStringLiteral("Doc_Search"), docSearchWhere(c));
        ds.fetchAll();
        QCOMPARE(idsOf(ds), expected);
        QCOMPARE(ds.recordCount(), expected.size());
    }

    // The document search sorted by a column in packets lists the rows of one plain statement
    // in the same order: its keys found first from the documents (a value's list read first on
    // PostgreSQL), nulls, equal and case or mark variants of names spread over packets, both
    // directions, a clerk who sees his own; an older client's condition that joins the permission rows (two rows for some folders)
    // still lists each document once. A narrow search (at most three packets; SQLite reads its
    // first packet by the keys its size's probe found) lists the same.
    void searchSortedEqualsOneStatement_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expr");
        QTest::addColumn<bool>("desc");
        QTest::addColumn<bool>("clerk");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<bool>("narrow");
        // Joined chooses the older form of the condition and narrow removes matches until at most
        // three packets remain. No case combines the clerk with either of them, which the checks
        // on the expected size rely on.
        struct Case { const char *name, *field, *expr; bool desc, clerk, joined, narrow = false; };
        const Case cases[]{
            {"key", "Doc_id", "Doc_Store.Doc_id", false, false, false},
            {"key, descending", "Doc_id", "Doc_Store.Doc_id", true, false, false},
            {"name", "Doc_name", "Doc_Store.Doc_name", false, false, false},
            {"name, descending", "Doc_name", "Doc_Store.Doc_name", true, false, false},
            {"date, descending", "Status_date", "Doc_Store.Status_date", true, false, false},
            {"status, nulls", "Status_id", "Doc_Store.Status_id", false, false, false},
            {"a clerk's own, name", "Doc_name", "Doc_Store.Doc_name", false, true, false},
            {"a clerk's own, date, descending", "Status_date", "Doc_Store.Status_date", true, true, false},
            {"permission rows joined, key", "Doc_id", "Doc_Store.Doc_id", false, false, true},
            {"permission rows joined, date", "Status_date", "Doc_Store.Status_date", false, false, true},
            {"narrow, key", "Doc_id", "Doc_Store.Doc_id", false, false, false, true},
            {"narrow, key, descending", "Doc_id", "Doc_Store.Doc_id", true, false, false, true},
            {"narrow, name", "Doc_name", "Doc_Store.Doc_name", false, false, false, true},
            {"narrow, date, nulls", "Status_date", "Doc_Store.Status_date", false, false, false, true},
        };
        for (const bool postgres : {false, true}) {
            if (!testEngineWanted(postgres))
                continue;
            for (const Case &c : cases)
                QTest::addRow("%s, %s", postgres ? "PostgreSQL" : "SQLite", c.name)
                    << postgres << QString::fromLatin1(c.field) << QString::fromLatin1(c.expr) << c.desc << c.clerk << c.joined
                    << c.narrow;
        }
    }
    void searchSortedEqualsOneStatement()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, field);
        QFETCH(QString, expr);
        QFETCH(bool, desc);
        QFETCH(bool, clerk);
        QFETCH(bool, joined);
        QFETCH(bool, narrow);
        QVERIFY(openArchive(postgres, clerk));
        QVERIFY(varySortValues(clerk));
        // Three packets of matches at most (the search's values of a few documents removed).
        if (narrow)
            QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM VelmoraInfo WHERE Doc_id IN (1, 2, 17, 25)")));
        // Every document's value but two (a null, an 'a8') starts with "v", in any case.
        QVERIFY(m_conn->Exec(QStringLiteral("UPDATE VelmoraInfo SET Field_data = 'V' || Doc_id WHERE Doc_id IN (4, 5)")));
        // More of the clerk's own, so that his list still fills more than a packet.
        if (clerk)
            QVERIFY(m_conn->Exec(QStringLiteral("UPDATE Doc_Store SET User_id = %1 WHERE Doc_id % 3 <> 2").arg(kClerk)));
        // The pair is what the search's condition is written for: the clerk, 4, with his parent
        // entry 3, or user 2 with 1. They must fit the account openArchive logged in.
        const int user = clerk ? kClerk : 2, group = clerk ? 3 : 1;
        QString where;
        // The older condition is written out here, as docSearchWhere is used for the other cases.
        // It accepts the permission rows of both ids, so each folder matches twice, and the
        // reference statement below, which has no such join, tells that each document still
        // appears once.
        if (joined) {
            // The folders' rows for the group too: the join repeats their documents.
            QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) SELECT 1, Folder_id, 0 "
                                                "FROM Folders WHERE Folder_id >= 1000")));
            where = QStringLiteral("Where ( (Doc_Store.Doc_Id in (  select VelmoraInfo.Doc_ID from  [VelmoraInfo]  where "
                                   "(([VelmoraInfo].[Field_data] like 'v%' ) and ([VelmoraInfo].[Field_id] =1)))))And(\t"
                                   "SecFolderDoc.User_Id in(%1,%2))")
                        .arg(user)
                        .arg(group);
        } else {
            DocSearchCriteria c;
            c.classValues = {{1, QStringLiteral("v*")}};
            c.userId = user;
            c.groupId = group;
            where = docSearchWhere(c);
        }
        QList<int> expectedIds;
        QStringList expectedValues;
        {
            auto q = m_conn->OpenRecordSet(
                QStringLiteral("SELECT Doc_Store.Doc_id, %1 FROM Doc_Store LEFT JOIN Folders ON Folders.Folder_id = "
                               "Doc_Store.Folder_id WHERE Doc_Store.Folder_id >= 1000 AND Doc_Store.Doc_id IN (SELECT Doc_id "
                               "FROM VelmoraInfo WHERE Field_id = 1 AND Field_data LIKE 'v%')%3 ORDER BY %1 %2, Doc_Store.Doc_id")
                    .arg(expr, desc ? QStringLiteral("DESC NULLS LAST") : QStringLiteral("ASC NULLS FIRST"),
                         clerk ? QStringLiteral(" AND Doc_Store.User_id = %1").arg(kClerk) : QString()));
            QVERIFY2(q, qPrintable(m_conn->ErrorMessage()));
            while (q->next()) {
                expectedIds.append(q->value(0).toInt());
                expectedValues.append(q->value(1).isNull() ? QStringLiteral("<null>") : q->value(1).toString());
            }
        }
        // The narrow search must still need three packets (more than 14 rows, at most 21), and the
        // other must need four. With 20 and 23 matches both hold. The clerk has 16 matches without
        // being a narrow case, so he is exempt from the second check.
        QVERIFY(expectedIds.size() > (narrow ? 2 * kPacket : kPacket));
        QVERIFY(narrow == (expectedIds.size() <= 3 * kPacket) || clerk);
        // Document 4 has the value 'V4'. This makes sure the reference itself matched the capital
        // letter; otherwise the search could miss such values and still agree with it.
        QVERIFY(expectedIds.contains(4) || clerk);
        DataSet ds;
        openList(ds, QStringLiteral("Doc_Search"), where);
        ds.addIndex(QStringLiteral("bycolumn"), field, desc ? quint8(IndexDef::Descending) : quint8(0));
        ds.setIndexName(QStringLiteral("bycolumn"));
        QCOMPARE(ds.rowCount(), kPacket);
        // As in the sorted list, the comparison precedes the test for more rows, so the short last
        // packet is covered, and the sizes after the loop catch a list that stopped early.
        for (;;) {
            QCOMPARE(idsOf(ds), expectedIds.mid(0, ds.rowCount()));
            QStringList values;
            for (int r = 0; r < ds.rowCount(); ++r) {
                const QVariant v = ds.valueAt(r, ds.fieldByName(field)->index());
                values.append(v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            QCOMPARE(values, expectedValues.mid(0, ds.rowCount()));
            if (!ds.canFetchMore())
                break;
            ds.fetchMore();
        }
        QCOMPARE(ds.rowCount(), expectedIds.size());
        QCOMPARE(ds.recordCount(), expectedIds.size());
    }

    // A narrow search's later packets read the search again: a document that came to match
    // after the first packet shows, one that no longer matches is left out.
    void narrowSearchReadsOnAfterItsFirstPacket_data() { addEngineRows(); }
    void narrowSearchReadsOnAfterItsFirstPacket()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        // Twenty matches remain, few enough for the narrow search, and values for 21 to 25 are
        // free to be added again.
        QVERIFY(m_conn->Exec(QStringLiteral("DELETE FROM VelmoraInfo WHERE Doc_id > 20")));
        DocSearchCriteria c;
        c.classValues = {{1, QStringLiteral("v*")}};
        c.userId = 2;
        c.groupId = 1;
        DataSet ds;
        openList(ds, QStringLiteral("Doc_Search"), docSearchWhere(c));
        QCOMPARE(idsOf(ds), QList<int>({1, 2, 3, 4, 5, 6, 7}));
        // Both changes lie behind the first packet: 12 belongs to the second (8 to 14) and 23
        // comes after the last match found so far. Keys remembered from the first packet would
        // still give 12 and would not contain 23.
        QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                            "VALUES (23, 1000, 0, 1, 'v23')")));
        QVERIFY(m_conn->Exec(QStringLiteral("UPDATE VelmoraInfo SET Field_data = 'w' WHERE Doc_id = 12")));
        while (ds.canFetchMore())
            ds.fetchMore();
        QList<int> expected;
        for (int id = 1; id <= 20; ++id)
            if (id != 12)
                expected << id;
        expected << 23;
        QCOMPARE(idsOf(ds), expected);
    }

    // Sorted on the server, scrolled on, then rows of two packets edited and applied by their
    // key; a locate reads on to a later packet, and reading to the end lists every row once.
    void sortScrollAndApply_data() { addEngineRows(); }
    void sortScrollAndApply()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        QVERIFY(varySortValues());
        DataSet ds;
        openList(ds, QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id >= 1000"));
        ds.setIndexFieldNames(QStringLiteral("Doc_name"));
        ds.fetchMore();
        QCOMPARE(ds.rowCount(), 2 * kPacket);
        const QList<int> shown = idsOf(ds);
        const int name = ds.fieldByName(u"Doc_name")->index();
        // Row 1 is in the first packet and row 9 the third of the second. The first names in this
        // order are the three nulls, so row 1 also tests an update of a document that had no name.
        for (const int row : {1, kPacket + 2}) {
            ds.moveToRow(row);
            ds.edit();
            ds.fieldByName(u"Doc_name")->setAsString(QStringLiteral("edited %1").arg(row));
            ds.post();
        }
        QCOMPARE(ds.applyUpdates(0), 0);
        QCOMPARE(idsOf(ds), shown); // the edited rows keep their places
        QCOMPARE(ds.valueAt(1, name).toString(), QStringLiteral("edited 1"));
        QCOMPARE(scalar(QStringLiteral("SELECT Doc_name FROM Doc_Store WHERE Doc_id = %1").arg(shown[1])).toString(),
                 QStringLiteral("edited 1"));
        QCOMPARE(scalar(QStringLiteral("SELECT Doc_name FROM Doc_Store WHERE Doc_id = %1").arg(shown[kPacket + 2])).toString(),
                 QStringLiteral("edited %1").arg(kPacket + 2));
        int later = 1;
        // Finds the smallest id not among the 14 rows shown, so that the locate below cannot be
        // answered from them and has to read on.
        while (shown.contains(later))
            ++later;
        QVERIFY(ds.locate(QStringLiteral("Doc_id"), later)); // reads on to its packet
        QVERIFY(ds.rowCount() > 2 * kPacket);
        QCOMPARE(ds.fieldByName(u"Doc_id")->asInteger(), later);
        ds.fetchAll();
        // The start must be the rows shown before the edits. The edited names would now sort after
        // those beginning with "doc", so a document read a second time at its new place would
        // appear as a repeated id, which breaks the count from 1 to 25.
        QList<int> all = idsOf(ds);
        QCOMPARE(all.mid(0, shown.size()), shown);
        std::sort(all.begin(), all.end());
        for (int i = 0; i < kDocs; ++i)
            QCOMPARE(all[i], i + 1);
    }

    // Two datasets on one provider name each read their own instance.
    void twoDatasetsDoNotInterleave_data() { addEngineRows(); }
    void twoDatasetsDoNotInterleave()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        DataSet a, b;
        // The condition is set for the provider's name, so opening the second list replaces the
        // one the first was opened with. The first must go on with its own, which the odd and even
        // ids show.
        openList(a, QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id = 1000"));
        openList(b, QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id = 1001"));
        // With 13 and 12 rows each list has one packet left, so the reads alternate: the rest of
        // the first is asked for after the second was opened under the same name.
        while (a.canFetchMore() || b.canFetchMore()) {
            a.fetchMore();
            b.fetchMore();
        }
        const QList<int> ia = idsOf(a), ib = idsOf(b);
        QCOMPARE(ia.size(), 13);
        QCOMPARE(ib.size(), 12);
        for (int id : ia)
            QCOMPARE(id % 2, 1);
        for (int id : ib)
            QCOMPARE(id % 2, 0);
    }

    // A result beyond the session's spool limit is refused with a message that says so, and
    // leaves the limit free for the next list.
    void spoolLimit_data() { addEngineRows(); }
    void spoolLimit()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        const QString wide = QStringLiteral("'%1'").arg(QString(500, u'w'));
        DataSet big;
        try {
            // The join gives 25 * 25 * 25 = 15625 rows of more than 500 characters, nearly 8
            // million in all against a limit of 1048576 bytes, so it has to be refused while it is
            // being read.
            openSql(big, QStringLiteral("BigRows"),
                    QStringLiteral("Select a.Doc_id, b.Doc_id as b_id, c.Doc_id as c_id, %1 as t From Doc_Store a, "
                                   "Doc_Store b, Doc_Store c")
                        .arg(wide));
            QFAIL("a result beyond the spool limit was answered");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("limit of 1 MB")), qPrintable(e.message()));
        }
        // The failed open must leave the dataset closed, with no part of the result shown as if it
        // were whole.
        QVERIFY(!big.active());
        // 625 rows of 900 characters: one such list fits, two at once do not, and a closed
        // one gives its share back.
        const QString sql = QStringLiteral("Select a.Doc_id, b.Doc_id as b_id, '%1' as t From Doc_Store a, Doc_Store b")
                                .arg(QString(900, u'w'));
        DataSet first, second;
        // The text alone takes 625 * 900 = 562500 characters: above half of the limit, so that two
        // results cannot fit together, and far enough below the whole for one with its other
        // columns.
        openSql(first, QStringLiteral("HalfRows"), sql);
        QCOMPARE(first.recordCount(), kDocs * kDocs);
        // The first list holds its share though only one packet of it has been read. The refused
        // one may not keep any, or the open after first.close() would fail as well.
        QVERIFY_THROWS_EXCEPTION(AppError, openSql(second, QStringLiteral("HalfRows"), sql));
        first.close();
        openSql(second, QStringLiteral("HalfRows"), sql);
        QCOMPARE(second.recordCount(), kDocs * kDocs);
    }

    // Answers and calls beyond a message limit are refused as such; the connection stays.
    void messageLimits_data() { addEngineRows(); }
    void messageLimits()
    {
        QFETCH(bool, postgres);
        QVERIFY(openArchive(postgres));
        // The old one-packet read of a list longer than a packet.
        setParams(QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id >= 1000"));
        // The call asks for the list as one packet, without a way to fetch the rest. With 25 rows
        // it must be refused, as seven rows sent without a word would look like the complete list.
        try {
            m_client->Execute(TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("Provider_Open")),
                              {{"pProviderName", QStringLiteral("DocList")}});
            QFAIL("a list longer than a packet was answered in one");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("more than 7 rows")), qPrintable(e.message()));
        }
        // A packet larger than the server's message limit (7 rows of 80,000 characters).
        DataSet wide;
        try {
            // The limit on rows does not help here: exactly seven rows are asked for, but their
            // text takes 560000 characters and the message limit is 524288 bytes.
            openSql(wide, QStringLiteral("WideRows"),
                    QStringLiteral("Select Doc_id, '%1' as t From Doc_Store Where Doc_id <= 7").arg(QString(80000, u'x')));
            QFAIL("an answer beyond the message limit was sent");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("message limit of 524288 bytes")), qPrintable(e.message()));
        }
        // A call larger than the client's limit never leaves it.
        try {
            // The data is one byte longer than 64 MiB.
            m_provider->applyPaged(QStringLiteral("DocList"), 1, QByteArray((64 << 20) + 1, 'd'), 0);
            QFAIL("a call beyond the message limit was sent");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("message limit")), qPrintable(e.message()));
        }
        // The same client and provider are used again after three refusals, so none of them may
        // have closed the connection or left half a message in it.
        DataSet after;
        openList(after, QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id >= 1000"));
        QCOMPARE(after.recordCount(), kDocs);
    }

private:
    // A fresh archive with the documents, served, and the client logged in as Admin (or as a
    // clerk who may see only his own documents, every third, in both folders).
    bool openArchive(bool postgres, bool clerk = false)
    {
        QString storage;
        if (!createArchive(postgres, QStringLiteral("paging"), false, &storage))
            return false;
        const QString numbers =
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(kDocs);
        // Document i lies in folder 1000 + (i + 1) % 2, so 1 goes to 1000 and 2 to 1001: 13 odd
        // and 12 even ids. Its name is 'doc ' with 1000 - i, all of three digits, which makes the
        // order of the texts the exact reverse of the ids. The permission rows come after the
        // folders because they are selected from them.
        const QStringList script{
            QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, "
                           "Folder_Code) VALUES (1000, 1, 'odd', 0, 'M1', 0, 2, '11')"),
            QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, "
                           "Folder_Code) VALUES (1001, 1, 'even', 0, 'M2', 0, 2, '12')"),
            QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) SELECT 2, Folder_id, 0 FROM Folders "
                           "WHERE Folder_id >= 1000"),
            numbers + QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, "
                                     "Owner_USer_ID) SELECT i, 0, 'doc ' || (1000 - i), 1000 + (i + 1) % 2, 1, 0, 2 FROM n"),
            numbers + QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size, Date_in) "
                                     "SELECT 1000 + (i + 1) % 2, i, 0, 2, 1000 + i, 20260101 FROM n"),
            numbers + QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data) "
                                     "SELECT i, 1000 + (i + 1) % 2, 0, 1, 'v' || i FROM n"),
        };
        QStringList clerkScript;
        // The clerk may open both folders, so it is the owner in Doc_Store.User_id that limits his
        // list: 3, 6, 9 and so on to 24. The other documents stay in the same folders and within
        // the same ranges of ids, where the paging has to step over them.
        if (clerk)
            clerkScript = QStringList{
                QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) "
                               "VALUES (3, 0, 'Staff', 0, '1'), (%1, 3, 'clerk', 0, '')"),
                QStringLiteral("UPDATE secUsers SET Folder_perm = 0, Doc_perm = 0 WHERE User_id = %1"),
                QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (%1, 1, 'Doc_Admin_Form', 0)"),
                QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, Doc_perm, "
                               "Treat_Perm) SELECT %1, Folder_id, 0, 0, 255, 255, 0 FROM Folders WHERE Folder_id >= 1000"),
                QStringLiteral("UPDATE Doc_Store SET User_id = %1 WHERE Doc_id % 3 = 0"),
            };
        for (const QString &s : script + clerkScript)
            if (!m_conn->Exec(s.contains(QLatin1String("%1")) ? s.arg(kClerk) : s)) {
                qWarning("%s", qPrintable(m_conn->ErrorMessage()));
                return false;
            }
        if (clerk) {
            // The password goes through the credential store, which needs the clerk's row from the
            // script and must be done before he logs in below.
            QString error;
            if (!CredentialStore(*m_conn).setPassword(CredentialStore::Kind::Account, kClerk, kClerkPassword, &error)) {
                qWarning("%s", qPrintable(error));
                return false;
            }
        }
        serveArchive(storage);
        m_client = loggedInClient(m_server->tcpPort(), clerk ? QStringLiteral("clerk") : QStringLiteral("Admin"),
                                  clerk ? kClerkPassword : kAdminPassword);
        if (!m_client)
            return false;
        // The connection keeps working on m_client, so the client has to outlive it.
        m_provider = std::make_unique<TDSProviderConnection>(m_client.get(), QStringLiteral("TdocAdmin"));
        return true;
    }

    // Names with nulls, equal names in other cases and with or without marks, the Arabic
    // forms of one name, status dates with nulls and duplicates, two folders of one caption,
    // documents without a class, locked by a user or by nobody (a clerk's archive keeps its
    // owners), custom values missing, null, repeated or with a smaller second value.
    bool varySortValues(bool clerk = false)
    {
        // General updates come before their exceptions, so the order of the lines matters: all
        // values become 'v0' to 'v3', then some are deleted and others added. Document 8 ends with
        // 'v0' and 'a8' and sorts by 'a8', 9 has 'v1' twice, 6 has none and 17 only a null. The
        // version is raised in both Doc_Ver and Doc_Store for the same ids, since a list joins the
        // two on it.
        const QStringList script{
            QStringLiteral("UPDATE Doc_Store SET Doc_name = NULL WHERE Doc_id IN (3, 11, 20)"),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = 'alpha' WHERE Doc_id IN (5, 16)"),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = 'ALPHA' WHERE Doc_id IN (6, 13)"),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = 'Beta' WHERE Doc_id = 2"),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = 'beta' WHERE Doc_id = 7"),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = '%1' WHERE Doc_id = 8").arg(QStringLiteral("أحمد")),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = '%1' WHERE Doc_id IN (9, 21)").arg(QStringLiteral("احمد")),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = '%1' WHERE Doc_id = 10").arg(QStringLiteral("اَحمد")),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = '%1' WHERE Doc_id = 12").arg(QStringLiteral("ﻻم")),
            QStringLiteral("UPDATE Doc_Store SET Doc_name = '%1' WHERE Doc_id = 14").arg(QStringLiteral("لام")),
            QStringLiteral("UPDATE Doc_Store SET Status_date = 20260100 + Doc_id % 3"),
            QStringLiteral("UPDATE Doc_Store SET Status_date = NULL WHERE Doc_id IN (4, 12, 19)"),
            QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) VALUES (5, 0, 'bob', 0, '')"),
            QStringLiteral("UPDATE Folders SET Caption = 'Same' WHERE Folder_id = 1000"),
            QStringLiteral("UPDATE Folders SET Caption = 'SAME' WHERE Folder_id = 1001"),
            QStringLiteral("UPDATE Doc_Store SET Class_id = 2 + Doc_id % 3"),
            QStringLiteral("UPDATE Doc_Store SET Class_id = 0 WHERE Doc_id % 6 = 1"),
            QStringLiteral("UPDATE Doc_Store SET State = 'state ' || (Doc_id % 3)"),
            QStringLiteral("UPDATE Doc_Store SET State = NULL WHERE Doc_id IN (7, 8)"),
            QStringLiteral("UPDATE Doc_Ver SET User_id = 5 WHERE Doc_id % 2 = 0"),
            QStringLiteral("UPDATE VelmoraInfo SET Field_data = 'v' || (Doc_id % 4)"),
            QStringLiteral("UPDATE Doc_Ver SET Doc_size = 1000 + Doc_id % 5"),
            QStringLiteral("UPDATE Doc_Ver SET Doc_ver = 1 WHERE Doc_id % 3 = 1"),
            QStringLiteral("UPDATE Doc_Store SET Doc_ver = 1 WHERE Doc_id % 3 = 1"),
            QStringLiteral("UPDATE Doc_Store SET Status_id = Doc_id % 4"),
            QStringLiteral("UPDATE Doc_Store SET Status_id = NULL WHERE Doc_id IN (2, 15)"),
            QStringLiteral("DELETE FROM VelmoraInfo WHERE Doc_id IN (6, 17)"),
            QStringLiteral("INSERT INTO VelmoraInfo (Doc_id, Folder_ID, Treatment_id, Field_id, Field_data, Dept_ID) "
                           "VALUES (9, 1000, 0, 1, 'v1', 1), (8, 1001, 0, 1, 'a8', 1), (12, 1001, 0, 1, NULL, 1), (17, 1000, 0, 1, NULL, 1)"),
        };
        // Document 20 matches both lines and ends with user 5. For a clerk these would take 12, 15
        // and 24 away from him and leave five documents, less than a packet, so they are run only
        // for the full archive.
        const QStringList owners{
            QStringLiteral("UPDATE Doc_Store SET User_id = 2 WHERE Doc_id % 4 = 0"),
            QStringLiteral("UPDATE Doc_Store SET User_id = 5 WHERE Doc_id % 5 = 0"),
        };
        for (const QString &s : clerk ? script : script + owners)
            if (!m_conn->Exec(s)) {
                qWarning("%s", qPrintable(m_conn->ErrorMessage()));
                return false;
            }
        return true;
    }

    // Gives the server the condition for a provider name; a dataset opened later sends only the
    // name. It must therefore run before open, and a second call for the same name counts for the
    // lists opened after it.
    void setParams(const QString &provider, const QString &params)
    {
        const TDBXResult r = m_client->Execute(TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("SetProviderParams")),
                                               {{"pProviderName", provider}, {"pParams", params}});
        QVERIFY(r.result.toBool());
    }

    void openList(DataSet &ds, const QString &provider, const QString &condition)
    {
        setParams(provider, condition);
        ds.setRemoteServer(m_provider.get());
        ds.setProviderName(provider);
        ds.open();
    }

    // Like openList, but the provider gets a whole statement instead of a condition, under a name
    // the test makes up. An AppError raised on the way is left to the caller, as spoolLimit and
    // messageLimits expect it.
    void openSql(DataSet &ds, const QString &provider, const QString &sql)
    {
        m_client->Execute(TSQLConnection::Prepare(QStringLiteral("TdocAdmin"), QStringLiteral("SetProviderSQLEncr")),
                          {{"pProviderName", provider}, {"pSQL", sql}, {"Cri", QString()}});
        ds.setRemoteServer(m_provider.get());
        ds.setProviderName(provider);
        ds.open();
    }

    // Declared before m_provider, so that without cleanup, too, the members are destroyed in the
    // right order: the provider connection first, then the client it points to.
    std::unique_ptr<TSQLConnection> m_client;
    std::unique_ptr<TDSProviderConnection> m_provider;
};

QTEST_MAIN(TestPaging)
#include "tst_paging.moc"
