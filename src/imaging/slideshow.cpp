/*
 * Plays picture files in a TZSImage, with an animation between the old and the new canvas.
 * ShowImage drives it: it waits for a running worker, makes sure the entry has an image, hands it
 * to the view, plays the transition, starts a worker for the next entry and trims the cache. The
 * transitions pass their frames through m_frame, which the view paints in place of its canvas
 * until runTransition clears it. File names and images sit at equal positions in the list, and the
 * worker reports back by position.
 */
#include "imaging/slideshow.h"

#include "imaging/zsimage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include <memory>

// The flags tell which way the picture grows: se_aw_Left gives AW_HOR_POSITIVE, so runAw starts at
// the left edge and widens to the right. Corner effects join two directions; se_aw_Center takes
// the default.
unsigned GetFlags(TzsiSlideShowEffects effect)
{
    switch (effect) {
    case se_aw_Left: return AW_HOR_POSITIVE;
    case se_aw_LeftSlide: return AW_HOR_POSITIVE | AW_SLIDE;
    case se_aw_Right: return AW_HOR_NEGATIVE;
    case se_aw_RightSlide: return AW_HOR_NEGATIVE | AW_SLIDE;
    case se_aw_Top: return AW_VER_POSITIVE;
    case se_aw_TopSlide: return AW_VER_POSITIVE | AW_SLIDE;
    case se_aw_Bottom: return AW_VER_NEGATIVE;
    case se_aw_BottomSlide: return AW_VER_NEGATIVE | AW_SLIDE;
    case se_aw_TopLeft: return AW_HOR_POSITIVE | AW_VER_POSITIVE;
    case se_aw_TopLeftSlide: return AW_HOR_POSITIVE | AW_VER_POSITIVE | AW_SLIDE;
    case se_aw_TopRight: return AW_HOR_NEGATIVE | AW_VER_POSITIVE;
    case se_aw_TopRightSlide: return AW_HOR_NEGATIVE | AW_VER_POSITIVE | AW_SLIDE;
    case se_aw_BottomLeft: return AW_HOR_POSITIVE | AW_VER_NEGATIVE;
    case se_aw_BottomLeftSlide: return AW_HOR_POSITIVE | AW_VER_NEGATIVE | AW_SLIDE;
    case se_aw_BottomRight: return AW_HOR_NEGATIVE | AW_VER_NEGATIVE;
    case se_aw_BottomRightSlide: return AW_HOR_NEGATIVE | AW_VER_NEGATIVE | AW_SLIDE;
    default: return AW_CENTER;
    }
}

// ---------------------------------------------------------------------------------------

void TzsiSlideShowList::setObject(int i, const QImage &image)
{
    if (i >= 0 && i < m_images.size())
        m_images[i] = image;
}

void TzsiSlideShowList::Add(const QString &file)
{
    m_files.append(file);
    m_images.append(QImage());
}

void TzsiSlideShowList::Clear()
{
    // The worker's result is stored by index, so it has to arrive before the lists are emptied.
    m_owner->waitForLoader();
    m_files.clear();
    m_images.clear();
    m_owner->setImageIndexRaw(-1);
}

void TzsiSlideShowList::Assign(const QStringList &files)
{
    Clear();
    for (const QString &f : files)
        Add(f);
}

void TzsiSlideShowList::Delete(int i)
{
    if (i < 0 || i >= m_files.size())
        return;
    m_owner->waitForLoader();
    m_files.removeAt(i);
    m_images.removeAt(i);
}

void TzsiSlideShowList::DeleteObject(int i)
{
    // The slot stays and just its image goes, so both lists keep matching and the next ShowImage
    // loads the file again.
    if (i >= 0 && i < m_images.size())
        m_images[i] = QImage();
}

// ---------------------------------------------------------------------------------------

TzsiSlideShow::TzsiSlideShow(TZSImage *owner)
    : QObject(nullptr), m_owner(owner), m_list(this)
{
}

TzsiSlideShow::~TzsiSlideShow()
{
    if (m_thread) {
        // A QThread must not be deleted while it runs. The queued finished call goes with this
        // object, so the thread is deleted here.
        m_thread->wait();
        delete m_thread;
    }
}

// Longer times give smaller steps: 500 gives 1900 / 500 + 1 = 4, which is 64 frames; 2400 gives 1,
// which is 254 frames; 0 counts as 1 and gives 2400, full opacity in the first frame.
int TzsiSlideShow::blendStep(unsigned timeOnShow)
{
    const int t = timeOnShow == 0 ? 1 : int(timeOnShow);
    return qMax(1, (int(EFFECTMAXTIME) - t) / t + 1);
}

void TzsiSlideShow::waitForLoader()
{
    // The finished handler clears m_loading and is delivered through this thread's event loop, so
    // blocking on the thread alone would leave it set.
    while (m_loading)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// No other worker may be running, since m_thread and m_loading describe one. The worker gets a
// copy of the name and a shared result, so it doesn't touch the list. An unreadable file arrives
// as the error picture of LoadImagefromFile and counts as loaded.
void TzsiSlideShow::startPreload(int index)
{
    const QString file = m_list[index];
    auto result = std::make_shared<QImage>();
    m_loading = true;
    m_thread = QThread::create([file, result] { LoadImagefromFile(file, *result); });
    connect(m_thread, &QThread::finished, this, [this, index, file, result] {
        // The entry may have moved or gone while the worker ran; store only into its own.
        if (m_list[index] == file && !m_list.hasObject(index))
            m_list.setObject(index, *result);
        m_thread->deleteLater();
        m_thread = nullptr;
        m_loading = false;
    });
    m_thread->start(QThread::HighestPriority);
}

void TzsiSlideShow::ShowImage(int AIndex, int KeepNext, int KeepPrevious)
{
    if (AIndex < 0 || AIndex >= m_list.Count())
        return;
    waitForLoader();
    m_index = AIndex;
    if (!m_list.hasObject(AIndex)) {
        QImage image;
        LoadImagefromFile(m_list[AIndex], image);
        m_list.setObject(AIndex, image);
    }
    emit m_owner->slideShowEffect(this);
    // Taken before SetImage redraws the canvas; QImage shares pixels until one side is written, so
    // this keeps the old picture.
    const QImage oldCanvas = m_owner->CanvasBitmap();
    m_owner->SetImage(m_list.Object(AIndex));
    if ((m_onShow || m_onHide) && !oldCanvas.isNull() && oldCanvas.size() == m_owner->CanvasBitmap().size())
        runTransition(oldCanvas);
    if (m_owner->Selection()->Activated())
        m_owner->Selection()->update();
    if (KeepNext > 0) {
        waitForLoader();
        if (AIndex + 1 < m_list.Count() && !m_list.hasObject(AIndex + 1))
            startPreload(AIndex + 1);
    }
    // A negative count leaves its side of the cache alone. With AIndex 5, KeepPrevious 2 drops
    // entries 0 to 2 and KeepNext 1 drops 7 onwards. KeepPrevious 0 drops the current entry too;
    // the view has its own QImage by now.
    if (KeepPrevious >= 0) {
        const int last = KeepPrevious > 0 ? AIndex - KeepPrevious - 1 : AIndex;
        for (int i = 0; i <= last && i < m_list.Count(); ++i)
            m_list.DeleteObject(i);
    }
    if (KeepNext >= 0) {
        for (int i = AIndex + KeepNext + 1; i < m_list.Count(); ++i)
            m_list.DeleteObject(i);
    }
}

// Unlike update, repaint draws at once, which the transition loops need because they don't return
// to the event loop between frames.
void TzsiSlideShow::showFrame(const QImage &frame, const QRect &dirty)
{
    m_frame = frame;
    if (dirty.isValid())
        m_owner->repaint(dirty);
    else
        m_owner->repaint();
}

void TzsiSlideShow::runTransition(const QImage &oldCanvas)
{
    if (m_effect == se_Blend)
        runBlend(oldCanvas);
    else if (m_effect == se_MiddleToTopBottom || m_effect == se_MiddleToLeftRight)
        runMiddle(oldCanvas, m_effect == se_MiddleToLeftRight);
    else
        runAw(oldCanvas);
    m_frame = QImage();
    m_owner->repaint();
}

void TzsiSlideShow::runBlend(const QImage &oldCanvas)
{
    const QImage newCanvas = m_owner->CanvasBitmap();
    const int step = blendStep(m_timeShow);
    QImage frame(oldCanvas.size(), QImage::Format_RGB32);
    int alpha = 1;
    m_lastBlendFrames = 0;
    do {
        alpha = qMin(255, alpha + step);
        QPainter painter(&frame);
        painter.drawImage(0, 0, oldCanvas);
        painter.setOpacity(alpha / 255.0);
        painter.drawImage(0, 0, newCanvas);
        painter.end();
        showFrame(frame);
        ++m_lastBlendFrames;
    } while (alpha < 255);
}

void TzsiSlideShow::runAw(const QImage &oldCanvas)
{
    const QImage newCanvas = m_owner->CanvasBitmap();
    const unsigned flags = GetFlags(m_effect);
    const int w = newCanvas.width(), h = newCanvas.height();
    // One pass reveals (or hides) a picture over the other in the flags' direction.
    auto pass = [&](const QImage &moving, const QImage &still, unsigned ms, bool hiding) {
        QElapsedTimer clock;
        clock.start();
        QImage frame(newCanvas.size(), QImage::Format_RGB32);
        for (;;) {
            // Progress follows the clock, so slow repaints mean fewer frames rather than a longer
            // pass. A time of 0 gives one final frame. Hiding runs p from 1 down to 0, until just
            // the still picture is left.
            const double t = ms == 0 ? 1.0 : qMin(1.0, double(clock.elapsed()) / ms);
            const double p = hiding ? 1.0 - t : t;
            QRect shown(0, 0, w, h);
            if (flags & AW_CENTER) {
                const int sw = int(w * p), sh = int(h * p);
                shown = QRect((w - sw) / 2, (h - sh) / 2, sw, sh);
            } else {
                const int sw = (flags & (AW_HOR_POSITIVE | AW_HOR_NEGATIVE)) ? int(w * p) : w;
                const int sh = (flags & (AW_VER_POSITIVE | AW_VER_NEGATIVE)) ? int(h * p) : h;
                // With w 200 and p 0.25, AW_HOR_POSITIVE shows x 0 to 49 and AW_HOR_NEGATIVE x 150
                // to 199.
                shown = QRect((flags & AW_HOR_NEGATIVE) ? w - sw : 0, (flags & AW_VER_NEGATIVE) ? h - sh : 0, sw, sh);
            }
            QPainter painter(&frame);
            painter.drawImage(0, 0, still);
            if (shown.width() > 0 && shown.height() > 0) {
                // Without AW_SLIDE the picture stands still and is uncovered. With it,
                // AW_HOR_POSITIVE at 50 of 200 pixels takes its source from x 150, so the picture
                // seems pushed in from the left.
                QRect source = shown;
                if ((flags & AW_SLIDE) && !(flags & AW_CENTER))
                    source = QRect((flags & AW_HOR_POSITIVE) ? w - shown.width() : 0,
                                   (flags & AW_VER_POSITIVE) ? h - shown.height() : 0, shown.width(), shown.height());
                painter.drawImage(shown, moving, source);
            }
            painter.end();
            showFrame(frame);
            if (t >= 1.0)
                break;
            QThread::msleep(10);
        }
    };
    QImage background(newCanvas.size(), QImage::Format_RGB32);
    background.fill(m_owner->BkgColor());
    if (m_onShow && m_onHide) {
        pass(oldCanvas, background, m_timeHide, true);
        pass(newCanvas, background, m_timeShow, false);
    } else if (m_onShow) {
        pass(newCanvas, oldCanvas, m_timeShow, false);
    } else {
        pass(oldCanvas, newCanvas, m_timeHide, true);
    }
}

void TzsiSlideShow::runMiddle(const QImage &oldCanvas, bool columns)
{
    const QImage newCanvas = m_owner->CanvasBitmap();
    const int H = columns ? newCanvas.width() : newCanvas.height();
    const int M = H / 2;
    QImage frame = oldCanvas.convertToFormat(QImage::Format_RGB32);
    auto line = [&](int n) { return columns ? QRect(n, 0, 1, frame.height()) : QRect(0, n, frame.width(), 1); };
    auto paintLine = [&](int n, const QImage *from) {
        // H - n for n 0, and M + M for an even H, lie one past the last line and are skipped.
        if (n < 0 || n >= H)
            return;
        QPainter painter(&frame);
        if (from)
            painter.drawImage(line(n), *from, line(n));
        else
            painter.fillRect(line(n), m_owner->BkgColor());
    };
    // Hiding closes from the edges to the middle, showing opens from the middle outwards. When
    // both run, hiding paints the background colour; alone, it paints the new picture.
    if (m_onHide) {
        for (int n = 0; n <= M; ++n) {
            paintLine(n, m_onShow ? nullptr : &newCanvas);
            paintLine(H - n, m_onShow ? nullptr : &newCanvas);
            showFrame(frame, line(n) | line(qMin(H - 1, H - n)));
            // Wait counts microseconds, so here the time is a pause per step, not the length of
            // the pass.
            Wait(m_timeHide);
        }
    }
    if (m_onShow) {
        for (int n = 0; n <= M; ++n) {
            paintLine(M - n, &newCanvas);
            paintLine(M + n, &newCanvas);
            showFrame(frame, line(qMax(0, M - n)) | line(qMin(H - 1, M + n)));
            Wait(m_timeShow);
        }
    }
}
