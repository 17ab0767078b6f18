// The progress-bar callback: server methods that copy, upload or import data report their
// progress through it while the call runs (uploads, imports, schema changes).
#pragma once

#include "client/serverclasses.h"

#include <QJsonValue>
#include <QPointer>

class QProgressBar;

class TMyCallBack
{
public:
    // Remembers the bar and sets its position to 0.
    explicit TMyCallBack(QProgressBar *pBar);

    // One report: the number in the value's text form is added to the bar's position (text
    // that is not a number adds 0), then pending paint work runs. The answer is always null.
    QJsonValue Execute(const QJsonValue &pData);

    // The callback argument of a server method; it stays harmless after the bar is gone.
    TDBXCallback callback() const;

    QProgressBar *Bar() const { return FBar; }

private:
    QPointer<QProgressBar> FBar;
};
