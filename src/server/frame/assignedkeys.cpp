// The keys of the assigned lists (see assignedkeys.h).
#include "server/frame/assignedkeys.h"

#include "core/assignees.h"
#include "db/archiveschema.h"
#include "server/frame/assigneewalk.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QLatin1String kDocumentAssignment("Doc_Store.Current_Assignment_Id");
const QLatin1String kTreatmentAssignment("Doc_TreatmentStore.Current_Assignment_Id");

// The assigned documents' condition "(C) AND rest" where C is the client's assignee test on the
// document's own assignment: its ids and the rest.
bool splitAssigneeTest(const QString &where, QList<qint64> *ids, QString *rest)
{
    if (!where.startsWith(u'('))
        return false;
    int depth = 0;
    qsizetype close = -1;
    for (qsizetype i = 0; i < where.size() && close < 0; ++i) {
        if (where[i] == u'(')
            ++depth;
        else if (where[i] == u')' && --depth == 0)
            close = i;
    }
    static const QLatin1String andWord(" AND ");
    QString expr;
    if (close < 0 || QStringView(where).mid(close + 1, andWord.size()) != andWord
        || !assigneeTestIds(where.mid(1, close - 1), &expr, ids) || expr != kDocumentAssignment)
        return false;
    *rest = where.mid(close + 1 + andWord.size());
    return true;
}

QString numbers(const QList<qint64> &ids)
{
    QStringList out;
    for (qint64 id : ids)
        out << QString::number(id);
    return out.join(u',');
}

// SQLite reads the list's version by its document (Doc_Ver_K5): a next packet by size carries a
// range on the size, and SQLite then walked the size index through the whole archive, testing
// each version's document against the assignees (a million documents: 6 s a packet, 0.14 s read
// from the assignees' documents).
QString versionsByDocument(const QString &from, const ListPlanSql &sql)
{
    static const QRegularExpression versionJoin(QStringLiteral("\\bJOIN\\s+Doc_Ver\\s+ON\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QString indexed = sql.indexedBy(QStringLiteral("Doc_Ver_K5"));
    return indexed.isEmpty() ? from : QString(from).replace(versionJoin, QStringLiteral("JOIN Doc_Ver") + indexed + QStringLiteral(" ON"));
}

// The columns Doc_Store_K15 carries, as the schema declares them (the assignment, then the
// list's own columns but the version's size and the users' names): where a statement names no
// other column of the document, its assigned documents are read from that index alone.
const QStringList &assignmentIndexColumns()
{
    static const QStringList columns = [] {
        if (const SchemaTable *t = archiveSchema().table(QStringLiteral("Doc_Store")))
            for (const SchemaIndex &ix : t->indexes)
                if (ix.name == QLatin1String("Doc_Store_K15"))
                    return ix.columns;
        return QStringList();
    }();
    return columns;
}

bool namesOnlyAssignmentIndexColumns(const QString &sql)
{
    static const QRegularExpression column(QStringLiteral("\\[?\\bDoc_Store\\]?\\s*\\.\\s*\\[?(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (auto it = column.globalMatch(sql); it.hasNext();)
        if (!assignmentIndexColumns().contains(it.next().captured(1), Qt::CaseInsensitive))
            return false;
    return true;
}

// Whether every column the condition names is the document's, qualified (outside quoted text).
bool namesOnlyDocumentColumns(const QString &condition)
{
    static const QRegularExpression quoted(QStringLiteral("'(?:[^']|'')*'"));
    static const QRegularExpression qualified(QStringLiteral("\\[?\\b([A-Za-z_]\\w*)\\]?\\s*\\.\\s*\\[?[A-Za-z_]"));
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z_]\\w*\\b"));
    static const QStringList keywords{QStringLiteral("AND"), QStringLiteral("OR"),   QStringLiteral("NOT"),
                                      QStringLiteral("IS"),  QStringLiteral("NULL"), QStringLiteral("Doc_Store")};
    const QString text = QString(condition).replace(quoted, QStringLiteral("''"));
    for (auto it = qualified.globalMatch(text); it.hasNext();)
        if (it.next().captured(1).compare(QLatin1String("Doc_Store"), Qt::CaseInsensitive) != 0)
            return false;
    // Every other word follows "Doc_Store." (a column) or is one of the comparisons' words.
    static const QRegularExpression documentColumn(QStringLiteral("\\[?\\bDoc_Store\\]?\\s*\\.\\s*\\[?\\w+\\]?"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QString columns = QString(text).remove(documentColumn);
    for (auto it = word.globalMatch(columns); it.hasNext();)
        if (!keywords.contains(it.next().captured(0), Qt::CaseInsensitive))
            return false;
    return true;
}

// The documents assigned to the users: the documents of the users' assignments, found through
// the assignees' rows by user (Doc_Assignent_Users_K1) and the documents by assignment
// (Doc_Store_K15), both read from the index alone; "CROSS JOIN" keeps SQLite in that order
// (joined, it probes K15 per assignee row; as a semi-join it listed the assignees first, about
// 10 % slower). A user's assignees' rows are mostly the treatments', which no document names:
// PostgreSQL hashes them and reads the index's range of documents that have an assignment (ids
// are positive, 0 marks none), then reads the few documents found. There a semi-join: joined,
// PostgreSQL expected half the rows and probed the assignees once per document with an
// assignment instead (a million documents: 100,000 probes, 0.2 s of a first page's keys against
// 0.05 s hashed). An assignment naming both the user and his group gives its documents twice
// in the join, hence the DISTINCT. The list's inner joins are a test where the order does not
// need them: joined, PostgreSQL expected one row of them and tested every permission row
// against each document.
// Where the order's column is the document's or a left-joined lookup's, the documents' columns
// come from K15 itself (the assigned rows stand for Doc_Store): an assigned user's documents lie
// spread over the table, one a page, and reading each one's row was most of a page's keys (a
// million documents, 10,000 of them his: PostgreSQL 0.24 -> 0.15 s warm).
bool setDocumentKeys(ListPlan *source, const AssignedList &l)
{
    QList<qint64> ids;
    QString rest;
    if (!splitAssigneeTest(l.where(QString()), &ids, &rest))
        return false;
    static const QString lookups = QStringLiteral("LEFT JOIN Folders ON (Folders.Folder_ID = Doc_Store.Folder_id) "
                                                  "LEFT JOIN Classes ON (Classes.Class_Id = Doc_Store.Class_ID) "
                                                  "LEFT JOIN secUsers Sec1 ON (Sec1.User_id = Doc_Store.User_id)");
    const QString from = l.ownColumns ? QStringLiteral("Doc_Store ") + lookups : versionsByDocument(l.from, l.sql);
    // The documents' tests per document found (fenced on PostgreSQL): pulled up into semi-joins,
    // PostgreSQL, misled by stale statistics (after an upgrade, before a vacuum), expected a few
    // documents and compared every permission row with each one found (a million documents:
    // 3.9 s for a page's keys, 1.1-1.4 s fenced; after the vacuum both alike).
    const QString test = l.sql.existsPerRow(l.ownColumns ? l.ownTest : l.test);
    const QString assigned = l.sql.keepsJoinOrder()
        ? QStringLiteral("SELECT %2 FROM Doc_Assignent_Users DAU INNER JOIN Doc_Store AD ON (AD.Current_Assignment_Id = "
                         "DAU.Assignment_Id) WHERE DAU.User_id IN (%1) AND AD.Current_Assignment_Id > 0")
        : QStringLiteral("SELECT %2 FROM Doc_Store AD WHERE AD.Current_Assignment_Id > 0 AND AD.Current_Assignment_Id IN "
                         "(SELECT DAU.Assignment_Id FROM Doc_Assignent_Users DAU WHERE DAU.User_id IN (%1))");
    const QString users = numbers(ids);
    // The assigned rows as the document table (the client's condition is the assignee test
    // alone, the rest is the server's, its columns qualified): fenced on PostgreSQL, which would
    // otherwise pull the documents' tests into the scan of K15 and test every document that has
    // an assignment; K15 named on SQLite, which took a next packet's range on the order's column
    // for the selective part and walked that column's index through the archive (2 s a packet). A packet's condition on the document's columns is also tested
    // in there: the rows without a value (a phase of their own) are then found by the column's
    // index before the user's assignees are read (PostgreSQL: 3 ms, after them 60 ms).
    QString indexed;
    if (l.ownColumns && !assignmentIndexColumns().isEmpty())
        indexed = (l.sql.keepsJoinOrder()
                       ? QStringLiteral("SELECT %2 FROM Doc_Assignent_Users DAU INNER JOIN Doc_Store%3 ON (Doc_Store.Current_Assignment_Id = "
                                        "DAU.Assignment_Id) WHERE DAU.User_id IN (%1) AND Doc_Store.Current_Assignment_Id > 0")
                       : QStringLiteral("SELECT %2 FROM Doc_Store%3 WHERE Doc_Store.Current_Assignment_Id > 0 AND Doc_Store.Current_Assignment_Id "
                                        "IN (SELECT DAU.Assignment_Id FROM Doc_Assignent_Users DAU WHERE DAU.User_id IN (%1))"))
                      .arg(users, QStringLiteral("Doc_Store.") + assignmentIndexColumns().join(QStringLiteral(", Doc_Store.")),
                           l.sql.indexedBy(QStringLiteral("Doc_Store_K15")));
    const auto statement = [from, indexed, test, sql = l.sql, where = l.where,
                            assigned = assigned.arg(users, QStringLiteral("AD.Doc_id"))](const QString &condition, const QString &select) {
        QList<qint64> packetIds;
        QString packetRest;
        splitAssigneeTest(where(condition), &packetIds, &packetRest);
        const QString tests = packetRest + (test.isEmpty() ? QString() : QStringLiteral(" AND ") + test);
        if (!indexed.isEmpty() && namesOnlyAssignmentIndexColumns(select + u' ' + tests)) {
            const QString narrowed = condition.isEmpty() || !namesOnlyDocumentColumns(condition)
                ? indexed
                : QStringLiteral("%1 AND (%2)").arg(indexed, condition);
            return QStringLiteral("SELECT %1 FROM (%2) Doc_Store %3 WHERE %4").arg(select, sql.fencedSubquery(narrowed), lookups, tests);
        }
        return QStringLiteral("SELECT %1 FROM (%2) AK CROSS JOIN (%3) WHERE Doc_Store.Doc_id = AK.Doc_id AND %4")
            .arg(select, assigned, from, tests);
    };
    source->keys = [statement](const QString &condition, const QString &columns) {
        return statement(condition, QStringLiteral("DISTINCT ") + columns);
    };
    source->countSql = statement(QString(), QStringLiteral("COUNT(DISTINCT %1)").arg(l.key));
    return true;
}

// The treatments by the order's index (the key's, or the sorted column's with the tests' columns
// carried, Doc_TreatmentStore_K33/K4/...), the assignee test per entry by the assignment's key:
// about one entry in ten passes, so a packet reads ten packets' entries from the index and only
// the passing rows from the table, without a join to the assignments nor a DISTINCT (a million
// treatments: 0.08 s for a packet's keys by the key where the joined test read all 100,000
// assigned first, 0.34 s; walked without those columns, each entry was a read of the table out
// of its order: 1.5 s by a date). The count tests every row: the test joined once.
bool setTreatmentKeys(ListPlan *source, const AssignedList &l)
{
    QString expr;
    QList<qint64> ids;
    const QString where = l.where(QString());
    if (!assigneeTestIds(l.assigneeTest, &expr, &ids) || where.count(l.assigneeTest) != 1)
        return false;
    // SQLite by the key walks the table in its own order whatever the users; otherwise a walk
    // only for many assignments, else the list's join from them.
    if (!(l.byKey && l.sql.keepsJoinOrder()) && !(l.manyAssigned && l.manyAssigned(ids)))
        return false;
    const QString byKey = assignmentNamesAnyOf(kTreatmentAssignment, ids, QStringLiteral("1=1"));
    const auto filled = [l, byKey](const QString &condition) { return QString(l.where(condition)).replace(l.assigneeTest, byKey); };
    // The rest of the condition must not test the joined assignment's columns.
    static const QRegularExpression namesAssignment(QStringLiteral("\\bDoc_Assignent\\]?\\s*\\."),
                                                    QRegularExpression::CaseInsensitiveOption);
    if (filled(QString()).contains(namesAssignment))
        return false;
    source->keys = [filled, from = l.from, sql = l.sql](const QString &condition, const QString &columns) {
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, from, assigneeTestPerRow(sql, filled(condition), [](const QList<qint64> &) { return true; }));
    };
    source->countSql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(l.from, assignmentTestsJoined(filled(QString())));
    return true;
}

} // namespace

bool setAssignedKeys(ListPlan *source, const AssignedList &l)
{
    if (!(l.treatments ? setTreatmentKeys(source, l) : setDocumentKeys(source, l)))
        return false;
    // Every order's keys come from `keys`, over the tables that hold its column.
    source->keysSortExpr.clear();
    source->keysKeyExpr.clear();
    source->keysNullTest.clear();
    source->keysValueTest.clear();
    source->keysValues = nullptr;
    return true;
}
