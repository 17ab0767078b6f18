// The data binding over the dataset layer's data source.
#include "ui/dbaware/datasourcebinding.h"

#include "data/datasource.h"
#include "data/valuetext.h"
#include "core/errors.h"

#include <QWidget>

// Adapts a data source and its dataset to the binding interface. Notices travel outwards: the
// private link receives them from the data layer and re-emits them as the binding's signals.
// Requests travel inwards through dataSet() and fieldAt(), which look the objects up afresh on
// each call, so the dataset may be exchanged at run time and a missing one gives a neutral answer
// or no action. Exceptions from the dataset are not caught here and reach the caller.
class DataSourceBinding::Link : public DataLink
{
public:
    explicit Link(DataSourceBinding *owner) : m_owner(owner) {}

protected:
    void activeChanged() override { emit m_owner->activeChanged(active()); }
    void dataSetChanged() override { emit m_owner->dataSetChanged(); }
    // A notice without a field concerns the whole record and becomes -1, the value the signal's
    // listeners test for.
    void recordChanged(Field *f) override { emit m_owner->recordChanged(f ? f->index() : -1); }
    void editingChanged() override { emit m_owner->editingChanged(); }
    void layoutChanged() override { emit m_owner->layoutChanged(); }
    void dataSetScrolled(int) override { emit m_owner->dataSetScrolled(); }
    void updateData() override { emit m_owner->updateData(); }
    // Shares a signal with editingChanged() because isEditing() is derived from state(); listeners
    // must therefore cope with being notified when the editing flag itself is unchanged.
    void stateChanged() override { emit m_owner->editingChanged(); }

private:
    DataSourceBinding *m_owner;
};

// The source becomes the QObject parent, which both frees the binding with it and lets of() find
// it again later.
DataSourceBinding::DataSourceBinding(DataSource *source)
    : DataBinding(source), m_source(source), m_link(std::make_unique<Link>(this))
{
    // Notices raised while attaching reach no listener, since nobody can have connected yet; a
    // control has to read the current state itself after obtaining the binding.
    m_link->setDataSource(source);
}

// Defined here, where Link is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
DataSourceBinding::~DataSourceBinding() = default;

DataSourceBinding *DataSourceBinding::of(DataSource *source)
{
    if (!source)
        return nullptr;
    // Searching direct children only keeps a binding that belongs to some object nested below the
    // source from being taken for this one's.
    if (auto *b = source->findChild<DataSourceBinding *>(QString(), Qt::FindDirectChildrenOnly))
        return b;
    return new DataSourceBinding(source);
}

DataSet *DataSourceBinding::dataSet() const
{
    // m_source is a QPointer and turns null once the source is destroyed, so late calls end up in
    // the no-dataset case.
    return m_source ? m_source->dataSet() : nullptr;
}

Field *DataSourceBinding::fieldAt(int field) const
{
    DataSet *ds = dataSet();
    // Accepts 0 to fieldCount() - 1: with five fields, 4 gives a field, while 5 and the -1 of a
    // failed fieldIndex() give null. Callers rely on this instead of checking the index
    // themselves.
    return (ds && field >= 0 && field < ds->fieldCount()) ? ds->field(field) : nullptr;
}

bool DataSourceBinding::isActive() const
{
    return m_link->active();
}

TxDataState DataSourceBinding::state() const
{
    if (!m_source)
        return TxDataState::Inactive;
    switch (m_source->state()) {
    case DataSetState::Browse: return TxDataState::Browse;
    case DataSetState::Edit: return TxDataState::Edit;
    case DataSetState::Insert: return TxDataState::Insert;
    // Any other dataset state counts as Inactive, which also makes isEditing() false for it.
    default: return TxDataState::Inactive;
    }
}

bool DataSourceBinding::canModify() const
{
    DataSet *ds = dataSet();
    // Both sides must agree: the dataset has to be modifiable and this binding's own link must not
    // be read-only.
    return ds && ds->canModify() && !m_link->readOnly();
}

bool DataSourceBinding::isModified() const
{
    DataSet *ds = dataSet();
    return ds && ds->modified();
}

bool DataSourceBinding::hasChangeLog() const
{
    DataSet *ds = dataSet();
    return ds && ds->logChanges() && ds->remoteServer();
}

int DataSourceBinding::fieldCount() const
{
    DataSet *ds = dataSet();
    return ds ? ds->fieldCount() : 0;
}

QString DataSourceBinding::fieldName(int field) const
{
    Field *f = fieldAt(field);
    return f ? f->fieldName() : QString();
}

int DataSourceBinding::fieldIndex(const QString &name) const
{
    DataSet *ds = dataSet();
    Field *f = ds ? ds->findField(name) : nullptr;
    return f ? f->index() : -1;
}

// Types without a case become Unknown. No case yields FMTBCD, so fieldType() never reports it for
// a field behind this binding.
TxFieldType toTxFieldType(int t)
{
    switch (FieldType(t)) {
    case FieldType::String: return TxFieldType::String;
    case FieldType::SmallInt: return TxFieldType::Smallint;
    case FieldType::Integer: return TxFieldType::Integer;
    case FieldType::Word: return TxFieldType::Word;
    case FieldType::LargeInt: return TxFieldType::LargeInt;
    case FieldType::AutoInc: return TxFieldType::AutoInc;
    case FieldType::Boolean: return TxFieldType::Boolean;
    case FieldType::Float: return TxFieldType::Float;
    case FieldType::Currency: return TxFieldType::Currency;
    case FieldType::BCD: return TxFieldType::BCD;
    case FieldType::Date: return TxFieldType::Date;
    case FieldType::Time: return TxFieldType::Time;
    case FieldType::DateTime: return TxFieldType::DateTime;
    case FieldType::Memo: return TxFieldType::Memo;
    default: return TxFieldType::Unknown;
    }
}

TxFieldType DataSourceBinding::fieldType(int field) const
{
    Field *f = fieldAt(field);
    return f ? toTxFieldType(int(f->dataType())) : TxFieldType::Unknown;
}

int DataSourceBinding::displayWidth(int field) const
{
    Field *f = fieldAt(field);
    return f ? f->displayWidth() : 0;
}

QString DataSourceBinding::displayFormat(int field) const
{
    Field *f = fieldAt(field);
    // The format is kept under the field's name, not its index, so it stays with the field when
    // the order of the fields changes.
    return f ? fieldDisplayFormat(dataSet(), f->fieldName()) : QString();
}

QString DataSourceBinding::displayLabel(int field) const
{
    Field *f = fieldAt(field);
    return f ? f->displayLabel() : QString();
}

Qt::Alignment DataSourceBinding::fieldAlignment(int field) const
{
    Field *f = fieldAt(field);
    return f ? f->alignment() : Qt::AlignLeft;
}

void DataSourceBinding::setFieldAlignment(int field, Qt::Alignment alignment)
{
    if (Field *f = fieldAt(field))
        f->setAlignment(alignment);
}

bool DataSourceBinding::fieldReadOnly(int field) const
{
    Field *f = fieldAt(field);
    // A lookup field is written through its key field, so the grid may still edit it.
    return f && f->readOnly() && f->kind() != FieldKind::Lookup;
}

bool DataSourceBinding::isLookupField(int field) const
{
    Field *f = fieldAt(field);
    return f && f->kind() == FieldKind::Lookup && f->lookupDataSet;
}

int DataSourceBinding::lookupKeyField(int field) const
{
    Field *f = fieldAt(field);
    return f && f->kind() == FieldKind::Lookup ? fieldIndex(f->keyFields) : -1;
}

QList<QPair<QVariant, QString>> DataSourceBinding::lookupItems(int field) const
{
    QList<QPair<QVariant, QString>> items;
    Field *f = fieldAt(field);
    // An inactive lookup dataset, or one lacking the key or result field, offers an empty list
    // rather than an error.
    if (!f || !f->lookupDataSet || !f->lookupDataSet->active())
        return items;
    DataSet *lds = f->lookupDataSet;
    Field *key = lds->findField(f->lookupKeyFields);
    Field *result = lds->findField(f->lookupResultField);
    if (!key || !result)
        return items;
    // Reads by row number and pairs the stored key, which is what gets written, with the formatted
    // text the user sees.
    for (int r = 0; r < lds->rowCount(); ++r)
        items.append({lds->valueAt(r, key->index()), lds->displayTextAt(r, result->index())});
    return items;
}

int DataSourceBinding::rowCount() const
{
    DataSet *ds = dataSet();
    // An inactive dataset reports no rows, which makes isEmpty() true as well.
    return ds && ds->active() ? ds->rowCount() : 0;
}

int DataSourceBinding::currentRow() const
{
    DataSet *ds = dataSet();
    return ds && ds->active() ? ds->currentRow() : -1;
}

void DataSourceBinding::setCurrentRow(int row)
{
    // Selecting the row that is already current is skipped, so a grid echoing the cursor position
    // back causes no further move.
    if (DataSet *ds = dataSet(); ds && row != ds->currentRow())
        ds->moveToRow(row);
}

int DataSourceBinding::recNoOfRow(int row) const
{
    DataSet *ds = dataSet();
    if (!ds || !ds->active())
        return -1;
    if (ds->state() == DataSetState::Insert) {
        // The record being inserted has no number yet, and the rows below it keep theirs.
        if (row == ds->currentRow())
            return -1;
        // With the new record at row 2, rows 0 and 1 report 1 and 2, row 2 reports -1, and row 3
        // reports 3, the number it had before the insertion pushed it down.
        return row > ds->currentRow() ? row : row + 1;
    }
    return row + 1;
}

int DataSourceBinding::recordCount() const
{
    DataSet *ds = dataSet();
    return ds ? ds->recordCount() : 0;
}

bool DataSourceBinding::canFetchMore() const
{
    DataSet *ds = dataSet();
    return ds && ds->canFetchMore();
}

void DataSourceBinding::fetchMore()
{
    if (DataSet *ds = dataSet())
        ds->fetchMore();
}

bool DataSourceBinding::sortedLocally() const
{
    DataSet *ds = dataSet();
    // Either way of choosing an index, by field names or by index name, counts as a local sort.
    return ds && (!ds->indexFieldNames().isEmpty() || !ds->indexName().isEmpty());
}

QVariant DataSourceBinding::value(int row, int field) const
{
    DataSet *ds = dataSet();
    Field *f = fieldAt(field);
    if (!ds || !f)
        return {};
    QVariant v = ds->valueAt(row, field);
    // Currency is a data layer type; handing it out as a double lets grids calculate with the
    // value without knowing that type.
    if (v.userType() == qMetaTypeId<Currency>())
        return v.value<Currency>().toDouble();
    return v;
}

QString DataSourceBinding::text(int row, int field) const
{
    DataSet *ds = dataSet();
    Field *f = fieldAt(field);
    if (!ds || !f)
        return QString();
    // A Field takes no row and speaks for the current record, so it serves that row alone, giving
    // the same text as fieldText(). Other rows are converted from their stored value.
    if (row == ds->currentRow())
        return f->asString();
    return valueToText(f->dataType(), ds->valueAt(row, field), false);
}

QString DataSourceBinding::displayText(int row, int field) const
{
    DataSet *ds = dataSet();
    Field *f = fieldAt(field);
    if (!ds || !f)
        return QString();
    return ds->displayTextAt(row, field);
}

void DataSourceBinding::first() { if (DataSet *ds = dataSet()) ds->first(); }
void DataSourceBinding::prior() { if (DataSet *ds = dataSet()) ds->prior(); }
void DataSourceBinding::next() { if (DataSet *ds = dataSet()) ds->next(); }
void DataSourceBinding::last() { if (DataSet *ds = dataSet()) ds->last(); }

bool DataSourceBinding::eof() const
{
    DataSet *ds = dataSet();
    // Without a dataset both eof() and bof() are true, so a loop that runs until either one ends
    // at once.
    return !ds || ds->eof();
}

bool DataSourceBinding::bof() const
{
    DataSet *ds = dataSet();
    return !ds || ds->bof();
}

QByteArray DataSourceBinding::bookmark() const
{
    DataSet *ds = dataSet();
    if (!ds)
        return {};
    const Bookmark b = ds->bookmark();
    // The bookmark is the record number as decimal text, for example "12" for record 12; an
    // invalid one becomes an empty array.
    return b.isValid() ? QByteArray::number(b.record) : QByteArray();
}

bool DataSourceBinding::gotoBookmark(const QByteArray &bm)
{
    DataSet *ds = dataSet();
    bool ok = false;
    const int record = bm.toInt(&ok);
    // An empty array does not parse as a number, so the result of bookmark() without a position is
    // refused here before the cursor is touched.
    if (!ds || !ok || !ds->bookmarkValid(Bookmark{record}))
        return false;
    ds->gotoBookmark(Bookmark{record});
    return true;
}

int DataSourceBinding::compareBookmarks(const QByteArray &a, const QByteArray &b) const
{
    // Compared as numbers because the text would order wrongly: "10" sorts before "9" byte by
    // byte. Text that does not parse counts as 0.
    const int x = a.toInt(), y = b.toInt();
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool DataSourceBinding::locate(const QString &field, const QVariant &value)
{
    DataSet *ds = dataSet();
    return ds && ds->locate(field, value);
}

void DataSourceBinding::disableControls() { if (DataSet *ds = dataSet()) ds->disableControls(); }
void DataSourceBinding::enableControls() { if (DataSet *ds = dataSet()) ds->enableControls(); }

bool DataSourceBinding::controlsDisabled() const
{
    DataSet *ds = dataSet();
    return ds && ds->controlsDisabled();
}

QVariant DataSourceBinding::fieldValue(int field) const
{
    Field *f = fieldAt(field);
    // Hands the field's value on as it is; the conversion of Currency to double happens in value()
    // only.
    return f ? f->value() : QVariant();
}

QString DataSourceBinding::fieldText(int field) const
{
    Field *f = fieldAt(field);
    return f ? f->asString() : QString();
}

void DataSourceBinding::setFieldValue(int field, const QVariant &v)
{
    if (Field *f = fieldAt(field))
        f->setValue(v);
}

void DataSourceBinding::setFieldText(int field, const QString &text)
{
    if (Field *f = fieldAt(field))
        f->setAsString(text);
}

// These operations do nothing without a dataset, so a normal return does not prove that anything
// was done. Errors pass through as exceptions for the caller to handle.
void DataSourceBinding::edit() { if (DataSet *ds = dataSet()) ds->edit(); }
void DataSourceBinding::insert() { if (DataSet *ds = dataSet()) ds->insert(); }
void DataSourceBinding::append() { if (DataSet *ds = dataSet()) ds->append(); }
void DataSourceBinding::post() { if (DataSet *ds = dataSet()) ds->post(); }
void DataSourceBinding::cancel() { if (DataSet *ds = dataSet()) ds->cancel(); }
void DataSourceBinding::deleteRecord() { if (DataSet *ds = dataSet()) ds->deleteRecord(); }
void DataSourceBinding::refresh() { if (DataSet *ds = dataSet()) ds->refresh(); }

void DataSourceBinding::applyUpdates(int maxErrors)
{
    DataSet *ds = dataSet();
    if (!ds)
        return;
    const int errors = ds->applyUpdates(maxErrors);
    // More errors than tolerated is a failure even when the dataset kept quiet about it.
    if (maxErrors >= 0 && errors > maxErrors)
        throw AppError(QStringLiteral("%1 error(s) while applying updates").arg(errors));
}

void DataSourceBinding::cancelUpdates()
{
    if (DataSet *ds = dataSet())
        ds->cancelUpdates();
}

QObject *DataSourceBinding::ownerForm() const
{
    // Climbs from the source through its parents to the first widget and answers with that
    // widget's top-level window, so a source held by a nested panel still yields the whole form. A
    // chain without widgets gives null.
    for (QObject *o = m_source; o; o = o->parent())
        if (auto *w = qobject_cast<QWidget *>(o))
            return w->window();
    return nullptr;
}

void setFieldDisplayFormat(DataSet *dataSet, const QString &fieldName, const QString &format)
{
    // Stored as a dynamic property on the dataset, so it lives exactly as long as the dataset
    // does. Lower-casing the name makes "Total" and "TOTAL" share the key "txDisplayFormat.total",
    // matching the case-insensitive field lookup.
    if (dataSet)
        dataSet->setProperty(("txDisplayFormat." + fieldName.toLower()).toUtf8().constData(), format);
}

QString fieldDisplayFormat(const DataSet *dataSet, const QString &fieldName)
{
    if (!dataSet)
        return QString();
    // The key must be built exactly as in setFieldDisplayFormat(). A format never set reads as an
    // invalid variant, which converts to an empty string.
    return dataSet->property(("txDisplayFormat." + fieldName.toLower()).toUtf8().constData()).toString();
}
