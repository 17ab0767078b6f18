// Data sources and data links.
#include "data/datasource.h"

#include <algorithm>

// Carries dataset events to the controls and edit requests back. A source registers with its
// dataset, passes each event to its links and then emits its own signals; a link turns the event
// into a handler call, and a field link narrows that to one field and its callbacks. Links cache
// the last active state, editing state and row, so they can tell real transitions from repeated
// events. Sources and links are held by plain pointer and unregister themselves on destruction.
DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::DataSource(DataSet *dataSet, QObject *parent) : QObject(parent)
{
    setDataSet(dataSet);
}

DataSource::~DataSource()
{
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    const auto links = m_links;
    // The link is detached before it is told, so its handlers find no dataset and its destructor
    // will not call back into this source.
    for (DataLink *l : links)
        l->m_source = nullptr, l->notify(DataEvent::ActiveChange, nullptr);
}

void DataSource::setDataSet(DataSet *ds)
{
    if (m_dataSet == ds)
        return;
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = ds;
    if (ds)
        ds->addDataSource(this);
    // Sent after registration, and also for a null dataset, so links re-read their state from the
    // new arrangement.
    dataEvent(DataEvent::ActiveChange, nullptr);
}

// To the links, disabling looks like closing: their active() includes this flag, so they must be
// told after it changes.
void DataSource::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    dataEvent(DataEvent::ActiveChange, nullptr);
}

DataSetState DataSource::state() const
{
    return m_dataSet && m_enabled ? m_dataSet->state() : DataSetState::Inactive;
}

void DataSource::edit()
{
    // Anything but Browse is left alone: a closed dataset cannot be edited and one already in Edit
    // or Insert needs no second call.
    if (m_autoEdit && m_dataSet && m_dataSet->state() == DataSetState::Browse)
        m_dataSet->edit();
}

void DataSource::addLink(DataLink *l)
{
    m_links.push_back(l);
}

void DataSource::removeLink(DataLink *l)
{
    m_links.erase(std::remove(m_links.begin(), m_links.end(), l), m_links.end());
}

void DataSource::dataEvent(DataEvent ev, Field *f)
{
    // ActiveChange must pass even when disabled, or links would never learn that they became
    // inactive.
    if (!m_enabled && ev != DataEvent::ActiveChange)
        return;
    // Handlers may add or remove links. The copy keeps the loop valid, the lookup skips links
    // removed meanwhile, and links added during the loop miss this event.
    const auto links = m_links;
    for (DataLink *l : links)
        if (std::find(m_links.begin(), m_links.end(), l) != m_links.end())
            l->notify(ev, f);
    switch (ev) {
    case DataEvent::UpdateState: case DataEvent::ActiveChange: emit stateChanged(); break;
    case DataEvent::UpdateRecord: emit updateData(); break;
    case DataEvent::FieldChange: emit dataChanged(f); break;
    default: emit dataChanged(nullptr); break;
    }
}

// ---------------------------------------------------------------- DataLink

DataLink::~DataLink()
{
    if (m_source)
        m_source->removeLink(this);
}

void DataLink::setDataSource(DataSource *source)
{
    if (m_source == source)
        return;
    if (m_source)
        m_source->removeLink(this);
    m_source = source;
    if (m_source)
        m_source->addLink(this);
    notify(DataEvent::ActiveChange, nullptr);
}

DataSet *DataLink::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

bool DataLink::active() const
{
    return m_source && m_source->enabled() && m_source->dataSet() && m_source->dataSet()->active();
}

bool DataLink::editing() const
{
    const DataSetState s = active() ? dataSet()->state() : DataSetState::Inactive;
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

void DataLink::setReadOnly(bool on)
{
    m_readOnly = on;
}

bool DataLink::edit()
{
    // A read-only dataset leaves the control as it is rather than raising at the user.
    if (!m_readOnly && active() && !editing() && dataSet()->canModify())
        m_source->edit();
    // The answer is the resulting state, so a source with automatic editing off yields false
    // unless an edit was already under way.
    return editing();
}

void DataLink::updateRecord()
{
    updateData();
}

void DataLink::notify(DataEvent ev, Field *f)
{
    const bool nowActive = active();
    // An event of another kind that reveals a changed active state is handled as an activation
    // change and then dropped, since activeChanged has the link start afresh.
    if (ev == DataEvent::ActiveChange || nowActive != m_active) {
        m_active = nowActive;
        m_editing = editing();
        m_lastRow = nowActive ? dataSet()->currentRow() : -1;
        activeChanged();
        stateChanged();
        return;
    }
    if (!nowActive)
        return;
    switch (ev) {
    case DataEvent::FieldChange:
        recordChanged(f);
        break;
    case DataEvent::RecordChange:
        recordChanged(nullptr);
        break;
    case DataEvent::DataSetChange:
        m_lastRow = dataSet()->currentRow();
        dataSetChanged();
        break;
    case DataEvent::DataSetScroll: {
        const int row = dataSet()->currentRow();
        // Moving from row 4 to row 7 gives 3; with no earlier row known the distance is 0.
        const int distance = m_lastRow < 0 ? 0 : row - m_lastRow;
        m_lastRow = row;
        dataSetScrolled(distance);
        break;
    }
    case DataEvent::LayoutChange:
        layoutChanged();
        break;
    case DataEvent::UpdateRecord:
        updateData();
        break;
    case DataEvent::UpdateState:
        // A step from Edit to Insert leaves editing() true, so editingChanged is skipped while
        // stateChanged still runs.
        if (editing() != m_editing) {
            m_editing = editing();
            editingChanged();
        }
        stateChanged();
        break;
    case DataEvent::ActiveChange:
        break;
    }
}

// ---------------------------------------------------------------- FieldDataLink

void FieldDataLink::setFieldName(const QString &name)
{
    m_fieldName = name;
    bind();
}

// The field pointer belongs to the dataset, so it is looked up again whenever activity or layout
// changes; an unknown name, an empty one or an inactive link leaves it null.
void FieldDataLink::bind()
{
    m_field = active() && !m_fieldName.isEmpty() ? dataSet()->findField(m_fieldName) : nullptr;
    showValue();
}

void FieldDataLink::showValue()
{
    // Showing the dataset's value discards whatever the control had pending, so the mark goes
    // before the callback runs.
    m_modified = false;
    if (onDataChange)
        onDataChange();
}

bool FieldDataLink::canModify() const
{
    return !readOnly() && m_field && !m_field->readOnly() && active() && dataSet()->canModify();
}

void FieldDataLink::reset()
{
    showValue();
}

void FieldDataLink::activeChanged()
{
    bind();
    if (onActiveChange)
        onActiveChange();
}

void FieldDataLink::layoutChanged() { bind(); }
void FieldDataLink::dataSetChanged() { showValue(); }
void FieldDataLink::dataSetScrolled(int) { showValue(); }

void FieldDataLink::recordChanged(Field *f)
{
    // A null field means the whole record changed, which includes this one.
    if (f == nullptr || f == m_field)
        showValue();
}

void FieldDataLink::editingChanged()
{
    if (onEditingChange)
        onEditingChange();
}

void FieldDataLink::updateData()
{
    if (m_modified && onUpdateData) {
        onUpdateData();
        // Not reached if the callback throws, so the flag is not cleared here for input that
        // failed to store.
        m_modified = false;
    }
}
