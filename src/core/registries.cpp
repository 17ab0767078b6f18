#include "core/registries.h"

#include "core/errors.h"
#include "core/language.h"

#include <QMutex>

namespace {

struct ProcListItemRec
{
    QString Proc_Name;
    TProcedure Proc_Ptr;
};

// Modules register themselves while the program starts, possibly from static initialisers,
// so the registries are built on first use.
struct Registries
{
    QMutex mutex;
    QList<TScreen_List> screens;
    QList<TzSecUsersFormPreviliges> rights;
    QList<ProcListItemRec> procs;
    QList<QPair<QString, TProcedureArgs>> argProcs;
};

Registries &registries()
{
    static Registries r;
    return r;
}

} // namespace

void AddToScreenList(const QString &Key, const QString &ScrNameE, const QString &ScrNameA)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    r.screens.append({Key, ScrNameE, ScrNameA});
}

QList<TScreen_List> ScreenNames()
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    return r.screens;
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
        return false;
    }
    return true;
}

QString screenRightRefusal(const QString &screenKey, const QString &operation)
{
    const auto is = [&](const char *name) { return operation.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    const QString op = is("Open")  ? BiStr(QStringLiteral("فتح"), QStringLiteral("Open"))
                       : is("Add") ? BiStr(QStringLiteral("إضافة"), QStringLiteral("Add"))
                       : is("Edit") ? BiStr(QStringLiteral("تعديل"), QStringLiteral("Edit"))
                       : is("Delete") ? BiStr(QStringLiteral("حذف"), QStringLiteral("Delete"))
                                      : operation;
    const QString name = GetFormName(screenKey);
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

void RegisterProc(const QString &ProcName, TProcedure AProcedure)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    r.procs.append({ProcName, std::move(AProcedure)});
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
                proc = p.Proc_Ptr;
                break;
            }
        }
    }
    if (!proc) {
        ShowError(QStringLiteral("The specified procedure [") + ProcName + QStringLiteral("] not registered."));
        return false;
    }
    proc();
    return true;
}

QVariant procArg(Currency id)
{
    return qlonglong(id.toWhole());
}

Currency currencyArg(const QVariantMap &args, const QString &key)
{
    return Currency::fromWhole(args.value(key).toLongLong());
}

void RegisterProcArgs(const QString &ProcName, TProcedureArgs AProcedure)
{
    Registries &r = registries();
    QMutexLocker lock(&r.mutex);
    r.argProcs.append({ProcName, std::move(AProcedure)});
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
    if (registered)
        *registered = bool(proc);
    if (!proc) {
        ShowError(QStringLiteral("The specified procedure [") + ProcName + QStringLiteral("] not registered."));
        return QVariant();
    }
    return proc(args);
}
