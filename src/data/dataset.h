// The in-memory dataset the screens edit and the server's providers fill: typed fields,
// browse/edit/insert states, a cursor, bookmarks, events, local indexes, Locate, a change
// log that is applied, cancelled or reconciled, and binary/XML persistence.
#pragma once

#include "data/columnstore.h"
#include "data/field.h"

#include <QObject>
#include <QSet>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class DataSource;
class DataProviderClient;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };
enum class UpdateStatus : quint8 { Unmodified = 0, Inserted = 1, Modified = 2, Deleted = 3 };
// What a data link is told (see DataLink).
enum class DataEvent { FieldChange, RecordChange, DataSetChange, DataSetScroll, LayoutChange,
                       UpdateRecord, UpdateState, ActiveChange };

struct IndexDef
{
    enum Option : quint8 { Descending = 0x01, Unique = 0x02, CaseInsensitive = 0x04 };
    QString name;
    QString fields;     // ";"-separated field names
    QString descFields; // fields sorted descending (all fields when Descending is set)
    quint8 options = 0;
};

struct Bookmark
{
    qint32 record = -1;
    bool isValid() const { return record >= 0; }
    friend bool operator==(Bookmark, Bookmark) = default;
};

// One failed row of ApplyUpdates, as the server reports it.
struct UpdateError
{
    int changeIndex = -1; // position in the delta
    int errorCode = 0;
    QString message;
};

struct ApplyResult
{
    int errorCount = 0;
    bool committed = true; // false when the server rolled every change back
    QList<UpdateError> errors;
};

enum class ReconcileAction { Skip, Abort, Merge, Cancel };

// One packet of a provider's rows, and whether more follow on the server.
struct ProviderPacket
{
    QByteArray data;  // a data packet
    bool more = false;
    int instance = 0; // the dataset's own instance of the provider (0: none, all rows at once)
};

// Where a provider-bound dataset fetches its rows and sends its changes; the client's
// connection implements it over the wire protocol.
class DataProviderClient
{
public:
    virtual ~DataProviderClient() = default;
    virtual QByteArray fetchData(const QString &providerName) = 0;                      // a data packet
    virtual ApplyResult applyUpdates(const QString &providerName, const QByteArray &delta, int maxErrors) = 0;

    // Reading in packets: each open dataset reads its own instance of the provider, ordered
    // by `order` (";"-separated field names, each perhaps followed by " DESC"; empty: the
    // provider's order). The defaults answer every row at once.
    virtual ProviderPacket openPaged(const QString &providerName, const QString &order)
    {
        Q_UNUSED(order);
        return ProviderPacket{fetchData(providerName), false, 0};
    }
    virtual ProviderPacket fetchPacket(int instance)
    {
        Q_UNUSED(instance);
        return {};
    }
    virtual int recordCount(int instance) // every row of the instance; -1: unknown
    {
        Q_UNUSED(instance);
        return -1;
    }
    virtual ApplyResult applyPaged(const QString &providerName, int instance, const QByteArray &delta, int maxErrors)
    {
        Q_UNUSED(instance);
        return applyUpdates(providerName, delta, maxErrors);
    }
    virtual void closePaged(int instance) { Q_UNUSED(instance); }
};

class DataSet : public QObject
{
    Q_OBJECT
public:
    using Event = std::function<void(DataSet &)>;
    enum LocateOption { LocateCaseInsensitive = 0x01, LocatePartialKey = 0x02 };
    enum class FileFormat { Binary, Xml };

    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;

    // Structure. Field definitions are set while the dataset is closed.
    const FieldDefs &fieldDefs() const { return m_defs; }
    void setFieldDefs(const FieldDefs &defs);
    void addFieldDef(const QString &name, FieldType type, int size = 0, quint8 flags = 0);
    Field *addCalculatedField(const QString &name, FieldType type, int size = 0);
    Field *addLookupField(const QString &name, FieldType type, int size, DataSet *lookupDataSet,
                          const QString &keyFields, const QString &lookupKeyFields, const QString &resultField);
    void createDataSet(); // empty storage from the definitions, then opens

    void open();
    void close(); // discards rows and change log, keeps the definitions and indexes
    bool active() const { return m_state != DataSetState::Inactive; }
    void setActive(bool on) { on ? open() : close(); }
    DataSetState state() const { return m_state; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool canModify() const { return active() && !m_readOnly; }
    bool modified() const { return m_modified; }

    int fieldCount() const { return int(m_fields.size()); }
    Field *field(int i) const { return m_fields[size_t(i)].get(); }
    QList<Field *> fields() const;
    Field *findField(QStringView name) const; // letter case ignored; nullptr when absent
    Field *fieldByName(QStringView name) const; // raises when absent

    // Cursor. Record numbers count from 1; -1 while a record is being inserted.
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    // Without asking the server: a list read in packets that holds no row has none left.
    bool isEmpty() const { return !active() || (rowCount() - (m_pendingRec >= 0 ? 1 : 0) == 0 && !m_more); }
    int recordCount() const;
    int recNo() const;
    void setRecNo(int recNo);
    Bookmark bookmark() const;
    bool bookmarkValid(Bookmark b) const;
    void gotoBookmark(Bookmark b); // raises "Record not found" for a deleted record

    // Editing.
    void edit();
    void insert();
    void append();
    void post();
    void cancel();
    void deleteRecord();
    void checkBrowseMode(); // posts a modified record, cancels an untouched one
    void appendRecord(const QVariantList &values);
    void emptyDataSet();

    // Controls: nested; notifications wait until the outermost enableControls.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Local indexes.
    void addIndex(const QString &name, const QString &fields, quint8 options = 0, const QString &descFields = {});
    void deleteIndex(const QString &name);
    const QList<IndexDef> &indexDefs() const { return m_indexDefs; }
    QString indexName() const { return m_indexName; }
    void setIndexName(const QString &name); // empty: natural order
    QString indexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString &fields); // ascending on these ";"-separated fields
    // Marks the ";"-separated fields as the key the change log names rows by (a provider over a
    // table the server does not describe applies changes by it); the others lose the mark.
    void setKeyFields(const QString &fields);

    // Moves to the first record (in the current order) whose fields equal the values.
    // keyValues is one value for one field, or a QVariantList with one value per field;
    // a value is never split at separators.
    bool locate(const QString &keyFields, const QVariant &keyValues, int options = 0);
    QVariant lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultField);

    // Change log.
    bool logChanges() const { return m_logChanges; }
    void setLogChanges(bool on) { m_logChanges = on; }
    int changeCount() const { return m_changeCount; }
    UpdateStatus updateStatus() const;
    void cancelUpdates();
    void revertRecord();
    void mergeChangeLog();
    QByteArray delta() const;
    int applyUpdates(int maxErrors); // -1: any number of errors tolerated
    void reconcile(const ApplyResult &result);

    void setRemoteServer(DataProviderClient *client) { m_provider = client; }
    DataProviderClient *remoteServer() const { return m_provider; }
    void setProviderName(const QString &name) { m_providerName = name; }
    QString providerName() const { return m_providerName; }
    void refresh();

    // A provider that answers in packets: the dataset holds the rows read so far and reads on
    // when asked (scrolling past the last held row, Locate, Last, fetchMore). recordCount()
    // counts the rows on the server too. Sorting (setIndexFieldNames, setIndexName) while
    // rows remain on the server reads the list again in that order.
    bool canFetchMore() const { return m_more; }
    // Counts the closes (not a read of the same rows in another order): while it holds, the
    // rows are still the same rows.
    quint64 generation() const { return m_generation; }
    void fetchMore(); // the next packet; nothing when every row is held
    void fetchAll();

    // Persistence. A binary packet keeps the change log; the XML form holds the rows as
    // they stand (see docs/datapacket.md).
    QByteArray toPacket() const;
    void loadFromPacket(const QByteArray &packet); // raises on a malformed packet
    QByteArray toXml() const;
    void loadFromXml(const QByteArray &xml);
    void saveToFile(const QString &path, FileFormat format = FileFormat::Binary) const;
    void loadFromFile(const QString &path); // either form, told apart by content

    // Row access for item models: rows are positions in the current order (0-based),
    // including a record being inserted.
    int rowCount() const { return int(m_view.size()); }
    int currentRow() const { return m_cur; }
    QVariant valueAt(int row, int fieldIndex) const;
    QString displayTextAt(int row, int fieldIndex) const;
    bool isNullAt(int row, int fieldIndex) const;
    void moveToRow(int row);

    void addDataSource(DataSource *ds);
    void removeDataSource(DataSource *ds);

    Event beforeOpen, afterOpen, beforeClose, afterClose, beforeInsert, afterInsert, beforeEdit,
        afterEdit, beforePost, afterPost, beforeCancel, afterCancel, beforeDelete, afterDelete,
        beforeScroll, afterScroll, onNewRecord, onCalcFields, beforeRefresh, afterRefresh;
    std::function<ReconcileAction(DataSet &, const UpdateError &, UpdateStatus)> onReconcileError;

    size_t memoryUsed() const;

private:
    friend class Field;
    friend class ChangeLogReader;
    friend struct PacketCodec;
    friend struct XmlCodec;

    struct Rec
    {
        qint32 slot = -1;
        qint32 orig = -1; // the server's version when Modified or Deleted
        quint32 seq = 0;  // order of the first change
        UpdateStatus status = UpdateStatus::Unmodified;
        bool gone = false; // dropped (an inserted record deleted, a merged deletion)
    };
    struct KeyPart
    {
        int col;
        bool desc;
        bool ci;
    };

    void buildStructure(const FieldDefs &defs);
    void activate();
    void requireActive() const;
    void requireBrowse();
    // After beforeInsert: puts a new pending record at view position at and enters Insert.
    void insertPendingAt(int at);
    void setState(DataSetState s);
    void notify(DataEvent ev, Field *f = nullptr);
    void dataChanged();
    int activeSlot() const;
    int oldSlot() const;
    int slotAtRow(int row) const;
    int takeSlot();
    void freeSlot(int slot);
    void fieldChanged(Field *f);
    void calcRecord(int slot);
    void calcAll();
    void rebuildView();
    void sortView();
    std::vector<KeyPart> keyPartsOf(const QString &fields, const QString &descFields, quint8 options) const;
    int compareSlots(const std::vector<KeyPart> &key, int a, int b) const;
    int compareRecords(int ra, int rb) const;
    void placeCurrent(); // re-sorts the current record after a post
    // The two halves of ending an edit that post and cancel share: the edit buffer dropped and
    // Browse again, then (after each one's own steps) the change announced and after fired.
    void leaveEdit();
    void announceEditEnd(const Event &after);
    void checkUnique(int rec, int slot) const;
    void scrollTo(int row, bool always);
    void markChanged(Rec &r);
    std::vector<int> changedRecords() const;
    void revertRec(int recIndex);
    void mergeRec(int recIndex);
    void finishLoad();
    bool locateRow(const QString &keyFields, const QVariant &keyValues, int options, int *row);
    bool locateHeldRow(const QString &keyFields, const QVariant &keyValues, int options, int *row);
    void releaseInstance();
    void openFromProvider(); // the first packet of a new instance, in m_serverOrder
    void appendRows(int firstRec); // records from firstRec on were read from a packet
    // Reads the list again ordered by the key fields when rows remain on the server; true
    // when it did.
    bool reorderOnServer(const std::vector<KeyPart> &key);
    QString orderText(const std::vector<KeyPart> &key) const; // as the server takes an order
    bool inServerOrder() const; // the active order is the one the server read the rows in
    QString keyText(int slot) const; // the InKey fields' values of a record

    FieldDefs m_defs;         // data fields
    FieldDefs m_storeDefs;    // data fields, then calculated fields
    std::vector<std::unique_ptr<Field>> m_fields;
    int m_dataFieldCount = 0;
    ColumnStore m_store;
    std::vector<Rec> m_recs;
    std::vector<qint32> m_view; // record indexes in the current order
    std::vector<int> m_freeSlots;
    int m_cur = -1;
    bool m_bof = true, m_eof = true;
    DataSetState m_state = DataSetState::Inactive;
    DataSetState m_savedState = DataSetState::Inactive;
    int m_editSlot = -1;
    int m_calcSlot = -1;
    int m_pendingRec = -1;
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_logChanges = true;
    int m_changeCount = 0;
    quint32 m_seq = 0;
    int m_disableCount = 0;
    bool m_pendingNotify = false;
    bool m_pendingLayout = false;
    DataSetState m_stateAtDisable = DataSetState::Inactive;
    QList<IndexDef> m_indexDefs;
    QString m_indexName, m_indexFieldNames;
    std::vector<KeyPart> m_activeKey;
    std::vector<DataSource *> m_sources;
    DataProviderClient *m_provider = nullptr;
    QString m_providerName;
    int m_instance = 0;       // the provider instance this dataset reads
    quint64 m_generation = 0;
    bool m_more = false;      // rows remain on the server
    int m_fetched = 0;        // rows read from the server
    mutable int m_serverCount = -1;
    QString m_serverOrder;
    // Keys of rows changed here while the server reads on in a column's order (see appendRows).
    QSet<QString> m_movedKeys;
    quint64 m_version = 0; // bumped by every change of rows or order

    struct LocateCache;
    mutable std::unique_ptr<LocateCache> m_locateCache;
};
