// What SQL sent by a client may do, for one session: bound to the session user and that user's
// administration rights. Pure rules; sessionsecurity.h turns them into the database layer's
// guard policy, and change logs applied to providers ask checkRow() per row first.
#pragma once

#include "core/rightnames.h" // AdminRight: the six administration rights as bits of secUsers.Features
#include "db/archiveschema.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QList>
#include <QPair>

// One row of a change log as the provider is about to apply it, every value of a declared
// column in the column's declared type (columnvalues.h). newValues holds the columns the client
// sends (an update: those it marks changed); oldValues is the row as stored, read by its key
// inside the write transaction (empty for an insert): the old values a client claims are never
// read.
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

// The tables that a session's client statements may reach, in the terms of the database layer's
// guard (one PostgreSQL role per distinct name). The credential table is hidden under every
// policy. Password columns are not hidden (that would break "Select *" on PostgreSQL): they stay
// empty instead, because the server keeps every password as a hash in the credential table.
struct ClientTableAccess
{
    QString name;
    QStringList hiddenTables;
    QStringList readOnlyTables;
    int writeRights = 0;  // WriteRight bits (archiveschema.h): what the schema reserves for them is writable
    bool rowsChecked = false; // the statements of change-log rows checked one by one
};

class ClientSqlRules
{
public:
    ClientSqlRules() = default;

    // The session's user and his administration rights; unbound rules allow no client SQL
    // (the session has not logged in).
    void bind(int userId, int features);
    void clear();
    bool isBound() const { return m_bound; }
    int userId() const { return m_userId; }
    int features() const { return m_features; }
    void setFeatures(int features) { m_features = features & AdminRight::All; }
    bool has(int right) const { return (m_features & right) == right; }
    // The screen and folder rights that open tables the server acts on (WriteRight bits other
    // than EditPerm, which follows the features).
    void setScreenWriteRights(int rights) { m_screenRights = rights & ~WriteRight::EditPerm & WriteRight::All; }
    // Every WriteRight the session user holds.
    int writeRights() const { return m_screenRights | (has(AdminRight::CanEditPerm) ? WriteRight::EditPerm : 0); }

    // What statements the client writes may touch. A statement's rows are unknown to the
    // guard, so a security table is writable only with the right that covers all its rows.
    ClientTableAccess statementAccess() const;
    // What the statements of change-log rows that checkRow() accepted may touch: the rows
    // were checked one by one, so the security tables are writable; the schema's list of
    // server-written columns holds for them as for statements.
    ClientTableAccess checkedRowsAccess() const;

    // Row-level check of a change-log row; on refusal *error holds the text for the client.
    bool checkRow(const ClientChangeRow &row, QString *error) const;

    static bool isCredentialTable(const QString &table);
    // Password columns: a change log writes them only through the server's hashing.
    static bool isPasswordColumn(const QString &table, const QString &column);
    static bool isSecurityTable(const QString &table);
    // Settings rows named "Mail." + anything (letter case and blanks ignored): the mail settings,
    // also CanEditPerm only.
    static bool isMailSetting(const QString &settingName);
    static bool isMailPassword(const QString &settingName);
    // Names that become fields of the "|"-joined user string.
    static bool isJoinedNameColumn(const QString &table, const QString &column);
    // A secUsers row that is a group: no parent, or marked by the group editor.
    static bool isGroupRow(const ClientChangeRow &row);

    static QString noPermissionText();
    static QString barInNameText();
    // Account keys are above 0 (the user editor lists no other): no path makes or moves one there.
    static QString accountKeyText();
    // What binds an account (its expiry, employee, department, group and rights): on one's own
    // account only "Edit permissions" changes it.
    static bool bindsAccount(const QString &column);
    static QString ownAccountText();
    // An account's employee (secUsers.Emp_Id) is linked and unlinked only with "Edit
    // permissions", by every path.
    static QString employeeLinkText();

private:
    bool mayWriteSecUsersRow(const ClientChangeRow &row) const;
    // The schema's list of what clients may write (archiveschema.h).
    bool checkDeclaredWrites(const ClientChangeRow &row, QString *error) const;

    int m_userId = 0;
    int m_features = 0;
    int m_screenRights = 0;
    bool m_bound = false;
};
