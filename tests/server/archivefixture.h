// The fixture of the server tests that talk to an in-process server: the server on a loopback
// port with the document and security services, and a fresh archive for each test on each
// engine (SQLite; PostgreSQL with TARVANE_TEST_PG), dropped again after the test.
#pragma once

#include "appserver/appserver.h"
#include "appserver/serviceregistry.h"
#include "appserver/sessionmanager.h"
#include "db/archivedatabase.h"
#include "db/dbconfig.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"
#include "server/frame/tdocadmin.h"
#include "server/host/docadminservices.h"
#include "server/host/newarchive.h"
#include "server/security/securityservices.h"

#include "server/headlesshome.h"
#include "support/testengine.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

inline const QString kAdminPassword = QStringLiteral("Admin-Pw1");

class ServerArchiveFixture
{
protected:
    // For initTestCase; registerMore adds the services of the area under test.
    bool startServer(QString *error, const std::function<void(ServiceRegistry &)> &registerMore = {})
    {
        if (!UseHeadlessServerHome(m_home)) {
            *error = QStringLiteral("no temporary home folder");
            return false;
        }
        m_registry = std::make_unique<ServiceRegistry>();
        RegisterDocAdminServices(*m_registry);
        RegisterSecurityServices(*m_registry);
        if (registerMore)
            registerMore(*m_registry);
        if (!m_registry->refused().isEmpty()) {
            *error = QStringLiteral("handlers without a place in the method table: ") + m_registry->refused().join(u' ');
            return false;
        }
        AppServerSettings settings;
        settings.address = QHostAddress::LocalHost;
        settings.tcpPort = 0;
        settings.httpEnabled = false;
        settings.tempDir = m_home.path();
        if (m_tweakSettings)
            m_tweakSettings(settings);
        m_server = std::make_unique<AppServer>(*m_registry, settings);
        return m_server->start(error);
    }

    // The data of every test that runs on both engines.
    static void addEngineRows()
    {
        QTest::addColumn<bool>("postgres");
        if (testEngineWanted(false))
            QTest::newRow("SQLite") << false;
        if (testEngineWanted(true))
            QTest::newRow("PostgreSQL") << true;
        if (!testEngineWanted(false) && !testEngineWanted(true))
            QSKIP("this run covers no engine this test uses");
    }

    // A new archive named <prefix><pid>_<n> whose administrator is Admin with kAdminPassword,
    // and m_conn open on it. Its storage folder is store/<name> below m_root, or below m_home
    // (the server's spool folder's file system, as on a real server); *storagePath receives it.
    bool createArchive(bool postgres, const QString &prefix, bool storageInHome = false, QString *storagePath = nullptr)
    {
        static int serial = 0;
        m_root = std::make_unique<QTemporaryDir>();
        NewArchiveAnswers a;
        a.archiveName = prefix + QStringLiteral("%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
        const QString folder = QStringLiteral("store/") + a.archiveName;
        a.storagePath = storageInHome ? m_home.filePath(folder) : m_root->filePath(folder);
        if (storagePath)
            *storagePath = a.storagePath;
        a.adminGroup = QStringLiteral("Administrators");
        a.userName = QStringLiteral("Admin");
        a.password = a.password2 = kAdminPassword;
        if (postgres) {
            a.engine = ArchiveEngine::PostgreSQL;
            a.host = qEnvironmentVariable("TARVANE_TEST_PG");
            a.login = QStringLiteral("postgres");
        }
        QString error;
        if (!CreateArchive(a, &m_config, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        m_haveArchive = true;
        m_conn = std::make_unique<Tx11AdoConnection>(m_config);
        return m_conn->Open();
    }

    // After the test's own seeding: the server serves the archive, its files at storagePath.
    void serveArchive(const QString &storagePath)
    {
        ServerContext::setArchive(m_config);
        ServerContext::setStoragePath(storagePath);
        m_server->setReady(true);
    }

    // The rows of a select on m_conn, column names in lower case (none when it fails).
    QList<QVariantMap> rows(const QString &sql)
    {
        QList<QVariantMap> out;
        auto q = m_conn->OpenRecordSet(sql);
        if (!q)
            return out;
        while (q->next()) {
            QVariantMap row;
            const QSqlRecord rec = q->record();
            for (int i = 0; i < rec.count(); ++i)
                row.insert(rec.fieldName(i).toLower(), rec.value(i));
            out.append(row);
        }
        return out;
    }

    QVariant scalar(const QString &sql)
    {
        auto q = m_conn->OpenRecordSet(sql);
        return q && q->next() ? q->value(0) : QVariant();
    }

    // For cleanup: the server stops serving the archive, which is dropped.
    void dropArchive()
    {
        m_server->setReady(false);
        if (m_conn)
            m_conn->Close();
        m_conn.reset();
        if (m_haveArchive) {
            QString e;
            ArchiveDatabase::drop(m_config, &e);
            m_haveArchive = false;
        }
        m_root.reset();
    }

    QTemporaryDir m_home;
    std::function<void(AppServerSettings &)> m_tweakSettings; // set before startServer
    std::unique_ptr<ServiceRegistry> m_registry;
    std::unique_ptr<AppServer> m_server;
    std::unique_ptr<QTemporaryDir> m_root;
    DbConfig m_config;
    std::unique_ptr<Tx11AdoConnection> m_conn;
    bool m_haveArchive = false;
};
