// Run-time placement of the data-entry window's field controls.
#include "objects/controlplacement.h"

#include "core/errors.h"
#include "core/inifile.h"
#include "objects/objectrules.h"

#include <QApplication>
#include <QMouseEvent>

// Lets the user drag and resize the direct children of one container and keeps their rectangles in
// an ini file. initialize takes the container, builds eight handle widgets, restores stored places
// on request and puts this object's event filter on the controls. While m_movable is set,
// eventFilter sends handle events to handleEvent and control events to controlEvent, and both keep
// the handles around m_current through positionHandles; otherwise events pass on untouched.
// readPlacement and writePlacement do nothing until initialize has given a container and a table
// name. TFormComponent_Fitting forwards to one such object and can write the places as it is
// destroyed.
ControlPlacement::ControlPlacement(QObject *parent) : QObject(parent) {}

QString ControlPlacement::fileName() const { return ObjectRules::placementFileName(m_table); }

void ControlPlacement::initialize(QWidget *container, const QString &tableName, bool read)
{
    m_container = container;
    m_table = tableName;
    static const Qt::CursorShape cursors[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
                                               Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    for (int i = 0; i < 8; ++i) {
        // Handles that exist already are kept, so a repeated call does not build a second set.
        if (!m_handles[size_t(i)]) {
            auto *h = new QWidget(container);
            h->setObjectName(QStringLiteral("Node%1").arg(i));
            h->setFixedSize(5, 5);
            h->setAutoFillBackground(true);
            QPalette p = h->palette();
            p.setColor(QPalette::Window, Qt::black);
            h->setPalette(p);
            h->setCursor(cursors[i]);
            h->installEventFilter(this);
            m_handles[size_t(i)] = h;
        }
    }
    if (read)
        readPlacement();
    for (QObject *o : container->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->objectName().startsWith(QLatin1String("Node"))) {
            w->installEventFilter(this);
            // Children of a panel (a list's label and combo) drag the panel itself.
            for (QWidget *inner : w->findChildren<QWidget *>())
                inner->installEventFilter(this);
        }
    setHandlesVisible(false);
}

namespace {
// The control's present geometry is the default, so a key absent from its section leaves that one
// value as it is.
QRect readRect(const IniFile &ini, const QWidget *w)
{
    const QString s = w->objectName();
    return QRect(ini.readInteger(s, QStringLiteral("Left"), w->x()), ini.readInteger(s, QStringLiteral("Top"), w->y()),
                 ini.readInteger(s, QStringLiteral("Width"), w->width()), ini.readInteger(s, QStringLiteral("Height"), w->height()));
}
void writeRect(IniFile &ini, const QWidget *w)
{
    const QString s = w->objectName();
    ini.writeInteger(s, QStringLiteral("Top"), w->y());
    ini.writeInteger(s, QStringLiteral("Left"), w->x());
    ini.writeInteger(s, QStringLiteral("Width"), w->width());
    ini.writeInteger(s, QStringLiteral("Height"), w->height());
}
} // namespace

void ControlPlacement::readPlacement()
{
    if (!m_container || m_table.isEmpty())
        return;
    const IniFile ini(fileName());
    if (ini.sectionExists(m_container->objectName())) {
        const QRect r = ObjectRules::clampedPlacement(readRect(ini, m_container));
        // Only the container's size is restored, not its position, and never below its minimum: a
        // stored width of 800 with a minimum of 1000 gives 1000.
        m_container->resize(qMax(r.width(), m_container->minimumWidth()), qMax(r.height(), m_container->minimumHeight()));
    }
    for (QObject *o : m_container->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // A control without a section of its own keeps the place it was laid out at.
        if (!w || w->objectName().isEmpty() || !ini.sectionExists(w->objectName()))
            continue;
        w->setGeometry(ObjectRules::clampedPlacement(readRect(ini, w)));
    }
}

void ControlPlacement::writePlacement() const
{
    if (!m_container || m_table.isEmpty())
        return;
    IniFile ini(fileName());
    writeRect(ini, m_container);
    for (QObject *o : m_container->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("Node")))
            writeRect(ini, w);
}

// Locking also drops a drag or resize in progress, so a mouse move after the next unlock cannot
// continue it.
void ControlPlacement::setMovable(bool on)
{
    m_movable = on;
    if (!on) {
        m_moving = false;
        m_resizing = -1;
        setHandlesVisible(false);
    }
}

void ControlPlacement::setHandlesVisible(bool on)
{
    for (QWidget *h : m_handles)
        if (h) {
            h->setVisible(on);
            // The handles overlap the edge of the control they surround; below it they would lose
            // part of their area to it.
            if (on)
                h->raise();
        }
}

void ControlPlacement::positionHandles(QWidget *around)
{
    m_current = around;
    if (!around)
        return;
    const QRect g = around->geometry();
    const int l = g.left(), t = g.top(), w = g.width(), hh = g.height();
    // The points run clockwise from the top left corner, the numbering that the cursors and
    // handleEvent rely on. For a control at 100,40 sized 120 by 25, handle 3 is centred on 220,52;
    // the 2 pixel shift moves its 5 pixel square to 218,50.
    const QPoint at[8] = {{l, t}, {l + w / 2, t}, {l + w, t}, {l + w, t + hh / 2}, {l + w, t + hh}, {l + w / 2, t + hh}, {l, t + hh}, {l, t + hh / 2}};
    for (int i = 0; i < 8; ++i)
        m_handles[size_t(i)]->move(at[i] - QPoint(2, 2));
    setHandlesVisible(true);
}

bool ControlPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_movable || !m_container)
        return QObject::eventFilter(watched, event);
    for (int i = 0; i < 8; ++i)
        if (watched == m_handles[size_t(i)])
            return handleEvent(i, event);
    auto *w = qobject_cast<QWidget *>(watched);
    // The dragged control is the container's own child that holds the watched widget.
    while (w && w->parentWidget() != m_container)
        w = w->parentWidget();
    if (w && w != m_container)
        return controlEvent(w, event);
    return QObject::eventFilter(watched, event);
}

// Returning true keeps the event from the control, so placing it neither clicks it nor types into
// it. Event types not handled here, painting among them, go through.
bool ControlPlacement::controlEvent(QWidget *control, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Labels are not windowed controls: they stay where they are.
        if (control->objectName().endsWith(QLatin1String("_lbl"), Qt::CaseInsensitive))
            return true;
        m_moving = true;
        m_oldPos = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        positionHandles(control);
        return true;
    }
    case QEvent::MouseMove:
        if (m_moving && m_current == control) {
            const QPoint now = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            // The step is taken between two global positions, so it is the same whichever inner
            // widget received the event.
            control->move(control->pos() + now - m_oldPos);
            m_oldPos = now;
            positionHandles(control);
        }
        return true;
    case QEvent::MouseButtonRelease:
        m_moving = false;
        return true;
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        return true;
    default:
        return false;
    }
}

bool ControlPlacement::handleEvent(int handle, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_resizing = handle;
        m_oldPos = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        return true;
    case QEvent::MouseMove: {
        if (m_resizing != handle || !m_current)
            return true;
        // The pointer is mapped to the parent's coordinates because geometry is expressed in them.
        const QPoint p = m_current->parentWidget()->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        QRect g = m_current->geometry();
        // A corner moves two sides: handle 0 the left and top, handle 4 the right and bottom,
        // while handle 3 moves the right side alone.
        const bool left = handle == 0 || handle == 6 || handle == 7, right = handle >= 2 && handle <= 4;
        const bool top = handle <= 2, bottom = handle >= 4 && handle <= 6;
        if (left) g.setLeft(p.x());
        if (right) g.setRight(p.x());
        if (top) g.setTop(p.y());
        if (bottom) g.setBottom(p.y());
        // One edge can be dragged past its opposite; a result of 4 pixels or less either way is
        // not applied and the control keeps its last size.
        if (g.width() > 4 && g.height() > 4)
            m_current->setGeometry(g);
        positionHandles(m_current);
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_resizing = -1;
        return true;
    default:
        return false;
    }
}

TFormComponent_Fitting::TFormComponent_Fitting(QWidget *parent) : QWidget(parent), m_placement(new ControlPlacement(this)) {}

TFormComponent_Fitting::~TFormComponent_Fitting()
{
    // The form's child widgets still exist here, since QWidget deletes them only after this body
    // has run. An exception must not leave a destructor, hence HandleErrors.
    if (SaveComponetPosition)
        HandleErrors([this] { m_placement->writePlacement(); });
}

void TFormComponent_Fitting::IntializeComponentContainer(const QString &TableName, QWidget *FComponet, bool ReadComponent)
{
    m_tbName = TableName;
    m_placement->initialize(FComponet, TableName, ReadComponent);
}
