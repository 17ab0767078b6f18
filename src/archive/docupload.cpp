// Compressed uploads (see docupload.h).
#include "archive/docupload.h"

#include "client/mycallback.h"
#include "core/commonroutines.h"
#include "core/compressor.h"
#include "core/errors.h"
#include "core/language.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

// Prepares a file for sending in compressed form and runs the upload with a progress bar. The
// constructor checks the source, compresses it to a temporary file and keeps that open as the
// stream; uploadWithProgress passes the object to the caller's send function. The temporary file
// lives only as long as the object, so send must be done with it on return. A throwing constructor
// gets no destructor call, so its later failure paths remove the file themselves.
CompressedUpload::CompressedUpload(const QString &source)
{
    const QFileInfo info(source);
    QFile probe(source);
    if (!info.isFile() || !probe.open(QIODevice::ReadOnly))
        throw AppError(BiMsg(QStringLiteral("لا يمكن قراءة الملف:\r\n"), QStringLiteral("The file cannot be read:\r\n")) + source);
    probe.close();
    m_sourceSize = info.size();
    m_temp = GetTempFileName(QStringLiteral(".Temp"), true);
    if (!FCompress(source, m_temp)) {
        QFile::remove(m_temp);
        throw AppError(BiMsg(QStringLiteral("تعذر ضغط الملف ولم يرسل شيء:\r\n"),
                             QStringLiteral("The file could not be compressed; nothing was sent:\r\n"))
                       + source);
    }
    auto file = std::make_shared<QFile>(m_temp);
    if (!file->open(QIODevice::ReadOnly)) {
        QFile::remove(m_temp);
        throw AppError(BiMsg(QStringLiteral("تعذر ضغط الملف ولم يرسل شيء:\r\n"),
                             QStringLiteral("The file could not be compressed; nothing was sent:\r\n"))
                       + source);
    }
    m_stream = file;
}

CompressedUpload::~CompressedUpload()
{
    // Releases the stream before the removal, because Windows normally refuses to delete an open
    // file.
    m_stream.reset();
    if (!m_temp.isEmpty())
        QFile::remove(m_temp);
}

qint64 CompressedUpload::compressedSize() const
{
    return m_stream ? m_stream->size() : 0;
}

BusyCursor::BusyCursor()
{
    // Qt stacks override cursors, so each set here needs the one restore in the destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

// Creates both labels empty and returns them through the reference parameters for the caller to
// fill.
QFormLayout *uploadFileRows(QWidget *owner, QLabel *&name, QLabel *&path)
{
    auto *form = new QFormLayout;
    name = new QLabel(owner);
    path = new QLabel(owner);
    form->addRow(BiStr(QStringLiteral("اسم الملف:"), QStringLiteral("Filename:")), name);
    form->addRow(BiStr(QStringLiteral("المسار:"), QStringLiteral("Path:")), path);
    return form;
}

void uploadWithProgress(const QString &source, QProgressBar *bar, QPushButton *ok,
                        const std::function<void(const CompressedUpload &, const TDBXCallback &)> &send)
{
    bar->setFocus();
    ok->setEnabled(false);
    // Enables the button again on every way out, also when compressing or sending throws.
    struct Enable
    {
        QPushButton *b;
        ~Enable() { b->setEnabled(true); }
    } enable{ok};
    {
        // The inner block removes the temporary file and restores the cursor before the bar is
        // filled.
        BusyCursor busy;
        CompressedUpload upload(source);
        // The bar counts in int: 3,000,000,000 bytes are capped at 2,147,483,647.
        bar->setMaximum(int(qMin<qint64>(upload.compressedSize(), INT_MAX)));
        TMyCallBack cb(bar);
        send(upload, cb.callback());
    }
    bar->setValue(bar->maximum());
    // Repaints the full bar while leaving clicks and keys waiting.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
