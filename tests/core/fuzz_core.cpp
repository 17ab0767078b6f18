// Fuzz entry point for the parsers of outside input in core: the block-compressed stream,
// URL decoding, the scrambler and the user and screen-rights strings. Built with clang and
// -DTARVANE_FUZZ=ON (libFuzzer); never run by CI.
#include "core/compressor.h"
#include "core/errors.h"
#include "core/scrambler.h"
#include "core/userstring.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        TDGCompressor().DecompressStream(in, out);
    } catch (const AppError &) {
    }

    const QString text = QString::fromUtf8(bytes);
    try {
        HTTPDecode(text);
    } catch (const AppError &) {
    }
    DecryptStr(text);
    TzSecUserInfo user;
    getUserMainStringToRec(text, user);
    screenRightsFromString(text);
    return 0;
}
