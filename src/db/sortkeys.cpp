// The maintained sort keys and the triggers that keep them.
#include "db/sortkeys.h"

#include "core/errors.h"
#include "db/tx11adoconnection.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Builds the SQL that keeps copied lookup names equal to their source: triggers for SQLite,
// functions with triggers for PostgreSQL, and one fill UPDATE per table. All of it derives from
// the list in sortKeys(); ownTables() groups that list by table, and lookedUp() supplies the
// subquery shared by the row triggers, the recomputing updates and the fill. sortKeysKept() picks
// the engine's set and adds a callback that runs the fill on a connection. Trigger and function
// names start with this prefix, which is also handed over in Kept::prefixes, so a new name has to
// carry it too.
constexpr char kPrefix[] = "tv_sk_";

using ArchiveTriggers::Function;
using ArchiveTriggers::Trigger;

QString lower(const QString &s)
{
    return s.toLower();
}

// The lookup's name for a row of the key's table ("<table>" the outer row).
QString lookedUp(const SortKey &k, const QString &row)
{
    // A scalar subquery is NULL when no lookup row matches, so a row with an empty or unknown
    // joining value gets a NULL key. For the folder key and row "NEW" this gives (SELECT L.Caption
    // FROM Folders L WHERE L.Folder_ID = NEW.Folder_id).
    return QStringLiteral("(SELECT L.%1 FROM %2 L WHERE L.%3 = %4.%5)").arg(k.lookupName, k.lookup, k.lookupId, row, k.joining);
}

QList<QString> ownTables()
{
    // Keeps the order of first appearance; the four keys of one table give a single entry. The
    // comparison is case-sensitive, so a table must be spelt alike in all its keys: two spellings
    // would give two triggers with the same lower-cased name.
    QList<QString> out;
    for (const SortKey &k : sortKeys())
        if (!out.contains(k.table))
            out << k.table;
    return out;
}

// SQLite: triggers run AFTER the write and set the row's keys by its rowid (a BEFORE trigger
// cannot change the row). The keys compare as stored (BINARY): under the columns' folding
// collation a rename that changes only the case would leave the old text.
QList<Trigger> sqliteTriggers()
{
    QList<Trigger> out;
    for (const QString &table : ownTables()) {
        QStringList differs, sets;
        for (const SortKey &k : sortKeys()) {
            if (k.table != table)
                continue;
            // IS NOT compares NULL as a value: a NULL key with no name to copy counts as equal,
            // while a NULL key with a name counts as different.
            differs << QStringLiteral("NEW.%1 COLLATE BINARY IS NOT %2").arg(k.column, lookedUp(k, QStringLiteral("NEW")));
            sets << QStringLiteral("%1 = %2").arg(k.column, lookedUp(k, QStringLiteral("NEW")));
            const QString name = lower(QStringLiteral("%1%2_row").arg(QLatin1String(kPrefix), k.column));
            // Fires only on updates of the joining column. The inner UPDATE sets the key column
            // alone, so it does not fire this trigger again. differs.back() is the condition just
            // added for this same key.
            out << Trigger{name, lower(table),
                           QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN %4 BEGIN UPDATE %3 SET %5 = %6 "
                                          "WHERE rowid = NEW.rowid; END")
                               .arg(name, k.joining, table, differs.back(), k.column, lookedUp(k, QStringLiteral("NEW")))};
        }
        const QString name = lower(QStringLiteral("%1%2_ins").arg(QLatin1String(kPrefix), table));
        // One insert trigger serves all keys of the table: if any of them differs, all are set in
        // one UPDATE. A row inserted with the right keys costs the comparisons but no second
        // write.
        out << Trigger{name, lower(table),
                       QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN %3 BEGIN UPDATE %2 SET %4 WHERE rowid = NEW.rowid; END")
                           .arg(name, table, differs.join(QStringLiteral(" OR ")), sets.join(QStringLiteral(", ")))};
    }
    for (const SortKey &k : sortKeys()) {
        const QString base = lower(QLatin1String(kPrefix) + k.column);
        // Has no WHERE yet; the triggers below append one. The subquery reads the lookup as it
        // stands after the change, so rows whose lookup row is gone get NULL.
        const QString recomputed = QStringLiteral("UPDATE %1 SET %2 = %3").arg(k.table, k.column, lookedUp(k, k.table));
        // Rows may hold an id before its lookup row exists, with a NULL key; inserting that lookup
        // row gives them the name.
        out << Trigger{base + QStringLiteral("_ins"), lower(k.lookup),
                       QStringLiteral("CREATE TRIGGER %1_ins AFTER INSERT ON %2 BEGIN UPDATE %3 SET %4 = NEW.%5 WHERE %6 = NEW.%7 "
                                      "AND %4 COLLATE BINARY IS NOT NEW.%5; END")
                           .arg(base, k.lookup, k.table, k.column, k.lookupName, k.joining, k.lookupId)};
        // A rename rewrites the keys of the rows joined to the row; a changed lookup key those
        // of its old value too.
        out << Trigger{base + QStringLiteral("_upd"), lower(k.lookup),
                       QStringLiteral("CREATE TRIGGER %1_upd AFTER UPDATE OF %2, %3 ON %4 WHEN OLD.%2 COLLATE BINARY IS NOT "
                                      "NEW.%2 OR OLD.%3 IS NOT NEW.%3 BEGIN %5 WHERE %6 = OLD.%3 AND OLD.%3 IS NOT NEW.%3; "
                                      "UPDATE %7 SET %8 = NEW.%2 WHERE %6 = NEW.%3 AND %8 COLLATE BINARY IS NOT NEW.%2; END")
                           .arg(base, k.lookupName, k.lookupId, k.lookup, recomputed, k.joining, k.table, k.column)};
        out << Trigger{base + QStringLiteral("_del"), lower(k.lookup),
                       QStringLiteral("CREATE TRIGGER %1_del AFTER DELETE ON %2 BEGIN %3 WHERE %4 = OLD.%5; END")
                           .arg(base, k.lookup, recomputed, k.joining, k.lookupId)};
    }
    return out;
}

// PostgreSQL: the own table's keys set BEFORE the write (on NEW); a lookup's change rewrites
// the joined rows' keys AFTER it, as the functions' owner (a client statement renaming a
// folder may not write the treatments itself). Compared as "C": the columns' collation folds.
ArchiveTriggers::Kept pgKept()
{
    // The body stands between $f$ marks, so its quotes need no doubling, but it must not contain
    // $f$ itself.
    const QString head = QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql%2 AS $f$%3$f$");
    // With the path fixed, the unqualified table names in the body resolve in this schema whatever
    // search path the calling session has set.
    const QString definer = QStringLiteral(" SECURITY DEFINER SET search_path = tarvane");
    ArchiveTriggers::Kept out;
    for (const QString &table : ownTables()) {
        QStringList inserted, updated, joinings;
        for (const SortKey &k : sortKeys()) {
            if (k.table != table)
                continue;
            const QString set = QStringLiteral("NEW.%1 := %2;").arg(k.column, lookedUp(k, QStringLiteral("NEW")));
            inserted << set;
            // UPDATE OF fires when a column is merely listed in SET, even with its old value. The
            // test skips the lookup then: SET Folder_id = Folder_id runs the function but no
            // subquery.
            updated << QStringLiteral("IF NEW.%1 IS DISTINCT FROM OLD.%1 THEN %2 END IF;").arg(k.joining, set);
            joinings << k.joining;
        }
        const QString name = lower(QLatin1String(kPrefix) + table);
        // A BEFORE trigger has to return NEW for the changed row to be stored; returning NULL
        // would drop the write.
        const QString body = QStringLiteral(" BEGIN IF TG_OP = 'INSERT' THEN %1 ELSE %2 END IF; RETURN NEW; END ")
                                 .arg(inserted.join(u' '), updated.join(u' '));
        // Passes no definer clause, so the subqueries run with the rights of the role writing the
        // row.
        out.functions << Function{name, body, head.arg(name, QString(), body)};
        out.triggers << Trigger{name, lower(table),
                                QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OF %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %1()")
                                    .arg(name, joinings.join(QStringLiteral(", ")), table)};
    }
    for (const SortKey &k : sortKeys()) {
        const QString name = lower(QLatin1String(kPrefix) + k.column);
        const QString recomputed = QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %1.%4 = OLD.%5;")
                                       .arg(k.table, k.column, lookedUp(k, k.table), k.joining, k.lookupId);
        // DELETE recomputes the rows of the old id and stops. An UPDATE that changes the id
        // recomputes those rows too, then goes on to the rows of the new id; one that changes
        // neither id nor name returns early. INSERT goes straight to the last UPDATE. Renaming
        // folder 7 from "a" to "A" keeps the id but differs under "C", so the keys of rows joined
        // to 7 become "A". The NULL returned is ignored in an AFTER row trigger.
        const QString body =
            QStringLiteral(" BEGIN IF TG_OP = 'DELETE' THEN %1 RETURN NULL; END IF; IF TG_OP = 'UPDATE' THEN IF NEW.%2 IS "
                           "DISTINCT FROM OLD.%2 THEN %1 ELSIF (NEW.%3 COLLATE \"C\") IS NOT DISTINCT FROM (OLD.%3 COLLATE "
                           "\"C\") THEN RETURN NULL; END IF; END IF; UPDATE %4 SET %5 = NEW.%3 WHERE %4.%6 = NEW.%2 AND "
                           "(%4.%5 COLLATE \"C\") IS DISTINCT FROM (NEW.%3 COLLATE \"C\"); RETURN NULL; END ")
                .arg(recomputed, k.lookupId, k.lookupName, k.table, k.column, k.joining);
        out.functions << Function{name, body, head.arg(name, definer, body)};
        out.triggers << Trigger{name, lower(k.lookup),
                                QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR DELETE OR UPDATE OF %2, %3 ON %4 FOR EACH ROW "
                                               "EXECUTE FUNCTION %1()")
                                    .arg(name, k.lookupName, k.lookupId, k.lookup)};
    }
    return out;
}


} // namespace

const QList<SortKey> &sortKeys()
{
    // Built once, on the first call, and kept until the program ends, so the pointers sortKeyOf()
    // returns into it stay valid.
    static const QList<SortKey> keys{
        {QStringLiteral("Doc_TreatmentStore"), QStringLiteral("SK_Folder_Caption"), QStringLiteral("Folder_id"),
         QStringLiteral("Folders"), QStringLiteral("Folder_ID"), QStringLiteral("Caption")},
        {QStringLiteral("Doc_TreatmentStore"), QStringLiteral("SK_Type_Name"), QStringLiteral("Treat_type_Id"),
         QStringLiteral("Treat_type"), QStringLiteral("Type_ID"), QStringLiteral("type_Name")},
        {QStringLiteral("Doc_TreatmentStore"), QStringLiteral("SK_State_Name"), QStringLiteral("State_ID"),
         QStringLiteral("States"), QStringLiteral("state_ID"), QStringLiteral("State_name")},
        {QStringLiteral("Doc_TreatmentStore"), QStringLiteral("SK_Init_Entity_Name"), QStringLiteral("Init_Entity"),
         QStringLiteral("Treat_Entity"), QStringLiteral("Entity_ID"), QStringLiteral("Entity_Name")},
    };
    return keys;
}

const SortKey *sortKeyOf(const QString &table, const QString &joining, const QString &lookup, const QString &lookupName)
{
    // The key column and the lookup's id are not part of the match; the first key that fits the
    // four names wins.
    for (const SortKey &k : sortKeys())
        if (k.table.compare(table, Qt::CaseInsensitive) == 0 && k.joining.compare(joining, Qt::CaseInsensitive) == 0
            && k.lookup.compare(lookup, Qt::CaseInsensitive) == 0 && k.lookupName.compare(lookupName, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

ArchiveTriggers::Kept sortKeysKept(DbEngine engine)
{
    ArchiveTriggers::Kept kept;
    // Any engine but PostgreSQL gets the SQLite triggers, and its list of functions stays empty.
    if (engine == DbEngine::PostgreSQL)
        kept = pgKept();
    else
        kept.triggers = sqliteTriggers();
    kept.what = QStringLiteral("the sort keys");
    kept.prefixes = QStringList{QLatin1String(kPrefix)};
    // Stops at the first table that fails, with the database's text and the statement in the
    // error. No transaction is opened here.
    kept.fill = [](Tx11AdoConnection &conn) {
        for (const QString &table : ownTables()) {
            QSqlQuery q(conn.database());
            if (!q.exec(sortKeyFillSql(table)))
                throw AppError(QStringLiteral("%1\n%2").arg(q.lastError().text(), sortKeyFillSql(table)));
        }
    };
    return kept;
}

QString sortKeyFillSql(const QString &table)
{
    // The table needs at least one key: otherwise the SET list is empty and the text is not valid
    // SQL.
    QStringList sets;
    for (const SortKey &k : sortKeys())
        if (k.table.compare(table, Qt::CaseInsensitive) == 0)
            sets << QStringLiteral("%1 = %2").arg(k.column, lookedUp(k, table));
    return QStringLiteral("UPDATE %1 SET %2").arg(table, sets.join(QStringLiteral(", ")));
}

