// Test archives on both engines: a fresh SQLite file in a temporary folder, or a fresh
// PostgreSQL database on the server named by TARVANE_TEST_PG (dropped afterwards).
#pragma once

#include "db/archivedatabase.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Rows "sqlite" and "postgresql" of a data-driven test; column "engine".
inline void addEngineRows()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("sqlite") << int(DbEngine::SQLite);
    QTest::newRow("postgresql") << int(DbEngine::PostgreSQL);
}

class TestArchive
{
public:
    explicit TestArchive(DbEngine engine)
    {
        static QAtomicInt counter;
        m_config.engine = engine;
        if (engine == DbEngine::SQLite) {
            m_config.database = m_dir.filePath(QStringLiteral("archive.db"));
        } else {
            const QString pg = qEnvironmentVariable("TARVANE_TEST_PG");
            m_config.host = pg.section(u':', 0, 0);
            m_config.port = pg.section(u':', 1, 1).toInt();
            m_config.user = QStringLiteral("postgres");
            m_config.database = QStringLiteral("tv_test_%1_%2")
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(counter.fetchAndAddRelaxed(1));
        }
        m_created = ArchiveDatabase::create(m_config, &m_error);
    }
    ~TestArchive()
    {
        m_conn.reset();
        if (m_created && m_config.engine == DbEngine::PostgreSQL && qEnvironmentVariableIsEmpty("TARVANE_TEST_KEEP")) {
            QString ignored;
            ArchiveDatabase::drop(m_config, &ignored);
        }
    }
    bool created() const { return m_created; }
    QString error() const { return m_error; }
    const DbConfig &config() const { return m_config; }
    QString dirPath() const { return m_dir.path(); }
    // A connection of the test's own thread.
    Tx11AdoConnection &conn()
    {
        if (!m_conn) {
            m_conn = std::make_unique<Tx11AdoConnection>(m_config);
            m_conn->Open();
        }
        return *m_conn;
    }

private:
    QTemporaryDir m_dir;
    DbConfig m_config;
    bool m_created = false;
    QString m_error;
    std::unique_ptr<Tx11AdoConnection> m_conn;
};

// Creates the archive of the current row or skips the row when its engine is not available.
#define TEST_ARCHIVE(var)                                                                          \
    QFETCH(int, engine);                                                                           \
    if (DbEngine(engine) == DbEngine::PostgreSQL && qEnvironmentVariableIsEmpty("TARVANE_TEST_PG")) \
        QSKIP("TARVANE_TEST_PG is not set");                                                       \
    TestArchive var{DbEngine(engine)};                                                             \
    QVERIFY2(var.created(), qPrintable(var.error()));                                              \
    QVERIFY2(var.conn().GetConnected(), qPrintable(var.conn().ErrorMessage()))
