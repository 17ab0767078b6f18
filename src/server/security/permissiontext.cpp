// Rights masks and the permission text (see permissiontext.h).
#include "server/security/permissiontext.h"

#include "core/values.h"

#include <QStringList>

namespace {

// Used only for reading the text back; UserPermRecToString joins with its own '|' literal, so the
// two must change together.
const TDelimiters kBar("|");

// The 27 flags in their fixed order: administration, folder, document, treatment.
template<class F>
void forEachFlag(TzSecUserInfo &R, F &&f)
{
    auto &u = R.secUser;
    for (bool *b : {&u.CanAddGroup, &u.CanDelGroup, &u.CanAddUser, &u.CanDelUser, &u.CanEditPerm, &u.CanViewUserLog})
        f(0, b);
    auto &fo = R.secFolder;
    for (bool *b : {&fo.CanAdd, &fo.CanDel, &fo.CanMove, &fo.CanLock, &fo.CanAssign})
        f(1, b);
    for (int area : {2, 3}) {
        auto &d = area == 2 ? R.secDoc : R.secTreat;
        for (bool *b : {&d.CanAdd, &d.CanCopyOut, &d.CanDel, &d.CanCheck, &d.CanUndo, &d.CanMove, &d.CanEdit, &d.CanLock})
            f(area, b);
    }
}

} // namespace

// Each area counts its bits from 0 in the order forEachFlag visits them, so that order fixes the
// meaning of the masks. A folder mask of 5 (binary 101) sets CanAdd and CanMove and clears CanDel,
// CanLock and CanAssign.
void GetUserFullPremRecValues(int features, int folder, int doc, int treat, TzSecUserInfo &R)
{
    const int masks[4] = {features, folder, doc, treat};
    int bit[4] = {0, 0, 0, 0};
    forEachFlag(R, [&](int area, bool *flag) { *flag = (masks[area] >> bit[area]++) & 1; });
}

void GetUserFullPremMainValues(const TzSecUserInfo &R, int &features, int &folder, int &doc, int &treat)
{
    int masks[4] = {0, 0, 0, 0};
    int bit[4] = {0, 0, 0, 0};
    // forEachFlag hands out writable pointers, so the const record is walked through a copy.
    TzSecUserInfo copy = R;
    forEachFlag(copy, [&](int area, bool *flag) {
        if (*flag)
            masks[area] |= 1 << bit[area];
        // Counts cleared flags too; otherwise every flag after a false one would land on too low a
        // bit.
        ++bit[area];
    });
    features = masks[0];
    folder = masks[1];
    doc = masks[2];
    treat = masks[3];
}

QString UserPermRecToString(const TzSecUserInfo &R)
{
    // The name goes in unescaped: a "|" inside it would shift every later field for
    // UserPermStringToRec.
    QStringList fields{QString::number(R.User_id), R.User_name, QString::number(R.Parent_ID)};
    TzSecUserInfo copy = R;
    forEachFlag(copy, [&](int, bool *flag) { fields << (*flag ? QStringLiteral("TRUE") : QStringLiteral("FALSE")); });
    return fields.join(QLatin1Char('|'));
}

TzSecUserInfo UserPermStringToRec(const QString &text)
{
    TzSecUserInfo R;
    // Each read takes the next field off the front of rest, so the reads must keep the order in
    // which UserPermRecToString writes.
    QString rest = text;
    R.User_id = GetInteger(rest, kBar);
    R.User_name = GetToken(rest, kBar);
    R.Parent_ID = GetInteger(rest, kBar);
    forEachFlag(R, [&](int, bool *flag) { *flag = GetBoolean(rest, kBar); });
    return R;
}
