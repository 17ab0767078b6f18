// The new-archive wizard's form and its two actions.
#include "server/host/archivewizard.h"

#include "core/inifile.h"
#include "core/logfile.h"
#include "db/tx11adoconnection.h"
#include "server/host/serverprompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QLineEdit *passwordEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

TArchiveNew::TArchiveNew(IniFile &ini, QWidget *parent) : QDialog(parent), m_ini(ini)
{
    setWindowTitle(QStringLiteral("New archive"));
    setLayoutDirection(Qt::LeftToRight);
    setMinimumSize(456, 510);
    auto *layout = new QVBoxLayout(this);

    auto *server = new QGroupBox(QStringLiteral("Database"), this);
    auto *serverForm = new QFormLayout(server);
    auto *engines = new QHBoxLayout;
    rbEmbedded = new QRadioButton(QStringLiteral("Embedded (database file next to the storage folder)"), server);
    rbPostgres = new QRadioButton(QStringLiteral("PostgreSQL server"), server);
    rbEmbedded->setChecked(true);
    engines->addWidget(rbEmbedded);
    engines->addWidget(rbPostgres);
    serverForm->addRow(engines);
    HostName = new QLineEdit(server);
    HostName->setPlaceholderText(QStringLiteral("host or host:port"));
    LoginName = new QLineEdit(server);
    LoginPassword = passwordEdit(server);
    serverForm->addRow(QStringLiteral("Server name"), HostName);
    serverForm->addRow(QStringLiteral("User name"), LoginName);
    serverForm->addRow(QStringLiteral("Password"), LoginPassword);
    layout->addWidget(server);

    Pages = new QTabWidget(this);
    auto *page1 = new QWidget(Pages);
    auto *form1 = new QFormLayout(page1);
    auto *cap = new QLabel(QStringLiteral("Create new archive"), page1);
    QFont capFont = cap->font();
    capFont.setBold(true);
    cap->setFont(capFont);
    form1->addRow(cap);
    ArchiveName = new QLineEdit(QStringLiteral("Tarvane"), page1);
    StoragePath = new QLineEdit(page1);
    StoragePathButton = new QPushButton(QStringLiteral("..."), page1);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(StoragePath, 1);
    pathRow->addWidget(StoragePathButton);
    AdminGroup = new QLineEdit(QStringLiteral("Administrators الإدارة"), page1);
    UserName = new QLineEdit(QStringLiteral("Admin"), page1);
    Password1 = passwordEdit(page1);
    Password2 = passwordEdit(page1);
    form1->addRow(QStringLiteral("Archive name"), ArchiveName);
    form1->addRow(QStringLiteral("Storage path"), pathRow);
    form1->addRow(QStringLiteral("Admin. group"), AdminGroup);
    form1->addRow(new QLabel(QStringLiteral(" User login "), page1));
    form1->addRow(QStringLiteral("User name"), UserName);
    form1->addRow(QStringLiteral("Password"), Password1);
    form1->addRow(QStringLiteral("Confirm password"), Password2);
    Pages->addTab(page1, QStringLiteral("New Archive"));

    auto *page2 = new QWidget(Pages);
    auto *box2 = new QVBoxLayout(page2);
    cbExistedDB = new QCheckBox(QStringLiteral("Choose Existed Database"), page2);
    gbExistedDB = new QGroupBox(page2);
    gbExistedDB->setEnabled(false);
    auto *form2 = new QFormLayout(gbExistedDB);
    ExistingFolder = new QLineEdit(gbExistedDB);
    auto *listButton = new QPushButton(QStringLiteral("List"), gbExistedDB);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(ExistingFolder, 1);
    folderRow->addWidget(listButton);
    ExistingSQLDbName = new QComboBox(gbExistedDB);
    ExistingSQLDbName->setEditable(true);
    form2->addRow(QStringLiteral("Archive folder"), folderRow);
    form2->addRow(QStringLiteral("Database Name"), ExistingSQLDbName);
    box2->addWidget(cbExistedDB);
    box2->addWidget(gbExistedDB);
    box2->addStretch();
    Pages->addTab(page2, QStringLiteral("Existing Archive"));
    layout->addWidget(Pages, 1);

    auto *buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    StoragePath->setText(QDir(docs.isEmpty() ? QDir::homePath() : docs).filePath(QStringLiteral("MyArchive")));
    ExistingFolder->setText(QFileInfo(StoragePath->text()).absolutePath());

    connect(btnOk, &QPushButton::clicked, this, [this] { Button_Click(btnOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Button_Click(btnCancel); });
    connect(StoragePathButton, &QPushButton::clicked, this, &TArchiveNew::StoragePath_OnButtonClick);
    connect(cbExistedDB, &QCheckBox::toggled, this, [this](bool on) {
        gbExistedDB->setEnabled(on);
        if (on && ExistingSQLDbName->count() == 0)
            ListArchives();
    });
    connect(listButton, &QPushButton::clicked, this, &TArchiveNew::ListArchives);
    connect(rbEmbedded, &QRadioButton::toggled, this, &TArchiveNew::engineChanged);
    engineChanged();
}

void TArchiveNew::engineChanged()
{
    const bool pg = rbPostgres->isChecked();
    HostName->setEnabled(pg);
    LoginName->setEnabled(pg);
    LoginPassword->setEnabled(pg);
    ExistingFolder->setEnabled(!pg);
    ExistingSQLDbName->clear();
}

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
    return a;
}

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

void TArchiveNew::Button_Click(QPushButton *sender)
{
    if (sender == btnCancel) {
        reject();
        return;
    }
    if (cbExistedDB->isChecked())
        UseExistingArchive();
    else
        CreateNewArchive();
}

void TArchiveNew::StoragePath_OnButtonClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Archive folder"),
                                                             QFileInfo(StoragePath->text()).absolutePath());
    if (!folder.isEmpty())
        StoragePath->setText(QDir(folder).filePath(ArchiveName->text().trimmed()));
}

bool TArchiveNew::CreateNewArchive()
{
    const NewArchiveAnswers a = answers();
    ArchiveField field = ArchiveField::None;
    const QString problem = CheckNewArchiveAnswers(a, &field);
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
    WriteConnectionSection(m_ini, config);
    m_config = config;
    serverShowInfo(ArchiveWizardMessage(8));
    accept();
    return true;
}

bool TArchiveNew::UseExistingArchive()
{
    const QString chosen = ExistingSQLDbName->currentText().trimmed();
    if (chosen.isEmpty()) {
        serverShowError(ArchiveWizardMessage(1));
        ExistingSQLDbName->setFocus();
        return false;
    }
    DbConfig config;
    if (rbPostgres->isChecked()) {
        NewArchiveAnswers a = answers();
        a.archiveName = chosen;
        config = NewArchiveDbConfig(a);
        config.database = chosen;
    } else {
        config.engine = DbEngine::SQLite;
        config.database = QFileInfo(chosen).isAbsolute() ? chosen : QDir(ExistingFolder->text().trimmed()).filePath(chosen);
        if (!QFileInfo(config.database).isFile()) {
            serverShowError(ArchiveWizardMessage(10));
            return false;
        }
    }
    {
        Tx11AdoConnection conn(config);
        if (!conn.Open()) {
            serverShowError(conn.ErrorMessage());
            return false;
        }
        const QString problem = CheckArchiveStructure(conn);
        conn.Close();
        if (!problem.isEmpty()) {
            serverShowError(problem);
            return false;
        }
    }
    WriteConnectionSection(m_ini, config);
    m_config = config;
    serverShowInfo(ArchiveWizardMessage(9));
    accept();
    return true;
}

void TArchiveNew::ListArchives()
{
    ExistingSQLDbName->clear();
    if (rbPostgres->isChecked()) {
        QString error;
        const QStringList names = ListServerDatabases(HostName->text(), LoginName->text(), LoginPassword->text(), &error);
        if (!error.isEmpty())
            serverShowError(error);
        ExistingSQLDbName->addItems(names);
    } else {
        ExistingSQLDbName->addItems(ListEmbeddedArchives(ExistingFolder->text()));
    }
}
