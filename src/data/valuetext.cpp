// Conversions between field values, stored values and texts.
#include "data/valuetext.h"

#include "core/dates.h"
#include "core/language.h"
#include "data/dataseterror.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <limits>

namespace {
// Factor between the day and time parts of a stored DateTime. dateTimeToStored multiplies by it
// and storedToVariant divides by it, so both must use the same value or saved moments shift.
constexpr qint64 msPerDay = 86400000;

// arabicWhat follows "ك" ("as a ..."), which keeps one Arabic sentence for every kind.
QString badValue(const QString &text, const QString &arabicWhat, const char *what)
{
    return BiMsg(QStringLiteral("القيمة '%1' غير صالحة ك%2").arg(text, arabicWhat),
                 QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

// Tries a plain base-10 conversion first because it keeps all 64 bits; only text that fails it
// goes through a double. "5.5" ends as nullopt since truncation changes it, and the 9.2e18 bound
// stays below 2^63 so that the cast is defined.
std::optional<qint64> parseInteger(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (ok)
        return v;
    // "5.0" or "5,0" typed into an integer column: accepted only when nothing is lost.
    if (const auto d = parseDecimal(text); d && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)
        return qint64(*d);
    return std::nullopt;
}

// Text is matched without regard to case or outer blanks. Other numbers, such as "2", give
// nullopt, although valueToStored takes a numeric 2 as true.
std::optional<bool> parseBool(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"t" || t == u"yes" || t == u"y" || t == u"-1" || t == u"1")
        return true;
    if (t == u"false" || t == u"f" || t == u"no" || t == u"n" || t == u"0")
        return false;
    return std::nullopt;
}

// The order of attempts decides ambiguous dates: the locale's short format comes before the fixed
// day-first patterns, so a text the locale can read with the month first never reaches them. When
// no attempt succeeds the result is an invalid QDate, which the caller has to test.
QDate parseDate(const QString &text)
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        d = QLocale().toDate(t, QLocale::ShortFormat);
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("d/M/yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("d-M-yyyy")); // as displayDate shows it
    return d;
}

// The H:mm pattern lets a user type a time without seconds and with a one-digit hour, such as
// "9:05". An unreadable text returns an invalid QTime rather than midnight, so valueToStored can
// tell the two apart.
QTime parseTime(const QString &text)
{
    const QString t = text.trimmed();
    QTime v = QTime::fromString(t, Qt::ISODateWithMs);
    if (!v.isValid())
        v = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!v.isValid())
        v = QLocale().toTime(t, QLocale::ShortFormat);
    return v;
}

QDateTime parseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime v = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!v.isValid())
        v = QLocale().toDateTime(t, QLocale::ShortFormat);
    if (!v.isValid())
        v = QDateTime::fromString(t, QStringLiteral("d-M-yyyy H:mm")); // as displayDateTime shows it
    // A text holding only a date is accepted as midnight of that day; this comes last so that a
    // time in the text is not lost.
    if (!v.isValid()) {
        const QDate d = parseDate(t);
        if (d.isValid())
            v = QDateTime(d, QTime(0, 0));
    }
    return v;
}

// Packs the date and time as they read on the clock into one number; the time zone of dt is not
// kept. Julian day 2 at 00:00:01 gives 2 * 86400000 + 1000 = 172801000. Later moments give larger
// numbers, so stored values compare in time order.
qint64 dateTimeToStored(const QDateTime &dt)
{
    return dt.date().toJulianDay() * msPerDay + dt.time().msecsSinceStartOfDay();
}

// Narrows the limits by field type; LargeInt keeps the full 64-bit limits and therefore passes.
// The original value is needed only for the message, so the user sees what was entered rather than
// its converted form.
void checkRange(const FieldDef &def, qint64 v, const QVariant &orig)
{
    qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
    switch (def.type) {
    case FieldType::SmallInt: lo = -32768; hi = 32767; break;
    case FieldType::Word: lo = 0; hi = 65535; break;
    case FieldType::Integer: case FieldType::AutoInc: lo = std::numeric_limits<qint32>::min(); hi = std::numeric_limits<qint32>::max(); break;
    default: break;
    }
    if (v < lo || v > hi)
        throw DataSetError(
            BiMsg(QStringLiteral("القيمة %1 غير صالحة للحقل '%2'. المدى المسموح من %3 إلى %4"),
                  QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4"))
                .arg(orig.toString(), def.name)
                .arg(lo)
                .arg(hi));
}
} // namespace

// Falls back to "." when the locale gives no decimal point, and uses only the first character if
// it gives several.
QChar localeDecimalSeparator()
{
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QChar(u'.') : p.front();
}

// Reads the text by the default locale first and by the C locale second, which is how both
// separators are accepted: with a comma locale "1,5" succeeds at once and "1.5" on the second
// attempt.
std::optional<double> parseDecimal(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QLocale sys = QLocale();
    // Without this option a locale that groups digits with "." would read "1.500" as 1500.
    // Rejecting groups makes that attempt fail, and the C locale then reads 1.5.
    sys.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double v = sys.toDouble(t, &ok);
    if (ok)
        return v;
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    v = c.toDouble(t, &ok);
    if (ok)
        return v;
    return std::nullopt;
}

// Branches on the field type first and on the type of the incoming value second. Each branch sets
// kind and the one member that goes with it. Int serves booleans, integers, scaled money, dates
// and times alike, so the number means something only together with the field type that
// storedToVariant receives.
StoredValue valueToStored(const FieldDef &def, const QVariant &value)
{
    StoredValue out;
    // Null is returned before the field type is looked at, so it is accepted for every field here;
    // flags such as Required are not consulted.
    if (!value.isValid() || value.isNull())
        return out;
    const int vt = value.metaType().id();
    const bool isText = vt == QMetaType::QString || vt == QMetaType::QByteArray;
    // Filled for texts and money, but read only by the String and Memo branch below, and there
    // only for money.
    const QString text = isText || vt == currencyTypeId() ? (vt == currencyTypeId() ? currencyText(value.value<Currency>()) : value.toString()) : QString();
    switch (def.type) {
    case FieldType::String: case FieldType::Memo: {
        out.kind = StoredValue::Text;
        // Money uses the text prepared above, with currencyText's default separator. Other values
        // go through valueToText with forDisplay off, so dates become ISO text while a double
        // takes the locale's decimal point: 1.5 is stored as "1,5" under a comma locale.
        out.text = vt == currencyTypeId() ? text : valueToText(FieldType::Unknown, value, false);
        // The limit holds for String only, and a size of 0 means no limit; the XML reader relies
        // on that. Length is counted in UTF-16 units, so a character outside the basic plane
        // counts as two.
        if (def.type == FieldType::String && def.size > 0 && out.text.size() > def.size)
            throw DataSetError(BiMsg(QStringLiteral("قيمة الحقل '%1' أطول من المسموح: %2 حرفاً على الأكثر"),
                                     QStringLiteral("Value for field '%1' is too long: at most %2 characters"))
                                   .arg(def.name)
                                   .arg(def.size));
        return out;
    }
    case FieldType::Blob:
        out.kind = StoredValue::Bytes;
        out.bytes = vt == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
        return out;
    case FieldType::Boolean: {
        out.kind = StoredValue::Int;
        if (vt == QMetaType::Bool) {
            out.i = value.toBool();
        } else if (isText) {
            const auto b = parseBool(value.toString());
            if (!b)
                throw DataSetError(badValue(value.toString(), QStringLiteral("قيمة منطقية"), "Boolean value"));
            out.i = *b;
        } else {
            // Any nonzero number is stored as 1, so storedToVariant and later comparisons meet
            // just 0 and 1.
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok)
                throw DataSetError(badValue(value.toString(), QStringLiteral("قيمة منطقية"), "Boolean value"));
            out.i = n != 0;
        }
        return out;
    }
    case FieldType::SmallInt: case FieldType::Integer: case FieldType::Word: case FieldType::LargeInt:
    case FieldType::AutoInc: {
        out.kind = StoredValue::Int;
        // Each kind of source below leaves n empty when it cannot convert without loss, and the
        // single test after them raises the error for all.
        std::optional<qint64> n;
        if (isText) {
            n = parseInteger(value.toString());
        } else if (vt == currencyTypeId()) {
            // Money goes into an integer field only when it has no fractional part, which shows as
            // a zero remainder by Scale.
            const Currency c = value.value<Currency>();
            if (c.scaled % Currency::Scale == 0)
                n = c.scaled / Currency::Scale;
        } else if (vt == QMetaType::Double || vt == QMetaType::Float) {
            // NaN, infinity, fractions and magnitudes beyond 64 bits must be excluded before the
            // cast, whose result would otherwise be undefined.
            const double d = value.toDouble();
            if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
                n = qint64(d);
        } else if (vt == QMetaType::Bool) {
            n = value.toBool() ? 1 : 0;
        } else {
            bool ok = false;
            const qint64 v = value.toLongLong(&ok);
            if (ok)
                n = v;
        }
        if (!n)
            throw DataSetError(badValue(value.toString(), QStringLiteral("عدد صحيح"), "integer value"));
        // The conversion above only ensures 64 bits. A value of 70000 gets this far for a SmallInt
        // field and is refused here, because its upper limit is 32767.
        checkRange(def, *n, value);
        out.i = *n;
        return out;
    }
    case FieldType::Float: {
        out.kind = StoredValue::Float;
        if (isText) {
            const auto d = parseDecimal(value.toString());
            if (!d)
                throw DataSetError(badValue(value.toString(), QStringLiteral("رقم عشري"), "floating point value"));
            out.d = *d;
        } else if (vt == currencyTypeId()) {
            out.d = value.value<Currency>().toDouble();
        } else {
            bool ok = false;
            out.d = value.toDouble(&ok);
            if (!ok)
                throw DataSetError(badValue(value.toString(), QStringLiteral("رقم عشري"), "floating point value"));
        }
        return out;
    }
    case FieldType::Currency: case FieldType::BCD: {
        out.kind = StoredValue::Int;
        // Money is kept as a whole count of 1/Scale units, so it stays exact once stored. A typed
        // text is read with the locale's separator, and a double is rounded by currencyFromDouble.
        std::optional<Currency> c;
        if (vt == currencyTypeId())
            c = value.value<Currency>();
        else if (isText)
            c = parseCurrency(value.toString(), localeDecimalSeparator());
        else if (vt == QMetaType::Double || vt == QMetaType::Float)
            c = currencyFromDouble(value.toDouble());
        else {
            // Whole numbers are bounded before fromWhole so that multiplying by Scale cannot
            // overflow 64 bits; anything outside leaves c empty and raises the error below.
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (ok && n < std::numeric_limits<qint64>::max() / Currency::Scale && n > std::numeric_limits<qint64>::min() / Currency::Scale)
                c = Currency::fromWhole(n);
        }
        if (!c)
            throw DataSetError(badValue(value.toString(), QStringLiteral("مبلغ"), "currency value"));
        out.i = c->scaled;
        return out;
    }
    case FieldType::Date: {
        out.kind = StoredValue::Int;
        // A date-time gives up its time part here. Values of other types are read through their
        // text form.
        QDate d = vt == QMetaType::QDate ? value.toDate() : vt == QMetaType::QDateTime ? value.toDateTime().date()
                                                                                     : parseDate(value.toString());
        if (!d.isValid())
            throw DataSetError(badValue(value.toString(), QStringLiteral("تاريخ"), "date"));
        // Stored as a Julian day number, so 1 January 2000 becomes 2451545.
        out.i = d.toJulianDay();
        return out;
    }
    case FieldType::Time: {
        out.kind = StoredValue::Int;
        QTime t = vt == QMetaType::QTime ? value.toTime() : vt == QMetaType::QDateTime ? value.toDateTime().time()
                                                                                     : parseTime(value.toString());
        if (!t.isValid())
            throw DataSetError(badValue(value.toString(), QStringLiteral("وقت"), "time"));
        // Milliseconds since midnight, from 0 to 86399999; 01:00 is stored as 3600000.
        out.i = t.msecsSinceStartOfDay();
        return out;
    }
    case FieldType::DateTime: {
        out.kind = StoredValue::Int;
        // A plain date becomes midnight of that day, the same rule parseDateTime applies to text.
        QDateTime dt = vt == QMetaType::QDateTime ? value.toDateTime()
                       : vt == QMetaType::QDate   ? QDateTime(value.toDate(), QTime(0, 0))
                                                  : parseDateTime(value.toString());
        if (!dt.isValid())
            throw DataSetError(badValue(value.toString(), QStringLiteral("تاريخ ووقت"), "date and time"));
        out.i = dateTimeToStored(dt);
        return out;
    }
    default:
        throw DataSetError(
            BiMsg(QStringLiteral("الحقل '%1' بلا نوع بيانات"), QStringLiteral("Field '%1' has no data type"))
                .arg(def.name));
    }
}

// Reverses valueToStored. The kind alone settles nulls, texts, bytes and floats; only Int goes on
// to the second switch, where the field type says what the number stands for. Passing another type
// than the one used for storing would turn, for example, a day number into money.
QVariant storedToVariant(FieldType type, const StoredValue &v)
{
    switch (v.kind) {
    case StoredValue::Null: return {};
    case StoredValue::Text: return v.text;
    case StoredValue::Bytes: return v.bytes;
    case StoredValue::Float: return v.d;
    case StoredValue::Int: break;
    }
    switch (type) {
    case FieldType::Boolean: return v.i != 0;
    case FieldType::Currency: case FieldType::BCD: return QVariant::fromValue(Currency::fromScaled(v.i));
    case FieldType::Date: return QDate::fromJulianDay(v.i);
    case FieldType::Time: return QTime::fromMSecsSinceStartOfDay(int(v.i));
    case FieldType::DateTime: {
        // Division in C++ rounds toward zero, so a negative number leaves a negative remainder,
        // which is no valid time. The correction borrows a day: -1 gives day 0 and ms -1, then day
        // -1 and ms 86399999.
        qint64 day = v.i / msPerDay, ms = v.i % msPerDay;
        if (ms < 0) { ms += msPerDay; --day; }
        return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
    }
    case FieldType::LargeInt: return v.i;
    // SmallInt, Word, Integer and AutoInc come out as int; checkRange kept them within 32 bits
    // when they were stored.
    default: return int(v.i);
    }
}

// Chooses the format by the type the value actually holds; the field type matters only for byte
// arrays. With forDisplay the dates and times use the display helpers, without it they are ISO
// text.
QString valueToText(FieldType type, const QVariant &value, bool forDisplay)
{
    if (!value.isValid() || value.isNull())
        return {};
    const int vt = value.metaType().id();
    if (vt == currencyTypeId())
        return currencyText(value.value<Currency>(), localeDecimalSeparator());
    switch (vt) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double: case QMetaType::Float: {
        QLocale sys = QLocale();
        // Group separators are left out because parseDecimal rejects them: "1,234.5" could not be
        // read back from an edit box. The shortest precision gives the fewest digits that still
        // yield the same double.
        sys.setNumberOptions(QLocale::OmitGroupSeparator);
        return sys.toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDate:
        return forDisplay ? displayDate(value.toDate()) : value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        // Milliseconds are written only when present, so 09:30 becomes "09:30:00" and a quarter
        // second later "09:30:00.250".
        return forDisplay ? displayTime(value.toTime())
                          : value.toTime().toString(value.toTime().msec() ? Qt::ISODateWithMs : Qt::ISODate);
    case QMetaType::QDateTime:
        return forDisplay ? displayDateTime(value.toDateTime())
                          : value.toDateTime().toString(value.toDateTime().time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                                                                         : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    case QMetaType::QByteArray:
        return type == FieldType::Blob && forDisplay ? QStringLiteral("(BLOB)") : QString::fromUtf8(value.toByteArray());
    default: break;
    }
    if (type == FieldType::Memo && forDisplay)
        return value.toString();
    return value.toString();
}

// Here the field type chooses the format, unlike in valueToText, and no locale takes part. Each
// form must stay readable by the matching case of parseCanonical. Null gives an empty text, the
// same as an empty string, so the caller has to record nulls separately, as the XML writer does.
QString canonicalText(FieldType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (type) {
    case FieldType::Boolean: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldType::Float: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldType::Currency: case FieldType::BCD: return currencyFixedText(value.value<Currency>());
    case FieldType::Date: return value.toDate().toString(Qt::ISODate);
    case FieldType::Time: return value.toTime().toString(Qt::ISODateWithMs);
    case FieldType::DateTime: return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case FieldType::Blob: return QString::fromLatin1(value.toByteArray().toBase64());
    default: return value.toString();
    }
}

QVariant parseCanonical(FieldType type, const QString &text, bool *ok)
{
    *ok = true;
    // Cases that succeed return from inside the switch; a break means the text was not acceptable
    // and leads to the failure result at the end. Matching is strict, so "True" is refused for a
    // Boolean.
    switch (type) {
    case FieldType::String: case FieldType::Memo: return text;
    case FieldType::Blob: {
        // Decoding stops at the first invalid character instead of skipping it, so damaged bytes
        // are reported through ok.
        const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        *ok = bool(r);
        return r.decoded;
    }
    case FieldType::Boolean:
        if (text == u"true") return true;
        if (text == u"false") return false;
        break;
    case FieldType::Float: {
        const double d = text.toDouble(ok);
        return d;
    }
    case FieldType::Currency: case FieldType::BCD:
        if (const auto c = parseCurrency(text))
            return QVariant::fromValue(*c);
        break;
    case FieldType::Date: {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (d.isValid()) return d;
        break;
    }
    case FieldType::Time: {
        const QTime t = QTime::fromString(text, Qt::ISODateWithMs);
        if (t.isValid()) return t;
        break;
    }
    case FieldType::DateTime: {
        const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (t.isValid()) return t;
        break;
    }
    // Integer kinds are read as 64-bit numbers without a check of the field's own range;
    // valueToStored does that next when XML is loaded.
    default: {
        const qint64 v = text.toLongLong(ok);
        if (*ok) return v;
        break;
    }
    }
    *ok = false;
    return {};
}

// ---------------------------------------------------------------- money texts

std::optional<Currency> currencyFromDouble(double value)
{
    // NaN has to be caught first, because both comparisons below are false for it and it would
    // reach the cast.
    if (!std::isfinite(value))
        return std::nullopt;
    // Rounds to the nearest 1/Scale unit, halves away from zero. The limit is tested after scaling
    // since the scaled number is the one that must fit 64 bits.
    const double scaled = std::round(value * double(Currency::Scale));
    if (scaled >= 9.2e18 || scaled <= -9.2e18)
        return std::nullopt;
    return Currency::fromScaled(qint64(scaled));
}

