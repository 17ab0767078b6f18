// The designer editors' dataset buttons.
#include "workflow/editbuttons.h"

#include "client/commonclient.h"
#include "client/dialoghelpers.h"
#include "core/errors.h"
#include "data/dataset.h"
#include "ui/grids/tx11dbgrid.h"
#include "ui/grids/txcolumns.h"

#include <QBoxLayout>
#include <QPushButton>

// Gives an editor its save, delete, add and cancel buttons and connects them to a DataSet.
// addRowButtons only creates them and puts them in the layout; wireRowButtons must follow before a
// click does anything. The handlers run inside HandleErrors and check the dataset's state at the
// time of the click, so the buttons need not be disabled.
RowButtons addRowButtons(QWidget *parent, QBoxLayout *layout, const QString &prefix, bool shortcuts)
{
    // An empty sequence means no shortcut. Two sets in one window with the same keys would make
    // them ambiguous, and Qt would then run neither button's click.
    const auto key = [shortcuts](QKeySequence k) { return shortcuts ? k : QKeySequence(); };
    RowButtons b;
    b.save = addCommandButton(parent, prefix + QStringLiteral("Save"), QStringLiteral("تخزين"), QStringLiteral("Save"),
                              key(QKeySequence(Qt::Key_F12)));
    b.del = addCommandButton(parent, prefix + QStringLiteral("Delete"), QStringLiteral("إلغاء"),
                             QStringLiteral("Delete"), key(QKeySequence(Qt::CTRL | Qt::Key_Delete)));
    b.add = addCommandButton(parent, prefix + QStringLiteral("Add"), QStringLiteral("إضافة"), QStringLiteral("Add"),
                             key(QKeySequence(Qt::Key_F4)));
    b.cancel = addCommandButton(parent, prefix + QStringLiteral("Cancel"), QStringLiteral("تراجع"),
                                QStringLiteral("Cancel"), key(QKeySequence(Qt::CTRL | Qt::Key_F12)));
    for (QPushButton *p : {b.save, b.del, b.add, b.cancel})
        layout->addWidget(p);
    return b;
}

bool isEditing(const DataSet &d)
{
    return d.state() == DataSetState::Edit || d.state() == DataSetState::Insert;
}

bool hasCurrentRow(const DataSet &d)
{
    // A row being inserted counts even when the dataset is still empty.
    return d.active() && (!d.isEmpty() || d.state() == DataSetState::Insert);
}

void wireRowButtons(QObject *context, const RowButtons &b, DataSet *d, std::function<void()> add)
{
    // context ends these connections when it is destroyed, but d is held as a plain pointer and
    // must outlive them.
    QObject::connect(b.save, &QPushButton::clicked, context, [d] {
        HandleErrors([d] {
            // Post runs only with an edit or insert pending; otherwise Save does nothing.
            if (isEditing(*d))
                d->post();
        });
    });
    QObject::connect(b.cancel, &QPushButton::clicked, context, [d] { HandleErrors([d] { d->cancel(); }); });
    QObject::connect(b.del, &QPushButton::clicked, context, [d] {
        HandleErrors([d] {
            if (d->active() && !d->isEmpty())
                d->deleteRecord();
        });
    });
    // What adding means is left to the caller; the handler keeps its own copy of add.
    QObject::connect(b.add, &QPushButton::clicked, context, [add] { HandleErrors(add); });
}


void closeProviderDataSets(std::initializer_list<std::pair<DataSet *, QString>> sets)
{
    // Closed in the order listed, each with its own provider name.
    for (const auto &[d, provider] : sets)
        closeDataSetProvider(*d, provider);
}
