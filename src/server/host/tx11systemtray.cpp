// Notification-area icon over QSystemTrayIcon, with a logging fall-back.
#include "server/host/tx11systemtray.h"

#include "core/language.h"
#include "core/logfile.h"
#include "core/version.h"
#include "server/host/serverprompt.h"
#include "ui/about/appabout.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

// Shows the server's state in the notification area, or in the log when m_icon stays null. That
// choice is made once, in this constructor, and the other methods test m_icon before using it.
// Both hint setters go through updateHint, which picks the text for the program's language and
// passes on only real changes.
Tx11SystemTray::Tx11SystemTray(QObject *parent) : QObject(parent)
{
    m_hint = applicationTitle();
    m_picture = productIcon();
    if (serverHasDisplay() && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_icon = new QSystemTrayIcon(this);
        m_icon->setIcon(m_picture);
        m_icon->setToolTip(m_hint);
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick)
                        doubleClicked();
                });
        m_icon->show();
    } else {
        LogAdd(QStringLiteral("No notification area: %1 runs without an icon.")
                   .arg(applicationTitle()));
    }
}

Tx11SystemTray::~Tx11SystemTray()
{
    if (m_icon)
        m_icon->hide();
}

void Tx11SystemTray::setHint_a(const QString &hint)
{
    m_hintA = hint;
    updateHint();
}

void Tx11SystemTray::setHint_e(const QString &hint)
{
    m_hintE = hint;
    updateHint();
}

void Tx11SystemTray::setPopupMenu(QMenu *menu)
{
    // QSystemTrayIcon does not take ownership of the menu and neither does this class, so the menu
    // must stay alive while it is set here.
    m_menu = menu;
    if (m_icon)
        m_icon->setContextMenu(menu);
}

bool Tx11SystemTray::isVisible() const { return m_icon && m_icon->isVisible(); }

void Tx11SystemTray::doubleClicked()
{
    if (m_menu) {
        QAction *def = m_menu->defaultAction();
        if (def && def->isEnabled())
            def->trigger();
    }
    // Emitted even when there is no menu or its default action is disabled.
    emit OnDblClick();
}

void Tx11SystemTray::updateHint()
{
    QString hint = BiStr(m_hintA, m_hintE);
    if (hint.isEmpty())
        hint = applicationTitle();
    // The notification area shows at most 127 characters of a tip.
    hint.truncate(127);
    // Compared after the cut, so a change past character 127 or in the language not shown causes
    // neither a tip update nor a repeated log line.
    if (hint == m_hint)
        return;
    m_hint = hint;
    if (m_icon)
        m_icon->setToolTip(hint);
    else
        LogAdd(QStringLiteral("Server status: %1").arg(hint));
}
