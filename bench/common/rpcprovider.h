// The provider operations of a dataset over a benchmark's logged-in client: the paged opening,
// the further packets, the row count and the closing, as the client program calls them.
#pragma once

#include "appserver/rpcclient.h"
#include "data/dataset.h"
#include "data/dataseterror.h"

// Turns a dataset's paging calls into remote calls. openPaged() returns the first packet together
// with an instance number, which the caller hands back to fetchPacket(), recordCount() and
// closePaged() to name the same open result.
class RpcProvider : public DataProviderClient
{
public:
    explicit RpcProvider(RpcClient &client) : m_client(client) {}
    // Unpaged reading and updates are stubs that return empty results without calling the server.
    QByteArray fetchData(const QString &) override { return {}; }
    ApplyResult applyUpdates(const QString &, const QByteArray &, int) override { return {}; }
    ProviderPacket openPaged(const QString &name, const QString &order) override
    {
        // The two empty values hold the places of the output arguments. out() counts positions in
        // the whole argument list, so the instance number is read at 2 and the flag at 3.
        const CallResult r = m_client.call(QStringLiteral("TdocAdmin.Provider_OpenPaged"),
                                           {Value::string(name), Value::string(order), Value(), Value()});
        if (!r.ok())
            throw DataSetError(r.error.message);
        return ProviderPacket{r.result.toBytes(), r.out(3).toBool(), r.out(2).toInt32()};
    }
    ProviderPacket fetchPacket(int instance) override
    {
        // One input stands before the output here, so the flag is at position 1. The instance
        // number is passed through unchanged.
        const CallResult r = m_client.call(QStringLiteral("TdocAdmin.Provider_FetchPacket"), {Value::int32(instance), Value()});
        if (!r.ok())
            throw DataSetError(r.error.message);
        return ProviderPacket{r.result.toBytes(), r.out(1).toBool(), instance};
    }
    int recordCount(int instance) override
    {
        return m_client.call(QStringLiteral("TdocAdmin.Provider_RecordCount"), {Value::int32(instance)}).result.toInt32();
    }
    void closePaged(int instance) override
    {
        m_client.call(QStringLiteral("TdocAdmin.Provider_ClosePaged"), {Value::int32(instance)});
    }

private:
    // Not owned: the client must outlive the provider.
    RpcClient &m_client;
};
