// The maintenance entry points of the server program and the upgrade's progress window.
#include "maintenance/tarvanemaintenance.h"

#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/version.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "maintenance/backupoptions.h"
#include "maintenance/dailybackup.h"
#include "maintenance/restorewindow.h"
#include "maintenance/schemaupgrade.h"
#include "server/context/servercontext.h"
#include "server/host/serverprompt.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// "Program upgrade": a window on top of the others while the chain runs.
class TDBUpgrade : public QDialog
{
public:
    TDBUpgrade() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint)
    {
        setWindowTitle(BiMsg(QStringLiteral("تحديث  البرنامج"), QStringLiteral("Program upgrade")));
        auto *layout = new QVBoxLayout(this);
        auto *caption = new QLabel(BiMsg(QStringLiteral("تحديث  خادم Tarvane"), QStringLiteral("Tarvane Server upgrade")), this);
        QFont f = caption->font();
        f.setBold(true);
        caption->setFont(f);
        Step = new QLabel(this);
        Prog = new QProgressBar(this);
        Prog->setRange(0, 0);
        layout->addWidget(caption);
        layout->addWidget(Step);
        layout->addWidget(Prog);
        resize(420, 110);
    }
    QLabel *Step;
    QProgressBar *Prog;
};

QString upgradeMessage(int id)
{
    return id == 1 ? BiMsg(QStringLiteral("تم تحديث البرنامج الى الاصدار :"), QStringLiteral("Program upgrade completed to Version:"))
                   : BiMsg(QStringLiteral("فشل فى التحديث."), QStringLiteral("Upgrade Fail."));
}

} // namespace

TarvaneMaintenance::TarvaneMaintenance(IniFile &ini, RestoreHooks hooks, std::function<void()> quit)
    : m_ini(ini), m_hooks(std::move(hooks)), m_quit(std::move(quit))
{
}

bool TarvaneMaintenance::RunDatabaseUpgrade(Tx11AdoConnection &pConn, QString *pStopMessage)
{
    SchemaUpgrade upgrade(pConn);
    std::unique_ptr<TDBUpgrade> window;
    upgrade.setProgress([&](int done, int total, const QString &step) {
        if (step.isEmpty())
            return;
        LogAdd(QStringLiteral("Upgrade step %1 of %2: %3").arg(done + 1).arg(total).arg(step));
        // The window shows only while the chain runs, not for the check made at every start.
        if (!serverHasDisplay() || (total <= 1 && !window))
            return;
        if (!window) {
            window = std::make_unique<TDBUpgrade>();
            window->show();
        }
        window->Prog->setRange(0, total);
        window->Prog->setValue(done);
        window->Step->setText(step);
        QApplication::processEvents();
    });
    const SchemaUpgrade::Result result = upgrade.run();
    window.reset();
    switch (result) {
    case SchemaUpgrade::Result::Current:
        return true;
    case SchemaUpgrade::Result::Upgraded:
        serverShowInfo(upgradeMessage(1) + QLatin1String(SchemaVersion));
        return true;
    case SchemaUpgrade::Result::Refused:
    case SchemaUpgrade::Result::Failed:
        break;
    }
    if (pStopMessage)
        *pStopMessage = upgrade.message();
    return false;
}

bool TarvaneMaintenance::RunDailyBackup(Tx11AdoConnection &pConn)
{
    m_conn = &pConn;
    return dayIsSettled(::RunDailyBackup(pConn, m_ini));
}

void TarvaneMaintenance::SweepAbandonedBackup(Tx11AdoConnection &pConn, bool atStart)
{
    // Reading every folder's directory each minute would cost a large archive dearly: held
    // files come only while a backup holds, so they are looked for once a hold was seen (it may
    // have been a killed backup's), and hourly for a hold that came and went between two runs.
    const bool scan = atStart || m_holdSeen || ++m_sweeps % 60 == 0;
    m_holdSeen = !::SweepAbandonedBackup(pConn, atStart, scan);
}

int TarvaneMaintenance::ShowRestoreDatabaseDialog()
{
    if (!m_conn || !ServerContext::hasArchive()) {
        serverShowError(QStringLiteral("No archive is connected."));
        return QDialog::Rejected;
    }
    SettingsStore own;
    SettingsStore *store = ServerContext::settings() ? ServerContext::settings() : &own;
    store->ReadServerOptions(*m_conn);
    TRestoreDataBase window(store->options().text(QStringLiteral("BackupPath")), ServerContext::archive(), m_hooks);
    bool restored = false;
    QObject::connect(&window, &TRestoreDataBase::restored, [&] { restored = true; });
    const int result = window.exec();
    if (restored && m_quit) {
        // The host's connection was cut by the restore; the program ends as after "Shut down".
        m_conn = nullptr;
        m_quit();
    }
    return result;
}

void TarvaneMaintenance::ShowBackupOptionsDialog()
{
    if (!m_conn) {
        serverShowError(QStringLiteral("No archive is connected."));
        return;
    }
    SettingsStore own;
    SettingsStore *store = ServerContext::settings() ? ServerContext::settings() : &own;
    store->ReadServerOptions(*m_conn);
    TBackupOptions dialog(store->options());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The snapshot changes only once the rows hold it.
    SettingsStore saving;
    saving.setOptions(dialog.result());
    QString error;
    if (!saving.SaveServerOptions(*m_conn, &error)) {
        serverShowError(error);
        return;
    }
    store->setOptions(dialog.result());
}
