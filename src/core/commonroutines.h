// Small routines of the shared records unit that both programs call from many places:
// search-keyword normalisation, formatters, temporary files and criteria helpers.
// (BiMsg is in core/language.h, RaiseErrr in core/errors.h, AddToLog in core/logfile.h.)
#pragma once

#include "core/commontypes.h"
#include "core/dates.h"

#include <QBuffer>
#include <QVariant>

#include <memory>

// The normalised form of a search keyword, stored and compared: trimmed; only ASCII digits and
// letters, the Arabic letters U+0621-U+063A and U+0640-U+064A and U+00D7 kept; hamza forms of
// alef become bare alef, teh marbuta becomes heh, tatweel is removed.
QString AdjustKeyword(const QString &pKeyword);

// 'text' as an SQL string literal: inner quotes doubled.
QString sqlQuote(const QString &text);

// "n MB" above 1,048,576 bytes, "n KB" above 1,024 (n rounded half to even, thousands
// grouped), else "1 KB", or "0 KB" for 0; led by a left-to-right mark (U+200E) so the text
// reads the same in a right-to-left line.
QString FileSizeToString(double bytes);
// Kilobytes of a text ending in "KB" or "MB" (exact case); 0 for anything else.
double StringToFileSize(const QString &text);

QString intDateTostr(int date);          // "dd/mm/yyyy"
// The date as "yyyy/mm/dd" in Arabic, "dd/mm/yyyy" otherwise, with the machine's date separator.
QString FormatIntDatetostring(int date);
QString Time2String(int time);           // hhmm as "hh:mm"
// True when the text is an integer whose decimal text is exactly the text (5, -5; not 05, +5).
bool IsInteger(const QString &text);
TDateTime IncDay_(TDateTime value, double days);

// Criteria helpers: nothing when Src is empty; else " And "/" Or " when Dest is not empty,
// then "(" + Src + ")".
void AddTo(const QString &Src, QString &Dest, bool LogicAND);
// Nothing when Src is empty; else Delim when Dest is not empty, then Src.
void AddToSp_Delim(const QString &Src, QString &Dest, const QString &Delim);
int FindInTStringList(const QStringList &list, const QString &text);  // exact case; -1 when none

int AsIntegerF_(const QString &text);
// AsString of the value; "0" when that is empty or fails.
QString AsStringF_(const QVariant &value);

// A new temporary name: 32 upper-case hexadecimal digits of a new GUID. With FullPath, the
// name under TempPath() (created when missing) followed by EXt; without, the bare name.
QString GetTempFileName(const QString &EXt, bool FullPath);
// Deletes every file in TempPath() except the files an open window holds; links are removed
// as links, never followed; errors are ignored.
void ClearTempFiles();
// Marks a file under TempPath() as in use by an open window, so ClearTempFiles leaves it;
// holds are counted and safe from any thread.
void holdTempFile(const QString &FileName);
void releaseTempFile(const QString &FileName);
bool tempFileHeld(const QString &FileName);
// Deletes every file (and link) directly in the folder; folders stay; errors are ignored.
void ClearFolderFiles(const QString &FolderName);
// The whole file in a new memory buffer, open for reading and writing, positioned after its
// last byte. Throws AppError when the file cannot be read.
std::unique_ptr<QBuffer> CopyFileToStreamString(const QString &FileName);

// Column titles: the title (BiMsg of the two) of the first entry whose FieldName matches
// (any case), or the field name itself. Index < 0 becomes the entry's position; otherwise the
// entry's FieldListId becomes the text of Index.
QString GetItem_Title(TTreatmentColums &titles, const QString &fieldName, int &Index);
void CopyItem_Title(const TTreatmentColums &source, TTreatmentColums &target, int position);
