// Version facts shared by the client and the server.
#pragma once

#include <QString>

// The archive schema version this build serves and expects (setting 1 "Version").
inline constexpr char SchemaVersion[] = "1.0.47";

QString programVersion();
