// The backup-options dialog opened from the tray menu: the daily backup options and the
// file-name format options that the clients read.
#pragma once

#include "db/settingsstore.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;

class TBackupOptions : public QDialog
{
    Q_OBJECT
public:
    explicit TBackupOptions(const ServerOptions &options, QWidget *parent = nullptr);

    // The options with every control copied in (what OK saves).
    ServerOptions result() const;
    // Picks a folder starting from the field's text; the path gets a trailing "/".
    void chooseFolder();
    static QString withTrailingSeparator(const QString &path);

    QCheckBox *cbDoBackup, *cbEnableFormat;
    QLineEdit *edBackupPath, *edPrefix, *edPostfix;
    QPushButton *btnFolder, *btnOk, *btnCancel;
    QSpinBox *edBackupCount;
    QComboBox *cbDateFormat, *cbDateSeparator, *cbTimeFormat, *cbNameSeparator;
    QListWidget *lbParts;
    QWidget *pnlBackup, *pnlFormat;

private:
    ServerOptions m_options;
};
