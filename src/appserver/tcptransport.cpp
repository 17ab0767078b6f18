// TCP transport: connection state machine, upload spooling, chunked downloads, callbacks.
#include "appserver/tcptransport.h"

#include "appserver/sessionmanager.h"
#include "appserver/session.h"

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QtEndian>

#include <cerrno>

// Carries method calls over a TLS socket as typed frames, with m_state deciding which frames are
// accepted. A hello opens the session and leads to Idle; a call collects its streams, runs on the
// session's thread and ends in a reply, which a stream may follow, before Idle returns. One call
// is under way at a time, so its id, arguments, uploads and download are plain members of the
// connection. The callback sink is the part that runs on the session's thread, and it meets the
// I/O thread in a locked queue. Broken framing ends the connection, while a refused call gets an
// error reply.
Q_DECLARE_LOGGING_CATEGORY(lcAppServer)

namespace {
constexpr qint64 SendHighWater = 1 << 20; // keep at most ~1 MiB queued per connection
// Before login an upload is refused at once and its chunks are read and dropped as they come;
// the client sends them 256 KiB at a time.
constexpr quint32 RefusedChunkBytes = (256u << 10) + 6;
// A stream announced this small is kept in memory: making a temporary file costs this thread,
// which reads every connection's frames, more than the bytes themselves (the session thread
// writes them where they belong).
constexpr quint64 InMemoryStreamBytes = 256u << 10;
}

TcpTransport::TcpTransport(SessionManager *manager) : TlsListener(manager, QStringLiteral("TCP")) {}

void TcpTransport::configure(QSslSocket *socket)
{
    // Turns off the delay TCP puts on small writes, since replies and callbacks are often short
    // and the client waits for them.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void TcpTransport::adopt(QSslSocket *socket)
{
    // The pointer is not kept: the connection is a child of the transport, takes the socket over
    // and deletes itself in close().
    new TcpConnection(socket, m_manager, this);
}

// Starts with the limits for a client without a login, in the assembler and in the socket;
// applyLimits raises them later. The callback queue is shared because a sink on the session's
// thread can still hold it when this object is gone.
TcpConnection::TcpConnection(QSslSocket *socket, SessionManager *manager, QObject *parent)
    : QObject(parent), m_socket(socket), m_manager(manager), m_peer(socket->peerAddress().toString()),
      m_frames(quint32(manager->settings().maxAnonymousBytes)), m_callbackQueue(std::make_shared<CallbackQueue>())
{
    m_socket->setReadBufferSize(manager->settings().maxAnonymousBytes);
    m_socket->setParent(this);
    // The manager logs why it closes the connection.
    m_manager->addConnection(this, m_peer, [this] { close(); });
    connect(m_socket, &QIODevice::readyRead, this, &TcpConnection::onReadyRead);
    // Bytes leaving count as progress, so a slow download may go on while the client keeps taking
    // some. The signal also resumes a stream that pumpStream left at its high-water mark.
    connect(m_socket, &QIODevice::bytesWritten, this, [this] {
        LogSourceScope logScope(this);
        m_lastProgress.restart();
        if (m_state == State::SendingStream)
            pumpStream();
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] { close(); });
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        LogSourceScope logScope(this);
        qCWarning(lcAppServer, "TCP %s: TLS error: %s", qPrintable(m_peer),
                  qPrintable(errors.value(0).errorString()));
    });
    m_lastProgress.start();
    // A quarter of the shorter timeout, kept between 50 ms and 5 s, so a stall is noticed soon
    // after its limit. Timeouts of 30000 and 10000 ms give 2500; one of 100 ms would give 25, and
    // 50 is used.
    m_watchdog.setInterval(qBound(50, qMin(manager->settings().ioTimeoutMs, manager->settings().headTimeoutMs) / 4, 5000));
    connect(&m_watchdog, &QTimer::timeout, this, &TcpConnection::checkStall);
    m_watchdog.start();
}

TcpConnection::~TcpConnection()
{
    // The manager holds a callback with a bare this, so it is removed first. close() clears
    // m_session, so the lines below serve a connection that is destroyed without it, for example
    // with its parent.
    m_manager->removeConnection(this);
    if (m_session)
        m_manager->endSession(m_session);
}

LogOrigin TcpConnection::logOrigin() const
{
    return m_session ? m_session->logOrigin() : LogOrigin{m_peer, true};
}

bool TcpConnection::loggedIn() const
{
    return m_session && m_session->isLoggedIn();
}

// Reads m_state and the login, so it has to run after either changes. Without a login, a client
// that sends streams may use frames of at least 262150 bytes (256 * 1024 + 6): the chunks of a
// refused upload can then be read and dropped instead of ending the connection.
void TcpConnection::applyLimits()
{
    const AppServerSettings &cfg = m_manager->settings();
    const bool full = loggedIn();
    const quint32 anonymous = quint32(cfg.maxAnonymousBytes);
    m_frames.setMaxPayload(full ? cfg.maxFrameBytes
                           : m_state == State::ReceivingStreams ? qMax(anonymous, RefusedChunkBytes)
                                                                : anonymous);
    if (full == m_fullLimits)
        return;
    m_fullLimits = full;
    // Bounded reading: a client faster than the spool disk is slowed by TCP, not by our memory.
    m_socket->setReadBufferSize(full ? 4 << 20 : cfg.maxAnonymousBytes);
}

void TcpConnection::checkStall()
{
    LogSourceScope logScope(this);
    const AppServerSettings &cfg = m_manager->settings();
    // Running is left out, since a method may take its time, and so is Idle, where a client may
    // rest between calls. A partly received frame counts as waiting in those states too.
    const bool waiting = m_state == State::AwaitHello || m_state == State::ReceivingStreams
                         || m_state == State::SendingStream || m_frames.hasPartialFrame();
    if (waiting && m_lastProgress.elapsed() > cfg.ioTimeoutMs) {
        qCWarning(lcAppServer, "TCP %s: no progress for %d ms, closing",
                  qPrintable(m_socket->peerAddress().toString()), cfg.ioTimeoutMs);
        close();
        return;
    }
    // A frame must arrive whole in time, however steadily its bytes trickle in.
    const int frameLimit = loggedIn() ? cfg.frameTimeoutMs : cfg.headTimeoutMs;
    // Arriving bytes restart m_lastProgress but not m_frameStarted. With an ioTimeoutMs of 30000,
    // a client that sends one byte a second passes the check above again and again, and is stopped
    // here.
    if (m_frameStarted.isValid() && m_frameStarted.elapsed() > frameLimit) {
        qCWarning(lcAppServer, "TCP %s: a frame took more than %d ms, closing",
                  qPrintable(m_socket->peerAddress().toString()), frameLimit);
        close();
    }
}

void TcpConnection::onReadyRead()
{
    if (m_state == State::Closing)
        return;
    LogSourceScope logScope(this);
    m_lastProgress.restart();
    m_frames.readFrom(m_socket);
    for (;;) {
        Wire::FrameType type;
        QByteArrayView payload;
        switch (m_frames.next(type, payload)) {
        case Wire::FrameAssembler::Status::NeedMore:
            // The clock starts with the first part of a frame and runs on through the later ones;
            // restarting it would give a slow sender new time with every read. With nothing left
            // over there is no frame to time.
            if (!m_frames.hasPartialFrame())
                m_frameStarted.invalidate();
            else if (!m_frameStarted.isValid())
                m_frameStarted.start();
            return;
        case Wire::FrameAssembler::Status::TooLarge:
            fail(RpcErrorCode::TooLarge, loggedIn() ? QStringLiteral("frame larger than %1 bytes")
                                                          .arg(m_manager->settings().maxFrameBytes)
                                                    : QStringLiteral("frame larger than %1 bytes before login")
                                                          .arg(m_manager->settings().maxAnonymousBytes));
            return;
        case Wire::FrameAssembler::Status::BadType:
            fail(RpcErrorCode::Protocol, QStringLiteral("unknown frame type"));
            return;
        case Wire::FrameAssembler::Status::Frame:
            m_frameStarted.invalidate();
            if (!handleFrame(type, payload))
                return;
            break;
        }
    }
}

bool TcpConnection::handleFrame(Wire::FrameType type, QByteArrayView payload)
{
    if (m_state == State::AwaitHello) {
        Wire::Reader r(payload);
        // Both numbers are read before r.ok() is asked, which covers a payload too short for
        // either. The version is judged separately below, so that a client of another version is
        // told both numbers.
        const quint32 magic = r.u32();
        const quint16 version = r.u16();
        if (type != Wire::FrameType::Hello || !r.ok() || magic != Wire::Magic) {
            fail(RpcErrorCode::Protocol, QStringLiteral("not a Tarvane client"));
            return false;
        }
        if (version != Wire::ProtocolVersion) {
            fail(RpcErrorCode::Protocol,
                 QStringLiteral("protocol version %1 is not supported (server speaks %2)")
                     .arg(version)
                     .arg(Wire::ProtocolVersion));
            return false;
        }
        m_session = m_manager->create(Session::Transport::Tcp, m_socket->peerAddress().toString());
        if (!m_session) {
            fail(RpcErrorCode::TooLarge, QStringLiteral("too many sessions"));
            return false;
        }
        m_manager->setConnectionSession(this, m_session);
        // A session the server ends (no login in time) takes its connection with it.
        connect(m_session, &Session::finished, this, [this] {
            if (m_state != State::Closing)
                close();
        });
        Wire::Writer w;
        w.u16(Wire::ProtocolVersion);
        w.u64(m_session->id());
        m_socket->write(Wire::frame(Wire::FrameType::Welcome, w.payload()));
        m_state = State::Idle;
        return true;
    }
    switch (type) {
    case Wire::FrameType::Call:
        // Idle returns when the answer has been written, a returned stream included, so a client
        // has to wait for the end of one answer before it sends the next call.
        if (m_state != State::Idle) {
            fail(RpcErrorCode::Protocol, QStringLiteral("a call arrived while another one runs"));
            return false;
        }
        return handleCall(payload);
    case Wire::FrameType::Chunk:
        if (m_state != State::ReceivingStreams) {
            fail(RpcErrorCode::Protocol, QStringLiteral("stream data outside a call"));
            return false;
        }
        return handleChunk(payload);
    case Wire::FrameType::End:
        if (m_state != State::ReceivingStreams) {
            fail(RpcErrorCode::Protocol, QStringLiteral("stream end outside a call"));
            return false;
        }
        return handleEnd(payload);
    default:
        fail(RpcErrorCode::Protocol, QStringLiteral("unexpected frame type %1").arg(int(type)));
        return false;
    }
}

// Tells two kinds of trouble apart. A frame that cannot be parsed, or a stream announced too
// large, ends the connection. An unknown name, unfit arguments or an upload the manager refuses
// goes into m_earlyError and is answered after the announced streams have been read, so the
// connection goes on.
bool TcpConnection::handleCall(QByteArrayView payload)
{
    Wire::Reader r(payload);
    m_callId = r.u32();
    const QString name = r.str();
    const quint16 argc = r.u16();
    if (!r.ok() || argc > 512) {
        fail(RpcErrorCode::Protocol, QStringLiteral("malformed call frame"));
        return false;
    }
    m_args.clear();
    m_uploads.clear();
    m_earlyError = {};
    m_spoolRefusal.clear();
    for (int i = 0; i < argc; ++i) {
        quint64 size = Wire::UnknownSize;
        auto v = r.value(&size);
        if (!v) {
            fail(RpcErrorCode::Protocol, QStringLiteral("malformed argument %1 of %2").arg(i).arg(name));
            return false;
        }
        if (v->kind() == ValueKind::Stream) {
            if (size != Wire::UnknownSize && qint64(size) > m_manager->settings().maxStreamBytes) {
                fail(RpcErrorCode::TooLarge, QStringLiteral("stream argument %1 larger than allowed").arg(i));
                return false;
            }
            // m_uploads holds the streams alone, so the argument's position is stored with each:
            // for TdocAdmin.DocCheckIn the one upload has argIndex 6, which its chunks must carry.
            // The stream value put into m_args is a placeholder that handleEnd replaces.
            Upload u;
            u.argIndex = i;
            u.declared = size;
            m_uploads.push_back(std::move(u));
        }
        m_args.append(*v);
    }
    if (!r.atEnd()) {
        fail(RpcErrorCode::Protocol, QStringLiteral("trailing bytes in the call frame"));
        return false;
    }

    const MethodTable &table = m_manager->registry().table();
    const qsizetype dot = name.indexOf(u'.');
    m_decl = table.find(name);
    if (!m_decl) {
        // The part before the dot decides which error is told: TdocAdmin.Foo gives UnknownMethod,
        // Foo.Bar gives UnknownClass. Without a dot, or with one in front, the whole name is taken
        // as the class.
        const QString cls = dot > 0 ? name.left(dot) : name;
        m_earlyError = table.hasClass(cls)
                           ? RpcError::make(RpcErrorCode::UnknownMethod,
                                            QStringLiteral("unknown method %1").arg(name))
                           : RpcError::make(RpcErrorCode::UnknownClass,
                                            QStringLiteral("unknown class %1").arg(cls));
    } else {
        m_earlyError = checkArguments(*m_decl, m_args);
        // Asked ahead of dispatch when streams follow, so that a refused upload is known before
        // its bytes are stored.
        if (!m_earlyError.isError() && !m_uploads.empty())
            m_earlyError = m_manager->precheck(*m_decl, m_session);
    }
    if (m_earlyError.isError())
        qCWarning(lcAppServer, "session %llu: refused %s: %s", m_session ? m_session->id() : 0,
                  qPrintable(outsideLogText(name)), qPrintable(outsideLogText(m_earlyError.message)));
    else {
        // Devices are made for an accepted call; in a refused one file stays null and handleChunk
        // drops the bytes. The bound is inclusive: 262144 announced bytes stay in memory, 262145
        // go to a file.
        for (Upload &u : m_uploads) {
            if (u.declared <= InMemoryStreamBytes) {
                auto buffer = std::make_shared<QBuffer>();
                buffer->buffer().reserve(qsizetype(u.declared));
                buffer->open(QIODevice::ReadWrite);
                u.file = std::move(buffer);
                continue;
            }
            auto file = std::make_shared<QTemporaryFile>(
                QDir(m_manager->tempDir()).filePath(QStringLiteral("tarvane-upload-XXXXXX")));
            u.file = file;
            // A spool file that cannot be made does not end the connection: the reason is kept and
            // handed to dispatch, and the uploads after this one get no device. errno is read at
            // once, before another call can change it.
            if (!file->open()) {
                m_spoolRefusal = m_manager->spoolFault(errno);
                u.file.reset();
                break;
            }
        }
    }
    if (m_uploads.empty()) {
        if (m_earlyError.isError())
            sendError(m_callId, m_earlyError);
        else
            dispatch();
        return true;
    }
    m_state = State::ReceivingStreams;
    applyLimits();
    return true;
}

bool TcpConnection::handleChunk(QByteArrayView payload)
{
    // The head is a 4-byte call id and a 2-byte stream index; the rest is data, possibly none.
    if (payload.size() < 6) {
        fail(RpcErrorCode::Protocol, QStringLiteral("short chunk frame"));
        return false;
    }
    Wire::Reader r(payload);
    const quint32 callId = r.u32();
    const quint16 index = r.u16();
    // An ended stream no longer matches, so data after its end frame is refused. Chunks of several
    // open streams may be interleaved.
    Upload *u = nullptr;
    for (Upload &x : m_uploads)
        if (x.argIndex == index && !x.ended)
            u = &x;
    if (callId != m_callId || !u) {
        fail(RpcErrorCode::Protocol, QStringLiteral("chunk for an unknown stream"));
        return false;
    }
    const qint64 n = payload.size() - 6;
    // Counted before the write, so bytes over the limit do not reach the device. With 1000
    // announced and 900 received, a chunk of 101 makes 1001 and ends the connection. For an
    // unknown size maxStreamBytes is the bound.
    u->received += quint64(n);
    if ((u->declared != Wire::UnknownSize && u->received > u->declared)
        || qint64(u->received) > m_manager->settings().maxStreamBytes) {
        fail(RpcErrorCode::TooLarge, QStringLiteral("stream argument %1 longer than announced").arg(index));
        return false;
    }
    // Without a device the bytes are just counted. A failed write keeps the first reason and frees
    // the file, and the upload runs on to its end because the client is still sending.
    if (u->file && u->file->write(payload.constData() + 6, n) != n) {
        const int error = errno;
        if (m_spoolRefusal.isEmpty())
            m_spoolRefusal = m_manager->spoolFault(error);
        u->file.reset();
    }
    return true;
}

bool TcpConnection::handleEnd(QByteArrayView payload)
{
    Wire::Reader r(payload);
    const quint32 callId = r.u32();
    const quint16 index = r.u16();
    const quint64 total = r.u64();
    const quint8 aborted = r.u8();
    Upload *u = nullptr;
    for (Upload &x : m_uploads)
        if (x.argIndex == index && !x.ended)
            u = &x;
    if (!r.ok() || callId != m_callId || !u) {
        fail(RpcErrorCode::Protocol, QStringLiteral("end of an unknown stream"));
        return false;
    }
    u->ended = true;
    // An earlier error stays. The sender's total, the bytes received and the announced size must
    // agree: 1000 announced and 900 received is reported as 900 of 1000, even if the end frame
    // says 900 too.
    if (!m_earlyError.isError()
        && (aborted || total != u->received
            || (u->declared != Wire::UnknownSize && u->declared != u->received))) {
        m_earlyError = RpcError::make(RpcErrorCode::Truncated,
                                      QStringLiteral("stream argument %1 incomplete: %2 of %3 bytes")
                                          .arg(index)
                                          .arg(u->received)
                                          .arg(u->declared == Wire::UnknownSize ? total : u->declared));
        qCWarning(lcAppServer, "session %llu: %s", m_session ? m_session->id() : 0,
                  qPrintable(m_earlyError.message));
    }
    // An error waits for the last stream as well: Idle set earlier would meet chunks still on
    // their way, and those would end the connection.
    for (const Upload &x : m_uploads)
        if (!x.ended)
            return true;
    if (m_earlyError.isError()) {
        m_uploads.clear();
        m_state = State::Idle;
        applyLimits();
        sendError(m_callId, m_earlyError);
        return true;
    }
    for (Upload &x : m_uploads) {
        if (!m_spoolRefusal.isEmpty() || !x.file) { // not kept: the method refuses without it
            auto none = std::make_shared<QBuffer>();
            none->open(QIODevice::ReadOnly);
            x.file = std::move(none);
        }
        // The cast gives null for a QBuffer, which needs no flush. File writes are buffered, so a
        // full disk may show up as late as here.
        if (auto *file = qobject_cast<QFileDevice *>(x.file.get()); file && !file->flush() && m_spoolRefusal.isEmpty())
            m_spoolRefusal = m_manager->spoolFault(errno);
        // Writing left the position at the end, where the method would find nothing to read.
        x.file->seek(0);
        m_args[x.argIndex] = Value::stream(x.file);
    }
    m_uploads.clear();
    dispatch(std::exchange(m_spoolRefusal, QString()));
    return true;
}

void TcpConnection::dispatch(const QString &refusal)
{
    m_state = State::Running;
    const quint32 callId = m_callId;
    QPointer<TcpConnection> self(this);
    // Callbacks are framed on the session thread and written by the I/O thread as they happen,
    // ahead of the reply. Frames queued while a write is pending go out together: an upload
    // reports every 16 KiB, and one hand-off per report would cost more than the copy.
    auto queue = m_callbackQueue;
    // Frames are posted to this object and not to the connection, so the session's thread does not
    // touch self; the posted function looks at it. The sink also has its own copy of the call id
    // for that reason.
    QObject *home = m_session->home();
    Call::CallbackSink sink = [self, home, queue, callId](int index, const QJsonValue &value) {
        Wire::Writer w;
        w.u32(callId);
        w.u16(quint16(index));
        // A JSON document holds an array or an object, so a bare number or text is wrapped in an
        // array of one.
        w.blob(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
        const QByteArray frame = Wire::frame(Wire::FrameType::Callback, w.payload());
        QMutexLocker lock(&queue->lock);
        // The first frame schedules a write and those added before it runs are merely appended:
        // three quick reports make one hand-off and one write.
        queue->frames += frame;
        if (queue->scheduled)
            return;
        queue->scheduled = true;
        lock.unlock();
        QMetaObject::invokeMethod(
            home,
            [self, queue] {
                QMutexLocker relock(&queue->lock);
                // The frames are taken and the flag cleared under one lock, so a frame added
                // afterwards schedules its own write and is not left behind.
                const QByteArray frames = std::exchange(queue->frames, QByteArray());
                queue->scheduled = false;
                relock.unlock();
                if (self && self->m_state != State::Closing)
                    self->m_socket->write(frames);
            },
            Qt::QueuedConnection);
    };
    m_session->dispatch(*m_decl, std::move(m_args), std::move(sink), this,
                        [this](CallOutcome outcome) {
                            LogSourceScope logScope(this);
                            sendReply(std::move(outcome));
                        },
                        refusal);
    m_args.clear();
}

// The byte after the id tells the two forms of a reply apart: 1 for an error with code and text, 0
// for outs and a result. The state is left to the caller.
void TcpConnection::sendError(quint32 callId, const RpcError &error)
{
    Wire::Writer w;
    w.u32(callId);
    w.u8(1);
    w.str(error.code);
    w.str(error.message);
    m_socket->write(Wire::frame(Wire::FrameType::Reply, w.payload()));
}

void TcpConnection::sendReply(CallOutcome outcome)
{
    if (m_state == State::Closing)
        return;
    if (outcome.error.isError()) {
        sendError(m_callId, outcome.error);
        finishCall();
        return;
    }
    Wire::Writer w;
    w.u32(m_callId);
    w.u8(0);
    w.u16(quint16(outcome.outs.size()));
    for (const auto &[index, value] : outcome.outs) {
        w.u16(quint16(index));
        w.value(value);
    }
    if (outcome.result.kind() == ValueKind::Stream) {
        m_download = outcome.result.device();
        // What remains from the current position is announced, not the full size: a device of 1000
        // bytes standing at 200 gives 800. A sequential device cannot tell in advance.
        const quint64 size = m_download->isSequential()
                                 ? Wire::UnknownSize
                                 : quint64(qMax<qint64>(0, m_download->size() - m_download->pos()));
        w.value(outcome.result, size);
        m_socket->write(Wire::frame(Wire::FrameType::Reply, w.payload()));
        m_downloadSent = 0;
        m_state = State::SendingStream;
        // The call may have run longer than ioTimeoutMs, and SendingStream is a watched state:
        // without the restart checkStall could close the connection as the download begins.
        m_lastProgress.restart();
        pumpStream();
        return;
    }
    const quint32 limit = m_manager->settings().maxFrameBytes;
    // An answer the client could not take (its limit is ours) is refused as an answer, so the
    // frames stay whole and the connection open.
    auto refuseLarge = [&](qint64 size) {
        sendError(m_callId, RpcError::make(RpcErrorCode::TooLarge,
                                           QStringLiteral("the answer (%1 bytes) is larger than the message limit of "
                                                          "%2 bytes")
                                               .arg(size)
                                               .arg(limit)));
        finishCall();
    };
    if (outcome.result.kind() == ValueKind::Bytes) {
        // A data packet can be tens of MiB: the socket takes it as it is, not copied into the
        // frame twice.
        const QByteArray bytes = outcome.result.toBytes();
        // The 5 stands for the kind byte and the 4-byte length written below. Without outs the
        // head has 7 bytes, so 1000 bytes of data make 1012. Nothing is on the socket yet, so the
        // refusal can still take the reply's place.
        if (qint64(w.payload().size()) + 5 + bytes.size() > limit)
            return refuseLarge(qint64(w.payload().size()) + 5 + bytes.size());
        w.u8(quint8(ValueKind::Bytes));
        w.u32(quint32(bytes.size()));
        char header[Wire::HeaderSize];
        // The length covers head and data although they are written separately; if it differed
        // from their sum, the client would lose the frame borders.
        qToLittleEndian(quint32(w.payload().size() + bytes.size()), header);
        header[4] = char(Wire::FrameType::Reply);
        m_socket->write(header, Wire::HeaderSize);
        m_socket->write(w.payload());
        m_socket->write(bytes);
        finishCall();
        return;
    }
    w.value(outcome.result);
    if (qint64(w.payload().size()) > limit)
        return refuseLarge(w.payload().size());
    m_socket->write(Wire::frame(Wire::FrameType::Reply, w.payload()));
    finishCall();
}

void TcpConnection::pumpStream()
{
    const int chunk = m_manager->settings().streamChunkBytes;
    // Stops once about 1 MiB is queued and is called again by bytesWritten, so a large file is
    // read at the client's pace and not into memory as a whole.
    while (m_state == State::SendingStream && m_socket->bytesToWrite() < SendHighWater) {
        qint64 n = 0;
        const QByteArray frame = Wire::readChunkFrame(m_callId, Wire::ResultIndex, m_download.get(), chunk, &n);
        if (n > 0) {
            m_socket->write(frame);
            m_downloadSent += quint64(n);
            continue;
        }
        if (n == 0 && m_download->isSequential() && !m_download->atEnd())
            return; // more later (readyRead of a sequential device is not awaited here)
        // The reply has already gone out as a success, so a read error can be told by the end
        // frame's flag alone. The client's call still ends and the connection stays open.
        const bool aborted = n < 0;
        if (aborted)
            qCWarning(lcAppServer, "session %llu: reading the returned stream failed: %s",
                      m_session ? m_session->id() : 0, qPrintable(m_download->errorString()));
        m_socket->write(Wire::endFrame(m_callId, Wire::ResultIndex, m_downloadSent, aborted));
        m_download.reset();
        finishCall();
        return;
    }
}

void TcpConnection::finishCall()
{
    m_state = State::Idle;
    m_decl = nullptr;
    // The answer leaves now rather than at the I/O loop's next turn: the client waits for it.
    // (Flushing reports the bytes written at once: no stream is being sent any more by then.)
    m_socket->flush();
    applyLimits(); // the call may have logged the session in or out
    // Frames that arrived while the call ran are waiting in the assembler.
    if (m_frames.hasPartialFrame())
        QMetaObject::invokeMethod(this, &TcpConnection::onReadyRead, Qt::QueuedConnection);
}

// Sends an error frame that belongs to no call and closes gracefully. The session is gone
// afterwards, so the frame handlers return false and onReadyRead stops parsing.
void TcpConnection::fail(const char *code, const QString &message)
{
    // The message may quote what the client sent (a call's name).
    qCWarning(lcAppServer, "TCP %s (session %llu): %s, closing the connection", qPrintable(m_peer),
              m_session ? m_session->id() : 0, qPrintable(outsideLogText(message)));
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(Wire::errorFrame(QString::fromLatin1(code), message));
    close(true);
}

void TcpConnection::close(bool graceful)
{
    if (m_state == State::Closing)
        return;
    // Set before the session is ended and the socket aborted: both can signal back into close(),
    // which then returns at once.
    m_state = State::Closing;
    m_watchdog.stop();
    m_uploads.clear();
    m_download.reset();
    if (m_session) {
        m_manager->endSession(m_session);
        m_session = nullptr;
    }
    if (graceful && m_socket->state() == QAbstractSocket::ConnectedState) {
        // Let the error frame reach the client, but never wait on it for long.
        connect(m_socket, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
        // disconnectFromHost first sends what is queued. If the client does not take it, the timer
        // frees the object after 5 s, or sooner with a shorter ioTimeoutMs such as 2000. Asking
        // twice for deletion deletes it once.
        QTimer::singleShot(qMin(5000, m_manager->settings().ioTimeoutMs), this, &QObject::deleteLater);
        m_socket->disconnectFromHost();
        return;
    }
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    // Deferred because close() can be running inside a signal of the socket or the watchdog, which
    // are destroyed with this object.
    deleteLater();
}
