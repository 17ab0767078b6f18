// What the archive keeps by triggers of its own (sort keys, custom-field sort keys, row
// counts): each module declares its triggers (and PostgreSQL's functions) and how its kept
// rows are made again from the tables; this piece makes them in a new archive, and at a
// server's start compares them with the database's catalogue, read once for every module, and
// makes again only what is missing or of another form (ours dropped first), then the rows.
#pragma once

#include "db/dbconfig.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Tx11AdoConnection;

namespace ArchiveTriggers {

// A PostgreSQL function in the archive's schema: its name (lower case), its body as the
// catalogue keeps it (pg_proc.prosrc) and the statement that makes it (CREATE OR REPLACE).
struct Function
{
    QString name, body, ddl;
};

// A trigger: its name and table (lower case, as both catalogues compare them) and the
// statement that makes it. SQLite keeps the statement's text, compared whole; on PostgreSQL
// the trigger must be on its table and its functions' bodies as declared.
struct Trigger
{
    QString name, table, ddl;
};

struct Kept
{
    QString what;                     // for the log ("the folders' treatment counts")
    QStringList prefixes;             // names of ours, earlier forms included (lower case)
    QStringList tables;               // the tables of the kept rows, if any (lower case)
    QList<Function> functions;        // PostgreSQL
    QList<Trigger> triggers;
    std::function<void(Tx11AdoConnection &)> fill; // the kept rows made again from the tables

    // The functions and triggers, for an archive that has none of them.
    QStringList ddl() const;
    // Drops the declared triggers where present (a bulk fill without them: the next start makes
    // them again and fills).
    QStringList dropSql(DbEngine engine) const;
    // True for the name of one of the triggers (any case).
    bool names(const QString &trigger) const;
};

// The archive's triggers and functions, read once.
class Catalogue
{
public:
    // Throws AppError with the database's text.
    explicit Catalogue(Tx11AdoConnection &conn);

    bool current(const Kept &kept) const;

private:
    friend bool conform(Tx11AdoConnection &, const Catalogue &, const Kept &, bool);
    struct Live
    {
        QString name, table, sql; // name as made; table lower case; SQLite: the statement
    };
    DbEngine m_engine;
    QHash<QString, Live> m_triggers;     // lower-case name
    QHash<QString, QString> m_functions; // PostgreSQL: name -> body
};

// Where the catalogue differs from kept: its live triggers dropped, the functions and triggers
// made, the rows filled; also filled where fillAnyway (the kept tables were just made). Inside
// the caller's transaction, which holds the tables against writers meanwhile. Answers whether
// anything was done; throws AppError with the database's text.
bool conform(Tx11AdoConnection &conn, const Catalogue &live, const Kept &kept, bool fillAnyway = false);

} // namespace ArchiveTriggers
