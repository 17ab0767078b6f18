// Routines that find, raise and close the application's windows, and the user-interface
// language as the shared records unit reports it.
#pragma once

#include "core/commontypes.h"
#include "core/language.h"

#include <QString>

#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QObject;
class QWidget;

// Shows the application's window of that name (letter case ignored) modally and returns its
// result; an unknown name shows "Can't find the form [name]." and returns 0.
int RunForm(const QString &FormName);
// True when a window of that name exists (letter case ignored), a screen in a sub-window of the
// main window's MDI area included.
bool FormLoaded(const QString &FormName);
// Brings the window of that name to the front; errors and unknown names are ignored.
void BringFormToFront(const QString &FormName);
// The window or MDI screen of that name (letter case ignored), or nullptr.
QWidget *findScreen(const QString &name);
// Brings form's window to the front: the sub-window it lives in (shown again when minimised and
// made the area's active one), else the form itself.
void raiseWindow(QWidget *form);
// Closes every sub-window of the main window's multiple-document area; true when none is left.
// Nothing closes while a window holds unsaved changes (ChildrenMayClose).
bool CloseAll();
// Asks each sub-window of the main window's area whether it may close (its form companion's
// unsaved-changes check); the first that may not is raised, its message shown, and the answer
// is false.
bool ChildrenMayClose();

// Puts a screen's form into a new sub-window of area, inside a scroll area of its own: a form
// wider or taller than the sub-window scrolls within it instead of pushing the sub-window (and
// the main window around the area) past the screen. The sub-window takes the form's title,
// closes through the form (its close query decides) and goes when the form does; it starts at
// the form's designed size (the size it was given before, else its size hint) within the area
// and is freed when closed.
QMdiSubWindow *addScreenSubWindow(QMdiArea *area, QWidget *form);
// The MDI sub-window form lives in (directly or inside the frame's scroll area), or nullptr.
QMdiSubWindow *hostSubWindow(const QWidget *form);

// Closes the sub-window a form lives in, or the form itself when it stands alone.
void closeHostWindow(QWidget *form);
// The Escape of a screen: the key without Shift, Ctrl or Alt that none of its controls answered
// runs onEscape, which by default closes the screen (closeHostWindow). Dialogs have it from
// QDialog (Escape rejects) and need nothing.
void closeOnEscape(QWidget *screen, std::function<void()> onEscape = {});

// Fills titles from the check boxes (Tx11CheckBox) on owner, in creation order: "0", the box's
// hint (the field name) and its Arabic and English captions.
void GetItem_Titles(QObject *owner, TTreatmentColums &titles);

// Arabic while the keyboard types with the session's Arabic layout group, else English; the
// user interface's language where layouts cannot be switched (ui/keyboardlayouts.h).
TLanguage GetLanguage();
// Switches the keyboard to the session's next layout group.
void ChangeLanguage();
