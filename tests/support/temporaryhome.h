// A user's home of the test's own for the file dialogs' starting folders: HOME and
// XDG_CONFIG_HOME point into a temporary folder and the working folder is another (the
// program's, with its ini and log); all three are put back when the scope ends.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

class TemporaryHome
{
public:
    TemporaryHome()
        : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")), m_oldCurrent(QDir::currentPath())
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral(".config")).toUtf8());
        m_ready = m_home.isValid() && m_program.isValid() && QDir::setCurrent(m_program.path());
    }
    ~TemporaryHome() { restore(); }
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    bool isValid() const { return m_ready; }
    QString path() const { return m_home.path(); }
    QString filePath(const QString &name) const { return m_home.filePath(name); }
    // The environment and working folder as they were, before the scope ends.
    void restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        QDir::setCurrent(m_oldCurrent);
        qputenv("HOME", m_oldHome);
        if (m_oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

private:
    QTemporaryDir m_home, m_program;
    const QByteArray m_oldHome, m_oldConfig;
    const QString m_oldCurrent;
    bool m_ready = false;
    bool m_restored = false;
};
