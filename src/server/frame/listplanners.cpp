// The list planners: one per kind of order, and the choice among them.
#include "server/frame/listplanners.h"

#include "core/assignees.h"
#include "core/errors.h"
#include "db/archiveschema.h"
#include "db/listplansql.h"
#include "db/sortkeys.h"
#include "db/tx11adoconnection.h"
#include "server/frame/assignedkeys.h"
#include "server/frame/assigneewalk.h"
#include "server/frame/customfieldkeys.h"
#include "server/frame/joinedsortkeys.h"
#include "server/frame/providermacros.h"
#include "server/frame/searchkeysplan.h"
#include "server/frame/listfoldercounts.h"
#include "server/frame/treatmentsearchkeys.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

QString and_(const QString &a, const QString &b)
{
    return b.isEmpty() ? a : a.isEmpty() ? b : a + QStringLiteral(" AND ") + b;
}

// The text without the joins of rows.joinsIfNamed whose table's columns the condition does not
// name ("T.c" or "[T].[c]"; a subquery of its own over the table needs no join).
QString withoutUnnamedJoins(const ProviderDocumentRows &rows, QString text, const QString &condition)
{
    for (const auto &[join, table] : rows.joinsIfNamed) {
        const QRegularExpression names(QStringLiteral("\\b%1\\]?\\s*\\.").arg(QRegularExpression::escape(table)),
                                       QRegularExpression::CaseInsensitiveOption);
        if (!condition.contains(names))
            text.remove(join);
    }
    return text;
}

// The rows' own conditions, whatever the client asks: the session user may see them (and,
// for a work list, they are assigned to him).
QString visibleRows(const Tx11ProviderList &list, const ProviderDocumentRows &d)
{
    QString visible = d.treatmentAlias.isEmpty() ? list.documentCondition(d.docIdColumn)
                                                 : list.treatmentCondition(d.treatmentAlias);
    if (d.keepEmpty)
        visible = QStringLiteral("(%1 IS NULL OR %2)").arg(d.docIdColumn, visible);
    if (!d.assignmentColumn.isEmpty())
        visible = QStringLiteral("%1 AND %2").arg(visible, list.assigneeCondition(d.assignmentColumn));
    return visible;
}

} // namespace

QString fillListText(const Tx11ProviderList &list, const QString &name, const QString &original,
                     const std::optional<ProviderDocumentRows> &rows, const QString &values, const QString &extra,
                     QString *orderByOut, QString *whereOut, const OwnKeyRange *ownRange)
{
    if (!rows)
        return fillProviderMacros(original, values);
    const ProviderDocumentRows &d = *rows;
    QString visible = visibleRows(list, d);
    if (!extra.isEmpty())
        visible = QStringLiteral("%1 AND %2").arg(visible, extra);
    if (d.form == ProviderDocumentRows::Form::None)
        return fillProviderMacros(original, values) + QStringLiteral(" WHERE ") + visible;
    QStringList parts = values.isEmpty() ? QStringList() : SplitProviderValues(values);
    if (parts.size() < d.macro) // the macro stays unfilled: the text does not run
        return fillProviderMacros(original, values);
    QString &value = parts[d.macro - 1];
    if (d.form == ProviderDocumentRows::Form::Operand) {
        QString condition, orderBy;
        if (!SplitProviderCondition(value, &condition, &orderBy) || !orderBy.isEmpty())
            throw AppError(QStringLiteral("The value \"%1\" of the provider %2 is not valid.").arg(value, name));
        value = QStringLiteral("(%1) AND %2").arg(condition, visible);
    } else {
        QString text = value.trimmed();
        static const QRegularExpression whereWord(QStringLiteral("^WHERE\\b"), QRegularExpression::CaseInsensitiveOption);
        if (d.form == ProviderDocumentRows::Form::WhereClause)
            text.remove(whereWord);
        QString condition, orderBy;
        if (!SplitProviderCondition(text, &condition, &orderBy))
            throw AppError(QStringLiteral("The condition \"%1\" of the provider %2 is not valid.").arg(value, name));
        if (!extra.isEmpty() && d.repeatsCondition > 0 && d.repeatsCondition <= parts.size() && d.repeatsCondition != d.macro) {
            QString &repeated = parts[d.repeatsCondition - 1];
            // The values' key (Doc_id) restricted to the listed rows, as the custom columns write it.
            const QString key = d.docIdColumn.mid(d.docIdColumn.lastIndexOf(u'.') + 1);
            const QString listed = QStringLiteral("%1 in (select %2 from %3 where (%4))").arg(key, d.docIdColumn, d.countFrom, condition);
            const qsizetype listedAt = ownRange && !d.countFrom.isEmpty() ? repeated.indexOf(listed) : -1;
            const QString needle = QStringLiteral("where (%1))").arg(condition);
            const qsizetype at = repeated.indexOf(needle);
            if (listedAt >= 0 && repeated.indexOf(listed, listedAt + 1) < 0)
                repeated.replace(listedAt, listed.size(),
                                 !ownRange->in.isEmpty()
                                     ? QStringLiteral("%1 %2").arg(key, ownRange->in)
                                     : QStringLiteral("%1 >= %2 and %1 <= %3")
                                           .arg(key, QString::number(ownRange->first), QString::number(ownRange->last)));
            else if (at >= 0 && repeated.indexOf(needle, at + 1) < 0)
                repeated.replace(at, needle.size(), QStringLiteral("where (%1) and %2)").arg(condition, extra));
        }
        QString where = condition.isEmpty() ? visible : QStringLiteral("(%1) AND %2").arg(condition, visible);
        if (d.form == ProviderDocumentRows::Form::WhereClause)
            where = QStringLiteral(" WHERE ") + where;
        if (orderByOut) {
            *orderByOut = orderBy;
            orderBy.clear();
        }
        if (whereOut)
            *whereOut = where;
        value = where + (orderBy.isEmpty() ? QString() : u' ' + orderBy);
        return fillProviderMacros(withoutUnnamedJoins(d, original, value), parts.join(u';'));
    }
    return fillProviderMacros(original, parts.join(u';'));
}

namespace {

// The order's single column and direction; false for no order or more than one column.
bool singleSortColumn(const QString &order, QString *column, bool *desc)
{
    const QStringList parts = order.split(u';', Qt::SkipEmptyParts);
    if (parts.size() != 1)
        return false;
    const QStringList words = parts.front().simplified().split(u' ');
    *column = words.front();
    *desc = words.size() == 2; // orderByText checked the words
    return true;
}

// The items of a statement's top-level select list (between SELECT [DISTINCT] and FROM).
QStringList selectItems(const QString &sql)
{
    static const QRegularExpression head(QStringLiteral("^\\s*select\\s+(distinct\\s+)?"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(sql);
    if (!m.hasMatch())
        return {};
    QStringList items;
    int depth = 0;
    bool quoted = false, bracketed = false;
    qsizetype start = m.capturedEnd();
    for (qsizetype i = start; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (quoted) {
            quoted = c != u'\'';
        } else if (bracketed) {
            bracketed = c != u']';
        } else if (c == u'\'') {
            quoted = true;
        } else if (c == u'[') {
            bracketed = true;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth == 0 && c == u',') {
            items << sql.mid(start, i - start).trimmed();
            start = i + 1;
        } else if (depth == 0 && (c == u'f' || c == u'F') && (i == 0 || !(sql[i - 1].isLetterOrNumber() || sql[i - 1] == u'_'))
                   && QStringView(sql).mid(i, 4).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0
                   && (i + 4 >= sql.size() || !(sql[i + 4].isLetterOrNumber() || sql[i + 4] == u'_'))) {
            items << sql.mid(start, i - start).trimmed();
            return items;
        }
    }
    return {};
}

QString unbracketed(const QString &name)
{
    return name.startsWith(u'[') && name.endsWith(u']') ? name.mid(1, name.size() - 2) : name;
}

// The expression of a result column when the select list gives it as a plain column of a
// table or alias of the statement ("T.c", "[T].[c]", "T.c as name", or a column of a table
// listed as "T.*"), with its qualifier; empty for anything else (an expression, a subquery,
// the custom-field columns of the derived table Ty).
QString plainColumnOf(const QString &sql, const QString &column, QString *qualifier)
{
    static const QRegularExpression item(QStringLiteral("^(\\[?[A-Za-z_]\\w*\\]?)\\s*\\.\\s*(\\[?[A-Za-z_]\\w*\\]?|\\*)"
                                                        "(?:\\s+(?:as\\s+)?(\\[?[A-Za-z_]\\w*\\]?))?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (const QString &text : selectItems(sql)) {
        const QRegularExpressionMatch m = item.match(text);
        if (!m.hasMatch())
            continue;
        const QString table = unbracketed(m.captured(1));
        QString name = unbracketed(m.captured(2));
        if (name == u'*') {
            const SchemaTable *t = archiveSchema().table(table);
            const SchemaColumn *c = t ? t->column(column) : nullptr;
            if (!c)
                continue;
            name = c->name;
        } else if (unbracketed(m.captured(3).isEmpty() ? m.captured(2) : m.captured(3)).compare(column, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (table.compare(QLatin1String("Ty"), Qt::CaseInsensitive) == 0)
            return {};
        *qualifier = table;
        return QStringLiteral("%1.%2").arg(table, name);
    }
    return {};
}

// The expression of a custom-field column of the document list (DocList1) or the treatment list
// (TreatmentList1) and its field id: "Ty.A<id> as [name]" where the values are aggregated,
// "(select min(V.Field_data) from VelmoraInfo V where V.Doc_id = Doc_Store.Doc_id and
// V.Field_id = <id>) as [name]" (a treatment's: its own values through VelmoraInfo_K7) where
// they are looked up per row (ordered by the column's own collation there too). None: *field 0.
QString customColumnOf(const ListPlanSql &planSql, const QString &sql, const QString &column, int *field)
{
    static const QRegularExpression aggregated(QStringLiteral("^(Ty\\.A(\\d+))\\s+as\\s+\\[([^\\]]*)\\]$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression looked(
        QStringLiteral("^(\\(select min\\(V\\.Field_data\\) from VelmoraInfo V where V\\.Doc_id = Doc_Store\\.Doc_id and "
                       "V\\.Field_id = (\\d+)\\))\\s+as\\s+\\[([^\\]]*)\\]$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lookedTreatment(
        QStringLiteral("^(\\(select min\\(V\\.Field_data\\) from VelmoraInfo V(?: indexed by VelmoraInfo_K7)? where V\\.Field_id = (\\d+) and "
                       "V\\.Folder_ID = 0 and V\\.Treatment_id = Doc_TreatmentStore\\.Treatment_id and V\\.Doc_id = 0\\))"
                       "\\s+as\\s+\\[([^\\]]*)\\]$"),
        QRegularExpression::CaseInsensitiveOption);
    *field = 0;
    for (const QString &text : selectItems(sql)) {
        for (const QRegularExpression *re : {&aggregated, &looked, &lookedTreatment}) {
            const QRegularExpressionMatch m = re->match(text);
            if (m.hasMatch() && m.captured(3).compare(column, Qt::CaseInsensitive) == 0) {
                *field = m.captured(2).toInt();
                return re == &aggregated ? m.captured(1) : planSql.lookedUpInOrder(m.captured(1));
            }
        }
    }
    return {};
}

// True when the database can read the table in the order (column, key) and stop after a
// packet: an index (column, key), or an index led by a text column (names, nearly distinct, so
// that only short runs of equal values are sorted by the key). An index on a column of few
// values (a status, a date) would leave a run of thousands of rows to sort for every packet.
bool indexedInOrder(const QString &table, const QString &column, const QString &key)
{
    const SchemaTable *t = archiveSchema().table(table);
    const SchemaColumn *c = t ? t->column(column) : nullptr;
    if (!c)
        return false;
    const bool text = c->type == ColumnType::VarChar || c->type == ColumnType::VarCharMax || c->type == ColumnType::Text;
    for (const SchemaIndex &ix : t->indexes) {
        if (ix.folded || ix.columns.isEmpty() || ix.columns.front().compare(column, Qt::CaseInsensitive) != 0)
            continue;
        if (text || (ix.columns.size() > 1 && ix.columns[1].compare(key, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

// The lookups of the treatment lists: the alias the lists join, the table and the join to the
// treatment under the alias JS (every one by the lookup's key: one row or none per treatment).
struct TreatmentLookup
{
    const char *alias, *table, *on;
};

const TreatmentLookup *treatmentLookup(const QString &alias)
{
    static const TreatmentLookup lookups[]{
        {"Folders", "Folders", "JS.Folder_ID = Doc_TreatmentStore.Folder_id"},
        {"Classes", "Classes", "JS.Class_Id = Doc_TreatmentStore.Class_ID"},
        {"department", "department", "JS.Dept_id = Doc_TreatmentStore.Dept_ID"},
        {"workflow", "workflow", "JS.flow_ID = Doc_TreatmentStore.Flow_ID"},
        {"States", "States", "JS.state_ID = Doc_TreatmentStore.State_ID"},
        {"Treat_type", "Treat_type", "JS.Type_ID = Doc_TreatmentStore.Treat_type_Id"},
        {"e1", "Treat_Entity", "JS.Entity_ID = Doc_TreatmentStore.Init_Entity"},
        {"e2", "Treat_Entity", "JS.Entity_ID = Doc_TreatmentStore.Receipt_Entity"},
        {"e3", "Treat_Entity", "JS.Entity_ID = Doc_TreatmentStore.To_Entity"},
        {"e4", "Treat_Entity", "JS.Entity_ID = Doc_TreatmentStore.From_Entity"},
        {"Treat_Source_type", "Treat_Source_type", "JS.Treat_Source_type_ID = Doc_TreatmentStore.Treat_Source_type_ID"},
        {"Treat_priority_level", "Treat_priority_level", "JS.priority_level_ID = Doc_TreatmentStore.priority_level_Id"},
        {"Treat_Direction", "Treat_Direction", "JS.Treat_Direction_ID = Doc_TreatmentStore.Treat_Direction_ID"},
        {"Treat_File_OF_Saved", "Treat_File_OF_Saved", "JS.File_OF_Saved_ID = Doc_TreatmentStore.File_OF_Saved"},
        {"SecOwner", "secUsers", "JS.User_id = Doc_TreatmentStore.Owner_USer_ID"},
        {"SecMod", "secUsers", "JS.User_id = Doc_TreatmentStore.Last_Mod_User_id"},
    };
    for (const TreatmentLookup &l : lookups)
        if (alias.compare(QLatin1String(l.alias), Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

// The maintained key of a treatment list's lookup column ("<alias>.<column>" of a lookup the
// list joins by the treatment's column); null for none.
const SortKey *treatmentSortKey(const ProviderDocumentRows &rows, const QString &alias, const QString &sortExpr)
{
    const TreatmentLookup *lookup = rows.treatmentAlias.isEmpty() || sortExpr.isEmpty() ? nullptr : treatmentLookup(alias);
    if (!lookup)
        return nullptr;
    const QString on = QString::fromLatin1(lookup->on), joining = on.mid(on.indexOf(u'=') + 1).trimmed();
    if (joining.left(joining.indexOf(u'.')).compare(rows.treatmentAlias, Qt::CaseInsensitive) != 0)
        return nullptr;
    return sortKeyOf(rows.treatmentAlias, joining.mid(joining.indexOf(u'.') + 1), QString::fromLatin1(lookup->table),
                     sortExpr.mid(sortExpr.indexOf(u'.') + 1));
}

// True when the FROM text names this table or alias.
bool namesTable(const QString &from, const QString &table)
{
    const QRegularExpression re(QStringLiteral("(^|[^\\w])\\[?%1\\]?([^\\w]|$)").arg(QRegularExpression::escape(table)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(from).hasMatch();
}

// A list's text and values copied into a plan's statements: a later SetParams or a new SQL
// text of the item leaves an open instance as it was.
struct ListText
{
    Tx11ProviderList *list = nullptr;
    QString name, original;
    std::optional<ProviderDocumentRows> rows;
    QString values;

    QString filled(const QString &extra = {}, const OwnKeyRange *own = nullptr) const
    {
        return fillListText(*list, name, original, rows, values, extra, nullptr, nullptr, own);
    }
    // The filled condition with extra added.
    QString where(const QString &extra) const
    {
        QString out;
        fillListText(*list, name, original, rows, values, extra, nullptr, &out);
        return out;
    }
    ListText withOriginal(const QString &text) const
    {
        ListText t = *this;
        t.original = text;
        return t;
    }
    ListText withValues(const QString &filling) const
    {
        ListText t = *this;
        t.values = filling;
        return t;
    }
};

// What the planners know of a list in its order (planList works it out).
struct ListShape
{
    explicit ListShape(const ListPlanSql &planSql) : sql(planSql) {}

    Tx11ProviderList *list = nullptr;
    ListPlanSql sql;
    ProviderDocumentRows rows;
    ListText original; // the item's text
    ListText text;     // without the narrowing join where it goes (narrowed)
    QString where;     // the filled condition, no packet's in it
    // The order.
    QString qualifier;  // the sorted column's table or alias
    bool keyedSort = false;
    int customField = 0;
    const TreatmentLookup *lookup = nullptr;
    // The list's tables.
    bool keysListed = false; // the keys can be read over countFrom
    bool aggregates = false; // the engine aggregates DocList1's custom values per packet (its lists read keys first)
    bool narrowed = false;   // without the narrowing join (its test instead)
    bool own = false;        // the condition tests the own table alone
    bool ownKeys = false;    // the keys from the own table alone
    QString test, ownTest;

    QString tested(const QString &condition) const { return and_(condition, test); }
};

// The keys of a list sorted by a column of an inner-joined table (table), each row with its one
// row of the own table by join, meeting tests and the list's where (the phase's condition, on
// the table's columns, apart). SQLite walks the table's index in the column's order ("CROSS
// JOIN" keeps that order). PostgreSQL takes the join's equalities (document, version and
// folder) as independent and expects a few dozen rows of a million, for which it sorts the whole
// join; the own table's row as an EXISTS is estimated as a semi-join (nearly every version of
// the archive), so it walks the index and stops after a packet, or starts from the own table
// where the list's condition is narrow (a folder). The phase of the rows without a value, keyed
// by the own table, keeps the join (its few rows come from the index's nulls).
QString firstTableKeys(const ListPlanSql &sql, const QString &table, const QString &own, const QString &join,
                       const QString &tests, const QString &ownTests, const QString &where, const QString &condition,
                       const QString &columns)
{
    if (!sql.keepsJoinOrder() && !namesColumnOf(columns, own))
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3")
            .arg(columns, table,
                 and_(and_(condition, tests), QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2)")
                                                  .arg(own, and_(and_(join, ownTests), where))));
    return QStringLiteral("SELECT %1 FROM %2 CROSS JOIN %3 WHERE %4")
        .arg(columns, table, own, and_(and_(and_(join, tests), ownTests), and_(where, condition)));
}

// The treatment browser's list (TreatmentList, TreatmentList1: the condition tests the treatment
// table alone) in an order of its own table, on an engine that keeps its join order (SQLite).
bool treatmentBrowserKeysFirst(const ListShape &s)
{
    const ProviderDocumentRows &rows = s.rows;
    // Not under an assignee test ("Show Assigned to me"): probing the list's size would test
    // every assignment of the user (200 ms at a million) for a list the folder narrows anyway.
    return s.sql.keepsJoinOrder() && !s.keyedSort && !rows.treatmentAlias.isEmpty()
           && rows.form == ProviderDocumentRows::Form::Condition && rows.assignmentColumn.isEmpty()
           && rows.countFrom.compare(rows.treatmentAlias, Qt::CaseInsensitive) == 0
           && !hasAssigneeTest(s.where);
}

// SQLite takes any range of the condition for selective (no STAT4): over every folder
// ("Folder_id >= n") it read the whole list by the folder's index and sorted it for each page,
// every row's custom values looked up before the sort (a first page 9 s at a million). The
// list's size is probed once (narrowList): a long list reads each packet's keys first from the
// order's index (named, as the search's keys: searchkeysplan.h), then the page's rows by those
// keys. A short one (a folder) keeps its one statement, sorted from the condition's index.
void planTreatmentBrowserKeys(ListPlan &plan, const ListShape &s)
{
    const QString table = s.rows.treatmentAlias;
    if (narrowList(*s.list, table, s.where))
        return;
    const auto columnOf = [](const QString &expr) { return expr.mid(expr.lastIndexOf(u'.') + 1); };
    const QString index = SearchKeysPlan::orderIndex(table, plan.sortExpr.isEmpty() ? QString() : columnOf(plan.sortExpr),
                                                     columnOf(plan.keyExpr), plan.sortExpr.isEmpty() ? plan.keyDesc : plan.sortDesc);
    if (index.isEmpty())
        return;
    plan.keys = [t = s.text, from = table + s.sql.indexedBy(index)](const QString &condition, const QString &columns) {
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, from, t.where(condition));
    };
}

// ---- own column: the key's order, or a column of the own table read by its index; the keys
// (where they can be listed alone) over the list's tables, or the own table alone.
void planOwnColumn(ListPlan &plan, const ListShape &s)
{
    const ProviderDocumentRows &rows = s.rows;
    const ProviderDocumentRows::Narrowing &narrowing = rows.narrowing;
    // A count tests every row: an assignee test joined once, not per key (core/assignees.h).
    const QString countWhere = assignmentTestsJoined(s.where);
    plan.countSql =
        s.own ? QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(narrowing.own, and_(countWhere, s.ownTest))
        : s.narrowed
            ? QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(QString(rows.countFrom).remove(narrowing.join), s.tested(countWhere))
            : QStringLiteral("SELECT COUNT(DISTINCT %1) FROM %2 WHERE %3").arg(rows.docIdColumn, rows.countFrom, countWhere);
    const QString from = s.ownKeys ? narrowing.own : rows.countFrom;
    const QString distinct = s.ownKeys ? QString() : QStringLiteral("DISTINCT ");
    // The keys over the list's tables leave the narrowing join too (its test instead): with it
    // PostgreSQL expected one row of the joined tables and tested every permission row against
    // each document found.
    const QString keysFrom = s.narrowed && !s.ownKeys ? QString(rows.countFrom).remove(narrowing.join) : from;
    const QString keysTest = s.ownKeys ? s.ownTest : s.test;
    if (s.keyedSort || ((s.aggregates || rows.keysFirst) && (plan.sortExpr.isEmpty() || namesTable(rows.countFrom, s.qualifier))))
        plan.keys = [t = s.text, distinct, keysFrom, keysTest](const QString &condition, const QString &columns) {
            return QStringLiteral("SELECT %1%2 FROM %3 WHERE %4").arg(distinct, columns, keysFrom, and_(t.where(condition), keysTest));
        };
    else if (treatmentBrowserKeysFirst(s))
        planTreatmentBrowserKeys(plan, s);
}

// ---- joined table: a column of the inner-joined table (the version's size) from its index,
// each with its one document; or a joined table's column whose keys come from that table joined
// to the list's tables.
void planJoinedTable(ListPlan &plan, const ListShape &s)
{
    planOwnColumn(plan, s);
    const ProviderDocumentRows::Narrowing &narrowing = s.rows.narrowing;
    const QString columnName = plan.sortExpr.mid(plan.sortExpr.indexOf(u'.') + 1);
    if (s.own && !narrowing.first.isEmpty() && s.qualifier.compare(narrowing.first, Qt::CaseInsensitive) == 0) {
        // A whole number's values end at the largest: the bound keeps SQLite's estimate of the
        // index walk under the joined table's rows (a version's size), else it first builds a
        // Bloom filter over the whole of Doc_Store (200 ms a packet).
        const SchemaTable *firstTable = archiveSchema().table(narrowing.first);
        const SchemaColumn *firstColumn = firstTable ? firstTable->column(columnName) : nullptr;
        const QString bounded = firstColumn && (firstColumn->type == ColumnType::Integer || firstColumn->type == ColumnType::BigInt)
                                    ? QStringLiteral(" AND %1 <= 9223372036854775807").arg(plan.sortExpr)
                                    : QString();
        // By a column of the inner-joined table: from its index in that order (and its rows
        // without a value), each with its one document; "CROSS JOIN" keeps SQLite's order.
        plan.keys = [t = s.text, sql = s.sql, table = narrowing.first, own = narrowing.own, join = narrowing.firstJoin,
                     tests = narrowing.firstTest, test = s.test, narrow = std::make_shared<int>(-1),
                     bounded](const QString &packet, const QString &columns) {
            const QString condition =
                sql.keepsJoinOrder() && packet.contains(QLatin1String(" IS NOT NULL")) ? packet + bounded : packet;
            const QString where = t.where(QString());
            // SQLite keeps a CROSS JOIN's order: a short list (a folder) starts from its
            // documents and sorts them, a long one walks the table's index in the order.
            if (sql.keepsJoinOrder() && *narrow < 0)
                *narrow = narrowList(*t.list, own, and_(where, test)) ? 1 : 0;
            return firstTableKeys(sql, *narrow == 1 ? own : table, *narrow == 1 ? table : own, join, tests, test, where,
                                  condition, columns);
        };
    }
    // A joined table's column: the keys' statement starts from that table (its index in the
    // column's order), then the documents of each value through the index of the joining
    // column and the key; "CROSS JOIN" keeps SQLite from starting at the list's condition
    // instead. A column that is never null in a table every row joins has no nulls to read.
    struct Joined { const char *alias, *table, *on, *key; bool inner; };
    static const Joined joined[]{
        {"Folders", "Folders", "JS.Folder_ID = Doc_Store.Folder_id", "Doc_Store.Doc_id", false},
        {"Classes", "Classes", "JS.Class_Id = Doc_Store.Class_ID", "Doc_Store.Doc_id", false},
        {"Sec1", "secUsers", "JS.User_id = Doc_Store.User_id", "Doc_Store.Doc_id", false},
        {"secUsers", "secUsers", "JS.User_id = Doc_Ver.User_id", "Doc_Ver.Doc_id", true},
        {"Doc_Ver", nullptr, nullptr, "Doc_Ver.Doc_id", true},
    };
    for (const Joined &j : joined) {
        if (s.qualifier.compare(QLatin1String(j.alias), Qt::CaseInsensitive) != 0)
            continue;
        plan.keysKeyExpr = QString::fromLatin1(j.key);
        const SchemaTable *joinedTable = archiveSchema().table(QString::fromLatin1(j.table ? j.table : j.alias));
        const SchemaColumn *c = joinedTable ? joinedTable->column(columnName) : nullptr;
        if (j.inner && c && c->notNull)
            plan.keysNullTest = QStringLiteral("1=0");
        if (!j.table)
            break;
        if (plan.keysNullTest.isEmpty())
            plan.keysNullTest = plan.sortExpr + QStringLiteral(" IS NULL"); // over the list's own joins
        plan.keysSortExpr = QStringLiteral("JS.") + columnName;
        const QString from = s.ownKeys ? s.rows.narrowing.own : s.rows.countFrom;
        plan.keysValues = [t = s.text, table = QString::fromLatin1(j.table), on = QString::fromLatin1(j.on),
                           from](const QString &condition, const QString &columns) {
            return QStringLiteral("SELECT DISTINCT %1 FROM %2 JS CROSS JOIN (%3) WHERE %4 AND %5")
                .arg(columns, table, from, on, t.where(condition));
        };
        break;
    }
}

// ---- lookup name of a document list, where the condition tests the documents alone: the keys
// with a value from the lookup's index, those without one by Doc_Store alone, one row per
// document (joinedsortkeys.h). False for another column (the joined table's planner then).
bool planDocumentLookupName(ListPlan &plan, const ListShape &s)
{
    if (!s.own)
        return false;
    const ProviderDocumentRows::Narrowing &narrowing = s.rows.narrowing;
    const std::optional<JoinedSortKeys> joinedKeys =
        joinedSortKeys(s.sql, s.qualifier, plan.sortExpr.mid(plan.sortExpr.indexOf(u'.') + 1), s.ownTest,
                       narrowing.firstJoin, s.test);
    if (!joinedKeys)
        return false;
    planOwnColumn(plan, s);
    plan.keysSortExpr = joinedKeys->sortExpr;
    plan.keysKeyExpr = joinedKeys->keyExpr;
    plan.keysNullTest = joinedKeys->nullTest;
    const auto filled = [t = s.text](const auto &statement) {
        return [t, statement](const QString &condition, const QString &columns) { return statement(t.where(condition), columns); };
    };
    plan.keysValues = filled(joinedKeys->values);
    plan.keys = filled(joinedKeys->documents);
    return true;
}

// ---- lookup name of a treatment list: the lookup's rows in the column's order (its name index),
// each with its treatments in the key's order by the index (joining column, key), at most a
// packet of them (treatmentsearchkeys.h). The treatments without a lookup row or value: those
// of the few joining values without a named row (joinedsortkeys.h). Over the keys' statement
// of the list's own planner.
void planTreatmentLookupName(ListPlan &plan, const ListShape &s)
{
    const ProviderDocumentRows &rows = s.rows;
    const QString columnName = plan.sortExpr.mid(plan.sortExpr.indexOf(u'.') + 1);
    const QString table = QString::fromLatin1(s.lookup->table), on = QString::fromLatin1(s.lookup->on);
    const QString id = on.mid(3, on.indexOf(u' ') - 3), joining = on.mid(on.indexOf(u'=') + 1).trimmed();
    plan.keysKeyExpr = rows.docIdColumn;
    plan.keysSortExpr = QStringLiteral("JS.") + columnName;
    plan.keysNullTest = unnamedLookupTest(s.sql, rows.treatmentAlias, joining, table, id, columnName, {}, rows.docIdColumn);
    // The lookups' sort columns are names: an index led by one serves the order.
    const bool lookupIndexed = indexedInOrder(table, columnName, QString());
    plan.keysValues = [t = s.original, sql = s.sql, table, on, lookupIndexed,
                       narrow = std::make_shared<int>(-1)](const QString &condition, const QString &columns) {
        const ProviderDocumentRows &r = *t.rows;
        const auto searched = [&](const QString &phase) {
            const QString where = t.where(phase);
            return r.form == ProviderDocumentRows::Form::WhereClause
                       ? treatmentSearchFrom(r, withoutUnnamedJoins(r, r.countFrom, where), where)
                       : TreatmentSearchFrom{r.countFrom, where, r.countFrom.compare(r.treatmentAlias, Qt::CaseInsensitive) != 0};
        };
        // A short list (a folder, a narrow name) starts from its treatments and sorts them: a
        // walk of every lookup row would read each row's treatments to find the few listed.
        if (lookupIndexed && *narrow < 0) {
            static const QRegularExpression whereWord(QStringLiteral("^\\s*WHERE\\b"), QRegularExpression::CaseInsensitiveOption);
            const TreatmentSearchFrom whole = searched(QString());
            *narrow = narrowList(*t.list, whole.from, QString(whole.where).remove(whereWord)) ? 1 : 0;
        }
        return treatmentSearchLookupKeys(sql, searched(condition), r.docIdColumn, table, on, lookupIndexed && *narrow == 0,
                                         columns);
    };
}

// ---- custom field: the smallest value of the field per row.
void planCustomField(ListPlan &plan, const ListShape &s)
{
    planOwnColumn(plan, s);
    const ProviderDocumentRows &rows = s.rows;
    if (s.own || !rows.treatmentAlias.isEmpty()) {
        // The list's rows are those of its own table (Doc_Store, Doc_TreatmentStore) that
        // meet the condition: the keys come from the field's index and that table alone.
        CustomFieldList l;
        l.field = s.customField;
        l.treatments = !rows.treatmentAlias.isEmpty();
        l.table = l.treatments ? rows.treatmentAlias : rows.narrowing.own;
        l.key = rows.docIdColumn;
        l.where = s.where;
        l.test = l.treatments ? QString() : s.ownTest;
        setCustomFieldKeys(&plan, *s.list, l);
        return;
    }
    // The smallest value of the field per document, its sort key (VelmoraDocKeys_K1, K2 in
    // (value, document) order); a document without a key is a null.
    const QString f = QString::number(s.customField);
    const QString from = s.ownKeys ? rows.narrowing.own : rows.countFrom;
    plan.keysSortExpr = QStringLiteral("CK.Field_data");
    plan.keysKeyExpr = QStringLiteral("CK.Doc_id");
    plan.keysValueTest = QStringLiteral("CK.Field_data IS NOT NULL");
    plan.keysNullTest = QStringLiteral("NOT EXISTS (SELECT 1 FROM VelmoraDocKeys CW WHERE CW.Doc_id = %1 AND CW.Field_id = %2)")
                            .arg(rows.docIdColumn, f);
    plan.keysValues = [t = s.text, f, from](const QString &condition, const QString &columns) {
        return QStringLiteral("SELECT DISTINCT %1 FROM VelmoraDocKeys CK INNER JOIN (%2) ON (%3 = CK.Doc_id) "
                              "WHERE CK.Field_id = %4 AND %5")
            .arg(columns, from, t.rows->docIdColumn, f, t.where(condition));
    };
}

// Whether the users have many assignments (assigneewalk.h), asked once for an instance's packets.
std::function<bool(const QList<qint64> &)> manyAssignedOnce(Tx11ProviderList *list)
{
    return [list, known = std::make_shared<QHash<QList<qint64>, bool>>()](const QList<qint64> &ids) {
        const auto it = known->constFind(ids);
        return it != known->cend() ? *it : *known->insert(ids, manyAssigned(list->connection(), ids));
    };
}

// ---- search: the keys over the tables the condition tests (server/frame/treatmentsearchkeys.h).
void planSearch(ListPlan &plan, const ListShape &s)
{
    const ProviderDocumentRows &rows = s.rows;
    TreatmentSearchFrom counted = treatmentSearchFrom(rows, withoutUnnamedJoins(rows, rows.countFrom, s.where),
                                                      assignmentTestsJoined(s.where));
    if (rows.keyListsFirst)
        counted.where = s.sql.keyListsFirst(counted.where, rows.docIdColumn);
    plan.countSql = counted.distinct
                        ? QStringLiteral("SELECT COUNT(DISTINCT %1) FROM %2%3").arg(rows.docIdColumn, counted.from, counted.where)
                        : QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(counted.from, counted.where);
    if (!rows.keysFirst && !s.keyedSort)
        return;
    // The search gives the page's keys alone. On SQLite, by its own table's column or key,
    // from the criterion's index or the order's as the search's size asks (searchkeysplan.h).
    std::shared_ptr<const SearchKeysPlan> searchPlan;
    if (s.sql.keepsJoinOrder() && !s.keyedSort)
        searchPlan = std::make_shared<const SearchKeysPlan>(plan.keyExpr.left(plan.keyExpr.indexOf(u'.')), plan.sortExpr,
                                                            plan.keyExpr, plan.sortExpr.isEmpty() ? plan.keyDesc : plan.sortDesc);
    plan.keys = [t = s.original, sql = s.sql, walked = !s.keyedSort, searchPlan,
                 manyAssignedOnce = manyAssignedOnce(s.list)](const QString &condition, const QString &columns) {
        const ProviderDocumentRows &r = *t.rows;
        if (searchPlan) {
            const QString where = t.where(QString());
            const TreatmentSearchFrom search = treatmentSearchFrom(r, withoutUnnamedJoins(r, r.countFrom, where), where);
            const QString planned = searchPlan->keys(*t.list, search, condition, columns);
            if (!planned.isEmpty())
                return planned;
        }
        const QString where = t.where(condition);
        TreatmentSearchFrom search = treatmentSearchFrom(r, withoutUnnamedJoins(r, r.countFrom, where), where);
        if (walked)
            search.where = assigneeTestPerRow(sql, search.where, manyAssignedOnce);
        if (r.keyListsFirst)
            search.where = sql.keyListsFirst(search.where, r.docIdColumn);
        return QStringLiteral("SELECT %1%2 FROM %3%4").arg(search.distinct ? QStringLiteral("DISTINCT ") : QString(), columns,
                                                           search.from, search.where);
    };
}

// ---- assigned: the rows assigned to the session user, from the side an index serves
// (assignedkeys.h), over the keys of the list's own planner; the plan as it was where the
// condition is not the assignee test it knows.
void planAssigned(ListPlan &plan, const ListShape &s)
{
    static const char *const kLeftLookups[]{"Doc_Store", "Folders", "Classes", "Sec1"};
    const ProviderDocumentRows &rows = s.rows;
    AssignedList l(s.sql);
    l.treatments = !rows.treatmentAlias.isEmpty();
    l.key = rows.docIdColumn;
    l.from = l.treatments ? rows.treatmentAlias : QString(rows.countFrom).remove(rows.narrowing.join);
    l.test = l.treatments ? QString() : s.test;
    l.ownColumns = !l.treatments && s.own
                   && (plan.sortExpr.isEmpty()
                       || std::any_of(std::begin(kLeftLookups), std::end(kLeftLookups),
                                      [&](const char *t) { return s.qualifier.compare(QLatin1String(t), Qt::CaseInsensitive) == 0; }));
    l.ownTest = s.ownTest;
    l.byKey = plan.sortExpr.isEmpty();
    l.manyAssigned = [list = s.list](const QList<qint64> &ids) { return manyAssigned(list->connection(), ids); };
    l.assigneeTest = l.treatments ? s.list->assigneeCondition(rows.assignmentColumn) : QString();
    l.where = [t = s.text](const QString &condition) { return t.where(condition); };
    if (setAssignedKeys(&plan, l))
        plan.kind = QStringLiteral("assigned");
}

// ---- the assignee tests of a treatment list's statements (the client's "assigned to me", the
// assigned treatments' visibility) per row by the assignment's key (assigneewalk.h): in a page
// read by its keys always, in a walk of the list's order where the users' assignments are many;
// the count keeps the joined form, read once.
void planAssigneeTests(ListPlan &plan, const ListShape &s)
{
    if (!s.rows.docIdColumn.startsWith(QLatin1String("Doc_TreatmentStore."), Qt::CaseInsensitive))
        return;
    const auto walked = manyAssignedOnce(s.list);
    const auto always = [](const QList<qint64> &) { return true; };
    if (plan.keys)
        plan.keys = [keys = plan.keys, sql = s.sql, walked](const QString &condition, const QString &columns) {
            return assigneeTestsByKey(sql, keys(condition, columns), walked);
        };
    if (plan.keysValues)
        plan.keysValues = [values = plan.keysValues, sql = s.sql, walked](const QString &condition, const QString &columns) {
            return assigneeTestsByKey(sql, values(condition, columns), walked);
        };
    if (plan.keyset)
        plan.keyset = [keyset = plan.keyset, sql = s.sql, walked](const QString &condition) {
            return assigneeTestsByKey(sql, keyset(condition), walked);
        };
    if (plan.keysetDense)
        plan.keysetDense = [dense = plan.keysetDense, sql = s.sql, walked](const QString &condition, qint64 first, qint64 last) {
            return assigneeTestsByKey(sql, dense(condition, first, last), walked);
        };
    if (plan.page)
        plan.page = [page = plan.page, sql = s.sql, always](const QString &keysCondition) {
            return assigneeTestsByKey(sql, page(keysCondition), always);
        };
}

// ---- the page: the rows of a packet, by its keys or its key range.
void planPage(ListPlan &plan, const ListShape &s)
{
    const ProviderDocumentRows &rows = s.rows;
    const ProviderDocumentRows::Narrowing &narrowing = rows.narrowing;
    if (rows.keysFirst && plan.keys) {
        const ListText page = s.narrowed && !narrowing.pageLeaves.isEmpty()
                                  ? s.text.withOriginal(QString(s.text.original).remove(narrowing.pageLeaves))
                                  : s.text;
        plan.page = [page](const QString &keysCondition) {
            const ProviderDocumentRows &r = *page.rows;
            if (!r.pageSql.isEmpty())
                return QStringLiteral("%1(%2) AND %3").arg(r.pageSql, keysCondition, visibleRows(*page.list, r));
            // The list's text with its condition and narrowing left out (the keys met them).
            QStringList parts = SplitProviderValues(page.values);
            if (parts.size() >= r.macro)
                parts[r.macro - 1] = r.form == ProviderDocumentRows::Form::WhereClause ? QStringLiteral("WHERE 1=1")
                                                                                      : QStringLiteral("1=1");
            return page.withValues(parts.join(u';')).filled(keysCondition);
        };
    }
    // The key range of a packet is one range of the key only when the rows go by the key.
    // A sorted page read by its keys names them for those columns too (not DocList1's, below).
    if (s.aggregates && (plan.sortExpr.isEmpty() || plan.keys))
        plan.keyAlso = rows.keyAlso;
    const QString test = s.test;
    plan.keyset = [t = s.text, test](const QString &condition) { return t.filled(and_(condition, test)); };
    // A packet of close keys in ascending order may read its values by the range of their own key.
    if (plan.keys && rows.repeatsCondition > 0 && plan.sortExpr.isEmpty() && !plan.keyDesc)
        plan.keysetDense = [t = s.text, test](const QString &condition, qint64 first, qint64 last) {
            const OwnKeyRange range{first, last, {}};
            return t.filled(and_(condition, test), &range);
        };
    // A sorted page of a document list with aggregated custom values, read by its keys: the
    // values by those keys too, restricted on their own key column instead of to the listed rows
    // (a second join of the list's tables, for which PostgreSQL misjudged the rows and ran nested
    // loops over whole tables).
    if (plan.keys && !plan.page && rows.repeatsCondition > 0 && s.aggregates && rows.treatmentAlias.isEmpty()
        && !plan.sortExpr.isEmpty())
        plan.page = [t = s.text, test](const QString &keysCondition) {
            // The keys for the document's key alone: the same list written for Doc_Ver.Doc_id too
            // made PostgreSQL take two independent restrictions and expect about one row of the
            // join, then join the values by nested loops over both (5,000 x 5,000 comparisons a
            // page).
            const QString docId = t.rows->docIdColumn;
            const QString keys = keysCondition.left(keysCondition.indexOf(QLatin1String(" AND ")));
            OwnKeyRange range;
            if (keys.startsWith(docId + u' ') && keys.endsWith(u')'))
                range.in = keys.mid(docId.size() + 1);
            return t.filled(and_(range.in.isEmpty() ? keysCondition : keys, test), range.in.isEmpty() ? nullptr : &range);
        };
}

} // namespace

QString orderByText(const QString &order, const Tx11ProviderList &list)
{
    const ListPlanSql sql(list.connection().engine());
    QStringList terms;
    for (const QString &part : order.split(u';', Qt::SkipEmptyParts)) {
        QStringList words = part.simplified().split(u' ');
        const bool desc = words.size() == 2 && words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        if (words.size() > 2 || (words.size() == 2 && !desc) || !isValidProviderName(words[0]))
            throw AppError(QStringLiteral("\"%1\" is not a column to sort by.").arg(part));
        terms.append(QStringLiteral("[%1]%2").arg(words[0], desc ? QStringLiteral(" DESC") : QString()));
        terms.back() += sql.nullsOrder(desc);
    }
    return terms.join(QStringLiteral(", "));
}

bool planList(const ListRequest &request, ListPlan *out)
{
    ListShape s(ListPlanSql(request.list->connection().engine()));
    s.list = request.list;
    s.rows = *request.rows;
    s.original = ListText{request.list, request.name, request.original, request.rows, request.values};
    QString clientOrder;
    fillListText(*request.list, request.name, request.original, request.rows, request.values, QString(), &clientOrder, &s.where);
    if (!clientOrder.isEmpty())
        return false;
    const ProviderDocumentRows &rows = s.rows;
    ListPlan plan;
    plan.kind = QStringLiteral("own column");
    plan.keyExpr = rows.docIdColumn;
    plan.keyColumn = plan.keyExpr.mid(plan.keyExpr.lastIndexOf(u'.') + 1);
    // Sorted by one column: by the key itself, or by (column, key) where the key's own table
    // has an index in that order (each packet then reads it from the last row on). A column of
    // another table of the list (a folder's caption, a user's name, the version's size) or a
    // custom field's value is sorted by its keys first (keyedSort): each packet's keys come
    // from an index in that order, then the packet's rows by those keys. Anything else (a
    // computed column, a search's list) is spooled.
    static const QRegularExpression namesCustom(QStringLiteral("\\bTy\\s*\\."), QRegularExpression::CaseInsensitiveOption);
    s.keysListed = !rows.countFrom.isEmpty() && rows.form == ProviderDocumentRows::Form::Condition && !s.where.contains(namesCustom);
    s.aggregates = !s.sql.prefersPerRowLookups();
    QString column;
    bool desc = false;
    if (singleSortColumn(request.order, &column, &desc)) {
        if (column.compare(plan.keyColumn, Qt::CaseInsensitive) == 0) {
            plan.keyDesc = desc;
        } else {
            plan.sortExpr = plainColumnOf(request.commandText, column, &s.qualifier);
            // A treatment lookup's name kept beside the treatment (db/sortkeys.h): sorted by
            // that column of the treatment's own, from its index.
            if (const SortKey *k = treatmentSortKey(rows, s.qualifier, plan.sortExpr)) {
                s.qualifier = rows.treatmentAlias;
                plan.sortExpr = rows.treatmentAlias + u'.' + k->column;
            }
            // The condition lands in the list's WHERE, or (a search's form) in a subquery over
            // countFrom; an aggregate that repeats it (repeatsCondition) reads countFrom too.
            const bool conditionSeesAll = rows.form == ProviderDocumentRows::Form::Condition || rows.countFrom.isEmpty();
            const bool repeated = rows.repeatsCondition > 0 && s.aggregates;
            const QString keyTable = plan.keyExpr.left(plan.keyExpr.indexOf(u'.'));
            const bool ownIndexed =
                !plan.sortExpr.isEmpty() && s.qualifier.compare(keyTable, Qt::CaseInsensitive) == 0
                && indexedInOrder(keyTable, plan.sortExpr.mid(plan.sortExpr.indexOf(u'.') + 1), plan.keyColumn)
                && ((conditionSeesAll && !repeated) || namesTable(rows.countFrom, s.qualifier));
            if (!ownIndexed && !rows.treatmentAlias.isEmpty()) {
                // A treatment list's lookup (a folder's caption, a state's or a user's name):
                // its keys from the treatments joined to the lookup's rows.
                s.lookup = treatmentLookup(s.qualifier);
                // A custom column (TreatmentList1), where the list's rows are its table's alone.
                if (!s.lookup && plan.sortExpr.isEmpty() && s.keysListed
                    && rows.countFrom.compare(rows.treatmentAlias, Qt::CaseInsensitive) == 0)
                    plan.sortExpr = customColumnOf(s.sql, request.commandText, column, &s.customField);
                if ((!s.lookup && s.customField == 0) || rows.countFrom.isEmpty() || s.where.contains(namesCustom)
                    || (rows.form == ProviderDocumentRows::Form::WhereClause && !rows.keysFirst))
                    return false;
                s.keyedSort = true;
            } else if (!ownIndexed) {
                if (!s.keysListed)
                    return false;
                if (plan.sortExpr.isEmpty()) {
                    plan.sortExpr = customColumnOf(s.sql, request.commandText, column, &s.customField);
                    if (s.customField == 0)
                        return false;
                } else if (!namesTable(rows.countFrom, s.qualifier)) {
                    return false;
                }
                s.keyedSort = true;
            }
            plan.sortColumn = column;
            plan.sortDesc = desc;
        }
    } else if (!request.order.isEmpty()) {
        return false;
    }
    // Where the custom values are aggregated (not looked up row by row), a packet's key
    // range is written for the joined version table too, and DocList1 lists the
    // packet's keys first, so that the aggregate reads only the packet's range.
    // SQLite keeps its plan: the range there would lead it to scan by the version table.
    // Counted over the document tables alone where the list's other joins cannot add
    // or remove rows (a condition on the custom columns needs them).
    // Without the narrowing join where the condition allows (ProviderDocumentRows::narrowing):
    // one row per document, counted and listed without a DISTINCT.
    const ProviderDocumentRows::Narrowing &narrowing = rows.narrowing;
    s.narrowed = s.keysListed && !narrowing.join.isEmpty() && request.original.contains(narrowing.join)
                 && rows.countFrom.contains(narrowing.join) && !namesColumnOf(s.where, narrowing.table);
    s.text = s.narrowed ? s.original.withOriginal(QString(request.original).remove(narrowing.join)) : s.original;
    s.test = s.narrowed ? narrowing.test : QString();
    s.own = s.narrowed && !narrowing.own.isEmpty()
            && std::none_of(narrowing.others.begin(), narrowing.others.end(),
                            [&](const QString &t) { return namesColumnOf(s.where, t); });
    // The keys in the key's order or by the own table's column from that table alone; those of
    // another table's column or a custom field's value keep the list's tables (and their plan).
    s.ownKeys = s.own && s.customField == 0
                && (plan.sortExpr.isEmpty() || s.qualifier.compare(narrowing.own, Qt::CaseInsensitive) == 0);
    s.ownTest = and_(narrowing.ownTest, s.test);
    // The choice: one planner per kind of order.
    if (s.keysListed) {
        if (s.customField > 0) {
            plan.kind = QStringLiteral("custom field");
            planCustomField(plan, s);
        } else if (s.keyedSort && !s.lookup) {
            plan.kind = QStringLiteral("lookup name");
            if (!planDocumentLookupName(plan, s)) {
                plan.kind = QStringLiteral("joined table");
                planJoinedTable(plan, s);
            }
        } else {
            planOwnColumn(plan, s);
        }
    } else if (!rows.countFrom.isEmpty() && rows.form == ProviderDocumentRows::Form::WhereClause) {
        plan.kind = QStringLiteral("search");
        planSearch(plan, s);
    }
    if (rows.assignedKeys && s.keysListed && plan.keys && s.customField == 0 && !s.lookup
        && (s.narrowed || !rows.treatmentAlias.isEmpty()))
        planAssigned(plan, s);
    if (s.lookup && plan.keys) {
        plan.kind = QStringLiteral("lookup name");
        planTreatmentLookupName(plan, s);
    }
    planPage(plan, s);
    planAssigneeTests(plan, s);
    // A list of the treatments or documents of whole folders, counted from their maintained
    // counts (the client's condition, as it sent it).
    const auto clientCondition = [&] {
        const QStringList parts = request.values.isEmpty() ? QStringList() : SplitProviderValues(request.values);
        QString condition, orderBy;
        if (parts.size() < rows.macro || !SplitProviderCondition(parts[rows.macro - 1], &condition, &orderBy))
            return QString();
        return condition;
    };
    if (!rows.treatmentAlias.isEmpty() && rows.assignmentColumn.isEmpty() && rows.form == ProviderDocumentRows::Form::Condition
        && rows.countFrom.compare(rows.treatmentAlias, Qt::CaseInsensitive) == 0) {
        const QString counted = treatmentFolderCountSql(clientCondition(), rows.treatmentAlias,
                                                        request.list->treatmentFolderCondition(QStringLiteral("R.Folder_id")));
        if (!counted.isEmpty())
            plan.countSql = counted;
    }
    // The documents' rows come from folders with permission rows (the join of countFrom).
    if (rows.folderCounted != ProviderDocumentRows::FolderCounted::No && rows.form == ProviderDocumentRows::Form::Condition
        && rows.countFrom.contains(rows.narrowing.join) && !plan.countSql.isEmpty()) {
        const QString visible = request.list->documentFolderCondition(QStringLiteral("R.Folder_id"));
        const QString counted = documentFolderCountSql(
            clientCondition(), QStringLiteral("Doc_Store"),
            visible.isEmpty() ? QString()
                              : and_(visible, QStringLiteral("EXISTS (SELECT 1 FROM SecFolderDoc NF WHERE NF.Folder_Id = R.Folder_id)")),
            rows.folderCounted == ProviderDocumentRows::FolderCounted::VersionAnywhere, plan.countSql);
        if (!counted.isEmpty())
            plan.countSql = counted;
    }
    *out = std::move(plan);
    return true;
}

QString ListPlan::toString() const
{
    const QString condition = QStringLiteral("<condition>"), columns = QStringLiteral("<columns>");
    QStringList out;
    out << QStringLiteral("%1: key %2%3%4").arg(kind, keyExpr, keyDesc ? QStringLiteral(" DESC") : QString(),
                                                 sortExpr.isEmpty() ? QString()
                                                                    : QStringLiteral(", sorted by %1%2 (%3)")
                                                                          .arg(sortExpr, sortDesc ? QStringLiteral(" DESC") : QString(), sortColumn));
    if (!countSql.isEmpty())
        out << QStringLiteral("count: ") + countSql;
    if (keys)
        out << QStringLiteral("keys: ") + keys(condition, columns);
    if (keysValues)
        out << QStringLiteral("key values: ") + keysValues(condition, columns);
    if (!keysSortExpr.isEmpty() || !keysKeyExpr.isEmpty())
        out << QStringLiteral("key values by: %1, %2").arg(keysSortExpr.isEmpty() ? sortExpr : keysSortExpr,
                                                           keysKeyExpr.isEmpty() ? keyExpr : keysKeyExpr);
    if (!keysValueTest.isEmpty())
        out << QStringLiteral("value test: ") + keysValueTest;
    if (!keysNullTest.isEmpty())
        out << QStringLiteral("null test: ") + keysNullTest;
    if (page)
        out << QStringLiteral("page: ") + page(keyExpr + QStringLiteral(" IN (<keys>)"));
    else if (keyset)
        out << QStringLiteral("page: ") + keyset(condition);
    if (!keyAlso.isEmpty())
        out << QStringLiteral("key also: ") + keyAlso.join(QStringLiteral(", "));
    return out.join(u'\n');
}
