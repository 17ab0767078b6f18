// A search condition's key lists ("<key> IN (SELECT …)") as lists read first on PostgreSQL.
#include "server/frame/searchkeylists.h"

#include <QTest>

// Checks the rewriting as plain text, with no database: each data row pairs a condition with its
// expected form, and the test runs the row for both engines.
class TestSearchKeyLists : public QObject
{
    Q_OBJECT

private slots:
    void rewritten_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected");
        // The ")" and the doubled quote inside the literal must not end the list early; the
        // rewrite adds one closing parenthesis, after the subquery's own.
        QTest::newRow("a value's list, a parenthesis and a quote in its pattern")
            << QStringLiteral("Where ( (Doc_Store.Doc_Id in (  select V.Doc_ID from V where ((V.Field_data like 'a)''(b%' ))))) "
                              "And(x)")
            << QStringLiteral("Where ( (Doc_Store.Doc_Id = ANY (ARRAY(  select V.Doc_ID from V where ((V.Field_data like "
                              "'a)''(b%' )))))) And(x)");
        // Brackets, letter case and a missing space after "in" do not prevent a match, and the
        // column keeps its spelling.
        QTest::newRow("bracketed, two lists")
            << QStringLiteral("[Doc_Store].[Doc_id] IN (SELECT a FROM t) and doc_store.doc_id in(select b from u)")
            << QStringLiteral("[Doc_Store].[Doc_id] = ANY (ARRAY(SELECT a FROM t)) and doc_store.doc_id = ANY (ARRAY(select b from u))");
        // Expected equals the input: MyDoc_Store.Doc_id ends with the key's text, so a bare
        // substring search would wrongly rewrite it.
        QTest::newRow("a list of values, another column, a longer name, inside a literal")
            << QStringLiteral("Doc_Store.Doc_id in (1, 2) and Doc_Store.Folder_id in (select f from t) and "
                              "MyDoc_Store.Doc_id in (select 1) and Doc_name like 'Doc_Store.Doc_id in (select'")
            << QStringLiteral("Doc_Store.Doc_id in (1, 2) and Doc_Store.Folder_id in (select f from t) and "
                              "MyDoc_Store.Doc_id in (select 1) and Doc_name like 'Doc_Store.Doc_id in (select'");
        // Without a closing parenthesis the list has no end, so the text stays as it was.
        QTest::newRow("unclosed") << QStringLiteral("Doc_Store.Doc_id in (select a from t") << QStringLiteral("Doc_Store.Doc_id in (select a from t");
    }
    void rewritten()
    {
        QFETCH(QString, where);
        QFETCH(QString, expected);
        QCOMPARE(searchKeyListsFirst(DbEngine::PostgreSQL, where, QStringLiteral("Doc_Store.Doc_id")), expected);
        // SQLite must return every condition unchanged, including those PostgreSQL rewrites.
        QCOMPARE(searchKeyListsFirst(DbEngine::SQLite, where, QStringLiteral("Doc_Store.Doc_id")), where);
    }
};

QTEST_GUILESS_MAIN(TestSearchKeyLists)
#include "tst_searchkeylists.moc"
