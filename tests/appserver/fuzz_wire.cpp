// Fuzz entry point for the parsers of untrusted input of the application server: TCP frames with
// their values, and HTTP request heads. Built with -DTARVANE_FUZZ=ON under clang's libFuzzer.
#include "appserver/httpparser.h"
#include "appserver/wireformat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Wire::FrameAssembler frames(1 << 16);
    frames.append(bytes);
    Wire::FrameType type;
    QByteArrayView payload;
    while (frames.next(type, payload) == Wire::FrameAssembler::Status::Frame) {
        Wire::Reader r(payload);
        r.u32();
        r.str();
        const quint16 n = r.u16();
        for (int i = 0; i < n && r.ok(); ++i)
            r.value();
    }
    const qsizetype end = Http::headEnd(bytes);
    if (end > 0) {
        HttpHead head;
        QString error;
        if (Http::parseRequestHead(bytes.left(end), &head, &error)) {
            head.contentLength();
            head.keepAlive();
            head.path();
        }
    }
    return 0;
}
