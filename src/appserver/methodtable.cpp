// Method table container and the parser of its compact signatures.
#include "appserver/methodtable.h"

#include <QRegularExpression>

namespace {

// Looks the name up in lower case, so Integer and integer are the same kind. The keys of the table
// must therefore be written in lower case.
std::optional<ValueKind> kindFromName(const QString &name)
{
    static const QHash<QString, ValueKind> kinds = {
        {QStringLiteral("integer"), ValueKind::Int32},
        {QStringLiteral("smallint"), ValueKind::Int16},
        {QStringLiteral("double"), ValueKind::Double},
        {QStringLiteral("currency"), ValueKind::Currency},
        {QStringLiteral("boolean"), ValueKind::Boolean},
        {QStringLiteral("string"), ValueKind::String},
        {QStringLiteral("stream"), ValueKind::Stream},
        {QStringLiteral("callback"), ValueKind::Callback},
        {QStringLiteral("bytes"), ValueKind::Bytes},
    };
    const auto it = kinds.constFind(name.toLower());
    if (it == kinds.cend())
        return std::nullopt;
    return *it;
}

// "string [url*]" -> kind and coding
bool parseTyped(const QString &text, ValueKind &kind, ArgCoding &coding)
{
    // The pattern is anchored at both ends, so anything after the kind and its one optional coding
    // is refused. Codings must be in lower case, though kind names need not be.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*([A-Za-z]+)\s*(?:\[(scr|url|url\*)\])?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const auto k = kindFromName(m.captured(1));
    if (!k)
        return false;
    kind = *k;
    const QString c = m.captured(2);
    coding = c == u"scr"  ? ArgCoding::Scrambled
           : c == u"url"  ? ArgCoding::UrlScrambled
           : c == u"url*" ? ArgCoding::UrlScrambledCriteria
                          : ArgCoding::Plain;
    // Only strings can carry a coding: "integer [scr]" is refused. Both outputs are already
    // written at this point, so a caller must not use them after false.
    if (coding != ArgCoding::Plain && kind != ValueKind::String)
        return false;
    return true;
}

} // namespace

int MethodDecl::paramIndex(const QString &paramName) const
{
    for (int i = 0; i < params.size(); ++i)
        if (params[i].name.compare(paramName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Kinds without an empty value of their own, such as streams and callbacks, get a default Value.
Value emptyValueOf(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Int32: return Value::int32(0);
    case ValueKind::Int16: return Value::int16(0);
    case ValueKind::Double: return Value::real(0);
    case ValueKind::Currency: return Value::currency({});
    case ValueKind::Boolean: return Value::boolean(false);
    case ValueKind::String: return Value::string(QString());
    case ValueKind::Bytes: return Value::bytes(QByteArray());
    default: return Value();
    }
}

// An unset failure value means the empty value of the result kind, so a method needs failsWith
// only when its answer differs from that.
Value MethodDecl::failureResult() const
{
    return failure.isNone() ? emptyValueOf(result) : failure;
}

// The kinds must match exactly: an int32 value for a smallint result aborts. The result must be
// set before this is called, as it is when chained onto add.
MethodDecl &MethodDecl::failsWith(const Value &value)
{
    if (value.kind() != result)
        qFatal("method table: failure value of %s is %s, its result %s", qPrintable(qualifiedName()),
               qPrintable(valueKindName(value.kind())), qPrintable(valueKindName(result)));
    failure = value;
    return *this;
}

MethodDecl &MethodDecl::errorTextIn(const QString &paramName)
{
    const int i = paramIndex(paramName);
    if (i < 0 || !params[i].returned() || params[i].kind != ValueKind::String)
        qFatal("method table: %s has no var/out string %s for its error text", qPrintable(qualifiedName()),
               qPrintable(paramName));
    // Keeps the spelling of the declaration, not that of the caller, since the lookup ignores
    // letter case.
    errorParam = params[i].name;
    return *this;
}

// Parses the signature into a MethodDecl and stores it. For example "var FileName: string [scr];
// pId: Integer" gives a Var string that is scrambled and a plain In Int32. The reference returned
// points into the method list, so use it for chained calls at once: a later add may move the
// entries.
MethodDecl &MethodTable::add(const QString &className, const QString &method,
                             const QString &params, const QString &result)
{
    MethodDecl decl;
    decl.className = className;
    decl.name = method;
    // An empty parameter list or a closing semicolon gives no extra part. A part of blanks only is
    // not skipped and ends in the abort below, as it has no colon.
    for (const QString &part : params.split(u';', Qt::SkipEmptyParts)) {
        QString p = part.trimmed();
        ParamDecl ps;
        // The direction words count only in lower case with a blank after them. "const" is dropped
        // and the parameter stays In.
        if (p.startsWith(QLatin1String("var "))) {
            ps.direction = ParamDirection::Var;
            p = p.mid(4).trimmed();
        } else if (p.startsWith(QLatin1String("out "))) {
            ps.direction = ParamDirection::Out;
            p = p.mid(4).trimmed();
        } else if (p.startsWith(QLatin1String("const "))) {
            p = p.mid(6).trimmed();
        }
        // A position of 0 means an empty name and -1 a missing colon. Both are refused before the
        // kind is parsed.
        const qsizetype colon = p.indexOf(u':');
        if (colon <= 0 || !parseTyped(p.mid(colon + 1), ps.kind, ps.coding))
            qFatal("method table: bad parameter '%s' of %s.%s", qPrintable(part),
                   qPrintable(className), qPrintable(method));
        ps.name = p.left(colon).trimmed();
        if (ps.returned() && (ps.kind == ValueKind::Callback || ps.kind == ValueKind::Stream))
            qFatal("method table: streams and callbacks cannot be var/out (%s.%s)",
                   qPrintable(className), qPrintable(method));
        decl.params.append(ps);
    }
    // A blank result leaves the kind None, a method that returns nothing. A stream may be a
    // result, though it cannot be var/out, while a callback can be neither.
    if (!result.trimmed().isEmpty()) {
        if (!parseTyped(result, decl.result, decl.resultCoding) || decl.result == ValueKind::Callback)
            qFatal("method table: bad result '%s' of %s.%s", qPrintable(result),
                   qPrintable(className), qPrintable(method));
    }
    add(decl);
    return m_methods[m_index.value(decl.qualifiedName().toLower())];
}

// The lower-case key makes names that differ only in letter case the same method, so adding both
// aborts.
void MethodTable::add(const MethodDecl &decl)
{
    const QString key = decl.qualifiedName().toLower();
    if (m_index.contains(key))
        qFatal("method table: %s declared twice", qPrintable(decl.qualifiedName()));
    // The size before the append is the position the new method will get, so the insert has to
    // come first.
    m_index.insert(key, m_methods.size());
    m_methods.append(decl);
    // When methods of one class spell it differently, the last one added sets the spelling that
    // classNames returns.
    m_classes.insert(decl.className.toLower(), decl.className);
}

// The pointer leads into the method list, so don't keep it across a later add. An unknown name
// gives nullptr.
const MethodDecl *MethodTable::find(const QString &className, const QString &method) const
{
    const auto it = m_index.constFind((className + u'.' + method).toLower());
    return it == m_index.cend() ? nullptr : &m_methods[*it];
}

const MethodDecl *MethodTable::find(const QString &qualifiedName) const
{
    const auto it = m_index.constFind(qualifiedName.toLower());
    return it == m_index.cend() ? nullptr : &m_methods[*it];
}

bool MethodTable::hasClass(const QString &className) const
{
    return m_classes.contains(className.toLower());
}

QStringList MethodTable::classNames() const
{
    // The hash has no fixed order, so the names are sorted to give a stable list.
    QStringList names = m_classes.values();
    names.sort();
    return names;
}

// Walks the whole list, which keeps the order in which the methods were added. An unknown class
// gives an empty list.
QList<const MethodDecl *> MethodTable::methods(const QString &className) const
{
    QList<const MethodDecl *> list;
    for (const MethodDecl &m : m_methods)
        if (m.className.compare(className, Qt::CaseInsensitive) == 0)
            list.append(&m);
    return list;
}
