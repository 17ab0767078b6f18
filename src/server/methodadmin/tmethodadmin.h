// TMethodAdmin: the second session-scoped server class, serving the client's object-table
// data-entry screens. It is built on TdocAdmin's frame (its instance state, generic data
// methods and provider control are that frame's) with named providers of its own, the
// object-table methods without class ids or audit rows, the files of object-table rows (the
// document store's routines, bound to this instance) and three maintenance methods.
#pragma once

#include "server/frame/tdocadmin.h"
#include "server/objtables/objecttableservice.h"

class TMethodAdmin : public TdocAdmin
{
public:
    explicit TMethodAdmin(Session &session);

    // The schema version this server implements (the database is not read).
    QString GetVersion() const { return QStringLiteral("1.0.47"); }
    bool CheckIfTableExist(const QString &TableName);
    bool GetList(int pList_id, QString *List);
    bool DeleteVlaueLists(int pList_id, const QString &ProvName);

    // Maintenance. Report: the callback's JSON strings ("Reset:n", "Update:1:1", "Update:1").
    using Report = std::function<void(const QString &)>;
    void RepairDB(bool DropPosted, const Report &report);
    bool FixAutoEmpty(const QString &TableName, const Report &report);

    static void registerWith(ServiceRegistry &registry);
};

// True when the session user holds the administration right (CanEditPerm) that object-table
// DDL and maintenance need; refuses (throws) otherwise.
bool mayAdminister(TdocAdmin &instance);
// The acting user of an argument (0: the session user); refuses (throws) when it names someone
// else.
int ActingUser(TdocAdmin &instance, int argument);

// Registers TdocAdmin's object-table methods and the class TMethodAdmin.
void RegisterObjectTableServices(ServiceRegistry &registry);
