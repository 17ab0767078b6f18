// Window routines (see formroutines.h).
#include "ui/formroutines.h"

#include "core/errors.h"
#include "ui/keyboardlayouts.h"
#include "ui/modal.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace {

QWidget *findForm(const QString &name)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

} // namespace

int RunForm(const QString &FormName)
{
    QWidget *form = findForm(FormName);
    if (!form) {
        ShowError(QStringLiteral("Can't find the form [%1].").arg(FormName));
        return 0;
    }
    if (auto *dialog = qobject_cast<QDialog *>(form))
        return execModal(dialog, mrCancel, QStringLiteral("Form not shown without a display: ") + FormName);
    // A plain window runs modal until it is hidden.
    if (modalDialogsHeadless())
        return mrCancel;
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    QEventLoop loop;
    while (form->isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    form->setWindowModality(Qt::NonModal);
    return mrNone;
}

bool FormLoaded(const QString &FormName)
{
    return findForm(FormName) != nullptr;
}

void BringFormToFront(const QString &FormName)
{
    if (FormName.isEmpty())
        return;
    if (QWidget *form = findForm(FormName)) {
        form->show();
        form->raise();
        form->activateWindow();
    }
}

bool CloseAll()
{
    QMdiArea *area = nullptr;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (auto *main = qobject_cast<QMainWindow *>(w)) {
            area = main->findChild<QMdiArea *>();
            if (area)
                break;
        }
    if (!area)
        return true;
    const auto children = area->subWindowList();
    for (QMdiSubWindow *child : children)
        child->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return area->subWindowList().isEmpty();
}

void GetItem_Titles(QObject *owner, TTreatmentColums &titles)
{
    titles = TTreatmentColums();
    if (!owner)
        return;
    const auto boxes = owner->findChildren<Tx11CheckBox *>();
    for (const Tx11CheckBox *box : boxes) {
        titles.FieldListId << QStringLiteral("0");
        titles.FieldName << box->toolTip();
        titles.Name_A << box->captionA();
        titles.Name_E << box->captionE();
    }
}

TLanguage GetLanguage()
{
    // Without layouts to read (not X11, or no Arabic group) the interface's language answers.
    if (!KeyboardLayouts::available())
        return isRightToLeft() ? Arabic : English;
    return KeyboardLayouts::arabicActive() ? Arabic : English;
}

void ChangeLanguage()
{
    KeyboardLayouts::activateNext();
}

void closeHostWindow(QWidget *form)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
        sub->close();
    else
        form->close();
}
