// T60 routines (see t60.h).
#include "ui/t60.h"

#include "core/errors.h"
#include "core/values.h"
#include "ui/modal.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace T60 {

// Shows the T60 message boxes, whose language comes from their own text, and converts booleans and
// Base64. ShowError, RaiseError and SelectYes all go through messageBox, which asks IsArabic for
// the caption and direction and runs the box with execModal.
QString Version()
{
    return QStringLiteral("T60 controls 6.0 (2013-10-21)");
}

namespace {

int messageBox(const QString &msg, bool question, bool defaultYes)
{
    QApplication::beep();
    const bool arabic = IsArabic(msg);
    QMessageBox box(question ? QMessageBox::Question : QMessageBox::Critical,
                    question ? (arabic ? QStringLiteral(" تنبيه ") : QStringLiteral(" Alert "))
                             : (arabic ? QStringLiteral(" خطأ ") : QStringLiteral(" Error ")),
                    msg, question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("T60MessageBox"));
    box.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    if (question)
        box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    // The answer given when no display can show the box.
    const int headless = question ? int(QMessageBox::No) : int(QMessageBox::Ok);
    // A hook answers through the buttons, which give QMessageBox's own codes.
    const int result = execModal(&box, headless,
                                 (question ? QStringLiteral("Question (answered No): ") : QStringLiteral("Error: ")) + msg);
    // Without a clicked button, execModal's result stands.
    if (QAbstractButton *clicked = box.clickedButton())
        return box.standardButton(clicked);
    return result;
}

} // namespace

void ShowError(const QString &Msg)
{
    messageBox(Msg, false, false);
}

void RaiseError(const QString &Msg)
{
    T60::ShowError(Msg);
    throw EAbort(Msg);
}

bool SelectYes(const QString &Msg, bool DefaultYes)
{
    return messageBox(Msg, true, DefaultYes) == QMessageBox::Yes;
}

bool IsArabic(const QString &Msg)
{
    for (const QChar c : Msg) {
        const ushort u = c.unicode();
        // One such letter anywhere is enough; Arabic digits and the code points between the two
        // ranges do not count.
        if ((u >= 0x0621 && u <= 0x063A) || (u >= 0x0640 && u <= 0x064A) || u == 0x00D7)
            return true;
    }
    return false;
}

bool IsEmpty(const QString &s)
{
    // The leading :: reaches the global function; without it this would call itself endlessly.
    return ::IsEmpty(s);
}

QString BoolToStr(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool StrToBool(const QString &s)
{
    // Other texts, "1" and the empty one included, give false.
    return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

QString B64Encode(const QString &s)
{
    return QString::fromLatin1(s.toUtf8().toBase64());
}

QString B64Decode(const QString &s)
{
    // Only the length is checked here: three characters throw, none decode to an empty text.
    if (s.size() % 4 != 0)
        throw AppError(QStringLiteral("Base64: Incorrect string format"));
    return QString::fromUtf8(QByteArray::fromBase64(s.toLatin1()));
}

} // namespace T60
