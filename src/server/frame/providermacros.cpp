// Macro filling of provider SQL texts.
#include "server/frame/providermacros.h"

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
