// The pieces the user and group editors share.
#include "admin/accountparts.h"

#include "admin/deptree.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "core/commontypes.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/refusal.h"
#include "core/rightnames.h"
#include "core/registries.h"
#include "core/userstring.h"
#include "data/dataset.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/msgdialogs.h"
#include "ui/t60.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <functional>

namespace {

// The rights the editors show; the bits above them are kept as the row has them.
constexpr int AdminBits = 63;
// Each mask covers exactly the rights in its table: five folder rights give 1+2+4+8+16 = 31, and
// eight document rights give 255. A right added to a table needs its mask widened too, or
// postAccountRow could set the new bit but not clear it again.
constexpr int FolderBits = 31;
constexpr int DocBits = 255;

struct RightName
{
    // UTF-8 texts, Arabic in a and English in e, decoded with fromUtf8 when the box is made.
    const char *a, *e;
};
// The position in the table is the bit in the stored mask: entry i stands for 1 << i, so "Move" is
// 4 here but 32 in the document table. Reordering or inserting entries would change the meaning of
// masks already stored.
const RightName kFolderRights[] = {{"إضافة", "Add"}, {"حذف", "Delete"}, {"نقل", "Move"}, {"قفل", "Lock"},
                                   {"توجيه وتحديد المستخدمين", "Assign"}};
// Serves the treatment column as well as the document column.
const RightName kDocRights[] = {{"إضافة", "Add"},           {"نسخ للخارج", "Copy out"},
                                {"حذف", "Delete"},          {"إخراج وإدخال", "Check in/out"},
                                {"إلغاء الإخراج", "Undo check-out"}, {"نقل", "Move"},
                                {"تعديل", "Edit"},          {"قفل", "Lock"}};

// A tick that needs the right to edit permissions: without it the tick is undone and refused.
void guardTick(QCheckBox *c, QObject *owner, const std::function<void()> &edited)
{
    // Listens to clicked, not toggled, because clicked is not emitted by setChecked. Loading an
    // account's masks or undoing a tick therefore neither asks for the right nor reports an edit.
    QObject::connect(c, &QCheckBox::clicked, owner, [c, edited](bool on) {
        HandleErrors([&] {
            if (!secUser.secUser.CanEditPerm) {
                // The tick is put back before requireEditPerm(), since the error raised there
                // leaves the lambda and edited() is not reached.
                c->setChecked(!on);
                requireEditPerm();
            }
            edited();
        });
    });
}

} // namespace

bool holdsAdminRight(int right)
{
    // A bit test: with the user's mask at 5 (1+4), right 4 is held and right 2 is not. If several
    // bits were passed, holding one of them would be enough.
    return (maskOf(secUser.secUser) & right) != 0;
}

void requireAdminRight(int right)
{
    if (!holdsAdminRight(right))
        RaiseError(Server::missingAdminRightText(adminRightName(right)));
}

void requireEditPerm()
{
    requireAdminRight(AdminRight::CanEditPerm);
}

bool storeClosedScreens(int id, const QString &name, int features)
{
    const QList<TzSecUsersFormPreviliges> closed = allScreenRights(false);
    TzSecUserInfo rec;
    rec.User_id = id;
    // The "|" separates the parts of the user string, so a name "a|b" goes into the record as "a
    // b". The change is made on a copy, and the caller's name stays as it was.
    rec.User_name = QString(name).replace(u'|', u' ');
    GetUserPremRecValues(features, rec);
    QString userString, screens;
    // Builds both strings for the server from the record and the closed screens, so the name and
    // the administration rights must be in rec before this call.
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
        guardTick(c, this, [this] { emit edited(); });
        return c;
    };
    GGAdd = box("GGAdd", "اضافة/تعديل مجموعة", "Add/edit group");
    GGDelete = box("GGDelete", "حذف مجموعة", "Delete group");
    GAddUser = box("GAddUser", "اضافة/تعديل مستخدم", "Add/edit user");
    GDeleteUser = box("GDeleteUser", "حذف مستخدم", "Delete user");
    GEditPerm = box("GEditPerm", "تعديل الصلاحيات", "Edit permissions");
    GViewUserLog = box("GViewUserLog", "عرض سجل المستخدم", "View user log");
    // The order gives the bits, from 1 for GGAdd to 32 for GViewUserLog. setFeatures() and
    // features() repeat the list and must keep the same order, or a right would be loaded into one
    // box and saved from another.
    const QList<QCheckBox *> all {GGAdd, GGDelete, GAddUser, GDeleteUser, GEditPerm, GViewUserLog};
    // Two boxes to a row: box 3 goes to row 1, column 1.
    for (int i = 0; i < all.size(); ++i)
        grid->addWidget(all[i], i / 2, i % 2);
}

// Shows the low six bits: 21 (16+4+1) ticks GGAdd, GAddUser and GEditPerm and clears the others.
// Higher bits have no box and are not remembered here; postAccountRow takes them from the row.
void TAdminRightsBox::setFeatures(int features)
{
    const QList<QCheckBox *> all {GGAdd, GGDelete, GAddUser, GDeleteUser, GEditPerm, GViewUserLog};
    for (int i = 0; i < all.size(); ++i)
        all[i]->setChecked(features & (1 << i));
}

// Gives a value from 0 to 63, without any higher bits the account's row may hold. Writing it to
// Features directly would lose those.
int TAdminRightsBox::features() const
{
    const QList<QCheckBox *> all {GGAdd, GGDelete, GAddUser, GDeleteUser, GEditPerm, GViewUserLog};
    int f = 0;
    for (int i = 0; i < all.size(); ++i)
        if (all[i]->isChecked())
            f |= 1 << i;
    return f;
}

TWorkRightsBox::TWorkRightsBox(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("WorkRights"));
    setTitle(BiStr(QStringLiteral("صلاحيات المجلدات والوثائق والمعاملات"),
                   QStringLiteral("Folder, document and treatment rights")));
    setToolTip(BiStr(QStringLiteral("ما يعمله الحساب في المجلدات المحددة له أو لمجموعته"),
                     QStringLiteral("What the account may do in the folders ticked for it or its group")));
    auto *grid = new QGridLayout(this);
    const QString titles[3][2] = {{QStringLiteral("المجلدات"), QStringLiteral("Folders")},
                                  {QStringLiteral("الوثائق"), QStringLiteral("Documents")},
                                  {QStringLiteral("المعاملات"), QStringLiteral("Treatments")}};
    const char *const kinds[3] = {"Folder", "Doc", "Treat"};
    // One column per kind, in the order folder, document, treatment. The accessors below use the
    // same numbers 0, 1 and 2 as indexes into m_boxes.
    for (int kind = 0; kind < 3; ++kind) {
        auto *title = new QLabel(QStringLiteral("<b>%1</b>").arg(BiStr(titles[kind][0], titles[kind][1])), this);
        grid->addWidget(title, 0, kind);
        const int count = kind == 0 ? int(std::size(kFolderRights)) : int(std::size(kDocRights));
        for (int i = 0; i < count; ++i) {
            const RightName &n = kind == 0 ? kFolderRights[i] : kDocRights[i];
            auto *c = new QCheckBox(BiStr(QString::fromUtf8(n.a), QString::fromUtf8(n.e)), this);
            // The object name is the kind followed by the bit value, not the position: the fourth
            // document right is "Doc8".
            c->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(kinds[kind])).arg(1 << i));
            guardTick(c, this, [this] { emit edited(); });
            // Row 0 holds the column title, so the rights start at row 1.
            grid->addWidget(c, i + 1, kind);
            // Appended in table order, so the index in the list is the bit number. setBits, bitsOf
            // and box() depend on that.
            m_boxes[kind].append(c);
        }
    }
    // The longest column ends at row 8, so the empty row 9 takes the spare height and the boxes
    // stay together at the top.
    grid->setRowStretch(int(std::size(kDocRights)) + 1, 1);
}

namespace {

// Sets or clears each box from its bit and ignores bits beyond the list, so a folder mask of 33
// ticks just the first folder box.
void setBits(const QList<QCheckBox *> &boxes, int mask)
{
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(mask & (1 << i));
}

// The reverse of setBits: boxes 0 and 2 ticked give 1 | 4 = 5.
int bitsOf(const QList<QCheckBox *> &boxes)
{
    int mask = 0;
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes[i]->isChecked())
            mask |= 1 << i;
    return mask;
}

} // namespace

void TWorkRightsBox::setMasks(int folder, int doc, int treat)
{
    setBits(m_boxes[0], folder);
    setBits(m_boxes[1], doc);
    setBits(m_boxes[2], treat);
}

int TWorkRightsBox::folderMask() const { return bitsOf(m_boxes[0]); }
int TWorkRightsBox::docMask() const { return bitsOf(m_boxes[1]); }
int TWorkRightsBox::treatMask() const { return bitsOf(m_boxes[2]); }

// Expects a single bit. A combined value such as 3, or a bit the kind does not have, such as 32
// for folders, gives nullptr, as does a kind outside 0 to 2.
QCheckBox *TWorkRightsBox::box(int kind, int bit) const
{
    if (kind < 0 || kind > 2)
        return nullptr;
    for (int i = 0; i < m_boxes[kind].size(); ++i)
        if (bit == 1 << i)
            return m_boxes[kind][i];
    return nullptr;
}

void fillDepartmentList(Tx60DBFixedLookupCombo *cb)
{
    const TSetupDataRec o = SetupData();
    // No table id in the options means the built-in department table, with a name column per
    // language. A table named by the options has one name field, which is passed for both
    // languages.
    if (o.Dept_Table_Id <= 0)
        FillListData(cb, QStringLiteral("select * from [department] "), QStringLiteral("Dept_id"),
                     QStringLiteral("Name_a"), QStringLiteral("Name_e"), true, true);
    else
        FillListData(cb,
                     QStringLiteral("select ") + o.Dept_Field_Key + u',' + o.Dept_Field_Name + QStringLiteral(" from  ")
                         + o.Dept_Table,
                     o.Dept_Field_Key, o.Dept_Field_Name, o.Dept_Field_Name, true, true);
}

// The name is trimmed just for the blank test: "  " and "a|b" fail, while " Ali " passes and is
// not changed here.
bool accountNameValid(const QString &name)
{
    return !name.trimmed().isEmpty() && !name.contains(u'|');
}

// Hands the two new widgets back through list and picker. Nothing is connected here, so the caller
// has to connect the button and fill the list.
void addDepartmentRow(QWidget *owner, QFormLayout *form, Tx60DBFixedLookupCombo *&list, QPushButton *&picker)
{
    auto *row = new QHBoxLayout;
    list = new Tx60DBFixedLookupCombo(owner);
    list->setObjectName(QStringLiteral("cbDept"));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents); // department names show whole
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
    // Leaves before the row is touched, so a cancelled choice does not put it into edit state.
    if (dept == Currency())
        return dept;
    // A field can be written only while the row is being edited. A row already in edit or insert
    // state keeps that state and the values typed so far.
    if (db.state() == DataSetState::Browse)
        db.edit();
    db.fieldByName(u"Dept_ID")->setAsCurrency(dept);
    return dept;
}

bool postAccountRow(DataSet &db, const TAdminRightsBox &box, const TWorkRightsBox &work)
{
    // Also covers a second try after a refusal: the first post() ended the edit, so the row has to
    // be opened again before the fields are set.
    if (db.state() == DataSetState::Browse)
        db.edit();
    // Replaces the bits the boxes show and keeps the rest. With Features at 200 and the boxes
    // giving 5, 200 & ~63 leaves 192 and the result is 197. A null column counts as 0.
    const auto keep = [&db](const char16_t *column, int bits, int value) {
        Field *f = db.fieldByName(column);
        f->setValue((f->isNull() ? 0 : f->asInteger() & ~bits) | value);
    };
    keep(u"Features", AdminBits, box.features());
    keep(u"Folder_perm", FolderBits, work.folderMask());
    keep(u"Doc_perm", DocBits, work.docMask());
    keep(u"Treat_perm", DocBits, work.treatMask());
    // Ends the edit in the data set, and applyUpdates then sends the row to the server. It stands
    // outside the try, so an error raised by post() itself goes to the caller.
    db.post();
    try {
        db.applyUpdates(0);
    } catch (const std::exception &e) {
        ShowError(errorMessage(e));
        return false;
    }
    return true;
}

void offerPageRightsInFolders(int id, const QString &name)
{
    DataSet rows;
    const QString provider = QStringLiteral("AccountFolders");
    // An account may have several permission rows in one folder. With distinct, a folder is
    // counted once in the question and updated once.
    SetTable(rows, provider, QStringLiteral("select distinct Folder_ID from SecFolderDoc"),
             QStringLiteral("User_id=%1").arg(id), true);
    QList<int> folders;
    // The active() test ends the loop at once when the query gave no open data set. The account is
    // then treated as ticked in no folder, and no question is asked.
    for (rows.first(); rows.active() && !rows.eof(); rows.next())
        folders << rows.fieldByName(u"Folder_ID")->asInteger();
    // The ids are already copied into folders, so the query is closed before the question waits
    // for the user.
    closeDataSetProvider(rows, provider);
    if (folders.isEmpty())
        return;
    const QString question =
        BiMsg(QStringLiteral("%1 معلَّم في %2 من المجلدات، وله فيها الصلاحيات التي كانت في صفحته حين عُلِّم فيها.\n"
                             "هل يأخذ فيها صلاحيات المجلدات والوثائق والمعاملات الجديدة التي في صفحته؟"),
              QStringLiteral("%1 is ticked in %2 folder(s), where he keeps the rights his page gave when he was "
                             "ticked there.\nGive him the new folder, document and treatment rights of his page in "
                             "those folders too?"))
            .arg(name)
            .arg(folders.size());
    if (!SelectYes(question, true))
        return;
    QStringList refused;
    // The masks of the page are not passed, so the account row must have been applied before this
    // runs. A refusal does not stop the loop, and the other folders still get their rights.
    for (int folder : std::as_const(folders))
        if (!docSec->UpdateUserFolderDocPerm(id, folder, 0, Currency()))
            if (const QString why = docSec->ErrorMessage(); !refused.contains(why))
                refused << why;
    if (!refused.isEmpty())
        ShowError(BiMsg(QStringLiteral("لم تُعطَ الصلاحيات الجديدة في بعض المجلدات:"),
                        QStringLiteral("The new rights were not given in some folders:"))
                  + u'\n' + refused.join(u'\n'));
}

bool cancelOnEscape(QDialog *dialog, DataSet &db, QKeyEvent *event)
{
    // Modifiers are compared exactly, so Shift+Escape gives false and is left to the caller.
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return false;
    // The edit is cancelled before the dialog closes, so the row is not left in edit state with
    // half-typed values. The result true tells the caller that the key has been used.
    db.cancel();
    dialog->reject();
    return true;
}
