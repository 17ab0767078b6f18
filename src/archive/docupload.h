// Sending a file's content to the server: the file is block-compressed into a temporary file
// of the client's Temp folder, which is the stream of the upload and is removed afterwards.
#pragma once

#include "client/serverclasses.h"

#include <QString>

class CompressedUpload
{
public:
    // Compresses source; throws AppError (in the user's language) when the source cannot be
    // read or the compression fails, so nothing is sent for it.
    explicit CompressedUpload(const QString &source);
    ~CompressedUpload();
    CompressedUpload(const CompressedUpload &) = delete;
    CompressedUpload &operator=(const CompressedUpload &) = delete;

    TStreamPtr stream() const { return m_stream; }
    // The byte size of the source file: the size a document's row records.
    qint64 sourceSize() const { return m_sourceSize; }
    qint64 compressedSize() const;

private:
    QString m_temp;
    TStreamPtr m_stream;
    qint64 m_sourceSize = 0;
};
