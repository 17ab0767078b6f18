// The [expressions] of report texts and the per-object formats.
//
// Inside brackets: a report variable, a field of the band's dataset ("Doc_name") or of any
// named dataset ("frxDBDataset1.Doc_name", also with the field in double quotes), or one of
// the system names Page, TotalPages, Date, Time and Line (with or without a trailing "#").
// Variables are values, never evaluated: a title holding quotes or brackets prints as typed.
#pragma once

#include "reports/reportdata.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>

// Stands in a prepared text for the page count, which is known only when the last page exists.
inline constexpr QChar kTotalPagesMark = QChar(0xE000);

struct ExprContext
{
    const ReportTables *tables = nullptr;
    const QHash<QString, QVariant> *variables = nullptr; // lower-case names
    QHash<QString, int> currentRows;                     // lower-case dataset name -> row
    QString bandDataset;                                 // lower-case
    int page = 1;
    int line = 0;
    QDate date = QDate::currentDate();
    QTime time = QTime::currentTime();
    std::function<void(const QString &)> logMissing; // told once per unknown name

    // The value of one bracketed name; *found is false for an unknown name.
    QVariant value(const QString &name, bool *found, bool *totalPages) const;
};

// The text with every [name] replaced by its formatted value; [TotalPages] becomes
// kTotalPagesMark. An unknown name prints empty (and is logged); "[[" stands for "[".
QString expandText(const QString &text, const QString &format, const ExprContext &ctx);

// A value as text under a format: "" (plain), "mask:####-##-##" (digits of the value placed in
// the #s from the right), "number:N" (N decimals), "date:<Qt date format>" (a date, or a
// yyyymmdd integer), "time:<Qt time format>" (a time, or an hhmm integer).
QString formatValue(const QVariant &value, const QString &format);
