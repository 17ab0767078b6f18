// Modal dialog runner (see modal.h).
#include "ui/modal.h"

#include "core/logfile.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QGuiApplication>
#include <QWidget>

namespace {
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

int execModal(QDialog *dialog, int headlessResult, const QString &logText)
{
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
