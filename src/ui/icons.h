// The program's icons come from one freedesktop icon theme (Tango, installed with the program's
// packages), looked up by their standard names, so every picture has the same style.
#pragma once

#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

// The theme every icon is taken from.
QString iconThemeName();
// Makes the program's theme the one QIcon::fromTheme looks in (once; initUiLibrary calls it).
void initIconTheme();
// The theme's icon of that standard name (a null icon when the theme lacks it).
QIcon themeIcon(const QString &name);
// The icon at about size pixels; a theme that stops at a smaller size is scaled up smoothly.
QPixmap themePixmap(const QString &name, int size);
// A flat tool-bar button with the theme's icon of that name and its text beside it (also its hint).
QToolButton *themeToolButton(QWidget *parent, const QString &iconName, const QString &text);
