// The data-aware tree view: the records of a dataset as a tree built from a node-id column, a
// parent-id column and a caption column chosen by language; the tree's selection and the
// dataset's current record follow each other.
#pragma once

#include "data/datasource.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

#include <functional>

class Tx11dbTreeView;

struct NodeRecord
{
    int Parent_id = 0;
    int Node_id = 0;
    QString Caption;
};

// Which records become nodes and under which parent: every record whose parent exists (or whose
// parent id is 0, a top-level node), whatever the order of the records. Returns, in display
// order, pairs of (record index, parent record index or -1).
QList<QPair<int, int>> buildTreeOrder(const QList<NodeRecord> &records);

class Tx11dbTreeDataLink : public DataLink
{
public:
    explicit Tx11dbTreeDataLink(Tx11dbTreeView *tree) : Tree(tree) {}
    Tx11dbTreeView *Tree;
    bool BusyDrawing = false;
    QString FNodeText_a, FNodeText_e, FNodeID, FParentID;

protected:
    void activeChanged() override;
    void dataSetChanged() override;
    void dataSetScrolled(int) override;
    void recordChanged(Field *) override;
    void editingChanged() override;
};

class Tx11dbTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit Tx11dbTreeView(QWidget *parent = nullptr);

    DataSource *_DataSource() const { return m_link.dataSource(); }
    void set_DataSource(DataSource *source);
    QString _NodeText_a() const { return m_link.FNodeText_a; }
    void set_NodeText_a(const QString &name) { m_link.FNodeText_a = name; }
    QString _NodeText_e() const { return m_link.FNodeText_e; }
    void set_NodeText_e(const QString &name) { m_link.FNodeText_e = name; }
    QString _Node_id() const { return m_link.FNodeID; }
    void set_Node_id(const QString &name) { m_link.FNodeID = name; }
    QString _Parent_id() const { return m_link.FParentID; }
    void set_Parent_id(const QString &name) { m_link.FParentID = name; }
    bool _ShowKey() const { return m_showKey; }
    void set_ShowKey(bool on) { m_showKey = on; }
    // Icons of closed and expanded nodes (the tree's image list).
    void setNodeIcons(const QIcon &closed, const QIcon &expanded);
    // An icon for each node from its record (a row of the dataset, read where it lies), which
    // takes the place of the closed and expanded icons; a null function drops it.
    using NodeIconOf = std::function<QIcon(const DataSet &, int row)>;
    void setNodeIconOf(NodeIconOf iconOf) { m_iconOf = std::move(iconOf); }

    // Selects the node of that id; false when there is none.
    bool SelectItem(int nodeId);
    // The node id a tree item carries.
    static int nodeId(const QTreeWidgetItem *item);
    QTreeWidgetItem *itemOfId(int nodeId) const { return m_items.value(nodeId); }

    // Builds the tree again from the dataset (done when the dataset opens or closes).
    void rebuild();

protected:
    // A language switch names the nodes in the new language (a tree filled before its window
    // took the interface's direction included).
    void changeEvent(QEvent *event) override;

signals:
    // The tree's own change event, after the dataset has moved to the selected record.
    void changed(QTreeWidgetItem *item);

private:
    friend class Tx11dbTreeDataLink;
    void followDataSet();
    void updateCurrentCaption();
    void onCurrentChanged(QTreeWidgetItem *current);
    QString captionField() const;
    QString otherCaptionField() const;

    Tx11dbTreeDataLink m_link{this};
    bool m_showKey = false;
    bool m_syncing = false;
    QIcon m_closedIcon, m_expandedIcon;
    NodeIconOf m_iconOf;
    QHash<int, QTreeWidgetItem *> m_items;  // first node of each id
};
