// The screen rights the server keeps for accounts (secUsersList): an account holds exactly the
// screens listed for it. A screen missing from its list is closed, so every path that makes an
// account writes its whole list, and each start writes what the list of registered screens
// (core/registries.h) gained since the archive last saw it.
#pragma once

#include <QMap>
#include <QString>

class Tx11AdoConnection;

namespace ScreenRights {

// The bits of a row's Features: Open 1, Add 2, Edit 4, Delete 8.
constexpr int Open = 1;
constexpr int AllBits = 15;

// The account's screens (exact key -> bits), the first row of each key deciding as the client
// decides; a key it does not list is closed.
QMap<QString, int> of(Tx11AdoConnection &conn, int userId);
// A row with bits for every registered screen the account's list leaves out. False with *error.
bool writeMissing(Tx11AdoConnection &conn, int userId, int bits, QString *error = nullptr);

// The start-up step (in the upgrade's transaction): an archive that never had its screens
// written gets, for every account, each screen it lacks with what it held until then (open: a
// missing screen was held); later, a screen registered since the last start is written closed
// for every account but those that may edit permissions, and one still missing is written
// closed. The registered screens are remembered in the archive. Answers the rows written;
// throws AppError on failure.
int completeArchive(Tx11AdoConnection &conn);

} // namespace ScreenRights
