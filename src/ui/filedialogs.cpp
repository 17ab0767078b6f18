// The program's file dialogs (see filedialogs.h).
#include "ui/filedialogs.h"

#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/language.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLineEdit>

namespace {

// The dialog's file list with its size and date columns in the program's forms: Qt formats them
// with the machine's locale ("Dec 17", "bytes").
class ProgramFormsProxy : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        enum { SizeColumn = 1, DateColumn = 3 };
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != SizeColumn && index.column() != DateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == DateColumn)
            return displayDateTime(files->lastModified(source));
        return files->isDir(source) ? QString() : FileSizeToString(double(files->size(source)));
    }
};

QString acceptWord(const QFileDialog &dialog)
{
    if (dialog.fileMode() == QFileDialog::Directory)
        return BiStr(QStringLiteral("اختيار"), QStringLiteral("Select"));
    if (dialog.acceptMode() == QFileDialog::AcceptSave)
        return BiStr(QStringLiteral("حفظ"), QStringLiteral("Save"));
    return BiStr(QStringLiteral("فتح"), QStringLiteral("Open"));
}

QStringList run(QFileDialog &dialog)
{
    prepareFileDialog(dialog);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

} // namespace

void prepareFileDialog(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ProgramFormsProxy(&dialog));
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
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog).value(0);
}

QStringList chooseOpenFiles(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return run(dialog);
}

QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return run(dialog).value(0);
}

QString chooseFolder(QWidget *parent, const QString &caption, const QString &dir)
{
    QFileDialog dialog(parent, caption, dir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return run(dialog).value(0);
}
