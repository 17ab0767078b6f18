// The program's icon theme (see icons.h).
#include "ui/icons.h"

#include <QDir>
#include <QPixmap>
#include <QToolButton>

QString iconThemeName()
{
    return QStringLiteral("Tango");
}

void initIconTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Without a desktop's platform theme (offscreen, a bare X server) Qt looks for themes only
    // in its resources: add the system's icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    const QStringList dirs = dataDirs.split(u':', Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
        if (!paths.contains(icons))
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    // The program's own choice, whatever the desktop uses: its names are known to be there.
    QIcon::setThemeName(iconThemeName());
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

QIcon themeIcon(const QString &name)
{
    initIconTheme();
    return QIcon::fromTheme(name);
}

QPixmap themePixmap(const QString &name, int size)
{
    QPixmap p = themeIcon(name).pixmap(size, size);
    if (!p.isNull() && p.width() < size)
        p = p.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return p;
}

QToolButton *themeToolButton(QWidget *parent, const QString &iconName, const QString &text)
{
    auto *b = new QToolButton(parent);
    b->setIcon(themeIcon(iconName));
    b->setText(text);
    b->setToolTip(text);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}
