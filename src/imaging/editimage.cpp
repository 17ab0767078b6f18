/*
 * Provides a picture editing dialog whose slide show list serves as the edit history. Flips,
 * rotations and crops write a new temp BMP, append it to the list and show it, while Back() and
 * Forward() move through the list. Loupe, resizable selection and magnetic selection are modes
 * that switch each other off. In camera mode a timer collects new pictures from a folder into the
 * same list. Ok() takes the file being shown, and EditImage() runs the dialog and hands that path
 * back.
 */
#include "imaging/editimage.h"

#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "imaging/imageconvert.h"
#include "imaging/imageio.h"
#include "imaging/slideshow.h"
#include "imaging/zsimage.h"
#include "ui/filedialogs.h"
#include "ui/modal.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

using namespace imaging;

namespace {
enum Transform { FlipX, FlipY, Rotate270, Rotate90 };

QPushButton *button(const QString &ar, const QString &en, const QString &icon, QWidget *parent, bool checkable = false)
{
    auto *b = new QPushButton(QIcon::fromTheme(icon), BiStr(ar, en), parent);
    // Push buttons in a QDialog are auto-default, so Enter would otherwise press one of them.
    b->setAutoDefault(false);
    b->setCheckable(checkable);
    return b;
}
} // namespace

TFormEditImage::TFormEditImage(bool isCamera, QWidget *parent)
    : QDialog(parent), IS_Camera(isCamera)
{
    setObjectName(QStringLiteral("FormEditImage"));
    setWindowTitle(BiStr(QStringLiteral("تحرير صورة"), QStringLiteral("Edit Picture")));
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto *root = new QHBoxLayout(this);

    m_image = new TZSImage(this);
    m_image->setBkgColor(QColor(0x80, 0x80, 0x80));
    m_image->SetMargin(20);
    m_image->SetBorderWidth(2);
    m_image->SetBorderColor(Qt::black);
    m_image->setMagnifierCursor(QCursor(Qt::CrossCursor));
    m_image->setMagnifierFactor(2.0);
    m_image->setMagnifierSize(200);
    m_image->setMinimumSize(480, 420);
    root->addWidget(m_image, 1);

    auto *side = new QVBoxLayout;
    m_nav = new TMinNavigation(this);
    m_nav->setFixedSize(140, 140);
    m_nav->SetImage(m_image);
    side->addWidget(m_nav, 0, Qt::AlignHCenter);

    // Unqualified, this is QWidget::isRightToLeft(), which answers from the layout direction set
    // above. In a right-to-left row Back stands on the right, so the two arrow icons are swapped.
    const bool rtl = isRightToLeft();
    auto *steps = new QHBoxLayout;
    auto *back = button(QStringLiteral("السابق"), QStringLiteral("Back"), rtl ? QStringLiteral("go-next") : QStringLiteral("go-previous"), this);
    auto *forward = button(QStringLiteral("التالي"), QStringLiteral("Forward"), rtl ? QStringLiteral("go-previous") : QStringLiteral("go-next"), this);
    steps->addWidget(back);
    steps->addWidget(forward);
    side->addLayout(steps);
    auto *turns = new QHBoxLayout;
    auto *rotL = button(QStringLiteral("يسار"), QStringLiteral("Rotate left"), QStringLiteral("object-rotate-left"), this);
    auto *rotR = button(QStringLiteral("يمين"), QStringLiteral("Rotate right"), QStringLiteral("object-rotate-right"), this);
    turns->addWidget(rotL);
    turns->addWidget(rotR);
    side->addLayout(turns);
    auto *flips = new QHBoxLayout;
    auto *flipH = button(QStringLiteral("قلب أفقي"), QStringLiteral("Flip horizontal"), QStringLiteral("object-flip-horizontal"), this);
    auto *flipV = button(QStringLiteral("قلب رأسي"), QStringLiteral("Flip vertical"), QStringLiteral("object-flip-vertical"), this);
    flips->addWidget(flipH);
    flips->addWidget(flipV);
    side->addLayout(flips);

    m_zoomLabel = new QLabel(QStringLiteral("Strech factor"), this);
    m_zoom = new QSlider(Qt::Horizontal, this);
    // One step is 25 percent: position 4 is 100%, position 20 is 500%, and 0 is the screen-size
    // setting.
    m_zoom->setRange(0, 20);
    side->addWidget(m_zoomLabel);
    side->addWidget(m_zoom);

    m_loupe = button(QStringLiteral("عدسة"), QStringLiteral("Loupe"), QStringLiteral("zoom-in"), this, true);
    m_selResizable = button(QStringLiteral("تحديد قابل للتغيير"), QStringLiteral("Selection resizable"), QStringLiteral("edit-select"), this, true);
    m_magnetic = button(QStringLiteral("تحديد للرسم"), QStringLiteral("Magnetic selection (drawing)"), QStringLiteral("draw-brush"), this, true);
    for (QPushButton *b : {m_loupe, m_selResizable, m_magnetic})
        side->addWidget(b);
    m_crop = button(QStringLiteral("تغيير"), QStringLiteral("Resize"), QStringLiteral("transform-crop"), this);
    m_crop->setEnabled(false);
    side->addWidget(m_crop);

    // Present for callers and tests, not shown: open, selection form and outline, the
    // selection's position, and the automatic slide show.
    auto *open = button(QStringLiteral("فتح"), QStringLiteral("Open"), QStringLiteral("document-open"), this);
    m_selForm = new QComboBox(this);
    m_selForm->addItems({BiStr(QStringLiteral("مستطيل"), QStringLiteral("Rectangle")), BiStr(QStringLiteral("بيضاوي"), QStringLiteral("Ellipse"))});
    m_outline = new QComboBox(this);
    m_outline->addItems({QStringLiteral("1 pixel"), QStringLiteral("2 pixels"), QStringLiteral("3 pixels")});
    m_selLabel = new QLabel(this);
    m_auto = new QCheckBox(BiStr(QStringLiteral("عرض تلقائى"), QStringLiteral("Auto slide show ")), this);
    // The casts give the list a single element type; pointers to different widget classes would
    // not compile here. These widgets are in no layout, so they must be hidden or they would show
    // over the others.
    for (QWidget *w : {static_cast<QWidget *>(open), static_cast<QWidget *>(m_selForm), static_cast<QWidget *>(m_outline),
                       static_cast<QWidget *>(m_selLabel), static_cast<QWidget *>(m_auto)})
        w->hide();

    side->addStretch();
    auto *okRow = new QHBoxLayout;
    auto *ok = button(QStringLiteral("موافق"), QStringLiteral("Ok"), QStringLiteral("dialog-ok"), this);
    auto *cancel = button(QStringLiteral("الغاء"), QStringLiteral("Cancel"), QStringLiteral("dialog-cancel"), this);
    okRow->addWidget(ok);
    okRow->addWidget(cancel);
    side->addLayout(okRow);
    root->addLayout(side);

    m_timer = new QTimer(this);
    // The timer is not started here: startCamera() or the m_auto check box does that.
    m_timer->setInterval(1000);

    // Wraps a handler so that its errors end in HandleErrors(), since an exception must not pass
    // from a slot into Qt's event loop. The inner lambda keeps its own copy of f, because the
    // connection outlives this constructor.
    auto guard = [](auto f) { return [f] { HandleErrors(f); }; };
    connect(back, &QPushButton::clicked, this, guard([this] { Back(); }));
    connect(forward, &QPushButton::clicked, this, guard([this] { Forward(); }));
    connect(rotL, &QPushButton::clicked, this, guard([this] { rotateLeft(); }));
    connect(rotR, &QPushButton::clicked, this, guard([this] { rotateRight(); }));
    connect(flipH, &QPushButton::clicked, this, guard([this] { flipHorizontal(); }));
    connect(flipV, &QPushButton::clicked, this, guard([this] { flipVertical(); }));
    connect(m_crop, &QPushButton::clicked, this, guard([this] { Crop(); }));
    connect(m_zoom, &QSlider::valueChanged, this, [this](int p) { HandleErrors([&] { setZoomPosition(p); }); });
    connect(m_loupe, &QPushButton::toggled, this, [this](bool on) { HandleErrors([&] { setLoupe(on); }); });
    connect(m_selResizable, &QPushButton::toggled, this, [this](bool on) { HandleErrors([&] { setSelectionResizable(on); }); });
    connect(m_magnetic, &QPushButton::toggled, this, [this](bool on) { HandleErrors([&] { setMagneticSelection(on); }); });
    connect(m_selForm, &QComboBox::currentIndexChanged, this, [this](int i) { m_image->Selection()->setSelectionForm(i == 1 ? sfEllipse : sfRectangle); });
    // Index 0 is "1 pixel", hence the + 1.
    connect(m_outline, &QComboBox::currentIndexChanged, this, [this](int i) { m_image->Selection()->setFrameWidth(i + 1); });
    connect(m_auto, &QCheckBox::toggled, m_timer, [this](bool on) { on ? m_timer->start() : m_timer->stop(); });
    connect(open, &QPushButton::clicked, this, guard([this] {
        const QStringList files = chooseOpenFiles(this, QString(), QString(),
                                                                QStringLiteral("Pictures (*.bmp *.jpg *.jpeg *.png *.gif *.tif *.tiff)"));
        if (files.isEmpty())
            return;
        m_image->SlideShow()->List().Assign(files);
        m_image->SlideShow()->ShowImage(0, 1, 0);
        m_nav->UpdateMiniature();
    }));
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Stopped during the tick, so events processed while a picture loads cannot start a second
        // tick inside the first. The next interval counts from the end of the work.
        m_timer->stop();
        try {
            timerTick();
        } catch (...) {
            // A picture that cannot be read shows the error picture; the timer goes on.
        }
        m_timer->start();
    });
    connect(ok, &QPushButton::clicked, this, guard([this] { Ok(); }));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_image, &TZSImage::selectionChange, this, [this] { updateSelectionLabel(); });
    connect(m_image, &TZSImage::selectionMouseMove, this, [this](Qt::KeyboardModifiers, int x, int y) {
        // Marks are painted while dragging with the left button alone; another button held at the
        // same time stops them.
        if (QApplication::mouseButtons() == Qt::LeftButton)
            paintMark(x, y);
    });
    connect(m_image, &TZSImage::ImageChanged, m_nav, qOverload<>(&QWidget::update));
    resize(860, 600);
}

TFormEditImage::~TFormEditImage()
{
    m_timer->stop();
    // The loader is waited for before the temp files are released, since the list it works from
    // can name those files.
    m_image->SlideShow()->waitForLoader();
    for (const QString &f : std::as_const(m_made))
        releaseTempFile(f);
}

void TFormEditImage::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Puts the selection, magnifier and Resize button into a known state at each show. With the
    // button unchecked this leaves the selection inactive and Resize disabled.
    setSelectionResizable(m_selResizable->isChecked());
}

void TFormEditImage::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Space) {
        // The space key belongs to the image as its scroll key.
        m_image->setScrollKeyHeld(true);
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFormEditImage::keyReleaseEvent(QKeyEvent *e)
{
    // A held key produces repeated release events; the real release is the one that ends
    // scrolling.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        m_image->setScrollKeyHeld(false);
        return;
    }
    QDialog::keyReleaseEvent(e);
}

QString TFormEditImage::newTempFile()
{
    const QString file = Image_Ctr::GenFilename(QStringLiteral(".bmp"), true);
    holdTempFile(file);
    // Listed before anything is written, so the destructor releases the file even if the write
    // fails later.
    m_made << file;
    return file;
}

void TFormEditImage::selectLast()
{
    TzsiSlideShow *show = m_image->SlideShow();
    // Needs a list that is not empty, as an empty one would ask for index -1. AddFile() calls it
    // right after adding.
    show->ShowImage(show->List().Count() - 1, 1, 1);
    m_nav->UpdateMiniature();
}

// Appends at the end even when an earlier picture is shown, and drops nothing. With three files
// and the first one shown, a rotation becomes the fourth, and Back() then goes to the third.
void TFormEditImage::AddFile(const QString &file)
{
    m_image->SlideShow()->List().Add(file);
    selectLast();
}

QString TFormEditImage::CurrentFile() const
{
    TzsiSlideShow *show = m_image->SlideShow();
    // The index is negative while nothing is shown; the result is then a null string.
    return show->ImageIndex() >= 0 ? show->List()[show->ImageIndex()] : QString();
}

void TFormEditImage::Back()
{
    TzsiSlideShow *show = m_image->SlideShow();
    if (show->ImageIndex() > 0) {
        show->ShowImage(show->ImageIndex() - 1, 1, 1);
        m_nav->UpdateMiniature();
    }
}

void TFormEditImage::Forward()
{
    TzsiSlideShow *show = m_image->SlideShow();
    // Also holds for an empty list: with index -1 the test is 0 < 0, so nothing happens.
    if (show->ImageIndex() + 1 < show->List().Count()) {
        show->ShowImage(show->ImageIndex() + 1, 1, 1);
        m_nav->UpdateMiniature();
    }
}

// Works from the bitmap in memory and writes the result to a new file, so the picture before the
// change stays reachable through Back(). Without a picture it returns silently.
void TFormEditImage::transform(int kind)
{
    if (m_image->SlideShow()->ImageIndex() < 0 || m_image->OrigBitmap().isNull())
        return;
    QImage result;
    switch (kind) {
    case FlipX: result = m_image->OrigBitmap().mirrored(true, false); break;
    case FlipY: result = m_image->OrigBitmap().mirrored(false, true); break;
    // Positive angles turn clockwise on screen, so 270 degrees is a quarter turn to the left.
    case Rotate270: result = m_image->OrigBitmap().transformed(QTransform().rotate(270)); break;
    default: result = m_image->OrigBitmap().transformed(QTransform().rotate(90)); break;
    }
    const QString file = newTempFile();
    QString error;
    // BMP adds no compression loss, which would otherwise build up over a chain of edits.
    if (!writeImage(result, file, ImageKind::Bmp, 100, &error))
        RaiseError(error);
    AddFile(file);
    // Lets the new picture paint before returning. Other queued events run here too, so slots of
    // this dialog may be entered during the call.
    QCoreApplication::processEvents();
}

void TFormEditImage::rotateLeft() { transform(Rotate270); }
void TFormEditImage::rotateRight() { transform(Rotate90); }
void TFormEditImage::flipHorizontal() { transform(FlipX); }
void TFormEditImage::flipVertical() { transform(FlipY); }

bool TFormEditImage::Crop()
{
    if (!m_image->Selection()->SelectionExist())
        return false;
    const QString file = newTempFile();
    if (!m_image->ResizeImage(file))
        return false;
    // The selection belongs to the old picture, so it is removed before the new file is shown.
    m_image->Selection()->Deselect();
    m_nav->UpdateMiniature();
    AddFile(file);
    return true;
}

void TFormEditImage::setZoomPosition(int p)
{
    // A change from code goes through the slider, so the slider and the picture agree and the
    // factor is applied once. The slider limits the value: asked for 25 while at 4, it moves to 20
    // and calls back with 20. Asked for 25 while already at 20, it emits nothing and the zoom
    // stays.
    if (m_zoom->value() != p) {
        m_zoom->setValue(p); // comes back through valueChanged
        return;
    }
    // Position 6 gives factor 1.5 and the label "150%"; position 0 gives factor 0.
    m_image->SetStretchFactor(p * 0.25);
    m_zoomLabel->setText(zoomText());
    m_nav->update();
}

QString TFormEditImage::zoomText() const
{
    const int p = m_zoom->value();
    return p == 0 ? QStringLiteral("Taille écran") : QStringLiteral("%1%").arg(p * 25);
}

void TFormEditImage::setLoupe(bool on)
{
    if (on) {
        // Signals are blocked because unchecking the other buttons would run their handlers, which
        // clear the selection and switch the magnifier off as part of their own mode change.
        const QSignalBlocker a(m_selResizable), b(m_magnetic);
        m_selResizable->setChecked(false);
        m_magnetic->setChecked(false);
    }
    m_image->Selection()->setActivated(false);
    m_crop->setEnabled(false);
    m_image->SetMagnifierActivated(on);
}

void TFormEditImage::setSelectionResizable(bool on)
{
    if (on) {
        const QSignalBlocker a(m_loupe), b(m_magnetic);
        m_loupe->setChecked(false);
        m_magnetic->setChecked(false);
    }
    // Brings the button in line when the mode is set from code or from showEvent(). The signal is
    // blocked, as toggled would call this method again.
    if (m_selResizable->isChecked() != on) {
        const QSignalBlocker c(m_selResizable);
        m_selResizable->setChecked(on);
    }
    m_image->SetMagnifierActivated(false);
    TzsiSelection *sel = m_image->Selection();
    sel->Deselect();
    sel->setCursorOnDrawSel(QCursor(Qt::CrossCursor));
    sel->setSelectionType(stResizeable);
    sel->setActivated(on);
    // Follows the state the selection reports back. Resize is thus enabled before anything is
    // selected, and Crop() returns false until a selection exists.
    m_crop->setEnabled(sel->Activated());
}

void TFormEditImage::setMagneticSelection(bool on)
{
    if (on) {
        const QSignalBlocker a(m_loupe), b(m_selResizable);
        m_loupe->setChecked(false);
        m_selResizable->setChecked(false);
    }
    m_image->SetMagnifierActivated(false);
    // A magnetic selection is used by paintMark() for drawing, not for cutting out, so Resize
    // stays disabled in this mode.
    m_crop->setEnabled(false);
    TzsiSelection *sel = m_image->Selection();
    sel->Deselect();
    sel->setCursorOnDrawSel(QCursor(Qt::PointingHandCursor));
    sel->setSelectionType(stMagnetic);
    sel->setActivated(on);
}

bool TFormEditImage::cropEnabled() const
{
    return m_crop->isEnabled();
}

void TFormEditImage::updateSelectionLabel()
{
    QRect source, canvas;
    // Shows left, top, width and height of the selection in the source picture, such as
    // 10/20/300/200, and clears the label when there is no selection.
    if (m_image->GetSelection(source, canvas))
        m_selLabel->setText(QStringLiteral("%1/%2/%3/%4").arg(source.left()).arg(source.top()).arg(WidthOfRect(source)).arg(HeightOfRect(source)));
    else
        m_selLabel->clear();
}

// The mouse position is ignored: the mark takes its place and size from the magnetic selection's
// rectangle.
void TFormEditImage::paintMark(int, int)
{
    TzsiSelection *sel = m_image->Selection();
    if (sel->SelectionType() != stMagnetic || !sel->SelectionAvailable())
        return;
    QRect source, canvas;
    if (!m_image->GetSelection(source, canvas))
        return;
    {
        // The inner block ends the painter before UpdateRect(), so the bitmap is no longer being
        // painted on when the view is refreshed.
        QPainter painter(&m_image->origBitmapRef());
        painter.setPen(Qt::red);
        painter.setBrush(Qt::red);
        // A one-pixel outline reaches one pixel past the given width and height. For a selection
        // 10 wide starting at 5, a width of 9 paints columns 5 to 14 and stays inside it.
        const QRect r(source.left(), source.top(), WidthOfRect(source) - 1, HeightOfRect(source) - 1);
        if (sel->SelectionForm() == sfEllipse)
            painter.drawEllipse(r);
        else
            painter.drawRect(r);
    }
    m_image->UpdateRect(source, canvas);
}

bool TFormEditImage::startCamera()
{
    if (UnkownCamera.isEmpty())
        return false;
    // The folder's pictures are the camera program's, never ours to delete: remember what is
    // there now and collect only what comes after.
    m_seenInFolder.clear();
    const QDir dir(ImageFolder);
    // This must come before the program starts; otherwise a picture it saved at once would count
    // as old and be skipped.
    for (const QString &name : dir.entryList(QDir::Files))
        m_seenInFolder.insert(name);
    m_image->SlideShow()->List().Clear();
    // Detached, the program keeps running after this dialog closes. Its own folder becomes its
    // working directory.
    QProcess::startDetached(UnkownCamera, {}, QFileInfo(UnkownCamera).absolutePath());
    m_timer->start();
    return true;
}

void TFormEditImage::timerTick()
{
    if (IS_Camera) {
        const QDir dir(ImageFolder);
        // QDir::Time lists the newest first and Reversed turns that round, so when several
        // pictures arrive together the newest is added last and stays on show.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
            if (m_seenInFolder.contains(name))
                continue;
            const QString path = dir.filePath(name);
            // Pictures added by an earlier tick are recognised by their path in the list, as
            // m_seenInFolder keeps just the names found at the start.
            if (m_image->SlideShow()->List().IndexOf(path) >= 0)
                continue;
            AddFile(path);
        }
        return;
    }
    TzsiSlideShow *show = m_image->SlideShow();
    if (show->List().Count() == 0)
        return;
    // Wraps round: with three files, index 2 is followed by 0.
    const int next = show->ImageIndex() + 1 < show->List().Count() ? show->ImageIndex() + 1 : 0;
    show->ShowImage(next, 1, 0);
    m_nav->UpdateMiniature();
}

void TFormEditImage::Ok()
{
    // Takes the picture on show, not the latest one made: after Back(), the earlier version is the
    // result.
    FileName = CurrentFile();
    accept();
}

// In camera mode the incoming FileName is not used and the program comes from the settings;
// otherwise FileName must name an existing file. An early false leaves FileName as it was, while a
// cancelled dialog empties it.
bool EditImage(QString &FileName, bool IS_Camera)
{
    QString exe, folder;
    if (IS_Camera) {
        exe = ReadSetting(QStringLiteral("GenSetting"), QStringLiteral("CameraFileExe"), QString()).toString();
        folder = ReadSetting(QStringLiteral("GenSetting"), QStringLiteral("CameraImageFolder"), QString()).toString();
        if (exe.isEmpty())
            return false;
    } else if (!QFileInfo(FileName).isFile()) {
        return false;
    }
    TFormEditImage form(IS_Camera, QApplication::activeWindow());
    form.UnkownCamera = exe;
    form.ImageFolder = folder;
    if (IS_Camera) {
        // The result needs no test, because an empty program path has already been turned away
        // above.
        form.startCamera();
    } else {
        form.image()->SlideShow()->List().Add(FileName);
        // The list holds just the file added above, so index 0 is the picture to edit, and the
        // original stays first in the history for Back().
        form.image()->SlideShow()->ShowImage(0, 1, 0);
        form.navigator()->UpdateMiniature();
    }
    const ModalScope modal;
    const bool ok = form.exec() == QDialog::Accepted;
    FileName = ok ? form.FileName : QString();
    return ok;
}
