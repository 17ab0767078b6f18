// TdocAdmin's instance state, its generic data methods and provider control.
#include "server/frame/tdocadmin.h"

#include "appserver/session.h"
#include "core/assignees.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "core/refusal.h"
#include "db/clientsqlpolicy.h"
#include "db/sqltext.h"
#include "db/tx11adoconnection.h"
#include "server/context/sessiondatabase.h"
#include "server/frame/clientquery.h"
#include "server/frame/providerdata.h"
#include "server/security/accountops.h"
#include "server/security/docvisibility.h"
#include "server/security/sessionsecurity.h"
#include "server/security/settingsguard.h"

#include <QDate>
#include <QSqlQuery>
#include <QTime>

#include <cmath>

namespace {

// The one-value client queries behind DLookup, DCount and DSum: select, narrowed by criteria
// when there is one, under the session's policy; read answers from the query's rows, read one
// by one (a DLookup answers the first of however many rows its criteria find). A query the
// database refuses leaves its text in ErrorText and answers refused.
template <typename T, typename Read>
T lookupValue(TdocAdmin &admin, QString sql, const QString &criteria, T refused, Read &&read)
{
    Tx11AdoConnection &c = admin.conn();
    if (!criteria.trimmed().isEmpty())
        sql += QStringLiteral(" Where (%1)").arg(criteria);
    T value = refused;
    try {
        readClientQuery(c, sql, *admin.policy(), [&](QSqlQuery &query, const QSqlRecord &) { value = read(query); });
    } catch (const AppError &e) {
        admin.ErrorText = e.message();
        return refused;
    }
    return value;
}

} // namespace

TdocAdmin::TdocAdmin(Session &session) : TdocAdmin(session, &addDocAdminProviders) {}

namespace {

// The spool space of a session, shared by the provider lists of its server classes.
struct SpoolBudgetResource : ServiceObject
{
    std::shared_ptr<ProviderSpoolBudget> budget = std::make_shared<ProviderSpoolBudget>();
};

std::shared_ptr<ProviderSpoolBudget> spoolBudgetOf(Session &session)
{
    const QString key = QStringLiteral("frame.providerSpool");
    if (auto *existing = static_cast<SpoolBudgetResource *>(session.resource(key)))
        return existing->budget;
    auto resource = std::make_unique<SpoolBudgetResource>();
    auto budget = resource->budget;
    session.setResource(key, std::move(resource));
    return budget;
}

} // namespace

TdocAdmin::TdocAdmin(Session &session, void (*addProviders)(Tx11ProviderList &))
    : Provs([this]() -> Tx11AdoConnection & { return conn(); }, [this] { return policy(); }),
      m_session(session), m_db(SessionDatabase::of(session))
{
    addProviders(Provs);
    Provs.setSpoolBudget(spoolBudgetOf(session));
    Provs.setNumberBase(session.numberBase());
    if (session.isTakenOver())
        Provs.forgetClientState();
    // Lists of documents narrow to what the session user may see; read at each call, so a
    // change of rights shows at the next query.
    Provs.setDocumentCondition([this](const QString &docIdColumn) {
        if (!m_session.isLoggedIn())
            return QStringLiteral("1=0");
        return docIdVisibleSql(viewer(), docIdColumn);
    });
    Provs.setTreatmentCondition([this](const QString &treatmentAlias) {
        if (!m_session.isLoggedIn())
            return QStringLiteral("1=0");
        return treatmentRowVisibleSql(viewer(), treatmentAlias);
    });
    Provs.setTreatmentFolderCondition([this](const QString &folderColumn) {
        if (!m_session.isLoggedIn())
            return QString();
        const DocViewer &v = viewer();
        return v.viewAllTreatments ? folderVisibleSql(v, folderColumn) : QString();
    });
    Provs.setDocumentFolderCondition([this](const QString &folderColumn) {
        if (!m_session.isLoggedIn())
            return QString();
        const DocViewer &v = viewer();
        return v.viewAll ? folderVisibleSql(v, folderColumn) : QString();
    });
    Provs.setAssigneeCondition([this](const QString &assignmentColumn) {
        if (!m_session.isLoggedIn())
            return QStringLiteral("1=0");
        const DocViewer &v = viewer();
        return assignmentNamesAnyOf(assignmentColumn, {v.user, v.group});
    });
}

const DocViewer &TdocAdmin::viewer()
{
    const quint64 generation = SessionSecurity::accountsGeneration();
    // Outside a call (call number 0) nothing tells when the rights were read: read them always.
    if (m_session.callNumber() == 0 || m_viewerCall != m_session.callNumber() || m_viewerGeneration != generation
        || m_viewer.user != m_session.userId()) {
        m_viewer = docViewerOf(conn(), m_session.userId());
        m_viewerCall = m_session.callNumber();
        m_viewerGeneration = generation;
    }
    return m_viewer;
}

TdocAdmin::~TdocAdmin() = default;

Tx11AdoConnection &TdocAdmin::conn() { return m_db.conn(); }

std::shared_ptr<const ClientSqlPolicy> TdocAdmin::policy() const { return m_db.policy(); }

int TdocAdmin::addFile(const TFileList &entry)
{
    FileList.append(entry);
    return m_session.numberBase() + int(FileList.size()) - 1;
}

int TdocAdmin::Get_Next_ID(const QString &TableName, const QString &FieldName, const QString &Criteria)
{
    // The criteria (and names) are the client's: read under the session's policy.
    const QVariant next = conn().reserveNextID(TableName, FieldName, Criteria, policy().get());
    bool ok = false;
    const double value = next.toDouble(&ok);
    if (!ok || value != std::floor(value) || value > 2147483647.0) {
        AddToLog(QStringLiteral("Get_Next_ID(%1, %2): %3")
                     .arg(TableName, FieldName, next.isValid() ? QStringLiteral("the key is not a whole number")
                                                               : conn().ErrorMessage()));
        return 0;
    }
    return int(value);
}

int TdocAdmin::Get_ServerDate()
{
    const QDate d = QDate::currentDate();
    return d.year() * 10000 + d.month() * 100 + d.day();
}

int TdocAdmin::Get_ServerTime()
{
    const QTime t = QTime::currentTime();
    return t.hour() * 100 + t.minute();
}

QString TdocAdmin::DLookup(const QString &TableName, const QString &FieldName, const QString &Criteria)
{
    return lookupValue(*this, QStringLiteral("Select %1 From %2").arg(FieldName, TableName), Criteria,
                       QStringLiteral("0"), [](QSqlQuery &query) {
                           if (query.next() && !query.value(0).isNull())
                               return query.value(0).toString();
                           return QStringLiteral("0");
                       });
}

int TdocAdmin::DCount(const QString &TableName, const QString &Criteria)
{
    return lookupValue(*this, QStringLiteral("Select Count (*) As The_Total_Count From %1").arg(TableName),
                       Criteria, 0, [](QSqlQuery &query) { return query.next() ? query.value(0).toInt() : 0; });
}

qint64 TdocAdmin::DSum(const QString &TableName, const QString &FieldName, const QString &Criteria)
{
    return lookupValue(*this, QStringLiteral("Select Sum (%1) As The_Sum_Amount From %2").arg(FieldName, TableName),
                       Criteria, qint64(0), [](QSqlQuery &query) -> qint64 {
                           if (!query.next() || query.value(0).isNull())
                               return 0;
                           return qint64(std::llround(query.value(0).toDouble() * 10000.0));
                       });
}

bool TdocAdmin::execStatements(const QString &sql)
{
    Tx11AdoConnection &c = conn();
    SessionSecurity &security = SessionSecurity::of(m_session);
    for (int attempt = 1;; ++attempt) {
        // Made ready outside the transaction below (on PostgreSQL a role may have to be created).
        const std::shared_ptr<const ClientSqlPolicy> clientPolicy = policy();
        // Statements that may write the accounts must not leave the archive without an
        // administrator: they run in one transaction that is kept only when one remains. The
        // policy they run under decides, not a second look at the rights, which another
        // session may have changed in between. The same policy opens the Settings, whose names
        // the statements leave are judged as a change log's.
        if (!clientPolicy->mayWrite(QStringLiteral("secUsers"))) {
            if (!c.execAsClient(sql, *clientPolicy))
                throw AppError(c.ErrorMessage());
            return true;
        }
        QString error;
        bool rightLost = false;
        SettingsGuard::StatementNames names;
        const bool ok = AccountOps::changeKeepingAnAdministrator(
            c,
            [&](QString *e) {
                // Under the administrators' lock: the right as stored now, after any commit of
                // a peer that took it away.
                if (!security.holdsStoredRight(c, AdminRight::CanEditPerm)) {
                    rightLost = true;
                    *e = ClientSqlRules::noPermissionText();
                    return false;
                }
                if (!names.before(c, e))
                    return false;
                if (!c.execAsClient(sql, *clientPolicy)) {
                    *e = c.ErrorMessage();
                    return false;
                }
                return names.after(c, e);
            },
            &error);
        SessionSecurity::accountsChanged();
        // The right went meanwhile: once more under the policy of the rights as they are now.
        if (rightLost && attempt == 1)
            continue;
        if (!ok)
            throw AppError(error);
        return true;
    }
}

bool TdocAdmin::Exec(const QString &Ps)
{
    return execStatements(Ps);
}

bool TdocAdmin::DeleteRecord(const QString &TableName, const QString &Criteria)
{
    // One statement: a ";" in the criteria must not start a second one.
    const QString sql = QStringLiteral("Delete From %1 where %2").arg(TableName, Criteria);
    if (splitSqlScript(sql).size() > 1)
        throw AppError(QStringLiteral("The criteria of a deletion must be one condition."));
    return execStatements(sql);
}

bool TdocAdmin::FreeFileList(int Index)
{
    if (!m_session.ownsNumber(Index)) // handed out by the server that held the session before, now gone
        Server::refuse(stateLostText());
    Index -= m_session.numberBase();
    if (Index < 0 || Index >= FileList.size())
        Server::refuse(QStringLiteral("No stream was handed out under index %1.").arg(Index));
    if (!FileList[Index].stream) // released before: nothing to do
        return true;
    FileList[Index].stream->close();
    FileList[Index].stream.reset();
    return true;
}

QString GetDatabaseVersion(Tx11AdoConnection &conn)
{
    try {
        return conn.ReadSetting(1, QStringLiteral("Version")).toString();
    } catch (const std::exception &) {
        return QString();
    }
}

QString TdocAdmin::GetVersion()
{
    return GetDatabaseVersion(conn());
}

bool TdocAdmin::SetProviderParams(const QString &pProviderName, const QString &pParams)
{
    ErrorText.clear();
    Provs.SetParams(pProviderName, pParams);
    return true;
}

bool TdocAdmin::SetProviderEncrParams(const QString &pProviderName, const QString &pParams)
{
    // pParams arrives decoded with "*" already turned into "%".
    return SetProviderParams(pProviderName, pParams);
}

bool TdocAdmin::SetProviderSQL(const QString &pProviderName, const QString &pSQL, const QString &pParams)
{
    ErrorText.clear();
    Tx11ProviderItem *item = Provs.find(pProviderName);
    if (!item) {
        LogAdd(QStringLiteral("SetParams: Provider name (%1) not found.").arg(pProviderName));
        return true;
    }
    item->setCommandText(pSQL);
    if (!pParams.isEmpty())
        item->SetParams(pParams);
    return true;
}

bool TdocAdmin::SetProviderSQLEncr(const QString &pProviderName, const QString &pSQL, const QString &Cri)
{
    ErrorText.clear();
    QString sql = pSQL;
    if (!Cri.isEmpty())
        sql += QStringLiteral("  where ") + Cri;
    Tx11ProviderItem *item = Provs.find(pProviderName);
    if (!item) {
        if (!isValidProviderName(pProviderName))
            throw AppError(QStringLiteral("\"%1\" is not a valid component name").arg(pProviderName));
        item = &Provs.add(pProviderName, QString());
    }
    item->setCommandText(sql);
    return true;
}

bool TdocAdmin::RefreshProvider(const QString &pProviderName)
{
    Provs.Refresh(pProviderName);
    return true;
}

void TdocAdmin::refreshAfterChange(const QString &pProviderName)
{
    try {
        Provs.Refresh(pProviderName);
    } catch (const std::exception &e) {
        ErrorText = errorMessage(e);
    }
}

bool TdocAdmin::CloseProvider(const QString &pProviderName)
{
    ErrorText.clear();
    if (Tx11ProviderItem *item = Provs.find(pProviderName))
        item->close();
    return true;
}

Tx11ProviderItem &TdocAdmin::providerOrThrow(const QString &name)
{
    Tx11ProviderItem *item = Provs.find(name);
    if (!item)
        throw AppError(QStringLiteral("Provider name (%1) not found.").arg(name));
    return *item;
}

QByteArray TdocAdmin::Provider_Open(const QString &pProviderName)
{
    return providerOrThrow(pProviderName).packet();
}

QByteArray TdocAdmin::Provider_ApplyUpdates(const QString &pProviderName, const QByteArray &Delta, int MaxErrors,
                                            int *ErrorCount)
{
    return providerOrThrow(pProviderName).applyUpdates(Delta, MaxErrors, ErrorCount);
}

QByteArray TdocAdmin::Provider_Refresh(const QString &pProviderName)
{
    Tx11ProviderItem &item = providerOrThrow(pProviderName);
    if (item.isOpen())
        item.refresh();
    return item.packet();
}

bool TdocAdmin::Provider_Close(const QString &pProviderName)
{
    providerOrThrow(pProviderName).close();
    return true;
}

QByteArray TdocAdmin::Provider_OpenPaged(const QString &pProviderName, const QString &pOrder, int *Instance, bool *More)
{
    QByteArray packet;
    *Instance = Provs.openInstance(pProviderName, pOrder, &packet, More);
    return packet;
}

QByteArray TdocAdmin::Provider_FetchPacket(int Instance, bool *More)
{
    return Provs.instance(Instance).next(More);
}

int TdocAdmin::Provider_RecordCount(int Instance)
{
    return Provs.instance(Instance).recordCount();
}

QByteArray TdocAdmin::Provider_ApplyPaged(int Instance, const QByteArray &Delta, int MaxErrors, int *ErrorCount)
{
    const QString table = Provs.instance(Instance).baseTable();
    if (table.isEmpty())
        throw AppError(QStringLiteral("The list has no table to update."));
    return applyProviderDelta(conn(), *policy(), table, Delta, MaxErrors, ErrorCount);
}

bool TdocAdmin::Provider_ClosePaged(int Instance)
{
    return Provs.closeInstance(Instance);
}
