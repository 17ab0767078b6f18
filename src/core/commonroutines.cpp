/*
 * Shared helpers that turn sizes, dates and times into display text, normalise search words,
 * assemble SQL fragments, look up column titles and manage temporary files. The state kept between
 * calls is a mutex-guarded count of holds per file: holdTempFile and releaseTempFile change it,
 * and ClearTempFiles asks tempFileHeld before deleting anything. GetTempFileName does not register
 * its name there, so a file that must survive a sweep has to be held separately. Several texts
 * follow the system locale or the interface language, so the same value can read differently on
 * another machine.
 */
#include "core/commonroutines.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"
#include "core/values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QThread>
#include <QUuid>

#include <cmath>

// Doubles each apostrophe, so O'Neil becomes 'O''Neil'. Empty text gives '', and no other
// character is escaped.
QString sqlQuote(const QString &text)
{
    QString q = text;
    q.replace(u'\'', QLatin1String("''"));
    return u'\'' + q + u'\'';
}

// Reduces a word to a comparison key: spaces, punctuation and Arabic vowel marks vanish and
// spelling variants merge, so "أحمد-1" becomes "احمد1". Latin case is kept. The result can be
// empty even when the input was not.
QString AdjustKeyword(const QString &pKeyword)
{
    const QString trimmed = trimControls(pKeyword);
    if (trimmed.isEmpty())
        return trimmed;
    QString out;
    out.reserve(trimmed.size());
    for (const QChar ch : trimmed) {
        char16_t c = ch.unicode();
        const bool keep = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
                          || (c >= 0x0621 && c <= 0x063A) || (c >= 0x0640 && c <= 0x064A) || c == 0x00D7;
        // The tatweel, U+0640, only stretches a word, and it falls inside the range accepted
        // above, so it needs its own exclusion.
        if (!keep || c == 0x0640)
            continue;
        // Alef with madda or hamza becomes bare alef, and teh marbuta becomes heh, so words typed
        // with either spelling give the same key.
        if (c == 0x0623 || c == 0x0622 || c == 0x0625)
            c = 0x0627;
        else if (c == 0x0629)
            c = 0x0647;
        out += QChar(c);
    }
    return out;
}

namespace {

QString grouped(qint64 value)
{
    QString digits = QString::number(value);
    const QString sep = QLocale::system().groupSeparator();
    // Working from the right keeps the remaining positions valid as separators go in: 1234567
    // becomes 1234,567 at position 4, then 1,234,567 at position 1. A minus sign would be counted
    // as a digit; the callers pass positive values.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, sep);
    return digits;
}

// Takes the first character of the short date format that is not a letter: "dd/MM/yyyy" gives "/".
QChar dateSeparator()
{
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        if (!c.isLetter())
            return c;
    }
    return QLatin1Char('/');
}

} // namespace

QString FileSizeToString(double bytes)
{
    // The left-to-right mark binds the number to its Latin unit, so a right-to-left line shows
    // "0 KB", not "KB 0"; the server makes some of these texts for clients of either language.
    const QString mark(QChar(0x200E));
    // The limits are exclusive, so exactly 1048576 bytes reads as 1,024 KB and exactly 1024 bytes
    // as 1 KB. With default rounding, halves go to the even number: 1536 bytes shows 2 KB, and so
    // does 2560.
    if (bytes > 1048576.0)
        return mark + grouped(qint64(std::nearbyint(bytes / 1048576.0))) + QStringLiteral(" MB");
    if (bytes > 1024.0)
        return mark + grouped(qint64(std::nearbyint(bytes / 1024.0))) + QStringLiteral(" KB");
    return mark + (bytes != 0 ? QStringLiteral("1 KB") : QStringLiteral("0 KB"));
}

// The result is in kilobytes, not bytes: "5 KB" gives 5 and "2 MB" gives 2048. Any other ending,
// including lower case, gives 0, as does a number that cannot be read.
double StringToFileSize(const QString &text)
{
    double factor = 0;
    if (text.endsWith(QLatin1String("KB")))
        factor = 1;
    else if (text.endsWith(QLatin1String("MB")))
        factor = 1024;
    else
        return 0;
    // FileSizeToString groups thousands ("1,024 KB"): read back what it writes.
    QString number = text.left(text.size() - 2).trimmed();
    number.remove(QLocale::system().groupSeparator());
    // Direction marks and isolates around the number are not part of it.
    number.removeIf([](QChar c) { return c == QChar(0x200E) || c == QChar(0x200F) || (c >= QChar(0x2066) && c <= QChar(0x2069)); });
    number = number.trimmed();
    bool ok = false;
    double v = QLocale::system().toDouble(number, &ok);
    if (!ok)
        v = QLocale::c().toDouble(number, &ok);
    // The parsers also accept words such as "inf" and "nan", which must not reach the Currency
    // conversion.
    if (!ok || !std::isfinite(v))
        return 0;
    return Currency::fromDouble(v).toDouble() * factor;
}

QString intDateTostr(int date)
{
    int y, m, d;
    DateDecode(date, y, m, d);
    return Int2Str(d, 2) + QLatin1Char('/') + Int2Str(m, 2) + QLatin1Char('/') + Int2Str(y, 4);
}

// Unlike intDateTostr, which is always day/month/year with slashes, this uses the locale's
// separator and puts the year first in a right-to-left interface: 7 March 2024 is 2024/03/07 there
// and 07/03/2024 otherwise, given a slash.
QString FormatIntDatetostring(int date)
{
    const QDate d = QDateTimeFromDateTime(IntToDate(date)).date();
    const QString sep = dateSeparator();
    const QString yyyy = Int2Str(d.year(), 4), mm = Int2Str(d.month(), 2), dd = Int2Str(d.day(), 2);
    return isRightToLeft() ? yyyy + sep + mm + sep + dd : dd + sep + mm + sep + yyyy;
}

// The time is an integer of the form HHMM: 930 is padded to 0930 and becomes 09:30, and 5 becomes
// 00:05.
QString Time2String(int time)
{
    const QString t = Int2Str(time, 4);
    return t.left(2) + QLatin1Char(':') + t.mid(2, 2);
}

bool IsInteger(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    // Comparing with the number written back accepts the canonical form alone: "007", "+5", "-0"
    // and " 5" fail although toInt can read them.
    return ok && QString::number(v) == text;
}

TDateTime IncDay_(TDateTime value, double days)
{
    return value + days;
}

// Parentheses keep an Or inside Src from leaking out: "(a=1)" plus "b=2 Or c=3" gives "(a=1) And
// (b=2 Or c=3)". Dest as a whole is not wrapped, so mixing both values of LogicAND on one Dest
// leaves SQL's And-before-Or precedence in charge.
void AddTo(const QString &Src, QString &Dest, bool LogicAND)
{
    if (IsEmpty(Src))
        return;
    if (!Dest.isEmpty())
        Dest += LogicAND ? QStringLiteral(" And ") : QStringLiteral(" Or ");
    Dest += QLatin1Char('(') + Src + QLatin1Char(')');
}

void AddToSp_Delim(const QString &Src, QString &Dest, const QString &Delim)
{
    if (IsEmpty(Src))
        return;
    if (!Dest.isEmpty())
        Dest += Delim;
    Dest += Src;
}

int FindInTStringList(const QStringList &list, const QString &text)
{
    return int(list.indexOf(text));
}

int AsIntegerF_(const QString &text)
{
    return AsInteger(text);
}

// Empty values and failed conversions both become "0", so the caller gets non-empty text and no
// standard exception.
QString AsStringF_(const QVariant &value)
{
    try {
        const QString s = AsString(value);
        return s.isEmpty() ? QStringLiteral("0") : s;
    } catch (const std::exception &) {
        return QStringLiteral("0");
    }
}

// The name is a fresh UUID as 32 upper-case hex digits. The folder is created if needed, but the
// file is not. Without FullPath, EXt is ignored and the bare name is returned.
QString GetTempFileName(const QString &EXt, bool FullPath)
{
    const QString name = QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex().toUpper());
    QDir().mkpath(TempPath());
    return FullPath ? TempPath() + name + EXt : name;
}

namespace {
QMutex heldMutex;
// Hands out a reference to the shared table, so callers must hold heldMutex for as long as they
// use it.
QHash<QString, int> &heldFiles()
{
    static QHash<QString, int> files;
    return files;
}
// Relative and absolute spellings of a path lead to one entry. Symbolic links are not resolved.
QString heldKey(const QString &FileName)
{
    return QFileInfo(FileName).absoluteFilePath();
}
} // namespace

// Holds are counted: a file held twice stays protected until it has been released twice.
void holdTempFile(const QString &FileName)
{
    const QMutexLocker lock(&heldMutex);
    ++heldFiles()[heldKey(FileName)];
}

void releaseTempFile(const QString &FileName)
{
    const QMutexLocker lock(&heldMutex);
    auto it = heldFiles().find(heldKey(FileName));
    // The entry must go when its count reaches zero, because tempFileHeld tests for presence, not
    // for the count. Releasing a file that is not held does nothing.
    if (it != heldFiles().end() && --it.value() <= 0)
        heldFiles().erase(it);
}

bool tempFileHeld(const QString &FileName)
{
    const QMutexLocker lock(&heldMutex);
    return heldFiles().contains(heldKey(FileName));
}

void ClearTempFiles()
{
    const QDir dir(TempPath());
    // Links (to files or folders, broken or not) go as links; real folders stay.
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (!info.isSymLink() && info.isDir())
            continue;
        if (tempFileHeld(info.absoluteFilePath()))
            continue;
        // A failed removal is ignored; the file simply stays for a later sweep.
        QFile::remove(info.absoluteFilePath());
    }
}

// Empties the top level of the folder without consulting the holds that ClearTempFiles respects.
// Real subfolders and their contents remain.
void ClearFolderFiles(const QString &FolderName)
{
    const QDir dir(FolderName);
    const bool uiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // Links to folders are removed as links; the folders they name are left alone.
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (info.isSymLink() || !info.isDir())
            QFile::remove(info.absoluteFilePath());
        // Keeps the window responsive during a long deletion; other threads skip it. Handlers run
        // in here may change the folder, but the loop walks a list taken beforehand.
        if (uiThread)
            QCoreApplication::processEvents();
    }
    if (uiThread)
        QCoreApplication::processEvents();
}

std::unique_ptr<QBuffer> CopyFileToStreamString(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(file.readAll());
    // readAll returns whatever it managed to read, so a failure partway shows up only in the
    // file's error state.
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, file.errorString()));
    buffer->open(QIODevice::ReadWrite);
    // The buffer is returned positioned at its end, so writes append, and a caller that wants the
    // content must seek to 0 first.
    buffer->seek(buffer->size());
    return buffer;
}

// Index selects the mode. A negative value asks for the position: a field found at 3 sets Index to
// 3. Otherwise its value is stored for that field, so 5 puts "5" in FieldListId[3]. Since a
// successful lookup leaves Index non-negative, reset it before the next one. An unknown field
// returns its own name and changes nothing.
QString GetItem_Title(TTreatmentColums &titles, const QString &fieldName, int &Index)
{
    for (qsizetype i = 0; i < titles.FieldName.size(); ++i) {
        if (titles.FieldName[i].compare(fieldName, Qt::CaseInsensitive) != 0)
            continue;
        if (Index < 0)
            Index = int(i);
        else if (i < titles.FieldListId.size())
            titles.FieldListId[i] = QString::number(Index);
        return BiMsg(titles.Name_A.value(i), titles.Name_E.value(i));
    }
    return fieldName;
}

// value() yields an empty string when position is out of range, so each of the four lists still
// grows by one and equal positions keep describing the same column.
void CopyItem_Title(const TTreatmentColums &source, TTreatmentColums &target, int position)
{
    target.FieldListId.append(source.FieldListId.value(position));
    target.FieldName.append(source.FieldName.value(position));
    target.Name_A.append(source.Name_A.value(position));
    target.Name_E.append(source.Name_E.value(position));
}
