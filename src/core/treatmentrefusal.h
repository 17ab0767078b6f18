// The refusals of a method acting on a treatment that was deleted (also while the call ran) or
// that another user holds locked: every server area tells them alike, whichever step meets them.
#pragma once

#include "core/refusal.h"

namespace Server {

inline QString treatmentGoneText()
{
    return BiMsg(QStringLiteral("المعاملة غير موجودة"), QStringLiteral("The treatment no longer exists."));
}

[[noreturn]] inline void refuseTreatmentGone()
{
    throw AppError(treatmentGoneText());
}

inline QString treatmentHeldText()
{
    return BiMsg(QStringLiteral("هذه المعاملة مغلقة بواسطة مستخدم آخر"), QStringLiteral("This treatment is locked by another user."));
}

} // namespace Server
