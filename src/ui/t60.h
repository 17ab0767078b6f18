// Routines of the older T60 control family: its own message boxes, which take their language
// from the text they show, Base64 coding and small value helpers.
#pragma once

#include <QString>

namespace T60 {

// The library's fixed version text (the About of every T60 control).
QString Version();

// Error box; Arabic caption and right-to-left layout when the text holds Arabic letters.
void ShowError(const QString &Msg);
// ShowError, then the silent abort.
[[noreturn]] void RaiseError(const QString &Msg);
// Yes/No question box; true for Yes. Without a display it answers No.
bool SelectYes(const QString &Msg, bool DefaultYes);

// True when the text holds a letter of the Arabic set (the Arabic letters, tatweel and the sign ×).
bool IsArabic(const QString &Msg);
bool IsEmpty(const QString &s);
QString BoolToStr(bool value);
bool StrToBool(const QString &s);
// Base64 of the text's UTF-8 bytes; decoding a text whose length is not a multiple of 4 throws
// AppError "Base64: Incorrect string format".
QString B64Encode(const QString &s);
QString B64Decode(const QString &s);

} // namespace T60
