// Object-table DDL directly on both engines: each kind of column change keeps the rows and
// converts their values, counters are added as the engine's identity, and refused designs say why.
#include "../../db/dbfixture.h"
#include "server/objtables/objecttablesql.h"

#include <QSqlQuery>
#include <QtTest>

using namespace ObjectTableSql;

// Each database test takes a live connection from conn(), builds a new table with createStatements
// and run, changes it through parseChange and applyChange inside a write transaction, and reads
// the outcome back with readColumns or scalar. The last test opens no connection and checks the
// parsers and the statement builder by themselves, once per engine row. The archives and the
// serial number are shared by the whole run, so a test must take a new table name instead of
// expecting an empty archive. A failed change has to be rolled back before the test is left,
// because the next row gets the same connection.
class TestObjectTableSql : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once after the last test, so the pointers conn() hands out stay valid
    // through all data rows and dangle from here on.
    void cleanupTestCase() { m_archives.clear(); }
    void columnChangesKeepRows_data();
    void columnChangesKeepRows();
    void counterAddedToFilledTable_data() { addEngineRows(); }
    void counterAddedToFilledTable();
    void refusedDesignsAndNames_data() { addEngineRows(); }
    void refusedDesignsAndNames();

private:
    // One archive per engine for the whole run (created on first use).
    Tx11AdoConnection *conn(DbEngine engine);
    QVariant scalar(Tx11AdoConnection &c, const QString &sql);

    // Owns the archives, keyed by the engine's number. The connections that conn() returns are
    // borrowed from these entries.
    std::map<int, std::unique_ptr<TestArchive>> m_archives;
    // Grows for both table prefixes and both engines, giving names such as Conv1 and Cnt15 that do
    // not collide within a shared archive.
    int m_serial = 0;
};

Tx11AdoConnection *TestObjectTableSql::conn(DbEngine engine)
{
    // Tested before the map is touched, so without the variable no PostgreSQL archive is attempted
    // and the caller skips its row.
    if (engine == DbEngine::PostgreSQL && qEnvironmentVariableIsEmpty("TARVANE_TEST_PG"))
        return nullptr;
    // The index operator inserts a null pointer on first use, and the reference lets the
    // assignment below fill that same slot.
    auto &a = m_archives[int(engine)];
    if (!a)
        a = std::make_unique<TestArchive>(engine);
    // An archive that could not be created stays in the map, so later rows get null again without
    // another attempt.
    return a->created() && a->conn().GetConnected() ? &a->conn() : nullptr;
}

// A failed query and an empty result both give an invalid QVariant, which reads as 0 or as empty
// text. The values expected from it in this file are therefore non-zero and non-empty.
QVariant TestObjectTableSql::scalar(Tx11AdoConnection &c, const QString &sql)
{
    QSqlQuery q(c.database());
    // translate lets one SQL text serve both engines. The order matters: value(0) may be read only
    // after exec and next have both succeeded.
    return q.exec(c.translate(sql)) && q.next() ? q.value(0) : QVariant();
}

void TestObjectTableSql::columnChangesKeepRows_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<int>("fromType");
    QTest::addColumn<int>("fromLength");
    QTest::addColumn<QString>("stored");   // SQL literal written before the change
    QTest::addColumn<int>("toType");
    QTest::addColumn<int>("toLength");
    QTest::addColumn<QString>("expected"); // the value read back as text
    struct Case
    {
        const char *name;
        int from, fromLen;
        // Pasted into the INSERT as it stands, so a text carries its own quotes ('42') and a
        // number has none (7).
        const char *stored;
        int to, toLen;
        const char *expected;
    };
    // Length 0 goes with the types that take none. In the first case a 20-character text column
    // holding '42' becomes an integer column and must read back as 42.
    const Case cases[] = {
        {"text to number", AdoType::VarChar, 20, "'42'", AdoType::Integer, 0, "42"},
        {"number to text", AdoType::Integer, 0, "7", AdoType::VarChar, 10, "7"},
        {"text shorter", AdoType::VarChar, 50, "'abc'", AdoType::VarChar, 10, "abc"},
        {"text longer (Arabic)", AdoType::VarChar, 5, "'نص'", AdoType::VarChar, 400, "نص"},
        {"number to money", AdoType::Integer, 0, "5", AdoType::Money, 0, "5"},
        {"number to logical", AdoType::Integer, 0, "1", AdoType::Boolean, 0, "1"},
        {"text to date", AdoType::VarChar, 20, "'2026-12-14'", AdoType::Date, 0, "2026-12-14"},
    };
    // Two engines times seven cases give 14 rows, and the engine prefix keeps their tags distinct.
    for (DbEngine e : {DbEngine::SQLite, DbEngine::PostgreSQL})
        for (const Case &c : cases)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(e == DbEngine::SQLite ? "sqlite" : "postgresql", c.name)))
                << int(e) << c.from << c.fromLen << QString::fromUtf8(c.stored) << c.to << c.toLen << QString::fromUtf8(c.expected);
}

void TestObjectTableSql::columnChangesKeepRows()
{
    QFETCH(int, engine);
    QFETCH(int, fromType);
    QFETCH(int, fromLength);
    QFETCH(QString, stored);
    QFETCH(int, toType);
    QFETCH(int, toLength);
    QFETCH(QString, expected);
    Tx11AdoConnection *c = conn(DbEngine(engine));
    if (!c)
        QSKIP("engine not available");
    const QString table = QStringLiteral("Conv%1").arg(++m_serial);
    // Val is the column under test, Code finds the rows again, Gone exists to be dropped, and
    // AutoNo shows whether the counter survives.
    run(*c, createStatements(table, {{QStringLiteral("AutoNo"), AdoType::AutoInc}, {QStringLiteral("Val"), fromType, fromLength},
                                     {QStringLiteral("Code"), AdoType::VarChar, 10, true}, {QStringLiteral("Gone"), AdoType::Integer}},
                             c->engine()));
    QVERIFY(c->Exec(QStringLiteral("INSERT INTO %1 (Val, Code, Gone) VALUES (%2, 'k1', 9)").arg(table, stored)));
    // This row leaves Val and Gone null, so the conversion has to cope with null beside the real
    // value.
    QVERIFY(c->Exec(QStringLiteral("INSERT INTO %1 (Code) VALUES ('k2')").arg(table)));

    // The conversion, a drop and a new column in one change, inside one transaction.
    TableChange change = parseChange(QStringLiteral("Gone"), QString(),
                                     {{QStringLiteral("Val"), toType, toLength}, {QStringLiteral("Code"), AdoType::VarChar, 10, true},
                                      {QStringLiteral("Added"), AdoType::Time}});
    // The caller owns the transaction: it answers an exception from applyChange with a rollback
    // and a normal return with a commit.
    QVERIFY(c->beginWrite());
    try {
        applyChange(*c, table, change);
    } catch (const ObjectTableError &e) {
        // Must come before QFAIL, which returns from the function; otherwise the shared connection
        // would carry an open transaction into the next row.
        c->rollback();
        QFAIL(qPrintable(e.message()));
    }
    QVERIFY(c->commit());

    QList<ObjectColumn> cols = readColumns(*c, table);
    QStringList names;
    for (const ObjectColumn &col : cols)
        names << col.name.toLower();
    // AutoNo was not in the new design and still stays, so a column goes by the drop list and not
    // by being left out. Added comes last.
    QCOMPARE(names, (QStringList{QStringLiteral("autono"), QStringLiteral("val"), QStringLiteral("code"), QStringLiteral("added")}));
    QCOMPARE(cols[1].adoType, toType);
    QVERIFY(cols[0].identity());
    QVERIFY(cols[2].unique);
    // Only as many characters as expected are compared, so trailing decimals of a money value or a
    // time after a date do not matter: 5.0000 would be cut to 5.
    QCOMPARE(scalar(*c, QStringLiteral("SELECT Val FROM %1 WHERE Code = 'k1'").arg(table)).toString().left(expected.size()), expected);
    QCOMPARE(scalar(*c, QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt(), 2);
    // Keys and uniqueness survive the change; the counter goes on.
    QVERIFY(!c->Exec(QStringLiteral("INSERT INTO %1 (Code) VALUES ('k1')").arg(table)));
    QVERIFY(c->Exec(QStringLiteral("INSERT INTO %1 (Code) VALUES ('k3')").arg(table)));
    // (PostgreSQL's identity may skip the number the refused row took.)
    QVERIFY(scalar(*c, QStringLiteral("SELECT AutoNo FROM %1 WHERE Code = 'k3'").arg(table)).toInt() > 2);
}

void TestObjectTableSql::counterAddedToFilledTable()
{
    QFETCH(int, engine);
    Tx11AdoConnection *c = conn(DbEngine(engine));
    if (!c)
        QSKIP("engine not available");
    const QString table = QStringLiteral("Cnt%1").arg(++m_serial);
    run(*c, createStatements(table, {{QStringLiteral("Name"), AdoType::VarChar, 20}}, c->engine()));
    for (const char *n : {"a", "b", "c"})
        QVERIFY(c->Exec(QStringLiteral("INSERT INTO %1 (Name) VALUES ('%2')").arg(table, QLatin1String(n))));
    QVERIFY(c->beginWrite());
    // The design lists the column under its new name. The rename must be matched with it, or Title
    // would appear as a further column beside Name.
    applyChange(*c, table, parseChange(QString(), QStringLiteral("[Name].Title"),
                                       {{QStringLiteral("Title"), AdoType::VarChar, 20}, {QStringLiteral("Num"), AdoType::AutoInc}}));
    QVERIFY(c->commit());
    QCOMPARE(scalar(*c, QStringLiteral("SELECT count(DISTINCT Num) FROM %1 WHERE Num IS NOT NULL").arg(table)).toInt(), 3);
    // The lowest number belongs to the row inserted first, and its text has moved to the renamed
    // column.
    QCOMPARE(scalar(*c, QStringLiteral("SELECT Title FROM %1 WHERE Num = (SELECT min(Num) FROM %1)").arg(table)).toString(), QStringLiteral("a"));
    QVERIFY(c->Exec(QStringLiteral("INSERT INTO %1 (Title) VALUES ('d')").arg(table)));
    // The three old rows took 1 to 3, so the engine's counter must go on at 4 and not start again
    // at 1.
    QCOMPARE(scalar(*c, QStringLiteral("SELECT Num FROM %1 WHERE Title = 'd'").arg(table)).toInt(), 4);

    // A second counter beside the first one is refused, and nothing changes.
    QVERIFY(c->beginWrite());
    QVERIFY_THROWS_EXCEPTION(ObjectTableError, applyChange(*c, table, parseChange(QString(), QString(), {{QStringLiteral("Other"), AdoType::AutoInc}})));
    c->rollback();
    // Title and Num are left; Other was not added.
    QCOMPARE(readColumns(*c, table).size(), 2);
}

void TestObjectTableSql::refusedDesignsAndNames()
{
    QFETCH(int, engine);
    const DbEngine e = DbEngine(engine);
    QVERIFY_THROWS_EXCEPTION(ObjectTableError,
                             createStatements(QStringLiteral("T"), {{QStringLiteral("A"), AdoType::AutoInc}, {QStringLiteral("B"), AdoType::AutoInc}}, e));
    // Names become part of the statement text, so a quote, or the blank in the next check, is
    // refused and not escaped.
    QVERIFY_THROWS_EXCEPTION(ObjectTableError, createStatements(QStringLiteral("T\"x"), {{QStringLiteral("A"), AdoType::Integer}}, e));
    QVERIFY_THROWS_EXCEPTION(ObjectTableError, createStatements(QStringLiteral("T"), {{QStringLiteral("a b"), AdoType::Integer}}, e));
    // Names that differ only in letter case count as the same column.
    QVERIFY_THROWS_EXCEPTION(ObjectTableError, createStatements(QStringLiteral("T"), {{QStringLiteral("A"), AdoType::Integer}, {QStringLiteral("a"), AdoType::Integer}}, e));
    QVERIFY_THROWS_EXCEPTION(ObjectTableError, parseChange(QString(), QStringLiteral("nodot"), {}));
    // The migration screen's "Create table" text, in the type words it writes.
    QString table;
    // The parser has to accept mixed-case type words, double blanks before a bracket and line
    // breaks ahead of the commas.
    const QList<ObjectColumn> cols = parseCreateTable(
        QStringLiteral("Create table  Staff(\r\n[AutoNo] Integer \r\n,[Name] varchar  (60)\r\n,[Notes]  Text\r\n"
                       ",[Active] Bit \r\n,[Salary] MONEY \r\n,[PImage] varbinary(max) \r\n,[Hired] Date \r\n)\r\n"),
        &table);
    QCOMPARE(table, QStringLiteral("Staff"));
    QCOMPARE(cols.size(), 7);
    QCOMPARE(cols[1].adoType, int(AdoType::VarChar));
    QCOMPARE(cols[1].length, 60);
    QCOMPARE(cols[2].adoType, int(AdoType::LongVarChar));
    QCOMPARE(cols[3].adoType, int(AdoType::Boolean));
    QCOMPARE(cols[4].adoType, int(AdoType::Money));
    QCOMPARE(cols[5].adoType, int(AdoType::Blob));
    // Anything after the closing bracket refuses the whole text, so a second statement cannot ride
    // along. The next check does the same for a clause after the type.
    QVERIFY_THROWS_EXCEPTION(ObjectTableError, parseCreateTable(QStringLiteral("Create table  T([a] Integer ); DROP TABLE Settings"), &table));
    QVERIFY_THROWS_EXCEPTION(ObjectTableError, parseCreateTable(QStringLiteral("Create table  T([a] Integer DEFAULT (1))"), &table));
    // Arabic names are identifiers too.
    QCOMPARE(createStatements(QStringLiteral("جدول"), {{QStringLiteral("اسم"), AdoType::VarChar, 10, true}}, e).size(), 2);
    // Renamings as the designer writes them; blanks and empty items skipped.
    const TableChange ch = parseChange(QStringLiteral(" a | |b"), QStringLiteral("[x].y|p.q"), {});
    // The text splits into " a ", " " and "b"; trimming gives a and b, and the blank item falls
    // away.
    QCOMPARE(ch.drops, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The old name is accepted with brackets, as in [x].y, and without them, as in p.q.
    QCOMPARE(ch.renames.size(), 2);
    QCOMPARE(ch.renames[0].first, QStringLiteral("x"));
    QCOMPARE(ch.renames[0].second, QStringLiteral("y"));
}

QTEST_MAIN(TestObjectTableSql)
#include "tst_objecttablesql.moc"
