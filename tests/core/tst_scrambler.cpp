// The scrambler, URL form coding and the file CRC-32.
#include <QtTest>

#include "core/errors.h"
#include "core/scrambler.h"

// Checks the text coders by coding strings and decoding them again, and by pinning exact output
// and error positions where the form is fixed. Slots with a matching _data slot run once for each
// of its rows. The last slot writes files into a temporary directory and compares their checksums
// with known values and with a bit-by-bit calculation done in the test itself.
class TestScrambler : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("ascii") << "select * from secUsers where a='b'";
        // Runs through U+0000 to U+00FF, so a zero character and the upper half of the 8-bit range
        // must survive too.
        QTest::newRow("all bytes") << [] {
            QString s;
            for (int c = 0; c < 256; ++c)
                s += QChar(char16_t(c));
            return s;
        }();
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        const QString scrambled = EncryptStr(text);
        QCOMPARE(scrambled.size(), text.size() * 2);
        // isUpper() also accepts capitals such as É, so the second condition narrows the output to
        // A-Z.
        for (const QChar c : scrambled)
            QVERIFY(c.isUpper() && c.unicode() < 128);
        QCOMPARE(DecryptStr(scrambled), text);
    }

    void nibbleOrder()
    {
        // Low four bits first: 0x41 and 0x14 give the same letters in the opposite order.
        const QString a = EncryptStr(QStringLiteral("A"));
        const QString b = EncryptStr(QString(QChar(char16_t(0x14))));
        QCOMPARE(a.at(0), b.at(1));
        QCOMPARE(a.at(1), b.at(0));
        // If both letters were equal, the two swapped comparisons above would prove nothing about
        // the order.
        QVERIFY(a.at(0) != a.at(1));
    }

    void decryptOddInput()
    {
        // Two letters make one character, so the fifth letter here has no partner and is dropped.
        QCOMPARE(DecryptStr(EncryptStr(QStringLiteral("ab")) + QLatin1Char('K')), QStringLiteral("ab"));
        // Characters beyond 8 bits are lost: they scramble exactly like a question mark.
        QCOMPARE(EncryptStr(QStringLiteral("ع")), EncryptStr(QStringLiteral("?")));
    }

    void urlCoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("coded");
        QTest::newRow("safe") << "Az09!$'()*-.@_" << "Az09!$'()*-.@_";
        QTest::newRow("blank") << "a b" << "a+b";
        // A literal plus must become %2B, because a bare plus decodes to a blank.
        QTest::newRow("reserved") << "a=1&b=%/+" << "a%3D1%26b%3D%25%2F%2B";
        QTest::newRow("arabic") << "ملف" << "%D9%85%D9%84%D9%81";
        QTest::newRow("newline") << "a\r\n" << "a%0D%0A";
    }
    void urlCoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, coded);
        QCOMPARE(HTTPEncode(text), coded);
        QCOMPARE(HTTPDecode(coded), text);
    }

    void urlDecodeSpecials()
    {
        QCOMPARE(HTTPDecode(QStringLiteral("100%%")), QStringLiteral("100%"));
        QCOMPARE(HTTPDecode(QStringLiteral("%d9%85")), QStringLiteral("م"));
        QCOMPARE(HTTPDecode(QStringLiteral("a~b")), QStringLiteral("a~b"));
    }

    void urlDecodeErrors_data()
    {
        QTest::addColumn<QString>("coded");
        QTest::addColumn<int>("position");
        // Positions count from 1 and point at the percent sign, not at the bad digit: in "ab%G1"
        // that is 3.
        QTest::newRow("bad digit") << "ab%G1" << 3;
        QTest::newRow("cut") << "%4" << 1;
        QTest::newRow("trailing") << "x%" << 2;
    }
    void urlDecodeErrors()
    {
        QFETCH(QString, coded);
        QFETCH(int, position);
        try {
            HTTPDecode(coded);
            QFAIL("no error");
        } catch (const AppError &e) {
            // QString::arg leaves %% alone, so the expected message really contains two percent
            // signs.
            QCOMPARE(e.message(), QStringLiteral("Error decoding URL style (%%XX) encoded string at position %1").arg(position));
        }
    }

    void arabicSurvivesTheWireForm()
    {
        const QString text = QStringLiteral("مدير النظام ١٢ admin");
        QCOMPARE(unscrambleUrl(scrambleUrl(text)), text);
    }

    void fileCrc()
    {
        QTemporaryDir dir;
        const QString digits = dir.filePath(QStringLiteral("digits"));
        const QString empty = dir.filePath(QStringLiteral("empty"));
        const QString big = dir.filePath(QStringLiteral("big"));
        auto write = [](const QString &name, const QByteArray &data) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        };
        write(digits, "123456789");
        write(empty, QByteArray());
        QByteArray bytes(100000, Qt::Uninitialized);
        // The shifted term changes every 128 bytes, which breaks the 256-byte cycle that i * 31
        // alone would give.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31 + (i >> 7));
        write(big, bytes);
        // With write permission removed, the checksum must manage with opening the file for
        // reading only.
        QFile::setPermissions(digits, QFileDevice::ReadOwner);
        QCOMPARE(GetFileCRC32(digits), 0xCBF43926u);
        QCOMPARE(GetFileCRC32(empty), 0u);
        // A missing file gives 0, the same result as an empty one, so callers cannot tell them
        // apart by the checksum.
        QCOMPARE(GetFileCRC32(dir.filePath(QStringLiteral("missing"))), 0u);
        // Across several 32 KiB blocks the result equals the CRC of the whole content.
        QCOMPARE(GetFileCRC32(big), [&] {
            quint32 crc = 0xFFFFFFFFu;
            for (const char ch : bytes) {
                // Without the cast, a signed char of 0x80 or more would sign-extend and flip the
                // upper 24 bits too.
                crc ^= uchar(ch);
                for (int k = 0; k < 8; ++k)
                    crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
            return crc ^ 0xFFFFFFFFu;
        }());
    }
};

QTEST_GUILESS_MAIN(TestScrambler)
#include "tst_scrambler.moc"
