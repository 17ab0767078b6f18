// The treatment browser's list model (see treatmentlistmodel.h).
#include "treatments/treatmentlistmodel.h"

#include "archive/doclistmodel.h"
#include "client/classfields.h"
#include "core/dates.h"
#include "core/language.h"
#include "data/dataset.h"

#include <QColor>
#include <QDate>
#include <QLocale>
#include <QMimeData>

#include <algorithm>

namespace {

// Turns the rows of an open dataset into ready-made display texts and serves them to a Qt view as
// a table. bind drops the old rows and takes those the dataset holds; fetchMore appends later
// ones, and both build them through takeRows and cellOf. The stored texts follow the column lists
// current at that moment, so setColumns has to come before bind. m_taken counts the dataset rows
// already converted, which keeps a row from being taken twice. Sorting reorders the list's own
// rows, not the dataset, and first reads everything that is left.
struct SystemColumn
{
    const char *field, *titleE, *titleA;
};
// The order here is the order treatmentSystemColumns returns. Arabic titles are decoded as UTF-8
// and English ones as Latin-1, so an English title must stay within Latin-1.
const SystemColumn kColumns[] = {
    {"Treatment_id_", "Treatment id", "رقم المعاملة"},
    {"treatment_Serial", "Serial", "سريال"},
    {"type_Name", "Type", "النوع"},
    {"Treat_Direction_Name", "Direction", "الاتجاه"},
    {"Treat_Source_type_Name", "Source type", "نوع المصدر"},
    {"File_OF_Saved_Name", "Saved File", "ملف الحفظ"},
    {"priority_level_Name", "Priority", "الأولوية"},
    {"FlowName", "Flow Name", "التدفق"},
    {"State", "State", "الحالة"},
    {"Status_date", "Status date", "تاريخ الحالة"},
    {"Locked", "Locked", "مغلق"},
    {"Init_EntityName", "Init Entity", "المصدر"},
    {"Receipt_EntityName", "Receipt ", "المستلم"},
    {"From_EntityName", "From Entity", "من جهة"},
    {"To_EntityName", "To Entity", "الى جهة"},
    {"Remarks", "Remarks", "ملحوظة"},
};

// The Locked column's mark of a locked treatment (nothing for an unlocked one).
const QString kLockedMark = QStringLiteral("\u2713");

// A field's text as the list shows it: money ids as whole numbers, yyyymmdd dates as screens
// show dates (so that they sort as dates), the lock as a tick.
QString cellOf(const DataSet &ds, const Field *f, int row)
{
    // A column the dataset lacks arrives as a null field and gives an empty text, so each row
    // still has one text per column and later columns don't shift.
    if (!f)
        return QString();
    if (f->fieldName().compare(QLatin1String("Locked"), Qt::CaseInsensitive) == 0)
        return !ds.isNullAt(row, f->index()) && ds.valueAt(row, f->index()).toInt() != 0 ? kLockedMark : QString();
    if (ds.isNullAt(row, f->index()))
        return QString();
    const QVariant v = ds.valueAt(row, f->index());
    switch (f->dataType()) {
    case FieldType::Currency:
    case FieldType::BCD:
        return v.value<Currency>().toString();
    default:
        break;
    }
    // The date is stored as one number and split by its digits: 20240315 gives year 2024, then
    // 202403 % 100 = 3 and 20240315 % 100 = 15.
    if (f->fieldName().compare(QLatin1String("Status_date"), Qt::CaseInsensitive) == 0) {
        const int d = v.toInt();
        return displayDate(QDate(d / 10000, d / 100 % 100, d % 100));
    }
    return ds.displayTextAt(row, f->index());
}

} // namespace

QString treatmentColumnTitle(const QString &fieldName)
{
    for (const SystemColumn &c : kColumns)
        if (fieldName.compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0)
            return BiStr(QString::fromUtf8(c.titleA), QString::fromLatin1(c.titleE));
    return fieldName;
}

QStringList treatmentSystemColumns()
{
    QStringList out;
    for (const SystemColumn &c : kColumns)
        out << QString::fromLatin1(c.field);
    return out;
}

TreatmentListModel::TreatmentListModel(QObject *parent) : QAbstractTableModel(parent) {}

// Resets the view but leaves m_rows alone: rows taken earlier keep texts laid out for the former
// columns until bind builds them anew.
void TreatmentListModel::setColumns(const QStringList &systemFields, const QStringList &customNames,
                                    const QList<int> &customTypes)
{
    beginResetModel();
    m_system = systemFields;
    m_custom = customNames;
    m_customTypes = customTypes;
    endResetModel();
}

void TreatmentListModel::clear()
{
    beginResetModel();
    m_ds = nullptr;
    m_rows.clear();
    m_taken = 0;
    endResetModel();
}

void TreatmentListModel::bind(DataSet *ds)
{
    beginResetModel();
    // A closed dataset counts as none and leaves an empty list. The pointer is only borrowed, so
    // the dataset has to outlive its use here or be dropped with clear.
    m_ds = ds && ds->active() ? ds : nullptr;
    m_rows.clear();
    m_taken = 0;
    if (m_ds) {
        takeRows(0, m_ds->rowCount(), m_rows);
        m_taken = m_ds->rowCount();
    }
    endResetModel();
}

void TreatmentListModel::takeRows(int from, int to, QList<TreatmentRow> &out) const
{
    const DataSet &ds = *m_ds;
    auto f = [&ds](const QString &name) { return ds.findField(name); };
    const Field *fId = f(QStringLiteral("Treatment_id")), *fFolder = f(QStringLiteral("Folder_Id")),
                *fLocked = f(QStringLiteral("Locked")), *fStatus = f(QStringLiteral("status_Id")),
                *fAssign = f(QStringLiteral("Current_Assignment_Id")), *fName = f(QStringLiteral("Treatment_Name"));
    QList<const Field *> cols;
    for (const QString &n : m_system)
        cols << f(n);
    for (const QString &n : m_custom)
        cols << f(n);
    const auto i = [&ds](const Field *x, int r) { return x && !ds.isNullAt(r, x->index()) ? ds.valueAt(r, x->index()).toInt() : 0; };
    out.reserve(out.size() + (to - from));
    for (int r = from; r < to; ++r) {
        TreatmentRow t;
        if (fId && !ds.isNullAt(r, fId->index()))
            t.Treatment_id = ds.valueAt(r, fId->index()).value<Currency>();
        t.Folder_Id = i(fFolder, r);
        t.Locked = i(fLocked, r);
        t.status_Id = i(fStatus, r);
        t.Current_Assignment_Id = i(fAssign, r);
        t.Treatment_Name = fName ? ds.displayTextAt(r, fName->index()) : QString();
        t.texts.reserve(cols.size());
        for (int k = 0; k < cols.size(); ++k) {
            const QString text = cellOf(ds, cols[k], r);
            // Position within the custom columns, negative for a system column: with 3 system
            // columns, k = 4 gives custom 1 and k = 2 gives -1. A custom column without a listed
            // type is passed on as type -1.
            const int custom = k - int(m_system.size());
            t.texts << (custom >= 0 ? classValueForDisplay(m_customTypes.value(custom, -1), text) : text);
        }
        out.append(std::move(t));
    }
}

bool TreatmentListModel::canFetchMore(const QModelIndex &parent) const
{
    // More can come from two places: packets the dataset hasn't read yet, and rows it already
    // holds that this list hasn't taken.
    return !parent.isValid() && m_ds && (m_ds->canFetchMore() || m_taken < m_ds->rowCount());
}

void TreatmentListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_ds)
        return;
    // Asks for another packet only when the held rows are used up; otherwise the waiting rows are
    // taken first.
    if (m_taken >= m_ds->rowCount())
        m_ds->fetchMore();
    const int to = m_ds->rowCount();
    // beginInsertRows needs a last row not below the first, so an empty packet must leave before
    // it.
    if (to <= m_taken)
        return;
    // Converted ahead of beginInsertRows because the announced range needs their number: 50 rows
    // present and 20 new ones announce 50 to 69.
    QList<TreatmentRow> more;
    takeRows(m_taken, to, more);
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + more.size()) - 1);
    m_rows.append(std::move(more));
    m_taken = to;
    endInsertRows();
}

void TreatmentListModel::readAll()
{
    while (canFetchMore({}))
        fetchMore({});
}

int TreatmentListModel::rowOfTreatment(Currency id) const
{
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].Treatment_id == id)
            return r;
    return -1;
}

QString TreatmentListModel::cellText(const TreatmentRow &t, int column) const
{
    if (column == 0)
        return t.Treatment_Name;
    return t.texts.value(column - 1);
}

void TreatmentListModel::sortBy(int column, bool ascending)
{
    // Has to finish before the layout change is announced, since fetchMore announces row inserts
    // of its own and the two must not be nested.
    readAll();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes hold row numbers that the sort makes stale, so the treatment ids are
    // noted now and looked up again afterwards.
    QList<Currency> ids;
    for (const QModelIndex &i : before)
        ids.append(m_rows[i.row()].Treatment_id);
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const TreatmentRow &a, const TreatmentRow &b) {
        const int r = SortByColumn(cellText(a, column), cellText(b, column), column);
        // Both directions compare strictly, so equal cells keep their previous relative order
        // whichever way the sort runs.
        return ascending ? r < 0 : r > 0;
    });
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k)
        after.append(index(rowOfTreatment(ids[k]), before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TreatmentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TreatmentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1 + int(m_system.size() + m_custom.size());
}

QVariant TreatmentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TreatmentRow &t = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cellText(t, index.column());
    case Qt::DecorationRole:
        if (index.column() != 0)
            return {};
        // Made at first use and kept in a mutable member, because data is const and is called
        // again on repaints.
        if (m_icon.isNull())
            m_icon = docTypeIcon(QString());
        return m_icon;
    case Qt::ForegroundRole:
        return t.Locked != 0 ? QVariant(QColor(0xa4, 0x00, 0x00)) : QVariant();
    case TreatmentIdRole:
        return qlonglong(t.Treatment_id.toWhole());
    default:
        return {};
    }
}

QVariant TreatmentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return BiStr(QStringLiteral("المعاملة"), QStringLiteral("Treatment "));
    // Section 0 is the caption, so with 2 system columns sections 1 and 2 map to system 0 and 1,
    // and section 3 to custom 0.
    if (section - 1 < m_system.size())
        return treatmentColumnTitle(m_system[section - 1]);
    return m_custom.value(section - 1 - int(m_system.size()));
}

Qt::ItemFlags TreatmentListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList TreatmentListModel::mimeTypes() const
{
    return {QString::fromLatin1(TreatmentDragMimeType)};
}

QMimeData *TreatmentListModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList ids;
    // A selected row brings one index per column; taking just column 0 puts its id in once.
    for (const QModelIndex &i : indexes)
        if (i.column() == 0)
            ids.append(m_rows[i.row()].Treatment_id.toString());
    auto *m = new QMimeData;
    m->setData(QString::fromLatin1(TreatmentDragMimeType), ids.join(u'|').toUtf8());
    return m;
}
