// The plain-file baseline the benchmarks measure the server against: one file copied into
// another in 1 MiB blocks, as a program without the server would do it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// durable: the copy is forced to the disk before returning, as a store that commits must.
inline void copyPlainFile(const QString &from, const QString &to, bool durable = false)
{
    QFile in(from), out(to);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    QByteArray buf(1 << 20, Qt::Uninitialized);
    qint64 n;
    while ((n = in.read(buf.data(), buf.size())) > 0)
        out.write(buf.constData(), n);
    if (durable) {
        out.flush();
        ::fsync(out.handle());
    }
}
