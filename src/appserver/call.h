// What a method handler sees of one remote call: its arguments by position, its var/out values
// and result, its callbacks to the client and its session.
#pragma once

#include "appserver/methodtable.h"
#include "appserver/rpcerror.h"
#include "appserver/value.h"
#include "core/errors.h"

#include <QJsonValue>
#include <QList>

#include <functional>
#include <map>

class Session;

// The answer of one call, as the transports send it back.
struct CallOutcome
{
    RpcError error;
    std::map<int, Value> outs; // parameter index -> var/out value
    Value result;
    // Refused because the request's token no longer names the session (a login renewed it):
    // the session lives on, and the answer must not name its new token.
    bool tokenRenewed = false;
    // The call left a text for its class's ErrorMessage (the reason of a failure or refusal).
    bool leftErrorText = false;
};

// A binding read an argument the table does not declare, or as another kind: a fault of the
// server's code, answered as a failed call (method-failed) and never as the method's failure.
class BindingError : public AppError
{
public:
    using AppError::AppError;
};

class Call
{
public:
    using CallbackSink = std::function<void(int paramIndex, const QJsonValue &value)>;

    Call(const MethodDecl &decl, QList<Value> args, Session &session, CallbackSink sink);

    const MethodDecl &decl() const { return m_decl; }
    Session &session() const { return m_session; }

    // Arguments by position, as the table declares them (the dispatcher has checked the kinds).
    int argCount() const { return int(m_args.size()); }
    const Value &arg(int i) const { return m_args.at(i); }
    qint32 int32(int i) const { return m_args.at(i).toInt32(); }
    qint16 int16(int i) const { return m_args.at(i).toInt16(); }
    double real(int i) const { return m_args.at(i).toDouble(); }
    Currency currency(int i) const { return m_args.at(i).toCurrency(); }
    bool boolean(int i) const { return m_args.at(i).toBool(); }
    QString string(int i) const { return m_args.at(i).toString(); }
    QByteArray bytes(int i) const { return m_args.at(i).toBytes(); }
    // An uploaded stream: a spooled file opened for reading at its start. It is removed after the
    // call; a handler keeps the content by copying it (in blocks) or renaming is not offered.
    QIODevice *stream(int i) const { return m_args.at(i).device().get(); }
    qint64 streamSize(int i) const;
    // Moves uploaded stream i to path (which must not exist): a rename when the spool folder and
    // path share a file system, else a copy. A handler that stores the content unchanged writes
    // it once this way. Afterwards stream(i) reads the moved file from its start.
    bool moveStreamTo(int i, const QString &path, QString *error);

    // The same by the parameter names the table declares. A name the method does not declare
    // (letter case counts) or a parameter of another kind than read throws AppError, which the
    // dispatcher answers as a failed call: a binding cannot silently read a swapped or
    // misnamed argument. Bindings read their arguments this way. The exception is a BindingError.
    int param(const char *name, ValueKind kind) const;
    qint32 int32(const char *name) const { return int32(param(name, ValueKind::Int32)); }
    qint16 int16(const char *name) const { return int16(param(name, ValueKind::Int16)); }
    double real(const char *name) const { return real(param(name, ValueKind::Double)); }
    Currency currency(const char *name) const { return currency(param(name, ValueKind::Currency)); }
    bool boolean(const char *name) const { return boolean(param(name, ValueKind::Boolean)); }
    QString string(const char *name) const { return string(param(name, ValueKind::String)); }
    QByteArray bytes(const char *name) const { return bytes(param(name, ValueKind::Bytes)); }
    QIODevice *stream(const char *name) const { return stream(param(name, ValueKind::Stream)); }
    qint64 streamSize(const char *name) const { return streamSize(param(name, ValueKind::Stream)); }
    bool moveStreamTo(const char *name, const QString &path, QString *error)
    { return moveStreamTo(param(name, ValueKind::Stream), path, error); }
    void callback(const char *name, qint64 number) const { callback(param(name, ValueKind::Callback), number); }
    // A var/out value by name; its kind must be the declared one.
    void setOut(const char *name, const Value &v) { setOut(param(name, v.kind()), v); }

    // Sends a message to the client's callback argument i during the call.
    void callback(int i, const QJsonValue &value) const;
    void callback(int i, qint64 number) const { callback(i, QJsonValue(double(number))); }

    // var/out values by position; unset ones answer the default of their kind (a var parameter
    // answers the value it received).
    void setOut(int i, const Value &v);
    void setResult(const Value &v) { m_outcome.result = v; }

    CallOutcome takeOutcome() { return std::move(m_outcome); }

private:
    const MethodDecl &m_decl;
    QList<Value> m_args;
    Session &m_session;
    CallbackSink m_sink;
    CallOutcome m_outcome;
};
