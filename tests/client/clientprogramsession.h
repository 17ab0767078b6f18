// The client built the way the program builds it (apps/Tarvane/clientprogram.h), against the
// real server program on a fresh archive: the test writes the client's ini (where the server
// is, which language) and answers the modal dialogs; everything else, the screens, their
// procedures and the main window's start-up sequence with its login dialog, is the program's
// own. Nothing of the product is replaced, so what the program leaves unwired stays unwired
// here. For the tests of the main window and of a whole working session (a later test logs in
// as another user with loginAs).
#pragma once

#include "clientprogram.h"
#include "clienttesthooks.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/seclogin.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "e2e/serverharness.h"
#include "support/testtime.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

class ClientProgramSession
{
public:
    explicit ClientProgramSession(ServerHarness::Engine engine) : m_engine(engine) {}
    ~ClientProgramSession() { stop(); }

    // The server on a fresh archive, the client's home and ini pointing at it, and the program's
    // set-up (once per process; the registries keep it). False with errorText() on failure.
    bool start()
    {
        m_server = std::make_unique<ServerHarness>(m_engine);
        if (!m_server->start()) {
            m_error = m_server->errorText();
            return false;
        }
        qputenv("TARVANE_HOME", home().path().toUtf8());
        program();
        writeConnection();
        m_user = m_server->adminUser();
        m_password = m_server->adminPassword();
        script.install();
        script.other = [this](QDialog *d) {
            if (auto *l = qobject_cast<TSecLogin *>(d)) {
                ++logins;
                if (atLogin)
                    atLogin(l);
                l->xUserName->setText(m_user);
                l->xPassword->setText(m_password);
                l->btnOk->click();
                return;
            }
            dialogs << d->objectName();
            if (dialog)
                dialog(d);
            else
                d->reject();
        };
        return true;
    }

    // Closes the main window (as the program ends) and stops the server.
    void stop()
    {
        dropMainWindow();
        m_server.reset();
    }

    // Runs sql on the archive past the client-SQL guard (ServerHarness::archiveExec). False
    // with errorText() on failure.
    bool archiveExec(const QString &sql)
    {
        if (m_server->archiveExec(sql))
            return true;
        m_error = m_server->errorText();
        return false;
    }

    // Stops the server and starts it again on the same archive and ports (the client's ini
    // stays true). False with errorText() on failure.
    bool restartServer()
    {
        m_server->stop();
        m_server->setPorts(m_server->tcpPort(), m_server->httpPort());
        if (!m_server->start()) {
            m_error = m_server->errorText();
            return false;
        }
        return true;
    }

    // The user the next login dialog is answered with.
    void loginAs(const QString &user, const QString &password)
    {
        m_user = user;
        m_password = password;
    }

    // A new main window in that language, shown as the program shows it; its start-up sequence
    // has logged in and opened the treatments window when this returns true.
    bool showMainWindow(bool arabic)
    {
        dropMainWindow();
        IniFile(ConfigFile()).writeInteger(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 1 : 2);
        script.messages.clear();
        m_main = program().showMainWindow();
        // The start-up sequence runs from the window's timer: connect, version, login, the
        // treatments window.
        QElapsedTimer waited;
        waited.start();
        const auto starting = [this] {
            return m_main && !m_main->Ending()
                && (m_main->Timer->isActive() || !m_main->ChildForm(QStringLiteral("DocTreatmentAdmin")));
        };
        while (starting() && waited.elapsed() < scaledMs(60000))
            QTest::qWait(20);
        if (!m_main || !m_main->ChildForm(QStringLiteral("DocTreatmentAdmin"))) {
            m_error = QStringLiteral("the main window did not start: ") + script.messages.join(u'|');
            return false;
        }
        return true;
    }

    // Runs the program's event loop as main() does, with whileRunning called once it turns
    // (closing the main window, ending the program): the loop's exit code, 99 when the program
    // did not end within a minute (scaled, support/testtime.h). The program ends its loop by
    // QCoreApplication::exit, which only a running loop may take.
    static int runEventLoop(const std::function<void()> &whileRunning)
    {
        QTimer::singleShot(0, qApp, whileRunning);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        guard.start(scaledMs(60000));
        return QCoreApplication::exec();
    }

    // Deletes the main window as the program does after its event loop.
    void dropMainWindow()
    {
        delete m_main.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TClientMainForm *mainWindow() const { return m_main.data(); }
    QMdiArea *mdi() const { return m_main ? m_main->Mdi : nullptr; }

    // The screen a sub-window shows (inside its scroll frame).
    static QWidget *screenOf(QMdiSubWindow *sub)
    {
        auto *scroll = qobject_cast<QScrollArea *>(sub->widget());
        return scroll && scroll->widget() ? scroll->widget() : sub->widget();
    }

    // Runs sql as the logged-in user; false (with a warning) on the server's refusal.
    static bool exec(const QString &sql)
    {
        if (docAdmin->Exec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(docAdmin->ErrorMessage()));
        return false;
    }

    ServerHarness &server() { return *m_server; }
    QString errorText() const { return m_error; }

    DialogScript script;
    // Login dialogs answered so far.
    int logins = 0;
    // Runs while a login dialog is up, before it is answered (what may happen as the user types).
    std::function<void(TSecLogin *)> atLogin;
    // Object names of the dialogs shown (not messages, not the login), in order.
    QStringList dialogs;
    // Answers every modal dialog that is neither a message nor the login (default: Cancel).
    std::function<void(QDialog *)> dialog;

private:
    static QTemporaryDir &home()
    {
        static QTemporaryDir dir;
        return dir;
    }

    static ClientProgram &program()
    {
        static ClientProgram *p = nullptr;
        if (!p) {
            p = new ClientProgram;
            // Freed with the application, while Qt is still there.
            qAddPostRoutine([] {
                delete p;
                p = nullptr;
            });
        }
        return *p;
    }

    void writeConnection()
    {
        IniFile ini(ConfigFile());
        ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("Type"), 0);
        ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("TCP"), m_server->tcpPort());
        ini.writeInteger(QStringLiteral("Connection"), QStringLiteral("HTTP"), m_server->httpPort());
        ini.writeString(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    }

    ServerHarness::Engine m_engine;
    std::unique_ptr<ServerHarness> m_server;
    QPointer<TClientMainForm> m_main;
    QString m_user, m_password;
    QString m_error;
};

// Runs the test object on SQLite, then on PostgreSQL when TARVANE_TEST_PG is set, in one
// process with one client program.
#define CLIENT_PROGRAM_TEST_MAIN(TestClass) ENGINES_TEST_MAIN(TestClass, QApplication)
