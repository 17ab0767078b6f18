// What an account editor may give: nobody grants a right he does not hold. The rights of an
// account are its administration rights, its three default masks (folders, documents,
// treatments) and its screen rights; a grant is what an account has after a change beyond what
// it had before.
#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

class Tx11AdoConnection;
struct ClientChangeRow;

namespace AccountGrants {

struct Rights
{
    int features = 0;
    int folder = 0;
    int doc = 0;
    int treat = 0;
    // Screen key (lower case) -> Operate 1, Add 2, Edit 4, Delete 8. An account without any
    // row may open every screen (allScreens); keys missing from a non-empty list too.
    QMap<QString, int> screens;
    bool allScreens = true;
};

// The stored rights of an account (std::nullopt when there is no such row).
std::optional<Rights> stored(Tx11AdoConnection &conn, int userId);
// The masks and administration rights a secUsers change-log row leaves; a new row's missing
// columns take the table's defaults, a change keeps the screen rights of before.
Rights afterRow(const ClientChangeRow &row, const Rights &before);
Rights beforeRow(const ClientChangeRow &row);
// The screen rights string's entries as the screen part of after (keys not listed stay as the
// list implies: all four rights).
void setScreens(Rights &after, const QMap<QString, int> &screens);

// The rights after holds beyond before that granter lacks, named for the refusal (English, the
// server's language); empty when the change grants nothing the granter does not hold.
QString missingGrants(const Rights &granter, const Rights &before, const Rights &after);
// True when every right of account is held by granter (editing him cannot be a way to reach
// rights above one's own).
bool within(const Rights &account, const Rights &granter);

// "You have no premission to do this task" with a second line naming what is missing.
QString refusalText(const QString &missing);

} // namespace AccountGrants
