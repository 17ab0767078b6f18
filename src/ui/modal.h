// Runs the library's modal dialogs: normally with exec(); with a test hook installed the hook
// answers (it clicks a button or presses a key on the shown dialog); without a display the
// dialog's text is logged and it takes the answer that destroys nothing.
#pragma once

#include <QString>

#include <functional>

class QDialog;
class QObject;

using ModalDialogHook = std::function<void(QDialog *dialog)>;

// Installs (or, with an empty hook, removes) the answering hook; returns the previous one.
ModalDialogHook setModalDialogHook(ModalDialogHook hook);

// True when no display can show a modal dialog (the offscreen platform) and no hook answers.
bool modalDialogsHeadless();

// Shows the dialog modally and returns its result. headlessResult and logText serve the
// headless case. The windows open meanwhile outlive it (ModalScope).
int execModal(QDialog *dialog, int headlessResult, const QString &logText);

// While one lives, a window closed meanwhile (a screen freed on close, by its own button
// pressed through the accessibility interface, a shortcut, a timer) is freed only once the
// last scope has ended: the handler that opened the modal dialog, and the dialog itself, never
// run on in a freed window. Every modal dialog runs inside one; so must any other modal loop.
class ModalScope
{
public:
    // True while a scope lives (a modal dialog runs).
    static bool active();

    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope &) = delete;
    ModalScope &operator=(const ModalScope &) = delete;
};

// Moves the focus to the control an error or message concerns. Widgets get the focus; other
// objects (dataset fields) go to the installed field-focus hook. Errors are ignored.
using FieldFocusHook = std::function<void(QObject *control)>;
void setFieldFocusHook(FieldFocusHook hook);
void focusControlAfterMessage(QObject *control);
