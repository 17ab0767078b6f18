// The small T60 controls (see tx60controls.h).
#include "ui/tx60controls.h"

#include "ui/t11controls.h"
#include "ui/t60.h"
#include "ui/tx11form.h"
#include "ui/tx60msgholder.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLayout>

int mirrorAnchors(int anchors)
{
    if (anchors & akLeft)
        return (anchors & ~(akLeft | akRight)) | akRight;
    if (anchors & akRight)
        return (anchors & ~akRight) | akLeft;
    return anchors;
}

// Watches the control's parent and applies the anchors when the parent's size changes. The
// parent's last size is kept here: a hidden parent's resize events come late, at its show.
// Sizes a parent takes while its form is being built are the design; from its form's first
// placement (FormPlacementEvent) on, or once the parent is shown, the control follows each
// change, the size the placement restores included.
class Tx60AnchorFollower : public QObject
{
public:
    Tx60AnchorFollower(QWidget *control, Tx60Anchoring *anchoring)
        : QObject(control), m_control(control), m_anchoring(anchoring)
    {
        control->installEventFilter(this);
        watchParent();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_control && event->type() == QEvent::ParentChange)
            watchParent();
        else if (watched == m_parent && event->type() == QEvent::Resize)
            follow();
        else if (watched == m_parent && event->type() == FormPlacementEvent::eventType())
            placed(static_cast<FormPlacementEvent *>(event)->stage());
        return false;
    }

private:
    void watchParent()
    {
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = m_control->parentWidget();
        m_placed = false;
        if (m_parent) {
            m_parent->installEventFilter(this);
            m_size = m_parent->size();
        }
    }

    // The form's placement: the parent's size as built is the design (a parent a layout has not
    // sized yet has none: its first size is), then the restored size is followed at once.
    void placed(FormPlacementEvent::Stage stage)
    {
        if (stage == FormPlacementEvent::Designed) {
            if (!m_placed && m_parent->testAttribute(Qt::WA_Resized)) {
                m_size = m_parent->size();
                m_placed = true;
            }
        } else if (m_placed) {
            follow();
        }
    }

    static bool holds(const QLayout *layout, const QWidget *w)
    {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget() == w || (item->layout() && holds(item->layout(), w)))
                return true;
        }
        return false;
    }

    void follow()
    {
        const QSize now = m_parent->size();
        const int dw = now.width() - m_size.width(), dh = now.height() - m_size.height();
        m_size = now;
        // A form being built takes its designed size: the controls stand as designed.
        if ((dw == 0 && dh == 0) || !(m_placed || m_parent->isVisible())
            || (m_parent->layout() && holds(m_parent->layout(), m_control)))
            return;
        const int a = m_anchoring->anchors();
        QRect g = m_control->geometry();
        if ((a & akLeft) && (a & akRight))
            g.setWidth(qMax(0, g.width() + dw));
        else if (a & akRight)
            g.translate(dw, 0);
        if ((a & akTop) && (a & akBottom))
            g.setHeight(qMax(0, g.height() + dh));
        else if (a & akBottom)
            g.translate(0, dh);
        if (g != m_control->geometry())
            m_control->setGeometry(g);
    }

    QWidget *m_control;
    Tx60Anchoring *m_anchoring;
    QPointer<QWidget> m_parent;
    QSize m_size;
    bool m_placed = false; // the parent's form has been placed: its design is known
};

Tx60Anchoring::Tx60Anchoring(QWidget *control) : m_follower(new Tx60AnchorFollower(control, this)) {}

// The follower goes first: the control's own destruction must not reach anchors that are gone.
Tx60Anchoring::~Tx60Anchoring()
{
    delete m_follower.data();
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
    : QCheckBox(parent), Tx60Anchoring(this)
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
    : QRadioButton(parent), Tx60Anchoring(this)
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
    : SpeedButtonBase(parent), Tx60Anchoring(this)
{
    initPairFonts(this, m_bi);
    setCursor(Qt::PointingHandCursor);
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
