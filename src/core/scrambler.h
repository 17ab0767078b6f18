// The text forms of the wire: the letter scrambler, URL form coding over UTF-8, and the
// CRC-32 that identifies a document's content.
#pragma once

#include <QString>

// Two table letters per UTF-16 code unit: the low four bits, then the high four. Defined for
// code units 0..255; a code unit above 255 is scrambled as '?' (send such text URL-coded).
QString EncryptStr(const QString &pSourceStr);
// The inverse of EncryptStr. A trailing odd letter is ignored; a letter outside the table
// counts as position 0.
QString DecryptStr(const QString &pSourceStr);

// Form coding of the UTF-8 bytes: A-Z a-z 0-9 ! $ ' ( ) * - . @ _ stay, a blank becomes "+",
// every other byte "%XX".
QString HTTPEncode(const QString &AStr);
// "+" becomes a blank, "%%" a "%", "%XX" that byte; the bytes are read as UTF-8. Throws
// AppError "Error decoding URL style (%%XX) encoded string at position N" for a "%" followed
// by anything else (N counts from 1).
QString HTTPDecode(const QString &AStr);

// The wire's argument forms.
inline QString scrambleUrl(const QString &text) { return EncryptStr(HTTPEncode(text)); }
inline QString unscrambleUrl(const QString &text) { return HTTPDecode(DecryptStr(text)); }

// CRC-32 (IEEE 802.3, as zlib) of the file's bytes, read in blocks of 32,768 bytes;
// 0 when the file cannot be opened or read to its end.
quint32 GetFileCRC32(const QString &FileName);
