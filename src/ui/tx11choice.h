// The bilingual choice controls: the owner-drawn check box (four glyph styles, label text
// effects, a linked control enabled while checked), the radio button with a linked control,
// and the group box.
#pragma once

#include "ui/bicaptions.h"
#include "ui/t11controls.h"

#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>

// A style added here needs its own case in checkBoxGlyph(), which otherwise returns the bare
// background square.
enum TxCheckBoxStyles { cbsStyle_1 = 0, cbsStyle_2, cbsStyle_3, cbsStyle_4 };

// The 16 x 16 glyph of a style and state.
QPixmap checkBoxGlyph(TxCheckBoxStyles style, bool checked);

// The state lives in m_checked, and only SetChecked() and Click() change it; both also pass it on
// to the linked control. Mouse and Space input end in Click(), and paintEvent() draws text, glyph
// and focus frame from the stored members, so each setter of a drawing property only stores its
// value and asks for a repaint.
class Tx11CheckBox : public QWidget, public BiCaptioned<Tx11CheckBox>
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ checked WRITE SetChecked)
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
    Q_PROPERTY(QFont _Font_a READ fontA WRITE SetFont_a)
    Q_PROPERTY(QFont _Font_e READ fontE WRITE SetFont_e)
public:
    explicit Tx11CheckBox(QWidget *parent = nullptr);
    Tx11CheckBox(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);

    bool checked() const { return m_checked; }
    // Changes the state without a click event.
    void SetChecked(bool value);
    QWidget *control() const { return m_control; }
    void SetControl(QWidget *control);
    // Holds the text last chosen by a caption change, a language switch or a paint, which is not
    // necessarily the caption of one fixed language.
    QString caption() const { return m_caption; }
    TxCheckBoxStyles checkStyle() const { return m_style; }
    void SetStyle(TxCheckBoxStyles style) { m_style = style; update(); }
    void SetTextStyle(TxTextStyle style) { m_textStyle = style; update(); }
    void SetTextShade(const QColor &color) { m_shade = color; update(); }
    void SetTextShadowPos(int pos) { m_shadowPos = pos; update(); }
    // Where the text goes (the focus frame surrounds it) and where the glyph goes.
    QRect textRect() const;
    QPoint glyphPos() const;

    // Inverts the state, updates the linked control, takes the focus, raises clicked().
    virtual void Click();

signals:
    // Carries no state: receivers read checked(), which already holds the new value.
    void clicked();

protected:
    virtual void SetBiDiMode();
    // An override receives the rectangle and the alignment flags already worked out for the
    // current side by paintEvent().
    virtual void DoDrawText(QPainter &painter, const QRect &rect, int flags);
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_checked = false;
    // The link does not own the control. QPointer turns null when the control is deleted, which is
    // why each use tests it first.
    QPointer<QWidget> m_control;
    // The base template needs this to reach the private showBiCaption().
    friend class BiCaptioned<Tx11CheckBox>;
    void showBiCaption(const QString &caption) { m_caption = caption; }

    QString m_caption;
    TxTextStyle m_textStyle = TxNormal;
    QColor m_shade = QColor(128, 128, 128);
    TxCheckBoxStyles m_style = cbsStyle_1;
    int m_shadowPos = 1;
};

// State, painting and input stay with QRadioButton. This class adds the caption pair and ties a
// control's enabled state to toggled(), so code that blocks the button's signals also stops the
// linked control from following.
class Tx11RadioButton : public QRadioButton, public BiCaptioned<Tx11RadioButton>
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
public:
    explicit Tx11RadioButton(QWidget *parent = nullptr);
    Tx11RadioButton(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);
    QWidget *control() const { return m_control; }
    void SetControl(QWidget *control);

protected:
    virtual void SetBiDiMode();
    void changeEvent(QEvent *event) override;

private:
    friend class BiCaptioned<Tx11RadioButton>;
    void showBiCaption(const QString &caption) { setText(caption); }

    // Not owned, and null once the linked control has been deleted.
    QPointer<QWidget> m_control;
};

// Only the title and its font depend on the language here. Controls placed inside the box receive
// nothing from this class and switch by themselves.
class Tx11GroupBox : public QGroupBox, public BiCaptioned<Tx11GroupBox>
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
public:
    explicit Tx11GroupBox(QWidget *parent = nullptr);
    Tx11GroupBox(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);

protected:
    virtual void SetBiDiMode();
    void changeEvent(QEvent *event) override;

private:
    friend class BiCaptioned<Tx11GroupBox>;
    void showBiCaption(const QString &caption) { setTitle(caption); }
};
