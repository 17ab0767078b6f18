// The field side of the data-aware check boxes.
#include "ui/dbaware/checkboxfield.h"

#include "core/errors.h"
#include "data/field.h"

#include <QWidget>

QStringList checkBoxValues(const QString &list)
{
    QStringList values;
    for (const QString &v : list.split(u';'))
        values << v.trimmed();
    return values;
}

CheckBoxField::CheckBoxField(QWidget *box, std::function<bool()> isOn, std::function<void(bool)> showOn)
    : m_box(box), m_isOn(std::move(isOn)), m_showOn(std::move(showOn))
{
    m_link.onDataChange = [this] { showField(); };
    m_link.onActiveChange = [this] { showField(); };
    m_link.onUpdateData = [this] {
        Field *f = m_link.field();
        if (!f)
            return;
        if (f->dataType() == FieldType::Boolean)
            f->setAsBoolean(m_isOn());
        else if (isNumericType(f->dataType()))
            f->setAsInteger(m_isOn() ? 1 : 0); // a flag kept in a number column (PostgreSQL's smallint)
        else
            f->setAsString(checkBoxValues(m_isOn() ? m_valueCheck : m_valueUncheck).value(0));
    };
}

void CheckBoxField::setDataSource(DataSource *source)
{
    m_link.setDataSource(source);
    showField();
}

void CheckBoxField::setDataField(const QString &name)
{
    m_link.setFieldName(name);
    showField();
}

void CheckBoxField::setValueChecked(const QString &values)
{
    m_valueCheck = values;
    showField();
}

void CheckBoxField::setValueUnchecked(const QString &values)
{
    m_valueUncheck = values;
    showField();
}

void CheckBoxField::showField()
{
    Field *f = m_link.field();
    bool on = false;
    if (f && !f->isNull()) {
        if (f->dataType() == FieldType::Boolean) {
            on = f->asBoolean();
        } else if (isNumericType(f->dataType())) {
            on = f->asFloat() != 0;
        } else {
            // The whole field text is compared with each value: a ";" inside the field's text
            // never splits it.
            const QString text = f->asString();
            for (const QString &v : checkBoxValues(m_valueCheck))
                if (QString::compare(text, v, Qt::CaseInsensitive) == 0)
                    on = true;
        }
    }
    m_showOn(on);
}

bool CheckBoxField::beginToggle()
{
    bool editing = false;
    HandleErrors([&] { editing = m_link.canModify() && m_link.edit(); });
    return editing;
}

void CheckBoxField::focusOut()
{
    if (!m_link.modified())
        return;
    const bool ok = HandleErrors([this] {
        m_link.updateRecord();
        m_link.reset();
    });
    if (!ok) {
        // A box has nothing typed to correct: the refused tick is undone once the error is shown,
        // so that Cancel, Exit and closing still work (an edit keeps the focus instead).
        m_link.reset();
        showField();
    }
}
