// What a client's own SQL may touch. The accounts layer builds one policy per kind of session
// user; the connection applies it to every statement it runs "as client SQL" (an authorizer on
// SQLite, a role with table and column privileges taken with SET ROLE on PostgreSQL). Every
// policy also carries the schema's list of what client statements may write (archiveschema.h):
// columns written only by the server, columns that need the right to edit permissions, tables
// whose rows only the server makes or removes, and the columns only the server reads (a stored
// file's name), which no policy lets a client statement read.
#pragma once

#include <QSet>
#include <QString>

class ClientSqlPolicy
{
public:
    // name identifies the policy (and its PostgreSQL role): letters, digits and "_".
    explicit ClientSqlPolicy(const QString &name = QStringLiteral("default"));

    QString name() const { return m_name; }

    // Table and column names are compared without regard to case.
    void hideTable(const QString &table);                        // neither read nor written
    void hideColumn(const QString &table, const QString &column); // never read
    void makeReadOnly(const QString &table);                     // no insert, update or delete
    // The rights (WriteRight bits, archiveschema.h) the session user holds: the tables and
    // columns the schema reserves for them become writable.
    void setWriteRights(int rights) { m_rights = rights; }
    int writeRights() const { return m_rights; }
    // Statements of change-log rows that were checked one by one (ChangeRowGuard): rows of a
    // table with reserved columns may be made and removed. A statement's rows are unknown to
    // the guard, so without this such a table takes new rows and deletions only from a user
    // holding every right its columns need.
    void setRowsChecked(bool checked = true) { m_rowsChecked = checked; }

    bool mayRead(const QString &table, const QString &column = QString()) const;
    // True for a column the schema lets only the server read (r=server), under every policy.
    // SQLite reads it as NULL for client statements rather than refusing them: a parenthesised
    // join is a "SELECT *" of its tables to SQLite's authorizer, so a refusal would also stop
    // statements that never name the column.
    static bool serverReads(const QString &table, const QString &column);
    // Any write at all (some column of some row).
    bool mayWrite(const QString &table) const;
    // Rows made or removed (insert, delete, replace).
    bool mayInsertDelete(const QString &table) const;
    // One column changed by an update.
    bool mayUpdate(const QString &table, const QString &column) const;
    // True when the table's updates are limited to some of its columns.
    bool hasColumnLimits(const QString &table) const;
    bool hasHiddenColumns(const QString &table) const;

    // The credential table and the table of login sessions (token hashes) are hidden under
    // every policy.
    static constexpr char CredentialTable[] = "secCredentials";
    static constexpr char SessionTable[] = "secSessions";

private:
    QString m_name;
    QSet<QString> m_hiddenTables;
    QSet<QString> m_hiddenColumns; // "table.column"
    QSet<QString> m_readOnly;
    int m_rights = 0;
    bool m_rowsChecked = false;

    bool holds(int right) const { return (m_rights & right) == right; }
};
