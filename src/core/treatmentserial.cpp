// Treatment serial texts (see treatmentserial.h).
#include "core/treatmentserial.h"

#include "core/dates.h"

QString Curr2Str(Currency pValue, int pDigits)
{
    QString s = pValue.toString();
    const int width = pDigits & 0x0F;
    // A longer number is kept whole: with pDigits 5, "42" becomes "00042" and "1234567" stays. A
    // pDigits of 16 has no low bits set and pads nothing.
    if (pDigits > 0 && s.size() < width)
        s = QString(width - s.size(), u'0') + s;
    return s;
}

QString composeTreatmentSerial(const TSetupDataRec &o, Currency number, Currency pDept_ID, int pDate)
{
    if (!o.UseCustomSerial)
        return number.toString();
    const QString parts[3] = {o.TreatPart1, o.TreatPart2, o.TreatPart3};
    const int digits[3] = {o.TreatPart1Digits, o.TreatPart2Digits, o.TreatPart3Digits};
    QString serial;
    for (int i = 0; i < 3; ++i) {
        const QString &part = parts[i];
        if (part == QLatin1String("0"))
            continue;
        QString text;
        if (part == QLatin1String("Treatment_id"))
            text = Curr2Str(number, digits[i]);
        else if (part == QLatin1String("Treatment_Date"))
            text = DateToString(pDate);
        else if (part == QLatin1String("Dept_id"))
            text = Curr2Str(pDept_ID, digits[i]);
        else
            continue;
        // The separator follows the part's position, not the text so far. With "/" as separator,
        // number 12 in four digits, a middle part of "0" and department 3, the result is "0012
        // /3".
        if (i > 0)
            serial += o.TreatSerialSepartor;
        serial += text;
        if (i < 2)
            serial += u' ';
    }
    return serial;
}

bool isStorableDate(int date)
{
    if (date == 0)
        return true;
    // GetDay and GetDaysInMonth are asked only after IsDate has accepted the number.
    if (!IsDate(date) || GetDay(date) > GetDaysInMonth(date))
        return false;
    return !IsHijri(date) || intToQDate(ConvertDate(date)).isValid();
}
