// The view of one data source that the grids and data-aware controls work through: the
// dataset's fields, rows, cursor, state and editing operations, and the notices a data link
// receives. One adapter class implements it over the dataset layer, so the controls depend on
// this small surface only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>

enum class TxFieldType {
    Unknown, String, Memo, Boolean, Smallint, Integer, Word, LargeInt, AutoInc,
    Float, Currency, BCD, FMTBCD, Date, Time, DateTime
};

enum class TxDataState { Inactive, Browse, Edit, Insert };

// Field types summed in grid footers.
bool isTotalFieldType(TxFieldType type);
// Numbers and dates (not counters, not times): a grid column of such a field types US English.
bool isEnglishKeyboardFieldType(TxFieldType type);
// Floating-point, currency and BCD numbers (decimal entry).
bool isDecimalFieldType(TxFieldType type);
bool isNumericFieldType(TxFieldType type);
// Whether a right-to-left grid mirrors the alignment of a field of this type: text does,
// numbers, dates and times keep their side (the platform rule that grid cells follow).
bool alignmentMirrorsInRightToLeft(TxFieldType type);

class DataBinding : public QObject
{
    Q_OBJECT
public:
    explicit DataBinding(QObject *parent = nullptr) : QObject(parent) {}

    // Dataset
    virtual bool isActive() const = 0;
    virtual TxDataState state() const = 0;
    virtual bool canModify() const = 0;
    // Whether the dataset keeps a change log that is applied to a server.
    virtual bool hasChangeLog() const { return false; }
    bool isEditing() const { return state() == TxDataState::Edit || state() == TxDataState::Insert; }
    // Whether the record being edited or inserted holds a change the user made (a new record's
    // defaults do not count).
    virtual bool isModified() const { return true; }

    // Fields, looked up by name without regard to case (-1 when absent).
    virtual int fieldCount() const = 0;
    virtual QString fieldName(int field) const = 0;
    virtual int fieldIndex(const QString &name) const = 0;
    virtual TxFieldType fieldType(int field) const = 0;
    virtual int displayWidth(int field) const = 0;     // in characters
    virtual QString displayFormat(int field) const = 0;
    virtual QString displayLabel(int field) const { return fieldName(field); }
    virtual Qt::Alignment fieldAlignment(int field) const = 0;
    virtual void setFieldAlignment(int field, Qt::Alignment alignment) = 0;
    virtual bool fieldReadOnly(int field) const = 0;
    // Lookup fields: the key field they write and the (key, text) pairs they offer.
    virtual bool isLookupField(int field) const { Q_UNUSED(field); return false; }
    virtual int lookupKeyField(int field) const { Q_UNUSED(field); return -1; }
    virtual QList<QPair<QVariant, QString>> lookupItems(int field) const { Q_UNUSED(field); return {}; }

    // Rows: 0-based; the row being inserted counts while the dataset is inserting.
    virtual int rowCount() const = 0;
    virtual int currentRow() const = 0;
    virtual void setCurrentRow(int row) = 0;
    // The record number the dataset reports for a row (1-based), -1 when it has none.
    virtual int recNoOfRow(int row) const = 0;
    virtual int recordCount() const = 0;
    // Rows still on the server (a dataset that reads in packets), and reading the next ones.
    virtual bool canFetchMore() const { return false; }
    virtual void fetchMore() {}
    // Whether the rows are sorted on the client (rows read later then fall in between).
    virtual bool sortedLocally() const { return false; }
    virtual QVariant value(int row, int field) const = 0;
    virtual QString text(int row, int field) const = 0;          // the field's full text
    virtual QString displayText(int row, int field) const = 0;   // formatted for showing
    bool isEmpty() const { return rowCount() == 0; }

    // Cursor
    virtual void first() = 0;
    virtual void prior() = 0;
    virtual void next() = 0;
    virtual void last() = 0;
    virtual bool eof() const = 0;
    virtual bool bof() const = 0;
    virtual QByteArray bookmark() const = 0;
    virtual bool gotoBookmark(const QByteArray &bm) = 0;
    virtual int compareBookmarks(const QByteArray &a, const QByteArray &b) const = 0;
    virtual bool locate(const QString &field, const QVariant &value) = 0;
    virtual void disableControls() = 0;
    virtual void enableControls() = 0;
    virtual bool controlsDisabled() const = 0;

    // Current record; writers put the value into the record being edited (dataset errors
    // are thrown as AppError).
    virtual QVariant fieldValue(int field) const = 0;
    virtual QString fieldText(int field) const = 0;
    virtual void setFieldValue(int field, const QVariant &v) = 0;
    virtual void setFieldText(int field, const QString &text) = 0;

    // Operations; errors are thrown as AppError with the dataset's text.
    virtual void edit() = 0;
    virtual void insert() = 0;
    virtual void append() = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
    virtual void deleteRecord() = 0;
    virtual void refresh() = 0;
    // Sends the pending changes to the server; throws on failure.
    virtual void applyUpdates(int maxErrors) { Q_UNUSED(maxErrors); }
    // Drops the pending changes (the rows return to their state before the edits).
    virtual void cancelUpdates() {}

    // The form (or other owner) that a close action closes; null when none.
    virtual QObject *ownerForm() const { return nullptr; }

    // Before a post the dataset asks its controls to write their pending values.
    void requestUpdateData() { emit updateData(); }

signals:
    void activeChanged(bool active);
    void dataSetChanged();          // rows added, removed or reloaded
    void recordChanged(int field);  // a field of the current record (-1: the whole record)
    void dataSetScrolled();         // the cursor moved
    void editingChanged();
    void layoutChanged();           // fields added or removed
    void updateData();
    void destroyedSource();
};
