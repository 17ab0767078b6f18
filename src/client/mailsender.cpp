// The mail sender window and its registration.
#include "client/mailsender.h"

#include "client/clientmainform.h"
#include "client/commonclient.h"
#include "client/email.h"
#include "client/notifications.h"
#include "client/screenwindow.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/registries.h"
#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "ui/formroutines.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/tx11buttons.h"
#include "ui/tx11form.h"
#include "ui/tx11panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kWindowName = QStringLiteral("MailSender");
// The screen list, the procedure's registration and openScreen all use this key; they must agree
// for the right to open the window to apply.
const QString kScreenKey = QStringLiteral("Mail_Sender");
const QString kProvider = QStringLiteral("Mail_Sender");

// Columns are read-only, in line with the read-only dataset behind them.
void addColumn(Tx11dbGrid *g, const char *field, const QString &captionA, const QString &captionE, int width)
{
    addFieldColumn(g, QString::fromLatin1(field), captionA, captionE, width)->setReadOnly(true);
}

} // namespace

// Builds the window in dependency order: form helper, dataset with its calculated field, grid,
// buttons, then the event hooks. No data is read here; the list opens through BeforeOpen.
TMailSender::TMailSender(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(kWindowName);
    // Closing deletes the window, which also clears the QPointer in MailSenderMan so that the next
    // call builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    Fx = new Tx11Form(this);
    Fx->SetCapA(QStringLiteral("مرسل البريد"));
    Fx->SetCapE(QStringLiteral("Mail Sender "));
    Fx->SetOptions(Fx->Options() | FoAutoFree);

    auto *layout = new QVBoxLayout(this);
    Caption = new Tx11Panel(QStringLiteral("مرسل البريد"), QStringLiteral("Mail Sender "), this);
    Caption->setFixedHeight(28);
    layout->addWidget(Caption);

    DB2 = new DataSet(this);
    DB2->setReadOnly(true);
    // The server keeps the failure's kind; the column shows it in the user's language.
    DB2->addCalculatedField(QStringLiteral("LastError"), FieldType::String, 1024);
    DB2->onCalcFields = [](DataSet &d) {
        d.fieldByName(u"LastError")->setValue(storedMailErrorText(d.fieldByName(u"Message_Notify")->asString()));
    };
    DS2 = new DataSource(DB2, this);
    G = new Tx11dbGrid(this);
    // The recipient's name: the window mails the notification's recipient.
    addColumn(G, "Doc_Id", QStringLiteral("رقم الوثيقة"), QStringLiteral("Doc id"), 70);
    addColumn(G, "Doc_name", QStringLiteral("اسم الوثيقة"), QStringLiteral("Doc name"), 170);
    addColumn(G, "To_User_name", QStringLiteral("إلى اسم المستخدم"), QStringLiteral("To  User name"), 120);
    addColumn(G, "FlowName", QStringLiteral("خريطة التدفق"), QStringLiteral("Workflow "), 120);
    addColumn(G, "StateName", QStringLiteral("الحالة"), QStringLiteral("State"), 100);
    addColumn(G, "LastError", QStringLiteral("خطأ آخر محاولة"), QStringLiteral("Last error"), 200);
    G->setDataSource(DS2);
    // The grid is the only item with a stretch, so it takes all the extra height when the window
    // is made taller.
    layout->addWidget(G, 1);

    Status = new QLabel(this);
    // Server errors can be long and the width is fixed, so the text wraps.
    Status->setWordWrap(true);
    layout->addWidget(Status);

    auto *buttons = new QHBoxLayout;
    btnSend = new Tx11BitBtn(QStringLiteral("ارسال ايميل"), QStringLiteral("Send Email"), this);
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(btnSend);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Only the width is fixed; 420 is just the starting height.
    setFixedWidth(860);
    resize(860, 420);

    // sendCurrent raises when a mail fails. HandleErrors catches that here, as an exception must
    // not escape into Qt's event loop.
    connect(btnSend, &QPushButton::clicked, this, [this] { HandleErrors([this] { sendCurrent(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    // The flag parameter is left alone, so a list that fails to open shows its error without this
    // handler calling off the opening.
    Fx->BeforeOpen = [this](QWidget *, bool &) { HandleErrors([this] { FxBeforeOpen(); }); };
    // Called last, when the controls and the BeforeOpen hook are in place.
    Fx->Loaded();
}

TMailSender::~TMailSender() = default;

// Joins are all inner, so a notification whose document, folder, workflow, state or recipient no
// longer exists is not listed. The text ends without a Where, leaving the caller to append one.
QString TMailSender::baseSql()
{
    // The notifications of documents; the recipient (To_User_ID) names the user and the address.
    return QStringLiteral(
        "select \r\n"
        "WorkflowInbox.*,\r\n"
        "Notify_Subject,Notify_Message,\r\n"
        "workflow.FlowName ,workflowStates.StateName,\r\n"
        "Folders.Caption as FolderName,\r\n"
        "Doc_Store.Doc_name,\r\n"
        "User_name  as To_User_name,\r\n"
        "Email\r\n"
        "from WorkflowInbox\r\n"
        " inner join  Notification  on ( WorkflowInbox.Action_Notify_ID = Notification.Notify_ID )\r\n"
        " inner join  workflow on ( WorkflowInbox.flow_ID = workflow.flow_ID  )\r\n"
        " inner join workflowStates on (( WorkflowInbox.flow_ID = workflowStates.flow_ID  )\r\n"
        "\tand ( WorkflowInbox.StateID = workflowStates.StateID  ))\r\n"
        " inner join Folders on (WorkflowInbox.Folder_id   =Folders.Folder_id)\r\n"
        " inner join   Doc_Store  on ( WorkflowInbox.Doc_Id  = Doc_Store.Doc_Id)\r\n"
        " inner join secUsers  on (WorkflowInbox.To_User_ID =secUsers.User_id)");
}

// Lists only rows whose mail is still unsent.
void TMailSender::OpenDB()
{
    SetTable(*DB2, kProvider, baseSql() + QStringLiteral(" Where ") + QStringLiteral("(EmailSent=0)"), QString(), true);
}

void TMailSender::FxBeforeOpen()
{
    OpenDB();
}

// Returns false without raising when there is no row or no address; a failed send raises instead,
// after its text has been put in Status.
bool TMailSender::sendCurrent()
{
    if (!DB2->active() || DB2->isEmpty())
        return false;
    const int inboxId = DB2->fieldByName(u"InboxId")->asInteger();
    const int toUser = DB2->fieldByName(u"To_User_ID")->asInteger();
    // "0" is treated like an empty address, as GetUserEmail does. That lookup runs only when the
    // row's own address is missing; the send then finds the address again from the user id.
    const QString email = DB2->fieldByName(u"Email")->asString().trimmed();
    // A recipient without an address of his own may still have his employee's.
    if ((email.isEmpty() || email == QLatin1String("0")) && GetUserEmail(toUser).isEmpty()) {
        Status->setText(BiMsg(QStringLiteral("لا يوجد عنوان بريد للمستخدم."), QStringLiteral("The user has no e-mail address.")));
        return false;
    }
    QString result;
    const bool sent = sendInboxNotificationMail(inboxId, toUser, DB2->fieldByName(u"Notify_Subject")->asString(),
                                                DB2->fieldByName(u"Notify_Message")->asString(), result);
    if (sent) {
        Status->setText(BiMsg(QStringLiteral("تم إرسال البريد."), QStringLiteral("The e-mail was sent.")));
        return true;
    }
    // The text stays in the window after the error message has been dismissed.
    Status->setText(result);
    RaiseError(result);
}

void MailSenderMan()
{
    // A static QPointer, because the window deletes itself on close and a plain pointer would be
    // left dangling.
    static QPointer<TMailSender> window;
    openScreen(window, kScreenKey, [] { return new TMailSender; });
}

void RegisterMailSenderScreens()
{
    // The key is listed with its captions in both languages, then attached to the procedure, which
    // menus can reach by name.
    AddToScreenList(kScreenKey, QStringLiteral("Mail Sender"), QStringLiteral("مرسل الرسائل"));
    RegisterProc(QStringLiteral("MailSenderMan"), [] { HandleErrors(MailSenderMan); }, {kScreenKey});
}
