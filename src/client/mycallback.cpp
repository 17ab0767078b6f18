// The progress-bar callback (see mycallback.h).
#include "client/mycallback.h"

#include "core/values.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProgressBar>

namespace {

// The text form of a JSON value as the server sends it: numbers as digits, strings as they are.
QString textForm(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double: {
        const double d = v.toDouble();
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

} // namespace

static void addProgress(QProgressBar *bar, const QJsonValue &data);

TMyCallBack::TMyCallBack(QProgressBar *pBar) : FBar(pBar)
{
    if (FBar)
        FBar->setValue(0);
}

// Adds the report to the bar (the position stays within the bar's range, as a bar's would).
static void addProgress(QProgressBar *bar, const QJsonValue &data)
{
    if (bar) {
        const qint64 next = qint64(bar->value() < bar->minimum() ? bar->minimum() : bar->value())
            + AsInteger(textForm(data));
        bar->setValue(int(qBound(qint64(bar->minimum()), next, qint64(bar->maximum()))));
    }
    // Only painting and timers: the user's input waits until the call has ended.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QJsonValue TMyCallBack::Execute(const QJsonValue &pData)
{
    addProgress(FBar, pData);
    return QJsonValue();
}

TDBXCallback TMyCallBack::callback() const
{
    return [bar = FBar](const QJsonValue &v) { addProgress(bar, v); };
}
