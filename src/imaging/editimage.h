// The image editor: look at a picture, zoom, magnify, flip, rotate, crop it to a selection
// and mark areas in red; every change is a new bitmap in the client's Temp folder appended to
// the slide show, so any earlier state can be stepped back to and returned. In camera mode it
// starts the camera's own capture program and collects the new pictures from its folder.
#pragma once

#include <QDialog>
#include <QSet>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class TMinNavigation;
class TZSImage;

class TFormEditImage : public QDialog
{
    Q_OBJECT
public:
    TFormEditImage(bool isCamera, QWidget *parent = nullptr);
    ~TFormEditImage() override;

    bool IS_Camera = false;
    QString UnkownCamera;
    QString ImageFolder;
    QString FileName;

    TZSImage *image() const { return m_image; }
    TMinNavigation *navigator() const { return m_nav; }
    QTimer *timer() const { return m_timer; }

    // Appends a file to the slide show and shows it.
    void AddFile(const QString &file);
    // The file of the entry shown, empty when none.
    QString CurrentFile() const;
    void Back();
    void Forward();
    void rotateLeft();
    void rotateRight();
    void flipHorizontal();
    void flipVertical();
    // Crops to the selection into a new file; false when there is no selection.
    bool Crop();
    void setZoomPosition(int p);
    QString zoomText() const;
    void setLoupe(bool on);
    void setSelectionResizable(bool on);
    void setMagneticSelection(bool on);
    bool cropEnabled() const;
    // One timer step: collect new camera pictures, or show the next picture.
    void timerTick();
    // Camera mode: the capture program is started and the folder's present files remembered.
    bool startCamera();
    void Ok();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void transform(int kind);
    QString newTempFile();
    void selectLast();
    void updateSelectionLabel();
    void paintMark(int x, int y);

    TZSImage *m_image;
    TMinNavigation *m_nav;
    QSlider *m_zoom;
    QLabel *m_zoomLabel;
    QPushButton *m_loupe;
    QPushButton *m_selResizable;
    QPushButton *m_magnetic;
    QPushButton *m_crop;
    QComboBox *m_selForm;
    QComboBox *m_outline;
    QLabel *m_selLabel;
    QCheckBox *m_auto;
    QTimer *m_timer;
    QStringList m_made;
    QSet<QString> m_seenInFolder;
};

// Opens the editor modal. Without camera mode FileName must exist; in camera mode the capture
// program ([GenSetting] CameraFileExe) must be set. On OK FileName receives the picture shown.
bool EditImage(QString &FileName, bool IS_Camera);
