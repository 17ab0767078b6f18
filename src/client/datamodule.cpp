// Connection parameters by connection type, the connect step of the start-up sequence, and
// the proxies' lifetime.
#include "client/datamodule.h"

#include "client/seclogin.h"
#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "ui/bistrings.h"

// Holds the client's single server connection and everything that hangs on it. ServerConnect reads
// the ini, turns it into connection parameters, opens Conn and only then creates the four proxies,
// which the rest of the client reaches through these globals. freeProxies clears the proxies
// together with the logged-in user, so both last no longer than the connection they belong to. A
// TDM must exist before ServerConnect, since its constructor creates Conn, sets the default ports
// and publishes itself as DM.
TDM *DM = nullptr;
// The four proxies are null until ServerConnect succeeds and again after freeProxies, so test them
// before use.
TdocSecurityClient *docSec = nullptr;
TUserSecurityClient *UserSec = nullptr;
TdocAdminClient *docAdmin = nullptr;
TMethodAdminClient *MethodAdmin = nullptr;
TzSecUserInfo secUser;

namespace {

const QString ConnSection = QStringLiteral("Connection");

QString typeName(TConnectionTypes t)
{
    switch (t) {
    case coLocal: return QStringLiteral("coLocal");
    case coNetwork: return QStringLiteral("coNetwork");
    case coWeb: return QStringLiteral("coWeb");
    }
    // The type is cast from an ini integer and may match no enumerator; the log then shows the
    // bare number, such as 7.
    return QString::number(int(t));
}


} // namespace

void readConnectionSection(int &Type, QString &Host, QString &Path)
{
    IniFile ini(ConfigFile());
    // The current port is passed as the default, so a missing key keeps the value already set.
    Port_TCP = ini.readInteger(ConnSection, QStringLiteral("TCP"), Port_TCP);
    Port_HTTP = ini.readInteger(ConnSection, QStringLiteral("HTTP"), Port_HTTP);
    Type = ini.readInteger(ConnSection, QStringLiteral("Type"), 0);
    Host = ini.readString(ConnSection, QStringLiteral("Host"));
    Path = ini.readString(ConnSection, QStringLiteral("Path"));
}

ConnectionTls readConnectionTls()
{
    IniFile ini(ConfigFile());
    ConnectionTls t;
    t.enabled = ini.readBool(ConnSection, QStringLiteral("TLS"), false);
    t.caFile = ini.readString(ConnSection, QStringLiteral("CAFile"));
    t.pinnedSha256 = ini.readString(ConnSection, QStringLiteral("Fingerprint"));
    t.peerName = ini.readString(ConnSection, QStringLiteral("PeerName"));
    return t;
}

// Conn is declared before the two provider connections in the class, and members are initialised
// in that order, so they receive a finished pointer. Keep that order.
TDM::TDM(QObject *parent)
    : QObject(parent), Conn(new TSQLConnection(this)), Msg(new Tx11BiDiStrings(this)),
      TdocAdmin(Conn, QStringLiteral("TdocAdmin")), TMethodAdmin(Conn, QStringLiteral("TMethodAdmin"))
{
    setObjectName(QStringLiteral("DM"));
    Conn->LoginPrompt = false;
    // The ports start at the servers' defaults; the ini overwrites them.
    if (Port_TCP == 0 && Port_HTTP == 0) {
        // Applied only when both ports are zero: one port left at 0 on purpose stays 0 and turns
        // that protocol off in BuildConnectionParams.
        Port_TCP = 2010;
        Port_HTTP = 8080;
    }
    Msg->BiStrings().Add(1, QStringLiteral("لم يمكن الإتصال بخادم Tarvane نتيجة للخطأ التالي:"),
                         QStringLiteral("Can't connect to Tarvane server due to the following error:"));
    // After a server restart the next call connects again; the new session needs a login.
    Conn->OnReconnected = [] { return AppLogin(); };
    Msg->BiStrings().Add(2, QStringLiteral("المستند موجود في الأرشيف بالفعل تحت المجلد التالي:"),
                         QStringLiteral("The file already stored in the archive database under the following folder:"));
    DM = this;
}

// The proxies were made on Conn, so they go before it is closed. Conn and Msg are children of this
// object and are deleted by QObject. DM is cleared only if it still points here, so another
// instance stays published.
TDM::~TDM()
{
    freeProxies();
    Conn->Close();
    if (DM == this)
        DM = nullptr;
}

// Can be called repeatedly, as deleting a null pointer does nothing. Nulling the pointers is what
// makes later wrapper calls report a missing connection instead of using a freed proxy.
void TDM::freeProxies()
{
    delete docSec;
    delete UserSec;
    delete docAdmin;
    delete MethodAdmin;
    docSec = nullptr;
    UserSec = nullptr;
    docAdmin = nullptr;
    MethodAdmin = nullptr;
    secUser = TzSecUserInfo();
    secUserID = 0;
}

// Picks the protocol from the ports, where 0 means not available. For coNetwork with host srv, TCP
// 2010 gives CommunicationProtocol=tcp/ip, Port=2010, HostName=srv; with TCP 0 and HTTP 8080 it
// gives http and Port=8080 instead.
void TDM::BuildConnectionParams(QStringList &pParams, TConnectionTypes pConnectionType, const QString &pHost,
                                const QString &pPath)
{
    LogStart(QStringLiteral("TDM.BuildConnectionParams (TStrings, %1, %2, %3)")
                 .arg(typeName(pConnectionType), sqlQuote(pHost), sqlQuote(pPath)));
    pParams.clear();
    const auto tcp = [&] {
        pParams << QStringLiteral("CommunicationProtocol=tcp/ip") << QStringLiteral("Port=%1").arg(Port_TCP);
    };
    const auto http = [&] {
        pParams << QStringLiteral("CommunicationProtocol=http") << QStringLiteral("Port=%1").arg(Port_HTTP);
    };
    switch (pConnectionType) {
    case coLocal:
        pParams << QStringLiteral("HostName=LocalHost");
        // The local connection ignores pHost and has no HTTP fallback; without a TCP port only the
        // host name is set.
        if (Port_TCP > 0)
            tcp();
        break;
    case coNetwork:
        if (Port_TCP > 0)
            tcp();
        else if (Port_HTTP > 0)
            http();
        pParams << QStringLiteral("HostName=") + pHost;
        break;
    case coWeb:
        // The web type prefers HTTP, the reverse of coNetwork, and passes URLPath whichever
        // protocol is chosen.
        if (Port_HTTP > 0)
            http();
        else if (Port_TCP > 0)
            tcp();
        pParams << QStringLiteral("HostName=") + pHost << QStringLiteral("URLPath=") + pPath;
        break;
    }
    LogEnd();
}

bool TDM::ServerConnect()
{
    LogStart(QStringLiteral("TDM.ServerConnect"));
    bool result = false;
    try {
        int type = 0;
        QString host, path;
        // Must come before BuildConnectionParams, which uses the ports this call loads. Parameters
        // and TLS settings are both in place before Open.
        readConnectionSection(type, host, path);
        BuildConnectionParams(Conn->Params(), TConnectionTypes(type), host, path);
        Conn->Tls() = readConnectionTls();
        Conn->Open();
        if (Conn->Connected()) {
            // Reached only on an open connection; proxies of an earlier connect are freed first so
            // they do not leak. This also clears the user, so a login has to follow.
            freeProxies();
            docSec = new TdocSecurityClient(Conn);
            docAdmin = new TdocAdminClient(Conn);
            UserSec = new TUserSecurityClient(Conn);
            MethodAdmin = new TMethodAdminClient(Conn);
            result = true;
        }
    } catch (const std::exception &e) {
        LogAdd(errorMessage(e));
        ShowError(Msg->GetBiMsg(1) + QStringLiteral("\r\n") + errorMessage(e));
        result = false;
    }
    LogEnd();
    return result;
}
