// SQLite's choice between a search criterion's index and the list order's index for a search's
// keys (the treatment search, the document search) sorted by a column of the searched table or
// by its key.
#pragma once

#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

class Tx11ProviderList;
struct TreatmentSearchFrom;

// SQLite keeps no histogram of an index (no STAT4), so it takes any range of one as selective.
// A criterion that matches most of the archive (the start of a name) makes it read every match
// and sort them, seconds for a page; a packet's range on the order's column makes it walk the
// order's index through the archive for a criterion that matches a few thousand rows. The
// search's size is probed once (at most a few packets, customfieldkeys.h's narrowListKeys): a
// wide search names the order's index (ListPlanSql::indexedBy), a narrow one keeps the packet's
// range off the indexes (unary +), so that the criterion's index finds its rows. The probe of a
// narrow search has read all its keys: the first packet reads its rows by those keys (the key's
// index), where reading the criterion's range and testing it again would cost as much as the
// probe (a name and a custom value, 12,000 matches of 111,000 names: 0.1-0.2 s at a million).
class SearchKeysPlan
{
public:
    // table: the searched table; sortExpr: "<table>.<column>" of the order, empty for the key's
    // order; desc: the order's direction of that column (of the key when sortExpr is empty).
    SearchKeysPlan(QString table, QString sortExpr, QString keyExpr, bool desc);

    // The keys' statement "SELECT <columns> FROM …" without ORDER BY; search is the search's
    // tables and condition without the packet's condition. Empty where the search joins other
    // tables (the caller keeps its statement).
    QString keys(Tx11ProviderList &list, const TreatmentSearchFrom &search, const QString &condition,
                 const QString &columns) const;

    // The index of the table that gives the order (column, key), or the key's; empty if none.
    static QString orderIndex(const QString &table, const QString &column, const QString &key, bool desc);
    // condition with each name of the columns given written "+<name>" (outside literals): the
    // engine then tests them per row rather than reading an index's range.
    static QString unindexed(const QString &condition, const QStringList &columns);

private:
    struct Probe
    {
        int narrow = -1; // until the first packet's probe
        // The narrow search's keys as the probe read them, until a packet goes on from a key.
        std::optional<QVariantList> firstKeys;
    };
    QString m_table, m_sortExpr, m_keyExpr, m_index;
    QString m_keyIndex; // an index led by the key
    bool m_uniqueKey = false; // the key is the table's primary key
    std::shared_ptr<Probe> m_probe;
};
