// The folder picker.
#include "archive/pickers.h"

#include "client/datamodule.h"
#include "core/language.h"
#include "data/dataset.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

bool SelectFolder(int &folderId, QString &folderName)
{
    QDialog dialog;
    dialog.setWindowTitle(BiMsg(QStringLiteral("اختيار مجلد"), QStringLiteral("Select folder")));
    dialog.setLayoutDirection(isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    auto *tree = new QTreeWidget(&dialog);
    tree->setHeaderHidden(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(BiMsg(QStringLiteral("موافق"), QStringLiteral("Ok")));
    buttons->button(QDialogButtonBox::Cancel)->setText(BiMsg(QStringLiteral("إهمال"), QStringLiteral("Cancel")));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(tree);
    layout->addWidget(buttons);
    dialog.resize(360, 480);

    DataSet folders;
    folders.setRemoteServer(&DM->TdocAdmin);
    folders.setProviderName(QStringLiteral("Folders"));
    folders.open();
    const Field *id = folders.fieldByName(u"Folder_id");
    const Field *parent = folders.fieldByName(u"Parent_id");
    const Field *caption = folders.fieldByName(u"Caption");
    QHash<int, QTreeWidgetItem *> items;
    QList<QPair<int, QTreeWidgetItem *>> pending; // items whose parent comes later
    for (int r = 0; r < folders.rowCount(); ++r) {
        auto *item = new QTreeWidgetItem(QStringList{folders.displayTextAt(r, caption->index())});
        const int fid = folders.valueAt(r, id->index()).toInt();
        item->setData(0, Qt::UserRole, fid);
        items.insert(fid, item);
        pending << qMakePair(folders.valueAt(r, parent->index()).toInt(), item);
    }
    for (const auto &[p, item] : pending) {
        if (QTreeWidgetItem *up = items.value(p); up && up != item)
            up->addChild(item);
        else
            tree->addTopLevelItem(item);
    }
    tree->expandAll();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (tree->currentItem())
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted || !tree->currentItem())
        return false;
    folderId = tree->currentItem()->data(0, Qt::UserRole).toInt();
    folderName = tree->currentItem()->text(0);
    return true;
}
