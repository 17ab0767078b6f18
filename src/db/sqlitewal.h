// SQLite's write-ahead log as the server's writers use it: one writer at a time holds the
// process's write lock (db/writetransaction.h), so what a commit does beyond its own writes is
// time every other writer waits.
//
// - sqliteWalVfs(): the name of a VFS that passes everything to the default one, except that
//   the frames a commit appends to the log are written together when its commit frame arrives
//   (one call up to 124 KiB) instead of two calls a page (a frame's header, then its page).
//   Nothing is held back past the commit: the frames reach the file before the commit is
//   published in the log's index, any other use of the log file writes what is pending first,
//   and any other write (the log's header, a frame rewritten for its checksum) goes straight
//   to the file. The durability is SQLite's own (WAL, synchronous NORMAL).
// - SqliteCheckpointer: checkpoints on a thread and connection of their own. Each server
//   connection's commit hook wakes it once the log holds kCheckpointFrames frames not yet
//   copied (SQLite would copy its log into the database and flush both inside the commit that
//   passes 1,000 frames, under the lock); it runs PASSIVE checkpoints beside the writers. While writers keep committing, a checkpoint
//   beside them never finds the log wholly copied, so the log could not start over: once it
//   holds kInlineFrames frames, the committing writer checkpoints itself (as SQLite does), with
//   little left to copy.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

const char *sqliteWalVfs();

class SqliteCheckpointer
{
public:
    static constexpr int kCheckpointFrames = 500; // frames not yet copied that wake the thread
    static constexpr int kInlineFrames = 4000;    // the log's length at which the writer copies

    explicit SqliteCheckpointer(const QString &path);
    ~SqliteCheckpointer(); // waits for a running checkpoint
    SqliteCheckpointer(const SqliteCheckpointer &) = delete;
    SqliteCheckpointer &operator=(const SqliteCheckpointer &) = delete;

    // Takes over db's automatic checkpoints (sqlite3_wal_hook); this object outlives db.
    void attach(sqlite3 *db);

private:
    static int onCommit(void *self, sqlite3 *db, const char *name, int frames);
    void request();
    void run();

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    std::atomic<int> m_copied{0};      // the log's frames copied into the database
    std::atomic<bool> m_running{false}; // a checkpoint of the thread runs
    std::thread m_thread; // started at the first request
};
