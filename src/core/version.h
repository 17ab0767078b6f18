// Version facts shared by the client and the server.
#pragma once

#include <QString>

// The archive schema version this build serves and expects (setting 1 "Version").
inline constexpr char SchemaVersion[] = "1.0.47";

QString programVersion();

// The programs' title ("Tarvane  System - Tarvane  System"), as the server's tray hint shows it.
// It is not made Qt's application display name: X11 window managers would show that once more
// after every window's own title.
QString applicationTitle();
