// Markdown writer of the method catalogue.
#include "appserver/methodcatalogue.h"

namespace {

// The catalogue leaves "no value" blank (a procedure's result).
QString kindText(ValueKind kind)
{
    return kind == ValueKind::None ? QString() : valueKindName(kind);
}

QString codingText(ArgCoding coding)
{
    switch (coding) {
    case ArgCoding::Plain: return QString();
    case ArgCoding::Scrambled: return QStringLiteral(" *scr*");
    case ArgCoding::UrlScrambled: return QStringLiteral(" *url*");
    case ArgCoding::UrlScrambledCriteria: return QStringLiteral(" *url\\**");
    }
    return QString();
}

QString paramText(const ParamDecl &p)
{
    const QString prefix = p.direction == ParamDirection::Var   ? QStringLiteral("var ")
                         : p.direction == ParamDirection::Out ? QStringLiteral("out ")
                                                              : QString();
    return prefix + u'`' + p.name + QStringLiteral("`: ") + kindText(p.kind) + codingText(p.coding);
}

} // namespace

QString methodCatalogueMarkdown(const MethodTable &table)
{
    QString md;
    md += QStringLiteral(
        "Codings: *scr* scrambled, *url* URL-coded and scrambled, *url\\** the same for criteria "
        "(see Argument codings). Parameters are listed in declared order, which is the order of "
        "the values in a TCP Call frame and in an HTTP JSON array. \"yes\" under \"before login\" marks the "
        "methods a session may call before it has logged in.\n");
    for (const QString &className : table.classNames()) {
        md += QStringLiteral("\n### %1\n\n").arg(className);
        md += QStringLiteral("| method | parameters | result | before login |\n|---|---|---|---|\n");
        for (const MethodDecl *m : table.methods(className)) {
            QStringList params;
            for (const ParamDecl &p : m->params)
                params.append(paramText(p));
            const QString result = m->result == ValueKind::None
                                       ? QStringLiteral("—")
                                       : kindText(m->result) + codingText(m->resultCoding);
            md += QStringLiteral("| `%1` | %2 | %3 | %4 |\n")
                      .arg(m->name, params.isEmpty() ? QStringLiteral("—") : params.join(QStringLiteral("; ")),
                           result, m->beforeLogin ? QStringLiteral("yes") : QString());
        }
    }
    return md;
}
