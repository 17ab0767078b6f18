// The list planners' SQL that differs by engine: a search condition's key lists ("<key> IN
// (SELECT …)") as lists read first, and the tests kept per row, on PostgreSQL; both unchanged on
// SQLite.
#include "db/listplansql.h"

#include <QTest>

class TestListPlanSql : public QObject
{
    Q_OBJECT

private slots:
    void rewritten_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a value's list, a parenthesis and a quote in its pattern")
            << QStringLiteral("Where ( (Doc_Store.Doc_Id in (  select V.Doc_ID from V where ((V.Field_data like 'a)''(b%' ))))) "
                              "And(x)")
            << QStringLiteral("Where ( (Doc_Store.Doc_Id = ANY (ARRAY(  select V.Doc_ID from V where ((V.Field_data like "
                              "'a)''(b%' )))))) And(x)");
        QTest::newRow("bracketed, two lists")
            << QStringLiteral("[Doc_Store].[Doc_id] IN (SELECT a FROM t) and doc_store.doc_id in(select b from u)")
            << QStringLiteral("[Doc_Store].[Doc_id] = ANY (ARRAY(SELECT a FROM t)) and doc_store.doc_id = ANY (ARRAY(select b from u))");
        QTest::newRow("a list of values, another column, a longer name, inside a literal")
            << QStringLiteral("Doc_Store.Doc_id in (1, 2) and Doc_Store.Folder_id in (select f from t) and "
                              "MyDoc_Store.Doc_id in (select 1) and Doc_name like 'Doc_Store.Doc_id in (select'")
            << QStringLiteral("Doc_Store.Doc_id in (1, 2) and Doc_Store.Folder_id in (select f from t) and "
                              "MyDoc_Store.Doc_id in (select 1) and Doc_name like 'Doc_Store.Doc_id in (select'");
        QTest::newRow("unclosed") << QStringLiteral("Doc_Store.Doc_id in (select a from t") << QStringLiteral("Doc_Store.Doc_id in (select a from t");
    }
    void rewritten()
    {
        QFETCH(QString, where);
        QFETCH(QString, expected);
        QCOMPARE(ListPlanSql(DbEngine::PostgreSQL).keyListsFirst(where, QStringLiteral("Doc_Store.Doc_id")), expected);
        QCOMPARE(ListPlanSql(DbEngine::SQLite).keyListsFirst(where, QStringLiteral("Doc_Store.Doc_id")), where);
    }

    // Each EXISTS gets its fence once, after its own closing parenthesis (not one inside a
    // literal), nested ones too; one already fenced is left alone.
    void existsPerRow()
    {
        const QString tests = QStringLiteral("a = 1 AND EXISTS (SELECT 1 FROM t WHERE t.x = ')' AND EXISTS (SELECT 1 FROM u)) "
                                             "AND exists(SELECT 1 FROM v OFFSET 0)");
        QCOMPARE(ListPlanSql(DbEngine::PostgreSQL).existsPerRow(tests),
                 QStringLiteral("a = 1 AND EXISTS (SELECT 1 FROM t WHERE t.x = ')' AND EXISTS (SELECT 1 FROM u OFFSET 0) OFFSET 0) "
                                "AND exists(SELECT 1 FROM v OFFSET 0)"));
        QCOMPARE(ListPlanSql(DbEngine::SQLite).existsPerRow(tests), tests);
        QCOMPARE(ListPlanSql(DbEngine::PostgreSQL).inListFirst(QStringLiteral("k"), QStringLiteral("SELECT 1")),
                 QStringLiteral("k = ANY (ARRAY(SELECT 1))"));
        QCOMPARE(ListPlanSql(DbEngine::SQLite).inListFirst(QStringLiteral("k"), QStringLiteral("SELECT 1")),
                 QStringLiteral("k IN (SELECT 1)"));
    }

    // A packet's keys: one array constant on PostgreSQL where each is a whole number; a list
    // with a quoted key (whose quotes an array literal would read otherwise) and SQLite's keep IN.
    void keysListed_data()
    {
        QTest::addColumn<QStringList>("literals");
        QTest::addColumn<QString>("postgres");
        QTest::newRow("numbers") << QStringList{QStringLiteral("12"), QStringLiteral("-3"), QStringLiteral("40000000000")}
                                 << QStringLiteral("T.k = ANY ('{12,-3,40000000000}')");
        QTest::newRow("one") << QStringList{QStringLiteral("7")} << QStringLiteral("T.k = ANY ('{7}')");
        QTest::newRow("quoted") << QStringList{QStringLiteral("1"), QStringLiteral("'a,b'")} << QStringLiteral("T.k IN (1,'a,b')");
    }
    void keysListed()
    {
        QFETCH(QStringList, literals);
        QFETCH(QString, postgres);
        QCOMPARE(ListPlanSql(DbEngine::PostgreSQL).keysListed(QStringLiteral("T.k"), literals), postgres);
        QCOMPARE(ListPlanSql(DbEngine::SQLite).keysListed(QStringLiteral("T.k"), literals),
                 QStringLiteral("T.k IN (%1)").arg(literals.join(u',')));
    }
};

QTEST_GUILESS_MAIN(TestListPlanSql)
#include "tst_listplansql.moc"
