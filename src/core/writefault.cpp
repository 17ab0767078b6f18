// Telling write failures apart (see writefault.h).
#include "core/writefault.h"

#include "core/language.h"

#include <QFile>

#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Below this much free space a failed write counts as a full disk.
constexpr unsigned long long kNearlyFull = 1024 * 1024;

} // namespace

// The error code decides when it is specific; otherwise the folder's present state is examined,
// which may have changed since the failed call.
WriteFault classifyWriteFault(int errorCode, const QString &dir)
{
    switch (errorCode) {
    case ENOSPC:
    // A used-up quota is reported like a full disk, since there too the write failed for want of
    // space.
    case EDQUOT:
        return WriteFault::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return WriteFault::NotWritable;
    default:
        break;
    }
    const QByteArray path = QFile::encodeName(dir);
    struct statvfs fs {};
    // When statvfs fails, for instance because dir does not exist, both tests are skipped and
    // access decides.
    if (::statvfs(path.constData(), &fs) == 0) {
        if (fs.f_flag & ST_RDONLY)
            return WriteFault::NotWritable;
        // f_bavail counts the blocks open to ordinary users in units of f_frsize; widening it
        // first keeps the product from overflowing where the types are 32-bit. With 4096-byte
        // units, 255 free blocks are below the limit and 256 are not.
        if (static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kNearlyFull)
            return WriteFault::DiskFull;
    }
    // errno is read only after access has failed. A missing folder is no matter of permission, so
    // it ends as Other.
    if (::access(path.constData(), W_OK) != 0 && errno != ENOENT)
        return WriteFault::NotWritable;
    return WriteFault::Other;
}

QString writeFaultText(WriteFault fault)
{
    switch (fault) {
    case WriteFault::DiskFull:
        return BiMsg(QStringLiteral("قرص الخادم ممتلئ فلم يُحفظ الملف؛ أبلغ مدير النظام"),
                     QStringLiteral("The server's disk is full, so the file was not stored; please tell the administrator."));
    case WriteFault::NotWritable:
        return BiMsg(QStringLiteral("لا يستطيع الخادم الكتابة في مجلد الملفات فلم يُحفظ الملف؛ أبلغ مدير النظام"),
                     QStringLiteral("The server may not write into its folder for files, so the file was not stored; "
                                    "please tell the administrator."));
    // Other leaves the switch for the general text below. Without a default label, a compiler can
    // warn when a new kind has no case here.
    case WriteFault::Other:
        break;
    }
    return BiMsg(QStringLiteral("تعذر على الخادم حفظ الملف؛ أبلغ مدير النظام"),
                 QStringLiteral("The server could not store the file; please tell the administrator."));
}

// Takes the same kinds as writeFaultText but speaks of a change not made rather than a file not
// stored; a new kind needs a text in both.
QString changeFaultText(WriteFault fault)
{
    switch (fault) {
    case WriteFault::DiskFull:
        return BiMsg(QStringLiteral("قرص الخادم ممتلئ فلم يتم التغيير؛ أبلغ مدير النظام"),
                     QStringLiteral("The server's disk is full, so the change was not made; please tell the administrator."));
    case WriteFault::NotWritable:
        return BiMsg(QStringLiteral("لا يستطيع الخادم الكتابة في مجلد الملفات فلم يتم التغيير؛ أبلغ مدير النظام"),
                     QStringLiteral("The server may not write into its folder for files, so the change was not made; "
                                    "please tell the administrator."));
    case WriteFault::Other:
        break;
    }
    return BiMsg(QStringLiteral("تعذر على الخادم تعديل الملفات المخزنة فلم يتم التغيير؛ أبلغ مدير النظام"),
                 QStringLiteral("The server could not change its stored files, so the change was not made; please tell "
                                "the administrator."));
}
