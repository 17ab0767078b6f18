// The pieces the user and group editors share.
#include "admin/accountparts.h"

#include "admin/deptree.h"
#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "core/userstring.h"
#include "data/dataset.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/t60.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// The rights the editors show; the bits above them are kept as the row has them.
constexpr int AdminBits = 63;

} // namespace

void requireAccountRight(bool held)
{
    if (!held)
        RaiseError(BiMsg(QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر"),
                         QStringLiteral("You have no premission to do this task")));
}

void requireEditPerm()
{
    requireAccountRight(secUser.secUser.CanEditPerm);
}

bool storeClosedScreens(int id, const QString &name, int features)
{
    const QList<TzSecUsersFormPreviliges> closed = allScreenRights(false);
    TzSecUserInfo rec;
    rec.User_id = id;
    rec.User_name = QString(name).replace(u'|', u' ');
    GetUserPremRecValues(features, rec);
    QString userString, screens;
    RecToString(rec, closed, userString, screens);
    if (!UserSec->UpdateAccountInfo(id, userString, screens)) {
        ShowError(UserSec->ErrorMessage());
        return false;
    }
    return true;
}

TAdminRightsBox::TAdminRightsBox(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("AdminRights"));
    setTitle(BiStr(QStringLiteral("صلاحيات الإدارة"), QStringLiteral("Administration rights")));
    auto *grid = new QGridLayout(this);
    const auto box = [this](const char *name, const char *a, const char *e) {
        auto *c = new QCheckBox(BiStr(QString::fromUtf8(a), QString::fromUtf8(e)), this);
        c->setObjectName(QLatin1String(name));
        connect(c, &QCheckBox::clicked, this, [this, c](bool on) {
            HandleErrors([&] {
                if (!secUser.secUser.CanEditPerm) {
                    c->setChecked(!on);
                    requireEditPerm();
                }
                emit edited();
            });
        });
        return c;
    };
    GGAdd = box("GGAdd", "اضافة/تعديل مجموعة", "Add/edit group");
    GGDelete = box("GGDelete", "حذف مجموعة", "Delete group");
    GAddUser = box("GAddUser", "اضافة/تعديل مستخدم", "Add/edit user");
    GDeleteUser = box("GDeleteUser", "حذف مستخدم", "Delete user");
    GEditPerm = box("GEditPerm", "تعديل الصلاحيات", "Edit permissions");
    GViewUserLog = box("GViewUserLog", "عرض سجل المستخدم", "View user log");
    const QList<QCheckBox *> all {GGAdd, GGDelete, GAddUser, GDeleteUser, GEditPerm, GViewUserLog};
    for (int i = 0; i < all.size(); ++i)
        grid->addWidget(all[i], i / 2, i % 2);
}

void TAdminRightsBox::setFeatures(int features)
{
    const QList<QCheckBox *> all {GGAdd, GGDelete, GAddUser, GDeleteUser, GEditPerm, GViewUserLog};
    for (int i = 0; i < all.size(); ++i)
        all[i]->setChecked(features & (1 << i));
}

int TAdminRightsBox::features() const
{
    const QList<QCheckBox *> all {GGAdd, GGDelete, GAddUser, GDeleteUser, GEditPerm, GViewUserLog};
    int f = 0;
    for (int i = 0; i < all.size(); ++i)
        if (all[i]->isChecked())
            f |= 1 << i;
    return f;
}

void fillDepartmentList(Tx60DBFixedLookupCombo *cb)
{
    const TSetupDataRec o = SetupData();
    if (o.Dept_Table_Id <= 0)
        FillListData(cb, QStringLiteral("select * from [department] "), QStringLiteral("Dept_id"),
                     QStringLiteral("Name_a"), QStringLiteral("Name_e"), true, true);
    else
        FillListData(cb,
                     QStringLiteral("select ") + o.Dept_Field_Key + u',' + o.Dept_Field_Name + QStringLiteral(" from  ")
                         + o.Dept_Table,
                     o.Dept_Field_Key, o.Dept_Field_Name, o.Dept_Field_Name, true, true);
}

bool accountNameValid(const QString &name)
{
    return !name.trimmed().isEmpty() && !name.contains(u'|');
}

void addDepartmentRow(QWidget *owner, QFormLayout *form, Tx60DBFixedLookupCombo *&list, QPushButton *&picker)
{
    auto *row = new QHBoxLayout;
    list = new Tx60DBFixedLookupCombo(owner);
    list->setObjectName(QStringLiteral("cbDept"));
    picker = new QPushButton(QStringLiteral("..."), owner);
    picker->setObjectName(QStringLiteral("btnDept"));
    picker->setFixedWidth(32);
    row->addWidget(list, 1);
    row->addWidget(picker);
    form->addRow(new QLabel(BiStr(QStringLiteral("القسم/الإدارة"), QStringLiteral("Department")), owner), row);
}

Currency pickAccountDepartment(DataSet &db)
{
    QString name;
    const Currency dept = SelectDept(name);
    if (dept == Currency())
        return dept;
    if (db.state() == DataSetState::Browse)
        db.edit();
    db.fieldByName(u"Dept_ID")->setAsCurrency(dept);
    return dept;
}

bool postAccountRow(DataSet &db, const TAdminRightsBox &box)
{
    if (db.state() == DataSetState::Browse)
        db.edit();
    Field *features = db.fieldByName(u"Features");
    features->setValue((features->asInteger() & ~AdminBits) | box.features());
    db.post();
    try {
        db.applyUpdates(0);
    } catch (const std::exception &e) {
        ShowError(errorMessage(e));
        return false;
    }
    return true;
}

bool cancelOnEscape(QDialog *dialog, DataSet &db, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return false;
    db.cancel();
    dialog->reject();
    return true;
}
