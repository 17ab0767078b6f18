// The Settings guard of change logs (see settingsguard.h).
#include "server/security/settingsguard.h"

#include "core/refusal.h"
#include "db/archiveschema.h"
#include "db/boundsql.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "server/security/columnvalues.h"

namespace {

QVariant fieldOf(const QVariantMap &map, const QString &field, bool *found)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().compare(field, Qt::CaseInsensitive) == 0) {
            *found = true;
            return it.value();
        }
    }
    *found = false;
    return {};
}

// A change-log value as its Settings column declares it; a name that is not a column is left
// out of the statement and passes.
std::optional<QVariant> declaredValue(const QString &column, const QVariant &value, QString *error)
{
    const SchemaTable *table = archiveSchema().table(QStringLiteral("Settings"));
    const SchemaColumn *c = table ? table->column(column) : nullptr;
    return c ? ColumnValues::fit(table->name, *c, value, error) : std::optional<QVariant>(value);
}

bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The stored row the key addresses: found, and whether the server reads it as a setting it
// acts on (or as the mail password, which is never a Settings row).
struct Stored
{
    bool found = false;
    bool steering = false;
    bool permission = false;
    bool mailPassword = false;
};

std::optional<Stored> readStored(Tx11AdoConnection &conn, qint64 id, qint64 dept, qint64 user, QString *error)
{
    const QString sql = QStringLiteral("Select Case When %1 Then 1 Else 0 End As steering, "
                                       "Case When %3 Then 1 Else 0 End As permission, "
                                       "Case When %2 = 'MAIL.SENDERPASSWORD' Then 1 Else 0 End As secret "
                                       "From [Settings] Where [Setting_id] = ? And [Dept_ID] = ? And [User_ID] = ?")
                            .arg(SettingsStore::steeringConditionSql(), SettingsStore::nameKeySql(),
                                 SettingsStore::permissionConditionSql());
    QString failure;
    const auto rows = BoundSql::select(conn, sql, {id, dept, user}, &failure);
    if (!rows) {
        refuse(error, failure);
        return std::nullopt;
    }
    Stored s;
    if (!rows->isEmpty()) {
        s.found = true;
        s.steering = BoundSql::wholeNumber(rows->first().value(QStringLiteral("steering"))) != 0;
        s.permission = BoundSql::wholeNumber(rows->first().value(QStringLiteral("permission"))) != 0;
        s.mailPassword = BoundSql::wholeNumber(rows->first().value(QStringLiteral("secret"))) != 0;
    }
    return s;
}

// The rows whose names hold a character outside printable ASCII: the only ones nameRefusal
// could refuse. Each as its key and its name. (PostgreSQL's regular expressions need the
// column's folding collation set aside; the test is by code point anyway.)
std::optional<QList<QPair<QString, QString>>> unusualNames(Tx11AdoConnection &conn, QString *error)
{
    const QString unusual = conn.config().engine == DbEngine::PostgreSQL
                                ? QStringLiteral("[Setting_name] Collate \"C\" ~ '[^ -~]'")
                                : QStringLiteral("[Setting_name] GLOB '*[^ -~]*'");
    QString failure;
    const auto rows = BoundSql::select(
        conn,
        QStringLiteral("Select [Setting_id], [Dept_ID], [User_ID], [Setting_name] From [Settings] Where ") + unusual,
        {}, &failure);
    if (!rows) {
        refuse(error, failure);
        return std::nullopt;
    }
    QList<QPair<QString, QString>> out;
    for (const QVariantMap &r : *rows) {
        const QString name = BoundSql::field(r, QStringLiteral("Setting_name")).toString();
        const QString key = QStringLiteral("%1/%2/%3/")
                                .arg(BoundSql::wholeNumber(BoundSql::field(r, QStringLiteral("Setting_id"))))
                                .arg(BoundSql::wholeNumber(BoundSql::field(r, QStringLiteral("Dept_ID"))))
                                .arg(BoundSql::wholeNumber(BoundSql::field(r, QStringLiteral("User_ID"))));
        out.append({key + name, name});
    }
    return out;
}

} // namespace

bool SettingsGuard::StatementNames::before(Tx11AdoConnection &conn, QString *error)
{
    const auto rows = unusualNames(conn, error);
    if (!rows)
        return false;
    m_before.clear();
    for (const auto &[keyed, name] : *rows)
        m_before.insert(keyed);
    return true;
}

bool SettingsGuard::StatementNames::after(Tx11AdoConnection &conn, QString *error) const
{
    const auto rows = unusualNames(conn, error);
    if (!rows)
        return false;
    for (const auto &[keyed, name] : *rows)
        if (!m_before.contains(keyed))
            if (const QString odd = SettingsStore::nameRefusal(name); !odd.isEmpty())
                return refuse(error, odd);
    return true;
}

QString SettingsGuard::refusal(bool steering, bool permission, const Rights &rights)
{
    if (rights.editPerm || (!steering && !permission))
        return {};
    if (permission)
        return ClientSqlRules::noPermissionText();
    return rights.setupOptions ? QString() : Server::setupOptionsRefusalText();
}

bool SettingsGuard::applies(const ClientChangeRow &row)
{
    return row.table.trimmed().compare(QLatin1String("Settings"), Qt::CaseInsensitive) == 0;
}

std::optional<SettingsGuard::Key> SettingsGuard::keyOf(const QVariantMap &values, const QVariantMap &fallback, QString *error)
{
    Key k;
    const struct
    {
        const char *column;
        qint64 *into;
        bool defaultsToZero;
    } parts[] = {{"Setting_id", &k.id, false}, {"Dept_ID", &k.dept, true}, {"User_ID", &k.user, true}};
    for (const auto &p : parts) {
        const QString column = QLatin1String(p.column);
        bool found = false;
        QVariant v = fieldOf(values, column, &found);
        if (!found)
            v = fieldOf(fallback, column, &found);
        const std::optional<QVariant> declared = declaredValue(column, v, error);
        if (!declared)
            return std::nullopt;
        if (declared->isNull()) {
            if (!p.defaultsToZero) {
                refuse(error, QStringLiteral("A setting needs its %1.").arg(column));
                return std::nullopt;
            }
            *p.into = 0; // the column's default
        } else {
            *p.into = declared->toLongLong();
        }
    }
    return k;
}

bool SettingsGuard::before(Tx11AdoConnection &conn, const ClientChangeRow &row, const Rights &rights, QString *error)
{
    m_after.reset();
    // An edit that changes nothing writes nothing (the options dialog posts every row).
    if (row.kind == ClientChangeRow::Kind::Update && row.newValues.isEmpty())
        return true;
    // Every value as its column declares it, first.
    for (auto it = row.newValues.cbegin(); it != row.newValues.cend(); ++it)
        if (!declaredValue(it.key(), it.value(), error))
            return false;

    // A name the client sends is judged as the server will read it (letter case and blanks
    // ignored); the stored rows decide as well, below.
    bool sentName = false;
    const QVariant name = fieldOf(row.newValues, QStringLiteral("Setting_name"), &sentName);
    if (sentName && row.kind != ClientChangeRow::Kind::Delete) {
        if (ClientSqlRules::isMailPassword(name.toString()))
            return refuse(error, ClientSqlRules::noPermissionText()); // never a Settings row
        if (const QString odd = SettingsStore::nameRefusal(name.toString()); !odd.isEmpty())
            return refuse(error, odd);
        if (const QString missing = refusal(SettingsStore::isSteeringName(name.toString()),
                                            SettingsStore::isPermissionName(name.toString()), rights);
            !missing.isEmpty())
            return refuse(error, missing);
    }

    if (row.kind != ClientChangeRow::Kind::Insert) {
        // The row the statement addresses: its key as stored.
        const std::optional<Key> key = keyOf(row.oldValues, {}, error);
        if (!key)
            return false;
        const std::optional<Stored> stored = readStored(conn, key->id, key->dept, key->user, error);
        if (!stored)
            return false;
        if (const QString missing = refusal(stored->steering, stored->permission, rights); !missing.isEmpty())
            return refuse(error, missing);
    }
    if (row.kind != ClientChangeRow::Kind::Delete) {
        const std::optional<Key> key = keyOf(row.newValues, row.kind == ClientChangeRow::Kind::Insert ? QVariantMap() : row.oldValues, error);
        if (!key)
            return false;
        m_after = key;
    }
    return true;
}

bool SettingsGuard::after(Tx11AdoConnection &conn, const ClientChangeRow &row, const Rights &rights, QString *error)
{
    const std::optional<Key> key = std::exchange(m_after, std::nullopt);
    if (row.kind == ClientChangeRow::Kind::Delete || (row.kind == ClientChangeRow::Kind::Update && row.newValues.isEmpty()))
        return true;
    if (!key)
        return refuse(error, ClientSqlRules::noPermissionText());
    // The row read again by the key it now has: what the server will read it as.
    const std::optional<Stored> stored = readStored(conn, key->id, key->dept, key->user, error);
    if (!stored)
        return false;
    if (!stored->found)
        return refuse(error, QStringLiteral("The setting was not stored under the key it was sent with."));
    if (stored->mailPassword)
        return refuse(error, ClientSqlRules::noPermissionText());
    if (const QString missing = refusal(stored->steering, stored->permission, rights); !missing.isEmpty())
        return refuse(error, missing);
    return true;
}
