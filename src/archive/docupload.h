// Sending a file's content to the server: the file is block-compressed into a temporary file
// of the client's Temp folder, which is the stream of the upload and is removed afterwards.
// The dialogs that send one file (add, check-in) show its name and path and the bytes sent.
#pragma once

#include "client/serverclasses.h"

#include <QString>

#include <functional>

class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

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

// The wait cursor for as long as it lives.
struct BusyCursor
{
    BusyCursor();
    ~BusyCursor();
};

// The "Filename:" and "Path:" rows of a dialog that sends one file.
QFormLayout *uploadFileRows(QWidget *owner, QLabel *&name, QLabel *&path);

// Sends source through send(upload, progress callback) with the wait cursor up and ok disabled;
// bar counts the compressed bytes sent and ends full, painted before the caller goes on.
void uploadWithProgress(const QString &source, QProgressBar *bar, QPushButton *ok,
                        const std::function<void(const CompressedUpload &, const TDBXCallback &)> &send);
