// Adding documents: one file with its dialog (name to store, path, progress) or several files
// with a ticked list. Both check for a stored duplicate (same CRC-32) before anything is sent,
// send each file block-compressed with a progress bar, and report the server's refusals.
#pragma once

#include "core/currency.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// The dialog of one file; DocAddOne fills it and shows it.
class TDocAddOne : public QDialog
{
    Q_OBJECT
public:
    explicit TDocAddOne(QWidget *parent = nullptr);

    // What is stored: the name (the server's name + the source's extension), the source's
    // folder with a trailing separator, the source's own file name, the target folder.
    QString Doc_Name, Doc_path, Doc_Arch_name;
    int Folder_id = 0;
    quint32 CRC32 = 0;
    Currency itreatment_ID;
    int Doc_id = 0;

    QLabel *lblName, *lblPath;
    QProgressBar *Bar;
    QPushButton *btnOk, *btnCancel;

    void showInfo();
    // Compresses and sends the file; closes with OK on success. A refusal is shown and closes
    // as cancelled; a file that cannot be read or compressed is reported and nothing is sent.
    void okClick();
};

class TAddManyDocs : public QDialog
{
    Q_OBJECT
public:
    explicit TAddManyDocs(QWidget *parent = nullptr);

    QString Path;  // the folder of the first file, with a trailing separator (items keep full paths)
    int Folder_id = 0;
    Currency itreatment_ID;
    qint64 TotalSize = 0;
    // Ids of the documents added by the last run, in list order.
    QList<int> addedIds;

    QListWidget *List;
    QProgressBar *Bar;
    QPushButton *btnOk, *btnCancel;

    void setFiles(const QStringList &paths);
    // Unticks and reports duplicates and missing files; answers the number of files to send.
    int FilesCount();
    void okClick();

private:
    void Run();
    bool m_running = false;
    bool m_cancelled = false;
};

// Adds one file (asks for it when pFilename is empty) into the folder; Doc_ID receives the new
// document's id. False when cancelled, refused or a duplicate.
bool DocAddOne(int pFolder_id, const QString &pFilename, int &Doc_ID, Currency Ptreatment_ID);
// The same; on success opens the new document's properties (procedure "ShowDocProperities").
bool DocAddOne(int pFolder_id, const QString &pFilename, Currency Ptreatment_ID);
// Adds FCount files of pFilenames ("|"-joined full paths; asks for them when empty).
bool DocAddMultiple(Currency treatment_ID, int pFolder_id, const QString &pFilenames, int FCount);

// The duplicate message of the connection component (message 2).
QString duplicateMessage();
// What a user is told of a file DocExists found stored: message 2, then fileName (when given)
// and the folder's path; when the server named no document (existing 0: its folder is one the
// user cannot see), that it is stored in a folder he cannot see, naming none.
QString duplicateFileMessage(int existing, const QString &folderPath, const QString &fileName = QString());
