// Shared pieces of the bilingual control library: text effects, gradient painting, colours in
// the stored integer layout, fixed widths, form navigation and the popup placement under a control.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QMenu;
class QPainter;
class QWidget;

enum TxTextStyle { TxNormal = 0, Tx3D = 1, TxShadow = 2 };

enum TxGradDir {
    TxTopToBottom = 0, TxBottomToTop, TxLeftToRight, TxRightToLeft, TxEdgesToCenter, TxCenterToEdges,
    TxHCenterToEdges, TxEdgesToHCenter, TxVCenterToEdges, TxEdgesToVCenter, TxTopLeft, TxBottomLeft,
    TxTopRight, TxBottomRight, TxEllipticIn, TxEllipticOut
};

// Colours are stored by forms and settings as integers with red in the lowest byte.
QColor colorFromInt(quint32 value);
quint32 colorToInt(const QColor &color);

// Fills (0, 0)-(width, height) with 255 bands from colorFrom to colorTo in the given direction.
void PaintGradient(QPainter &painter, int width, int height, const QColor &colorFrom,
                   const QColor &colorTo, TxGradDir dir);

// Adds step to red, green and blue, each clamped to 0..255.
QColor ChangeColor(const QColor &color, int step);

void ShiftRect(QRect &rect, int dx, int dy);

// Width of the fixed-size codes 1..6 of edits and combos; 0 for any other code (free width).
int fixedSizeWidth(int code);
constexpr int FixedControlHeight = 21;

// True when the widget shows the Arabic members of its bilingual pairs.
bool isArabic(const QWidget *widget);
// The application's language (its layout direction), which messages follow.
bool applicationIsArabic();

// Moves the focus to the next or previous control of the widget's window, in tab order.
void focusNextControl(QWidget *widget, bool next = true);

// Shows the menu directly below the control, right-aligned when the control is right-to-left.
void ShowPopup(QWidget *control, QMenu *menu);
// Where ShowPopup opens the menu, in global coordinates (its top-left corner, or top-right for
// a right-to-left menu).
QPoint popupAnchor(const QWidget *control);

// Draws text with the label effects: disabled (engraved), raised 3D, shadow or plain.
void drawEffectText(QPainter &painter, const QRect &rect, int flags, const QString &text,
                    const QColor &textColor, bool enabled, TxTextStyle style, const QColor &shade,
                    int shadowPos);

// The library's default fonts by their design names; the substitutes make them available on Linux.
QFont designFont(const QString &family, int pointSize, bool bold = false);
