// The frame the archive's MDI screen windows share, and how a screen opens one: the window
// already open is raised (a user without the screen's right is refused by requireScreenRight,
// core/registries.h).
#pragma once

#include "core/registries.h"
#include "ui/formroutines.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;
class Tx11Form;
class Tx11Panel;

class ScreenWindow : public QWidget
{
    Q_OBJECT
public:
    Tx11Form *Fx;

protected:
    // The object name the main window finds the window by; freed when closed; its place (and
    // unless saveSize is false its size) kept between sessions; the caption panel on top of
    // windowLayout().
    ScreenWindow(const QString &name, const QString &captionA, const QString &captionE, QWidget *parent,
                 bool saveSize = true);

    QVBoxLayout *windowLayout() const { return m_layout; }
    Tx11Panel *captionPanel() const { return m_caption; }
    void closeWindow();
    // Escape without Shift, Ctrl or Alt (closeOnEscape, ui/formroutines.h): closes the window
    // unless the window says otherwise.
    virtual void escapePressed();

private:
    QVBoxLayout *m_layout;
    Tx11Panel *m_caption;
};

// Brings the open window of that name to the front: true when there was one.
bool raiseOpenWindow(const QString &windowName);

// Shows a screen's window inside the main window, freed when closed.
void showScreenWindow(QWidget *window);

namespace detail {
// The window in slot, when open, is raised; otherwise check() may refuse (it raises), create
// makes the window (nullptr when it is not to open after all) and it is shown inside the main
// window. The window is freed when closed, and slot forgets it then.
template <class W, class Check, class Create>
W *openScreenAfter(QPointer<W> &slot, Check check, Create create)
{
    if (slot) {
        raiseWindow(slot.data());
        return slot.data();
    }
    check();
    W *window = create();
    if (!window)
        return nullptr;
    slot = window;
    showScreenWindow(window);
    return window;
}
} // namespace detail

// A screen opened once: the window in slot, when open, is raised; otherwise the user's right to
// open screenKey is checked (none for an empty key; a refusal raises requireScreenRight's
// message), create makes the window (nullptr when it is not to open after all) and it is shown
// inside the main window. The window is freed when closed, and slot forgets it then.
template <class W, class Create>
W *openScreen(QPointer<W> &slot, const QString &screenKey, Create create)
{
    return detail::openScreenAfter(
        slot, [&screenKey] { if (!screenKey.isEmpty()) requireScreenRight(screenKey); }, create);
}

// As above for a window that serves several screens: it opens for a user holding "Open" on any
// of screenKeys (none: for everybody), else refuses naming them (requireAnyScreenRight).
template <class W, class Create>
W *openScreen(QPointer<W> &slot, const QStringList &screenKeys, Create create)
{
    return detail::openScreenAfter(slot, [&screenKeys] { requireAnyScreenRight(screenKeys); }, create);
}
