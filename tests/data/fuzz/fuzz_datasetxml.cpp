// Fuzz entry point for the XML form of a dataset. Build with -DTARVANE_FUZZ=ON and clang.
#include "data/dataset.h"
#include "data/dataseterror.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        DataSet ds;
        ds.loadFromXml(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        (void)ds.toXml();
    } catch (const DataSetError &) {
    }
    return 0;
}
