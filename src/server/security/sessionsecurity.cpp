// The security state of one client session (see sessionsecurity.h).
#include "server/security/sessionsecurity.h"

#include "appserver/session.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "core/dates.h"
#include "core/scrambler.h"
#include "db/auditlog.h"
#include "db/clientsqlpolicy.h"
#include "db/folding.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"
#include "server/context/logindatabase.h"
#include "server/context/sessiondatabase.h"
#include "server/security/accountops.h"
#include "server/security/credentialstore.h"
#include "server/security/folderdocsecurity.h"
#include "server/security/loginsessions.h"
#include "server/security/loginthrottle.h"
#include "server/security/passwordhash.h"
#include "server/security/screenrights.h"
#include "db/boundsql.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

#include <atomic>
#include <utility>

using BoundSql::field;

namespace {

constexpr int kLogInUser = 128; // Op_security of a login
constexpr qint64 kLoggedLoginWaitMs = 2000; // a login waiting longer for its check is logged
constexpr qint64 kLookAgainMs = 50; // a waiting login looks this often whether its session gave way
const QString kResourceKey = QStringLiteral("security");

std::atomic<quint64> g_accountsGeneration{1};

// The security state of the session whose thread this is.
thread_local SessionSecurity *t_current = nullptr;

// Rights read at login are trusted this long unless some session changed accounts meanwhile
// (a change made by another process or by a raw statement is picked up after it).
constexpr qint64 kRightsMaxAgeMs = 2000;

constexpr int kScreenEdit = 4; // the Edit flag of a screen right

// One guard policy object per distinct access, shared by all sessions; on PostgreSQL its role
// is created once per archive.
struct PolicyCache
{
    QMutex mutex;
    QHash<QString, std::shared_ptr<const ClientSqlPolicy>> policies;
    QSet<QString> installed; // archive + policy name
};

PolicyCache &policyCache()
{
    static PolicyCache cache;
    return cache;
}

std::shared_ptr<const ClientSqlPolicy> makePolicy(const ClientTableAccess &access)
{
    auto policy = std::make_shared<ClientSqlPolicy>(access.name);
    for (const QString &t : access.hiddenTables)
        policy->hideTable(t);
    for (const QString &t : access.readOnlyTables)
        policy->makeReadOnly(t);
    policy->setWriteRights(access.writeRights);
    policy->setRowsChecked(access.rowsChecked);
    return policy;
}

// Before a login the session gate refuses client SQL already; should a statement still come,
// the accounts, employees and settings stay out of its reach (on PostgreSQL the role does not
// even exist, so nothing runs).
std::shared_ptr<const ClientSqlPolicy> closedPolicy()
{
    static const std::shared_ptr<const ClientSqlPolicy> policy = [] {
        auto p = std::make_shared<ClientSqlPolicy>(QStringLiteral("client_none"));
        for (const char *t : {"secUsers", "secUsersList", "SecFolderDoc", "secLog", "Employees", "Settings"})
            p->hideTable(QString::fromLatin1(t));
        return p;
    }();
    return policy;
}

// A typed name as the audit shows it: marks, invisible and control characters and unusual
// blanks written as <U+XXXX>, so a respelling is seen for what it is.
QString visibleText(const QString &typed)
{
    return visibleLogText(typed, true);
}

// The account named as stored, and what was typed beside it when that was spelt otherwise.
QString loginRemark(bool ok, const QString &stored, const QString &typed, const QString &note = QString())
{
    QString remark = (ok ? QStringLiteral("Log in  success of User Name :") : QStringLiteral("Log in Failed of User Name :"))
        + (stored.isEmpty() ? visibleText(typed) : stored);
    if (!stored.isEmpty() && stored != typed)
        remark += QStringLiteral(" (typed %1)").arg(visibleText(typed));
    if (!note.isEmpty())
        remark += QStringLiteral(" (%1)").arg(note);
    return remark;
}

// A login name in the forms a guesser respells it in, reduced: width and compatibility forms
// (NFKC), invisible format and control characters dropped, blanks trimmed and single. Case,
// marks and tatweel are left to the archive's own comparison of names.
QString canonicalLoginName(const QString &typed)
{
    QString out;
    for (const char32_t cp : typed.normalized(QString::NormalizationForm_KC).toUcs4()) {
        const QChar::Category cat = QChar::category(cp);
        if (cat != QChar::Other_Format && cat != QChar::Other_Control)
            out += QString::fromUcs4(&cp, 1);
    }
    return out.simplified();
}

// What a login name reaches, read before the throttle: the account its spelling finds by the
// archive's comparison of names (folding case, marks and tatweel), else the account its reduced
// form finds. The throttle keys the attempt by that account, or by the folded reduced name when
// none, so every spelling of one account counts against one key.
struct LoginName
{
    bool found = false;
    int accountId = 0;
    QString stored;
    QString throttleKey;
};

LoginName resolveLoginName(const QString &typed)
{
    LoginName name;
    const QString canonical = canonicalLoginName(typed);
    LoginDatabase::read([&](Tx11AdoConnection &conn) {
        name = LoginName{};
        for (const QString &form : {typed, canonical}) {
            const QVariantMap row = BoundSql::rows(conn, QStringLiteral("SELECT User_id, User_name FROM secUsers WHERE User_name = ?"),
                                                   {form})
                                        .value(0);
            if (!row.isEmpty()) {
                name.found = true;
                name.accountId = field(row, QStringLiteral("User_id")).toInt();
                name.stored = field(row, QStringLiteral("User_name")).toString();
                return;
            }
            if (canonical == typed)
                return;
        }
    });
    name.throttleKey = name.found ? QStringLiteral("account:%1").arg(name.accountId)
                                  : QStringLiteral("name:") + foldText(canonical);
    return name;
}

// An attempt the throttle let through ends with an outcome; one left by an exception (the
// archive could not be read) is abandoned, so it holds no free failure of its name.
class ThrottledAttempt
{
public:
    ThrottledAttempt(QString name, QString from) : m_name(std::move(name)), m_from(std::move(from)) {}
    ~ThrottledAttempt()
    {
        if (!m_ended)
            LoginThrottle::instance().abandoned(m_name, m_from);
    }
    void succeeded()
    {
        m_ended = true;
        LoginThrottle::instance().succeeded(m_name, m_from, LoginThrottle::nowMs());
    }
    void failed()
    {
        m_ended = true;
        LoginThrottle::instance().failed(m_name, m_from, LoginThrottle::nowMs());
    }

private:
    QString m_name;
    QString m_from;
    bool m_ended = false;
};

bool isGroupRow(const QVariantMap &row)
{
    return field(row, QStringLiteral("Parent_id")).toInt() <= 0
        || field(row, QStringLiteral("wFeatures")).toString().trimmed() == QLatin1String("1");
}

// The screen and folder rights that open the tables the server acts on (WriteRight bits). A
// screen right is decided as the client decides it: the user's first row of that key (letter
// case counts), none meaning closed. CanAssign counts on any folder: the permission row of the
// user there, else his group's, or his own masks.
int screenWriteRightsOf(Tx11AdoConnection &conn, int user)
{
    struct Screen
    {
        const char *key;
        int right;
    };
    static const Screen screens[] = {{"WorkFlow_Edit", WriteRight::WorkflowEdit},
                                     {"Dep_Tree", WriteRight::DepTree},
                                     {"Emp_List", WriteRight::EmpList}};
    int held = 0;
    QSet<QString> seen;
    const QList<QVariantMap> rows = BoundSql::rows(
        conn,
        QStringLiteral("SELECT Sec_name, Features FROM secUsersList WHERE User_id = ? AND Sec_name IN (?, ?, ?) ORDER BY Sec_ID"),
        {user, QString::fromLatin1(screens[0].key), QString::fromLatin1(screens[1].key), QString::fromLatin1(screens[2].key)});
    for (const QVariantMap &r : rows) {
        const QString name = field(r, QStringLiteral("Sec_name")).toString();
        for (const Screen &screen : screens) {
            if (name != QLatin1String(screen.key) || seen.contains(name))
                continue;
            seen.insert(name);
            if ((field(r, QStringLiteral("Features")).toInt() & 1) != 0)
                held |= screen.right;
        }
    }
    const int assign = BoundSql::value(
        conn,
        QStringLiteral("SELECT COUNT(*) FROM secUsers U WHERE U.User_id = ? AND ((U.Folder_perm & %1) <> 0 OR EXISTS ("
                       "SELECT 1 FROM SecFolderDoc S WHERE S.Doc_ID = 0 AND S.Treatment_ID = 0 AND (S.Folder_perm & %1) <> 0 "
                       "AND (S.User_id = U.User_id OR (S.User_id = U.Parent_id AND U.Parent_id > 0 AND NOT EXISTS ("
                       "SELECT 1 FROM SecFolderDoc O WHERE O.User_id = U.User_id AND O.Folder_ID = S.Folder_ID "
                       "AND O.Doc_ID = 0 AND O.Treatment_ID = 0)))))")
            .arg(FolderRight::CanAssign),
        {user})
                           .toInt();
    if (assign > 0)
        held |= WriteRight::Assign;
    return held;
}

} // namespace

SessionSecurity::SessionSecurity(Session &session) : m_session(session) {}

SessionSecurity::~SessionSecurity()
{
    if (t_current == this)
        t_current = nullptr;
}

SessionSecurity &SessionSecurity::of(Session &session)
{
    if (auto *existing = dynamic_cast<SessionSecurity *>(session.resource(kResourceKey))) {
        t_current = existing;
        return *existing;
    }
    auto created = std::make_unique<SessionSecurity>(session);
    SessionSecurity &ref = *created;
    session.setResource(kResourceKey, std::move(created));
    t_current = &ref;
    return ref;
}

SessionSecurity *SessionSecurity::current()
{
    return t_current;
}

void SessionSecurity::install()
{
    ServerContext::setPolicyFactory([](Session &session) -> std::shared_ptr<const ClientSqlPolicy> {
        SessionSecurity &security = SessionSecurity::of(session);
        return security.clientPolicy(SessionDatabase::of(session).conn());
    });
}

void SessionSecurity::accountsChanged()
{
    ++g_accountsGeneration;
}

quint64 SessionSecurity::accountsGeneration()
{
    return g_accountsGeneration.load();
}

void SessionSecurity::tablesChanged()
{
    PolicyCache &cache = policyCache();
    QMutexLocker lock(&cache.mutex);
    cache.installed.clear();
}

bool SessionSecurity::installAllPolicies(Tx11AdoConnection &conn)
{
    tablesChanged();
    // The common kinds of session now; any other is granted at its first use in this process.
    QList<ClientTableAccess> accesses;
    for (int features : {0, int(AdminRight::CanEditPerm), int(AdminRight::CanViewUserLog),
                         int(AdminRight::CanEditPerm | AdminRight::CanViewUserLog)}) {
        for (int screens : {0, int(WriteRight::All)}) {
            ClientSqlRules rules;
            rules.bind(0, features);
            rules.setScreenWriteRights(screens);
            accesses << rules.statementAccess() << rules.checkedRowsAccess();
        }
    }
    bool ok = true;
    for (const ClientTableAccess &access : accesses) {
        bool installed = false;
        policyFor(conn, access, &installed);
        ok = ok && installed;
    }
    return ok;
}

QString SessionSecurity::peer() const
{
    // The transports name the peer on the session object when they know it.
    return m_session.property("peerAddress").toString();
}

bool SessionSecurity::isLoggedIn() const
{
    return m_rules.isBound() && m_session.isLoggedIn();
}

int SessionSecurity::userId() const
{
    return m_rules.userId();
}

void SessionSecurity::bind(int userId, const QString &name, int features)
{
    m_rules.bind(userId, features);
    // The screen rights are read with the session's own connection at its first use.
    m_generation = 0;
    m_readAtMs = LoginThrottle::nowMs();
    // The expiry is looked at again at the first call (a login taken over has not looked).
    m_liveGeneration = g_accountsGeneration.load();
    m_liveCheckedMs = 0;
    m_session.bindUser(userId, name);
}

bool SessionSecurity::accountStillLive()
{
    if (!isLoggedIn())
        return true;
    const qint64 now = LoginThrottle::nowMs();
    const quint64 generation = g_accountsGeneration.load();
    if (m_liveCheckedMs != 0 && generation == m_liveGeneration && now - m_liveCheckedMs <= kRightsMaxAgeMs)
        return true;
    bool live = true;
    const int user = userId();
    LoginDatabase::check([&](Tx11AdoConnection &conn) { live = AccountOps::expiryAllows(conn, user, todayInt()); });
    m_liveGeneration = generation;
    m_liveCheckedMs = now;
    if (!live) {
        LogAdd(QStringLiteral("The session of user %1 ended: the account has expired").arg(user));
        logout();
    }
    return live;
}

void SessionSecurity::logout()
{
    if (isLoggedIn())
        LoginSessions::loggedOut(m_session);
    forget();
}

void SessionSecurity::forget()
{
    m_rules.clear();
    m_session.clearUser();
}

void SessionSecurity::resume(int userId, const QString &userName)
{
    forget();
    bind(userId, userName, 0);
}

int SessionSecurity::features(Tx11AdoConnection &conn)
{
    if (!isLoggedIn())
        return 0;
    const qint64 now = LoginThrottle::nowMs();
    const quint64 generation = g_accountsGeneration.load();
    if (generation != m_generation || now - m_readAtMs > kRightsMaxAgeMs) {
        const QVariant features = BoundSql::scalar(
            conn, QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ? AND Parent_id > 0"), {m_rules.userId()});
        // An account that went away keeps its session but loses every right.
        m_rules.setFeatures(features.isValid() ? features.toInt() : 0);
        m_rules.setScreenWriteRights(features.isValid() ? screenWriteRightsOf(conn, m_rules.userId()) : 0);
        m_setupOptions = features.isValid()
            && (ScreenRights::of(conn, m_rules.userId()).value(QStringLiteral("Setup_Options")) & kScreenEdit) != 0;
        m_generation = generation;
        m_readAtMs = now;
    }
    return m_rules.features();
}

bool SessionSecurity::actingUser(int argument, int *resolved) const
{
    if (!isLoggedIn())
        return false;
    if (argument != 0 && argument != m_rules.userId())
        return false;
    if (resolved)
        *resolved = m_rules.userId();
    return true;
}

SettingsGuard::Rights SessionSecurity::settingRights(Tx11AdoConnection &conn)
{
    const bool editPerm = has(conn, AdminRight::CanEditPerm); // refreshes m_setupOptions too
    return SettingsGuard::Rights{editPerm, isLoggedIn() && m_setupOptions};
}

bool SessionSecurity::subjectAllowed(Tx11AdoConnection &conn, int subjectId, int anyOf)
{
    if (!isLoggedIn())
        return false;
    if (subjectId == m_rules.userId() && m_rules.userId() > 0)
        return true;
    return (features(conn) & anyOf) != 0;
}

SessionSecurity::AccountCheck SessionSecurity::verifyAccount(SessionDatabase &db, const QString &userName,
                                                             const QString &password, int *userId, int *features,
                                                             QString *storedName)
{
    const QString from = peer();
    const qint64 arrived = LoginThrottle::nowMs();
    const PasswordQueuePlace place = queuePlace(from);
    const LoginName name = resolveLoginName(userName);
    if (storedName)
        *storedName = name.stored;
    if (!waitForThrottle(name.throttleKey, from))
        return AccountCheck::Throttled;
    ThrottledAttempt attempt(name.throttleKey, from);
    // A login that waited long for its check (a busy machine, many logins at once) is logged,
    // so a slow login is explained by the log.
    const auto logWait = [&] {
        const qint64 waited = LoginThrottle::nowMs() - arrived - lastPasswordCheckMs();
        if (waited >= kLoggedLoginWaitMs)
            LogAdd(QStringLiteral("The login of %1 waited %2 ms for its password check").arg(outsideLogText(userName)).arg(waited));
    };

    // What the check needs is read on the server's shared login connections, so the session's
    // own connection is not opened before the check (see logindatabase.h).
    struct Account
    {
        bool canLogIn = false; // a user row, not a group
        bool expiryAllows = true;
        int id = 0;
        int features = 0;
        std::optional<QString> hash;
    } account;
    LoginDatabase::read([&](Tx11AdoConnection &conn) {
        account = Account{};
        const QList<QVariantMap> found = BoundSql::rows(
            conn, QStringLiteral("SELECT User_id, Parent_id, wFeatures, Features FROM secUsers WHERE User_name = ?"),
            {userName});
        if (found.isEmpty() || isGroupRow(found.first()))
            return;
        const QVariantMap &row = found.first();
        account.id = field(row, QStringLiteral("User_id")).toInt();
        account.features = field(row, QStringLiteral("Features")).toInt();
        // A group is a group by its own markers: a row that others name as their group is
        // never taken for one (a Parent_id must name a group row, AccountOps::parentRefusal).
        account.canLogIn = true;
        account.hash = CredentialStore(conn).hashOf(CredentialStore::Kind::Account, account.id);
        account.expiryAllows = AccountOps::expiryAllows(conn, account.id, todayInt());
    });

    bool valid = false;
    bool checked = false;
    if (account.canLogIn) {
        if (account.hash) {
            checked = true;
            valid = verifyPassword(*account.hash, password);
            if (valid && passwordNeedsRehash(*account.hash))
                CredentialStore(db.conn()).setPassword(CredentialStore::Kind::Account, account.id, password);
        } else {
            valid = CredentialStore(db.conn()).verify(CredentialStore::Kind::Account, account.id, password); // an old archive's password
        }
        if (valid) {
            if (userId)
                *userId = account.id;
            if (features)
                *features = account.features;
        }
    }
    // An unknown name, a group or an account without a hash costs the same work as a wrong
    // password, so the time of the answer does not tell which names exist.
    if (!checked && !valid)
        spendPasswordCheck(password);
    logWait();
    if (valid)
        attempt.succeeded();
    else
        attempt.failed();
    if (!valid)
        return AccountCheck::Invalid;
    // Only the right password learns that the account has expired.
    return account.expiryAllows ? AccountCheck::Valid : AccountCheck::Expired;
}

PasswordQueuePlace SessionSecurity::queuePlace(const QString &from) const
{
    // A session that gave way (to a login of another address), or a login whose client has gone
    // (its connection or HTTP request closed), leaves the queue of checks: nobody waits for its
    // answer, and a real login of the address would wait behind it.
    Session *session = &m_session;
    return PasswordQueuePlace(from, [session] { return session->callAbandoned(); });
}

bool SessionSecurity::waitForThrottle(const QString &throttleName, const QString &from)
{
    LoginThrottle &throttle = LoginThrottle::instance();
    const LoginThrottleSettings limits = throttle.settings();
    const qint64 began = LoginThrottle::nowMs();
    qint64 until = began + limits.maxWaitMs;
    LoginThrottle::Attempt attempt = throttle.begin(throttleName, from, began);
    // Earlier attempts of this name hold its free failures: their outcomes decide whether this
    // one runs at once (they succeeded) or after the delay of their failures. Each outcome
    // renews the wait: the queue moves, however slowly a busy machine checks.
    while (attempt.verdict == LoginThrottle::Verdict::Busy) {
        if (m_session.callAbandoned())
            return false;
        const qint64 now = LoginThrottle::nowMs();
        const qint64 left = qMin(until, began + limits.maxQueueMs) - now;
        if (left <= 0) {
            LogAdd(QStringLiteral("A login of %1 gave up after waiting %2 ms for earlier attempts of the name")
                       .arg(outsideLogText(throttleName))
                       .arg(LoginThrottle::nowMs() - began));
            return false;
        }
        // Looked at again now and then: a session that gave way stops waiting.
        if (!throttle.waitForOutcome(attempt, qMin(left, kLookAgainMs)))
            continue;
        until = LoginThrottle::nowMs() + limits.maxWaitMs;
        attempt = throttle.begin(throttleName, from, LoginThrottle::nowMs());
    }
    if (!attempt.allowed())
        return false;
    // The delay of earlier failures is served here, on the session's own thread, unless the
    // session gives way or the client goes meanwhile (its attempt then counts nothing).
    for (QDeadlineTimer delay(attempt.waitMs); !delay.hasExpired();) {
        if (m_session.callAbandoned()) {
            throttle.abandoned(throttleName, from);
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(qBound<qint64>(1, delay.remainingTime(), kLookAgainMs)));
    }
    return true;
}

bool SessionSecurity::loginUser(SessionDatabase &db, const QString &userName, const QString &password)
{
    // A user switch on the same connection: the old user is gone before anything is checked.
    logout();
    m_loginRefusal.clear();
    int id = 0;
    int rights = 0;
    QString stored;
    const AccountCheck check = verifyAccount(db, userName, password, &id, &rights, &stored);
    const bool ok = check == AccountCheck::Valid;
    if (ok) {
        m_session.renewToken(); // a token known before the login never holds it
        bind(id, userName, rights);
        LoginSessions::loggedIn(m_session, id, userName);
    }
    const bool expired = check == AccountCheck::Expired;
    if (expired)
        m_loginRefusal = AccountOps::expiredAccountText();
    writeLoginAudit(ok ? id : 0, loginRemark(ok, stored, userName, expired ? QStringLiteral("the account has expired") : QString()));
    return ok;
}

bool SessionSecurity::checkAccount(SessionDatabase &db, const QString &userName, const QString &password)
{
    m_loginRefusal.clear();
    const AccountCheck check = verifyAccount(db, userName, password, nullptr, nullptr, nullptr);
    if (check == AccountCheck::Expired)
        m_loginRefusal = AccountOps::expiredAccountText();
    return check == AccountCheck::Valid;
}

SessionSecurity::EmployeeLogin SessionSecurity::loginEmployee(SessionDatabase &db, const QString &empId,
                                                              const QString &password, QVariantMap *employeeRow,
                                                              int *accountId)
{
    logout();
    m_loginRefusal.clear();
    if (accountId)
        *accountId = 0;
    const QString from = peer();
    const PasswordQueuePlace place = queuePlace(from);

    bool matched = false;
    bool allowed = false;
    bool numeric = false;
    const qint64 id = empId.trimmed().toLongLong(&numeric);
    // One key per employee, however his id is written ("7", "07", "+0007", width forms).
    bool canonicalNumeric = false;
    const QString canonical = canonicalLoginName(empId);
    const qint64 canonicalId = canonical.toLongLong(&canonicalNumeric);
    const QString throttleKey = canonicalNumeric ? QStringLiteral("employee:%1").arg(canonicalId)
                                                 : QStringLiteral("employee:") + foldText(canonical);
    bool found = false;
    if (waitForThrottle(throttleKey, from)) {
        ThrottledAttempt attempt(throttleKey, from);
        // Read on the shared login connections, as an account's login reads (see verifyAccount).
        QVariantMap row;
        std::optional<QString> hash;
        if (numeric)
            LoginDatabase::read([&](Tx11AdoConnection &conn) {
                hash.reset();
                const QList<QVariantMap> rows = BoundSql::rows(
                    conn,
                    QStringLiteral("SELECT Emp_id, Name_a, IsManager, AllowLogin, Manage_Dept_ID, Manage_Group_ID "
                                   "FROM Employees WHERE Emp_id = ?"),
                    {id});
                row = rows.value(0);
                if (!rows.isEmpty())
                    hash = CredentialStore(conn).hashOf(CredentialStore::Kind::Employee, id);
            });
        found = !row.isEmpty();
        if (hash) {
            matched = verifyPassword(*hash, password);
            if (matched && passwordNeedsRehash(*hash))
                CredentialStore(db.conn()).setPassword(CredentialStore::Kind::Employee, id, password);
        } else {
            spendPasswordCheck(password); // an unknown employee costs what a wrong password costs
        }
        if (matched) {
            if (employeeRow)
                *employeeRow = row;
            const QVariant allow = field(row, QStringLiteral("AllowLogin"));
            allowed = !allow.isNull() && allow.toInt() != 0;
            attempt.succeeded();
        } else {
            attempt.failed();
        }
    }

    int account = 0;
    QString refusalNote; // for the audit row
    if (allowed) {
        // The employee's own account (a user row naming him) acts for him; the log names it.
        // Accounts that name no employee keep Emp_Id 0, so only an id above 0 names one.
        int rights = 0;
        bool expiryAllows = true;
        int accounts = 0;
        if (id > 0)
            LoginDatabase::read([&](Tx11AdoConnection &conn) {
                const QList<int> named = AccountOps::accountsOfEmployee(conn, id);
                accounts = int(named.size());
                account = accounts == 1 ? named.first() : 0;
                rights = account > 0 ? BoundSql::value(conn, QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ?"),
                                                       {account})
                                           .toInt()
                                     : 0;
                expiryAllows = account <= 0 || AccountOps::expiryAllows(conn, account, todayInt());
            });
        if (accounts > 1) {
            // Which of his accounts acts for him would be a guess (an account pointed at him
            // later would take his reach): nobody logs in until one is left.
            allowed = false;
            m_loginRefusal = AccountOps::employeeNamedTwiceText();
            refusalNote = QStringLiteral("the employee is linked to %1 accounts").arg(accounts);
        } else if (!expiryAllows) {
            // His account has expired: the employee's login ends here, as the account's would.
            allowed = false;
            account = 0;
            m_loginRefusal = AccountOps::expiredAccountText();
            refusalNote = QStringLiteral("the account has expired");
        }
        // A session binds a user only through an account: an employee whom no account names
        // is answered, but his session stays at the login gate.
        if (allowed && account > 0) {
            m_session.renewToken();
            bind(account, QString(), rights);
            LoginSessions::loggedIn(m_session, account, QString());
        }
        if (accountId)
            *accountId = account;
    }
    // The employee named as stored (his id), and what was typed beside it when written otherwise.
    QString named = found ? QString::number(id) : visibleText(empId);
    if (found && named != empId)
        named += QStringLiteral(" (typed %1)").arg(visibleText(empId));
    if (!refusalNote.isEmpty())
        named += QStringLiteral(" (%1)").arg(refusalNote);
    writeLoginAudit(allowed ? account : 0,
                    allowed ? QStringLiteral("Log in  success of Emp  ID :") + named
                            : QStringLiteral("Log in Failed of Emp ID :") + named);
    if (allowed)
        return EmployeeLogin::Accepted;
    return matched ? EmployeeLogin::NotAllowed : EmployeeLogin::Refused;
}

void SessionSecurity::writeLoginAudit(int userId, const QString &remark)
{
    // On the shared writer, so a login opens no connection of the session's.
    try {
        LoginDatabase::write([&](Tx11AdoConnection &conn) {
            if (!AddSecLog(conn, userId, kLogInUser, remark))
                throw AppError(conn.ErrorMessage());
        });
    } catch (const std::exception &e) {
        // The answer stands without its audit row, as it always has; the log says why.
        LogAdd(QStringLiteral("The audit row of a login could not be written: ") + errorMessage(e));
    }
}

std::shared_ptr<const ClientSqlPolicy> SessionSecurity::policyFor(Tx11AdoConnection &conn, const ClientTableAccess &access,
                                                                  bool *installed)
{
    PolicyCache &cache = policyCache();
    std::shared_ptr<const ClientSqlPolicy> policy;
    bool install = false;
    const DbConfig &cfg = conn.config();
    const QString archiveKey = cfg.host + u':' + QString::number(cfg.port) + u'/' + cfg.database + u'#' + access.name;
    {
        QMutexLocker lock(&cache.mutex);
        policy = cache.policies.value(access.name);
        if (!policy) {
            policy = makePolicy(access);
            cache.policies.insert(access.name, policy);
        }
        install = !cache.installed.contains(archiveKey);
    }
    const bool ok = !install || conn.installClientPolicy(*policy);
    if (install && ok) {
        QMutexLocker lock(&cache.mutex);
        cache.installed.insert(archiveKey);
    }
    if (installed)
        *installed = ok;
    return policy;
}

std::shared_ptr<const ClientSqlPolicy> SessionSecurity::clientPolicy(Tx11AdoConnection &conn)
{
    if (!isLoggedIn())
        return closedPolicy();
    features(conn);
    // Made ready here, outside any transaction: a provider asks for it in the middle of one,
    // where creating a PostgreSQL role would be out of place.
    policyFor(conn, m_rules.checkedRowsAccess());
    return policyFor(conn, m_rules.statementAccess());
}

std::shared_ptr<const ClientSqlPolicy> SessionSecurity::checkedRowsPolicy(Tx11AdoConnection &conn)
{
    if (!isLoggedIn())
        return closedPolicy();
    return policyFor(conn, m_rules.checkedRowsAccess());
}

QString SessionSecurity::grantRefusal(Tx11AdoConnection &conn, const AccountGrants::Rights &before,
                                      const AccountGrants::Rights &after)
{
    const AccountGrants::Rights granter = AccountGrants::stored(conn, userId());
    if (!has(conn, AdminRight::CanEditPerm) && !AccountGrants::within(before, granter))
        return ClientSqlRules::noPermissionText() + QStringLiteral("\nThe account holds rights you do not hold.");
    const QString missing = AccountGrants::missingGrants(granter, before, after);
    return missing.isEmpty() ? QString() : AccountGrants::refusalText(missing);
}

QString SessionSecurity::ownAccountRefusal(Tx11AdoConnection &conn, int accountId, const AccountGrants::Rights &before,
                                           const AccountGrants::Rights &after)
{
    if (accountId != userId() || has(conn, AdminRight::CanEditPerm) || AccountGrants::sameRights(before, after))
        return {};
    return ClientSqlRules::ownAccountText();
}

bool SessionSecurity::holdsStoredRight(Tx11AdoConnection &conn, int right)
{
    if (!isLoggedIn())
        return false;
    const QVariant features = BoundSql::scalar(
        conn, QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ? AND Parent_id > 0"), {m_rules.userId()});
    return features.isValid() && (features.toInt() & right) == right;
}

bool SessionSecurity::beforeChangeRow(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error)
{
    features(conn);
    m_pendingAccount.reset();
    m_administratorsBefore = -1;
    const auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!isLoggedIn() || !m_rules.checkRow(row, error))
        return refuse(error && !error->isEmpty() ? *error : ClientSqlRules::noPermissionText());
    // Settings are judged on the stored rows, by the names the server reads them by.
    if (SettingsGuard::applies(row))
        return m_settingsGuard.before(conn, row, settingRights(conn), error);
    if (row.table.compare(QLatin1String("secUsers"), Qt::CaseInsensitive) != 0)
        return true;
    // The row as stored (its key, its group markers) and as the change leaves it.
    const int storedKey = ClientChangeRow{row.kind, row.table, row.oldValues, {}}.value(QStringLiteral("User_id")).toInt();
    const int newKey = row.value(QStringLiteral("User_id")).toInt();
    if (row.kind != ClientChangeRow::Kind::Insert) {
        // Rows that name the account as their group keep a group to name.
        const bool staysGroup = row.kind == ClientChangeRow::Kind::Update && newKey == storedKey
            && (ClientSqlRules::isGroupRow(row)
                || !ClientSqlRules::isGroupRow(ClientChangeRow{row.kind, row.table, row.oldValues, {}}));
        if (!staysGroup && AccountOps::hasMembers(conn, storedKey))
            return refuse(QStringLiteral("The group %1 has members: it stays a group, under its key.").arg(storedKey));
        // An account row changed or deleted may take the last administrator away.
        AccountOps::lockAdministrators(conn);
        m_administratorsBefore = AccountOps::administratorCount(conn);
    }
    if (row.kind == ClientChangeRow::Kind::Delete)
        return true;
    if (row.kind == ClientChangeRow::Kind::Insert || row.changes(QStringLiteral("Parent_id")))
        if (const QString parent = AccountOps::parentRefusal(conn, newKey, row.value(QStringLiteral("Parent_id")).toInt());
            !parent.isEmpty())
            return refuse(parent);
    // What the account holds now, read by its stored key (a new one holds nothing), and what
    // the session user holds before the change: afterChangeRow reads the account again once
    // the row is written and refuses whatever it gained beyond the session user's rights.
    PendingAccount pending;
    pending.granter = AccountGrants::stored(conn, userId());
    pending.editPerm = has(conn, AdminRight::CanEditPerm);
    if (row.kind != ClientChangeRow::Kind::Insert)
        pending.before = AccountGrants::stored(conn, storedKey);
    if (!has(conn, AdminRight::CanEditPerm) && !AccountGrants::within(pending.before, pending.granter))
        return refuse(ClientSqlRules::noPermissionText() + QStringLiteral("\nThe account holds rights you do not hold."));
    m_pendingAccount = std::move(pending);
    return true;
}

bool SessionSecurity::afterChangeRow(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error)
{
    std::optional<PendingAccount> pending = std::exchange(m_pendingAccount, std::nullopt);
    const int administrators = std::exchange(m_administratorsBefore, -1);
    if (SettingsGuard::applies(row))
        return m_settingsGuard.after(conn, row, settingRights(conn), error);
    if (!followChangedRow(conn, row, error))
        return false;
    if (pending) {
        // The account as written (defaults, group, screens and permission rows included), by
        // the key it is stored under now.
        const int key = row.value(QStringLiteral("User_id")).toInt();
        const AccountGrants::Rights after = AccountGrants::stored(conn, key);
        const QString missing = AccountGrants::missingGrants(pending->granter, pending->before, after);
        if (!missing.isEmpty()) {
            if (error)
                *error = AccountGrants::refusalText(missing);
            return false;
        }
        // An employee's login binds the account linked to him: without "Edit permissions" no
        // row ends up a user linked to an employee it was not linked to as a user before (a
        // group row naming him, turned into a user, would take his login too).
        if (!pending->editPerm) {
            const ClientChangeRow before{row.kind, row.table, row.oldValues, {}};
            const qint64 was = row.kind == ClientChangeRow::Kind::Insert || ClientSqlRules::isGroupRow(before)
                ? 0
                : BoundSql::wholeNumber(before.value(QStringLiteral("Emp_Id")));
            const qint64 employee =
                BoundSql::wholeNumber(BoundSql::scalar(conn, QStringLiteral("SELECT Emp_Id FROM secUsers WHERE User_id = ?"), {key}));
            if (employee > 0 && employee != was && AccountOps::accountsOfEmployee(conn, employee).contains(key)) {
                if (error)
                    *error = ClientSqlRules::employeeLinkText();
                return false;
            }
        }
    }
    return AccountOps::keepsAnAdministrator(conn, administrators, error);
}

bool SessionSecurity::followChangedRow(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error)
{
    const bool account = row.table.compare(QLatin1String("secUsers"), Qt::CaseInsensitive) == 0;
    const bool employee = row.table.compare(QLatin1String("Employees"), Qt::CaseInsensitive) == 0;
    if (!account && !employee)
        return true;
    if (account)
        accountsChanged();
    CredentialStore store(conn);
    const CredentialStore::Kind kind = account ? CredentialStore::Kind::Account : CredentialStore::Kind::Employee;
    const QString keyColumn = account ? QStringLiteral("User_id") : QStringLiteral("Emp_id");
    const QString passwordColumn = account ? QStringLiteral("User_pass") : QStringLiteral("Password");
    const qint64 id = BoundSql::wholeNumber(row.value(keyColumn));
    if (row.kind == ClientChangeRow::Kind::Delete)
        return store.removePassword(kind, id, error);
    if (row.kind == ClientChangeRow::Kind::Update) {
        // A changed key moves the stored password along with the row.
        const qint64 oldId = BoundSql::wholeNumber(ClientChangeRow{row.kind, row.table, row.oldValues, {}}.value(keyColumn));
        if (oldId != id && oldId != 0
            && !BoundSql::exec(conn, QStringLiteral("UPDATE secCredentials SET User_id = ? WHERE User_id = ? AND Kind = ?"),
                                  {id, oldId, int(kind)}, error))
            return false;
    }
    // A new account is made with its whole screen list, closed: rows left under its id go.
    if (account && row.kind == ClientChangeRow::Kind::Insert
        && !(BoundSql::exec(conn, QStringLiteral("DELETE FROM secUsersList WHERE User_id = ?"), {id}, error)
             && ScreenRights::writeMissing(conn, int(id), 0, error)))
        return false;
    const bool group = account && ClientSqlRules::isGroupRow(row);
    if (!row.changes(passwordColumn) && !group)
        return true;
    // The password never stays in the table: its hash goes to the credential table and the
    // column is blanked inside the same transaction.
    const QString blank = account ? QStringLiteral("UPDATE secUsers SET User_pass = NULL WHERE User_id = ?")
                                  : QStringLiteral("UPDATE Employees SET Password = NULL WHERE Emp_id = ?");
    if (!BoundSql::exec(conn, blank, {id}, error))
        return false;
    const QVariant sent = row.value(passwordColumn);
    if (group || sent.isNull() || sent.toString().isEmpty())
        return store.removePassword(kind, id, error); // groups never log in, whatever is sent
    // Accounts send their password scrambled, employees theirs as typed.
    const QString clear = account ? DecryptStr(sent.toString()) : sent.toString();
    return store.setPassword(kind, id, clear, error);
}
