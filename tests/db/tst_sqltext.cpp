// Script splitting, comment stripping, identifier rewriting, the folding rule, string keys
// and document-name composition: the engine-free parts of the database layer.
#include "db/dbconfig.h"
#include "db/folding.h"
#include "db/settingsstore.h"
#include "db/sqltext.h"
#include "db/tx11adoconnection.h"

#include <QTest>

// Feeds literal text to the database layer's free functions and compares each result exactly, so
// the rows double as a record of the rules. QTest runs the private slots in declaration order. A
// slot with a twin ending in _data runs once for each row the twin adds, and QFETCH reads the
// row's values back by column name and type, so the two must agree. Slots share no members: each
// builds its own settings, name sets and options, and a new case usually needs just one new row.
class TestSqlText : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void maskLiterals_data();
    void maskLiterals();
    void strip_data();
    void strip();
    void brackets();
    void keptCaseNames_data();
    void keptCaseNames();
    void unknownNames();
    void prefixRanges_data();
    void prefixRanges();
    void pgInLists_data();
    void pgInLists();
    void fold_data();
    void fold();
    void like_data();
    void like();
    void stringKeys_data();
    void stringKeys();
    void composeName();
    void timeStamp_data();
    void timeStamp();
    void connectionSection_data();
    void connectionSection();
};

void TestSqlText::connectionSection_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<bool>("ok");
    // Three asterisks as the host must be refused even when an engine is named.
    QTest::newRow("no archive") << "***" << "SQLite" << "" << "" << false;
    QTest::newRow("missing host") << "" << "" << "" << "" << false;
    QTest::newRow("sqlite") << "local" << "" << "" << "" << true;
    QTest::newRow("postgresql") << "db.example" << "PostgreSQL" << "archivist" << "" << true;
    // Differs from the row above in the user alone, which ties the refusal to the missing login;
    // the sqlite row needs none.
    QTest::newRow("postgresql without login") << "db.example" << "PostgreSQL" << "" << "" << false;
    QTest::newRow("unknown engine") << "x" << "Oracle" << "u" << "" << false;
    QTest::newRow("statement timeout") << "local" << "" << "" << "5000" << true;
    // Zero is a valid setting and must arrive as 0, not be replaced by the default of 30000; the
    // next row shows that a negative number is refused.
    QTest::newRow("no statement timeout") << "local" << "" << "" << "0" << true;
    QTest::newRow("bad statement timeout") << "local" << "" << "" << "-1" << false;
}

void TestSqlText::connectionSection()
{
    QFETCH(QString, host);
    QFETCH(QString, engine);
    QFETCH(QString, user);
    QFETCH(QString, timeout);
    QFETCH(bool, ok);
    // The port is given for both engines but checked for PostgreSQL alone. It differs from
    // PostgreSQL's usual 5432, so a parser that ignored the key and used that default would be
    // caught.
    const QHash<QString, QString> ini{{"Host", host}, {"Engine", engine}, {"Data source", "arch"},
                                      {"User name", user}, {"Password", "pw"}, {"Port", "5433"},
                                      {"Statement timeout", timeout}};
    DbConfig c;
    QString error;
    // The section is read through a lookup function, so no ini file is needed. A key absent from
    // the hash yields a null QString, which is how a newly read key would appear here until it is
    // added above.
    QCOMPARE(DbConfig::fromConnectionSection([&](const QString &k) { return ini.value(k); }, &c, &error), ok);
    // With no timeout text the expected value is 30000 ms; otherwise the number itself, so "5000"
    // gives 5000.
    if (ok)
        QCOMPARE(c.clientStatementTimeoutMs, timeout.isEmpty() ? 30000 : timeout.toInt());
    if (ok && c.engine == DbEngine::PostgreSQL) {
        QCOMPARE(c.port, 5433);
        QCOMPARE(c.user, user);
        QCOMPARE(c.database, QString("arch"));
    } else if (ok) {
        // For the file engine the data source becomes the last part of a path. The folder before
        // it is left open, so only the ending is compared.
        QVERIFY(c.database.endsWith("/arch"));
    } else {
        // A refusal must also leave a message for the caller, not just return false.
        QVERIFY(!error.isEmpty());
    }
}

void TestSqlText::split_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("blank") << "  \n " << QStringList{};
    // The semicolons enclose an empty piece and a blank one, and nothing follows the last. All
    // three are dropped, leaving two statements.
    QTest::newRow("empty piece between") << "select 1;; ;select 2;" << QStringList{"select 1", "select 2"};
    QTest::newRow("semicolon in literal")
        << "insert into t values ('a;b');select 2" << QStringList{"insert into t values ('a;b')", "select 2"};
    // A doubled quote does not end the literal, so the first semicolon is still inside it and the
    // cut falls at the second.
    QTest::newRow("doubled quote") << "select 'it''s; here';x" << QStringList{"select 'it''s; here'", "x"};
    QTest::newRow("bracket and double quote")
        << "select [a;b], \"c;d\" from t;y" << QStringList{"select [a;b], \"c;d\" from t", "y"};
    // An unclosed literal runs to the end of the script, so its semicolon does not split and the
    // text comes back whole.
    QTest::newRow("unclosed literal") << "select 'a;b" << QStringList{"select 'a;b"};
}

void TestSqlText::split()
{
    QFETCH(QString, script);
    QFETCH(QStringList, pieces);
    QCOMPARE(splitSqlScript(script), pieces);
}

void TestSqlText::maskLiterals_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Only quoted text is masked: the number 77 stays readable, while 'pw' becomes '?'.
    QTest::newRow("values") << "INSERT INTO [Employees] ([Emp_id],[Password]) VALUES (77,'pw')"
                            << "INSERT INTO [Employees] ([Emp_id],[Password]) VALUES (77,'?')";
    QTest::newRow("doubled quote") << "Set a = 'it''s', b = 'x'" << "Set a = '?', b = '?'";
    // Apostrophes inside bracketed or double-quoted names open no literal. If they did, the text
    // between a' and c' would be masked as a value and the names lost.
    QTest::newRow("quote in a name") << "Select [a'b], \"c'd\" From t Where x = 'y'"
                                     << "Select [a'b], \"c'd\" From t Where x = '?'";
    // With no closing quote, everything to the end is masked and a quote is added, so the value
    // does not slip through in a truncated statement.
    QTest::newRow("unclosed") << "Where p = 'secret" << "Where p = '?'";
}

void TestSqlText::maskLiterals()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(maskSqlLiterals(in), out);
}

void TestSqlText::strip_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("line comment at end") << "a int // key" << "a int ";
    // The line break is not part of the comment; removing it would join the two lines into one.
    QTest::newRow("line comment keeps break") << "a // x\nb" << "a \nb";
    QTest::newRow("block between words") << "a /* c */ b" << "a  b";
    QTest::newRow("close before open stays") << "a */ b" << "a */ b";
    // Unlike a line comment, a block with no end is left as it stands instead of swallowing the
    // rest of the text.
    QTest::newRow("unclosed block stays") << "a /* b" << "a /* b";
    QTest::newRow("literal keeps //") << "insert 'http://x' // c" << "insert 'http://x' ";
    QTest::newRow("literal keeps /*") << "'/*' b /* c */" << "'/*' b ";
}

void TestSqlText::strip()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(StripSQLComments(in), out);
}

// Bracketed names become lower-case names in double quotes. PostgreSQL folds unquoted names to
// lower case, so both spellings reach the same object. The '[x]' is a literal and must not change.
void TestSqlText::brackets()
{
    QCOMPARE(bracketsToPgIdentifiers("Select [User_id] From [secUsers] Where [User_name]='[x]'"),
             QString("Select \"user_id\" From \"secusers\" Where \"user_name\"='[x]'"));
    QCOMPARE(bracketsToPgIdentifiers("select 1"), QString("select 1"));
}

void TestSqlText::keptCaseNames_data()
{
    // Names the catalogue keeps in their case (an object table "Vendors" with "SupName" and a
    // column "Count"): named bracketed or plain they keep it; everything else folds as before.
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("bracketed") << "Select * from [Vendors] where ([SupName] Like '%a%')"
                               << "Select * from \"Vendors\" where (\"SupName\" Like '%a%')";
    QTest::newRow("plain") << "Select Count (*) As The_Total_Count From Vendors Where (SupName = 'x')"
                           << "Select Count (*) As The_Total_Count From \"Vendors\" Where (\"SupName\" = 'x')";
    // Matching is by exact case: SUPNAME is not the kept SupName, so the bracketed form is lowered
    // and the plain one is left for PostgreSQL to fold.
    QTest::newRow("another spelling folds") << "Select [SUPNAME], supname From [vendors]"
                                            << "Select \"supname\", supname From \"vendors\"";
    QTest::newRow("archive names fold") << "Select [User_id] From [secUsers] Where SupName = 'Vendors'"
                                        << "Select \"user_id\" From \"secusers\" Where \"SupName\" = 'Vendors'";
    // An opening parenthesis after the name, even past a space, marks a function call. Of the
    // three Counts, only the last is quoted as a column.
    QTest::newRow("a function is no column") << "Select Count(*), Count (*), Count From Vendors"
                                             << "Select Count(*), Count (*), \"Count\" From \"Vendors\"";
    // A kept name is also found after a qualifier, a name already in quotes is not quoted twice,
    // and Qty stays plain because it is not in the kept set.
    QTest::newRow("qualified and quoted") << "Select v.SupName, \"Vendors\".Qty From Vendors v"
                                          << "Select v.\"SupName\", \"Vendors\".Qty From \"Vendors\" v";
    // Names match as whole words, so longer names that merely contain a kept one are untouched.
    QTest::newRow("inside words and numbers") << "Select xSupName, SupName2, 1e5 From Vendors_old"
                                              << "Select xSupName, SupName2, 1e5 From Vendors_old";
}

void TestSqlText::keptCaseNames()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    const QSet<QString> kept{QStringLiteral("Vendors"), QStringLiteral("SupName"), QStringLiteral("Count")};
    QCOMPARE(pgIdentifiers(in, kept), out);
    // Without such names the rule is the bracket rule alone.
    QCOMPARE(pgIdentifiers(in, {}), bracketsToPgIdentifiers(in));
}

void TestSqlText::unknownNames()
{
    // Names with capitals that the catalogue read does not keep (and the archive does not
    // declare) are reported, so the connection reads the catalogue again (a table another
    // server has just made).
    QSet<QString> unknown;
    const QString out = pgIdentifiers(QStringLiteral("Insert Into NewTable ([Qty], Label, total) Values (Max(1), 'X Y')"),
                                      {QStringLiteral("Vendors")}, {QStringLiteral("qty")}, &unknown);
    QCOMPARE(out, QStringLiteral("Insert Into NewTable (\"qty\", Label, total) Values (Max(1), 'X Y')"));
    // Lower-case total, the function Max, the SQL keywords and the literal 'X Y' are not reported.
    // Qty is, although the third argument holds qty. Being a set, the result says nothing about
    // order or repeats.
    QCOMPARE(unknown, QSet<QString>({QStringLiteral("NewTable"), QStringLiteral("Qty"), QStringLiteral("Label")}));
}

void TestSqlText::prefixRanges_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // U+FFFF is the highest UTF-16 code unit. Appended to a prefix it forms the upper bound:
    // 'inv%' becomes from 'inv' up to, but not including, 'inv' plus this character.
    const QString top = QString(QChar(0xFFFF));
    // The LIKE stays and still decides the match; the added range gives SQLite plain comparisons
    // that an index can serve. The parentheses keep the three conditions together among their
    // neighbours.
    QTest::newRow("plain prefix")
        << "Select * From T Where Doc_name Like 'inv%' Order By 1"
        << "Select * From T Where (Doc_name LIKE 'inv%' AND Doc_name COLLATE TARVANE >= 'inv' AND Doc_name COLLATE TARVANE < 'inv" + top + "') Order By 1";
    QTest::newRow("qualified, quote in prefix")
        << "where [d].[Doc_name] like 'O''B%'"
        << "where ([d].[Doc_name] LIKE 'O''B%' AND [d].[Doc_name] COLLATE TARVANE >= 'O''B' AND [d].[Doc_name] COLLATE TARVANE < 'O''B" + top + "')";
    // A range would wrongly narrow a negated condition, so NOT LIKE is left alone.
    QTest::newRow("not like") << "where a not like 'x%'" << "where a not like 'x%'";
    // With an escape character a % may stand for itself, so the prefix cannot be read off the
    // pattern and the text stays unchanged.
    QTest::newRow("escape") << "where a like 'x%' escape '!'" << "where a like 'x%' escape '!'";
    QTest::newRow("inner wildcard") << "where a like 'x_y%'" << "where a like 'x_y%'";
    // With no wildcard there is no range to bound, so a single equality is added instead.
    QTest::newRow("no wildcard: equality") << "where a like 'x'" << "where (a LIKE 'x' AND a COLLATE TARVANE = 'x')";
    QTest::newRow("inner wildcard only") << "where a like 'x%y'" << "where a like 'x%y'";
    QTest::newRow("inside a literal") << "select 'a like ''x%''' from t" << "select 'a like ''x%''' from t";
}

void TestSqlText::prefixRanges()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(addSqlitePrefixRanges(in), out);
}

void TestSqlText::pgInLists_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The equalities are joined by OR inside parentheses, because the AND before them binds
    // tighter and would otherwise take only the first. The uneven spaces of the list disappear.
    QTest::newRow("keywords of a search")
        << "where ( exists (select 1 from Keywords KW where KW.Doc_ID = d.Doc_id and KW.Keyword in ('kw17' ,'kw18' ))) and x = 1"
        << "where ( exists (select 1 from Keywords KW where KW.Doc_ID = d.Doc_id and (KW.Keyword = 'kw17' OR KW.Keyword = 'kw18'))) and x = 1";
    QTest::newRow("quoted names, quote in a literal")
        << "WHERE \"keywords\".\"keyword\" IN ('a', 'O''B') ORDER BY 1"
        << "WHERE (\"keywords\".\"keyword\" = 'a' OR \"keywords\".\"keyword\" = 'O''B') ORDER BY 1";
    QTest::newRow("one literal stays") << "where a in ('x')" << "where a in ('x')";
    QTest::newRow("numbers stay") << "where a in (1, 2)" << "where a in (1, 2)";
    QTest::newRow("mixed list stays") << "where a in ('x', b)" << "where a in ('x', b)";
    // A negated list would need inequalities joined by AND, so it is not rewritten.
    QTest::newRow("not in stays") << "where a not in ('x', 'y')" << "where a not in ('x', 'y')";
    QTest::newRow("subquery stays") << "where a in (select b from t)" << "where a in (select b from t)";
    // The left operand here is the whole of p || a. Taking only a would turn the condition into p
    // || (a = 'x' OR ...), which means something else.
    QTest::newRow("operand of an expression stays") << "where p || a in ('x', 'y')" << "where p || a in ('x', 'y')";
    QTest::newRow("compared further stays") << "where a in ('x', 'y') = b" << "where a in ('x', 'y') = b";
    QTest::newRow("inside a literal") << "select 'a in (''x'', ''y'')' from t" << "select 'a in (''x'', ''y'')' from t";
}

void TestSqlText::pgInLists()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(pgInListsAsEqualities(in), out);
}

void TestSqlText::fold_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("hamza on alef") << "أحمد" << "احمد" << true;
    QTest::newRow("alef below and madda") << "إآ" << "اا" << true;
    QTest::newRow("vowel marks") << "مُحَمَّد" << "محمد" << true;
    QTest::newRow("tatweel") << "محـــمد" << "محمد" << true;
    QTest::newRow("case") << "Ahmad" << "AHMAD" << true;
    QTest::newRow("latin accents") << "Café" << "cafe" << true;
    // Folding stops short of these two pairs: letters that look alike but count as different must
    // still compare unequal.
    QTest::newRow("alef maksura and yeh differ") << "ى" << "ي" << false;
    QTest::newRow("teh marbuta and heh differ") << "ة" << "ه" << false;
}

// Compares the two folded forms with each other, so the rows fix which texts are equal, not what
// the folded text looks like.
void TestSqlText::fold()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    QCOMPARE(foldText(a) == foldText(b), equal);
}

void TestSqlText::like_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("match");
    QTest::newRow("prefix any case") << "Ahmad" << "AHM%" << true;
    QTest::newRow("arabic folded") << "أحمد علي" << "احمد%" << true;
    QTest::newRow("underscore") << "abc" << "a_c" << true;
    QTest::newRow("middle") << "report 2024.pdf" << "%2024%" << true;
    QTest::newRow("no match") << "abc" << "abd%" << false;
    // The pattern must cover the whole value, and a value that ends early is no match.
    QTest::newRow("pattern longer") << "ab" << "abc" << false;
}

void TestSqlText::like()
{
    QFETCH(QString, value);
    QFETCH(QString, pattern);
    QFETCH(bool, match);
    QCOMPARE(foldedLike(value, pattern), match);
}

void TestSqlText::stringKeys_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("0") << "0" << "1";
    QTest::newRow("9") << "9" << "10";
    QTest::newRow("19") << "19" << "20";
    // The digits at the end count as a number and may grow in length: 9 becomes 10, so A9 becomes
    // A10. A key without final digits gets a 1 appended, as X does.
    QTest::newRow("A9") << "A9" << "A10";
    QTest::newRow("X") << "X" << "X1";
    // The hyphen is plain text, not a minus sign: 19 goes up to 20, not down to 18.
    QTest::newRow("A-19") << "A-19" << "A-20";
    QTest::newRow("ABC") << "ABC" << "ABC1";
}

void TestSqlText::stringKeys()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(nextStringKey(in), out);
}

// One sequence on a single options object: each check relies on the options set before it, so the
// order of the steps matters.
void TestSqlText::composeName()
{
    SettingsStore store("/opt/tarvane");
    ServerOptions o = store.options();
    const QDateTime when(QDate(2026, 12, 13), QTime(14, 3, 9, 42));
    QCOMPARE(ComposeStoredFileName(o, "scan", "5", when), QString("scan")); // naming off
    o.set("Enable_File_Name_Format", true);
    o.set("NamePrefix", "INV");
    o.set("Add_Date", true);
    o.set("DateFormat", "dd_mm_yyyy");
    o.set("DateSeparator", "-");
    o.set("NameSeparator", "_");
    // Prefix, original name and date are joined by NameSeparator. Within the date, the underscores
    // of the format give way to DateSeparator, hence 13-12-2026. The "5" passed in does not
    // appear.
    QCOMPARE(ComposeStoredFileName(o, "scan", "5", when), QString("INV_scan_13-12-2026"));
    o.set("NamePrefix", "");
    o.set("Orignal_File_Name", false);
    QVERIFY(ComposeStoredFileName(o, "scan", "5", when).startsWith("_"));
    o.set("DateFormat", "dd/mm/yyyy");
    // A format written with slashes instead of underscores yields an empty stamp, not a date with
    // slashes.
    QCOMPARE(FormatDateStamp(o, when.date()), QString());
}

void TestSqlText::timeStamp_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("stamp");
    // Hours, minutes and seconds are padded to two digits, so 3 gives 03. Milliseconds are not
    // padded to three: 42 stays 42, while 142 in the next row keeps its three digits.
    QTest::newRow("four parts") << "hh_mm_ss_ms" << QTime(14, 3, 9, 42) << "14_03_09_42";
    QTest::newRow("three-digit ms") << "hh_mm_ss_ms" << QTime(14, 3, 9, 142) << "14_03_09_142";
    QTest::newRow("two parts") << "hh_mm" << QTime(14, 3, 9) << "14_03";
    // Parts are told apart by underscores, so with colons only the hour comes out. A date format
    // with the wrong separator gives nothing at all.
    QTest::newRow("default") << "hh:mm:ss" << QTime(14, 3, 9) << "14";
}

void TestSqlText::timeStamp()
{
    QFETCH(QString, format);
    QFETCH(QTime, time);
    QFETCH(QString, stamp);
    ServerOptions o;
    o.set("TimeFormat", format);
    QCOMPARE(FormatTimeStamp(o, time), stamp);
}

// The guiless main creates a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSqlText)
#include "tst_sqltext.moc"
