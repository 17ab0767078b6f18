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

QString pgSlot() { return QStringLiteral("(pg_backend_pid() % %1)::smallint").arg(Slots); }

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

QString pgBody(const QString &statement) { return QStringLiteral(" BEGIN %1 RETURN NULL; END ").arg(statement); }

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

} // namespace

ArchiveTriggers::Kept kept(DbEngine engine)
{
    ArchiveTriggers::Kept out;
    out.what = QStringLiteral("the folders' treatment counts");
    out.prefixes = QStringList{QStringLiteral("folder_treatments")};
    out.tables = QStringList{QStringLiteral("folder_treatments")};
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

QString countSql(const QString &folderTest)
{
    return QStringLiteral("SELECT COALESCE(SUM(R.Row_count), 0) FROM Folder_Treatments R WHERE ") + folderTest;
}

bool isCountTrigger(const char *name)
{
    if (!name)
        return false;
    const QString n = QString::fromUtf8(name);
    for (const Named &t : sqliteTriggers())
        if (t.name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace FolderCounts
