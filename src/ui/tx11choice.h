// The bilingual choice controls: the owner-drawn check box (four glyph styles, label text
// effects, a linked control enabled while checked), the radio button with a linked control,
// and the group box.
#pragma once

#include "ui/t11controls.h"

#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>

enum TxCheckBoxStyles { cbsStyle_1 = 0, cbsStyle_2, cbsStyle_3, cbsStyle_4 };

// The 16 x 16 glyph of a style and state.
QPixmap checkBoxGlyph(TxCheckBoxStyles style, bool checked);

class Tx11CheckBox : public QWidget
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
    QString caption() const { return m_caption; }
    QString captionA() const { return m_captionA; }
    QString captionE() const { return m_captionE; }
    void SetCaptionA(const QString &value);
    void SetCaptionE(const QString &value);
    QFont fontA() const { return m_fontA; }
    QFont fontE() const { return m_fontE; }
    void SetFont_a(const QFont &font);
    void SetFont_e(const QFont &font);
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
    void clicked();

protected:
    virtual void SetBiDiMode();
    virtual void DoDrawText(QPainter &painter, const QRect &rect, int flags);
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_checked = false;
    QPointer<QWidget> m_control;
    QString m_caption, m_captionA, m_captionE;
    QFont m_fontA, m_fontE;
    TxTextStyle m_textStyle = TxNormal;
    QColor m_shade = QColor(128, 128, 128);
    TxCheckBoxStyles m_style = cbsStyle_1;
    int m_shadowPos = 1;
};

class Tx11RadioButton : public QRadioButton
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
public:
    explicit Tx11RadioButton(QWidget *parent = nullptr);
    Tx11RadioButton(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);
    QWidget *control() const { return m_control; }
    void SetControl(QWidget *control);
    QString captionA() const { return m_captionA; }
    QString captionE() const { return m_captionE; }
    void SetCaptionA(const QString &value);
    void SetCaptionE(const QString &value);
    void SetFont_a(const QFont &font);
    void SetFont_e(const QFont &font);

protected:
    virtual void SetBiDiMode();
    void changeEvent(QEvent *event) override;

private:
    QPointer<QWidget> m_control;
    QString m_captionA, m_captionE;
    QFont m_fontA, m_fontE;
};

class Tx11GroupBox : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(QString _Caption_a READ captionA WRITE SetCaptionA)
    Q_PROPERTY(QString _Caption_e READ captionE WRITE SetCaptionE)
public:
    explicit Tx11GroupBox(QWidget *parent = nullptr);
    Tx11GroupBox(const QString &captionA, const QString &captionE, QWidget *parent = nullptr);
    QString captionA() const { return m_captionA; }
    QString captionE() const { return m_captionE; }
    void SetCaptionA(const QString &value);
    void SetCaptionE(const QString &value);
    void SetFont_a(const QFont &font);
    void SetFont_e(const QFont &font);

protected:
    virtual void SetBiDiMode();
    void changeEvent(QEvent *event) override;

private:
    QString m_captionA, m_captionE;
    QFont m_fontA, m_fontE;
};
