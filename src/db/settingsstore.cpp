// Settings store: options in the Settings table, addressed by name.
#include "db/settingsstore.h"

#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/version.h"
#include "db/boundsql.h"
#include "db/sqltext.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"

#include <QSqlQuery>

#include <optional>

namespace {

bool toFlag(const QString &s, bool *ok)
{
    const QString t = s.trimmed();
    *ok = true;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    const double d = t.toDouble(ok);
    return *ok && d != 0.0;
}

QVariant convert(const QString &text, const OptionDef &def, bool *ok)
{
    *ok = true;
    switch (def.kind) {
    case OptionKind::Text:
        return text;
    case OptionKind::Boolean:
        return toFlag(text, ok);
    case OptionKind::Integer:
        return text.trimmed().toInt(ok);
    case OptionKind::DateTime: {
        QString t = text.trimmed();
        t.replace(u',', u'.');
        return t.toDouble(ok);
    }
    }
    return {};
}

// The mail sender's password is a secret: it lives in the credential table, which client SQL
// can never read, instead of the Settings table.
const QString MailPasswordKey = QStringLiteral("MAIL.SENDERPASSWORD");
constexpr int MailPasswordKind = 2;

bool isSecret(const QString &key, int userId, int deptId)
{
    return key == MailPasswordKey && userId == 0 && deptId == 0;
}

bool secretExists(Tx11AdoConnection &conn)
{
    return conn.DCount(QStringLiteral("[secCredentials]"), QStringLiteral("[User_id] = 0 And [Kind] = %1").arg(MailPasswordKind)) > 0;
}

bool writeSecret(Tx11AdoConnection &conn, const QString &value)
{
    if (secretExists(conn))
        return conn.execBound(QStringLiteral("Update [secCredentials] Set [Params] = ? Where [User_id] = 0 And [Kind] = ?"),
                              {value, MailPasswordKind});
    return conn.execBound(QStringLiteral("Insert Into [secCredentials] ([User_id], [Kind], [Hash], [Params]) Values (0, ?, '', ?)"),
                          {MailPasswordKind, value});
}

QVariant readSecret(Tx11AdoConnection &conn, const QVariant &defaultValue)
{
    if (!secretExists(conn)) {
        // An older archive keeps it in Settings: move it over and remove the row.
        QSqlQuery q(conn.database());
        q.prepare(conn.translate(QStringLiteral("Select [Setting_value] From [Settings] Where [User_ID] = 0 "
                                                "And [Dept_ID] = 0 And Upper([Setting_name]) = ?")));
        q.addBindValue(MailPasswordKey);
        QString value = SettingsStore::valueText(defaultValue);
        if (q.exec() && q.next() && !q.value(0).toString().isEmpty())
            value = q.value(0).toString();
        q.finish();
        if (writeSecret(conn, value))
            conn.execBound(QStringLiteral("Delete From [Settings] Where [User_ID] = 0 And [Dept_ID] = 0 "
                                          "And Upper([Setting_name]) = ?"),
                           {MailPasswordKey});
        return value;
    }
    const QVariant v = conn.DLookup(QStringLiteral("[secCredentials]"), QStringLiteral("[Params]"),
                                    QStringLiteral("[User_id] = 0 And [Kind] = %1").arg(MailPasswordKind));
    return v.toString().isEmpty() ? defaultValue : v;
}

} // namespace

QList<OptionDef> serverOptionDefs(const QString &programFolder)
{
    using K = OptionKind;
    QString base = programFolder;
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    return {
        {"Version", K::Text, QString::fromLatin1(SchemaVersion), 1},
        {"Storage_path", K::Text, base + QStringLiteral("Archive/"), 2},
        {"DoBackup", K::Boolean, false, 3},
        {"BackupPath", K::Text, base + QStringLiteral("BackUp/"), 4},
        {"BackupCount", K::Integer, 10, 5},
        {"BackupLastDate", K::Integer, 0, 6},
        {"LastBarcodeDocSerial", K::Text, QStringLiteral("0"), 7},
        {"Enable_File_Name_Format", K::Boolean, false, 0},
        {"NamePrefix", K::Text, QString(), 0},
        {"NamePostfix", K::Text, QString(), 0},
        {"DateFormat", K::Text, QStringLiteral("dd/mm/yyyy"), 0},
        {"DateSeparator", K::Text, QStringLiteral("-"), 0},
        {"TimeFormat", K::Text, QStringLiteral("hh:mm:ss"), 0},
        {"Orignal_File_Name", K::Boolean, true, 0},
        {"Add_Date", K::Boolean, false, 0},
        {"Add_Time", K::Boolean, false, 0},
        {"Numbering", K::Boolean, false, 0},
        {"User_ID", K::Boolean, false, 0},
        {"NameSeparator", K::Text, QString(), 0},
        {"AutoMailSendLastDate", K::DateTime, 0.0, 0},
        {"AllowMailSender", K::Boolean, false, 0},
        {"Mail.SenderAdress", K::Text, QStringLiteral("0"), 0},
        {"Mail.SenderPassword", K::Text, QStringLiteral("0"), 0},
        {"Mail.Host", K::Text, QStringLiteral("smtp.gmail.com"), 0},
        {"Mail.Port", K::Integer, 587, 0},
        {"Mail.AbsenceDay", K::Integer, 3, 0},
        {"Mail.BCC", K::Text, QString(), 0},
        {"Mail.CC", K::Text, QString(), 0},
        {"Mail.Automatic", K::Boolean, false, 0},
        {"Mail.sendTime", K::Text, QStringLiteral("00:00"), 0},
        {"Mail.SendAutoToManager", K::Boolean, false, 0},
        {"Mail.DayNumber", K::Integer, 1, 0},
        {"Mail.SendPrevMonthReport", K::Boolean, true, 0},
        {"Mail.IsSentEmail", K::Boolean, false, 0},
        // How the server reaches the mail server: "" (STARTTLS required; implicit TLS on port
        // 465), "offered" (STARTTLS when offered), "ssl" (implicit TLS), "none"; the seconds
        // it waits for an answer; the messages one user may send per minute.
        {"Mail.Security", K::Text, QString(), 0},
        {"Mail.Timeout", K::Integer, 30, 0},
        {"Mail.MaxPerMinute", K::Integer, 30, 0},
        {"Dept_Table_Id", K::Integer, 0, 0},
        {"Emp_Table_Id", K::Integer, 0, 0},
        {"Dept_Table", K::Text, QString(), 0},
        {"Dept_Field_Key", K::Text, QString(), 0},
        {"Emp_Table", K::Text, QString(), 0},
        {"Emp_Field_Key", K::Text, QString(), 0},
        {"Dept_Field_Name", K::Text, QString(), 0},
        {"Emp_Field_Name", K::Text, QString(), 0},
        {"Each_treatment_type_has_a_separate_arrangement", K::Boolean, false, 0},
        {"Disallow_edit_treatment_ID", K::Boolean, false, 0},
        {"DepartmentClass_Id", K::Integer, 0, 0},
        {"EmployeeClass_Id", K::Integer, 0, 0},
        {"DepartmentClass_Name", K::Text, QString(), 0},
        {"EmployeeClass_Name", K::Text, QString(), 0},
        {"TreatPart1", K::Text, QStringLiteral("Treatment_id"), 0},
        {"TreatPart2", K::Text, QStringLiteral("0"), 0},
        {"TreatPart3", K::Text, QStringLiteral("0"), 0},
        {"UseCustomSerial", K::Boolean, false, 0},
        {"TreatPart1Digits", K::Integer, 0, 0},
        {"TreatPart2Digits", K::Integer, 0, 0},
        {"TreatPart3Digits", K::Integer, 0, 0},
        {"UseHijri", K::Boolean, false, 0},
        {"Each_dept_has_separate_Order", K::Boolean, false, 0},
    };
}

SettingsStore::SettingsStore(const QString &programFolder)
    : m_programFolder(programFolder)
{
    for (const OptionDef &d : serverOptionDefs(programFolder)) {
        bool ok;
        m_options.set(d.name, convert(valueText(d.defaultValue), d, &ok));
    }
}

ServerOptions SettingsStore::options() const
{
    QReadLocker locker(&m_lock);
    return m_options;
}

void SettingsStore::setOptions(const ServerOptions &options)
{
    QWriteLocker locker(&m_lock);
    m_options = options;
}

QString SettingsStore::valueText(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    return SettingText(value);
}

QVariant SettingsStore::ReadOption(Tx11AdoConnection &conn, const QString &name, const QVariant &defaultValue,
                                   int userId, int fixedId, int deptId)
{
    const QString key = name.trimmed().toUpper();
    if (isSecret(key, userId, deptId))
        return readSecret(conn, defaultValue);
    // Kept prepared on PostgreSQL.
    const auto read = optionRead(name, userId, deptId);
    const auto found = BoundSql::select(conn, read.first, read.second);
    if (!found)
        return defaultValue;
    if (found->isEmpty()) {
        WriteOption(conn, name, defaultValue, userId, fixedId, deptId);
        return defaultValue;
    }
    return optionOf(*found, defaultValue);
}

QPair<QString, QVariantList> SettingsStore::optionRead(const QString &name, int userId, int deptId)
{
    return {QStringLiteral("Select [Setting_value] From [Settings] Where [User_ID] = ? And [Dept_ID] = ? "
                           "And Upper([Setting_name]) = ?"),
            {userId, deptId, name.trimmed().toUpper()}};
}

QVariant SettingsStore::optionOf(const QList<QVariantMap> &rows, const QVariant &defaultValue)
{
    if (rows.isEmpty())
        return {};
    const QVariant v = rows.first().constBegin().value();
    if (v.isNull() || v.toString().isEmpty())
        return defaultValue;
    return v;
}

bool SettingsStore::WriteOption(Tx11AdoConnection &conn, const QString &name, const QVariant &value,
                                int userId, int fixedId, int deptId)
{
    const QString key = name.trimmed().toUpper();
    const QString text = valueText(value);
    if (isSecret(key, userId, deptId))
        return writeSecret(conn, text);
    // Update or insert in one writing transaction, so two sessions never add the same option twice.
    WriteTransaction tx(conn, WriteTransaction::Report, WriteTransaction::JoinOrBegin, "option");
    if (!tx.active())
        return false;
    int n = 0;
    bool ok = conn.execBound(QStringLiteral("Update [Settings] Set [Setting_value] = ? Where [User_ID] = ? And [Dept_ID] = ? "
                                            "And Upper([Setting_name]) = ?"),
                             {text, userId, deptId, key}, &n);
    if (ok && n == 0) {
        int id = fixedId;
        if (id <= 0)
            id = conn.GetNextID(QStringLiteral("Settings"), QStringLiteral("Setting_id"), QString()).toInt();
        ok = conn.execBound(QStringLiteral("Insert Into [Settings] ([Setting_id], [Setting_name], [Setting_value], "
                                           "[Dept_ID], [User_ID]) Values (?, ?, ?, ?, ?)"),
                            {id, key, text, deptId, userId});
    }
    if (ok)
        ok = tx.commit(); // a failed commit is no saved option
    else
        tx.rollback();
    if (!ok)
        AddToLog(QStringLiteral("Settings row %1 not written: %2").arg(key, conn.ErrorMessage()));
    return ok;
}

void SettingsStore::ReadServerOptions(Tx11AdoConnection &conn, int userId, int deptId)
{
    ServerOptions next = options();
    if (!conn.GetConnected())
        return;
    QHash<QString, QVariant> rows;
    QSqlQuery q(conn.database());
    q.prepare(conn.translate(QStringLiteral("Select [Setting_name], [Setting_value] From [Settings] "
                                            "Where [User_ID] = ? And [Dept_ID] = ? Order By [Setting_id]")));
    q.addBindValue(userId);
    q.addBindValue(deptId);
    const bool tableOk = q.exec();
    while (tableOk && q.next()) {
        const QString n = q.value(0).toString().trimmed().toUpper();
        if (!rows.contains(n))
            rows.insert(n, q.value(1));
    }
    for (const OptionDef &d : serverOptionDefs(m_programFolder)) {
        const QString key = d.name.toUpper();
        QString text = valueText(d.defaultValue);
        if (!tableOk) {
            // Without the table every option takes its default and nothing is written.
        } else if (isSecret(key, userId, deptId)) {
            text = ReadOption(conn, d.name, d.defaultValue, userId, d.fixedId, deptId).toString();
        } else if (!rows.contains(key)) {
            // Written in its kind's form, so a Boolean row reads "True"/"False" as the client writes it.
            bool ok;
            WriteOption(conn, d.name, convert(text, d, &ok), userId, d.fixedId, deptId);
        } else if (!rows.value(key).isNull() && !rows.value(key).toString().isEmpty()) {
            text = rows.value(key).toString();
        }
        bool ok;
        QVariant v = convert(text, d, &ok);
        if (!ok) {
            LogAdd(QStringLiteral("Option %1 holds \"%2\"; its default is used").arg(d.name, text));
            v = convert(valueText(d.defaultValue), d, &ok);
        }
        next.set(d.name, v);
    }
    setOptions(next);
}

bool SettingsStore::SaveServerOptions(Tx11AdoConnection &conn, QString *error, int userId, int deptId)
{
    const ServerOptions o = options();
    // One transaction: other sessions load either the old or the new options, never a mix.
    WriteTransaction tx(conn, WriteTransaction::Report, WriteTransaction::JoinOrBegin, "server options");
    QString failed;
    if (!tx.active())
        failed = conn.ErrorMessage();
    for (const OptionDef &d : serverOptionDefs(m_programFolder)) {
        if (!failed.isEmpty())
            break;
        if (!WriteOption(conn, d.name, o.value(d.name), userId, d.fixedId, deptId))
            failed = d.name + QStringLiteral(": ") + conn.ErrorMessage();
    }
    // A joined transaction is the caller's to end: false tells it not to commit.
    if (failed.isEmpty() && !tx.commit())
        failed = conn.ErrorMessage();
    if (failed.isEmpty())
        return true;
    tx.rollback();
    LogAdd(QStringLiteral("ERROR: the options were not saved: %1").arg(failed));
    if (error)
        *error = BiMsg(QStringLiteral("لم تحفظ خيارات الخادم (%1).").arg(failed),
                       QStringLiteral("The server options were not saved (%1).").arg(failed));
    return false;
}

QString FormatDateStamp(const ServerOptions &o, const QDate &date)
{
    QStringList pieces;
    for (const QString &part : o.text(QStringLiteral("DateFormat")).split(u'_')) {
        if (part == u"dd")
            pieces << QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
        else if (part == u"mm")
            pieces << QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
        else if (part == u"yyyy")
            pieces << QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    }
    return pieces.join(o.text(QStringLiteral("DateSeparator")));
}

QString FormatTimeStamp(const ServerOptions &o, const QTime &time)
{
    int parts = 0;
    const QStringList split = o.text(QStringLiteral("TimeFormat")).split(u'_');
    for (int i = 0; i < split.size() && i < 4; ++i)
        if (!split[i].isEmpty())
            ++parts;
    const int values[4] = {time.hour(), time.minute(), time.second(), time.msec()};
    QString out;
    for (int i = 0; i < parts; ++i) {
        if (i > 0)
            out += u'_';
        out += QStringLiteral("%1").arg(values[i], 2, 10, QLatin1Char('0'));
    }
    return out;
}

QString ComposeStoredFileName(const ServerOptions &o, const QString &fileName, const QString &userIdText,
                              const QDateTime &now)
{
    if (!o.flag(QStringLiteral("Enable_File_Name_Format")))
        return fileName;
    const QString sep = o.text(QStringLiteral("NameSeparator"));
    QString name;
    if (!o.text(QStringLiteral("NamePrefix")).trimmed().isEmpty())
        name = o.text(QStringLiteral("NamePrefix"));
    if (o.flag(QStringLiteral("Orignal_File_Name")))
        name += (name.isEmpty() ? QString() : sep) + fileName;
    if (o.flag(QStringLiteral("Add_Date")))
        name += sep + FormatDateStamp(o, now.date());
    if (o.flag(QStringLiteral("Add_Time")))
        name += sep + FormatTimeStamp(o, now.time());
    if (o.flag(QStringLiteral("User_ID")))
        name += sep + userIdText;
    if (!o.text(QStringLiteral("NamePostfix")).isEmpty())
        name += sep + o.text(QStringLiteral("NamePostfix"));
    return name;
}
