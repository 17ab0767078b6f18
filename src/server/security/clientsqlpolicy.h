// What SQL sent by a client may do, for one session: bound to the session user and that user's
// administration rights. The database layer's guard (SQLite authorizer, PostgreSQL role) asks
// check() per table and column; change logs applied to providers ask checkRow() per row first.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

// The six administration rights as bits of secUsers.Features.
namespace AdminRight {
constexpr int CanAddGroup = 1;
constexpr int CanDelGroup = 2;
constexpr int CanAddUser = 4;
constexpr int CanDelUser = 8;
constexpr int CanEditPerm = 16;
constexpr int CanViewUserLog = 32;
constexpr int All = 63;
} // namespace AdminRight

enum class ClientSqlAction { Read, Insert, Update, Delete };
// Ignore: the column reads as NULL (credentials in tables the client otherwise reads whole).
enum class ClientSqlVerdict { Allow, Ignore, Deny };

// One row of a change log as the provider is about to apply it. For an update, newValues
// holds the fields the client changed and oldValues the row as the client read it.
struct ClientChangeRow
{
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Update;
    QString table;
    QVariantMap oldValues;
    QVariantMap newValues;

    // The value a field has after the change (new value when changed, else the old one).
    QVariant value(const QString &field) const;
    bool changes(const QString &field) const;
};

class ClientSqlPolicy
{
public:
    ClientSqlPolicy() = default;

    // The session's user and his administration rights; an unbound policy allows no client
    // SQL at all (the session has not logged in).
    void bind(int userId, int features);
    void clear();
    bool isBound() const { return m_userId > 0; }
    int userId() const { return m_userId; }
    int features() const { return m_features.load(); }
    void setFeatures(int features) { m_features.store(features & AdminRight::All); }
    bool has(int right) const { return (features() & right) == right; }

    // Statement-level check: one table (and column, for reads and updates) touched by a
    // statement the client wrote. Names compare without regard to case.
    ClientSqlVerdict check(ClientSqlAction action, const QString &table, const QString &column = QString()) const;

    // Row-level check of a change-log row; on refusal *error holds the text for the client.
    // Row-level rules are finer than statement-level ones (a user row versus a group row), so
    // the provider applies checked rows inside a RowsCheckedScope.
    bool checkRow(const ClientChangeRow &row, QString *error) const;

    // While alive, statement-level checks of writes to the security tables pass: the provider
    // is applying rows that checkRow() accepted. Credentials stay unreachable.
    class RowsCheckedScope
    {
    public:
        explicit RowsCheckedScope(ClientSqlPolicy &policy) : m_policy(policy) { m_policy.m_rowsChecked = true; }
        ~RowsCheckedScope() { m_policy.m_rowsChecked = false; }
        RowsCheckedScope(const RowsCheckedScope &) = delete;
        RowsCheckedScope &operator=(const RowsCheckedScope &) = delete;

    private:
        ClientSqlPolicy &m_policy;
    };

    // Tables and columns no client statement may ever reach, and the password columns that
    // a change log may write only through the server's hashing.
    static bool isCredentialTable(const QString &table);
    static bool isPasswordColumn(const QString &table, const QString &column);
    static bool isSecurityTable(const QString &table);
    // Settings rows that only CanEditPerm may change (storage and backup).
    static bool isProtectedSetting(int settingId);
    // Names that become fields of the "|"-joined user string: (table, column) pairs.
    static bool isJoinedNameColumn(const QString &table, const QString &column);

    static QString noPermissionText();

private:
    bool mayWriteSecUsersRow(const ClientChangeRow &row) const;

    int m_userId = 0;
    std::atomic<int> m_features{0};
    bool m_rowsChecked = false;
};
