// Named providers.
#include "server/frame/tx11providerlist.h"

#include "appserver/session.h"

#include "core/assignees.h"
#include "core/errors.h"
#include "core/logfile.h"
#include "db/archiveschema.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"
#include "server/frame/assignedkeys.h"
#include "server/frame/assigneewalk.h"
#include "server/frame/clientquery.h"
#include "server/frame/customfieldkeys.h"
#include "server/frame/joinedsortkeys.h"
#include "server/frame/providerdata.h"
#include "server/frame/providermacros.h"
#include "server/frame/searchkeylists.h"
#include "server/frame/searchkeysplan.h"
#include "server/frame/treatmentsearchkeys.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <memory>

bool isValidProviderName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

bool isFileNameColumn(const QString &table, const QString &column)
{
    return (table.compare(QLatin1String("Folders"), Qt::CaseInsensitive) == 0
            && column.compare(QLatin1String("Map"), Qt::CaseInsensitive) == 0)
        || (table.compare(QLatin1String("Doc_Ver"), Qt::CaseInsensitive) == 0
            && column.compare(QLatin1String("Doc_map"), Qt::CaseInsensitive) == 0);
}

Tx11ProviderItem::Tx11ProviderItem(Tx11ProviderList &list, const QString &name)
    : m_list(list), m_name(name)
{
}

void Tx11ProviderItem::setCommandText(const QString &sql)
{
    m_settledHere = true;
    close();
    m_commandText = sql;
    m_originalCommandText = sql;
    m_documentRows.reset(); // the client's own SQL is generic SQL
}

void Tx11ProviderItem::setDocumentRows(const ProviderDocumentRows &rows)
{
    close();
    m_documentRows = rows;
}

bool namesColumnOf(const QString &text, const QString &table)
{
    const QRegularExpression re(QStringLiteral("\\b%1\\]?\\s*\\.").arg(QRegularExpression::escape(table)),
                                QRegularExpression::CaseInsensitiveOption);
    return text.contains(re);
}

namespace {

// The key range first..last, both included, of the aggregated values' own table; or, where
// `in` is set, the listed keys themselves ("IN (…)", the page's keys found first).
struct OwnKeyRange
{
    qint64 first = 0, last = 0;
    QString in;
};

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

// Fills the macros of a provider's text (see Tx11ProviderItem::filled). extra, when given, is
// added to the documents' condition; with orderBy given, the client's trailing ORDER BY goes
// there instead of into the text. With ownRange, the repeated condition of the aggregated
// values (ProviderDocumentRows::repeatsCondition) becomes that range of their own key.
QString fillText(const Tx11ProviderList &list, const QString &name, const QString &original,
                 const std::optional<ProviderDocumentRows> &rows, const QString &values, const QString &extra = {},
                 QString *orderByOut = nullptr, QString *whereOut = nullptr, const OwnKeyRange *ownRange = nullptr)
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
                                     : QStringLiteral("%1 >= %2 and %1 <= %3").arg(key).arg(ownRange->first).arg(ownRange->last));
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

// A client's sort order as SQL: result column names only, each perhaps descending; nulls first
// ascending and last descending, as SQLite and the client's dataset put them.
QString orderByText(const QString &order, DbEngine engine)
{
    QStringList terms;
    for (const QString &part : order.split(u';', Qt::SkipEmptyParts)) {
        QStringList words = part.simplified().split(u' ');
        const bool desc = words.size() == 2 && words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
        if (words.size() > 2 || (words.size() == 2 && !desc) || !isValidProviderName(words[0]))
            throw AppError(QStringLiteral("\"%1\" is not a column to sort by.").arg(part));
        terms.append(QStringLiteral("[%1]%2").arg(words[0], desc ? QStringLiteral(" DESC") : QString()));
        terms.back() += EngineSql::nullsOrder(desc, engine);
    }
    return terms.join(QStringLiteral(", "));
}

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
// V.Field_id = <id>) as [name]" (a treatment's: its own values) where they are looked up per row
// (ordered by the column's own collation there too). None: *field 0.
QString customColumnOf(const QString &sql, const QString &column, int *field)
{
    static const QRegularExpression aggregated(QStringLiteral("^(Ty\\.A(\\d+))\\s+as\\s+\\[([^\\]]*)\\]$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression looked(
        QStringLiteral("^(\\(select min\\(V\\.Field_data\\) from VelmoraInfo V where V\\.Doc_id = Doc_Store\\.Doc_id and "
                       "V\\.Field_id = (\\d+)\\))\\s+as\\s+\\[([^\\]]*)\\]$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lookedTreatment(
        QStringLiteral("^(\\(select min\\(V\\.Field_data\\) from VelmoraInfo V indexed by VelmoraInfo_K1 where V\\.Field_id = (\\d+) and "
                       "V\\.Folder_ID = 0 and V\\.Treatment_id = Doc_TreatmentStore\\.Treatment_id and V\\.Doc_id = 0\\))"
                       "\\s+as\\s+\\[([^\\]]*)\\]$"),
        QRegularExpression::CaseInsensitiveOption);
    *field = 0;
    for (const QString &text : selectItems(sql)) {
        for (const QRegularExpression *re : {&aggregated, &looked, &lookedTreatment}) {
            const QRegularExpressionMatch m = re->match(text);
            if (m.hasMatch() && m.captured(3).compare(column, Qt::CaseInsensitive) == 0) {
                *field = m.captured(2).toInt();
                return re == &aggregated ? m.captured(1) : m.captured(1) + QStringLiteral(" COLLATE TARVANE");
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

// True when the FROM text names this table or alias.
bool namesTable(const QString &from, const QString &table)
{
    const QRegularExpression re(QStringLiteral("(^|[^\\w])\\[?%1\\]?([^\\w]|$)").arg(QRegularExpression::escape(table)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(from).hasMatch();
}

// The keys of a list sorted by a column of an inner-joined table (table), each row with its one
// row of the own table by join, meeting tests and the list's where (the phase's condition, on
// the table's columns, apart). SQLite walks the table's index in the column's order ("CROSS
// JOIN" keeps that order). PostgreSQL takes the join's equalities (document, version and
// folder) as independent and expects a few dozen rows of a million, for which it sorts the whole
// join; the own table's row as an EXISTS is estimated as a semi-join (nearly every version of
// the archive), so it walks the index and stops after a packet, or starts from the own table
// where the list's condition is narrow (a folder). The phase of the rows without a value, keyed
// by the own table, keeps the join (its few rows come from the index's nulls).
QString firstTableKeys(DbEngine engine, const QString &table, const QString &own, const QString &join, const QString &tests,
                       const QString &ownTests, const QString &where, const QString &condition, const QString &columns)
{
    const auto and_ = [](const QString &a, const QString &b) {
        return b.isEmpty() ? a : a.isEmpty() ? b : a + QStringLiteral(" AND ") + b;
    };
    if (engine == DbEngine::PostgreSQL && !namesColumnOf(columns, own))
        return QStringLiteral("SELECT %1 FROM %2 WHERE %3")
            .arg(columns, table,
                 and_(and_(condition, tests), QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE %2)")
                                                  .arg(own, and_(and_(join, ownTests), where))));
    return QStringLiteral("SELECT %1 FROM %2 CROSS JOIN %3 WHERE %4")
        .arg(columns, table, own, and_(and_(and_(join, tests), ownTests), and_(where, condition)));
}

// The page's rows by its keys ("<key> IN (…)"), the aggregated values' subquery restricted to
// the same keys on its own key column instead of to the listed rows (a second join of the
// list's tables, for which PostgreSQL misjudged the rows and ran nested loops over whole tables).
// tested adds the list's narrowing test.
QString valuesByPageKeys(const Tx11ProviderList &list, const QString &name, const QString &original,
                         const std::optional<ProviderDocumentRows> &rows, const QString &values,
                         const std::function<QString(const QString &)> &tested, const QString &keysCondition)
{
    // The keys for the document's key alone: the same list written for Doc_Ver.Doc_id too made
    // PostgreSQL take two independent restrictions and expect about one row of the join, then
    // join the values by nested loops over both (5,000 x 5,000 comparisons a page).
    const QString prefix = rows->docIdColumn + QStringLiteral(" IN (");
    const QString keys = keysCondition.left(keysCondition.indexOf(QLatin1String(" AND ")));
    OwnKeyRange own;
    if (keys.startsWith(prefix) && keys.endsWith(u')'))
        own.in = keys.mid(rows->docIdColumn.size() + 1);
    return fillText(list, name, original, rows, values, tested(own.in.isEmpty() ? keysCondition : keys), nullptr, nullptr,
                    own.in.isEmpty() ? nullptr : &own);
}

} // namespace

QString Tx11ProviderItem::filled(const QString &values) const
{
    return fillText(m_list, m_name, m_originalCommandText, m_documentRows, values);
}

void Tx11ProviderItem::SetParams(const QString &Values)
{
    m_settledHere = true;
    m_busy = true;
    close();
    try {
        m_commandText = filled(Values);
        // The statement is checked now (it selects nothing here), so that parameters that do
        // not make a valid statement leave the item closed, its default values used at open.
        QString error;
        if (!openClientQuery(m_list.connection(), QStringLiteral("SELECT * FROM (%1) checked WHERE 1=0").arg(m_commandText),
                             *m_list.policy(), &error))
            throw AppError(error);
        m_values = Values;
        m_open = true;
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("\r\nSetParams ('%1', '%2')\r\n%3").arg(m_name, Values, errorMessage(e)));
    }
    m_busy = false;
}

void Tx11ProviderItem::DataSetBeforeOpen()
{
    if (m_busy)
        return;
    m_busy = true;
    if (hasProviderMacro(m_originalCommandText) || m_documentRows) {
        try {
            m_commandText = filled(m_defaultValues);
        } catch (const std::exception &e) {
            m_commandText = m_originalCommandText; // does not run
            LogAdd(QStringLiteral("DataSetBeforeOpen: ") + errorMessage(e));
        }
    }
    if (hasProviderMacro(m_commandText))
        LogAdd(QStringLiteral("DataSetBeforeOpen: Incorrect parameters values.\r\n"
                              "Please check [DefaultValues] property."));
    m_busy = false;
}

void Tx11ProviderItem::open()
{
    if (!m_settledHere) {
        m_settledHere = true;
        throw AppError(stateLostText());
    }
    if (m_open)
        return;
    DataSetBeforeOpen();
    m_values = m_defaultValues;
    m_open = true;
}

void Tx11ProviderItem::close()
{
    m_open = false;
}

QByteArray Tx11ProviderItem::packet()
{
    open();
    const int rows = providerPagingSettings().packetRows;
    QByteArray packet;
    auto one = [&](const QByteArray &p, int, const QVariant &) {
        if (!packet.isNull())
            throw AppError(QStringLiteral("The provider %1 has more than %2 rows, more than one packet holds; "
                                          "read it in packets (Provider_OpenPaged).")
                               .arg(m_name)
                               .arg(rows));
        packet = p;
        return true;
    };
    // Row by row: a result longer than a packet is refused without being read to its end.
    readClientQuery(m_list.connection(), m_commandText, *m_list.policy(),
                    [&](QSqlQuery &query, const QSqlRecord &fields) { ProviderPacketsFromQuery(query, rows, QString(), one, &fields); });
    return packet;
}

ProviderInstance::Source Tx11ProviderItem::instanceSource(const QString &order)
{
    open();
    ProviderInstance::Source source;
    source.name = m_name;
    source.baseTable = providerBaseTable(m_commandText.isEmpty() ? m_originalCommandText : m_commandText);
    const QString sortBy = orderByText(order, m_list.connection().engine());
    if (m_documentRows && m_documentRows->keyset && keysetSource(order, &source))
        return source;
    source.sql = sortBy.isEmpty() ? m_commandText
                                  : QStringLiteral("SELECT * FROM (%1) paged_sorted ORDER BY %2").arg(m_commandText, sortBy);
    return source;
}

bool Tx11ProviderItem::keysetSource(const QString &order, ProviderInstance::Source *source) const
{
    QString clientOrder, where;
    fillText(m_list, m_name, m_originalCommandText, m_documentRows, m_values, QString(), &clientOrder, &where);
    if (!clientOrder.isEmpty())
        return false;
    const ProviderDocumentRows &rows = *m_documentRows;
    source->keyExpr = rows.docIdColumn;
    source->keyColumn = source->keyExpr.mid(source->keyExpr.lastIndexOf(u'.') + 1);
    // Sorted by one column: by the key itself, or by (column, key) where the key's own table
    // has an index in that order (each packet then reads it from the last row on). A column of
    // another table of the list (a folder's caption, a user's name, the version's size) or a
    // custom field's value is sorted by its keys first (keyedSort below): each packet's keys
    // come from an index in that order, then the packet's rows by those keys. Anything else
    // (a computed column, a search's list) is spooled.
    static const QRegularExpression namesCustom(QStringLiteral("\\bTy\\s*\\."), QRegularExpression::CaseInsensitiveOption);
    const bool keysListed = !rows.countFrom.isEmpty() && rows.form == ProviderDocumentRows::Form::Condition
                            && !where.contains(namesCustom);
    const bool aggregates = !EngineSql::prefersPerRowLookups(m_list.connection().engine());
    QString column, qualifier;
    bool desc = false, keyedSort = false;
    int customField = 0;
    const TreatmentLookup *lookup = nullptr;
    if (singleSortColumn(order, &column, &desc)) {
        if (column.compare(source->keyColumn, Qt::CaseInsensitive) == 0) {
            source->keyDesc = desc;
        } else {
            source->sortExpr = plainColumnOf(m_commandText, column, &qualifier);
            // The condition lands in the list's WHERE, or (a search's form) in a subquery over
            // countFrom; an aggregate that repeats it (repeatsCondition) reads countFrom too.
            const bool conditionSeesAll = rows.form == ProviderDocumentRows::Form::Condition || rows.countFrom.isEmpty();
            const bool repeated = rows.repeatsCondition > 0 && aggregates;
            const QString keyTable = source->keyExpr.left(source->keyExpr.indexOf(u'.'));
            const bool ownIndexed =
                !source->sortExpr.isEmpty() && qualifier.compare(keyTable, Qt::CaseInsensitive) == 0
                && indexedInOrder(keyTable, source->sortExpr.mid(source->sortExpr.indexOf(u'.') + 1), source->keyColumn)
                && ((conditionSeesAll && !repeated) || namesTable(rows.countFrom, qualifier));
            if (!ownIndexed && !rows.treatmentAlias.isEmpty()) {
                // A treatment list's lookup (a folder's caption, a state's or a user's name):
                // its keys from the treatments joined to the lookup's rows.
                lookup = treatmentLookup(qualifier);
                // A custom column (TreatmentList1), where the list's rows are its table's alone.
                if (!lookup && source->sortExpr.isEmpty() && keysListed
                    && rows.countFrom.compare(rows.treatmentAlias, Qt::CaseInsensitive) == 0)
                    source->sortExpr = customColumnOf(m_commandText, column, &customField);
                if ((!lookup && customField == 0) || rows.countFrom.isEmpty() || where.contains(namesCustom)
                    || (rows.form == ProviderDocumentRows::Form::WhereClause && !rows.keysFirst))
                    return false;
                keyedSort = true;
            } else if (!ownIndexed) {
                if (!keysListed)
                    return false;
                if (source->sortExpr.isEmpty()) {
                    source->sortExpr = customColumnOf(m_commandText, column, &customField);
                    if (customField == 0)
                        return false;
                } else if (!namesTable(rows.countFrom, qualifier)) {
                    return false;
                }
                keyedSort = true;
            }
            source->sortColumn = column;
            source->sortDesc = desc;
        }
    } else if (!order.isEmpty()) {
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
    const bool narrowed = keysListed && !narrowing.join.isEmpty() && m_originalCommandText.contains(narrowing.join)
                          && rows.countFrom.contains(narrowing.join) && !namesColumnOf(where, narrowing.table);
    const QString text = narrowed ? QString(m_originalCommandText).remove(narrowing.join) : m_originalCommandText;
    const QString test = narrowed ? narrowing.test : QString();
    const auto and_ = [](const QString &a, const QString &b) {
        return b.isEmpty() ? a : a.isEmpty() ? b : a + QStringLiteral(" AND ") + b;
    };
    const auto tested = [test, and_](const QString &condition) { return and_(condition, test); };
    const bool own = narrowed && !narrowing.own.isEmpty()
                     && std::none_of(narrowing.others.begin(), narrowing.others.end(),
                                     [&](const QString &t) { return namesColumnOf(where, t); });
    // The keys in the key's order or by the own table's column from that table alone; those of
    // another table's column or a custom field's value keep the list's tables (and their plan).
    const bool ownKeys = own && customField == 0
                         && (source->sortExpr.isEmpty() || qualifier.compare(narrowing.own, Qt::CaseInsensitive) == 0);
    const QString ownTest = and_(narrowing.ownTest, test);
    if (keysListed) {
        // A count tests every row: an assignee test joined once, not per key (core/assignees.h).
        const QString countWhere = assignmentTestsJoined(where);
        source->countSql =
            own ? QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(narrowing.own, and_(countWhere, ownTest))
            : narrowed
                ? QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(QString(rows.countFrom).remove(narrowing.join), tested(countWhere))
                : QStringLiteral("SELECT COUNT(DISTINCT %1) FROM %2 WHERE %3").arg(rows.docIdColumn, rows.countFrom, countWhere);
        const QString from = ownKeys ? narrowing.own : rows.countFrom;
        const QString distinct = ownKeys ? QString() : QStringLiteral("DISTINCT ");
        // The keys over the list's tables leave the narrowing join too (its test instead): with it
        // PostgreSQL expected one row of the joined tables and tested every permission row against
        // each document found.
        const QString keysFrom = narrowed && !ownKeys ? QString(rows.countFrom).remove(narrowing.join) : from;
        const auto keysTested = [and_, test = ownKeys ? ownTest : test](const QString &condition) { return and_(condition, test); };
        if (keyedSort || ((aggregates || rows.keysFirst) && (source->sortExpr.isEmpty() || namesTable(rows.countFrom, qualifier))))
            source->keys = [&list = m_list, name = m_name, original = text, rows = m_documentRows, values = m_values,
                            from = keysFrom, distinct, keysTested](const QString &condition, const QString &columns) {
                QString where;
                fillText(list, name, original, rows, values, condition, nullptr, &where);
                return QStringLiteral("SELECT %1%2 FROM %3 WHERE %4").arg(distinct, columns, from, keysTested(where));
            };
        // A whole number's values end at the largest: the bound keeps SQLite's estimate of the
        // index walk under the joined table's rows (a version's size), else it first builds a
        // Bloom filter over the whole of Doc_Store (200 ms a packet).
        const SchemaTable *firstTable = archiveSchema().table(narrowing.first);
        const SchemaColumn *firstColumn = firstTable ? firstTable->column(source->sortExpr.mid(source->sortExpr.indexOf(u'.') + 1)) : nullptr;
        const QString bounded = firstColumn && (firstColumn->type == ColumnType::Integer || firstColumn->type == ColumnType::BigInt)
                                    ? QStringLiteral(" AND %1 <= 9223372036854775807").arg(source->sortExpr)
                                    : QString();
        if (own && keyedSort && customField == 0 && !narrowing.first.isEmpty()
            && qualifier.compare(narrowing.first, Qt::CaseInsensitive) == 0)
            // By a column of the inner-joined table: from its index in that order (and its rows
            // without a value), each with its one document; "CROSS JOIN" keeps SQLite's order.
            source->keys = [&list = m_list, name = m_name, original = text, rows = m_documentRows, values = m_values,
                            table = narrowing.first, own = narrowing.own, join = narrowing.firstJoin,
                            tests = narrowing.firstTest, test, engine = m_list.connection().engine(),
                            narrow = std::make_shared<int>(-1), and_, bounded](const QString &packet, const QString &columns) {
                const QString condition =
                    engine != DbEngine::PostgreSQL && packet.contains(QLatin1String(" IS NOT NULL")) ? packet + bounded
                                                                                                                : packet;
                QString where;
                fillText(list, name, original, rows, values, QString(), nullptr, &where);
                // SQLite keeps a CROSS JOIN's order: a short list (a folder) starts from its
                // documents and sorts them, a long one walks the table's index in the order.
                if (engine != DbEngine::PostgreSQL && *narrow < 0)
                    *narrow = narrowList(list, own, and_(where, test)) ? 1 : 0;
                return firstTableKeys(engine, *narrow == 1 ? own : table, *narrow == 1 ? table : own, join, tests, test,
                                      where, condition, columns);
            };
        std::optional<JoinedSortKeys> joinedKeys;
        if (keyedSort && customField == 0 && !lookup && own)
            joinedKeys = joinedSortKeys(m_list.connection().engine(), qualifier,
                                        source->sortExpr.mid(source->sortExpr.indexOf(u'.') + 1), ownTest,
                                        narrowing.firstJoin, test);
        if (joinedKeys) {
            // A lookup's column where the condition tests the documents alone: the keys with a
            // value from the lookup's index, those without one by Doc_Store alone, one row per
            // document (joinedsortkeys.h).
            source->keysSortExpr = joinedKeys->sortExpr;
            source->keysKeyExpr = joinedKeys->keyExpr;
            source->keysNullTest = joinedKeys->nullTest;
            const auto filled = [&list = m_list, name = m_name, original = text, rows = m_documentRows,
                                 values = m_values](const auto &statement) {
                return [&list, name, original, rows, values, statement](const QString &condition, const QString &columns) {
                    QString where;
                    fillText(list, name, original, rows, values, condition, nullptr, &where);
                    return statement(where, columns);
                };
            };
            source->keysValues = filled(joinedKeys->values);
            source->keys = filled(joinedKeys->documents);
        } else if (keyedSort && customField == 0 && !lookup) {
            // A joined table's column: the keys' statement starts from that table (its index in
            // the column's order), then the documents of each value through the index of the
            // joining column and the key; "CROSS JOIN" keeps SQLite from starting at the list's
            // condition instead. A column that is never null in a table every row joins has no
            // nulls to read.
            struct Joined { const char *alias, *table, *on, *key; bool inner; };
            static const Joined joined[]{
                {"Folders", "Folders", "JS.Folder_ID = Doc_Store.Folder_id", "Doc_Store.Doc_id", false},
                {"Classes", "Classes", "JS.Class_Id = Doc_Store.Class_ID", "Doc_Store.Doc_id", false},
                {"Sec1", "secUsers", "JS.User_id = Doc_Store.User_id", "Doc_Store.Doc_id", false},
                {"secUsers", "secUsers", "JS.User_id = Doc_Ver.User_id", "Doc_Ver.Doc_id", true},
                {"Doc_Ver", nullptr, nullptr, "Doc_Ver.Doc_id", true},
            };
            for (const Joined &j : joined) {
                if (qualifier.compare(QLatin1String(j.alias), Qt::CaseInsensitive) != 0)
                    continue;
                source->keysKeyExpr = QString::fromLatin1(j.key);
                const QString columnName = source->sortExpr.mid(source->sortExpr.indexOf(u'.') + 1);
                const SchemaTable *t = archiveSchema().table(QString::fromLatin1(j.table ? j.table : j.alias));
                const SchemaColumn *c = t ? t->column(columnName) : nullptr;
                if (j.inner && c && c->notNull)
                    source->keysNullTest = QStringLiteral("1=0");
                if (!j.table)
                    break;
                if (source->keysNullTest.isEmpty())
                    source->keysNullTest = source->sortExpr + QStringLiteral(" IS NULL"); // over the list's own joins
                source->keysSortExpr = QStringLiteral("JS.") + columnName;
                source->keysValues = [&list = m_list, name = m_name, original = text, rows = m_documentRows,
                                      values = m_values, table = QString::fromLatin1(j.table), on = QString::fromLatin1(j.on),
                                      from](const QString &condition, const QString &columns) {
                    QString where;
                    fillText(list, name, original, rows, values, condition, nullptr, &where);
                    return QStringLiteral("SELECT DISTINCT %1 FROM %2 JS CROSS JOIN (%3) WHERE %4 AND %5")
                        .arg(columns, table, from, on, where);
                };
                break;
            }
        }
        if (customField > 0 && (own || !rows.treatmentAlias.isEmpty())) {
            // The list's rows are those of its own table (Doc_Store, Doc_TreatmentStore) that
            // meet the condition: the keys come from the field's index and that table alone.
            CustomFieldList l;
            l.field = customField;
            l.treatments = !rows.treatmentAlias.isEmpty();
            l.table = l.treatments ? rows.treatmentAlias : narrowing.own;
            l.key = rows.docIdColumn;
            l.where = where;
            l.test = l.treatments ? QString() : ownTest;
            setCustomFieldKeys(source, m_list, l);
        } else if (customField > 0) {
            // The smallest value of the field per document: the walk of VelmoraInfo_K3 (field,
            // value, document) keeps the value that no smaller one of the same document
            // precedes; a document without a value is a null.
            const QString f = QString::number(customField);
            source->keysSortExpr = QStringLiteral("CV.Field_data");
            source->keysKeyExpr = QStringLiteral("CV.Doc_id");
            source->keysValueTest = QStringLiteral("CV.Field_data IS NOT NULL AND NOT EXISTS (SELECT 1 FROM VelmoraInfo CW WHERE "
                                                   "CW.Doc_id = CV.Doc_id AND CW.Field_id = %1 AND CW.Field_data < CV.Field_data)")
                                        .arg(f);
            source->keysNullTest = QStringLiteral("NOT EXISTS (SELECT 1 FROM VelmoraInfo CW WHERE CW.Doc_id = %1 AND "
                                                  "CW.Field_id = %2 AND CW.Field_data IS NOT NULL)")
                                       .arg(rows.docIdColumn, f);
            source->keysValues = [&list = m_list, name = m_name, original = text, rows = m_documentRows, values = m_values, f,
                                  from](const QString &condition, const QString &columns) {
                QString where;
                fillText(list, name, original, rows, values, condition, nullptr, &where);
                return QStringLiteral("SELECT DISTINCT %1 FROM VelmoraInfo CV INNER JOIN (%2) ON (%3 = CV.Doc_id) "
                                      "WHERE CV.Field_id = %4 AND %5")
                    .arg(columns, from, rows->docIdColumn, f, where);
            };
        }
    } else if (!rows.countFrom.isEmpty() && rows.form == ProviderDocumentRows::Form::WhereClause) {
        // The search over the tables the condition tests (server/frame/treatmentsearchkeys.h).
        TreatmentSearchFrom counted =
            treatmentSearchFrom(rows, withoutUnnamedJoins(rows, rows.countFrom, where), assignmentTestsJoined(where));
        if (rows.keyListsFirst)
            counted.where = searchKeyListsFirst(m_list.connection().engine(), counted.where, rows.docIdColumn);
        source->countSql = counted.distinct ? QStringLiteral("SELECT COUNT(DISTINCT %1) FROM %2%3").arg(rows.docIdColumn, counted.from, counted.where)
                                            : QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(counted.from, counted.where);
        // The search gives the page's keys alone. On SQLite, by its own table's column or key,
        // from the criterion's index or the order's as the search's size asks (searchkeysplan.h).
        std::shared_ptr<const SearchKeysPlan> plan;
        if (m_list.connection().engine() != DbEngine::PostgreSQL && !keyedSort)
            plan = std::make_shared<const SearchKeysPlan>(source->keyExpr.left(source->keyExpr.indexOf(u'.')), source->sortExpr,
                                                          source->keyExpr, source->sortExpr.isEmpty() ? source->keyDesc : source->sortDesc);
        // Whether the users have many assignments, asked once for the instance's packets.
        const auto manyAssignedOnce = [&list = m_list, known = std::make_shared<QHash<QList<qint64>, bool>>()](const QList<qint64> &ids) {
            const auto it = known->constFind(ids);
            return it != known->cend() ? *it : *known->insert(ids, manyAssigned(list.connection(), ids));
        };
        if (rows.keysFirst || keyedSort)
            source->keys = [&list = m_list, name = m_name, original = m_originalCommandText, rows = m_documentRows,
                            values = m_values, walked = !keyedSort, plan, manyAssignedOnce](const QString &condition, const QString &columns) {
                QString where;
                if (plan) {
                    fillText(list, name, original, rows, values, QString(), nullptr, &where);
                    const TreatmentSearchFrom s = treatmentSearchFrom(*rows, withoutUnnamedJoins(*rows, rows->countFrom, where), where);
                    const QString planned = plan->keys(list, s, condition, columns);
                    if (!planned.isEmpty())
                        return planned;
                }
                fillText(list, name, original, rows, values, condition, nullptr, &where);
                TreatmentSearchFrom s = treatmentSearchFrom(*rows, withoutUnnamedJoins(*rows, rows->countFrom, where), where);
                if (walked)
                    s.where = assigneeTestPerRow(list.connection().engine(), s.where, manyAssignedOnce);
                if (rows->keyListsFirst)
                    s.where = searchKeyListsFirst(list.connection().engine(), s.where, rows->docIdColumn);
                return QStringLiteral("SELECT %1%2 FROM %3%4").arg(s.distinct ? QStringLiteral("DISTINCT ") : QString(), columns, s.from, s.where);
            };
    }
    static const char *const kLeftLookups[]{"Doc_Store", "Folders", "Classes", "Sec1"};
    if (rows.assignedKeys && keysListed && source->keys && customField == 0 && !lookup
        && (narrowed || !rows.treatmentAlias.isEmpty())) {
        AssignedList l;
        l.engine = m_list.connection().engine();
        l.treatments = !rows.treatmentAlias.isEmpty();
        l.key = rows.docIdColumn;
        l.from = l.treatments ? rows.treatmentAlias : QString(rows.countFrom).remove(narrowing.join);
        l.test = l.treatments ? QString() : test;
        l.ownColumns = !l.treatments && own
                       && (source->sortExpr.isEmpty()
                           || std::any_of(std::begin(kLeftLookups), std::end(kLeftLookups),
                                          [&](const char *t) { return qualifier.compare(QLatin1String(t), Qt::CaseInsensitive) == 0; }));
        l.ownTest = ownTest;
        l.byKey = source->sortExpr.isEmpty();
        l.manyAssigned = [&list = m_list](const QList<qint64> &ids) { return manyAssigned(list.connection(), ids); };
        l.assigneeTest = l.treatments ? m_list.assigneeCondition(rows.assignmentColumn) : QString();
        l.where = [&list = m_list, name = m_name, original = text, rows = m_documentRows, values = m_values](const QString &condition) {
            QString where;
            fillText(list, name, original, rows, values, condition, nullptr, &where);
            return where;
        };
        setAssignedKeys(source, l);
    }
    if (lookup && source->keys) {
        // The lookup's rows in the column's order (its name index), each with its treatments in
        // the key's order by the index (joining column, key), at most a packet of them
        // (treatmentsearchkeys.h). The treatments without a lookup row or value: those of the few
        // joining values without a named row (joinedsortkeys.h).
        const QString columnName = source->sortExpr.mid(source->sortExpr.indexOf(u'.') + 1);
        const QString table = QString::fromLatin1(lookup->table), on = QString::fromLatin1(lookup->on);
        const QString id = on.mid(3, on.indexOf(u' ') - 3), joining = on.mid(on.indexOf(u'=') + 1).trimmed();
        source->keysKeyExpr = rows.docIdColumn;
        source->keysSortExpr = QStringLiteral("JS.") + columnName;
        source->keysNullTest = unnamedLookupTest(m_list.connection().engine(), rows.treatmentAlias, joining, table, id, columnName, {},
                                                  rows.docIdColumn);
        // The lookups' sort columns are names: an index led by one serves the order.
        const bool lookupIndexed = indexedInOrder(table, columnName, QString());
        source->keysValues = [&list = m_list, name = m_name, original = m_originalCommandText, rows = m_documentRows,
                              values = m_values, table, on, lookupIndexed,
                              narrow = std::make_shared<int>(-1)](const QString &condition, const QString &columns) {
            const auto searched = [&](const QString &phase) {
                QString where;
                fillText(list, name, original, rows, values, phase, nullptr, &where);
                return rows->form == ProviderDocumentRows::Form::WhereClause
                           ? treatmentSearchFrom(*rows, withoutUnnamedJoins(*rows, rows->countFrom, where), where)
                           : TreatmentSearchFrom{rows->countFrom, where,
                                                 rows->countFrom.compare(rows->treatmentAlias, Qt::CaseInsensitive) != 0};
            };
            // A short list (a folder, a narrow name) starts from its treatments and sorts them: a
            // walk of every lookup row would read each row's treatments to find the few listed.
            if (lookupIndexed && *narrow < 0) {
                static const QRegularExpression whereWord(QStringLiteral("^\\s*WHERE\\b"), QRegularExpression::CaseInsensitiveOption);
                const TreatmentSearchFrom whole = searched(QString());
                *narrow = narrowList(list, whole.from, QString(whole.where).remove(whereWord)) ? 1 : 0;
            }
            return treatmentSearchLookupKeys(list.connection().engine(), searched(condition), rows->docIdColumn, table, on,
                                             lookupIndexed && *narrow == 0, columns);
        };
    }
    if (rows.keysFirst && source->keys)
        source->page = [&list = m_list, name = m_name,
                        original = narrowed && !narrowing.pageLeaves.isEmpty() ? QString(text).remove(narrowing.pageLeaves) : text,
                        rows = m_documentRows, values = m_values](const QString &keysCondition) {
            if (!rows->pageSql.isEmpty())
                return QStringLiteral("%1(%2) AND %3").arg(rows->pageSql, keysCondition, visibleRows(list, *rows));
            // The list's text with its condition and narrowing left out (the keys met them).
            QStringList parts = SplitProviderValues(values);
            if (parts.size() >= rows->macro)
                parts[rows->macro - 1] = rows->form == ProviderDocumentRows::Form::WhereClause ? QStringLiteral("WHERE 1=1")
                                                                                              : QStringLiteral("1=1");
            return fillText(list, name, original, rows, parts.join(u';'), keysCondition);
        };
    // The key range of a packet is one range of the key only when the rows go by the key.
    // A sorted page read by its keys names them for those columns too (not DocList1's, below).
    if (aggregates && (source->sortExpr.isEmpty() || source->keys))
        source->keyAlso = rows.keyAlso;
    // The text is filled again for each packet, from copies: a later SetParams or a new
    // SQL text of the item leaves this instance as it was.
    source->keyset = [&list = m_list, name = m_name, original = text, rows = m_documentRows, values = m_values,
                      tested](const QString &condition) { return fillText(list, name, original, rows, values, tested(condition)); };
    // A packet of close keys in ascending order may read its values by the range of their own key.
    if (source->keys && rows.repeatsCondition > 0 && source->sortExpr.isEmpty() && !source->keyDesc)
        source->keysetDense = [&list = m_list, name = m_name, original = text, rows = m_documentRows, values = m_values,
                               tested](const QString &condition, qint64 first, qint64 last) {
            const OwnKeyRange own{first, last, {}};
            return fillText(list, name, original, rows, values, tested(condition), nullptr, nullptr, &own);
        };
    // A sorted page of a document list with aggregated custom values, read by its keys: the
    // values by those keys too.
    if (source->keys && !source->page && rows.repeatsCondition > 0 && aggregates && rows.treatmentAlias.isEmpty()
        && !source->sortExpr.isEmpty())
        source->page = [&list = m_list, name = m_name, original = text, rows = m_documentRows, values = m_values,
                        tested](const QString &keysCondition) {
            return valuesByPageKeys(list, name, original, rows, values, tested, keysCondition);
        };
    return true;
}

QByteArray Tx11ProviderItem::applyUpdates(const QByteArray &delta, int maxErrors, int *errorCount)
{
    const QString table = providerBaseTable(m_commandText.isEmpty() ? m_originalCommandText : m_commandText);
    if (table.isEmpty())
        throw AppError(QStringLiteral("The provider %1 has no table to update.").arg(m_name));
    auto policy = m_list.policy();
    return applyProviderDelta(m_list.connection(), *policy, table, delta, maxErrors, errorCount);
}

Tx11ProviderList::Tx11ProviderList(ConnectionSource connection, PolicySource policy)
    : m_connection(std::move(connection)), m_policy(std::move(policy))
{
}

Tx11ProviderList::~Tx11ProviderList()
{
    m_instances.clear(); // before the items and the budget they use
    qDeleteAll(m_items);
}

Tx11ProviderItem &Tx11ProviderList::add(const QString &name, const QString &sql, const QString &defaultValues)
{
    auto *item = new Tx11ProviderItem(*this, name);
    item->setCommandText(sql);
    item->setDefaultValues(defaultValues);
    m_items.append(item);
    return *item;
}

int Tx11ProviderList::GetItemIndex(const QString &name) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Tx11ProviderItem *Tx11ProviderList::find(const QString &name) const
{
    const int i = GetItemIndex(name);
    return i < 0 ? nullptr : m_items[i];
}

void Tx11ProviderList::SetParams(const QString &Name, const QString &Values)
{
    if (Tx11ProviderItem *item = find(Name))
        item->SetParams(Values);
    else
        LogAdd(QStringLiteral("\r\nSetParams: Provider name (%1) not found.").arg(Name));
}

int Tx11ProviderList::openInstance(const QString &name, const QString &order, QByteArray *packet, bool *more)
{
    Tx11ProviderItem *item = find(name);
    if (!item)
        throw AppError(QStringLiteral("Provider name (%1) not found.").arg(name));
    const int limit = providerPagingSettings().maxInstances;
    if (int(m_instances.size()) >= limit)
        throw AppError(QStringLiteral("More than %1 lists are open at once; close some windows.").arg(limit));
    auto instance = std::make_unique<ProviderInstance>(*this, item->instanceSource(order));
    *packet = instance->open(more);
    const int id = m_nextInstance++;
    m_instances.emplace(id, std::move(instance));
    return id;
}

ProviderInstance &Tx11ProviderList::instance(int id) const
{
    const auto it = m_instances.find(id);
    if (it == m_instances.end() && id > 0 && (id <= m_numberBase || id - m_numberBase >= Session::NumberSpan))
        throw AppError(stateLostText());
    if (it == m_instances.end())
        throw AppError(QStringLiteral("No list is open under the number %1.").arg(id));
    return *it->second;
}

bool Tx11ProviderList::closeInstance(int id)
{
    return m_instances.erase(id) > 0;
}

void Tx11ProviderList::Refresh(const QString &Name)
{
    for (Tx11ProviderItem *item : m_items)
        if (item->isOpen() && item->Name().compare(Name, Qt::CaseInsensitive) == 0)
            item->refresh();
}
