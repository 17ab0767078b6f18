// An X display of the test's own under a real window manager: Xvfb on a display number it picks
// itself (-displayfd, so parallel runs never meet), openbox managing it. For the checks only a
// window manager shows: frames and placement of top-level windows and popups, and the titles as
// the window list reads them (xprop and xwininfo, of x11-utils).
#pragma once

#include "support/testtime.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QThread>

class WindowManagerDisplay
{
public:
    WindowManagerDisplay() = default;
    WindowManagerDisplay(const WindowManagerDisplay &) = delete;
    WindowManagerDisplay &operator=(const WindowManagerDisplay &) = delete;
    ~WindowManagerDisplay() { stop(); }

    // The programs this needs that are not installed (empty: all are).
    static QStringList missingPrograms()
    {
        QStringList missing;
        for (const char *program : {"Xvfb", "openbox", "xprop", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                missing << QString::fromLatin1(program);
        return missing;
    }

    // Starts the display and its window manager and waits until the manager has taken the
    // screen; false with error() otherwise.
    bool start(QSize screen)
    {
        m_x.setProcessChannelMode(QProcess::SeparateChannels);
        m_x.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QDeadlineTimer deadline(scaledMs(30000));
        QByteArray number;
        while (!number.endsWith('\n') && !deadline.hasExpired() && m_x.state() != QProcess::NotRunning) {
            m_x.waitForReadyRead(200);
            number += m_x.readAllStandardOutput();
        }
        if (!number.endsWith('\n'))
            return fail(QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_x.readAllStandardError()));
        m_display = u':' + QString::fromLatin1(number.trimmed());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        while (!deadline.hasExpired() && m_wm.state() != QProcess::NotRunning) {
            if (xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).contains("window id"))
                return true;
            QThread::msleep(100);
        }
        return fail(QStringLiteral("openbox did not take the display %1").arg(m_display));
    }

    void stop()
    {
        for (QProcess *p : {&m_wm, &m_x}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(scaledMs(5000))) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    QString display() const { return m_display; }
    QString error() const { return m_error; }

    // xprop's answer on this display ("-id <window> WM_NAME", "-root ...").
    QByteArray xprop(const QStringList &args) const { return run(QStringLiteral("xprop"), args); }

    // Where the X server has a window, in screen coordinates (as the user sees it, whatever the
    // program believes); invalid when it cannot be read.
    QRect screenRect(quintptr window) const
    {
        const QByteArray info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
        auto value = [&](const char *key) {
            const int at = info.indexOf(key);
            return at < 0 ? -1 : info.mid(at + qstrlen(key)).trimmed().split('\n').value(0).toInt();
        };
        const QRect r(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"));
        return r.x() < 0 || r.y() < 0 || r.width() <= 0 ? QRect() : r;
    }

    // Any X client's title as the window list reads it (_NET_WM_NAME).
    QString title(quintptr window) const
    {
        const QByteArray line = xprop({QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_NAME")});
        const int open = line.indexOf('"'), close = line.lastIndexOf('"');
        return open < 0 || close <= open ? QString() : QString::fromUtf8(line.mid(open + 1, close - open - 1));
    }

private:
    QByteArray run(const QString &program, const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // titles in Arabic as text
        p.setProcessEnvironment(env);
        p.start(program, args);
        p.waitForFinished(scaledMs(10000));
        return p.readAllStandardOutput();
    }

    bool fail(const QString &why)
    {
        m_error = why;
        stop();
        return false;
    }

    QProcess m_x, m_wm;
    QString m_display, m_error;
};
