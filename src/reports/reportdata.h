// The rows a report prints: a snapshot of each named report dataset, taken when the report is
// prepared, so rendering (possibly on a worker thread) never touches the screen's datasets and
// a screen may close its datasets as soon as the preview opens.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class DataSet;

class ReportTable
{
public:
    ReportTable() = default;
    explicit ReportTable(QStringList fieldNames);

    // Every row of the dataset in its current order; values as the dataset gives them.
    static ReportTable fromDataSet(DataSet &ds); // reads every row of a paged dataset first

    const QStringList &fieldNames() const { return m_names; }
    int rowCount() const { return int(m_rows.size()); }
    int fieldIndex(const QString &name) const; // letter case ignored; -1 when absent
    const QVariant &value(int row, int field) const { return m_rows[size_t(row)][size_t(field)]; }
    void appendRow(std::vector<QVariant> values); // one value per field

private:
    QStringList m_names;
    QHash<QString, int> m_index; // lower-case name -> position
    std::vector<std::vector<QVariant>> m_rows;
};

using ReportTables = QHash<QString, std::shared_ptr<const ReportTable>>; // key: lower-case name
