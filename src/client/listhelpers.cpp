// Lookup-combo filling, the colour scheme, check-mark flag columns and object-table field lists.
#include "client/listhelpers.h"

#include "client/commonclient.h"
#include "client/datamodule.h"
#include "client/sqlconnection.h"
#include "client/tablesearch.h"
#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"
#include "data/tableoperation.h"
#include "ui/dbaware/tx11dbcontrols.h"
#include "ui/dbaware/tx60dbcontrols.h"
#include "ui/grids/tx60dbgrid.h"
#include "ui/grids/txdatagrid.h"
#include "ui/lookupcombo.h"
#include "ui/tx11choice.h"
#include "ui/tx11label.h"
#include "ui/tx11panel.h"
#include "ui/tx60controls.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTextEdit>

namespace {

// Two parallel lists: texts[i] is what the user sees and values[i] the key behind it, so anything
// added to one must be added to the other at the same place.
struct ListRows
{
    QStringList texts, values;
};

// The rows of SQL as item texts and keys.
ListRows readRows(const QString &SQL, const QString &Key, const QString &Name_a, const QString &Name_E, bool showNo)
{
    // When the query doesn't open, the result is two empty lists and the combo ends up with no
    // rows.
    ListRows rows;
    DataSet db;
    SetTable(db, QStringLiteral("ProvNameQ12sd"), SQL, QString(), true);
    if (!db.active())
        return rows;
    // The key and the preferred name must be columns of the query. The other language's name is
    // looked up with findField and tested for null, so a query may leave it out.
    Field *key = db.fieldByName(Key);
    Field *name = db.fieldByName(isRightToLeft() ? Name_a : Name_E);
    // A row named in one language only shows that name in the other.
    Field *other = db.findField(isRightToLeft() ? Name_E : Name_a);
    for (db.first(); !db.eof(); db.next()) {
        const QString k = key->asString();
        QString text = name->asString();
        if (text.trimmed().isEmpty() && other)
            text = other->asString();
        // With showNo, key 5 and name "Sales" give the text "5: Sales"; without it, just "Sales".
        // The key goes into values either way.
        rows.texts << (showNo ? k + QStringLiteral(": ") : QString()) + text;
        rows.values << k;
    }
    db.close();
    return rows;
}

// Fills a combo that has one list of item texts. The keys are handed over separately, so an empty
// first item needs its own key in front to keep items and keys in step.
void fillPlain(LookupComboBase *cb, const ListRows &rows, bool addEmpty, const QString &emptyValue)
{
    cb->Clear();
    QStringList values;
    if (addEmpty) {
        cb->addItem(QString());
        values << emptyValue;
    }
    cb->addItems(rows.texts);
    // With an empty item of key "0" and rows 5 and 7, the keys become 0, 5, 7 against the items
    // "", first name, second name.
    cb->SetValues(values + rows.values);
    cb->SetData(QStringLiteral("-1"));
}

// Fills a combo that keeps an item list per language. Both get the same texts, because readRows
// has already picked the name for the program's language. The empty item's key is fixed at "0"
// here.
void fillBilingual(Tx11CustomLookupCombo *cb, const ListRows &rows, bool addEmpty)
{
    cb->Clear();
    QStringList texts, values;
    if (addEmpty) {
        texts << QString();
        values << QStringLiteral("0");
    }
    texts += rows.texts;
    values += rows.values;
    cb->SetFItemsA(texts);
    cb->SetFItemsE(texts);
    cb->SetValues(values);
    cb->SetData(QStringLiteral("-1"));
}

// Sets both palette roles because Qt paints text-entry widgets with Base and plain widgets with
// Window. The auto-fill flag makes a plain widget paint its background at all.
void setBackground(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
    w->update();
}

// Paints a flag cell as a bold red tick; editing stays with the grid's own delegate.
class CheckMarkDelegate : public QStyledItemDelegate
{
public:
    // The grid is also the QObject parent: a Qt view doesn't take ownership of a column delegate,
    // so this is what frees it with the grid.
    explicit CheckMarkDelegate(TxCustomDataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // Paints the whole cell itself, without the base class, so the raw flag text is never drawn.
    // Colours come from the grid's cellColors, which keeps highlighted rows looking like their
    // neighbours.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row(), col = index.column();
        QColor fontColor, brush;
        m_grid->cellColors(row, col, m_grid->isHighlighted(row, col), fontColor, brush);
        painter->save();
        painter->fillRect(option.rect, brush);
        if (flagTextIsSet(m_grid->cellText(row, col))) {
            // The tick's square is at most 14 pixels, with 4 kept free in the cell's smaller
            // dimension. A cell 20 high gives 14, one 12 high gives 8, and one 8 high gives 4,
            // which is too small to draw.
            const int side = qMin(14, qMin(option.rect.width(), option.rect.height()) - 4);
            if (side > 4) {
                const QRectF box(option.rect.center().x() - side / 2.0, option.rect.center().y() - side / 2.0, side, side);
                QPainterPath tick;
                // The stroke starts on the left edge just below the middle, goes down to the
                // bottom at 38% of the width and up to the top right corner.
                tick.moveTo(box.left(), box.top() + box.height() * 0.55);
                tick.lineTo(box.left() + box.width() * 0.38, box.bottom());
                tick.lineTo(box.right(), box.top());
                painter->setRenderHint(QPainter::Antialiasing, true);
                // The line grows with the tick but never gets thinner than 2 pixels: side 14 gives
                // about 2.3, side 8 would give 1.3 and is raised to 2.
                painter->setPen(QPen(QColor(255, 0, 0), qMax(2.0, side / 6.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter->drawPath(tick);
            }
        }
        painter->restore();
    }
    // The editor methods forward to the grid's general delegate, not the column's, which would be
    // this object again. All three must go to the same delegate, since the one that creates an
    // editor knows how to load and store it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_grid->itemDelegate()->createEditor(parent, option, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        m_grid->itemDelegate()->setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        m_grid->itemDelegate()->setModelData(editor, model, index);
    }

private:
    TxCustomDataGrid *m_grid;
};

} // namespace

// This combo has no options for numbering or an empty item: keys are shown and the list starts
// with the first row.
void FillListData(Tx60ADOLookupCombo *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E)
{
    fillPlain(cbBox, readRows(SQL, Key, Name_a, Name_E, true), false, QString());
}

// The only overload where the caller picks the empty item's key; Emptyvalue has no effect unless
// AddEmptyItem is set.
void FillListData(Tx60LookupCombo *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E, bool ShowItemNo, bool AddEmptyItem, const QString &Emptyvalue)
{
    fillPlain(cbBox, readRows(SQL, Key, Name_a, Name_E, ShowItemNo), AddEmptyItem, Emptyvalue);
}

void FillListData(Tx11FixedDropList *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E, bool ShowItemNo, bool AddEmptyItem)
{
    fillBilingual(cbBox, readRows(SQL, Key, Name_a, Name_E, ShowItemNo), AddEmptyItem);
}

// Uses the single-list filler, so the "0" that fillBilingual supplies for the empty item has to be
// passed here.
void FillListData(Tx60DBFixedLookupCombo *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E, bool ShowItemNo, bool AddEmptyItem)
{
    fillPlain(cbBox, readRows(SQL, Key, Name_a, Name_E, ShowItemNo), AddEmptyItem, QStringLiteral("0"));
}

void FillListData(Tx11dbFixedDropList *cbBox, const QString &SQL, const QString &Key, const QString &Name_a,
                  const QString &Name_E, bool ShowItemNo, bool AddEmptyItem)
{
    fillBilingual(cbBox, readRows(SQL, Key, Name_a, Name_E, ShowItemNo), AddEmptyItem);
}

// Walks all descendants of mForm, at any depth, but not mForm itself. The first matching branch
// wins, so the order of the tests matters for a class that derives from another one tested here.
void SetformTheme(QWidget *mForm)
{
    if (!mForm)
        return;
    const auto children = mForm->findChildren<QWidget *>();
    for (QWidget *w : children) {
        if (auto *grid = qobject_cast<Tx60DBGrid *>(w)) {
            grid->setColor(Theme::Grid);
            for (int i = 0; i < grid->columnCount(); ++i) {
                Tx60Column *c = grid->Columns(i);
                // Counted from 0, so the first column takes the "even" colours, the second the
                // "odd" ones, and so on.
                const bool even = i % 2 == 0;
                c->setColor(even ? Theme::evenColumn : Theme::oddColumn);
                c->Title()->setColor(even ? Theme::EvenTitle : Theme::OddTitle);
            }
            grid->viewport()->update();
        } else if (auto *panel = qobject_cast<Tx11Panel *>(w); panel && w->objectName() != u"FormCap") {
            // The window's caption panel keeps its own colours (white text on blue).
            panel->SetPaintColorFrom(Theme::panelFrom);
            panel->SetPaintColorTo(Theme::PanelTo);
            panel->SetGradFill(true);
            panel->update();
        } else if (auto *text = qobject_cast<Tx11dbText *>(w)) {
            text->setColor(Theme::Text);
            // Database texts are opaque so that their colour shows, while plain labels below are
            // transparent and let the panel's gradient through.
            text->setTransparent(false);
            text->update();
        } else if (qobject_cast<Tx11dbEdit *>(w)) {
            setBackground(w, Qt::white);
        } else if (auto *label = qobject_cast<Tx11Label *>(w)) {
            label->setColor(Theme::Label);
            label->setTransparent(true);
            label->update();
        } else if (qobject_cast<Tx60CheckBox *>(w) || qobject_cast<Tx11GroupBox *>(w)) {
            setBackground(w, Theme::face);
        } else if (qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)) {
            setBackground(w, Qt::white);
        }
    }
}

// Empty text, "0" and "false" in any letter case are unset, after trimming. Any other text counts
// as set, so "1", "-1" and "True" all draw a tick.
bool flagTextIsSet(const QString &text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t != u"0" && t.compare(u"False", Qt::CaseInsensitive) != 0;
}

// Installs a CheckMarkDelegate on each matching column. Columns must already exist when this runs,
// as only those present are looked at.
void SetGridBooleanColumProb(QWidget *mForm, const QString &bFields)
{
    if (!mForm || bFields.isEmpty())
        return;
    // Names are split at the bar and not trimmed, so "Locked|Closed" matches both fields while a
    // space beside the bar would become part of a name.
    const QStringList names = bFields.split(u'|', Qt::SkipEmptyParts);
    // Both grid classes: forms of either family show flags the same way.
    const auto grids = mForm->findChildren<TxCustomDataGrid *>();
    for (TxCustomDataGrid *grid : grids) {
        for (int i = 0; i < grid->columnCount(); ++i) {
            // A column may carry a field per language; FieldName_a is matched when it is set, and
            // FieldName_e only stands in when it is empty.
            const TxColumnField *bidi = grid->Columns(i)->BiDiField();
            const QString field = !bidi->FieldName_a().isEmpty() ? bidi->FieldName_a() : bidi->FieldName_e();
            if (dynamic_cast<CheckMarkDelegate *>(grid->itemDelegateForColumn(i)))
                continue;
            for (const QString &name : names) {
                if (!name.isEmpty() && field.compare(name, Qt::CaseInsensitive) == 0) {
                    // The check above skips columns that already have this delegate, so calling
                    // the routine again on the same form doesn't pile up new ones.
                    grid->setItemDelegateForColumn(i, new CheckMarkDelegate(grid));
                    break;
                }
            }
        }
        grid->viewport()->update();
    }
}

// Both routes end with a dataset of field rows in list: a schema file is loaded directly, while a
// server schema is written to a temporary file and converted first. Reading and sorting are then
// shared.
QStringList objectTableFieldNames(const QString &schemaFile, const QString &tableName, int classId)
{
    DataSet list;
    if (!schemaFile.isEmpty() && QFile::exists(schemaFile)) {
        list.loadFromFile(schemaFile);
    } else {
        if (!docAdmin)
            throw AppError(QStringLiteral("Not connected to the server."));
        // cls and index are locals passed to the call; a positive index afterwards stands for
        // something the server holds until FreeFileList gets it.
        int cls = classId, index = 0;
        TStreamPtr stream = docAdmin->GetTableSchema(tableName, cls, secUser.User_id, index);
        if (!stream)
            RaiseError(docAdmin->ErrorMessage());
        TTable_Operation op;
        op.Schema_FileName = TTable_Operation::GenFilename(QStringLiteral(".Xml"), true);
        {
            // The inner block closes the file, flushing its last bytes, before
            // GenerateDataSetFromSchema needs it.
            QFile out(op.Schema_FileName);
            if (!out.open(QIODevice::WriteOnly))
                throw AppError(QStringLiteral("Cannot write %1: %2").arg(op.Schema_FileName, out.errorString()));
            char block[2048];
            for (;;) {
                const qint64 n = stream->read(block, sizeof block);
                if (n <= 0)
                    break;
                out.write(block, n);
            }
        }
        // Released only after the stream has been copied to disk.
        if (index > 0)
            docAdmin->FreeFileList(index);
        std::unique_ptr<DataSet> designer;
        TTable_Operation::CreateExtDBForSchema(designer);
        list.loadFromFile(op.GenerateDataSetFromSchema(*designer));
    }
    struct Row
    {
        int order;
        QString name;
    };
    QList<Row> rows;
    Field *name = list.fieldByName(u"Field_name");
    // The order column is optional: a missing column or a null value counts as 0, which sorts
    // ahead of positive orders.
    Field *order = list.findField(u"Design_order");
    for (list.first(); !list.eof(); list.next())
        rows.append({order && !order->isNull() ? order->asInteger() : 0, name->asString()});
    // Stable, so fields with equal order keep their order in the dataset. Fields A, B, C with
    // orders 2, 0, 0 come out as B, C, A.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.order < b.order; });
    QStringList names;
    for (const Row &r : std::as_const(rows))
        names << r.name;
    return names;
}

// Without ShowSelect no schema file is known, so the fields are fetched from the server by
// TableNAme_ with class 0. Both drop lists use the field name as text and as key, and either may
// be null.
bool SelectGetTableFieldAsLsit_(int &tableID_, Tx11FixedDropList *LsListKey, Tx11FixedDropList *LsListKey2,
                                QString &TableNAme_, bool ShowSelect)
{
    try {
        // The chooser works on copies, so cancelling it leaves the caller's id and name as they
        // were.
        int id = tableID_, classId = 0;
        QString name = TableNAme_, sql, schema, lists, parent;
        if (ShowSelect && !SelectTable(id, classId, name, sql, schema, lists, parent))
            return false;
        if (id <= 0)
            return false;
        if (ShowSelect)
            TableNAme_ = name;
        // Stored before the fields are read, so the caller has the chosen table even when reading
        // its fields fails and the result is False.
        tableID_ = id;
        const QStringList fields = objectTableFieldNames(schema, TableNAme_, classId);
        for (Tx11FixedDropList *l : {LsListKey, LsListKey2}) {
            if (!l)
                continue;
            l->Clear();
            l->SetFItemsA(fields);
            l->SetFItemsE(fields);
            l->SetValues(fields);
            l->setCurrentIndex(-1);
        }
        return true;
    } catch (const EAbort &) {
        // An abort ends quietly, without a message; other exceptions are shown to the user below.
        return false;
    } catch (const std::exception &e) {
        ShowError(errorMessage(e));
        return false;
    }
}

namespace {

// The count once the connection is free: a server call waits in an event loop, where this
// timer may come round, and the connection takes one call at a time. Waiting for the call to
// end, the count comes back to the event loop (the command that made the call may still be in
// its middle, e.g. a list read again in another order).
void countWhenFree(QPointer<QLabel> label, QPointer<DataSet> db, std::function<QString(int)> text, quint64 opened)
{
    // The label is the timer's context object, so Qt drops the call if the label is destroyed
    // first. The dataset has no such tie and is checked through its QPointer.
    QTimer::singleShot(0, label, [label, db, text = std::move(text), opened]() mutable {
        if (!label || !db || db->generation() != opened)
            return;
        if (DM && DM->Conn && DM->Conn->busy()) {
            // The retry starts over through a new timer rather than counting right here, so all
            // the checks run again against the state at that time.
            DM->Conn->whenIdle([label, db, text = std::move(text), opened]() mutable {
                countWhenFree(label, db, std::move(text), opened);
            });
            return;
        }
        if (!db->active())
            return;
        HandleErrors([&] {
            const int n = db->recordCount();
            // Everything is tested again because the count may have run an event loop, in which
            // the screen can close or a new search can open the dataset.
            if (label && db && db->active() && db->generation() == opened)
                label->setText(text(n));
        });
    });
}

} // namespace

void showRecordCountLater(QLabel *label, DataSet *db, std::function<QString(int count)> text)
{
    // Cleared at once, so the previous list's count isn't shown beside new rows while the new
    // count is pending.
    label->clear();
    if (!db->active())
        return;
    // The dataset's rows now: a later open (a new search) makes its own request.
    countWhenFree(label, db, std::move(text), db->generation());
}
