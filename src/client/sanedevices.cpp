// The SANE device list.
#include "client/sanedevices.h"

#include <sane/sane.h>

QList<ScannerDevice> saneDevices()
{
    QList<ScannerDevice> result;
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
        return result;
    const SANE_Device **list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list) {
        for (int i = 0; list[i]; ++i) {
            const SANE_Device *d = list[i];
            ScannerDevice dev;
            dev.name = QString::fromUtf8(d->name).trimmed();
            dev.description = (QString::fromUtf8(d->vendor) + u' ' + QString::fromUtf8(d->model)).trimmed();
            if (!dev.name.isEmpty())
                result.append(dev);
        }
    }
    sane_exit();
    return result;
}
