// Small routines of the data grids that need no widget: title lines, the dropped-file list,
// automatic column widths, footer total texts and the locale-aware reading of decimal input.
#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

// A title caption cut into lines at line feeds, ";" and "|" (two delimiters in a row give an
// empty line; one leading delimiter is dropped). Data values are never cut this way.
QStringList splitTitleLines(const QString &caption);

// The dropped-file text handed to a grid's drop handler: the paths joined by "|", each cut to
// 254 characters.
QString joinDroppedFiles(const QStringList &paths);
inline constexpr int MaxDroppedPathLength = 254;

// Widths of auto-size columns: each gets displayWidth * netWidth / totalDisplayWidth (the
// product first, truncated toward zero). Negative results become 0.
QList<int> autoColumnWidths(const QList<int> &displayWidths, int netWidth);

// A number as the footer shows it: with a display format ("#,##0.00", "0.0", ";"-free forms
// with literal prefix/suffix), or in the general form with up to 15 significant digits.
// Both use the locale's decimal and group separators.
QString formatTotal(double total, const QString &displayFormat, const QLocale &locale = QLocale());
QString FormatFloat(const QString &format, double value, const QLocale &locale = QLocale());
QString FloatToStr(double value, const QLocale &locale = QLocale());

// Reads a decimal number typed by a user: in the locale's form first ("1.234,5" or "1,5" in a
// comma locale), then in the C form ("1234.5"). Returns false when neither reads the whole text.
bool parseDecimalInput(const QString &text, double *value, const QLocale &locale = QLocale());
// The same text in the C form ("1234.5"), or the text unchanged when it is not a number;
// digits are never dropped.
QString normalizeDecimalInput(const QString &text, const QLocale &locale = QLocale());
