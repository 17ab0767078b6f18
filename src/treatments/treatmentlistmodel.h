// The treatment browser's list: one row per treatment of the open folder, the caption
// (Treatment_Name) first, then the user's system columns and the custom-field columns. Rows are
// taken from the provider-bound dataset as it holds them and read on packet by packet while the
// view scrolls; a header click sorts with the archive list's SortByColumn (after reading the rest).
#pragma once

#include "core/currency.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

class DataSet;

struct TreatmentRow
{
    Currency Treatment_id;
    int Folder_Id = 0;
    int Locked = 0;
    int status_Id = 0;
    int Current_Assignment_Id = 0;
    QString Treatment_Name;
    // The system columns, then the custom ones, in column order (column 1 on).
    QStringList texts;
};

// The title of a system column in the current language; the field name itself when unknown.
QString treatmentColumnTitle(const QString &fieldName);
// The 16 system columns in the order of the default list.
QStringList treatmentSystemColumns();

class TreatmentListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int TreatmentIdRole = Qt::UserRole + 1;

    explicit TreatmentListModel(QObject *parent = nullptr);

    // The columns: system field names (titles from treatmentColumnTitle) and custom names, with
    // each custom field's Data_type (its values shown as a person reads them,
    // classValueForDisplay; a missing type shows them as stored).
    void setColumns(const QStringList &systemFields, const QStringList &customNames, const QList<int> &customTypes = {});
    QStringList systemFields() const { return m_system; }
    QStringList customNames() const { return m_custom; }
    // Takes the rows the dataset holds now; later packets come through fetchMore.
    void bind(DataSet *ds);
    void clear();
    // Reads every remaining packet (sorting and searching need the whole list).
    void readAll();

    const TreatmentRow &row(int r) const { return m_rows[r]; }
    int rowOfTreatment(Currency id) const;
    void sortBy(int column, bool ascending);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
    void takeRows(int from, int to, QList<TreatmentRow> &out) const;
    QString cellText(const TreatmentRow &t, int column) const;

    DataSet *m_ds = nullptr;
    QStringList m_system, m_custom;
    QList<int> m_customTypes;
    QList<TreatmentRow> m_rows;
    int m_taken = 0; // dataset rows turned into list rows
    mutable QIcon m_icon;
};

// The mime type of treatments dragged from the browser's list: their ids, "|"-joined.
inline constexpr char TreatmentDragMimeType[] = "application/x-tarvane-treatments";
