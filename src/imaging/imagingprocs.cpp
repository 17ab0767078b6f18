#include "imaging/imagingprocs.h"

#include "core/registries.h"
#include "imaging/camcapture.h"
#include "imaging/editimage.h"
#include "imaging/scanform.h"
#include "ui/filedialogs.h"


void RegisterImagingProcedures()
{
    // Opened by name the windows keep what they produce where the user saved it; callers
    // that take the files call the typed entries of the screens' headers.
    RegisterProc(QStringLiteral("ImageScan"), [] {
        QStringList files;
        ImageScan(files);
    });
    RegisterProc(QStringLiteral("ScanDoc"), [] {
        QString file;
        ScanDoc(file);
    });
    RegisterProc(QStringLiteral("EditImage"), [] {
        QString file = chooseOpenFile(nullptr, QString(), QString(),
                                                    QStringLiteral("Pictures (*.bmp *.jpg *.jpeg *.png *.gif *.tif *.tiff)"));
        if (!file.isEmpty())
            EditImage(file, false);
    });
    RegisterProc(QStringLiteral("CaptureImage"), [] {
        QString file;
        CaptureImage(file);
    });
}
