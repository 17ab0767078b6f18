// The archive window's document list model (see doclistmodel.h).
#include "archive/doclistmodel.h"

#include "client/classfields.h"
#include "core/commonroutines.h"
#include "data/dataset.h"

#include <QCollator>
#include <QColor>
#include <QDate>
#include <QHash>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The collator is built once per thread, at the first comparison, and keeps the default locale of
// that moment; a sort makes very many comparisons, and building one for each would be costly.
int textCompare(const QString &a, const QString &b)
{
    static thread_local QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

// yyyymmdd of a text as screens show dates (displayDate); 0 when it is no date.
int dateValue(const QString &text)
{
    // Year, month and day are packed into one number so that plain number order is date order:
    // "05-03-2024" gives 20240305, which is below 20240401 for "01-04-2024".
    const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("dd-MM-yyyy"));
    return d.isValid() ? d.year() * 10000 + d.month() * 100 + d.day() : 0;
}

bool endsWithSizeUnit(const QString &t)
{
    return t.endsWith(QLatin1String("KB")) || t.endsWith(QLatin1String("MB")) || t.endsWith(QLatin1String("GB"));
}

// Kilobytes of a size text; "GB" is read here since StringToFileSize stops at megabytes.
double sizeValue(const QString &t)
{
    // The last two letters are swapped for "MB" and the result is scaled up, so "3GB" is read as
    // "3MB" and multiplied by 1024.
    if (t.endsWith(QLatin1String("GB"))) {
        return StringToFileSize(t.chopped(2) + QStringLiteral("MB")) * 1024.0;
    }
    return StringToFileSize(t);
}

// Reduces a difference to -1, 0 or 1. Casting the difference to int instead would turn 0.4 into 0
// and make two different sizes compare equal.
int sign(double v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

} // namespace

int SortByColumn(const QString &a, const QString &b, int column)
{
    if (column == 0)
        return textCompare(a, b);
    // The kinds are tried from the strictest to the loosest. Both texts must be dates for the date
    // order to apply; a 0 from either one passes the pair on to the tests below.
    const int da = dateValue(a), db = dateValue(b);
    if (da && db)
        return sign(double(da) - double(db));
    if (endsWithSizeUnit(a))
        return sign(sizeValue(a) - sizeValue(b));
    bool okA = false, okB = false;
    // Both texts must be whole numbers, so "10" comes after "9", where a text comparison could put
    // it first. A version such as "1.2" fails here and is compared as text. The values are
    // compared rather than subtracted, which could overflow.
    const qlonglong ia = a.trimmed().toLongLong(&okA), ib = b.trimmed().toLongLong(&okB);
    if (okA && okB)
        return ia < ib ? -1 : (ia > ib ? 1 : 0);
    return textCompare(a, b);
}

QIcon docTypeIcon(const QString &fileName)
{
    // Only the part after the last dot counts: "a.tar.GZ" gives "gz". A name without a dot gives
    // an empty key and ends at the generic icon.
    const QString key = fileName.contains(u'.') ? fileName.section(u'.', -1).toLower() : QString();
    static const QMimeDatabase db;
    // MatchExtension decides by the made-up name "x.<key>" alone, so no file is opened and the
    // document need not exist on this machine.
    const QMimeType mime = key.isEmpty() ? QMimeType() : db.mimeTypeForFile(QStringLiteral("x.") + key, QMimeDatabase::MatchExtension);
    QIcon icon;
    if (mime.isValid()) {
        icon = QIcon::fromTheme(mime.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(mime.genericIconName());
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    return icon;
}

DocListModel::DocListModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_captions = {QStringLiteral("File Name"), QStringLiteral("Size"), QStringLiteral("Version"),
                  QStringLiteral("Status"),    QStringLiteral("User"), QStringLiteral("State")};
}

void DocListModel::setFixedCaptions(const QStringList &captions)
{
    m_captions = captions;
    emit headerDataChanged(Qt::Horizontal, 0, FixedColumns - 1);
}

// Cell texts are built when rows are appended, not when they are shown. Rows already held keep the
// texts of the earlier columns, so the list has to be filled again after this call.
void DocListModel::setCustomColumns(const QStringList &names, const QList<int> &dataTypes)
{
    beginResetModel();
    m_custom = names;
    m_customTypes = dataTypes;
    endResetModel();
}

void DocListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    // Without a source canFetchMore answers false, so a view can't bring rows back into the
    // cleared list. The dataset itself is left as it is.
    m_source = nullptr;
    endResetModel();
}

void DocListModel::fill(DataSet &ds, const QString &archived, const QString &checkedOut, const QString &locked)
{
    if (ds.active())
        ds.fetchAll();
    fillHeld(ds, archived, checkedOut, locked);
}

// Keeps a guarded pointer to the dataset, which the model does not own: fetchMore and sortBy read
// on from it later, and it turns null if the dataset is destroyed. The three words are kept too,
// as rows appended later need them.
void DocListModel::fillHeld(DataSet &ds, const QString &archived, const QString &checkedOut, const QString &locked)
{
    beginResetModel();
    m_rows.clear();
    m_source = &ds;
    m_archived = archived;
    m_checkedOut = checkedOut;
    m_locked = locked;
    appendHeld(0);
    endResetModel();
}

bool DocListModel::canFetchMore(const QModelIndex &parent) const
{
    // m_fetching turns away a request that arrives while a packet is still being read, so the same
    // rows are not appended twice.
    return !parent.isValid() && !m_fetching && m_source && m_source->active() && m_source->canFetchMore();
}

void DocListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // The model holds one row for each dataset row read so far, so its size is the position of the
    // first new one. With 50 rows held and 80 after the packet, rows 50 to 79 are inserted.
    const int from = int(m_rows.size());
    // A view asks from its own events, perhaps while another call of the connection waits:
    // the packet is then left for the view's next request, and no exception reaches Qt.
    m_fetching = true;
    try {
        m_source->fetchMore();
    } catch (const std::exception &) {
        m_fetching = false;
        return;
    }
    m_fetching = false;
    const int to = m_source->rowCount();
    if (to <= from)
        return;
    beginInsertRows({}, from, to - 1);
    appendHeld(from);
    endInsertRows();
}

// Changes m_rows without telling the views, so each caller brackets it with a model reset or a row
// insertion. It returns without adding anything when the source is gone or closed.
void DocListModel::appendHeld(int from)
{
    DataSet *src = m_source.data();
    if (!src || !src->active())
        return;
    DataSet &ds = *src;
    const int count = ds.rowCount();
    m_rows.reserve(count);
    // The fields are looked up once; custom columns absent from the rows stay empty.
    auto f = [&ds](const char *name) { return ds.findField(QString::fromLatin1(name)); };
    Field *fId = f("Doc_Id"), *fFolder = f("Folder_Id"), *fStatus = f("Status_id"), *fLocked = f("Locked"),
          *fFlow = f("Flow_ID"), *fTreat = f("Treatment_id"), *fEmp = f("Emp_id"), *fDept = f("Dept_id"),
          *fName = f("Doc_name"), *fPath = f("Doc_path"), *fSize = f("Doc_size"), *fVer = f("Doc_ver"),
          *fUser = f("User_name"), *fLockUser = f("lockUserName"), *fState = f("State");
    QList<Field *> custom;
    for (const QString &c : std::as_const(m_custom))
        custom.append(ds.findField(c));
    // A field the dataset lacks reads as 0, an empty text or a default Currency, so lists with
    // fewer fields can fill the same rows.
    const auto i = [](Field *x) { return x ? x->asInteger() : 0; };
    const auto s = [](Field *x) { return x ? x->asString() : QString(); };
    const auto c = [](Field *x) { return x ? x->asCurrency() : Currency(); };
    // Reading the rows moves the dataset's own cursor, so its position is noted here and restored
    // after the loop.
    const int keep = ds.currentRow();
    ds.disableControls();
    for (int r = from; r < count; ++r) {
        ds.moveToRow(r);
        DocRow d;
        d.Doc_Id = i(fId);
        d.Folder_Id = i(fFolder);
        d.Status_id = i(fStatus);
        d.Locked = i(fLocked);
        d.Flow_ID = i(fFlow);
        d.Treatment_id = c(fTreat);
        d.Emp_id = c(fEmp);
        d.Dept_id = c(fDept);
        d.Doc_name = s(fName);
        d.Doc_path = s(fPath);
        d.texts.reserve(5 + custom.size());
        // The order must match the columns, as cellText finds column n at texts[n - 1]. A lock
        // outranks a check-out: with Locked 1 and Status_id 1 the row shows the locked word and
        // the locking user.
        d.texts << FileSizeToString(fSize ? fSize->asFloat() : 0.0) << s(fVer)
                << (d.Locked == 1 ? m_locked : (d.Status_id == 1 ? m_checkedOut : m_archived))
                << (d.Locked == 1 ? s(fLockUser) : s(fUser)) << s(fState);
        // A column without a known type passes -1 to classValueForDisplay.
        for (int k = 0; k < custom.size(); ++k)
            d.texts << classValueForDisplay(m_customTypes.value(k, -1), s(custom[k]));
        m_rows.append(std::move(d));
    }
    // The cursor goes back where it was (to the first row after a new fill).
    if (from == 0)
        ds.first();
    else if (keep >= 0)
        ds.moveToRow(keep);
    ds.enableControls();
}

// Finds only rows already read into the model, so -1 can also mean that the document is still on
// the server.
int DocListModel::rowOfDoc(int docId) const
{
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].Doc_Id == docId)
            return r;
    return -1;
}

QString DocListModel::cellText(const DocRow &d, int column) const
{
    if (column == 0)
        return d.Doc_name;
    // Column 6, the first custom one, reads texts[5]. The size check covers rows filled before
    // custom columns were added, which show an empty cell.
    return column - 1 < d.texts.size() ? d.texts[column - 1] : QString();
}

QString DocListModel::sortField(int column) const
{
    // Status and user are made of several fields: those columns sort here.
    static const char *const fixed[FixedColumns] = {"Doc_name", "Doc_size", "Doc_ver", nullptr, nullptr, "State"};
    const QString name = column < FixedColumns ? QString::fromLatin1(fixed[column]) : m_custom.value(column - FixedColumns);
    // The name becomes part of an index name and its field list, so only plain identifiers pass. A
    // custom field called "Due date" is sorted in the model instead.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return !name.isEmpty() && plainName.match(name).hasMatch() && m_source->findField(name) ? name : QString();
}

bool DocListModel::sortOnServer(int column, bool ascending)
{
    DataSet &ds = *m_source;
    const QString field = sortField(column);
    // False tells sortBy to read the remaining rows and sort them itself; a dataset with pending
    // changes takes that way too.
    if (field.isEmpty() || ds.changeCount() > 0)
        return false;
    // One local index per order asked for; choosing it reads the list again in that order.
    const QString index = QStringLiteral("ListOrder_%1_%2").arg(field, ascending ? QStringLiteral("A") : QStringLiteral("D"));
    const QList<IndexDef> &defs = ds.indexDefs();
    if (std::none_of(defs.begin(), defs.end(), [&](const IndexDef &d) { return d.name == index; }))
        ds.addIndex(index, field, ascending ? quint8(0) : quint8(IndexDef::Descending));
    ds.setIndexName(index);
    // This resets the model, so persistent indexes and a view's selection are lost here, unlike in
    // the local sort of sortBy.
    fillHeld(ds, m_archived, m_checkedOut, m_locked);
    return true;
}

void DocListModel::sortBy(int column, bool ascending)
{
    // With rows still on the server, a column that is one field of the list is sorted there
    // (its first page shows at once, the rest follow as the view scrolls); otherwise a sort
    // orders the whole list here, after the rows still on the server are read (a failure
    // reaches the caller).
    if (canFetchMore() && sortOnServer(column, ascending))
        return;
    if (canFetchMore()) {
        const int from = int(m_rows.size());
        // Runs before beginInsertRows, so an exception leaves the model without a half-open
        // insertion.
        m_source->fetchAll();
        if (m_source->rowCount() > from) {
            beginInsertRows({}, from, m_source->rowCount() - 1);
            appendHeld(from);
            endInsertRows();
        }
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes hold row numbers, which the sort makes stale. The document ids are noted
    // first and looked up again afterwards, so selections stay on their documents; this relies on
    // each id being listed once.
    const QModelIndexList before = persistentIndexList();
    QList<int> ids;
    for (const QModelIndex &i : before)
        ids.append(m_rows[i.row()].Doc_Id);
    // Descending order turns the test round instead of reversing the result, so equal rows keep
    // their earlier order in both directions.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const DocRow &a, const DocRow &b) {
        const int r = SortByColumn(cellText(a, column), cellText(b, column), column);
        return ascending ? r < 0 : r > 0;
    });
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k)
        after.append(index(rowOfDoc(ids[k]), before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int DocListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DocListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FixedColumns + int(m_custom.size());
}

QVariant DocListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DocRow &d = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cellText(d, index.column());
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        {
            // Icons are looked up once per extension (the cache dies with the model, before the
            // application).
            const QString key = d.Doc_name.contains(u'.') ? d.Doc_name.section(u'.', -1).toLower() : QString();
            auto it = m_icons.constFind(key);
            if (it == m_icons.constEnd())
                it = m_icons.insert(key, docTypeIcon(d.Doc_name));
            return *it;
        }
    case Qt::ForegroundRole:
        // Status colours: locked documents red, checked-out ones blue.
        if (d.Locked == 1)
            return QColor(0xa4, 0x00, 0x00);
        // Tested after the lock, so a document that is both is red, in step with its status text.
        if (d.Status_id == 1)
            return QColor(0x20, 0x4a, 0x87);
        return {};
    // Answered for any column, so whichever cell of a row is at hand leads to its document.
    case DocIdRole:
        return d.Doc_Id;
    default:
        return {};
    }
}

QVariant DocListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section < FixedColumns)
        return m_captions.value(section);
    return m_custom.value(section - FixedColumns);
}

Qt::ItemFlags DocListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList DocListModel::mimeTypes() const
{
    return {QString::fromLatin1(DocDragMimeType)};
}

QMimeData *DocListModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList ids;
    // A selected row brings one index per column; taking column 0 alone lists each document once,
    // as in "7|12".
    for (const QModelIndex &i : indexes)
        if (i.column() == 0)
            ids.append(QString::number(m_rows[i.row()].Doc_Id));
    // The caller takes ownership of the returned object, as Qt expects of mimeData.
    auto *m = new QMimeData;
    m->setData(QString::fromLatin1(DocDragMimeType), ids.join(u'|').toUtf8());
    return m;
}
