// Commands that open another screen are offered only to a user given that screen, in every
// window, as the main window offers its menus: a command is greyed while the logged-in user
// holds "Open" on none of its screens.
#pragma once

#include <QStringList>

class QObject;

// Greys command (an action or a widget) while the logged-in user may open none of screenKeys
// (core/registries.h, CanUserOpenAny), and keeps it greyed whatever its window enables later; for
// a user given one of them the window enables it as before. The screen's own entry still refuses
// by name when reached another way. The keys stay on the command as its "opensScreens" property.
void gateScreenCommand(QObject *command, const QStringList &screenKeys);
inline void gateScreenCommand(QObject *command, const QString &screenKey)
{
    gateScreenCommand(command, QStringList{screenKey});
}
