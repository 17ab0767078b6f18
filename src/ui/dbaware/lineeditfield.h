// The field side of a data-aware line edit, shared by the edits of both control families:
// shows the field (its display text, or its edit text while focused), puts the dataset into
// edit mode when the user types, writes the text back when the edit is left (numbers read in
// the user's own number form, dates in the form shown) and keeps the focus when the field
// refuses the value. A date field's edit types as every date box does (DateTyping).
#pragma once

#include "data/datasource.h"

#include <QObject>

class DateTyping;
class QLineEdit;
class QKeyEvent;

class LineEditField : public QObject
{
    Q_OBJECT
public:
    explicit LineEditField(QLineEdit *edit);

    FieldDataLink &link() { return m_link; }
    const FieldDataLink &link() const { return m_link; }
    void setReadOnly(bool on);

    void showField();
    // Writes a pending change now; throws on failure.
    void updateRecord();
    // Called from the edit's focus handlers.
    void focusIn();
    void focusOut();
    // Escape with a pending change restores the field's value; true when it did.
    bool escape();
    void applyFieldAlignment();

private:
    QLineEdit *m_edit;
    DateTyping *m_dateTyping = nullptr;
    FieldDataLink m_link;
    bool m_showing = false;
    bool m_entering = false;
};
