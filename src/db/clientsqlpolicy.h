// What a client's own SQL may touch. The accounts layer builds one policy per kind of session
// user; the connection applies it to every statement it runs "as client SQL" (an authorizer on
// SQLite, a role with table and column privileges taken with SET ROLE on PostgreSQL).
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

    bool mayRead(const QString &table, const QString &column = QString()) const;
    bool mayWrite(const QString &table) const;
    bool hasHiddenColumns(const QString &table) const;

    // The credential table is hidden under every policy.
    static constexpr char CredentialTable[] = "secCredentials";

private:
    QString m_name;
    QSet<QString> m_hiddenTables;
    QSet<QString> m_hiddenColumns; // "table.column"
    QSet<QString> m_readOnly;
};
