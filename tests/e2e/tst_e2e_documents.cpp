// End-to-end document round trip against the real server program, on SQLite and PostgreSQL, over
// TCP and HTTP, as the client program does it: compress and CRC a file, look it up, upload it with
// progress reports, copy it out, release the stream and expand it back to the same bytes; then
// a document-list provider opened, changed and refreshed. A session without a login is refused
// every document call without losing the session or leaving an upload behind.
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "core/compressor.h"
#include "core/scrambler.h"
#include "e2e/packettools.h"
#include "e2e/enginerows.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 kStoreBlock = 16384;

QString scr(const QString &s) { return encodeArgument(ArgCoding::Scrambled, s); }
QString url(const QString &s) { return encodeArgument(ArgCoding::UrlScrambled, s); }

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A document of about 400 KiB: bilingual text lines between runs of random bytes, so that it
// compresses to many upload blocks and more than one transport chunk. Written to path; the
// bytes are returned.
QByteArray writeSampleDocument(const QString &path, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray doc;
    for (int line = 1; doc.size() < 400 * 1024; ++line) {
        doc += QStringLiteral("%1 سطر من تقرير الأرشيف / archive report line\n").arg(line).toUtf8();
        QByteArray noise(4 * int(gen.bounded(16, 128)), Qt::Uninitialized);
        gen.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        doc += noise;
    }
    // A CRC-32 with its top bit set travels as a negative Integer: make this one such.
    for (char tail = 0; tail < 64; ++tail) {
        if (!writeFile(path, doc))
            return QByteArray();
        if (GetFileCRC32(path) & 0x80000000u)
            return doc;
        doc.append(tail);
    }
    return QByteArray();
}

// The upload's progress reports: the byte count of each 16,384-byte block after the first, then 0.
QList<qint64> expectedProgress(qint64 size)
{
    QList<qint64> out;
    for (qint64 rest = size - qMin(size, kStoreBlock); rest > 0; rest -= kStoreBlock)
        out.append(qMin(rest, kStoreBlock));
    out.append(0);
    return out;
}

// Upload spool files the transports left in the server's Temp folder.
QStringList spoolFiles(const ServerHarness &server)
{
    return QDir(server.home() + QStringLiteral("/Temp"))
        .entryList({QStringLiteral("tarvane-upload-*")}, QDir::Files | QDir::Hidden);
}

struct Docs : WireClient
{

    CallResult docExists(quint32 crc, const QString &name)
    {
        return call("DocExists", {Value::int32(qint32(crc)), Value::string(name), Value(), Value(), Value::int32(0)});
    }
    CallResult docAddNew(const QString &name, const QString &clientPath, qint64 plainSize, quint32 crc,
                         const QString &packedFile, QList<qint64> *progress)
    {
        auto stream = std::make_shared<QFile>(packedFile);
        if (!stream->open(QIODevice::ReadOnly))
            return CallResult{RpcError::make(RpcErrorCode::Internal, stream->errorString()), {}, {}};
        return call("DocAddNew", {Value::string(name), Value::string(clientPath), Value::currency(Currency{}),
                                  Value::int32(1), Value::int32(qint32(plainSize)), Value::int32(qint32(crc)),
                                  Value::int32(0), Value::stream(stream),
                                  Value::callback([progress](const QJsonValue &v) {
                                      progress->append(qint64(v.toDouble()));
                                  })});
    }
    CallResult docCopyOut(int doc, const QString &checkPath)
    {
        return call("DocCopyOut", {Value::int32(1), Value::int32(doc), Value::int32(0), Value::string(checkPath), Value()});
    }
};

} // namespace

class TestE2EDocuments : public QObject
{
    Q_OBJECT

private:
    // A started server for the row's engine; null after a failure (logged).
    static std::unique_ptr<ServerHarness> startServer(bool postgres)
    {
        auto server = std::make_unique<ServerHarness>(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        if (!server->start()) {
            qWarning("%s", qPrintable(server->errorText()));
            return nullptr;
        }
        return server;
    }

private slots:
    void rows_data()
    {
        E2ERows::addEnginesAndTransports();
    }

    void documentRoundTrip_data() { rows_data(); }

    void documentRoundTrip()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, http);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        auto server = startServer(postgres);
        QVERIFY(server);
        Docs c;
        QString error;
        QVERIFY2(server->connectClient(c, http, &error), qPrintable(error));

        // The client's side: the document, its block-compressed form and its CRC-32. Arabic
        // names and blanks reach the server in the HTTP upload's query string too.
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString name = QStringLiteral("تقرير سنوي 2026.pdf");
        const QString plainFile = work.filePath(name);
        const QByteArray original = writeSampleDocument(plainFile, 1);
        QVERIFY(!original.isEmpty());
        const QString packedFile = work.filePath(QStringLiteral("upload.z"));
        QVERIFY(FCompress(plainFile, packedFile));
        const QByteArray packed = readFile(packedFile);
        QVERIFY(packed.size() > 4 * kStoreBlock);
        const quint32 crc = GetFileCRC32(plainFile);

        // Unknown content: no document, the name comes back as the server would store it.
        CallResult r = c.docExists(crc, name);
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QVERIFY(!r.result.toBool());
        QCOMPARE(r.out(1).toString(), name);
        QCOMPARE(r.out(2).toInt32(), 0);

        QList<qint64> progress;
        r = c.docAddNew(name, work.path() + u'/', original.size(), crc, packedFile, &progress);
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        const int doc = r.result.toInt32();
        QVERIFY2(doc > 0, qPrintable(c.errorMessage()));
        QCOMPARE(progress, expectedProgress(packed.size()));
        QCOMPARE(spoolFiles(*server), QStringList());

        // Now the content is known, in the root folder.
        r = c.docExists(crc, name);
        QVERIFY(r.ok() && r.result.toBool());
        QCOMPARE(r.out(2).toInt32(), doc);
        QCOMPARE(r.out(3).toString(), server->archiveName());

        // Copy-out hands back the stored stream unchanged; it expands to the original bytes.
        const QString checkPath = QStringLiteral("/home/مستخدم/My Documents/");
        r = c.docCopyOut(doc, checkPath);
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QVERIFY2(r.result.device(), qPrintable(c.errorMessage()));
        const int index = r.out(4).toInt32();
        QVERIFY(index >= 0);
        const QString returnedFile = work.filePath(QStringLiteral("returned.z"));
        QVERIFY(writeFile(returnedFile, r.result.device()->readAll()));
        r.result.device()->close();
        QCOMPARE(readFile(returnedFile), packed);
        const QString expandedFile = work.filePath(QStringLiteral("expanded.pdf"));
        QVERIFY(FDecompress(returnedFile, expandedFile));
        QCOMPARE(readFile(expandedFile), original);
        QCOMPARE(GetFileCRC32(expandedFile), crc);
        r = c.call("FreeFileList", {Value::int32(index)});
        QVERIFY(r.ok() && r.result.toBool());

        // The document list: a provider with a criteria ("*" is the wildcard), opened, changed
        // and refreshed. The copy-out marked the row checked out to the client's folder.
        const QString provider = QStringLiteral("DocListE2E");
        r = c.call("SetProviderSQLEncr",
                   {Value::string(scr(provider)),
                    Value::string(url(QStringLiteral("Select Doc_id, Doc_name, Doc_path, Status_ID From Doc_Store"))),
                    Value::string(url(QStringLiteral("Doc_name like 'تقرير*'")))});
        QVERIFY2(r.ok() && r.result.toBool(), qPrintable(r.error.message + c.errorMessage()));
        r = c.call("Provider_Open", {Value::string(provider)});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        const QByteArray rows = r.result.toBytes();
        QCOMPARE(packetRowCount(rows), 1);
        QCOMPARE(packetValue(rows, 0, QStringLiteral("Doc_id")).toInt(), doc);
        QCOMPARE(packetValue(rows, 0, QStringLiteral("Doc_name")).toString(), name);
        QCOMPARE(packetValue(rows, 0, QStringLiteral("Status_ID")).toInt(), 1);
        QCOMPARE(packetValue(rows, 0, QStringLiteral("Doc_path")).toString(), checkPath);

        const QString renamed = QStringLiteral("تقرير سنوي نهائي.pdf");
        r = c.call("Provider_ApplyUpdates", {Value::string(provider),
                                             Value::bytes(editFirstRowDelta(rows, QStringLiteral("Doc_name"), renamed)),
                                             Value::int32(0), Value()});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QCOMPARE(r.out(3).toInt32(), 0);
        r = c.call("Provider_Refresh", {Value::string(provider)});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QCOMPARE(packetRowCount(r.result.toBytes()), 1);
        QCOMPARE(packetValue(r.result.toBytes(), 0, QStringLiteral("Doc_name")).toString(), renamed);
    }

    void emptyDocument_data() { rows_data(); }

    // An empty file compresses to an empty stream: a stream argument and a stream result of no
    // bytes, which are not "no stream".
    void emptyDocument()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, http);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        auto server = startServer(postgres);
        QVERIFY(server);
        Docs c;
        QString error;
        QVERIFY2(server->connectClient(c, http, &error), qPrintable(error));

        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString plainFile = work.filePath(QStringLiteral("empty.txt"));
        QVERIFY(writeFile(plainFile, QByteArray()));
        const QString packedFile = work.filePath(QStringLiteral("empty.z"));
        QVERIFY(FCompress(plainFile, packedFile));
        QCOMPARE(QFileInfo(packedFile).size(), 0);
        QCOMPARE(GetFileCRC32(plainFile), 0u);

        QList<qint64> progress;
        CallResult r = c.docAddNew(QStringLiteral("empty.txt"), QString(), 0, 0, packedFile, &progress);
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        const int doc = r.result.toInt32();
        QVERIFY2(doc > 0, qPrintable(c.errorMessage()));
        QVERIFY(progress.isEmpty()); // no block, so no report at all
        r = c.docExists(0, QStringLiteral("empty.txt"));
        QVERIFY(r.ok() && r.result.toBool());
        QCOMPARE(r.out(2).toInt32(), doc);

        r = c.docCopyOut(doc, QStringLiteral("/tmp/"));
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QVERIFY2(r.result.device(), qPrintable(c.errorMessage()));
        QCOMPARE(r.result.device()->readAll(), QByteArray());
        r.result.device()->close();
        QVERIFY(c.call("FreeFileList", {r.out(4)}).result.toBool());
    }

    void documentCallsNeedALogin_data() { rows_data(); }

    void documentCallsNeedALogin()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, http);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");
        auto server = startServer(postgres);
        QVERIFY(server);
        Docs c;
        QString error;
        QVERIFY2(server->connectClient(c, http, &error, false), qPrintable(error));

        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString plainFile = work.filePath(QStringLiteral("doc.txt"));
        const QByteArray original = writeSampleDocument(plainFile, 7);
        QVERIFY(!original.isEmpty());
        const QString packedFile = work.filePath(QStringLiteral("doc.z"));
        QVERIFY(FCompress(plainFile, packedFile));
        QVERIFY(QFileInfo(packedFile).size() > ClientSettings().chunkBytes);
        const quint32 crc = GetFileCRC32(plainFile);
        const QString notLoggedIn = QString::fromLatin1(RpcErrorCode::NotLoggedIn);

        // An upload of several transport chunks is refused whole: no progress, nothing spooled
        // or stored, and the session goes on.
        QList<qint64> progress;
        CallResult r = c.docAddNew(QStringLiteral("doc.txt"), QString(), original.size(), crc, packedFile, &progress);
        QCOMPARE(r.error.code, notLoggedIn);
        QVERIFY(progress.isEmpty());
        r = c.docExists(crc, QStringLiteral("doc.txt"));
        QCOMPARE(r.error.code, notLoggedIn);
        r = c.docCopyOut(1, QStringLiteral("/tmp/"));
        QCOMPARE(r.error.code, notLoggedIn);
        QVERIFY(!r.result.device());
        r = c.call("FreeFileList", {Value::int32(0)});
        QCOMPARE(r.error.code, notLoggedIn);
        QCOMPARE(spoolFiles(*server), QStringList());
        QCOMPARE(QDir(server->storagePath()).entryList(QDir::Files | QDir::Hidden), QStringList());

        // The same session, once logged in, is served.
        QVERIFY2(server->login(c.rpc(), &error), qPrintable(error));
        r = c.docExists(crc, QStringLiteral("doc.txt"));
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        QVERIFY(!r.result.toBool());
    }
};

QTEST_GUILESS_MAIN(TestE2EDocuments)
#include "tst_e2e_documents.moc"
