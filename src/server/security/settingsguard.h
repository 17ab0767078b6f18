// The guard on client writes to the Settings table: the settings the server reads and acts on
// (storage, backups, mail, every option it reads; SettingsStore::steeringNames) are written
// only by users who may edit permissions, whatever id, key type or name the client sends.
//
// Nothing the client claims decides: each value is first taken in its column's declared type
// (ColumnValues::fit; a value that does not fit is refused); before the row's statement the stored row is
// read by the key the statement addresses, inside the write transaction; after it, the row is
// read again by the key it now has. Either read that finds a name the server reads the row by
// (the engine's own comparison, SettingsStore::steeringConditionSql) needs CanEditPerm, or for
// the options outside SettingsStore::permissionNames the "Setup options" screen's Edit right;
// a row not found again was redirected and is refused (the provider rolls the row back). A
// name sent that the engines would read otherwise than it says is refused
// (SettingsStore::nameRefusal); so is one a statement leaves (StatementNames).
#pragma once

#include "server/security/securityrules.h"

#include <QSet>
#include <QString>

#include <optional>

class Tx11AdoConnection;

class SettingsGuard
{
public:
    static bool applies(const ClientChangeRow &row);

    // What the session user holds: CanEditPerm (every setting), and the "Setup options"
    // screen's Edit right (the options outside SettingsStore::permissionNames).
    struct Rights
    {
        bool editPerm = false;
        bool setupOptions = false;
    };
    // Empty when the rights let a setting of these kinds be written, else the refusal.
    static QString refusal(bool steering, bool permission, const Rights &rights);

    // For each row in turn: before its statement, then after it (same transaction).
    // False with *error: refuse the row.
    bool before(Tx11AdoConnection &conn, const ClientChangeRow &row, const Rights &rights, QString *error);
    bool after(Tx11AdoConnection &conn, const ClientChangeRow &row, const Rights &rights, QString *error);

    // Statements (Exec and kin) write Settings only for a holder of CanEditPerm, and their rows
    // are unknown beforehand: inside the statement's transaction, the rows whose names hold
    // anything but printable ASCII (all nameRefusal could refuse) are read before and after it,
    // and a row the statement made or renamed under a refused name refuses the statement.
    // Rows written before the rule (whose name and key stay) pass.
    class StatementNames
    {
    public:
        bool before(Tx11AdoConnection &conn, QString *error);
        bool after(Tx11AdoConnection &conn, QString *error) const;

    private:
        QSet<QString> m_before; // key and name of each such row
    };

private:
    struct Key
    {
        qint64 id = 0, dept = 0, user = 0;
    };
    static std::optional<Key> keyOf(const QVariantMap &values, const QVariantMap &fallback, QString *error);

    std::optional<Key> m_after; // the key the row has once its statement ran
};
