// End to end: pages scanned from SANE's test scanner (through the scanning helper) into one multi-page TIFF are added to a
// fresh archive of the real server program (SQLite and PostgreSQL) as the client adds a
// document, and come back out as the same three-page TIFF.
#include "imagingtestutil.h"

#include "appserver/rpcclient.h"
#include "core/compressor.h"
#include "core/scrambler.h"
#include "e2e/serverharness.h"
#include "e2e/wireclient.h"
#include "imaging/imageio.h"
#include "imaging/scanform.h"

#include <QSignalSpy>

// Takes one document through the whole chain: three scans become one TIFF, which is compressed,
// sent to a server, fetched again and expanded. The CRC-32 taken from the TIFF before upload is
// compared with that of the expanded copy, so a change anywhere between the two shows. Each data
// row builds its own scan window, work folder and server, so the SQLite and PostgreSQL runs share
// only the program home.
class TestE2EScan : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        initImagingTestEnvironment(m_home);
    }

    void scannedDocumentEntersTheArchive_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void scannedDocumentEntersTheArchive()
    {
        QFETCH(bool, postgres);
        if (postgres && !ServerHarness::postgresAvailable())
            QSKIP("TARVANE_TEST_PG is not set");

        // Scan three pages and write them as the window's TIFF output.
        QTemporaryDir work;
        // The space and the Arabic letters carry a non-ASCII name through the TIFF writer, the
        // compressor and the server call.
        const QString target = work.filePath(QStringLiteral("مسح 2026.tiff"));
        // Stands in for the save dialog, which would otherwise wait for a user, and must be set
        // before Ok() asks for a name.
        TScanForm::setSaveChooser([&](QWidget *, const QString &, const QString &, const QString &) { return target; });
        TScanForm form;
        QVERIFY(form.selectDevice(0));
        QVERIFY(form.setOptions({{QStringLiteral("resolution"), 75},
                                 {QStringLiteral("mode"), QStringLiteral("Gray")},
                                 {QStringLiteral("source"), QStringLiteral("Flatbed")}}));
        for (int i = 0; i < 3; ++i) {
            // The spy is created before Scan(), so a scan that finishes quickly cannot signal
            // unseen. Each page gets a new spy and so waits for its own signal.
            QSignalSpy done(&form, &TScanForm::scanFinished);
            form.Scan();
            QVERIFY(done.wait(60000));
            QVERIFY2(form.lastScanError().isEmpty(), qPrintable(form.lastScanError()));
        }
        QCOMPARE(form.FileNameList.size(), 3);
        form.setOutputKind(TScanForm::OutputTiff);
        form.Ok();
        QCOMPARE(form.ResultFileNameList, QStringList{target});

        ServerHarness server(postgres ? ServerHarness::PostgreSQL : ServerHarness::SQLite);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        WireClient rpc;
        QString error;
        QVERIFY2(server.connectClient(rpc, false, &error), qPrintable(error));

        // Added as the archive window adds a file: block-compressed, with its CRC-32.
        const QString packed = work.filePath(QStringLiteral("upload.z"));
        QVERIFY(FCompress(target, packed));
        // The checksum and the size sent below belong to the plain TIFF, while the stream carries
        // the packed file.
        const quint32 crc = GetFileCRC32(target);
        auto stream = std::make_shared<QFile>(packed);
        QVERIFY(stream->open(QIODevice::ReadOnly));
        const QString name = QFileInfo(target).fileName();
        CallResult r = rpc.call(QStringLiteral("TdocAdmin.DocAddNew"),
                                {Value::string(name), Value::string(work.path() + u'/'), Value::currency(Currency{}),
                                 Value::int32(1), Value::int32(qint32(QFileInfo(target).size())), Value::int32(qint32(crc)),
                                 Value::int32(0), Value::stream(stream), Value::callback([](const QJsonValue &) {})});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        const int doc = r.result.toInt32();
        QVERIFY(doc > 0);

        // The new document's number from the first call is the key for fetching it back.
        r = rpc.call(QStringLiteral("TdocAdmin.DocCopyOut"),
                     {Value::int32(1), Value::int32(doc), Value::int32(0), Value::string(work.path() + u'/'), Value()});
        QVERIFY2(r.ok() && r.result.device(), qPrintable(r.error.message));
        const QString returned = work.filePath(QStringLiteral("returned.z"));
        {
            // The inner block closes the file, which flushes its last bytes to disk before
            // FDecompress opens it by name.
            QFile out(returned);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(r.result.device()->readAll());
        }
        r.result.device()->close();
        const QString expanded = work.filePath(QStringLiteral("expanded.tiff"));
        QVERIFY(FDecompress(returned, expanded));
        QCOMPARE(GetFileCRC32(expanded), crc);
        QCOMPARE(tiffPages(expanded), 3);
        // Pages count from 0 here, so page 2 is matched with the third scan.
        QCOMPARE(imaging::readTiffPage(expanded, 2).size(), imaging::readImage(form.FileNameList[2]).size());
    }
};

QTEST_MAIN(TestE2EScan)
#include "tst_e2e_scan.moc"
