// The new-archive wizard: creates a new archive (embedded SQLite file next to the storage
// folder, or a database on a PostgreSQL server) or attaches an existing one, and writes the
// connection into the server ini.
#pragma once

#include "db/dbconfig.h"
#include "server/host/newarchive.h"

#include <QDialog>

class IniFile;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tx11CheckBox;
class Tx11EditButton;
class Tx11GroupBox;
class Tx11PageControl;

class TArchiveNew : public QDialog
{
    Q_OBJECT
public:
    explicit TArchiveNew(IniFile &ini, QWidget *parent = nullptr);

    // The archive made or chosen (valid after the dialog closed with Ok).
    DbConfig archiveConfig() const { return m_config; }

    // Engine and server
    QRadioButton *rbEmbedded = nullptr;
    QRadioButton *rbPostgres = nullptr;
    QLineEdit *HostName = nullptr;
    QLineEdit *LoginName = nullptr;
    QLineEdit *LoginPassword = nullptr;
    Tx11PageControl *Pages = nullptr;
    // "New Archive"
    QLineEdit *ArchiveName = nullptr;
    Tx11EditButton *StoragePath = nullptr;
    QLineEdit *AdminGroup = nullptr;
    QLineEdit *UserName = nullptr;
    QLineEdit *Password1 = nullptr;
    QLineEdit *Password2 = nullptr;
    // "Existing Archive"
    Tx11CheckBox *cbExistedDB = nullptr;
    Tx11GroupBox *gbExistedDB = nullptr;
    QLineEdit *ExistingFolder = nullptr;
    QComboBox *ExistingSQLDbName = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    NewArchiveAnswers answers() const;

    // The Ok button's work; true when the dialog was accepted.
    bool CreateNewArchive();
    bool UseExistingArchive();
    // Fills ExistingSQLDbName: the archive files of the folder, or the server's databases.
    void listArchives();

private:
    void Button_Click(QPushButton *sender);
    void StoragePath_OnButtonClick();
    void engineChanged();
    void focusField(ArchiveField field);

    IniFile &m_ini;
    DbConfig m_config;
};
