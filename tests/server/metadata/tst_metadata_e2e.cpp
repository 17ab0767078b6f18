// The descriptive-data methods in the real server program, over TCP and HTTP: the methods are
// registered with the program's TdocAdmin, money ids and out values survive both transports,
// and the document-list columns reach the client's dataset.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "e2e/packettools.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include <QtTest>

class TestMetadataE2E : public QObject
{
    Q_OBJECT

private slots:
    void transports_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("http");
        QTest::newRow("SQLite TCP") << false << false;
        QTest::newRow("SQLite HTTP") << false << true;
        if (ServerHarness::postgresAvailable()) {
            QTest::newRow("PostgreSQL TCP") << true << false;
            QTest::newRow("PostgreSQL HTTP") << true << true;
        }
    }

    void transports()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, http);
        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        WireClient client;
        QString error;
        QVERIFY2(server.connectClient(client, http, &error), qPrintable(error));
        auto call = [&](const char *method, QList<Value> args) {
            return client.call(QStringLiteral("TdocAdmin.") + QLatin1String(method), std::move(args));
        };
        const Value dept = Value::currency(Currency::fromWhole(7));
        const Value zero = Value::currency(Currency{});

        // A department's values: stored, read back, replaced whole or refused whole.
        CallResult r = call("UpdateEmpDeptClassFieldsData", {dept, zero, Value::string(QStringLiteral("3;قسم|37;12")), Value::int32(0)});
        QVERIFY2(r.ok() && r.result.toBool(),
                 qPrintable(r.error.message + call("ErrorMessage", {}).result.toString()));
        r = call("UpdateEmpDeptClassFieldsData", {dept, zero, Value::string(QStringLiteral("3;x|37;1;2")), Value::int32(0)});
        QVERIFY(r.ok());
        QVERIFY(!r.result.toBool());
        r = call("GetClassFieldsData", {zero, zero, zero, dept, zero, Value()});
        QVERIFY(r.ok() && r.result.toBool());
        QCOMPARE(r.out(5).toString(), QStringLiteral("3;قسم|37;12"));

        // The document list with a custom-field column (the new archive has no documents yet).
        r = call("AddCalssFieldsEncrToDocListView",
                 {Value::string(QStringLiteral("3|37")), Value::string(encodeArgument(ArgCoding::UrlScrambledCriteria,
                                                                                      QStringLiteral("Doc_Store.Doc_name like '*'"))),
                  Value()});
        QVERIFY(r.ok() && r.result.toBool());
        QCOMPARE(r.out(2).toString(), QStringLiteral("[Name]|[Department number]"));
        r = call("Provider_Open", {Value::string(QStringLiteral("DocList1"))});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QCOMPARE(packetRowCount(r.result.toBytes()), 0);

        // A setting read with its default, then saved under an upper-cased name.
        r = call("ReadGeneralSetting", {Value::int32(4711), Value::string(QStringLiteral("x"))});
        QCOMPARE(r.result.toString(), QStringLiteral("x"));
        QVERIFY(call("SaveGeneralSetting", {Value::int32(4711), Value::string(QStringLiteral("e2e.key")), Value::string(QStringLiteral("y"))}).ok());
        QCOMPARE(call("ReadGeneralSetting", {Value::int32(4711), Value::string(QStringLiteral("x"))}).result.toString(), QStringLiteral("y"));
        server.stop();
    }
};

QTEST_GUILESS_MAIN(TestMetadataE2E)
#include "tst_metadata_e2e.moc"
