// Fuzz entry point for the data packet reader, the change-log reader and the apply result.
// Build with -DTARVANE_FUZZ=ON and clang (libFuzzer).
#include "data/datapacket.h"
#include "data/dataseterror.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        DataSet ds;
        ds.loadFromPacket(bytes);
        (void)ds.toPacket();
    } catch (const DataSetError &) {
    }
    ChangeLogReader log;
    if (log.open(bytes))
        for (int i = 0; i < log.count(); ++i)
            for (int f = 0; f < log.fields().size(); ++f)
                (void)log.newValue(i, f), (void)log.oldValue(i, f), (void)log.isChanged(i, f);
    try {
        (void)decodeApplyResult(bytes);
    } catch (const DataSetError &) {
    }
    return 0;
}
