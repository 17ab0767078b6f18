// Client connection: blocking calls over the TCP frames or the HTTP JSON form.
#include "appserver/rpcclient.h"

#include "appserver/httpparser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

namespace {
// One MiB. writeAll returns once no more than this much is queued in the socket, so a large stream
// is sent piece by piece instead of piling up in memory.
constexpr qint64 SendHighWater = 1 << 20;
// 256 MiB, held against Content-Length before a JSON body is read. A returned stream goes to a
// file and is not held to this limit.
constexpr qint64 MaxJsonReply = 256ll << 20;
// The largest frame either side takes (the server's default maxFrameBytes).
constexpr quint32 MaxFrame = 64u << 20;
constexpr qint64 ReadBufferBytes = 1 << 20;
}

// The table is kept by reference, so it must outlive the client.
RpcClient::RpcClient(const MethodTable &table) : m_table(table) {}

int RpcClient::ioWait() const
{
    // Qt's wait functions take -1 as "no limit", while 0 would make them return at once; a setting
    // of 0 is therefore turned into -1.
    return m_settings.ioTimeoutMs > 0 ? m_settings.ioTimeoutMs : -1;
}

RpcClient::~RpcClient()
{
    // This can block: over HTTP it sends a request that closes the session, and it may wait up to
    // a second for the socket to close.
    disconnectFromServer();
}

bool RpcClient::isConnected() const
{
    // HTTP: the session lives in its token; a keep-alive connection the server closed is
    // opened again by the next request.
    if (m_connected && m_settings.protocol == ClientSettings::Protocol::Http)
        return true;
    // For TCP the session is bound to its connection, so a socket that has dropped means the
    // session is gone too.
    return m_connected && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Ends the connection as well as building the result. It is used wherever the place in the byte
// stream is lost or unknown, since a later call could otherwise read what is left of this one as
// its own answer. After it, calls fail with "not connected" until connectToServer succeeds.
CallResult RpcClient::transportError(const QString &message)
{
    CallResult r;
    r.error = RpcError::make(RpcErrorCode::Transport, message);
    // abort drops unsent data and does not wait. The socket object stays until the next connect or
    // disconnect replaces or frees it.
    if (m_socket)
        m_socket->abort();
    m_connected = false;
    return r;
}

bool RpcClient::openSocket(QString *error)
{
    // Each attempt starts with a new socket. On failure the socket is kept, not reset, because
    // openHttpSocket reads its error code to decide whether to try again.
    m_socket = std::make_unique<QSslSocket>();
    // A frame left half read by the former connection would otherwise be joined to the first bytes
    // of this one.
    m_frames = Wire::FrameAssembler(MaxFrame);
    if (!m_settings.localAddress.isEmpty() && !m_socket->bind(QHostAddress(m_settings.localAddress))) {
        *error = QStringLiteral("cannot connect from %1: %2").arg(m_settings.localAddress, m_socket->errorString());
        return false;
    }
    const ClientTls &tls = m_settings.tls;
    if (!tls.enabled) {
        m_socket->connectToHost(m_settings.host, m_settings.port);
        if (!m_socket->waitForConnected(m_settings.connectTimeoutMs)) {
            *error = m_socket->errorString();
            return false;
        }
        // Turns off the delay that gathers small writes, so a short call is not held back while an
        // earlier packet awaits its acknowledgement.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Bounded reads: a client slower than the server would otherwise take the whole kernel
        // receive buffer (tens of MiB on loopback) into a fresh allocation at every wait. Only
        // plain sockets: a TLS socket holding back decrypted data would wait for more from the
        // network, and this client has no event loop to deliver what it holds.
        m_socket->setReadBufferSize(ReadBufferBytes);
        return true;
    }
    // The default configuration brings the system's CA certificates; they stay in force unless a
    // CA file is named below.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    if (!tls.caFile.isEmpty()) {
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(tls.caFile, QSsl::Pem);
        if (cas.isEmpty()) {
            *error = QStringLiteral("no CA certificate in %1").arg(tls.caFile);
            return false;
        }
        // This replaces the list rather than adding to it: with a CA file set, only chains that
        // lead to its certificates verify.
        conf.setCaCertificates(cas);
    }
    m_socket->setSslConfiguration(conf);
    // Brought to one form once, because both pin checks below compare plain strings.
    const QString pin = normaliseFingerprint(tls.pinnedSha256);
    QSslSocket *s = m_socket.get();
    // The handler runs inside waitForEncrypted, the time at which ignoreSslErrors can still let
    // the handshake go on. The socket is both sender and context, so the connection ends with it,
    // and the captured pointer cannot outlive what it points to.
    QObject::connect(s, &QSslSocket::sslErrors, s, [s, pin](const QList<QSslError> &) {
        // A pinned certificate stands in for the chain: accept exactly that certificate.
        if (!pin.isEmpty() && certificateFingerprint(s->peerCertificate()) == pin)
            s->ignoreSslErrors();
    });
    // The certificate is checked against peerName when one is given, so the client can connect by
    // an address that the certificate does not name.
    m_socket->connectToHostEncrypted(m_settings.host, m_settings.port,
                                     tls.peerName.isEmpty() ? m_settings.host : tls.peerName);
    if (!m_socket->waitForEncrypted(m_settings.connectTimeoutMs)) {
        QString why = m_socket->errorString();
        // The first handshake error names the certificate problem itself, which tells the user
        // more than the socket's general text.
        const auto errs = m_socket->sslHandshakeErrors();
        if (!errs.isEmpty())
            why = errs.first().errorString();
        *error = QStringLiteral("TLS: %1").arg(why);
        m_socket->abort();
        return false;
    }
    // The sslErrors handler runs only if the chain has errors. A certificate that verifies through
    // a CA but is not the pinned one never reaches it, so the pin is compared again here for every
    // handshake.
    if (!pin.isEmpty() && certificateFingerprint(m_socket->peerCertificate()) != pin) {
        *error = QStringLiteral("TLS: the server certificate does not match the pinned fingerprint");
        m_socket->abort();
        return false;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

bool RpcClient::openHttpSocket(QString *error)
{
    // The pauses are 100, 200, 400, 800 and then 1000 ms, and none is begun that would end past
    // notReadyWaitMs. With a limit of 1000 and instant refusals, the client sleeps 100, 200 and
    // 400 ms; at about 700 ms the next pause of 800 would reach 1500, so it gives up. With 0 the
    // first refusal is final.
    QElapsedTimer waited;
    waited.start();
    for (int pause = 100;; pause = qMin(pause * 2, 1000)) {
        if (openSocket(error))
            return true;
        // Refused: the server is down or still starting (it takes connections once ready);
        // nothing was sent, so trying again is safe.
        if (m_socket->error() != QAbstractSocket::ConnectionRefusedError
            || waited.elapsed() + pause > m_settings.notReadyWaitMs)
            return false;
        QThread::msleep(pause);
    }
}

bool RpcClient::connectToServer(const ClientSettings &settings, QString *error)
{
    // Must come before the new settings are stored: closing an HTTP session still needs the old
    // host, port and protocol.
    disconnectFromServer();
    m_settings = settings;
    QString why;
    if (!openSocket(&why)) {
        if (error)
            *error = why;
        m_socket.reset();
        return false;
    }
    if (settings.protocol == ClientSettings::Protocol::Tcp) {
        // The TCP handshake: Hello carries the magic number and the protocol version, and the
        // server answers with Welcome or with Error. No call may be sent before Welcome has been
        // read.
        Wire::Writer w;
        w.u32(Wire::Magic);
        w.u16(Wire::ProtocolVersion);
        Wire::FrameType type;
        QByteArray payload;
        if (!writeAll(Wire::frame(Wire::FrameType::Hello, w.payload()), &why)
            || !readFrame(type, payload, &why)) {
            if (error)
                *error = why;
            m_socket.reset();
            return false;
        }
        Wire::Reader r(payload);
        // An Error payload holds a code and then a message. The code has to be read to get to the
        // message, which alone is passed on.
        if (type == Wire::FrameType::Error) {
            const QString code = r.str();
            if (error)
                *error = r.str();
            m_socket.reset();
            return false;
        }
        // This field is not used, but must be read to reach the session id behind it.
        r.u16();
        m_sessionId = r.u64();
        // Checked after the reads, so that an answer of the wrong type and one too short for its
        // fields are refused alike.
        if (type != Wire::FrameType::Welcome || !r.ok()) {
            if (error)
                *error = QStringLiteral("the server did not answer as a Tarvane server");
            m_socket.reset();
            return false;
        }
        m_connected = true;
        return true;
    }
    // HTTP opens no session before the login: the calls before it (the version, the login
    // itself) go without a token, and the login's answer brings the session's token. So behind
    // a proxy that routes by the token, no token of a server that did not log the user in is
    // ever sent to another. Closing "no session" answers whether this is our server.
    m_connected = true;
    int status = 0;
    QByteArray header, body;
    std::shared_ptr<QIODevice> stream;
    // Status 200 alone is not enough, as any web server might give it; the JSON answer must also
    // hold the key "closed".
    if (!httpRequest("POST", "/datasnap/session/close", {}, {}, nullptr, status, header, body, stream, &why)
        || status != 200 || !QJsonDocument::fromJson(body).object().contains(QStringLiteral("closed"))) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("the server did not answer as a Tarvane server (HTTP %1)").arg(status) : why;
        m_connected = false;
        m_socket.reset();
        return false;
    }
    return true;
}

void RpcClient::disconnectFromServer()
{
    // Sent while m_token is still set, because httpExchange takes the session from it. The outcome
    // is ignored: the client forgets the session either way. If the kept connection has closed in
    // the meantime, httpRequest opens another just for this.
    if (m_connected && m_settings.protocol == ClientSettings::Protocol::Http && !m_token.isEmpty()) {
        int status = 0;
        QByteArray header, body;
        std::shared_ptr<QIODevice> stream;
        QString why;
        httpRequest("POST", "/datasnap/session/close", {}, {}, nullptr, status, header, body,
                    stream, &why);
    }
    if (m_socket) {
        // disconnectFromHost still sends what is queued, and the wait gives it a second at most.
        // The state is tested first because a socket that closed at once has nothing to wait for.
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(1000);
        m_socket.reset();
    }
    m_connected = false;
    m_token.clear();
    m_sessionId = 0;
}

// Success means queued, not received: up to SendHighWater bytes may still be unsent on return, and
// they go out during later waits on the socket. A failure to send them can thus show up only when
// the answer is read.
bool RpcClient::writeAll(const QByteArray &bytes, QString *error)
{
    if (m_socket->write(bytes) != bytes.size()) {
        *error = m_socket->errorString();
        return false;
    }
    while (m_socket->bytesToWrite() > SendHighWater) {
        if (!m_socket->waitForBytesWritten(ioWait())) {
            *error = QStringLiteral("sending failed: %1").arg(m_socket->errorString());
            return false;
        }
    }
    return true;
}

bool RpcClient::readFrame(Wire::FrameType &type, QByteArray &payload, QString *error)
{
    QByteArrayView view;
    if (!readFrame(type, view, error))
        return false;
    // The copy lets the payload outlive the next read, which would invalidate the view. Returned
    // stream chunks use the view directly and are spared this copy.
    payload = view.toByteArray();
    return true;
}

bool RpcClient::readFrame(Wire::FrameType &type, QByteArrayView &payload, QString *error)
{
    // Frames already held by the assembler are handed out before the socket is touched. One read
    // can bring several frames, and waiting for the network first could block although the answer
    // is already here.
    for (;;) {
        switch (m_frames.next(type, payload)) {
        case Wire::FrameAssembler::Status::Frame: return true;
        case Wire::FrameAssembler::Status::TooLarge:
            *error = QStringLiteral("the server's answer is larger than the message limit of %1 bytes").arg(MaxFrame);
            return false;
        case Wire::FrameAssembler::Status::BadType:
            *error = QStringLiteral("malformed frame from the server");
            return false;
        case Wire::FrameAssembler::Status::NeedMore: break;
        }
        // Waits only if the socket holds nothing, since waitForReadyRead waits for new data and
        // would not return for bytes that came earlier. Each wait starts its own timeout, so
        // ioTimeoutMs limits a silence, not the length of a call.
        if (m_socket->bytesAvailable() == 0) {
            // Sends what writeAll left queued, as the server cannot answer a call it has only in
            // part. A failed wait just ends this loop; the read wait below then reports the
            // trouble.
            while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(ioWait())) {}
            if (!m_socket->waitForReadyRead(ioWait())) {
                *error = m_socket->state() == QAbstractSocket::ConnectedState
                             ? QStringLiteral("no answer from the server")
                             : QStringLiteral("connection lost: %1").arg(m_socket->errorString());
                return false;
            }
        }
        if (m_frames.readFrom(m_socket.get()) < 0) {
            *error = QStringLiteral("connection lost: %1").arg(m_socket->errorString());
            return false;
        }
    }
}

// Sends one stream argument as chunk frames followed by an End frame with the byte total. It
// returns false only if the socket fails. A source that cannot be read to its end is reported to
// the server through the aborted flag, which keeps the frames in step for the reply.
bool RpcClient::sendStream(quint32 callId, int index, QIODevice *device, QString *error)
{
    quint64 total = 0;
    bool aborted = false;
    for (;;) {
        qint64 n = 0;
        QByteArray frame = Wire::readChunkFrame(callId, quint16(index), device, m_settings.chunkBytes, &n);
        // Zero bytes from a sequential device may mean only that nothing has arrived yet. If the
        // wait fails, the device is asked once more: at its end the stream is complete, otherwise
        // it counts as broken off.
        if (n == 0 && device->isSequential() && !device->atEnd()) {
            if (device->waitForReadyRead(ioWait()))
                continue;
            n = device->atEnd() ? 0 : -1;
        }
        if (n < 0) {
            aborted = true;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(frame, error))
            return false;
        total += quint64(n);
    }
    return writeAll(Wire::endFrame(callId, quint16(index), total, aborted), error);
}

CallResult RpcClient::call(const QString &qualifiedName, QList<Value> args)
{
    if (!isConnected() && !(m_connected && m_settings.protocol == ClientSettings::Protocol::Http))
        return transportError(QStringLiteral("not connected"));
    // Fills in out parameters left off at the end. For a method declared (in, out, out) and called
    // with one argument, positions 1 and 2 are both Out, so two empty values are added. Filling
    // stops at the first missing parameter of another direction.
    if (const MethodDecl *decl = m_table.find(qualifiedName)) {
        while (args.size() < decl->params.size()
               && decl->params[args.size()].direction == ParamDirection::Out)
            args.append(Value());
    }
    // A call the server answered "not ready" did not run: it is sent again once the server is
    // ready (its streams from where they began, so a stream that cannot go back is not).
    QList<qint64> starts;
    bool repeatable = true;
    for (const Value &v : args) {
        const bool stream = v.kind() == ValueKind::Stream && v.device();
        if (stream && v.device()->isSequential())
            repeatable = false;
        starts.append(stream ? v.device()->pos() : 0);
    }
    QElapsedTimer waited;
    waited.start();
    for (int pause = 100;; pause = qMin(pause * 2, 1000)) {
        CallResult r = m_settings.protocol == ClientSettings::Protocol::Tcp ? callTcp(qualifiedName, args)
                                                                           : callHttp(qualifiedName, args);
        // Returns on success, on any error but "not ready", if a stream cannot be replayed, or if
        // the next pause would pass the limit. The time spent in the calls themselves counts
        // towards that limit too.
        if (r.error.code != QLatin1String(RpcErrorCode::NotReady) || !repeatable
            || waited.elapsed() + pause > m_settings.notReadyWaitMs)
            return r;
        QThread::msleep(pause);
        // The failed attempt has read the streams forward, so each goes back to where the caller
        // had it, not to 0. If one cannot, the "not ready" result is returned rather than sending
        // part of the data.
        for (int i = 0; i < args.size(); ++i)
            if (args[i].kind() == ValueKind::Stream && args[i].device() && !args[i].device()->seek(starts[i]))
                return r;
    }
}

// Sends the call frame, then the streams in argument order, and only then reads. Progress
// callbacks sent during a long upload are therefore delivered after it. Refusals made before the
// first write leave the connection usable.
CallResult RpcClient::callTcp(const QString &name, const QList<Value> &args)
{
    const quint32 callId = m_nextCallId++;
    Wire::Writer w;
    w.u32(callId);
    w.str(name);
    w.u16(quint16(args.size()));
    for (const Value &v : args) {
        quint64 size = Wire::UnknownSize;
        // Counts from the current position: a device of 1000 bytes standing at 200 announces 800.
        // A sequential device cannot tell its length and goes out as UnknownSize.
        if (v.kind() == ValueKind::Stream && v.device() && !v.device()->isSequential())
            size = quint64(qMax<qint64>(0, v.device()->size() - v.device()->pos()));
        if (v.kind() == ValueKind::Stream && !v.device())
            return CallResult{RpcError::make(RpcErrorCode::BadArguments,
                                             QStringLiteral("stream argument without a readable device")),
                              {}, {}};
        w.value(v, size);
    }
    if (w.payload().size() > qsizetype(MaxFrame)) // refused here rather than by a dropped connection
        return CallResult{RpcError::make(RpcErrorCode::TooLarge,
                                         QStringLiteral("the call (%1 bytes) is larger than the message limit of %2 bytes")
                                             .arg(w.payload().size())
                                             .arg(MaxFrame)),
                          {}, {}};
    QString why;
    if (!writeAll(Wire::frame(Wire::FrameType::Call, w.payload()), &why))
        return transportError(why);
    for (int i = 0; i < args.size(); ++i)
        if (args[i].kind() == ValueKind::Stream && !sendStream(callId, i, args[i].device().get(), &why))
            return transportError(why);

    CallResult result;
    for (;;) {
        Wire::FrameType type;
        QByteArray payload;
        if (!readFrame(type, payload, &why))
            return transportError(why);
        Wire::Reader r(payload);
        if (type == Wire::FrameType::Error) {
            const QString code = r.str();
            const QString message = r.str();
            // An Error frame ends the connection, unlike an error inside a Reply. transportError
            // sets the Transport code, so the server's own code is put back afterwards.
            CallResult e = transportError(message);
            e.error.code = code;
            return e;
        }
        // A callback frame holds a u32, the argument index and a JSON array whose first element is
        // the value. The function runs right here, between two reads, so it must not make a call
        // on this same client: that call would take frames meant for this one.
        if (type == Wire::FrameType::Callback) {
            r.u32();
            const int index = r.u16();
            const QJsonArray a = QJsonDocument::fromJson(r.blob()).array();
            if (index < args.size() && args[index].kind() == ValueKind::Callback
                && args[index].callbackFunction() && *args[index].callbackFunction())
                (*args[index].callbackFunction())(a.at(0));
            continue;
        }
        // The id is read only if the frame is a Reply. An answer to another call means that both
        // sides are out of step, so the connection is dropped.
        if (type != Wire::FrameType::Reply || r.u32() != callId)
            return transportError(QStringLiteral("unexpected frame from the server"));
        // A nonzero byte marks a call that failed on the server. The frame has been read whole, so
        // the connection stays open for the next call.
        if (r.u8() != 0) {
            const QString code = r.str();
            result.error = RpcError{code, r.str()};
            return result;
        }
        // One empty value per argument; the server sends index and value pairs only for some of
        // them. With two arguments, an index of 2 is refused as malformed.
        result.params = QList<Value>(args.size());
        const int n = r.u16();
        for (int i = 0; i < n; ++i) {
            const int index = r.u16();
            auto v = r.value();
            if (!v || index >= result.params.size())
                return transportError(QStringLiteral("malformed reply"));
            result.params[index] = *v;
        }
        quint64 size = 0;
        auto res = r.value(&size);
        if (!res)
            return transportError(QStringLiteral("malformed reply"));
        result.result = *res;
        if (res->kind() != ValueKind::Stream)
            return result;
        break;
    }

    // The returned stream follows in chunks; it is spooled to a temporary file.
    const QString dir = m_settings.tempDir.isEmpty() ? QDir::tempPath() : m_settings.tempDir;
    auto file = std::make_shared<QTemporaryFile>(QDir(dir).filePath(QStringLiteral("tarvane-stream-XXXXXX")));
    // Failing to store the stream has to end the connection: its chunks are already on their way
    // and would be taken for the answer to the next call.
    if (!file->open())
        return transportError(QStringLiteral("cannot store the returned stream: %1").arg(file->errorString()));
    quint64 received = 0;
    for (;;) {
        Wire::FrameType type;
        QByteArrayView payload;
        if (!readFrame(type, payload, &why))
            return transportError(why);
        if (type == Wire::FrameType::Chunk) {
            // Six bytes stand before the data, the width of the u32 and u16 that also open an End
            // frame. A payload of 262150 bytes thus holds 262144 of data. The view must be written
            // out before the next readFrame.
            const qint64 n = payload.size() - 6;
            if (n < 0 || file->write(payload.constData() + 6, n) != n)
                return transportError(QStringLiteral("cannot store the returned stream"));
            received += quint64(n);
            continue;
        }
        if (type != Wire::FrameType::End)
            return transportError(QStringLiteral("unexpected frame in a returned stream"));
        Wire::Reader r(payload);
        r.u32();
        r.u16();
        const quint64 total = r.u64();
        const bool aborted = r.u8() != 0;
        // Compares the server's total with the bytes stored. The End frame has been read, so the
        // frames are still in step and only this call fails; the connection is kept.
        if (aborted || total != received) {
            CallResult e;
            e.error = RpcError::make(RpcErrorCode::Truncated,
                                     QStringLiteral("the returned stream is incomplete"));
            return e;
        }
        break;
    }
    file->flush();
    file->seek(0);
    // The result shares ownership of the temporary file, which is removed from disk when its last
    // owner lets go.
    result.result = Value::stream(file);
    return result;
}

bool RpcClient::httpRequest(const QByteArray &method, const QByteArray &target,
                            const QByteArray &contentType, const QByteArray &body,
                            QIODevice *bodyDevice, int &status, QByteArray &replyHeaderJson,
                            QByteArray &responseBody, std::shared_ptr<QIODevice> &responseStream,
                            QString *error)
{
    // Declared at this level because bodyDevice points into it until the last exchange is over.
    // The spooled copy can also be rewound, which a sequential source cannot, so a second sending
    // remains possible.
    std::unique_ptr<QTemporaryFile> spool;
    if (bodyDevice && bodyDevice->isSequential()) {
        // Content-Length must be known: spool a sequential source first.
        spool = std::make_unique<QTemporaryFile>();
        if (!spool->open()) {
            *error = QStringLiteral("cannot spool the upload");
            return false;
        }
        QByteArray buf(m_settings.chunkBytes, Qt::Uninitialized);
        qint64 n;
        // A read of zero bytes before the end means that no data is there yet: the loop waits, and
        // the test below skips the write for that round.
        while ((n = bodyDevice->read(buf.data(), buf.size())) > 0 || (n == 0 && !bodyDevice->atEnd() && bodyDevice->waitForReadyRead(ioWait())))
            if (n > 0)
                spool->write(buf.constData(), n);
        spool->seek(0);
        bodyDevice = spool.get();
    }
    // Kept for a second sending. For a caller's file this is the position it was handed over at,
    // which need not be 0.
    const qint64 bodyStart = bodyDevice ? bodyDevice->pos() : 0;

    // The server closes a keep-alive connection only while it holds no request: idle, or not
    // logged in past its limit. A request sent just as it does so meets a closed connection
    // and was never read, so it goes once more on a new connection. Only then: a connection
    // lost after a byte of the answer, or a fresh one lost, may have run the call.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() == 0)
        m_socket->waitForReadyRead(0); // a close already on its way is seen here
    if (m_socket && m_socket->bytesAvailable() > 0)
        m_socket->readAll(); // nothing is owed to us between requests
    // Taken after the short wait above, which may have changed the state. It also decides about a
    // resend: only a connection that was already open can have been closed for idleness.
    const bool reused = m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    if (!reused && !openHttpSocket(error))
        return false;
    bool closedUnanswered = false;
    if (httpExchange(method, target, contentType, body, bodyDevice, status, replyHeaderJson,
                     responseBody, responseStream, &closedUnanswered, error))
        return true;
    // A resend needs all three: an old connection, no byte of an answer, and a body that can go
    // back to its start. If one is missing, the first error stands.
    if (!reused || !closedUnanswered || (bodyDevice && !bodyDevice->seek(bodyStart)))
        return false;
    // No waiting for a server that is not there: one that died under the call may have run it.
    m_socket->abort();
    if (!openSocket(error))
        return false;
    // The last attempt: closedUnanswered is filled in again, but nobody looks at it.
    return httpExchange(method, target, contentType, body, bodyDevice, status, replyHeaderJson,
                        responseBody, responseStream, &closedUnanswered, error);
}

bool RpcClient::httpExchange(const QByteArray &method, const QByteArray &target,
                             const QByteArray &contentType, const QByteArray &body,
                             QIODevice *bodyDevice, int &status, QByteArray &replyHeaderJson,
                             QByteArray &responseBody, std::shared_ptr<QIODevice> &responseStream,
                             bool *closedUnanswered, QString *error)
{
    *closedUnanswered = false;
    bool answered = false;
    // Used for failures of the socket itself. Local ones, such as a source that cannot be read or
    // a malformed head, return false directly and leave closedUnanswered false, so they never
    // cause a resend.
    auto failed = [&]() {
        *closedUnanswered = !answered && m_socket->error() == QAbstractSocket::RemoteHostClosedError;
        return false;
    };
    qint64 length = body.size();
    // A device takes precedence over body for the length, and only what lies after its position is
    // counted.
    if (bodyDevice)
        length = qMax<qint64>(0, bodyDevice->size() - bodyDevice->pos());
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + m_settings.host.toUtf8()
                      + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    if (!m_token.isEmpty())
        head += "X-Tarvane-Session: " + m_token.toLatin1() + "\r\n";
    head += "\r\n";
    if (!writeAll(head + body, error))
        return failed();
    if (bodyDevice) {
        QByteArray buf(m_settings.chunkBytes, Qt::Uninitialized);
        qint64 left = length;
        while (left > 0) {
            const qint64 n = bodyDevice->read(buf.data(), qMin<qint64>(buf.size(), left));
            // Content-Length has already promised more bytes than the source gives. The request
            // can no longer be completed, so the connection is given up.
            if (n <= 0) {
                *error = QStringLiteral("reading the stream argument failed");
                m_socket->abort();
                return false;
            }
            if (!writeAll(QByteArray::fromRawData(buf.constData(), n), error))
                return failed();
            left -= n;
        }
    }

    // Response head
    QByteArray buffer;
    qsizetype end;
    auto waitMore = [&]() -> bool {
        if (m_socket->bytesAvailable() == 0 && !m_socket->waitForReadyRead(ioWait())) {
            *error = QStringLiteral("connection lost: %1").arg(m_socket->errorString());
            return failed();
        }
        buffer.append(m_socket->readAll());
        // Stays true once set, even when buffer is emptied again while a stream is written to its
        // file. From the first byte on, the call may have run and must not be repeated.
        answered = answered || !buffer.isEmpty();
        return true;
    };
    while ((end = Http::headEnd(buffer)) < 0) {
        // Stops a peer that never ends its head. The size is tested before each further read, so
        // the buffer can pass 64 KiB by one read.
        if (buffer.size() > (64 << 10)) {
            *error = QStringLiteral("malformed HTTP answer");
            return false;
        }
        if (!waitMore())
            return false;
    }
    HttpHead h;
    if (!Http::parseResponseHead(buffer.left(end), &h, error))
        return false;
    // What remains is the beginning of the body, which often arrives together with the head.
    buffer.remove(0, end);
    status = h.status;
    replyHeaderJson = h.header("x-tarvane-reply");
    const QByteArray token = h.header("x-tarvane-session");
    // An answer without the header leaves the token as it is; it is cleared only by
    // disconnectFromServer.
    if (!token.isEmpty())
        m_token = QString::fromLatin1(token);
    qint64 left = h.contentLength();
    // The body is measured by Content-Length alone; without it there is no telling where this
    // answer ends and the next begins.
    if (left < 0) {
        *error = QStringLiteral("HTTP answer without Content-Length");
        return false;
    }
    if (h.header("content-type").startsWith("application/octet-stream")) {
        const QString dir = m_settings.tempDir.isEmpty() ? QDir::tempPath() : m_settings.tempDir;
        auto file = std::make_shared<QTemporaryFile>(QDir(dir).filePath(QStringLiteral("tarvane-stream-XXXXXX")));
        if (!file->open()) {
            *error = QStringLiteral("cannot store the returned stream");
            return false;
        }
        for (;;) {
            // Takes no more than is still owed. With 1000 bytes left and 300 in the buffer, 300
            // are written and 700 remain to wait for. A length of 0 ends at once with an empty
            // file.
            const qint64 take = qMin<qint64>(left, buffer.size());
            if (take > 0 && file->write(buffer.constData(), take) != take) {
                *error = QStringLiteral("cannot store the returned stream");
                return false;
            }
            buffer.remove(0, take);
            left -= take;
            if (left == 0)
                break;
            if (!waitMore()) {
                *error = QStringLiteral("the returned stream is incomplete");
                return false;
            }
        }
        file->flush();
        file->seek(0);
        responseStream = file;
    } else {
        if (left > MaxJsonReply) {
            *error = QStringLiteral("the server's answer is larger than the message limit of %1 bytes").arg(MaxJsonReply);
            return false;
        }
        while (buffer.size() < left)
            if (!waitMore())
                return false;
        responseBody = buffer.left(left);
    }
    // The next httpRequest then finds the socket no longer connected and opens a new one, instead
    // of writing to one the server is about to close.
    if (!h.keepAlive())
        m_socket->disconnectFromHost();
    return true;
}

CallResult RpcClient::callHttp(const QString &name, const QList<Value> &args)
{
    // Splits at the first dot, so "A.B" becomes the path /datasnap/rest/A/B. Each part is
    // percent-encoded on its own, which keeps a slash inside a name from adding a path level.
    const qsizetype dot = name.indexOf(u'.');
    const QByteArray target = "/datasnap/rest/"
                              + QUrl::toPercentEncoding(name.left(dot)) + '/'
                              + QUrl::toPercentEncoding(dot < 0 ? QString() : name.mid(dot + 1));
    QJsonArray entries;
    QIODevice *streamDevice = nullptr;
    for (const Value &v : args) {
        if (v.kind() == ValueKind::Stream) {
            if (!v.device())
                return CallResult{RpcError::make(RpcErrorCode::BadArguments,
                                                 QStringLiteral("stream argument without a readable device")),
                                  {}, {}};
            streamDevice = v.device().get();
        }
        entries.append(v.toJson());
    }
    const QByteArray json = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    int status = 0;
    QByteArray replyHeader, body;
    std::shared_ptr<QIODevice> stream;
    QString why;
    bool ok;
    // A stream fills the request body, so the JSON arguments move into the query string; without
    // one they are the body.
    if (streamDevice)
        ok = httpRequest("POST", target + "?args=" + QUrl::toPercentEncoding(QString::fromUtf8(json)),
                         "application/octet-stream", {}, streamDevice, status, replyHeader, body,
                         stream, &why);
    else
        ok = httpRequest("POST", target, "application/json", json, nullptr, status, replyHeader,
                         body, stream, &why);
    if (!ok)
        return transportError(why);

    CallResult result;
    // When the body is a stream, the JSON part of the reply comes in the x-tarvane-reply header
    // instead.
    const QJsonObject reply = QJsonDocument::fromJson(stream ? replyHeader : body).object();
    if (status != 200) {
        const QJsonObject e = reply.value(QStringLiteral("error")).toObject();
        result.error = RpcError{e.value(QStringLiteral("code")).toString(),
                                e.value(QStringLiteral("message")).toString()};
        // An answer from something in between, such as a proxy's HTML page with status 502, does
        // not parse as JSON and leaves the code empty. The status is then all there is to report.
        if (result.error.code.isEmpty())
            result.error = RpcError::make(RpcErrorCode::Protocol, QStringLiteral("HTTP status %1").arg(status));
        return result;
    }
    // The reply names its values, while CallResult keeps them by position; the declaration gives
    // the index, and also the kind that fromJson needs to read each value.
    const MethodDecl *decl = m_table.find(name);
    if (!decl)
        return transportError(QStringLiteral("%1 is not in the client's method table").arg(name));
    result.params = QList<Value>(args.size());
    const QJsonObject outs = reply.value(QStringLiteral("out")).toObject();
    for (auto it = outs.begin(); it != outs.end(); ++it) {
        const int index = decl->paramIndex(it.key());
        // Names that are unknown or lie beyond the arguments passed are skipped; the other values
        // still arrive.
        if (index < 0 || index >= result.params.size())
            continue;
        if (auto v = Value::fromJson(it.value(), decl->params[index].kind))
            result.params[index] = *v;
    }
    if (stream) {
        result.result = Value::stream(stream);
    } else if (decl->result != ValueKind::None && decl->result != ValueKind::Stream) {
        if (auto v = Value::fromJson(reply.value(QStringLiteral("result")), decl->result))
            result.result = *v;
    }
    // Progress messages of an HTTP call arrive with its answer; they are delivered in order.
    for (const QJsonValue &cb : reply.value(QStringLiteral("callbacks")).toArray()) {
        const QJsonObject o = cb.toObject();
        const int index = decl->paramIndex(o.value(QStringLiteral("arg")).toString());
        // Run after the answer has been read in full, with the out values and result already set.
        // An entry that matches no callback argument is passed over.
        if (index >= 0 && index < args.size() && args[index].callbackFunction()
            && *args[index].callbackFunction())
            (*args[index].callbackFunction())(o.value(QStringLiteral("value")));
    }
    return result;
}
