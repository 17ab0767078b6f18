// Form-wide hot keys (see hotkeys.h).
#include "ui/hotkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <vector>

namespace {

// Catches key presses for the whole application and offers each to the registered buttons of the
// window it was sent to, newest first, until a handler returns true. Registering a button creates
// the shared dispatcher on first use and installs it as a filter on qApp. Handlers get the key
// from hotKeyOf, so hotKeyMatches compares it without the keypad flag.
struct Entry {
    QPointer<QWidget> button;
    HotKeyHandler handler;
};

class HotKeyDispatcher : public QObject
{
public:
    explicit HotKeyDispatcher(QObject *parent) : QObject(parent) {}
    std::vector<Entry> entries;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *target = static_cast<QWidget *>(watched);
        // Key events propagate to parents through the filter again; look at the first delivery only.
        // (A non-matching key is harmless to look at twice.)
        if (QWidget *focus = QApplication::focusWidget(); focus && focus != target && target->isAncestorOf(focus))
            return false;
        QWidget *window = target->window();
        const QKeyCombination key = hotKeyOf(static_cast<QKeyEvent *>(event));
        // Copy: a handler may close the window and destroy buttons.
        const std::vector<Entry> snapshot = entries;
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
            // A handler called earlier in this loop may have destroyed this button; its QPointer
            // in the copy is then null.
            if (!it->button || it->button->window() != window)
                continue;
            if (it->handler(key)) {
                event->accept();
                return true;
            }
        }
        return false;
    }
};

HotKeyDispatcher *dispatcher()
{
    // qApp owns the dispatcher, so the pointer clears itself when the application object goes.
    static QPointer<HotKeyDispatcher> instance;
    if (!instance) {
        instance = new HotKeyDispatcher(qApp);
        qApp->installEventFilter(instance);
    }
    return instance;
}

} // namespace

void registerHotKeyButton(QWidget *button, HotKeyHandler handler)
{
    HotKeyDispatcher *d = dispatcher();
    d->entries.push_back({button, std::move(handler)});
    QObject::connect(button, &QObject::destroyed, d, [d, button] {
        // QPointers are already null when destroyed is emitted, so the null test finds the entry.
        std::erase_if(d->entries, [button](const Entry &e) { return !e.button || e.button == button; });
    });
}

QKeyCombination hotKeyOf(const QKeyEvent *event)
{
    return QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
}

bool hotKeyMatches(const QKeySequence &hotKey, QKeyCombination key)
{
    // Only the first chord counts: "Ctrl+K, Ctrl+C" matches at Ctrl+K.
    return !hotKey.isEmpty() && hotKey[0] == key;
}
