/*
 * Turns plain document content into what an upload carries. The body is the content packed by
 * TDGCompressor, while the size and CRC-32 in the call's arguments come from the plain bytes, so
 * the target and the body must be made from the same plain content. unpackedContent() is the way
 * back, for comparing stored bytes with the original.
 */
#include "uploadcontent.h"

#include "core/compressor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <zlib.h>

namespace {

QByteArray throughCompressor(const QByteArray &input, bool compress)
{
    QBuffer in, out;
    in.setData(input);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    if (compress)
        TDGCompressor().CompressStream(in, out);
    else
        TDGCompressor().DecompressStream(in, out);
    return out.data();
}

} // namespace

QByteArray packedContent(const QByteArray &plain) { return throughCompressor(plain, true); }

QByteArray unpackedContent(const QByteArray &stream) { return throughCompressor(stream, false); }

std::shared_ptr<QBuffer> packedStream(const QByteArray &plain)
{
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(packedContent(plain));
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

int plainCrc(const QByteArray &plain)
{
    // The inner crc32 call gives zlib's starting value; the cast to int makes sums from 0x80000000
    // up negative.
    return int(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(plain.constData()), uInt(plain.size())));
}

QByteArray docAddNewTarget(const QString &name, int folder, const QByteArray &plain)
{
    const QJsonArray args{name, QString(), 0, folder, int(plain.size()), plainCrc(plain), 0, QJsonValue(), QJsonValue()};
    return "/datasnap/rest/TdocAdmin/DocAddNew?args="
           + QUrl::toPercentEncoding(QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
}
