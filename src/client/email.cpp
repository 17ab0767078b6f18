// The client's side of TdocAdmin.SendMail: attachments packed into one upload, the codings of
// the texts, and the failure texts in both languages.
#include "client/email.h"

#include "client/datamodule.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/paths.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// TdocAdmin's mail method; a proxy of its own keeps the shared proxy class untouched.
class TMailClient : public TDSAdminClient
{
public:
    explicit TMailClient(TSQLConnection *c) : TDSAdminClient(c, QStringLiteral("TdocAdmin")) {}

    // The joined contents of the files travel in pData, while pAttachments says how many bytes
    // belong to which name. The returned number is the server's failure kind, which SendEmail()
    // casts to MailOutcome; error receives the text that goes with it.
    int SendMail(int inboxId, const QString &to, const QString &cc, const QString &bcc, const QString &subject,
                 const QString &body, const QString &attachments, std::shared_ptr<QIODevice> data, QString &error)
    {
        const TDBXResult r = execute(QStringLiteral("SendMail"),
                                     {{"pInboxId", inboxId}, {"pTo", to}, {"pCC", cc}, {"pBCC", bcc},
                                      {"pSubject", subject}, {"pBody", body}, {"pAttachments", attachments},
                                      {"pData", std::move(data)}});
        error = r.out(QStringLiteral("pError")).toString();
        return r.result.toInt32();
    }

    void SaveGeneralSetting(int id, const QString &name, const QString &value)
    {
        execute(QStringLiteral("SaveGeneralSetting"),
                {{"Set_Id", id}, {"Set_Name", name}, {"Set_DefaultValue", value}});
    }
};

TSQLConnection *connection()
{
    // The exception is caught in SendEmail(), where it ends as NoConnection with this text as the
    // detail.
    if (!docAdmin)
        throw AppError(BiMsg(QStringLiteral("لا يوجد اتصال بالخادم."), QStringLiteral("Not connected to the server.")));
    return docAdmin->Connection();
}

// The files one after another in a temporary file; "size<TAB>name" per file in list.
std::shared_ptr<QIODevice> packAttachments(const QStringList &files, QString &list, QString &error)
{
    if (files.isEmpty()) {
        // Without files the call still gets an open, empty stream, which leaves a null pointer to
        // mean that packing failed.
        auto empty = std::make_shared<QBuffer>();
        empty->open(QIODevice::ReadOnly);
        return empty;
    }
    // QTemporaryFile deletes its file when the last shared pointer to it goes, so the early
    // returns below need no cleanup.
    auto packed = std::make_shared<QTemporaryFile>(TempPath() + QStringLiteral("/mail-XXXXXX"));
    if (!packed->open()) {
        error = packed->errorString();
        return nullptr;
    }
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            error = BiMsg(QStringLiteral("لا يمكن قراءة الملف \"%1\".").arg(path),
                          QStringLiteral("The file \"%1\" cannot be read.").arg(path));
            return nullptr;
        }
        qint64 size = 0;
        while (!f.atEnd()) {
            // Copied in blocks of 65536 bytes, so a large attachment is never held in memory as a
            // whole.
            const QByteArray block = f.read(1 << 16);
            // An empty block before the end of the file must stop the loop, which could otherwise
            // go round without making progress.
            if (block.isEmpty() || packed->write(block) != block.size()) {
                error = packed->errorString();
                return nullptr;
            }
            // Counts the bytes really copied and not the size the file reports, so the list
            // matches the packed data even if the file changes meanwhile.
            size += block.size();
        }
        // A 3-byte a.txt followed by a 10-byte b.pdf gives the lines "3<TAB>a.txt" and
        // "10<TAB>b.pdf" over 13 packed bytes. Only the file name is sent, not the local path.
        list += QStringLiteral("%1\t%2\n").arg(size).arg(QFileInfo(path).fileName());
    }
    // After the writes the position is at the end; without the seek a reader would start there and
    // find no data.
    if (!packed->flush() || !packed->seek(0)) {
        error = packed->errorString();
        return nullptr;
    }
    return packed;
}

} // namespace

// Picks the sentence for the outcome and puts detail, if there is one, on a line of its own below
// it. Sent gives an empty text whatever detail holds.
QString mailErrorText(MailOutcome outcome, const QString &detail)
{
    QString text;
    switch (outcome) {
    case MailOutcome::Sent: return QString();
    case MailOutcome::BadInput:
        text = BiMsg(QStringLiteral("لم يرسل البريد: عنوان أو نص غير صالح."),
                     QStringLiteral("The e-mail was not sent: an address or a text is not valid."));
        break;
    case MailOutcome::NotAllowed:
        text = BiMsg(QStringLiteral("لم يرسل البريد: العنوان ليس لمستخدم أو موظف في الأرشيف."),
                     QStringLiteral("The e-mail was not sent: the address is not that of a user or employee of the archive."));
        break;
    case MailOutcome::NotConfigured:
        text = BiMsg(QStringLiteral("لم يرسل البريد: إعدادات البريد غير مكتملة."),
                     QStringLiteral("The e-mail was not sent: the mail settings are incomplete."));
        break;
    case MailOutcome::RateLimited:
        text = BiMsg(QStringLiteral("لم يرسل البريد: تم تجاوز عدد الرسائل المسموح به في الدقيقة، حاول لاحقا."),
                     QStringLiteral("The e-mail was not sent: too many messages in one minute, try again later."));
        break;
    case MailOutcome::ServerDown:
        text = BiMsg(QStringLiteral("لم يرسل البريد: لا يمكن الاتصال بخادم البريد."),
                     QStringLiteral("The e-mail was not sent: the mail server cannot be reached."));
        break;
    case MailOutcome::LoginRefused:
        text = BiMsg(QStringLiteral("لم يرسل البريد: رفض خادم البريد اسم المستخدم أو كلمة المرور."),
                     QStringLiteral("The e-mail was not sent: the mail server refused the login."));
        break;
    case MailOutcome::Timeout:
        text = BiMsg(QStringLiteral("لم يرسل البريد: انتهت مهلة الاتصال بخادم البريد."),
                     QStringLiteral("The e-mail was not sent: the mail server did not answer in time."));
        break;
    case MailOutcome::TlsFailed:
        text = BiMsg(QStringLiteral("لم يرسل البريد: تعذر إنشاء اتصال آمن بخادم البريد."),
                     QStringLiteral("The e-mail was not sent: no secure connection to the mail server."));
        break;
    case MailOutcome::Refused:
        text = BiMsg(QStringLiteral("لم يرسل البريد: رفض خادم البريد الرسالة."),
                     QStringLiteral("The e-mail was not sent: the mail server refused the message."));
        break;
    case MailOutcome::PasswordUnreadable:
        text = BiMsg(QStringLiteral("لم يرسل البريد: لا يستطيع الخادم قراءة كلمة مرور البريد المحفوظة. على مدير النظام إدخالها "
                                    "من جديد في إعدادات البريد."),
                     QStringLiteral("The e-mail was not sent: the server cannot read the stored mail password. The "
                                    "administrator must enter it again in the mail settings."));
        break;
    // Both kinds share the general sentence, so the actual reason comes only from detail.
    case MailOutcome::Failed:
    case MailOutcome::NoConnection:
        text = BiMsg(QStringLiteral("لم يرسل البريد."), QStringLiteral("The e-mail was not sent."));
        break;
    }
    return detail.isEmpty() ? text : text + QStringLiteral("\n") + detail;
}

// Splits the kept text at its first tab and builds the sentence through mailErrorText().
// "7<TAB>timed out" has its tab at 1, so code is 7, the kind is Timeout and the detail "timed
// out". A text without such a number keeps the kind Failed and is shown whole as the detail.
QString storedMailErrorText(const QString &stored)
{
    if (stored.trimmed().isEmpty())
        return QString();
    MailOutcome kind = MailOutcome::Failed;
    QString detail = stored;
    const qsizetype tab = stored.indexOf(u'\t');
    bool ok = false;
    // A tab at position 0 has no number before it and counts as no code, like a missing tab (-1).
    const int code = tab > 0 ? stored.left(tab).toInt(&ok) : 0;
    // The upper limit is the highest kind the server reports, 11. Zero (Sent) and 100
    // (NoConnection, set by the client itself) are therefore not taken as stored kinds. A new
    // server kind above 11 needs this limit raised.
    if (ok && code > 0 && code <= int(MailOutcome::PasswordUnreadable)) {
        kind = MailOutcome(code);
        detail = stored.mid(tab + 1);
    }
    // The detail is left out here because mailErrorText() would join it with a line break;
    // simplified() below also turns breaks and tabs inside it into single spaces, which keeps the
    // result on one line.
    const QString text = mailErrorText(kind, QString());
    detail = detail.simplified();
    return detail.isEmpty() ? text : text + u' ' + detail;
}

bool SendEmail(const QString &ReceiversAddress, const QString &cc, const QString &bcc, const QString &subject,
               const QString &body, const QStringList &attachmentFiles, QString &Result, int inboxId,
               MailOutcome *outcome)
{
    // This value stands when packAttachments() returns null: no call is made, and detail already
    // holds the local reason.
    MailOutcome how = MailOutcome::NoConnection;
    QString detail;
    try {
        QString list;
        std::shared_ptr<QIODevice> data = packAttachments(attachmentFiles, list, detail);
        if (data) {
            TMailClient client(connection());
            // detail serves as the call's error output, so on a refusal it carries the server's
            // own text into Result and the log.
            how = MailOutcome(client.SendMail(inboxId, ReceiversAddress, cc, bcc, subject, body, list, data, detail));
        }
    } catch (const std::exception &e) {
        how = MailOutcome::NoConnection;
        detail = errorMessage(e);
    }
    if (outcome)
        *outcome = how;
    Result = mailErrorText(how, detail);
    // The log gets the bare detail, without the translated sentence that goes into Result.
    if (how != MailOutcome::Sent)
        AddToLog(QStringLiteral("SendEmail to %1: %2").arg(ReceiversAddress, detail));
    return how == MailOutcome::Sent;
}

bool SendEmail(const QString &ReceiversAddress, const QString &cc, const QString &bcc, const QString &subject,
               const QString &body, const QString &attachmentfile, QString &Result)
{
    // trimmed() serves only to detect a blank name; the path itself is passed on unchanged. The
    // call below leaves inboxId at 0 and asks for no outcome.
    const QStringList files = attachmentfile.trimmed().isEmpty() ? QStringList() : QStringList{attachmentfile};
    return SendEmail(ReceiversAddress, cc, bcc, subject, body, files, Result);
}

// Failures come back as false, whether the server refused or the call threw. error may be null, so
// it is tested before each write.
bool SetMailPassword(const QString &password, QString *error)
{
    // An empty password counts as success without contacting the server, even when there is no
    // connection.
    if (password.isEmpty())
        return true;
    try {
        // Raised inside the try, so the caller gets it as false with a text and not as an
        // exception.
        if (!docAdmin)
            RaiseError(QStringLiteral("Not connected to the server."));
        if (docAdmin->SetMailPassword(password))
            return true;
        if (error)
            *error = docAdmin->ErrorMessage();
        return false;
    } catch (const std::exception &e) {
        if (error)
            *error = errorMessage(e);
        return false;
    }
}
