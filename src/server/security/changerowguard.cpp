// The provider layer's hooks around change-log rows (see changerowguard.h).
#include "server/security/changerowguard.h"

#include "server/security/sessionsecurity.h"

namespace ChangeRowGuard {

// Hands each change-log row to the SessionSecurity of the current session, which holds the actual
// rules. before and after bracket the row's statement, and rowPolicy supplies the policy it runs
// under.
bool before(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error)
{
    SessionSecurity *security = SessionSecurity::current();
    return security ? security->beforeChangeRow(conn, row, error) : true;
}

std::shared_ptr<const ClientSqlPolicy> rowPolicy(Tx11AdoConnection &conn,
                                                 std::shared_ptr<const ClientSqlPolicy> statementPolicy)
{
    SessionSecurity *security = SessionSecurity::current();
    // The session's policy replaces the caller's entirely; statementPolicy is used only when there
    // is no session.
    return security ? security->checkedRowsPolicy(conn) : statementPolicy;
}

bool after(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error)
{
    SessionSecurity *security = SessionSecurity::current();
    return security ? security->afterChangeRow(conn, row, error) : true;
}

} // namespace ChangeRowGuard
