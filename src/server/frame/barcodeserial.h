// The consecutive serial of the document label window, kept in the general options.
#pragma once

#include <QString>

class Tx11AdoConnection;

// In one writing transaction: LastBarcodeDocSerial := the larger of the stored and the printed
// serial; only that row is written, so no other option is ever overwritten. Answers the value
// now stored; "" with *error set when the printed serial is not a whole number >= 0 or the
// database fails. The server's options snapshot follows.
QString StoreLastBarcodeDocSerial(Tx11AdoConnection &conn, const QString &printed, QString *error);
