// The scanners SANE can reach, for the options dialog's scanner list.
#pragma once

#include <QList>
#include <QString>

struct ScannerDevice
{
    QString name;        // what SANE opens the device by
    QString description; // vendor and model
};

// The devices SANE lists (local ones and, when SANE's configuration enables it, network ones);
// empty when SANE cannot start or finds none. The scanning helper program reads them
// (imaging/scanhelper.h), within its time limit, with SANE's configuration as it is now.
QList<ScannerDevice> saneDevices();
