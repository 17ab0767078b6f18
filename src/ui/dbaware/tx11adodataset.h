// The library's dataset with guards on its rows: deleting and inserting can be switched off, a
// row whose lock field is true can be neither edited nor deleted, and deleting can ask first.
// The texts are messages of the owner form's Tx11Form (GetFormBiMsg).
#pragma once

#include "data/dataset.h"

class QObject;

// The text of message id of the first Tx11Form among owner's children; when owner has none,
// "Can't find Tx11Form component in the form!.".
QString GetFormBiMsg(const QObject *owner, int id);

class Tx11AdoDataSet : public DataSet
{
    Q_OBJECT
public:
    explicit Tx11AdoDataSet(QObject *owner = nullptr);

    bool AllowDelete = true;   // false: a delete ends silently
    bool AllowInsert = true;   // false: an insert or append ends silently
    QString LockedField;       // a Boolean field that marks a row as locked
    int LockedMsgID = 0;       // shown when a locked row is to be edited or deleted
    bool ConfirmDel = false;   // ask before deleting (No is the default answer)
    int ConfirmMsgID = 0;      // the question

    // The dataset's beforeDelete, beforeEdit and beforeInsert events run these guards; a
    // caller's own steps go here and run after a guard let the operation pass.
    Event onBeforeDelete, onBeforeEdit, onBeforeInsert;

    void DoBeforeDelete();
    void DoBeforeEdit();
    void DoBeforeInsert();

private:
    // Reports the locked-row message and ends the operation when the current row is locked.
    void refuseLockedRow();
};
