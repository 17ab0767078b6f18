// Named providers.
#include "server/frame/tx11providerlist.h"

#include "appserver/session.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "db/tx11adoconnection.h"
#include "server/frame/clientquery.h"
#include "server/frame/listplanners.h"
#include "server/frame/providerdata.h"
#include "server/frame/providermacros.h"

#include <QRegularExpression>
#include <QSqlQuery>

#include <memory>

// Keeps a session's named SQL providers and turns them into data packets. An item holds the
// original text with its macros beside the text filled from it; SetParams fills it from the
// client's values, while open falls back to the defaults if the item is closed. An open item only
// marks its text as ready: the rows are read later, either whole through packet or in parts
// through an instance that the list numbers and owns. Changes go back through applyUpdates to the
// base table found in the text. The list owns both items and instances, and supplies their
// connection and policy.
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
    // New text counts as the client's preparation, so open will not answer that the state was
    // lost.
    m_settledHere = true;
    close();
    m_commandText = sql;
    // Filling starts from this copy, so the macros are still there when other values come later.
    m_originalCommandText = sql;
    m_documentRows.reset(); // the client's own SQL is generic SQL
}

void Tx11ProviderItem::setDocumentRows(const ProviderDocumentRows &rows)
{
    // Must follow setCommandText, which drops the document rows.
    close();
    m_documentRows = rows;
}

bool namesColumnOf(const QString &text, const QString &table)
{
    // For Doc_Ver this matches "doc_ver.id" and "[Doc_Ver].[id]", but not "MyDoc_Ver.id", because
    // the word boundary fails after a letter.
    const QRegularExpression re(QStringLiteral("\\b%1\\]?\\s*\\.").arg(QRegularExpression::escape(table)),
                                QRegularExpression::CaseInsensitiveOption);
    return text.contains(re);
}

QString Tx11ProviderItem::filled(const QString &values) const
{
    return fillListText(m_list, m_name, m_originalCommandText, m_documentRows, values);
}

void Tx11ProviderItem::SetParams(const QString &Values)
{
    // Set before anything can fail: after refused values the next open uses the defaults instead
    // of asking the client to repeat.
    m_settledHere = true;
    // While this is set, DataSetBeforeOpen returns at once and cannot replace the text being
    // filled with the default one.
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
        // Recorded only once the statement has passed, since keysetSource hands the planner these
        // values together with the filled text.
        m_values = Values;
        m_open = true;
    } catch (const std::exception &e) {
        LogAdd(QStringLiteral("SetParams ('%1', '%2')\r\n%3").arg(m_name, Values, errorMessage(e)));
    }
    m_busy = false;
}

void Tx11ProviderItem::DataSetBeforeOpen()
{
    if (m_busy)
        return;
    m_busy = true;
    // A document list is filled even without a macro, because its narrowing condition is added
    // during the filling.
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
    // The flag is set before the throw, so the client is told once; a further open proceeds with
    // the text and defaults at hand.
    if (!m_settledHere) {
        m_settledHere = true;
        throw AppError(stateLostText());
    }
    // Keeps the text that SetParams filled; going on would overwrite it with the defaults.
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
    // A null packet means that none has arrived yet. With packetRows at 100, a result of 101 rows
    // brings a second call, which throws and ends the reading.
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
    // Opening comes first because it fills the command text that the source is built from.
    open();
    ProviderInstance::Source source;
    source.name = m_name;
    source.baseTable = providerBaseTable(m_commandText.isEmpty() ? m_originalCommandText : m_commandText);
    const QString sortBy = orderByText(order, m_list);
    // If the planner declines, the source is still untouched and the whole statement is used
    // below.
    if (m_documentRows && m_documentRows->keyset && keysetSource(order, &source))
        return source;
    source.sql = sortBy.isEmpty() ? m_commandText
                                  : QStringLiteral("SELECT * FROM (%1) paged_sorted ORDER BY %2").arg(m_commandText, sortBy);
    return source;
}

bool Tx11ProviderItem::keysetSource(const QString &order, ProviderInstance::Source *source) const
{
    ListPlan plan;
    if (!planList({&m_list, m_name, m_originalCommandText, m_commandText, m_documentRows, m_values, order}, &plan))
        return false;
    // Assigns only the ListPlan part, so the name and base table already set in the source stay.
    static_cast<ListPlan &>(*source) = std::move(plan);
    return true;
}

QByteArray Tx11ProviderItem::applyUpdates(const QByteArray &delta, int maxErrors, int *errorCount)
{
    const QString table = providerBaseTable(m_commandText.isEmpty() ? m_originalCommandText : m_commandText);
    if (table.isEmpty())
        throw AppError(QStringLiteral("The provider %1 has no table to update.").arg(m_name));
    // The local pointer keeps the policy alive for the whole update.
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
    // The list holds pointers, so the returned reference stays valid as more items are added.
    m_items.append(item);
    return *item;
}

int Tx11ProviderList::GetItemIndex(const QString &name) const
{
    // Names may repeat, as add does not check them; the first one added wins.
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
        LogAdd(QStringLiteral("SetParams: Provider name (%1) not found.").arg(Name));
}

int Tx11ProviderList::openInstance(const QString &name, const QString &order, QByteArray *packet, bool *more)
{
    Tx11ProviderItem *item = find(name);
    if (!item)
        throw AppError(QStringLiteral("Provider name (%1) not found.").arg(name));
    const int limit = providerPagingSettings().maxInstances;
    if (int(m_instances.size()) >= limit)
        throw AppError(QStringLiteral("More than %1 lists are open at once; close some windows.").arg(limit));
    // The instance is stored only after its first packet is read. If open throws, it is destroyed
    // here and no number is used up.
    auto instance = std::make_unique<ProviderInstance>(*this, item->instanceSource(order));
    *packet = instance->open(more);
    const int id = m_nextInstance++;
    m_instances.emplace(id, std::move(instance));
    return id;
}

ProviderInstance &Tx11ProviderList::instance(int id) const
{
    const auto it = m_instances.find(id);
    // With a base of 2000 and a span of 1000, this list's numbers are 2001 to 2999: 1500 or 3000
    // asks the client to repeat, while an unopened 2500, zero or a negative number gets the plain
    // error below.
    if (it == m_instances.end() && id > 0 && (id <= m_numberBase || id - m_numberBase >= Session::NumberSpan))
        throw AppError(stateLostText());
    if (it == m_instances.end())
        throw AppError(QStringLiteral("No list is open under the number %1.").arg(id));
    return *it->second;
}

bool Tx11ProviderList::closeInstance(int id)
{
    // An unknown number gives false instead of an error, so closing twice does no harm.
    return m_instances.erase(id) > 0;
}

void Tx11ProviderList::Refresh(const QString &Name)
{
    for (Tx11ProviderItem *item : m_items)
        if (item->isOpen() && item->Name().compare(Name, Qt::CaseInsensitive) == 0)
            item->refresh();
}
