// Check-out, copy-out and check-in (see doccopy.h).
#include "archive/doccopy.h"

#include "archive/docupload.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/mycallback.h"
#include "core/compressor.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/scrambler.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/filedialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Copies documents from the server to a folder on disk and sends a changed file back as a new
// version. The copy-out functions fill a TDocCopy with a list of "id:name" items; okClick settles
// the destination folder and Run fetches, expands and writes each document. Where a check-out
// wrote its file is remembered for the session, and DocumentCheckIn looks there first for the file
// to propose. TDocumentCheckIn then compares the file with the stored versions before uploading
// it. Both dialogs report failure through their result, so a caller must go on only when it gets
// true.
void checkScreenRight(const QString &key)
{
    requireScreenRight(key);
}

// Where this session's check-outs wrote each document: check-in proposes that file, not the
// one the document was once added from.
QHash<int, QString> &checkedOutFiles()
{
    // Lives as long as the process and is not saved, so after a restart check-in falls back to the
    // file name its caller passes.
    static QHash<int, QString> files;
    return files;
}

} // namespace

// Reduces a stored name to a plain file name: "C:\tmp\-plan.pdf" becomes "plan.pdf". A name made
// only of dots, dashes and spaces comes out empty, and the caller has to handle that.
QString safeCheckoutName(const QString &storedName)
{
    QString name = storedName;
    // Both separators are looked for on every platform, because a name stored from Windows has
    // backslashes that Linux would take as part of the file name.
    const int cut = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    name.remove(QChar(0));
    // Leading dots would hide the file or name a parent folder, and a leading dash could be read
    // as an option by command-line programs.
    while (!name.isEmpty() && (name.startsWith(u'.') || name.startsWith(u'-') || name.startsWith(u' ')))
        name.remove(0, 1);
    return name.trimmed();
}

// ---------------------------------------------------------------- download

TDocCopy::TDocCopy(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DocCopy"));
    auto *layout = dialogFrame(this, QStringLiteral("اخراج مستند من الأرشيف"), QStringLiteral("Check-out document"));
    auto *form = new QFormLayout;
    lblNames = new QLabel(this);
    lblNames->setWordWrap(true);
    form->addRow(BiStr(QStringLiteral("اسم المستند:"), QStringLiteral("Filename:")), lblNames);
    auto *pathRow = new QHBoxLayout;
    xCheckPath = new QLineEdit(this);
    xCheckPath->setObjectName(QStringLiteral("xCheckPath"));
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    btnBrowse->setFixedWidth(32);
    pathRow->addWidget(xCheckPath, 1);
    pathRow->addWidget(btnBrowse);
    form->addRow(BiStr(QStringLiteral("مسار النسخ:"), QStringLiteral("Destination path:")), pathRow);
    layout->addLayout(form);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        // The folder typed so far is the starting point, and cancelling the choice leaves it
        // unchanged.
        const QString dir = chooseFolder(this, BiStr(QStringLiteral("اختيار مجلد"), QStringLiteral("Select directory")),
                                                              xCheckPath->text());
        if (!dir.isEmpty())
            xCheckPath->setText(dir);
    });
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    setWindowTitle(BiStr(QStringLiteral("نسخ مستند خارج الأرشيف"), QStringLiteral("Copy document")));
    resize(460, 150);
}

// Also called without the dialog being shown, by DocCopyOutForPreview, so it must leave a correct
// result behind in that case too.
void TDocCopy::okClick()
{
    QString path = xCheckPath->text().trimmed();
    if (path.isEmpty())
        RaiseError(BiMsg(QStringLiteral("يجب أن يتم تحديد مسار إخراج المستند."), QStringLiteral("You must specify the destination path.")),
                   xCheckPath);
    // Answering No returns without closing, so the user can correct the path. mkpath also creates
    // missing parent folders.
    if (!QFileInfo(path).isDir()) {
        if (!SelectYes(BiMsg(QStringLiteral("مسار إخراج المستند غير موجود وسيتم إنشاؤه."),
                             QStringLiteral("The destination path doesn't exist and it will be created.")),
                       true))
            return;
        if (!QDir().mkpath(path))
            RaiseError(BiMsg(QStringLiteral("لم يمكن إنشاء المسار المحدد."), QStringLiteral("Can't create the specified directories.")));
    }
    // Run joins path and file name without adding a separator, so the slash has to be there:
    // "/home/x" becomes "/home/x/".
    if (!path.endsWith(u'/'))
        path += u'/';
    // When Run returns false the dialog is not accepted and, if shown, stays open.
    if (Run(path))
        accept();
}

// Doc_Names has the form "12:plan.pdf|15:map.tif", and the documents are handled one after another
// in that order. The path must end with a slash. False means a document was refused by the user or
// the server; problems with files are thrown as errors.
bool TDocCopy::Run(const QString &path)
{
    BusyCursor busy;
    const QStringList items = Doc_Names.split(u'|');
    for (const QString &item : items) {
        // Only the first colon separates, so "12:a:b.pdf" is id 12 with the name "a:b.pdf". An
        // item without a usable id ends the loop, as does the empty item left by a trailing "|".
        const int colon = item.indexOf(u':');
        bool ok = false;
        const int id = colon > 0 ? item.left(colon).toInt(&ok) : 0;
        if (!ok || id == 0)
            break;
        // Only the file-name part of the stored name is written into the chosen folder.
        const QString name = safeCheckoutName(item.mid(colon + 1));
        if (name.isEmpty())
            RaiseError(BiMsg(QStringLiteral("اسم المستند لا يصلح اسما لملف: "), QStringLiteral("The document's name is no usable file name: "))
                       + item.mid(colon + 1));
        // Asked before the server marks the document: a "No" leaves everything as it was.
        const QString target = path + name;
        // A preview copy replaces an existing file without asking.
        if (!CheckoutForPrev && QFileInfo::exists(target)
            && !SelectYes(BiMsg(QStringLiteral("الملف موجود بالفعل:\n%1\nهل تريد استبداله؟"),
                                QStringLiteral("The file already exists:\n%1\nDo you want to replace it?"))
                              .arg(QDir::toNativeSeparators(target)),
                          false)) {
            // False ends the run at this document; those before it in the list have already been
            // written.
            setResult(QDialog::Rejected);
            return false;
        }
        Doc_ID = id;
        int index = 0;
        // Both calls return the document as a stream, compressed, and null when the server
        // refuses. The same index goes to FreeFileList once the document has been written.
        TStreamPtr stream = CheckoutForPrev ? docAdmin->DocCopyOutForPreview(Folder_ID, Doc_ID, secUser.User_id, path, index)
                                            : docAdmin->DocCopyOut(Folder_ID, Doc_ID, secUser.User_id, path, index);
        if (!stream) {
            ShowError(docAdmin->ErrorMessage());
            setResult(QDialog::Rejected);
            return false;
        }
        // The compressed data goes to a file first because FDecompress works from file to file.
        // The user's number is part of the name, for example "$$_7.tmp" for user 7, and each
        // document of the list reuses the file.
        const QString buffer = ProgPath() + QStringLiteral("$$_") + QString::number(secUser.User_id) + QStringLiteral(".tmp");
        {
            // The inner block closes the file, and so writes out its last bytes, before
            // FDecompress reads it.
            QFile out(buffer);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw AppError(out.errorString() + QStringLiteral(": ") + buffer);
            char buf[2048];
            for (;;) {
                const qint64 n = stream->read(buf, sizeof buf);
                if (n <= 0)
                    break;
                // A short write, as on a full disk, stops here instead of passing a truncated file
                // on to be expanded.
                if (out.write(buf, n) != n)
                    throw AppError(out.errorString() + QStringLiteral(": ") + buffer);
            }
        }
        stream.reset();
        // The result is kept and tested only after the temporary file and the server's file list
        // have been released, so both are cleaned up when expanding fails as well.
        const bool expanded = FDecompress(buffer, path + name);
        QFile::remove(buffer);
        docAdmin->FreeFileList(index);
        if (!expanded)
            throw AppError(BiMsg(QStringLiteral("تعذر فك ضغط المستند: "), QStringLiteral("The document could not be expanded: ")) + name);
        // Preview copies are left out, so check-in never proposes one from this table.
        if (!CheckoutForPrev)
            checkedOutFiles().insert(id, target);
    }
    return true;
}

// A single document is passed as a list with one item, so Run needs only one way of working.
// Doc_ID is set again by Run from that item.
bool DocCopyOut(int pFolder_Id, int pDoc_id, const QString &Filename, const QString &CheckPath)
{
    checkScreenRight(QStringLiteral("Doc_Copy"));
    TDocCopy d;
    d.Folder_ID = pFolder_Id;
    d.Doc_ID = pDoc_id;
    d.Doc_Names = QString::number(pDoc_id) + u':' + Filename;
    d.lblNames->setText(Filename);
    d.xCheckPath->setText(CheckPath);
    return execModal(&d, QDialog::Rejected, QStringLiteral("Check-out document: cancelled (no display)")) == QDialog::Accepted;
}

// DocNames is the "id:name" list for Run, while DocNamePrev is just the text shown to the user.
// The unnamed parameter is not used.
bool DocCopyOutForMultiDocs(int pFolder_Id, const QString &, const QString &DocNames, const QString &DocNamePrev,
                            const QString &CheckPath)
{
    TDocCopy d;
    d.Folder_ID = pFolder_Id;
    d.Doc_Names = DocNames;
    d.lblNames->setText(DocNamePrev);
    d.xCheckPath->setText(CheckPath);
    return execModal(&d, QDialog::Rejected, QStringLiteral("Check-out documents: cancelled (no display)")) == QDialog::Accepted;
}

// Runs the dialog's work without showing it: okClick is called directly and the answer read from
// the result that accept() sets. No HandleErrors stands in between, so errors such as an empty
// path reach the caller.
bool DocCopyOutForPreview(int pFolder_Id, int pDoc_id, const QString &Filename, const QString &CheckPath)
{
    TDocCopy d;
    d.Folder_ID = pFolder_Id;
    d.Doc_ID = pDoc_id;
    d.Doc_Names = QString::number(pDoc_id) + u':' + Filename;
    d.CheckoutForPrev = true;
    d.xCheckPath->setText(CheckPath);
    d.xCheckPath->hide();
    d.okClick();
    return d.result() == QDialog::Accepted;
}

// ---------------------------------------------------------------- check-in

TDocumentCheckIn::TDocumentCheckIn(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DocumentCheckIn"));
    auto *layout = dialogFrame(this, QStringLiteral("ادخال مستند"), QStringLiteral("Check in document"));
    layout->addLayout(uploadFileRows(this, lblName, lblPath));
    layout->addWidget(new QLabel(BiStr(QStringLiteral("ملاحظات"), QStringLiteral("Remarks")), this));
    xRemarks = new QPlainTextEdit(this);
    xRemarks->setObjectName(QStringLiteral("xRemarks"));
    layout->addWidget(xRemarks, 1);
    Bar = new QProgressBar(this);
    Bar->setValue(0);
    layout->addWidget(Bar);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    resize(440, 260);
}

// Doc_Name and Doc_path have to be set before this call; the labels do not follow later changes.
void TDocumentCheckIn::showInfo()
{
    lblName->setText(Doc_Name);
    lblPath->setText(Doc_path);
}

void TDocumentCheckIn::okClick()
{
    // A file the same as a stored version of this document is no new version: say so in the
    // user's language and leave the dialog open (another file may be chosen, or Cancel pressed),
    // before anything is sent. The server refuses it anyway. The file is read again at each Ok:
    // the user may change it while the dialog waits.
    CRC32 = GetFileCRC32(Doc_path + Doc_Name);
    // Only the last extension is dropped: "plan.v2.pdf" gives "plan.v2".
    QString name = QFileInfo(Doc_Name).completeBaseName(), storedPath;
    int sameDoc = 0;
    // sameDoc is filled by DocExists, so it has to be tested second. Equal content under another
    // document's id does not stop the check-in.
    if (docAdmin->DocExists(int(CRC32), name, sameDoc, storedPath, secUser.User_id) && sameDoc == Doc_id) {
        // The refusal names the toolbar's button for undoing the check-out.
        ShowError(BiMsg(QStringLiteral("لم يتغير الملف عن إصدار محفوظ من هذا المستند. إن لم تغيّره فاختر \"اعادة حالة المستند الاصلية\"."),
                        QStringLiteral("The file is the same as a stored version of this document. If you made no change, "
                                       "choose \"Undo Check out\".")));
        return;
    }
    // Starts as false and is set by the lambda alone, so an upload that never gets as far as
    // DocCheckIn counts as not stored.
    bool stored = false;
    // The checksum is passed as a signed int here and in DocExists, so a large one turns negative
    // (0xFFFFFFFF becomes -1). Both calls must convert it the same way for versions to be
    // recognised as equal.
    uploadWithProgress(Doc_path + Doc_Name, Bar, btnOk, [&](const CompressedUpload &upload, const TDBXCallback &progress) {
        // The size recorded is the document's own size, as when it was added.
        stored = docAdmin->DocCheckIn(itreatment_ID, Folder_id, Doc_id, int(CRC32), int(upload.sourceSize()),
                                      secUser.User_id, upload.stream(), xRemarks->toPlainText(), progress);
    });
    if (!stored) {
        // A refused check-in is a cancelled one: the caller must not treat it as done.
        ShowError(docAdmin->ErrorMessage());
        reject();
        return;
    }
    accept();
}

// Picks the file in three steps: the one this session checked out, else the name the caller gave,
// else one the user chooses. Cancelling that choice ends the check-in with false before a dialog
// is built.
bool DocumentCheckIn(Currency treatment_ID, int PDoc_ID, int pFolder_id, const QString &pFilename)
{
    checkScreenRight(QStringLiteral("Doc_Check_IN"));
    // A document not checked out in this session gives an empty path, which is no file and so
    // leads on to pFilename. The same happens when the copy has since been moved or deleted.
    const QString written = checkedOutFiles().value(PDoc_ID);
    QString file = QFileInfo(written).isFile() ? written : pFilename;
    if (!QFileInfo(file).isFile()) {
        file = chooseOpenFile(nullptr, BiStr(QStringLiteral("ادخال مستند"), QStringLiteral("Check in document")));
        if (file.isEmpty())
            return false;
    }
    const QFileInfo info(file);
    TDocumentCheckIn d;
    d.CRC32 = GetFileCRC32(file);
    d.Doc_Name = info.fileName();
    // okClick joins Doc_path and Doc_Name directly, and absolutePath() normally has no slash at
    // its end, so one is added.
    d.Doc_path = info.absolutePath() + u'/';
    d.Folder_id = pFolder_id;
    d.Doc_id = PDoc_ID;
    d.itreatment_ID = treatment_ID;
    // Comes after the fields above, since it copies the name and path into the labels.
    d.showInfo();
    return execModal(&d, QDialog::Rejected, QStringLiteral("Check in document: cancelled (no display)")) == QDialog::Accepted;
}
