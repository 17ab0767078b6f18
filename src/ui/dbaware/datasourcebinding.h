// The data binding over the dataset layer's data source: a data link that turns the source's
// notices into the binding's signals, and row access through the dataset. Also keeps the
// display formats of fields (the dataset's fields have none), which grid footers use.
#pragma once

#include "data/datasource.h"
#include "ui/dbaware/databinding.h"

#include <QPointer>

#include <memory>

class DataSourceBinding : public DataBinding
{
    Q_OBJECT
public:
    // One binding per data source, made on first use and freed with the source.
    static DataSourceBinding *of(DataSource *source);
    ~DataSourceBinding() override;

    DataSource *source() const { return m_source; }
    DataSet *dataSet() const;
    Field *fieldAt(int field) const;

    bool isActive() const override;
    TxDataState state() const override;
    bool canModify() const override;
    bool isModified() const override;
    bool hasChangeLog() const override;
    int fieldCount() const override;
    QString fieldName(int field) const override;
    int fieldIndex(const QString &name) const override;
    TxFieldType fieldType(int field) const override;
    int displayWidth(int field) const override;
    QString displayFormat(int field) const override;
    QString displayLabel(int field) const override;
    Qt::Alignment fieldAlignment(int field) const override;
    void setFieldAlignment(int field, Qt::Alignment alignment) override;
    bool fieldReadOnly(int field) const override;
    bool isLookupField(int field) const override;
    int lookupKeyField(int field) const override;
    QList<QPair<QVariant, QString>> lookupItems(int field) const override;
    int rowCount() const override;
    int currentRow() const override;
    void setCurrentRow(int row) override;
    int recNoOfRow(int row) const override;
    int recordCount() const override;
    bool canFetchMore() const override;
    void fetchMore() override;
    bool sortedLocally() const override;
    QVariant value(int row, int field) const override;
    QString text(int row, int field) const override;
    QString displayText(int row, int field) const override;
    void first() override;
    void prior() override;
    void next() override;
    void last() override;
    bool eof() const override;
    bool bof() const override;
    QByteArray bookmark() const override;
    bool gotoBookmark(const QByteArray &bm) override;
    int compareBookmarks(const QByteArray &a, const QByteArray &b) const override;
    bool locate(const QString &field, const QVariant &value) override;
    void disableControls() override;
    void enableControls() override;
    bool controlsDisabled() const override;
    QVariant fieldValue(int field) const override;
    QString fieldText(int field) const override;
    void setFieldValue(int field, const QVariant &v) override;
    void setFieldText(int field, const QString &text) override;
    void edit() override;
    void insert() override;
    void append() override;
    void post() override;
    void cancel() override;
    void deleteRecord() override;
    void refresh() override;
    void applyUpdates(int maxErrors) override;
    void cancelUpdates() override;
    QObject *ownerForm() const override;

private:
    explicit DataSourceBinding(DataSource *source);
    class Link;
    QPointer<DataSource> m_source;
    std::unique_ptr<Link> m_link;
};

// Display format of a dataset field ("#,##0.00"), used by grid footers for totals.
void setFieldDisplayFormat(DataSet *dataSet, const QString &fieldName, const QString &format);
QString fieldDisplayFormat(const DataSet *dataSet, const QString &fieldName);

// Converts the dataset layer's type to the binding's.
TxFieldType toTxFieldType(int dataLayerFieldType);
