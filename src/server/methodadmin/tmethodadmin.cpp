// TMethodAdmin's providers, its own data methods and maintenance.
#include "server/methodadmin/tmethodadmin.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "core/refusal.h"
#include "db/auditlog.h"
#include "db/boundsql.h"
#include "db/clientsqlpolicy.h"
#include "db/settingsstore.h"
#include "db/sqltext.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/frame/clientquery.h"
#include "server/objtables/objectrows.h"
#include "server/security/securityrules.h"
#include "server/security/sessionsecurity.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace ObjectTableSql;

namespace {

void addMethodAdminProviders(Tx11ProviderList &list)
{
    // In ParamDS and Lists, :P1 stands where a value belongs, the list id; in TableList and
    // General it stands for a piece of SQL. With the WHERE 1=1 given for TableList, the text
    // selects the whole table.
    list.add(QStringLiteral("ParamDS"), QStringLiteral("Select * From ValueListsD where List_id  = :P1"), QStringLiteral("1"));
    list.add(QStringLiteral("CommonDS"), QStringLiteral("Select * From  CustomFields"));
    list.add(QStringLiteral("SecUser"), QStringLiteral("Select * From secUsers\r\n\r\n:P1"), QStringLiteral("1"));
    list.add(QStringLiteral("User_log"), userLogSelectSql() + QStringLiteral(" :P1"), QStringLiteral("1"));
    list.add(QStringLiteral("TableList"), QStringLiteral("Select * from [Table_List]\r\n :P1"), QStringLiteral("WHERE 1=1"));
    list.add(QStringLiteral("General"), QStringLiteral("Select  * \r\n :P1"));
    list.add(QStringLiteral("Lists"), QStringLiteral("Select List_Id, Item_Id, Name_a, Name_e, Can_Del, Can_Edit From Lists where List_id  = :P1"));
    list.add(QStringLiteral("List_Names"), QStringLiteral("Select List_Id, Name_a, Is_system, Name_e, Can_Add From List_Names"));
    for (const char *name : {"GeneralSearch", "GeneralSearch2", "GeneralTable", "Value_Lists", "Value_ListD"})
        list.add(QString::fromLatin1(name), QString());
}

} // namespace

// Hands the frame a pointer to the provider builder. A virtual method would not do, since
// overrides in TMethodAdmin are not reached while the base constructor runs.
TMethodAdmin::TMethodAdmin(Session &session) : TdocAdmin(session, &addMethodAdminProviders) {}

bool mayAdminister(TdocAdmin &o)
{
    if (SessionSecurity::of(o.session()).has(o.conn(), AdminRight::CanEditPerm))
        return true;
    // No return follows, so the function relies on refuse to throw: callers get true or an
    // exception.
    Server::refuse(Server::noPermissionTextEnglish());
}

int ActingUser(TdocAdmin &o, int argument)
{
    int resolved = 0;
    // With session user 7, the arguments 0 and 7 both give 7, while 9 is refused.
    if (SessionSecurity::of(o.session()).actingUser(argument, &resolved))
        return resolved;
    Server::refuse(Server::noPermissionTextEnglish());
}

bool TMethodAdmin::CheckIfTableExist(const QString &TableName)
{
    // Letter case counts. PostgreSQL keeps names folded to lower case, so there an object
    // table's name is compared with the name it was registered under.
    Tx11AdoConnection &c = conn();
    if (!EngineSql::catalogueHasTable(c, TableName, Qt::CaseSensitive))
        return false;
    if (!EngineSql::foldsNames(c.engine()))
        return true;
    // Take a table registered as Patients: once past the catalogue test, asking for Patients gives
    // true, while patients finds the same row but fails the exact comparison. A table without a
    // row in Table_List has no registered spelling, so the catalogue's answer stands.
    const auto reg = BoundSql::selectOne(c, QStringLiteral("SELECT Table_Name FROM Table_List WHERE lower(Table_Name) = ?"),
                                         {TableName.toLower()});
    if (reg && !reg->isEmpty())
        return BoundSql::text(*reg, QStringLiteral("Table_Name")) == TableName;
    return true;
}

bool TMethodAdmin::GetList(int pList_id, QString *List)
{
    List->clear();
    QStringList items;
    // Rows 1 Red and 2 Blue become 1.Red|2.Blue. The query has no ORDER BY, so the sequence is
    // whatever the database returns; a list without rows gives an empty text and still true.
    for (const QVariantMap &row :
         BoundSql::rows(conn(), QStringLiteral("Select Row_id, Row_data From [ValueListsD] Where List_id = ?"), {pList_id}))
        items << BoundSql::text(row, QStringLiteral("Row_id")) + u'.' + BoundSql::text(row, QStringLiteral("Row_data"));
    *List = items.join(u'|');
    return true;
}

bool TMethodAdmin::DeleteVlaueLists(int pList_id, const QString &ProvName)
{
    Tx11AdoConnection &c = conn();
    // Both tables or neither, under the session's client-SQL rights.
    WriteTransaction tx(c, WriteTransaction::Report);
    bool ok = tx.active();
    // A list that a custom field uses stays, so no field points at a removed list.
    QString error;
    const QVariant users = BoundSql::scalar(c, QStringLiteral("SELECT COUNT(*) FROM CustomFields WHERE List_id = ?"),
                                            {pList_id}, &error);
    // A count that failed is an error, not zero users, so a failed check deletes nothing. If the
    // transaction did not start, ok is false and the connection's message is thrown further down.
    if (ok && !users.isValid())
        throw AppError(error);
    if (ok && users.toLongLong() > 0)
        Server::refuse(QStringLiteral("The value list %1 is used by a custom field and cannot be deleted.").arg(pList_id));
    // Each step runs only while ok holds. pList_id is an int, so nothing but a number can enter
    // the text.
    ok = ok && c.execAsClient(QStringLiteral("Delete From [ValueListsD] Where List_id=%1").arg(pList_id), *policy());
    ok = ok && c.execAsClient(QStringLiteral("Delete From [ValueLists] Where List_id=%1").arg(pList_id), *policy());
    ok = ok && tx.commit();
    if (!ok)
        throw AppError(c.ErrorMessage()); // the transaction rolls back as it unwinds
    // Comes after the commit, so a refreshed provider reads the state without the list.
    refreshAfterChange(ProvName);
    return true;
}

// ---- maintenance ----

void TMethodAdmin::RepairDB(bool DropPosted, const Report &report)
{
    Tx11AdoConnection &c = conn();
    // No transaction is opened here; compaction commands such as VACUUM are rejected inside one.
    // step stops at the first statement that fails.
    const QStringList compact = EngineSql::compactStatements(c.engine());
    auto step = [&] {
        for (const QString &s : compact)
            if (!c.Exec(s))
                throw AppError(QStringLiteral("RepairDB: %1").arg(c.ErrorMessage()));
    };
    report(QStringLiteral("Reset:6"));
    if (DropPosted) {
        report(QStringLiteral("Update:1:1"));
        step();
        report(QStringLiteral("Update:1:1"));
    }
    step();
    report(QStringLiteral("Update:1:1"));
}

bool TMethodAdmin::FixAutoEmpty(const QString &TableName, const Report &report)
{
    Tx11AdoConnection &c = conn();
    const QString table = checkedName(TableName, QStringLiteral("table"));
    // Checked before the transaction starts, so a table without the column leaves nothing to roll
    // back.
    if (!FieldExistsInTable(c, table, QStringLiteral("AutoNo")) && !FieldExistsInTable(c, table, QStringLiteral("autono")))
        throw AppError(QStringLiteral("The table %1 has no column AutoNo.").arg(table));
    WriteTransaction tx(c);
    // Three empty rows give Reset:3 and then Update:1 three times; with none, Reset:0 is sent and
    // no row is changed.
    numberEmptyAutoNo(c, table, [&](int n) { report(QStringLiteral("Reset:%1").arg(n)); },
                      [&] { report(QStringLiteral("Update:1")); });
    tx.commit();
    return true;
}
