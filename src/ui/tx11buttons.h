// The bilingual buttons: the icon button and the speed button (windowless-style tool buttons
// with groups, flat look and glyph layouts), the bitmap button (a push button whose glyph side
// mirrors with the language), all with caption, font and hint pairs and a form-wide hot key.
#pragma once

#include "ui/bicaptions.h"
#include "ui/t11controls.h"

#include <QAbstractButton>
#include <QIcon>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>

#include <QMenu>

enum TButtonLayout { blGlyphLeft = 0, blGlyphRight, blGlyphTop, blGlyphBottom };

// Modal results as the forms name them; dialogs end with these codes.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                    mrYes = 6, mrNo = 7 };

// Where CalcButtonLayout puts the glyph and the text inside a button.
struct ButtonLayoutResult {
    QPoint glyphPos;
    QRect textRect;
};
ButtonLayoutResult CalcButtonLayout(const QRect &client, const QPoint &offset, const QString &caption,
                                    const QFontMetrics &fm, const QSize &glyph, TButtonLayout layout,
                                    int margin, int spacing, bool rightToLeft);

// Takes the focus from the window's focused control so that it runs its exit checks; false when
// such a check abandoned the operation (the caller then stops, as after an error).
bool takeFocusAway(QWidget *anyControlOfWindow);
// Called by a control whose exit check abandoned the operation.
void markExitAborted();

// The speed-button mechanics shared by the icon and speed buttons: group index and Down, flat
// tracking, glyph layout, the bilingual pairs and the hot key.
class SpeedButtonBase : public QAbstractButton, public BiCaptioned<SpeedButtonBase>
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
    Q_PROPERTY(QFont _Font_a READ fontA WRITE SetFont_a)
    Q_PROPERTY(QFont _Font_e READ fontE WRITE SetFont_e)
    Q_PROPERTY(QString _Hint_a READ hintA WRITE SetHintA)
    Q_PROPERTY(QString _Hint_e READ hintE WRITE SetHintE)
    Q_PROPERTY(QKeySequence _HotKey READ hotKey WRITE SetHotKey)
    Q_PROPERTY(bool Down READ down WRITE SetDown)
    Q_PROPERTY(int GroupIndex READ groupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool AllowAllUp READ allowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(bool Flat READ flat WRITE SetFlat)

public:
    explicit SpeedButtonBase(QWidget *parent = nullptr);

    QKeySequence hotKey() const { return m_hotKey; }
    void SetHotKey(const QKeySequence &key);

    bool down() const { return m_down; }
    void SetDown(bool value);
    int groupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int value);
    bool allowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool value);
    bool flat() const { return m_flat; }
    void SetFlat(bool value);
    TButtonLayout buttonLayout() const { return m_layout; }
    void SetLayout(TButtonLayout layout);
    int margin() const { return m_margin; }
    void SetMargin(int value);
    int spacing() const { return m_spacing; }
    void SetSpacing(int value);
    bool transparent() const { return m_transparent; }
    void SetTransparent(bool value);
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; update(); }
    bool MouseInControl() const { return m_mouseIn; }
    QMenu *popupMenu() const { return m_popup; }
    void setPopupMenu(QMenu *menu) { m_popup = menu; }

    QSize sizeHint() const override;

signals:
    void doubleClicked();

protected:
    // The language switch; runs when the button's layout direction changes.
    virtual void SetBiDiMode();
    // The glyph to draw in the current state (none by default).
    virtual QIcon glyph() const { return icon(); }
    virtual QSize glyphSize() const;
    // Runs the button's action; the hot key calls it.
    virtual void Click();
    // The form-level key handler: true when the button consumed the key.
    virtual bool MyOnKeyDown(QKeyCombination key);

    void applyPair(bool arabic);
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void UpdateExclusive();

    QKeySequence m_hotKey;

private:
    friend class BiCaptioned<SpeedButtonBase>;
    void showBiCaption(const QString &caption) { setText(caption); }

    bool m_down = false;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    bool m_flat = false;
    TButtonLayout m_layout = blGlyphLeft;
    int m_margin = -1;
    int m_spacing = 4;
    bool m_transparent = true;
    QColor m_color;
    bool m_mouseIn = false;
    QPointer<QMenu> m_popup;
};

class Tx11IconButton : public SpeedButtonBase
{
    Q_OBJECT
    Q_PROPERTY(QIcon _IconEnabled READ iconEnabled WRITE SetIconEnabled)
    Q_PROPERTY(QIcon _IconDisabled READ iconDisabled WRITE SetIconDisabled)
public:
    explicit Tx11IconButton(QWidget *parent = nullptr);
    QIcon iconEnabled() const { return m_iconEnabled; }
    void SetIconEnabled(const QIcon &icon) { m_iconEnabled = icon; update(); }
    QIcon iconDisabled() const { return m_iconDisabled; }
    void SetIconDisabled(const QIcon &icon) { m_iconDisabled = icon; update(); }

protected:
    QIcon glyph() const override { return isEnabled() ? m_iconEnabled : m_iconDisabled; }
    QSize glyphSize() const override;

private:
    QIcon m_iconEnabled, m_iconDisabled;
};

class Tx11SpeedButton : public SpeedButtonBase
{
    Q_OBJECT
public:
    explicit Tx11SpeedButton(QWidget *parent = nullptr);

protected:
    void Click() override;
    void SetBiDiMode() override;
    void nextCheckState() override {}
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class Tx11BitBtn : public QPushButton, public BiCaptioned<Tx11BitBtn>
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
    Q_PROPERTY(QFont _Font_a READ fontA WRITE SetFont_a)
    Q_PROPERTY(QFont _Font_e READ fontE WRITE SetFont_e)
    Q_PROPERTY(QString _Hint_a READ hintA WRITE SetHintA)
    Q_PROPERTY(QString _Hint_e READ hintE WRITE SetHintE)
    Q_PROPERTY(QKeySequence _HotKey READ hotKey WRITE SetHotKey)
    Q_PROPERTY(int ModalResult READ modalResult WRITE setModalResult)

public:
    explicit Tx11BitBtn(QWidget *parent = nullptr);
    Tx11BitBtn(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);

    QKeySequence hotKey() const { return m_hotKey; }
    void SetHotKey(const QKeySequence &key);
    // The inner button of an edit takes no part in the window's hot-key chain.
    void setInHotKeyChain(bool on) { m_inChain = on; }

    TButtonLayout buttonLayout() const { return m_layout; }
    void SetLayout(TButtonLayout layout) { m_layout = layout; update(); }
    int modalResult() const { return m_modalResult; }
    void setModalResult(int value) { m_modalResult = value; }
    QMenu *popupMenu() const { return m_popup; }
    void setPopupMenu(QMenu *menu) { m_popup = menu; }

    QSize sizeHint() const override;
    // The click: the popup menu when there is one, else clicked() and the modal result.
    void Click();

protected:
    virtual void SetBiDiMode();
    virtual bool MyOnKeyDown(QKeyCombination key);
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class BiCaptioned<Tx11BitBtn>;
    void showBiCaption(const QString &caption) { setText(caption); }

    QKeySequence m_hotKey;
    TButtonLayout m_layout = blGlyphLeft;
    int m_modalResult = mrNone;
    bool m_inChain = true;
    QPointer<QMenu> m_popup;
};
