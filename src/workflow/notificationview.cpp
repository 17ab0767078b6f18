// The workflow inbox window (see notificationview.h).
#include "workflow/notificationview.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/listhelpers.h"
#include "client/notifications.h"
#include "client/screenwindow.h"
#include "client/workflowclient.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "ui/formroutines.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/grids/txgridparts.h"
#include "ui/lookupcombo.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"
#include "workflow/notificationedit.h"
#include "workflow/workflowtimer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextDocument>
#include <QTextOption>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shows the workflow inbox on two tab pages that share one building routine, one query and one
// loading routine, and differ in their columns and in the treatment condition. Loading puts
// together the recipients, the "Show All" choice and the page's kind, then copies the current
// row's subject and message below the grid. The datasets are read-only: marking a row is a server
// call followed by a reload. The first load comes from the form's hook before opening, not from
// the constructor. After marking or sending, the main window's count is refreshed too.
const QString kWindowName = QStringLiteral("NotificationViewEdit");
const QString kScreenKey = QStringLiteral("Notification_View_Edit");

void addColumn(Tx11dbGrid *g, const char *field, const QString &captionA, const QString &captionE, int width)
{
    addFieldColumn(g, QString::fromLatin1(field), captionA, captionE, width)->setReadOnly(true);
}

// The grid's own painting, told which row it paints so that the cell-colour event can give
// read and ignored rows their text colour.
class InboxRowDelegate : public TxGridDelegate
{
public:
    explicit InboxRowDelegate(TxCustomDataGrid *grid) : TxGridDelegate(grid) {}
    // The colour event is not given a row number, so the row is kept in a member while the base
    // class paints and raises the event.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        row = index.row();
        TxGridDelegate::paint(painter, option, index);
        // Back to -1, so a colour request outside painting finds no row and keeps the grid's own
        // colour.
        row = -1;
    }
    // Mutable because paint() is const. It holds a row number during paint() and -1 otherwise.
    mutable int row = -1;
};

} // namespace

// Works on the texts of the grid's binding and does not move the dataset's current row, so it can
// be called for any row while painting.
QColor TNotificationView::rowTextColor(const Page &page, int row)
{
    DataBinding *b = page.grid->binding();
    // An unbound or closed grid and a row outside 0 to rowCount() - 1 give the invalid colour,
    // which the caller takes as "leave it".
    if (!b || !b->isActive() || row < 0 || row >= b->rowCount())
        return QColor();
    const auto flag = [&](const QString &name) {
        const int f = b->fieldIndex(name);
        // A field the dataset lacks counts as a flag that is not set.
        return f >= 0 && flagTextIsSet(b->text(row, f));
    };
    // Tested before Seen because the first match returns; swapping the two would turn ignored rows
    // green once they are read.
    if (flag(QStringLiteral("InboxIgnore")))
        return QColor(255, 0, 0);
    if (flag(QStringLiteral("Seen")))
        return QColor(0, 128, 0);
    return QColor();
}

TNotificationView::TNotificationView(QWidget *parent) : QWidget(parent)
{
    setObjectName(kWindowName);
    // Closing the window destroys it, which also clears the QPointer kept in Notification_Views().
    setAttribute(Qt::WA_DeleteOnClose);
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("عرض تنبيه"));
    Fx->SetCapE(QStringLiteral("Notification View"));
    Fx->SetOptions(Fx->Options() | FoAutoFree);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new Tx11Panel(QStringLiteral("عرض تنبيه"), QStringLiteral("Notification View"), this);
    caption->setFixedHeight(28);
    layout->addWidget(caption);

    auto *top = new QHBoxLayout;
    xUnderManage = new QCheckBox(BiStr(QStringLiteral("موظفين تحت ادارتى "), QStringLiteral("Employee under my manage")), this);
    xUnderManage->setObjectName(QStringLiteral("xUnderManage"));
    cbEmployees = new Tx11FixedDropList(this);
    // Matches the unchecked box above; the toggled handler enables the list later.
    cbEmployees->setEnabled(false);
    btnSendNotify = new Tx11BitBtn(QStringLiteral("ارسال تنبيه"), QStringLiteral("Send Notify"), this);
    btnExit = new Tx11BitBtn(QStringLiteral("خروج"), QStringLiteral("Exit"), this);
    top->addWidget(xUnderManage);
    top->addWidget(cbEmployees, 1);
    top->addWidget(btnSendNotify);
    top->addWidget(btnExit);
    layout->addLayout(top);

    Pages = new QTabWidget(this);
    // The tab widget must exist by now, since buildPage() parents the page to it and adds the tab.
    // The order of the two calls is the order of the tabs.
    buildPage(Treat, true);
    buildPage(General, false);
    layout->addWidget(Pages, 1);
    // Marking treatment notifications is for users who may assign.
    Treat.btnRead->setVisible(secUser.secFolder.CanAssign);
    Treat.btnIgnore->setVisible(secUser.secFolder.CanAssign);
    resize(900, 520);

    connect(btnExit, &QPushButton::clicked, this, &QWidget::close);
    connect(xUnderManage, &QCheckBox::toggled, this, [this](bool on) {
        // The list is enabled or disabled first, then the rows are read again, because
        // recipients() depends on the box.
        cbEmployees->setEnabled(on);
        HandleErrors([this] { load(Treat); });
    });
    connect(cbEmployees, &LookupComboBase::changed, this, [this] { HandleErrors([this] { load(Treat); }); });
    connect(btnSendNotify, &QPushButton::clicked, this, [this] { HandleErrors([this] { sendNotify(); }); });
    // The first load of both lists hangs on this hook. Its bool argument is left as it came.
    Fx->BeforeOpen = [this](QWidget *, bool &) { HandleErrors([this] { FxBeforeOpen(); }); };
    Fx->Loaded();
}

TNotificationView::~TNotificationView() = default;

// Creates the widgets and dataset of one page and connects them. The page passed in must live as
// long as the window, because the handlers keep its address; Treat and General do, being members.
void TNotificationView::buildPage(Page &page, bool treatments)
{
    page.treatments = treatments;
    // load() passes this name to SetTable(), and the two pages use different ones.
    page.provider = treatments ? QStringLiteral("Notification_View_Edit") : QStringLiteral("Notification_View_Edit2");
    auto *w = new QWidget(Pages);
    w->setObjectName(treatments ? QStringLiteral("PageTreatments") : QStringLiteral("PageGeneral"));
    auto *v = new QVBoxLayout(w);
    page.db = new DataSet(this);
    page.db->setReadOnly(true);
    // Not a column of the query: it is declared here, before the first load, and computed for the
    // "Date" column.
    page.db->addCalculatedField(QStringLiteral("Datestr"), FieldType::String, 10);
    page.db->onCalcFields = [](DataSet &d) {
        // IssueDate is stored as a number, which DateToString() turns into readable text.
        d.fieldByName(u"Datestr")->setAsString(DateToString(d.fieldByName(u"IssueDate")->asInteger()));
    };
    page.ds = new DataSource(page.db, this);
    page.grid = new Tx11dbGrid(w);
    if (treatments) {
        addColumn(page.grid, "Datestr", QStringLiteral("التاريخ"), QStringLiteral("Date"), dateColumnWidth(page.grid));
        addColumn(page.grid, "deptname", QStringLiteral("من القسم"), QStringLiteral("From Dept"), 160);
        addColumn(page.grid, "Treatment_id", QStringLiteral("رقم المعاملة"), QStringLiteral("Treatment id"), 70);
        addColumn(page.grid, "treatment_Serial", QStringLiteral("السريال"), QStringLiteral("Serial"), 80);
        addColumn(page.grid, "Treatment_Name", QStringLiteral("اسم المعاملة"), QStringLiteral("Treatment Name"), 140);
    } else {
        addColumn(page.grid, "Datestr", QStringLiteral("التاريخ"), QStringLiteral("Date"), dateColumnWidth(page.grid));
        addColumn(page.grid, "Doc_Id", QStringLiteral("رقم الوثيقة"), QStringLiteral("Doc id"), 70);
        addColumn(page.grid, "Doc_name", QStringLiteral("اسم الوثيقة"), QStringLiteral("Doc name"), 140);
    }
    addColumn(page.grid, "From_User_name", QStringLiteral("من مستخدم"), QStringLiteral("From user"), 90);
    addColumn(page.grid, "To_User_name", QStringLiteral("الى مستخدم"), QStringLiteral("To user"), 90);
    addColumn(page.grid, "FlowName", QStringLiteral("خريطة التدفق"), QStringLiteral("Workflow "), 100);
    addColumn(page.grid, "StateName", QStringLiteral("الحالة"), QStringLiteral("State"), 90);
    addColumn(page.grid, "Seen", QStringLiteral("مقروء"), QStringLiteral("Read"), 50);
    addColumn(page.grid, "InboxIgnore", QStringLiteral("تجاهل"), QStringLiteral("Ignore"), 50);
    page.grid->setDataSource(page.ds);
    // Read rows in green, ignored ones in red (red when both); shown under "Show All".
    auto *rows = new InboxRowDelegate(page.grid);
    // A Qt view does not take ownership of its delegate, so the delegate was created with the grid
    // passed to its constructor.
    page.grid->setItemDelegate(rows);
    // A pointer copied into the lambdas below; capturing the local reference by reference would be
    // harder to keep right after this method returns.
    Page *p = &page;
    // The event passes no row, so it is taken from the delegate, which has set it for the cell
    // being painted.
    page.grid->set_OnCellColor([p, rows](QObject *, int, QColor &font, QColor &) {
        const QColor c = rowTextColor(*p, rows->row);
        // An invalid colour must not be assigned, or ordinary rows would lose the grid's own text
        // colour.
        if (c.isValid())
            font = c;
    });
    v->addWidget(page.grid, 1);
    auto *row = new QHBoxLayout;
    page.showAll = new QCheckBox(BiStr(QStringLiteral("اظهار الكل "), QStringLiteral("Show All")), w);
    page.subject = new QLabel(w);
    page.btnRead = new Tx11BitBtn(QStringLiteral("تمت القراءة"), QStringLiteral("Mark Read"), w);
    page.btnIgnore = new Tx11BitBtn(QStringLiteral("تجاهل "), QStringLiteral("Ignore"), w);
    row->addWidget(page.showAll);
    row->addWidget(new QLabel(BiStr(QStringLiteral("الموضوع : "), QStringLiteral("Subject : ")), w));
    row->addWidget(page.subject, 1);
    row->addWidget(page.btnRead);
    row->addWidget(page.btnIgnore);
    v->addLayout(row);
    page.body = new QPlainTextEdit(w);
    page.body->setReadOnly(true);
    page.body->setMaximumHeight(70);
    v->addWidget(page.body);
    Pages->addTab(w, treatments ? BiStr(QStringLiteral(" تنبيهات المعاملات"), QStringLiteral("Notification Treatment"))
                                : BiStr(QStringLiteral("تنبيهات عامة "), QStringLiteral("General Notification")));
    // Reloads this page alone; each page has its own "Show All" box.
    connect(page.showAll, &QCheckBox::toggled, this, [this, p] { HandleErrors([this, p] { load(*p); }); });
    connect(page.btnRead, &QPushButton::clicked, this, [this, p] { HandleErrors([this, p] { mark(*p, false); }); });
    connect(page.btnIgnore, &QPushButton::clicked, this, [this, p] { HandleErrors([this, p] { mark(*p, true); }); });
    // Keeps subject and message in step with the list when the data source reports a change.
    connect(page.ds, &DataSource::dataChanged, this, [this, p] { showCurrent(*p); });
}

// Gives the select without a where clause, which load() appends. The left joins keep an inbox row
// whose template, workflow, document or user is not found; its joined columns are then null.
QString TNotificationView::baseSql()
{
    // The department by its name in the interface's language (the Arabic one where it has no
    // English name).
    const QString deptName = ::isRightToLeft() ? QStringLiteral("department.Name_a")
                                               : QStringLiteral("coalesce(nullif(department.Name_e, ''), department.Name_a)");
    // States are matched on workflow and state together. secUsers is joined twice, as sender and
    // as receiver. The distinct subselect makes stored rows that agree in treatment id, name and
    // serial join once, so three such rows still give one line in the list.
    return QStringLiteral(
        "select WorkflowInbox.*, Notification.Notify_Subject, Notification.Notify_Message, workflow.FlowName, "
        "workflowStates.StateName, Folders.Caption as FolderName, Doc_Store.Doc_name, ToUser.User_name as To_User_name, "
        "ToUser.Email as ToEmail, FromUser.User_name as From_User_name, FromUser.Email as FromEmail, "
        "Doc_TreatmentStore.Treatment_Name, Doc_TreatmentStore.treatment_Serial, %1 as deptname "
        "from WorkflowInbox "
        "left join Notification on (WorkflowInbox.Action_Notify_ID = Notification.Notify_ID) "
        "left join workflow on (WorkflowInbox.flow_ID = workflow.flow_ID) "
        "left join workflowStates on ((WorkflowInbox.flow_ID = workflowStates.flow_ID) and (WorkflowInbox.StateID = workflowStates.StateID)) "
        "left join Folders on (WorkflowInbox.Folder_id = Folders.Folder_id) "
        "left join Doc_Store on (WorkflowInbox.Doc_Id = Doc_Store.Doc_id) "
        "left join secUsers ToUser on (WorkflowInbox.To_User_ID = ToUser.User_id) "
        "left join (select distinct Treatment_id, Treatment_Name, treatment_Serial from Doc_TreatmentStore) Doc_TreatmentStore "
        "on (WorkflowInbox.Treatment_id = Doc_TreatmentStore.Treatment_id) "
        "left join department on (WorkflowInbox.Dept_id = department.Dept_id) "
        "left join secUsers FromUser on (WorkflowInbox.From_User_ID = FromUser.User_id)").arg(deptName);
}

// Builds the comma-separated ids for the "in" condition. The user's own id always comes first, so
// the list is not empty. For user 5 with the box checked, choosing employee 8 gives "5,8"; with no
// choice and managed users 8 and 9 it gives "5,8,9".
QString TNotificationView::recipients() const
{
    QString r = QString::number(secUser.User_id);
    if (xUnderManage->isChecked()) {
        const QString chosen = cbEmployees->GetData();
        // Empty, "-1" and "0" all count as no particular employee, and then all managed users are
        // taken.
        const QString x = !chosen.isEmpty() && chosen != QLatin1String("-1") && chosen != QLatin1String("0")
            ? chosen
            : GeUsersUnderMyManage(secUser.User_id);
        // Without this test, a user who manages nobody would get "5,", which is not a valid SQL
        // list.
        if (!x.isEmpty())
            r += u',' + x;
    }
    return r;
}

// Runs the query again with the present choices. For user 5 on the treatments page without "Show
// All" the condition reads (Seen=0)and(InboxIgnore=0)and(To_User_ID in ( 5)) and
// (WorkflowInbox.Treatment_id>0).
void TNotificationView::load(Page &page)
{
    // The treatment id splits the inbox: above 0 belongs to the treatments page, 0 to the general
    // one.
    QString c = QStringLiteral("(To_User_ID in ( %1)) and (WorkflowInbox.Treatment_id%2)")
                    .arg(recipients(), page.treatments ? QStringLiteral(">0") : QStringLiteral("=0"));
    // Put in front with its own "and", so the rest of the condition is the same in both cases.
    if (!page.showAll->isChecked())
        c = QStringLiteral("(Seen=0)and(InboxIgnore=0)and") + c;
    SetTable(*page.db, page.provider, baseSql() + QStringLiteral(" Where ") + c + QStringLiteral(" order by WorkflowInbox.InboxId"),
             QString(), true);
    // Also clears the subject and message of the former row when the new result is empty.
    showCurrent(page);
}

void TNotificationView::showCurrent(Page &page)
{
    // Fields are read only when there is a current row; a closed or empty dataset blanks both
    // texts.
    const bool row = page.db->active() && !page.db->isEmpty();
    page.subject->setText(row ? page.db->fieldByName(u"Notify_Subject")->asString() : QString());
    // The message reads in the interface's direction whatever its first words are (an English
    // message stands at the right of the Arabic view, as the rest of the window does), where a
    // plain text view would guess the direction from the text.
    const Qt::LayoutDirection direction = page.body->layoutDirection();
    // Starts from the document's present option, so its other settings, such as wrapping, are
    // kept.
    QTextOption option = page.body->document()->defaultTextOption();
    option.setTextDirection(direction);
    option.setAlignment(QStyle::visualAlignment(direction, Qt::AlignLeading)); // a plain layout never mirrors it
    page.body->document()->setDefaultTextOption(option);
    page.body->setPlainText(row ? page.db->fieldByName(u"Notify_Message")->asString() : QString());
}

// The change is made by the server under the row's InboxId; the local dataset is not edited.
void TNotificationView::mark(Page &page, bool ignore)
{
    // With no current row there is nothing to mark, and the press is ignored without a message.
    if (!page.db->active() || page.db->isEmpty())
        return;
    // A refusal raises the server's error text and skips the reload, so the list stays as it was.
    if (!WorkflowCalls::MarkInbox(page.db->fieldByName(u"InboxId")->asInteger(), ignore))
        RaiseErrr(WorkflowCalls::lastError());
    // Without "Show All" the marked row drops out of the list here; with it, the row stays and
    // changes colour.
    load(page);
    UpdateNotification();
}

void TNotificationView::sendNotify()
{
    // 0 makes the editor start a new template; on "Ok" it is replaced by the stored id.
    int id = 0;
    // A cancelled editor delivers nothing, even if the template was already saved while recipients
    // were being added.
    if (!Notification_Edits(id) || id <= 0)
        return;
    // Gets the id alone, so the template must already be stored with its recipients, which "Ok"
    // ensures.
    AddSpecificInboxNotifications(id);
    // A notification the user sent himself (or one of the users he watches) shows at once, and
    // the main window's count follows without waiting for the workflow timer.
    load(Treat);
    load(General);
    UpdateNotification();
}

void TNotificationView::FxBeforeOpen()
{
    // The inner join leaves out users without an employee record, since the names shown come from
    // Employees.
    FillListData(cbEmployees,
                 QStringLiteral("select secUsers.User_id, Employees.Name_a, Employees.Name_e from secUsers inner join Employees on "
                                "(secUsers.Emp_ID = Employees.Emp_ID) where secUsers.user_ID in (%1) ")
                     .arg(GeUsersUnderMyManage(secUser.User_id)),
                 QStringLiteral("User_id"), QStringLiteral("Name_a"), QStringLiteral("Name_e"), true, true);
    load(Treat);
    load(General);
    // The two flag fields, separated by a bar; rowTextColor() reads the same two.
    SetGridBooleanColumProb(this, QStringLiteral("Seen|InboxIgnore"));
}

void Notification_Views()
{
    // A QPointer turns null when the window deletes itself on closing, so a later call does not
    // meet a stale address.
    static QPointer<TNotificationView> window;
    openScreen(window, kScreenKey, [] { return new TNotificationView; });
}
