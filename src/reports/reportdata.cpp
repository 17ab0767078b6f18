// Snapshots of report datasets.
#include "reports/reportdata.h"

#include "core/currency.h"
#include "data/dataset.h"

namespace {

// Money becomes a whole number or a double, so formats and expressions see a plain number.
QVariant reportValue(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Currency>()) {
        const Currency c = v.value<Currency>();
        return c.isWhole() ? QVariant(c.toWhole()) : QVariant(c.toDouble());
    }
    return v;
}

} // namespace

ReportTable::ReportTable(QStringList fieldNames) : m_names(std::move(fieldNames))
{
    for (int i = 0; i < m_names.size(); ++i)
        m_index.insert(m_names[i].toLower(), i);
}

ReportTable ReportTable::fromDataSet(DataSet &ds)
{
    // A report shows every row: a dataset that reads in packets reads the rest first.
    if (ds.active())
        ds.fetchAll();
    QStringList names;
    for (int i = 0; i < ds.fieldCount(); ++i)
        names << ds.field(i)->fieldName();
    ReportTable t(names);
    if (!ds.active())
        return t;
    const int rows = ds.rowCount();
    t.m_rows.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        std::vector<QVariant> values;
        values.reserve(size_t(names.size()));
        for (int f = 0; f < names.size(); ++f)
            values.push_back(ds.isNullAt(r, f) ? QVariant() : reportValue(ds.valueAt(r, f)));
        t.m_rows.push_back(std::move(values));
    }
    return t;
}

int ReportTable::fieldIndex(const QString &name) const
{
    return m_index.value(name.toLower(), -1);
}

void ReportTable::appendRow(std::vector<QVariant> values)
{
    values.resize(size_t(m_names.size()));
    m_rows.push_back(std::move(values));
}
