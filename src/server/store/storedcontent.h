// What a stored file holds, checked: a stored file is the block-compressed stream its client
// sent, and its version row records the CRC-32 and size of the plain content. Every upload is
// decoded once before its rows are written and every hand-out before its first byte leaves,
// so a damaged file is refused instead of sent. Memory stays bounded: the content is decoded
// block by block and only counted, never kept.
#pragma once

#include <QString>

#include <optional>

class QIODevice;

struct StoredContent
{
    quint32 crc = 0; // CRC-32 of the plain content
    qint64 size = 0; // its size in bytes
    QString stamp;   // set by an upload's check: soundStampOf the file found sound
};

// Decodes the block stream of device from its position to its end. nullopt (with the reason
// in *why) when the stream is not a whole, undamaged block stream.
std::optional<StoredContent> decodeStoredContent(QIODevice &device, QString *why);

// Stored files a hand-out found sound, known by their identity (device, inode), size and
// modification time: an unchanged file is handed out again without being decoded again. The
// daily check and --verify-storage read every file whatever is remembered here.
bool verifiedBefore(int fd, quint32 crc, qint64 size);
void rememberVerified(int fd, quint32 crc, qint64 size);

// The identity of a stored file found sound (inode, size, modification time), kept in its
// version row's Sound_Stamp: a hand-out of a file whose stamp still matches is not decoded
// again, after a restart too (a rename or link keeps all three; a rewrite changes the time).
// Empty when the file cannot be read.
QString soundStampOf(int fd);
QString soundStampOf(const QString &path);

// The declared 32-bit size matches size when they agree modulo 2^32 (a client sends the low
// 32 bits of a size past 2 GiB).
bool declaredSizeMatches(qint32 declared, qint64 size);

// The refusal a damaged stored file gets, in the user's language.
QString damagedStoredFileText();
// The refusals of an upload whose content is not what its client declared.
QString uploadNotBlockStreamText();
QString uploadCrcMismatchText();
QString uploadSizeMismatchText();
