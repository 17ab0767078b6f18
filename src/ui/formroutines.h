// Routines that find, raise and close the application's windows, and the user-interface
// language as the shared records unit reports it.
#pragma once

#include "core/commontypes.h"
#include "core/language.h"

#include <QString>

// Shows the application's window of that name (letter case ignored) modally and returns its
// result; an unknown name shows "Can't find the form [name]." and returns 0.
int RunForm(const QString &FormName);
// True when a window of that name exists (letter case ignored).
bool FormLoaded(const QString &FormName);
// Brings the window of that name to the front; errors and unknown names are ignored.
void BringFormToFront(const QString &FormName);
// Closes every sub-window of the main window's multiple-document area; true when none is left.
bool CloseAll();

class QObject;
class QWidget;

// Closes the sub-window a form lives in, or the form itself when it stands alone.
void closeHostWindow(QWidget *form);

// Fills titles from the check boxes (Tx11CheckBox) on owner, in creation order: "0", the box's
// hint (the field name) and its Arabic and English captions.
void GetItem_Titles(QObject *owner, TTreatmentColums &titles);

// Arabic while the keyboard types with the session's Arabic layout group, else English; the
// user interface's language where layouts cannot be switched (ui/keyboardlayouts.h).
TLanguage GetLanguage();
// Switches the keyboard to the session's next layout group.
void ChangeLanguage();
