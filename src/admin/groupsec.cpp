// The groups and users security tree.
#include "admin/groupsec.h"

#include "admin/accountparts.h"
#include "admin/groupdetails.h"
#include "admin/userdetails.h"
#include "admin/userlog.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/refusal.h"
#include "core/registries.h"
#include "core/rightnames.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/screencommands.h"
#include "ui/formroutines.h"
#include "ui/icons.h"
#include "ui/msgdialogs.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace {

const QString ScreenKey = QStringLiteral("Group_Sec");
// The read in SetTable and the write-back in AfterPost_ share this name, so that changes return
// through the provider the rows came from.
const QString Provider = QStringLiteral("SecUser_1");

// A top-level row, or one marked in wFeatures, is a group; the others are users.
bool groupRow(int parentId, const QString &wFeatures)
{
    // Parent 0 is a group whatever the mark says. Under parent 5, " 1 " is a group after trimming,
    // while "0" or an empty mark is a user. The mark is compared as text, so "01" would not count.
    return parentId == 0 || wFeatures.trimmed() == QLatin1String("1");
}

} // namespace

// The row commands act on the dataset's current row, which is tied to the tree through DS and read
// with field, currentId and currentIsGroup. Adding and modifying check a right, run a modal dialog
// and call refreshTree when it answers true. Deleting reaches refreshTree through the afterDelete
// hook instead.
TGroupsUsersSec::TGroupsUsersSec(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupsUsersSec"));
    // ShowGroupSec creates the window with new and keeps no pointer to it, so closing has to free
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    closeOnEscape(this);
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("المجموعات والمستخدمين"));
    Fx->SetCapE(QStringLiteral("Groups and Users"));
    // The methods below ask for these texts by number, so renumbering one changes what they show.
    // 5 is raised when no account is selected; 3 refuses adding and deleting, 7 refuses Modify.
    TxBiStrings &m = Fx->BiStrings();
    m.Add(1, QStringLiteral("هذه المجموعة تحتوى على مجموعات أو مستخدمين"),
          QStringLiteral("This Group contain groups or users"));
    m.Add(2, QStringLiteral("هذا السجل سيتم حذفه "), QStringLiteral("This record will be deleted : "));
    m.Add(3, QStringLiteral("ليس لديك الصلاحيات لاداء هذه الوظيفة"),
          QStringLiteral("You don't have permission to do this task"));
    m.Add(4, QStringLiteral("لا يمكن حذف هذا السجل لوجود بيانات مرتبطة به"),
          QStringLiteral("You can't delete this record it has related data"));
    m.Add(5, QStringLiteral("من فضلك اختر مجموعة او مستخدم أولا."),
          QStringLiteral("Please select user or group first."));
    m.Add(6, QStringLiteral("لا يمكن حذف الحساب الذي تعمل به"),
          QStringLiteral("You can't delete the account you are logged in with"));
    m.Add(7, QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر"),
          QStringLiteral("You have no premission to do this task"));

    auto *layout = new QVBoxLayout(this);
    auto *tools = new QHBoxLayout;
    btnTask = new Tx11BitBtn(QStringLiteral("مهام"), QStringLiteral("Task"), this);
    btnTask->setObjectName(QStringLiteral("btnTask"));
    btnAddMain = new Tx11BitBtn(QStringLiteral("اضافة رئيسى"), QStringLiteral("Add Main"), this);
    btnAddMain->setObjectName(QStringLiteral("btnAddMain"));
    btnClose = new Tx11BitBtn(QStringLiteral("إغلاق"), QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *b : {btnTask, btnAddMain, btnClose})
        tools->addWidget(b);
    tools->addStretch(1);
    layout->addLayout(tools);

    DB = new DataSet(this);
    DS = new DataSource(DB, this);
    Tree = new Tx11dbTreeView(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->set_Node_id(QStringLiteral("User_id"));
    Tree->set_Parent_id(QStringLiteral("Parent_id"));
    Tree->set_NodeText_a(QStringLiteral("User_name"));
    Tree->set_NodeText_e(QStringLiteral("User_name"));
    // Keeps editing out of the tree, so names change through the dialogs and their checks.
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Groups carry the people icon; users none, so a sub-group never looks like a user.
    Tree->setNodeIconOf([](const DataSet &d, int row) {
        // Reads the given row by column index, because icons are needed for rows other than the
        // current one; field() knows only the current row. A null parent counts as 0 and so as a
        // group.
        const QVariant parentId = d.valueAt(row, d.fieldByName(u"Parent_id")->index());
        const bool group = groupRow(parentId.isNull() ? 0 : parentId.toInt(),
                                    d.displayTextAt(row, d.fieldByName(u"wFeatures")->index()));
        return group ? themeIcon(QStringLiteral("system-users")) : QIcon();
    });
    Tree->set_DataSource(DS);
    layout->addWidget(Tree, 1);

    Popup = new QMenu(this);
    miAddGroup = Popup->addAction(BiStr(QStringLiteral("اضافة مجموعة"), QStringLiteral("Add group")));
    miAddUser = Popup->addAction(BiStr(QStringLiteral("اضافة مستخدم"), QStringLiteral("Add user")));
    miDelete = Popup->addAction(BiStr(QStringLiteral("حذف"), QStringLiteral("Delete")));
    miModify = Popup->addAction(BiStr(QStringLiteral("تعديل"), QStringLiteral("Modify")));
    miLog = Popup->addAction(BiStr(QStringLiteral("سجل"), QStringLiteral("Log")));

    // Turns a method into a slot that runs under HandleErrors, since the commands refuse by
    // raising errors. The method pointer f is captured by copy because the parameter is gone by
    // the time the action fires; only the inner lambda, run at once, may capture by reference.
    const auto guarded = [this](void (TGroupsUsersSec::*f)()) {
        return [this, f] { HandleErrors([&] { (this->*f)(); }); };
    };
    connect(miAddGroup, &QAction::triggered, this, guarded(&TGroupsUsersSec::addGroup));
    connect(miAddUser, &QAction::triggered, this, guarded(&TGroupsUsersSec::addUser));
    connect(miDelete, &QAction::triggered, this, guarded(&TGroupsUsersSec::Delete));
    connect(miModify, &QAction::triggered, this, guarded(&TGroupsUsersSec::Modify));
    connect(miLog, &QAction::triggered, this, guarded(&TGroupsUsersSec::showLog));
    connect(btnAddMain, &QPushButton::clicked, this, guarded(&TGroupsUsersSec::addMain));
    // Commands that open another screen are greyed for a user not given it.
    miAddGroup->setObjectName(QStringLiteral("miAddGroup"));
    miAddUser->setObjectName(QStringLiteral("miAddUser"));
    miModify->setObjectName(QStringLiteral("miModify"));
    miLog->setObjectName(QStringLiteral("miLog"));
    gateScreenCommand(btnAddMain, QStringLiteral("Group_Details"));
    gateScreenCommand(miAddGroup, QStringLiteral("Group_Details"));
    gateScreenCommand(miAddUser, QStringLiteral("User_Details"));
    // Modify opens one dialog or the other depending on the row, so it is tied to both screens.
    gateScreenCommand(miModify, QStringList{QStringLiteral("Group_Details"), QStringLiteral("User_Details")});
    gateScreenCommand(miLog, QStringLiteral("User_Log"));
    connect(btnClose, &QPushButton::clicked, this, [this] {
        DB->close();
        close();
    });
    // The Task button and the right click share one popup. preparePopup has to come first: it sets
    // which commands are visible, and when it raises, no menu appears.
    connect(btnTask, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            preparePopup();
            Popup->popup(btnTask->mapToGlobal(QPoint(0, btnTask->height())));
        });
    });
    connect(Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        HandleErrors([&] {
            preparePopup();
            // For a scrolling view Qt gives this position in viewport coordinates, so the viewport
            // has to map it, not the tree itself.
            Popup->popup(Tree->viewport()->mapToGlobal(at));
        });
    });
    // A deletion is still a pending change at this point. refreshTree finds it through
    // changeCount, applies it and then reads the accounts again.
    DB->afterDelete = [this](DataSet &) { refreshTree(); };
    resize(420, 520);
}

// The hook captures this window and would start a refresh, so it is cleared before the dataset
// closes.
TGroupsUsersSec::~TGroupsUsersSec()
{
    DB->afterDelete = nullptr;
    DB->close();
}

void TGroupsUsersSec::FxBeforeOpen()
{
    refreshTree();
    Tree->setFocus();
}

void TGroupsUsersSec::refreshTree()
{
    // Must be read before the close, because currentId answers 0 on a closed dataset. On the first
    // opening it is 0 for that reason, and no node is selected afterwards.
    const int keep = currentId();
    try {
        // Pending changes are applied before the close, while the dataset still holds them. If
        // applying raises, the close and the re-read are skipped.
        if (DB->active() && DB->changeCount() > 0)
            AfterPost_(*DB, Provider);
        DB->close();
        Tree->set_DataSource(nullptr);
        Tree->set_DataSource(DS);
        // Named columns: the tree has no use for the password column.
        SetTable(*DB, Provider,
                 QStringLiteral("Select User_id, Parent_id, User_name, wFeatures, Features, Dept_ID, Emp_Id, Expires, "
                                "Expire_date, Expired, Phone, Email from secUsers"),
                 QStringLiteral("User_ID>0"), true);
        Tree->expandAll();
        if (keep > 0 && DB->active())
            Tree->SelectItem(keep);
    } catch (const std::exception &e) {
        // The error is shown here and not passed on, so callers such as the afterDelete hook carry
        // on after a failed read.
        ShowError(errorMessage(e));
    }
}

// Reads a null as 0. It needs an open dataset with a current row, which is why the commands test
// currentId first.
int TGroupsUsersSec::field(const char16_t *name) const
{
    Field *f = DB->fieldByName(name);
    return f->isNull() ? 0 : f->asInteger();
}

// 0 means that no account is current. It cannot be mistaken for a real one, because refreshTree
// reads only rows with User_ID>0.
int TGroupsUsersSec::currentId() const
{
    return DB->active() && !DB->isEmpty() ? field(u"User_id") : 0;
}

bool TGroupsUsersSec::currentIsGroup() const
{
    return groupRow(field(u"Parent_id"), DB->fieldByName(u"wFeatures")->asString());
}

// A refusal leaves by raising, with no result to test, so the call has to stand before any dialog
// or change.
void TGroupsUsersSec::require(int right, int message)
{
    // The window's own refusal, and on its second line the right to ask for.
    if (!holdsAdminRight(right))
        RaiseError(Fx->GetBiMsg(message) + u'\n' + Server::missingAdminRightLine(adminRightName(right)));
}

void TGroupsUsersSec::preparePopup()
{
    // The dataset can stand on a row while the tree has no current item, so both are checked.
    if (!Tree->currentItem() || currentId() == 0)
        RaiseError(Fx->GetBiMsg(5));
    const bool group = currentIsGroup();
    // Accounts are added under a group, so a user row does not offer these two commands.
    miAddGroup->setVisible(group);
    miAddUser->setVisible(group);
    miDelete->setVisible(true);
    miModify->setVisible(true);
    // Only users have a log to show; showLog repeats these conditions.
    miLog->setVisible(!group && secUser.secUser.CanViewUserLog);
}

void TGroupsUsersSec::addMain()
{
    require(AdminRight::CanAddGroup, 3);
    // Zero for the id, the parent and the rights: a new top-level group without any right. No row
    // has to be selected, unlike in addGroup.
    if (ShowGroupDetails(0, 0, 0))
        refreshTree();
}

void TGroupsUsersSec::addGroup()
{
    require(AdminRight::CanAddGroup, 3);
    // Without this check the parent would be 0 and the dialog would make a top-level group.
    if (currentId() == 0)
        RaiseError(Fx->GetBiMsg(5));
    // A sub-group starts empty too: its creator ticks what it may do.
    if (ShowGroupDetails(0, currentId(), 0))
        refreshTree();
}

void TGroupsUsersSec::addUser()
{
    require(AdminRight::CanAddUser, 3);
    if (currentId() == 0)
        RaiseError(Fx->GetBiMsg(5));
    // The new user is handed the selected group's department, employee and rights, whereas
    // addGroup passes no rights on.
    if (ShowUserDetails(0, currentId(), field(u"Dept_ID"), field(u"Emp_Id"), field(u"Features")))
        refreshTree();
}

void TGroupsUsersSec::Modify()
{
    require(AdminRight::CanEditPerm, 7);
    if (currentId() == 0)
        RaiseError(Fx->GetBiMsg(5));
    // For an existing group the dialog takes its values from the stored row; the parent and rights
    // passed here would matter only with id 0.
    const bool done = currentIsGroup()
                          ? ShowGroupDetails(currentId(), field(u"Parent_id"), field(u"Features"))
                          : ShowUserDetails(currentId(), field(u"Parent_id"), field(u"Dept_ID"), field(u"Emp_Id"), 0);
    if (done)
        refreshTree();
}

// The refusals come first and the question last, so nobody is asked to confirm a deletion that
// would then be refused. The kind of row is found before the right, because groups and users have
// separate deletion rights.
void TGroupsUsersSec::Delete()
{
    if (currentId() == 0)
        RaiseError(Fx->GetBiMsg(5));
    const bool group = currentIsGroup();
    require(group ? AdminRight::CanDelGroup : AdminRight::CanDelUser, 3);
    // Members are counted among the tree's nodes, which works because refreshTree loads the
    // accounts without narrowing them to one group.
    const QTreeWidgetItem *item = Tree->itemOfId(currentId());
    if (item && item->childCount() > 0)
        RaiseError(Fx->GetBiMsg(1));
    if (currentId() == secUser.User_id)
        RaiseError(Fx->GetBiMsg(6));
    // Asks about related data, which the tree itself cannot show.
    if (!UserSec->CanDeleteUser(currentId(), field(u"Parent_id") == 0)) {
        ShowError(Fx->GetBiMsg(4));
        return;
    }
    const QString name = DB->fieldByName(u"User_name")->asString();
    if (!Sure(Fx->GetBiMsg(2) + u'\n' + name + u'\n', false))
        return;
    // No refresh is called here: the afterDelete hook applies the deletion and re-reads the tree.
    DB->deleteRecord();
}

void TGroupsUsersSec::showLog()
{
    // The same conditions as for the menu entry, but ending quietly instead of with a message.
    // currentId is tested before currentIsGroup, which would otherwise read fields without a
    // current row.
    if (!secUser.secUser.CanViewUserLog || currentId() == 0 || currentIsGroup())
        return;
    ShowUserLog(currentId());
}

void ShowGroupSec()
{
    // Asked before the window exists, so a refusal leaves nothing to clean up.
    requireScreenRight(ScreenKey);
    auto *f = new TGroupsUsersSec;
    showInMainWindow(f);
    f->FxBeforeOpen();
}
