// The connection component: the client's one connection to the application server, its
// parameters from the client ini, the provider connections of the two provider classes and the
// four server proxies, with the logged-in user.
#pragma once

#include "client/providerconnection.h"
#include "client/serverclasses.h"
#include "client/sqlconnection.h"
#include "core/commontypes.h"

#include <QObject>
#include <QStringList>

class Tx11BiDiStrings;

class TDM : public QObject
{
    Q_OBJECT
public:
    explicit TDM(QObject *parent = nullptr);
    ~TDM() override;

    TSQLConnection *Conn;
    Tx11BiDiStrings *Msg;
    // Provider connections of the server classes "TdocAdmin" and "TMethodAdmin".
    TDSProviderConnection TdocAdmin;
    TDSProviderConnection TMethodAdmin;

    // Clears pParams and fills it for the connection type (see the client ini's [Connection]).
    void BuildConnectionParams(QStringList &pParams, TConnectionTypes pConnectionType, const QString &pHost,
                               const QString &pPath);
    // Reads [Connection], opens Conn and creates the four proxies; false (after showing the
    // reason) when the connection cannot be opened.
    bool ServerConnect();
    // Frees the proxies and forgets the logged-in user (program end).
    void freeProxies();
};

// Reads [Connection] TCP and HTTP into Port_TCP and Port_HTTP, and Type, Host and Path.
void readConnectionSection(int &Type, QString &Host, QString &Path);
// The TLS choice of the client ini ([Connection] TLS, CAFile, Fingerprint, PeerName).
ConnectionTls readConnectionTls();

extern TDM *DM;
extern TdocSecurityClient *docSec;
extern TUserSecurityClient *UserSec;
extern TdocAdminClient *docAdmin;
extern TMethodAdminClient *MethodAdmin;
// The logged-in user (filled by the login).
extern TzSecUserInfo secUser;
