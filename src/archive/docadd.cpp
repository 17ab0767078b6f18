// Adding documents (see docadd.h).
#include "archive/docadd.h"

#include "archive/archiveprocs.h"
#include "archive/docproperties.h"
#include "archive/docupload.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/mycallback.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/scrambler.h"
#include "ui/bistrings.h"
#include "ui/modal.h"
#include "ui/filedialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Stores files from disk as archive documents, one at a time or as a ticked list. Both ways first
// check the user's right, then take a checksum of each file and ask the server through DocExists
// whether that content is already stored. Only then does a dialog's OK, or its run over the list,
// compress the file and send it with DocAddNew, which answers with the new document's id or 0 on
// refusal. The server may change the proposed name during the DocExists call, so the name used for
// the upload is taken after it.
void checkScreenRight(const QString &key)
{
    requireScreenRight(key);
}

// The extension of a file name with its dot ("" when none).
QString extensionOf(const QString &fileName)
{
    // A dot in first place does not start an extension: ".profile" gives "", and "a.tar.gz" gives
    // ".gz".
    const int dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.mid(dot) : QString();
}

// Uses the same dot rule as extensionOf(), so the two parts joined always give the file name back.
QString baseOf(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Item data of the multi-file list besides the full path (Qt::UserRole).
constexpr int CrcRole = Qt::UserRole + 1;
// The name to store the document under, which can differ from the item's text. FilesCount() sets
// both roles on the files it accepts, and Run() reads them.
constexpr int NameRole = Qt::UserRole + 2;

} // namespace

// Falls back to built-in text when the data module or its message table is not there.
QString duplicateMessage()
{
    if (DM && DM->Msg)
        return DM->Msg->GetBiMsg(2);
    return BiMsg(QStringLiteral("المستند موجود في الأرشيف بالفعل تحت المجلد التالي:"),
                 QStringLiteral("The file already stored in the archive database under the following folder:"));
}

QString duplicateFileMessage(int existing, const QString &folderPath, const QString &fileName)
{
    const QString file = fileName.isEmpty() ? QString() : QStringLiteral("\r\n") + fileName;
    // An id of 0 or less means the server found a duplicate but named no document, so the text
    // leaves out the folder path.
    if (existing <= 0)
        return BiMsg(QStringLiteral("المستند محفوظ في الأرشيف بالفعل في مجلد لا يمكنك رؤيته."),
                     QStringLiteral("The file is already stored in the archive, in a folder you cannot see."))
               + file;
    return duplicateMessage() + file + QStringLiteral("\r\n") + folderPath;
}

// ---------------------------------------------------------------- one file

TDocAddOne::TDocAddOne(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DocAddOne"));
    auto *layout = dialogFrame(this, QStringLiteral("إضافة مستند جديد"), QStringLiteral("Add new document"));
    layout->addLayout(uploadFileRows(this, lblName, lblPath));
    lblPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Bar = new QProgressBar(this);
    Bar->setValue(0);
    layout->addWidget(Bar);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    resize(420, 150);
}

void TDocAddOne::showInfo()
{
    lblName->setText(Doc_Name);
    lblPath->setText(Doc_path);
}

void TDocAddOne::okClick()
{
    int id = 0;
    // The file is opened under its name on disk, Doc_Arch_name, but stored under Doc_Name. The
    // cast of the checksum to int keeps its bits: 0xFFFFFFFF is sent as -1. DocExists gets the
    // same form, so both calls agree.
    uploadWithProgress(Doc_path + Doc_Arch_name, Bar, btnOk, [&](const CompressedUpload &upload, const TDBXCallback &progress) {
        id = docAdmin->DocAddNew(Doc_Name, Doc_path, itreatment_ID, Folder_id, int(upload.sourceSize()), int(CRC32),
                                 secUser.User_id, upload.stream(), progress);
    });
    Doc_id = id;
    // An error raised during the upload skips this and leaves the dialog open. A refusal by the
    // server closes it as rejected after showing the server's message.
    if (id != 0) {
        accept();
        return;
    }
    ShowError(docAdmin->ErrorMessage());
    reject();
}

namespace {

// The single-file path; the dialog's values stay for the caller.
bool addOne(TDocAddOne &d, int pFolder_id, const QString &pFilename, Currency Ptreatment_ID)
{
    // Comes before the file chooser, so a user without the right is not asked to pick a file
    // first. There is no result to test: a refusal arrives as a raised error.
    checkScreenRight(QStringLiteral("Doc_Add_One"));
    QString file = pFilename;
    if (file.isEmpty()) {
        file = chooseOpenFile(nullptr, BiStr(QStringLiteral("إضافة مستند جديد"), QStringLiteral("Add new document")));
        if (file.isEmpty())
            return false;
    }
    // A bare file name lies in the client's Temp folder.
    if (!file.contains(u'/'))
        file = TempPath() + file;
    const QFileInfo info(file);
    const quint32 crc = GetFileCRC32(file);
    // The CRC-32 of an empty file is 0, so a checksum of 0 counts as a failed read only when the
    // file has bytes.
    if (!info.isFile() || (crc == 0 && info.size() > 0))
        RaiseError(BiMsg(QStringLiteral("لا يمكن قراءة الملف:\r\n"), QStringLiteral("The file cannot be read:\r\n")) + file);
    // Passed by reference without its extension; DocExists may replace it, and the extension is
    // put back for Doc_Name below.
    QString name = baseOf(info.fileName());
    int existing = 0;
    QString folderPath;
    if (docAdmin->DocExists(int(crc), name, existing, folderPath, secUser.User_id))
        RaiseError(duplicateFileMessage(existing, folderPath));
    d.Doc_Name = name + extensionOf(info.fileName());
    d.Doc_Arch_name = info.fileName();
    d.Doc_path = info.absolutePath() + u'/';
    d.Folder_id = pFolder_id;
    d.CRC32 = crc;
    d.itreatment_ID = Ptreatment_ID;
    d.showInfo();
    // False covers both the user's Cancel and an upload the server refused, as either ends in a
    // rejected dialog.
    return execModal(&d, QDialog::Rejected, QStringLiteral("Add new document: cancelled (no display)")) == QDialog::Accepted;
}

} // namespace

// Doc_ID is written only on success; after false it still holds the caller's value.
bool DocAddOne(int pFolder_id, const QString &pFilename, int &Doc_ID, Currency Ptreatment_ID)
{
    TDocAddOne d;
    if (!addOne(d, pFolder_id, pFilename, Ptreatment_ID))
        return false;
    Doc_ID = d.Doc_id;
    return true;
}

bool DocAddOne(int pFolder_id, const QString &pFilename, Currency Ptreatment_ID)
{
    TDocAddOne d;
    if (!addOne(d, pFolder_id, pFilename, Ptreatment_ID))
        return false;
    // The dialog object outlives its modal run, so the new id and the final name can still be read
    // from it here.
    ShowDocProperities(Ptreatment_ID, d.Doc_id, pFolder_id, d.Doc_path, d.Doc_Name);
    return true;
}

// ---------------------------------------------------------------- several files

TAddManyDocs::TAddManyDocs(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AddManyDocs"));
    auto *layout = dialogFrame(this, QStringLiteral("إضافة مجموعة مستندات"), QStringLiteral("Add multiple documents"));
    List = new QListWidget(this);
    layout->addWidget(List, 1);
    Bar = new QProgressBar(this);
    Bar->setValue(0);
    layout->addWidget(Bar);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    // Drops the connections addOkCancel may have made from this button to the dialog; a plain
    // reject would close the window while Run() is still sending.
    disconnect(btnCancel, nullptr, this, nullptr);
    // During the run Cancel stops after the file being sent; nothing is half-stored.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (m_running)
            m_cancelled = true;
        else
            reject();
    });
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });
    resize(420, 360);
}

void TAddManyDocs::setFiles(const QStringList &paths)
{
    List->clear();
    if (paths.isEmpty())
        return;
    Path = QFileInfo(paths.first()).absolutePath() + u'/';
    for (const QString &p : paths) {
        auto *item = new QListWidgetItem(QFileInfo(p).fileName(), List);
        // Files dropped together may come from several folders: each item keeps its own path.
        item->setData(Qt::UserRole, QFileInfo(p).absoluteFilePath());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

// Does more than count: it checks each ticked file, unticks the ones that are missing or already
// stored, and prepares the rest for Run(). It has to be called before Run(), which otherwise finds
// no checksum or name on the items.
int TAddManyDocs::FilesCount()
{
    TotalSize = 0;
    int count = 0;
    for (int i = 0; i < List->count(); ++i) {
        QListWidgetItem *item = List->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const QString file = item->data(Qt::UserRole).toString();
        if (!QFileInfo(file).isFile()) {
            // Unticking is what keeps the file out of the upload, since Run() looks at the tick
            // again.
            item->setCheckState(Qt::Unchecked);
            ShowError(BiMsg(QStringLiteral("الملف غير موجود وسيتم تجاهله:\r\n"),
                            QStringLiteral("The file no longer exists and is left out:\r\n"))
                      + file);
            continue;
        }
        // The answer also names the new document as the server will store it; the upload
        // uses that name and this checksum, so each file is read and asked about once.
        const quint32 crc = GetFileCRC32(file);
        QString name = baseOf(item->text());
        int existing = 0;
        QString folderPath;
        if (docAdmin->DocExists(int(crc), name, existing, folderPath, secUser.User_id)) {
            item->setCheckState(Qt::Unchecked);
            ShowError(duplicateFileMessage(existing, folderPath, item->text()));
            continue;
        }
        item->setData(CrcRole, crc);
        item->setData(NameRole, name + extensionOf(item->text()));
        TotalSize += QFileInfo(file).size();
        ++count;
    }
    Bar->setValue(0);
    // The bar counts in int, so a total above 2,147,483,647 bytes is capped there.
    Bar->setMaximum(int(qMin<qint64>(TotalSize, INT_MAX)));
    return count;
}

void TAddManyDocs::okClick()
{
    if (FilesCount() == 0)
        RaiseError(duplicateMessage(), List);
    // Run() processes events between files, so the list and OK are locked to keep ticks from
    // changing and a second run from starting. Cancel stays usable.
    List->setEnabled(false);
    btnOk->setEnabled(false);
    Run();
    // Also reached after Cancel or after files that failed, so Accepted means the run has ended;
    // addedIds tells which documents were stored.
    accept();
}

void TAddManyDocs::Run()
{
    addedIds.clear();
    m_running = true;
    m_cancelled = false;
    struct Done
    {
        TAddManyDocs *d;
        // Runs on every way out, including a thrown error. If m_running stayed true, Cancel would
        // just set its flag and no longer close the dialog.
        ~Done() { d->m_running = false; }
    } done{this};
    BusyCursor busy;
    for (int i = 0; i < List->count() && !m_cancelled; ++i) {
        QListWidgetItem *item = List->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const QString file = item->data(Qt::UserRole).toString();
        // The file may have disappeared since FilesCount() looked; it is then skipped without a
        // message.
        if (!QFileInfo(file).isFile())
            continue;
        const quint32 crc = item->data(CrcRole).toUInt();
        const QString docName = item->data(NameRole).toString();
        int id = 0;
        try {
            // Created per file inside the try, so its resources are released before the next file,
            // also when the call throws.
            CompressedUpload upload(file);
            TMyCallBack cb(nullptr);
            id = docAdmin->DocAddNew(docName, QString(), itreatment_ID, Folder_id, int(upload.sourceSize()), int(crc),
                                     secUser.User_id, upload.stream(), cb.callback());
            // The sum is made in 64 bits and capped at the maximum before the cast, so large files
            // cannot overflow the bar's int.
            Bar->setValue(int(qMin<qint64>(Bar->value() + upload.sourceSize(), Bar->maximum())));
        } catch (const EAbort &) {
            // An abort ends the whole run. Its handler stands before the AppError one so that it
            // is not taken for the failure of a single file.
            throw;
        } catch (const AppError &e) {
            // A file that cannot be read or compressed is reported; the others go on.
            ShowError(e.message());
            continue;
        }
        // Cancel is read between files (the user's input waits while a call runs).
        QApplication::processEvents();
        if (id == 0) {
            ShowError(docAdmin->ErrorMessage());
            continue;
        }
        addedIds.append(id);
    }
    // Skipped and failed files add nothing to the bar, so it is filled here.
    Bar->setValue(Bar->maximum());
}

bool DocAddMultiple(Currency treatment_ID, int pFolder_id, const QString &pFilenames, int FCount)
{
    checkScreenRight(QStringLiteral("Add_Many_Docs"));
    QStringList paths;
    if (pFilenames.isEmpty()) {
        paths = chooseOpenFiles(nullptr, BiStr(QStringLiteral("إضافة مجموعة مستندات"), QStringLiteral("Add multiple documents")));
        if (paths.isEmpty())
            return false;
    } else {
        // Empty parts are dropped before FCount is applied: "a.pdf||b.pdf|c.pdf" with FCount 2
        // gives a.pdf and b.pdf. FCount plays no part when the user picks the files.
        paths = pFilenames.split(u'|', Qt::SkipEmptyParts).mid(0, FCount);
    }
    TAddManyDocs d;
    d.Folder_id = pFolder_id;
    d.itreatment_ID = treatment_ID;
    d.setFiles(paths);
    return execModal(&d, QDialog::Rejected, QStringLiteral("Add multiple documents: cancelled (no display)")) == QDialog::Accepted;
}
