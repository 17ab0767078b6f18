// The policy that guards client SQL.
#include "db/clientsqlpolicy.h"

ClientSqlPolicy::ClientSqlPolicy(const QString &name)
    : m_name(name)
{
    hideTable(QLatin1String(CredentialTable));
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
    return column.isEmpty() || !m_hiddenColumns.contains(t + u'.' + column.toLower());
}

bool ClientSqlPolicy::mayWrite(const QString &table) const
{
    const QString t = table.toLower();
    return !m_hiddenTables.contains(t) && !m_readOnly.contains(t);
}

bool ClientSqlPolicy::hasHiddenColumns(const QString &table) const
{
    const QString prefix = table.toLower() + u'.';
    for (const QString &c : m_hiddenColumns)
        if (c.startsWith(prefix))
            return true;
    return false;
}
