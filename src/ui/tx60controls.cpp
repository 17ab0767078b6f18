// The small T60 controls (see tx60controls.h).
#include "ui/tx60controls.h"

#include "ui/t11controls.h"
#include "ui/t60.h"
#include "ui/tx60msgholder.h"

#include <QKeyEvent>

int mirrorAnchors(int anchors)
{
    if (anchors & akLeft)
        return (anchors & ~(akLeft | akRight)) | akRight;
    if (anchors & akRight)
        return (anchors & ~akRight) | akLeft;
    return anchors;
}

namespace {

bool plainArrow(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    return (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && mods == Qt::NoModifier;
}

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

template <typename Control>
void applyT60Pair(Control *c, const BiTexts &pair)
{
    const Qt::LayoutDirection dir = c->layoutDirection();
    if (dir == Qt::RightToLeft && !T60::IsEmpty(pair.captionA)) {
        c->setText(pair.captionA);
        c->setFont(pair.fontA);
    } else if (dir == Qt::LeftToRight && !T60::IsEmpty(pair.captionE)) {
        c->setText(pair.captionE);
        c->setFont(pair.fontE);
    }
}

// The T60 controls show their English caption in bold.
void initPairFonts(QWidget *w, BiTexts &pair)
{
    pair.fontA = w->font();
    pair.fontE = w->font();
    pair.fontE.setBold(true);
}

} // namespace

Tx60Edit::Tx60Edit(QWidget *parent)
    : QLineEdit(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    resize(93, height());
    setFont(QFont(QStringLiteral("Tahoma"), 8));
}

QString Tx60Edit::About() const
{
    return T60::Version();
}

void Tx60Edit::SetDataStore(Tx60DataStore *store)
{
    m_store = store;
    if (store)
        store->AddControl(this, QStringLiteral("text"));
}

void Tx60Edit::keyPressEvent(QKeyEvent *event)
{
    if (plainArrow(event)) {
        focusNextControl(this, event->key() == Qt::Key_Down);
        return;
    }
    if (isEnter(event)) {
        focusNextControl(this, true);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

Tx60CheckBox::Tx60CheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    initPairFonts(this, m_bi);
    connect(this, &QCheckBox::toggled, this, &Tx60CheckBox::updateControl);
}

void Tx60CheckBox::checkStateSet()
{
    QCheckBox::checkStateSet();
    updateControl();
}

void Tx60CheckBox::nextCheckState()
{
    QCheckBox::nextCheckState();
    updateControl();
}

void Tx60CheckBox::updateControl()
{
    if (m_control)
        m_control->setEnabled(isChecked());
}

QString Tx60CheckBox::About() const
{
    return T60::Version();
}

void Tx60CheckBox::SetControl(QWidget *control)
{
    m_control = control;
    if (m_control)
        m_control->setEnabled(isChecked());
}

void Tx60CheckBox::SetDataStore(Tx60DataStore *store)
{
    m_store = store;
    if (store)
        store->AddControl(this, QStringLiteral("checked"));
}

void Tx60CheckBox::SetBiDiMode()
{
    applyT60Pair(this, m_bi);
    mirrorAnchoring();
}

void Tx60CheckBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    QCheckBox::changeEvent(event);
}

void Tx60CheckBox::keyPressEvent(QKeyEvent *event)
{
    if (isEnter(event)) {
        focusNextControl(this, true);
        return;
    }
    QCheckBox::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

Tx60RadioButton::Tx60RadioButton(QWidget *parent)
    : QRadioButton(parent)
{
    initPairFonts(this, m_bi);
}

QString Tx60RadioButton::About() const
{
    return T60::Version();
}

void Tx60RadioButton::SetDataStore(Tx60DataStore *store)
{
    m_store = store;
    if (store)
        store->AddControl(this, QStringLiteral("checked"));
}

void Tx60RadioButton::SetBiDiMode()
{
    applyT60Pair(this, m_bi);
    mirrorAnchoring();
}

void Tx60RadioButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        SetBiDiMode();
    QRadioButton::changeEvent(event);
}

// ---------------------------------------------------------------------------------------------

Tx60SpeedButton::Tx60SpeedButton(QWidget *parent)
    : SpeedButtonBase(parent)
{
    initPairFonts(this, m_bi);
}

QString Tx60SpeedButton::About() const
{
    return T60::Version();
}

void Tx60SpeedButton::SetBiDiMode()
{
    // Caption and font change only when both captions exist; hints are left as designed.
    if (!T60::IsEmpty(m_bi.captionA) && !T60::IsEmpty(m_bi.captionE)) {
        const bool arabic = layoutDirection() == Qt::RightToLeft;
        setText(arabic ? m_bi.captionA : m_bi.captionE);
        setFont(arabic ? m_bi.fontA : m_bi.fontE);
    }
    mirrorAnchoring();
    update();
}

void Tx60SpeedButton::Click()
{
    SpeedButtonBase::Click();
    if (m_focusControl) {
        try {
            m_focusControl->setFocus(Qt::OtherFocusReason);
        } catch (...) {
            // The click has happened; a control that cannot take the focus changes nothing.
        }
    }
}
