// Binds TUserSecurity's and TdocSecurity's methods to the method table: arguments decoded and
// results coded as the table declares for each of them.
#include "appserver/call.h"
#include "appserver/codings.h"
#include "server/security/docsecurity.h"
#include "server/security/securityservices.h"
#include "server/security/sessionsecurity.h"
#include "server/security/usersecurity.h"

namespace {

qint64 wholeOf(const Call &k, int i)
{
    return k.currency(i).scaled / 10000;
}

Value text(const Call &k, int index, const QString &value)
{
    return Value::string(encodedOut(k.decl(), index, value));
}

} // namespace

void TUserSecurity::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TUserSecurity");
    registry.registerClass<TUserSecurity>(c);
    auto on = [&](const char *method, std::function<void(TUserSecurity &, Call &)> handler) {
        registry.registerMethod<TUserSecurity>(c, QString::fromLatin1(method), std::move(handler));
    };
    on("Login_User", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.Login_User(decodedArg(k, 0), decodedArg(k, 1))));
    });
    on("IsAccountValid", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IsAccountValid(decodedArg(k, 0), decodedArg(k, 1))));
    });
    on("GetAccountInfo", [](TUserSecurity &o, Call &k) {
        QString grp, scr;
        o.GetAccountInfo(decodedArg(k, 0), grp, scr);
        k.setOut(1, text(k, 1, grp));
        k.setOut(2, text(k, 2, scr));
    });
    on("GetUserInfo", [](TUserSecurity &o, Call &k) {
        QString grp, scr;
        o.GetUserInfo(k.int32(0), grp, scr);
        k.setOut(1, text(k, 1, grp));
        k.setOut(2, text(k, 2, scr));
    });
    on("UpdateAccountInfo", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UpdateAccountInfo(k.int32(0), decodedArg(k, 1), decodedArg(k, 2))));
    });
    on("IsUserNameValid", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IsUserNameValid(k.int32(0), decodedArg(k, 1))));
    });
    on("CanDeleteUser", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CanDeleteUser(k.int32(0), k.boolean(1))));
    });
    on("OverrideChildrenPremissions", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.OverrideChildrenPremissions(k.int32(0), k.int32(1))));
    });
    on("GetUserMainPerm", [](TUserSecurity &o, Call &k) {
        int features = k.int32(1);
        o.GetUserMainPerm(k.int32(0), features);
        k.setOut(1, Value::int32(features));
    });
    on("CopyUserPermitions", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CopyUserPermitions(k.int32(0), k.int32(1))));
    });
    on("CLearUserLog", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CLearUserLog(k.int32(0), k.int32(1), k.int32(2))));
    });
    on("Login_Employee", [](TUserSecurity &o, Call &k) {
        bool manager = false;
        int group = 0;
        qint64 dept = 0;
        QString depts;
        const bool ok = o.Login_Employee(decodedArg(k, 0), decodedArg(k, 1), manager, group, dept, depts);
        k.setOut(2, Value::boolean(manager));
        k.setOut(3, Value::int32(group));
        k.setOut(4, Value::currency(Currency::fromScaled(dept * 10000)));
        k.setOut(5, text(k, 5, depts));
        k.setResult(Value::boolean(ok));
    });
    on("GetFirmInfo", [](TUserSecurity &o, Call &k) {
        QString name, fax, phone, address;
        o.GetFirmInfo(decodedArg(k, 0), name, fax, phone, address);
        k.setOut(1, text(k, 1, name));
        k.setOut(2, text(k, 2, fax));
        k.setOut(3, text(k, 3, phone));
        k.setOut(4, text(k, 4, address));
    });
    on("SaveFirmInfo", [](TUserSecurity &o, Call &k) {
        o.SaveFirmInfo(decodedArg(k, 0), decodedArg(k, 1), decodedArg(k, 2), decodedArg(k, 3), decodedArg(k, 4));
    });
    on("GetVoucherFooter", [](TUserSecurity &o, Call &k) {
        QStringList cr, deb;
        o.GetVoucherFooter(decodedArg(k, 0), cr, deb);
        for (int i = 0; i < 5; ++i) {
            k.setOut(1 + i, text(k, 1 + i, cr.value(i)));
            k.setOut(6 + i, text(k, 6 + i, deb.value(i)));
        }
    });
    on("SaveVoucherFooter", [](TUserSecurity &o, Call &k) {
        QStringList cr, deb;
        for (int i = 0; i < 5; ++i) {
            cr << decodedArg(k, 1 + i);
            deb << decodedArg(k, 6 + i);
        }
        o.SaveVoucherFooter(decodedArg(k, 0), cr, deb);
    });
    on("ErrorMessage", [](TUserSecurity &o, Call &k) { k.setResult(text(k, -1, o.ErrorMessage())); });
}

void TdocSecurity::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocSecurity");
    registry.registerClass<TdocSecurity>(c);
    auto on = [&](const char *method, std::function<void(TdocSecurity &, Call &)> handler) {
        registry.registerMethod<TdocSecurity>(c, QString::fromLatin1(method), std::move(handler));
    };
    on("Login_User", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.Login_User(decodedArg(k, 0), decodedArg(k, 1))));
    });
    on("IsAccountValid", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IsAccountValid(decodedArg(k, 0), decodedArg(k, 1))));
    });
    on("IsUserNameValid", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IsUserNameValid(k.int32(0), decodedArg(k, 1))));
    });
    on("CanDeleteUser", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CanDeleteUser(k.int32(0), k.boolean(1))));
    });
    on("CLearUserLog", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CLearUserLog(k.int32(0), k.int32(1), k.int32(2))));
    });
    on("GetAccountInfo", [](TdocSecurity &o, Call &k) { k.setResult(text(k, -1, o.GetAccountInfo(decodedArg(k, 0)))); });
    on("GetUserInfo", [](TdocSecurity &o, Call &k) { k.setResult(text(k, -1, o.GetUserInfo(k.int32(0)))); });
    on("UpdateAccountInfo", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UpdateAccountInfo(k.int32(0), decodedArg(k, 1))));
    });
    on("GetFolderDOCPermisions", [](TdocSecurity &o, Call &k) {
        k.setResult(text(k, -1, o.GetFolderDOCPermisions(k.int32(0), k.int32(1), k.int32(2), wholeOf(k, 3))));
    });
    on("UserCanViewFolder", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UserCanViewFolder(k.int32(0), k.int32(1), k.int32(2), wholeOf(k, 3))));
    });
    on("GetUserMainPerm", [](TdocSecurity &o, Call &k) {
        int f = k.int32(1), fo = k.int32(2), d = k.int32(3), t = k.int32(4);
        o.GetUserMainPerm(k.int32(0), f, fo, d, t);
        k.setOut(1, Value::int32(f));
        k.setOut(2, Value::int32(fo));
        k.setOut(3, Value::int32(d));
        k.setOut(4, Value::int32(t));
    });
    on("UpadateNewUserFolderDocPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UpadateNewUserFolderDocPerm(k.int32(0))));
    });
    on("IntilizeUserFolderPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IntilizeUserFolderPerm(k.int32(0), k.int32(1))));
    });
    on("InitializeUserDocPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.InitializeUserDocPerm(k.int32(0), k.int32(1), k.int32(2))));
    });
    on("EmptyDeletedUserFolderDocPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.EmptyDeletedUserFolderDocPerm(k.int32(0))));
    });
    on("DelUserFolderPermAfetrDeleteFolder", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.DelUserFolderPermAfetrDeleteFolder(k.int32(0), k.int32(1))));
    });
    on("DelUserDocPermAfetrDeleteDoc", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.DelUserDocPermAfetrDeleteDoc(k.int32(0), k.int32(1), k.int32(2), wholeOf(k, 3))));
    });
    on("UpdateUserFolderDocPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UpdateUserFolderDocPerm(k.int32(0), k.int32(1), k.int32(2), wholeOf(k, 3))));
    });
    on("CopyUserPermitions", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CopyUserPermitions(k.int32(0), k.int32(1))));
    });
    on("OverrideChildrenPremissions", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.OverrideChildrenPremissions(k.int32(0), k.int32(1), k.int32(2), k.int32(3), k.int32(4))));
    });
    on("ErrorMessage", [](TdocSecurity &o, Call &k) { k.setResult(text(k, -1, o.ErrorMessage())); });
}

void RegisterSecurityServices(ServiceRegistry &registry)
{
    TUserSecurity::registerWith(registry);
    TdocSecurity::registerWith(registry);
    SessionSecurity::install();
}
