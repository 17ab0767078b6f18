// The program's file dialogs: Qt's own dialog (never the desktop's) speaking the interface's
// language whatever the machine's locale: sizes as the archive shows them (FileSizeToString),
// file types by fileTypeName, modification times in the display form of dates
// (displayDateTime), each column as wide as what it shows, the folder's path left to right,
// and its Accept and Reject buttons in the program's words (Open, Save or Select; Cancel).
// A dialog given no folder (or a bare file name) opens in the folder of the last choice, else in
// the user's documents (or home) folder. Exports remember their own last folder.
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QFileInfo;
class QWidget;

// A file's type in the interface's language: a folder, the kinds users file most (PDF, text,
// office documents, images, ...), else "File" with the suffix ("ملف XYZ", "XYZ file").
QString fileTypeName(const QFileInfo &file);

// Makes dialog the program's; call it after setting the dialog's accept and file modes.
void prepareFileDialog(QFileDialog &dialog);

// Modal choices like QFileDialog's static functions (dir may name a file to start on); empty
// when the user cancels.
QString chooseOpenFile(QWidget *parent, const QString &caption, const QString &dir = QString(),
                       const QString &filter = QString());
QStringList chooseOpenFiles(QWidget *parent, const QString &caption, const QString &dir = QString(),
                            const QString &filter = QString());
// defaultSuffix is added to a name typed without one.
QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &dir = QString(),
                       const QString &filter = QString(), const QString &defaultSuffix = QString());
// An export's save dialog: proposes name (see safeFileName) in the folder last chosen for
// exports, else in the documents (or home) folder; the choice is remembered for exports only.
QString chooseExportFile(QWidget *parent, const QString &caption, const QString &name, const QString &filter,
                         const QString &defaultSuffix);
// A file name made from a title: separators and characters file systems refuse become "_";
// fallback when nothing is left.
QString safeFileName(const QString &title, const QString &fallback);
QString chooseFolder(QWidget *parent, const QString &caption, const QString &dir = QString());
