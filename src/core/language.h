// The program-wide language state and the bilingual text pick that every unit follows.
// The client's UI sets the language from its layout direction; the server fixes English.
#pragma once

#include <QString>

// This unit's own language code (the client ini's [Global] GUI uses another coding: 1 = Arabic).
enum TLanguage { Arabic = 0, English = 1 };

// Sets the language of the whole program; safe to call from any thread.
void setProgramLanguage(TLanguage language);
TLanguage programLanguage();
// True when the program runs in Arabic, i.e. its layout is right-to-left.
bool isRightToLeft();

// pArabicStr when the program language is Arabic, else pEnglishStr.
QString BiStr(const QString &pArabicStr, const QString &pEnglishStr);
// The same pick, under the name the shared records unit uses.
QString BiMsg(const QString &ArabicMsg, const QString &EnglishMsg);
