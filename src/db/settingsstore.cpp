// Settings store: options in the Settings table, addressed by name.
#include "db/settingsstore.h"

#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/version.h"
#include "db/boundsql.h"
#include "db/mailpasswordseal.h"
#include "db/sqltext.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"

#include <QMap>
#include <QSet>
#include <QSqlQuery>

#include <optional>

namespace {

// Keeps the server's options. serverOptionDefs() declares them, ReadServerOptions() loads the
// Settings rows into a snapshot behind a lock, and SaveServerOptions() writes the snapshot back in
// one transaction. Single options go through ReadOption() and WriteOption(), which match names by
// nameKey() here and nameKeySql() in the database, so those two must agree. The mail password
// takes a path of its own into the credential table, and an older clear one is moved there when it
// is first read. mergeDuplicateNames() removes repeated rows, which a load would refuse. The last
// functions build stored file names from the options.
bool toFlag(const QString &s, bool *ok)
{
    const QString t = s.trimmed();
    *ok = true;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Numbers count as flags too: "1" and "-1" are true and "0" is false. An empty text or a word
    // such as "yes" sets *ok to false.
    const double d = t.toDouble(ok);
    return *ok && d != 0.0;
}

// Gives the text the type of the option's kind. When *ok comes back false the value is only the
// kind's zero or false, and the caller must put the default in its place.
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
        // A decimal comma is accepted: "45123,5" is read as 45123.5.
        t.replace(u',', u'.');
        return t.toDouble(ok);
    }
    }
    return {};
}

// The mail sender's password is a secret: it lives in the credential table, which client SQL
// can never read, sealed with the server's mail key (db/mailpasswordseal.h), never in Settings
// and never in clear. "0" and "" (not set) hide nothing and are kept as they are, so an archive
// without a password needs no key.
const QString MailPasswordKey = QStringLiteral("MAIL.SENDERPASSWORD");
// Together with User_id 0 this picks out the mail password's row in the credential table.
constexpr int MailPasswordKind = 2;

// Expects the key as nameKey() gives it, since the comparison is exact. The name belongs to the
// secret for user 0 and department 0 alone; for another user it is an ordinary setting.
bool isSecret(const QString &key, int userId, int deptId)
{
    return key == MailPasswordKey && userId == 0 && deptId == 0;
}

bool unsetSecret(const QString &value)
{
    return value.isEmpty() || value == QLatin1String("0");
}

// The stored row; nullopt when there is none (or it cannot be read).
std::optional<MailPasswordSeal::Sealed> storedSecret(Tx11AdoConnection &conn)
{
    const auto row = BoundSql::selectOne(conn, QStringLiteral("Select [Hash], [Params] From [secCredentials] "
                                                              "Where [User_id] = 0 And [Kind] = ?"),
                                         {MailPasswordKind});
    if (!row || row->isEmpty())
        return std::nullopt;
    return MailPasswordSeal::Sealed{BoundSql::text(*row, QStringLiteral("Hash")), BoundSql::text(*row, QStringLiteral("Params"))};
}

bool writeSecret(Tx11AdoConnection &conn, const QString &value, QString *error)
{
    // The row starts with an empty marker and the value itself, a form stored only for "" and "0".
    // For a real password seal() fills in both fields, and when it fails the function returns
    // before anything is written.
    MailPasswordSeal::Sealed row{QString(), value};
    if (!unsetSecret(value) && !MailPasswordSeal::seal(value, &row, error))
        return false;
    // Looks for the row first to choose between updating and inserting, so the password keeps a
    // single row.
    const bool ok = storedSecret(conn)
        ? conn.execBound(QStringLiteral("Update [secCredentials] Set [Hash] = ?, [Params] = ? Where [User_id] = 0 And [Kind] = ?"),
                         {row.marker, row.params, MailPasswordKind})
        : conn.execBound(QStringLiteral("Insert Into [secCredentials] ([User_id], [Kind], [Hash], [Params]) Values (0, ?, ?, ?)"),
                         {MailPasswordKind, row.marker, row.params});
    if (!ok && error)
        *error = QStringLiteral("The mail password was not stored: ") + conn.ErrorMessage();
    return ok;
}

// SQLite keeps the bytes a rewrite frees in its pages, and the old page in its write-ahead log,
// unless told otherwise: while this lives the connection overwrites what it frees, and at its
// end the log is written into the file and emptied, so an older archive's clear password leaves
// both files.
class EraseFreedBytes
{
public:
    explicit EraseFreedBytes(Tx11AdoConnection &conn) : m_conn(conn)
    {
        if (conn.engine() != DbEngine::SQLite)
            return;
        QSqlQuery q(conn.database());
        if (q.exec(QStringLiteral("PRAGMA secure_delete")) && q.next())
            m_before = q.value(0).toInt();
        // Ends the reading statement before the setting is changed on the same connection.
        q.finish();
        QSqlQuery(conn.database()).exec(QStringLiteral("PRAGMA secure_delete = 1"));
    }
    ~EraseFreedBytes()
    {
        if (m_before < 0)
            return;
        // Puts back the earlier setting, unless it was 1 already and nothing has changed.
        if (m_before != 1)
            QSqlQuery(m_conn.database()).exec(QStringLiteral("PRAGMA secure_delete = %1").arg(m_before));
        // SQLite refuses a checkpoint inside the connection's own write transaction, so the log is
        // not emptied here when one is open.
        if (!m_conn.inWriteTransaction())
            QSqlQuery(m_conn.database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

private:
    Tx11AdoConnection &m_conn;
    // The setting found at the start. It stays -1 on another engine, which tells the destructor to
    // do nothing.
    int m_before = -1;
};

// An older archive's password (a Settings row, or a credential row in clear) is sealed into the
// credential row and the Settings row removed; an archive without either gets the "not set"
// row. Answers the row as stored afterwards.
std::optional<MailPasswordSeal::Sealed> migratedSecret(Tx11AdoConnection &conn, const QVariant &defaultValue)
{
    const std::optional<MailPasswordSeal::Sealed> stored = storedSecret(conn);
    // The usual path once the move is done: the row is sealed or holds nothing to hide, and a call
    // costs one query.
    if (stored && (MailPasswordSeal::isSealed(stored->marker) || unsetSecret(stored->params)))
        return stored;
    QString clear;
    if (stored) {
        clear = stored->params;
    } else {
        QSqlQuery q(conn.database());
        q.prepare(conn.translate(QStringLiteral("Select [Setting_value] From [Settings] Where [User_ID] = 0 And [Dept_ID] = 0 And ")
                                 + SettingsStore::nameKeySql() + QStringLiteral(" = ?")));
        q.addBindValue(MailPasswordKey);
        // The default stands when there is no Settings row or its value is empty. With the default
        // "0" the row written below is the "not set" one, and the next call returns early above.
        clear = SettingsStore::valueText(defaultValue);
        if (q.exec() && q.next() && !q.value(0).toString().isEmpty())
            clear = q.value(0).toString();
        q.finish();
    }
    // Lives until the function returns, so the log is emptied only after both the rewrite and the
    // delete below.
    const EraseFreedBytes erase(conn);
    QString error;
    if (!writeSecret(conn, clear, &error)) {
        LogAdd(QStringLiteral("ERROR: the mail password of an older version is still kept in clear: %1").arg(error));
        // Nothing has been deleted at this point, so the clear password is still where it was and
        // the next call tries again.
        return stored;
    }
    // The old row goes only after the credential row is stored. In the other order, a failure in
    // between would lose the password.
    if (!stored)
        conn.execBound(QStringLiteral("Delete From [Settings] Where [User_ID] = 0 And [Dept_ID] = 0 And ")
                           + SettingsStore::nameKeySql() + QStringLiteral(" = ?"),
                       {MailPasswordKey});
    if (!unsetSecret(clear))
        LogAdd(QStringLiteral("Mail: the mail password an older version kept in clear is now sealed with the mail key."));
    // Read back rather than assembled here, so the caller gets what the table really holds.
    return storedSecret(conn);
}

// The password the mail is sent with: the default when not set; also the default, with
// *problem saying why, when this server cannot open it.
QString openSecret(Tx11AdoConnection &conn, const QVariant &defaultValue, QString *problem)
{
    const std::optional<MailPasswordSeal::Sealed> stored = migratedSecret(conn, defaultValue);
    QString password;
    if (!stored) {
        password = SettingsStore::valueText(defaultValue);
    } else if (!MailPasswordSeal::isSealed(stored->marker)) {
        password = stored->params;
    } else if (MailPasswordSeal::open(*stored, &password, problem) != MailPasswordSeal::Opened::Open) {
        LogAdd(QStringLiteral("ERROR: %1 Mail cannot be sent until the administrator enters the mail password again in "
                              "the mail settings (or this server gets the mail key file of the server that sealed it).")
                   .arg(*problem));
        // Emptied so that the return below gives the default, whatever open() left in it.
        password.clear();
    }
    return password.isEmpty() ? SettingsStore::valueText(defaultValue) : password;
}

// The firm's details and the voucher footers, read by name by the reports.
void appendFirmNames(QStringList &out)
{
    // Upper-cased like the other names in these lists, because they are compared with nameKey()'s
    // result.
    for (const QString &n : {SettingNames::Firm, SettingNames::Fax, SettingNames::Phone, SettingNames::Adress})
        out << n.toUpper();
    for (int i = 1; i <= 5; ++i)
        out << SettingNames::creditFooter(i).toUpper() << SettingNames::debitFooter(i).toUpper();
}

} // namespace

// Each entry is a name, a kind, a default and a fixed row id; an id of 0 lets WriteOption() take
// the next free one. The folder gets a closing slash when it lacks one, so "/srv/app" gives
// "/srv/app/Archive/", while an empty folder leaves the relative "Archive/".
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
    // Fills the snapshot with every default before a database is read, so options() is complete
    // from the start. Each default passes through convert() to get the same type a loaded value
    // has.
    for (const OptionDef &d : serverOptionDefs(programFolder)) {
        bool ok;
        m_options.set(d.name, convert(valueText(d.defaultValue), d, &ok));
    }
}

// Answers a copy made under the read lock, so a caller works with one consistent set even if
// setOptions() runs meanwhile.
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
    // Seventeen digits keep a double exact when it is written as text and read again.
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    return SettingText(value);
}

// Reading can also write: an option without a row gets one with the default, and a mail password
// still in clear is moved and sealed.
QVariant SettingsStore::ReadOption(Tx11AdoConnection &conn, const QString &name, const QVariant &defaultValue,
                                   int userId, int fixedId, int deptId)
{
    const QString key = nameKey(name);
    if (isSecret(key, userId, deptId)) {
        // The reason is dropped here because openSecret() has already written it to the log.
        QString ignored;
        return openSecret(conn, defaultValue, &ignored);
    }
    // Kept prepared on PostgreSQL.
    const auto read = optionRead(name, userId, deptId);
    const auto found = BoundSql::select(conn, read.first, read.second);
    // A failed query does not show that the row is missing, so the default is answered and nothing
    // is written.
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
    // The name is bound in nameKey()'s form and the statement text holds no values, so one text
    // serves every option, user and department.
    return {QStringLiteral("Select [Setting_value] From [Settings] Where [User_ID] = ? And [Dept_ID] = ? And ")
                + nameKeySql() + QStringLiteral(" = ?"),
            {userId, deptId, nameKey(name)}};
}

QVariant SettingsStore::optionOf(const QList<QVariantMap> &rows, const QVariant &defaultValue)
{
    // An invalid value means there is no row, while a row with an empty value gives the default. A
    // caller can tell the two apart unless its default is itself invalid.
    if (rows.isEmpty())
        return {};
    // The query selects a single column, so the map's first entry is the value, whatever name the
    // driver gives the column.
    const QVariant v = rows.first().constBegin().value();
    if (v.isNull() || v.toString().isEmpty())
        return defaultValue;
    return v;
}

bool SettingsStore::WriteOption(Tx11AdoConnection &conn, const QString &name, const QVariant &value,
                                int userId, int fixedId, int deptId)
{
    const QString key = nameKey(name);
    const QString text = valueText(value);
    if (isSecret(key, userId, deptId)) {
        // The mail password never reaches the Settings table: it is sealed into the credential
        // table, and a failure goes to the log.
        QString error;
        if (writeSecret(conn, text, &error))
            return true;
        AddToLog(error);
        return false;
    }
    // Update or insert in one writing transaction, so two sessions never add the same option twice.
    WriteTransaction tx(conn, WriteTransaction::Report, WriteTransaction::JoinOrBegin, "option");
    if (!tx.active())
        return false;
    // Counts the rows the update touched. Zero means the option has no row yet and must be
    // inserted.
    int n = 0;
    bool ok = conn.execBound(QStringLiteral("Update [Settings] Set [Setting_value] = ? Where [User_ID] = ? And [Dept_ID] = ? And ")
                                 + nameKeySql() + QStringLiteral(" = ?"),
                             {text, userId, deptId, key}, &n);
    if (ok && n == 0) {
        // An option with a fixed id keeps that id in every archive; the others take the next free
        // one. Inside the transaction the number found is still free when the insert uses it, as
        // long as other writers wait for their turn.
        int id = fixedId;
        if (id <= 0)
            id = conn.GetNextID(QStringLiteral("Settings"), QStringLiteral("Setting_id"), QString()).toInt();
        // The name is stored in its key form, trimmed and upper-cased, so "Mail.Host" becomes
        // MAIL.HOST.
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

// The database's counterpart of nameKey(). With the alias "s" it gives
// Upper(Trim(s.[Setting_name])), which a join needs to tell two tables apart.
QString SettingsStore::nameKeySql(const QString &alias)
{
    const QString column = alias.isEmpty() ? QStringLiteral("[Setting_name]") : alias + QStringLiteral(".[Setting_name]");
    return QStringLiteral("Upper(Trim(%1))").arg(column);
}

bool SettingsStore::ReadServerOptions(Tx11AdoConnection &conn, int userId, int deptId, QString *error)
{
    // The load fills a copy and puts it in place with one setOptions() at the end, so readers
    // never see a half-loaded set and a refused load changes nothing.
    ServerOptions next = options();
    // Being without a connection is not an error: the options in memory stay in force.
    if (!conn.GetConnected())
        return true;
    const QList<OptionDef> defs = serverOptionDefs(m_programFolder);
    // Each option's rows found as ReadOption finds them (the engine's own comparison of the
    // upper-cased, trimmed name), so the options loaded here are the ones read one by one.
    QStringList keys;
    // The names go into the SQL as literals, so a declared name must not hold an apostrophe.
    for (const OptionDef &d : defs)
        keys << QStringLiteral("Select '%1' As opt").arg(d.name.toUpper());
    QHash<QString, QVariant> rows;
    QHash<QString, int> found;
    QSqlQuery q(conn.database());
    // The join answers with the option's own spelling in k.opt instead of the stored name. A row
    // stored as " backupcount " is thus found below under BACKUPCOUNT.
    q.prepare(conn.translate(QStringLiteral("Select k.opt, s.[Setting_value] From [Settings] s Join (%1) k On %2 = k.opt "
                                            "Where s.[User_ID] = ? And s.[Dept_ID] = ?")
                                 .arg(keys.join(QLatin1String(" Union All ")), nameKeySql(QStringLiteral("s")))));
    q.addBindValue(userId);
    q.addBindValue(deptId);
    const bool tableOk = q.exec();
    while (tableOk && q.next()) {
        const QString n = q.value(0).toString();
        rows.insert(n, q.value(1));
        // The hash above keeps only the last row of a name, so this count is what reveals a
        // repeated one.
        ++found[n];
    }
    q.finish();
    QStringList twice;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (it.value() > 1)
            twice << it.key();
    if (!twice.isEmpty()) {
        // Which row counts would be a guess: the options stay as they were.
        twice.sort();
        const QString text = QStringLiteral("The Settings table holds more than one row named %1; the options were not read.")
                                 .arg(twice.join(QLatin1String(", ")));
        LogAdd(QStringLiteral("ERROR: ") + text);
        if (error)
            *error = text;
        return false;
    }
    for (const OptionDef &d : defs) {
        const QString key = d.name.toUpper();
        QString text = valueText(d.defaultValue);
        if (isSecret(key, userId, deptId)) {
            // Never part of the snapshot: the mail sender opens it when it sends.
            if (tableOk)
                migratedSecret(conn, d.defaultValue);
            continue;
        }
        // There are four cases: without the table the default is used, a missing row is written
        // with the default, a null or empty row also takes the default but is left as it is, and a
        // row with a value replaces the default.
        if (!tableOk) {
            // Without the table every option takes its default and nothing is written.
        } else if (!rows.contains(key)) {
            // Written in its kind's form, so a Boolean row reads "True"/"False" as the client writes it.
            bool ok;
            WriteOption(conn, d.name, convert(text, d, &ok), userId, d.fixedId, deptId);
        } else if (!rows.value(key).isNull() && !rows.value(key).toString().isEmpty()) {
            text = rows.value(key).toString();
        }
        bool ok;
        QVariant v = convert(text, d, &ok);
        // If BackupCount holds "ten", the conversion fails, the text is logged and 10 is used. The
        // stored row is not corrected here, so the message returns with each load until the row
        // changes.
        if (!ok) {
            LogAdd(QStringLiteral("Option %1 holds \"%2\"; its default is used").arg(d.name, text));
            v = convert(valueText(d.defaultValue), d, &ok);
        }
        next.set(d.name, v);
    }
    setOptions(next);
    return true;
}

// The list is built at the first call and then shared. It follows serverOptionDefs(), so a new
// option joins it by itself; the empty folder does no harm, as only the names are taken.
const QStringList &SettingsStore::steeringNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const OptionDef &d : serverOptionDefs(QString()))
            out << d.name.toUpper();
        // Read by name beside the options: the check-in phrase, the treatment numbers' separator.
        out << QStringLiteral("CHECKIN_ACCESS_PHRASE") << QStringLiteral("TREATSERIALSEPARTOR");
        appendFirmNames(out);
        return out;
    }();
    return names;
}

// Unlike steeringNames() this list is written out by hand, so a new option is not in it until it
// is added here. Names beginning with "Mail." need no entry, because isPermissionName() accepts
// them by their prefix.
const QStringList &SettingsStore::permissionNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const char *n : {"Version", "Storage_path", "DoBackup", "BackupPath", "BackupCount", "BackupLastDate",
                              "AutoMailSendLastDate", "AllowMailSender", "Dept_Table_Id", "Emp_Table_Id", "Dept_Table",
                              "Dept_Field_Key", "Emp_Table", "Emp_Field_Key", "Dept_Field_Name", "Emp_Field_Name",
                              "CHECKIN_ACCESS_PHRASE"})
            out << QString::fromLatin1(n).toUpper();
        appendFirmNames(out);
        return out;
    }();
    return names;
}

// trimmed() removes every kind of blank and toUpper() follows Unicode, while the engines may do
// less. nameRefusal() turns away the names for which the results could differ.
QString SettingsStore::nameKey(const QString &name)
{
    return name.trimmed().toUpper();
}

// Answers an empty text for a name that reads the same here and in both engines, or the message
// that refuses it.
QString SettingsStore::nameRefusal(const QString &name)
{
    // Compatibility forms change under this normalization: a full-width "A" becomes the plain
    // letter, so a name holding one is odd.
    bool odd = name.normalized(QString::NormalizationForm_KC) != name;
    // Decomposing brings out marks hidden in a single character: "é" becomes "e" and U+0301, which
    // the first case below catches.
    for (const char32_t cp : name.normalized(QString::NormalizationForm_D).toUcs4()) {
        switch (QChar::category(cp)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            odd = true;
            break;
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            // The engines' Trim removes the ASCII blank alone, this program's every blank.
            odd = odd || cp != U' ';
            break;
        default:
            break;
        }
        // Tatweel is folded away on PostgreSQL; a cased letter beyond ASCII is upper-cased by
        // PostgreSQL and by this program, never by SQLite.
        if (cp == 0x0640 || (cp >= 0x80 && (QChar::toUpper(cp) != cp || QChar::toLower(cp) != cp)))
            odd = true;
    }
    if (!odd)
        return {};
    return BiMsg(QStringLiteral("اسم الإعداد \"%1\" يحوي حروفاً تقرؤها قاعدة البيانات اسماً آخر (علامات تشكيل أو تطويل أو حروف "
                                "تحكم أو حروف غير مرئية أو أشكال أخرى للحروف)."),
                 QStringLiteral("The setting name \"%1\" holds characters the archive would read as another name (marks, "
                                "tatweel, control or invisible characters, other forms of letters)."))
        .arg(name);
}

bool SettingsStore::isSteeringName(const QString &name)
{
    const QString key = nameKey(name);
    // The prefix also covers names that no option declares, so a new "Mail." setting counts from
    // the start.
    return key.startsWith(QLatin1String("MAIL.")) || steeringNames().contains(key);
}

bool SettingsStore::isPermissionName(const QString &name)
{
    const QString key = nameKey(name);
    return key.startsWith(QLatin1String("MAIL.")) || permissionNames().contains(key);
}

namespace {
// The SQL form of isSteeringName() and isPermissionName(): a change to the rule in one place must
// be made in the other. The key must be an upper-casing expression such as nameKeySql() gives,
// because the lists hold upper-case names, and these must be free of apostrophes.
QString namesConditionSql(const QStringList &names, const QString &key)
{
    QStringList quoted;
    for (const QString &n : names)
        quoted << u'\'' + n + u'\'';
    return QStringLiteral("(%1 In (%2) Or %1 Like 'MAIL.%')").arg(key, quoted.join(u','));
}
} // namespace

QString SettingsStore::steeringConditionSql(const QString &alias)
{
    return namesConditionSql(steeringNames(), nameKeySql(alias));
}

QString SettingsStore::permissionConditionSql(const QString &alias)
{
    return namesConditionSql(permissionNames(), nameKeySql(alias));
}

// Removes rows that repeat a name with the same value for one user and department, and answers
// false with *error when their values differ or the table cannot be read or changed. The error
// pointer must not be null.
bool SettingsStore::mergeDuplicateNames(Tx11AdoConnection &conn, QString *error)
{
    const QStringList columns = conn.fieldNames(QStringLiteral("Settings"));
    // No columns is taken to mean no table, and so nothing to merge.
    if (columns.isEmpty())
        return true;
    const auto has = [&columns](const char *c) { return columns.contains(QLatin1String(c), Qt::CaseInsensitive); };
    // A table without the user or department column gets the constant 0 in its place, so one query
    // and one way of grouping serve both forms.
    const QString user = has("User_ID") ? QStringLiteral("[User_ID]") : QStringLiteral("0");
    const QString dept = has("Dept_ID") ? QStringLiteral("[Dept_ID]") : QStringLiteral("0");
    // The constant takes no alias; "a.0" would not be valid SQL.
    const auto col = [](const QString &alias, const QString &c) { return c == u"0" ? c : alias + u'.' + c; };
    // The condition on the ids gives each pair once and never pairs a row with itself. Three rows
    // 4, 7 and 9 of one name come as (4,7), (4,9) and (7,9).
    const QString sql =
        QStringLiteral("Select a.[Setting_id] As aid, b.[Setting_id] As bid, %1 As uid, %2 As did, %3 As name, "
                       "a.[Setting_value] As av, b.[Setting_value] As bv From [Settings] a Join [Settings] b "
                       "On %3 = %4 And %1 = %5 And %2 = %6 And a.[Setting_id] < b.[Setting_id] "
                       "Where Trim(a.[Setting_name]) <> '' Order By 3, 4, 1, 2")
            .arg(col(QStringLiteral("a"), user), col(QStringLiteral("a"), dept), nameKeySql(QStringLiteral("a")),
                 nameKeySql(QStringLiteral("b")), col(QStringLiteral("b"), user), col(QStringLiteral("b"), dept));
    QString failure;
    const auto pairs = BoundSql::select(conn, sql, {}, &failure);
    if (!pairs) {
        *error = QStringLiteral("The Settings rows cannot be checked for duplicate names: ") + failure;
        return false;
    }
    if (pairs->isEmpty())
        return true;
    // The rows that answer one name (for one user and department), with their values.
    struct Group
    {
        qint64 user = 0, dept = 0;
        QString name;
        // Sorted by id, so the first key is the lowest id, which the choice of the row to keep
        // relies on.
        QMap<qint64, QString> values; // by id
    };
    QList<Group> groups;
    QHash<QString, int> groupOf; // "user/dept/id"
    // The user and department belong to the tag because an id by itself may stand for rows of
    // several users.
    const auto tag = [](qint64 u, qint64 d, qint64 id) { return QStringLiteral("%1/%2/%3").arg(u).arg(d).arg(id); };
    for (const QVariantMap &p : *pairs) {
        const qint64 u = BoundSql::wholeNumber(p.value(QStringLiteral("uid")));
        const qint64 d = BoundSql::wholeNumber(p.value(QStringLiteral("did")));
        const qint64 a = BoundSql::wholeNumber(p.value(QStringLiteral("aid")));
        const qint64 b = BoundSql::wholeNumber(p.value(QStringLiteral("bid")));
        // A pair joins the group that already knows either of its ids. With rows 4, 7 and 9, the
        // pair (4,7) opens a group, (4,9) finds it through 4, and (7,9) finds it too, which leaves
        // one group of three.
        int g = groupOf.value(tag(u, d, a), groupOf.value(tag(u, d, b), -1));
        if (g < 0) {
            g = int(groups.size());
            groups.append(Group{u, d, p.value(QStringLiteral("name")).toString(), {}});
        }
        groupOf.insert(tag(u, d, a), g);
        groupOf.insert(tag(u, d, b), g);
        groups[g].values.insert(a, p.value(QStringLiteral("av")).toString());
        groups[g].values.insert(b, p.value(QStringLiteral("bv")).toString());
    }
    // The declared ids are needed below to decide which of several equal rows stays.
    QHash<QString, int> fixedIds;
    for (const OptionDef &d : serverOptionDefs(QString()))
        if (d.fixedId > 0)
            fixedIds.insert(d.name.toUpper(), d.fixedId);
    QStringList differing;
    for (const Group &g : std::as_const(groups)) {
        const QList<QString> values = g.values.values();
        const QSet<QString> set(values.cbegin(), values.cend());
        // More than one distinct value means that no row can be chosen without guessing, so the
        // group is only reported, with its ids and values.
        if (set.size() > 1) {
            QStringList rows;
            for (auto it = g.values.cbegin(); it != g.values.cend(); ++it)
                rows << QStringLiteral("id %1 \"%2\"").arg(it.key()).arg(it.value());
            differing << QStringLiteral("%1 (user %2, department %3): %4").arg(g.name).arg(g.user).arg(g.dept).arg(rows.join(QLatin1String(", ")));
            continue;
        }
        // The row with the option's declared id stays if the group has it, otherwise the lowest
        // id. For BACKUPCOUNT, whose declared id is 5, rows 5 and 12 leave 5, while rows 12 and 30
        // leave 12. Declared ids apply to user 0 and department 0 alone.
        const int fixed = g.user == 0 && g.dept == 0 ? fixedIds.value(g.name) : 0;
        const qint64 keep = g.values.contains(fixed) ? fixed : g.values.firstKey();
        for (auto it = g.values.cbegin(); it != g.values.cend(); ++it) {
            if (it.key() == keep)
                continue;
            // The user and department are part of the condition where the table has them, so
            // another user's row with the same id is not deleted.
            const QString where = QStringLiteral("[Setting_id] = ?") + (user == u"0" ? QString() : QStringLiteral(" And [User_ID] = ?"))
                + (dept == u"0" ? QString() : QStringLiteral(" And [Dept_ID] = ?"));
            // The values must follow the order of the placeholders above: id, user, department.
            QVariantList args{it.key()};
            if (user != u"0")
                args << g.user;
            if (dept != u"0")
                args << g.dept;
            if (!BoundSql::exec(conn, QStringLiteral("Delete From [Settings] Where ") + where, args, &failure)) {
                *error = QStringLiteral("A duplicate Settings row cannot be removed: ") + failure;
                return false;
            }
            LogAdd(QStringLiteral("Settings: the row %1 (id %2, user %3, department %4) repeated the row of id %5 with the same "
                                  "value \"%6\" and was removed.")
                       .arg(g.name).arg(it.key()).arg(g.user).arg(g.dept).arg(keep).arg(it.value()));
        }
    }
    if (differing.isEmpty())
        return true;
    *error = QStringLiteral("The Settings table holds more than one row for one name, with different values, and the "
                            "server cannot tell which one counts: %1. Delete the wrong row(s) (for example: DELETE FROM "
                            "Settings WHERE Setting_id = <id> AND User_ID = <user> AND Dept_ID = <department>) and start "
                            "the server again. Nothing was changed.")
                 .arg(differing.join(QLatin1String("; ")));
    return false;
}

SettingsStore::MailPassword SettingsStore::readMailPassword(Tx11AdoConnection &conn)
{
    MailPassword out;
    // When this server cannot open the password, the default "0" comes back and problem says why,
    // so a caller should look at problem before it uses the password.
    out.password = openSecret(conn, QStringLiteral("0"), &out.problem);
    return out;
}

bool SettingsStore::writeMailPassword(Tx11AdoConnection &conn, const QString &password, QString *error)
{
    // A rewrite of an older archive's clear row leaves no copy of it in the file.
    const EraseFreedBytes erase(conn);
    if (writeSecret(conn, password, error))
        return true;
    // The text is read back for the log, so error must not be null here.
    LogAdd(QStringLiteral("ERROR: ") + *error);
    return false;
}

bool SettingsStore::SaveServerOptions(Tx11AdoConnection &conn, QString *error, int userId, int deptId)
{
    // Copied once, so options set by another thread during the save cannot mix with these.
    const ServerOptions o = options();
    // One transaction: other sessions load either the old or the new options, never a mix.
    WriteTransaction tx(conn, WriteTransaction::Report, WriteTransaction::JoinOrBegin, "server options");
    QString failed;
    if (!tx.active())
        failed = conn.ErrorMessage();
    for (const OptionDef &d : serverOptionDefs(m_programFolder)) {
        // The first failure ends the loop, so the message names the option that failed and no
        // further rows are written.
        if (!failed.isEmpty())
            break;
        if (isSecret(nameKey(d.name), userId, deptId))
            continue; // written only by writeMailPassword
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
    // The format's parts are divided by "_": "dd_mm_yyyy" with the separator "-" gives 05-03-2024
    // for 5 March 2024. The parts may come in any order, and one that is not dd, mm or yyyy adds
    // nothing.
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
    // Only the number of filled parts counts, not what they say: "hh_mm" has two, so 14:05:09
    // gives 14_05.
    int parts = 0;
    const QStringList split = o.text(QStringLiteral("TimeFormat")).split(u'_');
    for (int i = 0; i < split.size() && i < 4; ++i)
        if (!split[i].isEmpty())
            ++parts;
    // Taken from the left, so a format of three parts ends with the seconds. The loop above stops
    // at four parts and so keeps the index within this array.
    const int values[4] = {time.hour(), time.minute(), time.second(), time.msec()};
    QString out;
    for (int i = 0; i < parts; ++i) {
        if (i > 0)
            out += u'_';
        out += QStringLiteral("%1").arg(values[i], 2, 10, QLatin1Char('0'));
    }
    return out;
}

// Joins the chosen pieces in a fixed order: prefix, original name, date, time, user id, postfix.
// With the prefix "A", the separator "-", the original name "scan" and the user id "7" switched
// on, the result is "A-scan-7". While the format is switched off, the name comes back unchanged.
QString ComposeStoredFileName(const ServerOptions &o, const QString &fileName, const QString &userIdText,
                              const QDateTime &now)
{
    if (!o.flag(QStringLiteral("Enable_File_Name_Format")))
        return fileName;
    const QString sep = o.text(QStringLiteral("NameSeparator"));
    QString name;
    if (!o.text(QStringLiteral("NamePrefix")).trimmed().isEmpty())
        name = o.text(QStringLiteral("NamePrefix"));
    // Without a prefix the separator is left out, so the name does not begin with one.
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
