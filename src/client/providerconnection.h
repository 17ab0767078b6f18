// A provider connection: the remote server of client datasets bound to the named providers of
// one server class (TdocAdmin or TMethodAdmin) on the client's connection.
#pragma once

#include "client/sqlconnection.h"
#include "data/dataset.h"

class TSQLConnection;

class TDSProviderConnection : public DataProviderClient
{
public:
    TDSProviderConnection(TSQLConnection *connection, const QString &serverClassName);

    QString ServerClassName() const { return m_className; }
    TSQLConnection *sqlConnection() const { return m_conn; }

    QByteArray fetchData(const QString &providerName) override;
    ApplyResult applyUpdates(const QString &providerName, const QByteArray &delta, int maxErrors) override;
    ProviderPacket openPaged(const QString &providerName, const QString &order) override;
    ProviderPacket fetchPacket(int instance) override;
    int recordCount(int instance) override;
    ApplyResult applyPaged(const QString &providerName, int instance, const QByteArray &delta, int maxErrors) override;
    void closePaged(int instance) override;

private:
    TDBXResult run(const char *method, const QList<TDBXArg> &args);

    TSQLConnection *m_conn;
    QString m_className;
};
