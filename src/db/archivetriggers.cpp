// The archive's own triggers, made and conformed for every module alike (see archivetriggers.h).
#include "db/archivetriggers.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "db/enginesql.h"
#include "db/tx11adoconnection.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

namespace ArchiveTriggers {

namespace {

// Compares the triggers a module wants, described by a Kept, with those in the database, and
// remakes them when they differ. A Catalogue reads the live triggers and, on PostgreSQL, the
// functions once; conform then uses that snapshot to decide, drops and creates what is needed, and
// has the module fill its kept rows. The snapshot is not refreshed, so after a remake a new
// Catalogue is needed to see the result. Failing statements here throw AppError with the SQL in
// its text.
QSqlQuery run(Tx11AdoConnection &conn, const QString &sql)
{
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw AppError(QStringLiteral("%1\n%2").arg(q.lastError().text(), sql));
    return q;
}

} // namespace

QStringList Kept::ddl() const
{
    QStringList out;
    // Functions come first: PostgreSQL refuses a trigger whose function does not exist yet.
    for (const Function &f : functions)
        out << f.ddl;
    for (const Trigger &t : triggers)
        out << t.ddl;
    return out;
}

QStringList Kept::dropSql(DbEngine engine) const
{
    QStringList out;
    // PostgreSQL names triggers per table, so the drop must say which table; in SQLite the name
    // alone is enough.
    for (const Trigger &t : triggers)
        out << (engine == DbEngine::PostgreSQL
                    ? QStringLiteral("DROP TRIGGER IF EXISTS \"%1\" ON %2.\"%3\"")
                          .arg(t.name, EngineSql::archiveSchemaName(engine), t.table)
                    : QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(t.name));
    return out;
}

bool Kept::names(const QString &trigger) const
{
    for (const Trigger &t : triggers)
        if (t.name.compare(trigger, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

Catalogue::Catalogue(Tx11AdoConnection &conn) : m_engine(conn.engine())
{
    if (m_engine == DbEngine::SQLite) {
        QSqlQuery q = run(conn, QStringLiteral("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger'"));
        while (q.next())
            m_triggers.insert(q.value(0).toString().toLower(),
                              {q.value(0).toString(), q.value(1).toString().toLower(), q.value(2).toString()});
        return;
    }
    const QString schema = EngineSql::archiveSchemaName(m_engine);
    // Internal triggers, such as those behind foreign keys, are left out: they belong to their
    // constraints.
    QSqlQuery t = run(conn, QStringLiteral("SELECT t.tgname, c.relname FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c "
                                           "ON c.oid = t.tgrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                           "WHERE n.nspname = '%1' AND NOT t.tgisinternal")
                                .arg(schema));
    while (t.next())
        m_triggers.insert(t.value(0).toString().toLower(), {t.value(0).toString(), t.value(1).toString().toLower(), QString()});
    QSqlQuery f = run(conn, QStringLiteral("SELECT p.proname, p.prosrc FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n "
                                           "ON n.oid = p.pronamespace WHERE n.nspname = '%1'")
                                .arg(schema));
    while (f.next())
        m_functions.insert(f.value(0).toString().toLower(), f.value(1).toString());
}

namespace {

bool ours(const Kept &kept, const QString &name)
{
    if (kept.names(name))
        return true;
    // The names passed in are the lower-case keys of the catalogue and startsWith minds case, so
    // prefixes must be declared in lower case.
    for (const QString &p : kept.prefixes)
        if (name.startsWith(p))
            return true;
    return false;
}

} // namespace

bool Catalogue::current(const Kept &kept) const
{
    // Counting finds leftovers: with three triggers wanted and a fourth live under one of the
    // prefixes, the counts differ and the set is remade.
    qsizetype live = 0;
    for (auto it = m_triggers.cbegin(); it != m_triggers.cend(); ++it)
        live += ours(kept, it.key()) ? 1 : 0;
    if (live != kept.triggers.size())
        return false;
    for (const Trigger &t : kept.triggers) {
        const auto it = m_triggers.constFind(t.name.toLower());
        // SQLite's stored text must equal the DDL exactly, so the DDL has to be written in the
        // form SQLite keeps, or the triggers would be remade at every run. On PostgreSQL the name,
        // the table and the function bodies decide.
        if (it == m_triggers.cend() || it->table != t.table.toLower()
            || (m_engine == DbEngine::SQLite && it->sql != t.ddl))
            return false;
    }
    for (const Function &f : kept.functions)
        if (m_functions.value(f.name.toLower()) != f.body)
            return false;
    return true;
}

bool conform(Tx11AdoConnection &conn, const Catalogue &live, const Kept &kept, bool fillAnyway)
{
    const bool made = !live.current(kept);
    if (made) {
        // Ours go first (those of an earlier form or no longer made alike), then every one anew.
        for (auto it = live.m_triggers.cbegin(); it != live.m_triggers.cend(); ++it)
            if (ours(kept, it.key()))
                run(conn, live.m_engine == DbEngine::PostgreSQL
                              ? QStringLiteral("DROP TRIGGER \"%1\" ON %2.\"%3\"")
                                    .arg(it->name, EngineSql::archiveSchemaName(live.m_engine), it->table)
                              : QStringLiteral("DROP TRIGGER \"%1\"").arg(it->name));
        // Only triggers were dropped, so the DDL of a function has to cope with one that already
        // exists.
        for (const QString &sql : kept.ddl())
            run(conn, sql);
        LogAdd(QStringLiteral("Upgrade: the triggers of %1 made.").arg(kept.what));
    }
    // False tells the caller that nothing was changed; true covers a fill without a remake too.
    if (!made && !fillAnyway)
        return false;
    // Rows may have been written while a trigger was missing: every kept row made again.
    QElapsedTimer timer;
    timer.start();
    kept.fill(conn);
    LogAdd(QStringLiteral("Upgrade: %1 filled in %2 ms.").arg(kept.what).arg(timer.elapsed()));
    return true;
}

} // namespace ArchiveTriggers
