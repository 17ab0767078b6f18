// Window routines (see formroutines.h).
#include "ui/formroutines.h"

#include "core/errors.h"
#include "data/dataset.h"
#include "ui/keyboardlayouts.h"
#include "ui/modal.h"
#include "ui/tx11buttons.h"
#include "ui/tx11choice.h"
#include "ui/tx11form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace {

QWidget *findWindow(const QString &name)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

// A window of its own, or a screen in a sub-window of an MDI area (which is no window).
QWidget *findForm(const QString &name)
{
    if (QWidget *w = findWindow(name))
        return w;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        const auto areas = w->findChildren<QMdiArea *>();
        for (QMdiArea *area : areas) {
            const auto subs = area->subWindowList();
            for (QMdiSubWindow *sub : subs) {
                QWidget *form = sub->widget();
                if (auto *frame = qobject_cast<QScrollArea *>(form); frame && frame->widget())
                    form = frame->widget();
                if (form && form->objectName().compare(name, Qt::CaseInsensitive) == 0)
                    return form;
            }
        }
    }
    return nullptr;
}

bool rowBeingEdited(const QWidget *form)
{
    const auto sets = form->findChildren<DataSet *>();
    return std::any_of(sets.begin(), sets.end(), [](const DataSet *ds) {
        return ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert;
    });
}

// The scroll area between a sub-window and its screen.
class ScreenFrame : public QScrollArea
{
public:
    explicit ScreenFrame(QWidget *form)
        : m_form(form), m_designed(form->testAttribute(Qt::WA_Resized) ? form->size() : QSize())
    {
        setObjectName(QStringLiteral("qt_screenframe"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(form);
        setWindowTitle(form->windowTitle());
        setWindowIcon(form->windowIcon());
        form->installEventFilter(this);
        // A form that closes itself takes its sub-window with it.
        connect(form, &QObject::destroyed, this, [this] {
            if (QMdiSubWindow *sub = hostSubWindow(this))
                QMetaObject::invokeMethod(sub, &QWidget::close, Qt::QueuedConnection);
        });
    }
    ~ScreenFrame() override
    {
        if (m_form)
            disconnect(m_form, nullptr, this, nullptr);
    }

    QSize sizeHint() const override
    {
        if (!m_form)
            return QScrollArea::sizeHint();
        // The size the form was given before it came here (its design), else its own hint: once
        // inside, the scroll area sizes it to the viewport.
        const QSize own = m_designed.isValid() ? m_designed : m_form->sizeHint();
        return own.expandedTo(m_form->minimumSizeHint()).expandedTo(QSize(120, 80));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_form) {
            if (event->type() == QEvent::WindowTitleChange)
                setWindowTitle(m_form->windowTitle());
            else if (event->type() == QEvent::WindowIconChange)
                setWindowIcon(m_form->windowIcon());
            else if (event->type() == QEvent::ModifiedChange)
                setWindowModified(m_form->isWindowModified());
        }
        return QScrollArea::eventFilter(watched, event);
    }

    // Escape that no control of the screen answered (and no closeOnEscape rule of its own) closes
    // the screen as it closes every window, unless one of its rows is being edited.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Escape || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            QScrollArea::keyPressEvent(event);
            return;
        }
        event->accept();
        if (m_form && rowBeingEdited(m_form))
            return;
        if (QMdiSubWindow *sub = hostSubWindow(this))
            sub->close();
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (m_form && m_form->isVisible() && !m_form->close()) {
            event->ignore();
            return;
        }
        event->accept();
    }

private:
    QPointer<QWidget> m_form;
    QSize m_designed;
};

// Escape reaching a screen (see closeOnEscape).
class EscapeCloser : public QObject
{
public:
    EscapeCloser(QWidget *screen, std::function<void()> onEscape)
        : QObject(screen), m_screen(screen), m_onEscape(std::move(onEscape))
    {
        screen->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_screen || event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
            return false;
        key->accept();
        if (m_onEscape)
            HandleErrors(m_onEscape);
        else
            closeHostWindow(m_screen);
        return true;
    }

private:
    QWidget *m_screen;
    std::function<void()> m_onEscape;
};

} // namespace

void closeOnEscape(QWidget *screen, std::function<void()> onEscape)
{
    new EscapeCloser(screen, std::move(onEscape));
}

QMdiSubWindow *addScreenSubWindow(QMdiArea *area, QWidget *form)
{
    auto *frame = new ScreenFrame(form);
    QMdiSubWindow *sub = area->addSubWindow(frame);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // At its designed size, within the area (the form scrolls inside when the area is smaller).
    const QSize room = area->viewport()->size();
    QSize size = sub->sizeHint();
    if (room.width() > 0 && room.height() > 0)
        size = size.boundedTo(room);
    sub->resize(size);
    // Across the middle of the area (as a form's companion places it when it has no saved
    // place), never where the area's own placement finds room beside the open windows: a
    // corner, half hidden under the others.
    if (room.width() > 0 && room.height() > 0)
        sub->move((room.width() - size.width()) / 2, (room.height() - size.height()) / 3);
    return sub;
}

int RunForm(const QString &FormName)
{
    QWidget *form = findWindow(FormName);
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

QWidget *findScreen(const QString &name)
{
    return findForm(name);
}

bool FormLoaded(const QString &FormName)
{
    return findForm(FormName) != nullptr;
}

void BringFormToFront(const QString &FormName)
{
    if (FormName.isEmpty())
        return;
    if (QWidget *form = findForm(FormName))
        raiseWindow(form);
}

void raiseWindow(QWidget *form)
{
    if (!form)
        return;
    if (QMdiSubWindow *sub = hostSubWindow(form)) {
        if (sub->isMinimized())
            sub->showNormal();
        sub->show();
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
        return;
    }
    form->show();
    form->raise();
    form->activateWindow();
}

QMdiSubWindow *hostSubWindow(const QWidget *form)
{
    for (QWidget *w = form ? form->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

static QMdiArea *mainWindowArea()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (auto *main = qobject_cast<QMainWindow *>(w))
            if (auto *area = main->findChild<QMdiArea *>())
                return area;
    return nullptr;
}

bool ChildrenMayClose()
{
    QMdiArea *area = mainWindowArea();
    if (!area)
        return true;
    const auto children = area->subWindowList();
    for (QMdiSubWindow *child : children) {
        auto *frame = qobject_cast<QScrollArea *>(child->widget());
        QWidget *form = frame && frame->widget() ? frame->widget() : child->widget();
        if (!form)
            continue;
        CloseQueryEvent ask(false);
        QCoreApplication::sendEvent(form, &ask);
        if (ask.isAccepted())
            continue;
        // The window in front, then its reason.
        raiseWindow(form);
        CloseQueryEvent tell(true);
        QCoreApplication::sendEvent(form, &tell);
        return false;
    }
    return true;
}

bool CloseAll()
{
    QMdiArea *area = mainWindowArea();
    if (!area)
        return true;
    if (!ChildrenMayClose())
        return false;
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
    if (QMdiSubWindow *sub = hostSubWindow(form))
        sub->close();
    else
        form->close();
}
