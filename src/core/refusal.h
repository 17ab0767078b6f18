// How a server method refuses: it throws, and the dispatcher's one guard (Session::run) answers
// the text as the method's failure (the class's ErrorText, the declared failure result, var
// parameters as received, out parameters empty; method-failed for a method marked
// failsAsCallError). A writing transaction still open unwinds and rolls back.
// Header only, on core alone, so every server area and the workflow engine refuse the same way.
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

// The no-permission refusal's text, English whatever the program's language: the answers
// that keep it so (the client-SQL rules, TMethodAdmin, the account operations).
inline QString noPermissionTextEnglish()
{
    return QStringLiteral("You have no premission to do this task");
}

inline QString noPermissionTextArabic()
{
    return QStringLiteral("ليس لديك الصلاحية لتنفيذ هذا الامر");
}

// The no-permission refusal's text in the program's language.
inline QString noPermissionText()
{
    return BiMsg(noPermissionTextArabic(), noPermissionTextEnglish());
}

// Whether a refusal's first line is the no-permission refusal, in either language: how a
// client tells a missing right from another failure.
inline bool isNoPermissionText(const QString &text)
{
    const QString first = text.section(u'\n', 0, 0).trimmed();
    return first == noPermissionTextEnglish() || first == noPermissionTextArabic();
}

// The no-permission refusal naming on a second line the folder or document right missing in
// a folder ("Missing right: Documents: Add (folder 12)"), so that whoever hands out rights
// knows what to give. right is the right's name in the program's language.
inline QString missingRightText(const QString &right, int folder)
{
    return noPermissionText() + u'\n'
           + BiMsg(QStringLiteral("الصلاحية الناقصة: %1 (المجلد %2)"), QStringLiteral("Missing right: %1 (folder %2)"))
                 .arg(right)
                 .arg(folder);
}

// The line naming the administration right missing ("Missing right: Edit permissions") that
// follows a refusal's first line, so that the user knows what to ask for. right is the right's
// name in the program's language, as the account editors label it (adminRightName,
// core/rightnames.h).
inline QString missingAdminRightLine(const QString &right)
{
    return BiMsg(QStringLiteral("الصلاحية الناقصة: %1"), QStringLiteral("Missing right: %1")).arg(right);
}

// The no-permission refusal naming the administration right missing on its second line.
inline QString missingAdminRightText(const QString &right)
{
    return noPermissionText() + u'\n' + missingAdminRightLine(right);
}

// The no-permission refusal of an option that the "Setup options" screen's Edit right lets a
// user write (the options the server acts on otherwise need "Edit permissions"), so that the
// options dialog can say which right is missing.
inline QString setupOptionsMissingLineEnglish()
{
    return QStringLiteral("Missing right: Setup options: Edit");
}

inline QString setupOptionsMissingLineArabic()
{
    return QStringLiteral("الصلاحية الناقصة: اعدادات عامة: تعديل");
}

inline QString setupOptionsRefusalText()
{
    return noPermissionText() + u'\n' + BiMsg(setupOptionsMissingLineArabic(), setupOptionsMissingLineEnglish());
}

inline bool isSetupOptionsRefusal(const QString &text)
{
    const QString second = text.section(u'\n', 1, 1).trimmed();
    return isNoPermissionText(text) && (second == setupOptionsMissingLineEnglish() || second == setupOptionsMissingLineArabic());
}

} // namespace Server
