// Version facts shared by the client and the server.
#pragma once

#include <QString>

namespace tarvane {

// The archive schema version this build serves and expects (setting 1 "Version").
inline constexpr char kSchemaVersion[] = "1.0.47";

QString programVersion();

} // namespace tarvane
