// The per-argument codings of the remote interface (plain, scrambled, URL-coded and scrambled,
// "*" -> "%" in criteria), as helpers for the handlers (decoding) and the proxies (encoding).
// The method table records which one applies to each argument.
#pragma once

#include "appserver/methodtable.h"

#include <QString>

class Call;

// Sender side: plain unchanged; scrambled EncryptStr; URL-coded forms HTTPEncode then EncryptStr.
QString encodeArgument(ArgCoding coding, const QString &text);

// Receiver side, the inverse. The criteria form then turns every "*" into "%" when the text as
// received is not empty. Throws AppError on a malformed URL coding.
QString decodeArgument(ArgCoding coding, const QString &text);

// URL-coded and scrambled criteria: DecryptStr, HTTPDecode, then "*" -> "%" (when non-empty).
QString DecodeCriteria(const QString &text);

// Decodes string argument i of a call by the coding the table declares for it.
QString decodedArg(const Call &call, int index);
// The same by the parameter's name (see Call::param).
QString decodedArg(const Call &call, const char *name);
// Codes a text for var/out parameter i (or the result, index -1) as the table declares.
QString encodedOut(const MethodDecl &decl, int index, const QString &text);
