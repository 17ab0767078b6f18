// The restore window opened from the tray menu: pick a month's backup file by year and month,
// list its sets and restore the archive from the chosen one.
#pragma once

#include "maintenance/archivebackup.h"

#include <QDialog>
#include <QList>

class DataSource;
class QComboBox;
class QSpinBox;
class QPushButton;
class Tx11AdoDataSet;
class Tx11dbGrid;

class TRestoreDataBase : public QDialog
{
    Q_OBJECT
public:
    // backupFolder: the BackupPath option; config: the archive to restore into.
    TRestoreDataBase(const QString &backupFolder, const DbConfig &config, RestoreHooks hooks, QWidget *parent = nullptr);

    QComboBox *cbMonth;
    QSpinBox *TextYear;
    QPushButton *btnGetBackup, *btnOk, *btnCancel;
    // The month's sets (Position, Finished, Kind): listed, never inserted, deleted or edited.
    Tx11AdoDataSet *dbSets;
    DataSource *dsSets;
    Tx11dbGrid *G;

    static QString Msg(int id);

    // Lists the sets of the chosen month; false (with the message shown) when it cannot.
    bool getBackup();
    // Restores the current row; true when the archive was replaced.
    bool restoreCurrent();
    QString fileName() const;
    const QList<BackupSetInfo> &sets() const { return m_sets; }

signals:
    void restored();

private:
    void listSets();

    QString m_folder;
    DbConfig m_config;
    RestoreHooks m_hooks;
    QList<BackupSetInfo> m_sets;
};
