// Typed changes of a window's controls (see unsavedwork.h).
#include "ui/unsavedwork.h"

#include "ui/tx11form.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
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

QString controlName(const QWidget *w)
{
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return p->objectName();
    return QString::fromLatin1(w->metaObject()->className());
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
