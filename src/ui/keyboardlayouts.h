// The keyboard layout follows the field being typed into: in a right-to-left window a
// right-to-left control types Arabic and number fields type US English; a grid column types the
// layout of its keyboard choice. The switch picks between the layout groups the desktop has
// configured (XKB on X11) and acts on the whole X session, so the user's own group comes back
// when the program loses the focus. A session without an Arabic group beside another one, or
// not on X11 (the offscreen platform included), switches nothing and says so once in the log.
#pragma once

class QWidget;

namespace KeyboardLayouts {

enum Layout { Arabic, English };

// Whether layouts can be switched: an X11 session whose keymap has an Arabic group and another.
bool available();
// The group the keyboard types with now; -1 when layouts cannot be switched.
int activeGroup();
// Whether the active group is the Arabic one (false when layouts cannot be switched).
bool arabicActive();
// Switches to the group of a layout (US English, or the first group that is not Arabic), to a
// group by number, or to the next group of the keymap.
void activate(Layout layout);
void activateGroup(int group);
void activateNext();

// The layout a control types with when it is entered: numbers in US English; in a
// right-to-left window Arabic for a right-to-left control and US English for the others. A
// control in a left-to-right window keeps the layout the user has.
void followControl(QWidget *control, bool numeric = false);

// Brings back the group the user had before the program first switched (what happens when the
// program loses the focus); nothing when the program switched nothing.
void restoreUserGroup();

// Makes the layout follow the focus and the application's activation; called once at start.
void installFollower();

}  // namespace KeyboardLayouts

// A control that chooses its layout itself when the focus enters it or one of its children (a
// grid by its current column, an edit by its field's type).
class KeyboardLayoutChooser
{
public:
    virtual ~KeyboardLayoutChooser() = default;
    virtual void enterKeyboardLayout() = 0;
};
