// Document search: the search panel (TDocSearchFrame) hosted by the search window (TDocSearch,
// non-modal, prints its result) and by the modal document picker (TDocFind, GetDocId). The
// panel's criteria become the WHERE text of the server's provider "Doc_Search"
// (archive/docsearchcriteria.h); the server restricts the rows to what the user may see.
#pragma once

#include "archive/docsearchcriteria.h"
#include "archive/searchpanel.h"
#include "client/screenwindow.h"

#include <QDialog>

class DataSource;
class DocumentListFollower;
class QToolButton;
class Tx11BitBtn;
class Tx11Form;
class Tx60DBGrid;

class TDocSearchFrame : public SearchPanel
{
    Q_OBJECT
public:
    explicit TDocSearchFrame(QWidget *parent = nullptr);
    ~TDocSearchFrame() override;

    // Called by the host before it is first shown: modal picker or search window.
    void IntializeFrame(bool ISModalFrom);

    QLineEdit *xReportTitle;
    Tx60DBGrid *Grid;
    DataSet *DB;
    DataSource *DS;
    QLabel *lblCount;
    Tx11BitBtn *btnSearch, *btnClear, *btnOk, *btnCancel, *btnPrint;
    QToolButton *btnHistory, *btnProperties, *btnPreview;

    // The criteria as the panel holds them.
    DocSearchCriteria criteria() const;
    void Search();
    // Prints the result with the template "Doc_Search".
    void Print();
    void historyClick();
    void propertiesClick();
    void previewClick();

private:
    // The search window's result follows the user's changes of documents (the picker's not).
    DocumentListFollower *m_follower = nullptr;
};

class TDocSearch : public ScreenWindow
{
    Q_OBJECT
public:
    explicit TDocSearch(QWidget *parent = nullptr);
    TDocSearchFrame *Frame;
};

class TDocFind : public QDialog
{
    Q_OBJECT
public:
    explicit TDocFind(QWidget *parent = nullptr);
    Tx11Form *Fx;
    TDocSearchFrame *Frame;
    int chosenDocId() const;
};

// Screen "Doc_Search": opens the search window (or raises the open one).
void SearchDoc();
// Screen "Doc_Find": the modal picker; the chosen document's id, 0 when cancelled.
int GetDocId();
