// What an account editor may give: nobody grants a right he does not hold. The rights of an
// account are its administration rights, its three default masks (folders, documents,
// treatments), its screen rights (exactly those listed for it) and its rights on folders,
// documents and treatments (its own permission rows, else its group's). A grant is what an
// account has after a change beyond what it had before.
#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <tuple>

class Tx11AdoConnection;

namespace AccountGrants {

struct Masks
{
    int folder = 0;
    int doc = 0;
    int treat = 0;
};

// A permission row's object: the folder, the document (0 for the folder) and the treatment.
struct ObjectKey
{
    int folder = 0;
    int doc = 0;
    qint64 treatment = 0;
    bool operator<(const ObjectKey &o) const
    {
        return std::tie(folder, doc, treatment) < std::tie(o.folder, o.doc, o.treatment);
    }
};

struct Rights
{
    int features = 0;
    int folder = 0;
    int doc = 0;
    int treat = 0;
    int parent = 0;
    // Screen key (exact) -> Operate 1, Add 2, Edit 4, Delete 8; a screen not listed is closed.
    QMap<QString, int> screens;
    QMap<ObjectKey, Masks> own;   // the account's permission rows
    QMap<ObjectKey, Masks> group; // its group's, which serve where it has none
};

// The stored rights of account userId. An id without an account row holds nothing but the
// permission rows left under its id.
Rights stored(Tx11AdoConnection &conn, int userId);
// r in the group parent: the group's permission rows serve it.
void setGroup(Tx11AdoConnection &conn, Rights &r, int parent);

// The rights after holds beyond before that granter lacks, named for the refusal (English, the
// server's language); empty when the change grants nothing the granter does not hold.
QString missingGrants(const Rights &granter, const Rights &before, const Rights &after);
// True when every right of account is held by granter (editing him cannot be a way to reach
// rights above one's own).
bool within(const Rights &account, const Rights &granter);

// True when a and b hold the same rights (features, masks, group, screens and permission rows;
// a screen not listed is closed).
bool sameRights(const Rights &a, const Rights &b);

// "You have no premission to do this task" with a second line naming what is missing.
QString refusalText(const QString &missing);

} // namespace AccountGrants
