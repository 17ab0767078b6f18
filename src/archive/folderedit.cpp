// The folder editor (see folderedit.h).
#include "archive/folderedit.h"

#include "client/userselect.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "ui/modal.h"
#include "ui/tx11panel.h"
#include "ui/unsavedwork.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// What a tick grants, so that nobody has to find it out by failing.
QString folderTickTip()
{
    return BiStr(QStringLiteral("علامة: المجموعة أو المستخدم يرى هذا المجلد ويعمل فيه بصلاحيات المجلدات والوثائق "
                                "المحفوظة في حسابه. بدون علامة: يحذف عند الضغط على \"حذف\"."),
                 QStringLiteral("Ticked: the group or user sees this folder and works in it with the folder and document "
                                "rights stored in the account. Unticked: removed by \"Delete\"."));
}

} // namespace

// Builds the widgets and connects them, but reads nothing: DB stays closed until FxBeforeOpen(),
// which has to run before the dialog is shown. A folderId of 0 means a new folder, a parentId of 0
// the root.
TFolderEdit::TFolderEdit(int folderId, int parentId, QWidget *parent)
    : QDialog(parent), pFolder_Id(folderId), pParent_ID(parentId)
{
    setObjectName(QStringLiteral("FolderEdit"));
    DB = new DataSet(this);
    auto *layout = dialogFrame(this, QStringLiteral("بيانات مجلد"), QStringLiteral("Edit folder"));
    auto *form = new QFormLayout;
    FolderName = new QLineEdit(this);
    FolderName->setObjectName(QStringLiteral("FolderName"));
    FolderName->setMaxLength(64);
    form->addRow(BiStr(QStringLiteral("إسم المجلد"), QStringLiteral("Folder name")), FolderName);
    layout->addLayout(form);

    P1 = new QWidget(this);
    auto *p1 = new QVBoxLayout(P1);
    p1->setContentsMargins(0, 0, 0, 0);
    auto *usersTitle = new QLabel(BiStr(QStringLiteral("المجموعات والمستخدمين"), QStringLiteral("Groups - Users")), P1);
    usersTitle->setToolTip(folderTickTip());
    p1->addWidget(usersTitle);
    cbSelected = new QListWidget(P1);
    cbSelected->setObjectName(QStringLiteral("cbSelected"));
    p1->addWidget(cbSelected, 1);
    layout->addWidget(P1, 1);
    P2 = new QWidget(this);
    auto *p2 = new QHBoxLayout(P2);
    p2->setContentsMargins(0, 0, 0, 0);
    btnAdd = new QPushButton(BiStr(QStringLiteral("اضافة"), QStringLiteral("Add")), P2);
    btnAddAll = new QPushButton(BiStr(QStringLiteral("اضافة الكل"), QStringLiteral("Add All")), P2);
    btnDelete = new QPushButton(BiStr(QStringLiteral("حذف"), QStringLiteral("Delete")), P2);
    btnDeleteAll = new QPushButton(BiStr(QStringLiteral("حذف الكل"), QStringLiteral("Delete All")), P2);
    for (QPushButton *b : {btnAdd, btnAddAll, btnDelete, btnDeleteAll}) {
        // Push buttons in a QDialog are auto-default, so without this Enter in the name box could
        // press one of these instead of "Ok".
        b->setAutoDefault(false);
        p2->addWidget(b);
    }
    layout->addWidget(P2);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    m_opened.setParts({FolderName, cbSelected});
    keepOpenWhileUnsaved(this, [this] { return m_opened.changed(); });

    connect(btnAdd, &QPushButton::clicked, this, [this] { HandleErrors([this] { addName(SelectUser()); }); });
    connect(btnAddAll, &QPushButton::clicked, this, [this] { HandleErrors([this] { addAllClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { deleteClick(); });
    connect(btnDeleteAll, &QPushButton::clicked, cbSelected, &QListWidget::clear);
    connect(btnOk, &QPushButton::clicked, this, [this] { HandleErrors([this] { okClick(); }); });

    const bool canAssign = secUser.secFolder.CanAssign;
    // Hiding the panels does not empty the list. A user without the assign right who renames a
    // folder still sends back the users that FxBeforeOpen() loaded.
    P1->setVisible(canAssign);
    P2->setVisible(canAssign);
    resize(canAssign ? QSize(347, 461) : QSize(280, 170));
}

void TFolderEdit::FxBeforeOpen()
{
    try {
        DB->close();
        DB->setRemoteServer(&DM->TdocAdmin);
        DB->setProviderName(QStringLiteral("SecUser"));
        // The condition has to reach the provider before open(), which fetches the rows. DB then
        // stays open for the dialog's life: addAllClick() reads it and okClick() turns names into
        // ids with it.
        if (!docAdmin->SetProviderParams(QStringLiteral("SecUser"), QStringLiteral(" Where User_ID>0")))
            throw AppError(docAdmin->ErrorMessage());
        DB->open();
        if (pFolder_Id > 0) {
            DataSet users;
            users.setRemoteServer(&DM->TdocAdmin);
            users.setProviderName(QStringLiteral("SecFolderDoc"));
            if (!docAdmin->SetProviderParams(QStringLiteral("SecFolderDoc"), QStringLiteral("  Folder_ID=") + QString::number(pFolder_Id)))
                throw AppError(docAdmin->ErrorMessage());
            users.open();
            for (users.first(); !users.eof(); users.next())
                addName(users.fieldByName(u"User_name")->asString());
            users.close();
            // The folder's users are needed only to fill the list, so this provider is closed at
            // once, unlike SecUser, which FolderEdit() closes after the dialog.
            docAdmin->CloseProvider(QStringLiteral("SecFolderDoc"));
        }
        // The root folder keeps its name; who may assign may still change its users.
        FolderName->setEnabled(pParent_ID != 0);
        // A new folder (id 0) or an ordinary one, say 7 under 3, can be confirmed. The root and
        // folder 1 can be confirmed only when the user panel is shown. isVisibleTo() is used
        // because the dialog is not on screen yet and isVisible() would be false.
        btnOk->setEnabled((pParent_ID != 0 && pFolder_Id != 1) || pFolder_Id == 0 || P1->isVisibleTo(this));
        // Taken last, once the name and users are filled in, so that the loaded values do not
        // count as unsaved changes.
        m_opened.remember();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("%1: %2").arg(QStringLiteral("Exception"), errorMessage(e)));
    }
}

void TFolderEdit::addName(const QString &name)
{
    // A name already in the list is not added twice, and an empty one adds no row.
    if (!name.isEmpty() && cbSelected->findItems(name, Qt::MatchExactly).isEmpty()) {
        auto *item = new QListWidgetItem(name, cbSelected);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setToolTip(folderTickTip());
    }
    // A list item shows no check box until it has a check state, so a new row gets its box here.
    // The loop covers the whole list: adding B while A is unticked leaves both ticked.
    for (int i = 0; i < cbSelected->count(); ++i)
        cbSelected->item(i)->setCheckState(Qt::Checked);
}

void TFolderEdit::addAllClick()
{
    cbSelected->clear();
    // Only accounts with Parent_id 0 are taken; the others have to be added one by one.
    for (DB->first(); !DB->eof(); DB->next())
        if (DB->fieldByName(u"Parent_id")->asInteger() == 0)
            addName(DB->fieldByName(u"User_name")->asString());
}

void TFolderEdit::deleteClick()
{
    // Runs from the end because takeItem() moves later rows up: going forward with rows 1 and 2
    // unticked, removing 1 would put the old 2 in its place and skip it. takeItem() also hands
    // over ownership, hence the delete.
    for (int i = cbSelected->count() - 1; i >= 0; --i)
        if (cbSelected->item(i)->checkState() != Qt::Checked)
            delete cbSelected->takeItem(i);
}

void TFolderEdit::okClick()
{
    if (FolderName->text().trimmed().isEmpty())
        RaiseError(BiMsg(QStringLiteral("من فضلك أدخل اسم المجلد."), QStringLiteral("Please enter folder name.")), FolderName);
    QStringList ids;
    for (int i = 0; i < cbSelected->count(); ++i) {
        if (cbSelected->item(i)->checkState() != Qt::Checked)
            continue;
        // The list holds names while the server wants ids, so each ticked name is looked up; a
        // name not among the accounts is left out. Ids 4 and 9 give "4|9", no ticks an empty
        // string.
        if (DB->locate(QStringLiteral("User_name"), cbSelected->item(i)->text()))
            ids.append(DB->fieldByName(u"User_id")->asString());
    }
    strUsersList = ids.join(u'|');
    accept();
}

// On cancel both output strings stay as the caller passed them; they are written only after "Ok".
bool FolderEdit(int iFolder_ID, QString &pFolderName, QString &UsersList, const QString &pParentFolder, int iParent_Id)
{
    requireScreenRight(QStringLiteral("Folder_Edit"));
    TFolderEdit d(iFolder_ID, iParent_Id);
    // The caption is read here, before pFolderName is written, which matters because rename()
    // passes the same string for both.
    if (auto *cap = d.findChild<Tx11Panel *>(QStringLiteral("FormCap"))) {
        cap->SetCaptionA(pParentFolder);
        cap->SetCaptionE(pParentFolder);
    }
    // The name goes in before FxBeforeOpen(), which records it as the unchanged value.
    d.FolderName->setText(pFolderName);
    d.FxBeforeOpen();
    const bool ok = execModal(&d, QDialog::Rejected, QStringLiteral("Edit folder: cancelled (no display)")) == QDialog::Accepted;
    // Runs for "Ok" and cancel alike; okClick() has already stored the ids, so DB is no longer
    // needed.
    docAdmin->CloseProvider(QStringLiteral("SecUser"));
    if (!ok)
        return false;
    pFolderName = d.FolderName->text().trimmed();
    UsersList = d.strUsersList;
    return true;
}
