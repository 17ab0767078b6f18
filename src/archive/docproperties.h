// The properties window of a document or a folder: remarks, keywords, the class with its
// custom-field values, the current assignment's class and values, relationships to other
// documents, and the workflow and state. "Ok" saves everything in one server call
// (UpdateFolderDocProp), which is all or nothing.
#pragma once

#include "core/currency.h"
#include "ui/unsavedwork.h"

#include <QWidget>

class DataSet;
class DataSource;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class Tx11BitBtn;
class Tx11FixedDropList;
class Tx11Form;
class Tx60DBGrid;

class TDocProp : public QWidget
{
    Q_OBJECT
public:
    TDocProp(Currency treatmentId, int docId, int folderId, const QString &docName, QWidget *parent = nullptr);
    ~TDocProp() override;

    int Doc_ID;
    int Folder_Id;
    Currency Treatment_ID;
    QString Doc_Name;

    Tx11Form *Fx;
    QLabel *xDocName;
    QTabWidget *Pages;
    QWidget *pgBasic, *pgClass, *pgRelations, *pgAssign;
    QPlainTextEdit *xRemarks;
    QLineEdit *xKeywords, *xClassName, *xClassNameAssign;
    QPushButton *btnClass;
    int xClassID = 0, xClassAssinID = 0;
    QScrollArea *ScrollBox1, *ScrollBoxAssign;
    DataSet *DBRel;
    DataSource *DSRel;
    Tx60DBGrid *GridRel;
    Tx11BitBtn *btnAdd, *btnDelete, *btnGoTo, *btnProp, *btnView;
    Tx11FixedDropList *xFlowwork, *xStateID;
    Tx11BitBtn *btnUserAssign, *btnChangeState;
    Tx11BitBtn *btnOk, *btnCancel;

    // Fills the window (before it is first shown).
    void loadData();
    // A class chosen with the class picker: the class page's editors, empty.
    void setClass(int classId, const QString &className);
    // The value string that "Ok" saves.
    QString valueString() const;
    // "Ok": true when saved (the window closes).
    bool okClick();
    void addRelation(int relatedDocId);
    void deleteRelation();
    void viewRelated();
    void propertiesOfRelated();
    void goToRelated();

    // "User Assignment": the assignment dialog on the document's current assignment, then the
    // assignment page again.
    void userAssignment();
    // The state-change dialog for the chosen workflow, then the workflow and state again.
    void changeState();

private:
    void loadFlow();
    void fillStates(int flowId);
    void loadAssignment();
    void openRelations();
    void buildEditors(QScrollArea *box, int classId, const QString &values, bool inheritReadOnly);
    void closeWindow();

    // What the remarks, keywords and class page opened with, and the assignment page (loaded
    // again after a new assignment): a close with typed changes is refused.
    OpenedValues m_opened, m_assigned;
};

// Screen "Doc_Prop": a properties window for the document (a new one on every call).
void ShowDocProperities(Currency Treatment_ID, int PDocID, int PFolder_Id, const QString &Path, const QString &DocName);
// The same screen for a folder.
void ShowFolderProperities(int PFolder_Id, const QString &FolderName);
