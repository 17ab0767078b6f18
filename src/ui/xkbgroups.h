// The layout groups of an X11 session's keyboard, read and locked through XKB. Only the
// keyboard-layout switch uses it; X11's headers stay inside its source file.
#pragma once

#include <QString>
#include <QStringList>

namespace XkbGroups {

struct Keymap
{
    // One entry per group of the keymap: its name ("English (US)", "Arabic") and the symbol
    // files that fill it ("us", "ara(digits)"), in group order.
    QStringList names;
    QList<QStringList> symbols;
    int active = -1;  // the group the keyboard types with now
};

// The session of this program's X11 connection; false where the platform is not X11 (the
// offscreen platform included) or the server has no XKB.
bool connected();
// The keymap of the core keyboard; no groups when not connected.
Keymap readKeymap();
// Locks the core keyboard to a group (0-based); false when not connected.
bool lockGroup(int group);

// The symbol files per group of a keymap's symbols name ("pc+us+ara:2+inet(evdev)": group 1
// has pc, us and inet(evdev), group 2 ara).
QList<QStringList> symbolsByGroup(const QString &symbolsName, int groupCount);

}  // namespace XkbGroups
