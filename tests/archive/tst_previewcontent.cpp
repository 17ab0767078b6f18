// The document screens' logic without a server: which kind a stored name is previewed as, how
// text in an unknown encoding and RTF are read, and the search's WHERE text with hostile input.
#include "archive/docsearchcriteria.h"
#include "archive/previewcontent.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

// These tests feed plain values to four pure text functions and compare the results, with no
// server or widget involved. previewKindFor maps a name to a kind, decodePreviewText turns bytes
// into text, rtfToHtml is checked through a QTextDocument, and docSearchWhere builds the SQL
// condition from a DocSearchCriteria. searchLikeOperand is tested alone, and the same quoting
// shows up in the conditions where() expects. In where() one criteria object is changed step by
// step, so each expected text depends on the fields set before it.
Q_DECLARE_METATYPE(PreviewKind)

class TestPreviewContent : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<QString>("name");
        // A column of this type needs the Q_DECLARE_METATYPE above, because QTest stores the
        // values by meta type.
        QTest::addColumn<PreviewKind>("kind");
        QTest::newRow("case ignored") << "report.Txt" << PreviewKind::Text;
        QTest::newRow("sql") << "q.sql" << PreviewKind::Text;
        QTest::newRow("no dot: whole name is the extension") << "README" << PreviewKind::NameOnly;
        QTest::newRow("a name that is an extension") << "pdf" << PreviewKind::Pdf;
        QTest::newRow("tif of a scan") << "scan.tif" << PreviewKind::Picture;
        QTest::newRow("png of a conversion") << "page.PNG" << PreviewKind::Picture;
        QTest::newRow("tiff") << "scan.tiff" << PreviewKind::Picture;
        // Only the part after the last dot decides: "a.pdf.zip" gives zip, which has no preview,
        // although pdf alone would.
        QTest::newRow("last dot counts") << "a.pdf.zip" << PreviewKind::NameOnly;
        QTest::newRow("jpeg") << "photo.JPEG" << PreviewKind::Picture;
        QTest::newRow("ico") << "i.ico" << PreviewKind::Picture;
        QTest::newRow("rtf") << "letter.rtf" << PreviewKind::Rtf;
        QTest::newRow("docx") << "letter.docx" << PreviewKind::Word;
        QTest::newRow("xls") << "sheet.XLS" << PreviewKind::Excel;
        QTest::newRow("Arabic name") << "خطاب.pdf" << PreviewKind::Pdf;
    }
    void kinds()
    {
        QFETCH(QString, name);
        QFETCH(PreviewKind, kind);
        QCOMPARE(previewKindFor(name), kind);
    }

    void decodeText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8 Arabic") << QStringLiteral("سلام ok").toUtf8() << QStringLiteral("سلام ok");
        // The three bytes EF BB BF are the UTF-8 byte order mark; they must not reach the text as
        // an invisible first character.
        QTest::newRow("BOM dropped") << QByteArray("\xEF\xBB\xBFhi") << QStringLiteral("hi");
        // "سلام" in Windows-1256.
        QTest::newRow("Windows-1256") << QByteArray("\xD3\xE1\xC7\xE3") << QStringLiteral("سلام");
        // D8 starts a two-byte UTF-8 sequence, but nothing follows, so the bytes are not valid
        // UTF-8. All of them are then read as Windows-1256, where D8 is ط.
        QTest::newRow("cut UTF-8 falls back") << QByteArray("a\xD8") << QStringLiteral("aط");
        // The length is given because a QByteArray made from a plain literal would end at the NUL
        // and hold just "a".
        QTest::newRow("NUL shown as blank") << QByteArray("a\0b", 3) << QStringLiteral("a b");
    }
    void decodeText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodePreviewText(bytes), text);
    }

    void rtf()
    {
        const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1256{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                               "{\\*\\generator Writer;}\\pard\\rtlpar\\qr \\'d3\\'e1\\'c7\\'e3\\par"
                               "\\pard Plain {\\b bold} and {\\i italic\\i0  upright} \\u1604?\\u1575? end \\{x\\}\\par}";
        QTextDocument doc;
        // The HTML is checked as a document loads it, so its exact markup may change as long as
        // text and formatting stay the same.
        doc.setHtml(rtfToHtml(rtf));
        const QString text = doc.toPlainText();
        QCOMPARE(text.split(u'\n').value(0), QStringLiteral("سلام"));
        QVERIFY2(text.contains(QStringLiteral("Plain bold and italic upright لا end {x}")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Arial")));
        QVERIFY(!text.contains(QStringLiteral("Writer")));
        QTextCursor c(&doc);
        // charFormat describes the character before the cursor, so the position is one past the b
        // of "bold"; without the + 1 it would report the blank before it.
        c.setPosition(text.indexOf(QStringLiteral("bold")) + 1);
        QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
        QCOMPARE(doc.firstBlock().blockFormat().layoutDirection(), Qt::RightToLeft);
        // A cut or unbalanced file shows what it holds.
        doc.setHtml(rtfToHtml("{\\rtf1 half a {\\b line"));
        QCOMPARE(doc.toPlainText().trimmed(), QStringLiteral("half a line"));
        doc.setHtml(rtfToHtml("}}}{\\'zz\\u"));
        QVERIFY(doc.toPlainText().trimmed().isEmpty());
    }

    void likeOperand_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("operand");
        // The ESCAPE clause is added only when the value holds a percent sign, an underscore or a
        // backslash, the characters that need escaping inside LIKE.
        QTest::newRow("plain, no ESCAPE") << "Invoice" << "'Invoice'";
        QTest::newRow("star is the wildcard") << "In*ce*" << "'In%ce%'";
        QTest::newRow("quote doubled") << "O'Neil" << "'O''Neil'";
        QTest::newRow("semicolon kept") << "a;b" << "'a;b'";
        QTest::newRow("percent literal") << "50%" << "'50\\%' ESCAPE '\\'";
        QTest::newRow("underscore literal") << "a_b*" << "'a\\_b%' ESCAPE '\\'";
        // Backslashes are doubled once more by C++: the value is c:\x and the operand is 'c:\\x'
        // ESCAPE '\'. Left single, the backslash would be taken as escaping the x.
        QTest::newRow("escape character doubled") << "c:\\x" << "'c:\\\\x' ESCAPE '\\'";
    }
    void likeOperand()
    {
        QFETCH(QString, value);
        QFETCH(QString, operand);
        QCOMPARE(searchLikeOperand(value), operand);
    }

    void where()
    {
        DocSearchCriteria c;
        c.userId = 5;
        c.groupId = 2;
        // User and group alone are no criterion: they only feed the permission clause, so the
        // result is empty rather than a condition matching every permitted document.
        QVERIFY2(docSearchWhere(c).isEmpty(), "no criterion: nothing is searched");

        c.folderId = 7;
        // The full text is compared, including the tab before exists and the uneven blanks, so a
        // change in spacing alone fails here. User 5 and group 2 both end up in the User_Id list.
        QCOMPARE(docSearchWhere(c), QStringLiteral("Where ( ([Doc_Store].[Folder_ID] =7 ))And(\texists (select 1 from SecFolderDoc SF where SF.Folder_Id = Doc_Store.Folder_id and SF.User_Id in (5,2)))"));

        // Extra blanks around and between the words add no empty keyword. With a folder set, the
        // keywords are a test per document, not the starting point.
        c.keywords = QStringLiteral("  alpha  beta ");
        QCOMPARE(docSearchWhere(c), QStringLiteral("Where ( exists (select 1 from Keywords KW where KW.Doc_ID = Doc_Store.Doc_id and "
                                                   "KW.Keyword in ('alpha' ,'beta' ))And([Doc_Store].[Folder_ID] =7 ))"
                                                   "And(\texists (select 1 from SecFolderDoc SF where SF.Folder_Id = Doc_Store.Folder_id and SF.User_Id in (5,2)))"));

        // Beside a plain start of the name (perhaps a tenth of the archive), the keywords
        // stay where the search may start.
        c.folderId = 0;
        c.keywords = QStringLiteral("alpha");
        // Without any star the name is still matched as a beginning: "Rep" becomes 'Rep%'. A class
        // value gets no such ending, as 'y' shows further down.
        c.docName = QStringLiteral("Rep");
        QCOMPARE(docSearchWhere(c), QStringLiteral("Where ( Doc_Store.Doc_id in (select KW.Doc_ID from Keywords KW where "
                                                   "KW.Keyword in ('alpha' ))) and ( ([Doc_Store].[Doc_name] like 'Rep%' ))"
                                                   "And(\texists (select 1 from SecFolderDoc SF where SF.Folder_Id = Doc_Store.Folder_id and SF.User_Id in (5,2)))"));

        // Starts again from the defaults, which drops the keywords; user and group must then be
        // set again for the permission clause.
        c = DocSearchCriteria{};
        c.userId = 5;
        c.groupId = 2;
        c.classValues = {{3, QStringLiteral("x*")}, {4, QStringLiteral("y")}};
        c.docName = QStringLiteral("Rep");
        // 0 is a real status to search for, so it cannot mean "not set"; -1 does that for both
        // status and locked, as used below.
        c.status = 0;
        c.locked = 1;
        // Each class value gets its own exists test, because field 3 and field 4 are matched in
        // separate VelmoraInfo rows; one row could not have both Field_id values.
        QCOMPARE(docSearchWhere(c),
                 QStringLiteral("Where ( (exists (select 1 from VelmoraInfo CF where CF.Doc_ID = Doc_Store.Doc_Id and "
                                "CF.Field_id = 3 and CF.Field_data like 'x%'))and (exists (select 1 from VelmoraInfo CF "
                                "where CF.Doc_ID = Doc_Store.Doc_Id and CF.Field_id = 4 and CF.Field_data like 'y'))"
                                "And([Doc_Store].[Doc_name] like 'Rep%' )And([Doc_Store].[Status_id]=0)"
                                "And([Doc_Store].[Locked]=1))And(\texists (select 1 from SecFolderDoc SF where SF.Folder_Id = Doc_Store.Folder_id and SF.User_Id in (5,2)))"));

        // A value that looks like a placeholder stays what it is.
        c.classValues = {{3, QStringLiteral("%2 %1")}};
        c.docName.clear();
        c.status = c.locked = -1;
        // Filling the text with QString::arg in several passes could replace %2 and %1 inside the
        // value. Here both must survive, with their percent signs escaped. As the only criterion,
        // the value also takes another form than the exists test above.
        QVERIFY(docSearchWhere(c).contains(QStringLiteral("like '\\%2 \\%1' ESCAPE '\\' ) and ([VelmoraInfo].[Field_id] =3)")));

        // Without a plain start of the name or a folder, the keywords (or else the first value)
        // are where the search starts; the rest is tested per document.
        c.keywords = QStringLiteral("alpha");
        // A leading star leaves no fixed beginning, and the pattern becomes '%port%'. The keywords
        // therefore move to the front as the in-select, and the class value, which led in the
        // previous step, turns into an exists test.
        c.docName = QStringLiteral("*port");
        QCOMPARE(docSearchWhere(c),
                 QStringLiteral("Where ( Doc_Store.Doc_id in (select KW.Doc_ID from Keywords KW where KW.Keyword in ('alpha' ))) "
                                "and ( (exists (select 1 from VelmoraInfo CF where CF.Doc_ID = Doc_Store.Doc_Id and CF.Field_id = 3 "
                                "and CF.Field_data like '\\%2 \\%1' ESCAPE '\\'))And([Doc_Store].[Doc_name] like '%port%' ))"
                                "And(\texists (select 1 from SecFolderDoc SF where SF.Folder_Id = Doc_Store.Folder_id and SF.User_Id in (5,2)))"));
    }

    void keywordsAreQuoted()
    {
        DocSearchCriteria c;
        c.keywords = QStringLiteral("it's; drop--");
        // Keywords are cleaned rather than escaped: the quote, the semicolon and the dashes
        // disappear, giving 'its' and 'drop'. searchLikeOperand instead keeps such characters and
        // doubles the quote.
        QVERIFY(docSearchWhere(c).contains(QStringLiteral("in ('its' ,'drop' )")));
    }
};

// The rtf test needs a GUI application for QTextDocument and its fonts, so the guiless variant of
// this macro would not do.
QTEST_MAIN(TestPreviewContent)
#include "tst_previewcontent.moc"
