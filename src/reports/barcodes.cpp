// Barcode shapes from zint's vector output.
#include "reports/barcodes.h"

#include <zint.h>

namespace {

// Encodes text with zint and copies the resulting rectangles into a BarcodeShape. The two public
// functions refuse empty text, prepare the bytes and choose the symbology; encode does the rest.
// The error pointer is written without a check, so callers must pass a valid one.
BarcodeShape encode(int symbology, const QByteArray &data, QString *error)
{
    BarcodeShape shape;
    zint_symbol *symbol = ZBarcode_Create();
    if (!symbol) {
        *error = QStringLiteral("out of memory");
        return shape;
    }
    symbol->symbology = symbology;
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    symbol->scale = 0.5f; // one module = one vector unit
    symbol->height = symbology == BARCODE_CODE39 ? 40.0f : 0.0f;
    const int rc = ZBarcode_Encode_and_Buffer_Vector(symbol, reinterpret_cast<const unsigned char *>(data.constData()),
                                                     int(data.size()), 0);
    // Codes below ZINT_ERROR are warnings; the symbol was still built, so its shape is used.
    if (rc >= ZINT_ERROR) {
        *error = QString::fromUtf8(symbol->errtxt);
    } else if (symbol->vector) {
        shape.size = QSizeF(symbol->vector->width, symbol->vector->height);
        for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
            shape.bars << QRectF(r->x, r->y, r->width, r->height);
    }
    // The vector belongs to the symbol, so the bars must be copied before this call.
    ZBarcode_Delete(symbol);
    return shape;
}

} // namespace

BarcodeShape encodeCode39(const QString &text, QString *error)
{
    if (text.isEmpty()) {
        *error = QStringLiteral("no data");
        return {};
    }
    return encode(BARCODE_CODE39, text.toUpper().toUtf8(), error);
}

BarcodeShape encodeQrCode(const QString &text, QString *error)
{
    if (text.isEmpty()) {
        *error = QStringLiteral("no data");
        return {};
    }
    return encode(BARCODE_QRCODE, text.toUtf8(), error);
}
