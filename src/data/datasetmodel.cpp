// Qt table model over a dataset.
#include "data/datasetmodel.h"

#include "core/errors.h"
#include "data/dataseterror.h"

// Presents a dataset to Qt views by answering cell reads by row position and turning link
// notifications into model signals. A notification that alters structure, or the row count outside
// a plain fetch, ends in a full reset, which rebuilds the column list and the stored row count
// together. That stored count is what views have been told, so handlers compare it with the
// dataset's live count to choose between inserting, resetting and repainting. Writes go the other
// way: the cursor moves to the row, the link enters edit state, and the field takes the value.
DataSetModel::DataSetModel(DataSource *source, QObject *parent) : QAbstractTableModel(parent)
{
    setDataSource(source);
}

DataSetModel::~DataSetModel() = default;

// Columns are positions among the visible fields, not field indexes: with the second of three
// fields hidden, column 1 is the third field. Hence cell reads pass f->index() to the dataset. The
// pointers belong to the dataset, so the list is emptied first and stays empty while it is
// inactive.
void DataSetModel::rebuildColumns()
{
    m_columns.clear();
    DataSet *ds = dataSet();
    if (!active() || !ds)
        return;
    for (int i = 0; i < ds->fieldCount(); ++i)
        if (ds->field(i)->visible())
            m_columns.push_back(ds->field(i));
}

void DataSetModel::resetAll()
{
    beginResetModel();
    rebuildColumns();
    m_rows = active() ? dataSet()->rowCount() : 0;
    endResetModel();
}

Field *DataSetModel::fieldAt(int column) const
{
    return column >= 0 && size_t(column) < m_columns.size() ? m_columns[size_t(column)] : nullptr;
}

int DataSetModel::columnOf(const Field *field) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i] == field)
            return int(i);
    return -1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // Returns the announced count, not the live one, since Qt expects it to change only between
    // begin and end calls. A table's cells have no children, hence 0 under a valid parent.
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    Field *f = fieldAt(index.column());
    // The live count is checked because the dataset may already hold fewer rows than views were
    // last told.
    if (!f || !active() || index.row() >= dataSet()->rowCount())
        return {};
    DataSet *ds = dataSet();
    switch (role) {
    case Qt::DisplayRole: return ds->displayTextAt(index.row(), f->index());
    case Qt::EditRole: return ds->valueAt(index.row(), f->index());
    case Qt::TextAlignmentRole: return QVariant::fromValue(f->alignment() | Qt::AlignVCenter);
    case FieldNameRole: return f->fieldName();
    case IsNullRole: return ds->isNullAt(index.row(), f->index());
    case RecNoRole: return index.row() + 1;
    default: return {};
    }
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Field *f = fieldAt(index.column());
    if (role != Qt::EditRole || !f || !active())
        return false;
    DataSet *ds = dataSet();
    try {
        // Fields write to the current record, so the cursor must be on the edited row before edit
        // state is entered.
        if (ds->currentRow() != index.row())
            ds->moveToRow(index.row());
        if (!edit())
            return false;
        if (value.metaType().id() == QMetaType::QString)
            f->setAsString(value.toString());
        else
            f->setValue(value);
        m_lastError.clear();
        return true;
    } catch (const DataSetError &e) {
        // Qt only learns false from a refused edit, so the text is kept and signalled; exceptions
        // other than DataSetError pass through to the caller.
        m_lastError = e.message();
        emit errorOccurred(e.message());
        return false;
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    Field *f = fieldAt(section);
    if (!f)
        return {};
    switch (role) {
    case Qt::DisplayRole: return f->displayLabel();
    case FieldNameRole: return f->fieldName();
    case Qt::TextAlignmentRole: return QVariant::fromValue(f->alignment() | Qt::AlignVCenter);
    default: return {};
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Field *f = fieldAt(index.column());
    if (!f)
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!readOnly() && !f->readOnly() && dataSet()->canModify())
        fl |= Qt::ItemIsEditable;
    return fl;
}

void DataSetModel::activeChanged() { resetAll(); }
void DataSetModel::layoutChanged() { resetAll(); }

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    // Not while a packet is being added: views and testers ask again from inside the insertion.
    return !parent.isValid() && !m_fetching && active() && dataSet()->canFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The flag also tells dataSetChanged that growth comes from a packet. Catching the exception
    // lets the reset below run, without which no further packet would be requested.
    m_fetching = true;
    try {
        dataSet()->fetchMore();
    } catch (const std::exception &e) {
        m_lastError = errorMessage(e);
        emit errorOccurred(m_lastError);
    }
    m_fetching = false;
}

void DataSetModel::dataSetChanged()
{
    const int rows = active() ? dataSet()->rowCount() : 0;
    // Only in natural order do new rows land at the end; under an index they may fall anywhere,
    // which needs a reset. Going from 50 rows to 80 announces rows 50 to 79.
    if (m_fetching && rows > m_rows && dataSet()->indexFieldNames().isEmpty() && dataSet()->indexName().isEmpty()) {
        // Rows read from the server come after the others: the view keeps its place.
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows != m_rows) {
        resetAll();
    } else if (rows > 0 && !m_columns.empty()) {
        emit QAbstractTableModel::dataChanged(index(0, 0), index(rows - 1, int(m_columns.size()) - 1));
    }
    emit currentRowChanged(active() ? dataSet()->currentRow() : -1);
}

void DataSetModel::recordChanged(Field *f)
{
    const int row = dataSet()->currentRow();
    if (row < 0 || m_columns.empty())
        return;
    if (f) {
        const int c = columnOf(f);
        if (c >= 0)
            emit QAbstractTableModel::dataChanged(index(row, c), index(row, c));
    } else {
        emit QAbstractTableModel::dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    }
}

// Starting an insert adds a pending row, so the count differs and the model resets; an ordinary
// edit keeps the count and repaints just the current row.
void DataSetModel::editingChanged()
{
    if (dataSet()->rowCount() != m_rows)
        resetAll();
    else
        recordChanged(nullptr);
}

void DataSetModel::dataSetScrolled(int)
{
    emit currentRowChanged(dataSet()->currentRow());
}
