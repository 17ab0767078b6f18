// Markdown writer of the method catalogue.
#include "appserver/methodcatalogue.h"

namespace {

// The catalogue leaves "no value" blank (a procedure's result).
QString kindText(ValueKind kind)
{
    return kind == ValueKind::None ? QString() : valueKindName(kind);
}

// Each marker begins with a space, so paramText and the result column append it straight to the
// kind, and Plain adds nothing. In the criteria marker the backslash keeps Markdown from taking
// the first star as the end of the emphasis.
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

// Puts the direction first, then the name as code, the kind and the coding. An In parameter gets
// no prefix, so a reader can take an unmarked one as sent only.
QString paramText(const ParamDecl &p)
{
    const QString prefix = p.direction == ParamDirection::Var   ? QStringLiteral("var ")
                         : p.direction == ParamDirection::Out ? QStringLiteral("out ")
                                                              : QString();
    return prefix + u'`' + p.name + QStringLiteral("`: ") + kindText(p.kind) + codingText(p.coding);
}

// What a call whose body failed answers (blank for a method that answers nothing).
QString failureText(const MethodDecl &m)
{
    // Such a method answers no value on failure, so its failure result and error parameter are not
    // looked at.
    if (m.callError)
        return QStringLiteral("the call fails");
    QString text;
    // The switch goes by the kind of the failure value, not by the declared result. A stream
    // result without a failure value comes back from emptyValueOf as an empty Value, so the stream
    // case is settled after the switch.
    const Value v = m.failureResult();
    switch (v.kind()) {
    case ValueKind::None: break;
    case ValueKind::Boolean: text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
    case ValueKind::String: text = v.toString().isEmpty() ? QStringLiteral("\"\"") : u'"' + v.toString() + u'"'; break;
    case ValueKind::Bytes: text = QStringLiteral("no bytes"); break;
    case ValueKind::Currency: text = v.toCurrency().toString(); break;
    default: text = v.toString(); break;
    }
    if (m.result == ValueKind::Stream)
        text = QStringLiteral("no stream");
    // The error parameter follows the result: a Boolean method with error parameter pError gives
    // False, then a comma, then pError and "the text". Without a result text the comma is left
    // out.
    if (!m.errorParam.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + u'`' + m.errorParam + QStringLiteral("` the text");
    return text;
}

} // namespace

QString methodCatalogueMarkdown(const MethodTable &table)
{
    QString md;
    md += QStringLiteral(
        "Codings: *scr* scrambled, *url* URL-coded and scrambled, *url\\** the same for criteria "
        "(see Argument codings). Parameters are listed in declared order, which is the order of "
        "the values in a TCP Call frame and in an HTTP JSON array. \"yes\" under \"before login\" marks the "
        "methods a session may call before it has logged in. \"On failure\" is the answer of a call whose work "
        "failed; the text is then the class's ErrorMessage (see Errors).\n");
    // Classes come sorted and methods in the order they were added, so the same table gives the
    // same text each time. The --check mode relies on this, as it compares whole strings.
    for (const QString &className : table.classNames()) {
        md += QStringLiteral("\n### %1\n\n").arg(className);
        md += QStringLiteral("| method | parameters | result | on failure | before login |\n|---|---|---|---|---|\n");
        for (const MethodDecl *m : table.methods(className)) {
            QStringList params;
            for (const ParamDecl &p : m->params)
                params.append(paramText(p));
            const QString result = m->result == ValueKind::None
                                       ? QStringLiteral("—")
                                       : kindText(m->result) + codingText(m->resultCoding);
            // The five values go into one arg call, which replaces all the places in a single
            // pass, so a percent sign in a name or a failure text is not taken for another place.
            // Their order must match the header row above.
            md += QStringLiteral("| `%1` | %2 | %3 | %4 | %5 |\n")
                      .arg(m->name, params.isEmpty() ? QStringLiteral("—") : params.join(QStringLiteral("; ")),
                           result, failureText(*m), m->beforeLogin ? QStringLiteral("yes") : QString());
        }
    }
    return md;
}
