/*
 * Keeps one process-wide atomic that BiStr and BiMsg consult on each call through isRightToLeft,
 * so a language change applies to texts picked afterwards.
 */
#include "core/language.h"

#include <atomic>

namespace {
std::atomic<int> g_language{English};
}

void setProgramLanguage(TLanguage language)
{
    // Any value but Arabic is stored as English.
    g_language.store(language == Arabic ? Arabic : English, std::memory_order_relaxed);
}

TLanguage programLanguage()
{
    return g_language.load(std::memory_order_relaxed) == Arabic ? Arabic : English;
}

bool isRightToLeft()
{
    return programLanguage() == Arabic;
}

QString BiStr(const QString &pArabicStr, const QString &pEnglishStr)
{
    return isRightToLeft() ? pArabicStr : pEnglishStr;
}

QString BiMsg(const QString &ArabicMsg, const QString &EnglishMsg)
{
    return BiStr(ArabicMsg, EnglishMsg);
}
