// The caption panel and the button row of the client's small dialogs.
#include "client/dialoghelpers.h"

#include "core/language.h"
#include "ui/tx11panel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Centres dialog over the window it serves (its parent's window, else the active window), or
// over its screen's work area when there is none.
void centreOverOwner(QDialog *dialog)
{
    const QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : QApplication::activeWindow();
    if (owner == dialog || (owner && !owner->isVisible()))
        owner = nullptr;
    QRect over;
    if (owner) {
        // The frame's size comes from the window manager and can lag behind the window: a
        // frameless dialog has answered 1x1 for a moment. Its client area stands in then.
        over = owner->frameGeometry();
        const QRect client = owner->geometry();
        if (over.width() < client.width() || over.height() < client.height())
            over = client;
    } else if (QScreen *screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen())
        over = screen->availableGeometry();
    if (over.isValid())
        dialog->move(over.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

// Keeps a frameless dialog usable on a small screen: it opens wholly inside the screen's work
// area (no larger than it), where the program placed it, and a grip in its lower end corner
// resizes it.
class DialogFitter : public QObject
{
public:
    explicit DialogFitter(QDialog *dialog)
        : QObject(dialog)
        , m_dialog(dialog)
        , m_grip(new QSizeGrip(dialog))
    {
        m_grip->setObjectName(QStringLiteral("qt_dialoggrip"));
        m_grip->resize(m_grip->sizeHint());
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return false;
        if (event->type() == QEvent::Show) {
            // QDialog centres itself on its parent only after this event, and not at all once
            // it was moved; a dialog without a place of its own is centred here over the
            // window it serves, as QDialog would.
            if (!m_dialog->testAttribute(Qt::WA_Moved))
                centreOverOwner(m_dialog);
            fitToScreen(m_dialog);
            // A window manager places a window whose place is not marked as the program's own,
            // and a frameless window is never told where it went, so its drop-down lists, and
            // what it reports of its place, would be where the program believes it is.
            // Asserting the place makes the window manager keep it.
            m_dialog->move(m_dialog->pos());
            // The native window is told too: it is what maps places to the screen (a pop-up's,
            // what assistive technology reads), and it kept the corner it was made at.
            if (QWindow *window = m_dialog->windowHandle())
                window->setPosition(m_dialog->pos());
        }
        // Once mapped, the window manager may have told the native window a corner of its own
        // frame: the place asserted above is told again.
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::UpdateRequest)
            if (QWindow *window = m_dialog->windowHandle(); window && window->position() != m_dialog->pos())
                window->setPosition(m_dialog->pos());
        // The report may also come a while later and leave the program and its native window
        // both believing in the frame's corner (0,0): the place chosen at showing is told again.
        if (event->type() == QEvent::Show) {
            const QPoint placed = m_dialog->pos();
            for (int ms : {250, 1000, 2500})
                QTimer::singleShot(ms, this, [this, placed] {
                    QWindow *window = m_dialog->windowHandle();
                    if (window && m_dialog->isVisible() && placed != QPoint(0, 0) && window->position() == QPoint(0, 0))
                        window->setPosition(placed);
                });
        }
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange) {
            const QRect r = m_dialog->rect();
            const bool rtl = m_dialog->layoutDirection() == Qt::RightToLeft;
            m_grip->move(rtl ? r.left() : r.right() + 1 - m_grip->width(), r.bottom() + 1 - m_grip->height());
            m_grip->raise();
        }
        return false;
    }

private:
    QDialog *m_dialog;
    QSizeGrip *m_grip;
};

} // namespace

void fitToScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect g = window->frameGeometry();
    const QSize margins = g.size() - window->size();
    const QSize size = window->size().boundedTo(area.size() - margins).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    g = window->frameGeometry();
    const int x = qMax(area.left(), qMin(g.x(), area.right() + 1 - g.width()));
    const int y = qMax(area.top(), qMin(g.y(), area.bottom() + 1 - g.height()));
    if (x != g.x() || y != g.y())
        window->move(x, y);
}

Tx11Panel *addCaptionPanel(QDialog *dialog, QBoxLayout *layout, const QString &captionA, const QString &captionE)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setLayoutDirection(::isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    dialog->setWindowTitle(BiStr(captionA, captionE));
    auto *panel = new Tx11Panel(dialog);
    panel->setObjectName(QStringLiteral("FormCap"));
    panel->SetCaptionA(captionA);
    panel->SetCaptionE(captionE);
    panel->SetGradFill(true);
    panel->SetPaintColorFrom(QColor(0x1f, 0x4e, 0x79));
    panel->SetPaintColorTo(QColor(0x5b, 0x9b, 0xd5));
    panel->captionLabel()->setStyleSheet(QStringLiteral("color:white;font-weight:bold"));
    panel->SetMovable(true);
    panel->setMinimumHeight(28);
    layout->addWidget(panel);
    new DialogFitter(dialog);
    return panel;
}

QVBoxLayout *dialogFrame(QDialog *dialog, const QString &captionA, const QString &captionE, FrameMargins margins)
{
    auto *layout = new QVBoxLayout(dialog);
    if (margins == FrameMargins::Narrow)
        layout->setContentsMargins(2, 2, 2, 2);
    addCaptionPanel(dialog, layout, captionA, captionE);
    return layout;
}

void addOkCancel(QDialog *dialog, QBoxLayout *layout, QPushButton **ok, QPushButton **cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *okButton = new QPushButton(BiStr(QStringLiteral("موافق"), QStringLiteral("Ok")), dialog);
    okButton->setObjectName(QStringLiteral("btnOk"));
    okButton->setDefault(true);
    okButton->setAutoDefault(true);
    auto *cancelButton = new QPushButton(BiStr(QStringLiteral("إهمال"), QStringLiteral("Cancel")), dialog);
    cancelButton->setObjectName(QStringLiteral("btnCancel"));
    cancelButton->setAutoDefault(false);
    QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(okButton);
    row->addWidget(cancelButton);
    layout->addLayout(row);
    *ok = okButton;
    *cancel = cancelButton;
}

QString productTitle()
{
    return BiStr(QStringLiteral("نظام تارفين للأرشفة"), QStringLiteral("Tarvane  System"));
}

QPushButton *addCommandButton(QWidget *parent, const QString &name, const QString &captionA, const QString &captionE,
                              const QKeySequence &key)
{
    auto *b = new QPushButton(BiStr(captionA, captionE), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (!key.isEmpty())
        b->setShortcut(key);
    return b;
}

void EmbedEditor(QWidget *host, QWidget *editor)
{
    if (!host->layout()) {
        auto *l = new QVBoxLayout(host);
        l->setContentsMargins(0, 0, 0, 0);
    }
    host->layout()->addWidget(editor);
    editor->show();
}
