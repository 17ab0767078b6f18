// A list's plan: how an instance reads a list of documents or treatments in pages by its key
// (server/frame/providerpaging.h runs it). The list planners (server/frame/listplanners.h)
// build it, one planner per kind of order; it prints itself for a log line or a test.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct ListPlan
{
    // A statement's text, filled for each packet: "SELECT <columns> FROM …" without ORDER BY,
    // the condition added (empty: none).
    using KeysStatement = std::function<QString(const QString &condition, const QString &columns)>;
    using RowsStatement = std::function<QString(const QString &condition)>;

    // The planner that made the plan (for the printed form).
    QString kind;

    // The key. Keyset paging: the statement with this condition added (empty: none), without
    // an ORDER BY; keyExpr is the key's expression in it, keyColumn its result column.
    RowsStatement keyset;
    QString keyExpr;
    QString keyColumn;
    bool keyDesc = false; // by the key alone, descending
    // Other expressions equal to the key in every row (an inner join's column); each packet's
    // key range is written for them too, so that the database reads only that range of their
    // tables as well.
    QStringList keyAlso;

    // The order: by a column of the statement, its expression (empty: by the key alone) and
    // result column, the rows ordered by (column, key): nulls first ascending, last descending,
    // the key ascending among equal values, as the client's dataset sorts.
    QString sortExpr;
    QString sortColumn;
    bool sortDesc = false;

    // The count: the record count's statement, when cheaper than counting the keyset statement.
    QString countSql;

    // The keys, when they can be listed alone: the distinct `columns` (the key, and the sort
    // expression when sorted) of the statement's rows with this condition added. Each
    // packet's range is then found first, so that the statement (and any aggregate inside it)
    // reads only that range.
    KeysStatement keys;

    // The key values: keys sorted by a value the keys' statement reaches through other tables
    // (a joined table's column, a custom field's smallest value): its expression there (empty:
    // sortExpr), the key beside it (empty: keyExpr), the test of the rows with a value (empty:
    // sortExpr IS NOT NULL) and the statement of those rows (empty: keys).
    QString keysSortExpr;
    QString keysKeyExpr;
    QString keysValueTest;
    KeysStatement keysValues;
    // The null test: the rows without a value, read apart by the key (empty: sortExpr IS NULL).
    QString keysNullTest;

    // The page. Keys first (with `keys`): the statement of the rows whose keys satisfy this
    // condition ("<key> IN (…)", the page's keys found first), without the list's own
    // condition, which the keys already met, and without an ORDER BY (empty: the keyset
    // statement over the page's closed range).
    RowsStatement page;
    // For a packet whose integer keys lie close together (first..last, both in the packet): the
    // statement with this condition added, where an aggregate inside it reads the range
    // first..last of its own table's key instead of finding the listed keys through the list's
    // joins again (empty: the keyset statement serves every packet).
    std::function<QString(const QString &condition, qint64 first, qint64 last)> keysetDense;

    // The plan as text: its kind, key and order on the first line, then each statement as the
    // first packet runs it ("<condition>" and "<columns>" standing for the packet's). The
    // statements are made as a packet makes them (a plan that probes the list's size once
    // asks the database then).
    QString toString() const;
};
