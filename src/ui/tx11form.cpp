// The form companion (see tx11form.h).
#include "ui/tx11form.h"

#include "core/errors.h"
#include "core/inifile.h"
#include "core/language.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "data/datasource.h"
#include "ui/formroutines.h"
#include "ui/msgdialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScreen>
#include <QWidget>

std::function<QString(QWidget *)> Tx11Form::ModifiedCheckHook;
std::function<void(QWidget *)> Tx11Form::RefreshDataHook;

QEvent::Type FormPlacementEvent::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

QEvent::Type CloseQueryEvent::eventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void showSaveOrCancelFirst(QWidget *form, const QString &component)
{
    const bool arabic = form->layoutDirection() == Qt::RightToLeft;
    // A notice, not an error: nothing failed, the user still has a choice to make.
    ShowNotice(arabic ? QStringLiteral("تعديلات غير محفوظة") : QStringLiteral("Unsaved changes"),
               (component.isEmpty() ? QString() : component + QLatin1Char('\n'))
                   + (arabic ? QStringLiteral("من فضلك قم بحفظ أو إهمال التعديلات أولاً.")
                             : QStringLiteral("Please save or cancel changes first.")));
}

bool nothingUnsaved(QWidget *form, const QString &unsaved)
{
    if (unsaved.isEmpty())
        return true;
    showSaveOrCancelFirst(form, unsaved);
    return false;
}

void SetApplicationLanguage(bool arabic)
{
    setProgramLanguage(arabic ? Arabic : English);
    QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // Qt's own dialogs (file dialogs, standard buttons, context menus of edit boxes) speak the
    // interface's language too: Debian's qt6-translations-l10n carries their Arabic.
    static QPointer<QTranslator> qtArabic;
    if (arabic && !qtArabic) {
        auto *t = new QTranslator(qApp);
        if (t->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(t);
            qtArabic = t;
        } else {
            LogAdd(QStringLiteral("Qt's Arabic translations (qtbase_ar.qm) are not installed"));
            delete t;
        }
    } else if (!arabic && qtArabic) {
        QCoreApplication::removeTranslator(qtArabic);
        delete qtArabic;
        qtArabic = nullptr;
    }
}

namespace {

bool layoutContains(const QLayout *layout, const QWidget *w)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w)
            return true;
        if (item->layout() && layoutContains(item->layout(), w))
            return true;
    }
    return false;
}

// The area a window is placed in: the screen's work area, or the MDI area's viewport for a
// sub-window.
QRect screenRect(const QWidget *w)
{
    if (qobject_cast<const QMdiSubWindow *>(w) && w->parentWidget())
        return w->parentWidget()->rect();
    if (QScreen *s = w->screen())
        return s->availableGeometry();
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

bool hasUnsavedChanges(const DataSet *ds)
{
    return ds->active()
        && (ds->state() == DataSetState::Edit || ds->state() == DataSetState::Insert || ds->changeCount() > 0);
}

} // namespace

QString formModifiedComponent(QWidget *form)
{
    // An unnamed component is still unsaved work: it answers with its class's name.
    const auto nameOf = [](const QObject *o) {
        return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
    };
    // Creation order, as the form's components were laid down.
    const auto objects = form->findChildren<QObject *>();
    for (QObject *o : objects) {
        if (auto *ds = qobject_cast<DataSet *>(o)) {
            // A list the form built for itself (no provider to apply to) keeps no work in its
            // change log; its row being edited still counts.
            const DataSetState st = ds->state();
            if (ds->active() && (st == DataSetState::Edit || st == DataSetState::Insert || (ds->remoteServer() && ds->changeCount() > 0)))
                return nameOf(ds);
        } else if (auto *src = qobject_cast<DataSource *>(o)) {
            const DataSetState st = src->state();
            if (st == DataSetState::Edit || st == DataSetState::Insert)
                return nameOf(src);
        }
    }
    return QString();
}

void refreshFormData(QWidget *form)
{
    const auto sets = form->findChildren<DataSet *>();
    for (DataSet *ds : sets) {
        if (!ds->active() || hasUnsavedChanges(ds))
            continue;
        try {
            ds->refresh();
        } catch (const std::exception &e) {
            LogAdd(QStringLiteral("%1: refresh on first activation failed: %2").arg(ds->objectName(), errorMessage(e)));
        }
    }
}

// Containers whose children the form places; composite Qt widgets (scroll areas, tab widgets,
// combo boxes, ...) place their inner parts themselves and mirror them with the direction.
static bool placesChildrenByHand(const QWidget *parent)
{
    if (parent->objectName().startsWith(QLatin1String("qt_")))
        return false;
    const char *cls = parent->metaObject()->className();
    return parent->isWindow() || qstrcmp(cls, "QWidget") == 0 || qstrcmp(cls, "QFrame") == 0
        || parent->inherits("QGroupBox") || parent->inherits("Tx11CustomPanel") || parent->inherits("Tx11TabSheet");
}

void mirrorManualChildren(QWidget *parent)
{
    const bool byHand = placesChildrenByHand(parent);
    const auto children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *w : children) {
        if (w->isWindow())
            continue;
        if (byHand && !w->objectName().startsWith(QLatin1String("qt_")) && !w->property("tarvaneNoMirror").toBool()
            && !layoutContains(parent->layout(), w))
            w->move(parent->width() - w->x() - w->width(), w->y());
        mirrorManualChildren(w);
    }
}

Tx11Form::Tx11Form(QWidget *form, const QString &name)
    : QObject(form)
    , m_form(form)
    , m_biMenuItems(this)
{
    setObjectName(name);
    // A form is a window of its own or the widget of an MDI sub-window.
    if (!form || !(form->isWindow() || hostSubWindow(form)))
        RaiseError(name + QStringLiteral(".Create: Only Allowed for TForm classes."));
    const auto companions = form->findChildren<Tx11Form *>(Qt::FindDirectChildrenOnly);
    for (Tx11Form *c : companions)
        if (c != this)
            RaiseError(name + QStringLiteral(".Create: Only one TxForm class is allowed for each form."));
    m_ownerName = form->objectName().isEmpty() ? QString::fromLatin1(form->metaObject()->className())
                                               : form->objectName();
    // Forms are designed left-to-right; from here on the form's direction no longer follows the
    // application's by itself, and Loaded switches (and mirrors) it to the application's language.
    form->setLayoutDirection(Qt::LeftToRight);
    m_lang = Qt::LeftToRight;
    m_capE = form->windowTitle();
    form->installEventFilter(this);
    attachFrame();
}

QWidget *Tx11Form::Frame() const
{
    return m_frame ? m_frame.data() : m_form;
}

// An MDI child is placed, saved and activated through its sub-window; the form may be created
// before it is put into one, so this runs again when the form's parent changes.
void Tx11Form::attachFrame()
{
    QMdiSubWindow *sub = hostSubWindow(m_form);
    if (sub == m_frame)
        return;
    if (m_frame)
        disconnect(m_frame, nullptr, this, nullptr);
    m_frame = sub;
    if (!sub)
        return;
    // A sub-window remembers its placement unless the form chose its own options.
    if (!m_optionsSet)
        m_options = FoSavePosition | FoSaveSize;
    connect(sub, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates old, Qt::WindowStates now) {
                if ((now & Qt::WindowActive) && !(old & Qt::WindowActive))
                    queueActivate();
            });
    if (sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub)
        queueActivate();
}

// Activation is handled once the show (and its before-open step) has run, as for a window.
void Tx11Form::queueActivate()
{
    if (!(m_options & (FoAutoCenter | FoRefreshData)))
        return;
    QMetaObject::invokeMethod(this, [this] {
        if (m_form->isVisible())
            MyOnActivate();
    }, Qt::QueuedConnection);
}

Tx11Form::~Tx11Form()
{
    if (m_options & FoSavePosition)
        DoSavePos();
    if (m_options & FoSaveSize)
        DoSaveSize();
}

QString Tx11Form::iniSection() const
{
    return m_ownerName + QLatin1Char('.') + objectName();
}

void Tx11Form::Loaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_biMenuItems.ResolveMenuItems();
    AdjustFormPos();
    SetLang(QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

void Tx11Form::SetCapA(const QString &value)
{
    if (value == m_capA)
        return;
    m_capA = value;
    if (m_lang == Qt::RightToLeft)
        m_form->setWindowTitle(value);
}

void Tx11Form::SetCapE(const QString &value)
{
    if (value == m_capE)
        return;
    m_capE = value;
    if (m_lang != Qt::RightToLeft)
        m_form->setWindowTitle(value);
}

void Tx11Form::SetOptions(TxFormOptions options)
{
    m_options = options;
    m_optionsSet = true;
}

void Tx11Form::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
    m_form->update();
}

void Tx11Form::setTile(bool on)
{
    m_tile = on;
    m_form->update();
}

void Tx11Form::SetLang(Qt::LayoutDirection value)
{
    if (m_locked)
        return;
    if (value == m_lang && m_form->layoutDirection() == value)
        return;
    m_lang = value;
    // Layouts and the controls' own language switches follow the direction change.
    m_form->setLayoutDirection(value);
    m_form->setWindowTitle(value == Qt::RightToLeft ? m_capA : m_capE);
    m_biMenuItems.UpdateAllMenus();
    mirrorManualChildren(m_form);
    auto *sub = qobject_cast<QMdiSubWindow *>(m_frame.data());
    const bool active = m_frame ? sub && sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub
                                : m_form->isActiveWindow();
    if (OnLangChange && active)
        OnLangChange(this);
}

void Tx11Form::AdjustFormPos()
{
    QWidget *w = Frame();
    const IniFile ini(ConfigFile());
    const QString section = iniSection();
    int left = w->x();
    int top = w->y();
    int width = w->width();
    int height = w->height();
    // Values that are not numbers read as the defaults: a damaged ini must not stop a form.
    // Without a saved size the form keeps the size it was designed with.
    if ((m_options & FoSaveSize) && ini.valueExists(section, QStringLiteral("Width"))) {
        width = ini.readInteger(section, QStringLiteral("Width"), w->minimumWidth());
        if (width <= 0)
            width = w->width();
    }
    if ((m_options & FoSaveSize) && ini.valueExists(section, QStringLiteral("Height"))) {
        height = ini.readInteger(section, QStringLiteral("Height"), w->minimumHeight());
        if (height <= 0)
            height = w->height();
    }
    if (m_options & FoSavePosition) {
        left = ini.readInteger(section, QStringLiteral("Left"), 0);
        top = ini.readInteger(section, QStringLiteral("Top"), 0);
    }
    const QRect screen = screenRect(w);
    // A size kept from a larger screen, or a design larger than this one, shrinks to the area
    // (a sub-window's screen scrolls inside it); the window is never smaller than it can be.
    if (screen.width() > 0 && screen.height() > 0) {
        width = qMax(qMin(width, screen.width()), w->minimumSizeHint().width());
        height = qMax(qMin(height, screen.height()), w->minimumSizeHint().height());
    }
    if ((m_options & FoAutoCenter) || (left == 0 && top == 0)) {
        left = screen.left() + (screen.width() - width) / 2;
        top = screen.top() + (screen.height() - height) / 3;
    }
    // Wholly inside the area where it fits, else at the area's corner with its title bar in reach.
    if (screen.width() > 0 && screen.height() > 0) {
        left = qMax(screen.left(), qMin(left, screen.right() + 1 - width));
        top = qMax(screen.top(), qMin(top, screen.bottom() + 1 - height));
    }
    // A hidden form gets no resize events until it is shown: the anchored controls learn here
    // which size they were placed for and follow the restored one (before the language mirrors
    // them against it).
    announcePlacement(FormPlacementEvent::Designed);
    w->resize(width, height);
    w->move(left, top);
    if ((m_options & FoSaveSize) && ini.readBool(section, QStringLiteral("Maximized"), false))
        w->setWindowState(w->windowState() | Qt::WindowMaximized);
    announcePlacement(FormPlacementEvent::Placed);
}

void Tx11Form::announcePlacement(FormPlacementEvent::Stage stage)
{
    FormPlacementEvent e(stage);
    QCoreApplication::sendEvent(m_form, &e);
    const auto widgets = m_form->findChildren<QWidget *>();
    for (QWidget *w : widgets)
        QCoreApplication::sendEvent(w, &e);
}

void Tx11Form::DoSavePos()
{
    QWidget *w = Frame();
    IniFile ini(ConfigFile());
    const QRect g = w->isMaximized() && w->normalGeometry().isValid() ? w->normalGeometry() : w->geometry();
    ini.writeInteger(iniSection(), QStringLiteral("Left"), w->isMaximized() ? g.x() : w->x());
    ini.writeInteger(iniSection(), QStringLiteral("Top"), w->isMaximized() ? g.y() : w->y());
}

void Tx11Form::DoSaveSize()
{
    QWidget *w = Frame();
    IniFile ini(ConfigFile());
    const bool maximized = w->isMaximized();
    const QSize s = maximized && w->normalGeometry().isValid() ? w->normalGeometry().size() : w->size();
    ini.writeInteger(iniSection(), QStringLiteral("Width"), s.width());
    ini.writeInteger(iniSection(), QStringLiteral("Height"), s.height());
    ini.writeString(iniSection(), QStringLiteral("Maximized"),
                    maximized ? QStringLiteral("True") : QStringLiteral("False"));
}

void Tx11Form::MyOnShow()
{
    if (!m_firstStart)
        return;
    AdjustFormPos();
    if (!BeforeOpen) {
        m_opened = true;
        return;
    }
    bool cancel = false;
    // A before-open handler that fails leaves a half-prepared form: it closes like a cancel.
    if (!HandleErrors([&] { BeforeOpen(m_form, cancel); }))
        cancel = true;
    if (cancel) {
        QMetaObject::invokeMethod(m_form, &QWidget::close, Qt::QueuedConnection);
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else {
        m_opened = true;
    }
}

void Tx11Form::MyOnActivate()
{
    if (!m_firstStart)
        return;
    m_firstStart = false;
    if (m_options & FoRefreshData)
        HandleErrors([&] { RefreshDataHook ? RefreshDataHook(m_form) : refreshFormData(m_form); });
    if (OnActivate)
        HandleErrors([&] { OnActivate(m_form); });
}

void Tx11Form::MyOnResize()
{
    if (!m_picture.isNull())
        m_form->update();
}

QString Tx11Form::UnsavedComponent() const
{
    if (UnsavedWork && !ModifiedCheckHook)
        return UnsavedWork();
    const QString component = ModifiedCheckHook ? ModifiedCheckHook(m_form) : formModifiedComponent(m_form);
    if (component.isEmpty())
        return QString();
    // A dataset is nothing the user sees: the window is named by its caption.
    const QString caption = Caption();
    return caption.isEmpty() ? component : caption;
}

QString Tx11Form::Caption() const
{
    const QString caption = m_lang == Qt::RightToLeft ? m_capA : m_capE;
    return (caption.trimmed().isEmpty() ? m_form->windowTitle() : caption).simplified();
}

bool Tx11Form::CheckModified()
{
    return !(m_options & FoCheckModified) || nothingUnsaved(m_form, UnsavedComponent());
}

bool Tx11Form::MyOnCloseQuery()
{
    if (!CheckModified())
        return false;
    if (BeforeClose) {
        bool cancel = false;
        if (!HandleErrors([&] { BeforeClose(m_form, cancel); }) || cancel)
            return false;
    }
    return true;
}

void Tx11Form::MyOnClose()
{
    if (m_options & FoAutoFree)
        m_form->setAttribute(Qt::WA_DeleteOnClose, true);
}

void Tx11Form::MyPaint()
{
    if (m_picture.isNull() || m_picture.width() == 0 || m_picture.height() == 0)
        return;
    QPainter p(m_form);
    const QRect client = m_form->rect();
    if (!m_tile) {
        p.drawPixmap(client, m_picture);
        return;
    }
    for (int y = 0; y < client.height(); y += m_picture.height())
        for (int x = 0; x < client.width(); x += m_picture.width())
            p.drawPixmap(x, y, m_picture);
}

bool Tx11Form::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_form)
        return false;
    if (event->type() == CloseQueryEvent::eventType()) {
        auto *query = static_cast<CloseQueryEvent *>(event);
        if ((m_options & FoCheckModified) && !UnsavedComponent().isEmpty()) {
            if (query->tell)
                CheckModified();
            query->ignore();
        }
        return true;
    }
    switch (event->type()) {
    case QEvent::ParentChange:
        attachFrame();
        break;
    case QEvent::Show:
        attachFrame();
        if (!m_loaded)
            Loaded();
        MyOnShow();
        break;
    case QEvent::WindowActivate:
        if (m_options & (FoAutoCenter | FoRefreshData))
            MyOnActivate();
        break;
    case QEvent::Resize:
        MyOnResize();
        break;
    case QEvent::Paint:
        if (!m_picture.isNull()) {
            MyPaint();
            return true;
        }
        break;
    case QEvent::Close:
        if (!MyOnCloseQuery()) {
            event->ignore();
            return true;
        }
        MyOnClose();
        break;
    default:
        break;
    }
    return false;
}
