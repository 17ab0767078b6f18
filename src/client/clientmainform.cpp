// The main window and the start-up sequence.
#include "client/clientmainform.h"

#include "client/datamodule.h"
#include "client/dialoghelpers.h"
#include "client/seclogin.h"
#include "client/setupconnection.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/commonroutines.h"
#include "core/paths.h"
#include "core/registries.h"
#include "core/version.h"
#include "ui/about/appabout.h"
#include "ui/formroutines.h"
#include "ui/icons.h"
#include "ui/modal.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"
#include "ui/tx11pagecontrol.h"
#include "ui/tx60msgholder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Holds the client's main window together: a toolbar with three menus, a "Go to" side bar and an
// area for child windows. The constructor builds the widgets and starts a one-second timer; its
// tick runs TimerTimer, which connects, compares the server's version, logs in and then starts the
// workflow timer. Most commands run a procedure by its name, and offerCommands enables those that
// the current user is offered. m_loggedIn holds back the workflow pass until a user is known, and
// m_ending keeps the program from being ended twice.
TClientMainForm *ClientMainForm = nullptr;
// When set, it is called with the exit code in place of QCoreApplication::exit.
std::function<void(int)> TClientMainForm::Terminate;

namespace {

const QString ArabicTitle = QStringLiteral("نظام تارفين للأرشفة");
const QString EnglishTitle = QStringLiteral("Tarvane  System");

void clearTempFolder()
{
    // Every entry of the Temp folder goes; errors are ignored.
    QDir temp(TempPath());
    if (!temp.exists())
        return;
    const auto entries = temp.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &fi : entries) {
        // A link to a folder is removed as a link; going into it would delete files outside the
        // Temp folder.
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}

} // namespace

TClientMainForm::TClientMainForm(QWidget *parent) : QMainWindow(parent)
{
    // Set first, so that code called while the window is being built can already reach it.
    ClientMainForm = this;
    setObjectName(QStringLiteral("ClientMainForm"));

    // The language comes first: every caption below is taken in it.
    const int gui = IniFile(ConfigFile()).readInteger(QStringLiteral("Global"), QStringLiteral("GUI"), 0);
    SetApplicationLanguage(gui == 1);

    Fx = new Tx11Form(this);
    Fx->SetOptions(FoSavePosition | FoSaveSize | FoAutoFree);
    Fx->SetCapA(ArabicTitle);
    Fx->SetCapE(EnglishTitle);
    // The numbers are the keys by which the rest of the class fetches these texts, for example 1
    // for the question before ending, 4 for the language link and 7 for the title with a user
    // name. Renumbering one means changing its GetBiMsg or IndexOf call too.
    TxBiStrings &m = Fx->BiStrings();
    m.Add(1, QStringLiteral("سيتم إنهاء العمل بالبرنامج."), QStringLiteral("Attempt to end the program."));
    m.Add(2, QStringLiteral("جاري الإتصال بالخادم..."), QStringLiteral("Connecting to host..."));
    m.Add(3, QStringLiteral("تسجيل الدخول إلى الأرشيف..."), QStringLiteral("Log into archiving..."));
    m.Add(4, QStringLiteral("الواجهة الإنجليزية English Interface"), QStringLiteral("الواجهة العربية Arabic interface"));
    m.Add(5, QStringLiteral("سيتم إغلاق البرنامج لعمل التغيير فى اللغة"),
          QStringLiteral("The program will be closed to take effect."));
    m.Add(6, QStringLiteral("اصدار  الخادم ليس هو اصدار البرنامج  "),
          QStringLiteral("The Server version and client version are not the same."));
    m.Add(7, ArabicTitle + QStringLiteral("    Tarvane"), EnglishTitle);

    // Needed before buildGoTo, which takes the side bar's heading from item 1.
    Msg1 = new Tx60MsgHolder(this, QStringLiteral("Msg1"));
    Msg1->Add(1, QStringLiteral("الذهاب الى "), QStringLiteral("Go to"));
    Msg1->Add(2, QStringLiteral(" الملفات الموجهة لي "), QStringLiteral("Assigned to me"));
    Msg1->Add(3, QStringLiteral("تنبيهات "), QStringLiteral("Notifications"));
    // The four patterns find an id in a comma-separated list when it stands first, last, in the
    // middle or alone. With 5 for @1 they match "5,7", "3,5", "3,5,7" and "5", but not "15".
    Msg1->Add(4, QString(),
              QStringLiteral("(( Doc_Assignent.Assigned_to_IDS) like ('@1,*') ) or\r\n"
                             " (( Doc_Assignent.Assigned_to_IDS) like ('*,@1') ) or\r\n"
                             " (( Doc_Assignent.Assigned_to_IDS) like ('*,@1,*'))  or\r\n"
                             "  (( Doc_Assignent.Assigned_to_IDS) like ('@1'))"));
    Msg1->Add(5, QStringLiteral("المعاملات الموجه "), QStringLiteral("Treatment Assigned"));
    Msg1->Add(6, QStringLiteral("المعاملات المتأخرة"), QStringLiteral("Late Treatment"));

    Mdi = new QMdiArea(this);
    Mdi->setObjectName(QStringLiteral("Mdi"));
    Mdi->setBackground(QColor(0xe8, 0xee, 0xf4));
    // Closing a window returns to the one used before it.
    Mdi->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    givePageKeysToPages(Mdi);
    // Has to run before buildMenus, because several menu items keep a pointer to the buttons made
    // here.
    buildGoTo();
    spl1 = new QSplitter(Qt::Horizontal, this);
    spl1->setObjectName(QStringLiteral("spl1"));
    spl1->addWidget(ToolBar);
    spl1->addWidget(Mdi);
    // Extra width goes to the window area, not to the side bar.
    spl1->setStretchFactor(1, 1);
    spl1->setChildrenCollapsible(false);
    setCentralWidget(spl1);
    buildMenus();

    Cap1 = new QLabel(this);
    Cap1->setObjectName(QStringLiteral("Cap1"));
    statusBar()->addWidget(Cap1, 1);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    // The start-up runs from the event loop a second after the constructor, not inside it, so its
    // dialogs open over a finished window.
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { HandleErrors([this] { TimerTimer(); }); });
    WorkflowT = new QTimer(this);
    WorkflowT->setObjectName(QStringLiteral("WorkflowT"));
    // 50 seconds between two workflow passes. The timer is started by TimerTimer after a login,
    // not here.
    WorkflowT->setInterval(50000);
    connect(WorkflowT, &QTimer::timeout, this, &TClientMainForm::WorkflowTTimer);

    // The link names the other language, the one a click changes to.
    GUI->setText(Fx->GetBiMsg(4));
    // Nobody is logged in yet. TimerTimer calls this again once the user is known.
    offerCommands();
    Fx->BeforeOpen = [this](QWidget *, bool &) { FxBeforeOpen(); };
    // The close query: the user confirms (not while a server call runs); then the timers stop
    // and the connection closes, errors ignored.
    Fx->BeforeClose = [this](QWidget *, bool &cancel) {
        // The order matters. An end already under way asks nothing, a running server call refuses
        // without a message, and the user is asked last, once the child windows have agreed to
        // close.
        if (!m_ending && ((DM && DM->Conn->busy()) || !ChildrenMayClose() || !Sure(Fx->GetBiMsg(1), false))) {
            cancel = true;
            return;
        }
        // The timers stop before the connection closes, so that no tick starts work on a closed
        // connection.
        Timer->stop();
        WorkflowT->stop();
        if (DM)
            DM->Conn->Close();
    };
    Fx->SetLang(isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    // The first start fills the screen's work area; later ones come back as the user left the
    // window (the form companion restores its saved place and size).
    if (QScreen *s = screen())
        resize(s->availableGeometry().size());
    if (!IniFile(ConfigFile()).valueExists(Fx->iniSection(), QStringLiteral("Width")))
        setWindowState(windowState() | Qt::WindowMaximized);
    Timer->start();
}

TClientMainForm::~TClientMainForm()
{
    // The pointer is cleared only if it still means this window and not one made later.
    if (ClientMainForm == this)
        ClientMainForm = nullptr;
}

void TClientMainForm::buildGoTo()
{
    ToolBar = new QFrame(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setFrameShape(QFrame::StyledPanel);
    ToolBar->setMinimumWidth(190);
    ToolBar->setMaximumWidth(320);
    auto *v = new QVBoxLayout(ToolBar);
    CategoryPanel1 = new QLabel(Msg1->GetItem(1), ToolBar);
    CategoryPanel1->setObjectName(QStringLiteral("CategoryPanel1"));
    CategoryPanel1->setStyleSheet(QStringLiteral("background:#1f4e79;color:white;font-weight:bold;padding:6px"));
    v->addWidget(CategoryPanel1);
    // Makes one button of the side bar and stores it in the member passed by reference. The
    // procedure name goes into the "Proc" property, where offerCommands looks it up, while a click
    // runs action; the two are given separately and have to agree.
    const auto button = [&](QPushButton *&b, const char *name, const QString &ar, const QString &en,
                            const char *icon, const char *proc, std::function<void()> action) {
        b = new QPushButton(BiStr(ar, en), ToolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("Proc", QString::fromLatin1(proc));
        b->setIcon(themeIcon(QString::fromLatin1(icon)));
        b->setIconSize(QSize(22, 22));
        b->setMinimumHeight(34);
        b->setStyleSheet(QStringLiteral("text-align:left;padding:4px 8px"));
        connect(b, &QPushButton::clicked, this, [action] { HandleErrors(action); });
        v->addWidget(b);
    };
    button(btnTreatement, "btnTreatement", QStringLiteral("المعاملات"), QStringLiteral("Treatments"),
           "x-office-document", "DocTreatmentAdmin", [this] { goTo(QStringLiteral("DocTreatmentAdmin")); });
    button(btnMain, "btnMain", QStringLiteral("الرئيسية"), QStringLiteral("Main"), "go-home", "DocAdminForm",
           [this] { goTo(QStringLiteral("DocAdminForm")); });
    button(btnTreatmentAssignedtoMe, "btnTreatmentAssignedtoMe", QStringLiteral("المعاملات الموجهة"),
           QStringLiteral("Treatment Assigned"), "mail-forward", "DocTreatmentAssigned",
           [this] { goTo(QStringLiteral("DocTreatmentAssigned")); });
    // This button and the two after it run their procedure at each click. The three before it go
    // through goTo, which first looks for a window that is already open.
    button(btnTreatmentLate, "btnTreatmentLate", QStringLiteral("المعاملات المتأخرة"), QStringLiteral("Treatment Late"),
           "x-office-calendar", "SearchTreatmentLate", [] { ExecProc(QStringLiteral("SearchTreatmentLate")); });
    button(btnNotification, "btnNotification", QStringLiteral("تنبيهات"), QStringLiteral("Notifications"),
           "dialog-information", "Notification_Views", [] { ExecProc(QStringLiteral("Notification_Views")); });
    button(btnAssignedtoMe, "btnAssignedtoMe", QStringLiteral("الملفات الموجهة لي"), QStringLiteral("Doc Assigned to me"),
           "internet-mail", "Assignment_ListViews", [] { ExecProc(QStringLiteral("Assignment_ListViews")); });
    v->addStretch();
}

void TClientMainForm::buildMenus()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("MainToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, bar);

    // An item works in one of two ways. With tag 0 it runs its action; with another tag the action
    // is ignored and menuClick decides by tag and hint.
    struct Item
    {
        const char *name;
        const char *en;
        const char *ar;
        std::function<void()> action;
        int tag = 0;
        const char *hint = nullptr;
        bool hidden = false;
        QKeySequence key = {};
        const char *proc = nullptr; // the procedure it runs, when not given by a Tag-100 hint
    };
    const auto menu = [&](QMenu *&m, const char *name, const std::vector<Item> &items) {
        m = new QMenu(this);
        m->setObjectName(QString::fromLatin1(name));
        for (const Item &it : items) {
            auto *a = m->addAction(QString::fromUtf8(it.en));
            a->setObjectName(QString::fromLatin1(it.name));
            // Both captions are registered under the object name, so the names have to differ from
            // one another.
            Fx->BiMenuItems().Add(a->objectName(), QString::fromUtf8(it.ar), QString::fromUtf8(it.en));
            a->setProperty("Tag", it.tag);
            if (it.hint)
                a->setProperty("Hint", QString::fromLatin1(it.hint));
            // For tag 100 the hint is itself the procedure name, so "WorkFlowEdit" is also what
            // offerCommands checks. Items with neither, such as "Switch user", get no "Proc" and
            // are left enabled.
            if (it.proc || it.tag == 100)
                a->setProperty("Proc", QString::fromLatin1(it.proc ? it.proc : it.hint));
            a->setVisible(!it.hidden);
            if (!it.key.isEmpty())
                a->setShortcut(it.key);
            if (it.tag)
                connect(a, &QAction::triggered, this, [this, a] { HandleErrors([this, a] { menuClick(a); }); });
            else
                connect(a, &QAction::triggered, this, [f = it.action] { HandleErrors(f); });
        }
    };
    // An item that runs a procedure names it, so that it is offered only to who may open it.
    const auto run = [](const char *name) { return [n = QString::fromLatin1(name)] { ExecProc(n); }; };
    const auto item = [&run](const char *name, const char *en, const char *ar, const char *procName) {
        Item it{name, en, ar, run(procName)};
        it.proc = procName;
        return it;
    };
    // An item that does what a "Go to" button does, offered as the button is.
    const auto viaButton = [](const char *name, const char *en, const char *ar, QPushButton *b, const char *procName) {
        // The pointer is copied when the menu is built, so the button must exist by then. A click
        // on a disabled button does nothing, so the item cannot get round the button's state.
        Item it{name, en, ar, [b] { b->click(); }};
        it.proc = procName;
        return it;
    };
    // Workflow Design is created with hidden set, so it is in the menu but not shown.
    menu(MenuSettings, "MenuSettings",
         {item("miMainSetup", "Main Setup", "الإعدادات الرئيسية", "ShowMainSetup"),
          item("miDepartments", "Departments", "الإدارات", "DepTree"),
          item("miEmployees", "Employees", "الموظفون", "EmpList"),
          {"miWorkflowDesign", "Workflow Design", "تصميم سير العمل", {}, 100, "WorkFlowEdit", true},
          item("miSetupOptions", "Setup Options", "خيارات الإعداد", "ShowSetupOptions"),
          item("miSecurity", "Security", "الصلاحيات", "ShowGroupSec"),
          {"miSwitchUser", "Switch user", "تبديل المستخدم", [this] { switchUser(); }},
          {"miAbout", "About", "حول البرنامج", [this] { showAbout(); }},
          {"miEndProgram", "End program", "إنهاء البرنامج", [this] { endProgramItem(); }, 0, nullptr, false,
           QKeySequence(Qt::ALT | Qt::Key_X)}});
    menu(mOperations, "mOperations",
         {{"miObjectsDataEntry", "Objects Data Entry", "إدخال بيانات الكائنات", {}, 100, "ShowGeneralTableForms"},
          {"miMailSender", "Mail Sender", "مرسل البريد", {}, 100, "MailSenderMan"},
          viaButton("miTreatments", "Treatments", "المعاملات", btnTreatement, "DocTreatmentAdmin"),
          viaButton("miArchive", "Archive", "الأرشيف", btnMain, "DocAdminForm"),
          viaButton("miTreatmentAssigned", "Treatment Assigned", "المعاملات الموجهة", btnTreatmentAssignedtoMe,
                    "DocTreatmentAssigned"),
          viaButton("miAssignedToMe", "Assigned to me", "الملفات الموجهة لي", btnAssignedtoMe, "Assignment_ListViews"),
          viaButton("miNotifications", "Notifications", "التنبيهات", btnNotification, "Notification_Views"),
          item("miTreatmentsLate", "Treatments late", "المعاملات المتأخرة", "SearchTreatmentLate"),
          item("miBarcodePrinting", "Barcode printing ", "طباعة الباركود", "ShowDocBarcode"),
          item("miTreatmentBarcode", "Treatment Barcode Printing", "طباعة باركود المعاملات", "ShowTreatmentBarcode")});
    menu(mRep, "mRep",
         {item("miFolderDetails", "Folder details", "تفاصيل المجلدات", "ShowRepFolderDetails"),
          item("miAssignedDocuments", "Assigned Document to user", "الوثائق الموجهة للمستخدم", "ShowRepAssignmentDocuments"),
          item("miLateDocument", "Late Document ", "الوثائق المتأخرة", "ShowRep_Late_Document"),
          item("miUserPerformance", "User Performance", "أداء المستخدم", "ShowRep_User_Performance")});

    const auto dropButton = [&](QToolButton *&b, const char *name, const QString &ar, const QString &en, QMenu *m,
                                const char *icon) {
        b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(BiStr(ar, en));
        b->setIcon(themeIcon(QString::fromLatin1(icon)));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // A press anywhere on the button opens the menu, as the button has no action of its own.
        b->setPopupMode(QToolButton::InstantPopup);
        b->setMenu(m);
        bar->addWidget(b);
    };
    dropButton(btnSettings, "btnSettings", QStringLiteral("الإعدادات"), QStringLiteral("Settings"), MenuSettings,
               "preferences-system");
    dropButton(btnOperations, "btnOperations", QStringLiteral("العمليات"), QStringLiteral("&Operations"), mOperations,
               "applications-system");
    // The "&" in the English caption already gives Alt+O, but the Arabic caption has none, so the
    // key is set for both.
    btnOperations->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    dropButton(btnReports, "btnReports", QStringLiteral("التقارير"), QStringLiteral("Reports"), mRep,
               "x-office-spreadsheet");
    bar->addSeparator();
    xShowToolBar = new QCheckBox(BiStr(QStringLiteral("إظهار شريط الأدوات"), QStringLiteral("Show ToolBar")), bar);
    xShowToolBar->setObjectName(QStringLiteral("xShowToolBar"));
    xShowToolBar->setChecked(true);
    connect(xShowToolBar, &QCheckBox::toggled, this, [this](bool on) {
        ToolBar->setVisible(on);
        // handle(1) is the divider between the side bar and the window area; it is shown and
        // hidden together with the side bar.
        if (spl1->count() > 0 && spl1->handle(1))
            spl1->handle(1)->setVisible(on);
    });
    bar->addWidget(xShowToolBar);
    bar->addSeparator();
    GUI = new QLabel(bar);
    GUI->setObjectName(QStringLiteral("GUI"));
    GUI->setCursor(Qt::PointingHandCursor);
    GUI->setStyleSheet(QStringLiteral("color:#1f4e79;text-decoration:underline;padding:0 8px"));
    // A label has no click signal, so eventFilter watches for the mouse release.
    GUI->installEventFilter(this);
    bar->addWidget(GUI);
    auto *spacer = new QWidget(bar);
    // Takes up the free width, which pushes the close button to the far end of the bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    btnClose = new QToolButton(bar);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setIcon(themeIcon(QStringLiteral("system-log-out")));
    btnClose->setAutoRaise(true);
    connect(btnClose, &QToolButton::clicked, this, [this] { endProgram(0); });
    bar->addWidget(btnClose);
}

bool TClientMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GUI && event->type() == QEvent::MouseButtonRelease) {
        HandleErrors([this] { guiClick(); });
        // The release is used up here and does not reach the label.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TClientMainForm::FxBeforeOpen()
{
    busy = false;
    setCaptions(QString());
    // Files left in the Temp folder by an earlier run are removed before this one makes its own.
    clearTempFolder();
    CategoryPanel1->setText(Msg1->GetItem(1));
}

void TClientMainForm::setCaptions(const QString &userName)
{
    if (userName.isEmpty()) {
        Fx->SetCapA(ArabicTitle);
        Fx->SetCapE(EnglishTitle);
    } else {
        // IndexOf turns the message number 7 into its position in the list, which is what
        // GetBilingualItem takes.
        const auto title = Fx->BiStrings().GetBilingualItem(Fx->BiStrings().IndexOf(7));
        Fx->SetCapE(title.StrEnglish + QStringLiteral(" (") + userName + QStringLiteral(")"));
        Fx->SetCapA(title.StrArabic + QStringLiteral("     (") + userName + QStringLiteral(")"));
    }
    setWindowTitle(BiStr(Fx->captionA(), Fx->captionE()));
}

// Takes the program from no connection to a logged-in user, at start-up and again from switchUser.
// It answers true once the user is in, and false when the program is ending: exit code 1 when the
// connection settings are declined, 2 for a different version and 3 when the login fails.
bool TClientMainForm::TimerTimer()
{
    // Stopped first, because the dialogs below run their own event loop, where another tick would
    // begin a second start-up inside this one.
    Timer->stop();
    if (!DM)
        RaiseError(QStringLiteral("No connection component."));
    // 1. Connect, with the settings dialog after each failure. A server that takes the
    // connection but cannot answer the version query (not ready, another protocol) counts as
    // a failed connection too.
    QString version;
    for (;;) {
        bool connected = DM->ServerConnect();
        if (connected) {
            try {
                // Asked inside the loop, so that a failure here leads to the settings dialog like
                // a failed connection does.
                version = docAdmin->GetVersion();
            } catch (const std::exception &e) {
                connected = false;
                LogAdd(QStringLiteral("Start-up: the version query failed: ") + errorMessage(e));
                ShowError(DM->Msg->GetBiMsg(1) + QStringLiteral("\r\n") + errorMessage(e));
                // The half-usable connection is closed, so the next round starts with a new one.
                DM->Conn->Close();
            }
        }
        if (connected)
            break;
        // The program may have been ended while a message was open; no further dialog is shown
        // then.
        if (m_ending)
            return false;
        TSetupConnection dialog(this);
        const int r = execModal(&dialog, QDialog::Rejected,
                                QStringLiteral("Connection settings: no display to ask; the program ends"));
        // An accepted dialog goes round the loop and connects again; any other answer ends the
        // program.
        if (r != QDialog::Accepted) {
            endProgram(1);
            return false;
        }
    }
    Cap1->clear();
    // 2. The archive must have this program's schema version.
    if (version != QLatin1String(SchemaVersion)) {
        // The message shown to the user does not name the version, so the log records what the
        // server reported.
        LogAdd(QStringLiteral("Start-up: the server reports version \"%1\"").arg(version));
        ShowError(Fx->GetBiMsg(6));
        endProgram(2);
        return false;
    }
    // 3. Log in.
    Cap1->setText(Fx->GetBiMsg(3));
    if (!AppLogin()) {
        endProgram(3);
        return false;
    }
    Cap1->clear();
    setCaptions(secUser.User_name);
    // The rights are known from here on, so the commands are set again for this user.
    offerCommands();
    // switchUser runs this method again. Without UniqueConnection the slot would then be connected
    // twice and run twice for one signal.
    connect(DM->Conn, &TSQLConnection::loggedInAgain, this, &TClientMainForm::loggedInAgain, Qt::UniqueConnection);
    // 4. The treatments window (for a user who may open it) and 5. the workflow pass, once their
    // modules are in the program.
    if (!procRegistered(QStringLiteral("DocTreatmentAdmin")))
        LogAdd(QStringLiteral("Start-up: the treatments window (DocTreatmentAdmin) is not registered; skipped"));
    else if (procOffered(QStringLiteral("DocTreatmentAdmin")))
        goTo(QStringLiteral("DocTreatmentAdmin"));
    // Has to be set before the call of WorkflowTTimer below, which returns at once while nobody is
    // logged in.
    m_loggedIn = true;
    if (procRegistered(QStringLiteral("WorkflowTTimer"))) {
        WorkflowT->start();
        // The first pass runs right away; otherwise it would come with the first tick, 50 seconds
        // later.
        WorkflowTTimer();
    } else {
        LogAdd(QStringLiteral("Start-up: the workflow pass (WorkflowTTimer) is not registered; skipped"));
    }
    return true;
}

// A new login after a lost session may change who is working, so the title and the enabled
// commands are taken again from the current user.
void TClientMainForm::loggedInAgain()
{
    setCaptions(secUser.User_name);
    offerCommands();
}

void TClientMainForm::WorkflowTTimer()
{
    // While the login after a server restart waits, the new session has no user to count for:
    // the pass comes again at the next tick.
    const auto mayRun = [this] { return m_loggedIn && !m_ending && !DM->Conn->awaitingLogin(); };
    // The pending flag keeps ticks from piling up: if one server call outlasts three ticks, one
    // pass waits, not three.
    if (m_workflowPending || !mayRun())
        return;
    // Timer work waits while a server call is in flight; by then the user may have gone.
    m_workflowPending = true;
    DM->Conn->whenIdle([this, mayRun] {
        // Cleared before the work starts, so a pass that fails does not block the ones after it.
        m_workflowPending = false;
        if (mayRun())
            HandleErrors([] { ExecProc(QStringLiteral("WorkflowTTimer")); });
    });
}

// Enables the menu items and side bar buttons whose procedure is offered and disables the others.
// It runs after each change of user: at construction, after the login and after a repeated login.
void TClientMainForm::offerCommands()
{
    for (QMenu *m : {MenuSettings, mOperations, mRep})
        for (QAction *a : m->actions())
            if (const QString proc = a->property("Proc").toString(); !proc.isEmpty())
                a->setEnabled(procOffered(proc));
    for (QPushButton *b : {btnTreatement, btnMain, btnTreatmentAssignedtoMe, btnTreatmentLate, btnNotification, btnAssignedtoMe})
        b->setEnabled(procOffered(b->property("Proc").toString()));
}

// Puts the numbers on the side bar buttons. The caption is built anew from its message each time,
// so an old number is replaced rather than added to: 3 notifications read "Notifications(3)", then
// 4 read "Notifications(4)".
void TClientMainForm::ShowWorkflowCounters(int assignedDocs, int notifications, int treatments, int lateTreatments)
{
    const auto show = [this](QPushButton *b, int item, int n) {
        b->setText(Msg1->GetItem(item) + QStringLiteral("(%1)").arg(n));
    };
    show(btnAssignedtoMe, 2, assignedDocs);
    show(btnNotification, 3, notifications);
    show(btnTreatmentAssignedtoMe, 5, treatments);
    show(btnTreatmentLate, 6, lateTreatments);
}

void TClientMainForm::switchUser()
{
    // If the child windows are not all closed, the switch is dropped and the present user stays
    // logged in.
    if (!CloseAll())
        return;
    // The login dialog opens on a new connection without a user: the workflow pass waits for
    // the next login, and never speaks over the dialog; the title names nobody meanwhile.
    m_loggedIn = false;
    setCaptions(QString());
    WorkflowT->stop();
    // Called directly, not through the timer: it connects, checks the version, shows the login and
    // starts the workflow timer again.
    TimerTimer();
}

void TClientMainForm::guiClick()
{
    // The program ends with the switch: not over a window's unsaved changes.
    if (!ChildrenMayClose())
        return;
    ShowMsg(Fx->GetBiMsg(5));
    // Read before the language changes, since the lines below need the old direction to choose the
    // new one.
    const bool arabic = isRightToLeft();
    // Written for the next start, where the constructor reads it: from Arabic a 0 is stored, from
    // English a 1.
    IniFile(ConfigFile()).writeInteger(QStringLiteral("Global"), QStringLiteral("GUI"), arabic ? 0 : 1);
    SetApplicationLanguage(!arabic);
    Fx->SetLang(arabic ? Qt::LeftToRight : Qt::RightToLeft);
    GUI->setText(Fx->GetBiMsg(4));
    endProgram(0);
}

void TClientMainForm::endProgramItem()
{
    // The windows are asked before the user is, so the question does not appear when an open
    // window refuses to close.
    if (ChildrenMayClose() && Sure(Fx->GetBiMsg(1), false))
        endProgram(0);
}

void TClientMainForm::showAbout()
{
    QString version;
    // The server is asked only over an open connection; otherwise the dialog gets an empty
    // version.
    if (docAdmin && DM && DM->Conn->Connected())
        version = docAdmin->GetVersion();
    ShowAppAbout(version, this);
}

// Answers null both when no such form is open and when it is open outside this window's area.
QMdiSubWindow *TClientMainForm::ChildForm(const QString &name) const
{
    QWidget *form = findScreen(name);
    QMdiSubWindow *sub = form ? hostSubWindow(form) : nullptr;
    return sub && sub->mdiArea() == Mdi ? sub : nullptr;
}

QMdiSubWindow *TClientMainForm::addChild(QWidget *form)
{
    QMdiSubWindow *s = addScreenSubWindow(Mdi, form);
    form->show();
    s->show();
    Mdi->setActiveSubWindow(s);
    return s;
}

// The same name serves twice, as the name of the open form and as that of the procedure that opens
// it, so the two have to match.
void TClientMainForm::goTo(const QString &formName)
{
    if (QMdiSubWindow *s = ChildForm(formName)) {
        raiseWindow(s->widget());
        return;
    }
    ExecProc(formName);
}

// Tags 100 and 400 run the hint as a procedure and 300 opens it as a form. Any other tag does
// nothing.
void TClientMainForm::menuClick(QObject *sender)
{
    const int tag = sender->property("Tag").toInt();
    const QString hint = sender->property("Hint").toString();
    if (tag == 100 || tag == 400)
        ExecProc(hint);
    else if (tag == 300)
        RunForm(hint);
}

void TClientMainForm::endProgram(int exitCode)
{
    if (m_ending)
        return;
    // Set before anything else is stopped, so that code reached meanwhile, such as the close query
    // or a waiting workflow pass, sees that the end has begun.
    m_ending = true;
    Timer->stop();
    WorkflowT->stop();
    LogAdd(QStringLiteral("Program end (%1)").arg(exitCode));
    if (DM)
        DM->Conn->Close();
    if (Terminate)
        Terminate(exitCode);
    else
        QCoreApplication::exit(exitCode);
    // exit only asks the event loop to return, so the code still gets here and takes the window
    // off the screen.
    hide();
}

void TClientMainForm::closeEvent(QCloseEvent *event)
{
    // Reached only once the close query agreed (see Fx->BeforeClose).
    event->accept();
    // endProgram has already given its exit code; going on would replace it with 0.
    if (m_ending)
        return;
    m_ending = true;
    if (Terminate)
        Terminate(0);
    else
        QCoreApplication::exit(0);
}

// Shows a form as a child of the main window. Without a main window the form opens on its own and
// the answer is null, so a caller has to test it before use.
QMdiSubWindow *showInMainWindow(QWidget *form)
{
    if (ClientMainForm)
        return ClientMainForm->addChild(form);
    form->show();
    return nullptr;
}
