// The SQL in which the engines differ for the keys' statements of long lists (the list planners
// of server/frame): the planners branch on these answers and take these pieces, never on the
// engine itself.
#pragma once

#include "db/dbconfig.h"

#include <QString>

class ListPlanSql
{
public:
    explicit ListPlanSql(DbEngine engine) : m_engine(engine) {}

    // SQLite keeps the order of a CROSS JOIN and takes any index range for selective (no
    // STAT4): a plan chooses the order it walks (and probes a list's size to choose).
    // PostgreSQL's planner chooses from its statistics.
    bool keepsJoinOrder() const;
    // PostgreSQL reads a LATERAL subquery per outer row (with its own LIMIT); SQLite has none.
    bool joinsLaterally() const;
    // PostgreSQL pulls an EXISTS or a derived table up into a join and plans it on an
    // estimate; "OFFSET 0" keeps it a test per row. SQLite tests them per row anyway.
    bool fencesSubqueries() const;
    // The form of a list's per-row lookups (EngineSql::prefersPerRowLookups).
    bool prefersPerRowLookups() const;

    // The subquery's text kept a per-row test where the engine would pull it up ("… OFFSET 0").
    QString fencedSubquery(const QString &body) const;
    // The tests with each EXISTS subquery fenced (fencedSubquery), outside quoted literals.
    QString existsPerRow(const QString &tests) const;
    // " INDEXED BY <index>" where the engine is told its index (SQLite); empty elsewhere.
    QString indexedBy(const QString &index) const;
    // "<expr> IN (<subquery>)"; on PostgreSQL "<expr> = ANY (ARRAY(<subquery>))": the values as
    // one array, an index condition of the outer table, where a subquery planned as a join
    // may read the whole table.
    QString inListFirst(const QString &expr, const QString &subquery) const;
    // PostgreSQL: each "<keyColumn> IN (SELECT …)" of the condition (outside quoted literals) as
    // "<keyColumn> = ANY (ARRAY(SELECT …))": the subquery's list is read first, then its rows by
    // the key's index, in the key's order. Written as IN, the planner takes a list of a few
    // thousand for one of a few hundred and prefers a hash join over the whole table (a million
    // documents read for eleven thousand matches). SQLite already starts from the list: the
    // text is returned as it is.
    QString keyListsFirst(const QString &where, const QString &keyColumn) const;
    // A packet's listed keys: "<expr> IN (<literals>)"; on PostgreSQL, where every key is a whole
    // number, "<expr> = ANY ('{<literals>}')", one constant the parser takes at once (5,000 literals
    // as an IN list cost a page 10-15 ms of parsing and planning, a sixth of its time).
    QString keysListed(const QString &expr, const QStringList &literals) const;
    // The order of a value a scalar subquery looks up ("(select min(V.Field_data) …)"): SQLite
    // gives the subquery's value no collation, so the column's is named; PostgreSQL keeps it.
    QString lookedUpInOrder(const QString &subquery) const;
    // NULLs first ascending and last descending (EngineSql::nullsOrder).
    QString nullsOrder(bool descending) const;
    // An ORDER BY column of rows read by their listed keys, sorted once read. SQLite "+<expr>"
    // (the column's collation kept): named bare, an index of the column (a joined lookup's
    // name) gives the order, and each of its entries probes the listed keys (a page of 5,000
    // by the version's user name read 20 users times 5,000 keys: 0.25-0.35 s at a million).
    QString sortedOnceRead(const QString &column) const;

private:
    DbEngine m_engine;
};
