// Ordering the folder report's rows.
#include "archive/folderreport.h"

#include "core/commonroutines.h"
#include "core/language.h"

#include <QHash>
#include <functional>

// Puts report rows in folder tree order and adds the readable document columns. folderTreeOrder()
// groups row numbers by folder and walks the tree from the root, parents before children;
// folderReportRows() copies the rows in that order and appends three derived values to each. Each
// input row comes out exactly once, even when its folder cannot be reached from the root.
std::vector<int> folderTreeOrder(const ReportTable &rows, int rootFolder)
{
    const int folderCol = rows.fieldIndex(QStringLiteral("Folder_id"));
    const int parentCol = rows.fieldIndex(QStringLiteral("Parent_id"));
    std::vector<int> order;
    // Without both columns no tree can be built, so the rows keep their given order.
    if (folderCol < 0 || parentCol < 0) {
        for (int r = 0; r < rows.rowCount(); ++r)
            order.push_back(r);
        return order;
    }
    QHash<int, std::vector<int>> rowsOf;   // folder -> its rows
    QHash<int, std::vector<int>> children; // folder -> subfolders in order of appearance
    std::vector<int> folders;              // in order of appearance
    for (int r = 0; r < rows.rowCount(); ++r) {
        const int f = rows.value(r, folderCol).toInt();
        if (!rowsOf.contains(f)) {
            // A folder's parent is taken from its first row only, so it is entered under one
            // parent however many rows it has.
            folders.push_back(f);
            children[rows.value(r, parentCol).toInt()].push_back(f);
        }
        rowsOf[f].push_back(r);
    }
    QHash<int, bool> done;
    // An explicit stack: folder trees can be deep.
    std::vector<int> stack{rootFolder};
    while (!stack.empty()) {
        const int f = stack.back();
        stack.pop_back();
        if (done.value(f))
            continue; // a cycle in bad data must not loop
        done.insert(f, true);
        for (int r : rowsOf.value(f))
            order.push_back(r);
        const std::vector<int> kids = children.value(f);
        // Pushed in reverse because the stack pops the last first: children 5 and 8 go on as 8, 5,
        // so 5 and its whole subtree come out before 8.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(*it);
    }
    // Folders the walk did not reach, such as those whose parent is absent, follow at the end in
    // order of appearance.
    for (int f : folders)
        if (!done.value(f))
            for (int r : rowsOf.value(f))
                order.push_back(r);
    return order;
}

ReportTable folderReportRows(const ReportTable &rows, int rootFolder)
{
    QStringList names = rows.fieldNames();
    const int base = int(names.size());
    // The values pushed for each row below must keep this order: size, status, user.
    names << QStringLiteral("DocSize") << QStringLiteral("DocStatus") << QStringLiteral("CurrentUser");
    ReportTable out(names);
    const int size = rows.fieldIndex(QStringLiteral("Doc_size"));
    const int locked = rows.fieldIndex(QStringLiteral("Locked"));
    const int status = rows.fieldIndex(QStringLiteral("Status_id"));
    const int user = rows.fieldIndex(QStringLiteral("User_name"));
    const int lockUser = rows.fieldIndex(QStringLiteral("lockUserName"));
    const int docId = rows.fieldIndex(QStringLiteral("Doc_id"));
    // A missing column reads as null, so a table without Doc_id yields three blanks in each row.
    auto at = [&rows](int r, int c) { return c < 0 ? QVariant() : rows.value(r, c); };
    for (int r : folderTreeOrder(rows, rootFolder)) {
        std::vector<QVariant> v;
        v.reserve(size_t(names.size()));
        for (int c = 0; c < base; ++c)
            v.push_back(rows.value(r, c));
        const bool hasDoc = !at(r, docId).isNull();
        v.push_back(hasDoc && !at(r, size).isNull() ? QVariant(FileSizeToString(at(r, size).toDouble())) : QVariant());
        // The lock is tested before the status: a row with Locked 1 and Status_id 1 reads "Locked"
        // and names lockUserName, not User_name.
        if (!hasDoc) {
            v.push_back(QVariant());
            v.push_back(QVariant());
        } else if (at(r, locked).toInt() == 1) {
            v.push_back(BiMsg(QStringLiteral("مغلق"), QStringLiteral("Locked")));
            v.push_back(at(r, lockUser));
        } else {
            v.push_back(at(r, status).toInt() == 1 ? BiMsg(QStringLiteral("خارج الأرشيف"), QStringLiteral("Checked-out"))
                                                   : BiMsg(QStringLiteral("في الأرشيف"), QStringLiteral("Archived")));
            v.push_back(at(r, user));
        }
        out.appendRow(std::move(v));
    }
    return out;
}
