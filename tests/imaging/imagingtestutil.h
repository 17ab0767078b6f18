// Shared fixture pieces of the imaging tests: a private program home with its Temp folder,
// SANE pointed at its test backend, recorded errors, small pictures and the screenshot folder.
#pragma once

#include "core/errors.h"
#include "support/testtime.h"
#include "core/paths.h"
#include "ui/msgdialogs.h"
#include "ui/tx11form.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <unistd.h>

// TARVANE_HOME in a fresh folder; SANE reads its configuration from a folder of ours whose
// dll.conf lists only the given backends ("test" for the virtual scanner, none for no scanner).
inline void initImagingTestEnvironment(QTemporaryDir &home, const QString &saneBackends = QStringLiteral("test"))
{
    qputenv("TARVANE_HOME", home.path().toUtf8());
    initProgPaths(QStringLiteral("Tarvane"));
    initUiLibrary();
    SetApplicationLanguage(false);
    setErrorReporting(ErrorReporting::Record);
    const QString sane = home.path() + QStringLiteral("/sane");
    QDir().mkpath(sane);
    QFile conf(sane + QStringLiteral("/dll.conf"));
    if (conf.open(QIODevice::WriteOnly))
        conf.write(saneBackends.toUtf8() + "\n");
    conf.close();
    qputenv("SANE_CONFIG_DIR", sane.toUtf8());
}

// A picture with distinct corners, so rotations and flips can be told apart.
inline QImage cornerPicture(int w = 60, int h = 40)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, 10, 10, Qt::red);
    p.fillRect(w - 10, 0, 10, 10, Qt::blue);
    p.fillRect(0, h - 10, 10, 10, Qt::green);
    return image;
}

// Runs a tool and answers its standard output; empty when it fails.
inline QString runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline int pdfPages(const QString &file)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {file});
    for (const QString &line : info.split(u'\n'))
        if (line.startsWith(u"Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

inline int tiffPages(const QString &file)
{
    const QString info = runTool(QStringLiteral("tiffinfo"), {file});
    return info.isEmpty() ? -1 : int(info.count(QStringLiteral("TIFF Directory at offset")));
}

// Saves a widget's picture under $TARVANE_TEST_OUTPUT/imaging for a reviewer.
inline bool saveScreenshot(QWidget *w, const QString &name)
{
    QString base = qEnvironmentVariable("TARVANE_TEST_OUTPUT");
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString dir = base + QStringLiteral("/imaging");
    QDir().mkpath(dir);
    return w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

// The running helper processes of this name (TarvaneScan, TarvaneCamera) that this test started.
inline QList<pid_t> runningHelpers(const QByteArray &program)
{
    QList<pid_t> found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const pid_t pid = pid_t(it.fileName().toInt(&number));
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ..."; a zombie has ended already.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (line.contains("(" + program + ")") && rest.value(0) != "Z" && rest.value(1).toInt() == getpid())
            found << pid;
    }
    return found;
}

// True once no such helper is left (waiting a while for the ones told to leave).
inline bool noHelperLeft(const QByteArray &program)
{
    QElapsedTimer timer;
    timer.start();
    while (!runningHelpers(program).isEmpty() && timer.elapsed() < scaledMs(10000))
        QTest::qWait(20);
    return runningHelpers(program).isEmpty();
}
