// Named providers.
#include "server/frame/tx11providerlist.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "db/tx11adoconnection.h"
#include "server/frame/clientquery.h"
#include "server/frame/providerdata.h"
#include "server/frame/providermacros.h"

#include <QRegularExpression>
#include <QSqlQuery>

bool IsValidProviderName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

bool IsFileNameColumn(const QString &table, const QString &column)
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

QString Tx11ProviderItem::filled(const QString &values) const
{
    if (!m_documentRows)
        return FillProviderMacros(m_originalCommandText, values);
    const ProviderDocumentRows &d = *m_documentRows;
    QString visible = m_list.documentCondition(d.docIdColumn);
    if (d.keepEmpty)
        visible = QStringLiteral("(%1 IS NULL OR %2)").arg(d.docIdColumn, visible);
    if (d.form == ProviderDocumentRows::Form::None)
        return FillProviderMacros(m_originalCommandText, values) + QStringLiteral(" WHERE ") + visible;
    QStringList parts = values.isEmpty() ? QStringList() : SplitProviderValues(values);
    if (parts.size() < d.macro) // the macro stays unfilled: the text does not run
        return FillProviderMacros(m_originalCommandText, values);
    QString &value = parts[d.macro - 1];
    if (d.form == ProviderDocumentRows::Form::Operand) {
        QString condition, orderBy;
        if (!SplitProviderCondition(value, &condition, &orderBy) || !orderBy.isEmpty())
            throw AppError(QStringLiteral("The value \"%1\" of the provider %2 is not valid.").arg(value, m_name));
        value = QStringLiteral("(%1) AND %2").arg(condition, visible);
    } else {
        QString text = value.trimmed();
        static const QRegularExpression whereWord(QStringLiteral("^WHERE\\b"), QRegularExpression::CaseInsensitiveOption);
        if (d.form == ProviderDocumentRows::Form::WhereClause)
            text.remove(whereWord);
        QString condition, orderBy;
        if (!SplitProviderCondition(text, &condition, &orderBy))
            throw AppError(QStringLiteral("The condition \"%1\" of the provider %2 is not valid.").arg(value, m_name));
        QString where = condition.isEmpty() ? visible : QStringLiteral("(%1) AND %2").arg(condition, visible);
        if (d.form == ProviderDocumentRows::Form::WhereClause)
            where = QStringLiteral(" WHERE ") + where;
        value = where + (orderBy.isEmpty() ? QString() : u' ' + orderBy);
    }
    return FillProviderMacros(m_originalCommandText, parts.join(u';'));
}

void Tx11ProviderItem::SetParams(const QString &Values)
{
    m_busy = true;
    close();
    try {
        m_commandText = filled(Values);
        runQuery();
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
    if (HasProviderMacro(m_originalCommandText) || m_documentRows) {
        try {
            m_commandText = filled(m_defaultValues);
        } catch (const std::exception &e) {
            m_commandText = m_originalCommandText; // does not run
            LogAdd(QStringLiteral("DataSetBeforeOpen: ") + errorMessage(e));
        }
    }
    if (HasProviderMacro(m_commandText))
        LogAdd(QStringLiteral("DataSetBeforeOpen: Incorrect parameters values.\r\n"
                              "Please check [DefaultValues] property."));
    m_busy = false;
}

void Tx11ProviderItem::open()
{
    if (m_open)
        return;
    DataSetBeforeOpen();
    runQuery();
}

void Tx11ProviderItem::runQuery()
{
    Tx11AdoConnection &conn = m_list.connection();
    auto policy = m_list.policy();
    QString error;
    std::unique_ptr<QSqlQuery> query = OpenClientQuery(conn, m_commandText, *policy, &error);
    if (!query)
        throw AppError(error);
    m_packet = ProviderPacketFromQuery(*query);
    m_open = true;
}

void Tx11ProviderItem::close()
{
    m_open = false;
    m_packet.clear();
}

void Tx11ProviderItem::refresh()
{
    if (m_open)
        runQuery();
}

QByteArray Tx11ProviderItem::packet()
{
    open();
    return m_packet;
}

QByteArray Tx11ProviderItem::applyUpdates(const QByteArray &delta, int maxErrors, int *errorCount)
{
    const QString table = ProviderBaseTable(m_commandText.isEmpty() ? m_originalCommandText : m_commandText);
    if (table.isEmpty())
        throw AppError(QStringLiteral("The provider %1 has no table to update.").arg(m_name));
    auto policy = m_list.policy();
    return ApplyProviderDelta(m_list.connection(), *policy, table, delta, maxErrors, errorCount);
}

Tx11ProviderList::Tx11ProviderList(ConnectionSource connection, PolicySource policy)
    : m_connection(std::move(connection)), m_policy(std::move(policy))
{
}

Tx11ProviderList::~Tx11ProviderList() { qDeleteAll(m_items); }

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

void Tx11ProviderList::Refresh(const QString &Name)
{
    for (Tx11ProviderItem *item : m_items)
        if (item->isOpen() && item->Name().compare(Name, Qt::CaseInsensitive) == 0)
            item->refresh();
}
