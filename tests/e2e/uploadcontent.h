// A document's content as a client sends it and the store keeps it: block-compressed, declared
// by the plain content's CRC-32. Shared by the tests and benchmarks that upload over the wire.
#pragma once

#include <QBuffer>
#include <QByteArray>

#include <memory>

QByteArray packedContent(const QByteArray &plain);
QByteArray unpackedContent(const QByteArray &stream);
// The packed content in a buffer opened for reading, ready to be a call's stream argument.
std::shared_ptr<QBuffer> packedStream(const QByteArray &plain);
// The CRC-32 a client declares for plain content.
int plainCrc(const QByteArray &plain);
// The HTTP target of TdocAdmin.DocAddNew for plain content (a new document named name in
// folder), whose body is packedContent(plain).
QByteArray docAddNewTarget(const QString &name, int folder, const QByteArray &plain);
