// The restore window.
#include "maintenance/restorewindow.h"

#include "core/language.h"
#include "core/logfile.h"
#include "data/datasource.h"
#include "data/field.h"
#include "server/host/serverprompt.h"
#include "ui/dbaware/tx11adodataset.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/txcolumns.h"
#include "ui/msgdialogs.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QVBoxLayout>

// Lets the user pick a month's backup file, lists its sets in a grid and restores the archive from
// the chosen one. The year and month fields give the file name, getBackup reads the sets into
// m_sets, and listSets copies them to the dataset behind the grid. restoreCurrent then uses the
// grid's row number as an index into m_sets, so list and dataset must keep the same order and be
// refilled together.
QString TRestoreDataBase::Msg(int id)
{
    switch (id) {
    case 1: return BiMsg(QStringLiteral("سيتم اغلاق الاتصال الحالى لاسترجاع البيانات"), QStringLiteral("Current connection will be closed to restore database"));
    case 2: return BiMsg(QStringLiteral("ستقوم باستبدال النسخة الحالية بهذه النسخة"), QStringLiteral("You will restore the current DB with this DB."));
    case 3: return BiMsg(QStringLiteral("رقم الشهر غير صحيح ."), QStringLiteral("Invalid month number."));
    case 4: return BiMsg(QStringLiteral("رقم السنة غير صحيح."), QStringLiteral("Invalide Year Number."));
    case 5: return BiMsg(QStringLiteral("لا يوجد نسخة فى هذا التاريخ ."), QStringLiteral("No backup files at this date."));
    case 6: return BiMsg(QStringLiteral("فشل فى عملية الاسترجاع"), QStringLiteral("Restore Failed"));
    }
    // An id outside 1 to 6 gives an empty text.
    return {};
}

// Builds the window and presets the current month, but reads no backup file: the grid stays empty,
// and Ok does nothing, until getBackup has listed a month.
TRestoreDataBase::TRestoreDataBase(const QString &backupFolder, const DbConfig &config, RestoreHooks hooks, QWidget *parent)
    : QDialog(parent), m_folder(backupFolder), m_config(config), m_hooks(std::move(hooks))
{
    setWindowTitle(BiMsg(QStringLiteral("إسترجاع قاعدة بيانات"), QStringLiteral("Restore Database")));
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(BiMsg(QStringLiteral("استعادة البيانات"), QStringLiteral("Restore Data")), this);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    layout->addWidget(caption);

    auto *grid = new QGridLayout;
    cbMonth = new QComboBox(this);
    for (int m = 1; m <= 12; ++m)
        cbMonth->addItem(QString::number(m));
    TextYear = new QSpinBox(this);
    // Wider than the years accepted; getBackup does the real check and shows the message.
    TextYear->setRange(0, 9999);
    btnGetBackup = new QPushButton(QStringLiteral("..."), this);
    btnGetBackup->setToolTip(QStringLiteral("[Enter]"));
    grid->addWidget(new QLabel(BiMsg(QStringLiteral("الشهر"), QStringLiteral("Month")), this), 0, 0);
    grid->addWidget(cbMonth, 0, 1);
    grid->addWidget(new QLabel(BiMsg(QStringLiteral("السنة"), QStringLiteral("Year")), this), 0, 2);
    grid->addWidget(TextYear, 0, 3);
    grid->addWidget(btnGetBackup, 0, 4);
    layout->addLayout(grid);

    dbSets = new Tx11AdoDataSet(this);
    dbSets->addFieldDef(QStringLiteral("Position"), FieldType::Integer);
    // 19 characters is the exact length of the yyyy-MM-dd hh:mm:ss text that listSets writes.
    dbSets->addFieldDef(QStringLiteral("Finished"), FieldType::String, 19);
    dbSets->addFieldDef(QStringLiteral("Kind"), FieldType::String, 40);
    dbSets->createDataSet();
    // Locked once the fields exist; listSets lifts both locks for as long as it fills the rows.
    dbSets->AllowInsert = false;
    dbSets->AllowDelete = false;
    dsSets = new DataSource(dbSets, this);
    G = new Tx11dbGrid(this);
    addFieldColumn(G, QStringLiteral("Position"), QStringLiteral("رقم النسخة"), QStringLiteral("Backup #"), 80)->setReadOnly(true);
    addFieldColumn(G, QStringLiteral("Finished"), QStringLiteral("تاريخ النسخة"), QStringLiteral("Backup Date"), 160)->setReadOnly(true);
    addFieldColumn(G, QStringLiteral("Kind"), QStringLiteral("النوع"), QStringLiteral("Kind"), 120)->setReadOnly(true);
    G->setDataSource(dsSets);
    layout->addWidget(G);

    auto *buttons = new QHBoxLayout;
    btnOk = new QPushButton(BiMsg(QStringLiteral("موافق"), QStringLiteral("Ok")), this);
    btnCancel = new QPushButton(BiMsg(QStringLiteral("إهمال"), QStringLiteral("Cancel")), this);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(460, 360);

    const QDate today = BackUpRestoreArchive::now().date();
    // The combo box counts from 0 and months from 1, so March is index 2. fileName() adds the 1
    // back.
    cbMonth->setCurrentIndex(today.month() - 1);
    TextYear->setValue(today.year());

    connect(btnGetBackup, &QPushButton::clicked, this, [this] { getBackup(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { restoreCurrent(); });
    connect(G, &QAbstractItemView::doubleClicked, this, [this] { restoreCurrent(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TRestoreDataBase::fileName() const
{
    // The month is padded to two digits: year 2024 with March chosen gives 202403.bak in the
    // backup folder. The name must match the one the backup writes, or no file is found.
    return QDir(m_folder).filePath(QStringLiteral("%1%2.bak").arg(TextYear->value()).arg(cbMonth->currentIndex() + 1, 2, 10, QLatin1Char('0')));
}

void TRestoreDataBase::listSets()
{
    // The dialog itself fills the list; users never add to it or remove from it.
    dbSets->AllowInsert = dbSets->AllowDelete = true;
    // Locks the dataset again on whichever way the function is left, so the user cannot add or
    // delete rows afterwards.
    const auto closed = qScopeGuard([this] { dbSets->AllowInsert = dbSets->AllowDelete = false; });
    dbSets->emptyDataSet();
    // Rows are appended in the order of m_sets, which makes row n of the dataset stand for
    // m_sets[n].
    for (const BackupSetInfo &set : std::as_const(m_sets)) {
        dbSets->append();
        dbSets->fieldByName(u"Position")->setValue(set.position);
        dbSets->fieldByName(u"Finished")->setValue(set.finished.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        dbSets->fieldByName(u"Kind")->setValue(set.kindText());
        dbSets->post();
    }
    // Puts the cursor on the first set, since appending left it on the last one.
    dbSets->first();
}

bool TRestoreDataBase::getBackup()
{
    // Emptied before the checks, so that after a failed one the grid does not go on offering the
    // sets of the month listed before.
    m_sets.clear();
    listSets();
    if (cbMonth->currentIndex() < 0) {
        serverShowError(Msg(3));
        cbMonth->setFocus();
        return false;
    }
    const int year = TextYear->value();
    // Accepts 0 and 1420 to 2099: 1419 and 2100 are both refused, with the focus put back on the
    // year.
    if (year != 0 && (year < 1420 || year >= 2100)) {
        serverShowError(Msg(4));
        TextYear->setFocus();
        return false;
    }
    const QString file = fileName();
    // Tested apart from the listing so that a month without a backup gets its own message instead
    // of a read error.
    if (!BackUpRestoreArchive::BackupFileExists(file)) {
        serverShowError(Msg(5));
        cbMonth->setFocus();
        return false;
    }
    QString error;
    if (!BackupFile::listSets(file, &m_sets, &error)) {
        serverShowError(error);
        return false;
    }
    // The second call shows what was read; the first one above only cleared the grid.
    listSets();
    return true;
}

bool TRestoreDataBase::restoreCurrent()
{
    if (dbSets->isEmpty())
        return false;
    const int row = dbSets->currentRow();
    // Keeps the index inside m_sets, which the code below uses without a further check.
    if (row < 0 || row >= m_sets.size())
        return false;
    // Asked before anything is touched; answering no leaves the archive and the window as they
    // are.
    if (!serverAskYesNo(Msg(2) + QStringLiteral("\n") + BiMsg(QStringLiteral("هل انت متأكد ؟"), QStringLiteral("Are you sure?"))))
        return false;
    QString error;
    // On failure the window stays open with its list, so another set can be tried.
    if (!BackUpRestoreArchive::RestoreDatabaseFromFile(m_config, fileName(), m_sets[row].position, m_hooks, &error)) {
        LogAdd(QStringLiteral("Restore of \"%1\" set %2 failed: %3").arg(fileName()).arg(m_sets[row].position).arg(error));
        serverShowError(Msg(6) + QStringLiteral("\n") + error);
        return false;
    }
    LogAdd(QStringLiteral("Archive restored from \"%1\" set %2.").arg(fileName()).arg(m_sets[row].position));
    serverShowInfo(Msg(1));
    // The dialog is closed before the signal goes out, so slots of restored() connected directly
    // run with the window already hidden.
    accept();
    emit restored();
    return true;
}
