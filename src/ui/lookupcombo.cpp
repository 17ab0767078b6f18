// Lookup combos (see lookupcombo.h).
#include "ui/lookupcombo.h"

#include "core/values.h"
#include "ui/t11controls.h"
#include "ui/t60.h"
#include "ui/tx60msgholder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

// Pairs an editable combo's shown texts by position with hidden values, and reads the value back
// from whatever text is shown. Text changes, by typing, picking or code, reach Change() through
// currentTextChanged except while m_settingData is set, as SetData does, so loading a value is not
// reported as the user's change. Entering the combo saves the text that Undo restores; leaving it
// emits exited and may pull the focus back when the text matches no item. The bilingual combo
// swaps its texts on a layout direction change and finds the choice again by value.
LookupComboBase::LookupComboBase(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
    connect(this, &QComboBox::currentTextChanged, this, [this] {
        if (!m_settingData)
            Change();
    });
}

QString LookupComboBase::GetData() const
{
    if (m_values.isEmpty())
        return QString();
    const QString t = currentText();
    // The text is compared rather than currentIndex, since typed text need not move the index. An
    // item with no value at its position gives an empty string, as does a text that matches none.
    for (int i = 0; i < count(); ++i)
        if (itemText(i).compare(t, Qt::CaseInsensitive) == 0)
            return i < m_values.size() ? m_values[i] : QString();
    return QString();
}

void LookupComboBase::SetData(const QString &value)
{
    int index = -1;
    for (int i = 0; i < m_values.size(); ++i)
        if (m_values[i].compare(value, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    m_settingData = true;
    // A value may stand beyond the items, as when the values are set before the texts; it then
    // selects nothing.
    setCurrentIndex(index < count() ? index : -1);
    if (currentIndex() < 0)
        setEditText(QString());
    m_settingData = false;
}

bool LookupComboBase::listOpen() const
{
    return view() && view()->isVisible();
}

bool LookupComboBase::Matched() const
{
    const QString t = currentText();
    for (int i = 0; i < count(); ++i)
        if (itemText(i).compare(t, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void LookupComboBase::Undo()
{
    if (IsEmpty(m_oldText))
        setCurrentIndex(-1);
    else
        setEditText(m_oldText);
    if (listOpen())
        hidePopup();
}

void LookupComboBase::Clear()
{
    QComboBox::clear();
    setEditText(QString());
    m_values.clear();
}

void LookupComboBase::Change()
{
    emit changed();
}

void LookupComboBase::keyPressEvent(QKeyEvent *event)
{
    // Keypad and other modifier bits are masked out, so a keypad arrow counts as unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool closed = !listOpen();
    switch (event->key()) {
    case Qt::Key_Insert:
        QComboBox::keyPressEvent(event);
        return;
    case Qt::Key_Backspace:
        // Clears the whole choice at once.
        m_settingData = true;
        // Both text changes stay silent under m_settingData, so the explicit Change() below
        // reports once, after the final value is in place. SetData follows because an item may
        // stand for the empty value.
        setEditText(QString());
        m_settingData = false;
        SetData(QString());
        Change();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!closed)
            hidePopup();
        else
            focusNextControl(this, true);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        event->ignore();
        return;
    case Qt::Key_Escape:
        if (mods == Qt::NoModifier) {
            Undo();
            return;
        }
        break;
    case Qt::Key_Delete:
        setEditText(QString());
        return;
    case Qt::Key_Space:
        if (closed) {
            showPopup();
            return;
        }
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (closed)
            return;
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (mods == Qt::NoModifier && closed) {
            // On a closed list the plain arrows move between controls, where QComboBox would
            // change the choice.
            focusNextControl(this, event->key() == Qt::Key_Down);
            return;
        }
        break;
    default:
        if (mods == Qt::NoModifier && closed && !event->text().isEmpty() && event->text()[0].isPrint()) {
            // The character goes into the edit before the list opens, because the open popup takes
            // the keyboard.
            QComboBox::keyPressEvent(event);
            showPopup();
            return;
        }
        break;
    }
    QComboBox::keyPressEvent(event);
}

void LookupComboBase::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    m_oldText = currentText();
}

void LookupComboBase::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Switching windows or opening the list is no exit from the combo.
    if (listOpen() || event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    emit exited();
    if (!IsEmpty(currentText()) && m_limitToList && !Matched()) {
        QApplication::beep();
        QPointer<LookupComboBase> guard(this);
        // The focus change is still under way here, so the return is posted to the event loop;
        // guard covers a combo deleted meanwhile.
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->setFocus(Qt::OtherFocusReason);
        });
    }
}

// ---------------------------------------------------------------------------------------------

Tx11CustomLookupCombo::Tx11CustomLookupCombo(QWidget *parent)
    : LookupComboBase(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(255, 255, 240));
    setPalette(pal);
    setFont(QFont(QStringLiteral("Microsoft Sans Serif"), 8));
    SetFixedSize(1);
}

void Tx11CustomLookupCombo::setVisibleItems(const QStringList &items)
{
    // QComboBox::clear() is called, not Clear(), so the values survive the change of texts.
    QComboBox::clear();
    addItems(items);
}

void Tx11CustomLookupCombo::SetFItemsA(const QStringList &items)
{
    m_itemsA = items;
    if (isArabic(this))
        setVisibleItems(items);
}

void Tx11CustomLookupCombo::SetFItemsE(const QStringList &items)
{
    m_itemsE = items;
    if (!isArabic(this))
        setVisibleItems(items);
}

void Tx11CustomLookupCombo::SetFixedSize(int code)
{
    m_fixedSize = code;
    const int w = fixedSizeWidth(code);
    if (w > 0) {
        setFixedWidth(w);
    } else { // no fixed width: the layout and the size policy decide
        // Undoes an earlier setFixedWidth, which had pinned both limits.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    setFixedHeight(FixedControlHeight);
}

void Tx11CustomLookupCombo::Clear()
{
    LookupComboBase::Clear();
}

void Tx11CustomLookupCombo::SetBiDiMode()
{
    // The same choice shows in the new language.
    const QString value = GetData();
    // The value is read first because GetData needs the old texts: with values 1 and 2 and the
    // second item shown, it gives 2, and SetData then selects the second item of the new list.
    setVisibleItems(isArabic(this) ? m_itemsA : m_itemsE);
    SetData(value);
}

void Tx11CustomLookupCombo::changeEvent(QEvent *event)
{
    LookupComboBase::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
}

// ---------------------------------------------------------------------------------------------

Tx60CustomLookupCombo::Tx60CustomLookupCombo(QWidget *parent)
    : LookupComboBase(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
}

void Tx60CustomLookupCombo::SetDataStore(Tx60DataStore *store)
{
    m_store = store;
    // A null store only drops the link and registers nothing. m_store turns null by itself when
    // the store is destroyed.
    if (store)
        store->AddControl(this, QStringLiteral("Data"));
}

Tx60DataStore *Tx60CustomLookupCombo::dataStore() const
{
    return m_store;
}

QString Tx60CustomLookupCombo::About() const
{
    return T60::Version();
}
