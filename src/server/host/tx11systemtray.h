// The server's notification-area icon: a bilingual tip, a popup menu on a right click and the
// menu's default action on a double click. Without a notification area (or a display) there
// is no icon: the server keeps running and logs what the icon would show.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

class Tx11SystemTray : public QObject
{
    Q_OBJECT
public:
    explicit Tx11SystemTray(QObject *parent = nullptr);
    ~Tx11SystemTray() override;

    QString Hint_a() const { return m_hintA; }
    QString Hint_e() const { return m_hintE; }
    void setHint_a(const QString &hint);
    void setHint_e(const QString &hint);
    // The tip shown now: the side of the program's language, or the application name when
    // that side is empty.
    QString hint() const { return m_hint; }

    QMenu *PopupMenu() const { return m_menu; }
    void setPopupMenu(QMenu *menu);

    // True when an icon is in a notification area.
    bool isVisible() const;
    // The picture the icon shows (or would show): the product's logo.
    QIcon icon() const { return m_picture; }

    // Runs the first enabled default action of the menu (QMenu::defaultAction), then
    // emits OnDblClick. Public so the double-click path can be exercised without a display.
    void doubleClicked();

signals:
    void OnDblClick();

private:
    void updateHint();

    QSystemTrayIcon *m_icon = nullptr;
    QIcon m_picture;
    QMenu *m_menu = nullptr;
    QString m_hintA;
    QString m_hintE;
    QString m_hint;
};
