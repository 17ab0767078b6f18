// The server's hidden main window: it carries the notification-area icon and its menu
// (Shut down, Options, Restore DB, About ...). It is never shown.
#pragma once

#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class Tx11SystemTray;

class TServerMainForm : public QWidget
{
    Q_OBJECT
public:
    // pDatabaseVersion answers the About box's version text (the archive's setting 1).
    explicit TServerMainForm(std::function<QString()> pDatabaseVersion, QWidget *parent = nullptr);

    Tx11SystemTray *SysTray = nullptr;
    QMenu *Menu = nullptr;
    QAction *mShutDown = nullptr;
    QAction *mBackupOptions = nullptr;
    QAction *mRestoreDB = nullptr;
    QAction *mAbout = nullptr;

    // The shut-down question; headless it is answered No (see serverprompt.h).
    static QString shutDownQuestion();

    // Asks the shut-down question; on Yes quits the application.
    void shutDown();

signals:
    // Emitted when the user confirmed the shut-down, before the application quits.
    void shutDownRequested();

private:
    void Button_Click(QAction *sender);

    std::function<QString()> m_databaseVersion;
};
