// The field side of a data-aware check box, shared by the boxes of both control families:
// shows whether the field holds one of the "checked" values, puts the dataset into edit mode
// before the user's toggle, and writes the box back when it is left.
#pragma once

#include "data/datasource.h"

#include <QString>

#include <functional>

class QWidget;

// Values of a check box: one or several separated by ";", each trimmed.
QStringList checkBoxValues(const QString &list);

class CheckBoxField
{
public:
    // isOn reads the box; showOn sets it without counting as a change of the user's.
    CheckBoxField(QWidget *box, std::function<bool()> isOn, std::function<void(bool)> showOn);

    FieldDataLink &link() { return m_link; }
    const FieldDataLink &link() const { return m_link; }
    void setDataSource(DataSource *source);
    void setDataField(const QString &name);
    QString valueChecked() const { return m_valueCheck; }
    void setValueChecked(const QString &values);
    QString valueUnchecked() const { return m_valueUncheck; }
    void setValueUnchecked(const QString &values);

    void showField();
    // Before the box toggles: true when the dataset could be put into edit mode.
    bool beginToggle();
    // After the box toggled.
    void toggled() { m_link.modify(); }
    // Called from the box's focus-out handler: writes a pending change; a refused one is shown
    // and undone (the box shows the field again), never holding the focus.
    void focusOut();

private:
    QWidget *m_box;
    std::function<bool()> m_isOn;
    std::function<void(bool)> m_showOn;
    FieldDataLink m_link;
    QString m_valueCheck = QStringLiteral("True");
    QString m_valueUncheck = QStringLiteral("False");
};
