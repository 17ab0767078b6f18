// The assignment, late-document and user-performance report windows.
#include "workflow/workflowreports.h"
#include "client/screenwindow.h"
#include "workflow/latecondition.h"

#include "client/userselect.h"
#include "archive/pickers.h"
#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "core/commonroutines.h"
#include "core/dates.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/field.h"
#include "reports/reportengine.h"
#include "reports/reportfiles.h"
#include "reports/reportpreview.h"
#include "ui/formroutines.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>

namespace {

// Runs three reports from one parameter window: a table of texts and flags decides which inputs
// the window shows, and the window's kind decides the statement and its criteria. The pickers
// store ids and yyyymmdd numbers, Criteria turns those that are set into conditions, and sql wraps
// them in the kind's select with its ordering or grouping. openData hands that statement to the
// server under the kind's provider name and opens the dataset, which Print then passes to a report
// template. The enum value indexes both the table and the array of open windows, so the order of
// the kinds must agree in all three places.
struct ReportKind
{
    const char *screenKey, *windowName, *provider, *templateName;
    // A is the Arabic text and E the English one; the caption pair titles the window, the
    // registered pair names the screen in the screen list.
    QString captionA, captionE, registeredA, registeredE;
    // Whether the window gets the folder row and the two date rows. Where a flag is false the
    // matching edits and buttons stay null, so code that touches them must test them first.
    bool folder, period;
};

const ReportKind &kindOf(WorkflowReport k)
{
    // The rows stand in the order of the WorkflowReport enumerators, because the enum value is the
    // index. The array is static, so the reference returned stays valid after the call.
    static const ReportKind kinds[] = {
        {"Rep_Assignment_Documents", "RepAssignmentDocuments", "Rep_Assignment_Documents3", "Rep_Assignment_Documents",
         QStringLiteral("وثائق مخصصة لمستخدم خلال فترة "), QStringLiteral("Assigned Document to user"),
         QStringLiteral("تقرير وثائق مخصصة لمستخدم خلال فترة "), QStringLiteral("Assigned Document to user report"), true,
         true},
        {"Rep_Late_Document", "RepLateDocument", "Rep_Late_Document3", "Rep_Late_Document",
         QStringLiteral("الوثائق المتأخرة"), QStringLiteral("Late Document "), QStringLiteral("تقرير الوثائق المتأخرة"),
         QStringLiteral("Late Document report"), true, false},
        {"Rep_User_Performance", "RepUserPerformance", "Rep_User_Performance3", "Rep_User_Performance",
         QStringLiteral("اداء الموظفين على المعاملات"), QStringLiteral("User Performance"),
         QStringLiteral("تقرير اداء الموظفين على المعاملات"), QStringLiteral("User Performance report"), false, true},
    };
    return kinds[int(k)];
}

// The document columns both document reports list.
const char *const kDocumentColumns =
    "select Doc_Store.*, Doc_Ver.Doc_size, secUsers.User_name, Sec1.User_name as lockUserName, "
    "[Folders].[Caption], [Classes].[Class_name], [Folders].[Parent_id], Doc_Assignent.DeadeLine_Date, "
    "Doc_Assignent.Assignment_Id, Doc_Assignent.Assigned_to_IDS, Doc_Assignent.Assign_Date, "
    "Doc_Assignent.Assign_Time, Doc_Assignent.Assigned_to_UserNames, Sec3.User_name as AssignedFrom ";

// Joins through Current_Assignment_Id, so a document appears with its current assignment only, and
// one without an assignment drops out. The folder is joined inner as well, while a missing user or
// class merely leaves its columns empty.
QString assignmentSql()
{
    return QLatin1String(kDocumentColumns)
           + QStringLiteral(
               "from Doc_Store "
               "inner join Doc_Assignent on Doc_Store.Current_Assignment_Id = Doc_Assignent.Assignment_Id "
               "inner join Doc_Ver on (Doc_Store.Doc_id = Doc_Ver.Doc_id and Doc_Store.Doc_ver = Doc_Ver.Doc_ver) "
               "inner join Folders on Doc_Store.Folder_id = Folders.Folder_id "
               "left join secUsers Sec3 on Doc_Assignent.User_id = Sec3.User_id "
               "left join secUsers on Doc_Ver.User_id = secUsers.User_id "
               "left join Classes on Doc_Store.Class_id = Classes.Class_id "
               "left join secUsers Sec1 on Doc_Store.User_id = Sec1.User_id ");
}

// Folders is joined left here, unlike in assignmentSql, so a late document is listed even when its
// folder row is missing. A folder criterion tests Folders.Folder_id and removes such rows again.
QString lateSql()
{
    // Only documents with a current assignment can be late, so the assignment is joined inner.
    return QLatin1String(kDocumentColumns)
           + QStringLiteral(
               "from Doc_Store "
               "inner join Doc_Ver on (Doc_Store.Doc_id = Doc_Ver.Doc_id and Doc_Store.Doc_ver = Doc_Ver.Doc_ver) "
               "inner join Doc_Assignent on Doc_Store.Current_Assignment_Id = Doc_Assignent.Assignment_Id "
               "left join secUsers on Doc_Ver.User_id = secUsers.User_id "
               "left join secUsers Sec1 on Doc_Store.User_id = Sec1.User_id "
               "left join Folders on Doc_Store.Folder_id = Folders.Folder_id "
               "left join Classes on Doc_Store.Class_id = Classes.Class_id "
               "left join secUsers Sec3 on Doc_Assignent.User_id = Sec3.User_id ");
}

// One row per completing user; assignments without a matching user are dropped by the inner join.
// EarlyDays is assumed minus actual, so 10 assumed and 7 actual days give 3, and a negative sum
// means the user was late overall. The text stops after the join because sql appends the where and
// the group by.
QString performanceSql()
{
    return QStringLiteral(
        "select Completed_User_ID, secUsers.User_name as Completed_UserName, sum( Assumed_Days) as Assumed_Days, "
        "sum(Actual_Days) as Actual_Days, sum((Assumed_Days -Actual_Days )) as  EarlyDays "
        "from Doc_Assignent inner join secUsers on Doc_Assignent.Completed_User_ID = secUsers.User_id");
}

QString dateText(int yyyymmdd)
{
    return displayDate(intToQDate(yyyymmdd));
}

// Lays out label, edit and "..." button in columns 0 to 2 of the given row. The widgets come back
// through the reference parameters into the caller's members, and the name given yields the object
// names, such as xFrom and btnFrom for From.
void addRow(QGridLayout *grid, int row, QWidget *parent, const QString &a, const QString &e, QLineEdit *&edit,
            QPushButton *&button, const char *name)
{
    edit = new QLineEdit(parent);
    // The text only mirrors an id or date kept in the window; typed text would not reach the
    // criteria.
    edit->setReadOnly(true);
    edit->setObjectName(QStringLiteral("x") + QLatin1String(name));
    button = addCommandButton(parent, QStringLiteral("btn") + QLatin1String(name), QStringLiteral("..."),
                              QStringLiteral("..."));
    button->setFixedWidth(32);
    grid->addWidget(new QLabel(BiStr(a, e), parent), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(button, row, 2);
}

} // namespace

// Builds the rows the kind's flags ask for, then the calculated columns, then the connections. No
// rows are read here; that waits for Print.
TRepWorkflow::TRepWorkflow(WorkflowReport kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    const ReportKind &k = kindOf(kind);
    setObjectName(QLatin1String(k.windowName));
    // Closing the window deletes it, so a pointer kept elsewhere has to clear itself, like the
    // QPointer in showReportWindow.
    setAttribute(Qt::WA_DeleteOnClose);
    setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(BiStr(k.captionA, k.captionE));
    DB = new DataSet(this);
    DB->setReadOnly(true);

    auto *grid = new QGridLayout(this);
    int row = 0;
    if (k.folder)
        addRow(grid, row++, this, QStringLiteral("اسم المجلد:"), QStringLiteral("Folder Name :"), xFolderName, btnFolder,
               "FolderName");
    addRow(grid, row++, this, QStringLiteral("اسم المستخدم :"), QStringLiteral("User Name :"), xUserName, btnUser,
           "UserName");
    if (k.period) {
        addRow(grid, row++, this, QStringLiteral("من :"), QStringLiteral("From : "), xFrom, btnFrom, "From");
        addRow(grid, row++, this, QStringLiteral("إلى :"), QStringLiteral("To :"), xTo, btnTo, "To");
    }
    auto *buttons = new QHBoxLayout;
    btnPrint = addCommandButton(this, QStringLiteral("btnPrint"), QStringLiteral("طباعة"), QStringLiteral("Print"));
    btnClose = addCommandButton(this, QStringLiteral("btnClose"), QStringLiteral("إغلاق"), QStringLiteral("Close"));
    buttons->addStretch();
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnClose);
    grid->addLayout(buttons, row, 0, 1, 3);
    // By now row equals the number of parameter rows, so the height follows it: 4 rows for
    // assigned documents give 180, 3 for user performance 150, 2 for late documents 120.
    resize(380, 60 + 30 * row);

    // The performance statement selects no Locked, Doc_size or Status_id, so these fields and
    // their handler must stay off that report.
    if (kind != WorkflowReport::UserPerformance) {
        // The document reports add the size, the user holding the document and its status.
        DB->addCalculatedField(QStringLiteral("DocSize"), FieldType::String, 32);
        DB->addCalculatedField(QStringLiteral("CurrentUser"), FieldType::String, 50);
        DB->addCalculatedField(QStringLiteral("DocStatus"), FieldType::String, 32);
        DB->onCalcFields = [](DataSet &d) {
            const bool locked = d.fieldByName(u"Locked")->asInteger() == 1;
            d.fieldByName(u"DocSize")->setValue(FileSizeToString(d.fieldByName(u"Doc_size")->asFloat()));
            // A locked document shows the user from Doc_Store (lockUserName), any other the user
            // of its current version (User_name).
            d.fieldByName(u"CurrentUser")
                ->setValue(d.fieldByName(locked ? u"lockUserName" : u"User_name")->asString());
            // The lock is tested before Status_id, and a status other than 0 or 1 leaves the text
            // empty.
            QString status;
            if (locked)
                status = BiMsg(QStringLiteral("مغلق"), QStringLiteral("Locked"));
            else if (d.fieldByName(u"Status_id")->asInteger() == 0)
                status = BiMsg(QStringLiteral("في الأرشيف"), QStringLiteral("Archived"));
            else if (d.fieldByName(u"Status_id")->asInteger() == 1)
                status = BiMsg(QStringLiteral("خارج الأرشيف"), QStringLiteral("Checked-out"));
            d.fieldByName(u"DocStatus")->setValue(status);
        };
    }

    if (btnFolder)
        connect(btnFolder, &QPushButton::clicked, this, [this] {
            HandleErrors([this] {
                // The picker works on copies, so a cancelled choice leaves the folder in use
                // unchanged.
                int id = m_folderId;
                QString caption;
                if (SelectFolder(id, caption))
                    setFolder(id, caption);
            });
        });
    connect(btnUser, &QPushButton::clicked, this, [this] {
        HandleErrors([this] {
            // A cancelled SelectUserData empties the name passed to it, so it gets locals and the
            // window takes them over only on true.
            int id = m_userId;
            QString name;
            if (SelectUserData(id, name))
                setUser(id, name);
        });
    });
    // Connects one date button; from tells which bound it sets. The null test is for the late
    // report, which has no date rows.
    const auto datePicker = [this](QPushButton *b, bool from) {
        if (!b)
            return;
        connect(b, &QPushButton::clicked, this, [this, from] {
            HandleErrors([this, from] {
                int date = 0;
                // setPeriod writes both bounds, so the one that was not picked is passed on with
                // its present value.
                if (Select_Date(date, false))
                    from ? setPeriod(date, m_to) : setPeriod(m_from, date);
            });
        });
    };
    datePicker(btnFrom, true);
    datePicker(btnTo, false);
    connect(btnPrint, &QPushButton::clicked, this, [this] { HandleErrors([this] { Print(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] {
        closeHostWindow(this);
    });
}

TRepWorkflow::~TRepWorkflow()
{
    // The provider name comes from the kind and not from DB, so it is the same whether or not
    // Print ever ran.
    closeDataSetProvider(*DB, QLatin1String(kindOf(m_kind).provider));
}

// Id 0 means no folder criterion. The performance window has no folder edit; an id set there is
// kept, but Criteria ignores it.
void TRepWorkflow::setFolder(int id, const QString &caption)
{
    m_folderId = id;
    if (xFolderName)
        xFolderName->setText(caption);
}

// Id 0 means all users. No null test is needed, since the user row is built for every kind.
void TRepWorkflow::setUser(int id, const QString &name)
{
    m_userId = id;
    xUserName->setText(name);
}

// Replaces both bounds together. The late report has no date edits and Criteria does not apply a
// period to it, so there the numbers are only stored.
void TRepWorkflow::setPeriod(int from, int to)
{
    m_from = from;
    m_to = to;
    if (xFrom)
        xFrom->setText(from ? dateText(from) : QString());
    if (xTo)
        xTo->setText(to ? dateText(to) : QString());
}

// Gathers the conditions that apply to the kind; an empty result means no where clause. A
// performance report for user 5 from 20240101 with no end date gets two: Completed_User_ID=5 and
// ([Assign_Date] >=20240101).
QString TRepWorkflow::Criteria() const
{
    QString cri;
    if (m_kind == WorkflowReport::LateDocuments) {
        // Lateness is measured by the server's date, so the client's clock does not matter.
        // serverToday can throw, and the error then passes through sql to its caller.
        AddTo(lateAssignmentCondition(QStringLiteral("Doc_Assignent"), serverToday()), cri, true);
    }
    if (m_userId != 0) {
        // The performance report filters on who completed the assignment, the document reports on
        // whom it is assigned to.
        if (m_kind == WorkflowReport::UserPerformance) {
            AddTo(QStringLiteral("Completed_User_ID=%1").arg(m_userId), cri, true);
        } else {
            const QString u = QString::number(m_userId);
            // Assigned_to_IDS holds ids separated by commas, so the id is matched as first, last,
            // middle or sole entry. The commas keep user 5 from matching the list 15,7. arg
            // replaces each %1 and leaves the other percent signs, which no digit follows, as
            // wildcards.
            AddTo(QStringLiteral("((Doc_Assignent.Assigned_to_IDS like '%1,%') or (Doc_Assignent.Assigned_to_IDS like '%,%1') "
                                 "or (Doc_Assignent.Assigned_to_IDS like '%,%1,%') or (Doc_Assignent.Assigned_to_IDS = '%1'))")
                      .arg(u),
                  cri, true);
        }
    }
    if (m_folderId != 0 && m_kind != WorkflowReport::UserPerformance) {
        const QString id = QString::number(m_folderId);
        // The children arrive as comma-separated text and are listed after the folder itself:
        // folder 7 with children 8,9 gives in (7,8,9), and without children it is a plain
        // comparison with 7.
        const QString children = docAdmin->FolderChildren(m_folderId);
        AddTo(children.isEmpty() ? QStringLiteral("(Folders.Folder_id =") + id + u')'
                                 : QStringLiteral("(Folders.Folder_id in (") + id + u',' + children + QStringLiteral("))"),
              cri, true);
    }
    if (m_kind != WorkflowReport::LateDocuments) {
        // Both ends are included, and a single bound leaves the other side open. Numbers in
        // yyyymmdd form compare in date order, as 20240131 is less than 20240201.
        if (m_from && m_to)
            AddTo(QStringLiteral("([Assign_Date] between %1 and %2)").arg(m_from).arg(m_to), cri, true);
        else if (m_from)
            AddTo(QStringLiteral("([Assign_Date] >=%1)").arg(m_from), cri, true);
        else if (m_to)
            AddTo(QStringLiteral(" ([Assign_Date] <=%1)").arg(m_to), cri, true);
    }
    return cri;
}

QString TRepWorkflow::sql() const
{
    const QString cri = Criteria();
    const QString where = cri.isEmpty() ? QString() : QStringLiteral("  where ") + cri;
    switch (m_kind) {
    case WorkflowReport::AssignedDocuments:
        return assignmentSql() + where + QStringLiteral(" order by [Folders].[Parent_id] ,[Folders].[Folder_Code] ");
    case WorkflowReport::LateDocuments:
        return lateSql() + where + QStringLiteral(" order by [Folders].[Parent_id] ,[Folders].[Folder_Code] ");
    case WorkflowReport::UserPerformance:
        break;
    }
    // Only the performance kind gets here, through the break above. The group by has to name both
    // selected columns that are not sums.
    return performanceSql() + where + QStringLiteral(" group by \tCompleted_User_ID  , SecUsers.User_name ");
}

void TRepWorkflow::openData()
{
    // Closed first, so that a repeated Print reads again with the present criteria.
    DB->close();
    DB->setRemoteServer(&DM->TdocAdmin);
    const QString provider = QLatin1String(kindOf(m_kind).provider);
    DB->setProviderName(provider);
    // The statement has to be in place before open, which reads through this provider. A refusal
    // raises the server's message, so Print ends before any preview.
    if (!docAdmin->SetProviderSQLEncr(provider, sql(), QString()))
        RaiseError(docAdmin->ErrorMessage());
    DB->open();
}

void TRepWorkflow::Print()
{
    openData();
    Report rep;
    // Loaded after the rows are read; a template that fails to load is shown as an error and no
    // preview opens.
    if (!loadReportTemplate(rep, QLatin1String(kindOf(m_kind).templateName))) {
        ShowError(rep.errorText());
        return;
    }
    rep.setDataSet(QStringLiteral("db"), DB);
    showReport(rep);
}

namespace {
void showReportWindow(WorkflowReport kind)
{
    // Each kind has a slot of its own, so the three reports can be open side by side. The slot
    // turns null when its window is deleted on closing, and openScreen can then have a new one
    // made.
    static QPointer<TRepWorkflow> windows[3];
    openScreen(windows[int(kind) % 3], QLatin1String(kindOf(kind).screenKey), [kind] { return new TRepWorkflow(kind); });
}
} // namespace

void ShowRepAssignmentDocuments() { showReportWindow(WorkflowReport::AssignedDocuments); }
void ShowRep_Late_Document() { showReportWindow(WorkflowReport::LateDocuments); }
void ShowRep_User_Performance() { showReportWindow(WorkflowReport::UserPerformance); }

void RegisterWorkflowReports()
{
    for (WorkflowReport kind :
         {WorkflowReport::AssignedDocuments, WorkflowReport::LateDocuments, WorkflowReport::UserPerformance}) {
        const ReportKind &k = kindOf(kind);
        // The screen list takes the English name before the Arabic one, the reverse of BiStr.
        AddToScreenList(QLatin1String(k.screenKey), k.registeredE, k.registeredA);
    }
    RegisterProc(QStringLiteral("ShowRepAssignmentDocuments"), [] { HandleErrors(ShowRepAssignmentDocuments); },
                 {QLatin1String(kindOf(WorkflowReport::AssignedDocuments).screenKey)});
    RegisterProc(QStringLiteral("ShowRep_Late_Document"), [] { HandleErrors(ShowRep_Late_Document); },
                 {QLatin1String(kindOf(WorkflowReport::LateDocuments).screenKey)});
    RegisterProc(QStringLiteral("ShowRep_User_Performance"), [] { HandleErrors(ShowRep_User_Performance); },
                 {QLatin1String(kindOf(WorkflowReport::UserPerformance).screenKey)});
}
