// The version chain of the schema upgrade and the step that conforms an archive to the
// declared schema of this build.
#include "maintenance/schemaupgrade.h"

#include "core/logfile.h"
#include "core/version.h"
#include "db/archiveschema.h"
#include "db/assignmentusers.h"
#include "db/schemaddl.h"
#include "db/enginesql.h"
#include "db/folding.h"
#include "db/tx11adoconnection.h"
#include "db/settingsstore.h"
#include "db/writetransaction.h"
#include "server/security/credentialstore.h"
#include "server/security/screenrights.h"
#include "server/security/sessionsecurity.h"
#include "server/store/foldercodes.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <stdexcept>

namespace {

// Brings an archive database with a schema version from 1.0.0 to 1.0.47 up to the declared
// structure. SchemaUpgrade::run() reads the stored version, settles duplicate setting names, then
// walks the steps of Chain in order, each in a transaction of its own that also writes the new
// version. Two closing steps run even when the chain has nothing to do: conformStep() compares the
// live catalogue with the expected one and repairs tables and indexes, and conformKept() takes the
// set of remade tables from it to restore triggers and kept rows. Schema supplies the database
// operations, and a StepError ends the run at the last committed version.
constexpr int CurrentMinor = 47;

// Carries the database's error text up to run(), which catches it as std::exception. The text
// travels as UTF-8: toStdString() writes it and run() reads it back with fromUtf8().
struct StepError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The operations the steps are written in; each throws StepError on a failure.
class Schema
{
public:
    // The engine is asked once and kept in pg, so every branch takes the same side for the
    // object's whole life. The connection is held by reference and must outlive the object.
    explicit Schema(Tx11AdoConnection &conn) : c(conn), pg(conn.engine() == DbEngine::PostgreSQL) {}

    Tx11AdoConnection &c;
    const bool pg;

    QString id(const QString &name) const { return ddlIdentifier(name, c.engine()); }

    // Takes SQL already written for the engine in use, so names must have passed through id() or
    // be spelled as that engine stores them. The failing statement is joined to the driver's
    // message because this text is what run() later shows and logs.
    void exec(const QString &sql)
    {
        QSqlQuery q(c.database());
        if (!q.exec(sql))
            throw StepError(QStringLiteral("%1\n%2").arg(q.lastError().text(), sql).toStdString());
    }
    void run(const QString &sql) // common SQL with [x] identifiers
    {
        if (!c.Exec(sql))
            throw StepError(c.ErrorMessage().toStdString());
    }

    bool tableExists(const QString &table)
    {
        // PostgreSQL folds unquoted names to lower case, so the name is lowered before it is
        // compared. current_schema() keeps a table of the same name in another schema from
        // counting.
        if (pg) {
            auto q = c.OpenRecordSet(QStringLiteral("SELECT 1 FROM pg_tables WHERE schemaname = current_schema() "
                                                    "AND tablename = '%1'").arg(table.toLower()));
            return q && q->next();
        }
        QSqlQuery q(c.database());
        // sqlite_master lists the main database only, so the temporary copy that rebuildTable()
        // makes does not count as a table here.
        q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"));
        q.addBindValue(table);
        return q.exec() && q.next();
    }
    bool fieldExists(const QString &table, const QString &field)
    {
        return c.fieldNames(table).contains(field, Qt::CaseInsensitive);
    }
    bool indexExists(const QString &index)
    {
        if (pg) {
            auto q = c.OpenRecordSet(QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() "
                                                    "AND indexname = '%1'").arg(index.toLower()));
            return q && q->next();
        }
        QSqlQuery q(c.database());
        q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND lower(name) = lower(?)"));
        q.addBindValue(index);
        return q.exec() && q.next();
    }

    // The declared default, or 0 for a number column that may not be null (older archives got
    // such columns with a default of 0, and their rows must fit the key).
    static QString defaultOf(const SchemaTable &t, const SchemaColumn &col)
    {
        // A declared default wins, and text or blob columns give back whatever is declared, even
        // nothing. A number column that is NOT NULL and has no default gives "0"; the same column,
        // nullable and outside the key, gives an empty string, which callers take as "no default".
        if (!col.defaultValue.isEmpty() || col.isText() || col.type == ColumnType::Blob)
            return col.defaultValue;
        return col.notNull || t.primaryKey.contains(col.name, Qt::CaseInsensitive) ? QStringLiteral("0") : QString();
    }

    static const SchemaTable &declared(const QString &table)
    {
        // A name unknown to the declaration is a mistake in a step and not in the archive, so it
        // throws instead of handing out null. Callers can therefore use the reference without a
        // check.
        const SchemaTable *t = archiveSchema().table(table);
        if (!t)
            throw StepError(QStringLiteral("The table %1 is not declared.").arg(table).toStdString());
        return *t;
    }

    // Adds the column as the schema declares it, when the table exists and lacks it.
    bool addColumn(const QString &table, const QString &column)
    {
        // True comes back only when the column was added just now. The steps hang their fill
        // statements on this result, so an archive that already had the column keeps the values in
        // it.
        if (!tableExists(table) || fieldExists(table, column))
            return false;
        const SchemaColumn *col = declared(table).column(column);
        if (!col)
            throw StepError(QStringLiteral("The column %1.%2 is not declared.").arg(table, column).toStdString());
        // Type, default and spelling come from the current declaration, not from what the column
        // looked like in the version whose step asks for it.
        QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                          .arg(id(table), id(col->name), columnTypeSql(*col, c.engine()));
        // Rows already in the table take this default at once. Without one they hold NULL, which
        // is why some steps follow the call with an Update.
        const QString def = defaultOf(declared(table), *col);
        if (!def.isEmpty())
            sql += QLatin1String(" DEFAULT ") + def;
        exec(sql);
        return true;
    }

    void dropIndex(const QString &index)
    {
        if (indexExists(index))
            exec(QStringLiteral("DROP INDEX %1").arg(id(index)));
    }
    void createIndex(const QString &index, const QString &table, const QStringList &columns, bool unique)
    {
        // An index of this name is left alone even when its columns differ. A step that changes a
        // key must therefore call dropIndex() first, as step_1_0_1() does.
        if (indexExists(index) || !tableExists(table))
            return;
        QStringList cols;
        for (const QString &col : columns)
            cols << id(col);
        exec(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                 .arg(unique ? QStringLiteral("UNIQUE ") : QString(), id(index), id(table), cols.join(u',')));
    }

    // Creates a missing table as declared, with the declared seed rows in the server's language.
    bool createTable(const QString &table)
    {
        if (tableExists(table))
            return false;
        for (const QString &ddl : tableDdl(declared(table), c.engine()))
            exec(ddl);
        for (const BoundStatement &s : seedStatements(c.engine(), programLanguage())) {
            // seedStatements() yields rows for more than this table, so the others are passed over
            // by the opening text of the statement. The space after the name matters: with
            // unquoted names, a prefix ending in ValueLists would also match the statements for
            // ValueListsD.
            if (!s.sql.startsWith(QStringLiteral("INSERT INTO %1 ").arg(id(declared(table).name))))
                continue;
            QSqlQuery q(c.database());
            q.prepare(s.sql);
            for (const QVariant &v : s.values)
                q.addBindValue(v);
            if (!q.exec())
                throw StepError(q.lastError().text().toStdString());
        }
        return true;
    }

    // Gives an existing table the declared structure, keeping every row: the rows are copied
    // aside, the table made anew and the rows put back (columns it lacked take their defaults).
    // A table holding columns that the declaration does not know only gets the missing ones.
    void rebuildTable(const QString &table)
    {
        // The table must exist already; the callers make sure of that. The drop and the copy back
        // belong to the transaction of the running step, so nothing is final until that step
        // commits.
        const SchemaTable &t = declared(table);
        const QStringList existing = c.fieldNames(table);
        QStringList extra;
        for (const QString &f : existing)
            if (!t.column(f))
                extra << f;
        // Making the table anew would lose these columns and their data, so it keeps its shape and
        // only gains what it lacks. Its catalogue text goes on differing from the expected one, so
        // conformStep() comes here again at later starts.
        if (!extra.isEmpty()) {
            LogAdd(QStringLiteral("Upgrade: table %1 keeps its columns %2, which this version does not declare.")
                       .arg(table, extra.join(QLatin1String(", "))));
            for (const SchemaColumn &col : t.columns)
                addColumn(t.name, col.name);
            return;
        }
        // Both lists grow in the same pass and in declaration order. That is what lets the SELECT
        // * further down line up with the column list of the INSERT.
        QStringList into, from;
        for (const SchemaColumn &col : t.columns) {
            if (!existing.contains(col.name, Qt::CaseInsensitive))
                continue;
            into << id(col.name);
            const bool inKey = t.primaryKey.contains(col.name, Qt::CaseInsensitive);
            const QString def = defaultOf(t, col);
            // Old rows may hold NULL where the declared column forbids it. A NOT NULL number
            // column n without a declared default is read as COALESCE(n, 0) AS n, while a nullable
            // column outside the key is copied unchanged and keeps its NULLs.
            from << ((col.notNull || inKey) && !def.isEmpty()
                         ? QStringLiteral("COALESCE(%1, %2) AS %1").arg(id(col.name), def)
                         : id(col.name));
        }
        const QString copy = QStringLiteral("tv_upgrade_copy");
        // On SQLite the temp. prefix limits the drop to the temporary database, so a main table of
        // that name is not touched. PostgreSQL has no schema called temp, so the bare name is used
        // there.
        exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(pg ? copy : QStringLiteral("temp.") + copy));
        exec(QStringLiteral("CREATE TEMP TABLE %1 AS SELECT %2 FROM %3").arg(copy, from.join(u','), id(table)));
        // The table's indexes and triggers go with it. tableDdl() brings the indexes back, but the
        // triggers have to wait for conformKept(), which is why conformStep() reports the tables
        // it made again.
        exec(QStringLiteral("DROP TABLE %1").arg(id(table)));
        for (const QString &ddl : tableDdl(t, c.engine()))
            exec(ddl);
        if (!into.isEmpty())
            exec(QStringLiteral("INSERT INTO %1 (%2) SELECT * FROM %3").arg(id(t.name), into.join(u','), copy));
        exec(QStringLiteral("DROP TABLE %1").arg(copy));
    }

    void saveSetting(int settingId, const QString &name, const QString &value)
    {
        // The insert runs only when the update touched no row, so repeated calls do not add a
        // second row for the id. Mind the binding order: value, name, id for the update, but id,
        // name, value for the insert.
        int n = 0;
        if (!c.execBound(QStringLiteral("Update [Settings] Set [Setting_value] = ?, [Setting_name] = ? Where [Setting_id] = ?"),
                         {value, name, settingId}, &n))
            throw StepError(c.ErrorMessage().toStdString());
        if (n == 0
            && !c.execBound(QStringLiteral("Insert Into [Settings] ([Setting_id], [Setting_name], [Setting_value]) Values (?, ?, ?)"),
                            {settingId, name, value}))
            throw StepError(c.ErrorMessage().toStdString());
    }

    void backupSettings()
    {
        // Called by the steps to 19 and to 20. An archive that passes through both still ends with
        // one row for each of these ids, because saveSetting() updates before it inserts.
        saveSetting(3, QStringLiteral("DOBACKUP"), QStringLiteral("False"));
        saveSetting(4, QStringLiteral("BACKUPPATH"), QString());
        saveSetting(5, QStringLiteral("BACKUPCOUNT"), QStringLiteral("1"));
        saveSetting(6, QStringLiteral("BACKUPLASTDATE"), QStringLiteral("0"));
    }
};

// ---- the chain --------------------------------------------------------------------------

struct Step
{
    // run() chooses by "to" alone: every step whose "to" lies above the archive's version is run.
    // An archive at 1.0.16 therefore begins with the step to 18, the one whose range 14 to 17
    // covers it.
    int fromMin, fromMax, to;
    const char *text;
    // Called with a transaction already open. The function must neither commit nor write the
    // VERSION setting, since run() does both after it returns.
    void (*apply)(Schema &);
};

void step_1_0_1(Schema &s)
{
    // The folder is copied from the document's row only when the column is new. Where Exists
    // leaves versions that have no document row at the column's default; without it the subquery
    // would set them to NULL.
    if (s.addColumn(QStringLiteral("Doc_Ver"), QStringLiteral("Folder_ID")) && s.tableExists(QStringLiteral("Doc_Store")))
        s.run(QStringLiteral("Update [Doc_Ver] Set [Folder_ID] = (Select [Doc_Store].[Folder_id] From [Doc_Store] "
                             "Where [Doc_Store].[Doc_id] = [Doc_Ver].[Doc_id]) "
                             "Where Exists (Select 1 From [Doc_Store] Where [Doc_Store].[Doc_id] = [Doc_Ver].[Doc_id])"));
    s.addColumn(QStringLiteral("Doc_Ver"), QStringLiteral("Time_In"));
    // The unique key gains Folder_ID. createIndex() would accept the old index because of its
    // name, so that one has to go first, and Folder_ID must have been added before this point.
    if (s.indexExists(QStringLiteral("Doc_Ver_K0"))) {
        s.dropIndex(QStringLiteral("Doc_Ver_K0"));
        s.createIndex(QStringLiteral("Doc_Ver_K0"), QStringLiteral("Doc_Ver"),
                      {QStringLiteral("Folder_ID"), QStringLiteral("Doc_id"), QStringLiteral("Doc_ver")}, true);
    }
    s.createIndex(QStringLiteral("Doc_Ver_K4"), QStringLiteral("Doc_Ver"), {QStringLiteral("Date_in")}, false);
    s.addColumn(QStringLiteral("Folders"), QStringLiteral("User_id"));
}

void step_1_0_12(Schema &s)
{
    s.createTable(QStringLiteral("Doc_RelationShips"));
    s.createIndex(QStringLiteral("Doc_RelationShips_K0"), QStringLiteral("Doc_RelationShips"),
                  {QStringLiteral("Doc_id"), QStringLiteral("Rel_Doc_ID")}, true);
}

void step_1_0_13(Schema &s)
{
    s.addColumn(QStringLiteral("Folders"), QStringLiteral("Folder_Code"));
    // The codes are written into the column added just above, so this call cannot come first.
    RebuildFolderCodes(s.c, 0);
}

void step_1_0_14(Schema &s)
{
    // SQLite keeps text as TEXT; its length check comes with the final structure.
    if (s.pg && s.fieldExists(QStringLiteral("Doc_Store"), QStringLiteral("Doc_name")))
        s.exec(QStringLiteral("ALTER TABLE doc_store ALTER COLUMN doc_name TYPE VARCHAR(256)"));
}

void step_1_0_19(Schema &s) { s.backupSettings(); }

void step_1_0_20(Schema &s)
{
    s.addColumn(QStringLiteral("Doc_Store"), QStringLiteral("Parent_Class_ID"));
    s.addColumn(QStringLiteral("Folders"), QStringLiteral("Class_ID"));
    s.addColumn(QStringLiteral("VelmoraInfo"), QStringLiteral("Folder_ID"));
    s.addColumn(QStringLiteral("Keywords"), QStringLiteral("Folder_ID"));
    s.addColumn(QStringLiteral("ClassFields"), QStringLiteral("Allow_Inhirit"));
    s.backupSettings();
}

void step_1_0_21(Schema &s)
{
    // Both keys take in Folder_ID, a column that step_1_0_20() adds to these two tables, so this
    // step depends on the one before it. Each index is replaced only where the archive has it.
    if (s.indexExists(QStringLiteral("VelmoraInfo_K0"))) {
        s.dropIndex(QStringLiteral("VelmoraInfo_K0"));
        s.createIndex(QStringLiteral("VelmoraInfo_K0"), QStringLiteral("VelmoraInfo"),
                      {QStringLiteral("Doc_id"), QStringLiteral("Folder_ID"), QStringLiteral("Field_id")}, true);
    }
    if (s.indexExists(QStringLiteral("Keywords_K0"))) {
        s.dropIndex(QStringLiteral("Keywords_K0"));
        s.createIndex(QStringLiteral("Keywords_K0"), QStringLiteral("Keywords"),
                      {QStringLiteral("Keyword"), QStringLiteral("Folder_ID"), QStringLiteral("Doc_id")}, true);
    }
}

// Archives from 1.0.13 to 1.0.21 no longer pass step_1_0_13(), so this step makes their folder
// codes anew. Older archives go through both.
void step_1_0_22(Schema &s) { RebuildFolderCodes(s.c, 0); }

void step_1_0_34(Schema &s)
{
    s.addColumn(QStringLiteral("secUsers"), QStringLiteral("Dept_ID"));
    s.addColumn(QStringLiteral("secUsers"), QStringLiteral("Emp_Id"));
    s.addColumn(QStringLiteral("VelmoraInfo"), QStringLiteral("Emp_ID"));
    s.addColumn(QStringLiteral("VelmoraInfo"), QStringLiteral("Dept_ID"));
    // The missing tables are made in their current declared form, not in the form of version 34.
    // Later steps that add columns to Doc_TreatmentStore or Treatment_RelationShips then find them
    // present and skip their fill statements, which is harmless for a table that has just been
    // made.
    for (const char *t : {"department", "Employees", "Groups", "Treat_type", "Treat_Entity", "Treat_priority_level",
                          "Treat_File_OF_Saved", "Treat_Direction", "Treat_Source_type", "Doc_TreatmentStore"})
        s.createTable(QLatin1String(t));
    // rebuildTable() cannot read a missing table, hence the check. Unless a table has undeclared
    // columns, it comes out with the whole declared structure, so the addColumn() calls below find
    // nothing to add to these three.
    for (const char *t : {"Doc_Store", "VelmoraInfo", "Doc_Assignent"})
        if (s.tableExists(QLatin1String(t)))
            s.rebuildTable(QLatin1String(t));
    s.addColumn(QStringLiteral("secUsers"), QStringLiteral("wFeatures"));
    for (const char *t : {"Doc_Ver", "DocumentTransitionHistory", "WorkflowInbox", "WorkflowProcessInstance"})
        s.addColumn(QLatin1String(t), QStringLiteral("Treatment_id"));
    for (const char *t : {"DocumentTransitionHistory", "WorkflowProcessInstance", "WorkflowInbox", "Doc_Assignent",
                          "Doc_Ver", "Doc_Store"}) {
        s.addColumn(QLatin1String(t), QStringLiteral("Dept_id"));
        s.addColumn(QLatin1String(t), QStringLiteral("Emp_id"));
    }
    if (s.tableExists(QStringLiteral("Keywords")))
        s.rebuildTable(QStringLiteral("Keywords"));
    s.createTable(QStringLiteral("Treatment_RelationShips"));
}

void step_1_0_35(Schema &s)
{
    // The copy runs only for a column added just now, so ids already held in Treatment_id_ are not
    // written over.
    if (s.addColumn(QStringLiteral("Doc_TreatmentStore"), QStringLiteral("Treatment_id_")))
        s.run(QStringLiteral("Update [Doc_TreatmentStore] Set [Treatment_id_] = [Treatment_id]"));
}

void step_1_0_36(Schema &s)
{
    // The treatment permission starts out equal to the document permission of the same row. Where
    // the column existed before, its own values stay, because the copy depends on the result of
    // addColumn().
    if (s.addColumn(QStringLiteral("SecFolderDoc"), QStringLiteral("Treat_Perm")))
        s.run(QStringLiteral("Update [SecFolderDoc] Set [Treat_Perm] = [Doc_perm]"));
    // Existing rows are set to 0 explicitly, so that they hold 0 whatever default the declaration
    // gives the column.
    if (s.addColumn(QStringLiteral("SecFolderDoc"), QStringLiteral("Treatment_ID")))
        s.run(QStringLiteral("Update [SecFolderDoc] Set [Treatment_ID] = 0"));
    if (s.addColumn(QStringLiteral("secUsers"), QStringLiteral("Treat_perm")))
        s.run(QStringLiteral("Update [secUsers] Set [Treat_perm] = [Doc_perm]"));
}

void step_1_0_37(Schema &s)
{
    s.createTable(QStringLiteral("RelationShips_Type"));
    // Relationships stored before the column existed all get Rel_id 1. A table made by
    // step_1_0_34() in the same run has the column already and is skipped.
    if (s.addColumn(QStringLiteral("Treatment_RelationShips"), QStringLiteral("Rel_id")))
        s.run(QStringLiteral("Update [Treatment_RelationShips] Set [Rel_id] = 1"));
    s.addColumn(QStringLiteral("Treatment_RelationShips"), QStringLiteral("Rel_Name"));
    s.addColumn(QStringLiteral("Treatment_RelationShips"), QStringLiteral("Rel_Remark"));
}

void step_1_0_38(Schema &s)
{
    for (const char *col : {"sate_Period_Days", "sate_Expire_Action_AssignToUser", "sate_Expire_Action_AssignToUserIDs",
                            "sate_Expire_Action_SendNotify", "sate_Expire_Action_Notify_ID"})
        s.addColumn(QStringLiteral("workflowStates"), QLatin1String(col));
    if (s.addColumn(QStringLiteral("workflowStates"), QStringLiteral("State_ID")))
        s.run(QStringLiteral("Update [workflowStates] Set [State_ID] = [StateID]"));
}

void step_1_0_39(Schema &s) { s.addColumn(QStringLiteral("WorkflowInbox"), QStringLiteral("Message_Notify")); }

void step_1_0_47(Schema &s) { s.addColumn(QStringLiteral("Table_List"), QStringLiteral("TableSchemab")); }

// Lets a range of versions that changed no structure pass through run() like the others, so that
// its version number is still written and logged.
void noChange(Schema &) {}

// The rows must stay in rising order of "to", because run() walks them as they stand and stores
// each "to" as the archive's version. A new step goes at the end and needs CurrentMinor raised
// with it: parseVersion() refuses a stored version above that constant, so the archive would be
// turned away at its next start.
const Step Chain[] = {
    {0, 0, 1, "Document versions and folders", step_1_0_1},
    {1, 10, 11, "", noChange},
    {11, 11, 12, "Document relationships", step_1_0_12},
    {12, 12, 13, "Folder codes", step_1_0_13},
    {13, 13, 14, "Document names", step_1_0_14},
    {14, 17, 18, "", noChange},
    {18, 18, 19, "Backup settings", step_1_0_19},
    {19, 19, 20, "Classes of documents and folders", step_1_0_20},
    {20, 20, 21, "Custom-field and keyword keys", step_1_0_21},
    {21, 21, 22, "Folder codes", step_1_0_22},
    {22, 23, 24, "", noChange},
    {24, 32, 33, "", noChange},
    {33, 33, 34, "Treatments", step_1_0_34},
    {34, 34, 35, "Treatment ids", step_1_0_35},
    {35, 35, 36, "Treatment permissions", step_1_0_36},
    {36, 36, 37, "Treatment relationships", step_1_0_37},
    {37, 37, 38, "Workflow states", step_1_0_38},
    {38, 38, 39, "Workflow inbox", step_1_0_39},
    {39, 42, 43, "", noChange},
    {43, 46, 47, "Object-table schemas", step_1_0_47},
};

QString versionText(int minor) { return QStringLiteral("1.0.%1").arg(minor); }

// ---- catalogue --------------------------------------------------------------------------

bool readCatalogue(Tx11AdoConnection &conn, const QString &pgSchema, SchemaCatalogue *out, QString *error)
{
    // Each table and index is reduced to one text under its name, so that conformStep() can
    // compare structures as plain strings. On SQLite this is the stored statement itself, where
    // even different spacing counts as a different structure.
    QSqlQuery q(conn.database());
    auto fail = [&] {
        *error = q.lastError().text();
        return false;
    };
    if (conn.engine() == DbEngine::SQLite) {
        // Tables and indexes alone: the triggers (folder counts, sort keys) are kept by their own steps.
        if (!q.exec(QStringLiteral("SELECT type, lower(name), sql FROM sqlite_master WHERE sql IS NOT NULL "
                                   "AND name NOT LIKE 'sqlite_%' AND type IN ('table', 'index')")))
            return fail();
        while (q.next())
            (q.value(0).toString() == QLatin1String("table") ? out->tables : out->indexes)[q.value(1).toString()] =
                q.value(2).toString();
        return true;
    }
    // Dropped columns leave rows in pg_attribute and system columns have numbers below 1, so both
    // are filtered out. Sorting by attnum makes the column order part of the text: a column that
    // ADD COLUMN put last, but the declaration has earlier, makes the table differ and leads to a
    // rebuild.
    q.prepare(QStringLiteral(
        "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
        "       coalesce(pg_get_expr(d.adbin, d.adrelid), ''), coalesce(co.collname, '') "
        "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "LEFT JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation AND a.attcollation <> 100 "
        "WHERE n.nspname = ? AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped "
        "ORDER BY c.relname, a.attnum"));
    q.addBindValue(pgSchema);
    if (!q.exec())
        return fail();
    // Each column adds one line to its table's text, for example "doc_id integer not null default
    // 0". Parts that do not apply are left out entirely.
    while (q.next())
        out->tables[q.value(0).toString()] += QStringLiteral("%1 %2%3%4%5\n")
                                                  .arg(q.value(1).toString(), q.value(2).toString(),
                                                       q.value(3).toBool() ? QStringLiteral(" not null") : QString(),
                                                       q.value(4).toString().isEmpty() ? QString() : QLatin1String(" default ") + q.value(4).toString(),
                                                       q.value(5).toString().isEmpty() ? QString() : QLatin1String(" collate ") + q.value(5).toString());
    // Constraints join the text of their table, so a changed key counts as a changed table. Their
    // names are not read, so two constraints that differ only in name compare equal, and the fixed
    // sort keeps the text the same from one read to the next.
    q.prepare(QStringLiteral("SELECT c.relname, con.contype, pg_get_constraintdef(con.oid) "
                             "FROM pg_catalog.pg_constraint con JOIN pg_catalog.pg_class c ON c.oid = con.conrelid "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ? "
                             "ORDER BY 1, 2, 3"));
    q.addBindValue(pgSchema);
    if (!q.exec())
        return fail();
    while (q.next())
        out->tables[q.value(0).toString()] += QStringLiteral("constraint %1 %2\n").arg(q.value(1).toString(), q.value(2).toString());
    q.prepare(QStringLiteral("SELECT indexname, indexdef FROM pg_catalog.pg_indexes WHERE schemaname = ?"));
    q.addBindValue(pgSchema);
    if (!q.exec())
        return fail();
    // pg_indexes writes the schema into every definition. Cutting it makes "ON tv_probe.doc_ver"
    // equal to the same index in the archive's own schema, and lets indexTable() find the table
    // name, not the schema, directly after ON.
    const QString qualifier = QStringLiteral(" ON %1.").arg(pgSchema);
    while (q.next())
        out->indexes[q.value(0).toString()] = q.value(1).toString().replace(qualifier, QStringLiteral(" ON "));
    return true;
}

// The index a CREATE INDEX statement makes, lower case and without quotes (as catalogues
// name it).
QString indexNameOf(const QString &ddl)
{
    // CREATE UNIQUE INDEX "Doc_Ver_K0" ON ... gives doc_ver_k0. The pattern is case-sensitive and
    // expects the form that tableDdl() writes; any other statement gives an empty name.
    static const QRegularExpression re(QStringLiteral("^CREATE (?:UNIQUE )?INDEX \"?([^\"\\s]+)\"? ON"));
    return re.match(ddl).captured(1).toLower();
}

// What a fresh archive's catalogue holds for the declared tables: the DDL texts on SQLite
// (stored as written), the catalogue of the declared tables made in a scratch schema and
// rolled back on PostgreSQL.
SchemaCatalogue expectedCatalogue(Schema &s)
{
    SchemaCatalogue out;
    if (!s.pg) {
        for (const SchemaTable &t : archiveSchema().tables) {
            const QStringList ddl = tableDdl(t, s.c.engine());
            // The first statement of tableDdl() makes the table and the rest make its indexes. The
            // index loop in conformStep() counts on the same order.
            out.tables[t.name.toLower()] = ddl.first();
            for (int i = 1; i < ddl.size(); ++i)
                out.indexes[indexNameOf(ddl[i])] = ddl[i];
        }
        return out;
    }
    // PostgreSQL does not keep the text of a CREATE TABLE, so the declared tables are really made
    // and read back through the same queries as the live ones. A savepoint needs an open
    // transaction, which run() provides; rolling back to it removes the scratch schema and leaves
    // that transaction usable.
    s.exec(QStringLiteral("SAVEPOINT tv_probe"));
    try {
        s.exec(QStringLiteral("CREATE SCHEMA tv_probe"));
        // With tv_probe first in the path, the unqualified CREATE statements land there and not
        // among the archive's tables. The setting is made after the savepoint, so the rollback
        // also brings back the former path, which the later steps need.
        s.exec(QStringLiteral("SET LOCAL search_path = tv_probe, tarvane, pg_catalog, public"));
        for (const SchemaTable &t : archiveSchema().tables)
            for (const QString &ddl : tableDdl(t, s.c.engine()))
                s.exec(ddl);
        QString error;
        if (!readCatalogue(s.c, QStringLiteral("tv_probe"), &out, &error))
            throw StepError(error.toStdString());
    } catch (...) {
        // After a failed statement PostgreSQL rejects further commands until the transaction is
        // rolled back, at least to a savepoint. The original error is passed on afterwards.
        s.exec(QStringLiteral("ROLLBACK TO SAVEPOINT tv_probe"));
        throw;
    }
    s.exec(QStringLiteral("ROLLBACK TO SAVEPOINT tv_probe"));
    return out;
}

QString indexTable(const QString &definition)
{
    // SQLite keeps the text as it was written: an index made by hand may say "on" or "On".
    static const QRegularExpression on(QStringLiteral("\\sON\\s+(?:ONLY\\s+)?[\"\\[]?([A-Za-z0-9_]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // A definition ending in "on [Doc_Ver] (Date_in)" gives doc_ver. Text without a match gives an
    // empty name. On PostgreSQL the schema must have been cut from the definition before, as
    // readCatalogue() does.
    return on.match(definition).captured(1).toLower();
}

// The folding function as this version defines it (its results stay the same, so indexes on
// it stay valid).
void conformFoldFunction(Schema &s, int *changes)
{
    const QString ddl = pgFoldFunctionDdl();
    // Takes what stands between the first and the last $f$ marker; the 3 skips the opening marker
    // itself. prosrc holds just this body, so the two can be compared directly.
    const qsizetype from = ddl.indexOf(QLatin1String("$f$")) + 3;
    const QString body = ddl.mid(from, ddl.lastIndexOf(QLatin1String("$f$")) - from);
    QSqlQuery q(s.c.database());
    if (!q.exec(QStringLiteral("SELECT p.prosrc FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n "
                               "ON n.oid = p.pronamespace WHERE n.nspname = 'tarvane' AND p.proname = 'fold'")))
        throw StepError(q.lastError().text().toStdString());
    // When the function does not exist there is nothing to renew, and equal bodies need no work,
    // so neither case counts as a change.
    if (!q.next() || q.value(0).toString() == body)
        return;
    LogAdd(QStringLiteral("Upgrade: renewing the text folding function."));
    s.exec(ddl);
    ++*changes;
}

// Archives made before the seed was mended have the list "External entities" (9) read from an
// object table "الادارات" that no archive is made with, so its field stayed empty: the list
// becomes a plain one with the entities seeded under the list id 7, which has no list row.
// A site that made that object table keeps its list as it is.
void mendExternalEntitiesList(Schema &s, const SchemaCatalogue &live, int *changes)
{
    const QString table = QStringLiteral("الادارات");
    if (live.tables.contains(table.toLower()))
        return;
    auto count = [&s](const QString &sql, const QVariantList &values = {}) {
        QSqlQuery q(s.c.database());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            throw StepError(QStringLiteral("%1\n%2").arg(q.lastError().text(), sql).toStdString());
        return q.value(0).toInt();
    };
    const QString lists = s.id(QStringLiteral("ValueLists")), rows = s.id(QStringLiteral("ValueListsD")),
                  listId = s.id(QStringLiteral("List_id"));
    // This condition makes the mending happen once: the update below sets Table_Name to NULL, so
    // the next start counts 0 here and returns.
    if (count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 9 AND %3 = ?").arg(lists, listId, s.id(QStringLiteral("Table_Name"))),
              {table}) == 0)
        return;
    LogAdd(QStringLiteral("Upgrade: the list \"External entities\" becomes a list of its own rows."));
    s.run(QStringLiteral("UPDATE [ValueLists] SET [Vtype] = 0, [Table_id] = 0, [Table_Name] = NULL, [Tb_Key] = NULL, "
                         "[Tb_FieldName] = NULL WHERE [List_id] = 9"));
    // The rows move only when no list owns the id 7 and list 9 has no rows yet. Otherwise the move
    // would take entries from a list in use or mix them with those the site has entered.
    if (count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 7").arg(lists, listId)) == 0
        && count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 9").arg(rows, listId)) == 0)
        s.run(QStringLiteral("UPDATE [ValueListsD] SET [List_id] = 9 WHERE [List_id] = 7"));
    ++*changes;
}

// Treatments saved before their registrar had a column of its own: the registrar as best known
// (the audit row of the save that added it, else the first state change of its own, else the
// user who last saved it while unlocked), and the day of the state change that set their state
// (each change writes it now).
void fillTreatmentRegistrars(Schema &s)
{
    LogAdd(QStringLiteral("Upgrade: finding who registered each treatment."));
    // Doc_Id = 0 limits the history to the treatment's own changes. The fragment refers to the
    // outer Doc_TreatmentStore row and is put in twice by each arg(ownHistory), as the value
    // subquery and as the EXISTS test that keeps rows without history from being set to NULL.
    const QString ownHistory = QStringLiteral(
        "FROM [DocumentTransitionHistory] H WHERE H.[Doc_Id] = 0 AND H.[Treatment_id] = [Doc_TreatmentStore].[Treatment_id]");
    // The sources are written from the weakest to the strongest, each over the one before: the
    // last user of an unlocked treatment, then its first state change, then the audit row.
    // Changing the order of the three updates would change who is recorded.
    s.run(QStringLiteral("UPDATE [Doc_TreatmentStore] SET [Registrar_User_ID] = [User_id] "
                         "WHERE COALESCE([Locked], 0) = 0 AND [User_id] IS NOT NULL"));
    s.run(QStringLiteral("UPDATE [Doc_TreatmentStore] SET [Registrar_User_ID] = (SELECT H.[User_ID] %1 AND H.[User_ID] > 0 "
                         "ORDER BY H.[Trans_Order], H.[Transition_Id] LIMIT 1) WHERE EXISTS (SELECT 1 %1 AND H.[User_ID] > 0)")
              .arg(ownHistory));
    QHash<qint64, int> added;
    auto q = s.c.OpenRecordSet(QStringLiteral("SELECT [User_id], [OP_Remarks] FROM [secLog] WHERE [OP_Remarks] LIKE "
                                              "'Add Treatment:%' ORDER BY [Log_date] DESC, [Log_time] DESC"));
    if (!q)
        throw StepError(s.c.ErrorMessage().toStdString());
    while (q->next()) {
        bool ok = false;
        // A remark such as "Add Treatment: 125:x" splits at the colons, and its second part,
        // trimmed, gives 125. Rows whose second part is not a positive number, or whose user id is
        // not positive, are passed over.
        const qint64 id = q->value(1).toString().section(u':', 1).trimmed().toLongLong(&ok);
        if (ok && id > 0 && q->value(0).toInt() > 0)
            added.insert(id, q->value(0).toInt()); // the earliest row read last
    }
    q.reset();
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        if (!s.c.execBound(QStringLiteral("UPDATE [Doc_TreatmentStore] SET [Registrar_User_ID] = ? WHERE [Treatment_id] = ?"),
                           {it.value(), it.key()}))
            throw StepError(s.c.ErrorMessage().toStdString());
    // Only treatments that have a state but no date are filled, so dates already recorded stay.
    // The value comes from the last change in order, unlike the registrar above, which comes from
    // the first.
    s.run(QStringLiteral("UPDATE [Doc_TreatmentStore] SET [Status_date] = (SELECT H.[TransitionDate] %1 "
                         "ORDER BY H.[Trans_Order] DESC, H.[Transition_Id] DESC LIMIT 1) "
                         "WHERE COALESCE([Status_date], 0) = 0 AND COALESCE([State_ID], 0) > 0 "
                         "AND EXISTS (SELECT 1 %1 AND H.[TransitionDate] > 0)")
              .arg(ownHistory));
}

// The step run at every start: every declared table and index exactly as a fresh archive has
// it, passwords still kept the old way moved into hashes, and every account's screen list whole.
void conformStep(Schema &s, int *moved, int *changes, QSet<QString> *rebuiltTables)
{
    // Both catalogues are snapshots held in memory. live is not read again after tables or indexes
    // change, and the loops below are written with that in mind.
    const SchemaCatalogue expected = expectedCatalogue(s);
    SchemaCatalogue live;
    QString error;
    if (!readCatalogue(s.c, EngineSql::archiveSchemaName(s.c.engine()), &live, &error))
        throw StepError(error.toStdString());

    const QString treatments = QStringLiteral("Doc_TreatmentStore");
    // This has to be settled before the table loop, because the rebuild adds the column and the
    // question could no longer be answered. A table that does not exist yet has no rows to fill
    // and does not count.
    const bool registrarMissing = live.tables.contains(treatments.toLower())
                                  && !s.fieldExists(treatments, QStringLiteral("Registrar_User_ID"));
    QSet<QString> rebuilt;
    for (const SchemaTable &t : archiveSchema().tables) {
        const QString key = t.name.toLower();
        if (!live.tables.contains(key)) {
            LogAdd(QStringLiteral("Upgrade: creating table %1.").arg(t.name));
            s.createTable(t.name);
            // The assignees of an archive made before they were kept apart come from its lists.
            if (t.name == QLatin1String("Doc_Assignent_Users"))
                AssignmentUsers::fillAll(s.c);
            rebuilt << key;
            ++*changes;
        } else if (live.tables.value(key) != expected.tables.value(key)) {
            LogAdd(QStringLiteral("Upgrade: giving table %1 its current structure.").arg(t.name));
            s.rebuildTable(t.name);
            // From here on the table's indexes are left to the step that made it, and
            // conformKept() learns that its triggers may be gone.
            rebuilt << key;
            ++*changes;
        }
    }
    // Indexes of the tables left as they were: undeclared ones go, missing or different ones
    // are made as declared.
    for (auto it = live.indexes.cbegin(); it != live.indexes.cend(); ++it) {
        // For a table dropped and made again, live still names the old indexes, so comparing or
        // dropping them here would be wrong. Indexes on tables outside the declaration belong to
        // the site and are not touched.
        const QString table = indexTable(it.value());
        if (rebuilt.contains(table) || !archiveSchema().table(table))
            continue;
        // A key's own index (PostgreSQL "_pkey") goes with its table's structure, never alone.
        if (s.pg && it.key().endsWith(QLatin1String("_pkey")))
            continue;
        // An undeclared index has an empty expected text, so this one comparison catches both the
        // undeclared and the altered ones.
        if (expected.indexes.value(it.key()) != it.value()) {
            LogAdd(QStringLiteral("Upgrade: dropping index %1.").arg(it.key()));
            s.exec(QStringLiteral("DROP INDEX \"%1\"").arg(it.key()));
            ++*changes;
        }
    }
    for (const SchemaTable &t : archiveSchema().tables) {
        if (rebuilt.contains(t.name.toLower()))
            continue;
        const QStringList ddl = tableDdl(t, s.c.engine());
        for (int i = 1; i < ddl.size(); ++i) {
            const QString name = indexNameOf(ddl[i]);
            // live still holds the indexes dropped above. An altered one therefore differs here as
            // well and is made again, a missing one compares as empty against its definition, and
            // a matching one is skipped.
            if (live.indexes.value(name) != expected.indexes.value(name)) {
                LogAdd(QStringLiteral("Upgrade: creating index %1.").arg(name));
                s.exec(ddl[i]);
                ++*changes;
            }
        }
    }

    // The filling waits until the table loop has given Doc_TreatmentStore its new column.
    if (registrarMissing) {
        fillTreatmentRegistrars(s);
        ++*changes;
    }
    if (s.pg)
        conformFoldFunction(s, changes);
    *rebuiltTables = rebuilt;
    mendExternalEntitiesList(s, live, changes);

    CredentialStore credentials(s.c);
    QString passwordError;
    // A negative count means failure. Throwing here keeps the whole step from being committed, the
    // structural changes included.
    const int n = credentials.migrateLegacyPasswords(&passwordError);
    if (n < 0)
        throw StepError(QStringLiteral("The old passwords could not be moved into hashes: %1").arg(passwordError).toStdString());
    *moved = n;

    // Every account holds exactly the screens listed for it: what an older archive's accounts
    // held stays theirs, and a screen this version adds opens only to permission editors.
    const int screens = ScreenRights::completeArchive(s.c);
    if (screens > 0)
        LogAdd(QStringLiteral("Upgrade: %1 screen right(s) written for the accounts.").arg(screens));
}

// What the archive keeps by triggers (db/archivetriggers.h), against one read of the catalogue:
// the triggers made where missing or of an earlier form (a table made again by the structure
// step loses its triggers), and the kept rows then made again from the tables; a kept table
// made just now is filled too.
void conformKept(Tx11AdoConnection &conn, const QSet<QString> &rebuilt, int *changes)
{
    // The triggers are read after conformStep() has committed, so tables made again there already
    // show up without theirs.
    const ArchiveTriggers::Catalogue live(conn);
    for (const ArchiveTriggers::Kept &kept : archiveKept(conn.engine())) {
        // rebuilt holds lower-case names. One remade table among those a kept item depends on is
        // enough to ask for its rows to be filled again.
        const bool tablesMade = std::any_of(kept.tables.cbegin(), kept.tables.cend(),
                                            [&](const QString &t) { return rebuilt.contains(t); });
        if (ArchiveTriggers::conform(conn, live, kept, tablesMade))
            ++*changes;
    }
}

} // namespace

// ---- SchemaUpgrade ------------------------------------------------------------------------

SchemaUpgrade::SchemaUpgrade(Tx11AdoConnection &conn) : m_conn(conn) {}

bool SchemaUpgrade::parseVersion(const QString &version, int *minor)
{
    // Accepts "1.0.0" to "1.0.47", with spaces around it allowed. "1.0.48", "1.1.0" and an empty
    // text are refused, and *minor then keeps its former value.
    static const QRegularExpression re(QStringLiteral("^1\\.0\\.(\\d{1,2})$"));
    const auto m = re.match(version.trimmed());
    if (!m.hasMatch())
        return false;
    const int n = m.captured(1).toInt();
    if (n > CurrentMinor)
        return false;
    *minor = n;
    return true;
}

SchemaUpgrade::Result SchemaUpgrade::run()
{
    // The version is read before anything is written, so an archive of an unknown version is
    // refused untouched. The text found is kept in m_found even when it cannot be parsed.
    m_found = m_conn.ReadSetting(1, QVariant()).toString();
    int minor = -1;
    if (!parseVersion(m_found, &minor)) {
        m_message = QStringLiteral("The archive database has the schema version \"%1\", which this server does not know "
                                   "(it serves %2 and upgrades 1.0.0 to %2). The database was not changed; the server stops.")
                        .arg(m_found, QLatin1String(SchemaVersion));
        LogAdd(m_message);
        return Result::Refused;
    }
    {
        // One row per setting name before anything else: the index that keeps it so cannot be
        // made over rows the administrator has to choose between.
        WriteTransaction tx(m_conn, WriteTransaction::Report);
        // A filled duplicates text names what the administrator has to settle; when it is empty,
        // the connection's own error is the reason. The enclosing block ends this transaction
        // before the steps open theirs.
        QString duplicates;
        if (!tx.active() || !SettingsStore::mergeDuplicateNames(m_conn, &duplicates) || !tx.commit()) {
            tx.rollback();
            m_message = duplicates.isEmpty() ? m_conn.ErrorMessage() : duplicates;
            LogAdd(m_message);
            return Result::Refused;
        }
    }
    QList<const Step *> todo;
    // An archive at 1.0.36 gets the steps to 37, 38, 39, 43 and 47, while one at 1.0.47 gets none.
    // The pointers stay valid because Chain is a constant array.
    for (const Step &st : Chain)
        if (st.to > minor)
            todo << &st;
    // The two added are the closing steps, which run whatever the chain holds.
    const int total = int(todo.size()) + 2;
    Schema s(m_conn);
    int done = 0;
    // Runs one step in one transaction. If the body throws, the commit is never reached and the
    // step is not counted as done; a failed begin or commit is turned into a StepError, so all
    // failures end in the same handler below.
    auto runStep = [&](const QString &text, const std::function<void()> &body) {
        // An archive of this version is only checked at start: no step is announced (what the
        // checks change, they log themselves).
        if (m_progress && !todo.isEmpty())
            m_progress(done, total, text);
        WriteTransaction tx(m_conn, WriteTransaction::Report);
        if (!tx.active())
            throw StepError(m_conn.ErrorMessage().toStdString());
        body();
        if (!tx.commit())
            throw StepError(m_conn.ErrorMessage().toStdString());
        ++done;
    };
    int at = minor;
    try {
        for (const Step *st : todo) {
            const QString to = versionText(st->to);
            // The text reads like "1.0.36 → 1.0.37 Treatment relationships"; trimmed() removes the
            // space left over when a step has no text.
            runStep(QStringLiteral("%1 → %2 %3").arg(versionText(at), to, QLatin1String(st->text)).trimmed(), [&] {
                st->apply(s);
                // The version is saved in the same transaction as the change itself, so the stored
                // number cannot run ahead of the structure. The next start goes on from the last
                // step that was committed.
                s.saveSetting(1, QStringLiteral("VERSION"), to);
            });
            LogAdd(QStringLiteral("Upgrade: schema version %1 → %2").arg(versionText(at), to));
            // Moved on only after the commit, so the failure message names the version the archive
            // really has. If the step to 38 fails after the step to 37 succeeded, it says 1.0.37.
            at = st->to;
        }
        // Carries the names of the remade tables from the first closing step to the second, which
        // run in separate transactions.
        QSet<QString> rebuilt;
        runStep(QStringLiteral("Current structure"), [&] { conformStep(s, &m_moved, &m_changes, &rebuilt); });
        runStep(QStringLiteral("Kept keys and counts"), [&] { conformKept(m_conn, rebuilt, &m_changes); });
        if (m_moved > 0)
            LogAdd(QStringLiteral("Upgrade: %1 password(s) moved into hashes.").arg(m_moved));
    } catch (const std::exception &e) {
        m_message = QStringLiteral("Upgrade Fail. The step from version %1 could not be made: %2\n"
                                   "The archive stays at version %1; the server stops.")
                        .arg(versionText(at), QString::fromUtf8(e.what()));
        LogAdd(m_message);
        return Result::Failed;
    }
    // The client roles follow the schema's list of what clients may write (PostgreSQL; SQLite's
    // guard reads the list itself). A failure here is retried at the roles' first use.
    if (m_conn.engine() == DbEngine::PostgreSQL && !SessionSecurity::installAllPolicies(m_conn))
        LogAdd(QStringLiteral("Upgrade: the privileges of the client roles could not be granted: %1").arg(m_conn.ErrorMessage()));
    // Called at every successful end, even when no step was announced, so that whoever shows the
    // progress can close it.
    if (m_progress)
        m_progress(total, total, QString());
    // The result tells only whether chain steps ran. Repairs made by the closing steps on an
    // archive of the current version are counted in m_changes and still give Current.
    return todo.isEmpty() ? Result::Current : Result::Upgraded;
}

bool readSchemaCatalogue(Tx11AdoConnection &conn, SchemaCatalogue *out, QString *error)
{
    // The catalogue is read into a local first, so a failed read leaves *out as it was. On success
    // the matching entries are added to *out, which is not cleared here.
    SchemaCatalogue all;
    if (!readCatalogue(conn, EngineSql::archiveSchemaName(conn.engine()), &all, error))
        return false;
    // Only what the declaration covers: object tables made by users are no part of it.
    for (const SchemaTable &t : archiveSchema().tables)
        if (all.tables.contains(t.name.toLower()))
            out->tables[t.name.toLower()] = all.tables.value(t.name.toLower());
    // An index carries no table name of its own in the catalogue map, so the table is taken from
    // its definition before the declaration is asked about it.
    for (auto it = all.indexes.cbegin(); it != all.indexes.cend(); ++it)
        if (archiveSchema().table(indexTable(it.value())))
            out->indexes[it.key()] = it.value();
    return true;
}
