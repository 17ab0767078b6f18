// The custom-field sort keys' triggers, fill and start step (see fieldsortkeys.h).
#include "db/fieldsortkeys.h"

#include "db/boundsql.h"
#include "db/tx11adoconnection.h"

#include <QSet>

namespace {

// ---- SQLite: one trigger per table and statement kind. A trigger's statements see the row as
// NEW/OLD; each refresh first removes the key, then writes the smallest value again when the
// owner exists. Guards are constant terms (evaluated once, before any read).

// The key of the document (R.Doc_id, R.Field_id) made again from the document's values.
QString sqliteDocRefresh(const char *r)
{
    // MIN without GROUP BY answers one row even when nothing matches, with NULL in it, so the
    // inner SELECT feeds an outer one that drops the NULL. With values 'b' and 'a' the key is 'a';
    // once 'a' is deleted the refresh writes 'b', and once 'b' goes too no key is left. A Doc_id
    // of 0 or NULL makes both statements do nothing.
    return QStringLiteral("DELETE FROM VelmoraDocKeys WHERE Doc_id = %1.Doc_id AND Field_id = %1.Field_id AND %1.Doc_id <> 0;\n"
                          "INSERT INTO VelmoraDocKeys (Doc_id, Field_id, Field_data) SELECT %1.Doc_id, %1.Field_id, m FROM "
                          "(SELECT MIN(V.Field_data) AS m FROM VelmoraInfo V WHERE V.Doc_id = %1.Doc_id AND V.Field_id = "
                          "%1.Field_id AND %1.Doc_id <> 0) WHERE m IS NOT NULL AND EXISTS (SELECT 1 FROM Doc_Store D WHERE "
                          "D.Doc_id = %1.Doc_id);\n")
        .arg(QLatin1String(r));
}

// The key of the treatment (R.Treatment_id, R.Field_id) made again from its own values.
QString sqliteTreatmentRefresh(const char *r)
{
    // Only a row with Doc_id 0 and Folder_ID 0 counts as the treatment's own value. For a row with
    // Doc_id 7 the guards fail, so the DELETE matches nothing and MIN over no rows is NULL, which
    // leaves the treatment's key as it was. The SELECT repeats these conditions on V, so values of
    // documents and folders never enter the minimum.
    return QStringLiteral("DELETE FROM VelmoraTreatmentKeys WHERE Treatment_id = %1.Treatment_id AND Field_id = %1.Field_id AND "
                          "%1.Doc_id = 0 AND %1.Folder_ID = 0;\n"
                          "INSERT INTO VelmoraTreatmentKeys (Treatment_id, Field_id, Field_data) SELECT %1.Treatment_id, "
                          "%1.Field_id, m FROM (SELECT MIN(V.Field_data) AS m FROM VelmoraInfo V WHERE V.Field_id = %1.Field_id "
                          "AND V.Folder_ID = 0 AND V.Treatment_id = %1.Treatment_id AND V.Doc_id = 0 AND %1.Doc_id = 0 AND "
                          "%1.Folder_ID = 0 AND %1.Treatment_id <> 0) WHERE m IS NOT NULL AND EXISTS (SELECT 1 FROM "
                          "Doc_TreatmentStore T WHERE T.Treatment_id = %1.Treatment_id);\n")
        .arg(QLatin1String(r));
}

// Every key of a document, or of a treatment, made again (its row was added or took the id).
QString sqliteDocKeys(const char *r)
{
    // Values may be stored before their document; sqliteDocRefresh then writes no key, and this
    // makes up for it when the document's row arrives. GROUP BY yields no group where there are no
    // values, and HAVING drops a field whose values are all NULL. No EXISTS test is needed, as the
    // row that fired the trigger is the document. Keys already under the id are removed first.
    return QStringLiteral("DELETE FROM VelmoraDocKeys WHERE Doc_id = %1.Doc_id;\n"
                          "INSERT INTO VelmoraDocKeys (Doc_id, Field_id, Field_data) SELECT V.Doc_id, V.Field_id, "
                          "MIN(V.Field_data) FROM VelmoraInfo V WHERE V.Doc_id = %1.Doc_id AND %1.Doc_id <> 0 GROUP BY "
                          "V.Doc_id, V.Field_id HAVING MIN(V.Field_data) IS NOT NULL;\n")
        .arg(QLatin1String(r));
}

// Reads the same rows as sqliteTreatmentRefresh (Doc_id 0 and Folder_ID 0) but for every field at
// once. When a second row of the same Treatment_id is added, the DELETE and INSERT just make the
// same keys again, so no duplicates arise.
QString sqliteTreatmentKeys(const char *r)
{
    return QStringLiteral("DELETE FROM VelmoraTreatmentKeys WHERE Treatment_id = %1.Treatment_id;\n"
                          "INSERT INTO VelmoraTreatmentKeys (Treatment_id, Field_id, Field_data) SELECT V.Treatment_id, "
                          "V.Field_id, MIN(V.Field_data) FROM VelmoraInfo V WHERE V.Doc_id = 0 AND V.Folder_ID = 0 AND "
                          "V.Treatment_id = %1.Treatment_id AND %1.Treatment_id <> 0 GROUP BY V.Treatment_id, V.Field_id "
                          "HAVING MIN(V.Field_data) IS NOT NULL;\n")
        .arg(QLatin1String(r));
}

// A treatment's keys go with its last row (the table's key allows several rows of one id).
QString sqliteTreatmentGone(const char *r)
{
    // Relies on running after the change: the row deleted or renumbered no longer counts in the
    // NOT EXISTS. With two rows of treatment 5, removing the first keeps the keys and removing the
    // second deletes them.
    return QStringLiteral("DELETE FROM VelmoraTreatmentKeys WHERE Treatment_id = %1.Treatment_id AND NOT EXISTS "
                          "(SELECT 1 FROM Doc_TreatmentStore T WHERE T.Treatment_id = %1.Treatment_id);\n")
        .arg(QLatin1String(r));
}

using ArchiveTriggers::Trigger;

QList<Trigger> sqliteTriggers()
{
    // The table's name is read out of the trigger's own heading, so each heading must contain ON,
    // a blank and the quoted name. The 5 skips the searched text (blank, O, N, blank, quote): in
    // AFTER INSERT ON "Doc_Store" the match is at 12, the name runs from 17 to the next quote, and
    // the result is doc_store, lower case as in pgTriggers.
    const auto make = [](const char *name, const char *when, const QString &body) {
        const QString w = QLatin1String(when);
        const qsizetype on = w.indexOf(QLatin1String(" ON \"")) + 5;
        return Trigger{QString::fromLatin1(name), w.mid(on, w.indexOf(u'"', on) - on).toLower(),
                       QStringLiteral("CREATE TRIGGER \"%1\" %2 BEGIN\n%3END").arg(QLatin1String(name), w, body)};
    };
    // An update refreshes OLD's key and then NEW's, because a value moved from document 3 to
    // document 8 changes the minimum of both. The document and treatment refreshes are both issued
    // for each row, and their guards let at most one of them act. UPDATE OF also fires when a
    // column is set to the value it had, so the two store tables compare OLD and NEW with IS NOT,
    // which treats NULLs as equal.
    return {
        make("VelmoraInfo_KeysI", "AFTER INSERT ON \"VelmoraInfo\"", sqliteDocRefresh("NEW") + sqliteTreatmentRefresh("NEW")),
        make("VelmoraInfo_KeysD", "AFTER DELETE ON \"VelmoraInfo\"", sqliteDocRefresh("OLD") + sqliteTreatmentRefresh("OLD")),
        make("VelmoraInfo_KeysU",
             "AFTER UPDATE OF Doc_id, Folder_ID, Treatment_id, Field_id, Field_data ON \"VelmoraInfo\"",
             sqliteDocRefresh("OLD") + sqliteTreatmentRefresh("OLD") + sqliteDocRefresh("NEW") + sqliteTreatmentRefresh("NEW")),
        make("Doc_Store_KeysI", "AFTER INSERT ON \"Doc_Store\"", sqliteDocKeys("NEW")),
        make("Doc_Store_KeysD", "AFTER DELETE ON \"Doc_Store\"",
             QStringLiteral("DELETE FROM VelmoraDocKeys WHERE Doc_id = OLD.Doc_id;\n")),
        make("Doc_Store_KeysU", "AFTER UPDATE OF Doc_id ON \"Doc_Store\" WHEN OLD.Doc_id IS NOT NEW.Doc_id",
             QStringLiteral("DELETE FROM VelmoraDocKeys WHERE Doc_id = OLD.Doc_id;\n") + sqliteDocKeys("NEW")),
        make("Doc_TreatmentStore_KeysI", "AFTER INSERT ON \"Doc_TreatmentStore\"", sqliteTreatmentKeys("NEW")),
        make("Doc_TreatmentStore_KeysD", "AFTER DELETE ON \"Doc_TreatmentStore\"", sqliteTreatmentGone("OLD")),
        make("Doc_TreatmentStore_KeysU",
             "AFTER UPDATE OF Treatment_id ON \"Doc_TreatmentStore\" WHEN OLD.Treatment_id IS NOT NEW.Treatment_id",
             sqliteTreatmentGone("OLD") + sqliteTreatmentKeys("NEW")),
    };
}

// ---- PostgreSQL: a function per key kind refreshing one key, and a trigger function per
// table. Concurrent writers of one key: the key's row is made (or waited for) and locked
// first, then the smallest value read by a statement of its own (a new snapshot under READ
// COMMITTED), so the later writer sees what the earlier one committed.

// The trigger functions run as the archive's owner: a client's statement, under a role that
// may not write the keys, still keeps them (the bodies are fixed; the path is too).
struct PgFunction
{
    // arguments is the parameter list and is empty for trigger functions. returns is more than DDL
    // text: the value "trigger" makes ddl() add the owner's rights and the fixed path.
    QString name, arguments, returns, body;

    QString ddl() const
    {
        // The two key functions return void and get no such clause. Called from the trigger
        // functions, they already run with the owner's rights; called directly, they would have
        // only the caller's.
        const QString definer = returns == QLatin1String("trigger")
                                    ? QStringLiteral(" SECURITY DEFINER SET search_path = pg_catalog, tarvane")
                                    : QString();
        // The body stands between $k$ marks, so its quotes need no doubling, but it must never
        // contain $k$ itself.
        return QStringLiteral("CREATE OR REPLACE FUNCTION tarvane.%1(%2) RETURNS %3 LANGUAGE plpgsql%4 AS $k$%5$k$")
            .arg(name, arguments, returns, definer, body);
    }
};

// Both key functions work alike. An INSERT that meets an existing key does nothing and does not
// lock it, hence the separate SELECT FOR UPDATE before the minimum is read. The new row has no
// field_data until the final UPDATE fills it, or the DELETE removes it when no value is left. That
// UPDATE skips an unchanged key, comparing under the "C" collation so that a change from 'abc' to
// 'ABC' still counts as one.
QList<PgFunction> pgFunctions()
{
    // In the trigger functions, TG_OP decides whether OLD, NEW or both are handled: a value moved
    // from document 4 to document 9 refreshes 4 and then 9. The store tables' functions return
    // early when an update leaves the id as it was, and rebuild nothing for an id of 0 or NULL.
    // RETURN NULL is harmless, since PostgreSQL ignores the result of a row trigger that runs
    // AFTER.
    return {
        {QStringLiteral("velmora_doc_key"), QStringLiteral("d integer, f integer"), QStringLiteral("void"), QStringLiteral(R"(
DECLARE m text;
BEGIN
  IF d IS NULL OR d = 0 OR f IS NULL THEN RETURN; END IF;
  IF NOT EXISTS (SELECT 1 FROM tarvane.doc_store s WHERE s.doc_id = d) THEN
    DELETE FROM tarvane.velmoradockeys WHERE doc_id = d AND field_id = f;
    RETURN;
  END IF;
  INSERT INTO tarvane.velmoradockeys (doc_id, field_id) VALUES (d, f) ON CONFLICT DO NOTHING;
  PERFORM 1 FROM tarvane.velmoradockeys WHERE doc_id = d AND field_id = f FOR UPDATE;
  SELECT MIN(v.field_data) INTO m FROM tarvane.velmorainfo v WHERE v.doc_id = d AND v.field_id = f;
  IF m IS NULL THEN
    DELETE FROM tarvane.velmoradockeys WHERE doc_id = d AND field_id = f;
  ELSE
    UPDATE tarvane.velmoradockeys SET field_data = m
      WHERE doc_id = d AND field_id = f AND field_data IS DISTINCT FROM (m COLLATE "C");
  END IF;
END
)")},
        {QStringLiteral("velmora_treatment_key"), QStringLiteral("t numeric, f integer"), QStringLiteral("void"), QStringLiteral(R"(
DECLARE m text;
BEGIN
  IF t IS NULL OR t = 0 OR f IS NULL THEN RETURN; END IF;
  IF NOT EXISTS (SELECT 1 FROM tarvane.doc_treatmentstore s WHERE s.treatment_id = t) THEN
    DELETE FROM tarvane.velmoratreatmentkeys WHERE treatment_id = t AND field_id = f;
    RETURN;
  END IF;
  INSERT INTO tarvane.velmoratreatmentkeys (treatment_id, field_id) VALUES (t, f) ON CONFLICT DO NOTHING;
  PERFORM 1 FROM tarvane.velmoratreatmentkeys WHERE treatment_id = t AND field_id = f FOR UPDATE;
  SELECT MIN(v.field_data) INTO m FROM tarvane.velmorainfo v
    WHERE v.field_id = f AND v.folder_id = 0 AND v.treatment_id = t AND v.doc_id = 0;
  IF m IS NULL THEN
    DELETE FROM tarvane.velmoratreatmentkeys WHERE treatment_id = t AND field_id = f;
  ELSE
    UPDATE tarvane.velmoratreatmentkeys SET field_data = m
      WHERE treatment_id = t AND field_id = f AND field_data IS DISTINCT FROM (m COLLATE "C");
  END IF;
END
)")},
        {QStringLiteral("velmorainfo_keys"), QString(), QStringLiteral("trigger"), QStringLiteral(R"(
BEGIN
  IF TG_OP <> 'INSERT' THEN
    PERFORM tarvane.velmora_doc_key(OLD.doc_id, OLD.field_id);
    IF OLD.doc_id = 0 AND OLD.folder_id = 0 THEN
      PERFORM tarvane.velmora_treatment_key(OLD.treatment_id, OLD.field_id);
    END IF;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    PERFORM tarvane.velmora_doc_key(NEW.doc_id, NEW.field_id);
    IF NEW.doc_id = 0 AND NEW.folder_id = 0 THEN
      PERFORM tarvane.velmora_treatment_key(NEW.treatment_id, NEW.field_id);
    END IF;
  END IF;
  RETURN NULL;
END
)")},
        {QStringLiteral("doc_store_keys"), QString(), QStringLiteral("trigger"), QStringLiteral(R"(
BEGIN
  IF TG_OP = 'UPDATE' AND OLD.doc_id IS NOT DISTINCT FROM NEW.doc_id THEN RETURN NULL; END IF;
  IF TG_OP <> 'INSERT' THEN
    DELETE FROM tarvane.velmoradockeys WHERE doc_id = OLD.doc_id;
  END IF;
  IF TG_OP <> 'DELETE' AND NEW.doc_id <> 0 THEN
    DELETE FROM tarvane.velmoradockeys WHERE doc_id = NEW.doc_id;
    INSERT INTO tarvane.velmoradockeys (doc_id, field_id, field_data)
      SELECT NEW.doc_id, v.field_id, MIN(v.field_data) FROM tarvane.velmorainfo v WHERE v.doc_id = NEW.doc_id
      GROUP BY v.field_id HAVING MIN(v.field_data) IS NOT NULL;
  END IF;
  RETURN NULL;
END
)")},
        {QStringLiteral("doc_treatmentstore_keys"), QString(), QStringLiteral("trigger"), QStringLiteral(R"(
BEGIN
  IF TG_OP = 'UPDATE' AND OLD.treatment_id IS NOT DISTINCT FROM NEW.treatment_id THEN RETURN NULL; END IF;
  IF TG_OP <> 'INSERT' THEN
    DELETE FROM tarvane.velmoratreatmentkeys WHERE treatment_id = OLD.treatment_id
      AND NOT EXISTS (SELECT 1 FROM tarvane.doc_treatmentstore s WHERE s.treatment_id = OLD.treatment_id);
  END IF;
  IF TG_OP <> 'DELETE' AND NEW.treatment_id <> 0 THEN
    DELETE FROM tarvane.velmoratreatmentkeys WHERE treatment_id = NEW.treatment_id;
    INSERT INTO tarvane.velmoratreatmentkeys (treatment_id, field_id, field_data)
      SELECT NEW.treatment_id, v.field_id, MIN(v.field_data) FROM tarvane.velmorainfo v
      WHERE v.doc_id = 0 AND v.folder_id = 0 AND v.treatment_id = NEW.treatment_id
      GROUP BY v.field_id HAVING MIN(v.field_data) IS NOT NULL;
  END IF;
  RETURN NULL;
END
)")},
    };
}

QList<Trigger> pgTriggers()
{
    // The trigger's name is written without a schema because PostgreSQL keeps a trigger in its
    // table's schema; the table and the function are qualified.
    const auto make = [](const char *name, const char *table, const char *events, const char *function) {
        return Trigger{QString::fromLatin1(name), QString::fromLatin1(table),
                       QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON tarvane.%3 FOR EACH ROW EXECUTE FUNCTION tarvane.%4()")
                           .arg(QLatin1String(name), QLatin1String(events), QLatin1String(table), QLatin1String(function))};
    };
    // One trigger per table serves all three events, where SQLite needs three. The column list
    // keeps updates of other columns from firing it, so a column that a function starts to depend
    // on must be added here as well as to the SQLite headings.
    return {
        make("velmorainfo_keys", "velmorainfo",
             "INSERT OR DELETE OR UPDATE OF doc_id, folder_id, treatment_id, field_id, field_data", "velmorainfo_keys"),
        make("doc_store_keys", "doc_store", "INSERT OR DELETE OR UPDATE OF doc_id", "doc_store_keys"),
        make("doc_treatmentstore_keys", "doc_treatmentstore", "INSERT OR DELETE OR UPDATE OF treatment_id",
             "doc_treatmentstore_keys"),
    };
}

} // namespace

bool isFieldSortKeyTrigger(const char *name)
{
    // Built once, on the first call, from the trigger list itself, so a trigger added to
    // sqliteTriggers() is recognised without a second list to maintain.
    static const QSet<QByteArray> names = [] {
        QSet<QByteArray> out;
        for (const Trigger &t : sqliteTriggers())
            out.insert(t.name.toLatin1());
        return out;
    }();
    // A null name answers false. The comparison is exact and knows the SQLite names only:
    // "VelmoraInfo_KeysU" is found, PostgreSQL's "velmorainfo_keys" is not.
    return name && names.contains(QByteArray(name));
}

ArchiveTriggers::Kept fieldSortKeysKept(DbEngine engine)
{
    ArchiveTriggers::Kept kept;
    kept.what = QStringLiteral("the custom-field sort keys");
    kept.tables = QStringList{QStringLiteral("velmoradockeys"), QStringLiteral("velmoratreatmentkeys")};
    if (engine == DbEngine::PostgreSQL) {
        // Each function is handed over both as its bare body and as its complete DDL. SQLite has
        // no stored functions, so there the list stays empty and the trigger bodies do all the
        // work.
        for (const PgFunction &f : pgFunctions())
            kept.functions << ArchiveTriggers::Function{f.name, f.body, f.ddl()};
        kept.triggers = pgTriggers();
    } else {
        kept.triggers = sqliteTriggers();
    }
    // Only the function's address is stored; nothing is filled here.
    kept.fill = fillFieldSortKeys;
    return kept;
}

void fillFieldSortKeys(Tx11AdoConnection &conn)
{
    // Both tables are emptied and made again in whole, so a repeated run gives the same result.
    // The conditions must select the same values as the triggers on both engines, or keys would
    // differ depending on which wrote them last. Document 7 with 'pear', 'apple' and a NULL in
    // field 2 gets the single row (7, 2, 'apple'); values whose document or treatment does not
    // exist get none.
    BoundSql::runScript(
        conn,
        {QStringLiteral("DELETE FROM VelmoraDocKeys"),
         QStringLiteral("INSERT INTO VelmoraDocKeys (Doc_id, Field_id, Field_data) SELECT V.Doc_id, V.Field_id, "
                        "MIN(V.Field_data) FROM VelmoraInfo V WHERE V.Doc_id <> 0 AND EXISTS (SELECT 1 FROM Doc_Store D "
                        "WHERE D.Doc_id = V.Doc_id) GROUP BY V.Doc_id, V.Field_id HAVING MIN(V.Field_data) IS NOT NULL"),
         QStringLiteral("DELETE FROM VelmoraTreatmentKeys"),
         QStringLiteral("INSERT INTO VelmoraTreatmentKeys (Treatment_id, Field_id, Field_data) SELECT V.Treatment_id, "
                        "V.Field_id, MIN(V.Field_data) FROM VelmoraInfo V WHERE V.Doc_id = 0 AND V.Folder_ID = 0 AND "
                        "V.Treatment_id <> 0 AND EXISTS (SELECT 1 FROM Doc_TreatmentStore T WHERE T.Treatment_id = "
                        "V.Treatment_id) GROUP BY V.Treatment_id, V.Field_id HAVING MIN(V.Field_data) IS NOT NULL")});
}

