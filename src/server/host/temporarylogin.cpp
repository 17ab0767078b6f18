// TEMPORARY minimal login; replaced by the accounts layer's TUserSecurity.
#include "server/host/temporarylogin.h"

#include "appserver/call.h"
#include "appserver/codings.h"
#include "appserver/serviceregistry.h"
#include "appserver/session.h"
#include "db/sqltext.h"
#include "db/tx11adoconnection.h"
#include "server/frame/sessiondatabase.h"
#include "server/security/passwordhash.h"

#include <QSqlQuery>

namespace {

// Answers the Login_User call: the registered lambda decodes the name and password, and Login_User
// finds the account, verifies the hash and binds the user to the session. The session is held by
// reference and must outlive this object.
class TemporaryUserSecurity : public ServiceObject
{
public:
    explicit TemporaryUserSecurity(Session &session) : m_session(session) {}

    bool Login_User(const QString &name, const QString &password)
    {
        Tx11AdoConnection &conn = SessionDatabase::of(m_session).conn();
        // Only accounts with a positive Parent_id and a credential row of Kind 1 are found. The
        // statement is built as text, so the name has to pass through sqlQuote.
        auto q = conn.OpenRecordSet(
            QStringLiteral("Select u.User_id, c.Hash From secUsers u inner join secCredentials c "
                                          "on (c.User_id = u.User_id and c.Kind = 1) Where u.Parent_id > 0 and "
                                          "u.User_name = %1")
                .arg(sqlQuote(name)));
        // A failed query, an unknown name and a wrong password all give the same false.
        if (!q || !q->next())
            return false;
        const qint32 userId = q->value(0).toInt();
        if (!VerifyPassword(q->value(1).toString(), password))
            return false;
        // Comes last, so a refused login leaves the session's user as it was.
        m_session.bindUser(userId, name);
        return true;
    }

private:
    Session &m_session;
};

} // namespace

void registerTemporaryLogin(ServiceRegistry &registry)
{
    const QString c = QStringLiteral("TUserSecurity");
    registry.registerClass<TemporaryUserSecurity>(c);
    registry.registerMethod<TemporaryUserSecurity>(c, QStringLiteral("Login_User"),
                                                   [](TemporaryUserSecurity &o, Call &k) {
                                                       k.setResult(Value::boolean(o.Login_User(decodedArg(k, 0), decodedArg(k, 1))));
                                                   });
}
