// The image view control family: TZSImage shows a picture fitted or zoomed, scrolls it while
// the scroll key is held, magnifies under the left button and carries a selection layer
// (TzsiSelection) for cropping and marking; TMinNavigation is its miniature navigator.
#pragma once

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

class TzsiSlideShow;
class TZSImage;

// Marks an absent point or rectangle coordinate.
constexpr int NULLPOINT = -65000;

// Loads the picture in FileName into Bitmap. On failure Bitmap becomes the 300 x 300 error
// picture naming the file and the result is false.
bool LoadImagefromFile(const QString &FileName, QImage &Bitmap);
// Microseconds from a monotonic clock, and a busy wait on it.
qint64 MyGetTickCount();
void Wait(qint64 Microseconds);
// Nearest integer, halves to even.
int roundEven(double value);
inline int WidthOfRect(const QRect &r) { return r.right() - r.left() + 1; }
inline int HeightOfRect(const QRect &r) { return r.bottom() - r.top() + 1; }
inline bool RectIsEqual(const QRect &a, const QRect &b)
{
    return a.left() == b.left() && a.top() == b.top() && a.right() == b.right() && a.bottom() == b.bottom();
}
QRect nullRect();

enum TzsiSelectionType { stResizeable = 0, stNotResizeable = 1, stMagnetic = 2 };
enum TzsiSelectionForm { sfRectangle = 0, sfEllipse = 1 };

class TzsiSelection : public QWidget
{
    Q_OBJECT
public:
    explicit TzsiSelection(TZSImage *owner);

    bool Activated() const { return m_activated; }
    void setActivated(bool on);
    TzsiSelectionType SelectionType() const { return m_type; }
    void setSelectionType(TzsiSelectionType type) { m_type = type; }
    TzsiSelectionForm SelectionForm() const { return m_form; }
    void setSelectionForm(TzsiSelectionForm form);
    int FrameWidth() const { return m_frameWidth; }
    void setFrameWidth(int width);
    QCursor CursorOnDrawSel() const { return m_cursorDraw; }
    void setCursorOnDrawSel(const QCursor &c) { m_cursorDraw = c; }
    QCursor CursorOnMoveSel() const { return m_cursorMove; }
    void setCursorOnMoveSel(const QCursor &c) { m_cursorMove = c; }
    // Canvas coordinates, inclusive; every value NULLPOINT when there is none.
    QRect selRect() const { return m_sel; }
    void setSelRect(const QRect &r);
    QRect SelectedRect() const;
    bool SelectionExist() const;
    bool SelectionAvailable() const { return SelectionExist() && m_state > 8; }
    int SelectionState() const { return m_state; }
    void Deselect();
    // The grip state for a canvas point (-1 outside).
    int hitTest(const QPoint &p) const;
    // Whether the frame is drawn dotted (wide and high enough) or solid.
    bool frameDotted() const;
    void setPopupMenuEnabled(bool on) { m_popup = on; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void applyMove(const QPoint &p);
    void updateCursor();
    void normalise();

    TZSImage *m_owner;
    bool m_activated = false;
    QRect m_sel;
    TzsiSelectionType m_type = stResizeable;
    TzsiSelectionForm m_form = sfRectangle;
    QCursor m_cursorDraw{Qt::CrossCursor};
    QCursor m_cursorMove{Qt::PointingHandCursor};
    int m_frameWidth = 1;
    int m_state = -1;
    QPoint m_orig;
    bool m_popup = false;
};

class TZSImage : public QWidget
{
    Q_OBJECT
public:
    explicit TZSImage(QWidget *parent = nullptr);
    ~TZSImage() override;

    // Takes a copy of the picture and shows it at the current zoom around its centre.
    void SetImage(const QImage &image);
    const QImage &OrigBitmap() const { return m_orig; }
    const QImage &CanvasBitmap() const { return m_canvas; }
    QRect OrigBitmapRect() const { return m_origRect; }
    QRect CanvasBitmapRect() const { return m_canvasRect; }
    TzsiSlideShow *SlideShow() const { return m_slideShow; }
    TzsiSelection *Selection() const { return m_selection; }

    void StretchImage();
    void StretchImage(const QPoint &centre);
    double GetScale() const;
    bool GetSelection(QRect &source, QRect &canvas) const;
    // Crops to the selection (elliptic clip for an ellipse); saves to FileName as a bitmap
    // when one is given. False when there is nothing to crop or the file cannot be written.
    bool ResizeImage(const QString &FileName);
    void UpdateRect(const QRect &source, const QRect &canvas);
    // Edits of the source picture in place (red marks); the canvas follows with UpdateRect.
    QImage &origBitmapRef() { return m_orig; }

    int Margin() const { return m_margin; }
    void SetMargin(int m);
    QColor BkgColor() const { return m_bkg; }
    void setBkgColor(const QColor &c);
    QColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(const QColor &c);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int w);
    bool Enlarge() const { return m_enlarge; }
    void setEnlarge(bool on);
    bool MagnifierActivated() const { return m_magnifierOn; }
    void SetMagnifierActivated(bool on);
    double MagnifierFactor() const { return m_magnifierFactor; }
    void setMagnifierFactor(double f) { m_magnifierFactor = f; }
    int MagnifierSize() const { return m_magnifierSize; }
    void setMagnifierSize(int s) { m_magnifierSize = s; }
    QCursor MagnifierCursor() const { return m_magnifierCursor; }
    void setMagnifierCursor(const QCursor &c);
    QCursor DefaultCursor() const { return m_defaultCursor; }
    void setDefaultCursor(const QCursor &c);
    double StretchFactor() const { return m_stretch; }
    void SetStretchFactor(double f);
    int KeyToScroll() const { return m_keyToScroll; }
    void setKeyToScroll(int key) { m_keyToScroll = key; }
    bool scrollKeyHeld() const { return m_scrollKeyDown; }
    void setScrollKeyHeld(bool down) { m_scrollKeyDown = down; }
    // The last magnified source rectangle (nullRect when not magnifying).
    QRect magnifierRect() const { return m_oldMagnifierRect; }

    void Scroll(const QPoint &p);
    void Magnify(const QPoint &p);
    void rememberPoint(const QPoint &p) { m_origMouse = p; }

signals:
    void slideShowEffect(QObject *sender);
    void selectionMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void selectionMouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void selectionMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void selectionChange();
    void ImageChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;

private:
    friend class TzsiSelection;
    void stretchFromPoint(QPoint centre);
    QPoint shownCentre() const;
    void imageChanged();
    void changeCursor(const QCursor &c);

    QImage m_orig;
    QRect m_origRect;
    QImage m_canvas;
    QRect m_canvasRect;
    int m_margin = 0;
    QColor m_bkg{0x80, 0x80, 0x80};
    QColor m_borderColor{Qt::black};
    int m_borderWidth = 0;
    bool m_enlarge = false;
    bool m_magnifierOn = false;
    double m_magnifierFactor = 1.0;
    int m_magnifierSize = 0;
    QRect m_oldMagnifierRect;
    QRect m_loupeSource;
    QRect m_loupeTarget;
    QPoint m_loupeCentre;
    int m_loupeRadius = 0;
    QCursor m_magnifierCursor{Qt::ArrowCursor};
    QCursor m_defaultCursor{Qt::ArrowCursor};
    double m_stretch = 0;
    int m_keyToScroll = Qt::Key_Space;
    bool m_scrollKeyDown = false;
    QPoint m_origMouse;
    TzsiSlideShow *m_slideShow;
    TzsiSelection *m_selection;
};

class TMinNavigation : public QWidget
{
    Q_OBJECT
public:
    explicit TMinNavigation(QWidget *parent = nullptr);
    TZSImage *Image() const { return m_image; }
    void SetImage(TZSImage *image);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);
    // An invalid colour draws no frame.
    QColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(const QColor &c);
    QRect MiniatureRect() const { return m_minRect; }
    double Scale() const { return m_scale; }
    void UpdateMiniature();
    void Clear();
    void Execute(int x, int y);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    QPointer<TZSImage> m_image;
    QImage m_min;
    QColor m_color{Qt::white};
    QColor m_borderColor{Qt::black};
    QRect m_minRect;
    int m_offset = 10;
    double m_scale = 0;
};
