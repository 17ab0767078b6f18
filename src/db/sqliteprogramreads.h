// What a client statement's compiled program reads on SQLite, held against the client policy.
//
// SQLite's authorizer is asked about the column names a statement's text resolves, not about
// every column its program reads: the USING column of a FULL or NATURAL join becomes a
// coalesce of both sides' columns and the equality of an inner USING join is made by the
// engine itself, so a table or column read only that way is never reported. The program of the
// statement, prepared under the authorizer (EXPLAIN), shows every table and index it opens and
// every column it reads; a hidden column the authorizer saw is read as NULL there
// (SQLITE_IGNORE), so any read left on a hidden column, any key of an index searched on one,
// and any cursor on a hidden table is a read the authorizer never saw, and the statement is
// refused.
//
// Only the statement's own program is held against the policy: trigger programs are the
// archive's own (clients cannot make triggers) and the authorizer lets them do their work.
// The cursors a statement writes (its update's or delete's target) read only columns named in
// its text, which the authorizer saw, and copy the rest of each row as it stands.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

class ClientSqlPolicy;

class SqliteProgramReads
{
public:
    using Authorizer = int (*)(void *, int, const char *, const char *, const char *, const char *);

    // Empty when every read of the statement's program is one the policy allows; else the
    // refusal. auth with the policy is the authorizer the statement runs under; it is the
    // connection's authorizer when this returns, whatever it was before.
    QString refusal(sqlite3 *db, const QString &sql, const ClientSqlPolicy &policy, Authorizer auth);

    // The refusal's text.
    static QString refusalText();

private:
    // A table or index of the archive by its root page: the table it belongs to and, by
    // position in its records, the table's column each holds ("" the rowid, "*" an expression).
    struct Object
    {
        QString table;
        QString name;
        bool index = false;
        bool columnsRead = false;
        QStringList columns;
    };

    bool schemaCurrent(sqlite3 *db);
    const Object *object(sqlite3 *db, int schema, int root);
    static bool readColumns(sqlite3 *db, int schema, Object &o);

    qint64 m_schemaVersion = -1;
    QHash<qint64, Object> m_objects; // by schema << 32 | root page
};
