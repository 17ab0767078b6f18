// Folder codes (see foldercodes.h).
#include "server/store/foldercodes.h"

#include "core/errors.h"
#include "db/tx11adoconnection.h"
#include "db/boundsql.h"

#include <QSet>

using BoundSql::field;

// Only the place of the space tells the first child from later ones: below "0", n = 1 gives "0 .
// 1" and n = 2 gives "0. 2". folderCodeNumber reads both forms back.
QString folderChildCode(const QString &parentCode, int n)
{
    return n == 1 ? parentCode + QStringLiteral(" . 1") : parentCode + QStringLiteral(". ") + QString::number(n);
}

int folderCodeNumber(const QString &code)
{
    const int dot = code.lastIndexOf(u'.');
    bool ok = false;
    // Trimming drops the space after the last dot, so "0 . 1. 3" gives 3.
    const int n = code.mid(dot + 1).trimmed().toInt(&ok);
    // Without a dot, mid(0) is the whole text and "7" would convert to 7; the dot test turns such
    // a code into 0.
    return ok && n > 0 && dot >= 0 ? n : 0;
}

namespace {

QString parentCode(Tx11AdoConnection &conn, qint64 parent)
{
    QString error;
    const auto row = BoundSql::selectOne(conn, QStringLiteral("SELECT Folder_Code FROM Folders WHERE Folder_id = ?"),
                                            {parent}, &error);
    if (!row)
        throw AppError(error);
    // Parent 0 (top level) has no row: its children are coded below "0", like the root's code.
    const QString code = row->isEmpty() ? QString() : field(*row, QStringLiteral("Folder_Code")).toString().trimmed();
    return code.isEmpty() ? QStringLiteral("0") : code;
}

} // namespace

QString NextFolderCode(Tx11AdoConnection &conn, qint64 parent)
{
    QString error;
    const auto rows = BoundSql::select(conn, QStringLiteral("SELECT Folder_Code FROM Folders WHERE Parent_id = ?"),
                                          {parent}, &error);
    if (!rows)
        throw AppError(error);
    // Children numbered 1, 2 and 5 give 6: a gap is not refilled. With no numbered child the next
    // is 1.
    int maxNumber = 0;
    for (const QVariantMap &r : *rows)
        maxNumber = std::max(maxNumber, folderCodeNumber(field(r, QStringLiteral("Folder_Code")).toString()));
    return folderChildCode(parentCode(conn, parent), maxNumber + 1);
}

namespace {

void rebuild(Tx11AdoConnection &conn, qint64 parent, const QString &code, QSet<qint64> &visited)
{
    QString error;
    const auto rows = BoundSql::select(
        conn, QStringLiteral("SELECT Folder_id FROM Folders WHERE Parent_id = ? ORDER BY Folder_id"), {parent}, &error);
    if (!rows)
        throw AppError(error);
    int n = 0;
    for (const QVariantMap &r : *rows) {
        const qint64 id = field(r, QStringLiteral("Folder_id")).toLongLong();
        // Skipping comes before ++n, so a folder reached again, or one that is its own parent,
        // uses up no number.
        if (id == parent || visited.contains(id))
            continue;
        visited.insert(id);
        const QString child = folderChildCode(code, ++n);
        if (!BoundSql::exec(conn, QStringLiteral("UPDATE Folders SET Folder_Code = ? WHERE Folder_id = ?"), {child, id},
                               &error))
            throw AppError(error);
        // The new code is passed down, so grandchildren build on it: "0 . 1" gets "0 . 1 . 1" and
        // "0 . 1. 2" below it.
        rebuild(conn, id, child, visited);
    }
}

} // namespace

void RebuildFolderCodes(Tx11AdoConnection &conn, qint64 parent)
{
    // The starting folder counts as visited, so a cycle leading back to it cannot recode it.
    QSet<qint64> visited{parent};
    rebuild(conn, parent, parentCode(conn, parent), visited);
}
