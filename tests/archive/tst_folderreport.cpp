// The folder report's rows: depth-first from the chosen folder, also when a move left folder
// ids out of the tree's order, with the status texts the report prints.
#include "archive/folderreport.h"
#include "core/language.h"

#include <QTest>

Q_DECLARE_METATYPE(ReportTable)

class TestFolderReport : public QObject
{
    Q_OBJECT

private slots:
    void treeOrder_data();
    void treeOrder();
    void calculatedTexts();
};

namespace {

// Rows as the server sends them: sorted by parent, then folder code. Each row: folder, parent,
// document (0: an empty folder's one row).
ReportTable serverRows(const QList<std::array<int, 3>> &rows)
{
    ReportTable t({"Folder_id", "Parent_id", "Doc_id"});
    for (const auto &r : rows)
        t.appendRow({r[0], r[1], r[2] ? QVariant(r[2]) : QVariant()});
    return t;
}

} // namespace

void TestFolderReport::treeOrder_data()
{
    QTest::addColumn<ReportTable>("rows");
    QTest::addColumn<int>("root");
    QTest::addColumn<QList<int>>("docs");
    // Folder 5 (under 8) holds 2 (moved in later, so a smaller id) and 7; 9 lies under 2.
    // Sorted by parent, 9's rows come first and the chosen folder's last: a walk from the first
    // row's parent would never reach folder 5.
    QTest::newRow("moved folder") << serverRows({{9, 2, 91}, {9, 2, 92}, {2, 5, 21}, {7, 5, 0}, {5, 8, 51}, {5, 8, 52}})
                                  << 5 << QList<int>{51, 52, 21, 91, 92, 0};
    QTest::newRow("documents before subfolders, siblings in server order")
        << serverRows({{3, 1, 31}, {4, 3, 41}, {6, 3, 61}, {10, 4, 101}}) << 3 << QList<int>{31, 41, 101, 61};
    QTest::newRow("one folder") << serverRows({{4, 1, 0}}) << 4 << QList<int>{0};
    // A subfolder whose parent the user may not see: its rows still print, at the end.
    QTest::newRow("unreachable rows kept") << serverRows({{6, 12, 61}, {3, 1, 31}}) << 3 << QList<int>{31, 61};
    QTest::newRow("empty") << serverRows({}) << 3 << QList<int>{};
}

void TestFolderReport::treeOrder()
{
    QFETCH(ReportTable, rows);
    QFETCH(int, root);
    QFETCH(QList<int>, docs);
    QList<int> got;
    for (int r : folderTreeOrder(rows, root))
        got << rows.value(r, 2).toInt();
    QCOMPARE(got, docs);
}

void TestFolderReport::calculatedTexts()
{
    setProgramLanguage(English);
    ReportTable t({"Folder_id", "Parent_id", "Doc_id", "Doc_size", "Locked", "Status_id", "User_name", "lockUserName"});
    t.appendRow({1, 0, 10, 2048, 0, 0, "ann", "bob"});
    t.appendRow({1, 0, 11, 10, 1, 0, "ann", "bob"});
    t.appendRow({1, 0, 12, 10, 0, 1, "ann", "bob"});
    t.appendRow({2, 1, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    const ReportTable out = folderReportRows(t, 1);
    const int status = out.fieldIndex("DocStatus"), user = out.fieldIndex("CurrentUser"), size = out.fieldIndex("DocSize");
    QCOMPARE(out.value(0, status).toString(), QStringLiteral("Archived"));
    QCOMPARE(out.value(0, user).toString(), QStringLiteral("ann"));
    QVERIFY(!out.value(0, size).toString().isEmpty());
    QCOMPARE(out.value(1, status).toString(), QStringLiteral("Locked"));
    QCOMPARE(out.value(1, user).toString(), QStringLiteral("bob"));
    QCOMPARE(out.value(2, status).toString(), QStringLiteral("Checked-out"));
    QVERIFY(out.value(3, status).isNull()); // the empty folder's line carries no document data
}

QTEST_MAIN(TestFolderReport)
#include "tst_folderreport.moc"
