// The program's file dialogs (see filedialogs.h).
#include "ui/filedialogs.h"

#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/language.h"
#include "ui/modal.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>

namespace {

enum FileColumn { NameColumn, SizeColumn, TypeColumn, DateColumn };

struct TypeName
{
    const char *suffixes; // blank-separated, lower case
    const char *a, *e;
};

// The kinds a user files most, named in the interface's language; Qt names a type by the
// desktop's MIME database, in the machine's locale.
const TypeName kTypeNames[] = {
    {"pdf", "مستند PDF", "PDF document"},
    {"txt", "مستند نصي", "Text document"},
    {"doc docx", "مستند Word", "Word document"},
    {"xls xlsx ods", "جدول بيانات", "Spreadsheet"},
    {"ppt pptx odp", "عرض تقديمي", "Presentation"},
    {"jpg jpeg", "صورة JPEG", "JPEG image"},
    {"png", "صورة PNG", "PNG image"},
    {"gif", "صورة GIF", "GIF image"},
    {"bmp", "صورة BMP", "BMP image"},
    {"tif tiff", "صورة TIFF", "TIFF image"},
    {"zip 7z rar gz tar", "ملف مضغوط", "Compressed file"},
    {"htm html", "صفحة ويب", "Web page"},
    {"mp3 wav ogg", "ملف صوتي", "Audio file"},
    {"mp4 avi mkv mov", "ملف فيديو", "Video file"},
};

// The dialog's file list with its size, type and date columns in the program's forms: Qt
// formats them with the machine's locale ("Dec 17", "bytes", "plain text document").
class ProgramFormsProxy : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || index.column() == NameColumn)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case DateColumn: return displayDateTime(files->lastModified(source));
        case TypeColumn: return fileTypeName(files->fileInfo(source));
        case SizeColumn: return files->isDir(source) ? QString() : FileSizeToString(double(files->size(source)));
        default: return QIdentityProxyModel::data(index, role);
        }
    }
};

// Draws every text left to right whatever the application's direction.
class LeftToRightTextStyle : public QProxyStyle
{
public:
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole) const override
    {
        painter->save();
        painter->setLayoutDirection(Qt::LeftToRight);
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        painter->restore();
    }
};

// Where a dialog that names no folder starts: the folder of the last choice, else where a user
// keeps his files (never the program's own folder, the working directory Qt would take).
// Exports remember their own folder, so an export never moves where the other dialogs open.
QString g_lastFolder;
QString g_lastExportFolder;

QString usersFolder(const QString &remembered)
{
    if (!remembered.isEmpty() && QDir(remembered).exists())
        return remembered;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

QString startFolder(const QString &dir)
{
    if (dir.isEmpty())
        return usersFolder(g_lastFolder);
    // A bare name is proposed in the user's folder, not resolved against the working folder.
    return QDir::isRelativePath(dir) ? QDir(usersFolder(g_lastFolder)).filePath(dir) : dir;
}

// The name column keeps its room beside the others, which are as wide as what they show: the
// dialog grows (within its screen) when they do not fit beside it.
void fitColumns(QFileDialog &dialog)
{
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return;
    const int wanted = view->header()->length() - view->viewport()->width();
    const QScreen *screen = dialog.screen();
    if (wanted <= 0 || !screen)
        return;
    const int room = screen->availableGeometry().width() - dialog.frameGeometry().width();
    if (room > 0)
        dialog.resize(dialog.width() + qMin(wanted, room), dialog.height());
}

QString acceptWord(const QFileDialog &dialog)
{
    if (dialog.fileMode() == QFileDialog::Directory)
        return BiStr(QStringLiteral("اختيار"), QStringLiteral("Select"));
    if (dialog.acceptMode() == QFileDialog::AcceptSave)
        return BiStr(QStringLiteral("حفظ"), QStringLiteral("Save"));
    return BiStr(QStringLiteral("فتح"), QStringLiteral("Open"));
}

QStringList run(QFileDialog &dialog, QString &lastFolder = g_lastFolder)
{
    prepareFileDialog(dialog);
    const ModalScope modal;
    if (dialog.exec() != QDialog::Accepted)
        return {};
    lastFolder = dialog.directory().absolutePath();
    return dialog.selectedFiles();
}

} // namespace

QString fileTypeName(const QFileInfo &file)
{
    if (file.isDir())
        return BiStr(QStringLiteral("مجلد"), QStringLiteral("Folder"));
    const QString suffix = file.suffix().toLower();
    if (suffix.isEmpty())
        return BiStr(QStringLiteral("ملف"), QStringLiteral("File"));
    for (const TypeName &t : kTypeNames)
        if (QString::fromLatin1(t.suffixes).split(u' ').contains(suffix))
            return BiStr(QString::fromUtf8(t.a), QString::fromUtf8(t.e));
    return BiStr(QStringLiteral("ملف %1"), QStringLiteral("%1 file")).arg(suffix.toUpper());
}

void prepareFileDialog(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ProgramFormsProxy(&dialog));
    // A path reads from its root on the left in either language (mirrored, its first slash
    // would stand at its end). The box's own direction is not enough: a painter takes the
    // application's direction, so its text is drawn left to right by a style of its own.
    if (auto *lookIn = dialog.findChild<QComboBox *>(QStringLiteral("lookInCombo"))) {
        lookIn->setLayoutDirection(Qt::LeftToRight);
        auto *style = new LeftToRightTextStyle;
        style->setParent(&dialog); // outlives the box
        lookIn->setStyle(style);
    }
    // Size, type and date always show whole: their columns follow what they show as the
    // folder's rows arrive (in batches, after the folder is reported read) and change.
    if (auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        for (int c : {SizeColumn, TypeColumn, DateColumn})
            view->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        auto *fit = new QTimer(&dialog);
        fit->setSingleShot(true);
        fit->setInterval(0);
        QObject::connect(fit, &QTimer::timeout, &dialog, [&dialog] { fitColumns(dialog); });
        const auto later = [fit] { fit->start(); };
        if (QAbstractItemModel *rows = view->model()) {
            QObject::connect(rows, &QAbstractItemModel::rowsInserted, fit, later);
            QObject::connect(rows, &QAbstractItemModel::layoutChanged, fit, later);
            QObject::connect(rows, &QAbstractItemModel::modelReset, fit, later);
        }
        if (auto *files = dialog.findChild<QFileSystemModel *>())
            QObject::connect(files, &QFileSystemModel::directoryLoaded, fit, later);
    }
    const QString accept = acceptWord(dialog);
    dialog.setLabelText(QFileDialog::Accept, accept);
    dialog.setLabelText(QFileDialog::Reject, BiStr(QStringLiteral("إهمال"), QStringLiteral("Cancel")));
    // A save dialog names its button Qt's "Open" while a folder is chosen (to go into it): the
    // program's word for it instead.
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!buttons || dialog.acceptMode() != QFileDialog::AcceptSave)
        return;
    const auto reword = [buttons] {
        for (QAbstractButton *b : buttons->buttons())
            if (b->text() == QFileDialog::tr("&Open"))
                b->setText(BiStr(QStringLiteral("فتح"), QStringLiteral("Open")));
    };
    QObject::connect(&dialog, &QFileDialog::currentChanged, buttons, reword);
    if (auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        QObject::connect(name, &QLineEdit::textChanged, buttons, reword);
}

QString chooseOpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QFileDialog dialog(parent, caption, startFolder(dir), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog).value(0);
}

QStringList chooseOpenFiles(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QFileDialog dialog(parent, caption, startFolder(dir), filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run(dialog);
}

QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                       const QString &defaultSuffix)
{
    QFileDialog dialog(parent, caption, startFolder(dir), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    return run(dialog).value(0);
}

QString safeFileName(const QString &title, const QString &fallback)
{
    QString name;
    for (const QChar c : title.simplified()) {
        // Separators, characters other systems refuse in names, and control characters.
        if (c == u'/' || c == u'\\' || QStringLiteral(":*?\"<>|").contains(c) || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format)
            name += u'_';
        else
            name += c;
    }
    // No hidden file, no "." or "..", and a length every file system takes.
    while (name.startsWith(u'.') || name.startsWith(u' '))
        name.remove(0, 1);
    name = name.left(120).trimmed();
    return name.isEmpty() ? fallback : name;
}

QString chooseExportFile(QWidget *parent, const QString &caption, const QString &name, const QString &filter,
                         const QString &defaultSuffix)
{
    QFileDialog dialog(parent, caption, QDir(usersFolder(g_lastExportFolder)).filePath(name), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    return run(dialog, g_lastExportFolder).value(0);
}

QString chooseFolder(QWidget *parent, const QString &caption, const QString &dir)
{
    QFileDialog dialog(parent, caption, startFolder(dir));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return run(dialog).value(0);
}
