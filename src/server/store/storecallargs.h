// How stored files travel in a method call: an uploaded stream argument with its progress
// callback, and a handed-out stream as the result with its index as an out parameter. The
// document store's methods and the method administrator's file methods bind them alike.
#pragma once

#include "appserver/call.h"
#include "server/store/docstore.h"

#include <QFile>

#include <memory>

namespace StoreCallArgs {

// The upload of stream argument stream with the progress callback of argument callback.
inline StoreUpload uploadOf(Call &k, const char *stream, const char *callback)
{
    const int s = k.param(stream, ValueKind::Stream);
    const int cb = k.param(callback, ValueKind::Callback);
    StoreUpload u;
    u.device = k.stream(s);
    u.size = k.streamSize(s);
    u.moveTo = [&k, s](const QString &path, QString *error) { return k.moveStreamTo(s, path, error); };
    u.progress = [&k, cb](qint64 n) { k.callback(cb, n); };
    return u;
}

// A handed-out stream as the result (none on failure) and its index as out parameter fi (read
// by reference: the method that sets it may be evaluated after it in the same call).
inline void streamResult(Call &k, const std::shared_ptr<QFile> &file, const char *fi, const int &index)
{
    if (file) {
        k.setOut(fi, Value::int32(index));
        k.setResult(Value::stream(file));
    } else {
        k.setResult(Value::stream(nullptr));
    }
}

} // namespace StoreCallArgs
