// Error answers of the application-server layer: a stable code for programs and a text for people.
#pragma once

#include <QString>

namespace RpcErrorCode {
inline constexpr char NotReady[] = "not-ready";             // archive not connected yet
inline constexpr char NotLoggedIn[] = "not-logged-in";      // session gate
inline constexpr char UnknownClass[] = "unknown-class";
inline constexpr char UnknownMethod[] = "unknown-method";
inline constexpr char NotImplemented[] = "not-implemented"; // in the table, no handler registered
inline constexpr char BadArguments[] = "bad-arguments";     // count or kinds differ from the table
inline constexpr char MethodFailed[] = "method-failed";     // the handler raised an exception
inline constexpr char Protocol[] = "protocol";              // malformed frame or request
inline constexpr char TooLarge[] = "too-large";
inline constexpr char SessionExpired[] = "session-expired";
inline constexpr char Transport[] = "transport";            // client side: connection lost, TLS
inline constexpr char Truncated[] = "truncated-stream";
inline constexpr char Internal[] = "internal";
} // namespace RpcErrorCode

struct RpcError
{
    QString code;
    QString message;

    bool isError() const { return !code.isEmpty(); }
    static RpcError make(const char *code, const QString &message)
    {
        return RpcError{QString::fromLatin1(code), message};
    }
};

// The text the server answers before the archive is ready.
inline QString serverNotReadyText() { return QStringLiteral("server not ready"); }
// The text of session-expired: the token names no live session.
inline QString sessionEndedText() { return QStringLiteral("the session has ended; connect again"); }
