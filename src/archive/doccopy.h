// Check-out, copy-out and check-in: the download dialog for one or several documents (also run
// unseen for a preview) and the check-in dialog that uploads an edited file as a new version.
// Contents travel block-compressed both ways.
#pragma once

#include "core/currency.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The file-name part of a stored name that may be written into a chosen folder: no folder
// part, no "..", no leading "-" or "."; empty when nothing usable is left.
QString safeCheckoutName(const QString &storedName);

class TDocCopy : public QDialog
{
    Q_OBJECT
public:
    explicit TDocCopy(QWidget *parent = nullptr);

    int Doc_ID = 0;
    QString Doc_Names;  // items "id:name" joined by "|"
    int Folder_ID = 0;
    bool CheckoutForPrev = false;

    QLabel *lblNames;
    QLineEdit *xCheckPath;
    QPushButton *btnBrowse, *btnOk, *btnCancel;

    // Checks the path (asks to create it), downloads, and closes with OK on success.
    void okClick();

private:
    bool Run(const QString &path);
};

class TDocumentCheckIn : public QDialog
{
    Q_OBJECT
public:
    explicit TDocumentCheckIn(QWidget *parent = nullptr);

    int Doc_id = 0, Folder_id = 0;
    QString Doc_Name, Doc_path;  // the file and its folder (with a trailing separator)
    quint32 CRC32 = 0;
    Currency itreatment_ID;

    QLabel *lblName, *lblPath;
    QPlainTextEdit *xRemarks;
    QProgressBar *Bar;
    QPushButton *btnOk, *btnCancel;

    void showInfo();
    // Uploads the new version; closes with OK when the server stored it, as cancelled when it
    // refused (its text is shown). A file that cannot be read or compressed keeps the dialog open.
    void okClick();
};

bool DocCopyOut(int pFolder_Id, int pDoc_id, const QString &Filename, const QString &CheckPath);
bool DocCopyOutForMultiDocs(int pFolder_Id, const QString &pDoc_IDs, const QString &DocNames, const QString &DocNamePrev,
                            const QString &CheckPath);
bool DocCopyOutForPreview(int pFolder_Id, int pDoc_id, const QString &Filename, const QString &CheckPath);
bool DocumentCheckIn(Currency treatment_ID, int PDoc_ID, int pFolder_id, const QString &pFilename);
