// Ready-made picture operations on files: conversion between formats, resizing into the
// shared Temp.bmp, temporary names, and the small waiting window that goes with them.
#pragma once

#include "imaging/imageio.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QProgressBar;

// Format codes of ConvertImage_.
enum TGDIPPictureType { gptGIF = 0, gptPNG = 1, gptJPG = 2, gptBMP = 3, gptTIF = 4 };

namespace Image_Ctr {
// 32 upper-case hexadecimal digits of a new GUID (bytes in memory order) plus Ext; with
// FullPath the name lies in the client's Temp folder (created when missing).
QString GenFilename(const QString &Ext, bool FullPath);
// The extension ConvertImage_ gives a format code (".GIF", ".PNG", ".JPG", ".BMP", ".TIF").
QString extensionOf(int ImgType);
// Converts FileName into a new full-path temporary file of that format, Compression as
// JPEG quality; the source stays. Throws AppError when the file cannot be read or written.
QString ConvertImage_(const QString &FileName, int Compression, int ImgType);
} // namespace Image_Ctr

// The "please wait" window, normally hidden, and the file helpers that use it.
class TImgCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit TImgCtrl(bool ShowForm, QWidget *parent = nullptr);

    // The picture in the file, or a null image when it cannot be loaded.
    static QImage GetImageFromIndex(const QString &FileName);
    // The picture stretched to w x H (1 bit per pixel when ISMonochrome), saved as the
    // program's Temp/Temp.bmp (every call overwrites it); returns that path. Throws AppError
    // when the source cannot be read.
    QString Image_Resize(const QString &FileName, int H, int w, int iPixelsPerInch, bool ISMonochrome);
    static void ClearTempFiles();
    QProgressBar *progressBar() const { return m_progress; }
    int pixelsPerInch() const { return m_ppi; }

private:
    QProgressBar *m_progress;
    int m_ppi = 96;
};
