// The document store over the wire: an in-process application server with the real server
// classes on a fresh archive (SQLite, and PostgreSQL when TARVANE_TEST_PG is set), called as
// the client program calls it. Files are checked on disk, rows in the database.
#include "appserver/appserver.h"
#include "appserver/codings.h"
#include "appserver/rpcclient.h"
#include "e2e/uploadcontent.h"
#include "e2e/wireclient.h"
#include "core/paths.h"
#include "core/compressor.h"
#include "core/scrambler.h"
#include "core/writefault.h"
#include "db/archivedatabase.h"
#include "db/archivelease.h"
#include "db/tx11adoconnection.h"
#include "server/context/servercontext.h"
#include "server/frame/tdocadmin.h"
#include "server/host/newarchive.h"
#include "server/host/serverprompt.h"
#include "server/methodadmin/tmethodadmin.h"
#include "server/security/credentialstore.h"
#include "server/security/screenrights.h"
#include "server/security/securityservices.h"
#include "server/security/sessionsecurity.h"
#include "server/store/foldercodes.h"
#include "server/store/departedstaging.h"
#include "server/store/namedstoredfiles.h"
#include "server/store/storagefiles.h"
#include "server/store/storedcontent.h"
#include "maintenance/storagecheck.h"

#include "server/archivefixture.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QDir>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include "data/dataset.h"
#include "data/field.h"

#include <array>
#include <barrier>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

const QString kNoPermission = QStringLiteral("You have no premission to do this task");

// The refusal's first line: a refusal for a missing folder or document right names it on a
// second line.
QString firstLine(const QString &message)
{
    return message.section(u'\n', 0, 0);
}
const QString kClerkPassword = QStringLiteral("clerk-Pw1");
constexpr int kAdmin = 2;
constexpr int kClerk = 4;

QByteArray packed(const QByteArray &plain) { return packedContent(plain); }
QByteArray unpacked(const QByteArray &stream) { return unpackedContent(stream); }
int crcOf(const QByteArray &plain) { return plainCrc(plain); }

// A one-byte file at path, standing for a staging file a write left behind.
bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

// Directories the server may not write into for the scope: made immutable as root (whom no
// mode keeps out), else without write permission. ok() is false when neither holds.
class Unwritable
{
public:
    explicit Unwritable(const QStringList &dirs) : m_dirs(dirs)
    {
        for (const QString &d : m_dirs)
            set(d, true);
        QFile probe(m_dirs.value(0) + QStringLiteral("/.probe"));
        m_ok = !m_dirs.isEmpty() && !probe.open(QIODevice::WriteOnly);
        if (!m_ok)
            probe.remove();
    }
    ~Unwritable()
    {
        for (const QString &d : m_dirs)
            set(d, false);
    }
    bool ok() const { return m_ok; }

private:
    static void set(const QString &dir, bool on)
    {
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), dir});
        else
            QFile::setPermissions(dir, on ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QStringList m_dirs;
    bool m_ok = false;
};

class Client : public WireClient
{
public:
    using WireClient::WireClient;

    // DocAddNew of bytes (sent block-compressed, declared by their CRC and size unless crc or
    // size are given); *reports receives the progress numbers.
    int addDoc(const QString &name, int folder, const QByteArray &bytes, QList<qint64> *reports = nullptr,
               const QString &path = QStringLiteral("/home/user/"), qint64 treatment = 0,
               std::optional<int> crc = std::nullopt, std::optional<int> size = std::nullopt)
    {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(packed(bytes));
        buffer->open(QIODevice::ReadOnly);
        Value cb = Value::callback([reports](const QJsonValue &v) {
            if (reports)
                reports->append(qint64(v.toDouble()));
        });
        return integer(QStringLiteral("DocAddNew"),
                       {Value::string(name), Value::string(path), Value::currency(Currency::fromWhole(treatment)),
                        Value::int32(folder), Value::int32(size.value_or(int(bytes.size()))), Value::int32(crc.value_or(crcOf(bytes))),
                        Value::int32(0), Value::stream(buffer), cb});
    }
    bool checkIn(int doc, int folder, const QByteArray &bytes, const QString &remark = QString(),
                 std::optional<int> crc = std::nullopt, std::function<void()> progress = {})
    {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(packed(bytes));
        buffer->open(QIODevice::ReadOnly);
        return boolean(QStringLiteral("DocCheckIn"),
                       {Value::currency(Currency{}), Value::int32(folder), Value::int32(doc),
                        Value::int32(crc.value_or(crcOf(bytes))), Value::int32(int(bytes.size())), Value::int32(0),
                        Value::stream(buffer), Value::string(remark), Value::callback([progress](const QJsonValue &) {
                            if (progress)
                                progress();
                        })});
    }
    // DocCopyOut / DocCopyOutForPreview: the plain bytes (null when refused) and the index.
    QByteArray copyOut(const QString &method, int folder, int doc, int *index = nullptr,
                       const QString &checkPath = QStringLiteral("/tmp/out/"))
    {
        const CallResult r = call(method, {Value::int32(folder), Value::int32(doc), Value::int32(0),
                                           Value::string(checkPath), Value()});
        if (!r.ok() || !r.result.device())
            return QByteArray();
        if (index)
            *index = r.out(4).toInt32();
        const QByteArray plain = unpacked(r.result.device()->readAll());
        return plain.isNull() ? QByteArray("") : plain;
    }
    int folderAdd(int parent, const QString &name, const QString &users = QString())
    {
        return integer(QStringLiteral("FolderAdd"),
                       {Value::int32(parent), Value::string(name), Value::string(users), Value::int32(0)});
    }

};

// Rounds of two sessions that each make one call at the same moment: both wait at a barrier,
// then one or the other starts up to 3 ms later, so that every order the calls can take comes
// up (one before the other, or each planned before the other commits). `call(side, client,
// round)` makes side's call; what each answered, and its text when refused, is kept per round.
struct RacedRounds
{
    bool loggedIn[2] = {false, false};
    std::vector<char> answered[2];
    std::vector<QString> refusals[2];
    bool both(int round) const { return answered[0][size_t(round)] && answered[1][size_t(round)]; }
};

template <typename Call>
RacedRounds raceTwoSessions(quint16 port, const std::array<std::pair<QString, QString>, 2> &logins, int rounds,
                            Call call)
{
    static const int stagger[] = {0, 1000, 3000, 0, -1000, -3000, 500, -500};
    RacedRounds r;
    std::barrier sync(2);
    std::vector<std::thread> threads;
    for (int side = 0; side < 2; ++side) {
        r.answered[side].assign(size_t(rounds), 0);
        r.refusals[side].resize(size_t(rounds));
    }
    for (int side = 0; side < 2; ++side)
        threads.emplace_back([&, side] {
            Client k(port);
            r.loggedIn[side] = k.login(logins[size_t(side)].first, logins[size_t(side)].second);
            for (int round = 0; round < rounds; ++round) {
                sync.arrive_and_wait();
                const int late = stagger[round % std::size(stagger)] * (side == 0 ? -1 : 1);
                if (late > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(late));
                const bool ok = r.loggedIn[side] && call(side, k, round);
                r.answered[side][size_t(round)] = ok;
                if (!ok)
                    r.refusals[side][size_t(round)] = k.errorMessage();
            }
        });
    for (std::thread &t : threads)
        t.join();
    return r;
}

} // namespace

class TestStore : public QObject, protected ServerArchiveFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void engines_data();
    void uploadAndCopyOut_data() { engines_data(); }
    void uploadAndCopyOut();
    void foldersAndCodes_data() { engines_data(); }
    void foldersAndCodes();
    void concurrentFolderCodes_data() { engines_data(); }
    void folderDeleteWaitsForAnUpload_data() { engines_data(); }
    void folderDeleteWaitsForAnUpload();
    void concurrentFolderCodes();
    void checkInUndoAndLocks_data() { engines_data(); }
    void checkInUndoAndLocks();
    void moveAndDelete_data() { engines_data(); }
    void moveAndDelete();
    void concurrentMovesLoseNothing_data();
    void concurrentMovesLoseNothing();
    void checkInRacingDeleteLeavesNothing_data();
    void checkInRacingDeleteLeavesNothing();
    void racedChangesKeepCountsAndFiles_data();
    void racedChangesKeepCountsAndFiles();
    void racedTreatmentLocksHaveOneWinner_data();
    void racedTreatmentLocksHaveOneWinner();
    void documentsOfAGoneTreatment_data() { engines_data(); }
    void documentsOfAGoneTreatment();
    void racesWithATreatmentsDelete_data();
    void racesWithATreatmentsDelete();
    void changesTakeAFileAwaitingItsRename_data();
    void changesTakeAFileAwaitingItsRename();
    void storageCheckNamesUnnamedFiles_data() { engines_data(); }
    void storageCheckNamesUnnamedFiles();
    void uploadsAreChecked_data() { engines_data(); }
    void uploadsAreChecked();
    void damagedStoredFilesAreRefused_data();
    void damagedStoredFilesAreRefused();
    void olderRowsWithUncheckedCrc_data() { engines_data(); }
    void olderRowsWithUncheckedCrc();
    void sizesPast2GiB_data() { engines_data(); }
    void sizesPast2GiB();
    void declaredSizeModulo2Pow32();
    void writeFaultsAreToldPlainly();
    void fullDiskIsTheMethodsRefusal_data();
    void fullDiskIsTheMethodsRefusal();
    void unwritableStorageIsToldPlainly_data() { engines_data(); }
    void unwritableStorageIsToldPlainly();
    void handOutsDecodeAnUnchangedFileOnce_data() { engines_data(); }
    void handOutsDecodeAnUnchangedFileOnce();
    void uploadsExpandingPastTheirSizeAreRefused_data() { engines_data(); }
    void uploadsExpandingPastTheirSizeAreRefused();
    void treatments_data() { engines_data(); }
    void treatments();
    void namesBecomingPathsAreChecked_data() { engines_data(); }
    void namesBecomingPathsAreChecked();
    void objectTableFiles_data() { engines_data(); }
    void objectTableFiles();
    void failedUploadLeavesNothing_data() { engines_data(); }
    void failedUploadLeavesNothing();
    void leftoversOfInterruptedWrites_data() { engines_data(); }
    void leftoversOfInterruptedWrites();
    void sweepTakesOnlyAbandonedStaging_data() { engines_data(); }
    void sweepTakesOnlyAbandonedStaging();
    void departedServersDeletionsAreSettled_data() { engines_data(); }
    void departedServersDeletionsAreSettled();
    void folderCodeText();
    void documentVisibility_data() { engines_data(); }
    void documentVisibility();
    void duplicatesTellOnlyVisiblePlaces_data() { engines_data(); }
    void duplicatesTellOnlyVisiblePlaces();
    void assignmentsAndTreatments_data() { engines_data(); }
    void assignmentsAndTreatments();
    void storedNamesFollowDocumentRights_data() { engines_data(); }
    void storedNamesFollowDocumentRights();

private:
    bool makeArchive(bool postgres);
    // makeArchive, then a session logged in on it as Admin; null when either fails.
    std::unique_ptr<Client> adminOnNewArchive(bool postgres);
    QString folderDir(int folder);
    QString currentFile(int doc);
    // A new archive, Admin's session on it, and one document "a.txt" holding "a" in a folder of
    // the root: what the staging tests leave their files beside.
    struct OneDocument
    {
        std::unique_ptr<Client> c;
        int folder = 0, doc = 0;
        QString dir, committed; // the folder's directory, the document's stored file
    };
    std::optional<OneDocument> oneDocumentArchive(bool postgres);
    // The clerk's rights on a folder (and, with doc, on one document of it).
    void grant(int user, int folder, int folderMask, int docMask, int doc = 0);
    // Folders A and B with documents a1..a3 and b1; current assignments naming user 7 (a1), the
    // clerk among others (a2), the clerk's group (a3) and the clerk (b1). The clerk has no rights
    // of his own, rights on A by his row, none on B, and not "View All Document".
    struct Visibility
    {
        int a = 0, b = 0, a1 = 0, a2 = 0, a3 = 0, b1 = 0;
    };
    Visibility seedVisibility(Client &admin, int folderMask);

    QString m_storage;
};

void TestStore::initTestCase()
{
    QString error;
    // TMethodAdmin too: its file methods are the store's.
    QVERIFY2(startServer(&error, RegisterObjectTableServices), qPrintable(error));
}

void TestStore::cleanupTestCase() { m_server->stop(); }

void TestStore::cleanup()
{
    dropArchive();
}

void TestStore::engines_data()
{
    addEngineRows();
}

std::unique_ptr<Client> TestStore::adminOnNewArchive(bool postgres)
{
    if (!makeArchive(postgres))
        return nullptr;
    auto c = std::make_unique<Client>(m_server->tcpPort());
    if (!c->login(QStringLiteral("Admin"), kAdminPassword)) {
        qWarning("Admin could not log in on the new archive");
        return nullptr;
    }
    return c;
}

bool TestStore::makeArchive(bool postgres)
{
    // The storage folder on the file system of the server's spool folder, as on a real server.
    if (!createArchive(postgres, QStringLiteral("sto"), true, &m_storage))
        return false;
    QString error;
    CredentialStore store(*m_conn);
    // A staff group and its clerk, with every right of their own (rows per folder narrow them).
    if (!m_conn->execBound(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features, wFeatures) "
                                          "VALUES (3, 0, 'Staff', 0, '1'), (4, 3, 'clerk', 0, '')"),
                           {}))
        return false;
    if (!store.setPassword(CredentialStore::Kind::Account, kClerk, kClerkPassword, &error))
        return false;
    // ... and every screen ("View All Document" among them).
    if (!ScreenRights::writeMissing(*m_conn, kClerk, ScreenRights::AllBits, &error))
        return false;
    serveArchive(m_storage);
    return true;
}

QString TestStore::folderDir(int folder)
{
    const QString map = scalar(QStringLiteral("SELECT Map FROM Folders WHERE Folder_id = %1").arg(folder)).toString();
    return map.isEmpty() ? m_storage + u'/' : m_storage + u'/' + map + u'/';
}

std::optional<TestStore::OneDocument> TestStore::oneDocumentArchive(bool postgres)
{
    OneDocument o;
    o.c = adminOnNewArchive(postgres);
    if (!o.c)
        return std::nullopt;
    o.folder = o.c->folderAdd(1, QStringLiteral("F"));
    o.doc = o.c->addDoc(QStringLiteral("a.txt"), o.folder, QByteArray("a"));
    o.dir = folderDir(o.folder);
    o.committed = currentFile(o.doc);
    if (o.folder <= 0 || o.doc <= 0 || o.committed.isEmpty())
        return std::nullopt;
    return o;
}

QString TestStore::currentFile(int doc)
{
    const auto r = rows(QStringLiteral("SELECT v.Folder_ID, v.Doc_map FROM Doc_Ver v INNER JOIN Doc_Store s ON "
                                       "s.Doc_id = v.Doc_id AND s.Doc_ver = v.Doc_ver WHERE s.Doc_id = %1")
                            .arg(doc));
    if (r.isEmpty())
        return QString();
    return folderDir(r[0].value("folder_id").toInt()) + r[0].value("doc_map").toString();
}

void TestStore::grant(int user, int folder, int folderMask, int docMask, int doc)
{
    m_conn->execBound(QStringLiteral("DELETE FROM SecFolderDoc WHERE User_id = ? AND Folder_ID = ? AND Doc_ID = ?"),
                      {user, folder, doc});
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO SecFolderDoc (User_id, Folder_ID, Doc_ID, Treatment_ID, Folder_perm, "
                                             "Doc_perm, Treat_Perm) VALUES (?, ?, ?, 0, ?, ?, 4095)"),
                              {user, folder, doc, folderMask, docMask}));
}

void TestStore::uploadAndCopyOut()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);

    // Root folder 1 keeps its files in the storage folder itself. Bytes that do not compress
    // travel in three blocks of the upload.
    QByteArray big(40000, Qt::Uninitialized);
    QRandomGenerator rng(38);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(rng.generate());
    const qint64 sent = packed(big).size();
    QVERIFY(sent > 2 * 16384 && sent < 3 * 16384);
    QList<qint64> reports;
    const int doc = c->addDoc(QStringLiteral("Report.PDF"), 1, big, &reports);
    QVERIFY2(doc > 0, qPrintable(c->errorMessage()));
    QCOMPARE(reports, (QList<qint64>{16384, sent - 2 * 16384, 0})); // no report for the first block
    const auto row = rows(QStringLiteral("SELECT * FROM Doc_Store WHERE Doc_id = %1").arg(doc));
    QCOMPARE(row.size(), 1);
    QCOMPARE(row[0].value("doc_name").toString(), QStringLiteral("Report.PDF"));
    QCOMPARE(row[0].value("owner_user_id").toInt(), kAdmin);
    QCOMPARE(row[0].value("doc_ver").toInt(), 0);
    const QString map = scalar(QStringLiteral("SELECT Doc_map FROM Doc_Ver WHERE Doc_id = %1").arg(doc)).toString();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(map).hasMatch());
    QFile stored(m_storage + u'/' + map);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), packed(big));
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = 1")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE Op_doc = 1 AND OP_Remarks = 'New Doc :Report.PDF'")).toInt(), 1);

    // Small uploads: one final report; an empty one none.
    reports.clear();
    QVERIFY(c->addDoc(QStringLiteral("small.txt"), 1, QByteArray(100, 'x'), &reports) > 0);
    QCOMPARE(reports, (QList<qint64>{0}));
    reports.clear();
    const int empty = c->addDoc(QStringLiteral("empty"), 1, QByteArray(), &reports, QString());
    QVERIFY(empty > 0);
    QVERIFY(reports.isEmpty());

    // A document into a sub-folder lands in the folder's directory; a treatment is audited.
    const int folder = c->folderAdd(1, QStringLiteral("Letters"));
    QVERIFY2(folder > 0, qPrintable(c->errorMessage()));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id) VALUES (77, ?)"), {folder}));
    const int letter = c->addDoc(QStringLiteral("letter.docx"), folder, QByteArray("letter body"), nullptr,
                                QStringLiteral("/home/user/"), 77);
    QVERIFY(letter > 0);
    QVERIFY(QFile::exists(currentFile(letter)));
    QVERIFY(currentFile(letter).startsWith(folderDir(folder)));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = 'New Doc :letter.docx Treatment_ID:77'")).toInt(), 1);

    // Names longer than 256 characters are refused, 256 accepted.
    QCOMPARE(c->addDoc(QString(257, u'a'), 1, QByteArray("x1")), 0);
    QCOMPARE(c->errorMessage(), QStringLiteral(" Length of file name Exceed 256 charachter."));
    QVERIFY(c->addDoc(QString(256, u'b'), 1, QByteArray("x2")) > 0);

    // DocExists: a stored CRC answers the document and its folder path.
    CallResult ex = c->call(QStringLiteral("DocExists"), {Value::int32(crcOf("letter body")),
                                                         Value::string(QStringLiteral("n")), Value(), Value(), Value::int32(0)});
    QVERIFY(ex.ok() && ex.result.toBool());
    QCOMPARE(ex.out(2).toInt32(), letter);
    QVERIFY(ex.out(3).toString().endsWith(QStringLiteral("\\Letters")));
    ex = c->call(QStringLiteral("DocExists"), {Value::int32(999), Value::string(QStringLiteral("n")), Value(), Value(), Value::int32(0)});
    QVERIFY(ex.ok() && !ex.result.toBool());
    QCOMPARE(ex.out(1).toString(), QStringLiteral("n")); // no naming option set: the name stays

    // Copy-out hands back the stored bytes and marks the document; the preview changes nothing.
    int index = -1;
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc, &index), big);
    QCOMPARE(index, 0);
    QCOMPARE(scalar(QStringLiteral("SELECT Status_id FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 0);
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOut"), 0, doc, &index, QStringLiteral("/home/user/out/")), big);
    QCOMPARE(index, 1);
    const auto out = rows(QStringLiteral("SELECT Status_id, User_id, Doc_path FROM Doc_Store WHERE Doc_id = %1").arg(doc));
    QCOMPARE(out[0].value("status_id").toInt(), 1);
    QCOMPARE(out[0].value("doc_path").toString(), QStringLiteral("/home/user/out/"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE Op_doc = 8 AND OP_Remarks = 'Copy out  Doc ID:%1'").arg(doc)).toInt(), 1);

    // Released entries keep their positions; a second release still answers True.
    QVERIFY(c->boolean(QStringLiteral("FreeFileList"), {Value::int32(1)}));
    QVERIFY(c->boolean(QStringLiteral("FreeFileList"), {Value::int32(0)}));
    QVERIFY(c->boolean(QStringLiteral("FreeFileList"), {Value::int32(0)}));
    QVERIFY(!c->boolean(QStringLiteral("FreeFileList"), {Value::int32(7)}));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 1, letter, &index), QByteArray("letter body"));
    QCOMPARE(index, 2);

    // A missing version row gives the not-found text with the document's id.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Doc_Store SET Doc_ver = 5 WHERE Doc_id = ?"), {letter}));
    QVERIFY(c->copyOut(QStringLiteral("DocCopyOut"), 0, letter).isNull());
    QCOMPARE(c->errorMessage(), QStringLiteral("The required document (%1) not found in database!.").arg(letter));

    // Rights: the clerk without the add right on the folder, or the check right on the document.
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));
    grant(kClerk, 1, 4095, 4095 & ~1 & ~8);
    QCOMPARE(k.addDoc(QStringLiteral("no.txt"), 1, QByteArray("no")), 0);
    QCOMPARE(k.errorMessage(), kNoPermission + QStringLiteral("\nMissing right: Documents: Add (folder 1)"));
    QVERIFY(k.copyOut(QStringLiteral("DocCopyOutForPreview"), 1, doc).isNull());
    QCOMPARE(k.errorMessage(), kNoPermission + QStringLiteral("\nMissing right: Documents: Check in/out (folder 1)"));
    // Rights follow the document's real folder, not the folder the client names.
    grant(kClerk, folder, 4095, 0);
    QVERIFY(k.copyOut(QStringLiteral("DocCopyOutForPreview"), 1, letter).isNull());
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    // The acting user is the session's own.
    QCOMPARE(k.integer(QStringLiteral("DocAddNew"),
                       {Value::string(QStringLiteral("x")), Value::string(QString()), Value::currency(Currency{}), Value::int32(1),
                        Value::int32(1), Value::int32(1), Value::int32(kAdmin), Value::stream([] {
                            auto b = std::make_shared<QBuffer>();
                            b->open(QIODevice::ReadOnly);
                            return b;
                        }()),
                        Value::callback([](const QJsonValue &) {})}),
             0);
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
}

void TestStore::foldersAndCodes()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_Code FROM Folders WHERE Folder_id = 1")).toString(), QStringLiteral("0 . 1"));

    QList<int> ids;
    for (int i = 1; i <= 21; ++i) {
        const int id = c->folderAdd(1, QStringLiteral("F%1").arg(i), QStringLiteral("|%1|").arg(kClerk));
        QVERIFY2(id > 0, qPrintable(c->errorMessage()));
        ids.append(id);
    }
    auto code = [&](int id) { return scalar(QStringLiteral("SELECT Folder_Code FROM Folders WHERE Folder_id = %1").arg(id)).toString(); };
    QCOMPARE(code(ids[0]), QStringLiteral("0 . 1 . 1"));
    QCOMPARE(code(ids[1]), QStringLiteral("0 . 1. 2"));
    QCOMPARE(code(ids[2]), QStringLiteral("0 . 1. 3"));
    QCOMPARE(code(ids[9]), QStringLiteral("0 . 1. 10"));
    QCOMPARE(code(ids[19]), QStringLiteral("0 . 1. 20"));
    // Each folder has its directory, its creator's and the listed users' permission rows, its audit row.
    const QString map = scalar(QStringLiteral("SELECT Map FROM Folders WHERE Folder_id = %1").arg(ids[0])).toString();
    QVERIFY(isFolderMapName(map) && !map.isEmpty());
    QVERIFY(QDir(m_storage + u'/' + map).exists());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM SecFolderDoc WHERE Folder_ID = %1 AND Doc_ID = 0").arg(ids[0])).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE Op_folder = 1 AND OP_Remarks = 'New Folder :F1'")).toInt(), 1);
    // A second top-level folder does not repeat the root's code.
    const int top = c->folderAdd(0, QStringLiteral("Top"));
    QVERIFY(top > 0);
    QCOMPARE(code(top), QStringLiteral("0. 2"));
    // A user list with a bad item is refused before anything is made.
    const int folders = scalar(QStringLiteral("SELECT COUNT(*) FROM Folders")).toInt();
    QCOMPARE(c->folderAdd(1, QStringLiteral("Bad"), QStringLiteral("4|x")), 0);
    QVERIFY(c->errorMessage().contains(QStringLiteral("'x'")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Folders")).toInt(), folders);

    // A codes never repeat after a move either: children of both parents are renumbered.
    const int a = ids[0], b = ids[1];
    const int a1 = c->folderAdd(a, QStringLiteral("A1"));
    const int a11 = c->folderAdd(a1, QStringLiteral("A11"));
    QCOMPARE(code(a11), QStringLiteral("0 . 1 . 1 . 1 . 1"));
    QVERIFY(c->boolean(QStringLiteral("FolderMove"), {Value::int32(a1), Value::int32(b), Value::int32(999), Value::int32(0)}));
    QCOMPARE(code(a1), QStringLiteral("0 . 1. 2 . 1"));
    QCOMPARE(code(a11), QStringLiteral("0 . 1. 2 . 1 . 1"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT Folder_Code FROM Folders GROUP BY Folder_Code HAVING COUNT(*) > 1) d")).toInt(), 0);
    // Into its own subtree, or itself: refused, nothing changed.
    for (int target : {a1, a11}) {
        QVERIFY(!c->boolean(QStringLiteral("FolderMove"), {Value::int32(a1), Value::int32(target), Value::int32(b), Value::int32(0)}));
        QCOMPARE(c->errorMessage(), QStringLiteral("A folder cannot be moved into itself or one of its sub-folders."));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT Parent_id FROM Folders WHERE Folder_id = %1").arg(a1)).toInt(), b);

    QCOMPARE(c->call(QStringLiteral("FolderChildren"), {Value::int32(b)}).result.toString(),
             QStringLiteral("%1,%2,%3").arg(b).arg(a1).arg(a11));
    QCOMPARE(c->call(QStringLiteral("FolderFullPath"), {Value::int32(a11), Value::string(QStringLiteral("\\"))}).result.toString(),
             QStringLiteral("Archive\\F2\\A1\\A11").replace(QStringLiteral("Archive"),
                                                            scalar(QStringLiteral("SELECT Caption FROM Folders WHERE Folder_id = 1")).toString()));
    QCOMPARE(c->call(QStringLiteral("FolderTotalDocSize"), {Value::int32(a11), Value::int32(0)}).result.toString(), QStringLiteral("\u200E0 KB"));

    // Deleting: refused with sub-folders and with documents; an empty folder goes with its directory.
    QVERIFY(!c->boolean(QStringLiteral("FolderDelete"), {Value::int32(a1), Value::int32(0)}));
    QCOMPARE(c->errorMessage(), QStringLiteral("Folder has sub-folders"));
    QVERIFY(c->addDoc(QStringLiteral("d.txt"), a11, QByteArray("d")) > 0);
    QVERIFY(!c->boolean(QStringLiteral("FolderDelete"), {Value::int32(a11), Value::int32(0)}));
    QCOMPARE(c->errorMessage(), QStringLiteral("Folder has child documents"));
    const QString dir = folderDir(ids[5]);
    QVERIFY(c->boolean(QStringLiteral("FolderDelete"), {Value::int32(ids[5]), Value::int32(0)}));
    QVERIFY(!QDir(dir).exists());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Folder_id = %1").arg(ids[5])).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM SecFolderDoc WHERE Folder_ID = %1").arg(ids[5])).toInt(), 0);
    // A directory that cannot go keeps the folder's row.
    QFile junk(folderDir(ids[6]) + QStringLiteral("junk"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.close();
    QVERIFY(!c->boolean(QStringLiteral("FolderDelete"), {Value::int32(ids[6]), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Folder_id = %1").arg(ids[6])).toInt(), 1);

    // Edit, lock and unlock; the rights of each.
    QVERIFY(c->boolean(QStringLiteral("FolderEdit"), {Value::int32(b), Value::string(QStringLiteral("B")), Value::string(QString()), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Caption FROM Folders WHERE Folder_id = %1").arg(b)).toString(), QStringLiteral("B"));
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));
    QVERIFY(k.boolean(QStringLiteral("FolderLock"), {Value::int32(b), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT User_id FROM Folders WHERE Folder_id = %1").arg(b)).toInt(), kClerk);
    QVERIFY(c->boolean(QStringLiteral("FolderUnlock"), {Value::int32(b), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT User_id FROM Folders WHERE Folder_id = %1").arg(b)).toInt(), kAdmin);
    grant(kClerk, b, 0, 4095);
    for (const auto &[method, args] : QList<QPair<QString, QList<Value>>>{
             {QStringLiteral("FolderLock"), {Value::int32(b), Value::int32(0)}},
             {QStringLiteral("FolderEdit"), {Value::int32(b), Value::string(QStringLiteral("X")), Value::string(QString()), Value::int32(0)}},
             {QStringLiteral("FolderMove"), {Value::int32(b), Value::int32(top), Value::int32(1), Value::int32(0)}},
             {QStringLiteral("FolderDelete"), {Value::int32(b), Value::int32(0)}}}) {
        QVERIFY2(!k.boolean(method, args), qPrintable(method));
        QVERIFY2(k.errorMessage().startsWith(kNoPermission + QStringLiteral("\nMissing right: Folders: ")), qPrintable(method));
    }
    QCOMPARE(k.folderAdd(b, QStringLiteral("No")), 0);
    QCOMPARE(k.errorMessage(), kNoPermission + QStringLiteral("\nMissing right: Folders: Add (folder %1)").arg(b));
}

void TestStore::concurrentFolderCodes()
{
    QFETCH(bool, postgres);
    QVERIFY(makeArchive(postgres));
    const quint16 port = m_server->tcpPort();
    // Four sessions add below one parent at the same time.
    QList<QFuture<QList<int>>> runs;
    for (int s = 0; s < 4; ++s)
        runs.append(QtConcurrent::run([port, s] {
            QList<int> made;
            Client c(port);
            if (!c.login(QStringLiteral("Admin"), kAdminPassword))
                return made;
            for (int i = 0; i < 8; ++i)
                made.append(c.folderAdd(1, QStringLiteral("S%1-%2").arg(s).arg(i)));
            return made;
        }));
    int made = 0;
    for (auto &r : runs) {
        const QList<int> ids = r.result();
        QCOMPARE(ids.size(), 8);
        for (int id : ids)
            QVERIFY(id > 0);
        made += int(ids.size());
    }
    QCOMPARE(made, 32);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT Folder_Code) FROM Folders WHERE Parent_id = 1")).toInt(), 32);
}

void TestStore::folderDeleteWaitsForAnUpload()
{
    QFETCH(bool, postgres);
    auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int f = c->folderAdd(1, QStringLiteral("F"));
    QVERIFY(f > 0);
    // An upload into the folder in flight on another connection (another server, on
    // PostgreSQL without the archive's lock): its rows are not committed yet when the delete
    // first finds the folder empty. The delete waits for it and then keeps the folder.
    const DbConfig config = m_conn->config();
    QSemaphore holding;
    bool uploaded = false;
    QThread *upload = QThread::create([&] {
        Tx11AdoConnection w(config);
        if (w.Open() && w.beginWrite(Tx11AdoConnection::WriteLock::Rows)) {
            uploaded = w.execBound(QStringLiteral("UPDATE Folders SET Doc_count = Doc_count + 1 WHERE Folder_id = ?"), {f})
                       && w.execBound(QStringLiteral("INSERT INTO Doc_Store (Doc_id, Folder_id) VALUES (9001, ?)"), {f});
            holding.release();
            QThread::msleep(500);
            uploaded = uploaded && w.commit();
        } else {
            holding.release();
        }
    });
    upload->start();
    holding.acquire();
    QVERIFY(!c->boolean(QStringLiteral("FolderDelete"), {Value::int32(f), Value::int32(0)}));
    upload->wait();
    delete upload;
    QVERIFY(uploaded);
    QCOMPARE(c->errorMessage(), QStringLiteral("Folder has child documents"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Folder_id = %1").arg(f)).toInt(), 1);
}

void TestStore::checkInUndoAndLocks()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int folder = c->folderAdd(1, QStringLiteral("Work"));
    const int doc = c->addDoc(QStringLiteral("plan.odt"), folder, QByteArray("v0"));
    QVERIFY(doc > 0);
    QVERIFY(!c->copyOut(QStringLiteral("DocCopyOut"), 0, doc).isNull());

    // The same content as any stored version is refused.
    QVERIFY(!c->checkIn(doc, folder, QByteArray("v0")));
    QCOMPARE(c->errorMessage(), QStringLiteral("The file has no change.If there is no change please UndoCheckout"));
    // A new version goes into the document's own folder even when the client names another.
    QVERIFY2(c->checkIn(doc, 1, QByteArray("v1"), QStringLiteral("first edit")), qPrintable(c->errorMessage()));
    const auto row = rows(QStringLiteral("SELECT Status_id, Doc_ver, Folder_id FROM Doc_Store WHERE Doc_id = %1").arg(doc));
    QCOMPARE(row[0].value("status_id").toInt(), 0);
    QCOMPARE(row[0].value("doc_ver").toInt(), 1);
    QCOMPARE(row[0].value("folder_id").toInt(), folder);
    QCOMPARE(scalar(QStringLiteral("SELECT Remarks FROM Doc_Ver WHERE Doc_id = %1 AND Doc_ver = 1").arg(doc)).toString(),
             QStringLiteral("first edit"));
    QVERIFY(currentFile(doc).startsWith(folderDir(folder)));
    QFile f(currentFile(doc));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(unpacked(f.readAll()), QByteArray("v1"));
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(folder)).toInt(), 1);
    QVERIFY(!c->checkIn(doc, folder, QByteArray("v0"))); // an older version's content as well

    // Undo check-out.
    QVERIFY(!c->copyOut(QStringLiteral("DocCopyOut"), 0, doc).isNull());
    QVERIFY(c->boolean(QStringLiteral("DocUndoCheckout"), {Value::int32(folder), Value::int32(doc), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Status_id FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 0);

    // Locks of another user hold: the clerk locks, the administrator cannot check in, move or delete.
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));
    grant(kClerk, folder, 4095, 4095);
    QVERIFY(k.boolean(QStringLiteral("DocLock"), {Value::int32(999), Value::int32(doc), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Locked FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 1);
    QVERIFY(!c->checkIn(doc, folder, QByteArray("v2")));
    QCOMPARE(c->errorMessage(), QStringLiteral("The document is locked by another user."));
    const int other = c->folderAdd(1, QStringLiteral("Other"));
    QVERIFY(!c->boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(folder), Value::int32(other), Value::int32(0)}));
    QVERIFY(!c->boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(folder), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_ver FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 1);
    // Any holder of the lock right unlocks, the owner gets the document back.
    QVERIFY(c->boolean(QStringLiteral("DocUnLock"), {Value::int32(other), Value::int32(doc), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT User_id FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), kAdmin);
    // A check-out by another user holds as well.
    QVERIFY(!k.copyOut(QStringLiteral("DocCopyOut"), 0, doc).isNull());
    QVERIFY(!c->checkIn(doc, folder, QByteArray("v2")));
    QCOMPARE(c->errorMessage(), QStringLiteral("The document is checked out by another user."));
    QVERIFY(k.checkIn(doc, folder, QByteArray("v2")));

    // Rights: unlock is checked on the document's real folder.
    grant(kClerk, folder, 4095, 4095 & ~128 & ~16 & ~8);
    grant(kClerk, 1, 4095, 4095);
    QVERIFY(!k.boolean(QStringLiteral("DocUnLock"), {Value::int32(1), Value::int32(doc), Value::int32(0)}));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    QVERIFY(!k.boolean(QStringLiteral("DocUndoCheckout"), {Value::int32(1), Value::int32(doc), Value::int32(0)}));
    QVERIFY(!k.checkIn(doc, 1, QByteArray("v3")));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE Op_doc = 128 AND OP_Remarks = 'Lock Doc ID :%1'").arg(doc)).toInt(), 1);
}

void TestStore::moveAndDelete()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    const int doc = c->addDoc(QStringLiteral("m.txt"), a, QByteArray("m0"));
    QVERIFY(c->checkIn(doc, a, QByteArray("m1")));
    const QString before = currentFile(doc);
    const QString v0 = folderDir(a) + scalar(QStringLiteral("SELECT Doc_map FROM Doc_Ver WHERE Doc_id = %1 AND Doc_ver = 0").arg(doc)).toString();
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Keywords (Keyword, Doc_id, Folder_ID, Treatment_id) VALUES ('k', ?, ?, 0)"), {doc, a}));

    // The client's old folder is not trusted: counts follow the real one.
    QVERIFY2(c->boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(1), Value::int32(b), Value::int32(0)}), qPrintable(c->errorMessage()));
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), b);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(a)).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(b)).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = 1")).toInt(), 0);
    const auto ver = rows(QStringLiteral("SELECT * FROM Doc_Ver WHERE Doc_id = %1 AND Doc_ver = 2").arg(doc));
    QCOMPARE(ver.size(), 1);
    QCOMPARE(ver[0].value("remarks").toString(), QStringLiteral("Doc Move"));
    QCOMPARE(ver[0].value("folder_id").toInt(), b);
    QVERIFY(!QFile::exists(before));
    QVERIFY(currentFile(doc).startsWith(folderDir(b)));
    QVERIFY(QFile::exists(currentFile(doc)));
    // Earlier versions go with the document: every version row names the folder of its file.
    QVERIFY(!QFile::exists(v0));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver WHERE Doc_id = %1 AND Folder_ID <> %2").arg(doc).arg(b)).toInt(), 0);
    for (const QVariantMap &v : rows(QStringLiteral("SELECT Doc_ver, Doc_map FROM Doc_Ver WHERE Doc_id = %1").arg(doc)))
        QVERIFY2(QFile::exists(folderDir(b) + v.value("doc_map").toString()), qPrintable(v.value("doc_ver").toString()));
    QVERIFY(QDir(folderDir(a)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_ID FROM Keywords WHERE Doc_id = %1").arg(doc)).toInt(), b);
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), QByteArray("m1"));
    // Into its own folder, or a folder that does not exist: refused, nothing changed.
    QVERIFY(!c->boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(b), Value::int32(b), Value::int32(0)}));
    QVERIFY(!c->boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(b), Value::int32(4242), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_ver FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 2);

    // A move whose rows fail leaves the files and the rows where they were (the stray version
    // row, whose file is missing, makes the new version's row collide).
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_Ver (Folder_ID, Doc_id, Doc_ver, Doc_map) VALUES (?, ?, 3, ?)"),
                              {b, doc, NewFileName()}));
    const QStringList filesOfB = QDir(folderDir(b)).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(filesOfB.size(), 2);
    QVERIFY(!c->boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(b), Value::int32(a), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), b);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(b)).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver WHERE Doc_id = %1 AND Folder_ID <> %2").arg(doc).arg(b)).toInt(), 0);
    QVERIFY(QFile::exists(currentFile(doc)));
    QCOMPARE(QDir(folderDir(b)).entryList(QDir::Files | QDir::Hidden), filesOfB);
    QVERIFY(QDir(folderDir(a)).entryList(QDir::Files | QDir::Hidden).isEmpty()); // no leftovers
    QVERIFY(m_conn->execBound(QStringLiteral("DELETE FROM Doc_Ver WHERE Doc_id = ? AND Doc_ver = 3"), {doc}));

    // Rights: the clerk may not delete; nothing changes.
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));
    grant(kClerk, b, 4095, 4095 & ~4 & ~32);
    QVERIFY(!k.boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(b), Value::int32(0)}));
    QCOMPARE(k.errorMessage(), kNoPermission + QStringLiteral("\nMissing right: Documents: Delete (folder %1)").arg(b));
    QVERIFY(!k.boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(b), Value::int32(a), Value::int32(0)}));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);

    // Delete: every version's file, in the folder its row names, and the dependent rows (the
    // assignees of its assignments too; another document's stay).
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_RelationShips (Doc_id, Rel_Doc_ID) VALUES (?, 99), (99, ?)"), {doc, doc}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Assigned_to_IDS) "
                                             "VALUES (71, ?, ?, '4,7'), (72, 99, ?, '4')"),
                              {doc, b, b}));
    QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO Doc_Assignent_Users (Assignment_Id, User_id) VALUES (71, 4), (71, 7), (72, 4)")));
    QVERIFY2(c->boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(1), Value::int32(0)}), qPrintable(c->errorMessage()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver WHERE Doc_id = %1").arg(doc)).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Keywords WHERE Doc_id = %1").arg(doc)).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_RelationShips")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Assignent_Users WHERE Assignment_Id = 71")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Assignent_Users WHERE Assignment_Id = 72")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(b)).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = 1")).toInt(), 0);
    QVERIFY(QDir(folderDir(a)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(QDir(folderDir(b)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE Op_doc = 4 AND OP_Remarks = 'Delete doc ID :%1'").arg(doc)).toInt(), 1);
    QVERIFY(!c->boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(b), Value::int32(0)}));
    QCOMPARE(c->errorMessage(), QStringLiteral("The required document (%1) not found in database!.").arg(doc));
}

void TestStore::concurrentMovesLoseNothing_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<bool>("treatment");
    const bool pg = !qEnvironmentVariableIsEmpty("TARVANE_TEST_PG");
    for (bool postgres : {false, true}) {
        if (postgres && !pg)
            continue;
        const char *engine = postgres ? "postgres" : "sqlite";
        QTest::addRow("%s, 2 sessions, DocMove", engine) << postgres << 2 << false;
        QTest::addRow("%s, 4 sessions, DocMove", engine) << postgres << 4 << false;
        QTest::addRow("%s, 4 sessions, TreatmentMove", engine) << postgres << 4 << true;
    }
}

void TestStore::concurrentMovesLoseNothing()
{
    QFETCH(bool, postgres);
    QFETCH(int, sessions);
    QFETCH(bool, treatment);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    constexpr qint64 kTreatment = 5;
    if (treatment)
        QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id) VALUES (?, ?)"),
                                  {kTreatment, a}));
    const QByteArray content("moved at once by several sessions");
    const int doc = c->addDoc(QStringLiteral("race.txt"), a, content, nullptr, QStringLiteral("/home/user/"),
                              treatment ? kTreatment : 0);
    QVERIFY2(doc > 0, qPrintable(c->errorMessage()));

    // Every round all sessions move the document into the same folder at the same moment:
    // one wins, the others are refused, and the file is never lost.
    constexpr int kRounds = 12;
    const quint16 port = m_server->tcpPort();
    std::barrier sync(sessions);
    std::vector<int> wins(size_t(sessions), -1);
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s] {
            Client k(port);
            const bool in = k.login(QStringLiteral("Admin"), kAdminPassword);
            int won = 0;
            for (int round = 0; round < kRounds; ++round) {
                sync.arrive_and_wait();
                const int to = round % 2 == 0 ? b : a;
                bool moved = false;
                if (in && treatment)
                    moved = k.boolean(QStringLiteral("TreatmentMove"), {Value::currency(Currency::fromWhole(kTreatment)),
                                                                       Value::int32(0), Value::int32(to), Value::int32(0)});
                else if (in)
                    moved = k.boolean(QStringLiteral("DocMove"),
                                      {Value::int32(doc), Value::int32(0), Value::int32(to), Value::int32(0)});
                won += moved ? 1 : 0;
                sync.arrive_and_wait(); // the round is over for everyone before the next starts
            }
            wins[size_t(s)] = in ? won : -1;
        });
    for (std::thread &t : threads)
        t.join();
    int won = 0;
    for (int w : wins) {
        QVERIFY(w >= 0);
        won += w;
    }
    QVERIFY(won >= 1);
    for (const QVariantMap &v : rows(QStringLiteral("SELECT Folder_ID, Doc_ver, Doc_map FROM Doc_Ver WHERE Doc_id = %1").arg(doc)))
        QVERIFY2(QFile::exists(folderDir(v.value("folder_id").toInt()) + v.value("doc_map").toString()),
                 qPrintable(QStringLiteral("version %1 lost its file").arg(v.value("doc_ver").toInt())));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), content);
    // No pending or deleting names stay behind.
    for (int folder : {a, b})
        for (const QString &name : QDir(folderDir(folder)).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.startsWith(u'.'), qPrintable(name));
}

void TestStore::checkInRacingDeleteLeavesNothing_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<bool>("move"); // the rival moves the document instead of deleting it
    const bool pg = !qEnvironmentVariableIsEmpty("TARVANE_TEST_PG");
    for (bool postgres : {false, true}) {
        if (postgres && !pg)
            continue;
        const char *engine = postgres ? "postgres" : "sqlite";
        QTest::addRow("%s, DocDelete", engine) << postgres << false;
        QTest::addRow("%s, DocMove", engine) << postgres << true;
    }
}

void TestStore::checkInRacingDeleteLeavesNothing()
{
    QFETCH(bool, postgres);
    QFETCH(bool, move);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    const quint16 port = m_server->tcpPort();
    // Each round one session checks a new version in while another deletes (or moves) the
    // document: the rival always wins when it comes first; the check-in either came first (its
    // version went with the document) or is refused, and no row or file outlives the document
    // or stays in a folder it left.
    constexpr int kRounds = 16;
    std::barrier sync(2);
    int refusedCheckIns = 0;
    QString checkInText;
    std::vector<int> docs;
    std::vector<char> deleted(kRounds, 0);
    for (int round = 0; round < kRounds; ++round) {
        const int doc = c->addDoc(QStringLiteral("raced.txt"), a, QByteArray("version 0 of round ") + QByteArray::number(round));
        QVERIFY2(doc > 0, qPrintable(c->errorMessage()));
        docs.push_back(doc);
    }
    // The delete starts once the check-in reports its first stored block, so it lands while the
    // check-in stages and checks its file.
    QSemaphore staging;
    std::thread deleter([&] {
        Client k(port);
        const bool in = k.login(QStringLiteral("Admin"), kAdminPassword);
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            staging.tryAcquire(1, 60000);
            const int doc = docs[size_t(round)];
            deleted[size_t(round)] = in
                                     && (move ? k.boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(a), Value::int32(b), Value::int32(0)})
                                              : k.boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(a), Value::int32(0)}));
            sync.arrive_and_wait();
        }
    });
    {
        Client k(port);
        QVERIFY(k.login(QStringLiteral("Admin"), kAdminPassword));
        // A version large enough that staging and checking it take a while.
        QByteArray body(2 << 20, Qt::Uninitialized);
        QRandomGenerator rng(62);
        for (int round = 0; round < kRounds; ++round) {
            for (qsizetype i = 0; i < body.size(); i += 4)
                *reinterpret_cast<quint32 *>(body.data() + i) = rng.generate();
            sync.arrive_and_wait();
            bool told = false;
            const auto started = [&] {
                if (!std::exchange(told, true))
                    staging.release();
            };
            if (!k.checkIn(docs[size_t(round)], a, body, QString(), std::nullopt, started)) {
                ++refusedCheckIns;
                checkInText = k.errorMessage();
            }
            started(); // a check-in refused before it stored anything
            sync.arrive_and_wait();
        }
    }
    deleter.join();
    // A move loses only to a check-in that changed the document first ("changed by another user").
    int refusedRivals = 0;
    for (int round = 0; round < kRounds; ++round)
        refusedRivals += deleted[size_t(round)] ? 0 : 1;
    if (!move)
        QCOMPARE(refusedRivals, 0);
    // A refused check-in is told the document is gone, or changed.
    const QRegularExpression told(move ? QStringLiteral("^The document \\(\\d+\\) was changed by another user\\.$")
                                       : QStringLiteral("^The required document \\(\\d+\\) not found in database!\\.$"));
    if (refusedCheckIns > 0)
        QVERIFY2(told.match(checkInText).hasMatch(), qPrintable(checkInText));
    if (!move) {
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store")).toInt(), 0);
        const QStringList left = QDir(folderDir(a)).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    } else {
        // Every version row names its document's folder and its file lies there; every file has its row.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver v INNER JOIN Doc_Store s ON s.Doc_id = v.Doc_id "
                                       "WHERE v.Folder_ID <> s.Folder_id")).toInt(), 0);
        QSet<QString> named;
        for (const QVariantMap &v : rows(QStringLiteral("SELECT Folder_ID, Doc_map FROM Doc_Ver"))) {
            const QString path = folderDir(v.value("folder_id").toInt()) + v.value("doc_map").toString();
            QVERIFY2(QFile::exists(path), qPrintable(path));
            named.insert(path);
        }
        for (int folder : {a, b})
            for (const QString &name : QDir(folderDir(folder)).entryList(QDir::Files | QDir::Hidden))
                QVERIFY2(named.contains(folderDir(folder) + name), qPrintable(name));
    }
    qInfo("%d of %d rivals were refused", refusedRivals, kRounds);
    qInfo("%d of %d check-ins were refused", refusedCheckIns, kRounds);
}

void TestStore::racedChangesKeepCountsAndFiles_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QList<std::pair<const char *, const char *>> pairs{
        {"DocMove", "DocDelete"}, {"DocCheckIn", "DocDelete"}, {"DocCheckIn", "DocMove"}, {"TreatmentMove", "TreatmentDelete"}};
    for (bool postgres : {false, true}) {
        if (!testEngineWanted(postgres))
            continue;
        for (const auto &[first, second] : pairs)
            QTest::addRow("%s, %s and %s", postgres ? "postgres" : "sqlite", first, second)
                << postgres << QString::fromLatin1(first) << QString::fromLatin1(second);
    }
}

void TestStore::racedChangesKeepCountsAndFiles()
{
    QFETCH(bool, postgres);
    QFETCH(QString, first);
    QFETCH(QString, second);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    const bool treatments = first.startsWith(QLatin1String("Treatment"));
    constexpr int kRounds = 40;
    constexpr qint64 kTreatments = 1000;
    std::vector<int> docs;
    for (int round = 0; round < kRounds; ++round) {
        const qint64 treatment = treatments ? kTreatments + round : 0;
        if (treatments)
            QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Owner_USer_ID, "
                                                     "User_id) VALUES (?, ?, 2, 2)"),
                                      {treatment, a}));
        const int doc = c->addDoc(QStringLiteral("r%1.txt").arg(round), a, QByteArray("version 0 of round ") + QByteArray::number(round),
                                  nullptr, QStringLiteral("/home/user/"), treatment);
        QVERIFY2(doc > 0, qPrintable(c->errorMessage()));
        docs.push_back(doc);
    }
    // Each round two sessions change one document at once.
    const RacedRounds raced = raceTwoSessions(
        m_server->tcpPort(), {{{QStringLiteral("Admin"), kAdminPassword}, {QStringLiteral("Admin"), kAdminPassword}}},
        kRounds, [&](int side, Client &k, int round) {
            const QString &method = side == 0 ? first : second;
            const int doc = docs[size_t(round)];
            const Value treatment = Value::currency(Currency::fromWhole(kTreatments + round));
            if (method == QLatin1String("DocMove"))
                return k.boolean(method, {Value::int32(doc), Value::int32(a), Value::int32(b), Value::int32(0)});
            if (method == QLatin1String("DocDelete"))
                return k.boolean(method, {Value::int32(doc), Value::int32(a), Value::int32(0)});
            if (method == QLatin1String("DocCheckIn"))
                return k.checkIn(doc, a, QByteArray("version 1 of round ") + QByteArray::number(round));
            if (method == QLatin1String("TreatmentMove"))
                return k.boolean(method, {treatment, Value::int32(a), Value::int32(b), Value::int32(0)});
            return k.boolean(method, {treatment, Value::int32(0)});
        });
    QVERIFY(raced.loggedIn[0] && raced.loggedIn[1]);
    int both = 0;
    for (int round = 0; round < kRounds; ++round)
        both += raced.both(round) ? 1 : 0;
    qInfo("%d of %d rounds answered True to both calls", both, kRounds);
    const auto &answered = raced.answered;
    const auto &refusals = raced.refusals[0];
    // A move that answers True moved its document (and audited it); one that lost to the
    // delete says what is gone.
    if (first.endsWith(QLatin1String("Move"))) {
        // (A document's move planned before the delete committed finds its row changed.)
        const QRegularExpression gone(
            treatments ? QStringLiteral("^(The treatment no longer exists|The required document \\(\\d+\\) not found in database!)\\.$")
                       : QStringLiteral("^The (required document \\(\\d+\\) not found in database!|document \\(\\d+\\) was "
                                        "changed by another user)\\.$"));
        for (int round = 0; round < kRounds; ++round) {
            const int moves = scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = 'Move Doc Doc ID :%1'")
                                         .arg(docs[size_t(round)]))
                                  .toInt();
            QVERIFY2(moves == (answered[0][size_t(round)] ? 1 : 0),
                     qPrintable(QStringLiteral("round %1: answered %2, %3 moves audited")
                                    .arg(round)
                                    .arg(bool(answered[0][size_t(round)]))
                                    .arg(moves)));
            if (!answered[0][size_t(round)])
                QVERIFY2(gone.match(refusals[size_t(round)]).hasMatch(), qPrintable(refusals[size_t(round)]));
        }
    }

    // Each folder's count is the documents it holds.
    for (int folder : {1, a, b})
        QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(folder)).toInt(),
                 scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Folder_id = %1").arg(folder)).toInt());
    // Every version row names its document's folder and has its file there; every stored file
    // has its row; no staging name stays.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver v LEFT JOIN Doc_Store s ON s.Doc_id = v.Doc_id "
                                   "WHERE s.Folder_id IS NULL OR v.Folder_ID <> s.Folder_id")).toInt(), 0);
    const StorageCheckReport report = CheckStoredFiles(*m_conn, m_storage);
    QVERIFY2(report.sound() && report.unnamed.isEmpty(),
             qPrintable((report.missing + report.damaged + report.unnamed).join(u'\n')));
    for (int folder : {1, a, b})
        for (const QString &name : QDir(folderDir(folder)).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.startsWith(u'.'), qPrintable(name));
    if (!second.endsWith(QLatin1String("Delete")))
        return;
    // The delete follows the document wherever the move took it, and the emptied folders go.
    for (int round = 0; round < kRounds; ++round)
        QVERIFY2(answered[1][size_t(round)], qPrintable(QStringLiteral("round %1").arg(round)));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store")).toInt(), 0);
    for (int folder : {a, b})
        QVERIFY2(c->boolean(QStringLiteral("FolderDelete"), {Value::int32(folder), Value::int32(0)}), qPrintable(c->errorMessage()));
}

void TestStore::racedTreatmentLocksHaveOneWinner_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("rival"); // the administrator's call beside the clerk's lock
    QTest::addColumn<int>("documents"); // of each treatment: a delete plans each in turn
    for (bool postgres : {false, true}) {
        if (!testEngineWanted(postgres))
            continue;
        for (const auto &[rival, documents] : {std::pair{"TreatmentLock", 1}, {"TreatmentDelete", 1}, {"TreatmentDelete", 8}})
            QTest::addRow("%s, %s, %d document(s)", postgres ? "postgres" : "sqlite", rival, documents)
                << postgres << QString::fromLatin1(rival) << documents;
    }
}

// The clerk locks a treatment while the administrator locks or deletes it: one of the two
// wins, and the loser is told why instead of answering True over the winner's change.
void TestStore::racedTreatmentLocksHaveOneWinner()
{
    QFETCH(bool, postgres);
    QFETCH(QString, rival);
    QFETCH(int, documents);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    grant(kClerk, a, 4095, 4095);
    constexpr int kRounds = 40;
    constexpr qint64 kTreatments = 2000;
    for (int round = 0; round < kRounds; ++round) {
        QVERIFY(m_conn->execBound(
            QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Owner_USer_ID, User_id) "
                           "VALUES (?, ?, 2, 2)"),
            {kTreatments + round, a}));
        for (int d = 0; d < documents; ++d)
            QVERIFY2(c->addDoc(QStringLiteral("l%1-%2.txt").arg(round).arg(d), a,
                               QByteArray("round ") + QByteArray::number(round) + ' ' + QByteArray::number(d), nullptr,
                               QStringLiteral("/home/user/"), kTreatments + round)
                         > 0,
                     qPrintable(c->errorMessage()));
    }
    const RacedRounds raced = raceTwoSessions(
        m_server->tcpPort(), {{{QStringLiteral("clerk"), kClerkPassword}, {QStringLiteral("Admin"), kAdminPassword}}},
        kRounds, [&](int side, Client &k, int round) {
            const Value treatment = Value::currency(Currency::fromWhole(kTreatments + round));
            return k.boolean(side == 0 ? QStringLiteral("TreatmentLock") : rival, {treatment, Value::int32(0)});
        });
    QVERIFY(raced.loggedIn[0] && raced.loggedIn[1]);
    // Each loser is told about the treatment, never about one of its documents.
    const QRegularExpression lost(QStringLiteral("^(This treatment is locked by another user|The treatment no longer "
                                                 "exists)\\.$"));
    for (int round = 0; round < kRounds; ++round) {
        const qint64 treatment = kTreatments + round;
        const QString where = QStringLiteral("round %1: clerk %2 (%3), Admin %4 (%5)")
                                  .arg(round)
                                  .arg(bool(raced.answered[0][size_t(round)]))
                                  .arg(raced.refusals[0][size_t(round)])
                                  .arg(bool(raced.answered[1][size_t(round)]))
                                  .arg(raced.refusals[1][size_t(round)]);
        QVERIFY2(raced.answered[0][size_t(round)] != raced.answered[1][size_t(round)], qPrintable(where));
        const int loser = raced.answered[0][size_t(round)] ? 1 : 0;
        QVERIFY2(lost.match(firstLine(raced.refusals[loser][size_t(round)])).hasMatch(), qPrintable(where));
        const QList<QVariantMap> row = rows(
            QStringLiteral("SELECT Locked, User_Id FROM Doc_TreatmentStore WHERE Treatment_id = %1").arg(treatment));
        if (loser == 1) {
            // The clerk's lock holds, on the treatment and its documents.
            QVERIFY2(row.size() == 1 && row[0].value("locked").toInt() == 1
                         && row[0].value("user_id").toInt() == kClerk,
                     qPrintable(where));
            QCOMPARE(
                scalar(QStringLiteral(
                           "SELECT COUNT(*) FROM Doc_Store WHERE Treatment_id = %1 AND Locked = 1 AND User_Id = %2")
                           .arg(treatment)
                           .arg(kClerk))
                    .toInt(),
                documents);
        } else if (rival == QLatin1String("TreatmentDelete")) {
            QVERIFY2(row.isEmpty(), qPrintable(where));
        } else if (rival == QLatin1String("TreatmentLock")) {
            QVERIFY2(row.size() == 1 && row[0].value("user_id").toInt() == kAdmin, qPrintable(where));
        }
    }
}

// A document is added only into a treatment that exists, and into its own folder: refused
// otherwise, nothing stored, nothing counted.
void TestStore::documentsOfAGoneTreatment()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    for (int t : {600, 601})
        QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Owner_USer_ID, User_id) "
                                                 "VALUES (?, ?, 2, 2)"),
                                  {t, a}));
    QVERIFY2(c->boolean(QStringLiteral("TreatmentDelete"), {Value::currency(Currency::fromWhole(601)), Value::int32(0)}),
             qPrintable(c->errorMessage()));
    const struct
    {
        qint64 treatment;
        int folder;
        QString refusal;
    } cases[] = {{601, a, QStringLiteral("The treatment no longer exists.")},
                 {602, a, QStringLiteral("The treatment no longer exists.")},
                 {600, b, QStringLiteral("A treatment's documents are added into its own folder (%1).").arg(a)}};
    for (const auto &k : cases) {
        QCOMPARE(c->addDoc(QStringLiteral("gone.txt"), k.folder, QByteArray("into nothing"), nullptr, QStringLiteral("/home/user/"),
                           k.treatment),
                 0);
        QCOMPARE(c->errorMessage(), k.refusal);
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(Doc_count) FROM Folders")).toInt(), 0);
    for (int folder : {a, b})
        QCOMPARE(QDir(folderDir(folder)).entryList(QDir::Files | QDir::Hidden).size(), 0);
    // Into its own folder it goes, and takes the treatment's place.
    const int doc = c->addDoc(QStringLiteral("kept.txt"), a, QByteArray("kept"), nullptr, QStringLiteral("/home/user/"), 600);
    QVERIFY2(doc > 0, qPrintable(c->errorMessage()));
}

void TestStore::racesWithATreatmentsDelete_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("rival"); // the clerk's call beside the administrator's delete
    for (bool postgres : {false, true}) {
        if (!testEngineWanted(postgres))
            continue;
        for (const char *rival : {"DocAttachToTreatment", "DocAddNew", "WorkflowChangeState", "TreatmentMove"})
            QTest::addRow("%s, %s", postgres ? "postgres" : "sqlite", rival) << postgres << QString::fromLatin1(rival);
    }
}

// Each round the clerk attaches a document to, adds one into, changes the state of, or moves a
// treatment while the administrator deletes it. Whatever the order, no document stays with a
// treatment that is gone (or in another folder than its treatment), the delete goes through,
// and a rival that came too late is told that the treatment no longer exists.
void TestStore::racesWithATreatmentsDelete()
{
    QFETCH(bool, postgres);
    QFETCH(QString, rival);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    grant(kClerk, a, 4095, 4095);
    grant(kClerk, b, 4095, 4095);
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO workflow (flow_ID, FlowName) VALUES (1, 'Mail')"), {}));
    for (int state : {1, 2})
        QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO workflowStates (flow_ID, StateID, State_ID, StateName) "
                                                 "VALUES (1, ?, ?, ?)"),
                                  {state, state, QStringLiteral("S%1").arg(state)}));
    constexpr int kRounds = 30;
    constexpr qint64 kTreatments = 3000;
    std::vector<int> loose(kRounds); // the clerk's document to attach
    for (int round = 0; round < kRounds; ++round) {
        QVERIFY(m_conn->execBound(
            QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Owner_USer_ID, User_id, Flow_ID, State_ID, "
                           "Status_id, State) VALUES (?, ?, 0, 2, 1, 1, 1, 'S1')"),
            {kTreatments + round, a}));
        // One document of its own, so that the delete has files to take.
        QVERIFY2(c->addDoc(QStringLiteral("own%1.txt").arg(round), a, QByteArray("own ") + QByteArray::number(round), nullptr,
                           QStringLiteral("/home/user/"), kTreatments + round)
                     > 0,
                 qPrintable(c->errorMessage()));
        loose[size_t(round)] = c->addDoc(QStringLiteral("loose%1.txt").arg(round), a, QByteArray("loose ") + QByteArray::number(round));
        QVERIFY(loose[size_t(round)] > 0);
    }
    const RacedRounds raced = raceTwoSessions(
        m_server->tcpPort(), {{{QStringLiteral("clerk"), kClerkPassword}, {QStringLiteral("Admin"), kAdminPassword}}},
        kRounds, [&](int side, Client &k, int round) {
            const Value treatment = Value::currency(Currency::fromWhole(kTreatments + round));
            if (side == 1)
                return k.boolean(QStringLiteral("TreatmentDelete"), {treatment, Value::int32(0)});
            if (rival == QLatin1String("DocAttachToTreatment"))
                return k.boolean(rival, {Value::int32(loose[size_t(round)]), treatment, Value::int32(0)});
            if (rival == QLatin1String("DocAddNew"))
                return k.addDoc(QStringLiteral("new%1.txt").arg(round), a, QByteArray("new ") + QByteArray::number(round), nullptr,
                                QStringLiteral("/home/user/"), kTreatments + round)
                       > 0;
            if (rival == QLatin1String("TreatmentMove"))
                return k.boolean(rival, {treatment, Value::int32(a), Value::int32(b), Value::int32(0)});
            return k.boolean(rival, {Value::int32(0), treatment, Value::int32(1), Value::int32(2), Value::int32(1),
                                     Value::string(encodeArgument(ArgCoding::UrlScrambled, QStringLiteral("race"))),
                                     Value::boolean(false), Value::int32(0), Value()});
        });
    QVERIFY(raced.loggedIn[0] && raced.loggedIn[1]);
    for (int round = 0; round < kRounds; ++round) {
        const QString where = QStringLiteral("round %1: clerk %2 (%3), Admin %4 (%5)")
                                  .arg(round)
                                  .arg(bool(raced.answered[0][size_t(round)]))
                                  .arg(raced.refusals[0][size_t(round)])
                                  .arg(bool(raced.answered[1][size_t(round)]))
                                  .arg(raced.refusals[1][size_t(round)]);
        QVERIFY2(raced.answered[1][size_t(round)], qPrintable(where));
        if (!raced.answered[0][size_t(round)])
            QVERIFY2(firstLine(raced.refusals[0][size_t(round)]) == QLatin1String("The treatment no longer exists."),
                     qPrintable(where));
        // The loose document was attached before the delete (and went with it) or not at all.
        const QList<QVariantMap> l =
            rows(QStringLiteral("SELECT Treatment_id FROM Doc_Store WHERE Doc_id = %1").arg(loose[size_t(round)]));
        if (rival == QLatin1String("DocAttachToTreatment"))
            QVERIFY2(raced.answered[0][size_t(round)] ? l.isEmpty() : l.size() == 1 && l[0].value("treatment_id").toInt() == 0,
                     qPrintable(where));
        // A change that lost wrote nothing.
        if (rival == QLatin1String("WorkflowChangeState") && !raced.answered[0][size_t(round)])
            QVERIFY2(scalar(QStringLiteral("SELECT COUNT(*) FROM DocumentTransitionHistory WHERE Treatment_id = %1")
                                .arg(kTreatments + round))
                             .toInt()
                         == 0,
                     qPrintable(where));
    }
    // No document belongs to a treatment that is gone, each folder counts what it holds, and
    // every stored file has its row.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Treatment_id <> 0")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore")).toInt(), 0);
    for (int folder : {1, a, b})
        QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(folder)).toInt(),
                 scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Folder_id = %1").arg(folder)).toInt());
    const StorageCheckReport report = CheckStoredFiles(*m_conn, m_storage);
    QVERIFY2(report.sound() && report.unnamed.isEmpty(),
             qPrintable((report.missing + report.damaged + report.unnamed).join(u'\n')));
}

void TestStore::changesTakeAFileAwaitingItsRename_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("writer");
    for (bool postgres : {false, true}) {
        if (!testEngineWanted(postgres))
            continue;
        for (const char *method : {"DocDelete", "DocMove"})
            for (const char *writer : {"check-in", "move", "peer"})
                QTest::addRow("%s, %s, %s", postgres ? "postgres" : "sqlite", method, writer)
                    << postgres << QString::fromLatin1(method) << QString::fromLatin1(writer);
    }
}

void TestStore::changesTakeAFileAwaitingItsRename()
{
    QFETCH(bool, postgres);
    QFETCH(QString, method);
    QFETCH(QString, writer);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    const int doc = c->addDoc(QStringLiteral("w.txt"), a, QByteArray("version 0"));
    QVERIFY(doc > 0);
    // The moment between a write's commit and its rename: the new version's row is committed
    // and names its file, which still lies under the writer's pending name (a check-in's of
    // this server, a move's own, or a peer server's).
    const QByteArray v1("version 1, committed a moment ago");
    const QString finalPath = folderDir(a) + NewFileName();
    const QString pending = writer == QLatin1String("check-in") ? pendingPath(finalPath)
                            : writer == QLatin1String("move")   ? ownPendingPath(finalPath)
                                                                : QFileInfo(finalPath).path() + QStringLiteral("/.")
                                                                      + QFileInfo(finalPath).fileName() + QStringLiteral("@peer-2.part");
    {
        QFile f(pending);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(packed(v1)) > 0);
    }
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_Ver (Treatment_id, Folder_ID, Doc_id, Doc_ver, Doc_map, Doc_size, "
                                             "Doc_CRC, User_id, Crc_Checked) VALUES (0, ?, ?, 1, ?, ?, ?, 2, 1)"),
                              {a, doc, QFileInfo(finalPath).fileName(), int(v1.size()), crcOf(v1)}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Doc_Store SET Doc_ver = 1 WHERE Doc_id = ?"), {doc}));

    const bool moving = method == QLatin1String("DocMove");
    const bool done = moving ? c->boolean(method, {Value::int32(doc), Value::int32(a), Value::int32(b), Value::int32(0)})
                             : c->boolean(method, {Value::int32(doc), Value::int32(a), Value::int32(0)});
    QVERIFY2(done, qPrintable(c->errorMessage()));
    // The writer's rename comes now and finds its file taken.
    const int published = ::rename(QFile::encodeName(pending).constData(), QFile::encodeName(finalPath).constData());
    const int error = errno;
    QVERIFY(published != 0);
    QCOMPARE(error, ENOENT);
    const QStringList leftInA = QDir(folderDir(a)).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(leftInA.isEmpty(), qPrintable(leftInA.join(u' ')));
    if (moving)
        QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), v1);
    for (int folder : {a, b})
        QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(folder)).toInt(),
                 scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Folder_id = %1").arg(folder)).toInt());
    const StorageCheckReport report = CheckStoredFiles(*m_conn, m_storage);
    QVERIFY2(report.sound() && report.unnamed.isEmpty(),
             qPrintable((report.missing + report.damaged + report.unnamed).join(u'\n')));
}

void TestStore::storageCheckNamesUnnamedFiles()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    QVERIFY(c->addDoc(QStringLiteral("root.txt"), 1, QByteArray("in the root folder")) > 0);
    QVERIFY(c->addDoc(QStringLiteral("a.txt"), a, QByteArray("in folder A")) > 0);
    const QString root = QDir::cleanPath(m_storage) + u'/';
    // A file of the storage folder itself that an object table's row names.
    const QString objectFile = NewFileName();
    QVERIFY(m_conn->Exec(QStringLiteral("CREATE TABLE Pictures (AutoNo int, Photo_1 varchar(2048))")));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Table_List (Table_id, Table_Name) VALUES (7, 'Pictures')"), {}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Pictures (AutoNo, Photo_1) VALUES (1, ?)"), {objectFile}));
    QVERIFY(touch(root + objectFile));
    // Files no row names: beside the root folder's documents, in A's directory and in the
    // directory of a folder that is gone. Staging names and other names are not stored files.
    const QStringList stray{root + NewFileName(), folderDir(a) + NewFileName(),
                            root + QStringLiteral("{0B4C2D9E-1F3A-4B5C-8D7E-6F5A4B3C2D1E}/") + NewFileName()};
    QVERIFY(QDir().mkpath(QFileInfo(stray.last()).path()));
    for (const QString &path : stray)
        QVERIFY(touch(path));
    QVERIFY(touch(folderDir(a) + u'.' + NewFileName() + QStringLiteral(".part")));
    QVERIFY(touch(root + QStringLiteral("notes.txt")));

    const StorageCheckReport report = CheckStoredFiles(*m_conn, m_storage);
    QVERIFY(report.sound());
    QCOMPARE(report.checked, 2);
    QStringList expected;
    for (const QString &path : stray)
        expected << QDir::cleanPath(path);
    expected.sort();
    QCOMPARE(report.unnamed, expected);
    // Nothing is removed: what to do with them is the administrator's choice.
    for (const QString &path : stray + QStringList{root + objectFile})
        QVERIFY2(QFile::exists(path), qPrintable(path));
}

void TestStore::uploadsAreChecked()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const QByteArray body("the content the user added");
    auto nothingStored = [&] {
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver")).toInt(), 0);
        QCOMPARE(QDir(m_storage).entryList(QDir::Files | QDir::Hidden), QStringList());
    };
    // A CRC or a size that the received content does not have, or bytes that are no block
    // stream, are refused with a text saying so; nothing is kept.
    QCOMPARE(c->addDoc(QStringLiteral("crc.txt"), 1, body, nullptr, QStringLiteral("/u/"), 0, crcOf(body) ^ 1), 0);
    QCOMPARE(c->errorMessage(), QStringLiteral("The content received does not match the CRC sent with it; please try again"));
    nothingStored();
    QCOMPARE(c->addDoc(QStringLiteral("size.txt"), 1, body, nullptr, QStringLiteral("/u/"), 0, std::nullopt,
                       int(body.size()) + 1),
             0);
    QCOMPARE(c->errorMessage(),
             QStringLiteral("The size of the content received does not match the size sent with it; please try again"));
    nothingStored();
    auto raw = std::make_shared<QBuffer>();
    raw->setData(body);
    raw->open(QIODevice::ReadOnly);
    QCOMPARE(c->integer(QStringLiteral("DocAddNew"),
                        {Value::string(QStringLiteral("raw.txt")), Value::string(QString()), Value::currency(Currency{}),
                         Value::int32(1), Value::int32(int(body.size())), Value::int32(crcOf(body)), Value::int32(0),
                         Value::stream(raw), Value::callback([](const QJsonValue &) {})}),
             0);
    QCOMPARE(c->errorMessage(), QStringLiteral("The file arrived incomplete or damaged; please try again"));
    nothingStored();

    // What arrives whole is recorded with the size received and marked as checked.
    const int doc = c->addDoc(QStringLiteral("ok.txt"), 1, body);
    QVERIFY2(doc > 0, qPrintable(c->errorMessage()));
    const auto v = rows(QStringLiteral("SELECT Doc_size, Doc_CRC, Crc_Checked FROM Doc_Ver WHERE Doc_id = %1").arg(doc));
    QCOMPARE(v[0].value("doc_size").toLongLong(), body.size());
    QCOMPARE(v[0].value("doc_crc").toInt(), crcOf(body));
    QCOMPARE(v[0].value("crc_checked").toInt(), 1);

    // A check-in with a CRC its content does not have adds no version.
    QVERIFY(!c->copyOut(QStringLiteral("DocCopyOut"), 0, doc).isNull());
    const QByteArray edited("an edited content");
    QVERIFY(!c->checkIn(doc, 1, edited, QString(), crcOf(edited) + 1));
    QCOMPARE(c->errorMessage(), QStringLiteral("The content received does not match the CRC sent with it; please try again"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver WHERE Doc_id = %1").arg(doc)).toInt(), 1);
    QCOMPARE(QDir(m_storage).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QVERIFY(c->checkIn(doc, 1, edited));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), edited);
}

void TestStore::damagedStoredFilesAreRefused_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("missing");
    const bool pg = !qEnvironmentVariableIsEmpty("TARVANE_TEST_PG");
    for (bool postgres : {false, true}) {
        if (postgres && !pg)
            continue;
        const char *engine = postgres ? "postgres" : "sqlite";
        QTest::addRow("%s, one byte flipped", engine) << postgres << "flip" << false;
        QTest::addRow("%s, cut short", engine) << postgres << "cut" << false;
        // A sound block stream of other content: only the CRC of the row tells.
        QTest::addRow("%s, other content", engine) << postgres << "other" << false;
        QTest::addRow("%s, missing", engine) << postgres << "missing" << true;
    }
}

void TestStore::damagedStoredFilesAreRefused()
{
    QFETCH(bool, postgres);
    QFETCH(QString, damage);
    QFETCH(bool, missing);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    QByteArray body(300000, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(rng.bounded(16)); // compresses, over several blocks
    const int doc = c->addDoc(QStringLiteral("rot.bin"), 1, body);
    QVERIFY2(doc > 0, qPrintable(c->errorMessage()));
    const int sound = c->addDoc(QStringLiteral("sound.txt"), 1, QByteArray("still sound"));
    QVERIFY(sound > 0);
    const QString path = currentFile(doc);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (damage == QLatin1String("flip"))
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
        else if (damage == QLatin1String("cut"))
            bytes.chop(100);
        else if (damage == QLatin1String("other")) {
            QByteArray other = body;
            other[12345] = char(other[12345] ^ 1);
            bytes = packed(other);
        }
        f.close();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    if (missing)
        QVERIFY(QFile::remove(path));

    const QString damaged = QStringLiteral("The stored file of this document is damaged; restore it from a backup");
    int index = -1;
    QVERIFY(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc, &index).isNull());
    QCOMPARE(c->errorMessage(), damaged);
    QVERIFY(c->copyOut(QStringLiteral("DocCopyOut"), 0, doc).isNull());
    QCOMPARE(c->errorMessage(), damaged);
    // Not checked out, and audited.
    QCOMPARE(scalar(QStringLiteral("SELECT Status_id FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE OP_Remarks = '%1 stored file Doc ID:%2'")
                        .arg(missing ? QStringLiteral("Missing") : QStringLiteral("Damaged")).arg(doc))
                 .toInt(),
             2);
    // The session goes on; a sound document is handed out.
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, sound), QByteArray("still sound"));

    // The storage check (daily job, --verify-storage) names the damaged file and only it.
    const StorageCheckReport report = CheckStoredFiles(*m_conn, m_storage);
    QCOMPARE(report.checked, missing ? 1 : 2); // a missing file is not read
    QCOMPARE(report.damaged.size(), missing ? 0 : 1);
    QCOMPARE(report.missing.size(), missing ? 1 : 0);
    QVERIFY((missing ? report.missing : report.damaged).first().startsWith(QStringLiteral("document %1 version 0").arg(doc)));
    QVERIFY(report.unchecked.isEmpty());
    QVERIFY(!report.sound());
}

void TestStore::olderRowsWithUncheckedCrc()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    // A row from before uploads were checked carries the client's CRC, here a wrong one: its
    // sound file is still handed out, and the check lists it apart from damage.
    const int doc = c->addDoc(QStringLiteral("old.txt"), 1, QByteArray("an older document"));
    QVERIFY(doc > 0);
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Doc_Ver SET Crc_Checked = 0, Doc_CRC = 4711 WHERE Doc_id = ?"), {doc}));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), QByteArray("an older document"));
    StorageCheckReport report = CheckStoredFiles(*m_conn, m_storage);
    QVERIFY(report.sound());
    QCOMPARE(report.unchecked.size(), 1);
    // Its damage is still found by the block stream's own checks.
    QFile f(currentFile(doc));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(10));
    f.write("\xff\xff");
    f.close();
    QVERIFY(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc).isNull());
    QCOMPARE(c->errorMessage(), QStringLiteral("The stored file of this document is damaged; restore it from a backup"));
    report = CheckStoredFiles(*m_conn, m_storage);
    QCOMPARE(report.damaged.size(), 1);
}

void TestStore::sizesPast2GiB()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int doc = c->addDoc(QStringLiteral("big.iso"), 1, QByteArray("stands for 2.2 GiB"));
    QVERIFY(doc > 0);
    // The size column holds sizes past 2 GiB on both engines, and the folder's totals add them.
    constexpr qint64 big = 2306867200; // the 2.2 GiB document recorded as -1,988,100,096 before
    QVERIFY2(m_conn->execBound(QStringLiteral("UPDATE Doc_Ver SET Doc_size = ? WHERE Doc_id = ?"), {big, doc}),
             qPrintable(m_conn->ErrorMessage()));
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_size FROM Doc_Ver WHERE Doc_id = %1").arg(doc)).toLongLong(), big);
    const QString total = c->call(QStringLiteral("FolderTotalDocSize"), {Value::int32(1), Value::int32(0)}).result.toString();
    QString digits = total;
    digits.remove(QRegularExpression(QStringLiteral("[^0-9-]")));
    QVERIFY2(digits == QStringLiteral("2200") && total.endsWith(QStringLiteral(" MB")), qPrintable(total));
}

void TestStore::declaredSizeModulo2Pow32()
{
    // A client declares the low 32 bits of the size as a signed integer.
    QVERIFY(declaredSizeMatches(qint32(-1988100096), 2306867200));
    QVERIFY(declaredSizeMatches(100, 100));
    QVERIFY(declaredSizeMatches(100, 100 + (qint64(1) << 32)));
    QVERIFY(declaredSizeMatches(0, 0));
    QVERIFY(!declaredSizeMatches(101, 100));
    QVERIFY(!declaredSizeMatches(qint32(-1988100096), 2306867201));
}

void TestStore::writeFaultsAreToldPlainly()
{
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("no /dev/full on this machine");
    // A stored file's pending name leading to /dev/full: every write finds the disk full.
    QTemporaryDir dir;
    const QString finalPath = dir.filePath(NewFileName());
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), pendingPath(finalPath)));
    QBuffer source;
    source.setData(QByteArray(100000, 'x'));
    source.open(QIODevice::ReadOnly);
    QString told;
    try {
        writePendingFile(source, finalPath, {});
    } catch (const AppError &e) {
        told = e.message();
    }
    QCOMPARE(told, QStringLiteral("The server's disk is full, so the file was not stored; please tell the administrator."));
    QVERIFY(!QFileInfo::exists(pendingPath(finalPath)) && !QFileInfo(pendingPath(finalPath)).isSymLink());

    QCOMPARE(classifyWriteFault(ENOSPC, dir.path()), WriteFault::DiskFull);
    QCOMPARE(classifyWriteFault(EDQUOT, dir.path()), WriteFault::DiskFull);
    QCOMPARE(classifyWriteFault(EROFS, dir.path()), WriteFault::NotWritable);
    QCOMPARE(classifyWriteFault(EACCES, dir.path()), WriteFault::NotWritable);
    QCOMPARE(classifyWriteFault(EIO, dir.path()), WriteFault::Other);
    QCOMPARE(writeFaultText(WriteFault::NotWritable),
             QStringLiteral("The server may not write into its folder for files, so the file was not stored; please tell "
                            "the administrator."));
}

void TestStore::fullDiskIsTheMethodsRefusal_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("spoolFull"); // the server's Temp folder (the transport's spool) is full, not the storage
    const bool pg = !qEnvironmentVariableIsEmpty("TARVANE_TEST_PG");
    for (bool postgres : {false, true}) {
        if (postgres && !pg)
            continue;
        const char *engine = postgres ? "postgres" : "sqlite";
        for (const char *write : {"small upload", "spooled upload", "check-in", "object-table file", "folder add"})
            QTest::addRow("%s, %s", engine, write) << postgres << QString::fromLatin1(write) << false;
        for (const char *write : {"spooled upload", "check-in"})
            QTest::addRow("%s, %s, spool full", engine, write) << postgres << QString::fromLatin1(write) << true;
    }
}

void TestStore::fullDiskIsTheMethodsRefusal()
{
    QFETCH(bool, postgres);
    QFETCH(QString, write);
    QFETCH(bool, spoolFull);
    if (::geteuid() != 0)
        QSKIP("a small file system of the test's own needs root (mount -t tmpfs)");
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int doc = c->addDoc(QStringLiteral("kept.txt"), a, QByteArray("version one"));
    QVERIFY(doc > 0);
    // The folder's directory (or the spool folder) on a full file system of 1 MiB (the
    // folder's one file moved along).
    // Into the storage folder itself: a file, or a folder's directory (which takes an inode).
    const bool objectFile = write == QLatin1String("object-table file") || write == QLatin1String("folder add");
    const QString dir = spoolFull ? m_home.path() + u'/' : objectFile ? m_storage + u'/' : folderDir(a);
    const QString kept = currentFile(doc);
    QByteArray keptBytes;
    {
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        keptBytes = f.readAll();
    }
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                     QStringLiteral("size=1m,nr_inodes=32"), QStringLiteral("tmpfs"), dir})
        != 0)
        QSKIP("tmpfs cannot be mounted here");
    auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {dir}); });
    {
        QFile f(kept);
        QVERIFY(spoolFull || objectFile || (f.open(QIODevice::WriteOnly) && f.write(keptBytes) == keptBytes.size()));
        QFile filler(dir + QStringLiteral("filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        for (int i = 0; QFile(dir + QStringLiteral("inode%1").arg(i)).open(QIODevice::WriteOnly); ++i) {
        }
    }
    QByteArray body(write == QLatin1String("small upload") ? 100000 : spoolFull ? 1500000 : 600000, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(rng.generate());
    bool stored = true;
    QString told = QStringLiteral("The server's disk is full, so the file was not stored; please tell the administrator.");
    if (write == QLatin1String("check-in")) {
        stored = c->checkIn(doc, a, body);
    } else if (write == QLatin1String("folder add")) {
        stored = c->folderAdd(1, QStringLiteral("C")) > 0;
        told = QStringLiteral("The server's disk is full, so the change was not made; please tell the administrator.");
    } else if (objectFile) {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        const CallResult r = c->call(QStringLiteral("DocCheckIn_2"),
                                     {Value::int32(0), Value::string(EncryptStr(QStringLiteral("TarvaneArchiveX20100;"))),
                                      Value::stream(buffer), Value::callback([](const QJsonValue &) {})});
        QVERIFY2(r.ok(), qPrintable(r.error.message));
        stored = !r.result.toString().isEmpty();
    } else {
        stored = c->addDoc(QStringLiteral("full.bin"), a, body) > 0;
    }
    QVERIFY(!stored);
    QCOMPARE(c->errorMessage(), told);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Caption = 'C'")).toInt(), 0);
    // Nothing stays behind: no row, no pending file.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store")).toInt(), 1);
    unmount.dismiss();
    QVERIFY(QProcess::execute(QStringLiteral("umount"), {dir}) == 0);
    const QStringList left = QDir(folderDir(a)).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, QStringList{QFileInfo(kept).fileName()});
    QCOMPARE(QDir(m_storage).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestStore::unwritableStorageIsToldPlainly()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    const int doc = c->addDoc(QStringLiteral("ro.txt"), a, QByteArray("read-only storage"));
    QVERIFY(doc > 0);
    const QString file = currentFile(doc);
    const QString told = QStringLiteral("The server may not write into its folder for files, so the change was not made; "
                                        "please tell the administrator.");
    {
        Unwritable ro({m_storage, folderDir(a), folderDir(b)});
        if (!ro.ok())
            QSKIP("the storage folder cannot be made unwritable here");
        QVERIFY(!c->boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(a), Value::int32(b), Value::int32(0)}));
        QCOMPARE(c->errorMessage(), told);
        QVERIFY(!c->boolean(QStringLiteral("DocDelete"), {Value::int32(doc), Value::int32(a), Value::int32(0)}));
        QCOMPARE(c->errorMessage(), told);
        QCOMPARE(c->folderAdd(1, QStringLiteral("C")), 0);
        QCOMPARE(c->errorMessage(), told);
    }
    // Nothing changed (the paths went to the log only).
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_id FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), a);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Caption = 'C'")).toInt(), 0);
    QVERIFY(QFile::exists(file));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), QByteArray("read-only storage"));
    QVERIFY(c->boolean(QStringLiteral("DocMove"), {Value::int32(doc), Value::int32(a), Value::int32(b), Value::int32(0)}));
}

void TestStore::handOutsDecodeAnUnchangedFileOnce()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    QByteArray body(300000, Qt::Uninitialized);
    QRandomGenerator rng(11);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(rng.bounded(16));
    const int doc = c->addDoc(QStringLiteral("big.bin"), 1, body);
    QVERIFY2(doc > 0, qPrintable(c->errorMessage()));
    const auto stampOf = [&](int d) {
        return scalar(QStringLiteral("SELECT v.Sound_Stamp FROM Doc_Ver v INNER JOIN Doc_Store s ON s.Doc_id = v.Doc_id "
                                     "AND s.Doc_ver = v.Doc_ver WHERE s.Doc_id = %1").arg(d)).toString();
    };
    // The upload's own check is kept in its row (durable, so a restart trusts it too).
    QVERIFY(!stampOf(doc).isEmpty());

    // A byte changed behind the server's back with the file's size and time kept: the hand-outs
    // trust what the upload found (not even the first decodes it); the daily check reads it all.
    const QString path = currentFile(doc);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() / 2));
        char ch = 0;
        QVERIFY(f.getChar(&ch));
        QVERIFY(f.seek(f.size() / 2));
        QVERIFY(f.putChar(char(ch ^ 0x10)));
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
    const CallResult handed = c->call(QStringLiteral("DocCopyOutForPreview"), {Value::int32(0), Value::int32(doc), Value::int32(0),
                                                                              Value::string(QStringLiteral("/tmp/out/")), Value()});
    QVERIFY(handed.ok() && handed.result.device()); // handed out, not refused (the client's decoding finds the damage)
    const StorageCheckReport report = CheckStoredFiles(*m_conn, m_storage);
    QCOMPARE(report.damaged.size(), 1);

    // Any change of its time: decoded again, and refused.
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) == 0);
    QVERIFY(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc).isNull());
    QCOMPARE(c->errorMessage(), QStringLiteral("The stored file of this document is damaged; restore it from a backup"));

    // A checked-in version is stamped by its check too; a row without a stamp gets one from the
    // first hand-out that decodes its file.
    const int other = c->addDoc(QStringLiteral("other.bin"), 1, QByteArray("version one"));
    QVERIFY(other > 0);
    QVERIFY(c->checkIn(other, 1, QByteArray("version two")));
    QVERIFY(!stampOf(other).isEmpty());
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Doc_Ver SET Sound_Stamp = '' WHERE Doc_id = ?"), {other}));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, other), QByteArray("version two"));
    QVERIFY(!stampOf(other).isEmpty());
}

void TestStore::uploadsExpandingPastTheirSizeAreRefused()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    // 64 MiB of zeros in about 100 KiB of blocks, declared as 1,000 bytes: its block heads say
    // what it would expand to, and it is refused by them.
    const QByteArray zeros(64 << 20, '\0');
    QCOMPARE(c->addDoc(QStringLiteral("zeros.img"), 1, zeros, nullptr, QStringLiteral("/home/user/"), 0, std::nullopt, 1000), 0);
    QCOMPARE(c->errorMessage(),
             QStringLiteral("The size of the content received does not match the size sent with it; please try again"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store")).toInt(), 0);
    // Declared as it is, the same content is stored and handed out.
    const int doc = c->addDoc(QStringLiteral("zeros.img"), 1, zeros);
    QVERIFY2(doc > 0, qPrintable(c->errorMessage()));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOut"), 0, doc), zeros);
}

void TestStore::treatments()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int a = c->folderAdd(1, QStringLiteral("A"));
    const int b = c->folderAdd(1, QStringLiteral("B"));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Owner_USer_ID, User_id) "
                                             "VALUES (500, ?, 2, 2)"), {a}));
    const int d1 = c->addDoc(QStringLiteral("t1.txt"), a, QByteArray("t1"), nullptr, QString(), 500);
    const int d2 = c->addDoc(QStringLiteral("t2.txt"), a, QByteArray("t2"), nullptr, QString(), 500);
    QVERIFY(d1 > 0 && d2 > 0);
    const Value t = Value::currency(Currency::fromWhole(500));

    QVERIFY(c->boolean(QStringLiteral("TreatmentLock"), {t, Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(Locked) FROM Doc_Store WHERE Treatment_id = 500")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT Locked FROM Doc_TreatmentStore WHERE Treatment_id = 500")).toInt(), 1);
    QVERIFY(c->boolean(QStringLiteral("TreatmentUnLock"), {t, Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(Locked) FROM Doc_Store WHERE Treatment_id = 500")).toInt(), 0);

    QVERIFY2(c->boolean(QStringLiteral("TreatmentMove"), {t, Value::int32(1), Value::int32(b), Value::int32(0)}), qPrintable(c->errorMessage()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Treatment_id = 500 AND Folder_id = %1").arg(b)).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_id FROM Doc_TreatmentStore WHERE Treatment_id = 500")).toInt(), b);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(a)).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(b)).toInt(), 2);
    QVERIFY(QFile::exists(currentFile(d1)) && QFile::exists(currentFile(d2)));

    // One refused document keeps the whole treatment.
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));
    grant(kClerk, b, 4095, 4095);
    grant(kClerk, b, 4095, 4095 & ~4, d2);
    QVERIFY(!k.boolean(QStringLiteral("TreatmentDelete"), {t, Value::int32(0)}));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Treatment_id = 500")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore WHERE Treatment_id = 500")).toInt(), 1);
    QVERIFY(QFile::exists(currentFile(d1)));

    const QString f1 = currentFile(d1), f2 = currentFile(d2);
    QVERIFY2(c->boolean(QStringLiteral("TreatmentDelete"), {t, Value::int32(0)}), qPrintable(c->errorMessage()));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store WHERE Treatment_id = 500")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore")).toInt(), 0);
    QVERIFY(!QFile::exists(f1) && !QFile::exists(f2));
    // A treatment without documents: its own row, under the rights of its own folder.
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Owner_USer_ID, User_id) "
                                             "VALUES (9, ?, 2, 2)"), {a}));
    const Value empty = Value::currency(Currency::fromWhole(9));
    grant(kClerk, a, 4095, 0);
    QVERIFY(!k.boolean(QStringLiteral("TreatmentDelete"), {empty, Value::int32(0)}));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    QVERIFY(!k.boolean(QStringLiteral("TreatmentLock"), {empty, Value::int32(0)}));
    QVERIFY(!k.boolean(QStringLiteral("TreatmentMove"), {empty, Value::int32(a), Value::int32(b), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Folder_id FROM Doc_TreatmentStore WHERE Treatment_id = 9")).toInt(), a);
    QVERIFY(c->boolean(QStringLiteral("TreatmentLock"), {empty, Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Locked FROM Doc_TreatmentStore WHERE Treatment_id = 9")).toInt(), 1);
    // Locked by the administrator: the clerk, with the rights, may neither move nor delete it.
    grant(kClerk, a, 4095, 4095);
    QVERIFY(!k.boolean(QStringLiteral("TreatmentDelete"), {empty, Value::int32(0)}));
    QVERIFY(k.errorMessage().contains(QStringLiteral("locked by another user")));
    QVERIFY(!k.boolean(QStringLiteral("TreatmentMove"), {empty, Value::int32(a), Value::int32(b), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_TreatmentStore WHERE Treatment_id = 9")).toInt(), 1);
    // A treatment that no longer exists is refused, not reported as done.
    QVERIFY(!c->boolean(QStringLiteral("TreatmentLock"), {Value::currency(Currency::fromWhole(10)), Value::int32(0)}));
    QVERIFY(c->errorMessage().contains(QStringLiteral("no longer exists")));
}

void TestStore::namesBecomingPathsAreChecked()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int folder = c->folderAdd(1, QStringLiteral("F"));
    const int doc = c->addDoc(QStringLiteral("p.txt"), folder, QByteArray("p"));
    QVERIFY(doc > 0);
    const QString outside = m_home.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));

    // A folder whose directory name was tampered with takes no upload and hands nothing out.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Folders SET Map = '../../outside' WHERE Folder_id = ?"), {folder}));
    QCOMPARE(c->addDoc(QStringLiteral("q.txt"), folder, QByteArray("q")), 0);
    QVERIFY(c->errorMessage().contains(QStringLiteral("not valid")));
    QVERIFY(QDir(outside).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc).isNull());
    // A stored name that is not 32 hexadecimal digits is not opened.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Folders SET Map = '' WHERE Folder_id = ?"), {folder}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Doc_Ver SET Doc_map = '../outside/x' WHERE Doc_id = ?"), {doc}));
    QVERIFY(c->copyOut(QStringLiteral("DocCopyOut"), 0, doc).isNull());
    QVERIFY(c->errorMessage().contains(QStringLiteral("not valid")));
    QCOMPARE(scalar(QStringLiteral("SELECT Status_id FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 0);
    // The object-table preview reads only names of the storage folder.
    for (const QString &name : {QStringLiteral("../outside/x"), QStringLiteral("/etc/passwd"), QStringLiteral("ABC")}) {
        const CallResult r = c->call(QStringLiteral("DocCopyOutForPreview_2"), {Value::int32(0), Value::string(name), Value()});
        QVERIFY(r.ok());
        QVERIFY(!r.result.device());
    }
}

void TestStore::objectTableFiles()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    auto upload = [](const QByteArray &bytes) {
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        return Value::stream(buffer);
    };
    const Value cb = Value::callback([](const QJsonValue &) {});

    // The access phrase is a setting; a phrase differing in one letter's case is refused.
    const QString phrase = QStringLiteral("TarvaneArchiveX20100;");
    CallResult r = c->call(QStringLiteral("DocCheckIn_2"), {Value::int32(0), Value::string(EncryptStr(phrase.toLower())), upload("img"), cb});
    QVERIFY(r.ok());
    QVERIFY(r.result.toString().isEmpty());
    QCOMPARE(c->errorMessage(), QStringLiteral("Incorrect Login"));
    QCOMPARE(scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_name = 'CHECKIN_ACCESS_PHRASE'")).toString(), phrase);
    r = c->call(QStringLiteral("DocCheckIn_2"), {Value::int32(0), Value::string(EncryptStr(phrase)), upload("img"), cb});
    const QString name = r.result.toString();
    QVERIFY(isStoredFileName(name));
    QFile stored(m_storage + u'/' + name);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), QByteArray("img"));
    r = c->call(QStringLiteral("DocCopyOutForPreview_2"), {Value::int32(0), Value::string(name), Value()});
    QVERIFY(r.ok() && r.result.device());
    QCOMPARE(r.result.device()->readAll(), QByteArray("img"));

    // DocCheckIn_3 writes the name into the matching rows; table and column names are checked.
    QVERIFY(m_conn->Exec(QStringLiteral("CREATE TABLE ObjPics (AutoNo INTEGER, Title VARCHAR(50), Pic VARCHAR(50))")));
    QVERIFY(m_conn->Exec(QStringLiteral("INSERT INTO ObjPics (AutoNo, Title) VALUES (1, 'one')")));
    m_conn->installClientPolicy(*defaultClientSqlPolicy());
    for (const auto &[table, column] : QList<QPair<QString, QString>>{{QStringLiteral("ObjPics; DROP TABLE Folders"), QStringLiteral("Pic")},
                                                                       {QStringLiteral("ObjPics"), QStringLiteral("Pic = 'x', Title")},
                                                                       {QStringLiteral("NoSuchTable"), QStringLiteral("Pic")}}) {
        r = c->call(QStringLiteral("DocCheckIn_3"), {Value::int32(0), Value::string(table), Value::string(column),
                                                    Value::string(QStringLiteral("AutoNo = 1")), upload("pic"), cb, Value::string(QString())});
        QVERIFY(r.ok());
        QVERIFY2(r.result.toString().isEmpty(), qPrintable(table));
    }
    r = c->call(QStringLiteral("DocCheckIn_3"), {Value::int32(0), Value::string(QString()), Value::string(QStringLiteral("Pic")),
                                                Value::string(QStringLiteral("AutoNo = 1")), upload("pic"), cb, Value::string(QString())});
    QCOMPARE(c->errorMessage(), QStringLiteral("Incorrect Table Name"));
    r = c->call(QStringLiteral("DocCheckIn_3"), {Value::int32(0), Value::string(QStringLiteral("ObjPics")), Value::string(QStringLiteral("pic")),
                                                Value::string(QStringLiteral("AutoNo = 1")), upload("pic"), cb, Value::string(QString())});
    const QString pic = r.result.toString();
    QVERIFY2(isStoredFileName(pic), qPrintable(c->errorMessage()));
    QCOMPARE(scalar(QStringLiteral("SELECT Pic FROM ObjPics WHERE AutoNo = 1")).toString(), pic);
    // Only the storage folder's own files: the refused uploads left nothing.
    QCOMPARE(QDir(m_storage).entryList(QDir::Files | QDir::Hidden).size(), 2);

    r = c->call(QStringLiteral("DocCopyOutForPreview_4"), {Value::int32(1), Value::int32(0), Value::string(QStringLiteral("ObjPics")),
                                                          Value::string(QStringLiteral("Pic")), Value::string(pic), Value()});
    QVERIFY(r.ok() && r.result.device());
    QCOMPARE(r.result.device()->readAll(), QByteArray("pic"));
    r = c->call(QStringLiteral("DocCopyOutForPreview_3"), {Value::int32(0), Value::string(scrambleUrl(QStringLiteral("ObjPics"))),
                                                          Value::string(scrambleUrl(QStringLiteral("Pic"))),
                                                          Value::string(scrambleUrl(QStringLiteral("AutoNo = 2"))), Value::string(pic), Value()});
    QVERIFY(r.ok() && !r.result.device());
    QCOMPARE(c->errorMessage(), QStringLiteral("The required document (AutoNo = 2) not found in database!."));
    r = c->call(QStringLiteral("DocCopyOutForPreview_3"), {Value::int32(0), Value::string(scrambleUrl(QStringLiteral("ObjPics"))),
                                                          Value::string(scrambleUrl(QStringLiteral("Pic"))),
                                                          Value::string(scrambleUrl(QStringLiteral("Title = 'one'"))), Value::string(pic), Value()});
    QVERIFY(r.ok() && r.result.device());
    QCOMPARE(r.result.device()->readAll(), QByteArray("pic"));
    // DocCheckIn_4 only stores: the caller writes the name into its row.
    r = c->call(QStringLiteral("DocCheckIn_4"), {Value::int32(1), Value::int32(0), Value::string(QStringLiteral("ObjPics")),
                                                Value::string(QStringLiteral("Pic")), upload("four"), cb, Value::string(QString())});
    const QString four = r.result.toString();
    QVERIFY(isStoredFileName(four));
    QFile fourFile(m_storage + u'/' + four);
    QVERIFY(fourFile.open(QIODevice::ReadOnly));
    QCOMPARE(fourFile.readAll(), QByteArray("four"));

    // DocDelete_4 removes the row and its file.
    QVERIFY(c->boolean(QStringLiteral("DocDelete_4"), {Value::int32(1), Value::int32(0), Value::string(QStringLiteral("ObjPics")),
                                                      Value::string(QStringLiteral("Pic")), upload(QByteArray()), cb, Value::string(QString())}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ObjPics")).toInt(), 0);
    QVERIFY(!QFile::exists(m_storage + u'/' + pic));
    // Every object-table file stored is recorded as kept without a row (refused uploads are not);
    // the delete forgets the file it removes.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Kept_Files")).toInt(), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Kept_Files WHERE File_name IN ('%1', '%2')").arg(name, four)).toInt(), 2);
    QVERIFY(c->boolean(QStringLiteral("DocDelete_4"), {Value::int32(7), Value::int32(0), Value::string(QStringLiteral("ObjPics")),
                                                      Value::string(QStringLiteral("Pic")), upload(QByteArray()), cb, Value::string(QString())}));
}

void TestStore::failedUploadLeavesNothing()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const int folder = c->folderAdd(1, QStringLiteral("F"));
    // The document row is refused (its path is longer than the column): no row, no file.
    QCOMPARE(c->addDoc(QStringLiteral("long.txt"), folder, QByteArray(50000, 'z'), nullptr, QString(3000, u'p')), 0);
    QVERIFY(!c->errorMessage().isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Store")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Doc_Ver")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_count FROM Folders WHERE Folder_id = %1").arg(folder)).toInt(), 0);
    QVERIFY(QDir(folderDir(folder)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // A check-in whose version row is refused keeps the document as it was.
    const int doc = c->addDoc(QStringLiteral("ok.txt"), folder, QByteArray("ok"));
    QVERIFY(!c->checkIn(doc, folder, QByteArray("new"), QString(300, u'r')));
    QCOMPARE(scalar(QStringLiteral("SELECT Doc_ver FROM Doc_Store WHERE Doc_id = %1").arg(doc)).toInt(), 0);
    QCOMPARE(QDir(folderDir(folder)).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestStore::leftoversOfInterruptedWrites()
{
    QFETCH(bool, postgres);
    auto archive = oneDocumentArchive(postgres);
    QVERIFY(archive);
    const auto &[c, folder, doc, dir, committed] = *archive;
    // This server's own names of an earlier run. Rows committed, rename not done: completed. A
    // write without rows: removed. A deletion whose rows stayed: restored. One whose rows went:
    // removed.
    ServerContext::setServerId(QStringLiteral("self-1"));
    const auto noId = qScopeGuard([] { ServerContext::setServerId(QString()); });
    QVERIFY(QFile::rename(committed, pendingPath(committed)));
    const QString orphan = dir + NewFileName();
    QVERIFY(touch(pendingPath(orphan)));
    const QString rootOrphan = m_storage + u'/' + NewFileName();
    QVERIFY(touch(pendingPath(rootOrphan)));
    const QString gone = dir + NewFileName();
    QVERIFY(touch(deletingPath(gone)));
    QCOMPARE(cleanInterruptedWrites(*m_conn, StorageRoot()), 4);
    QVERIFY(QFile::exists(committed));
    QVERIFY(!QFile::exists(pendingPath(committed)));
    QVERIFY(!QFile::exists(pendingPath(orphan)) && !QFile::exists(orphan));
    QVERIFY(!QFile::exists(pendingPath(rootOrphan)));
    QVERIFY(!QFile::exists(deletingPath(gone)) && !QFile::exists(gone));
    QVERIFY(QFile::rename(committed, deletingPath(committed)));
    QCOMPARE(cleanInterruptedWrites(*m_conn, StorageRoot()), 1);
    QVERIFY(QFile::exists(committed));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), QByteArray("a"));

    // Whatever else the archive names is kept too: a kept file's record, and a version whose
    // folder row has gone (the store looks for its file in the storage folder itself).
    const QString kept = NewFileName();
    recordKeptFile(*m_conn, kept, QStringLiteral("test"), 1);
    QVERIFY(touch(pendingPath(m_storage + u'/' + kept)));
    const QString homeless = m_storage + u'/' + QFileInfo(committed).fileName();
    QVERIFY(QFile::rename(committed, deletingPath(homeless)));
    QVERIFY(m_conn->execBound(QStringLiteral("DELETE FROM Folders WHERE Folder_id = ?"), {folder}));
    QCOMPARE(cleanInterruptedWrites(*m_conn, StorageRoot()), 2);
    QVERIFY(QFile::exists(m_storage + u'/' + kept));
    QVERIFY(QFile::exists(homeless));
}

void TestStore::sweepTakesOnlyAbandonedStaging()
{
    // Servers sharing the storage folder: a start handles its own staging files of an earlier
    // run at once, a peer's (and an untagged one of an older version) only once abandoned.
    QFETCH(bool, postgres);
    auto archive = oneDocumentArchive(postgres);
    QVERIFY(archive);
    const auto &[c, folder, doc, dir, committed] = *archive;
    const auto noId = qScopeGuard([] { ServerContext::setServerId(QString()); });
    // A peer uploading (no rows yet), moving a file in, and deleting the committed document.
    ServerContext::setServerId(QStringLiteral("peer-1"));
    const QString peerUpload = pendingPath(dir + NewFileName());
    const QString peerMove = ownPendingPath(dir + NewFileName());
    const QString peerDelete = deletingPath(committed);
    QVERIFY(touch(peerUpload) && touch(peerMove));
    QVERIFY(QFile::rename(committed, peerDelete));
    ServerContext::setServerId(QString());
    const QString untagged = pendingPath(dir + NewFileName());
    QVERIFY(touch(untagged));
    ServerContext::setServerId(QStringLiteral("self-1"));
    const QString ownUpload = pendingPath(dir + NewFileName());
    const QString ownMove = ownPendingPath(dir + NewFileName());
    QVERIFY(touch(ownUpload) && touch(ownMove));
    QVERIFY(ownUpload.contains(QLatin1String("@self-1.part")) && peerUpload.contains(QLatin1String("@peer-1.part")));

    QCOMPARE(cleanInterruptedWrites(*m_conn, StorageRoot()), 2);
    QVERIFY(!QFile::exists(ownUpload) && !QFile::exists(ownMove));
    for (const QString &kept : {peerUpload, peerMove, peerDelete, untagged})
        QVERIFY2(QFile::exists(kept), qPrintable(kept));
    QVERIFY(!QFile::exists(committed)); // the peer's delete is its own to finish or undo

    // Untouched for longer than any write keeps its staging file: abandoned, whoever made it.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(AbandonedStagingSeconds + 60);
    QCOMPARE(cleanInterruptedWrites(*m_conn, StorageRoot(), later), 4);
    for (const QString &gone : {peerUpload, peerMove, peerDelete, untagged})
        QVERIFY2(!QFile::exists(gone), qPrintable(gone));
    QVERIFY(QFile::exists(committed)); // its rows are there: restored
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), QByteArray("a"));
}

void TestStore::departedServersDeletionsAreSettled()
{
    // Deletions that servers left half done, seen by the server running the archive-wide jobs:
    // only those of a server whose own lease has run out, untouched a while, are settled as a
    // start settles its own (rows there: restored; rows gone: removed, or kept as a held file
    // while a backup holds the archive's files). A live server's, a fresh one and one of a server
    // without a lease (an older version) stay.
    QFETCH(bool, postgres);
    auto archive = oneDocumentArchive(postgres);
    QVERIFY(archive);
    const auto &[c, folder, doc, dir, committed] = *archive;
    const auto noId = qScopeGuard([] { ServerContext::setServerId(QString()); });
    auto deletion = [](const QString &server, const QString &finalPath) {
        ServerContext::setServerId(server);
        return deletingPath(finalPath);
    };
    const QString restored = deletion(QStringLiteral("gone-1"), committed);
    const QString removed = deletion(QStringLiteral("gone-1"), dir + NewFileName());
    const QString heldLater = deletion(QStringLiteral("gone-2"), dir + NewFileName());
    const QString live = deletion(QStringLiteral("live-1"), dir + NewFileName());
    const QString leaseless = deletion(QStringLiteral("old-1"), dir + NewFileName());
    const QString pending = pendingPath(dir + NewFileName()); // old-1's upload
    ServerContext::setServerId(QStringLiteral("self-1"));
    QVERIFY(QFile::rename(committed, restored));
    for (const QString &f : {removed, heldLater, live, leaseless, pending})
        QVERIFY(touch(f));
    auto lease = [&](const QString &id, bool departed) {
        const QString name = ArchiveLease::serverLeaseName(id);
        return ArchiveLease::take(*m_conn, name, id, 600000) && (!departed || ArchiveLease::release(*m_conn, name, id));
    };
    QVERIFY(lease(QStringLiteral("gone-1"), true));
    QVERIFY(lease(QStringLiteral("gone-2"), false));
    QVERIFY(lease(QStringLiteral("live-1"), false));

    // Fresh: a server cut off from the database a moment may still be finishing its deletion.
    QCOMPARE(settleDepartedServersFiles(*m_conn, StorageRoot()), 0);
    QVERIFY(QFile::exists(restored) && QFile::exists(removed));
    QCOMPARE(ArchiveLease::departedServers(*m_conn), QStringList{QStringLiteral("gone-1")});

    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(DepartedStagingSeconds + 60);
    QCOMPARE(settleDepartedServersFiles(*m_conn, StorageRoot(), later), 2);
    QVERIFY(!QFile::exists(restored) && QFile::exists(committed));
    QCOMPARE(c->copyOut(QStringLiteral("DocCopyOutForPreview"), 0, doc), QByteArray("a"));
    QVERIFY(!QFile::exists(removed));
    for (const QString &kept : {heldLater, live, leaseless, pending})
        QVERIFY2(QFile::exists(kept), qPrintable(kept));
    // Settled: its lease is forgotten, so the next sweep reads no directory for it.
    QCOMPARE(ArchiveLease::departedServers(*m_conn), QStringList());

    // gone-2 departs while a backup holds the archive's files: its file is kept for the zip.
    QVERIFY(lease(QStringLiteral("gone-2"), true));
    const QString hold = QString::fromLatin1(ArchiveLease::BackupHold);
    QVERIFY(ArchiveLease::take(*m_conn, hold, QStringLiteral("backup of elsewhere (1)"), 600000));
    QCOMPARE(settleDepartedServersFiles(*m_conn, StorageRoot(), later), 1);
    QVERIFY(ArchiveLease::release(*m_conn, hold, QStringLiteral("backup of elsewhere (1)")));
    QVERIFY(!QFile::exists(heldLater));
    QCOMPARE(QDir(dir).entryList({QStringLiteral(".*.held")}, QDir::Files | QDir::Hidden).size(), 1);
    QVERIFY(QFile::exists(live));
}

void TestStore::folderCodeText()
{
    QCOMPARE(folderChildCode(QStringLiteral("0 . 1"), 1), QStringLiteral("0 . 1 . 1"));
    QCOMPARE(folderChildCode(QStringLiteral("0 . 1"), 2), QStringLiteral("0 . 1. 2"));
    QCOMPARE(folderChildCode(QStringLiteral("0 . 1"), 150), QStringLiteral("0 . 1. 150"));
    QCOMPARE(folderCodeNumber(QStringLiteral("0 . 1. 150")), 150);
    QCOMPARE(folderCodeNumber(QStringLiteral("0 . 1 . 1")), 1);
    QCOMPARE(folderCodeNumber(QStringLiteral("0")), 0);
    QCOMPARE(folderCodeNumber(QString()), 0);
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"

namespace {

// The Doc_id values of a named provider's rows after the client set its parameters.
QList<int> listed(Client &c, const QString &provider, const QString &params)
{
    c.call(QStringLiteral("SetProviderParams"), {Value::string(provider), Value::string(params)});
    const CallResult r = c.call(QStringLiteral("Provider_Open"), {Value::string(provider)});
    QList<int> ids;
    if (!r.ok())
        return {-1};
    DataSet ds;
    ds.loadFromPacket(r.result.toBytes());
    for (ds.first(); !ds.eof(); ds.next()) {
        const QVariant v = ds.fieldByName(u"Doc_id")->value();
        if (v.isValid() && !v.isNull() && !ids.contains(v.toInt()))
            ids.append(v.toInt());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

TestStore::Visibility TestStore::seedVisibility(Client &admin, int folderMask)
{
    Visibility v;
    v.a = admin.folderAdd(1, QStringLiteral("A"));
    v.b = admin.folderAdd(1, QStringLiteral("B"));
    v.a1 = admin.addDoc(QStringLiteral("a1.txt"), v.a, QByteArray("a1 body"));
    v.a2 = admin.addDoc(QStringLiteral("a2.txt"), v.a, QByteArray("a2 body"));
    v.a3 = admin.addDoc(QStringLiteral("a3.txt"), v.a, QByteArray("a3 body"));
    v.b1 = admin.addDoc(QStringLiteral("b1.txt"), v.b, QByteArray("b1 body"));
    const QList<QPair<int, QString>> assigned{{v.a1, QStringLiteral("7")}, {v.a2, QStringLiteral("7,4")},
                                              {v.a3, QStringLiteral("3")}, {v.b1, QStringLiteral("4")}};
    int id = 0;
    for (const auto &[doc, names] : assigned) {
        ++id;
        const int folder = doc == v.b1 ? v.b : v.a;
        if (!m_conn->execBound(QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Assigned_to_IDS, "
                                              "Assign_Date, Completed) VALUES (?, ?, ?, ?, 20240101, 0)"),
                               {id, doc, folder, names})
            || !m_conn->execBound(QStringLiteral("UPDATE Doc_Store SET Current_Assignment_Id = ? WHERE Doc_id = ?"), {id, doc}))
            return {};
    }
    m_conn->execBound(QStringLiteral("UPDATE secUsers SET Folder_perm = 0, Doc_perm = 0 WHERE User_id = ?"), {kClerk});
    grant(kClerk, v.a, folderMask, 255);
    m_conn->execBound(QStringLiteral("UPDATE secUsersList SET Features = 0 WHERE User_id = ? AND Sec_name = 'Doc_Admin_Form'"),
                      {kClerk});
    return v;
}

void TestStore::documentVisibility()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const Visibility v = seedVisibility(*c, 15);
    QVERIFY(v.b1 > 0);
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));
    const QList<int> assignedInA{v.a2, v.a3};

    // Content: the clerk may check documents out of A, but only those assigned to him or his group.
    QCOMPARE(k.copyOut(QStringLiteral("DocCopyOutForPreview"), 0, v.a2), QByteArray("a2 body"));
    QCOMPARE(k.copyOut(QStringLiteral("DocCopyOutForPreview"), 0, v.a3), QByteArray("a3 body"));
    QVERIFY(k.copyOut(QStringLiteral("DocCopyOutForPreview"), 0, v.a1).isNull());
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    QVERIFY(k.copyOut(QStringLiteral("DocCopyOut"), 0, v.a1).isNull());
    QCOMPARE(scalar(QStringLiteral("SELECT Status_id FROM Doc_Store WHERE Doc_id = %1").arg(v.a1)).toInt(), 0);
    // Properties and keywords.
    auto props = [&](int doc) {
        QList<Value> args{Value::int32(v.a), Value::int32(doc), Value::int32(0)};
        for (int i = 0; i < 9; ++i)
            args << Value();
        return k.boolean(QStringLiteral("GetFolderDocProp"), args);
    };
    QVERIFY(props(v.a2));
    QVERIFY(!props(v.a1));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    QVERIFY(!k.boolean(QStringLiteral("GetDocKeywords"), {Value::int32(v.b1), Value(), Value::int32(0)}));
    QVERIFY(k.boolean(QStringLiteral("GetDocKeywords"), {Value::int32(v.a3), Value(), Value::int32(0)}));

    // Lists and searches the server serves: the documents, searches, history, versions, the
    // folder report and relationships show what he may see, whatever condition he sends.
    QCOMPARE(listed(k, QStringLiteral("DocList"), QStringLiteral("Doc_Store.Folder_id = %1").arg(v.a)), assignedInA);
    QCOMPARE(listed(k, QStringLiteral("Doc_Search"), QStringLiteral("Where 1=1")), assignedInA);
    QCOMPARE(listed(k, QStringLiteral("Doc_Search"), QString()), assignedInA);
    QCOMPARE(listed(k, QStringLiteral("Doc_His"), QStringLiteral(" [Doc_Ver].[Doc_id] =%1").arg(v.b1)), QList<int>());
    QCOMPARE(listed(k, QStringLiteral("Doc_His"), QStringLiteral(" [Doc_Ver].[Doc_id] =%1").arg(v.a2)), QList<int>{v.a2});
    QCOMPARE(listed(k, QStringLiteral("Doc_Ver"), QString()), assignedInA);
    QCOMPARE(listed(k, QStringLiteral("Doc_Store"), QString::number(v.a)), assignedInA);
    QCOMPARE(listed(k, QStringLiteral("Doc_Store"), QString::number(v.b)), QList<int>());
    QCOMPARE(listed(k, QStringLiteral("FolderDetails"), QStringLiteral("1=1 ORDER BY Folders.Folder_id")), assignedInA);
    // A folder's size counts only what he may see, and says nothing of a folder he may not see.
    const auto size = [](Client &who, int folder) {
        return who.call(QStringLiteral("FolderTotalDocSize"), {Value::int32(folder), Value::int32(0)}).result.toString();
    };
    QCOMPARE(size(k, v.b), QString());
    QCOMPARE(size(k, v.a), QStringLiteral("\u200E1 KB"));
    QCOMPARE(size(*c, v.b), QStringLiteral("\u200E1 KB"));
    const QVariant a1Size = scalar(QStringLiteral("SELECT Doc_size FROM Doc_Ver WHERE Doc_id = %1").arg(v.a1));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Doc_Ver SET Doc_size = 5000000 WHERE Doc_id = ?"), {v.a1}));
    QCOMPARE(size(k, v.a), QStringLiteral("\u200E1 KB"));
    QCOMPARE(size(*c, v.a), QStringLiteral("\u200E5 MB"));
    // The recorded size is part of what a copy-out checks: put it back.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE Doc_Ver SET Doc_size = ? WHERE Doc_id = ?"), {a1Size, v.a1}));
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_RelationShips (Doc_id, Rel_Doc_ID) VALUES (?, ?), (?, ?)"),
                              {v.a2, v.a1, v.a2, v.a3}));
    k.call(QStringLiteral("SetProviderParams"),
           {Value::string(QStringLiteral("Doc_Relationship")), Value::string(QStringLiteral("Where Doc_RelationShips.Doc_id = %1").arg(v.a2))});
    const CallResult rel = k.call(QStringLiteral("Provider_Open"), {Value::string(QStringLiteral("Doc_Relationship"))});
    QVERIFY(rel.ok());
    DataSet related;
    related.loadFromPacket(rel.result.toBytes());
    QCOMPARE(related.recordCount(), 1);
    QCOMPARE(related.fieldByName(u"Rel_Doc_ID")->asInteger(), v.a3);
    // A condition that tries to reach beyond its parentheses is refused; the list stays narrowed.
    for (const QString &escape : {QStringLiteral("1=1) OR (1=1"), QStringLiteral("1=1 OR 1=1) --"),
                                  QStringLiteral("Doc_Store.Folder_id = %1 /*").arg(v.b), QStringLiteral("1=1; select 1"),
                                  // quotes the engines read where a plain quote would be seen
                                  QStringLiteral("1 IN (SELECT 1 AS [a'])) OR (1=1) OR ((SELECT 1 AS [b'])"),
                                  QStringLiteral("1 IN (SELECT 1 AS `a'`)) OR (1=1) OR ((SELECT 1 AS `b'`)"),
                                  QStringLiteral("E'\\'' IS NOT NULL) OR (1=1) OR (E'\\'' IS NULL"),
                                  QStringLiteral("$$'$$ IS NOT NULL) OR (1=1) OR ($$'$$ IS NULL")}) {
        const QList<int> ids = listed(k, QStringLiteral("DocList"), escape);
        QVERIFY2(!ids.contains(v.a1) && !ids.contains(v.b1), qPrintable(escape));
    }

    // "View All Document" shows every document of the folders he has rights on; his group's row
    // on B then shows B's documents too.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsersList SET Features = 1 WHERE User_id = ? AND Sec_name = 'Doc_Admin_Form'"),
                              {kClerk}));
    QCOMPARE(k.copyOut(QStringLiteral("DocCopyOutForPreview"), 0, v.a1), QByteArray("a1 body"));
    QCOMPARE(listed(k, QStringLiteral("Doc_Search"), QStringLiteral("Where 1=1")), (QList<int>{v.a1, v.a2, v.a3}));
    grant(3, v.b, 1, 2);
    QCOMPARE(listed(k, QStringLiteral("Doc_Search"), QStringLiteral("Where 1=1")), (QList<int>{v.a1, v.a2, v.a3, v.b1}));
    // His own row of no rights on B falls back to his own masks, which are none.
    grant(kClerk, v.b, 0, 0);
    QCOMPARE(listed(k, QStringLiteral("Doc_Search"), QStringLiteral("Where 1=1")), (QList<int>{v.a1, v.a2, v.a3}));
    // The administrator, with rights of his own and no screen list, sees everything.
    QCOMPARE(listed(*c, QStringLiteral("Doc_Search"), QStringLiteral("Where 1=1")), (QList<int>{v.a1, v.a2, v.a3, v.b1}));
}

void TestStore::duplicatesTellOnlyVisiblePlaces()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const Visibility v = seedVisibility(*c, 15);
    QVERIFY(v.b1 > 0);
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));
    // DocExists tells the place of a duplicate only in a folder he may see.
    auto exists = [&](const QByteArray &bytes) {
        return k.call(QStringLiteral("DocExists"),
                      {Value::int32(crcOf(bytes)), Value::string(QStringLiteral("n")), Value(), Value(), Value::int32(0)});
    };
    CallResult ex = exists("b1 body");
    QVERIFY(ex.ok() && ex.result.toBool());
    QCOMPARE(ex.out(2).toInt32(), 0);
    QCOMPARE(ex.out(3).toString(), QStringLiteral("already stored"));
    ex = exists("a1 body");
    QVERIFY(ex.ok() && ex.result.toBool());
    QCOMPARE(ex.out(2).toInt32(), v.a1);
    QVERIFY(ex.out(3).toString().endsWith(QStringLiteral("\\A")));

    // Once his group has a row on B, B's place is told too.
    grant(3, v.b, 1, 2);
    ex = exists("b1 body");
    QCOMPARE(ex.out(2).toInt32(), v.b1);
    QVERIFY(ex.out(3).toString().endsWith(QStringLiteral("\\B")));
}

void TestStore::assignmentsAndTreatments()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    const Visibility v = seedVisibility(*c, 15); // rights on A without CanAssign (16)
    QVERIFY(v.b1 > 0);
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));
    auto completed = [this](int assignment) {
        return scalar(QStringLiteral("SELECT Completed FROM Doc_Assignent WHERE Assignment_Id = %1").arg(assignment)).toInt();
    };

    // Completing an assignment: its assignees (himself or through his group) may, others not.
    QVERIFY(!k.boolean(QStringLiteral("MarkAssignedTaskComplted"), {Value::int32(v.a1), Value::int32(0)}));
    QCOMPARE(completed(1), 0);
    QVERIFY(k.boolean(QStringLiteral("MarkAssignedTaskComplted"), {Value::int32(v.a2), Value::int32(0)}));
    QVERIFY(k.boolean(QStringLiteral("MarkAssignedTaskComplted"), {Value::int32(v.a3), Value::int32(0)}));
    QCOMPARE(completed(2), 1);
    QCOMPARE(completed(3), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Completed_User_ID FROM Doc_Assignent WHERE Assignment_Id = 3")).toInt(), kClerk);

    // Making an assignment current needs the folder's assign right, and an assignment of that document.
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_Assignent (Assignment_Id, Doc_ID, Folder_id, Assigned_to_IDS, "
                                             "Assign_Date, Completed) VALUES (5, ?, ?, '4', 20240101, 0)"),
                              {v.a1, v.a}));
    const QString assign = QStringLiteral("DocSetAssignment");
    QVERIFY(!k.boolean(assign, {Value::int32(v.a1), Value::int32(5), Value::int32(0)}));
    QCOMPARE(k.errorMessage(), kNoPermission + QStringLiteral("\nMissing right: Folders: Assign (folder %1)").arg(v.a));
    QVERIFY(!k.boolean(assign, {Value::int32(v.a1), Value::int32(5), Value::int32(kAdmin)}));
    grant(kClerk, v.a, 31, 255 & ~64);
    QVERIFY(k.boolean(QStringLiteral("MarkAssignedTaskComplted"), {Value::int32(v.a1), Value::int32(0)})); // the assign right
    QVERIFY(!k.boolean(assign, {Value::int32(v.a1), Value::int32(2), Value::int32(0)})); // a2's assignment
    QCOMPARE(scalar(QStringLiteral("SELECT Current_Assignment_Id FROM Doc_Store WHERE Doc_id = %1").arg(v.a1)).toInt(), 1);
    QVERIFY2(k.boolean(assign, {Value::int32(v.a1), Value::int32(5), Value::int32(0)}), qPrintable(k.errorMessage()));
    QCOMPARE(scalar(QStringLiteral("SELECT Current_Assignment_Id FROM Doc_Store WHERE Doc_id = %1").arg(v.a1)).toInt(), 5);
    QVERIFY(!k.boolean(assign, {Value::int32(v.b1), Value::int32(0), Value::int32(0)})); // no rights on B
    QVERIFY(k.boolean(assign, {Value::int32(v.a1), Value::int32(0), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Current_Assignment_Id FROM Doc_Store WHERE Doc_id = %1").arg(v.a1)).toInt(), 0);

    // Attaching to a treatment needs the document's edit right; the treatment's class and current
    // assignment come from its own row.
    QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO Doc_TreatmentStore (Treatment_id, Folder_id, Class_id, Parent_Class_ID, "
                                             "Current_Assignment_Id) VALUES (500, ?, 9, 8, 3)"),
                              {v.a}));
    const Value t500 = Value::currency(Currency::fromWhole(500));
    const QString attach = QStringLiteral("DocAttachToTreatment");
    QVERIFY(!k.boolean(attach, {Value::int32(v.a2), t500, Value::int32(0)}));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    grant(kClerk, v.a, 31, 255);
    // A document he cannot see does not become his through a treatment assigned to his group.
    QVERIFY(!k.boolean(attach, {Value::int32(v.a1), t500, Value::int32(0)}));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    QCOMPARE(scalar(QStringLiteral("SELECT Treatment_id FROM Doc_Store WHERE Doc_id = %1").arg(v.a1)).toInt(), 0);
    QVERIFY2(k.boolean(attach, {Value::int32(v.a2), t500, Value::int32(0)}), qPrintable(k.errorMessage()));
    const auto row = rows(QStringLiteral("SELECT Treatment_id, Class_id, Parent_Class_ID, Current_Assignment_Id FROM Doc_Store "
                                         "WHERE Doc_id = %1").arg(v.a2));
    QCOMPARE(row.value(0).value("treatment_id").toInt(), 500);
    QCOMPARE(row.value(0).value("class_id").toInt(), 9);
    QCOMPARE(row.value(0).value("parent_class_id").toInt(), 8);
    QCOMPARE(row.value(0).value("current_assignment_id").toInt(), 3);
    QVERIFY(!k.boolean(attach, {Value::int32(v.a2), Value::currency(Currency::fromWhole(999)), Value::int32(0)}));
    // A document of another folder would tie the treatment's moves, locks and deletions to that
    // folder's rights.
    grant(kClerk, v.b, 31, 255);
    QVERIFY(!k.boolean(attach, {Value::int32(v.b1), t500, Value::int32(0)}));
    QVERIFY(k.errorMessage().contains(QStringLiteral("own folder")));
    QCOMPARE(scalar(QStringLiteral("SELECT Treatment_id FROM Doc_Store WHERE Doc_id = %1").arg(v.b1)).toInt(), 0);
    // Nor is a treatment of a folder where he may not edit treatments his to fill.
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE SecFolderDoc SET Treat_Perm = 0 WHERE User_id = ? AND Folder_ID = ?"),
                              {kClerk, v.a}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Treat_perm = 0 WHERE User_id = ?"), {kClerk}));
    QVERIFY(!k.boolean(attach, {Value::int32(v.a3), t500, Value::int32(0)}));
    QCOMPARE(firstLine(k.errorMessage()), kNoPermission);
    QVERIFY(k.boolean(attach, {Value::int32(v.a2), Value::currency(Currency{}), Value::int32(0)}));
    QCOMPARE(scalar(QStringLiteral("SELECT Treatment_id FROM Doc_Store WHERE Doc_id = %1").arg(v.a2)).toInt(), 0);
}

// A stored file's name that a document's version names is that document's content, whichever
// file method names it: a user who may not see the document gets neither its content nor its
// name; once he may, every method hands it out, audited. Names no version holds stay free.
void TestStore::storedNamesFollowDocumentRights()
{
    QFETCH(bool, postgres);
    const auto c = adminOnNewArchive(postgres);
    QVERIFY(c);
    // A document of the root folder, whose file lies in the storage folder beside object-table
    // files, and a bare object-table file.
    const int doc = c->addDoc(QStringLiteral("root.txt"), 1, QByteArray("root body"));
    QVERIFY(doc > 0);
    const QString name = scalar(QStringLiteral("SELECT Doc_map FROM Doc_Ver WHERE Doc_id = %1").arg(doc)).toString();
    QVERIFY(QFile::exists(m_storage + u'/' + name));
    const CallResult bareIn = c->call(QStringLiteral("DocCheckIn_2"),
                                      {Value::int32(0), Value::string(EncryptStr(QStringLiteral("TarvaneArchiveX20100;"))),
                                       Value::stream(packedStream("bare")), Value::callback([](const QJsonValue &) {})});
    const QString bare = bareIn.result.toString();
    QVERIFY2(isStoredFileName(bare), qPrintable(c->errorMessage()));
    // An object table whose rows name both (anyone may write a row's file column).
    QVERIFY(m_conn->Exec(QStringLiteral("CREATE TABLE ObjPics (AutoNo INTEGER, Title VARCHAR(50), Pic VARCHAR(50))")));
    for (int row = 1; row <= 4; ++row)
        QVERIFY(m_conn->execBound(QStringLiteral("INSERT INTO ObjPics (AutoNo, Title, Pic) VALUES (?, 't', ?)"),
                                  {row, row == 2 ? bare : name}));
    m_conn->installClientPolicy(*defaultClientSqlPolicy());
    SessionSecurity::tablesChanged();

    // The clerk: no rights of his own, none on the root folder, not "View All Document".
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsers SET Folder_perm = 0, Doc_perm = 0 WHERE User_id = ?"), {kClerk}));
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsersList SET Features = 0 WHERE User_id = ? AND Sec_name = 'Doc_Admin_Form'"),
                              {kClerk}));
    Client k(m_server->tcpPort());
    QVERIFY(k.login(QStringLiteral("clerk"), kClerkPassword));

    // Client SQL reads no stored name, by any form of statement.
    const CallResult looked = k.call(QStringLiteral("DLookup"), {Value::string(EncryptStr(QStringLiteral("Doc_Ver"))),
                                                                 Value::string(EncryptStr(QStringLiteral("Doc_map"))),
                                                                 Value::string(scrambleUrl(QStringLiteral("Doc_id = %1").arg(doc)))});
    QVERIFY(!looked.result.toString().contains(name, Qt::CaseInsensitive));
    // (SQLite reads the column as NULL, PostgreSQL refuses the statement.)
    const auto holdsName = [&](const QByteArray &packet) { return packet.contains(name.toUtf8()); };
    for (const QString &sql : {QStringLiteral("select * from Doc_Ver"), QStringLiteral("select Doc_Ver.* from Doc_Ver"),
                               QStringLiteral("select max(Doc_map) as m from Doc_Ver"),
                               QStringLiteral("select Doc_id from Doc_Ver where Doc_map like '%1%'").arg(name.left(4))}) {
        const QByteArray packet = k.provider(QStringLiteral("Names"), sql);
        QVERIFY2(!holdsName(packet), qPrintable(sql));
        if (sql.contains(QLatin1String("like")) && !packet.isEmpty()) { // nor a test of it
            DataSet found;
            found.loadFromPacket(packet);
            QCOMPARE(found.recordCount(), 0);
        }
    }
    k.exec(QStringLiteral("UPDATE ObjPics SET Title = (SELECT Doc_map FROM Doc_Ver WHERE Doc_id = %1) WHERE AutoNo = 2").arg(doc));
    QVERIFY(!scalar(QStringLiteral("SELECT Title FROM ObjPics WHERE AutoNo = 2")).toString().contains(name));
    // The history's versions still read.
    QVERIFY(!k.provider(QStringLiteral("Vers"), QStringLiteral("select Doc_id, Doc_ver, Doc_size from Doc_Ver")).isEmpty());

    // Every method that hands out a file the client names. row: the object-table row that names it.
    struct FileCall
    {
        const char *method;
        std::function<QList<Value>(const QString &name, int row)> args;
    };
    const auto table = [] { return Value::string(QStringLiteral("ObjPics")); };
    const auto coded = [](const QString &s) { return Value::string(scrambleUrl(s)); };
    const QList<FileCall> calls{
        {"TdocAdmin.DocCopyOutForPreview_2", [](const QString &n, int) { return QList<Value>{Value::int32(0), Value::string(n), Value()}; }},
        {"TMethodAdmin.DocCopyOutForPreview_2", [](const QString &n, int) { return QList<Value>{Value::int32(0), Value::string(n), Value()}; }},
        {"TdocAdmin.DocCopyOutForPreview_3",
         [&](const QString &n, int row) {
             return QList<Value>{Value::int32(0), coded(QStringLiteral("ObjPics")), coded(QStringLiteral("Pic")),
                                 coded(QStringLiteral("AutoNo = %1").arg(row)), Value::string(n), Value()};
         }},
        {"TMethodAdmin.DocCopyOutForPreview_1",
         [&](const QString &n, int row) {
             return QList<Value>{Value::int32(0), coded(QStringLiteral("ObjPics")), coded(QStringLiteral("Pic")),
                                 coded(QStringLiteral("AutoNo = %1").arg(row)), Value::string(n), Value()};
         }},
        {"TdocAdmin.DocCopyOutForPreview_4",
         [&](const QString &n, int row) {
             return QList<Value>{Value::int32(row), Value::int32(0), table(), Value::string(QStringLiteral("Pic")), Value::string(n), Value()};
         }},
        {"TMethodAdmin.DocCopyOutForPreview",
         [&](const QString &n, int row) {
             return QList<Value>{Value::int32(row), Value::int32(0), table(), Value::string(QStringLiteral("Pic")), Value::string(n), Value()};
         }},
    };
    const auto handedOut = [](Client &who, const FileCall &f, const QString &n, int row) {
        const CallResult r = who.call(QString::fromLatin1(f.method), f.args(n, row));
        return r.ok() && r.result.device() ? r.result.device()->readAll() : QByteArray();
    };
    const auto previews = [&] {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM secLog WHERE User_id = %1 AND Op_doc = 8 AND OP_Remarks = "
                                     "'Copy out for preview Doc ID:%2'").arg(kClerk).arg(doc)).toInt();
    };
    for (const FileCall &f : calls) {
        const QString method = QString::fromLatin1(f.method);
        QVERIFY2(handedOut(k, f, name, 1).isEmpty(), f.method);
        QCOMPARE(firstLine(k.errorMessage(method.section(u'.', 0, 0))), kNoPermission);
        QCOMPARE(unpacked(handedOut(k, f, bare, 2)), QByteArray("bare"));
    }
    QCOMPARE(previews(), 0);
    // Deleting a row that names a document's file leaves the document whole.
    QVERIFY(k.boolean(QStringLiteral("TdocAdmin.DocDelete_4"),
                      {Value::int32(3), Value::int32(0), table(), Value::string(QStringLiteral("Pic")), Value::stream(packedStream("")),
                       Value::callback([](const QJsonValue &) {}), Value::string(QString())}));
    QVERIFY(k.boolean(QStringLiteral("TMethodAdmin.DocDelete"),
                      {Value::int32(4), Value::int32(0), table(), Value::string(QStringLiteral("Pic")), Value::stream(packedStream("")),
                       Value::callback([](const QJsonValue &) {}), Value::string(QString())}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ObjPics WHERE AutoNo IN (3, 4)")).toInt(), 0);
    QVERIFY(QFile::exists(m_storage + u'/' + name));

    // Once he may see the document and check it out, each method hands its content out, checked
    // and audited as a preview; client SQL still reads no name.
    grant(kClerk, 1, 4095, 4095);
    QVERIFY(m_conn->execBound(QStringLiteral("UPDATE secUsersList SET Features = 1 WHERE User_id = ? AND Sec_name = 'Doc_Admin_Form'"),
                              {kClerk}));
    for (const FileCall &f : calls)
        QCOMPARE(unpacked(handedOut(k, f, name, 1)), QByteArray("root body"));
    QCOMPARE(previews(), int(calls.size()));
    QVERIFY(!holdsName(k.provider(QStringLiteral("Names"), QStringLiteral("select Doc_map from Doc_Ver"))));
    // A damaged file of his document is refused as a copy-out refuses it.
    QFile damaged(m_storage + u'/' + name);
    QVERIFY(damaged.open(QIODevice::ReadWrite) && damaged.seek(damaged.size() - 2) && damaged.write("xx") == 2);
    damaged.close();
    QVERIFY(handedOut(k, calls.first(), name, 1).isEmpty());
    QVERIFY(k.errorMessage().contains(QLatin1String("damaged")));
}
