// The archive window's document list: one row per document of the open folder with the six
// fixed columns and the custom-field columns, the sort order of a header click, and the icon of
// a document's file type from the icon theme.
#pragma once

#include "core/currency.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStringList>

class DataSet;

// What the window and its commands need of one listed document.
struct DocRow
{
    int Doc_Id = 0;
    int Folder_Id = 0;
    int Status_id = 0;
    int Locked = 0;
    int Flow_ID = 0;
    Currency Treatment_id;
    Currency Emp_id;
    Currency Dept_id;
    QString Doc_name;
    QString Doc_path;
    // Columns 1 to 5 (size, version, status, user, state), then one per custom field.
    QStringList texts;
};

// The comparison of a header click: column 0 compares captions by the user's locale without
// regard to case; another column compares dates (the user's short date format) by date, texts
// ending in "KB", "MB" or "GB" by the size they express, integers by value, and anything else
// as text. Negative, zero or positive for ascending order.
int SortByColumn(const QString &a, const QString &b, int column);

// The theme icon of a file name's type (by its extension); a generic document icon otherwise.
QIcon docTypeIcon(const QString &fileName);

class DocListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int FixedColumns = 6;
    static constexpr int DocIdRole = Qt::UserRole + 1;

    explicit DocListModel(QObject *parent = nullptr);

    // The captions of columns 0 to 5 in the current language (messages 11-15 and 24).
    void setFixedCaptions(const QStringList &captions);
    // The custom-field columns by name, with each field's Data_type (shown as a person reads
    // it, classValueForDisplay); a missing type shows the value as stored.
    void setCustomColumns(const QStringList &names, const QList<int> &dataTypes = {});
    QStringList customColumns() const { return m_custom; }
    // Replaces the rows with those of the dataset (from its first row on); the texts of the
    // status column come from the three given words.
    void fill(DataSet &ds, const QString &archived, const QString &checkedOut, const QString &locked);
    // The same from the rows the dataset holds now; the rest are read a packet at a time as a
    // view scrolls to the end, and all of them before a sort.
    void fillHeld(DataSet &ds, const QString &archived, const QString &checkedOut, const QString &locked);
    void clear();
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

    const DocRow &row(int r) const { return m_rows[r]; }
    int rowOfDoc(int docId) const;
    // Sorts the rows by column (see SortByColumn); while rows remain on the server, a column
    // that shows one field of the list is sorted by the server instead.
    void sortBy(int column, bool ascending);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
    QString cellText(const DocRow &d, int column) const;
    // The list's field that a column shows alone (empty for the others), and the server's
    // sort by it; false where the rows are sorted here.
    QString sortField(int column) const;
    bool sortOnServer(int column, bool ascending);
    // Appends the dataset's held rows from position `from` on.
    void appendHeld(int from);

    QList<DocRow> m_rows;
    QPointer<DataSet> m_source; // the dataset still read from (fillHeld)
    bool m_fetching = false;
    QString m_archived, m_checkedOut, m_locked;
    QStringList m_captions;
    QStringList m_custom;
    QList<int> m_customTypes;
    mutable QHash<QString, QIcon> m_icons;
};

// The mime type of documents dragged from the list: their ids, "|"-joined.
inline constexpr char DocDragMimeType[] = "application/x-tarvane-documents";
// The mime type of a folder dragged from the tree: its id.
inline constexpr char FolderDragMimeType[] = "application/x-tarvane-folder";
