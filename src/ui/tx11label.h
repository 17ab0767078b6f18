// The bilingual label: Arabic and English captions and fonts, shown by the label's direction,
// with raised or shadowed text, an optional frame, and window dragging when movable.
#pragma once

#include "ui/bicaptions.h"
#include "ui/t11controls.h"

#include <QPointer>
#include <QWidget>

// A label widget that keeps one shown caption and font, and replaces both from a stored Arabic and
// English pair when its layout direction changes. Setters that can alter the text's size go
// through textChanged, which resizes and updates the layout; those that alter only looks just
// repaint. Painting runs from paintEvent to DoDrawText, which asks GetLabelText for the text, so a
// subclass can change the text or the drawing alone. A mnemonic in the caption can move the focus
// to another control, and mouse presses can drag the window. Tx11Label adds only constructors.
enum TTextLayout { tlTop = 0, tlCenter = 1, tlBottom = 2 };

class Tx11CustomLabel : public QWidget, public BiCaptioned<Tx11CustomLabel>
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
    Q_PROPERTY(QFont _Font_a READ fontA WRITE SetFont_a)
    Q_PROPERTY(QFont _Font_e READ fontE WRITE SetFont_e)
    Q_PROPERTY(int _TextStyle READ textStyleInt WRITE setTextStyleInt)
    Q_PROPERTY(QColor _TextShade READ textShade WRITE SetTextShade)
    Q_PROPERTY(int _TextShadowPos READ textShadowPos WRITE SetTextShadowPos)
    Q_PROPERTY(bool _Rectangle READ showRect WRITE SetShowRect)
    Q_PROPERTY(QColor _RectColor READ rectColor WRITE SetRectColor)
    Q_PROPERTY(bool _Movable READ movable WRITE setMovable)
    Q_PROPERTY(bool Transparent READ transparent WRITE setTransparent)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE SetAutoSize)
    Q_PROPERTY(bool WordWrap READ wordWrap WRITE setWordWrap)

public:
    explicit Tx11CustomLabel(QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    TxTextStyle textStyle() const { return m_textStyle; }
    void SetTextStyle(TxTextStyle style);
    // Integer view of the style for the _TextStyle property; the setter casts without a range
    // check, so callers must pass a value of TxTextStyle.
    int textStyleInt() const { return m_textStyle; }
    void setTextStyleInt(int style) { SetTextStyle(TxTextStyle(style)); }
    QColor textShade() const { return m_textShade; }
    void SetTextShade(const QColor &color);
    int textShadowPos() const { return m_shadowPos; }
    void SetTextShadowPos(int pos);
    bool showRect() const { return m_showRect; }
    void SetShowRect(bool on);
    QColor rectColor() const { return m_rectColor; }
    void SetRectColor(const QColor &color);
    Qt::PenStyle rectStyle() const { return m_rectStyle; }
    void SetRectStyle(Qt::PenStyle style);
    bool movable() const { return m_movable; }
    // Needs no repaint: the flag is read only when the mouse is pressed.
    void setMovable(bool on) { m_movable = on; }

    Qt::Alignment alignment() const { return m_alignment; }
    // Takes horizontal flags only; setTextLayout sets the vertical place.
    void setAlignment(Qt::Alignment horizontal);
    TTextLayout textLayout() const { return m_layout; }
    void setTextLayout(TTextLayout layout);
    bool autoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);
    bool showAccelChar() const { return m_showAccel; }
    void setShowAccelChar(bool on);
    QWidget *focusControl() const { return m_focusControl; }
    // The control that gets the focus when the caption's mnemonic is typed. Null removes the
    // shortcut.
    void setFocusControl(QWidget *control);
    bool transparent() const { return m_transparent; }
    void setTransparent(bool on);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // Text colour (the colour of the platform font), shared by both languages.
    QColor fontColor() const;
    // Stored as the palette's WindowText colour, not in a member, so setting a whole new palette
    // replaces it too.
    void setFontColor(const QColor &color);

    QSize sizeHint() const override;

signals:
    void mouseEnter();
    void mouseLeave();
    void clicked();

protected:
    // The text to draw; the data-aware text control overrides it with its field's text.
    virtual QString GetLabelText() const { return m_caption; }
    // Fits the widget to its text, and does nothing unless AutoSize is on.
    virtual void AdjustBounds();
    // Draws (or, with measure set, only measures into rect) the label text with its effects.
    virtual void DoDrawText(QPainter &painter, QRect &rect, int flags, bool measure);
    // The language switch; runs when the label's layout direction changes.
    virtual void SetBiDiMode();

    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

    // Starts a system move of the window (the panel's inner label delegates here too).
    void MyMouseDown();
    // Call this after a change that can alter the text's size; update() alone would leave the old
    // bounds and size hint.
    void textChanged();

private:
    int textFlags() const;
    void updateAccelerator();
    // Id of the grabbed shortcut, or 0 when none is held.
    int textShortcutId = 0;

    // Lets the base template reach the private showBiCaption and showBiFont below.
    friend class BiCaptioned<Tx11CustomLabel>;
    void showBiCaption(const QString &caption) { setCaption(caption); }
    void showBiFont(const QFont &font);

    QString m_caption;
    TxTextStyle m_textStyle = TxNormal;
    QColor m_textShade = QColor(128, 128, 128);
    int m_shadowPos = 1;
    bool m_showRect = false;
    QColor m_rectColor = Qt::black;
    Qt::PenStyle m_rectStyle = Qt::SolidLine;
    bool m_movable = false;
    // Logical side: textFlags mirrors it in a right-to-left label, so the default follows the
    // reading direction.
    Qt::Alignment m_alignment = Qt::AlignLeft;
    TTextLayout m_layout = tlCenter;
    bool m_autoSize = false;
    bool m_wordWrap = false;
    bool m_showAccel = true;
    // A QPointer, so it turns null by itself if the control is destroyed first; the label does not
    // own it.
    QPointer<QWidget> m_focusControl;
    bool m_transparent = false;
    QColor m_color = QColor(250, 240, 200);
    // True from a left press until the next release, which decides whether clicked is emitted.
    bool m_pressed = false;
};

class Tx11Label : public Tx11CustomLabel
{
    Q_OBJECT
public:
    explicit Tx11Label(QWidget *parent = nullptr) : Tx11CustomLabel(parent) {}
    Tx11Label(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);
};
