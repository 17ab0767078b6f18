// A Qt table model over a data source's dataset: one row per record in the current order
// (a record being inserted included), one column per visible field. Grids read cells
// without moving the dataset's cursor; an edit moves the cursor to the row first.
#pragma once

#include "data/datasource.h"

#include <QAbstractTableModel>

class DataSetModel : public QAbstractTableModel, private DataLink
{
    Q_OBJECT
public:
    enum Roles { FieldNameRole = Qt::UserRole + 1, IsNullRole, RecNoRole };

    explicit DataSetModel(DataSource *source, QObject *parent = nullptr);
    ~DataSetModel() override;

    DataSource *source() const { return dataSource(); }
    void setSource(DataSource *source) { setDataSource(source); }
    Field *fieldAt(int column) const; // nullptr outside the columns
    int columnOf(const Field *field) const;
    QString lastError() const { return m_lastError; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Rows the dataset has not read yet: views ask for them as they scroll to the end.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void currentRowChanged(int row);
    void errorOccurred(const QString &message); // a cell edit the dataset refused

private:
    void activeChanged() override;
    void dataSetChanged() override;
    void recordChanged(Field *f) override;
    void editingChanged() override;
    void layoutChanged() override;
    void dataSetScrolled(int) override;
    void rebuildColumns();
    void resetAll();

    std::vector<Field *> m_columns;
    int m_rows = 0;
    bool m_fetching = false;
    QString m_lastError;
};
