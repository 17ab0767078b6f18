// Keyboard layouts that follow the focus, over the session's XKB groups.
#include "ui/keyboardlayouts.h"

#include "core/logfile.h"
#include "ui/xkbgroups.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace KeyboardLayouts {

namespace {

// Maps the session's XKB groups to an Arabic and an English one and locks whichever suits the
// focused control. Each request takes a fresh snapshot through readGroups, and lock makes the
// switch, noting the user's own group before the first one. Focus changes arrive in followFocus,
// which leaves the choice to an enclosing KeyboardLayoutChooser or else applies followControl.
// Losing the application's activation runs restoreUserGroup, which also forgets the noted group,
// so the next switch notes it anew.
struct Groups
{
    int arabic = -1;
    int english = -1;
    int count = 0;
    int active = -1;
};

// The group the user had before the program switched, given back when it loses the focus.
std::optional<int> s_userGroup;
int s_lastLogged = -1;  // 0: logged as unavailable, 1: as available

bool isArabicGroup(const QString &name, const QStringList &symbols)
{
    // A symbols entry counts when it is the bare file or the file with a variant: "ara" and
    // "ara(azerty)" match, a longer name that merely begins with ara does not. The group's name
    // decides only when no entry matches.
    for (const QString &file : symbols)
        if (file == u"ara" || file.startsWith(u"ara("))
            return true;
    return name.contains(u"Arabic", Qt::CaseInsensitive);
}

bool isUsEnglishGroup(const QString &name, const QStringList &symbols)
{
    for (const QString &file : symbols)
        if (file == u"us" || file.startsWith(u"us("))
            return true;
    return name.startsWith(u"English (US)");
}

// With groups German, US, Arabic it gives english 1 and arabic 2; with French, Arabic there is no
// US group, so english falls back to firstOther, 0.
Groups readGroups()
{
    Groups g;
    const XkbGroups::Keymap map = XkbGroups::readKeymap();
    g.count = int(map.names.size());
    g.active = map.active;
    int firstOther = -1;
    for (int i = 0; i < g.count; ++i) {
        const QStringList symbols = map.symbols.value(i);
        if (isArabicGroup(map.names.at(i), symbols)) {
            if (g.arabic < 0)
                g.arabic = i;
        } else {
            if (firstOther < 0)
                firstOther = i;
            if (g.english < 0 && isUsEnglishGroup(map.names.at(i), symbols))
                g.english = i;
        }
    }
    if (g.english < 0)
        g.english = firstOther;
    // The indexes found so far stay set, so callers must test count before using them.
    if (g.arabic < 0 || g.english < 0)
        g.count = 0;  // nothing to switch between
    const int state = g.count > 0 ? 1 : 0;
    // Focus moves read the groups again and again, so a line is logged only when the availability
    // differs from the last one logged.
    if (state != s_lastLogged) {
        s_lastLogged = state;
        if (!state)
            LogAdd(XkbGroups::connected()
                       ? QStringLiteral("Keyboard layouts: the session has no Arabic layout beside another; "
                                        "the layout is not switched")
                       : QStringLiteral("Keyboard layouts: not an X11 session; the layout is not switched"));
        else
            LogAdd(QStringLiteral("Keyboard layouts: Arabic is group %1, English group %2 of %3")
                       .arg(g.arabic + 1).arg(g.english + 1).arg(map.names.size()));
    }
    return g;
}

void lock(const Groups &g, int group)
{
    if (g.count == 0 || group < 0 || group == g.active)
        return;
    // Only the first switch records the group: going from 0 to 1 and then to 2 still gives back 0.
    if (!s_userGroup)
        s_userGroup = g.active;
    XkbGroups::lockGroup(group);
}

}  // namespace

bool available()
{
    return readGroups().count > 0;
}

int activeGroup()
{
    const Groups g = readGroups();
    return g.count > 0 ? g.active : -1;
}

bool arabicActive()
{
    const Groups g = readGroups();
    return g.count > 0 && g.active == g.arabic;
}

void activate(Layout layout)
{
    const Groups g = readGroups();
    lock(g, layout == Arabic ? g.arabic : g.english);
}

void activateGroup(int group)
{
    const Groups g = readGroups();
    if (group < g.count)
        lock(g, group);
}

void activateNext()
{
    const Groups g = readGroups();
    // The last group wraps to the first: with three groups, active 2 gives (2 + 1) % 3 = 0.
    if (g.count > 0)
        lock(g, (g.active + 1) % g.count);
}

void followControl(QWidget *control, bool numeric)
{
    if (!control)
        return;
    if (numeric || qobject_cast<QAbstractSpinBox *>(control)) {
        activate(English);
        return;
    }
    if (control->window()->layoutDirection() != Qt::RightToLeft)
        return;
    activate(control->layoutDirection() == Qt::RightToLeft ? Arabic : English);
}

void restoreUserGroup()
{
    if (!s_userGroup)
        return;
    const int group = *s_userGroup;
    s_userGroup.reset();
    const Groups g = readGroups();
    if (g.count > 0 && group != g.active)
        XkbGroups::lockGroup(group);
}

namespace {

KeyboardLayoutChooser *chooserOf(QWidget *w, QWidget **owner)
{
    // The climb includes the window itself and stops there; owner is written only on a hit.
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto *c = dynamic_cast<KeyboardLayoutChooser *>(w)) {
            *owner = w;
            return c;
        }
    return nullptr;
}

void followFocus(QWidget *old, QWidget *now)
{
    // An inactive program must not switch, since the group is shared by the whole session.
    if (!now || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    QWidget *owner = nullptr, *oldOwner = nullptr;
    KeyboardLayoutChooser *chooser = chooserOf(now, &owner);
    if (chooser) {
        // The focus moving inside the control (a grid and its cell editor) changes nothing.
        chooserOf(old, &oldOwner);
        if (oldOwner != owner)
            chooser->enterKeyboardLayout();
        return;
    }
    followControl(now);
}

}  // namespace

void installFollower()
{
    static bool installed = false;
    // Without an application object nothing is marked installed, so a later call can still
    // connect.
    if (installed || !qApp)
        return;
    installed = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget *old, QWidget *now) { followFocus(old, now); });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
        // A null old widget makes a chooser count as newly entered, so its layout is applied again
        // on return.
        if (state == Qt::ApplicationActive)
            followFocus(nullptr, QApplication::focusWidget());
        else
            restoreUserGroup();
    });
}

}  // namespace KeyboardLayouts
