/*
 * Derives the program's folders and files from one cached record of home folder and program name.
 * The record is filled by the first path asked for, or again by initProgPaths, and a mutex covers
 * both filling and reading. Readers get a copy, so paths are put together outside the lock.
 */
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace {

struct ProgramPaths
{
    bool ready = false;
    QString home;
    QString appName;
};

QMutex g_mutex;
ProgramPaths g_paths;

QString executablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Qt knows the executable's path only once an application object exists; before that, the
    // Linux link to the running process gives it.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void compute(ProgramPaths &p, const QString &appName)
{
    const QFileInfo exe(executablePath());
    const QString env = qEnvironmentVariable("TARVANE_HOME");
    p.appName = appName.isEmpty() ? exe.completeBaseName() : appName;
    QString home = env;
    if (home.isEmpty()) {
        home = exe.absolutePath();
        // Installed under a system prefix: a folder of the user's own, one per program (the two
        // programs never share a home).
        if (!QFileInfo(home).isWritable()) {
            home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarvane/")
                   + p.appName;
            QDir().mkpath(home);
        }
    }
    // A relative home is resolved against the working directory of this moment. cleanPath drops a
    // trailing slash, so withSlash puts exactly one back, and "/" stays "/".
    p.home = withSlash(QDir::cleanPath(QDir(home).absolutePath()));
    p.ready = true;
}

ProgramPaths current()
{
    QMutexLocker lock(&g_mutex);
    if (!g_paths.ready)
        compute(g_paths, QString());
    return g_paths;
}

} // namespace

void initProgPaths(const QString &appName)
{
    QMutexLocker lock(&g_mutex);
    compute(g_paths, appName);
}

QString ProgPath() { return current().home; }
QString ReportPath() { return current().home + QStringLiteral("Reports/"); }
QString TempPath() { return current().home + QStringLiteral("Temp/"); }
QString AppName() { return current().appName; }

QString ConfigFile()
{
    // One copy serves both parts, so home and name match even if initProgPaths runs meanwhile.
    const ProgramPaths p = current();
    return p.home + p.appName + QStringLiteral(".ini");
}

QString LogFilename()
{
    const ProgramPaths p = current();
    return p.home + p.appName + QStringLiteral(".LOG");
}
