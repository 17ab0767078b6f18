// The server's general options kept as rows of the Settings table: their names, kinds and
// defaults, loading and saving them, and the document-name composition they drive.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "core/paths.h"

class Tx11AdoConnection;

enum class OptionKind { Text, Boolean, Integer, DateTime };

struct OptionDef
{
    QString name;  // as the field is named; stored upper-cased
    OptionKind kind;
    QVariant defaultValue;
    int fixedId;   // 0: the next free id when the row is created
};

// The server options in the order they are read.
QList<OptionDef> serverOptionDefs(const QString &programFolder);

// A snapshot of the options (names compared without regard to case).
class ServerOptions
{
public:
    QVariant value(const QString &name) const { return m_values.value(name.trimmed().toUpper()); }
    void set(const QString &name, const QVariant &v) { m_values.insert(name.trimmed().toUpper(), v); }
    QString text(const QString &name) const { return value(name).toString(); }
    bool flag(const QString &name) const { return value(name).toBool(); }
    int integer(const QString &name) const { return value(name).toInt(); }

private:
    QHash<QString, QVariant> m_values;
};

// Rows of settings that are not options but are addressed by name the same way.
namespace SettingNames {
inline const QString Firm = QStringLiteral("Firm");
inline const QString Fax = QStringLiteral("Fax");
inline const QString Phone = QStringLiteral("Phone");
inline const QString Adress = QStringLiteral("Adress");
inline QString creditFooter(int n) { return QStringLiteral("crFooter%1").arg(n); } // 1..5
inline QString debitFooter(int n) { return QStringLiteral("DebFooter%1").arg(n); } // 1..5
} // namespace SettingNames

// The width of a Settings row's value on every engine (characters): a longer option value
// cannot be saved.
inline constexpr int kSettingValueWidth = 128;

// The process's options: one snapshot shared by every session; a reload or save by one
// session never tears what another is reading.
class SettingsStore
{
public:
    explicit SettingsStore(const QString &programFolder = ProgPath());

    ServerOptions options() const;
    void setOptions(const ServerOptions &options);

    // Loads every option; a missing row is created with its default, a value that does not
    // convert to its kind reads as the default (logged). False with *error, the options left as
    // they were, when one option has more than one row (no index keeps the names apart yet).
    bool ReadServerOptions(Tx11AdoConnection &conn, int userId = 0, int deptId = 0, QString *error = nullptr);
    // Writes every option from the current snapshot, all or none (in a caller's transaction,
    // false means the caller must roll back). False with *error (in the program's language)
    // when any of them could not be written.
    [[nodiscard]] bool SaveServerOptions(Tx11AdoConnection &conn, QString *error = nullptr, int userId = 0, int deptId = 0);

    // The row found by name (upper-cased, trimmed; case ignored), user and department; the
    // default (and a new row holding it) when missing; the default when empty.
    static QVariant ReadOption(Tx11AdoConnection &conn, const QString &name, const QVariant &defaultValue,
                               int userId = 0, int fixedId = 0, int deptId = 0);
    static bool WriteOption(Tx11AdoConnection &conn, const QString &name, const QVariant &value,
                            int userId = 0, int fixedId = 0, int deptId = 0);
    // The mail sender's password, opened for a send ("0" when not set). problem, when not empty,
    // says (for the log) why this server cannot open it: the administrator must enter it again.
    struct MailPassword
    {
        QString password;
        QString problem;
    };
    static MailPassword readMailPassword(Tx11AdoConnection &conn);
    // Stores a new mail password, sealed with the server's mail key (made on first need); the
    // options' snapshot never holds it and SaveServerOptions never writes it. False with *error
    // (English, logged) when it cannot be sealed or stored: it is never kept in clear instead.
    static bool writeMailPassword(Tx11AdoConnection &conn, const QString &password, QString *error);
    // ReadOption's read of a plain option (not the mail password) for a caller that sends it
    // with other statements (BoundSql::Batch); optionOf answers from its rows, invalid when
    // the option has no row yet (ReadOption then writes its default).
    static QPair<QString, QVariantList> optionRead(const QString &name, int userId = 0, int deptId = 0);
    static QVariant optionOf(const QList<QVariantMap> &rows, const QVariant &defaultValue);
    static QString valueText(const QVariant &value);

    // The name a setting is found by, in SQL: upper-cased and trimmed, compared with the
    // engine's text equality. Every read and write by name uses it, and the archive's unique
    // index on it (Settings_Name) keeps one row per name, user and department.
    static QString nameKeySql(const QString &alias = QString());
    // The key a name is found by, in C++: trimmed and upper-cased, as nameKeySql in SQL. For a
    // name nameRefusal() accepts, both engines' comparisons of nameKeySql come to this key.
    static QString nameKey(const QString &name);
    // Why a name may not be written (empty when it may): it holds characters the engines
    // would compare otherwise than it reads (marks, tatweel, control or invisible characters,
    // compatibility and width forms, blanks other than the ASCII one, letters with a case
    // beyond ASCII), so that it could answer for another name on one engine and not on the
    // other.
    static QString nameRefusal(const QString &name);
    // The names of the settings the server reads and acts on (upper-case): its options, the
    // check-in phrase, the firm's details and footers. Every "MAIL." name counts as well.
    static const QStringList &steeringNames();
    // Of those, the ones that steer where the server writes, reads or mails (the paths, the
    // backups, the mail, the check-in phrase, the tables read as departments and employees,
    // the version, the firm's details and footers): written only with "Edit permissions". The
    // other options (file names, numbering, classes, calendar) need the "Setup options"
    // screen's Edit right, or "Edit permissions".
    static const QStringList &permissionNames();
    static bool isSteeringName(const QString &name);   // by nameKey
    static bool isPermissionName(const QString &name); // by nameKey; every "MAIL." name
    // In SQL, true for a row the server reads by one of those names (its comparison exactly).
    static QString steeringConditionSql(const QString &alias = QString());
    static QString permissionConditionSql(const QString &alias = QString());
    // Rows that answer one name for one user and department (archives older than the index):
    // those whose values agree are merged into one (the option's fixed id, else the lowest id,
    // stays; logged); false with *error naming the others, which are left for the
    // administrator to decide. Nothing else is changed.
    static bool mergeDuplicateNames(Tx11AdoConnection &conn, QString *error);

private:
    QString m_programFolder;
    mutable QReadWriteLock m_lock;
    ServerOptions m_options;
};

QString FormatDateStamp(const ServerOptions &o, const QDate &date = QDate::currentDate());
QString FormatTimeStamp(const ServerOptions &o, const QTime &time = QTime::currentTime());
// The stored name of a new document from the naming options.
QString ComposeStoredFileName(const ServerOptions &o, const QString &fileName, const QString &userIdText,
                              const QDateTime &now = QDateTime::currentDateTime());
