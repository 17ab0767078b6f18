// The document preview window.
#include "archive/docpreview.h"

#include "archive/pdfpagesview.h"
#include "client/datamodule.h"
#include "core/commonroutines.h"
#include "core/compressor.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "imaging/imageio.h"
#include "ui/formroutines.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QScrollBar>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Fetches one stored document, unpacks it into the Temp folder and shows it in a modal dialog with
// the viewer its stored name calls for. PreviewDoc checks the right, builds the dialog, runs
// downloadAndShow and then goes modal, so the viewers are filled before the window is visible.
// downloadAndShow passes the unpacked file to showFile, which branches on the kind of iDoc_Name.
// Office files are converted and end in showPdf; pictures stay decoded in m_pictures, and
// layoutPictures refits them on resize. Files left on disk for the viewers are listed in
// m_madeFiles, which okClick works through.
const QString kScreenKey = QStringLiteral("Doc_Preview");
// Text beyond this is not loaded into the box: the preview stays responsive.
constexpr qint64 kMaxTextBytes = 16 * 1024 * 1024;
} // namespace

// In milliseconds, so 90 seconds. showOffice waits for the conversion, so a larger value also lets
// the window stand still for longer.
int TDocPreview::officeTimeoutMs = 90000;
// In bytes. Not a constant, so it can be set before a preview; showPictures reads it anew on each
// call.
qint64 TDocPreview::pictureMemory = imaging::kPreviewMemory;

// Builds the window with the viewers hidden and nothing loaded; downloadAndShow or showFile fills
// it afterwards. The widgets belong to the dialog through their Qt parent, which is why the
// destructor has nothing to delete.
TDocPreview::TDocPreview(int folderId, int docId, const QString &docName, QWidget *parent)
    : QDialog(parent), iFolder_Id(folderId), iDoc_ID(docId), iDoc_Name(docName)
{
    setObjectName(QStringLiteral("DocPreview"));
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("عرض وثيقة"));
    Fx->SetCapE(QStringLiteral("Document Preview"));

    auto *layout = new QVBoxLayout(this);
    auto *caption = new Tx11Panel(QStringLiteral("عرض وثيقة"), QStringLiteral("Document Preview"), this);
    caption->setFixedHeight(28);
    layout->addWidget(caption);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(BiStr(QStringLiteral("اسم الملف:"), QStringLiteral("Filename:")), this));
    lblFileName = new QLabel(iDoc_Name, this);
    lblFileName->setObjectName(QStringLiteral("FileName"));
    lblFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameRow->addWidget(lblFileName);
    nameRow->addStretch(1);
    layout->addLayout(nameRow);

    m_body = new QVBoxLayout;
    lblMessage = new QLabel(this);
    lblMessage->setWordWrap(true);
    lblMessage->hide();
    m_body->addWidget(lblMessage);
    TxtPreview = new QTextEdit(this);
    TxtPreview->setReadOnly(true);
    TxtPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TxtPreview->hide();
    m_body->addWidget(TxtPreview, 1);
    ImgPreview = new QScrollArea(this);
    ImgPreview->setAlignment(Qt::AlignCenter);
    ImgPreview->setWidgetResizable(true);
    ImgPreview->hide();
    // Lets eventFilter see the box's own resizes, which is when the pictures have to be fitted
    // again.
    ImgPreview->installEventFilter(this);
    m_body->addWidget(ImgPreview, 1);
    // Stays the last item of m_body: showPdf inserts its view at count() - 1 and relies on this
    // stretch being there.
    m_body->addStretch(0);
    layout->addLayout(m_body, 1);

    auto *buttons = new QHBoxLayout;
    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons);
    resize(760, 560);
    // An exception must not pass from a slot into Qt's event loop, so okClick runs inside
    // HandleErrors.
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    Fx->Loaded();
}

TDocPreview::~TDocPreview() = default;

void TDocPreview::showMessage(const QString &text)
{
    lblMessage->setText(text);
    lblMessage->show();
}

// Works in three steps: copy the server's packed stream to a ".z" file, unpack that to the target,
// show the target. A refusal or damaged data is reported here and ends the method normally; a
// failed write throws AppError, which PreviewDoc handles.
void TDocPreview::downloadAndShow()
{
    iFileoutName = GetTempFileName(QStringLiteral(".Temp"), false);
    const QString dir = TempPath();
    QDir().mkpath(dir);
    // Joined without a separator, so TempPath() has to end in one. iFileoutName itself stays
    // without a folder.
    const QString target = dir + iFileoutName;
    const QString packed = target + QStringLiteral(".z");
    int index = 0;
    TStreamPtr stream = docAdmin->DocCopyOutForPreview(iFolder_Id, iDoc_ID, secUser.User_id, dir, index);
    if (!stream) {
        // A refused download: the server's reason, and the window shows the name only.
        const QString why = docAdmin->ErrorMessage();
        ShowMsg(why.isEmpty() ? BiStr(QStringLiteral("تعذر تنزيل الوثيقة."), QStringLiteral("The document could not be downloaded.")) : why);
        return;
    }
    {
        // The server keeps the handed-out stream until it is released, also after a failure here.
        struct Release
        {
            int index;
            ~Release()
            {
                try {
                    // An index still at 0 means there is nothing to free. Exceptions are swallowed
                    // because a destructor that throws, above all while another error is
                    // unwinding, would end the program.
                    if (index > 0)
                        docAdmin->FreeFileList(index);
                } catch (...) {
                    // The session's end releases it.
                }
            }
        } release{index};
        QFile out(packed);
        if (!out.open(QIODevice::WriteOnly))
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(packed, out.errorString()));
        char block[64 * 1024];
        for (;;) {
            // Zero and negative results both end the copy, so the loop does not tell the end of
            // the stream from a failed read.
            const qint64 n = stream->read(block, sizeof block);
            if (n <= 0)
                break;
            if (out.write(block, n) != n)
                throw AppError(QStringLiteral("Cannot write %1: %2").arg(packed, out.errorString()));
        }
        // The stream goes before the block ends. Then out is destroyed, which flushes and closes
        // the packed file, and last the release runs. FDecompress below depends on that closed
        // file.
        stream.reset();
    }
    const bool unpacked = FDecompress(packed, target);
    QFile::remove(packed);
    if (!unpacked) {
        QFile::remove(target);
        showMessage(BiStr(QStringLiteral("الملف المنزل تالف."), QStringLiteral("The downloaded file is damaged.")));
        return;
    }
    // Listed only once unpacking has worked, and before showFile, because showPictures replaces
    // this entry with the renamed file.
    m_madeFiles << target;
    showFile(target);
}

// The kind comes from the stored name, since the Temp file's own suffix says nothing about the
// content. It is set before the file test, so an empty path, as PreviewDoc passes after a failure,
// still leaves kind() right while no viewer opens.
void TDocPreview::showFile(const QString &path)
{
    m_kind = previewKindFor(iDoc_Name);
    if (!QFileInfo(path).isFile())
        return;
    switch (m_kind) {
    case PreviewKind::Text:
        showText(path, false);
        break;
    case PreviewKind::Rtf:
        showText(path, true);
        break;
    case PreviewKind::Pdf:
        showPdf(path);
        break;
    case PreviewKind::Picture:
        showPictures(path);
        break;
    case PreviewKind::Word:
    case PreviewKind::Excel:
        showOffice(path);
        break;
    case PreviewKind::NameOnly:
        showMessage(BiStr(QStringLiteral("لا توجد معاينة لهذا النوع من الملفات."),
                          QStringLiteral("Files of this kind have no preview.")));
        break;
    }
}

void TDocPreview::showText(const QString &path, bool rtf)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        showMessage(f.errorString());
        return;
    }
    const QByteArray bytes = f.read(kMaxTextBytes);
    // The note depends on bytes being left over: a file of exactly 16777216 bytes is shown without
    // it, one byte more brings it up. It sits above the text and does not replace it.
    if (!f.atEnd())
        showMessage(BiStr(QStringLiteral("يعرض الجزء الأول فقط من الملف."), QStringLiteral("Only the first part of the file is shown.")));
    if (rtf)
        TxtPreview->setHtml(rtfToHtml(bytes));
    else
        TxtPreview->setPlainText(decodePreviewText(bytes));
    TxtPreview->show();
}

void TDocPreview::showPdf(const QString &path)
{
    if (!PdfView) {
        PdfView = new PdfPagesView(this);
        // Goes in front of the closing stretch. With the message, the text box, the picture box
        // and the stretch, count() is 4 and the view lands at index 3.
        m_body->insertWidget(m_body->count() - 1, PdfView, 1);
    }
    if (!PdfView->load(path)) {
        showMessage(PdfView->errorText());
        PdfView->hide();
        return;
    }
    PdfView->show();
}

// Decodes the file into m_pictures, one image per TIFF page or a single image otherwise, and
// leaves the fitting to layoutPictures. An error does not discard pages already decoded: the
// message and the pages are shown together.
void TDocPreview::showPictures(const QString &path)
{
    // The picture loaders know the kind by the file's suffix.
    const QString ext = GetFileExt(iDoc_Name);
    const QString named = path + u'.' + ext;
    // QFile::rename does not overwrite, so a leftover of the same name would make it fail.
    QFile::remove(named);
    if (!QFile::rename(path, named)) {
        showMessage(QStringLiteral("Cannot rename %1").arg(path));
        return;
    }
    // The old path no longer exists; the list and iFileoutName must follow the rename, or okClick
    // would leave the picture behind.
    m_madeFiles.removeAll(path);
    m_madeFiles << named;
    iFileoutName = QFileInfo(named).fileName();
    QString error;
    m_pictures.clear();
    // The computed room is at least 64, so 0 never matches it and the next layoutPictures call
    // builds the labels anew.
    m_pictureRoom = 0;
    // Pictures are decoded within the preview's memory, a page's share each, scaled down on the
    // way in when their full size would not fit.
    constexpr qint64 leastShare = 4 * 1024 * 1024;
    if (ext.compare(u"TIFF", Qt::CaseInsensitive) == 0 || ext.compare(u"TIF", Qt::CaseInsensitive) == 0) {
        const int pages = imaging::pageCount(named);
        // With a budget of 64 MiB, 8 pages get 8 MiB each, while 32 pages would get 2 MiB and are
        // raised to the 4 MiB floor. The inner qMax avoids dividing by zero when no page was
        // counted.
        const qint64 share = qMax(leastShare, pictureMemory / qMax(1, pages));
        for (int i = 0; i < pages; ++i) {
            QString pageError;
            const QImage page = imaging::readPreviewPage(named, i, share, &pageError);
            if (page.isNull()) {
                error = pageError;
                break; // a truncated file: the pages before the damage are shown
            }
            m_pictures << page;
        }
        if (pages == 0)
            error = QStringLiteral("The TIFF file cannot be read.");
    } else {
        const QImage img = imaging::readPreviewPage(named, 0, pictureMemory, &error);
        if (!img.isNull())
            m_pictures << img;
    }
    if (!error.isEmpty())
        showMessage(BiStr(QStringLiteral("لا يمكن عرض الصورة كاملة: "), QStringLiteral("The picture cannot be shown completely: ")) + error);
    if (m_pictures.isEmpty())
        return;
    ImgPreview->show();
    layoutPictures();
}

void TDocPreview::layoutPictures()
{
    // isVisibleTo asks whether the box would show once the dialog does. A plain isVisible would be
    // false here, since the first call comes before the window opens.
    if (m_pictures.isEmpty() || !ImgPreview->isVisibleTo(this))
        return;
    // The room beside a vertical scroll bar, whether or not one shows, so the bar's coming
    // and going does not fit the pictures anew.
    const int room = qMax(64, ImgPreview->width() - 2 * ImgPreview->frameWidth()
                                  - ImgPreview->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 24);
    // A box 700 wide with a frame of 1 and a scroll bar of 16 leaves 700 - 2 - 16 - 24 = 658. A
    // resize that changes only the height gives the same room, and the costly scaling is skipped.
    if (room == m_pictureRoom && ImgPreview->widget())
        return;
    m_pictureRoom = room;
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setAlignment(Qt::AlignHCenter);
    // Scales from the decoded originals, not from the pixmaps on show, so narrowing and widening
    // the window again loses no sharpness.
    for (const QImage &img : std::as_const(m_pictures)) {
        auto *label = new QLabel(box);
        label->setAlignment(Qt::AlignCenter);
        // Large pages are fitted to the window; small ones keep their size.
        const QImage shown = img.width() > room ? img.scaledToWidth(room, Qt::SmoothTransformation) : img;
        label->setPixmap(QPixmap::fromImage(shown));
        col->addWidget(label);
    }
    // setWidget deletes the box set before, together with its labels.
    ImgPreview->setWidget(box);
}

// Gives the file its real suffix, converts it to PDF and passes the result to showPdf. Without
// LibreOffice the user is asked whether the desktop should open the copy instead.
void TDocPreview::showOffice(const QString &path)
{
    const QString ext = GetFileExt(iDoc_Name);
    const QString named = path + u'.' + ext;
    QFile::remove(named);
    if (!QFile::copy(path, named)) {
        showMessage(QStringLiteral("Cannot copy %1").arg(path));
        return;
    }
    m_madeFiles << named;
    if (officeProgram().isEmpty()) {
        const QString question = BiStr(QStringLiteral("برنامج ليبر أوفيس غير مثبت. هل تريد فتح الملف بالبرنامج الافتراضي؟"),
                                       QStringLiteral("LibreOffice is not installed. Open the file with the desktop's default application?"));
        if (SelectYes(question, false))
            QDesktopServices::openUrl(QUrl::fromLocalFile(named));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const OfficeConversion r = convertOfficeToPdf(named, QFileInfo(path).absolutePath(), officeTimeoutMs);
    QApplication::restoreOverrideCursor();
    if (!r.ok) {
        showMessage(r.error);
        return;
    }
    // Listed before it is shown, so a PDF that fails to load is still removed by Ok.
    m_madeFiles << r.pdfPath;
    showPdf(r.pdfPath);
}

void TDocPreview::okClick()
{
    if (PdfView)
        PdfView->load(QString()); // releases the document before its file goes
    for (const QString &f : std::as_const(m_madeFiles)) {
        QFile::remove(f);
        // The folder is worked out from the path text, so it is still known after the file is
        // gone. A parent folder whose name begins with "office-" is deleted with all it holds;
        // files lying directly in Temp lose only themselves.
        const QFileInfo fi(f);
        if (fi.dir().dirName().startsWith(QLatin1String("office-")))
            fi.dir().removeRecursively();
    }
    m_madeFiles.clear();
    accept();
}

// The pictures are fitted to the picture box as it is laid out, not as it was before the window
// showed (a box's first size is a default one of a few dozen pixels).
bool TDocPreview::eventFilter(QObject *watched, QEvent *event)
{
    // The box already has its new width when the filter runs. The event is then passed on, because
    // the scroll area must still handle its own resize.
    if (watched == ImgPreview && event->type() == QEvent::Resize)
        layoutPictures();
    return QDialog::eventFilter(watched, event);
}

// The window opens even when the download fails: EAbort passes silently, other errors are shown
// first. The right is checked before anything is fetched.
void PreviewDoc(int pFolder_Id, int pDoc_ID, const QString &PDocName)
{
    requireScreenRight(kScreenKey);
    TDocPreview w(pFolder_Id, pDoc_ID, PDocName, QApplication::activeWindow());
    // The dialog lives on the stack, so Qt must not delete it on close.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    try {
        w.downloadAndShow();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        w.showFile(QString()); // the name only
        ShowMsg(errorMessage(e));
    }
    execModal(&w, QDialog::Rejected, QStringLiteral("Document preview: %1 (no display)").arg(PDocName));
}
