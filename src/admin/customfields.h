// Custom fields: the editor embedded in a setup page (name, type, value list and duplicate flag
// of each field) and the value-list picker a field of type value list is bound with.
#pragma once

#include "admin/setupeditor.h"

#include <QDialog>

class TSetupProperitiesForm : public TSetupEditor
{
    Q_OBJECT
public:
    explicit TSetupProperitiesForm(QWidget *parent = nullptr);

    DataSet *DBFields, *DBLists, *DBTypes;
    DataSource *DSFields;
    Tx60DBGrid *Grid;

    // The "List" column: binds the current value-list field to a picked list; clearList turns
    // the field into a text field without a list.
    void chooseList();
    void clearList();
    // The "Duplicate" column: toggles the flag (posted by "Save").
    void toggleDuplicate();

protected:
    void openData() override;
    void deleteCurrent() override;

private:
    void beforePost(DataSet &d);
};

// The page "Setup_Properities_form": creates the editor inside host when the user may open it.
void ShowSetupProperities_(QWidget *host);

class TProperitySearch : public TSetupPicker
{
    Q_OBJECT
public:
    explicit TProperitySearch(QWidget *parent = nullptr);
    void FxBeforeOpen();
};

// The value-list picker: true with the chosen list's id and name on "Ok" or a double click.
bool SelectPoperity(int &ListID, QString &ListName);
