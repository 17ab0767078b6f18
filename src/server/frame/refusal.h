// How a server method refuses: it throws, and the dispatcher's one guard (Session::run) answers
// the text as the method's failure (the class's ErrorText, the declared failure result, var
// parameters as received, out parameters empty; method-failed for a method marked
// failsAsCallError). A writing transaction still open unwinds and rolls back.
// Header only, on core alone, so the workflow engine refuses the same way.
#pragma once

#include "core/errors.h"
#include "core/language.h"

#include <QString>

namespace Server {

[[noreturn]] inline void refuse(const QString &text)
{
    throw AppError(text);
}

[[noreturn]] inline void refuse(const QString &arabic, const QString &english)
{
    throw AppError(BiMsg(arabic, english));
}

} // namespace Server
