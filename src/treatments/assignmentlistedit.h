// The assigned-documents list: the logged-in user's work list of documents, in any folder,
// whose current assignment names the user or the user's group. The archive window's document
// commands run on the listed documents, each with its own folder, and the workflow items assign
// a document, change its state or mark its assignment as done.
#pragma once

#include "archive/doclistcommands.h"

#include <QHash>
#include <QWidget>

class DataSet;

class TAssignmentListEdit : public DocListWindow
{
    Q_OBJECT
public:
    explicit TAssignmentListEdit(QWidget *parent = nullptr);
    ~TAssignmentListEdit() override;

    // Titles the columns and reads the list; false (after showing the error) when the list
    // cannot be opened.
    bool fxOpen();
    // Re-opens the list on its provider with the assigned condition of the logged-in user.
    void ResetDocDB();
    // ResetDocDB, then fills the list and the status bar.
    void ScanDocs();
    // Selects the listed documents of these ids (the last becomes the current one).
    void selectDocs(const QList<int> &ids);
    // The popup menu as it would open now.
    void prepareMenu();

    void Button_Click(const QString &name) override;

    // The condition of the documents assigned to a user or his group: their current
    // assignment's list names either id as a whole item.
    static QString assignedCondition(int userId, int groupId);
    // The window's messages in the program's language (the archive window's numbers).
    static QString msg(int id);

    DataSet *dbDocStore;

private:
    void onDocChanged() override;
    void rereadList(const QList<int> &selectedIds) override;
    // The current row, refused with message 19 when it is locked.
    const DocRow &unlockedCurrent() const;

    void checkOut();
    void checkIn();
    void undoCheckOut();
    void deleteDocs();
    void history();
    void docProperties();
    void moveDocs();
    void preview();
    void lockDoc(bool lock);
};

// Entry procedure "Assignment_ListViews" (screen "Assignment_List_Edit").
void Assignment_ListViews();
