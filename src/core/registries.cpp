/*
 * Holds three registries behind one mutex: screen captions, the logged-in user's screen rights,
 * and entry procedures with or without arguments. The screen list itself is fixed in this code;
 * modules only add captions to it, which ScreenNames joins with the keys. The rights checks read
 * the list last given to setScreenSec, so until that is called every screen is closed. The require
 * functions turn a failed check into a raised refusal that names the missing right. Procedures are
 * looked up by name, copied out and run with the mutex released.
 */
#include "core/registries.h"

#include "core/errors.h"
#include "core/language.h"

#include <QHash>
#include <QMutex>
#include <QSet>

namespace {

// The one list of screens, in registration order. A screen added here is written closed for
// every account but those that may edit permissions at the next start of the server.
const char *const kRegisteredScreens[] = {
    "Dep_Tree", "User_Details", "Folder_Edit", "Doc_Copy", "Doc_Preview", "Doc_History", "Doc_Find",
    "Doc_Assign_User_Edits", "State_Change_Edit", "Doc_Prop", "Doc_Add_One", "Add_Many_Docs", "Doc_Check_IN",
    "Doc_Search", "Setup_Options", "Doc_Admin_Form", "Setup_Value_List", "Setup_Classes", "Setup_Properities_form",
    "Group_Details", "User_Log", "Group_Sec", "Doc_Barcode_Print", "Rep_Folder_Documents", "Migrate_Form",
    "General_Table_Form", "Rep_DocHistory", "Treatment_Barcode_Print", "Treatment_History", "Treatment_search",
    "Doc_Treatment_Admin", "Treatment_Edit", "Notification_View_Edit", "Assignment_List_Edit",
    "Rep_Assignment_Documents", "Rep_Late_Document", "Rep_User_Performance", "Flow_State_List", "WorkFlow_Edit",
    "State_Edit", "Treat_Entity", "Treat_File_OF_Saved", "Treat_priority_level", "Treat_Source_type", "Treat_type",
    "Treat_Direction", "Treat_Relationships", "Emp_List", "Doc_Treatment_Admin", "Treatment_Late",
    "Permision_State_Edit", "Rep_User_Table", "Mail_Sender", "Group_Edit", "Groups_List"};

struct ProcListItemRec
{
    QString Proc_Name;
    TProcedure Proc_Ptr;
    QStringList ScreenKeys;
};

// Modules register themselves while the program starts, possibly from static initialisers,
// so the registries are built on first use.
struct Registries
{
    // Not recursive: a function holding it must not call another one here that locks it too. That
    // is why GetFormName and allScreenRights work on the copy ScreenNames returns and take no lock
    // themselves.
    QMutex mutex;
    QHash<QString, QList<QPair<QString, QString>>> captions; // key -> (English, Arabic) per registration
    QList<TzSecUsersFormPreviliges> rights;
    QList<ProcListItemRec> procs;
    // Apart from procs: a name registered in one list is not found through the functions of the
    // other.
    QList<QPair<QString, TProcedureArgs>> argProcs;
};

Registries &registries()
{
    static Registries r;
    return r;
}

} // namespace

QStringList registeredScreenKeys()
{
    // Built once, on the first call. Doc_Treatment_Admin, listed twice above, appears here once,
    // at its first position.
    static const QStringList keys = [] {
        QStringList out;
        for (const char *key : kRegisteredScreens)
            if (!out.contains(QLatin1String(key)))
                out << QLatin1String(key);
        return out;
    }();
    return keys;
}

bool isRegisteredScreen(const QString &Key)
{
    return registeredScreenKeys().contains(Key);
}

void AddToScreenList(const QString &Key, const QString &ScrNameE, const QString &ScrNameA)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    // Captions for an unregistered key are stored too, but ScreenNames walks the fixed list and so
    // never shows them.
    r.captions[Key].append({ScrNameE, ScrNameA});
}

QList<TScreen_List> ScreenNames()
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    QList<TScreen_List> screens;
    QHash<QString, int> seen;
    for (const char *k : kRegisteredScreens) {
        const QString key = QLatin1String(k);
        const QList<QPair<QString, QString>> given = r.captions.value(key);
        // Counts how often the key has come up so far, to pair the n-th listing with the n-th
        // caption. Doc_Treatment_Admin gets n = 0, then n = 1; if its modules gave only one
        // caption, both listings show that one, through given.last().
        const int n = seen[key]++;
        const QPair<QString, QString> c = given.isEmpty() ? qMakePair(key, key) : given.value(n, given.last());
        screens.append({key, c.first, c.second});
    }
    return screens;
}

QList<TzSecUsersFormPreviliges> allScreenRights(bool open)
{
    QList<TzSecUsersFormPreviliges> rights;
    QSet<QString> listed;
    for (const TScreen_List &s : ScreenNames())
        if (!listed.contains(s.Key)) {
            // A key listed twice keeps the captions of its first listing.
            listed.insert(s.Key);
            rights.append({s.Key, s.ScreenNameA, s.ScreenNameE, open, open, open, open});
        }
    return rights;
}

QList<TzSecUsersFormPreviliges> completeScreenRights(const QList<TzSecUsersFormPreviliges> &rights)
{
    // The given entries stay in front, unchanged and in their order, including keys that are not
    // registered. Passing a single entry for Doc_Find returns that entry followed by every other
    // screen, closed.
    QList<TzSecUsersFormPreviliges> out = rights;
    QSet<QString> listed;
    for (const TzSecUsersFormPreviliges &e : rights)
        listed.insert(e.ScreenKey);
    for (const TzSecUsersFormPreviliges &e : allScreenRights(false))
        if (!listed.contains(e.ScreenKey))
            out.append(e);
    return out;
}

QString GetFormName(const QString &ScreenKey)
{
    for (const TScreen_List &s : ScreenNames()) {
        if (s.Key == ScreenKey)
            return isRightToLeft() ? s.ScreenNameA : s.ScreenNameE;
    }
    return QString();
}

QList<TzSecUsersFormPreviliges> ScreenSec()
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    return r.rights;
}

void setScreenSec(const QList<TzSecUsersFormPreviliges> &rights)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    // Replaces the whole list, so nothing of the previous user's rights remains. Checks that come
    // later see the new list at once, while a list already obtained from ScreenSec is a copy and
    // does not change.
    r.rights = rights;
}

bool CanUserDoOperation(const QString &FormName, const QString &Operation)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    for (const TzSecUsersFormPreviliges &e : std::as_const(r.rights)) {
        if (e.ScreenKey != FormName)
            continue;
        auto is = [&](const char *name) { return Operation.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
        if (is("Open"))
            return e.CanOperate;
        if (is("Add"))
            return e.CanAdd;
        if (is("Edit"))
            return e.CanEdit;
        if (is("Delete"))
            return e.CanDel;
        // An unknown operation ends the search here, as the known ones do above, so a second entry
        // for the same screen is never consulted and cannot widen the first.
        return false;
    }
    return false;
}

QString screenRightRefusal(const QString &screenKey, const QString &operation)
{
    const auto is = [&](const char *name) { return operation.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    // An operation outside the four is shown as it was passed in.
    const QString op = is("Open")  ? BiStr(QStringLiteral("فتح"), QStringLiteral("Open"))
                       : is("Add") ? BiStr(QStringLiteral("إضافة"), QStringLiteral("Add"))
                       : is("Edit") ? BiStr(QStringLiteral("تعديل"), QStringLiteral("Edit"))
                       : is("Delete") ? BiStr(QStringLiteral("حذف"), QStringLiteral("Delete"))
                                      : operation;
    const QString name = GetFormName(screenKey);
    // The two-argument form of arg fills both places in one pass, so a caption that itself
    // contains "%1" is not filled in again.
    return BiMsg(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"), QStringLiteral("You do not have permission to do this task"))
           + u'\n'
           + BiMsg(QStringLiteral("الصلاحية الناقصة: %1 في شاشة \"%2\""), QStringLiteral("Missing right: %1 on the screen \"%2\""))
                 .arg(op, name.isEmpty() ? screenKey : name);
}

void requireScreenOperation(const QString &screenKey, const QString &operation)
{
    if (!CanUserDoOperation(screenKey, operation))
        RaiseError(screenRightRefusal(screenKey, operation));
}

void requireScreenRight(const QString &screenKey)
{
    requireScreenOperation(screenKey, QStringLiteral("Open"));
}

bool CanUserOpenAny(const QStringList &screenKeys)
{
    // Without this the loop would find nothing and refuse everybody. RegisterProc without screen
    // keys relies on it, through procOffered.
    if (screenKeys.isEmpty())
        return true;
    for (const QString &key : screenKeys)
        if (CanUserDoOperation(key, QStringLiteral("Open")))
            return true;
    return false;
}

QString anyScreenRightRefusal(const QStringList &screenKeys)
{
    // A single screen gets the plainer wording, which names the right and the screen directly.
    if (screenKeys.size() == 1)
        return screenRightRefusal(screenKeys.first(), QStringLiteral("Open"));
    QStringList names;
    for (const QString &key : screenKeys) {
        const QString name = GetFormName(key);
        // A blank caption falls back to the key, so the message does not show an empty pair of
        // quotes. Screens sharing a caption are then named once.
        const QString quoted = u'"' + (name.trimmed().isEmpty() ? key : name.trimmed()) + u'"';
        if (!names.contains(quoted))
            names << quoted;
    }
    return BiMsg(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"), QStringLiteral("You do not have permission to do this task"))
           + u'\n'
           + BiMsg(QStringLiteral("الصلاحية الناقصة: فتح إحدى الشاشات %1"), QStringLiteral("Missing right: Open on one of the screens %1"))
                 .arg(names.join(BiStr(QStringLiteral("، "), QStringLiteral(", "))));
}

void requireAnyScreenRight(const QStringList &screenKeys)
{
    if (!CanUserOpenAny(screenKeys))
        RaiseError(anyScreenRightRefusal(screenKeys));
}

void RegisterProc(const QString &ProcName, TProcedure AProcedure)
{
    RegisterProc(ProcName, std::move(AProcedure), QStringList());
}

void RegisterProc(const QString &ProcName, TProcedure AProcedure, const QStringList &ScreenKeys)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    // Appends without looking for the name, so registering it again does not replace anything: the
    // lookups search from the front and the earlier registration wins.
    r.procs.append({ProcName, std::move(AProcedure), ScreenKeys});
}

QStringList procScreenKeys(const QString &ProcName)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    for (const ProcListItemRec &p : std::as_const(r.procs))
        if (p.Proc_Name.compare(ProcName, Qt::CaseInsensitive) == 0)
            return p.ScreenKeys;
    // Also the answer for a procedure registered without keys; procRegistered tells the two apart.
    return {};
}

bool procOffered(const QString &ProcName)
{
    return CanUserOpenAny(procScreenKeys(ProcName));
}

bool procRegistered(const QString &ProcName)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    for (const ProcListItemRec &p : std::as_const(r.procs))
        if (p.Proc_Name.compare(ProcName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ExecProc(const QString &ProcName)
{
    TProcedure proc;
    {
        Registries &r = registries();
        QMutexLocker lock(&r.mutex);
        for (const ProcListItemRec &p : std::as_const(r.procs)) {
            if (p.Proc_Name.compare(ProcName, Qt::CaseInsensitive) == 0) {
                // Copied so that it can run after the lock is gone. The procedure may check rights
                // or captions through the functions here, which would deadlock if the mutex were
                // still held.
                proc = p.Proc_Ptr;
                break;
            }
        }
    }
    // Also true for a name registered with an empty function, which would throw when called.
    if (!proc) {
        ShowError(QStringLiteral("The specified procedure [") + ProcName + QStringLiteral("] not registered."));
        return false;
    }
    proc();
    // Says that the procedure ran, not that it achieved anything; it has no result to pass on.
    return true;
}

QVariant procArg(Currency id)
{
    // Stored as a 64-bit integer, the type currencyArg reads back. Only the whole part of the
    // amount travels.
    return qlonglong(id.toWhole());
}

Currency currencyArg(const QVariantMap &args, const QString &key)
{
    // A missing key gives an invalid value, which converts to 0, and so does text that is not a
    // number. A caller cannot tell these from a real id of 0.
    return Currency::fromWhole(args.value(key).toLongLong());
}

void RegisterProcArgs(const QString &ProcName, TProcedureArgs AProcedure)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    r.argProcs.append({ProcName, std::move(AProcedure)});
}

bool procArgsRegistered(const QString &ProcName)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    for (const auto &p : std::as_const(r.argProcs))
        if (p.first.compare(ProcName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QVariant ExecProcArgs(const QString &ProcName, const QVariantMap &args, bool *registered)
{
    TProcedureArgs proc;
    {
        Registries &r = registries();
        QMutexLocker lock(&r.mutex);
        for (const auto &p : std::as_const(r.argProcs)) {
            if (p.first.compare(ProcName, Qt::CaseInsensitive) == 0) {
                proc = p.second;
                break;
            }
        }
    }
    // Set before either return, so the caller's flag is filled in both cases. It is needed because
    // a registered procedure may itself answer an invalid value.
    if (registered)
        *registered = bool(proc);
    if (!proc) {
        ShowError(QStringLiteral("The specified procedure [") + ProcName + QStringLiteral("] not registered."));
        return QVariant();
    }
    // Runs unlocked, for the same reason as in ExecProc.
    return proc(args);
}
