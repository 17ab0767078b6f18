// The guarded dataset (see tx11adodataset.h).
#include "ui/dbaware/tx11adodataset.h"

#include "core/errors.h"
#include "data/field.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"

// Turns message ids into form texts and ties three guards to the dataset's before-events. Each
// guard checks its switch or the lock field and throws to stop the operation; otherwise it goes on
// to the caller's handler. Assigning beforeDelete, beforeEdit or beforeInsert anew would replace
// the guard.
QString GetFormBiMsg(const QObject *owner, int id)
{
    const auto forms = owner ? owner->findChildren<Tx11Form *>(QString(), Qt::FindDirectChildrenOnly) : QList<Tx11Form *>();
    if (forms.isEmpty())
        return QStringLiteral("Can't find Tx11Form component in the form!.");
    return forms.first()->GetBiMsg(id);
}

Tx11AdoDataSet::Tx11AdoDataSet(QObject *owner) : DataSet(owner)
{
    beforeDelete = [this](DataSet &) { DoBeforeDelete(); };
    beforeEdit = [this](DataSet &) { DoBeforeEdit(); };
    beforeInsert = [this](DataSet &) { DoBeforeInsert(); };
}

void Tx11AdoDataSet::refuseLockedRow()
{
    // An empty dataset has no row to test, and further down a missing or null lock field counts as
    // unlocked.
    if (LockedField.trimmed().isEmpty() || isEmpty())
        return;
    const Field *f = findField(LockedField);
    if (f && !f->isNull() && f->asBoolean())
        RaiseError(GetFormBiMsg(parent(), LockedMsgID));
}

void Tx11AdoDataSet::DoBeforeDelete()
{
    if (!AllowDelete)
        throw EAbort();
    // The lock is tested before the question, so a locked row is refused without asking.
    refuseLockedRow();
    if (ConfirmDel && !SelectYes(GetFormBiMsg(parent(), ConfirmMsgID), false))
        throw EAbort();
    if (onBeforeDelete)
        onBeforeDelete(*this);
}

void Tx11AdoDataSet::DoBeforeEdit()
{
    refuseLockedRow();
    if (onBeforeEdit)
        onBeforeEdit(*this);
}

void Tx11AdoDataSet::DoBeforeInsert()
{
    if (!AllowInsert)
        throw EAbort();
    if (onBeforeInsert)
        onBeforeInsert(*this);
}
