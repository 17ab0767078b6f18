// Modal dialog runner (see modal.h).
#include "ui/modal.h"

#include "core/errors.h"
#include "core/logfile.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace {

int g_modalDepth = 0;

QList<QPointer<QObject>> &heldWindows()
{
    static QList<QPointer<QObject>> held;
    return held;
}

// Whether w is a window whose freeing waits for the modal dialogs: a window or dialog, a
// sub-window of the main window's area, or a screen freed on close.
bool heldWhileModal(const QWidget *w)
{
    const Qt::WindowType type = w->windowType();
    return qobject_cast<const QMdiSubWindow *>(w) || w->testAttribute(Qt::WA_DeleteOnClose)
           || (w->isWindow() && (type == Qt::Window || type == Qt::Dialog));
}

// Takes the freeing of such a window while a modal scope lives; ~ModalScope frees it after.
class DeletionHolder : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::DeferredDelete || g_modalDepth == 0)
            return false;
        const auto *w = qobject_cast<const QWidget *>(watched);
        if (!w || !heldWhileModal(w))
            return false;
        if (!heldWindows().contains(watched))
            heldWindows() << watched;
        return true;
    }
};

ModalDialogHook &hookRef()
{
    static ModalDialogHook hook;
    return hook;
}
FieldFocusHook &fieldFocusRef()
{
    static FieldFocusHook hook;
    return hook;
}
} // namespace

ModalDialogHook setModalDialogHook(ModalDialogHook hook)
{
    ModalDialogHook old = std::move(hookRef());
    hookRef() = std::move(hook);
    return old;
}

bool modalDialogsHeadless()
{
    return !hookRef() && QGuiApplication::platformName() == QLatin1String("offscreen");
}

ModalScope::ModalScope()
{
    static QPointer<DeletionHolder> holder;
    if (!holder && QCoreApplication::instance()) {
        holder = new DeletionHolder(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(holder);
    }
    ++g_modalDepth;
}

bool ModalScope::active()
{
    return g_modalDepth > 0;
}

ModalScope::~ModalScope()
{
    if (--g_modalDepth > 0)
        return;
    // Freed once the handlers that ran beneath the dialogs (the one that opened them goes on
    // after them) have returned: posted from there, the deletion waits for the event loop.
    afterHandlers([held = std::exchange(heldWindows(), {})] {
        for (const QPointer<QObject> &o : held)
            if (o)
                o->deleteLater();
    });
}

int execModal(QDialog *dialog, int headlessResult, const QString &logText)
{
    const ModalScope scope;
    if (ModalDialogHook hook = hookRef()) {
        QPointer<QWidget> previous = QApplication::activeWindow();
        dialog->setResult(0);
        dialog->show();
        hook(dialog);
        const int result = dialog->result();
        dialog->hide();
        // As after exec(), the window that was active before gets the activation back.
        if (previous)
            previous->activateWindow();
        return result;
    }
    if (modalDialogsHeadless()) {
        AddToLog(logText);
        return headlessResult;
    }
    return dialog->exec();
}

void setFieldFocusHook(FieldFocusHook hook)
{
    fieldFocusRef() = std::move(hook);
}

void focusControlAfterMessage(QObject *control)
{
    if (!control)
        return;
    try {
        if (auto *w = qobject_cast<QWidget *>(control)) {
            if (w->isEnabled() && w->isVisible())
                w->setFocus(Qt::OtherFocusReason);
        } else if (fieldFocusRef()) {
            fieldFocusRef()(control);
        }
    } catch (...) {
        // Moving the focus is a courtesy; a failure there must not hide the message's outcome.
    }
}
