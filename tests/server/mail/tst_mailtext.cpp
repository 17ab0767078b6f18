// The texts that reach an e-mail's headers: which addresses pass, which texts are refused as
// header injection, and that encoded words decode back to the text without cutting a character.
#include "server/mail/mailmessage.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Undoes encodeHeaderWord: unfolds and decodes each "=?UTF-8?B?...?=" word.
QString decodeWords(const QString &header)
{
    // The star lets an empty payload match as well, and globalMatch skips whatever stands between
    // two words.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QString unfolded = header;
    // Folded words are joined again by dropping the line break with the one blank after it: that
    // blank belongs to the folding, not to the text.
    unfolded.replace(QLatin1String("\r\n "), QString());
    if (!unfolded.startsWith(QLatin1String("=?")))
        return unfolded;
    QByteArray bytes;
    for (auto it = word.globalMatch(unfolded); it.hasNext();) {
        // A cut inside a two-byte Arabic letter leaves half a sequence. fromUtf8 turns that into
        // U+FFFD, which encodes back to other bytes, so the comparison below notices it and the
        // marker text makes the caller's QCOMPARE fail.
        const QByteArray part = QByteArray::fromBase64(it.next().captured(1).toLatin1());
        // Each word must be whole UTF-8 on its own.
        if (QString::fromUtf8(part).toUtf8() != part)
            return QStringLiteral("<split character>");
        bytes += part;
    }
    return QString::fromUtf8(bytes);
}

} // namespace

class TestMailText : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "huda.k+archive@mail.example.org" << true;
        QTest::newRow("single-label domain") << "admin@localhost" << true;
        QTest::newRow("display name") << "Huda <huda@example.org>" << false;
        QTest::newRow("line break") << "a@example.org\r\nBcc: x@y.z" << false;
        QTest::newRow("two at signs") << "a@b@example.org" << false;
        QTest::newRow("leading dot") << ".a@example.org" << false;
        QTest::newRow("double dot") << "a..b@example.org" << false;
        QTest::newRow("domain hyphen at end") << "a@example-.org" << false;
        QTest::newRow("blank") << "a b@example.org" << false;
        QTest::newRow("Arabic local part") << "هدى@example.org" << false;
        // 65 letters before the "@" are one more than the limit. The rest of the address is well
        // formed, so only the length can refuse it.
        QTest::newRow("local part over 64") << QString(65, u'a') + "@example.org" << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(MailText::isValidAddress(address), valid);
    }

    void splitAddresses()
    {
        // Semicolon, comma and line break all separate addresses; blanks around them are trimmed
        // and the empty parts after the last ",," are dropped.
        QCOMPARE(MailText::splitAddresses(QStringLiteral(" a@x.org; b@y.org,c@z.org \n d@w.org,,")),
                 QStringList({"a@x.org", "b@y.org", "c@z.org", "d@w.org"}));
    }

    void lineBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "Report\tQ3" << false;
        QTest::newRow("Arabic") << "تقرير الربع الثالث" << false;
        QTest::newRow("CR LF") << "Hi\r\nBcc: x@y.z" << true;
        QTest::newRow("lone LF") << "Hi\nthere" << true;
        // Built from a QChar, because a "\0" literal would give an empty string and test nothing.
        QTest::newRow("NUL") << QString(QChar(0)) << true;
        QTest::newRow("Unicode line separator") << QString(QChar(0x2028)) << true;
    }
    void lineBreaks()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QCOMPARE(MailText::hasLineBreak(text), refused);
    }

    void encodedWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::newRow("short ASCII stays") << "Weekly report" << true;
        // Plain ASCII, yet it must be encoded: sent as it stands, a reader would decode "eA==" and
        // show "x".
        QTest::newRow("ASCII that looks encoded") << "=?UTF-8?B?eA==?=" << false;
        QTest::newRow("Arabic") << "إشعار بمعاملة جديدة" << false;
        // One repeat is 18 bytes of UTF-8 (six letters of two bytes, two blanks, an emoji of
        // four), so twelve make 216 bytes or 288 Base64 characters and need several folded words.
        QTest::newRow("long Arabic with emoji") << QString("معاملة 📄 ").repeated(12) << false;
        QTest::newRow("long ASCII") << QString("x").repeated(120) << false;
    }
    void encodedWords()
    {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        const QString header = MailText::encodeHeaderWord(text);
        QCOMPARE(header == text, plain);
        QCOMPARE(decodeWords(header), text);
        // Continuation lines keep their leading blank after the split, so it counts towards the 76
        // characters.
        for (const QString &line : header.split(QStringLiteral("\r\n")))
            QVERIFY2(line.size() <= 76, qPrintable(line));
    }

    void attachmentNames()
    {
        QCOMPARE(MailText::cleanAttachmentName(QStringLiteral("../../etc/passwd")), QStringLiteral("passwd"));
        QCOMPARE(MailText::cleanAttachmentName(QStringLiteral("C:\\docs\\a\r\n.pdf")), QStringLiteral("a.pdf"));
        QCOMPARE(MailText::cleanAttachmentName(QStringLiteral("..")), QString());
        QCOMPARE(MailText::attachmentDisposition(QStringLiteral("a b.pdf")),
                 QStringLiteral("Content-Disposition: attachment; filename=\"a b.pdf\""));
        QCOMPARE(MailText::attachmentDisposition(QStringLiteral("ملف.pdf")),
                 QStringLiteral("Content-Disposition: attachment; filename*=UTF-8''%D9%85%D9%84%D9%81.pdf"));
        // A bare quote would end the quoted file name early, so such a name must take the
        // percent-encoded form.
        QVERIFY(MailText::attachmentDisposition(QStringLiteral("a\"b.pdf")).contains(QLatin1String("filename*=")));
    }
};

QTEST_GUILESS_MAIN(TestMailText)
#include "tst_mailtext.moc"
