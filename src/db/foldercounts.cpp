// The maintained counts of each folder's treatments (see foldercounts.h).
#include "db/foldercounts.h"

#include "db/boundsql.h"

namespace FolderCounts {

namespace {

struct Named
{
    QString name, text;
};

// SQLite: one trigger per change, each adding to slot 0 (one writer at a time).
QList<Named> sqliteTriggers()
{
    const QString add = QStringLiteral("INSERT INTO Folder_Treatments (Folder_id, Slot, Row_count) %1 "
                                       "ON CONFLICT (Folder_id, Slot) DO UPDATE SET Row_count = Row_count + excluded.Row_count;");
    return {
        {QStringLiteral("Folder_Treatments_Added"),
         QStringLiteral("CREATE TRIGGER Folder_Treatments_Added AFTER INSERT ON Doc_TreatmentStore "
                        "WHEN NEW.Folder_id IS NOT NULL BEGIN %1 END")
             .arg(add.arg(QStringLiteral("VALUES (NEW.Folder_id, 0, 1)")))},
        {QStringLiteral("Folder_Treatments_Removed"),
         QStringLiteral("CREATE TRIGGER Folder_Treatments_Removed AFTER DELETE ON Doc_TreatmentStore "
                        "WHEN OLD.Folder_id IS NOT NULL BEGIN %1 END")
             .arg(add.arg(QStringLiteral("VALUES (OLD.Folder_id, 0, -1)")))},
        // A SELECT before ON CONFLICT needs its WHERE (else "ON" would start a join's condition).
        {QStringLiteral("Folder_Treatments_Moved"),
         QStringLiteral("CREATE TRIGGER Folder_Treatments_Moved AFTER UPDATE OF Folder_id ON Doc_TreatmentStore "
                        "WHEN OLD.Folder_id IS NOT NEW.Folder_id BEGIN %1 %2 END")
             .arg(add.arg(QStringLiteral("SELECT OLD.Folder_id, 0, -1 WHERE OLD.Folder_id IS NOT NULL")),
                  add.arg(QStringLiteral("SELECT NEW.Folder_id, 0, 1 WHERE NEW.Folder_id IS NOT NULL")))},
    };
}

// PostgreSQL: inserts and deletes counted once per statement from its transition table (a
// statement of many rows adds once per folder), a move per row. The functions run as their
// owner (the archive's role), whoever wrote the treatment, and add to their folders in the
// folders' order, so that two sessions of one slot wait rather than deadlock.
QString pgAdd(const QString &rows)
{
    return QStringLiteral("INSERT INTO folder_treatments AS r (folder_id, slot, row_count) %1 "
                          "ON CONFLICT (folder_id, slot) DO UPDATE SET row_count = r.row_count + excluded.row_count;")
        .arg(rows);
}

// The slot a function adds to: a plpgsql variable that pgSlotChoice() fills.
QString pgSlot() { return QStringLiteral("count_slot"); }

// A transaction writes the slot it holds the advisory lock of (SlotLockClass, slot), taken
// without waiting and held to its end: first its connection's own slot, else the lowest free
// one. So no two open transactions ever write rows of one slot, and a count's upsert never
// waits for another writer: two transactions whose statements take their folders in different
// orders cannot deadlock over the counts. Taking the lock again in one transaction succeeds.
QString pgSlotChoice()
{
    return QStringLiteral("count_slot := pg_backend_pid() % %1; IF NOT pg_try_advisory_xact_lock(%2, count_slot) THEN "
                          "count_slot := 0; WHILE NOT pg_try_advisory_xact_lock(%2, count_slot) LOOP count_slot := "
                          "count_slot + 1; END LOOP; END IF; ")
        .arg(Slots)
        .arg(SlotLockClass);
}

QList<Named> pgFunctions()
{
    const QString grouped = QStringLiteral("SELECT folder_id, %1, %2COUNT(*) FROM %3 WHERE folder_id IS NOT NULL "
                                           "GROUP BY folder_id ORDER BY folder_id");
    return {
        {QStringLiteral("folder_treatments_added"), pgAdd(grouped.arg(pgSlot(), QString(), QStringLiteral("added")))},
        {QStringLiteral("folder_treatments_removed"), pgAdd(grouped.arg(pgSlot(), QStringLiteral("-"), QStringLiteral("removed")))},
        {QStringLiteral("folder_treatments_moved"),
         pgAdd(QStringLiteral("SELECT f, %1, d FROM (VALUES (OLD.folder_id, -1), (NEW.folder_id, 1)) v (f, d) "
                              "WHERE f IS NOT NULL ORDER BY f")
                   .arg(pgSlot()))},
    };
}

QString pgBody(const QString &statement)
{
    return QStringLiteral(" DECLARE count_slot int; BEGIN %1%2 RETURN NULL; END ").arg(pgSlotChoice(), statement);
}

QList<Named> pgTriggers()
{
    return {
        {QStringLiteral("folder_treatments_added"),
         QStringLiteral("CREATE TRIGGER folder_treatments_added AFTER INSERT ON tarvane.doc_treatmentstore "
                        "REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION tarvane.folder_treatments_added()")},
        {QStringLiteral("folder_treatments_removed"),
         QStringLiteral("CREATE TRIGGER folder_treatments_removed AFTER DELETE ON tarvane.doc_treatmentstore "
                        "REFERENCING OLD TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION tarvane.folder_treatments_removed()")},
        {QStringLiteral("folder_treatments_moved"),
         QStringLiteral("CREATE TRIGGER folder_treatments_moved AFTER UPDATE OF folder_id ON tarvane.doc_treatmentstore "
                        "FOR EACH ROW WHEN (OLD.folder_id IS DISTINCT FROM NEW.folder_id) "
                        "EXECUTE FUNCTION tarvane.folder_treatments_moved()")},
    };
}

// The counts made again from the treatments themselves, one set-based statement.
QStringList refillSql()
{
    return {QStringLiteral("DELETE FROM Folder_Treatments"),
            QStringLiteral("INSERT INTO Folder_Treatments (Folder_id, Slot, Row_count) SELECT Folder_id, 0, COUNT(*) "
                           "FROM Doc_TreatmentStore WHERE Folder_id IS NOT NULL GROUP BY Folder_id")};
}


// ---- the folders' listed documents: the rows of Doc_Store joined to their current version
// (Doc_Ver by document and version) and its user (secUsers). Such a join count changes, for a
// row written in one of the three tables, by that row's joined rows in the other two, which
// the write leaves as they were: each trigger adds (inserted row) or takes away (deleted row)
// exactly those, counted per folder of the document, as Row_count where the version is in the
// document's folder and Other_count where it is in another.

struct Joined
{
    const char *table, *suffix;
    QStringList columns; // those a change of which changes the join
    QString (*deltas)(const QString &row, const QString &sign);
};

// "SELECT f, r, o": the folders' deltas of the joined rows of one row (alias row) of a table.
QString documentDeltas(const QString &x, const QString &sign)
{
    return QStringLiteral("SELECT %1.Folder_id AS f, %2 * COUNT(CASE WHEN V.Folder_ID = %1.Folder_id THEN 1 END) AS r, "
                          "%2 * COUNT(CASE WHEN V.Folder_ID <> %1.Folder_id THEN 1 END) AS o FROM Doc_Ver V JOIN secUsers U "
                          "ON U.User_id = V.User_id WHERE V.Doc_id = %1.Doc_id AND V.Doc_ver = %1.Doc_ver")
        .arg(x, sign);
}

QString versionDeltas(const QString &x, const QString &sign)
{
    return QStringLiteral("SELECT D.Folder_id AS f, %2 * CASE WHEN D.Folder_id = %1.Folder_ID THEN 1 ELSE 0 END AS r, "
                          "%2 * CASE WHEN D.Folder_id = %1.Folder_ID THEN 0 ELSE 1 END AS o FROM Doc_Store D WHERE D.Doc_id = "
                          "%1.Doc_id AND D.Doc_ver = %1.Doc_ver AND EXISTS (SELECT 1 FROM secUsers U WHERE U.User_id = "
                          "%1.User_id)")
        .arg(x, sign);
}

QString userDeltas(const QString &x, const QString &sign)
{
    return QStringLiteral("SELECT D.Folder_id AS f, %2 * SUM(CASE WHEN V.Folder_ID = D.Folder_id THEN 1 ELSE 0 END) AS r, "
                          "%2 * SUM(CASE WHEN V.Folder_ID = D.Folder_id THEN 0 ELSE 1 END) AS o FROM Doc_Ver V JOIN Doc_Store "
                          "D ON D.Doc_id = V.Doc_id AND D.Doc_ver = V.Doc_ver WHERE V.User_id = %1.User_id GROUP BY D.Folder_id")
        .arg(x, sign);
}

const QList<Joined> &joinedTables()
{
    static const QList<Joined> tables{
        {"Doc_Store", "store", {QStringLiteral("Doc_id"), QStringLiteral("Doc_ver"), QStringLiteral("Folder_id")}, documentDeltas},
        {"Doc_Ver", "ver",
         {QStringLiteral("Doc_id"), QStringLiteral("Doc_ver"), QStringLiteral("Folder_ID"), QStringLiteral("User_id")},
         versionDeltas},
        {"secUsers", "users", {QStringLiteral("User_id")}, userDeltas},
    };
    return tables;
}

QList<Named> sqliteDocumentTriggers()
{
    const QString add = QStringLiteral("INSERT INTO Folder_Documents (Folder_id, Slot, Row_count, Other_count) SELECT f, 0, r, o "
                                       "FROM (%1) WHERE r <> 0 OR o <> 0 ON CONFLICT (Folder_id, Slot) DO UPDATE SET "
                                       "Row_count = Row_count + excluded.Row_count, Other_count = Other_count + "
                                       "excluded.Other_count;");
    QList<Named> out;
    for (const Joined &j : joinedTables()) {
        const QString base = QStringLiteral("Folder_Documents_%1").arg(QLatin1String(j.suffix));
        const QString table = QLatin1String(j.table);
        QStringList changed;
        for (const QString &c : j.columns)
            changed << QStringLiteral("OLD.%1 IS NOT NEW.%1").arg(c);
        out << Named{base + QStringLiteral("_added"),
                     QStringLiteral("CREATE TRIGGER %1_added AFTER INSERT ON %2 BEGIN %3 END")
                         .arg(base, table, add.arg(j.deltas(QStringLiteral("NEW"), QStringLiteral("1"))))};
        out << Named{base + QStringLiteral("_removed"),
                     QStringLiteral("CREATE TRIGGER %1_removed AFTER DELETE ON %2 BEGIN %3 END")
                         .arg(base, table, add.arg(j.deltas(QStringLiteral("OLD"), QStringLiteral("-1"))))};
        out << Named{base + QStringLiteral("_changed"),
                     QStringLiteral("CREATE TRIGGER %1_changed AFTER UPDATE OF %2 ON %3 WHEN %4 BEGIN %5 %6 END")
                         .arg(base, j.columns.join(QStringLiteral(", ")), table, changed.join(QStringLiteral(" OR ")),
                              add.arg(j.deltas(QStringLiteral("OLD"), QStringLiteral("-1"))),
                              add.arg(j.deltas(QStringLiteral("NEW"), QStringLiteral("1"))))};
    }
    return out;
}

// PostgreSQL: a row trigger per table, the old row's and the new one's deltas in one statement
// whose folders come in their order (two sessions of one slot wait rather than deadlock). A
// version's write first locks its document's row and its user's (FOR SHARE, FOR KEY SHARE): a
// concurrent change of the document's version or a user's delete then waits for it, or it for
// them, and the later one counts with what the earlier committed. A document's row and its
// first version are written in one transaction (the server's upload).
QString pgDocumentBody(const Joined &j)
{
    const QString add = QStringLiteral("INSERT INTO folder_documents AS c (folder_id, slot, row_count, other_count) "
                                       "SELECT f, %1, SUM(r), SUM(o) FROM (%2) x GROUP BY f HAVING SUM(r) <> 0 OR SUM(o) <> 0 "
                                       "ORDER BY f ON CONFLICT (folder_id, slot) DO UPDATE SET row_count = c.row_count + "
                                       "excluded.row_count, other_count = c.other_count + excluded.other_count;");
    const QString slot = pgSlot();
    const QString oldRows = j.deltas(QStringLiteral("OLD"), QStringLiteral("-1"));
    const QString newRows = j.deltas(QStringLiteral("NEW"), QStringLiteral("1"));
    QStringList same;
    for (const QString &c : j.columns)
        same << QStringLiteral("OLD.%1 IS NOT DISTINCT FROM NEW.%1").arg(c);
    const QString locks = QLatin1String(j.suffix) == QLatin1String("ver")
                              ? QStringLiteral("IF TG_OP <> 'DELETE' THEN PERFORM 1 FROM secusers WHERE user_id = NEW.user_id "
                                               "FOR KEY SHARE; PERFORM 1 FROM doc_store WHERE doc_id = NEW.doc_id FOR SHARE; "
                                               "END IF; ")
                              : QString();
    return QStringLiteral(" DECLARE count_slot int; BEGIN IF TG_OP = 'UPDATE' AND %1 THEN RETURN NULL; END IF; %2%6IF TG_OP = "
                          "'INSERT' THEN %3 ELSIF TG_OP = 'DELETE' THEN %4 ELSE %5 END IF; RETURN NULL; END ")
        .arg(same.join(QStringLiteral(" AND ")), locks, add.arg(slot, newRows), add.arg(slot, oldRows),
             add.arg(slot, oldRows + QStringLiteral(" UNION ALL ") + newRows), pgSlotChoice());
}

QStringList documentRefillSql()
{
    return {QStringLiteral("DELETE FROM Folder_Documents"),
            QStringLiteral("INSERT INTO Folder_Documents (Folder_id, Slot, Row_count, Other_count) SELECT D.Folder_id, 0, "
                           "SUM(CASE WHEN V.Folder_ID = D.Folder_id THEN 1 ELSE 0 END), SUM(CASE WHEN V.Folder_ID = "
                           "D.Folder_id THEN 0 ELSE 1 END) FROM Doc_Store D JOIN Doc_Ver V ON V.Doc_id = D.Doc_id AND "
                           "V.Doc_ver = D.Doc_ver JOIN secUsers U ON U.User_id = V.User_id WHERE D.Folder_id IS NOT NULL "
                           "GROUP BY D.Folder_id")};
}

// ---- the owners' rows and the fields' sort keys (Field_Key_Counts).

struct KeyCounted
{
    const char *table, *suffix;
    int owner;
    bool keys; // a key table: counted per field; else the owner's rows, as field 0
};

const QList<KeyCounted> &keyCountedTables()
{
    static const QList<KeyCounted> tables{
        {"Doc_Store", "docs", 1, false},
        {"Doc_TreatmentStore", "treatments", 2, false},
        {"VelmoraDocKeys", "dockeys", 1, true},
        {"VelmoraTreatmentKeys", "treatmentkeys", 2, true},
    };
    return tables;
}

QString keyCountName(const KeyCounted &t, const char *change)
{
    return QStringLiteral("field_key_counts_%1_%2").arg(QLatin1String(t.suffix), QLatin1String(change));
}

QList<Named> sqliteKeyCountTriggers()
{
    const QString add = QStringLiteral("INSERT INTO Field_Key_Counts (Owner, Field_id, Slot, Row_count) %1 "
                                       "ON CONFLICT (Owner, Field_id, Slot) DO UPDATE SET Row_count = Row_count + excluded.Row_count;");
    QList<Named> out;
    for (const KeyCounted &t : keyCountedTables()) {
        const QString field = t.keys ? QStringLiteral("NEW.Field_id") : QStringLiteral("0");
        const QString oldField = t.keys ? QStringLiteral("OLD.Field_id") : QStringLiteral("0");
        out << Named{keyCountName(t, "added"), QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
                                                   .arg(keyCountName(t, "added"), QLatin1String(t.table),
                                                        add.arg(QStringLiteral("VALUES (%1, %2, 0, 1)").arg(t.owner).arg(field)))};
        out << Named{keyCountName(t, "removed"), QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
                                                     .arg(keyCountName(t, "removed"), QLatin1String(t.table),
                                                          add.arg(QStringLiteral("VALUES (%1, %2, 0, -1)").arg(t.owner).arg(oldField)))};
        if (t.keys)
            out << Named{keyCountName(t, "moved"),
                         QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF Field_id ON %2 WHEN OLD.Field_id IS NOT NEW.Field_id "
                                        "BEGIN %3 %4 END")
                             .arg(keyCountName(t, "moved"), QLatin1String(t.table),
                                  add.arg(QStringLiteral("SELECT %1, OLD.Field_id, 0, -1 WHERE 1").arg(t.owner)),
                                  add.arg(QStringLiteral("SELECT %1, NEW.Field_id, 0, 1 WHERE 1").arg(t.owner)))};
    }
    return out;
}

// PostgreSQL: inserts and deletes counted once per statement from its transition table (a
// fill of many keys adds once per field), a key's change of field per row; fields in their
// order, so that two sessions of one slot wait rather than deadlock.
QString pgKeyCountAdd(const QString &rows)
{
    return QStringLiteral("INSERT INTO field_key_counts AS r (owner, field_id, slot, row_count) %1 "
                          "ON CONFLICT (owner, field_id, slot) DO UPDATE SET row_count = r.row_count + excluded.row_count;")
        .arg(rows);
}

QString pgKeyCountRows(const KeyCounted &t, const QString &sign, const QString &rows)
{
    if (t.keys)
        return QStringLiteral("SELECT %1, field_id, %2, %3COUNT(*) FROM %4 GROUP BY field_id ORDER BY field_id")
            .arg(QString::number(t.owner), pgSlot(), sign, rows);
    return QStringLiteral("SELECT %1, 0, %2, %3COUNT(*) FROM %4 HAVING COUNT(*) > 0").arg(QString::number(t.owner), pgSlot(), sign, rows);
}

QString refillKeyCountSql()
{
    return QStringLiteral("INSERT INTO Field_Key_Counts (Owner, Field_id, Slot, Row_count) SELECT 1, 0, 0, COUNT(*) FROM Doc_Store "
                          "UNION ALL SELECT 2, 0, 0, COUNT(*) FROM Doc_TreatmentStore "
                          "UNION ALL SELECT 1, Field_id, 0, COUNT(*) FROM VelmoraDocKeys GROUP BY Field_id "
                          "UNION ALL SELECT 2, Field_id, 0, COUNT(*) FROM VelmoraTreatmentKeys GROUP BY Field_id");
}

// What the counts kept in one table of their own declare of it: their triggers and functions
// are named after it.
ArchiveTriggers::Kept keptIn(const QString &what, const QString &table)
{
    ArchiveTriggers::Kept out;
    out.what = what;
    out.prefixes = QStringList{table};
    out.tables = QStringList{table};
    return out;
}

} // namespace

ArchiveTriggers::Kept fieldKeysKept(DbEngine engine)
{
    ArchiveTriggers::Kept out = keptIn(QStringLiteral("the custom-field key counts"), QStringLiteral("field_key_counts"));
    if (engine == DbEngine::SQLite) {
        const QList<Named> triggers = sqliteKeyCountTriggers();
        qsizetype i = 0;
        for (const KeyCounted &t : keyCountedTables())
            for (int n = t.keys ? 3 : 2; n > 0; --n, ++i)
                out.triggers << ArchiveTriggers::Trigger{triggers[i].name, QString::fromLatin1(t.table).toLower(), triggers[i].text};
    } else {
        const auto function = [&out](const QString &name, const QString &statement) {
            out.functions << ArchiveTriggers::Function{
                name, pgBody(statement),
                QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.%1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
                               "SET search_path = tarvane, pg_catalog AS $c$%2$c$")
                    .arg(name, pgBody(statement))};
        };
        for (const KeyCounted &t : keyCountedTables()) {
            const QString table = QString::fromLatin1(t.table).toLower();
            function(keyCountName(t, "added"), pgKeyCountAdd(pgKeyCountRows(t, QString(), QStringLiteral("added"))));
            function(keyCountName(t, "removed"), pgKeyCountAdd(pgKeyCountRows(t, QStringLiteral("-"), QStringLiteral("removed"))));
            out.triggers << ArchiveTriggers::Trigger{
                keyCountName(t, "added"), table,
                QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON tarvane.%2 REFERENCING NEW TABLE AS added FOR EACH STATEMENT "
                               "EXECUTE FUNCTION tarvane.%1()")
                    .arg(keyCountName(t, "added"), table)};
            out.triggers << ArchiveTriggers::Trigger{
                keyCountName(t, "removed"), table,
                QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON tarvane.%2 REFERENCING OLD TABLE AS removed FOR EACH STATEMENT "
                               "EXECUTE FUNCTION tarvane.%1()")
                    .arg(keyCountName(t, "removed"), table)};
            if (!t.keys)
                continue;
            function(keyCountName(t, "moved"),
                     pgKeyCountAdd(QStringLiteral("SELECT %1, f, %2, d FROM (VALUES (OLD.field_id, -1), (NEW.field_id, 1)) v (f, d) "
                                                  "ORDER BY f")
                                       .arg(QString::number(t.owner), pgSlot())));
            out.triggers << ArchiveTriggers::Trigger{
                keyCountName(t, "moved"), table,
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF field_id ON tarvane.%2 FOR EACH ROW WHEN (OLD.field_id IS "
                               "DISTINCT FROM NEW.field_id) EXECUTE FUNCTION tarvane.%1()")
                    .arg(keyCountName(t, "moved"), table)};
        }
    }
    out.fill = [](Tx11AdoConnection &conn) {
        BoundSql::runScript(conn, {QStringLiteral("DELETE FROM Field_Key_Counts"), refillKeyCountSql()});
    };
    return out;
}

QString unkeyedCountSql(bool treatments, int field)
{
    return QStringLiteral("SELECT COALESCE(SUM(CASE WHEN K.Field_id = 0 THEN K.Row_count ELSE -K.Row_count END), 0) "
                          "FROM Field_Key_Counts K WHERE K.Owner = %1 AND K.Field_id IN (0, %2)")
        .arg(treatments ? 2 : 1)
        .arg(field);
}

ArchiveTriggers::Kept treatmentsKept(DbEngine engine)
{
    ArchiveTriggers::Kept out = keptIn(QStringLiteral("the folders' treatment counts"), QStringLiteral("folder_treatments"));
    const QString table = QStringLiteral("doc_treatmentstore");
    if (engine == DbEngine::SQLite) {
        for (const Named &t : sqliteTriggers())
            out.triggers << ArchiveTriggers::Trigger{t.name, table, t.text};
    } else {
        for (const Named &f : pgFunctions())
            out.functions << ArchiveTriggers::Function{
                f.name, pgBody(f.text),
                QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.%1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
                               "SET search_path = tarvane, pg_catalog AS $c$%2$c$")
                    .arg(f.name, pgBody(f.text))};
        for (const Named &t : pgTriggers())
            out.triggers << ArchiveTriggers::Trigger{t.name, table, t.text};
    }
    out.fill = [](Tx11AdoConnection &conn) { BoundSql::runScript(conn, refillSql()); };
    return out;
}

ArchiveTriggers::Kept documentsKept(DbEngine engine)
{
    ArchiveTriggers::Kept out = keptIn(QStringLiteral("the folders' document counts"), QStringLiteral("folder_documents"));
    if (engine == DbEngine::SQLite) {
        const QList<Named> triggers = sqliteDocumentTriggers();
        for (qsizetype i = 0; i < triggers.size(); ++i)
            out.triggers << ArchiveTriggers::Trigger{triggers[i].name, QString::fromLatin1(joinedTables()[i / 3].table).toLower(),
                                                     triggers[i].text};
    } else {
        for (const Joined &j : joinedTables()) {
            const QString name = QStringLiteral("folder_documents_%1").arg(QLatin1String(j.suffix));
            const QString table = QString::fromLatin1(j.table).toLower();
            const QString body = pgDocumentBody(j);
            out.functions << ArchiveTriggers::Function{
                name, body,
                QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.%1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
                               "SET search_path = tarvane, pg_catalog AS $c$%2$c$")
                    .arg(name, body)};
            out.triggers << ArchiveTriggers::Trigger{
                name, table,
                QStringLiteral("CREATE TRIGGER %1 AFTER INSERT OR DELETE OR UPDATE OF %2 ON tarvane.%3 FOR EACH ROW "
                               "EXECUTE FUNCTION tarvane.%1()")
                    .arg(name, j.columns.join(QStringLiteral(", ")).toLower(), table)};
        }
    }
    out.fill = [](Tx11AdoConnection &conn) { BoundSql::runScript(conn, documentRefillSql()); };
    return out;
}

QString documentCountSql(const QString &folderTest, bool anyVersionFolder, const QString &counted)
{
    if (!anyVersionFolder)
        return QStringLiteral("SELECT COALESCE(SUM(R.Row_count), 0) FROM Folder_Documents R WHERE ") + folderTest;
    return QStringLiteral("SELECT CASE WHEN COALESCE(SUM(R.Other_count), 0) = 0 THEN COALESCE(SUM(R.Row_count), 0) ELSE (%1) "
                          "END FROM Folder_Documents R WHERE %2")
        .arg(counted, folderTest);
}

QString countSql(const QString &folderTest)
{
    return QStringLiteral("SELECT COALESCE(SUM(R.Row_count), 0) FROM Folder_Treatments R WHERE ") + folderTest;
}

bool isCountTrigger(const char *name)
{
    if (!name)
        return false;
    const QString n = QString::fromUtf8(name);
    for (const Named &t : sqliteTriggers() + sqliteDocumentTriggers() + sqliteKeyCountTriggers())
        if (t.name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace FolderCounts
