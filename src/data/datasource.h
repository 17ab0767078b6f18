// Data sources and data links: how controls, grids and buttons learn of a dataset's
// opening, scrolling, record and state changes, and how they write typed values back.
#pragma once

#include "data/dataset.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class DataLink;

class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    explicit DataSource(DataSet *dataSet, QObject *parent = nullptr);
    ~DataSource() override;

    DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(DataSet *ds);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    // Typing into a control puts the dataset into edit mode when true.
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on) { m_autoEdit = on; }
    DataSetState state() const;
    void edit(); // when autoEdit and browsing

    const std::vector<DataLink *> &links() const { return m_links; }

signals:
    void stateChanged();
    void dataChanged(Field *field); // nullptr: the record or the whole dataset
    void updateData();              // a post is under way: controls write their values now

private:
    friend class DataSet;
    friend class DataLink;
    void dataEvent(DataEvent ev, Field *f);
    void addLink(DataLink *l);
    void removeLink(DataLink *l);

    QPointer<DataSet> m_dataSet;
    std::vector<DataLink *> m_links;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

// Base of every observer of a data source. A control derives from it (or holds a
// FieldDataLink) and overrides the notifications it cares about.
class DataLink
{
public:
    DataLink() = default;
    DataLink(const DataLink &) = delete;
    DataLink &operator=(const DataLink &) = delete;
    virtual ~DataLink();

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    DataSet *dataSet() const;
    bool active() const; // the source has an open dataset and is enabled
    bool editing() const;
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    // Puts the dataset into edit mode (through the source's autoEdit rule); true when it is.
    // False, without an error, for a read-only link or dataset.
    bool edit();
    void updateRecord(); // asks the control for its value (updateData)

protected:
    virtual void activeChanged() {}
    virtual void dataSetChanged() {}        // rows, order or the whole record changed
    virtual void recordChanged(Field *) {}  // one field, or nullptr for the record
    virtual void editingChanged() {}
    virtual void layoutChanged() {}         // fields added, removed, shown or hidden
    virtual void dataSetScrolled(int) {}    // the current record moved
    virtual void updateData() {}            // write the control's value into its field
    virtual void stateChanged() {}          // any state change (buttons' enabled rule)

private:
    friend class DataSource;
    void notify(DataEvent ev, Field *f);
    DataSource *m_source = nullptr;
    bool m_readOnly = false;
    bool m_active = false;
    bool m_editing = false;
    int m_lastRow = -1;
};

// The link of a control bound to one field of the current record.
class FieldDataLink : public DataLink
{
public:
    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    Field *field() const { return m_field; }
    bool canModify() const;
    bool modified() const { return m_modified; }
    void modify() { m_modified = true; } // the control's text changed
    void reset();                        // forget the control's change and reload it

    std::function<void()> onDataChange;    // show the field's value
    std::function<void()> onUpdateData;    // write the control's value
    std::function<void()> onEditingChange;
    std::function<void()> onActiveChange;

protected:
    void activeChanged() override;
    void dataSetChanged() override;
    void recordChanged(Field *f) override;
    void editingChanged() override;
    void layoutChanged() override;
    void dataSetScrolled(int) override;
    void updateData() override;

private:
    void bind();
    void showValue();
    QString m_fieldName;
    Field *m_field = nullptr;
    bool m_modified = false;
};
