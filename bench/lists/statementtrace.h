// The statements the server sends to its database while a call runs, taken down without the
// server's help, and the same statements run again through the engine's own C interface (the
// "engine alone" the list benchmark compares the server with).
//
// SQLite: every connection the process opens gets a statement trace (an automatic extension),
// which writes each statement down with its bound values filled in.
// PostgreSQL: the program itself defines libpq's sending functions (it is linked with exported
// symbols, so that Qt's driver and our database layer call these), writes the statement down and
// passes the call on to libpq. Statements prepared on a connection are remembered by the
// connection and name, so that a later EXECUTE of them can be run again.
#pragma once

#include "db/dbconfig.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

struct TracedStatement
{
    enum Kind { Text, Params, Prepared };
    Kind kind = Text;
    const void *connection = nullptr; // PGconn or sqlite3 of the server
    std::string text;                 // Text, Params: the statement; Prepared: the statement's name
    std::vector<std::string> values;  // Params, Prepared: the parameters as libpq got them
    std::vector<bool> nulls;
    std::vector<int> formats;         // 1: binary
    std::vector<unsigned> types;      // Params: the parameters' type oids (empty: none given)
};

namespace statementtrace {

// Installs the SQLite trace for connections opened from now on (call before the server starts).
void install();
// Starts taking statements down (dropping any taken before) / stops and answers them.
void start();
std::vector<TracedStatement> stop();
// The statement as the engine runs it: its text (a prepared statement's by its name) and values.
std::string describe(const TracedStatement &statement);

} // namespace statementtrace

// A connection of the benchmark's own to the archive, through sqlite3 or libpq directly.
class EngineReplay
{
public:
    explicit EngineReplay(const DbConfig &config);
    ~EngineReplay();
    EngineReplay(const EngineReplay &) = delete;
    EngineReplay &operator=(const EngineReplay &) = delete;

    bool open(QString *error);
    // Runs the statements in order, reading every row of each result; writes (which a list
    // should not make) are left out and counted. Answers the milliseconds taken, -1 when a
    // statement failed (*error: the first failure).
    double run(const std::vector<TracedStatement> &statements, int *skipped, QString *error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
