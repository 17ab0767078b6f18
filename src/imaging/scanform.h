// The scanning window: picks a SANE scanner and its options and reads pages into page files in
// the client's Temp folder, all through the scanning helper program (imaging/scanhelper.h), lets the user page through, rotate, flip,
// resize, delete and reorder them, and writes them as one PDF, one multi-page TIFF or one
// image file per page for its caller.
#pragma once

#include "imaging/scanprotocol.h"

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TZSImage;

namespace imaging {
class ScanJob;
}

class TScanForm : public QDialog
{
    Q_OBJECT
public:
    enum OutputKind { OutputPdf = 0, OutputImage = 1, OutputTiff = 2 };

    explicit TScanForm(QWidget *parent = nullptr);
    ~TScanForm() override;

    // Asks for an output file: caption, filter, default suffix. Tests replace it; an empty
    // answer means the user cancelled.
    using SaveChooser = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    static void setSaveChooser(SaveChooser chooser);

    int CurrentImage = -1;
    QString FName;
    QStringList FileNameList;
    QStringList ResultFileNameList;
    int LoadedSource = 0;

    // The device list and the chosen device (LoadedSource picks it when it is in range).
    QStringList deviceNames() const;
    bool selectDevice(int index);
    QString deviceName() const { return m_deviceName; }
    // The chosen device's options as last read, and setting them (in order): each change is
    // tried on the device at once, kept for the scans of this window, and shown. False with a
    // message when the device refuses one (the others are kept).
    imaging::ScanOption option(const QString &name) const;
    // Whether the chosen device has the option and it is in force now.
    bool offers(const QString &name) const;
    bool setOptions(const imaging::ScanSettings &values, QString *error = nullptr);
    bool setOption(const QString &name, const QVariant &value, QString *error = nullptr);
    // Starts a scan; scanFinished() is sent when it ends. Nothing here waits on the scanner:
    // a helper that stops answering within [GenSetting] ScanTimeout seconds is ended.
    void Scan();
    // Stops a scan at once (scanFinished() is sent before it returns); pages read stay listed.
    void cancelScan();
    bool scanning() const { return m_job != nullptr; }
    QString lastScanError() const { return m_lastError; }

    void showPage(int index);
    void SelectFirst();
    void rotateLeft();
    void rotateRight();
    void flipHorizontal();
    void flipVertical();
    void resizePage(int width, int height);
    void deletePage();
    void movePage(int delta);
    void Clear();

    void setOutputKind(OutputKind kind);
    void setImageType(const QString &type); // "BMP", "JPEG", "GIF" or "TIFF"
    void setCompression(int value);
    void setLandscape(bool on);
    void setStretch(bool on);

    // The three outputs; false when nothing was produced (cancelled, no pages, error shown).
    bool Convert_TO_PDF(bool landscape, int compression, const QString &imageType, bool stretch);
    bool SaveScan_To_ImageGDIPlus(bool addToResult);
    bool Create_TIFF_File(int compression, const QString &imageType);
    // The OK button: produces the chosen output and closes with OK when it succeeded.
    void Ok();

signals:
    void scanFinished();
    void pagesChanged();

public slots:
    // With pages not yet handed on, a shown window asks before it drops them; No keeps it open.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void buildUi();
    void refreshDevices();
    // The device to open first: the computer's scanner by name, else LoadedSource, else the first.
    int initialDevice() const;
    // The chosen device becomes the computer's scanner ([GenSetting] Scanner and ScannerIndex).
    void rememberDevice();
    void fillOptions();
    void applyOption(const QString &name, const QVariant &value);
    void transformPage(const QTransform &t, bool mirrorH, bool mirrorV);
    void rebuildPageList();
    void updatePageLabel();
    void pageAdded(const QString &file);
    void scanDone(const QString &error, bool cancelled);
    void addPageFile(const QString &file);
    void releasePages();
    QString chooseFile(const QString &caption, const QString &filter, const QString &suffix);
    QImage pageThroughType(int index, const QString &imageType, int quality, QString *error);
    void setBusy(bool busy);

    QList<imaging::ScanDevice> m_devices;
    QString m_deviceName;
    imaging::ScanSettings m_settings;
    QList<imaging::ScanOption> m_options;
    QString m_lastError;
    imaging::ScanJob *m_job = nullptr;
    QStringList m_held;

    QComboBox *m_device = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_source = nullptr;
    QSpinBox *m_resolution = nullptr;
    QCheckBox *m_duplex = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_stop = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    TZSImage *m_view = nullptr;
    QListWidget *m_pages = nullptr;
    QLabel *m_pageLabel = nullptr;
    QRadioButton *m_outPdf = nullptr;
    QRadioButton *m_outImage = nullptr;
    QRadioButton *m_outTiff = nullptr;
    QComboBox *m_imageType = nullptr;
    QLineEdit *m_compression = nullptr;
    QCheckBox *m_landscape = nullptr;
    QCheckBox *m_stretch = nullptr;
    QLineEdit *m_resizeW = nullptr;
    QLineEdit *m_resizeH = nullptr;
    QList<QWidget *> m_busyControls;
};

// Opens the scanning window modal. On OK files receives the produced files (the caller owns
// them) and the result is true; otherwise files is cleared and the result is false.
bool ImageScan(QStringList &files);
// The same, answering the single PDF or TIFF file (empty for the image output).
bool ScanDoc(QString &file);
