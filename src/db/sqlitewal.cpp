#include "db/sqlitewal.h"

#include <QFile>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

constexpr int kFrameHeader = 24; // a log frame's header, before its page
constexpr int kLogHeader = 32;   // the log file's header, written when the log starts over
constexpr size_t kMostPending = 8u << 20;
constexpr size_t kMostAtOnce = 0x1f000;

sqlite3_vfs *g_base = nullptr;

// A file of the wrapped VFS: the real file follows this struct. Only the log's appends are
// gathered; every other file passes through.
struct WalFile
{
    sqlite3_file base;
    sqlite3_file *real;
    bool log;
    sqlite3_int64 frontier; // the log's end as this handle wrote it: appends start here or past it
    sqlite3_int64 pendingAt;
    std::vector<char> pending;
    bool awaitsPage;  // a frame's header is pending: its page follows
    bool commitFrame; // that header ends a commit: its page is the commit's last frame
};

WalFile *walFile(sqlite3_file *f)
{
    return reinterpret_cast<WalFile *>(f);
}

int writeThrough(WalFile *f, const void *data, int amount, sqlite3_int64 offset)
{
    return f->real->pMethods->xWrite(f->real, data, amount, offset);
}

// Writes what is gathered, in one call for a commit of up to 31 pages (the default VFS writes
// less than 128 KiB a call: it keeps only an amount's lower 17 bits).
int writePending(WalFile *f)
{
    int rc = SQLITE_OK;
    for (size_t at = 0; at < f->pending.size() && rc == SQLITE_OK; at += kMostAtOnce) {
        const int amount = int(qMin(f->pending.size() - at, kMostAtOnce));
        rc = writeThrough(f, f->pending.data() + at, amount, f->pendingAt + sqlite3_int64(at));
    }
    f->pending.clear();
    f->awaitsPage = false;
    f->commitFrame = false;
    return rc;
}

int xClose(sqlite3_file *file)
{
    WalFile *f = walFile(file);
    const int written = writePending(f);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    f->pending.~vector();
    return written != SQLITE_OK ? written : rc;
}

int xRead(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset)
{
    WalFile *f = walFile(file);
    if (const int rc = writePending(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xRead(f->real, data, amount, offset);
}

bool endsCommit(const void *header)
{
    const auto *b = static_cast<const unsigned char *>(header);
    return (b[4] | b[5] | b[6] | b[7]) != 0; // the database's size after a commit, else 0
}

// Gathers a frame's header and its page where they follow the log's end; everything else
// (the log's own header, a frame rewritten for its checksum, any other shape of write) goes
// to the file at once, after what is pending.
int xWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    WalFile *f = walFile(file);
    if (!f->log)
        return f->real->pMethods->xWrite(f->real, data, amount, offset);
    const sqlite3_int64 end = f->pending.empty() ? offset : f->pendingAt + sqlite3_int64(f->pending.size());
    const bool header = amount == kFrameHeader && offset >= f->frontier && offset == end && !f->awaitsPage;
    const bool page = f->awaitsPage && offset == end;
    if (!header && !page) {
        if (const int rc = writePending(f); rc != SQLITE_OK)
            return rc;
        if (offset == 0 && amount == kLogHeader) // the log starts over
            f->frontier = 0;
        f->frontier = qMax(f->frontier, offset + amount);
        return writeThrough(f, data, amount, offset);
    }
    if (f->pending.empty())
        f->pendingAt = offset;
    const auto *bytes = static_cast<const char *>(data);
    f->pending.insert(f->pending.end(), bytes, bytes + amount);
    f->frontier = offset + amount;
    f->awaitsPage = header;
    if (header) {
        f->commitFrame = endsCommit(data);
        return SQLITE_OK;
    }
    if (f->commitFrame || f->pending.size() >= kMostPending) // the commit's last frame: all of it now
        return writePending(f);
    return SQLITE_OK;
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    WalFile *f = walFile(file);
    if (const int rc = writePending(f); rc != SQLITE_OK)
        return rc;
    f->frontier = qMin(f->frontier, size);
    return f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file *file, int flags)
{
    WalFile *f = walFile(file);
    if (const int rc = writePending(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    WalFile *f = walFile(file);
    if (const int rc = writePending(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

// The rest pass through (after writing what is pending, for the log).
sqlite3_file *through(sqlite3_file *file)
{
    WalFile *f = walFile(file);
    writePending(f); // fails again, with its code, at the log's next read or write
    return f->real;
}

int xLock(sqlite3_file *f, int lock)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xLock(r, lock);
}
int xUnlock(sqlite3_file *f, int lock)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xUnlock(r, lock);
}
int xCheckReservedLock(sqlite3_file *f, int *out)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xCheckReservedLock(r, out);
}
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xFileControl(r, op, arg);
}
int xSectorSize(sqlite3_file *f)
{
    sqlite3_file *r = walFile(f)->real;
    return r->pMethods->xSectorSize(r);
}
int xDeviceCharacteristics(sqlite3_file *f)
{
    sqlite3_file *r = walFile(f)->real;
    return r->pMethods->xDeviceCharacteristics(r);
}
int xShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **out)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xShmMap(r, page, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xShmLock(r, offset, n, flags);
}
void xShmBarrier(sqlite3_file *f)
{
    sqlite3_file *r = through(f);
    r->pMethods->xShmBarrier(r);
}
int xShmUnmap(sqlite3_file *f, int deleteFlag)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xShmUnmap(r, deleteFlag);
}
int xFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xFetch(r, offset, amount, out);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *p)
{
    sqlite3_file *r = through(f);
    return r->pMethods->xUnfetch(r, offset, p);
}

// The methods of a file whose real methods have the given version: a method the real file
// lacks stays absent here too.
const sqlite3_io_methods *methodsFor(int version)
{
    static const sqlite3_io_methods m[3] = {
        {1, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock, xFileControl,
         xSectorSize, xDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {2, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock, xFileControl,
         xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, nullptr, nullptr},
        {3, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock, xFileControl,
         xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, xFetch, xUnfetch},
    };
    return &m[qBound(1, version, 3) - 1];
}

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    WalFile *f = walFile(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    const int rc = g_base->xOpen(g_base, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        f->base.pMethods = nullptr; // SQLite calls no method of a file that failed to open
        return rc;
    }
    f->log = (flags & SQLITE_OPEN_WAL) != 0;
    f->frontier = 0;
    f->pendingAt = 0;
    new (&f->pending) std::vector<char>();
    f->awaitsPage = false;
    f->commitFrame = false;
    f->base.pMethods = methodsFor(f->real->pMethods->iVersion);
    return SQLITE_OK;
}

int xDelete(sqlite3_vfs *, const char *name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int xAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return g_base->xAccess(g_base, name, flags, out); }
int xFullPathname(sqlite3_vfs *, const char *name, int n, char *out) { return g_base->xFullPathname(g_base, name, n, out); }
void *xDlOpen(sqlite3_vfs *, const char *name) { return g_base->xDlOpen(g_base, name); }
void xDlError(sqlite3_vfs *, int n, char *out) { g_base->xDlError(g_base, n, out); }
void (*xDlSym(sqlite3_vfs *, void *h, const char *sym))(void) { return g_base->xDlSym(g_base, h, sym); }
void xDlClose(sqlite3_vfs *, void *h) { g_base->xDlClose(g_base, h); }
int xRandomness(sqlite3_vfs *, int n, char *out) { return g_base->xRandomness(g_base, n, out); }
int xSleep(sqlite3_vfs *, int us) { return g_base->xSleep(g_base, us); }
int xCurrentTime(sqlite3_vfs *, double *out) { return g_base->xCurrentTime(g_base, out); }
int xGetLastError(sqlite3_vfs *, int n, char *out) { return g_base->xGetLastError(g_base, n, out); }
int xCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return g_base->xCurrentTimeInt64(g_base, out); }

} // namespace

const char *sqliteWalVfs()
{
    static const char *const name = [] {
        static sqlite3_vfs vfs;
        g_base = sqlite3_vfs_find(nullptr);
        if (!g_base || g_base->iVersion < 2)
            return static_cast<const char *>(nullptr);
        vfs = sqlite3_vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(WalFile)) + g_base->szOsFile;
        vfs.mxPathname = g_base->mxPathname;
        vfs.zName = "tarvane-wal";
        vfs.xOpen = xOpen;
        vfs.xDelete = xDelete;
        vfs.xAccess = xAccess;
        vfs.xFullPathname = xFullPathname;
        vfs.xDlOpen = xDlOpen;
        vfs.xDlError = xDlError;
        vfs.xDlSym = xDlSym;
        vfs.xDlClose = xDlClose;
        vfs.xRandomness = xRandomness;
        vfs.xSleep = xSleep;
        vfs.xCurrentTime = xCurrentTime;
        vfs.xGetLastError = xGetLastError;
        vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : static_cast<const char *>(nullptr);
    }();
    return name;
}

SqliteCheckpointer::SqliteCheckpointer(const QString &path)
    : m_path(path)
{
}

SqliteCheckpointer::~SqliteCheckpointer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SqliteCheckpointer::attach(sqlite3 *db)
{
    sqlite3_wal_hook(db, &SqliteCheckpointer::onCommit, this);
}

int SqliteCheckpointer::onCommit(void *self, sqlite3 *db, const char *name, int frames)
{
    auto *c = static_cast<SqliteCheckpointer *>(self);
    int copied = c->m_copied.load();
    if (frames < copied) // the log started over
        c->m_copied.compare_exchange_strong(copied, 0), copied = 0;
    if (frames >= kInlineFrames) {
        // The committing writer still holds the lock: what is left to copy is what came since
        // the last checkpoint beside the writers.
        int log = 0, done = 0;
        if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &log, &done) == SQLITE_OK && done >= 0)
            c->m_copied = done;
    } else if (frames - copied >= kCheckpointFrames && !c->m_running.load()) {
        c->request();
    }
    return SQLITE_OK; // a checkpoint's failure is no failure of the commit
}

void SqliteCheckpointer::request()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_requested = true;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void SqliteCheckpointer::run()
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK) {
        qCWarning(lcDb, "checkpoints: %s cannot be opened: %s", qPrintable(m_path), db ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        m_running = true; // asks no more: the commits' own checkpoints keep the log short
        return;
    }
    // A connection opens the log with its first read; until then its checkpoints copy nothing
    // (and answer -1 frames).
    sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_requested || m_stopping; });
        if (m_stopping)
            break;
        m_requested = false;
        m_running = true;
        lock.unlock();
        // Busy (another checkpoint, of this or another server, runs): a later commit asks again.
        int log = 0, done = 0;
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done) == SQLITE_OK && done >= 0)
            m_copied = done;
        m_running = false;
        lock.lock();
    }
    lock.unlock();
    sqlite3_close(db);
}
