// Handler-side view of a call.
#include "appserver/call.h"

#include "core/errors.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryFile>

// Gives a method handler its arguments and gathers what it answers. Access by name goes through
// param, which checks the declared kind and yields the position that the positional functions work
// with. Out values and the result collect in m_outcome until takeOutcome moves them out. The
// declaration and session are held by reference and must outlive the call.
Call::Call(const MethodDecl &decl, QList<Value> args, Session &session, CallbackSink sink)
    : m_decl(decl), m_args(std::move(args)), m_session(session), m_sink(std::move(sink))
{
}

int Call::param(const char *name, ValueKind kind) const
{
    const QLatin1String wanted(name);
    for (int i = 0; i < m_decl.params.size(); ++i) {
        const ParamDecl &p = m_decl.params[i];
        if (p.name != wanted)
            continue;
        if (p.kind != kind)
            throw BindingError(QStringLiteral("%1: parameter %2 is %3, read as %4")
                               .arg(m_decl.qualifiedName(), p.name, valueKindName(p.kind), valueKindName(kind)));
        return i;
    }
    throw BindingError(QStringLiteral("%1 has no parameter %2").arg(m_decl.qualifiedName(), wanted));
}

qint64 Call::streamSize(int i) const
{
    QIODevice *d = stream(i);
    // An absent stream counts as empty.
    return d ? d->size() : 0;
}

void Call::callback(int i, const QJsonValue &value) const
{
    // Without a sink or a callback argument at i the message is dropped, so handlers can report
    // progress unconditionally.
    if (i < 0 || i >= m_args.size() || m_args.at(i).kind() != ValueKind::Callback || !m_sink)
        return;
    m_sink(i, value);
}

void Call::setOut(int i, const Value &v)
{
    // A later value for the same index replaces the earlier one.
    m_outcome.outs[i] = v;
}

bool Call::moveStreamTo(int i, const QString &path, QString *error)
{
    QIODevice *spool = stream(i);
    auto *file = qobject_cast<QTemporaryFile *>(spool);
    if (!file && !qobject_cast<QBuffer *>(spool)) {
        *error = QStringLiteral("argument %1 is not an uploaded stream").arg(i);
        return false;
    }
    if (file) {
        // Buffered bytes must reach the file before it changes its name.
        file->flush();
        const QString from = file->fileName();
        // Once renamed, the file is no longer temporary. If the rename fails, auto-removal is
        // restored so the spool file is still cleaned up.
        file->setAutoRemove(false);
        if (QFile::rename(from, path)) {
            file->seek(0);
            return true;
        }
        file->setAutoRemove(true);
    }
    // Another file system, or a small upload kept in memory: copied.
    QFile out(path);
    // NewOnly fails when path exists, so an existing file is not overwritten.
    if (!out.open(QIODevice::NewOnly)) {
        *error = out.errorString();
        return false;
    }
    spool->seek(0);
    // Blocks are 262144 bytes: an upload of 600000 is copied as 262144, 262144 and 75712.
    QByteArray buf(1 << 18, Qt::Uninitialized);
    qint64 n;
    while ((n = spool->read(buf.data(), buf.size())) > 0)
        if (out.write(buf.constData(), n) != n) {
            *error = out.errorString();
            out.remove();
            return false;
        }
    spool->seek(0);
    // The loop ends with 0 at the end of the data and a negative value on a read error; then the
    // partial copy is removed.
    if (n < 0) {
        *error = spool->errorString();
        out.remove();
        return false;
    }
    return true;
}
