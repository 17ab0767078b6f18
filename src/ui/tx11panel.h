// The bilingual panel: bevels and border, an optional gradient background, its caption drawn by
// an inner bilingual label, and window dragging when movable.
#pragma once

#include "ui/tx11label.h"

#include <QWidget>

// Gives callers one widget whose setters reach two places. Caption texts, fonts, text style,
// dragging and text background go straight to the inner label, which the getters here ask again,
// so the panel keeps no second copy. Gradient, bevels, border, panel colour and caption visibility
// are the panel's own fields, with setters defined out of line. The property list exposes part of
// both groups by name, so a setProperty() call ends in the same setters.
enum TBevelCut { bvNone = 0, bvLowered, bvRaised, bvSpace };

// The caption getters and the inline setters use m_label without a test, and the field has no
// initialiser, so the constructor must create the label before any of them can run.
class Tx11CustomPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
    Q_PROPERTY(QFont _Font_a READ fontA WRITE SetFontA)
    Q_PROPERTY(QFont _Font_e READ fontE WRITE SetFontE)
    Q_PROPERTY(bool _GradFill READ gradFill WRITE SetGradFill)
    Q_PROPERTY(QColor _ColorFrom READ colorFrom WRITE SetPaintColorFrom)
    Q_PROPERTY(QColor _ColorTo READ colorTo WRITE SetPaintColorTo)
    Q_PROPERTY(bool _Movable READ movable WRITE SetMovable)
    Q_PROPERTY(bool _TextTransparent READ textTransparent WRITE SetTransparent)
    Q_PROPERTY(QColor _TextBackColor READ textBackColor WRITE SetBackColor)
    Q_PROPERTY(bool ShowCaption READ showCaption WRITE SetShowCaption)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(bool ParentBackground READ parentBackground WRITE setParentBackground)

public:
    explicit Tx11CustomPanel(QWidget *parent = nullptr);

    // Hands out the live label. Changes made through the pointer skip the update() that some of
    // the panel's own setters add.
    Tx11Label *captionLabel() const { return m_label; }
    QString caption() const { return m_label->caption(); }
    QString captionA() const { return m_label->captionA(); }
    QString captionE() const { return m_label->captionE(); }
    void SetCaptionA(const QString &value) { m_label->SetCaptionA(value); update(); }
    void SetCaptionE(const QString &value) { m_label->SetCaptionE(value); update(); }
    QFont fontA() const { return m_label->fontA(); }
    QFont fontE() const { return m_label->fontE(); }
    void SetFontA(const QFont &font) { m_label->SetFont_a(font); }
    void SetFontE(const QFont &font) { m_label->SetFont_e(font); }
    void SetTextStyle(TxTextStyle style) { m_label->SetTextStyle(style); }
    void SetTextShade(const QColor &color) { m_label->SetTextShade(color); }
    void SetTextShadowPos(int pos) { m_label->SetTextShadowPos(pos); }
    bool movable() const { return m_label->movable(); }
    void SetMovable(bool on) { m_label->setMovable(on); }
    bool textTransparent() const { return m_label->transparent(); }
    void SetTransparent(bool on) { m_label->setTransparent(on); update(); }
    // This is the label's colour; color() below is the panel's own, and setting one leaves the
    // other as it was.
    QColor textBackColor() const { return m_label->color(); }
    void SetBackColor(const QColor &color) { m_label->setColor(color); update(); }
    bool showCaption() const { return m_showCaption; }
    void SetShowCaption(bool on);
    Qt::Alignment verticalAlignment() const { return m_vAlign; }
    void setVerticalAlignment(Qt::Alignment align);

    bool gradFill() const { return m_gradFill; }
    void SetGradFill(bool on);
    QColor colorFrom() const { return m_colorFrom; }
    void SetPaintColorFrom(const QColor &color);
    QColor colorTo() const { return m_colorTo; }
    void SetPaintColorTo(const QColor &color);
    TxGradDir direction() const { return m_direction; }
    void SetPaintDirection(TxGradDir dir);

    TBevelCut bevelInner() const { return m_bevelInner; }
    void setBevelInner(TBevelCut cut);
    TBevelCut bevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(TBevelCut cut);
    int bevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int width);
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width);
    bool singleBorder() const { return m_singleBorder; }
    void setSingleBorder(bool on);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // With the parent background in use (the default) the panel paints no colour of its own,
    // so it shows its parent; a gradient panel always paints itself.
    bool parentBackground() const { return m_parentBackground; }
    void setParentBackground(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void AdjustClientRect();

private:
    // The rectangle comes by non-const reference, so a change made to it here reaches the caller,
    // who must pass a copy if the original is still needed.
    void frameBevel(QPainter &p, QRect &r, TBevelCut cut) const;

    Tx11Label *m_label;
    bool m_showCaption = true;
    Qt::Alignment m_vAlign = Qt::AlignVCenter;
    bool m_gradFill = false;
    QColor m_colorFrom = QColor(255, 255, 240);
    QColor m_colorTo = QColor(212, 208, 202);
    TxGradDir m_direction = TxTopToBottom;
    // With these starting values only the outer cut asks for a bevel, of width 1; the inner cut is
    // off and the border takes no width.
    TBevelCut m_bevelInner = bvNone;
    TBevelCut m_bevelOuter = bvRaised;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    bool m_singleBorder = false;
    // A default-built QColor is invalid, unlike the gradient colours above, so code reading it
    // before a colour is set must expect isValid() to be false.
    QColor m_color;
    bool m_parentBackground = true;
};

// Adds constructors only; state and behaviour are inherited. Q_OBJECT gives it a class name of its
// own, which qobject_cast and style sheet selectors can tell from the base.
class Tx11Panel : public Tx11CustomPanel
{
    Q_OBJECT
public:
    explicit Tx11Panel(QWidget *parent = nullptr) : Tx11CustomPanel(parent) {}
    Tx11Panel(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);
};
