// The policy that guards client SQL.
#include "db/clientsqlpolicy.h"

#include "db/archiveschema.h"

namespace {

// "table.column" in lower case of every column the schema lets only the server read.
const QSet<QString> &serverReadColumns()
{
    // Built on the first call and kept for the life of the process, so the schema has to be
    // complete by then; columns marked later would not be seen here.
    static const QSet<QString> columns = [] {
        QSet<QString> set;
        for (const SchemaTable &t : archiveSchema().tables)
            for (const SchemaColumn &c : t.columns)
                if (c.serverRead)
                    set.insert(t.name.toLower() + u'.' + c.name.toLower());
        return set;
    }();
    return columns;
}

// The dot belongs to the prefix: with the key "files.name", the table "files" matches but "file"
// does not, as "file." is no prefix of it.
bool hasColumnOf(const QSet<QString> &columns, const QString &table)
{
    const QString prefix = table.toLower() + u'.';
    for (const QString &c : columns)
        if (c.startsWith(prefix))
            return true;
    return false;
}

} // namespace

ClientSqlPolicy::ClientSqlPolicy(const QString &name)
    : m_name(name)
{
    // Hidden here and not by the caller, since no method takes a table out of the hidden set
    // again.
    hideTable(QLatin1String(CredentialTable));
    hideTable(QLatin1String(SessionTable));
}

void ClientSqlPolicy::hideTable(const QString &table)
{
    m_hiddenTables.insert(table.toLower());
}

void ClientSqlPolicy::hideColumn(const QString &table, const QString &column)
{
    m_hiddenColumns.insert(table.toLower() + u'.' + column.toLower());
}

void ClientSqlPolicy::makeReadOnly(const QString &table)
{
    m_readOnly.insert(table.toLower());
}

bool ClientSqlPolicy::mayRead(const QString &table, const QString &column) const
{
    const QString t = table.toLower();
    if (m_hiddenTables.contains(t))
        return false;
    // Without a column the question is about the table alone, so true does not mean that every
    // column may be read; hasHiddenColumns answers that.
    if (column.isEmpty())
        return true;
    const QString key = t + u'.' + column.toLower();
    return !m_hiddenColumns.contains(key) && !serverReadColumns().contains(key);
}

bool ClientSqlPolicy::serverReads(const QString &table, const QString &column)
{
    return serverReadColumns().contains(table.toLower() + u'.' + column.toLower());
}

bool ClientSqlPolicy::mayWrite(const QString &table) const
{
    const QString t = table.toLower();
    if (m_hiddenTables.contains(t) || m_readOnly.contains(t))
        return false;
    // A table the schema does not declare has no reserved rights, so the hidden and read-only sets
    // alone decide. A needed right of 0 counts as held by everyone, because holds(0) compares 0
    // with 0.
    const SchemaTable *declared = archiveSchema().table(table);
    return !declared
        || (declared->clientRows != ClientRows::None && holds(WriteRight::bitOf(declared->tableWrite)));
}

bool ClientSqlPolicy::mayInsertDelete(const QString &table) const
{
    if (!mayWrite(table))
        return false;
    // Checked rows replace only the test of the column rights. The table's own right was already
    // required by mayWrite, and rows that are not Free stay closed either way.
    const SchemaTable *declared = archiveSchema().table(table);
    return !declared
        || (declared->clientRows == ClientRows::Free && (m_rowsChecked || holds(declared->columnRights())));
}

bool ClientSqlPolicy::mayUpdate(const QString &table, const QString &column) const
{
    if (!mayWrite(table))
        return false;
    const SchemaTable *declared = archiveSchema().table(table);
    const SchemaColumn *c = declared ? declared->column(column) : nullptr;
    if (!c)
        return true;
    // Tested before the rights, so a user holding every right still cannot change a server column.
    if (c->clientWrite == ClientWrite::Server)
        return false;
    return holds(WriteRight::bitOf(c->clientWrite));
}

bool ClientSqlPolicy::hasColumnLimits(const QString &table) const
{
    const SchemaTable *declared = archiveSchema().table(table);
    if (!declared)
        return false;
    // Asks mayUpdate for each declared column, so a hidden or read-only table with declared
    // columns also counts as limited.
    for (const SchemaColumn &c : declared->columns)
        if (!mayUpdate(table, c.name))
            return true;
    return false;
}

bool ClientSqlPolicy::hasHiddenColumns(const QString &table) const
{
    return hasColumnOf(m_hiddenColumns, table) || hasColumnOf(serverReadColumns(), table);
}
