// The program's file dialogs: Qt's own dialog (never the desktop's) speaking the interface's
// language whatever the machine's locale: sizes as the archive shows them (FileSizeToString),
// modification times in the display form of dates (displayDateTime), and its Accept and Reject
// buttons in the program's words (Open, Save or Select; Cancel).
#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// Makes dialog the program's; call it after setting the dialog's accept and file modes.
void prepareFileDialog(QFileDialog &dialog);

// Modal choices like QFileDialog's static functions (dir may name a file to start on); empty
// when the user cancels.
QString chooseOpenFile(QWidget *parent, const QString &caption, const QString &dir = QString(),
                       const QString &filter = QString());
QStringList chooseOpenFiles(QWidget *parent, const QString &caption, const QString &dir = QString(),
                            const QString &filter = QString());
QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &dir = QString(),
                       const QString &filter = QString());
QString chooseFolder(QWidget *parent, const QString &caption, const QString &dir = QString());
