// The one table of remote methods: classes, methods, parameters with kinds, var/out flags and
// argument codings. The dispatcher checks every call against it; the client proxies are written
// from it, so the two sides cannot drift apart.
#pragma once

#include "appserver/value.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// How a text argument is coded by its sender (the receiver undoes it, see codings.h).
enum class ArgCoding : quint8 {
    Plain,
    Scrambled,       // EncryptStr
    UrlScrambled,    // HTTPEncode (UTF-8), then EncryptStr
    UrlScrambledCriteria, // as UrlScrambled; after decoding every "*" becomes "%"
};

enum class ParamDirection : quint8 { In, Var, Out };

struct ParamDecl
{
    QString name;
    ValueKind kind = ValueKind::None;
    ParamDirection direction = ParamDirection::In;
    ArgCoding coding = ArgCoding::Plain;

    bool sent() const { return direction != ParamDirection::Out; }
    bool returned() const { return direction != ParamDirection::In; }
};

struct MethodDecl
{
    QString className;
    QString name;
    QList<ParamDecl> params;
    ValueKind result = ValueKind::None;
    ArgCoding resultCoding = ArgCoding::Plain;
    // Callable by a session that has not logged in (version query, logins, error text).
    bool beforeLogin = false;
    // The answer of a call whose body failed (see ServiceObject::errorText): this result (none:
    // the empty value of the result kind, False, 0, "" or no stream) and the error text in the
    // var/out string parameter named here, when there is one. A method marked callError
    // answers its failures as a failed call (method-failed) instead, as the provider
    // operations do for the client's datasets.
    Value failure;
    QString errorParam;
    bool callError = false;

    QString qualifiedName() const { return className + u'.' + name; }
    int paramIndex(const QString &paramName) const; // -1 when absent
    Value failureResult() const;
    MethodDecl &failsWith(const Value &result);
    // Aborts unless the parameter is a var/out string.
    MethodDecl &errorTextIn(const QString &paramName);
    MethodDecl &failsAsCallError()
    {
        callError = true;
        return *this;
    }
};

// The value a var/out parameter or result of this kind answers when nobody set it.
Value emptyValueOf(ValueKind kind);

class MethodTable
{
public:
    // Adds a method from a compact signature, Pascal-like:
    //   "TableName: string [scr]; var FileName: string; out pDoc_id: Integer"
    // kinds: Integer SmallInt Double Currency Boolean string stream callback bytes;
    // codings: [scr] scrambled, [url] URL-coded and scrambled, [url*] the same for criteria.
    // result: a kind name with an optional coding, or "" for none. Aborts on a malformed
    // signature: the table is written by programmers, and a typo must not reach a release.
    MethodDecl &add(const QString &className, const QString &method, const QString &params,
                    const QString &result = QString());
    void add(const MethodDecl &decl);

    // Class and method names are matched without regard to letter case.
    const MethodDecl *find(const QString &className, const QString &method) const;
    const MethodDecl *find(const QString &qualifiedName) const;
    bool hasClass(const QString &className) const;
    QStringList classNames() const;
    QList<const MethodDecl *> methods(const QString &className) const;
    int size() const { return int(m_methods.size()); }

    // The archive server's four classes with their provider operations.
    static const MethodTable &standard();

private:
    QList<MethodDecl> m_methods;
    QHash<QString, qsizetype> m_index; // lower-case "class.method" -> position
    QHash<QString, QString> m_classes; // lower-case class -> class as declared
};
