// Data-aware controls of the first library: the label, the edit (fixed widths, Enter and arrow
// navigation, decimal entry in the user's number form), the edit with a browse button, the
// check box and the drop list. Each shows one field of the current record and writes the
// user's changes back. Forms name them "x" followed by the field name.
#pragma once

#include "data/datasource.h"
#include "ui/dbaware/checkboxfield.h"
#include "ui/dbaware/lineeditfield.h"
#include "ui/keyboardlayouts.h"
#include "ui/lookupcombo.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11label.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>

// Writes a text the user typed into a field: numbers in the user's own form ("1,5" where the
// decimal separator is a comma), checked so no digit is dropped; dates as the edits show them
// (day-month-year). Throws on a bad value.
void writeFieldText(Field *field, const QString &text);
// The text a field shows for editing: numbers in the user's own form, without grouping; dates
// as they are shown.
QString fieldEditText(const Field *field);
// A list's choice written to its field: puts the dataset into edit mode and runs write, with
// updating set meanwhile so the list ignores the notices of its own write. False when the
// dataset refused the edit or write failed (errors are shown): the list shows the field again.
bool writeChoice(FieldDataLink &link, bool &updating, const std::function<void()> &write);
// The data of a drop list's choice written through writeChoice: a boolean field takes
// toBoolean(data) (which may throw for data it cannot read), any other field the text.
bool writeListData(FieldDataLink &link, bool &updating, const QString &data,
                   const std::function<bool(const QString &)> &toBoolean);

class Tx11dbText : public Tx11CustomLabel
{
    Q_OBJECT
    Q_PROPERTY(QString _DataField_a READ dataFieldA WRITE set_DataField_a)
    Q_PROPERTY(QString _DataField_e READ dataFieldE WRITE set_DataField_e)
public:
    explicit Tx11dbText(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource *source);
    QString dataFieldA() const { return m_fieldA; }
    QString dataFieldE() const { return m_fieldE; }
    void set_DataField_a(const QString &name);
    void set_DataField_e(const QString &name);
    // The field the label shows now.
    QString dataField() const { return m_link.fieldName(); }
    Field *field() const { return m_link.field(); }

protected:
    QString GetLabelText() const override;
    void SetBiDiMode() override;

private:
    void rebind(const QString &name);
    FieldDataLink m_link;
    QString m_fieldA, m_fieldE;
};

class Tx11dbEdit : public QLineEdit, public KeyboardLayoutChooser
{
    Q_OBJECT
    Q_PROPERTY(int _FixedSize READ fixedSize WRITE set_FixedSize)
    Q_PROPERTY(QColor _ColorEnabled READ colorEnabled WRITE set_ColorEnabled)
    Q_PROPERTY(QColor _ColorDisabled READ colorDisabled WRITE set_ColorDisabled)
public:
    explicit Tx11dbEdit(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_field->link().dataSource(); }
    void setDataSource(DataSource *source);
    QString DataField() const { return m_field->link().fieldName(); }
    void setDataField(const QString &name);
    Field *field() const { return m_field->link().field(); }
    bool Readonly() const { return m_field->link().readOnly(); }
    void setReadonly(bool on);

    int fixedSize() const { return m_fixedSize; }
    void set_FixedSize(int code);
    QColor colorEnabled() const { return m_colorEnabled; }
    void set_ColorEnabled(const QColor &color);
    QColor colorDisabled() const { return m_colorDisabled; }
    void set_ColorDisabled(const QColor &color);

    // Writes the typed value to the field now (what leaving the edit does); throws on failure.
    void updateRecord();

    // A number field is typed in US English.
    void enterKeyboardLayout() override;

protected:
    FieldDataLink &link() { return m_field->link(); }
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void applyColors();

private:
    void applySize();
    LineEditField *m_field;
    int m_fixedSize = 1;
    QColor m_colorEnabled = Qt::white;
    QColor m_colorDisabled = QColor(0xF0, 0xF0, 0xF0);
};

class Tx11dbEditButton : public Tx11dbEdit
{
    Q_OBJECT
    Q_PROPERTY(QKeySequence _HotKey READ hotKey WRITE set_HotKey)
public:
    using NotifyEvent = std::function<void(QObject *sender)>;
    explicit Tx11dbEditButton(QWidget *parent = nullptr);

    Tx11BitBtn *button() const { return m_button; }
    void set_OnButtonClick(NotifyEvent handler) { m_onButtonClick = std::move(handler); }
    QKeySequence hotKey() const { return m_button->hotKey(); }
    void set_HotKey(const QKeySequence &key);
    virtual void ButtonClick();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeButton();
    Tx11BitBtn *m_button;
    NotifyEvent m_onButtonClick;
};

class Tx11dbCheckBox : public Tx11CheckBox
{
    Q_OBJECT
    Q_PROPERTY(QString ValueChecked READ valueChecked WRITE setValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ valueUnchecked WRITE setValueUnchecked)
public:
    explicit Tx11dbCheckBox(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_field.link().dataSource(); }
    void setDataSource(DataSource *source) { m_field.setDataSource(source); }
    QString DataField() const { return m_field.link().fieldName(); }
    void setDataField(const QString &name) { m_field.setDataField(name); }
    Field *field() const { return m_field.link().field(); }
    bool Readonly() const { return m_field.link().readOnly(); }
    void setReadonly(bool on) { m_field.link().setReadOnly(on); }
    QString valueChecked() const { return m_field.valueChecked(); }
    void setValueChecked(const QString &values) { m_field.setValueChecked(values); }
    QString valueUnchecked() const { return m_field.valueUnchecked(); }
    void setValueUnchecked(const QString &values) { m_field.setValueUnchecked(values); }

    // Toggles only when the dataset could be put into edit mode.
    void Click() override;

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    CheckBoxField m_field;
};

class Tx11dbFixedDropList : public Tx11CustomLookupCombo
{
    Q_OBJECT
public:
    explicit Tx11dbFixedDropList(QWidget *parent = nullptr);

    DataSource *_DataSource() const { return m_link.dataSource(); }
    void set_DataSource(DataSource *source);
    QString _DataField() const { return m_link.fieldName(); }
    void set_DataField(const QString &name);
    Field *field() const { return m_link.field(); }

protected:
    void Change() override;

private:
    void showField();
    FieldDataLink m_link;
    bool m_updating = false;
    int m_lastCount = 0;
};
