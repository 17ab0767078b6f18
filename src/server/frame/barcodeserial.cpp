// Storing the label window's last serial.
#include "server/frame/barcodeserial.h"

#include "core/commontypes.h"
#include "db/settingsstore.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/context/servercontext.h"

QString StoreLastBarcodeDocSerial(Tx11AdoConnection &conn, const QString &printed, QString *error)
{
    static const QString name = QStringLiteral("LastBarcodeDocSerial");
    bool ok = false;
    // An empty text, a fraction or a number beyond 64 bits clears ok and is refused before a
    // transaction begins.
    const qint64 serial = printed.trimmed().toLongLong(&ok);
    if (!ok || serial < 0) {
        *error = QStringLiteral("Invalid serial No.");
        return {};
    }
    // Begun before the read, so that the serial compared and the one replaced belong to the same
    // transaction.
    WriteTransaction tx(conn, WriteTransaction::Report, WriteTransaction::Begin, "last barcode serial");
    if (!tx.active()) {
        *error = conn.ErrorMessage();
        return {};
    }
    const QString stored = SettingsStore::ReadOption(conn, name, QStringLiteral("0"), 0, setLastBarcodeDocSerial).toString();
    bool storedOk = false;
    const qint64 last = stored.trimmed().toLongLong(&storedOk);
    // Reprinting an old label must not turn the serial back: stored 120 and printed 95 keep 120. A
    // stored text that is no number gives way to the printed serial.
    const QString value = QString::number(storedOk ? qMax(last, serial) : serial);
    if (!SettingsStore::WriteOption(conn, name, value, 0, setLastBarcodeDocSerial) || !tx.commit()) {
        *error = conn.ErrorMessage();
        return {};
    }
    // Only after the commit, so the snapshot never shows a serial the database did not keep.
    if (SettingsStore *settings = ServerContext::settings()) {
        ServerOptions options = settings->options();
        options.set(name, value);
        settings->setOptions(options);
    }
    return value;
}
