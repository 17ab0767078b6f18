// The screen registry (screen keys with their captions), the procedure registry (entry
// procedures opened by name) and the logged-in user's screen rights with the rights check.
// The routines that find, raise and close forms belong to the widget library.
#pragma once

#include "core/commontypes.h"

#include <QVariant>

#include <functional>

// The screens of the system: one list in core that the client and the server both read, in
// registration order (Doc_Treatment_Admin is registered twice, for the assigned treatments).
// An account holds exactly the screens listed for it; a screen missing from its list is
// closed, so the server writes the whole list whenever it makes an account, and the schema
// upgrade writes a screen a later version adds (core/registries.cpp keeps the list).
QStringList registeredScreenKeys(); // each key once, in order
bool isRegisteredScreen(const QString &Key);
// Gives a registered screen its captions (the n-th call for a key captions its n-th
// registration). A key that is not registered is not listed: the list is core's.
void AddToScreenList(const QString &Key, const QString &ScrNameE, const QString &ScrNameA);
// The registered screens in registration order, with the captions their modules gave (the key
// itself when none did).
QList<TScreen_List> ScreenNames();
// Every registered screen once, with all four rights set to open.
QList<TzSecUsersFormPreviliges> allScreenRights(bool open);
// rights followed by every registered screen they leave out, closed (what an account holds).
QList<TzSecUsersFormPreviliges> completeScreenRights(const QList<TzSecUsersFormPreviliges> &rights);
// The caption of the first registration of ScreenKey (exact case): Arabic when the program
// runs in Arabic, else English; empty when not registered.
QString GetFormName(const QString &ScreenKey);

// The logged-in user's screen rights (set by StringToRec at each login).
QList<TzSecUsersFormPreviliges> ScreenSec();
void setScreenSec(const QList<TzSecUsersFormPreviliges> &rights);
// The first entry whose key equals FormName exactly decides: "Open", "Add", "Edit", "Delete"
// (any case) give its four rights, any other operation false. A key absent from the list is
// closed.
bool CanUserDoOperation(const QString &FormName, const QString &Operation);
// Refuses ("You do not have permission to do this task") a user without the right to open the
// screen of that key.
void requireScreenRight(const QString &screenKey);
// The refusal of a screen right: "You do not have permission to do this task" and a second line
// naming the screen and the operation refused, in the program's language.
QString screenRightRefusal(const QString &screenKey, const QString &operation);
// Raises screenRightRefusal unless CanUserDoOperation(screenKey, operation).
void requireScreenOperation(const QString &screenKey, const QString &operation);
// A window without a key of its own (the archive, the treatment browser, the setup window)
// serves several screens and opens for a user holding "Open" on any of them; an empty list
// opens for everybody.
bool CanUserOpenAny(const QStringList &screenKeys);
// "You do not have permission to do this task" and a second line naming the screens of which
// one must be open to the user.
QString anyScreenRightRefusal(const QStringList &screenKeys);
// Raises anyScreenRightRefusal unless CanUserOpenAny(screenKeys).
void requireAnyScreenRight(const QStringList &screenKeys);

using TProcedure = std::function<void()>;
void RegisterProc(const QString &ProcName, TProcedure AProcedure);
// An entry procedure that opens a screen, with the screen keys that let a user open it (any
// one held with "Open", as CanUserOpenAny): the main window offers its command only to users
// holding one, and the procedure refuses the others itself.
void RegisterProc(const QString &ProcName, TProcedure AProcedure, const QStringList &ScreenKeys);
// The screen keys registered with ProcName (empty: none, or not registered).
QStringList procScreenKeys(const QString &ProcName);
// False when ProcName is registered with screen keys of which the logged-in user holds none
// (a procedure not registered is offered: running it says so).
bool procOffered(const QString &ProcName);
// Runs the first procedure registered under ProcName (any case); otherwise reports
// "The specified procedure [ProcName] not registered." with ShowError and returns false.
bool ExecProc(const QString &ProcName);
// True when a procedure is registered under ProcName (any case).
bool procRegistered(const QString &ProcName);

// Entry procedures that take arguments (a screen opened on one document or folder): the
// arguments by name, the answer a value (false/empty when the procedure has nothing to say).
// Each module documents its names and argument keys where it registers them.
using TProcedureArgs = std::function<QVariant(const QVariantMap &args)>;
void RegisterProcArgs(const QString &ProcName, TProcedureArgs AProcedure);
// Runs the first such procedure registered under ProcName (any case) and answers its value;
// otherwise reports "The specified procedure [ProcName] not registered." with ShowError and
// answers an invalid value. *registered tells the two apart.
QVariant ExecProcArgs(const QString &ProcName, const QVariantMap &args, bool *registered = nullptr);
// True when such a procedure is registered under ProcName (any case).
bool procArgsRegistered(const QString &ProcName);
// A money id (a treatment, an employee, a department) as such an argument or answer: its
// whole number; and the id read back from the key of args (0 when absent).
QVariant procArg(Currency id);
Currency currencyArg(const QVariantMap &args, const QString &key);
