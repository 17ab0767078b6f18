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
// headless case.
int execModal(QDialog *dialog, int headlessResult, const QString &logText);

// Moves the focus to the control an error or message concerns. Widgets get the focus; other
// objects (dataset fields) go to the installed field-focus hook. Errors are ignored.
using FieldFocusHook = std::function<void(QObject *control)>;
void setFieldFocusHook(FieldFocusHook hook);
void focusControlAfterMessage(QObject *control);
