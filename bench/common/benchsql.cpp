// Filling statements of the benchmarks (see benchsql.h).
#include "common/benchsql.h"

#include "common/benchtools.h"
#include "db/tx11adoconnection.h"

#include <cstdio>

// Stopping after a failure is left to the caller.
bool run(Tx11AdoConnection &conn, const QString &sql, const QVariantList &values)
{
    if (conn.execBound(sql, values))
        return true;
    say(QStringLiteral("failed: %1: %2").arg(sql, conn.ErrorMessage()));
    return false;
}

// No transaction is opened here, so the statements before a failed one are not undone by this
// function.
bool runScript(Tx11AdoConnection &conn, const QStringList &script)
{
    for (const QString &s : script)
        if (!conn.Exec(s)) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(s), qPrintable(conn.ErrorMessage()));
            return false;
        }
    return true;
}

// The recursion adds 1 while i < count, so a count of 3 gives 1, 2, 3. The first SELECT has no
// condition, so a count of 0 still yields the row 1.
QString numbersUpTo(int count)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(count);
}

// A count of 3 makes folders 1000 to 1002. The second statement reads the folders back from the
// table, so it must run after the first.
QStringList foldersScript(int count)
{
    return {
        QStringLiteral("INSERT INTO Folders (Folder_id, Parent_id, Caption, Doc_count, Map, Locked, User_id, Folder_Code) "
                       "%1SELECT 999 + i, 1, 'F' || i, 0, 'M' || i, 0, 2, '1' || i FROM n")
            .arg(numbersUpTo(count)),
        QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID) SELECT 2, Folder_id, 0 FROM Folders "
                       "WHERE Folder_id >= 1000"),
    };
}

// folderOf goes into both statements, so it must give the same folder for the same i each time:
// with 1000 + i % 10, document 23 is in folder 1003 in both tables. Both texts go through one
// arg() call, which does not search the inserted text again, so a %2 inside folderOf stays as it
// is.
QStringList documentsScript(int count, const QString &folderOf)
{
    const QString numbers = numbersUpTo(count);
    return {
        QStringLiteral("INSERT INTO Doc_Store (Doc_id, Treatment_id, Doc_name, Folder_id, Class_id, Doc_ver, Owner_USer_ID, "
                       "Remarks) %1 SELECT i, 0, 'document ' || i || '.pdf', %2, 1, 0, 2, 'remark ' || i FROM n")
            .arg(numbers, folderOf),
        QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, User_id, Doc_size, Date_in) "
                       "%1 SELECT %2, i, 0, 2, 1000 + i, 20260101 FROM n")
            .arg(numbers, folderOf),
    };
}
