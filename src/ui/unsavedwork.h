// Telling a window's typed changes from what it opened with, for windows that keep them in their
// controls rather than in a dataset, and keeping a dialog with such changes open.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class QDialog;
class QWidget;

// What the controls inside some parts of a window show: the text of edit boxes, the choice of
// drop-down lists, the ticks of check boxes and radio buttons, the items of list and table boxes
// with their ticks. Controls made or removed later (a new class's editors) count as changes.
class OpenedValues
{
public:
    explicit OpenedValues(QList<QWidget *> parts = {});
    void setParts(QList<QWidget *> parts);
    // The controls' present values become the opened ones (after loading, or when the user
    // chose to drop the changes).
    void remember();
    // What the user knows the first control whose value is no longer the opened one by (the
    // label that names it, its own caption, else the box, page or window around it); empty when
    // none changed.
    QString changed() const;

private:
    struct Value
    {
        QPointer<QWidget> control;
        QVariant value;
    };
    QList<Value> current() const;

    QList<QPointer<QWidget>> m_parts;
    QList<Value> m_opened;
};

// While unsaved names a part of dialog, closing its window (title bar, Alt+F4) and Escape are
// refused with that name and "Please save or cancel changes first." (as forms with
// FoCheckModified); its Cancel button (reject) still drops the changes and Ok still saves.
void keepOpenWhileUnsaved(QDialog *dialog, std::function<QString()> unsaved);
