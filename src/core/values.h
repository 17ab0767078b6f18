// Value and token routines used by every unit: conversions to and from text, cutting tokens
// out of delimited strings, zero-filled numbers and text replacement.
#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QVariant>

// The delimiter set of GetToken and its kin: 8-bit characters only ("|", ":", ";", ...).
using TDelimiters = QLatin1String;

inline QVariant IIF(bool BooleanExpr, const QVariant &Value1, const QVariant &Value2)
{
    return BooleanExpr ? Value1 : Value2;
}

// "TRUE"/"FALSE" for a Boolean, the text form of anything else; throws AppError for a null value.
QString AsString(const QVariant &pData);
// True when pStr equals "TRUE" without regard to case.
bool AsBoolean(const QString &pStr);
// The 32-bit integer the text spells (blanks around it allowed), 0 when it spells none.
int AsInteger(const QString &pString);
// The number the text spells in the machine's number format (or with a '.'), 0 when none.
double AsFloat(const QString &pString);
// True when the text is empty after trimming blanks and control characters at both ends.
bool IsEmpty(const QString &pString);
// Trims blanks and control characters (code units up to 32) at both ends.
QString trimControls(const QString &s);

// Decimal text of pValue, left-filled with '0' to pDigits characters (taken modulo 16);
// never cut.
QString Int2Str(qint64 pValue, int pDigits);

// Removes one leading delimiter from pSource, then cuts and returns the text up to the next
// delimiter, which stays at the head of pSource. "a||b" yields "a", "", "b".
QString GetToken(QString &pSource, TDelimiters pDelimiters);
int GetInteger(QString &pSource, TDelimiters pDelimiters);
bool GetBoolean(QString &pSource, TDelimiters pDelimiters);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Replaces the first occurrence, or all with rfReplaceAll; rfIgnoreCase compares without case.
QString Replace(const QString &S, const QString &OldPattern, const QString &NewPattern, int Flags);
// Replaces Patterns[i] by Data[i] in order, each step on the result of the one before.
// Raises (RaiseError) "Replace: number of patterns doesn't match number of data elements."
// before replacing anything when the lists differ in length.
QString Replace(const QString &S, const QStringList &Patterns, const QStringList &Data, int Flags);
