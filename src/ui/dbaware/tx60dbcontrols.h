// Data-bound controls of the T60 family: the edit with a field name per language, the check
// box, and the lookup combos that write the value of the chosen text into a field (the second
// also fills its list from a list dataset, filtered by a field of another data source).
#pragma once

#include "data/datasource.h"
#include "ui/dbaware/checkboxfield.h"
#include "ui/dbaware/lineeditfield.h"
#include "ui/lookupcombo.h"
#include "ui/tx60controls.h"

#include <functional>

class Tx60DBEdit : public Tx60Edit
{
    Q_OBJECT
    Q_PROPERTY(QString _DataField_a READ dataFieldA WRITE set_DataField_a)
    Q_PROPERTY(QString _DataField_e READ dataFieldE WRITE set_DataField_e)
public:
    explicit Tx60DBEdit(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_field->link().dataSource(); }
    void setDataSource(DataSource *source);
    QString DataField() const { return m_field->link().fieldName(); }
    void setDataField(const QString &name);
    Field *field() const { return m_field->link().field(); }
    void setReadonly(bool on) { m_field->setReadOnly(on); }
    QString dataFieldA() const { return m_fieldA; }
    QString dataFieldE() const { return m_fieldE; }
    void set_DataField_a(const QString &name);
    void set_DataField_e(const QString &name);
    void updateRecord() { m_field->updateRecord(); }

    // The language switch: the field of the language, aligned to the language's side.
    virtual void SetBiDiMode();

protected:
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void alignField();
    LineEditField *m_field;
    QString m_fieldA, m_fieldE;
};

class Tx60DBCheckBox : public Tx60CheckBox
{
    Q_OBJECT
    Q_PROPERTY(QString ValueChecked READ valueChecked WRITE setValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ valueUnchecked WRITE setValueUnchecked)
public:
    explicit Tx60DBCheckBox(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_field.link().dataSource(); }
    void setDataSource(DataSource *source) { m_field.setDataSource(source); }
    QString DataField() const { return m_field.link().fieldName(); }
    void setDataField(const QString &name) { m_field.setDataField(name); }
    Field *field() const { return m_field.link().field(); }
    void setReadonly(bool on) { m_field.link().setReadOnly(on); }
    QString valueChecked() const { return m_field.valueChecked(); }
    void setValueChecked(const QString &values) { m_field.setValueChecked(values); }
    QString valueUnchecked() const { return m_field.valueUnchecked(); }
    void setValueUnchecked(const QString &values) { m_field.setValueUnchecked(values); }

protected:
    void nextCheckState() override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    CheckBoxField m_field;
};

class Tx60DBFixedLookupCombo : public Tx60CustomLookupCombo
{
    Q_OBJECT
public:
    explicit Tx60DBFixedLookupCombo(QWidget *parent = nullptr);

    DataSource *_DataSource() const { return m_link.dataSource(); }
    void set_DataSource(DataSource *source);
    QString _DataField() const { return m_link.fieldName(); }
    void set_DataField(const QString &name);
    Field *Field_() const { return m_link.field(); }

protected:
    void Change() override;
    virtual void FieldDataChange();
    FieldDataLink m_link;
    bool m_updating = false;
    bool m_programmatic = false;  // the combo itself changes its selection
    int m_lastCount = 0;
};

// The combo of the T60 family that fills itself. Its rows come from a list dataset (the
// client fills datasets from server providers), read with the texts of the current language;
// the optional parameter field of another data source filters them by value.
class Tx60ADOLookupCombo : public Tx60DBFixedLookupCombo
{
    Q_OBJECT
public:
    using FilterEvent = std::function<void(QObject *sender, QString &filter)>;

    explicit Tx60ADOLookupCombo(QWidget *parent = nullptr);
    ~Tx60ADOLookupCombo() override;

    DataSet *listDataSet() const { return m_list; }
    void setListDataSet(DataSet *list) { m_list = list; }
    QString _ListKey() const { return m_listKey; }
    void set_ListKey(const QString &name) { m_listKey = name; }
    QString _ListField_a() const { return m_listFieldA; }
    void set_ListField_a(const QString &name) { m_listFieldA = name; }
    QString _ListField_e() const { return m_listFieldE; }
    void set_ListField_e(const QString &name) { m_listFieldE = name; }
    QString _ParamField() const { return m_paramLink.fieldName(); }
    void set_ParamField(const QString &name);
    DataSource *_ParamSource() const { return m_paramLink.dataSource(); }
    void set_ParamSource(DataSource *source);
    void set_OnFilter(FilterEvent handler) { m_onFilter = std::move(handler); }
    // The filter of the last fill ("field=value"; empty when none).
    QString currentFilter() const { return m_filter; }

    void FillDataList();
    void Requery();

protected:
    void FieldDataChange() override;
    void changeEvent(QEvent *event) override;

private:
    void ParamDataChange();
    QPointer<DataSet> m_list;
    QString m_listKey, m_listFieldA, m_listFieldE;
    FieldDataLink m_paramLink;
    FilterEvent m_onFilter;
    QString m_filter;
    bool m_filling = false;
};
