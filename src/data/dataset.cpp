// The in-memory dataset: states, cursor, editing, change log, indexes and Locate.
#include "data/dataset.h"
#include "data/datapacket.h"

#include "data/datasource.h"
#include "data/dataseterror.h"
#include "data/valuetext.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <numeric>

namespace {
// Splits a semicolon-separated field list, trims the names and drops empty ones, keeping their
// order: "A; ;B " gives "A" and "B". An empty result is no error here; keyPartsOf and
// locateHeldRow raise it themselves.
QStringList splitNames(const QString &names)
{
    QStringList out;
    for (const QString &n : names.split(u';', Qt::SkipEmptyParts)) {
        const QString t = n.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Raises the event handler's exception after restoring nothing: handlers abort by throwing.
void fire(const DataSet::Event &e, DataSet &ds)
{
    if (e)
        e(ds);
}
} // namespace

// Open-addressing table of the first row per key, built once per field set and order and
// dropped on any change; it makes repeated Locate calls constant time.
struct DataSet::LocateCache
{
    // The searched field names, lower-cased and joined with semicolons, so the same fields in
    // another letter case reuse the table.
    QString fields;
    bool caseInsensitive = false;
    // The value of m_version when the table was built. The entries are row numbers in m_view, so a
    // sort outdates them just as a changed value does.
    quint64 version = 0;
    std::vector<int> cols;
    std::vector<qint32> table; // rows; -1 empty
    // Table size less one. The size is a power of two, so masking a hash yields a valid start
    // position.
    size_t mask = 0;
};

// A new dataset holds no rows or structure; createDataSet or a load builds them from field
// definitions.
DataSet::DataSet(QObject *parent) : QObject(parent) {}

// Releases the server's instance and detaches the data sources. It does not go through close(), so
// beforeClose and afterClose do not fire, and changes not yet applied are dropped.
DataSet::~DataSet()
{
    releaseInstance();
    // Iterates over a copy, because a source that detaches may take itself out of m_sources
    // through removeDataSource during the loop.
    const auto sources = m_sources;
    for (DataSource *s : sources)
        s->setDataSet(nullptr);
}

// ---------------------------------------------------------------- structure

void DataSet::setFieldDefs(const FieldDefs &defs)
{
    if (active())
        throw DataSetError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_defs = defs;
}

// Adds one definition for the next createDataSet. Names and types are not checked here;
// buildStructure rejects duplicates, blank names and unknown types when the dataset opens.
void DataSet::addFieldDef(const QString &name, FieldType type, int size, quint8 flags)
{
    if (active())
        throw DataSetError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_defs.append(FieldDef(name, type, size, flags));
}

// The dataset owns the field and the returned pointer is a plain reference to it. The field has no
// store column until buildStructure assigns one, and its values come from onCalcFields through
// calcRecord.
Field *DataSet::addCalculatedField(const QString &name, FieldType type, int size)
{
    if (active())
        throw DataSetError(QStringLiteral("Cannot perform this operation on an open dataset"));
    auto f = std::unique_ptr<Field>(new Field(this, FieldDef(name, type, size), FieldKind::Calculated));
    m_fields.push_back(std::move(f));
    return m_fields.back().get();
}

// keyFields name fields of this dataset and lookupKeyFields their counterparts in lookupDataSet,
// matched by position. No value is stored: valueAt runs the search each time the field is read.
Field *DataSet::addLookupField(const QString &name, FieldType type, int size, DataSet *lookupDataSet,
                               const QString &keyFields, const QString &lookupKeyFields, const QString &resultField)
{
    if (active())
        throw DataSetError(QStringLiteral("Cannot perform this operation on an open dataset"));
    auto f = std::unique_ptr<Field>(new Field(this, FieldDef(name, type, size), FieldKind::Lookup));
    f->lookupDataSet = lookupDataSet;
    f->keyFields = keyFields;
    f->lookupKeyFields = lookupKeyFields;
    f->lookupResultField = resultField;
    m_fields.push_back(std::move(f));
    return m_fields.back().get();
}

// Data fields come first, in the definitions' order; calculated and lookup fields keep
// their objects (and so the pointers that controls hold) across reopenings.
void DataSet::buildStructure(const FieldDefs &defs)
{
    // The definitions are checked in full before anything is altered, so a rejected set leaves the
    // present fields and rows as they were.
    for (const FieldDef &d : defs) {
        if (d.type == FieldType::Unknown)
            throw DataSetError(QStringLiteral("Field '%1' has no data type").arg(d.name));
        if (d.name.trimmed().isEmpty())
            throw DataSetError(QStringLiteral("A field has no name"));
    }
    for (qsizetype i = 0; i < defs.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            if (defs[i].name.compare(defs[j].name, Qt::CaseInsensitive) == 0)
                throw DataSetError(QStringLiteral("Duplicate field name '%1'").arg(defs[i].name));
    // The old fields are sorted out in two steps: calculated and lookup fields move to extra, and
    // what remains in old are data fields that may be reused below. A moved entry stays behind as
    // a null pointer, hence the null tests.
    std::vector<std::unique_ptr<Field>> old;
    old.swap(m_fields);
    std::vector<std::unique_ptr<Field>> extra;
    for (auto &f : old)
        if (f && f->kind() != FieldKind::Data)
            extra.push_back(std::move(f));
    m_defs = defs;
    m_storeDefs = defs;
    for (const FieldDef &d : defs) {
        std::unique_ptr<Field> f;
        // A field with the same name and type keeps its object, so pointers held outside stay
        // good. If the type differs a new object is made, and the old one is destroyed when this
        // function ends.
        for (auto &o : old)
            if (o && o->fieldName().compare(d.name, Qt::CaseInsensitive) == 0 && o->dataType() == d.type) {
                f = std::move(o);
                break;
            }
        // The new definition replaces the old one except for the Hidden flag, which is carried
        // over from the existing field.
        if (f)
            f->m_def = FieldDef(d.name, d.type, d.size, quint8((d.flags & ~FieldDef::Hidden) | (f->m_def.flags & FieldDef::Hidden)));
        else
            f.reset(new Field(this, d, FieldKind::Data));
        m_fields.push_back(std::move(f));
    }
    m_dataFieldCount = int(defs.size());
    // Calculated fields get store columns behind the data columns, lookup fields get none. With
    // three data fields, then a lookup and a calculated field, the calculated one has index 4 but
    // column 3, so m_index and m_col must not be interchanged.
    for (auto &f : extra) {
        if (f->kind() == FieldKind::Calculated) {
            f->m_col = int(m_storeDefs.size());
            m_storeDefs.append(f->m_def);
        }
        m_fields.push_back(std::move(f));
    }
    for (int i = 0; i < int(m_fields.size()); ++i) {
        m_fields[size_t(i)]->m_index = i;
        if (i < m_dataFieldCount)
            m_fields[size_t(i)]->m_col = i;
    }
    // The rows go together with the store's columns: records hold slot numbers that mean nothing
    // after the reset.
    m_store.reset(m_storeDefs);
    m_recs.clear();
    m_view.clear();
    m_freeSlots.clear();
    m_cur = -1;
    m_changeCount = 0;
    m_seq = 0;
    m_pendingRec = -1;
    m_editSlot = -1;
    m_locateCache.reset();
    ++m_version;
}

// Opens an empty dataset from the definitions alone, without a provider. An open dataset is closed
// first, which drops its rows and its change log.
void DataSet::createDataSet()
{
    if (m_defs.isEmpty())
        throw DataSetError(QStringLiteral("Field definitions are missing"));
    if (active())
        close();
    fire(beforeOpen, *this);
    buildStructure(m_defs);
    activate();
}

// Last step of each way of opening. It expects the structure, the records and an unsorted m_view
// to be in place, and puts the dataset into Browse on its first row.
void DataSet::activate()
{
    // Index fields are resolved now that the structure is known; an index on fields the
    // new structure lacks is dropped rather than failing the open.
    m_activeKey.clear();
    try {
        if (!m_indexName.isEmpty()) {
            for (const IndexDef &d : m_indexDefs)
                if (d.name.compare(m_indexName, Qt::CaseInsensitive) == 0)
                    m_activeKey = keyPartsOf(d.fields, d.descFields, d.options);
        } else if (!m_indexFieldNames.trimmed().isEmpty()) {
            m_activeKey = keyPartsOf(m_indexFieldNames, {}, 0);
        }
    } catch (const DataSetError &) {
        m_activeKey.clear();
        m_indexName.clear();
        m_indexFieldNames.clear();
    }
    m_state = DataSetState::Browse;
    // Calculated values must exist before the sort, since an index may use a calculated field. The
    // cursor is set after the sort so that it stands on the first row in index order.
    calcAll();
    sortView();
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    m_modified = false;
    // Controls are told before afterOpen runs, so a handler that moves the cursor or edits finds
    // them already attached to the new structure.
    notify(DataEvent::ActiveChange);
    fire(afterOpen, *this);
}

// Opening an open dataset does nothing. Without a provider and its name there is nothing to read
// from; such a dataset is opened through createDataSet or a load.
void DataSet::open()
{
    if (active())
        return;
    if (m_provider && !m_providerName.isEmpty()) {
        fire(beforeOpen, *this);
        openFromProvider();
        return;
    }
    throw DataSetError(QStringLiteral("Missing data provider or data packet"));
}

// Asks the provider for the first packet in m_serverOrder and loads it; fetchMore brings the rest
// on demand. If the load fails, the server's instance is given back before the exception goes on.
void DataSet::openFromProvider()
{
    const ProviderPacket first = m_provider->openPaged(m_providerName, m_serverOrder);
    try {
        // Known before the rows are loaded, so afterOpen sees the dataset as it will stay.
        m_instance = first.instance;
        m_more = first.more;
        // A negative count means it has not been asked for; recordCount fetches it when first
        // needed.
        m_serverCount = -1;
        loadFromPacket(first.data);
        // Counts the rows that came from the server, not the rows held, so that later local
        // inserts and deletes do not distort recordCount.
        m_fetched = int(m_recs.size());
    } catch (...) {
        releaseInstance();
        throw;
    }
}

// Forgets the paging state and closes the instance on the server. The members are reset before the
// call, so the dataset no longer refers to the instance even if the call fails, and a second call
// does nothing.
void DataSet::releaseInstance()
{
    m_movedKeys.clear();
    const int instance = m_instance;
    m_instance = 0;
    m_more = false;
    m_fetched = 0;
    m_serverCount = -1;
    if (instance != 0 && m_provider) {
        try {
            m_provider->closePaged(instance);
        } catch (...) {
            // The server frees what a session leaves open when the session ends.
        }
    }
}

// Reads one further packet behind the records held. It does nothing during Insert, because cancel
// removes the pending record with pop_back and therefore needs it to be the last one.
void DataSet::fetchMore()
{
    if (!m_more || !m_provider || !active() || m_state == DataSetState::Insert)
        return;
    const ProviderPacket p = m_provider->fetchPacket(m_instance);
    m_more = p.more;
    const int before = int(m_recs.size());
    if (!p.data.isEmpty())
        appendDataPacket(p.data, *this);
    // The difference also includes copies that appendRows marks as gone: the server has delivered
    // them, so they are no longer outstanding.
    m_fetched += int(m_recs.size()) - before;
}

void DataSet::fetchAll()
{
    while (m_more && active() && m_state != DataSetState::Insert)
        fetchMore();
}

// Takes the records from firstRec on into the view, after their values have been put into the
// store. The current record stays current even when an active index sorts new rows before it.
void DataSet::appendRows(int firstRec)
{
    // Noted before the view grows: the cursor stood on the last held row with m_eof set, which
    // stops being true once more rows follow.
    const bool atEnd = m_eof && !m_view.empty() && m_cur == int(m_view.size()) - 1;
    const Bookmark here = bookmark();
    for (size_t i = size_t(firstRec); i < m_recs.size(); ++i) {
        // A row changed here may move past the rows read so far in the server's order and
        // come again: the row held (with the changes) stays, the copy is dropped.
        if (!m_movedKeys.isEmpty() && m_movedKeys.contains(keyText(m_recs[i].slot))) {
            m_recs[i].gone = true;
            continue;
        }
        calcRecord(m_recs[i].slot);
        m_view.push_back(qint32(i));
    }
    // Adding at the end is right for record order only. With an index the view is sorted again and
    // the cursor is found by record number, since its row number may have changed.
    if (!m_activeKey.empty()) {
        sortView();
        if (here.isValid())
            m_cur = int(std::find(m_view.begin(), m_view.end(), here.record) - m_view.begin());
    }
    if (atEnd && int(m_recs.size()) > firstRec)
        m_eof = false;
    m_locateCache.reset();
    ++m_version;
    notify(DataEvent::DataSetChange);
}

// Joins the values of the InKey fields into one text for m_movedKeys. The separator after each
// value keeps composite keys apart: 1 and 23 would otherwise read the same as 12 and 3.
QString DataSet::keyText(int slot) const
{
    QString text;
    for (int i = 0; i < m_dataFieldCount; ++i)
        if (m_defs[i].has(FieldDef::InKey))
            text += m_store.variant(i, slot).toString() + u'\x1f';
    return text;
}

// Writes a key as the order text sent to the provider, for example "CITY;NAME DESC". The same text
// serves to compare an index with the server's order, so its form must stay the same in both uses.
QString DataSet::orderText(const std::vector<KeyPart> &key) const
{
    QStringList terms;
    for (const KeyPart &k : key)
        terms.append(m_storeDefs[k.col].name + (k.desc ? QStringLiteral(" DESC") : QString()));
    return terms.join(u';');
}

// True when the active index is the order in which the provider delivers the rows. sortView and
// placeCurrent then leave the rows in record order.
bool DataSet::inServerOrder() const
{
    return m_provider && !m_serverOrder.isEmpty() && !m_activeKey.empty() && orderText(m_activeKey) == m_serverOrder;
}

// Has the server deliver the rows in the new order when only part of them is held, as sorting that
// part would not show the true first rows. Returns false when the caller can sort locally: no rows
// outstanding, the order already in use, or changes in the log that a reopening would lose.
bool DataSet::reorderOnServer(const std::vector<KeyPart> &key)
{
    if (!m_more || !m_provider || m_changeCount > 0)
        return false;
    const QString order = orderText(key);
    if (order == m_serverOrder)
        return false;
    m_serverOrder = order;
    const bool hadCursor = m_cur >= 0;
    disableControls();
    // close() raises m_generation, so its value is put back before the rows are read again.
    // Disabled controls see the closing and reopening as one layout change.
    try {
        // The same rows in another order: what was read of them (their count) still holds.
        const quint64 rows = m_generation;
        close();
        m_generation = rows;
        openFromProvider();
    } catch (...) {
        enableControls();
        throw;
    }
    // The record numbers now stand for other rows, so the cursor goes to the first row and the
    // callers drop the bookmark they took before.
    if (hadCursor && !m_view.empty())
        m_cur = 0;
    enableControls();
    return true;
}

// Drops rows, change log and an unfinished edit without posting. A handler of beforeClose can
// prevent it by throwing, since nothing has been touched by then. The field objects and
// definitions remain for the next opening.
void DataSet::close()
{
    if (!active())
        return;
    fire(beforeClose, *this);
    ++m_generation;
    releaseInstance();
    m_state = DataSetState::Inactive;
    m_store.reset(m_storeDefs);
    m_recs.clear();
    m_view.clear();
    m_freeSlots.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    m_changeCount = 0;
    m_pendingRec = -1;
    m_editSlot = -1;
    m_modified = false;
    m_locateCache.reset();
    ++m_version;
    notify(DataEvent::ActiveChange);
    fire(afterClose, *this);
}

void DataSet::requireActive() const
{
    if (!active())
        throw DataSetError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// Letter case is ignored and the first match wins. In an open dataset data fields stand first, so
// they take precedence over a calculated or lookup field of the same name.
Field *DataSet::findField(QStringView name) const
{
    for (const auto &f : m_fields)
        if (QStringView(f->m_def.name).compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

QList<Field *> DataSet::fields() const
{
    QList<Field *> out;
    out.reserve(qsizetype(m_fields.size()));
    for (const auto &f : m_fields)
        out << f.get();
    return out;
}

// The raising form of findField, for callers that cannot go on without the field.
Field *DataSet::fieldByName(QStringView name) const
{
    if (Field *f = findField(name))
        return f;
    throw DataSetError(QStringLiteral("Field '%1' not found").arg(name.toString()));
}

// ---------------------------------------------------------------- slots and rows

int DataSet::activeSlot() const
{
    // The slot that field access works on, or -1 without a current record. During an edit it is
    // the working copy, and inside onCalcFields the record being computed, which need not be the
    // cursor's.
    switch (m_state) {
    case DataSetState::Inactive: return -1;
    case DataSetState::CalcFields: return m_calcSlot;
    case DataSetState::Edit: case DataSetState::Insert: return m_editSlot;
    default: return m_cur < 0 ? -1 : m_recs[size_t(m_view[size_t(m_cur)])].slot;
    }
}

// The slot with the values as the server knows them, or -1 for a record the server does not have
// yet. While an unmodified record is being edited, its own slot still holds those values, because
// the edit works on a copy.
int DataSet::oldSlot() const
{
    if (m_cur < 0 || m_state == DataSetState::Inactive)
        return -1;
    const Rec &r = m_recs[size_t(m_view[size_t(m_cur)])];
    if (m_state == DataSetState::Insert && m_view[size_t(m_cur)] == m_pendingRec)
        return -1;
    if (r.status == UpdateStatus::Modified)
        return r.orig;
    if (r.status == UpdateStatus::Inserted)
        return -1;
    return r.slot;
}

// Gives the edited row its working copy, so grids and searches see values not yet posted. The row
// must be a valid index into m_view; callers check the range.
int DataSet::slotAtRow(int row) const
{
    if (row == m_cur && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        return m_editSlot;
    return m_recs[size_t(m_view[size_t(row)])].slot;
}

// Reuses the slot freed last before the store grows, so repeated edits and Locate calls do not add
// a slot each time.
int DataSet::takeSlot()
{
    if (!m_freeSlots.empty()) {
        const int s = m_freeSlots.back();
        m_freeSlots.pop_back();
        return s;
    }
    return m_store.appendSlot();
}

// Accepts -1 as no slot. A slot must be freed once only: a second time would put it on the free
// list twice and give two records the same storage.
void DataSet::freeSlot(int slot)
{
    if (slot < 0)
        return;
    m_store.clearSlot(slot);
    m_freeSlots.push_back(slot);
}

// The value at a view row, null outside the range. A lookup field is resolved by searching the
// other dataset with this row's key values, which may make that dataset fetch further packets.
QVariant DataSet::valueAt(int row, int fieldIndex) const
{
    if (row < 0 || row >= rowCount())
        return {};
    const Field *f = field(fieldIndex);
    if (f->kind() == FieldKind::Lookup) {
        if (!f->lookupDataSet || !f->lookupDataSet->active())
            return {};
        QVariantList keys;
        for (const QString &k : splitNames(f->keyFields)) {
            const Field *kf = findField(k);
            // A key field that is missing or is itself a lookup field contributes null, since it
            // has no column here.
            keys << (kf && kf->kind() != FieldKind::Lookup ? m_store.variant(kf->m_col, slotAtRow(row)) : QVariant());
        }
        // A single key is passed bare and several as a list, the two forms that locateHeldRow
        // tells apart by the number of field names.
        return f->lookupDataSet->lookup(f->lookupKeyFields, keys.size() == 1 ? keys.first() : QVariant(keys),
                                        f->lookupResultField);
    }
    return m_store.variant(f->m_col, slotAtRow(row));
}

bool DataSet::isNullAt(int row, int fieldIndex) const
{
    if (row < 0 || row >= rowCount())
        return true;
    const Field *f = field(fieldIndex);
    if (f->kind() == FieldKind::Lookup)
        return valueAt(row, fieldIndex).isNull();
    return m_store.isNull(f->m_col, slotAtRow(row));
}

// Stored text is returned straight from the column. Other types, lookup fields and rows out of
// range take the way through valueAt and valueToText.
QString DataSet::displayTextAt(int row, int fieldIndex) const
{
    const Field *f = field(fieldIndex);
    if (f->kind() != FieldKind::Lookup && row >= 0 && row < rowCount() && isTextType(f->dataType())) {
        const int slot = slotAtRow(row);
        return m_store.isNull(f->m_col, slot) ? QString() : m_store.text(f->m_col, slot);
    }
    return valueToText(f->dataType(), valueAt(row, fieldIndex), true);
}

// ---------------------------------------------------------------- notifications

void DataSet::addDataSource(DataSource *ds)
{
    // A source is registered once; a second entry would deliver each event to it twice.
    if (std::find(m_sources.begin(), m_sources.end(), ds) == m_sources.end())
        m_sources.push_back(ds);
}

void DataSet::removeDataSource(DataSource *ds)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), ds), m_sources.end());
}

// Passes an event to the data sources, or remembers while controls are disabled that something
// happened. The single events are not kept: enableControls sends a summary.
void DataSet::notify(DataEvent ev, Field *f)
{
    if (m_disableCount > 0) {
        // UpdateRecord must reach the controls even now: it is how their typed values
        // get into the record before a post.
        if (ev != DataEvent::UpdateRecord) {
            m_pendingNotify = true;
            if (ev == DataEvent::ActiveChange || ev == DataEvent::LayoutChange)
                m_pendingLayout = true;
            return;
        }
    }
    // The copy lets a source be added or removed while the events are being delivered.
    const auto sources = m_sources;
    for (DataSource *s : sources)
        s->dataEvent(ev, f);
}

// For changes that are to be announced at once. insertPendingAt and leaveEdit write m_state
// directly, since their events must wait until the record and the view agree again.
void DataSet::setState(DataSetState s)
{
    if (m_state == s)
        return;
    m_state = s;
    notify(DataEvent::UpdateState);
}

// Marks row-dependent caches as outdated; the Locate table is rebuilt when its version differs.
void DataSet::dataChanged()
{
    ++m_version;
}

// Calls nest. The outermost one records the state, against which enableControls later decides what
// to announce.
void DataSet::disableControls()
{
    if (m_disableCount++ == 0) {
        m_stateAtDisable = m_state;
        m_pendingNotify = false;
        m_pendingLayout = false;
    }
}

// Sends the summary when the outermost pair closes; a call without a matching disableControls is
// ignored.
void DataSet::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // If the dataset was open before and is open now, a closing and reopening in between amounts
    // to a new layout. ActiveChange is sent only if it really went from open to closed or the
    // reverse.
    if (m_pendingLayout)
        notify(active() == (m_stateAtDisable != DataSetState::Inactive) ? DataEvent::LayoutChange : DataEvent::ActiveChange);
    if (m_pendingNotify) {
        if (m_state != m_stateAtDisable)
            notify(DataEvent::UpdateState);
        notify(DataEvent::DataSetChange);
    }
    m_pendingNotify = m_pendingLayout = false;
}

// ---------------------------------------------------------------- navigation

int DataSet::recordCount() const
{
    // The total including rows not yet fetched, without the record being inserted. It may ask the
    // server, once per instance if the answer is a valid count.
    if (!active())
        return 0;
    const int held = int(m_view.size()) - (m_pendingRec >= 0 ? 1 : 0);
    if (!m_more)
        return held;
    if (m_serverCount < 0)
        m_serverCount = m_provider->recordCount(m_instance);
    // Held rows plus those the server still has. With 1000 rows on the server, 200 fetched and one
    // inserted here, that is 201 + 800 = 1001. Without a valid answer from the server only the
    // held rows count.
    return m_serverCount < 0 ? held : held + qMax(0, m_serverCount - m_fetched);
}

// Counts from 1; -1 without a current record and during Insert, when the new record has no place
// yet.
int DataSet::recNo() const
{
    if (!active() || m_cur < 0 || m_state == DataSetState::Insert)
        return -1;
    return m_cur + 1;
}

// Moves the cursor between the two scroll events. With always set the events fire even if the row
// stays the same, but the controls are told only of a real move. A beforeScroll handler that
// throws leaves m_cur where it was.
void DataSet::scrollTo(int row, bool always)
{
    if (row == m_cur && !always)
        return;
    fire(beforeScroll, *this);
    const int old = m_cur;
    m_cur = row;
    if (old != row)
        notify(DataEvent::DataSetScroll);
    fire(afterScroll, *this);
}

// Ends an edit before the cursor moves: changes are posted and an untouched record is cancelled.
// If the post fails, the exception keeps the caller from moving.
void DataSet::requireBrowse()
{
    requireActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        checkBrowseMode();
}

void DataSet::first()
{
    requireBrowse();
    scrollTo(m_view.empty() ? -1 : 0, true);
    m_bof = true;
    m_eof = m_view.empty();
}

// The end of the set is known only when the rest has been fetched, so this can load a large result
// completely.
void DataSet::last()
{
    requireBrowse();
    fetchAll();
    scrollTo(int(m_view.size()) - 1, true);
    m_eof = true;
    m_bof = m_view.empty();
}

void DataSet::next() { moveBy(1); }
void DataSet::prior() { moveBy(-1); }

// Moves by up to distance rows and returns how far it got. m_bof or m_eof is set only when the
// move was cut short: from row 7 of rows 0 to 9, moveBy(5) stops at 9, returns 2 and sets m_eof,
// whereas moveBy(2) reaches the same row without setting it.
int DataSet::moveBy(int distance)
{
    requireBrowse();
    // Fetches until the target row is held or the server has no more, so that the clamp below
    // meets the real end and not the end of a packet.
    while (distance > 0 && m_more && m_cur + distance > int(m_view.size()) - 1)
        fetchMore();
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return 0;
    }
    const int target = std::clamp(m_cur + distance, 0, int(m_view.size()) - 1);
    const int moved = target - m_cur;
    m_bof = distance < 0 && moved != distance;
    m_eof = distance > 0 && moved != distance;
    if (distance == 0)
        m_bof = m_eof = false;
    if (moved != 0)
        scrollTo(target, false);
    return moved;
}

// Takes a row number counted from 1 and fetches up to it. A number out of range is ignored and
// leaves the cursor and the flags alone.
void DataSet::setRecNo(int n)
{
    requireBrowse();
    while (m_more && n > int(m_view.size()))
        fetchMore();
    if (n < 1 || n > int(m_view.size()))
        return;
    m_bof = m_eof = false;
    scrollTo(n - 1, false);
}

// The same with a row number counted from 0, as valueAt and the view use it.
void DataSet::moveToRow(int row)
{
    setRecNo(row + 1);
}

// A bookmark is the record's index in m_recs, not its row, so it survives sorting. After a reload
// the same index can stand for another row.
Bookmark DataSet::bookmark() const
{
    if (!active() || m_cur < 0)
        return {};
    return Bookmark{m_view[size_t(m_cur)]};
}

// Records that are gone or deleted keep their place in m_recs, so that the indexes of the others
// do not shift; a bookmark to one of them is no longer valid.
bool DataSet::bookmarkValid(Bookmark b) const
{
    if (!active() || b.record < 0 || size_t(b.record) >= m_recs.size())
        return false;
    const Rec &r = m_recs[size_t(b.record)];
    return !r.gone && r.status != UpdateStatus::Deleted;
}

void DataSet::gotoBookmark(Bookmark b)
{
    requireBrowse();
    if (!bookmarkValid(b))
        throw DataSetError(QStringLiteral("Record not found"));
    const auto it = std::find(m_view.begin(), m_view.end(), b.record);
    if (it == m_view.end())
        throw DataSetError(QStringLiteral("Record not found"));
    m_bof = m_eof = false;
    scrollTo(int(it - m_view.begin()), true);
}

// ---------------------------------------------------------------- editing

void DataSet::edit()
{
    // Starts an edit on a copy of the current record. The record itself stays untouched until
    // post, so cancel only has to drop the copy. An empty dataset goes to insert instead, and a
    // second call during an edit does nothing.
    requireActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_readOnly)
        throw DataSetError(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_view.empty()) {
        insert();
        return;
    }
    fire(beforeEdit, *this);
    m_editSlot = takeSlot();
    m_store.copySlot(m_recs[size_t(m_view[size_t(m_cur)])].slot, m_editSlot);
    m_modified = false;
    setState(DataSetState::Edit);
    notify(DataEvent::RecordChange);
    fire(afterEdit, *this);
}

void DataSet::insert()
{
    requireBrowse();
    if (m_readOnly)
        throw DataSetError(QStringLiteral("Cannot modify a read-only dataset"));
    fire(beforeInsert, *this);
    m_modified = false;
    // The new record goes in front of the current row, or to row 0 if there is none.
    insertPendingAt(m_cur < 0 ? 0 : m_cur);
}

// The new record goes behind the rows held. With an active local index, post moves it to its
// sorted place.
void DataSet::append()
{
    requireBrowse();
    if (m_readOnly)
        throw DataSetError(QStringLiteral("Cannot modify a read-only dataset"));
    fire(beforeInsert, *this);
    insertPendingAt(int(m_view.size()));
}

// Adds the record to the end of m_recs and shows it at row at. Unlike edit, there is no copy: the
// record's own slot is the edit slot, so post has nothing to swap and cancel frees a single slot.
void DataSet::insertPendingAt(int at)
{
    Rec r;
    r.slot = takeSlot();
    r.status = UpdateStatus::Inserted;
    m_recs.push_back(r);
    m_pendingRec = int(m_recs.size()) - 1;
    m_view.insert(m_view.begin() + at, m_pendingRec);
    m_cur = at;
    m_editSlot = r.slot;
    m_state = DataSetState::Insert;
    // Runs in Insert state so that the handler can fill in defaults. m_modified is cleared
    // afterwards, so a record with nothing but defaults counts as untouched and checkBrowseMode
    // cancels it.
    fire(onNewRecord, *this);
    m_modified = false;
    ++m_version;
    notify(DataEvent::UpdateState);
    notify(DataEvent::DataSetChange);
    fire(afterInsert, *this);
}

// Called after a value was set. Values written by onCalcFields are passed over: they are no change
// by the user, and reacting to them would start the calculation again from within itself.
void DataSet::fieldChanged(Field *f)
{
    if (m_state == DataSetState::CalcFields)
        return;
    m_modified = true;
    if (f->kind() == FieldKind::Data && onCalcFields)
        calcRecord(m_editSlot);
    notify(DataEvent::FieldChange, f);
}

// Runs onCalcFields on one slot. State and m_calcSlot point field access to that slot for the
// duration and are restored on an exception too; saving both also lets calls nest.
void DataSet::calcRecord(int slot)
{
    if (!onCalcFields || slot < 0)
        return;
    const DataSetState saved = m_state;
    const int savedCalc = m_calcSlot;
    m_state = DataSetState::CalcFields;
    m_calcSlot = slot;
    // Calculated columns are cleared first, so a field the handler leaves out is null and does not
    // keep its earlier result.
    for (int i = m_dataFieldCount; i < int(m_storeDefs.size()); ++i)
        m_store.setNull(i, slot);
    try {
        onCalcFields(*this);
    } catch (...) {
        m_state = saved;
        m_calcSlot = savedCalc;
        throw;
    }
    m_state = saved;
    m_calcSlot = savedCalc;
}

// Recomputes the records that can be shown. Without calculated columns there is nowhere to store a
// result, so the handler is not run.
void DataSet::calcAll()
{
    if (!onCalcFields || m_storeDefs.size() == m_dataFieldCount)
        return;
    for (const Rec &r : m_recs)
        if (!r.gone && r.status != UpdateStatus::Deleted)
            calcRecord(r.slot);
}

// Numbers a record at its first change only. Later edits keep the number, so the log lists records
// in the order they were first changed.
void DataSet::markChanged(Rec &r)
{
    if (r.seq == 0)
        r.seq = ++m_seq;
}

// Stores the edit in the record and the change log. The checks come before anything is altered, so
// when one raises, the dataset stays in its edit state with the typed values and the user can
// correct them.
void DataSet::post()
{
    requireActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    // Comes first, so that text still sitting in a control reaches the record before the handler
    // and the checks see it.
    notify(DataEvent::UpdateRecord);
    fire(beforePost, *this);
    for (int i = 0; i < m_dataFieldCount; ++i) {
        const FieldDef &d = m_defs[i];
        // An AutoInc field may be posted as null even if it is Required.
        if (d.has(FieldDef::Required) && d.type != FieldType::AutoInc && m_store.isNull(i, m_editSlot))
            throw DataSetError(QStringLiteral("Field '%1' must have a value").arg(d.name));
    }
    const int recIndex = m_view[size_t(m_cur)];
    checkUnique(recIndex, m_editSlot);
    Rec &r = m_recs[size_t(recIndex)];
    if (m_state == DataSetState::Insert) {
        m_pendingRec = -1;
        if (m_logChanges) {
            markChanged(r);
            ++m_changeCount;
        } else {
            // Without a change log the record counts as stored at once and does not appear in a
            // delta.
            r.status = UpdateStatus::Unmodified;
        }
    } else if (!m_store.sameValues(r.slot, m_editSlot)) {
        if (!m_logChanges) {
            freeSlot(r.slot);
        } else if (r.status == UpdateStatus::Unmodified) {
            // The replaced slot becomes the server's version. If a record in slot 7 is edited in
            // slot 12, orig is 7 and slot 12; a second edit in slot 20 frees 12 and leaves orig at
            // 7.
            r.orig = r.slot;
            r.status = UpdateStatus::Modified;
            markChanged(r);
            ++m_changeCount;
        } else {
            freeSlot(r.slot); // an earlier edit of ours; the server's version stays in orig
        }
        r.slot = m_editSlot;
    } else {
        // Nothing differs from the record, so the copy is dropped and the record enters no change
        // log.
        freeSlot(m_editSlot);
    }
    leaveEdit();
    calcRecord(r.slot);
    ++m_version;
    // Remembers the key while packets are outstanding, since the changed row may be delivered
    // again further on; appendRows drops that copy.
    if (m_more && inServerOrder() && r.status != UpdateStatus::Unmodified)
        m_movedKeys.insert(keyText(r.slot));
    // The record may have new key values, so it is moved within the view before the events let
    // others read the rows.
    placeCurrent();
    announceEditEnd(afterPost);
}

// Drops the edit. An inserted record disappears from the view and from m_recs, an edited one keeps
// its untouched slot. Outside an edit nothing happens, so it can also be called after a post that
// has already completed.
void DataSet::cancel()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    fire(beforeCancel, *this);
    if (m_state == DataSetState::Insert) {
        m_view.erase(m_view.begin() + m_cur);
        freeSlot(m_recs[size_t(m_pendingRec)].slot);
        m_recs.pop_back(); // the pending record is always the last one
        m_pendingRec = -1;
        if (m_cur >= int(m_view.size()))
            m_cur = int(m_view.size()) - 1;
    } else {
        freeSlot(m_editSlot);
    }
    leaveEdit();
    ++m_version;
    announceEditEnd(afterCancel);
}

// Returns to Browse without telling anyone. The callers finish the records and the view first and
// then call announceEditEnd.
void DataSet::leaveEdit()
{
    m_editSlot = -1;
    m_modified = false;
    m_state = DataSetState::Browse;
}

void DataSet::announceEditEnd(const Event &after)
{
    notify(DataEvent::UpdateState);
    notify(DataEvent::DataSetChange);
    fire(after, *this);
}

void DataSet::checkBrowseMode()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    // Controls write their pending text into the record now, which can set m_modified; the test
    // below would otherwise cancel a typed change.
    notify(DataEvent::UpdateRecord);
    if (m_modified)
        post();
    else
        cancel();
}

// Removes the current row from the view. What stays in m_recs depends on the log: a row the server
// knows is kept as Deleted, one it has not seen leaves only an empty place. During Insert this is
// the same as cancel.
void DataSet::deleteRecord()
{
    requireActive();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_view.empty())
        throw DataSetError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (m_readOnly)
        throw DataSetError(QStringLiteral("Cannot modify a read-only dataset"));
    if (m_state == DataSetState::Edit)
        cancel();
    fire(beforeDelete, *this);
    const int recIndex = m_view[size_t(m_cur)];
    Rec &r = m_recs[size_t(recIndex)];
    if (!m_logChanges) {
        freeSlot(r.slot);
        if (r.orig >= 0)
            freeSlot(r.orig);
        if (r.status != UpdateStatus::Unmodified)
            --m_changeCount;
        // The place in m_recs is kept and marked gone; removing it would shift the record numbers
        // in m_view and in bookmarks.
        r = Rec{};
        r.gone = true;
    } else if (r.status == UpdateStatus::Inserted) {
        // Inserted and deleted again before it was applied: the server need not hear of it, so it
        // leaves the log altogether.
        freeSlot(r.slot);
        r.gone = true;
        r.slot = -1;
        --m_changeCount;
    } else if (r.status == UpdateStatus::Modified) {
        // The edits are void, and the log needs the server's version to find the row. The record
        // already counts as changed, so neither its number nor m_changeCount is touched.
        freeSlot(r.slot);
        r.slot = r.orig;
        r.status = UpdateStatus::Deleted;
    } else {
        // From here slot and orig name the same storage, which is why mergeRec frees only one of
        // them.
        r.orig = r.slot;
        r.status = UpdateStatus::Deleted;
        markChanged(r);
        ++m_changeCount;
    }
    m_view.erase(m_view.begin() + m_cur);
    // The cursor keeps its row number and so stands on the following row. Only after deleting the
    // last row does it step back, and it ends at -1 when no row is left.
    if (m_cur >= int(m_view.size()))
        m_cur = int(m_view.size()) - 1;
    m_eof = m_view.empty();
    m_bof = m_view.empty();
    ++m_version;
    notify(DataEvent::DataSetChange);
    fire(afterDelete, *this);
}

// Assigns the values to the data fields by position. Surplus values are ignored, and fields
// without a value keep what onNewRecord gave them. If a value is refused or the post fails, the
// half-filled record is taken out again.
void DataSet::appendRecord(const QVariantList &values)
{
    append();
    try {
        for (int i = 0; i < values.size() && i < m_dataFieldCount; ++i)
            m_fields[size_t(i)]->setValue(values[i]);
        post();
    } catch (...) {
        cancel();
        throw;
    }
}

// Deletes the held rows one by one, so that each goes through the change log and the delete
// events. If a handler throws, the rows deleted so far stay deleted and the controls are enabled
// again.
void DataSet::emptyDataSet()
{
    requireActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        cancel();
    disableControls();
    try {
        while (!m_view.empty()) {
            m_cur = 0;
            deleteRecord();
        }
    } catch (...) {
        enableControls();
        throw;
    }
    enableControls();
}

UpdateStatus DataSet::updateStatus() const
{
    if (!active() || m_cur < 0)
        return UpdateStatus::Unmodified;
    return m_recs[size_t(m_view[size_t(m_cur)])].status;
}

// ---------------------------------------------------------------- indexes

std::vector<DataSet::KeyPart> DataSet::keyPartsOf(const QString &fields, const QString &descFields, quint8 options) const
{
    // Resolves names to store columns. The Descending option reverses every part, descFields only
    // the parts it names: "CITY;NAME" with descFields "NAME" sorts cities upwards and names
    // downwards within a city. Lookup fields are refused because they have no column.
    std::vector<KeyPart> key;
    const QStringList desc = splitNames(descFields);
    for (const QString &name : splitNames(fields)) {
        const Field *f = fieldByName(name);
        if (f->kind() == FieldKind::Lookup)
            throw DataSetError(QStringLiteral("Field '%1' cannot be used in an index").arg(name));
        const bool d = (options & IndexDef::Descending) || desc.contains(name, Qt::CaseInsensitive);
        key.push_back(KeyPart{f->m_col, d, (options & IndexDef::CaseInsensitive) != 0});
    }
    if (key.empty())
        throw DataSetError(QStringLiteral("An index needs at least one field"));
    return key;
}

// Compares two slots part by part; the first difference decides, with its sign reversed for a
// descending part.
int DataSet::compareSlots(const std::vector<KeyPart> &key, int a, int b) const
{
    for (const KeyPart &k : key) {
        const int c = m_store.compare(k.col, a, b, k.ci);
        if (c != 0)
            return k.desc ? -c : c;
    }
    return 0;
}

// Only registers the index. In a closed dataset the fields are not checked until activate, and a
// Unique index is tested against the rows when setIndexName selects it and again at each post.
void DataSet::addIndex(const QString &name, const QString &fields, quint8 options, const QString &descFields)
{
    for (const IndexDef &d : m_indexDefs)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            throw DataSetError(QStringLiteral("Index '%1' already exists").arg(name));
    if (active())
        keyPartsOf(fields, descFields, options); // the fields must exist
    m_indexDefs.append(IndexDef{name, fields, descFields, options});
}

void DataSet::deleteIndex(const QString &name)
{
    for (qsizetype i = 0; i < m_indexDefs.size(); ++i)
        if (m_indexDefs[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            // An index in use is switched off first, which puts the rows back in record order
            // while its definition still exists.
            if (m_indexName.compare(name, Qt::CaseInsensitive) == 0)
                setIndexName({});
            m_indexDefs.removeAt(i);
            return;
        }
    throw DataSetError(QStringLiteral("Index '%1' not found").arg(name));
}

// Selects an index by name, or none for an empty name. It replaces an order set by
// setIndexFieldNames, as only one of the two is in force at a time.
void DataSet::setIndexName(const QString &name)
{
    const IndexDef *def = nullptr;
    for (const IndexDef &d : m_indexDefs)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            def = &d;
    if (!name.isEmpty() && !def)
        throw DataSetError(QStringLiteral("Index '%1' not found").arg(name));
    // The closed dataset just remembers the choice; activate resolves it against the structure
    // then known.
    if (!active()) {
        m_indexName = def ? def->name : QString();
        m_indexFieldNames.clear();
        return;
    }
    // An edit is ended before the bookmark is taken, because a cancelled insert would remove the
    // record it points to.
    checkBrowseMode();
    std::vector<KeyPart> key;
    if (def)
        key = keyPartsOf(def->fields, def->descFields, def->options);
    Bookmark here = bookmark();
    if (reorderOnServer(key))
        here = Bookmark{};
    const std::vector<KeyPart> savedKey = m_activeKey;
    // Set before the uniqueness test, since compareRecords reads m_activeKey. If the test fails,
    // the saved key is put back before raising.
    m_activeKey = key;
    if (def && (def->options & IndexDef::Unique)) {
        // A unique index over rows that repeat a key cannot be taken.
        std::vector<qint32> probe = m_view;
        // Sorts a copy, so the view stays as it is if the index is refused. Equal keys end up next
        // to each other, so comparing neighbours is enough.
        std::sort(probe.begin(), probe.end(), [&](qint32 a, qint32 b) { return compareRecords(a, b) < 0; });
        for (size_t i = 1; i < probe.size(); ++i)
            if (compareSlots(m_activeKey, m_recs[size_t(probe[i - 1])].slot, m_recs[size_t(probe[i])].slot) == 0) {
                m_activeKey = savedKey;
                throw DataSetError(QStringLiteral("Key violation"));
            }
    }
    m_indexName = def ? def->name : QString();
    m_indexFieldNames.clear();
    sortView();
    if (here.isValid())
        m_cur = int(std::find(m_view.begin(), m_view.end(), here.record) - m_view.begin());
    notify(DataEvent::DataSetChange);
}

// Marks the named fields as the key and clears the mark on the others. Both the definitions and
// the existing field objects carry flags, so both are updated; names that match nothing are
// ignored.
void DataSet::setKeyFields(const QString &fields)
{
    const QStringList names = fields.split(u';', Qt::SkipEmptyParts);
    const auto mark = [&names](FieldDef &d) {
        const bool key = std::any_of(names.begin(), names.end(), [&d](const QString &n) {
            return n.trimmed().compare(d.name, Qt::CaseInsensitive) == 0;
        });
        d.flags = key ? quint8(d.flags | FieldDef::InKey) : quint8(d.flags & ~FieldDef::InKey);
    };
    for (FieldDef &d : m_defs)
        mark(d);
    for (auto &f : m_fields)
        mark(f->m_def);
}

// Sorts by a plain field list without a named index, ascending and case-sensitive. An empty list
// returns to record order.
void DataSet::setIndexFieldNames(const QString &fields)
{
    if (!active()) {
        m_indexFieldNames = fields;
        m_indexName.clear();
        return;
    }
    checkBrowseMode();
    Bookmark here = bookmark();
    const std::vector<KeyPart> key = fields.trimmed().isEmpty() ? std::vector<KeyPart>{} : keyPartsOf(fields, {}, 0);
    if (reorderOnServer(key))
        here = Bookmark{};
    m_activeKey = key;
    m_indexFieldNames = fields;
    m_indexName.clear();
    sortView();
    if (here.isValid())
        m_cur = int(std::find(m_view.begin(), m_view.end(), here.record) - m_view.begin());
    notify(DataEvent::DataSetChange);
}

// Equal keys are ordered by record number. Two different records therefore never compare equal,
// which gives std::sort and the binary search in placeCurrent one definite order.
int DataSet::compareRecords(int ra, int rb) const
{
    const int c = compareSlots(m_activeKey, m_recs[size_t(ra)].slot, m_recs[size_t(rb)].slot);
    if (c != 0)
        return c;
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

// Collects the visible records anew and sorts them. Needed after steps that bring deleted records
// back or remove inserted ones; the caller has to set m_cur again, since the rows may have moved.
void DataSet::rebuildView()
{
    m_view.clear();
    m_view.reserve(m_recs.size());
    for (size_t i = 0; i < m_recs.size(); ++i)
        if (!m_recs[i].gone && m_recs[i].status != UpdateStatus::Deleted)
            m_view.push_back(qint32(i));
    sortView();
}

void DataSet::sortView()
{
    // The Locate table stores row numbers, so each sort makes it outdated.
    ++m_version;
    // Rows the server sorted stay as they came: the engine orders texts by the archive's
    // collation, which the local comparison does not know, and later packets continue it.
    if (m_activeKey.empty() || inServerOrder()) {
        std::sort(m_view.begin(), m_view.end());
        return;
    }
    // The common case, one column: the keys are taken out of the columns once and sorted
    // with their record numbers, so that comparisons touch neither records nor null bits.
    if (m_activeKey.size() == 1) {
        const KeyPart k = m_activeKey.front();
        const ColumnStore &st = m_store;
        const FieldType t = st.type(k.col);
        if (isTextType(t) && !k.ci) {
            // The key is a view into the store's memory, valid because the store does not change
            // during the sort.
            struct Item { QByteArrayView key; qint32 rec; bool notNull; };
            std::vector<Item> items;
            items.reserve(m_view.size());
            for (const qint32 r : m_view) {
                const int slot = m_recs[size_t(r)].slot;
                const bool nn = !st.isNull(k.col, slot);
                items.push_back(Item{nn ? st.utf8(k.col, slot) : QByteArrayView(), r, nn});
            }
            const auto less = [](const Item &a, const Item &b) {
                // Nulls come first in ascending order and, through the reversed comparison, last
                // in descending order.
                if (a.notNull != b.notNull)
                    return !a.notNull;
                const int c = ColumnStore::compareText(a.key, b.key, false);
                return c != 0 ? c < 0 : a.rec < b.rec;
            };
            if (k.desc)
                std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
                    // Only differing keys are reversed. Equal ones still go by ascending record
                    // number, as compareRecords orders them in the other paths.
                    if (a.notNull != b.notNull || a.key != b.key)
                        return less(b, a);
                    return a.rec < b.rec;
                });
            else
                std::sort(items.begin(), items.end(), less);
            for (size_t i = 0; i < items.size(); ++i)
                m_view[i] = items[i].rec;
            return;
        }
        // The remaining types are compared through their integer form. Float and Blob go to the
        // general comparison below.
        if (!isTextType(t) && t != FieldType::Float && t != FieldType::Blob) {
            struct Item { qint64 key; qint32 rec; bool notNull; };
            std::vector<Item> items;
            items.reserve(m_view.size());
            for (const qint32 r : m_view) {
                const int slot = m_recs[size_t(r)].slot;
                const bool nn = !st.isNull(k.col, slot);
                // The 0 for a null is a filler: notNull is compared before the key, so a null does
                // not mix with a real 0.
                items.push_back(Item{nn ? st.intValue(k.col, slot) : 0, r, nn});
            }
            if (k.desc)
                std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
                    if (a.notNull != b.notNull)
                        return a.notNull;
                    if (a.key != b.key)
                        return a.key > b.key;
                    return a.rec < b.rec;
                });
            else
                std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
                    if (a.notNull != b.notNull)
                        return !a.notNull;
                    if (a.key != b.key)
                        return a.key < b.key;
                    return a.rec < b.rec;
                });
            for (size_t i = 0; i < items.size(); ++i)
                m_view[i] = items[i].rec;
            return;
        }
    }
    std::sort(m_view.begin(), m_view.end(), [this](qint32 a, qint32 b) { return compareRecords(a, b) < 0; });
}

// Moves just the current record to its sorted place after a post. The other rows are still in
// order, so one binary search replaces a full sort. It works only once the record has left the
// view, as its old position would break that order.
void DataSet::placeCurrent()
{
    if (m_activeKey.empty() || m_cur < 0 || inServerOrder())
        return;
    const qint32 rec = m_view[size_t(m_cur)];
    m_view.erase(m_view.begin() + m_cur);
    const auto it = std::lower_bound(m_view.begin(), m_view.end(), rec,
                                     [this](qint32 a, qint32 b) { return compareRecords(a, b) < 0; });
    // The row number is taken before the insert, which may invalidate the iterator.
    m_cur = int(it - m_view.begin());
    m_view.insert(it, rec);
}

// Raises a key violation if the values in slot repeat the key of a record other than rec, for each
// Unique index. It sees the rows in the view, so rows still on the server are not covered.
void DataSet::checkUnique(int rec, int slot) const
{
    for (const IndexDef &d : m_indexDefs) {
        if (!(d.options & IndexDef::Unique))
            continue;
        const std::vector<KeyPart> key = keyPartsOf(d.fields, d.descFields, d.options);
        if (d.name.compare(m_indexName, Qt::CaseInsensitive) == 0) {
            // The active index keeps the other records in order around the one being
            // posted (which may stand out of place): a binary search on each side finds
            // any equal key.
            const auto cur = std::find(m_view.begin(), m_view.end(), rec);
            const auto search = [&](std::vector<qint32>::const_iterator from, std::vector<qint32>::const_iterator to) {
                auto it = std::lower_bound(from, to, slot, [&](qint32 r, int s) {
                    return compareSlots(key, m_recs[size_t(r)].slot, s) < 0;
                });
                if (it != to && compareSlots(key, m_recs[size_t(*it)].slot, slot) == 0)
                    throw DataSetError(QStringLiteral("Key violation"));
            };
            search(m_view.cbegin(), cur);
            search(cur == m_view.end() ? cur : cur + 1, m_view.cend());
            continue;
        }
        // The view is not sorted by this index, so each row has to be compared.
        for (const qint32 other : m_view) {
            if (other == rec)
                continue;
            if (compareSlots(key, m_recs[size_t(other)].slot, slot) == 0)
                throw DataSetError(QStringLiteral("Key violation"));
        }
    }
}

// ---------------------------------------------------------------- Locate

bool DataSet::locateRow(const QString &keyFields, const QVariant &keyValues, int options, int *row)
{
    // Past the held rows, the search reads on packet by packet.
    for (;;) {
        // Each round searches all held rows again, because with an active index the fetched rows
        // may have been sorted in anywhere. An insert in progress stops the paging, as fetchMore
        // would do nothing and the loop would not end.
        if (locateHeldRow(keyFields, keyValues, options, row))
            return true;
        if (!m_more || m_state == DataSetState::Insert)
            return false;
        fetchMore();
    }
}

// Finds the first matching row among those held, without moving the cursor. A partial key and a
// search during an edit go through the rows one by one; otherwise the hash table answers. When
// nothing matches, row is set to -1.
bool DataSet::locateHeldRow(const QString &keyFields, const QVariant &keyValues, int options, int *row)
{
    requireActive();
    const QStringList names = splitNames(keyFields);
    if (names.isEmpty())
        throw DataSetError(QStringLiteral("Locate needs at least one field"));
    QVariantList values;
    // A single field takes the value as it is. Several fields need a QVariantList; anything else
    // leaves the list empty and is reported as, say, 2 fields but 0 values.
    if (names.size() == 1)
        values << keyValues;
    else if (keyValues.metaType().id() == QMetaType::QVariantList)
        values = keyValues.toList();
    if (values.size() != names.size())
        throw DataSetError(QStringLiteral("Locate: %1 fields but %2 values").arg(names.size()).arg(values.size()));

    // The key goes into a scratch slot in the store's own form, so that comparisons and
    // hashes are those of the stored values.
    std::vector<int> cols;
    std::vector<const Field *> flds;
    for (const QString &n : names) {
        const Field *f = fieldByName(n);
        if (f->kind() == FieldKind::Lookup)
            throw DataSetError(QStringLiteral("Field '%1' cannot be used in Locate").arg(n));
        cols.push_back(f->m_col);
        flds.push_back(f);
    }
    const bool ci = options & LocateCaseInsensitive;
    const bool partial = options & LocatePartialKey;
    const int scratch = const_cast<DataSet *>(this)->takeSlot();
    // Gives the scratch slot back on each way out, exceptions included; otherwise every search
    // would use up a slot.
    struct SlotGuard {
        DataSet *ds; int slot;
        ~SlotGuard() { ds->freeSlot(slot); }
    } guard{this, scratch};
    for (size_t i = 0; i < cols.size(); ++i) {
        FieldDef def = flds[i]->def();
        def.size = 0; // a key longer than the field simply finds nothing
        StoredValue sv;
        try {
            sv = valueToStored(def, values[qsizetype(i)]);
        } catch (const DataSetError &) {
            *row = -1;
            return false; // a value the field cannot hold matches no record
        }
        switch (sv.kind) {
        case StoredValue::Null: m_store.setNull(cols[i], scratch); break;
        case StoredValue::Int: m_store.setInt(cols[i], scratch, sv.i); break;
        case StoredValue::Float: m_store.setFloat(cols[i], scratch, sv.d); break;
        case StoredValue::Text: m_store.setText(cols[i], scratch, sv.text); break;
        case StoredValue::Bytes: m_store.setBytes(cols[i], scratch, sv.bytes.constData(), sv.bytes.size()); break;
        }
    }

    // Partial search: the leading fields must be equal and the last one must begin with the given
    // text. "NAME;CITY" with "Smith" and "Lon" finds a Smith in London. If the last field is not
    // text, it must be equal too.
    if (partial) {
        const int last = cols.back();
        for (int r = 0; r < int(m_view.size()); ++r) {
            const int slot = slotAtRow(r);
            bool match = true;
            for (size_t i = 0; i + 1 < cols.size() && match; ++i)
                match = m_store.compare(cols[i], slot, scratch, ci) == 0;
            if (!match)
                continue;
            if (isTextType(m_store.type(last))) {
                // Null matches only null here, so an empty prefix does not find rows without a
                // value.
                if (m_store.isNull(last, scratch) || m_store.isNull(last, slot)) {
                    match = m_store.isNull(last, scratch) && m_store.isNull(last, slot);
                } else {
                    const QByteArrayView text = m_store.utf8(last, slot), prefix = m_store.utf8(last, scratch);
                    match = ci ? m_store.text(last, slot).startsWith(m_store.text(last, scratch), Qt::CaseInsensitive)
                               : text.startsWith(prefix);
                }
            } else {
                match = m_store.compare(last, slot, scratch, ci) == 0;
            }
            if (match) {
                *row = r;
                return true;
            }
        }
        *row = -1;
        return false;
    }

    // Uses the same case rule as equalAt. Values that compare equal must hash alike, or the table
    // would miss them.
    const auto hashOf = [&](int slot) {
        size_t h = 0;
        for (int c : cols)
            h = h * 1000003u ^ m_store.hashValue(c, slot, ci);
        return h;
    };
    const auto equalAt = [&](int slot) {
        for (int c : cols)
            if (m_store.compare(c, slot, scratch, ci) != 0)
                return false;
        return true;
    };
    // Values typed into the edit slot do not raise m_version, so the table could not be trusted to
    // reflect them; an edit therefore neither uses nor builds it.
    const bool editing = m_state == DataSetState::Edit || m_state == DataSetState::Insert;
    LocateCache *cache = m_locateCache.get();
    const QString cacheKey = names.join(u';').toLower();
    if (!editing && (!cache || cache->version != m_version || cache->fields != cacheKey || cache->caseInsensitive != ci)) {
        m_locateCache = std::make_unique<LocateCache>();
        cache = m_locateCache.get();
        cache->fields = cacheKey;
        cache->caseInsensitive = ci;
        cache->version = m_version;
        cache->cols = cols;
        size_t size = 16;
        // At least twice as many places as rows: 100 rows give 256. Since half the table or more
        // stays empty, every probe ends at an empty place, even for a key that does not occur.
        while (size < m_view.size() * 2)
            size <<= 1;
        cache->table.assign(size, -1);
        cache->mask = size - 1;
        for (int r = 0; r < int(m_view.size()); ++r) {
            const int slot = m_recs[size_t(m_view[size_t(r)])].slot;
            size_t i = hashOf(slot) & cache->mask;
            for (;;) {
                const qint32 at = cache->table[i];
                if (at < 0) {
                    cache->table[i] = r;
                    break;
                }
                bool same = true;
                // A taken place means either the same key or a collision. Only the comparison
                // tells, and on a collision the search goes on to the next place, wrapping round
                // at the end.
                const int atSlot = m_recs[size_t(m_view[size_t(at)])].slot;
                for (int c : cols)
                    if (m_store.compare(c, atSlot, slot, ci) != 0) {
                        same = false;
                        break;
                    }
                if (same)
                    break; // the earlier row stays: Locate finds the first
                i = (i + 1) & cache->mask;
            }
        }
    }
    if (editing) {
        for (int r = 0; r < int(m_view.size()); ++r)
            if (equalAt(slotAtRow(r))) {
                *row = r;
                return true;
            }
        *row = -1;
        return false;
    }
    size_t i = hashOf(scratch) & cache->mask;
    for (;;) {
        const qint32 at = cache->table[i];
        // An empty place ends the search: had the key been there, the insertion would have used
        // this place or an earlier one.
        if (at < 0)
            break;
        if (equalAt(m_recs[size_t(m_view[size_t(at)])].slot)) {
            *row = at;
            return true;
        }
        i = (i + 1) & cache->mask;
    }
    *row = -1;
    return false;
}

// Moves the cursor to the first match and returns true. When nothing matches the cursor stays,
// although an edit in progress has already been posted or cancelled by then.
bool DataSet::locate(const QString &keyFields, const QVariant &keyValues, int options)
{
    checkBrowseMode();
    int row = -1;
    if (!locateRow(keyFields, keyValues, options, &row))
        return false;
    m_bof = m_eof = false;
    scrollTo(row, true);
    return true;
}

// Reads a field of the first matching row without moving the cursor or ending an edit. The result
// is null both when no row matches and when the field found is null.
QVariant DataSet::lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultField)
{
    int row = -1;
    if (!locateRow(keyFields, keyValues, 0, &row))
        return {};
    const Field *f = fieldByName(resultField);
    return valueAt(row, f->index());
}

// ---------------------------------------------------------------- change log

std::vector<int> DataSet::changedRecords() const
{
    // The record numbers of the changes in log order. The position in this list is what
    // changeIndex in the server's errors refers to. The record still being inserted is left out,
    // since it is not posted.
    std::vector<int> out;
    for (size_t i = 0; i < m_recs.size(); ++i) {
        const Rec &r = m_recs[i];
        if (!r.gone && r.status != UpdateStatus::Unmodified && int(i) != m_pendingRec)
            out.push_back(int(i));
    }
    std::sort(out.begin(), out.end(), [this](int a, int b) { return m_recs[size_t(a)].seq < m_recs[size_t(b)].seq; });
    return out;
}

// Takes a record back to the server's version and out of the log. It leaves the view alone, so
// callers recompute and rebuild it afterwards.
void DataSet::revertRec(int recIndex)
{
    Rec &r = m_recs[size_t(recIndex)];
    switch (r.status) {
    case UpdateStatus::Inserted:
        freeSlot(r.slot);
        r.slot = -1;
        r.gone = true;
        break;
    case UpdateStatus::Modified:
        freeSlot(r.slot);
        r.slot = r.orig;
        r.orig = -1;
        break;
    case UpdateStatus::Deleted:
        // Both names stand for the same slot here, so nothing is freed; the record reappears when
        // the view is rebuilt.
        r.slot = r.orig;
        r.orig = -1;
        break;
    case UpdateStatus::Unmodified:
        return;
    }
    r.status = UpdateStatus::Unmodified;
    r.seq = 0;
    --m_changeCount;
}

// The reverse of revertRec: the present values become the server's version. An unmodified record
// is left alone, so a repeated call does not lower m_changeCount twice.
void DataSet::mergeRec(int recIndex)
{
    Rec &r = m_recs[size_t(recIndex)];
    switch (r.status) {
    case UpdateStatus::Deleted:
        freeSlot(r.orig);
        r.slot = r.orig = -1;
        r.gone = true;
        break;
    case UpdateStatus::Modified:
        freeSlot(r.orig);
        r.orig = -1;
        break;
    case UpdateStatus::Inserted:
        break;
    case UpdateStatus::Unmodified:
        return;
    }
    r.status = UpdateStatus::Unmodified;
    r.seq = 0;
    --m_changeCount;
}

// Undoes the whole log, deletions included. The cursor stays on its record if that still exists
// and otherwise goes to the first row.
void DataSet::cancelUpdates()
{
    requireActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        cancel();
    const Bookmark here = bookmark();
    for (size_t i = 0; i < m_recs.size(); ++i)
        if (!m_recs[i].gone)
            revertRec(int(i));
    calcAll();
    rebuildView();
    const auto it = std::find(m_view.begin(), m_view.end(), here.record);
    m_cur = it != m_view.end() ? int(it - m_view.begin()) : (m_view.empty() ? -1 : 0);
    notify(DataEvent::DataSetChange);
}

// Undoes the changes of the current record only. A deleted record has no row and so cannot be
// reached this way. Reverting an inserted one leaves slot -1, which calcRecord ignores.
void DataSet::revertRecord()
{
    requireActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        cancel();
    if (m_cur < 0)
        return;
    const int rec = m_view[size_t(m_cur)];
    revertRec(rec);
    calcRecord(m_recs[size_t(rec)].slot);
    rebuildView();
    if (m_cur >= int(m_view.size()))
        m_cur = int(m_view.size()) - 1;
    notify(DataEvent::DataSetChange);
}

// Accepts the log locally without sending anything to the server. The view needs no rebuilding:
// deleted records have already left it, and the others keep their current values.
void DataSet::mergeChangeLog()
{
    requireActive();
    checkBrowseMode();
    for (size_t i = 0; i < m_recs.size(); ++i)
        if (!m_recs[i].gone)
            mergeRec(int(i));
    ++m_version;
}

// Sends the log to the provider and returns the number of errors it reports. An edit in progress
// is posted first so that it goes along. Without a reconcile handler, a failed row makes reconcile
// raise instead.
int DataSet::applyUpdates(int maxErrors)
{
    requireActive();
    checkBrowseMode();
    if (m_changeCount == 0)
        return 0;
    if (!m_provider)
        throw DataSetError(QStringLiteral("Missing data provider or data packet"));
    const ApplyResult result = m_instance != 0 ? m_provider->applyPaged(m_providerName, m_instance, delta(), maxErrors)
                                               : m_provider->applyUpdates(m_providerName, delta(), maxErrors);
    reconcile(result);
    return result.errorCount;
}

// The server's answer to a delta: rows without an error are stored and leave the log
// (unless the server rolled everything back); each failed row goes to onReconcileError.
void DataSet::reconcile(const ApplyResult &result)
{
    // Taken before anything is merged: mergeRec clears status and seq, after which the positions
    // would no longer match the server's changeIndex.
    const std::vector<int> changes = changedRecords();
    std::vector<char> failed(changes.size(), 0);
    for (const UpdateError &e : result.errors)
        if (e.changeIndex >= 0 && size_t(e.changeIndex) < changes.size())
            failed[size_t(e.changeIndex)] = 1;
    const Bookmark here = bookmark();
    if (result.committed)
        for (size_t i = 0; i < changes.size(); ++i)
            if (!failed[i])
                mergeRec(changes[i]);
    // Without a handler, the first message is raised at the very end, when the stored rows have
    // left the log and the view is consistent again. The failed rows remain in the log.
    QString firstError;
    for (const UpdateError &e : result.errors) {
        if (e.changeIndex < 0 || size_t(e.changeIndex) >= changes.size())
            continue;
        const int rec = changes[size_t(e.changeIndex)];
        if (!onReconcileError) {
            if (firstError.isEmpty())
                firstError = e.message;
            continue;
        }
        const ReconcileAction a = onReconcileError(*this, e, m_recs[size_t(rec)].status);
        // Abort ends the questions; this row and the remaining failed ones stay in the log for
        // another attempt.
        if (a == ReconcileAction::Abort)
            break;
        if (a == ReconcileAction::Cancel)
            revertRec(rec);
        else if (a == ReconcileAction::Merge)
            mergeRec(rec);
    }
    calcAll();
    rebuildView();
    const auto it = std::find(m_view.begin(), m_view.end(), here.record);
    m_cur = it != m_view.end() ? int(it - m_view.begin()) : (m_view.empty() ? -1 : 0);
    notify(DataEvent::DataSetChange);
    if (!firstError.isEmpty())
        throw DataSetError(firstError);
}

// Reads the rows anew from the provider. Changes not yet applied would be lost, so they prevent
// it. Without a provider there is nothing to read again and the call has no effect.
void DataSet::refresh()
{
    requireActive();
    checkBrowseMode();
    if (m_changeCount > 0)
        throw DataSetError(QStringLiteral("Must apply updates before refreshing data"));
    if (!m_provider)
        return;
    fire(beforeRefresh, *this);
    const Bookmark here = bookmark();
    const size_t held = m_recs.size();
    // A fresh instance, read as far as before, so the current row keeps its place.
    close();
    openFromProvider();
    while (m_more && m_recs.size() < held)
        fetchMore();
    // The bookmark is a record number, so the cursor returns to the same position in the server's
    // order. If rows were added or removed there meanwhile, another row may stand in it.
    if (here.isValid() && size_t(here.record) < m_recs.size()) {
        const auto it = std::find(m_view.begin(), m_view.end(), here.record);
        if (it != m_view.end())
            m_cur = int(it - m_view.begin());
    }
    fire(afterRefresh, *this);
}

// Completes a load whose rows are already in m_recs and the store. Changes carried by the packet
// are counted, deleted records are kept out of the view, and activate does the rest, from the
// index to the events.
void DataSet::finishLoad()
{
    m_store.squeeze();
    m_pendingRec = -1;
    m_editSlot = -1;
    m_changeCount = 0;
    for (const Rec &r : m_recs)
        if (r.status != UpdateStatus::Unmodified)
            ++m_changeCount;
    m_view.clear();
    m_view.reserve(m_recs.size());
    for (size_t i = 0; i < m_recs.size(); ++i)
        if (m_recs[i].status != UpdateStatus::Deleted)
            m_view.push_back(qint32(i));
    const bool wasActive = active();
    m_state = DataSetState::Inactive;
    (void)wasActive;
    activate();
}

// ---------------------------------------------------------------- files

void DataSet::saveToFile(const QString &path, FileFormat format) const
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an existing file intact.
    const QByteArray bytes = format == FileFormat::Xml ? toXml() : toPacket();
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw DataSetError(QStringLiteral("Cannot write the file %1: %2").arg(path, f.errorString()));
}

void DataSet::loadFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DataSetError(QStringLiteral("Cannot open the file %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    // The leading bytes decide the format, not the file name; whatever does not begin with this
    // mark is read as XML.
    if (bytes.startsWith("TVDP"))
        loadFromPacket(bytes);
    else
        loadFromXml(bytes);
}

// Counts reserved capacity, not just what is in use. Fields, definitions and smaller lists are
// left out, so the result is an approximation.
size_t DataSet::memoryUsed() const
{
    return m_store.memoryUsed() + m_recs.capacity() * sizeof(Rec) + m_view.capacity() * sizeof(qint32)
           + (m_locateCache ? m_locateCache->table.capacity() * sizeof(qint32) : 0);
}
