// Handler-side view of a call.
#include "appserver/call.h"

Call::Call(const MethodSpec &spec, QList<Value> args, Session &session, CallbackSink sink)
    : m_spec(spec), m_args(std::move(args)), m_session(session), m_sink(std::move(sink))
{
}

qint64 Call::streamSize(int i) const
{
    QIODevice *d = stream(i);
    return d ? d->size() : 0;
}

void Call::callback(int i, const QJsonValue &value) const
{
    if (i < 0 || i >= m_args.size() || m_args.at(i).kind() != ValueKind::Callback || !m_sink)
        return;
    m_sink(i, value);
}

void Call::setOut(int i, const Value &v)
{
    m_outcome.outs[i] = v;
}
