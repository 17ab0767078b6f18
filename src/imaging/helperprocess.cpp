/*
 * Finds a helper program on disk and disposes of its QProcess without blocking a running
 * application.
 */
#include "imaging/helperprocess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace imaging {

QString helperProgram(const QString &program, const char *envVariable)
{
    const QString named = qEnvironmentVariable(envVariable);
    if (!named.isEmpty())
        return named;
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QCoreApplication::applicationDirPath();
    folders << QStringLiteral(TARVANE_INSTALL_BINDIR);
    for (const QString &folder : std::as_const(folders)) {
        const QFileInfo file(folder + u'/' + program);
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return {};
}

void retireHelper(QProcess *process, int graceMs)
{
    if (!process)
        return;
    // Done first, so the former owner hears nothing more, not even the end caused by the kill
    // below.
    process->disconnect();
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    if (graceMs <= 0)
        process->kill();
    if (!QCoreApplication::instance()) {
        process->kill();
        process->waitForFinished(1000);
        delete process;
        return;
    }
    // A new parent keeps the closing window from deleting a process that still runs.
    process->setParent(QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // With process as the context, the timer is dropped if the helper ends and is deleted sooner.
    if (graceMs > 0)
        QTimer::singleShot(graceMs, process, [process] { process->kill(); });
}

} // namespace imaging
