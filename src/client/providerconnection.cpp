// Provider operations over the connection: the rows of a provider as a data packet, and a
// change log sent back with the server's answer row by row.
#include "client/providerconnection.h"

#include "client/sqlconnection.h"
#include "core/errors.h"
#include "data/datapacket.h"

TDSProviderConnection::TDSProviderConnection(TSQLConnection *connection, const QString &serverClassName)
    : m_conn(connection), m_className(serverClassName)
{
}

QByteArray TDSProviderConnection::fetchData(const QString &providerName)
{
    static thread_local QHash<QString, TDBXCommand> commands;
    const QString key = m_className + QStringLiteral(".Provider_Open");
    if (!commands.contains(key))
        commands.insert(key, TSQLConnection::Prepare(m_className, QStringLiteral("Provider_Open")));
    return m_conn->Execute(commands.value(key), {{"pProviderName", providerName}}).result.toBytes();
}

ApplyResult TDSProviderConnection::applyUpdates(const QString &providerName, const QByteArray &delta, int maxErrors)
{
    const TDBXCommand cmd = TSQLConnection::Prepare(m_className, QStringLiteral("Provider_ApplyUpdates"));
    const TDBXResult r = m_conn->Execute(cmd, {{"pProviderName", providerName}, {"Delta", delta},
                                               {"MaxErrors", maxErrors}});
    return decodeApplyResult(r.result.toBytes());
}
