// The security state of one client session: who logged in, with which administration rights,
// the checks of acting and subject users, the policy under which the session's client SQL runs,
// and the hooks a provider calls around each change-log row (rights per row, "|" in names,
// passwords turned into hashes). Kept as a resource of the session, on its thread.
#pragma once

#include "appserver/serviceregistry.h"
#include "server/security/accountgrants.h"
#include "server/security/passwordhash.h"
#include "server/security/securityrules.h"
#include "server/security/settingsguard.h"

#include <QString>

#include <memory>
#include <optional>

class ClientSqlPolicy;
class Session;
class SessionDatabase;
class Tx11AdoConnection;

class SessionSecurity : public ServiceObject
{
public:
    explicit SessionSecurity(Session &session);
    ~SessionSecurity() override;

    // The session's instance, made on first use (session thread only).
    static SessionSecurity &of(Session &session);
    // Installs the per-session client-SQL policy with the server (once, at start).
    static void install();

    Session &session() const { return m_session; }

    // Login of an account by name; binds the session on success. The audit row and the
    // throttle are handled here. A new login first clears the session's old user. The account
    // is read on the shared login connections; the session's own opens after the check.
    bool loginUser(SessionDatabase &db, const QString &userName, const QString &password);
    // Password check without a login (IsAccountValid): throttled like a login, binds nothing.
    bool checkAccount(SessionDatabase &db, const QString &userName, const QString &password);
    // Login of an employee by id; binds the session to the employee's own account when there is
    // one. *accountId receives that account (0 when none). An employee linked to more than one
    // account is refused (lastLoginRefusal() says why). Read on the shared login connections
    // like an account's login.
    enum class EmployeeLogin { Refused, Accepted, NotAllowed };
    EmployeeLogin loginEmployee(SessionDatabase &db, const QString &empId, const QString &password,
                                QVariantMap *employeeRow, int *accountId);
    // Ends the session's login, here and (over HTTP) on every server of the archive.
    void logout();
    // A login taken over from another server (loginsessions.h): binds the user without a
    // password check; his rights are read at the first use.
    void resume(int userId, const QString &userName);
    // The login ended elsewhere: the user leaves this session; nothing is written.
    void forget();

    bool isLoggedIn() const;
    int userId() const;
    // Why the last login or password check of the session was refused although its password
    // was right (the account has expired), in the server's language; empty otherwise.
    QString lastLoginRefusal() const { return m_loginRefusal; }
    // Before each call of a logged-in session: false when the account has expired meanwhile
    // (looked at again at most every 2 s, and after any change of accounts); the login then
    // ends, here and on every server.
    bool accountStillLive();

    // The session user's administration rights, read again when any session changed accounts.
    int features(Tx11AdoConnection &conn);
    bool has(Tx11AdoConnection &conn, int right) { return (features(conn) & right) == right; }
    // The WriteRight bits (archiveschema.h) the session user holds, refreshed with features().
    bool holdsWriteRight(Tx11AdoConnection &conn, int right)
    {
        features(conn);
        return (m_rules.writeRights() & right) == right;
    }

    // What the session user may write of the settings the server acts on (settingsguard.h),
    // refreshed with features().
    SettingsGuard::Rights settingRights(Tx11AdoConnection &conn);

    // An argument naming the acting user: 0 stands for the session user; any other value must
    // be the session user. *resolved receives the id to act as.
    bool actingUser(int argument, int *resolved = nullptr) const;
    // A subject of an account method: the session user himself, or anyone when he holds one of
    // the rights in anyOf.
    bool subjectAllowed(Tx11AdoConnection &conn, int subjectId, int anyOf);

    // Why the session user may not change an account from before to after (empty when he may):
    // nobody grants a right he does not hold (his own rights as they stand before the change,
    // also when the account is his own), and without CanEditPerm an editor may touch only
    // accounts whose rights he holds himself. A new account's before holds nothing.
    QString grantRefusal(Tx11AdoConnection &conn, const AccountGrants::Rights &before, const AccountGrants::Rights &after);

    // Why the session user may not change the rights of account accountId from before to after
    // (empty when he may): his own account's rights change only with CanEditPerm.
    QString ownAccountRefusal(Tx11AdoConnection &conn, int accountId, const AccountGrants::Rights &before,
                              const AccountGrants::Rights &after);
    // Whether the session user holds right as stored now, read inside the caller's transaction
    // (the cached features() may be up to 2 s old, or older than a peer's commit).
    bool holdsStoredRight(Tx11AdoConnection &conn, int right);

    // Client SQL of the session: bound to the session user and rights (nothing before login).
    std::shared_ptr<const ClientSqlPolicy> clientPolicy(Tx11AdoConnection &conn);
    std::shared_ptr<const ClientSqlPolicy> checkedRowsPolicy(Tx11AdoConnection &conn);

    // Around each change-log row a provider applies (see changerowguard.h): beforeChangeRow
    // checks the row; afterChangeRow, once the row's statement succeeded in the same transaction,
    // moves a password it wrote into a hash (blanking the column) and follows a deleted account.
    // Both answer false with *error when the row must be refused (or undone).
    bool beforeChangeRow(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error);
    bool afterChangeRow(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error);
    // The session whose thread is running (each session has a thread of its own); nullptr
    // outside a session that used its security state.
    static SessionSecurity *current();

    // Any session that changes accounts or rights calls this, so every session re-reads.
    static void accountsChanged();
    // Changes with every accountsChanged().
    static quint64 accountsGeneration();
    // After tables were added or changed (object tables): the PostgreSQL roles of the client
    // policies are granted their privileges again at their next use.
    static void tablesChanged();
    // Grants every client policy of the archive its privileges now (the schema upgrade runs
    // it, so the roles of an upgraded archive follow the schema's list at once). False with
    // the connection's error text when a grant failed.
    static bool installAllPolicies(Tx11AdoConnection &conn);

    // The peer address of the session's connection, when the transport made it known.
    QString peer() const;

private:
    // Expired: the password was right, but the account's expiry refuses it (accountops.h).
    enum class AccountCheck { Valid, Invalid, Throttled, Expired };
    AccountCheck verifyAccount(SessionDatabase &db, const QString &userName, const QString &password,
                               int *userId, int *features, QString *storedName);
    // Starts a login attempt with the throttle and serves its delay; false when it is refused.
    bool waitForThrottle(const QString &throttleName, const QString &from);
    // This session's place in the queue of password checks while a login of it runs.
    PasswordQueuePlace queuePlace(const QString &from) const;
    // The audit row of a login attempt, written on the shared writer; a failure goes to the log.
    static void writeLoginAudit(int userId, const QString &remark);
    void bind(int userId, const QString &name, int features);
    // The shared policy of an access, its PostgreSQL role granted once per archive and process
    // (*installed: false when the grants failed).
    static std::shared_ptr<const ClientSqlPolicy> policyFor(Tx11AdoConnection &conn, const ClientTableAccess &access,
                                                            bool *installed = nullptr);
    // afterChangeRow's first part: passwords into hashes, deleted accounts followed.
    bool followChangedRow(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error);

    Session &m_session;
    ClientSqlRules m_rules; // bound at login; its features are refreshed by features()
    quint64 m_generation = 0;
    qint64 m_readAtMs = 0;
    QString m_loginRefusal;
    bool m_setupOptions = false; // the "Setup options" screen's Edit right, with the features
    quint64 m_liveGeneration = 0;
    qint64 m_liveCheckedMs = 0;
    int m_administratorsBefore = -1; // counted before a change-log row of secUsers
    // Between beforeChangeRow and afterChangeRow of a secUsers row: the session user's rights
    // and the account's as stored before the change.
    struct PendingAccount
    {
        AccountGrants::Rights granter;
        AccountGrants::Rights before;
        bool editPerm = false; // read before the row is written (it may be the session user's own)
    };
    std::optional<PendingAccount> m_pendingAccount;
    SettingsGuard m_settingsGuard;   // the Settings row between before and after
};
