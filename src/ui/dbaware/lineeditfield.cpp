// The field side of a data-aware line edit.
#include "ui/dbaware/lineeditfield.h"

#include "core/errors.h"
#include "ui/datetyping.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/tx11buttons.h"

#include <QLineEdit>

LineEditField::LineEditField(QLineEdit *edit) : QObject(edit), m_edit(edit)
{
    m_link.onDataChange = [this] { showField(); };
    m_link.onActiveChange = [this] { showField(); };
    m_link.onEditingChange = [this] { showField(); };
    m_link.onUpdateData = [this] {
        if (Field *f = m_link.field())
            writeFieldText(f, m_edit->text());
    };
    connect(edit, &QLineEdit::textEdited, this, [this] {
        if (m_showing)
            return;
        // Typing puts the dataset into edit mode; a dataset that cannot edit keeps its value.
        // The edit's text is the user's meanwhile: the editing notice must not reload it.
        m_entering = true;
        bool editing = false;
        HandleErrors([&] { editing = m_link.canModify() && m_link.edit(); });
        m_entering = false;
        if (!editing) {
            showField();
            return;
        }
        m_link.modify();
    });
}

void LineEditField::setReadOnly(bool on)
{
    m_link.setReadOnly(on);
    showField();
}

void LineEditField::showField()
{
    if (m_entering || (m_link.modified() && m_edit->hasFocus()))
        return;
    m_showing = true;
    Field *f = m_link.field();
    const bool date = f && f->dataType() == FieldType::Date;
    if (date && !m_dateTyping)
        m_dateTyping = new DateTyping(m_edit);
    if (m_dateTyping)
        m_dateTyping->setActive(date);
    if (!f)
        m_edit->setText(QString());
    else
        m_edit->setText(m_edit->hasFocus() ? fieldEditText(f) : f->displayText());
    m_edit->setCursorPosition(0);
    m_showing = false;
    // A field that cannot be changed (read-only link, field or dataset) cannot be typed into.
    m_edit->setReadOnly(f && !m_link.canModify());
    applyFieldAlignment();
}

void LineEditField::applyFieldAlignment()
{
    if (Field *f = m_link.field())
        m_edit->setAlignment(f->alignment() | Qt::AlignAbsolute | Qt::AlignVCenter);
}

void LineEditField::updateRecord()
{
    if (!m_link.modified())
        return;
    m_link.updateRecord();
    m_link.reset();
}

void LineEditField::focusIn()
{
    if (!m_link.modified())
        showField();
}

void LineEditField::focusOut()
{
    if (!m_link.modified()) {
        showField();
        return;
    }
    if (!HandleErrors([this] { updateRecord(); })) {
        // A value the field refuses keeps the focus here and stops the action that took it.
        markExitAborted();
        m_edit->setFocus();
        return;
    }
    showField();
}

bool LineEditField::escape()
{
    if (!m_link.modified())
        return false;
    m_link.reset();
    // Typing put the record into edit mode; with the typing undone and nothing else written to
    // the record, it is left again, so the window no longer counts it as unsaved work.
    DataSet *ds = m_link.dataSet();
    if (ds && ds->state() == DataSetState::Edit && !ds->modified())
        HandleErrors([ds] { ds->cancel(); });
    showField();
    m_edit->selectAll();
    return true;
}
