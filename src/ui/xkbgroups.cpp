// The layout groups of an X11 session's keyboard through XKBlib, on Qt's own X connection.
#include "ui/xkbgroups.h"

#include <QGuiApplication>

#ifdef TARVANE_HAVE_XKB
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace XkbGroups {

// Turns the X server's description of the core keyboard into a Keymap and locks one of its groups.
// connected, readKeymap and lockGroup each get the connection from display(), and give a false or
// empty result when it is null. readKeymap passes the keymap's symbols name through
// symbolsByGroup, which needs no connection and is compiled in either build. Without
// TARVANE_HAVE_XKB, the stubs at the end give the same answers as a missing connection.
QList<QStringList> symbolsByGroup(const QString &symbolsName, int groupCount)
{
    QList<QStringList> groups(qMax(0, groupCount));
    for (const QString &part : symbolsName.split(u'+', Qt::SkipEmptyParts)) {
        QString file = part;
        int group = 1;
        // "ara:2" fills group 2; a file without a group number fills group 1.
        const qsizetype colon = part.lastIndexOf(u':');
        if (colon > 0) {
            bool ok = false;
            const int n = part.mid(colon + 1).toInt(&ok);
            // A suffix that is no number leaves the part whole, colon included, in group 1.
            if (ok) {
                group = n;
                file = part.left(colon);
            }
        }
        // A group beyond the keymap is dropped: with groupCount 2, "ara:3" goes nowhere.
        if (group >= 1 && group <= groups.size())
            groups[group - 1] << file;
    }
    return groups;
}

#ifdef TARVANE_HAVE_XKB

namespace {

Display *display()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *dpy = app ? app->display() : nullptr;
    if (!dpy)
        return nullptr;
    // Stays -1 until a connection exists, because a null dpy has already returned above.
    static int checked = -1;  // whether the server has XKB, asked once
    if (checked < 0) {
        int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        checked = XkbQueryExtension(dpy, &opcode, &event, &error, &major, &minor) ? 1 : 0;
    }
    return checked ? dpy : nullptr;
}

QString atomName(Display *dpy, Atom atom)
{
    if (atom == 0)
        return QString();
    char *name = XGetAtomName(dpy, atom);
    const QString text = QString::fromUtf8(name);
    XFree(name);
    return text;
}

}  // namespace

bool connected()
{
    return display() != nullptr;
}

Keymap readKeymap()
{
    Keymap map;
    Display *dpy = display();
    if (!dpy)
        return map;
    XkbDescPtr desc = XkbAllocKeyboard();
    if (!desc)
        return map;
    desc->device_spec = XkbUseCoreKbd;
    if (XkbGetControls(dpy, XkbGroupsWrapMask, desc) == Success && desc->ctrls
        && XkbGetNames(dpy, XkbGroupNamesMask | XkbSymbolsNameMask, desc) == Success && desc->names) {
        // The bound keeps g inside names->groups, which has XkbNumKbdGroups entries.
        const int count = qBound(0, int(desc->ctrls->num_groups), XkbNumKbdGroups);
        for (int g = 0; g < count; ++g)
            map.names << atomName(dpy, desc->names->groups[g]);
        map.symbols = symbolsByGroup(atomName(dpy, desc->names->symbols), count);
        XkbStateRec state;
        if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success)
            map.active = state.group;
    }
    // True frees desc with all its parts, also when a query above failed.
    XkbFreeKeyboard(desc, 0, True);
    return map;
}

bool lockGroup(int group)
{
    Display *dpy = display();
    if (!dpy || group < 0 || group >= XkbNumKbdGroups)
        return false;
    const bool ok = XkbLockGroup(dpy, XkbUseCoreKbd, unsigned(group));
    // XkbLockGroup only queues its request; without the flush it could wait in Xlib's buffer. So
    // ok tells that the request was issued, not that the group has changed.
    XFlush(dpy);
    return ok;
}

#else

bool connected() { return false; }
Keymap readKeymap() { return {}; }
bool lockGroup(int) { return false; }

#endif

}  // namespace XkbGroups
