// The SANE device list, read by the scanning helper program.
#include "client/sanedevices.h"

#include "imaging/scanhelper.h"

QList<ScannerDevice> saneDevices()
{
    QList<ScannerDevice> result;
    const QList<imaging::ScanDevice> devices = imaging::listScanners();
    for (const imaging::ScanDevice &d : devices) {
        ScannerDevice dev;
        dev.name = d.name.trimmed();
        dev.description = (d.vendor + u' ' + d.model).trimmed();
        if (!dev.name.isEmpty())
            result.append(dev);
    }
    return result;
}
