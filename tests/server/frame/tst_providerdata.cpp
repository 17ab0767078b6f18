// Provider packets: on SQLite the rows after the first are read from the statement itself; the
// packet must be the one the driver's values give, whatever SQLite stores in a column.
#include "core/errors.h"
#include "data/dataseterror.h"
#include "server/frame/providerdata.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The packet of a query, or the text of the error it raised.
QString packetOrError(QSqlDatabase &db, const QString &sql, bool forwardOnly)
{
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    if (!q.exec(sql))
        return QStringLiteral("sql: ") + q.lastError().text();
    try {
        return QString::fromLatin1(providerPacketFromQuery(q).toHex());
    } catch (const std::exception &e) {
        return QStringLiteral("error: ") + errorMessage(e);
    }
}

} // namespace

class TestProviderData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("providerdata"));
        m_db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(m_db.open());
        QSqlQuery q(m_db);
        // Doc_Store's columns give the packet its field types (integer, text, money, small
        // integer); SQLite keeps whatever value is put in, so every storage class is tried.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE Doc_Store (n INT, Doc_id INT, Doc_name TEXT, Treatment_id INT, "
                                      "Status_id INT, Remarks TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Doc_Store VALUES (0, 1, 'first', 0, 0, NULL)")));
    }

    void cleanupTestCase()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("providerdata"));
    }

    void statementRowsMatchDriverRows_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        auto row = [](const char *name, const char *column, const char *value) {
            QTest::newRow(name) << QString::fromLatin1(column) << QString::fromUtf8(value);
        };
        row("int", "Doc_id", "-2147483648");
        row("int too big", "Doc_id", "2147483648");
        row("int from text", "Doc_id", "'12'");
        row("int from bad text", "Doc_id", "'x'");
        row("int from real", "Doc_id", "3.5");
        row("int from blob", "Doc_id", "X'01'");
        row("int null", "Doc_id", "NULL");
        row("text ascii", "Doc_name", "'document 7.pdf'");
        row("text empty", "Doc_name", "''");
        row("text arabic", "Doc_name", "'وثيقة أ'");
        row("text control chars", "Doc_name", "char(1, 13, 10, 127)");
        row("text bad utf-8", "Doc_name", "CAST(X'61FF62' AS TEXT)");
        row("text from int", "Doc_name", "42");
        row("text from real", "Doc_name", "0.1");
        row("text from blob", "Doc_name", "X'6869'");
        row("money int", "Treatment_id", "5");
        row("money real", "Treatment_id", "2.5");
        row("money text", "Treatment_id", "'7'");
        row("small", "Status_id", "-32768");
        row("small too big", "Status_id", "40000");
        row("memo long", "Remarks", "printf('%.3000c', 'm')");
    }

    void statementRowsMatchDriverRows()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QSqlQuery q(m_db);
        QVERIFY(q.exec(QStringLiteral("DELETE FROM Doc_Store WHERE n > 0")));
        // The value in the second and third rows: the first is read through the driver.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Doc_Store VALUES (1, 2, 'x', 0, 0, NULL), (2, 3, 'y', 0, 0, NULL)")));
        QVERIFY2(q.exec(QStringLiteral("UPDATE Doc_Store SET %1 = %2 WHERE n > 0").arg(column, value)),
                 qPrintable(q.lastError().text()));
        const QString sql = QStringLiteral("SELECT Doc_id, Doc_name, Treatment_id, Status_id, Remarks FROM Doc_Store ORDER BY n");
        const QString viaDriver = packetOrError(m_db, sql, false);
        QVERIFY(!viaDriver.startsWith(QLatin1String("sql:")));
        QCOMPARE(packetOrError(m_db, sql, true), viaDriver);
    }

private:
    QSqlDatabase m_db;
};

QTEST_GUILESS_MAIN(TestProviderData)
#include "tst_providerdata.moc"
