// Write failures that are the machine's, not the caller's: a full disk, a folder the program
// may not write into. The user is told what happened in his language; the system's own text
// goes to the log (once, by whoever reports the failure).
#pragma once

#include <QString>

enum class WriteFault { DiskFull, NotWritable, Other };

// The kind of a failed write into dir: errorCode (an errno value taken right after the failing
// call) when it tells, else what the file system of dir shows (no space left, mounted read-only,
// no write permission).
WriteFault classifyWriteFault(int errorCode, const QString &dir);

// What a user is told about a failed write of a file the server was to keep.
QString writeFaultText(WriteFault fault);
// What a user is told about a failed change of the files the server keeps (a move, a deletion,
// a folder's directory).
QString changeFaultText(WriteFault fault);
