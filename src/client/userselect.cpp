// The user picker.
#include "client/userselect.h"

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/errors.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "ui/dbaware/tx11dbtreeview.h"
#include "ui/modal.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Its own run-time provider with named columns: the picker never fetches credentials.
const QString Provider = QStringLiteral("SelectUser");
}

// Sets up the tree over a closed dataset; FxBeforeOpen supplies the rows.
TSelectUser::TSelectUser(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectUser"));
    auto *layout = dialogFrame(this, QStringLiteral("اختيار مجموعة  مستخدم"), QStringLiteral("Select Group - User"), FrameMargins::Narrow);
    DB = new DataSet(this);
    DS = new DataSource(DB, this);
    Tree = new Tx11dbTreeView(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    // These two fields give the hierarchy: a row with User_id 7 and Parent_id 2 belongs under the
    // row whose User_id is 2. Both must stay in the column list that FxBeforeOpen selects.
    Tree->set_Node_id(QStringLiteral("User_id"));
    Tree->set_Parent_id(QStringLiteral("Parent_id"));
    // The query brings a single name column, so the Arabic and English texts both come from it.
    Tree->set_NodeText_a(QStringLiteral("User_name"));
    Tree->set_NodeText_e(QStringLiteral("User_name"));
    Tree->setNodeIcons(QIcon::fromTheme(QStringLiteral("system-users")), QIcon::fromTheme(QStringLiteral("system-users")));
    Tree->set_DataSource(DS);
    layout->addWidget(Tree, 1);
    addOkCancel(this, layout, &btnOk, &btnCancel);
    // Nothing is copied on Ok or double-click. The choice is read afterwards from the dataset's
    // current row through User_id() and User_name().
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(320, 420);
}

// Closes the provider while DB is still alive; the child objects are deleted after this body.
TSelectUser::~TSelectUser()
{
    closeDataSetProvider(*DB, Provider);
}

void TSelectUser::FxBeforeOpen()
{
    SetTable(*DB, Provider, QStringLiteral("Select User_id, Parent_id, User_name From secUsers"),
             QStringLiteral("User_id>0"), true);
    // Must follow SetTable, since expandAll affects just the nodes that exist when it is called.
    Tree->expandAll();
}

// Returns 0 when the dataset is closed or empty. That cannot be mistaken for a real row, because
// the query admits only ids above 0.
int TSelectUser::User_id() const
{
    return DB->active() && !DB->isEmpty() ? DB->fieldByName(u"User_id")->asInteger() : 0;
}

QString TSelectUser::User_name() const
{
    return DB->active() && !DB->isEmpty() ? DB->fieldByName(u"User_name")->asString() : QString();
}

namespace {
// The common path of the three public routines. It writes id and name on Ok alone, so each caller
// decides what a cancel does to its own variables. Ok on an empty tree still returns true, with id
// 0 and an empty name.
bool runSelectUser(int &id, QString &name)
{
    TSelectUser f;
    f.FxBeforeOpen();
    if (execModal(&f, QDialog::Rejected, QStringLiteral("Select user: cancelled (no display)")) != QDialog::Accepted)
        return false;
    // Both values are copied out here because f, and the dataset with it, is gone after the
    // return.
    id = f.User_id();
    name = f.User_name();
    return true;
}
} // namespace

bool SelectUsers(int &userID, QString &UserName)
{
    int id = 0;
    QString name;
    if (!runSelectUser(id, name)) {
        userID = 0;
        return false;
    }
    userID = id;
    UserName = name;
    return true;
}

bool SelectUserData(int &userID, QString &UserName)
{
    int id = 0;
    QString name;
    if (!runSelectUser(id, name)) {
        UserName.clear();
        return false;
    }
    userID = id;
    UserName = name;
    return true;
}

QString SelectUser()
{
    int id = 0;
    QString name;
    return runSelectUser(id, name) ? name : QString();
}
