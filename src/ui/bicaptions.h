// The one way a bilingual control keeps its caption, font and hint pairs: the control derives
// from BiCaptioned<Control> (beside its Qt base) and gets the stored pairs, their readers and the
// SetCaptionA/E, SetFont_a/e and SetHintA/E setters. A setter stores its value and shows it at
// once when the control stands in that language (its layout direction); the language switch
// itself stays with each control, because each one shows a blank caption its own way.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

// The Arabic and English caption, font and hint of a control.
struct BiTexts
{
    QString captionA, captionE;
    QFont fontA, fontE;
    QString hintA, hintE;

    const QString &caption(bool arabic) const { return arabic ? captionA : captionE; }
    const QFont &font(bool arabic) const { return arabic ? fontA : fontE; }
    const QString &hint(bool arabic) const { return arabic ? hintA : hintE; }
};

// Control shows a caption through showBiCaption(const QString &) (reachable by this class: public
// or a friend). It may hide showBiFont to do more than setFont, and showBiHint likewise.
template <typename Control>
class BiCaptioned
{
public:
    QString captionA() const { return m_bi.captionA; }
    QString captionE() const { return m_bi.captionE; }
    QFont fontA() const { return m_bi.fontA; }
    QFont fontE() const { return m_bi.fontE; }
    QString hintA() const { return m_bi.hintA; }
    QString hintE() const { return m_bi.hintE; }

    void SetCaptionA(const QString &value) { setCaption(true, value); }
    void SetCaptionE(const QString &value) { setCaption(false, value); }
    void SetFont_a(const QFont &font) { setBiFont(true, font); }
    void SetFont_e(const QFont &font) { setBiFont(false, font); }
    void SetHintA(const QString &value) { setHint(true, value); }
    void SetHintE(const QString &value) { setHint(false, value); }

protected:
    BiTexts m_bi;

    // Both fonts start as the control's own.
    void initBiFonts() { m_bi.fontA = m_bi.fontE = self()->font(); }
    bool showsArabic() const { return self()->layoutDirection() == Qt::RightToLeft; }

    void showBiFont(const QFont &font) { self()->setFont(font); }
    void showBiHint(const QString &hint) { self()->setToolTip(hint); }

private:
    Control *self() { return static_cast<Control *>(this); }
    const Control *self() const { return static_cast<const Control *>(this); }

    void setCaption(bool arabic, const QString &value)
    {
        (arabic ? m_bi.captionA : m_bi.captionE) = value;
        if (showsArabic() == arabic)
            self()->showBiCaption(value);
        self()->update();
    }
    void setBiFont(bool arabic, const QFont &font)
    {
        (arabic ? m_bi.fontA : m_bi.fontE) = font;
        if (showsArabic() == arabic)
            self()->showBiFont(font);
        self()->update();
    }
    void setHint(bool arabic, const QString &value)
    {
        (arabic ? m_bi.hintA : m_bi.hintE) = value;
        if (showsArabic() == arabic)
            self()->showBiHint(value);
    }
};
