// Scanner access through SANE: the device list, one open device with its options, and the
// worker that reads pages into page files on its own thread with progress and cancel.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

namespace imaging {

struct ScanDevice {
    QString name;
    QString vendor;
    QString model;
    QString type;
    QString label() const;
};

struct ScanOption {
    enum Kind { Bool, Int, Fixed, String, Other };
    QString name;
    QString title;
    Kind kind = Other;
    QVariant value;
    QStringList choices;   // string lists
    QList<double> values;  // word lists
    double min = 0;
    double max = 0;
    bool hasRange = false;
    bool active = true;
    bool settable = true;
    bool isChoice() const { return !choices.isEmpty() || !values.isEmpty(); }
};

class SaneSession
{
public:
    SaneSession() = default;
    ~SaneSession();
    SaneSession(const SaneSession &) = delete;
    SaneSession &operator=(const SaneSession &) = delete;

    // The scanners SANE finds (SANE_CONFIG_DIR chooses its backends); an error text when
    // SANE itself cannot start.
    static QList<ScanDevice> devices(QString *error = nullptr);

    bool open(const QString &deviceName, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    QString deviceName() const { return m_device; }
    void *handle() const { return m_handle; }

    // The device's settable options of value types, in the device's order.
    QList<ScanOption> options() const;
    ScanOption option(const QString &name) const;
    bool hasOption(const QString &name) const;
    // Sets an option by name (numbers as double, choices as text); false with a message when
    // the device refuses it.
    bool setOption(const QString &name, const QVariant &value, QString *error = nullptr);

private:
    int indexOf(const QString &name) const;
    void *m_handle = nullptr;
    QString m_device;
};

// Reads pages from an open session into "picture<n>.bmp" files of a folder. Runs on a worker
// thread: the session must not be touched by anyone else until finished() is sent.
class ScanWorker : public QObject
{
    Q_OBJECT
public:
    // firstNumber: the number of pages already collected; names already taken are skipped.
    ScanWorker(SaneSession *session, const QString &folder, int firstNumber, bool feeder);
    void cancel() { m_cancel = true; }
    // The next free page file name from number n on.
    static QString pageFileName(const QString &folder, int n);

public slots:
    void run();

signals:
    void pageStarted(int page);
    void progress(int percent);
    void pageScanned(const QString &file, const QImage &thumbnail);
    // error is empty on success; cancelled when the user stopped the scan.
    void finished(const QString &error, bool cancelled);

private:
    // One page into image; returns a SANE status.
    int readPage(QImage &image, QString *error);

    SaneSession *m_session;
    QString m_folder;
    int m_number;
    bool m_feeder;
    std::atomic_bool m_cancel{false};
};

} // namespace imaging
