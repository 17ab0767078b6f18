// The block-compressed stream in which document contents travel and are stored: a sequence
// of blocks, each an 8-byte head (InitialSize, Size: signed 32-bit little-endian) followed by
// one complete zlib stream of up to 35,840 plain bytes. No header, trailer or block count.
//
// Memory stays bounded by a few buffers whatever the size of the data; the blocks of a chunk
// are coded on up to four threads, and reading and writing overlap with the coding. Decoding checks each
// head before trusting it, so a damaged or hostile stream fails with AppError instead of
// writing wrong data.
#pragma once

#include <QString>

#include <functional>

class QIODevice;

struct TDGBlockDesc
{
    qint32 InitialSize = 0;
    qint32 Size = 0;
};

class TDGCompressor
{
public:
    static constexpr int BlockSize = 35840;
    static constexpr int HeadSize = 8;
    // zlib's compressBound of a full block: no valid block's Size is larger.
    static int maxBlockDataSize();

    // processed and total are byte counts of the input; total is -1 when unknown.
    using Progress = std::function<void(qint64 processed, qint64 total)>;

    TDGCompressor();
    ~TDGCompressor();
    TDGCompressor(const TDGCompressor &) = delete;
    TDGCompressor &operator=(const TDGCompressor &) = delete;

    void setProgress(Progress progress) { m_progress = std::move(progress); }

    // Blocks of the input from its current position to its end, appended to the output.
    // Both throw AppError on a read, write or format failure.
    void CompressStream(QIODevice &input, QIODevice &output);
    void DecompressStream(QIODevice &input, QIODevice &output);
    // Open the input for reading and create (or truncate) the output; throw AppError.
    void CompressFile(const QString &inFileName, const QString &outFileName);
    void DecompressFile(const QString &inFileName, const QString &outFileName);

    qint64 inStreamSize() const { return m_inStreamSize; }
    qint64 outStreamSize() const { return m_outStreamSize; }
    int BufferSize() const { return BlockSize; }

private:
    qint64 m_inStreamSize = 0;
    qint64 m_outStreamSize = 0;
    Progress m_progress;
};

// The plain size the block heads of input claim (from its position to its end), read without
// inflating anything (each block inflates to exactly its InitialSize); -1 when the heads do not
// make a whole block stream. The input is left at its end.
qint64 BlockStreamPlainSize(QIODevice &input);

// Compresses FileName into outPutFileName (an existing output is replaced). False on any
// failure, without a message; a partly written output is removed.
bool FCompress(const QString &FileName, const QString &outPutFileName);
// Expands ZipFileName into outPutFileName. False on any failure (damaged or cut stream
// included), without a message; a partly written output is removed.
bool FDecompress(const QString &ZipFileName, const QString &outPutFileName);
