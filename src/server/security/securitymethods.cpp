// Binds TUserSecurity's and TdocSecurity's methods to the method table: arguments decoded and
// results coded as the table declares for each of them.
#include "appserver/call.h"
#include "appserver/codings.h"
#include "server/security/docsecurity.h"
#include "server/security/loginsessions.h"
#include "server/security/securityservices.h"
#include "server/security/sessionsecurity.h"
#include "server/security/usersecurity.h"

namespace {

// Ids sent as currency are scaled by 10000. The integer division drops a fraction toward zero:
// 12.5 arrives as 125000 and gives 12, and -12.5 gives -12.
qint64 wholeOf(const Call &k, const char *name)
{
    return k.currency(name).scaled / 10000;
}

// A var/out text coded as the table declares for it.
Value text(const Call &k, const char *name, const QString &value)
{
    // The coding is looked up for the named string parameter, so the name must be the one the
    // table declares. The same name is then used in setOut.
    return Value::string(encodedOut(k.decl(), k.param(name, ValueKind::String), value));
}

// The result text coded as the table declares for it.
Value resultText(const Call &k, const QString &value)
{
    // The -1 stands for the method's result, where text() passes a parameter.
    return Value::string(encodedOut(k.decl(), -1, value));
}

// The first name begins with a small c, unlike the other four, so names built from a prefix and an
// index would not match this list. Both arrays are indexed together, and their length is the 5 in
// the footer loops.
const char *const kCrFooters[] = {"crFooter1", "CrFooter2", "CrFooter3", "CrFooter4", "CrFooter5"};
const char *const kDebFooters[] = {"DebFooter1", "DebFooter2", "DebFooter3", "DebFooter4", "DebFooter5"};

} // namespace

// The class is registered first, then each method under its name. A handler decodes its arguments,
// calls the object, and stores the result and out values in the Call. The parameter names in the
// strings are lookup keys, so their odd spellings and capitals must stay as they are.
void TUserSecurity::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TUserSecurity");
    registry.registerClass<TUserSecurity>(c);
    // This helper captures c and registry by reference, which is fine because it is used only
    // during this function. The handlers it passes on outlive the function and therefore capture
    // nothing.
    auto on = [&](const char *method, std::function<void(TUserSecurity &, Call &)> handler) {
        registry.registerMethod<TUserSecurity>(c, QString::fromLatin1(method), std::move(handler));
    };
    on("Login_User", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.Login_User(decodedArg(k, "pUserName"), decodedArg(k, "pPassword"))));
    });
    on("IsAccountValid", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IsAccountValid(decodedArg(k, "pUserName"), decodedArg(k, "pPassword"))));
    });
    on("GetAccountInfo", [](TUserSecurity &o, Call &k) {
        // Both texts start empty, so an out value the object does not fill goes back as empty
        // text. The call has to come before the setOut lines, which code what it left in these
        // strings.
        QString grp, scr;
        o.GetAccountInfo(decodedArg(k, "pUserName"), grp, scr);
        k.setOut("UserGrPerm", text(k, "UserGrPerm", grp));
        k.setOut("UserScrPerm", text(k, "UserScrPerm", scr));
    });
    on("GetUserInfo", [](TUserSecurity &o, Call &k) {
        QString grp, scr;
        o.GetUserInfo(k.int32("pUserID"), grp, scr);
        k.setOut("UserGrPerm", text(k, "UserGrPerm", grp));
        k.setOut("UserScrPerm", text(k, "UserScrPerm", scr));
    });
    on("UpdateAccountInfo", [](TUserSecurity &o, Call &k) {
        // Both permission texts are decoded here and passed on unparsed; splitting them into
        // fields is left to the object.
        k.setResult(Value::boolean(o.UpdateAccountInfo(k.int32("pUser_Id"), decodedArg(k, "pUserPrvillage"), decodedArg(k, "UserScrPerm"))));
    });
    on("IsUserNameValid", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IsUserNameValid(k.int32("pUser_Id"), decodedArg(k, "pUserName"))));
    });
    on("CanDeleteUser", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CanDeleteUser(k.int32("User_Id"), k.boolean("IsRoot"))));
    });
    on("OverrideChildrenPremissions", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.OverrideChildrenPremissions(k.int32("pParent_Id"), k.int32("pFeatures"))));
    });
    on("GetUserMainPerm", [](TUserSecurity &o, Call &k) {
        // An in/out parameter: the caller's value goes in and the same variable goes back, so a
        // value the object leaves alone returns unchanged.
        int features = k.int32("pFeatures");
        o.GetUserMainPerm(k.int32("pUser_Id"), features);
        k.setOut("pFeatures", Value::int32(features));
    });
    on("CopyUserPermitions", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CopyUserPermitions(k.int32("pSourceUser_ID"), k.int32("pDestUser_ID"))));
    });
    on("CLearUserLog", [](TUserSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CLearUserLog(k.int32("pUser_Id"), k.int32("pDateStart"), k.int32("pDateEnd"))));
    });
    on("Login_Employee", [](TUserSecurity &o, Call &k) {
        // The out values are sent whether or not the login succeeds. These defaults are what the
        // client gets for whatever the object does not fill in, for example after a refusal.
        bool manager = false;
        int group = 0;
        qint64 dept = 0;
        QString depts;
        const bool ok = o.Login_Employee(decodedArg(k, "pEmpId"), decodedArg(k, "pPassword"), manager, group, dept, depts);
        k.setOut("ISManager", Value::boolean(manager));
        k.setOut("ManagedGroupID", Value::int32(group));
        // The reverse of wholeOf: department 12 becomes the scaled value 120000. Passing dept
        // unscaled would send 0.0012.
        k.setOut("Manage_Dept_ID", Value::currency(Currency::fromScaled(dept * 10000)));
        k.setOut("DeprCri", text(k, "DeprCri", depts));
        k.setResult(Value::boolean(ok));
    });
    on("GetFirmInfo", [](TUserSecurity &o, Call &k) {
        QString name, fax, phone, address;
        o.GetFirmInfo(decodedArg(k, "pUserName"), name, fax, phone, address);
        k.setOut("FName", text(k, "FName", name));
        k.setOut("FFax", text(k, "FFax", fax));
        k.setOut("FPhone", text(k, "FPhone", phone));
        k.setOut("FAdress", text(k, "FAdress", address));
    });
    on("SaveFirmInfo", [](TUserSecurity &o, Call &k) {
        o.SaveFirmInfo(decodedArg(k, "pUserName"), decodedArg(k, "FName"), decodedArg(k, "FFax"), decodedArg(k, "FPhone"), decodedArg(k, "FAdress"));
    });
    on("GetVoucherFooter", [](TUserSecurity &o, Call &k) {
        QStringList cr, deb;
        o.GetVoucherFooter(decodedArg(k, "pUserName"), cr, deb);
        // All ten out values are set in each call: value(i) gives an empty string when a list has
        // fewer than five entries, where indexing would run past its end.
        for (int i = 0; i < 5; ++i) {
            k.setOut(kCrFooters[i], text(k, kCrFooters[i], cr.value(i)));
            k.setOut(kDebFooters[i], text(k, kDebFooters[i], deb.value(i)));
        }
    });
    on("SaveVoucherFooter", [](TUserSecurity &o, Call &k) {
        QStringList cr, deb;
        // Each list gets exactly five entries, empty ones included, so position i always belongs
        // to footer i + 1. Leaving out empty lines would move later footers up.
        for (int i = 0; i < 5; ++i) {
            cr << decodedArg(k, kCrFooters[i]);
            deb << decodedArg(k, kDebFooters[i]);
        }
        o.SaveVoucherFooter(decodedArg(k, "pUserName"), cr, deb);
    });
    on("ErrorMessage", [](TUserSecurity &o, Call &k) { k.setResult(resultText(k, o.ErrorMessage())); });
}

// Works as the registration above, under its own class name, so methods of the same name do not
// collide. Their shapes can differ: GetAccountInfo and GetUserInfo return one text here instead of
// filling two, and GetUserMainPerm handles four masks instead of one.
void TdocSecurity::registerWith(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TdocSecurity");
    registry.registerClass<TdocSecurity>(c);
    auto on = [&](const char *method, std::function<void(TdocSecurity &, Call &)> handler) {
        registry.registerMethod<TdocSecurity>(c, QString::fromLatin1(method), std::move(handler));
    };
    on("Login_User", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.Login_User(decodedArg(k, "pUserName"), decodedArg(k, "pPassword"))));
    });
    on("IsAccountValid", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IsAccountValid(decodedArg(k, "pUserName"), decodedArg(k, "pPassword"))));
    });
    on("IsUserNameValid", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IsUserNameValid(k.int32("pUser_Id"), decodedArg(k, "pUserName"))));
    });
    on("CanDeleteUser", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CanDeleteUser(k.int32("User_Id"), k.boolean("IsRoot"))));
    });
    on("CLearUserLog", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CLearUserLog(k.int32("pUser_Id"), k.int32("pDateStart"), k.int32("pDateEnd"))));
    });
    on("GetAccountInfo", [](TdocSecurity &o, Call &k) { k.setResult(resultText(k, o.GetAccountInfo(decodedArg(k, "pUserName")))); });
    on("GetUserInfo", [](TdocSecurity &o, Call &k) { k.setResult(resultText(k, o.GetUserInfo(k.int32("pUserID")))); });
    on("UpdateAccountInfo", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UpdateAccountInfo(k.int32("pUser_Id"), decodedArg(k, "pUserPrvillage"))));
    });
    on("GetFolderDOCPermisions", [](TdocSecurity &o, Call &k) {
        // Treatment_ID travels as currency while the other ids are 32-bit integers, so it goes
        // through wholeOf and reaches the object as a 64-bit number. The same holds for the other
        // methods here that take it.
        k.setResult(resultText(k, o.GetFolderDOCPermisions(k.int32("pUser_Id"), k.int32("pFolder_Id"), k.int32("PDoc_Id"), wholeOf(k, "Treatment_ID"))));
    });
    on("UserCanViewFolder", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UserCanViewFolder(k.int32("pUser_Id"), k.int32("pFolder_Id"), k.int32("PDoc_Id"), wholeOf(k, "Treatment_ID"))));
    });
    on("GetMyFolderDocPerm", [](TdocSecurity &o, Call &k) {
        // Pure out values, unlike the masks of GetUserMainPerm below: nothing is read from the
        // caller, and 0 (no rights) goes back for a mask the object does not set.
        int f = 0, d = 0, t = 0;
        // The object is called while the result is being built, so the three masks are filled
        // before the setOut lines read them. No user id is passed, unlike in UserCanViewFolder.
        k.setResult(Value::boolean(o.GetMyFolderDocPerm(k.int32("pFolder_Id"), k.int32("PDoc_Id"), f, d, t)));
        k.setOut("pFolder_Perm", Value::int32(f));
        k.setOut("pDoc_Perm", Value::int32(d));
        k.setOut("pTreat_Perm", Value::int32(t));
    });
    on("GetUserMainPerm", [](TdocSecurity &o, Call &k) {
        // All four masks are in/out: they start from the caller's values, and those return
        // unchanged where the object does not replace them.
        int f = k.int32("pFeatures"), fo = k.int32("pFolder_Perm"), d = k.int32("pDoc_Perm"), t = k.int32("pTreat_Perm");
        o.GetUserMainPerm(k.int32("pUser_Id"), f, fo, d, t);
        k.setOut("pFeatures", Value::int32(f));
        k.setOut("pFolder_Perm", Value::int32(fo));
        k.setOut("pDoc_Perm", Value::int32(d));
        k.setOut("pTreat_Perm", Value::int32(t));
    });
    on("UpadateNewUserFolderDocPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UpadateNewUserFolderDocPerm(k.int32("pUser_Id"))));
    });
    on("IntilizeUserFolderPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.IntilizeUserFolderPerm(k.int32("pUser_Id"), k.int32("pFolder_Id"))));
    });
    on("InitializeUserDocPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.InitializeUserDocPerm(k.int32("pUser_Id"), k.int32("pFolder_Id"), k.int32("PDoc_Id"))));
    });
    on("EmptyDeletedUserFolderDocPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.EmptyDeletedUserFolderDocPerm(k.int32("pUser_Id"))));
    });
    on("DelUserFolderPermAfetrDeleteFolder", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.DelUserFolderPermAfetrDeleteFolder(k.int32("pUser_Id"), k.int32("pFolder_Id"))));
    });
    on("DelUserDocPermAfetrDeleteDoc", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.DelUserDocPermAfetrDeleteDoc(k.int32("pUser_Id"), k.int32("pFolder_Id"), k.int32("PDoc_Id"), wholeOf(k, "Treatment_ID"))));
    });
    on("UpdateUserFolderDocPerm", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.UpdateUserFolderDocPerm(k.int32("pUser_Id"), k.int32("pFolder_Id"), k.int32("PDoc_Id"), wholeOf(k, "Treatment_ID"))));
    });
    on("CopyUserPermitions", [](TdocSecurity &o, Call &k) {
        k.setResult(Value::boolean(o.CopyUserPermitions(k.int32("pSourceUser_ID"), k.int32("pDestUser_ID"))));
    });
    on("OverrideChildrenPremissions", [](TdocSecurity &o, Call &k) {
        // The treatment mask is named PTreat_Perm here but pTreat_Perm in GetUserMainPerm; each
        // string has to stay as its own method declares it.
        k.setResult(Value::boolean(o.OverrideChildrenPremissions(k.int32("pParent_Id"), k.int32("pFeatures"), k.int32("pFolder_Perm"), k.int32("pDoc_Perm"), k.int32("PTreat_Perm"))));
    });
    on("ErrorMessage", [](TdocSecurity &o, Call &k) { k.setResult(resultText(k, o.ErrorMessage())); });
}

// Puts both classes into the given registry, installs the session security and hands over the
// session store. No reference to the store is kept here, so its lifetime is up to the registry.
void RegisterSecurityServices(ServiceRegistry &registry)
{
    TUserSecurity::registerWith(registry);
    TdocSecurity::registerWith(registry);
    SessionSecurity::install();
    registry.setSessionStore(std::make_shared<LoginSessions>());
}
