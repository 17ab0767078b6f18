// What the provider layer calls around each row of a client's change log: the row (its values
// in their columns' declared types, its old values the row as stored) checked against the
// session user's rights and the "|" rule for names, the statement run under the policy for
// checked rows, and afterwards passwords moved into hashes, deleted accounts followed and a
// changed account read again by its stored key and compared with what the session user may
// grant, a Settings row read again by its key and judged by the name the server reads it by
// (settingsguard.h). Acts for the session whose thread runs the call; without one nothing is refused beyond
// the statement policy.
#pragma once

#include "server/security/securityrules.h"

#include <QString>

#include <memory>

class ClientSqlPolicy;
class Tx11AdoConnection;

namespace ChangeRowGuard {

// false with *error: the row is refused and must not be applied.
bool before(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error);
// The policy the row's statement runs under: the checked-rows policy of the session, else
// statementPolicy.
std::shared_ptr<const ClientSqlPolicy> rowPolicy(Tx11AdoConnection &conn,
                                                 std::shared_ptr<const ClientSqlPolicy> statementPolicy);
// Right after the row's statement succeeded, in the same transaction (before its commit);
// false with *error: undo the row.
bool after(Tx11AdoConnection &conn, const ClientChangeRow &row, QString *error);

} // namespace ChangeRowGuard
