// Argument codings over the scrambler and URL coding of the core library.
#include "appserver/codings.h"

#include "appserver/call.h"
#include "core/scrambler.h"

// Pairs each argument coding with its inverse: the sender URL-codes first and scrambles last, so
// the receiver must unscramble first. The by-index and by-name helpers take the coding from the
// method's declaration and hand the text to this pair.
QString encodeArgument(ArgCoding coding, const QString &text)
{
    switch (coding) {
    case ArgCoding::Plain: return text;
    case ArgCoding::Scrambled: return EncryptStr(text);
    case ArgCoding::UrlScrambled:
    case ArgCoding::UrlScrambledCriteria: return EncryptStr(HTTPEncode(text));
    }
    return text;
}

QString decodeArgument(ArgCoding coding, const QString &text)
{
    switch (coding) {
    case ArgCoding::Plain: return text;
    case ArgCoding::Scrambled: return DecryptStr(text);
    case ArgCoding::UrlScrambled: return HTTPDecode(DecryptStr(text));
    case ArgCoding::UrlScrambledCriteria: return DecodeCriteria(text);
    }
    return text;
}

QString DecodeCriteria(const QString &text)
{
    QString decoded = HTTPDecode(DecryptStr(text));
    // Replaced only after URL decoding: a "%" put in earlier would be read as the start of an
    // escape. "Sm*th" becomes "Sm%th".
    if (!text.isEmpty())
        decoded.replace(u'*', u'%');
    return decoded;
}

QString decodedArg(const Call &call, int index)
{
    return decodeArgument(call.decl().params.at(index).coding, call.string(index));
}

QString decodedArg(const Call &call, const char *name)
{
    return decodedArg(call, call.param(name, ValueKind::String));
}

QString encodedOut(const MethodDecl &decl, int index, const QString &text)
{
    // Any negative index selects the result's coding; any other must be a valid index into params.
    const ArgCoding coding = index < 0 ? decl.resultCoding : decl.params.at(index).coding;
    return encodeArgument(coding == ArgCoding::UrlScrambledCriteria ? ArgCoding::UrlScrambled : coding,
                          text);
}
