// The new-archive wizard's form and its two actions.
#include "server/host/archivewizard.h"

#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "db/tx11adoconnection.h"
#include "server/host/serverprompt.h"

#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11edits.h"
#include "ui/tx11label.h"
#include "ui/tx11pagecontrol.h"
#include "ui/tx11panel.h"
#include "ui/filedialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Creates a Tx11Edit but returns it as QLineEdit, the type of the dialog's members. That is why
// the constructor casts back before calling SetFixedSize.
QLineEdit *edit(QWidget *parent, const QString &text = QString())
{
    auto *e = new Tx11Edit(parent);
    e->setText(text);
    return e;
}

QLineEdit *passwordEdit(QWidget *parent)
{
    QLineEdit *e = edit(parent);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

Tx11Label *label(QWidget *parent, const QString &arabic, const QString &english)
{
    auto *l = new Tx11Label(parent);
    l->SetCaptionA(arabic);
    l->SetCaptionE(english);
    return l;
}

} // namespace

// Builds the whole form, fills in the defaults and connects the signals last. The dialog keeps
// only a reference to ini, which must therefore outlive it; the ini is written only after an
// archive was made or attached.
TArchiveNew::TArchiveNew(IniFile &ini, QWidget *parent) : QDialog(parent), m_ini(ini)
{
    // The wizard speaks the server's language ([Global] GUI) and reads in its direction.
    setWindowTitle(BiStr(QStringLiteral("أرشيف جديد"), QStringLiteral("New archive")));
    setLayoutDirection(programLanguage() == Arabic ? Qt::RightToLeft : Qt::LeftToRight);
    setMinimumSize(456, 510);
    auto *layout = new QVBoxLayout(this);

    auto *server = new Tx11GroupBox(this);
    server->SetCaptionA(QStringLiteral("قاعدة البيانات"));
    server->SetCaptionE(QStringLiteral("Database"));
    auto *serverForm = new QFormLayout(server);
    auto *engines = new QHBoxLayout;
    rbEmbedded = new QRadioButton(BiStr(QStringLiteral("مدمجة (ملف قاعدة البيانات بجوار مجلد التخزين)"),
                                        QStringLiteral("Embedded (database file next to the storage folder)")),
                                  server);
    rbPostgres = new QRadioButton(BiStr(QStringLiteral("خادم PostgreSQL"), QStringLiteral("PostgreSQL server")), server);
    // Set before toggled is connected, so this does not reach engineChanged; the constructor calls
    // it once at the end instead.
    rbEmbedded->setChecked(true);
    engines->addWidget(rbEmbedded);
    engines->addWidget(rbPostgres);
    serverForm->addRow(engines);
    HostName = edit(server);
    HostName->setPlaceholderText(BiStr(QStringLiteral("host أو host:port"), QStringLiteral("host or host:port")));
    LoginName = edit(server);
    LoginPassword = passwordEdit(server);
    // static_cast checks nothing at run time; it holds because edit() makes nothing but Tx11Edit
    // objects. The same goes for the other casts below.
    static_cast<Tx11Edit *>(HostName)->SetFixedSize(2);
    serverForm->addRow(label(server, QStringLiteral("اسم الخادم"), QStringLiteral("Server name")), HostName);
    serverForm->addRow(label(server, QStringLiteral("اسم المستخدم"), QStringLiteral("User name")), LoginName);
    serverForm->addRow(label(server, QStringLiteral("كلمة المرور"), QStringLiteral("Password")), LoginPassword);
    layout->addWidget(server);

    Pages = new Tx11PageControl(this);
    auto *page1 = new Tx11TabSheet(Pages);
    page1->SetCaptionA(QStringLiteral("أرشيف جديد"));
    page1->SetCaptionE(QStringLiteral("New Archive"));
    auto *form1 = new QFormLayout(page1);
    auto *cap = new Tx11Panel(page1);
    cap->setObjectName(QStringLiteral("FormCap"));
    cap->SetCaptionA(QStringLiteral("إنشاء أرشيف جديد"));
    cap->SetCaptionE(QStringLiteral("Create new archive"));
    cap->setMinimumHeight(28);
    form1->addRow(cap);
    ArchiveName = edit(page1, QStringLiteral("Tarvane"));
    StoragePath = new Tx11EditButton(page1);
    AdminGroup = edit(page1, QStringLiteral("Administrators الإدارة"));
    UserName = edit(page1, QStringLiteral("Admin"));
    Password1 = passwordEdit(page1);
    Password2 = passwordEdit(page1);
    // Wider fields for paths and names (the edits' fixed-size codes).
    StoragePath->SetFixedSize(3);
    static_cast<Tx11Edit *>(AdminGroup)->SetFixedSize(2);
    static_cast<Tx11Edit *>(ArchiveName)->SetFixedSize(2);
    form1->addRow(label(page1, QStringLiteral("اسم الأرشيف"), QStringLiteral("Archive name")), ArchiveName);
    form1->addRow(label(page1, QStringLiteral("مسار التخزين"), QStringLiteral("Storage path")), StoragePath);
    form1->addRow(label(page1, QStringLiteral("مجموعة مديرالنظام"), QStringLiteral("Admin. group")), AdminGroup);
    form1->addRow(label(page1, QStringLiteral(" دخول المستخدم "), QStringLiteral(" User login ")));
    form1->addRow(label(page1, QStringLiteral("اسم المستخدم"), QStringLiteral("User name")), UserName);
    form1->addRow(label(page1, QStringLiteral("كلمة المرور"), QStringLiteral("Password")), Password1);
    form1->addRow(label(page1, QStringLiteral("مرة أخرى للتأكد"), QStringLiteral("Confirm password")), Password2);
    Pages->addTab(page1, page1->caption());

    auto *page2 = new Tx11TabSheet(Pages);
    page2->SetCaptionA(QStringLiteral("أرشيف موجود"));
    page2->SetCaptionE(QStringLiteral("Existing Archive"));
    auto *box2 = new QVBoxLayout(page2);
    cbExistedDB = new Tx11CheckBox(QStringLiteral("اختر قاعدة بيانات"), QStringLiteral("Choose Existed Database"), page2);
    cbExistedDB->setMinimumHeight(22);
    gbExistedDB = new Tx11GroupBox(page2);
    // Matches the check box, which starts unticked; its click handler enables the group.
    gbExistedDB->setEnabled(false);
    auto *form2 = new QFormLayout(gbExistedDB);
    ExistingFolder = edit(gbExistedDB);
    auto *listButton = new Tx11BitBtn(QStringLiteral("عرض"), QStringLiteral("List"), gbExistedDB);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(ExistingFolder, 1);
    folderRow->addWidget(listButton);
    static_cast<Tx11Edit *>(ExistingFolder)->SetFixedSize(3);
    ExistingSQLDbName = new QComboBox(gbExistedDB);
    // Editable, so a name or file path can be typed without listing first. UseExistingArchive
    // reads the current text, not the selected index.
    ExistingSQLDbName->setEditable(true);
    form2->addRow(label(gbExistedDB, QStringLiteral("مجلد الأرشيف"), QStringLiteral("Archive folder")), folderRow);
    form2->addRow(label(gbExistedDB, QStringLiteral("اسم قاعدة البيانات"), QStringLiteral("Database Name")), ExistingSQLDbName);
    box2->addWidget(cbExistedDB);
    box2->addWidget(gbExistedDB);
    box2->addStretch();
    Pages->addTab(page2, page2->caption());
    layout->addWidget(Pages, 1);

    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // Falls back to the home folder when the platform names no documents folder. With
    // "/home/u/Documents" the proposed storage path is "/home/u/Documents/MyArchive".
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    StoragePath->setText(QDir(docs.isEmpty() ? QDir::homePath() : docs).filePath(QStringLiteral("MyArchive")));
    // An embedded database lies next to its storage folder, so the search for existing ones starts
    // in the parent, "/home/u/Documents" in the example above.
    ExistingFolder->setText(QFileInfo(StoragePath->text()).absolutePath());

    // Both buttons share Button_Click, which tells them apart by the pointer passed here.
    connect(btnOk, &QPushButton::clicked, this, [this] { Button_Click(btnOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Button_Click(btnCancel); });
    connect(StoragePath, &Tx11EditButton::buttonClicked, this, &TArchiveNew::StoragePath_OnButtonClick);
    cbExistedDB->SetControl(gbExistedDB);
    connect(cbExistedDB, &Tx11CheckBox::clicked, this, [this] {
        gbExistedDB->setEnabled(cbExistedDB->checked());
        // Ticking the box fills the list only when it is empty, so a list already fetched is not
        // read again. The List button always reads anew.
        if (cbExistedDB->checked() && ExistingSQLDbName->count() == 0)
            listArchives();
    });
    connect(listButton, &QPushButton::clicked, this, &TArchiveNew::listArchives);
    // One connection is enough: the radio buttons share a parent and exclude each other, so
    // choosing PostgreSQL also toggles rbEmbedded.
    connect(rbEmbedded, &QRadioButton::toggled, this, &TArchiveNew::engineChanged);
    engineChanged();
}

// Host and login matter only to PostgreSQL, the archive folder only to the embedded engine. The
// list is emptied because its entries, file paths or database names, do not fit the other engine;
// the next tick of the check box or the List button fills it again.
void TArchiveNew::engineChanged()
{
    const bool pg = rbPostgres->isChecked();
    HostName->setEnabled(pg);
    LoginName->setEnabled(pg);
    LoginPassword->setEnabled(pg);
    ExistingFolder->setEnabled(!pg);
    ExistingSQLDbName->clear();
}

// Hands over the texts exactly as typed; trimming is left to the code that uses them. Host and
// login are copied for the embedded engine too, where newArchiveDbConfig ignores them.
NewArchiveAnswers TArchiveNew::answers() const
{
    NewArchiveAnswers a;
    a.engine = rbPostgres->isChecked() ? ArchiveEngine::PostgreSQL : ArchiveEngine::SQLite;
    a.archiveName = ArchiveName->text();
    a.storagePath = StoragePath->text();
    a.host = HostName->text();
    a.login = LoginName->text();
    a.loginPassword = LoginPassword->text();
    a.adminGroup = AdminGroup->text();
    a.userName = UserName->text();
    a.password = Password1->text();
    a.password2 = Password2->text();
    // The archive is made in the language the wizard speaks.
    a.language = programLanguage();
    return a;
}

// Puts the cursor where checkNewArchiveAnswers found the problem. With None the focus stays where
// it is.
void TArchiveNew::focusField(ArchiveField field)
{
    switch (field) {
    case ArchiveField::ArchiveName: ArchiveName->setFocus(); break;
    case ArchiveField::StoragePath: StoragePath->setFocus(); break;
    case ArchiveField::AdminGroup: AdminGroup->setFocus(); break;
    case ArchiveField::UserName: UserName->setFocus(); break;
    case ArchiveField::Password: Password1->setFocus(); break;
    case ArchiveField::Host: HostName->setFocus(); break;
    case ArchiveField::None: break;
    }
}

// The check box decides which action runs, not the page in view. The results of the two actions
// are not needed here: each closes the dialog itself on success and leaves it open on failure.
void TArchiveNew::Button_Click(QPushButton *sender)
{
    if (sender == btnCancel) {
        reject();
        return;
    }
    if (cbExistedDB->checked())
        UseExistingArchive();
    else
        CreateNewArchive();
}

// The chosen folder is the parent, and the archive's name is added to it: "/srv" with the name
// "Tarvane" gives "/srv/Tarvane". An empty result leaves the field as it was.
void TArchiveNew::StoragePath_OnButtonClick()
{
    const QString folder = chooseFolder(this, BiStr(QStringLiteral("مجلد الأرشيف"), QStringLiteral("Archive folder")),
                                                             QFileInfo(StoragePath->text()).absolutePath());
    if (!folder.isEmpty())
        StoragePath->setText(QDir(folder).filePath(ArchiveName->text().trimmed()));
}

// On any failure the dialog stays open with its fields unchanged and the ini is not written, so
// the user can correct the answers and press Ok again.
bool TArchiveNew::CreateNewArchive()
{
    // Read once, so the answers that were checked are the same ones the archive is made from.
    const NewArchiveAnswers a = answers();
    ArchiveField field = ArchiveField::None;
    const QString problem = checkNewArchiveAnswers(a, &field);
    if (!problem.isEmpty()) {
        serverShowError(problem);
        focusField(field);
        return false;
    }
    QString error;
    DbConfig config;
    if (!CreateArchive(a, &config, &error)) {
        AddToLog(error);
        serverShowError(error);
        return false;
    }
    // Written only after CreateArchive succeeded, and before accept(), so a caller that sees the
    // dialog accepted finds the connection in the ini object.
    writeConnectionSection(m_ini, config);
    m_config = config;
    serverShowInfo(archiveWizardMessage(8));
    accept();
    return true;
}

// Attaches a database only after it opened and passed checkArchiveStructure. Every earlier way out
// returns false with a message, leaving m_ini and m_config as they were.
bool TArchiveNew::UseExistingArchive()
{
    const QString chosen = ExistingSQLDbName->currentText().trimmed();
    if (chosen.isEmpty()) {
        serverShowError(archiveWizardMessage(1));
        ExistingSQLDbName->setFocus();
        return false;
    }
    DbConfig config;
    if (rbPostgres->isChecked()) {
        NewArchiveAnswers a = answers();
        a.archiveName = chosen;
        config = newArchiveDbConfig(a);
        // Undoes the lower-casing in newArchiveDbConfig. The name of an existing database must
        // match exactly: "OldFiles" would otherwise be looked for as "oldfiles".
        config.database = chosen;
    } else {
        config.engine = DbEngine::SQLite;
        // Entries from listEmbeddedArchives are absolute paths and are used as they are. A typed
        // "old.db" is taken from the archive folder: with "/srv" it becomes "/srv/old.db".
        config.database = QFileInfo(chosen).isAbsolute() ? chosen : QDir(ExistingFolder->text().trimmed()).filePath(chosen);
        // Has to come before opening, since SQLite by default creates a missing file instead of
        // failing.
        if (!QFileInfo(config.database).isFile()) {
            serverShowError(archiveWizardMessage(10));
            return false;
        }
    }
    {
        Tx11AdoConnection conn(config);
        if (!conn.Open()) {
            serverShowError(conn.ErrorMessage());
            return false;
        }
        const QString problem = checkArchiveStructure(conn);
        // Closed before the result is looked at, so the connection is closed whether the archive
        // is accepted or refused.
        conn.Close();
        if (!problem.isEmpty()) {
            serverShowError(problem);
            return false;
        }
    }
    writeConnectionSection(m_ini, config);
    m_config = config;
    serverShowInfo(archiveWizardMessage(9));
    accept();
    return true;
}

// Runs on the List button and on the first tick of the check box. Clearing first keeps a repeated
// listing from adding the same entries twice. Each candidate database is opened in turn, and the
// dialog waits meanwhile.
void TArchiveNew::listArchives()
{
    ExistingSQLDbName->clear();
    if (rbPostgres->isChecked()) {
        QString error;
        const QStringList names = ListServerDatabases(HostName->text(), LoginName->text(), LoginPassword->text(), &error);
        // An error does not end the listing: whatever names were returned are still added.
        if (!error.isEmpty())
            serverShowError(error);
        ExistingSQLDbName->addItems(names);
    } else {
        ExistingSQLDbName->addItems(listEmbeddedArchives(ExistingFolder->text()));
    }
}
