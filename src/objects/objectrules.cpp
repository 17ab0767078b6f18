// The object-table rules of the client.
#include "objects/objectrules.h"

#include "core/commonroutines.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/paths.h"

#include <QRegularExpression>

namespace ObjectRules {

bool isObjectName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]{0,62}$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re.match(name).hasMatch();
}

QString checkedObjectName(const QString &name)
{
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
    return {QStringLiteral("Like"), QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">"),
            QStringLiteral("<="),   QStringLiteral(">="), QStringLiteral("<>")};
}

QString searchCondition(const QString &field, const QString &op, const QString &value, const QStringList &fields)
{
    if (!fields.contains(field, Qt::CaseInsensitive))
        RaiseError(BiMsg(QStringLiteral("الحقل \"%1\" ليس من حقول الجدول").arg(field),
                         QStringLiteral("\"%1\" is not a field of the table.").arg(field)));
    if (!searchOperators().contains(op))
        RaiseError(BiMsg(QStringLiteral("المعامل \"%1\" غير معروف").arg(op), QStringLiteral("Unknown operator \"%1\".").arg(op)));
    const QString column = bracketed(field);
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d{1,18}$"));
    if (whole.match(value.trimmed()).hasMatch())
        return u'(' + column + u' ' + op + u' ' + QString::number(value.trimmed().toLongLong()) + u')';
    if (op == QLatin1String("Like")) {
        QString pattern = value;
        pattern.replace(u'*', u'%');
        return u'(' + column + QStringLiteral(" Like ") + sqlQuote(u'%' + pattern + u'%') + u')';
    }
    return u'(' + column + u' ' + op + u' ' + sqlQuote(value) + u')';
}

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

int rowTop(int row) { return row == 0 ? 5 : row * 30; }

QString placementFileName(const QString &tableName)
{
    QString safe;
    for (const QChar c : tableName.trimmed())
        safe += (c.isLetterOrNumber() || c == u'_' || c == u'-') ? c : QChar(u'_');
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    return ProgPath() + safe + QStringLiteral(".ini");
}

QRect clampedPlacement(const QRect &stored)
{
    return QRect(qMax(0, stored.left()), qMax(0, stored.top()), qMax(0, stored.width()), qMax(0, stored.height()));
}

} // namespace ObjectRules
