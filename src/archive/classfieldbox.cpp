// Right-to-left class-field editors follow their box's width.
#include "archive/classfieldbox.h"

#include "core/language.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>

namespace {

class WidthFollower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Resize || !isRightToLeft())
            return false;
        auto *box = static_cast<QScrollArea *>(watched);
        auto *e = static_cast<QResizeEvent *>(event);
        QWidget *container = box->widget();
        if (!container)
            return false;
        // Right-to-left labels end 20 pixels before the box's right edge (ClassFieldLayout).
        const auto children = container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        int right = 0;
        for (QWidget *w : children)
            right = qMax(right, w->geometry().right() + 1);
        const int width = e->size().width() - 2 * box->frameWidth();
        const int delta = width - 20 - right;
        if (children.isEmpty())
            return false;
        for (QWidget *w : children)
            w->move(w->x() + delta, w->y());
        // The editors fit the box: no room to scroll to on their left.
        container->resize(width, container->height());
        return false;
    }
};

} // namespace

void followBoxWidth(QScrollArea *box)
{
    box->installEventFilter(new WidthFollower(box));
}
