// Provider operations over the connection: the rows of a provider as a data packet, and a
// change log sent back with the server's answer row by row.
#include "client/providerconnection.h"

#include "client/sqlconnection.h"
#include "core/errors.h"
#include "data/datapacket.h"

#include <utility>

// Turns the operations of a client dataset into calls to one server class, fixed here together
// with the connection, which is neither created nor deleted by this class. A dataset either takes
// its rows in a single packet with fetchData and returns changes through applyUpdates, or works in
// pages: openPaged yields an instance number that fetchPacket, recordCount and applyPaged carry
// until closePaged gives it up.
TDSProviderConnection::TDSProviderConnection(TSQLConnection *connection, const QString &serverClassName)
    : m_conn(connection), m_className(serverClassName)
{
}

QByteArray TDSProviderConnection::fetchData(const QString &providerName)
{
    // Each thread keeps its own cache, so no lock is needed. The key includes the class name
    // because connections to different server classes share the cache; the command itself does not
    // depend on m_conn.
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

TDBXResult TDSProviderConnection::run(const char *method, const QList<TDBXArg> &args)
{
    return m_conn->Execute(TSQLConnection::Prepare(m_className, QString::fromLatin1(method)), args);
}

ProviderPacket TDSProviderConnection::openPaged(const QString &providerName, const QString &order)
{
    const TDBXResult r = run("Provider_OpenPaged", {{"pProviderName", providerName}, {"pOrder", order}});
    return ProviderPacket{r.result.toBytes(), r.out(QStringLiteral("More")).toBool(), r.out(QStringLiteral("Instance")).toInt32()};
}

ProviderPacket TDSProviderConnection::fetchPacket(int instance)
{
    const TDBXResult r = run("Provider_FetchPacket", {{"Instance", instance}});
    // The call returns no instance number, so the caller's own is put back into the packet.
    return ProviderPacket{r.result.toBytes(), r.out(QStringLiteral("More")).toBool(), instance};
}

int TDSProviderConnection::recordCount(int instance)
{
    return run("Provider_RecordCount", {{"Instance", instance}}).result.toInt32();
}

// The provider name is ignored: the instance from openPaged already identifies what the change log
// belongs to.
ApplyResult TDSProviderConnection::applyPaged(const QString &, int instance, const QByteArray &delta, int maxErrors)
{
    const TDBXResult r = run("Provider_ApplyPaged", {{"Instance", instance}, {"Delta", delta}, {"MaxErrors", maxErrors}});
    return decodeApplyResult(r.result.toBytes());
}

void TDSProviderConnection::closePaged(int instance)
{
    // Datasets close from destructors and window teardown (see ExecuteLater).
    if (m_conn)
        m_conn->ExecuteLater(TSQLConnection::Prepare(m_className, QStringLiteral("Provider_ClosePaged")), {{"Instance", instance}});
}
