// Commands greyed for the screens a user was not given (see screencommands.h).
#include "ui/screencommands.h"

#include "core/registries.h"

#include <QAction>
#include <QEvent>
#include <QWidget>

namespace {

// Lives on its command; every time the command is enabled it disables it again while the screen
// is not the user's.
class ScreenCommandGate : public QObject
{
public:
    ScreenCommandGate(QObject *command, QStringList keys) : QObject(command), m_keys(std::move(keys))
    {
        command->setProperty("opensScreens", m_keys);
        if (auto *action = qobject_cast<QAction *>(command))
            connect(action, &QAction::enabledChanged, this, [this, action](bool on) {
                if (on && !allowed())
                    action->setEnabled(false);
            });
        else
            command->installEventFilter(this);
        if (!allowed())
            setCommandEnabled(command, false);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange) {
            auto *w = static_cast<QWidget *>(watched);
            if (!w->testAttribute(Qt::WA_Disabled) && !allowed())
                w->setEnabled(false);
        }
        return false;
    }

private:
    bool allowed() const { return CanUserOpenAny(m_keys); }

    static void setCommandEnabled(QObject *command, bool on)
    {
        if (auto *action = qobject_cast<QAction *>(command))
            action->setEnabled(on);
        else if (auto *w = qobject_cast<QWidget *>(command))
            w->setEnabled(on);
    }

    QStringList m_keys;
};

} // namespace

void gateScreenCommand(QObject *command, const QStringList &screenKeys)
{
    if (command && !screenKeys.isEmpty())
        new ScreenCommandGate(command, screenKeys);
}
