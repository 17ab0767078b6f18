// Data-aware controls of the first library.
#include "ui/dbaware/tx11dbcontrols.h"

#include "core/errors.h"
#include "ui/datetyping.h"
#include "ui/grids/gridsupport.h"
#include "ui/t11controls.h"

#include <QKeyEvent>
#include <QStyle>

// Moves values between dataset fields and the label, edits, check box and drop list. Notices from
// a control's data link make it show the field again, while user input goes back through the write
// helpers or the control's field object. The helpers convert text by field type and throw on what
// they cannot read; writeChoice turns such an error into a false result, after which the drop list
// returns to the record's value. The updating flag it sets keeps the list from reacting to its own
// write.
void writeFieldText(Field *field, const QString &text)
{
    if (!field)
        return;
    // Blank text skips both the number and the date reading and goes to setAsString as it is, so
    // clearing an edit is not refused here as a bad number or date.
    if (isNumericType(field->dataType()) && !text.trimmed().isEmpty()) {
        // Typed numbers are read in the user's number form; the field gets the exact digits.
        double v = 0;
        // The double serves just to test the text and is then dropped, since a value such as 0.1
        // has no exact double.
        if (!parseDecimalInput(text, &v))
            throw AppError(QStringLiteral("'%1' is not a valid number").arg(text));
        field->setAsString(normalizeDecimalInput(text));
        return;
    }
    if (field->dataType() == FieldType::Date && !text.trimmed().isEmpty()) {
        // Read only in the form the edit shows: another reading of the text would store
        // another date than the one typed.
        const QDate d = parseTypedDate(text);
        if (!d.isValid())
            throw AppError(typedDateRefusal(text));
        field->setValue(d);
        return;
    }
    field->setAsString(text);
}

QString fieldEditText(const Field *field)
{
    if (!field)
        return QString();
    // A date is edited in the form it is shown ("18-12-2026"), not in its stored form.
    if (field->dataType() == FieldType::Date)
        return field->displayText();
    return field->asString();
}

bool writeChoice(FieldDataLink &link, bool &updating, const std::function<void()> &write)
{
    updating = true;
    // Leaving the lambda early is no error to HandleErrors, so a refusal needs its own flag to
    // make the result false.
    bool refused = false;
    const bool ok = HandleErrors([&] {
        if (!link.canModify() || !link.edit()) {
            refused = true;
            return;
        }
        write();
    });
    // Reached after a failed write too, because HandleErrors reports the error as its result. Were
    // the flag left on, the drop list's showField would return at once from then on.
    updating = false;
    return ok && !refused;
}

bool writeListData(FieldDataLink &link, bool &updating, const QString &data,
                   const std::function<bool(const QString &)> &toBoolean)
{
    return writeChoice(link, updating, [&] {
        // The link must have a field by now; Tx11dbFixedDropList::Change checks this before it
        // calls.
        Field *f = link.field();
        if (f->dataType() == FieldType::Boolean)
            f->setAsBoolean(toBoolean(data));
        else
            f->setAsString(data);
    });
}

// ---------------------------------------------------------------- label

Tx11dbText::Tx11dbText(QWidget *parent) : Tx11CustomLabel(parent)
{
    SetAutoSize(false);
    m_link.onDataChange = [this] { update(); };
    m_link.onActiveChange = [this] { update(); };
}

void Tx11dbText::setDataSource(DataSource *source)
{
    m_link.setDataSource(source);
    update();
}

void Tx11dbText::set_DataField_a(const QString &name)
{
    // The name is kept whatever the language, so that SetBiDiMode can switch to it later; it is
    // bound now just when its language is in use.
    m_fieldA = name;
    if (isArabic(this))
        rebind(name);
}

void Tx11dbText::set_DataField_e(const QString &name)
{
    m_fieldE = name;
    if (!isArabic(this))
        rebind(name);
}

void Tx11dbText::rebind(const QString &name)
{
    // A field the dataset lacks leaves the label on its previous field.
    HandleErrors([&] { m_link.setFieldName(name); });
    update();
}

QString Tx11dbText::GetLabelText() const
{
    Field *f = m_link.field();
    return f ? f->displayText() : QString();
}

void Tx11dbText::SetBiDiMode()
{
    Tx11CustomLabel::SetBiDiMode();
    if (isArabic(this)) {
        // With no name for the new language the label stays on the field it was bound to.
        if (!m_fieldA.isEmpty())
            rebind(m_fieldA);
    } else if (!m_fieldE.isEmpty()) {
        rebind(m_fieldE);
    }
}

// ---------------------------------------------------------------- edit

Tx11dbEdit::Tx11dbEdit(QWidget *parent) : QLineEdit(parent), m_field(new LineEditField(this))
{
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    applySize();
    applyColors();
}

void Tx11dbEdit::setDataSource(DataSource *source)
{
    m_field->link().setDataSource(source);
    m_field->showField();
}

void Tx11dbEdit::setDataField(const QString &name)
{
    m_field->link().setFieldName(name);
    m_field->showField();
}

void Tx11dbEdit::setReadonly(bool on)
{
    m_field->setReadOnly(on);
}

void Tx11dbEdit::updateRecord()
{
    m_field->updateRecord();
}

void Tx11dbEdit::set_FixedSize(int code)
{
    m_fixedSize = code;
    applySize();
}

void Tx11dbEdit::applySize()
{
    const int w = fixedSizeWidth(m_fixedSize);
    if (w > 0) {
        setFixedSize(w, FixedControlHeight);
    } else {
        // An earlier fixed width set both the minimum and the maximum, so both are released before
        // the layout can size the edit again.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(FixedControlHeight);
    }
}

void Tx11dbEdit::set_ColorEnabled(const QColor &color)
{
    m_colorEnabled = color;
    applyColors();
}

void Tx11dbEdit::set_ColorDisabled(const QColor &color)
{
    m_colorDisabled = color;
    applyColors();
}

void Tx11dbEdit::applyColors()
{
    QPalette p = palette();
    // This overload sets the colour for all colour groups, so the Disabled group must get its own
    // colour after it, not before.
    p.setColor(QPalette::Base, isEnabled() ? m_colorEnabled : m_colorDisabled);
    p.setColor(QPalette::Disabled, QPalette::Base, m_colorDisabled);
    setPalette(p);
    update();
}

void Tx11dbEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyColors();
}

void Tx11dbEdit::keyPressEvent(QKeyEvent *event)
{
    // Arrows on the numeric keypad carry KeypadModifier; without masking it they would fail the
    // NoModifier tests below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter moves on with any modifier held. QLineEdit does not see the key, so
        // returnPressed() is not emitted.
        focusNextControl(this, true);
        event->accept();
        return;
    case Qt::Key_Up:
        // Arrows with Shift, Ctrl or Alt are left to QLineEdit.
        if (mods == Qt::NoModifier) {
            focusNextControl(this, false);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Down:
        if (mods == Qt::NoModifier) {
            focusNextControl(this, true);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        if (m_field->escape()) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void Tx11dbEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The field's alignment follows the edit's language while the user types.
    if (Field *f = field())
        f->setAlignment(isArabic(this) ? Qt::AlignRight : Qt::AlignLeft);
    m_field->focusIn();
    m_field->applyFieldAlignment();
}

void Tx11dbEdit::enterKeyboardLayout()
{
    // Without a field the edit counts as non-numeric.
    const Field *f = field();
    KeyboardLayouts::followControl(this, f && isNumericType(f->dataType()));
}

void Tx11dbEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_field->focusOut();
}

// ---------------------------------------------------------------- edit with button

Tx11dbEditButton::Tx11dbEditButton(QWidget *parent) : Tx11dbEdit(parent)
{
    m_button = new Tx11BitBtn(this);
    m_button->setText(QStringLiteral("..."));
    m_button->SetCaptionA(QStringLiteral("..."));
    m_button->SetCaptionE(QStringLiteral("..."));
    QFont bf = m_button->font();
    bf.setBold(true);
    m_button->setFont(bf);
    m_button->SetFont_a(bf);
    m_button->SetFont_e(bf);
    // The button takes no focus when clicked, so the click does not count as leaving the edit,
    // which would write the typed value.
    m_button->setFocusPolicy(Qt::NoFocus);
    // A child widget without a cursor of its own would show the line edit's text cursor.
    m_button->setCursor(Qt::ArrowCursor);
    // The lambda calls the virtual ButtonClick, so a subclass's override is reached.
    connect(m_button, &QPushButton::clicked, this, [this] { ButtonClick(); });
    placeButton();
}

void Tx11dbEditButton::set_HotKey(const QKeySequence &key)
{
    m_button->SetHotKey(key);
}

void Tx11dbEditButton::ButtonClick()
{
    if (!isEnabled())
        return;
    if (m_onButtonClick)
        HandleErrors([this] { m_onButtonClick(this); });
    setFocus();
}

void Tx11dbEditButton::placeButton()
{
    // In an edit 100 pixels wide the button's rectangle starts at 82, and visualRect mirrors it to
    // 0 for right-to-left. The text margin is 20: the button's 18 and a gap of 2.
    const int bw = 18;
    // The button stands on the trailing side; the text keeps clear of it.
    const QRect r = QStyle::visualRect(layoutDirection(), rect(), QRect(width() - bw, 0, bw, height()));
    m_button->setGeometry(r);
    if (isArabic(this))
        setTextMargins(bw + 2, 0, 0, 0);
    else
        setTextMargins(0, 0, bw + 2, 0);
}

void Tx11dbEditButton::resizeEvent(QResizeEvent *event)
{
    Tx11dbEdit::resizeEvent(event);
    placeButton();
}

void Tx11dbEditButton::changeEvent(QEvent *event)
{
    Tx11dbEdit::changeEvent(event);
    // A change of direction need not change the size, so resizeEvent cannot be relied on to move
    // the button.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeButton();
}

// ---------------------------------------------------------------- check box

Tx11dbCheckBox::Tx11dbCheckBox(QWidget *parent)
    : Tx11CheckBox(parent), m_field(this, [this] { return checked(); }, [this](bool on) { SetChecked(on); })
{
}

void Tx11dbCheckBox::Click()
{
    // Asked before the box changes, so a refusal leaves the check mark as it was.
    if (!m_field.beginToggle())
        return;
    Tx11CheckBox::Click();
    // Comes after the base click because the check state has its new value only then.
    m_field.toggled();
}

void Tx11dbCheckBox::focusOutEvent(QFocusEvent *event)
{
    Tx11CheckBox::focusOutEvent(event);
    m_field.focusOut();
}

// ---------------------------------------------------------------- drop list

Tx11dbFixedDropList::Tx11dbFixedDropList(QWidget *parent) : Tx11CustomLookupCombo(parent)
{
    m_link.onDataChange = [this] { showField(); };
    m_link.onActiveChange = [this] { showField(); };
}

void Tx11dbFixedDropList::set_DataSource(DataSource *source)
{
    m_link.setDataSource(source);
    showField();
}

void Tx11dbFixedDropList::set_DataField(const QString &name)
{
    m_link.setFieldName(name);
    showField();
}

void Tx11dbFixedDropList::showField()
{
    if (m_updating)
        return;
    Field *f = m_link.field();
    if (!f) {
        SetData(QString());
        return;
    }
    // The list data for a boolean field is -1 for true, 0 for false and empty for null;
    // dropListBoolean reads the first two back.
    if (f->dataType() == FieldType::Boolean)
        SetData(f->isNull() ? QString() : (f->asBoolean() ? QStringLiteral("-1") : QStringLiteral("0")));
    else
        SetData(f->asString());
}

namespace {
// Reads list data as a boolean, also accepting True and False in any letter case. Anything else
// throws, including the empty data that stands for null, so writeChoice returns false and Change
// shows the field again.
bool dropListBoolean(const QString &data)
{
    if (data == QLatin1String("-1") || data.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (data == QLatin1String("0") || data.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    throw AppError(QStringLiteral("'%1' is not a valid boolean value").arg(data));
}
} // namespace

void Tx11dbFixedDropList::Change()
{
    if (count() != m_lastCount) {
        // The items were filled or cleared, which is no choice of the user's: show the field.
        m_lastCount = count();
        // The new count is already stored, so a Change set off by this call would not enter this
        // branch again.
        showField();
        return;
    }
    // Comes before the field test so that a list bound to no field still gets its base class's
    // handling.
    Tx11CustomLookupCombo::Change();
    if (!m_link.field())
        return;
    const bool written = writeListData(m_link, m_updating, GetData(), dropListBoolean);
    // After a refused value the list goes on showing the record.
    if (!written)
        showField();
}
