// A client logged in against the real server program, for the widget tests of the screens and
// helpers that read data: starts the server on a fresh archive (SQLite or PostgreSQL), points
// the client's ini at it, connects the connection component and logs in as the first user.
// Modal dialogs are answered through the DialogScript it installs.
#pragma once

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/seclogin.h"
#include "clienttesthooks.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/scrambler.h"
#include "e2e/serverharness.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

class ClientSession
{
public:
    explicit ClientSession(ServerHarness::Engine engine) : m_engine(engine) {}
    ~ClientSession() { stop(); }

    // False with errorText() when the server does not start or the login fails.
    bool start()
    {
        m_server = std::make_unique<ServerHarness>(m_engine);
        for (auto s = serverIni.cbegin(); s != serverIni.cend(); ++s)
            for (auto k = s.value().cbegin(); k != s.value().cend(); ++k)
                m_server->setIniValue(s.key(), k.key(), k.value());
        if (!m_server->start()) {
            m_error = m_server->errorText();
            return false;
        }
        qputenv("TARVANE_HOME", m_home.path().toUtf8());
        initProgPaths(QStringLiteral("Tarvane"));
        initUiLibrary();
        QFile::remove(ConfigFile());
        {
            IniFile ini(ConfigFile());
            ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("Type"), 0);
            ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("TCP"), m_server->tcpPort());
            ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("HTTP"), m_server->httpPort());
            ini.writeString(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        }
        m_dm = std::make_unique<TDM>();
        if (!m_dm->ServerConnect()) {
            m_error = QStringLiteral("the client did not connect");
            return false;
        }
        script.install();
        script.other = [this](QDialog *d) {
            auto *l = qobject_cast<TSecLogin *>(d);
            if (!l) {
                if (dialog)
                    dialog(d);
                else
                    d->reject();
                return;
            }
            l->xUserName->setText(m_user.isEmpty() ? m_server->adminUser() : m_user);
            l->xPassword->setText(m_user.isEmpty() ? m_server->adminPassword() : m_password);
            l->btnOk->click();
        };
        if (!AppLogin()) {
            m_error = QStringLiteral("login failed: ") + script.messages.join(u'|');
            return false;
        }
        script.messages.clear();
        return true;
    }

    void stop()
    {
        if (m_dm) {
            m_dm->freeProxies();
            m_dm->Conn->Close();
            m_dm.reset();
        }
        m_server.reset();
    }

    // The user the next login dialog (AppLogin()) is answered with; empty: the first user.
    void loginAs(const QString &user, const QString &password)
    {
        m_user = user;
        m_password = password;
    }

    // Runs sql as the logged-in administrator; fails the test with the server's text.
    static bool exec(const QString &sql)
    {
        if (docAdmin->Exec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(docAdmin->ErrorMessage()));
        return false;
    }

    // Runs sql on the archive itself, past the client-SQL guard, for fixtures of tables only
    // the server's methods write (treatments); fails the test with the engine's text.
    bool archiveExec(const QString &sql)
    {
        if (m_server->archiveExec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(m_server->errorText()));
        return false;
    }

    // Writes a grab of the widget to $TARVANE_TEST_OUTPUT (when set).
    static void saveShot(QWidget *w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("TARVANE_TEST_OUTPUT");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        w->grab().save(dir + u'/' + name);
    }

    ServerHarness &server() { return *m_server; }
    QString errorText() const { return m_error; }
    QString engineName() const { return m_engine == ServerHarness::SQLite ? QStringLiteral("sqlite") : QStringLiteral("pg"); }

    // Server ini values written before the start: section -> key -> value.
    QMap<QString, QMap<QString, QString>> serverIni;
    DialogScript script;
    // Answers every modal dialog that is neither a message nor the login.
    std::function<void(QDialog *)> dialog;

private:
    ServerHarness::Engine m_engine;
    std::unique_ptr<ServerHarness> m_server;
    QTemporaryDir m_home;
    std::unique_ptr<TDM> m_dm;
    QString m_error;
    QString m_user, m_password;
};

// Runs the test object on SQLite, then on PostgreSQL when TARVANE_TEST_PG is set.
#define CLIENT_SESSION_TEST_MAIN(TestClass) ENGINES_TEST_MAIN(TestClass, QApplication)
