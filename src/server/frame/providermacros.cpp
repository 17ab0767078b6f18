// Macro filling of provider SQL texts.
#include "server/frame/providermacros.h"

#include <QRegularExpression>

QString UpperAsciiLetters(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QString FillProviderMacros(const QString &originalSql, const QString &values)
{
    QString sql = UpperAsciiLetters(originalSql);
    QString rest = values;
    int n = 0;
    while (!rest.isEmpty()) {
        const qsizetype sep = rest.indexOf(u';');
        const QString value = sep < 0 ? rest : rest.left(sep);
        rest = sep < 0 ? QString() : rest.mid(sep + 1);
        ++n;
        const QString macro = QStringLiteral(":P") + QString::number(n);
        const qsizetype at = sql.indexOf(macro);
        if (at >= 0)
            sql.replace(at, macro.size(), value);
    }
    return sql;
}

bool HasProviderMacro(const QString &sql)
{
    return UpperAsciiLetters(sql).contains(QLatin1String(":P"));
}

bool SplitProviderCondition(const QString &text, QString *condition, QString *orderBy)
{
    static const QRegularExpression orderByAt(QStringLiteral("^ORDER\\s+BY\\b"), QRegularExpression::CaseInsensitiveOption);
    int depth = 0;
    QChar quote;
    qsizetype orderAt = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == u'\'' || c == u'"')
            quote = c;
        else if (c == u'(')
            ++depth;
        else if (c == u')' && --depth < 0)
            return false;
        else if (c == u';' || (c == u'-' && next == u'-') || (c == u'/' && next == u'*'))
            return false;
        else if (depth == 0 && (c == u'O' || c == u'o') && (i == 0 || !text.at(i - 1).isLetterOrNumber())
                 && orderByAt.match(QStringView(text).mid(i)).hasMatch())
            orderAt = i;
    }
    if (depth != 0 || !quote.isNull())
        return false;
    *condition = (orderAt < 0 ? text : text.left(orderAt)).trimmed();
    *orderBy = orderAt < 0 ? QString() : text.mid(orderAt).trimmed();
    return true;
}
