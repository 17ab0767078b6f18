// Document classes: the class editor embedded in a setup page (classes and, per class, the
// custom fields it is made of with their inherit flag) and the custom-field picker with which a
// field is added to a class.
#pragma once

#include "admin/setupeditor.h"

#include <QDialog>

class Tx60DBGrid;

class TSetupClasses : public TSetupEditor
{
    Q_OBJECT
public:
    explicit TSetupClasses(QWidget *parent = nullptr);

    DataSet *DBClasses, *DBFields, *DBCustom;
    DataSource *DSClasses, *DSFields;
    Tx60DBGrid *GridClasses, *GridFields;

    // Adds (or, on a field row, replaces) a field of the current class with the one picked.
    void chooseField();
    // Toggles the inherit flag of the current class field (posted by "Save").
    void toggleInherit();

protected:
    void openData() override;
    void deleteCurrent() override;

private:
    void openFields();
    void deleteClass();
    void deleteClassField();
    int currentClass() const;
    bool m_opening = false;
};

// The page "Setup_Classes": creates the editor inside host when the user may open it.
void ShowSetupClasses_(QWidget *host);

class TCustomFieldSearch : public TSetupPicker
{
    Q_OBJECT
public:
    explicit TCustomFieldSearch(QWidget *parent = nullptr);
    void FxBeforeOpen();
};

// The custom-field picker: true with the chosen field's id on "Ok" or a double click.
bool SelectCustomField(int &FieldId);
