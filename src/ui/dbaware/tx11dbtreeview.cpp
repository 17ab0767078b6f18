// The data-aware tree view.
#include "ui/dbaware/tx11dbtreeview.h"

#include "core/currency.h"
#include "core/errors.h"

#include <QEvent>
#include <QHeaderView>

// Builds a tree from the rows of a flat dataset and keeps its selection and the dataset's current
// row in step. rebuild reads the rows into records, buildTreeOrder puts parents before their
// children, and the items are created in that order. After that, dataset notices select the
// matching node through followDataSet, and a newly selected node moves the dataset through
// onCurrentChanged. m_syncing stops these two directions from calling each other in a loop, and
// BusyDrawing silences both while the tree is being built.
QList<QPair<int, int>> buildTreeOrder(const QList<NodeRecord> &records)
{
    // Children by parent id, in record order; a parent id names the first record of that id.
    QHash<int, int> firstOfId;
    QHash<int, QList<int>> children;
    QList<int> roots;
    for (int i = 0; i < records.size(); ++i) {
        if (!firstOfId.contains(records[i].Node_id))
            firstOfId.insert(records[i].Node_id, i);
        // Parent id 0 marks a top-level record. A record that no chain of parents joins to a
        // top-level one is left out of the order.
        if (records[i].Parent_id == 0)
            roots << i;
        else
            children[records[i].Parent_id] << i;
    }
    // Pairs of record index and parent's record index, -1 for none. Records given as (parent, id)
    // of (0,1), (1,2), (1,3), (2,4) yield (0,-1), (1,0), (3,1), (2,0).
    QList<QPair<int, int>> order;
    QList<bool> placed(records.size(), false);
    // Depth first from the top-level records; a record is placed once, so id cycles end.
    std::function<void(int, int)> add = [&](int rec, int parentRec) {
        if (placed[rec])
            return;
        placed[rec] = true;
        order.append({rec, parentRec});
        if (firstOfId.value(records[rec].Node_id, -1) != rec)
            return;  // children hang under the first record of an id
        for (int child : children.value(records[rec].Node_id))
            add(child, rec);
    };
    for (int r : std::as_const(roots))
        add(r, -1);
    return order;
}

void Tx11dbTreeDataLink::activeChanged()
{
    Tree->rebuild();
}

// Moves the selection only; no nodes are made here, so a new row gets its node at the next
// rebuild.
void Tx11dbTreeDataLink::dataSetChanged()
{
    if (!BusyDrawing)
        Tree->followDataSet();
}

void Tx11dbTreeDataLink::dataSetScrolled(int)
{
    if (!BusyDrawing)
        Tree->followDataSet();
}

void Tx11dbTreeDataLink::recordChanged(Field *)
{
    if (!BusyDrawing)
        Tree->followDataSet();
}

void Tx11dbTreeDataLink::editingChanged()
{
    Tree->updateCurrentCaption();
}

Tx11dbTreeView::Tx11dbTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { onCurrentChanged(current); });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        // Icons chosen by m_iconOf belong to the row and are not swapped when a node opens or
        // closes.
        if (!m_iconOf && !m_expandedIcon.isNull())
            item->setIcon(0, m_expandedIcon);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        if (!m_iconOf && !m_closedIcon.isNull())
            item->setIcon(0, m_closedIcon);
    });
}

void Tx11dbTreeView::set_DataSource(DataSource *source)
{
    m_link.setDataSource(source);
}

void Tx11dbTreeView::setNodeIcons(const QIcon &closed, const QIcon &expanded)
{
    m_closedIcon = closed;
    m_expandedIcon = expanded;
}

int Tx11dbTreeView::nodeId(const QTreeWidgetItem *item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

QString Tx11dbTreeView::captionField() const
{
    return layoutDirection() == Qt::RightToLeft ? m_link.FNodeText_a : m_link.FNodeText_e;
}

QString Tx11dbTreeView::otherCaptionField() const
{
    return layoutDirection() == Qt::RightToLeft ? m_link.FNodeText_e : m_link.FNodeText_a;
}

namespace {
Field *requiredField(DataSet *ds, const QString &name)
{
    Field *f = ds->findField(name);
    if (!f)
        throw AppError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

// Reads a key of any row without moving the cursor. Null becomes 0, which as a parent id puts the
// row at the top level; a value that is no whole number in int range throws when held as Currency,
// so 12.50 is refused rather than cut to 12.
int integerAt(DataSet *ds, int row, Field *f)
{
    const QVariant v = ds->valueAt(row, f->index());
    if (v.isNull())
        return 0;
    // Money keys (department and employee ids) are whole numbers held as Currency.
    if (v.metaType() == QMetaType::fromType<Currency>()) {
        const Currency c = v.value<Currency>();
        // The range is tested before the cast, which would otherwise silently alter a larger
        // number.
        if (c.isWhole() && c.toWhole() >= INT_MIN && c.toWhole() <= INT_MAX)
            return int(c.toWhole());
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(c.toString()));
    }
    bool ok = false;
    const int i = v.toInt(&ok);
    if (!ok)
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    return i;
}
} // namespace

void Tx11dbTreeView::rebuild()
{
    // Clearing can change the current item; the flag keeps onCurrentChanged from moving the
    // dataset because of it.
    m_syncing = true;
    clear();
    // clear() has deleted the items, so the pointers to them must go as well.
    m_items.clear();
    m_syncing = false;
    if (!m_link.active() || m_link.dataSet()->isEmpty())
        return;
    DataSet *ds = m_link.dataSet();
    m_link.BusyDrawing = true;
    // Resets the flag on every way out, including a throw for a missing field or a bad key. Left
    // on, it would make the tree ignore the dataset's moves.
    struct Busy {
        Tx11dbTreeDataLink &l;
        ~Busy() { l.BusyDrawing = false; }
    } busy{m_link};
    Field *idField = requiredField(ds, m_link.FNodeID);
    Field *parentField = requiredField(ds, m_link.FParentID);
    Field *captionF = requiredField(ds, captionField());
    // Optional, unlike the three fields above: without it a blank caption stays blank.
    Field *otherF = ds->findField(otherCaptionField());
    // Rows are read where they lie, so the dataset's cursor does not move while building.
    QList<NodeRecord> records;
    records.reserve(ds->rowCount());
    for (int row = 0; row < ds->rowCount(); ++row) {
        QString caption = ds->displayTextAt(row, captionF->index());
        // A row named in one language only shows that name in the other.
        if (caption.trimmed().isEmpty() && otherF)
            caption = ds->displayTextAt(row, otherF->index());
        records.append({integerAt(ds, row, parentField), integerAt(ds, row, idField), caption});
    }
    const QList<QPair<int, int>> order = buildTreeOrder(records);
    // Keyed by record index, not by node id, because ids may repeat. Parents come first in the
    // order, so a child's parent item is already here.
    QHash<int, QTreeWidgetItem *> itemOfRecord;
    m_syncing = true;
    for (const auto &[rec, parentRec] : order) {
        const NodeRecord &n = records[rec];
        QTreeWidgetItem *item = parentRec < 0 ? new QTreeWidgetItem(this)
                                              : new QTreeWidgetItem(itemOfRecord.value(parentRec));
        item->setText(0, m_showKey ? QStringLiteral("%1: %2").arg(n.Node_id).arg(n.Caption) : n.Caption);
        item->setData(0, Qt::UserRole, n.Node_id);
        if (m_iconOf)
            item->setIcon(0, m_iconOf(*ds, rec));
        else if (!m_closedIcon.isNull())
            item->setIcon(0, m_closedIcon);
        itemOfRecord.insert(rec, item);
        // When ids repeat, the node placed first in the tree is the one that SelectItem and
        // followDataSet find.
        if (!m_items.contains(n.Node_id))
            m_items.insert(n.Node_id, item);
    }
    expandAll();
    m_syncing = false;
    m_link.BusyDrawing = false;
    // m_syncing has to be off by now, or this call would return without selecting the current
    // row's node.
    followDataSet();
}

void Tx11dbTreeView::changeEvent(QEvent *event)
{
    QTreeWidget::changeEvent(event);
    // The direction decides which caption field is shown, so the nodes are built anew. Errors are
    // handled here because exceptions must not leave a Qt event handler.
    if (event->type() == QEvent::LayoutDirectionChange && m_link.active() && !m_link.BusyDrawing)
        HandleErrors([this] { rebuild(); });
}

bool Tx11dbTreeView::SelectItem(int id)
{
    QTreeWidgetItem *item = m_items.value(id);
    if (!item)
        return false;
    // m_syncing is not set here, so a change of item also moves the dataset to that row through
    // onCurrentChanged.
    setCurrentItem(item);
    return true;
}

void Tx11dbTreeView::followDataSet()
{
    if (!m_link.active() || m_syncing)
        return;
    DataSet *ds = m_link.dataSet();
    Field *idField = ds->findField(m_link.FNodeID);
    if (!idField || ds->currentRow() < 0)
        return;
    const int id = idField->isNull() ? 0 : idField->asInteger();
    // A row without a node leaves the selection where it is.
    if (QTreeWidgetItem *item = m_items.value(id); item && item != currentItem()) {
        m_syncing = true;
        setCurrentItem(item);
        m_syncing = false;
    }
}

void Tx11dbTreeView::updateCurrentCaption()
{
    if (!m_link.active())
        return;
    DataSet *ds = m_link.dataSet();
    Field *idField = ds->findField(m_link.FNodeID);
    Field *capField = ds->findField(captionField());
    if (!idField || !capField || ds->currentRow() < 0)
        return;
    // Falls back to the other language for a blank caption, as rebuild does.
    QString caption = capField->displayText();
    if (Field *other = ds->findField(otherCaptionField()); caption.trimmed().isEmpty() && other)
        caption = other->displayText();
    if (QTreeWidgetItem *item = m_items.value(idField->isNull() ? 0 : idField->asInteger()))
        item->setText(0, caption);
}

void Tx11dbTreeView::onCurrentChanged(QTreeWidgetItem *current)
{
    if (m_syncing || m_link.BusyDrawing)
        return;
    if (current && m_link.active()) {
        // locate moves the dataset's cursor, and the notice of that move would otherwise lead
        // followDataSet to set the selection again.
        m_syncing = true;
        HandleErrors([&] { m_link.dataSet()->locate(m_link.FNodeID, nodeId(current)); });
        m_syncing = false;
    }
    // Also sent when no item is current or locate failed, but not for selections that merely
    // follow the dataset.
    emit changed(current);
}
