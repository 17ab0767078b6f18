// TdocAdmin.SendMail: checks, the mail settings, the rate limit, the send, the inbox row and the
// audit row (see mailservice.h).
#include "server/mail/mailservice.h"

#include "appserver/call.h"
#include "appserver/codings.h"
#include "appserver/serviceregistry.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "db/auditlog.h"
#include "db/boundsql.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "server/frame/tdocadmin.h"
#include "server/mail/smtpsender.h"
#include "server/security/sessionsecurity.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>

namespace {

// Sends mail for the SendMail call and, through sendInboxMail, for server code. Both build a
// MailRequest and pass it to sendRequest, which checks the texts, reads the settings, restricts
// the recipients, applies the rate limit and hands the message to sendSmtp. Afterwards both record
// the outcome with markInbox and an audit row, whether or not the mail went out. Failures travel
// as an SmtpResult with a kind and a detail text, and the first one stops the sending steps after
// it. The RateLimiter is the only state this code keeps in memory between calls.
constexpr int kOpMail = 0; // secLog.Op_security: no operation code of its own; the remark says it

struct MailRequest
{
    // 0 or less means that no inbox row belongs to the mail.
    int inboxId = 0;
    MailMessage message;
};

// Recipients within the last minute, per user, over every session of the process: a message to
// forty addresses counts forty.
class RateLimiter
{
public:
    // A sliding window with one time stamp per recipient. With a limit of 30 and 25 stamps left, 5
    // more recipients are admitted and 6 are refused. A refused message adds no stamps, and one
    // with more recipients than the limit can never pass. A limit of 0 or less admits everything
    // but still records the stamps.
    bool admit(int user, int perMinute, int recipients)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // One lock has to cover both the test and the append; otherwise two sessions of the same
        // user could claim the same remaining room.
        QMutexLocker locker(&m_mutex);
        QList<qint64> &times = m_sent[user];
        // New stamps go to the end, so the oldest stands first and the loop can stop at the first
        // one younger than a minute.
        while (!times.isEmpty() && now - times.first() >= 60000)
            times.removeFirst();
        if (perMinute > 0 && times.size() + recipients > perMinute)
            return false;
        for (int i = 0; i < recipients; ++i)
            times.append(now);
        return true;
    }

private:
    QMutex m_mutex;
    QHash<int, QList<qint64>> m_sent;
};

RateLimiter &rateLimiter()
{
    static RateLimiter limiter;
    return limiter;
}

// Gives each setting as trimmed text whatever the type of def; callers convert the numeric ones.
QString option(Tx11AdoConnection &conn, const char *name, const QVariant &def)
{
    return SettingsStore::ReadOption(conn, QString::fromLatin1(name), def).toString().trimmed();
}

// "0" is the settings' word for "not set".
bool unset(const QString &v) { return v.isEmpty() || v == QLatin1String("0"); }

// The address is what GetUserEmail gives for some account: its own e-mail, else (empty or "0")
// that of the employee it names. Employees no account names receive nothing, so a row any user
// may add never opens the organisation's mail to an outside address.
bool accountAddress(Tx11AdoConnection &conn, const QString &address)
{
    // The Emp_Id > 0 test sits in the join and not in the Where, so accounts without an employee
    // stay in the result and can still match by their own address. Both sides are trimmed and
    // lower-cased before the comparison.
    return BoundSql::scalar(conn, QStringLiteral(
        "Select Count(*) From [secUsers] U Left Join [Employees] E On E.[Emp_id] = U.[Emp_Id] And U.[Emp_Id] > 0 "
        "Where Lower(Trim(Case When Trim(Coalesce(U.[Email], '')) Not In ('', '0') Then U.[Email] "
        "Else Coalesce(E.[Email], '') End)) = ?"),
                            {address.trimmed().toLower()})
               .toInt()
        > 0;
}

// Adds the addresses of list to target unless already there (letter case ignored).
void addUnique(QStringList &target, const QStringList &list, QStringList &all)
{
    for (const QString &a : list) {
        if (all.contains(a, Qt::CaseInsensitive))
            continue;
        all << a;
        target << a;
    }
}

SmtpResult checkAddresses(const QStringList &list)
{
    for (const QString &a : list)
        if (!MailText::isValidAddress(a))
            return {MailError::BadInput, QStringLiteral("Not an e-mail address: \"%1\"").arg(a.left(100))};
    return {};
}

// Splits the upload into its attachments ("size<TAB>name" lines in order).
SmtpResult readAttachments(const QString &list, QIODevice *data, qint64 dataSize, QList<MailAttachment> &out)
{
    // Each entry claims the bytes after the one before it: sizes 5 and 7 give offsets 0 and 5, and
    // the upload must then hold exactly 12 bytes.
    qint64 offset = 0;
    for (const QString &line : list.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        bool ok = false;
        // A line with no tab, or with nothing before it, leaves ok false and is refused below.
        const qint64 size = tab > 0 ? line.left(tab).toLongLong(&ok) : -1;
        const QString name = MailText::cleanAttachmentName(line.mid(tab + 1));
        // The raw name is tested because cleanAttachmentName silently drops control characters.
        // Entries must be separated by LF alone: with CRLF the CR stays in the name and the entry
        // is refused.
        if (!ok || size < 0 || name.isEmpty() || MailText::hasLineBreak(line.mid(tab + 1)))
            return {MailError::BadInput, QStringLiteral("Bad attachment entry \"%1\"").arg(line.left(100))};
        // Nothing is read here; only the pointer and the range are kept, so the stream must stay
        // alive until the mail is sent.
        out.append({name, data, offset, size});
        offset += size;
    }
    if (offset != dataSize || (offset > 0 && !data))
        return {MailError::BadInput, QStringLiteral("The attachments hold %1 bytes, the upload %2").arg(offset).arg(dataSize)};
    return {};
}

// Rewrites r.message on the way: to, cc and bcc become the final lists only after every recipient
// is allowed. On an earlier failure to still holds the text as given while cc and bcc are empty,
// and the callers' audit remark shows just that.
SmtpResult sendRequest(Tx11AdoConnection &conn, int user, MailRequest &r, const QString &cc, const QString &bcc)
{
    MailMessage &m = r.message;
    if (MailText::hasLineBreak(m.subject))
        return {MailError::BadInput, QStringLiteral("The subject holds a line break")};

    const QString host = option(conn, "Mail.Host", QStringLiteral("smtp.gmail.com"));
    const QString sender = option(conn, "Mail.SenderAdress", QStringLiteral("0"));
    if (unset(host) || unset(sender))
        return {MailError::NotConfigured, QStringLiteral("No mail host or sender address in the settings")};
    if (!MailText::isValidAddress(sender) || MailText::hasLineBreak(host))
        return {MailError::NotConfigured, QStringLiteral("The sender address \"%1\" in the settings is not valid").arg(sender)};
    m.from = sender;

    const QStringList configuredCc = MailText::splitAddresses(option(conn, "Mail.CC", QString()));
    const QStringList configuredBcc = MailText::splitAddresses(option(conn, "Mail.BCC", QString()));
    // One string may hold several addresses, so joining and splitting again gives one address per
    // item.
    const QStringList to = MailText::splitAddresses(m.to.join(u','));
    const QStringList extraCc = MailText::splitAddresses(cc);
    const QStringList extraBcc = MailText::splitAddresses(bcc);
    // The configured copies are checked as well, so one malformed address in Mail.CC or Mail.BCC
    // stops every mail until the setting is corrected.
    for (const QStringList *list : {&to, &extraCc, &extraBcc, &configuredCc, &configuredBcc})
        if (SmtpResult bad = checkAddresses(*list); !bad.ok())
            return bad;
    if (to.isEmpty())
        return {MailError::BadInput, QStringLiteral("No recipient")};
    // Addresses from Mail.CC and Mail.BCC need no account, even when the user enters them himself.
    // For the others, a single address without an account refuses the whole message.
    const QStringList configured = configuredCc + configuredBcc;
    for (const QStringList *list : {&to, &extraCc, &extraBcc})
        for (const QString &a : *list)
            if (!configured.contains(a, Qt::CaseInsensitive) && !accountAddress(conn, a))
                return {MailError::NotAllowed, QStringLiteral("\"%1\" is not the address of a user").arg(a)};
    // all spans the three lists, so the order of the calls decides: an address in both To and
    // Mail.BCC stays in To only and gets one copy.
    QStringList all;
    m.to.clear();
    addUnique(m.to, to, all);
    addUnique(m.cc, extraCc + configuredCc, all);
    addUnique(m.bcc, extraBcc + configuredBcc, all);

    // Counted after duplicates are gone, so an address named twice costs one. The stamps are taken
    // before the port and password checks and the send, and a failure there does not give them
    // back.
    const int perMinute = option(conn, "Mail.MaxPerMinute", 30).toInt();
    if (!rateLimiter().admit(user, perMinute, int(all.size())))
        return {MailError::RateLimited, QStringLiteral("More than %1 recipients in one minute").arg(perMinute)};

    SmtpSettings s;
    s.host = host;
    s.port = option(conn, "Mail.Port", 587).toInt();
    if (s.port <= 0 || s.port > 65535)
        return {MailError::NotConfigured, QStringLiteral("The mail port %1 is not valid").arg(s.port)};
    s.security = smtpSecurityFromText(option(conn, "Mail.Security", QString()), s.port);
    // Kept between 1 and 600 seconds: 0 becomes 1 and 900 becomes 600.
    s.timeoutSeconds = qBound(1, option(conn, "Mail.Timeout", 30).toInt(), 600);
    // A stored password that cannot be opened is an error, not a reason to try without a login. An
    // empty or "0" password, by contrast, means sending without user name and password.
    const SettingsStore::MailPassword stored = SettingsStore::readMailPassword(conn);
    if (!stored.problem.isEmpty())
        return {MailError::PasswordUnreadable,
                QStringLiteral("This server cannot open the stored mail password; the administrator must enter it again "
                               "in the mail settings.")};
    const QString password = stored.password.trimmed();
    if (!unset(password)) {
        s.userName = sender;
        s.password = password;
    }
    // Unlike the other mail settings, this path comes from the server's own ini file and not from
    // the database.
    s.caFile = IniFile(ConfigFile()).readString(QStringLiteral("Mail"), QStringLiteral("CAFile"));
    return sendSmtp(s, m);
}

// Success sets EmailSent and clears an older failure text; failure writes only the text and leaves
// EmailSent alone. The text is the numeric kind, a tab and the detail, cut to 1024 characters. A
// failed update is only logged and does not change the result of the send.
void markInbox(Tx11AdoConnection &conn, int inboxId, const SmtpResult &result)
{
    if (inboxId <= 0)
        return;
    QString error;
    const bool ok = result.ok()
        ? BoundSql::exec(conn, QStringLiteral("Update [WorkflowInbox] Set [EmailSent] = 1, [Message_Notify] = NULL Where [InboxId] = ?"),
                         {inboxId}, &error)
        // The kind first, so each reader shows the failure in his own language.
        : BoundSql::exec(conn, QStringLiteral("Update [WorkflowInbox] Set [Message_Notify] = ? Where [InboxId] = ?"),
                         {(QString::number(int(result.error)) + u'\t' + result.detail).left(1024), inboxId}, &error);
    if (!ok)
        AddToLog(QStringLiteral("SendMail: inbox row %1 not updated: %2").arg(inboxId).arg(error));
}

void handle(TdocAdmin &admin, Call &k)
{
    const int user = SessionSecurity::of(k.session()).userId();
    MailRequest r;
    r.inboxId = k.int32("pInboxId");
    SmtpResult result;
    QString cc, bcc;
    // Exceptions from decoding become a BadInput result, so a malformed call is still audited and
    // answered like any other failure. Whatever was decoded before the throw stays in r and
    // appears in the remark.
    try {
        r.message.to = QStringList{decodedArg(k, "pTo")};
        cc = decodedArg(k, "pCC");
        bcc = decodedArg(k, "pBCC");
        r.message.subject = decodedArg(k, "pSubject");
        r.message.body = decodedArg(k, "pBody");
        result = readAttachments(decodedArg(k, "pAttachments"), k.stream("pData"), k.stream("pData") ? k.streamSize("pData") : 0,
                                 r.message.attachments);
    } catch (const std::exception &e) {
        result = {MailError::BadInput, errorMessage(e)};
    }
    // The inbox row marked after the send must be one of the session user's own (sent or
    // received by him).
    const bool inboxOwned = r.inboxId <= 0
        || BoundSql::value(admin.conn(),
                           QStringLiteral("SELECT COUNT(*) FROM WorkflowInbox WHERE InboxId = ? AND (From_User_ID = ? OR To_User_ID = ?)"),
                           {r.inboxId, user, user})
                   .toInt()
            > 0;
    if (result.ok() && !inboxOwned)
        result = {MailError::NotAllowed, QStringLiteral("The notification %1 is not one of yours").arg(r.inboxId)};
    if (result.ok())
        result = sendRequest(admin.conn(), user, r, cc, bcc);

    Tx11AdoConnection &conn = admin.conn();
    if (inboxOwned)
        markInbox(conn, r.inboxId, result);
    // Blind copies are named here too, so the audit row lists every recipient of a sent mail.
    const QString recipients = (r.message.to + r.message.cc + r.message.bcc).join(QStringLiteral(", "));
    const QString remark = result.ok()
        ? QStringLiteral("E-mail sent to %1: %2").arg(recipients, r.message.subject)
        : QStringLiteral("E-mail not sent to %1: %2").arg(recipients, result.detail);
    AddSecLog(conn, user, kOpMail, remark);
    if (!result.ok()) {
        admin.ErrorText = result.detail;
        AddToLog(QStringLiteral("SendMail: ") + remark);
    }
    // The caller gets the detail text in pError and the kind of failure as the numeric result.
    k.setOut("pError", Value::string(result.detail));
    k.setResult(Value::int32(int(result.error)));
}

} // namespace

// Does not compare inboxId with user, so the caller must pass the row this mail belongs to. The
// account rule and the rate limit still apply, the latter counted against user. Only the
// configured copies are added to the recipients in to, and error is written on failure only.
bool MailService::sendInboxMail(Tx11AdoConnection &conn, int user, int inboxId, const QString &to,
                                const QString &subject, const QString &body, QString *error)
{
    MailRequest r;
    r.inboxId = inboxId;
    r.message.to = QStringList{to};
    r.message.subject = subject;
    r.message.body = body;
    const SmtpResult result = sendRequest(conn, user, r, QString(), QString());
    markInbox(conn, inboxId, result);
    const QString recipients = (r.message.to + r.message.cc + r.message.bcc).join(QStringLiteral(", "));
    const QString remark = result.ok()
        ? QStringLiteral("E-mail sent to %1: %2").arg(recipients, r.message.subject)
        : QStringLiteral("E-mail not sent to %1: %2").arg(recipients, result.detail);
    AddSecLog(conn, user, kOpMail, remark);
    if (!result.ok()) {
        AddToLog(QStringLiteral("Workflow mail: ") + remark);
        if (error)
            *error = result.detail;
    }
    return result.ok();
}

void MailService::registerWith(ServiceRegistry &registry)
{
    // handle reads most of its arguments by name, so renaming one there also changes what callers
    // of SendMail must pass.
    registry.registerMethod<TdocAdmin>(QStringLiteral("TdocAdmin"), QStringLiteral("SendMail"), handle);
}
