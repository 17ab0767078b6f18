// The object-table rules of the client.
#include "objects/objectrules.h"

#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"

#include <QDate>
#include <QRegularExpression>

namespace ObjectRules {

// Turns what a user types into checked names, SQL condition text and layout numbers, without
// touching a widget or a database. A name passes isObjectName before it is bracketed; a search
// value becomes a literal through the helper for its field's kind, and searchCondition joins
// column, operator and literal into one parenthesised condition. Input that does not fit raises a
// bilingual message through RaiseError, so a caller gets a complete result or none. Nothing is
// remembered between calls except the compiled patterns.
bool isObjectName(const QString &name)
{
    // The first class leaves out digits, so "_1a" passes and "1a" does not; one first character
    // plus up to 62 more gives the limit of 63.
    static const QRegularExpression re(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]{0,62}$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re.match(name).hasMatch();
}

QString checkedObjectName(const QString &name)
{
    // Outer blanks are forgiven: " Orders " comes back as "Orders", so callers must use the
    // returned name and not their own. The message quotes the text as it was typed.
    const QString n = name.trimmed();
    if (!isObjectName(n))
        RaiseError(BiMsg(QStringLiteral("الاسم \"%1\" غير صالح: استخدم الحروف والأرقام و\"_\" ويبدأ بحرف").arg(name),
                         QStringLiteral("The name \"%1\" is not valid: use letters, digits and \"_\", beginning with a letter.")
                             .arg(name)));
    return n;
}

QString bracketed(const QString &name) { return u'[' + checkedObjectName(name) + u']'; }

QStringList searchOperators()
{
    // searchCondition accepts exactly these spellings, case included, and writes the chosen one
    // into the condition as it stands; an operator added here must be valid SQL.
    return {QStringLiteral("Like"), QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">"),
            QStringLiteral("<="),   QStringLiteral(">="), QStringLiteral("<>")};
}

QString operatorCaption(const QString &op)
{
    if (op == QLatin1String("Like"))
        return BiMsg(QStringLiteral("يحتوي"), op);
    if (!isRightToLeft())
        return op;
    // Left-to-right marks around the operator: its signs then lie between two strong
    // left-to-right characters and are neither reordered nor mirrored in a right-to-left list.
    const QChar lrm(0x200E);
    return lrm + op + lrm;
}

namespace {

// Rebuilds the number from its matched parts instead of converting it, so no digit is lost to
// rounding. "-007.50" gives "-7.50", "+5" gives "5" and "000" gives "0", because the pattern keeps
// at least one digit. ".5", "5." and "1,250" are refused.
QString numberLiteral(const QString &field, const QString &value)
{
    // The point as people type it (the Arabic decimal separator too; a comma could be either
    // separator and is refused); the literal keeps every typed digit.
    QString t = value.trimmed();
    t.replace(QChar(0x066B), u'.');
    static const QRegularExpression number(QStringLiteral("^([+-]?)0*(\\d+)(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch m = number.match(t);
    // The limit counts whole digits after the leading zeros are dropped, and 18 of them stay
    // within a signed 64-bit integer. The digits after the point are not limited.
    if (!m.hasMatch() || m.captured(2).size() > 18)
        RaiseError(BiMsg(QStringLiteral("الحقل \"%1\" رقم: اكتب رقماً مثل -1250 أو 1250.75 (القيمة \"%2\" ليست رقماً)").arg(field, value),
                         QStringLiteral("The field \"%1\" is a number: type a number such as -1250 or 1250.75 (\"%2\" is not one).")
                             .arg(field, value)));
    QString literal = (m.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString()) + m.captured(2);
    if (!m.captured(3).isEmpty())
        literal += u'.' + m.captured(3);
    return literal;
}

QString dateLiteral(const QString &field, const QString &value)
{
    // As the date box shows it: day, month, year; "/" as well as "-" between them.
    const QString t = value.trimmed();
    QDate d;
    // The first form that reads the text wins and the later ones are skipped. "5/3/2026" fails the
    // first form, fits the second as 5 March and leaves as the quoted 2026-03-05; a text that
    // begins with a four-digit year reaches the third.
    for (const char *form : {"d-M-yyyy", "d/M/yyyy", "yyyy-M-d"})
        if (!d.isValid())
            d = QDate::fromString(t, QString::fromLatin1(form));
    if (!d.isValid())
        RaiseError(BiMsg(QStringLiteral("الحقل \"%1\" تاريخ: اكتبه كما يظهر على الشاشة، يوم-شهر-سنة مثل 01-12-2026 (القيمة \"%2\" ليست تاريخاً صحيحاً)")
                             .arg(field, value),
                         QStringLiteral("The field \"%1\" is a date: type it as the screen shows it, day-month-year such as "
                                        "01-12-2026 (\"%2\" is not a valid date).")
                             .arg(field, value)));
    return sqlQuote(d.toString(Qt::ISODate)); // the form both engines store and compare
}

QString logicalLiteral(const QString &field, const QString &value)
{
    // Trimming and lower-casing let " TRUE " and "Yes" match the lists below, which must therefore
    // be written in lower case.
    const QString t = value.trimmed().toLower();
    for (const char *yes : {"1", "true", "yes"})
        if (t == QLatin1String(yes))
            return QStringLiteral("1");
    if (t == QStringLiteral("نعم") || t == QStringLiteral("صح"))
        return QStringLiteral("1");
    for (const char *no : {"0", "false", "no"})
        if (t == QLatin1String(no))
            return QStringLiteral("0");
    if (t == QStringLiteral("لا") || t == QStringLiteral("خطأ"))
        return QStringLiteral("0");
    RaiseError(BiMsg(QStringLiteral("الحقل \"%1\" منطقي: ابحث بـ نعم أو لا (1 أو 0) (القيمة \"%2\" غير مفهومة)").arg(field, value),
                     QStringLiteral("The field \"%1\" is logical: search it by Yes or No (1 or 0, True or False; \"%2\" is neither).")
                         .arg(field, value)));
    return QString();
}

} // namespace

// Looks the field up, checks the operator, then lets the field's kind decide how the value is
// written. The column keeps the caller's spelling of the field, since the lookup ignores letter
// case. For example, a number field Price with ">=" and "+012.50" gives ([Price] >= 12.50).
QString searchCondition(const QString &field, const QString &op, const QString &value, const QList<SearchField> &fields)
{
    const SearchField *known = nullptr;
    for (const SearchField &f : fields)
        if (!known && f.name.compare(field, Qt::CaseInsensitive) == 0)
            known = &f;
    if (!known)
        RaiseError(BiMsg(QStringLiteral("الحقل \"%1\" ليس من حقول الجدول").arg(field),
                         QStringLiteral("\"%1\" is not a field of the table.").arg(field)));
    // The operator goes into the condition unquoted, so this check must come before any text is
    // composed.
    if (!searchOperators().contains(op))
        RaiseError(BiMsg(QStringLiteral("المعامل \"%1\" غير معروف").arg(op), QStringLiteral("Unknown operator \"%1\".").arg(op)));
    const QString column = bracketed(field);
    // A pattern means nothing to a number, a date or a flag: "Like" finds the value itself.
    const QString cmp = op == QLatin1String("Like") ? QStringLiteral("=") : op;
    // The three typed kinds return from here with cmp, in which "Like" has become "=". Only Text
    // goes on below, where op itself is used; a new kind without its own case would also be
    // treated as text.
    switch (known->kind) {
    case SearchKind::Number:
        return u'(' + column + u' ' + cmp + u' ' + numberLiteral(field, value) + u')';
    case SearchKind::Date:
        return u'(' + column + u' ' + cmp + u' ' + dateLiteral(field, value) + u')';
    case SearchKind::Logical:
        // A flag never set reads as false, as its box shows it.
        return QStringLiteral("(COALESCE(%1, 0) %2 %3)").arg(column, cmp, logicalLiteral(field, value));
    case SearchKind::Text:
        break;
    }
    // At most 18 digits, so toLongLong cannot overflow; a longer run of digits is compared as
    // quoted text. Going through the integer drops a plus sign and leading zeros: "0042" with "="
    // on Code gives ([Code] = 42).
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d{1,18}$"));
    if (whole.match(value.trimmed()).hasMatch())
        return u'(' + column + u' ' + op + u' ' + QString::number(value.trimmed().toLongLong()) + u')';
    if (op == QLatin1String("Like")) {
        QString pattern = value;
        // "Ali*Hasan" becomes %Ali%Hasan%, which finds both words in that order with anything
        // around them. Quoting comes last, so it covers the finished pattern.
        pattern.replace(u'*', u'%');
        return u'(' + column + QStringLiteral(" Like ") + sqlQuote(u'%' + pattern + u'%') + u')';
    }
    return u'(' + column + u' ' + op + u' ' + sqlQuote(value) + u')';
}

// Only the texts are returned, in list order and with duplicates kept; the ids are dropped. An
// item without a "." has no text and is skipped, so "1.Red|Blue|2." gives just "Red".
QStringList valueListEntries(const QString &listText)
{
    QStringList out;
    for (const QString &raw : listText.split(u'|')) {
        const QString item = raw.trimmed();
        const int dot = item.indexOf(u'.');
        const QString text = (dot >= 0 ? item.mid(dot + 1) : QString()).trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// Right to left, positions are measured back from sbw and the control stands left of its label.
// With w 100, w2 150 and sbw 1000, column 0 has its label at 880 and its control at 720, which
// ends at 870, 10 before the label. Any column other than 1 or 2 is placed as column 0.
ColumnPlace columnPlace(int column, int w, int w2, int sbw, bool rightToLeft)
{
    switch (column) {
    case 1:
        return rightToLeft ? ColumnPlace{sbw - 4 * w - 5, sbw - 5 * w - 20} : ColumnPlace{3 * w + 10, 4 * w + 20};
    case 2:
        return rightToLeft ? ColumnPlace{sbw - 6 * w - 25, sbw - 7 * w - 30} : ColumnPlace{6 * w - 25, 7 * w - 20};
    default:
        return rightToLeft ? ColumnPlace{sbw - w - 20, sbw - w - w2 - 30} : ColumnPlace{5, w + 10};
    }
}

// Row 0 is lowered to 5 so that it does not touch the top edge; row 1 is at 30, only 25 further
// down.
int rowTop(int row) { return row == 0 ? 5 : row * 30; }

QString placementFileName(const QString &tableName)
{
    QString safe;
    // Each refused character becomes one "_", dots included, so "My Table.v2" gives "My_Table_v2"
    // and ".." gives "__".
    for (const QChar c : tableName.trimmed())
        safe += (c.isLetterOrNumber() || c == u'_' || c == u'-') ? c : QChar(u'_');
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    return ProgPath() + safe + QStringLiteral(".ini");
}

QRect clampedPlacement(const QRect &stored)
{
    // The size is kept when a position is raised to 0, so the control is shifted and not cropped:
    // left -10 with width 100 becomes left 0 with width 100.
    return QRect(qMax(0, stored.left()), qMax(0, stored.top()), qMax(0, stored.width()), qMax(0, stored.height()));
}

} // namespace ObjectRules
