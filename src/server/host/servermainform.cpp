// The server's hidden main window and its tray menu.
#include "server/host/servermainform.h"

#include "core/language.h"
#include "server/host/maintenancehooks.h"
#include "server/host/serverprompt.h"
#include "server/host/tx11systemtray.h"
#include "ui/about/appabout.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

// Builds the tray menu and carries out its commands. Every item's click arrives at Button_Click,
// which opens a dialog or starts the shut-down. The database version comes through a callback
// asked at each About click, so the form holds no connection itself.
TServerMainForm::TServerMainForm(std::function<QString()> pDatabaseVersion, QWidget *parent)
    : QWidget(parent), m_databaseVersion(std::move(pDatabaseVersion))
{
    setObjectName(QStringLiteral("ServerMainForm"));
    setLayoutDirection(Qt::LeftToRight);
    Menu = new QMenu(this);
    // The label is fixed here, so ServerHost::start applies the language before it makes this
    // form.
    auto item = [this](const char *name, const QString &arabic, const QString &english) {
        QAction *a = Menu->addAction(BiStr(arabic, english));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, a] { Button_Click(a); });
        return a;
    };
    mShutDown = item("mShutDown", QStringLiteral("إنهاء"), QStringLiteral("Shut down"));
    Menu->addSeparator()->setObjectName(QStringLiteral("N1"));
    mBackupOptions = item("mBackupOptions", QStringLiteral("الخيارات"), QStringLiteral("Options"));
    mRestoreDB = item("mRestoreDB", QStringLiteral("استعادة قاعدة البيانات"), QStringLiteral("Restore DB"));
    mAbout = item("mAbout", QStringLiteral("معلومات ..."), QStringLiteral("About ..."));

    SysTray = new Tx11SystemTray(this);
    SysTray->setPopupMenu(Menu);
    SysTray->setHint_a(QStringLiteral("نظام تارفين للأرشفة"));
    SysTray->setHint_e(QStringLiteral("Tarvane Server"));
}

QString TServerMainForm::shutDownQuestion()
{
    return QStringLiteral("سيتم إنهاء العمل ببرنامج Tarvane Server.");
}

void TServerMainForm::shutDown()
{
    if (!serverAskYesNo(shutDownQuestion()))
        return;
    // ServerHost::shutDown is connected directly on this thread, so the transports have stopped
    // before quit() asks the event loop to end.
    emit shutDownRequested();
    QCoreApplication::quit();
}

// Items are told apart by pointer, so the label's language plays no part; an unknown action does
// nothing.
void TServerMainForm::Button_Click(QAction *sender)
{
    if (sender == mShutDown) {
        shutDown();
    } else if (sender == mAbout) {
        // Calling an empty std::function would throw, hence the test.
        ShowAppAbout(m_databaseVersion ? m_databaseVersion() : QString());
    } else if (sender == mRestoreDB) {
        serverMaintenance().ShowRestoreDatabaseDialog();
    } else if (sender == mBackupOptions) {
        serverMaintenance().ShowBackupOptionsDialog();
    }
}
