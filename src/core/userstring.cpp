/*
 * Writes a user record and its screen rights as two bar-joined texts and reads them back. The
 * fields carry no names, so the order in which they are written and cut off again is the format
 * itself. Reading works on a copy of the text from which each token is removed in turn, and
 * missing fields at the end come out as 0, empty or false. The screen rights of a whole read go to
 * the shared screen-rights store instead of into the user record.
 */
#include "core/userstring.h"

#include "core/registries.h"

namespace {

const TDelimiters kBar("|");

QString flag(bool b)
{
    return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

} // namespace

void RecToString(const TzSecUserInfo &pData, const QList<TzSecUsersFormPreviliges> &ScrSec,
                 QString &UserGrPerm, QString &UserScrPerm)
{
    const TzSecUsersPreviliges &u = pData.secUser;
    // getUserMainStringToRec reads these fields by position, so a field added or moved here must
    // change there too, in both programs.
    UserGrPerm = QStringList{QString::number(pData.User_id), pData.Dept_ID.toString(), pData.Dept_Name,
                             pData.Emp_Id.toString(), pData.Emp_Name, pData.User_name,
                             QString::number(pData.Parent_ID), pData.Group_Name, flag(u.CanAddGroup),
                             flag(u.CanDelGroup), flag(u.CanAddUser), flag(u.CanDelUser), flag(u.CanEditPerm),
                             flag(u.CanViewUserLog)}
                     .join(QLatin1Char('|'));
    UserScrPerm.clear();
    for (const TzSecUsersFormPreviliges &s : ScrSec) {
        if (!UserScrPerm.isEmpty())
            UserScrPerm += QLatin1Char('|');
        UserScrPerm += QStringList{s.ScreenKey, flag(s.CanOperate), flag(s.CanAdd), flag(s.CanEdit), flag(s.CanDel)}
                           .join(QLatin1Char('|'));
    }
}

Currency GetCurrency(QString &source, TDelimiters delimiters)
{
    bool ok = false;
    // The token is cut off even when it is no number, so the fields after it stay in step.
    const qint64 v = GetToken(source, delimiters).trimmed().toLongLong(&ok);
    return ok ? Currency::fromWhole(v) : Currency{};
}

QString Getstring(QString &source, TDelimiters delimiters)
{
    return GetToken(source, delimiters);
}

void getUserMainStringToRec(const QString &UserGrPerm, TzSecUserInfo &pData)
{
    QString s = UserGrPerm;
    // Each call removes its field from the front of s, so these statements must keep the order in
    // which RecToString joins the fields.
    pData.User_id = GetInteger(s, kBar);
    pData.Dept_ID = GetCurrency(s, kBar);
    pData.Dept_Name = Getstring(s, kBar);
    pData.Emp_Id = GetCurrency(s, kBar);
    pData.Emp_Name = Getstring(s, kBar);
    pData.User_name = Getstring(s, kBar);
    pData.Parent_ID = GetInteger(s, kBar);
    pData.Group_Name = Getstring(s, kBar);
    pData.secUser.CanAddGroup = GetBoolean(s, kBar);
    pData.secUser.CanDelGroup = GetBoolean(s, kBar);
    pData.secUser.CanAddUser = GetBoolean(s, kBar);
    pData.secUser.CanDelUser = GetBoolean(s, kBar);
    pData.secUser.CanEditPerm = GetBoolean(s, kBar);
    pData.secUser.CanViewUserLog = GetBoolean(s, kBar);
}

QList<TzSecUsersFormPreviliges> screenRightsFromString(const QString &UserScrPerm)
{
    const QList<TScreen_List> screens = ScreenNames();
    QList<TzSecUsersFormPreviliges> rights;
    QString rest = UserScrPerm;
    // Each pass removes at least one character, so the loop ends. A closing bar leaves "|" after
    // the last screen, which would otherwise be read as one more entry with an empty key.
    while (!rest.isEmpty() && rest != QLatin1String("|")) {
        TzSecUsersFormPreviliges e;
        e.ScreenKey = GetToken(rest, kBar);
        e.CanOperate = GetBoolean(rest, kBar);
        e.CanAdd = GetBoolean(rest, kBar);
        e.CanEdit = GetBoolean(rest, kBar);
        e.CanDel = GetBoolean(rest, kBar);
        // An entry whose key the registry lacks is kept with its rights but gets no captions from
        // it.
        for (const TScreen_List &s : screens) {
            if (s.Key == e.ScreenKey) {
                e.ScreenNameA = s.ScreenNameA;
                e.ScreenNameE = s.ScreenNameE;
                break;
            }
        }
        rights.append(e);
    }
    return rights;
}

void StringToRec(const QString &UserGrPerm, const QString &UserScrPerm, TzSecUserInfo &pData)
{
    // getUserMainStringToRec sets just its own fields, so the reset keeps values of an earlier
    // user from staying in pData.
    pData = TzSecUserInfo();
    getUserMainStringToRec(UserGrPerm, pData);
    setScreenSec(screenRightsFromString(UserScrPerm));
    // Neither text carries folder, document or treatment rights, so these flags are filled from
    // the full mask here.
    pData.secFolder = folderPreviligesFromMask(AllRightsMask);
    pData.secDoc = docPreviligesFromMask(AllRightsMask);
    pData.secTreat = docPreviligesFromMask(AllRightsMask);
}

void GetUserPremMainValues(const TzSecUserInfo &R, int &sFeatures)
{
    sFeatures = maskOf(R.secUser);
}

void GetUserPremRecValues(int sFeatures, TzSecUserInfo &R)
{
    R.secUser = usersPreviligesFromMask(sFeatures);
}
