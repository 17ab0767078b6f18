// Form-wide hot keys of the buttons: a key pressed anywhere in a window goes first to the buttons
// of that window, the one created last first; a disabled or non-matching button passes it on,
// and a key that no button takes reaches the window's controls as usual.
#pragma once

#include <QKeySequence>
#include <QWidget>

#include <functional>

// The button decides: it returns true when it consumed the key (enabled and matching).
using HotKeyHandler = std::function<bool(QKeyCombination key)>;

// Registers a button in the chain; it leaves the chain when it is destroyed.
void registerHotKeyButton(QWidget *button, HotKeyHandler handler);

// The key of a key event as the hot keys compare it (keypad flag dropped).
QKeyCombination hotKeyOf(const QKeyEvent *event);
bool hotKeyMatches(const QKeySequence &hotKey, QKeyCombination key);
