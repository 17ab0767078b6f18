// Code 39 barcodes and QR codes as vector shapes (through zint), so they print sharp at any
// resolution and scale to the object that holds them.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>

struct BarcodeShape
{
    QList<QRectF> bars; // dark rectangles in module units
    QSizeF size;        // the whole symbol in module units (without quiet zones)
    bool isEmpty() const { return bars.isEmpty(); }
};

// Empty with *error set when the text cannot be encoded (Code 39 takes digits, capital
// letters, space and - . $ / + %; lower-case letters are printed as capitals).
BarcodeShape encodeCode39(const QString &text, QString *error);
// Any text, encoded as UTF-8.
BarcodeShape encodeQrCode(const QString &text, QString *error);
