// The slide show every image view owns: a list of picture files whose images are loaded on
// demand and cached around the current one, the transition effects between pictures, and
// at most one worker that decodes the next picture ahead (QImage only; the user-interface
// thread takes the result when the worker has finished).
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class TZSImage;
class TzsiSlideShow;
class QThread;

enum TzsiSlideShowEffects {
    se_Blend, se_MiddleToTopBottom, se_MiddleToLeftRight, se_aw_Center, se_aw_Left, se_aw_LeftSlide, se_aw_Right,
    se_aw_RightSlide, se_aw_Top, se_aw_TopSlide, se_aw_Bottom, se_aw_BottomSlide, se_aw_TopLeft, se_aw_TopLeftSlide,
    se_aw_TopRight, se_aw_TopRightSlide, se_aw_BottomLeft, se_aw_BottomLeftSlide, se_aw_BottomRight,
    se_aw_BottomRightSlide
};

// Animation flags of the window-animation effects.
enum AwFlag {
    AW_HOR_POSITIVE = 0x1, AW_HOR_NEGATIVE = 0x2, AW_VER_POSITIVE = 0x4, AW_VER_NEGATIVE = 0x8,
    AW_CENTER = 0x10, AW_HIDE = 0x10000, AW_ACTIVATE = 0x20000, AW_SLIDE = 0x40000, AW_BLEND = 0x80000
};
unsigned GetFlags(TzsiSlideShowEffects effect);

constexpr unsigned EFFECTMAXTIME = 2400;

// File names, each with its cached image or none.
class TzsiSlideShowList
{
public:
    explicit TzsiSlideShowList(TzsiSlideShow *owner) : m_owner(owner) {}
    int Count() const { return int(m_files.size()); }
    QString operator[](int i) const { return m_files.value(i); }
    QStringList Files() const { return m_files; }
    int IndexOf(const QString &file) const { return int(m_files.indexOf(file)); }
    bool hasObject(int i) const { return i >= 0 && i < m_images.size() && !m_images[i].isNull(); }
    QImage Object(int i) const { return m_images.value(i); }
    void setObject(int i, const QImage &image);
    void Add(const QString &file);
    void Clear();
    void Assign(const QStringList &files);
    void Delete(int i);
    void DeleteObject(int i);

private:
    TzsiSlideShow *m_owner;
    QStringList m_files;
    QList<QImage> m_images;
};

class TzsiSlideShow : public QObject
{
    Q_OBJECT
public:
    explicit TzsiSlideShow(TZSImage *owner);
    ~TzsiSlideShow() override;

    TzsiSlideShowList &List() { return m_list; }
    int ImageIndex() const { return m_index; }
    void setImageIndexRaw(int i) { m_index = i; }
    bool LoadingFile() const { return m_loading; }

    TzsiSlideShowEffects Effect() const { return m_effect; }
    void setEffect(TzsiSlideShowEffects e) { m_effect = e; }
    bool EffectOnShow() const { return m_onShow; }
    void setEffectOnShow(bool on) { m_onShow = on; }
    bool EffectOnHide() const { return m_onHide; }
    void setEffectOnHide(bool on) { m_onHide = on; }
    unsigned EffectTimeOnShow() const { return m_timeShow; }
    void setEffectTimeOnShow(unsigned t) { m_timeShow = qMin(t, EFFECTMAXTIME); }
    unsigned EffectTimeOnHide() const { return m_timeHide; }
    void setEffectTimeOnHide(unsigned t) { m_timeHide = qMin(t, EFFECTMAXTIME); }
    // The alpha step of the blend for a show time (one frame when it is 0).
    static int blendStep(unsigned timeOnShow);
    int lastBlendFrames() const { return m_lastBlendFrames; }

    // Shows entry AIndex and keeps the cache as the keep counts ask; nothing for an index
    // out of range.
    void ShowImage(int AIndex, int KeepNext, int KeepPrevious);
    // Processes pending events until no preload worker runs.
    void waitForLoader();
    // The picture a running transition paints in place of the canvas (null otherwise).
    const QImage &transitionFrame() const { return m_frame; }

private:
    void startPreload(int index);
    void runTransition(const QImage &oldCanvas);
    void runBlend(const QImage &oldCanvas);
    void runAw(const QImage &oldCanvas);
    void runMiddle(const QImage &oldCanvas, bool columns);
    void showFrame(const QImage &frame, const QRect &dirty = QRect());

    TZSImage *m_owner;
    TzsiSlideShowList m_list;
    int m_index = -1;
    TzsiSlideShowEffects m_effect = se_Blend;
    bool m_onShow = false;
    bool m_onHide = false;
    unsigned m_timeShow = 500;
    unsigned m_timeHide = 300;
    bool m_loading = false;
    QThread *m_thread = nullptr;
    QImage m_frame;
    int m_lastBlendFrames = 0;
};
