// The protocol's building blocks: the standard method table, currency text, argument codings
// and the frame assembler's limits.
#include "appserver/codings.h"
#include "appserver/methodtable.h"
#include "appserver/wireformat.h"
#include "core/errors.h"

#include <QBuffer>
#include <QTest>

// Works on text and bytes in memory, with no socket and no server: a test hands its input to a
// parser or codec and compares what comes out. Where a slot has a partner ending in _data, Qt Test
// runs that partner first, and the test fetches the rows by column name, so a renamed column must
// change in both places. The table test folds a declaration into short strings with letter and
// codingLetter, so that a row reads like a signature. The frame tests build good frames with the
// Wire helpers and damaged ones by hand. The class has no fields, so the slots do not depend on
// one another's order.
class TestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void standardTableHasTheInterface_data();
    void standardTableHasTheInterface();
    void onlyVersionLoginsAndErrorsPassTheGate();
    void signatureParsing();
    void currencyText_data();
    void currencyText();
    void codingsRoundTrip_data();
    void codingsRoundTrip();
    void criteriaStarBecomesPercent();
    void malformedUrlCodingThrows();
    void valuesSurviveTheFrame();
    void assemblerRefusesForgedLengths();
    void assemblerKeepsFramesWholeAcrossReads();
};

void TestProtocol::standardTableHasTheInterface_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("shape"); // kinds and directions in order, then "=" and the result
    QTest::addColumn<QString>("codings");
    // Spot checks of the shapes that are easy to get wrong: var/out, streams, callbacks, codings.
    QTest::newRow("Get_Next_ID") << "TdocAdmin.Get_Next_ID" << "S S S = I" << "s s s -";
    // Reading a row: three strings passed in and a string result; the first two are scrambled, the
    // third is a criteria text in the URL coding. The closing "-" stands in the result's place.
    QTest::newRow("DLookup") << "TdocAdmin.DLookup" << "S S S = S" << "s s u* -";
    QTest::newRow("Exec") << "TdocAdmin.Exec" << "S = B" << "u -";
    // The direction stands before the kind: Int32 in, string var, Int32 out, string out, Int32 in,
    // Boolean result. The strings are compared exactly, so the single spaces matter too.
    QTest::newRow("DocExists") << "TdocAdmin.DocExists" << "I vS oI oS I = B" << "p p p p p -";
    QTest::newRow("DocAddNew") << "TdocAdmin.DocAddNew" << "S S C I I I I F K = I" << "p p p p p p p p p -";
    QTest::newRow("DocCopyOut") << "TdocAdmin.DocCopyOut" << "I I I S oI = F" << "p p p p p -";
    QTest::newRow("GetTableSchema") << "TdocAdmin.GetTableSchema" << "S vI I oI = F" << "p p p p -";
    QTest::newRow("SetProviderSQLEncr") << "TdocAdmin.SetProviderSQLEncr" << "S S S = B" << "s u u* -";
    // A method without a result ends in a bare "=" with nothing after it.
    QTest::newRow("GetAccountInfo") << "TUserSecurity.GetAccountInfo" << "S oS oS =" << "u u u -";
    QTest::newRow("Login_User") << "TUserSecurity.Login_User" << "S S = B" << "u u -";
    // The same method name as in the row above, in another class and with plain arguments: the
    // class part of the name decides which declaration is found.
    QTest::newRow("docSec Login_User") << "TdocSecurity.Login_User" << "S S = B" << "p p -";
    QTest::newRow("UpdateLogUser") << "TMethodAdmin.UpdateLogUser" << "I I I S H D =" << "p p p p p p -";
    QTest::newRow("UserCanViewFolder") << "TdocSecurity.UserCanViewFolder" << "I I I C = B" << "p p p p -";
    QTest::newRow("Provider_ApplyUpdates") << "TdocAdmin.Provider_ApplyUpdates" << "S Y I oI = Y" << "p p p p -";
    QTest::newRow("MethodAdmin DocCheckIn") << "TMethodAdmin.DocCheckIn" << "I I S S F K S = S" << "p p p p p p p -";
}

// The letters differ from kind to kind, so one kind cannot pass for another in a shape. None gives
// an empty text. A kind missing from the switch comes out as "?", which no row expects, so the
// test fails instead of passing unnoticed.
static QString letter(ValueKind k)
{
    switch (k) {
    case ValueKind::Int32: return "I";
    case ValueKind::Int16: return "H";
    case ValueKind::Double: return "D";
    case ValueKind::Currency: return "C";
    case ValueKind::Boolean: return "B";
    case ValueKind::String: return "S";
    case ValueKind::Stream: return "F";
    case ValueKind::Callback: return "K";
    case ValueKind::Bytes: return "Y";
    case ValueKind::None: return "";
    }
    return "?";
}

static QString codingLetter(ArgCoding c)
{
    switch (c) {
    case ArgCoding::Plain: return "p";
    case ArgCoding::Scrambled: return "s";
    case ArgCoding::UrlScrambled: return "u";
    case ArgCoding::UrlScrambledCriteria: return "u*";
    }
    return "?";
}

void TestProtocol::standardTableHasTheInterface()
{
    QFETCH(QString, method);
    QFETCH(QString, shape);
    QFETCH(QString, codings);
    // An unknown name gives null, so this check must come before the declaration is used; it
    // prints the name that was not found.
    const MethodDecl *decl = MethodTable::standard().find(method);
    QVERIFY2(decl, qPrintable(method));
    QStringList parts, codes;
    for (const ParamDecl &p : decl->params) {
        // An input parameter has no prefix: a var string becomes "vS", an out Int32 "oI", a plain
        // Double "D".
        const QString dir = p.direction == ParamDirection::Var ? "v" : p.direction == ParamDirection::Out ? "o" : "";
        parts << dir + letter(p.kind);
        codes << codingLetter(p.coding);
    }
    parts << "=";
    if (decl->result != ValueKind::None)
        parts << letter(decl->result);
    // Added whatever the declaration says, so the codings column checks the parameters and not the
    // result.
    codes << "-";
    QCOMPARE(parts.join(' '), shape);
    QCOMPARE(codes.join(' '), codings);
}

// Gathers the marked methods of the whole table and compares the complete list, so a method newly
// opened before login fails here just as one that was closed does.
void TestProtocol::onlyVersionLoginsAndErrorsPassTheGate()
{
    QStringList open;
    const MethodTable &t = MethodTable::standard();
    for (const QString &cls : t.classNames())
        for (const MethodDecl *m : t.methods(cls))
            if (m->beforeLogin)
                open << m->qualifiedName();
    // The sort compares character codes, so capitals come first: "TM" and "TU" stand before "Td"
    // in the expected list.
    open.sort();
    QCOMPARE(open, QStringList({"TMethodAdmin.ErrorMessage", "TUserSecurity.ErrorMessage",
                                "TUserSecurity.Login_Employee", "TUserSecurity.Login_User",
                                "TdocAdmin.ErrorMessage", "TdocAdmin.GetVersion",
                                "TdocSecurity.ErrorMessage", "TdocSecurity.Login_User"}));
    // Names are found without regard to letter case, as the client's proxies may write them.
    QVERIFY(t.find("tdocadmin.getversion"));
    QVERIFY(!t.find("TdocAdmin.NoSuchMethod"));
}

// Uses a table of its own, with one parameter for each direction. The mark in brackets after the
// type sets the coding, and the result type is given as a separate text.
void TestProtocol::signatureParsing()
{
    MethodTable t;
    const MethodDecl &m = t.add("TX", "M", "const a: Integer; var b: string [scr]; out c: Currency", "bytes");
    QCOMPARE(m.params.size(), 3);
    QCOMPARE(m.params[0].direction, ParamDirection::In);
    QCOMPARE(m.params[1].direction, ParamDirection::Var);
    QCOMPARE(m.params[1].coding, ArgCoding::Scrambled);
    QCOMPARE(m.params[2].direction, ParamDirection::Out);
    QCOMPARE(m.params[2].kind, ValueKind::Currency);
    QCOMPARE(m.result, ValueKind::Bytes);
    // The parameter was declared as a small c, so the lookup by name ignores letter case here.
    QCOMPARE(m.paramIndex("C"), 2);
}

void TestProtocol::currencyText_data()
{
    // The scaled column counts ten-thousandths, so 12 is 120000. The last column is the text
    // printed back, without trailing zeros: 12.50 returns as 12.5.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("scaled");
    QTest::addColumn<QString>("shortest");
    QTest::newRow("whole") << "12" << true << qint64(120000) << "12";
    QTest::newRow("fraction") << "12.50" << true << qint64(125000) << "12.5";
    QTest::newRow("smallest") << "-0.0001" << true << qint64(-1) << "-0.0001";
    // 922337203685477 times 10000 is 9223372036854770000, which still fits a qint64. One whole
    // unit more, as in the overflow row, would not.
    QTest::newRow("big id") << "922337203685477" << true << qint64(9223372036854770000) << "922337203685477";
    // A fifth decimal cannot be held in ten-thousandths; strict parsing refuses it and does not
    // round.
    QTest::newRow("five decimals") << "1.00001" << false << qint64(0) << "";
    QTest::newRow("garbage") << "1e5" << false << qint64(0) << "";
    QTest::newRow("overflow") << "922337203685478" << false << qint64(0) << "";
    QTest::newRow("largest") << "922337203685477.5807" << true << qint64(9223372036854775807) << "922337203685477.5807";
    QTest::newRow("smallest whole part") << "-922337203685477.5807" << true << qint64(-9223372036854775807) << "-922337203685477.5807";
    // The whole part alone fits; only adding the fraction goes one step past the largest qint64,
    // so the range must hold for the sum as well.
    QTest::newRow("overflow in the fraction") << "922337203685477.5808" << false << qint64(0) << "";
    QTest::newRow("empty") << "" << false << qint64(0) << "";
}

void TestProtocol::currencyText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, scaled);
    QFETCH(QString, shortest);
    const auto c = parseCurrency(text, u'.', CurrencyParse::Strict);
    QCOMPARE(c.has_value(), valid);
    // A refused text leaves the optional empty, and reading it would be undefined, so the refused
    // rows end here.
    if (valid) {
        QCOMPARE(c->scaled, scaled);
        // The leading :: is needed because this test method has the same name as the free function
        // and would hide it.
        QCOMPARE(::currencyText(*c), shortest);
    }
}

void TestProtocol::codingsRoundTrip_data()
{
    QTest::addColumn<int>("coding");
    QTest::addColumn<QString>("text");
    QTest::newRow("scrambled id") << int(ArgCoding::Scrambled) << "Doc_Store";
    QTest::newRow("url arabic") << int(ArgCoding::UrlScrambled) << QString::fromUtf8("اسم المستخدم = 'أحمد' & 100%");
    QTest::newRow("url empty") << int(ArgCoding::UrlScrambled) << "";
    QTest::newRow("plain") << int(ArgCoding::Plain) << "a*b";
}

void TestProtocol::codingsRoundTrip()
{
    QFETCH(int, coding);
    QFETCH(QString, text);
    const auto c = ArgCoding(coding);
    const QString wire = encodeArgument(c, text);
    // A coding that returned its input unchanged would pass the round trip too, so the wire text
    // must differ. Plain coding and empty text are exempt.
    if (c != ArgCoding::Plain && !text.isEmpty())
        QVERIFY(wire != text);
    QCOMPARE(decodeArgument(c, wire), text);
}

void TestProtocol::criteriaStarBecomesPercent()
{
    const QString wire = encodeArgument(ArgCoding::UrlScrambledCriteria, "User_name like 'ab*'");
    // The client's star wildcard comes out as the percent sign of SQL's LIKE: 'ab*' turns into
    // 'ab%', and the rest of the criteria stays as it was.
    QCOMPARE(DecodeCriteria(wire), QString("User_name like 'ab%'"));
    QCOMPARE(DecodeCriteria(QString()), QString());
}

// The text is scrambled without the URL step on purpose. Encoding it as UrlScrambled would escape
// the percent sign itself, and decoding would then succeed.
void TestProtocol::malformedUrlCodingThrows()
{
    // "%zz" is not a URL escape: the handler's call fails with the core's error text.
    QVERIFY_THROWS_EXCEPTION(AppError, decodeArgument(ArgCoding::UrlScrambled, encodeArgument(ArgCoding::Scrambled, "%zz")));
}

void TestProtocol::valuesSurviveTheFrame()
{
    // The byte array gets its length of 3 explicitly, because it starts with a zero byte and would
    // otherwise end there. The last entry is a value of no kind.
    const QList<Value> values{Value::int32(-7), Value::int16(-300), Value::real(3.25),
                              Value::currency(Currency{-12345}), Value::boolean(true),
                              Value::string(QString::fromUtf8("نص عربي")),
                              Value::bytes(QByteArray("\0\1\2", 3)), Value()};
    Wire::Writer w;
    for (const Value &v : values)
        w.value(v);
    Wire::Reader r(w.payload());
    for (const Value &v : values) {
        auto got = r.value();
        QVERIFY(got);
        QVERIFY(*got == v);
    }
    // Nothing may be left over: a value that read fewer bytes than it wrote would show here.
    QVERIFY(r.atEnd());
    // A string whose declared length runs past the payload is refused, not read out of bounds.
    QByteArray bad = w.payload().left(30);
    Wire::Reader r2(bad);
    // Stops at the first failed read. Eight values were written and the payload was cut to 30
    // bytes, so the reader must have failed by the eighth.
    for (int i = 0; i < 8 && r2.ok(); ++i)
        r2.value();
    QVERIFY(!r2.ok());
}

void TestProtocol::assemblerRefusesForgedLengths()
{
    Wire::FrameAssembler a(1024);
    a.append(Wire::frame(Wire::FrameType::Hello, QByteArray(10, 'x')));
    Wire::FrameType type;
    QByteArray payload;
    QCOMPARE(a.next(type, payload), Wire::FrameAssembler::Status::Frame);
    QCOMPARE(payload.size(), 10);
    // 4 GiB announced: refused from the header alone.
    a.append(QByteArray("\xff\xff\xff\xff\x03", 5));
    // Nothing follows the five header bytes, so an assembler that first waited for the payload
    // would not give this status.
    QCOMPARE(a.next(type, payload), Wire::FrameAssembler::Status::TooLarge);
    Wire::FrameAssembler b(1024);
    b.append(QByteArray("\x00\x00\x00\x00\x63", 5));
    // A length of zero passes the limit, so the type byte 0x63 is the one reason to refuse this
    // header.
    QCOMPARE(b.next(type, payload), Wire::FrameAssembler::Status::BadType);
}

// Frames arrive split anywhere, the buffer is reused and compacted between reads: every payload
// comes out whole and in order, a large one included.
void TestProtocol::assemblerKeepsFramesWholeAcrossReads()
{
    QList<QByteArray> sent;
    QByteArray wire;
    // Tiny and large payloads alternate, and the largest, 9 MiB, stays under the 16 MiB limit the
    // assembler gets below.
    const QList<qsizetype> sizes = {300000, 7, 262155, 1 << 20, 9 << 20, 5, 700000, 262155, 262155, 3};
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray payload(sizes[i], Qt::Uninitialized);
        // The content depends on the position and on the frame number: frame 2 begins 2, 9, 16. A
        // payload that is shifted or swapped with another therefore compares unequal.
        for (qsizetype k = 0; k < payload.size(); ++k)
            payload[k] = char(k * 7 + i);
        sent.append(payload);
        wire += Wire::frame(Wire::FrameType::Chunk, payload);
    }
    for (const qsizetype piece : {qsizetype(1), qsizetype(99991), qsizetype(1 << 20) + 3}) {
        Wire::FrameAssembler a(16 << 20);
        QList<QByteArray> received;
        Wire::FrameType type;
        QByteArrayView view;
        for (qsizetype off = 0; off < wire.size(); off += piece) {
            const QByteArray part = wire.mid(off, piece);
            // Pieces go in by readFrom and by append in turn, so both ways of feeding are mixed
            // within one frame.
            if (off / piece % 2) {
                QBuffer device;
                device.setData(part);
                device.open(QIODevice::ReadOnly);
                QCOMPARE(a.readFrom(&device), part.size());
            } else {
                a.append(part);
            }
            // Takes out the frames that are complete before the next piece goes in. The view owns
            // no bytes, so each payload is copied while the buffer is still untouched.
            while (a.next(type, view) == Wire::FrameAssembler::Status::Frame)
                received.append(view.toByteArray());
            // The first frame ends at byte 300005, so it is complete by 400000; moving the offset
            // to the end stops the loop.
            if (piece == 1 && off > 400000)
                off = wire.size(); // byte by byte only through the first frames
        }
        if (piece == 1) {
            QVERIFY(!received.isEmpty());
            QVERIFY(received[0] == sent[0]);
            continue;
        }
        QCOMPARE(received.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i)
            QVERIFY2(received[i] == sent[i], qPrintable(QString::number(i)));
        QVERIFY(!a.hasPartialFrame());
    }
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
