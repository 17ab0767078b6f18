// Durability of the document store when the server program dies: uploads, check-ins and moves
// run against the real server, which is killed (SIGKILL) at a random moment, restarted, and the
// archive checked: every version row has its file, every stored file has its row and every
// folder's count is its documents. Shared by the CI test (a few kills) and the benchmark (a
// hundred).
#pragma once

#include <QString>
#include <QStringList>

class ServerHarness;
class Tx11AdoConnection;

struct StoreConsistency
{
    int rows = 0;      // Doc_Ver rows checked
    int files = 0;     // stored files found
    QStringList problems;
};

// Rows against files of the archive's storage folder (leftovers of writes count as problems),
// and each folder's document count against the documents it holds.
StoreConsistency CheckStoreConsistency(Tx11AdoConnection &conn, const QString &storageRoot);

struct KillRounds
{
    int kills = 0;
    int uploads = 0; // uploads answered with an id before the kills
    QStringList problems;
};

// Starts the server when needed, then per round: uploads from a second session until the
// server is killed after a random delay (up to maxDelayMs), restarts it and checks the archive.
KillRounds RunKillRounds(ServerHarness &server, int rounds, int maxDelayMs, quint32 seed);

// The process id of the harness's server program (found by its home), 0 when not running.
qint64 ServerProcessId(const ServerHarness &server);
