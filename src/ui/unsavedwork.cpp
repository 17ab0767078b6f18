// Typed changes of a window's controls (see unsavedwork.h).
#include "ui/unsavedwork.h"

#include "ui/tx11form.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextEdit>

namespace {

// The value a control shows, or an invalid variant for widgets that hold nothing typed.
QVariant controlValue(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *e = qobject_cast<QPlainTextEdit *>(w))
        return e->toPlainText();
    if (auto *e = qobject_cast<QTextEdit *>(w))
        return e->toPlainText();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->isCheckable() ? QVariant(b->isChecked()) : QVariant();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return QVariantList {c->currentIndex(), c->currentText()};
    if (auto *l = qobject_cast<QListWidget *>(w)) {
        QVariantList items;
        for (int i = 0; i < l->count(); ++i)
            items << l->item(i)->text() << int(l->item(i)->checkState());
        return items;
    }
    if (auto *t = qobject_cast<QTableWidget *>(w)) {
        QVariantList items;
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->columnCount(); ++c)
                if (const QTableWidgetItem *item = t->item(r, c))
                    items << item->text() << int(item->checkState());
        return items;
    }
    return QVariant();
}

// A caption as the user reads it: no accelerator marks, no colon at its end.
QString readCaption(QString text)
{
    text.remove(u'&');
    text = text.simplified();
    while (text.endsWith(u':'))
        text = text.chopped(1).trimmed();
    return text;
}

// The layout under layout that holds item itself (nullptr when none does).
QLayout *layoutHolding(QLayout *layout, QLayoutItem *&item, const QWidget *w)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *it = layout->itemAt(i);
        if (it->widget() == w) {
            item = it;
            return layout;
        }
        if (QLayout *inner = it->layout())
            if (QLayout *found = layoutHolding(inner, item, w))
                return found;
    }
    return nullptr;
}

// The parent layout of child under root (nullptr when child is root's own).
QLayout *parentLayout(QLayout *root, const QLayout *child)
{
    for (int i = 0; i < root->count(); ++i)
        if (QLayout *inner = root->itemAt(i)->layout()) {
            if (inner == child)
                return root;
            if (QLayout *found = parentLayout(inner, child))
                return found;
        }
    return nullptr;
}

QString labelText(const QWidget *w)
{
    auto *label = qobject_cast<const QLabel *>(w);
    return label ? readCaption(label->text()) : QString();
}

// The label a layout shows beside w: its row's label in a form layout (also when w shares the
// row with other controls), the label before it in its grid row or in its row of controls.
QString layoutLabel(QLayout *root, const QWidget *w)
{
    QLayoutItem *item = nullptr;
    QLayout *holder = layoutHolding(root, item, w);
    if (!holder)
        return QString();
    if (auto *form = qobject_cast<QFormLayout *>(holder))
        return labelText(form->labelForField(const_cast<QWidget *>(w)));
    if (auto *form = qobject_cast<QFormLayout *>(parentLayout(root, holder)))
        if (QString t = labelText(form->labelForField(holder)); !t.isEmpty())
            return t;
    if (auto *grid = qobject_cast<QGridLayout *>(holder)) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(item), &row, &column, &rowSpan, &columnSpan);
        for (int c = column - 1; c >= 0; --c)
            if (QLayoutItem *before = grid->itemAtPosition(row, c); before && before->widget())
                return labelText(before->widget());
        return QString();
    }
    if (auto *box = qobject_cast<QBoxLayout *>(holder);
        box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft))
        for (int i = box->indexOf(item) - 1; i >= 0; --i)
            if (QWidget *before = box->itemAt(i)->widget())
                return labelText(before);
    return QString();
}

// What the user knows a control by: the label that names it (its buddy, or the label beside it
// in its layout), its own caption (a check box), or the box, page or window around it.
QString controlName(const QWidget *w)
{
    if (!w->accessibleName().isEmpty())
        return readCaption(w->accessibleName());
    if (auto *b = qobject_cast<const QAbstractButton *>(w); b && !b->text().isEmpty())
        return readCaption(b->text());
    const QWidget *window = w->window();
    const auto labels = window->findChildren<QLabel *>();
    for (const QLabel *l : labels)
        if (l->buddy() && (l->buddy() == w || l->buddy()->isAncestorOf(w)))
            return readCaption(l->text());
    for (const QWidget *p = w; p && p != window; p = p->parentWidget()) {
        QWidget *parent = p->parentWidget();
        if (!parent)
            break;
        if (parent->layout())
            if (QString t = layoutLabel(parent->layout(), p); !t.isEmpty())
                return t;
        if (auto *box = qobject_cast<const QGroupBox *>(parent); box && !box->title().isEmpty())
            return readCaption(box->title());
        if (auto *tabs = qobject_cast<const QTabWidget *>(parent ? parent->parentWidget() : nullptr))
            if (const int at = tabs->indexOf(const_cast<QWidget *>(p)); at >= 0)
                return readCaption(tabs->tabText(at));
    }
    return readCaption(window->windowTitle());
}

class UnsavedDialogGuard : public QObject
{
public:
    UnsavedDialogGuard(QDialog *dialog, std::function<QString()> unsaved)
        : QObject(dialog), m_dialog(dialog), m_unsaved(std::move(unsaved))
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return false;
        if (event->type() == QEvent::Close) {
            // Only a visible dialog asks: closing a hidden one (its owner going) drops nothing.
            if (m_dialog->isVisible() && !nothingUnsaved(m_dialog, m_unsaved())) {
                event->ignore();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier
                && !nothingUnsaved(m_dialog, m_unsaved())) {
                key->accept();
                return true;
            }
        }
        return false;
    }

private:
    QDialog *m_dialog;
    std::function<QString()> m_unsaved;
};

} // namespace

OpenedValues::OpenedValues(QList<QWidget *> parts)
{
    setParts(std::move(parts));
}

void OpenedValues::setParts(QList<QWidget *> parts)
{
    m_parts.clear();
    for (QWidget *p : parts)
        m_parts << p;
}

QList<OpenedValues::Value> OpenedValues::current() const
{
    QList<Value> values;
    for (const QPointer<QWidget> &part : m_parts) {
        if (!part)
            continue;
        QList<QWidget *> controls {part.data()};
        controls += part->findChildren<QWidget *>();
        for (QWidget *w : std::as_const(controls))
            if (QVariant v = controlValue(w); v.isValid())
                values.append({w, v});
    }
    return values;
}

void OpenedValues::remember()
{
    m_opened = current();
}

QString OpenedValues::changed() const
{
    const QList<Value> now = current();
    for (qsizetype i = 0; i < now.size(); ++i)
        if (i >= m_opened.size() || m_opened[i].control != now[i].control || m_opened[i].value != now[i].value)
            return controlName(now[i].control);
    if (m_opened.size() > now.size()) {
        // Controls that held opened values are gone: named by the part they were in.
        for (const QPointer<QWidget> &part : m_parts)
            if (part)
                return controlName(part);
    }
    return QString();
}

void keepOpenWhileUnsaved(QDialog *dialog, std::function<QString()> unsaved)
{
    new UnsavedDialogGuard(dialog, std::move(unsaved));
}
