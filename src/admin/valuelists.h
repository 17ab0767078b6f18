// Value lists: the editor embedded in a setup page. A list has its own rows or is bound to an
// object table (its key and text columns); the server checks those names when it reads the list.
#pragma once

#include "admin/setupeditor.h"

class TSetupValueList : public TSetupEditor
{
    Q_OBJECT
public:
    explicit TSetupValueList(QWidget *parent = nullptr);

    DataSet *DBLists, *DBRows;
    DataSource *DSLists, *DSRows;
    Tx60DBGrid *GridLists, *GridRows;

    // Binds the current list to the object table and columns picked with GetObjectList.
    void chooseObject();

protected:
    void openData() override;
    void deleteCurrent() override;

private:
    void openRows();
    void deleteList();
    int currentList() const;
    bool m_opening = false;
};

// The page "Setup_Value_List": creates the editor inside host when the user may open it.
void ShowSetupValueList_(QWidget *host);
