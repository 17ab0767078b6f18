// The label window's serial on the server: the larger of the stored and the printed serial is
// kept, and no other option is touched (SQLite, and PostgreSQL with TARVANE_TEST_PG).
#include "server/archivefixture.h"
#include "server/frame/barcodeserial.h"

#include "db/settingsstore.h"

// Starts one in-process server for the whole run, then gives each engine row its own archive. The
// store calls run in order on one connection, each relying on the serial the call before it left
// behind.
class TestBarcodeSerial : public QObject, ServerArchiveFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(startServer(&error), qPrintable(error));
    }
    // QtTest calls this after each data row, even when a check in it failed, so the drop is
    // attempted then too.
    void cleanup() { dropArchive(); }
    void keepsTheLarger_data() { addEngineRows(); }
    void keepsTheLarger();
};

void TestBarcodeSerial::keepsTheLarger()
{
    QFETCH(bool, postgres);
    QVERIFY(createArchive(postgres, QStringLiteral("bcs")));
    QVERIFY(SettingsStore::WriteOption(*m_conn, QStringLiteral("Firm"), QStringLiteral("Acme"), 0, 0));
    QString error;
    QCOMPARE(StoreLastBarcodeDocSerial(*m_conn, QStringLiteral("120"), &error), QStringLiteral("120"));
    QCOMPARE(StoreLastBarcodeDocSerial(*m_conn, QStringLiteral("120"), &error), QStringLiteral("120")); // a reprint
    // As text "7" sorts after "120", so this result needs a comparison by number.
    QCOMPARE(StoreLastBarcodeDocSerial(*m_conn, QStringLiteral("7"), &error), QStringLiteral("120"));
    QCOMPARE(StoreLastBarcodeDocSerial(*m_conn, QStringLiteral(" 121 "), &error), QStringLiteral("121"));
    // Input that is not a number yields an empty result and a message; the stored 121 must survive
    // it.
    QCOMPARE(StoreLastBarcodeDocSerial(*m_conn, QStringLiteral("12a"), &error), QString());
    QCOMPARE(error, QStringLiteral("Invalid serial No."));
    QCOMPARE(SettingsStore::ReadOption(*m_conn, QStringLiteral("LastBarcodeDocSerial"), QString(), 0, 7).toString(),
             QStringLiteral("121"));
    QCOMPARE(SettingsStore::ReadOption(*m_conn, QStringLiteral("Firm"), QString()).toString(), QStringLiteral("Acme"));
    // Repeated stores must reuse one row, whatever the case of its name.
    QCOMPARE(scalar(QStringLiteral("select count(*) from Settings where Upper(Setting_name) = 'LASTBARCODEDOCSERIAL'")).toInt(), 1);
}

QTEST_MAIN(TestBarcodeSerial)
#include "tst_barcodeserial.moc"
