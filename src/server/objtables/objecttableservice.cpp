// The object-table service: designs to tables, tables to designs, row import and image moves.
#include "server/objtables/objecttableservice.h"

#include "core/errors.h"
#include "core/logfile.h"
#include "core/paths.h"
#include "data/dataset.h"
#include "data/field.h"
#include "data/tableoperation.h"
#include "db/auditlog.h"
#include "db/clientsqlpolicy.h"
#include "db/boundsql.h"
#include "db/tx11adoconnection.h"
#include "db/writetransaction.h"
#include "server/context/servercontext.h"
#include "server/objtables/objectrows.h"
#include "server/security/sessionsecurity.h"
#include "server/store/storagefiles.h"

#include <QDate>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlError>

using namespace ObjectTableSql;

namespace {

constexpr qint64 kBlock = 16384;
constexpr int kOpTableCreateEdit = 1;


// Gives the Table_id of the table's Table_List row, matched without regard to case. Callers take a
// result of 0 or less to mean that the table is not registered.
int registeredId(Tx11AdoConnection &conn, const QString &table)
{
    return BoundSql::value(conn, QStringLiteral("SELECT Table_id FROM Table_List WHERE upper(Table_Name) = upper(?)"), {table})
        .toInt();
}

} // namespace

// A null stream is refused, while a stream with no data gives an empty array and no progress at
// all. A 40,000-byte upload that arrives in full blocks is read as 16384, 16384 and 7232 bytes,
// and progress gets 16384, 7232 and then 0.
QByteArray readUpload(QIODevice *stream, const ObjectTableService::Progress &progress)
{
    if (!stream)
        throw ObjectTableError(QStringLiteral("No data was uploaded."));
    QByteArray all;
    bool first = true;
    for (;;) {
        const QByteArray block = stream->read(kBlock);
        if (block.isEmpty())
            break;
        all += block;
        if (!first && progress)
            progress(block.size());
        first = false;
    }
    // When first is still true nothing was read, so the closing 0 is left out as well.
    if (progress && !first)
        progress(0);
    return all;
}

// Load failures become ObjectTableError with the reader's message inside. The two columns checked
// here are the ones designColumns reads without testing for them, so a design that passes can be
// walked safely by name; FSize, Duplicate, List_ID and IsParentF stay optional.
std::unique_ptr<DataSet> loadDesign(const QByteArray &xml)
{
    auto ds = std::make_unique<DataSet>();
    try {
        ds->loadFromXml(xml);
    } catch (const std::exception &e) {
        throw ObjectTableError(QStringLiteral("The uploaded design cannot be read: %1").arg(errorMessage(e)));
    }
    if (!ds->findField(u"Field_name") || !ds->findField(u"Data_type"))
        throw ObjectTableError(QStringLiteral("The uploaded design has no Field_name and Data_type columns."));
    // Puts the rows in Design_order, so the columns come out in the designer's sequence. A design
    // without that field keeps the order of its rows.
    if (ds->findField(u"Design_order"))
        ds->setIndexFieldNames(QStringLiteral("Design_order"));
    return ds;
}

// Walks the design once and turns each row into a column. List columns are also collected as text:
// Dept with list 12 and City with list 7 give "Dept;12|City;7", which GetTableSchema splits again.
// Both output pointers may be null. When several list columns are flagged as parent, the last one
// wins; when none is, *parentField is left untouched.
QList<ObjectColumn> designColumns(DataSet &design, QString *listFields, QString *parentField)
{
    QList<ObjectColumn> out;
    QStringList lists;
    design.first();
    while (!design.eof()) {
        ObjectColumn c;
        c.name = checkedName(design.fieldByName(u"Field_name")->asString(), QStringLiteral("column"));
        const Field *dup = design.findField(u"Duplicate");
        // Only an explicit 0 in Duplicate makes the column unique. A missing field or a null value
        // allows duplicates.
        c.unique = dup && !dup->isNull() && dup->asInteger() == 0;
        const int size = design.findField(u"FSize") ? design.fieldByName(u"FSize")->asInteger() : 0;
        switch (design.fieldByName(u"Data_type")->asInteger()) {
        // A text column with no FSize, or with one of 0 or less, gets 400 characters.
        case oftText: c.adoType = AdoType::VarChar; c.length = size > 0 ? size : 400; break;
        case oftNumber: c.adoType = AdoType::Integer; break;
        case oftDate: c.adoType = AdoType::Date; break;
        case oftTime: c.adoType = AdoType::Time; break;
        case oftLogical: c.adoType = AdoType::Boolean; break;
        case oftAutoCounter: c.adoType = AdoType::AutoInc; break;
        case oftImage: c.adoType = AdoType::Blob; break;
        case oftAutoIncrement: c.adoType = AdoType::Money; break;
        // A list column is stored as text of exactly 1024 characters. GetTableSchema relies on
        // that length to recognise list and parent columns, so the two places must change
        // together.
        case oftList: {
            c.adoType = AdoType::VarChar;
            c.length = 1024;
            const Field *listId = design.findField(u"List_ID");
            lists << c.name + u';' + (listId ? listId->asString() : QString());
            const Field *parent = design.findField(u"IsParentF");
            if (parent && parent->asBoolean() && parentField)
                *parentField = c.name;
            break;
        }
        // An unknown kind stops the whole design, so no table is built with a column left out.
        default:
            throw ObjectTableError(QStringLiteral("The column %1 has no known kind (%2).")
                                       .arg(c.name, design.fieldByName(u"Data_type")->asString()));
        }
        out << c;
        design.next();
    }
    if (listFields)
        *listFields = lists.join(u'|');
    // Runs once the list is complete, because it judges the columns together; each name was
    // already checked on its own above.
    checkDesign(out);
    return out;
}

// Stops at the first column whose type code is not listed, so a migration never creates a table
// with only some of its columns. The result goes through checkDesign just as a designer's upload
// does.
QList<ObjectColumn> MigrationColumns(const QByteArray &xml)
{
    DataSet ds;
    try {
        ds.loadFromXml(xml);
    } catch (const std::exception &e) {
        throw ObjectTableError(QStringLiteral("The column list cannot be read: %1").arg(errorMessage(e)));
    }
    // The fields are looked up once, before the loop; reading through these pointers gives the
    // values of the row the dataset currently stands on.
    const Field *name = ds.findField(u"COLUMN_NAME"), *type = ds.findField(u"DATA_TYPE");
    const Field *length = ds.findField(u"CHARACTER_MAXIMUM_LENGTH");
    if (!name || !type)
        throw ObjectTableError(QStringLiteral("The column list has no COLUMN_NAME and DATA_TYPE columns."));
    QList<ObjectColumn> out;
    for (ds.first(); !ds.eof(); ds.next()) {
        ObjectColumn c;
        c.name = checkedName(name->asString(), QStringLiteral("column"));
        const int code = type->asInteger();
        // A column list without CHARACTER_MAXIMUM_LENGTH counts every length as 0, which makes the
        // sized text codes below unlimited.
        const int n = length ? length->asInteger() : 0;
        switch (code) {
        case 2: case 3: case 16: case 17: case 18: case 19:
            c.adoType = AdoType::Integer;
            break;
        case 4: case 5: case 14: case 20: case 21: case 131: case 139:
            c.adoType = AdoType::Numeric;
            break;
        case 6:
            c.adoType = AdoType::Money;
            break;
        case 11:
            c.adoType = AdoType::Boolean;
            break;
        case 7: case 133: case 135:
            c.adoType = AdoType::Date;
            break;
        case 134:
            c.adoType = AdoType::Time;
            break;
        case 128: case 204: case 205:
            c.adoType = AdoType::Blob;
            break;
        // The length is fixed here, whatever CHARACTER_MAXIMUM_LENGTH says.
        case 72:
            c.adoType = AdoType::VarChar;
            c.length = 38;
            break;
        case 129: case 130: case 200: case 201: case 202: case 203:
            // A length of 255 gives VarChar of 255; 256, 0 or a negative value gives LongVarChar
            // with length 0.
            c.adoType = n >= 1 && n <= 255 ? AdoType::VarChar : AdoType::LongVarChar;
            c.length = n >= 1 && n <= 255 ? n : 0;
            break;
        default:
            throw ObjectTableError(QStringLiteral("The column %1 has a type this server does not know: %2.").arg(c.name).arg(code));
        }
        out << c;
    }
    if (out.isEmpty())
        throw ObjectTableError(QStringLiteral("The column list names no columns."));
    checkDesign(out);
    return out;
}

ObjectTableService::ObjectTableService(Tx11AdoConnection &conn, Flavour flavour, int userId)
    : m_conn(conn), m_flavour(flavour), m_userId(userId)
{
}

// Callers write the audit row after their WriteTransaction has gone out of scope, both on success
// and in their catch blocks, so a row reporting a failure is not undone together with the failed
// change.
void ObjectTableService::audit(const QString &remark)
{
    if (m_flavour == Flavour::DocAdmin)
        AddSecLogTable(m_conn, m_userId, 0, kOpTableCreateEdit, remark, 0, 0);
}

// Called after the commit of a change to table structure, so that what is rebuilt here sees the
// new tables. Importing rows into an already registered table does not need it.
void ObjectTableService::refreshClientAccess(Tx11AdoConnection &conn)
{
    // A table's structure changed: statements kept for the old one are prepared again.
    conn.Refresh();
    conn.installClientPolicy(*defaultClientSqlPolicy());
    SessionSecurity::tablesChanged();
}

QString ObjectTableService::storageFolder()
{
    // The folder the document store keeps object-table files in, so that every file method
    // finds what the others wrote.
    QString path = StorageRoot();
    // mkpath also succeeds when the folder is already there, so this can run on every call.
    if (!QDir().mkpath(path))
        throw ObjectTableError(QStringLiteral("Cannot create the folder %1").arg(path));
    return path;
}

// Builds the UPDATE from the parts that apply. An empty parent or lists leaves the stored value
// alone, whereas TableSchema is always written, and a null or empty schema sets it to NULL. For
// DocAdmin with no parent and lists "Dept;12" the SET part is "Lists = ?, Class_ID = ?,
// TableSchema = ?". Values must be appended in the same order as their placeholders.
void ObjectTableService::writeTableList(int tableId, int classId, const QString &parent, const QString &lists,
                                        const QByteArray *schema)
{
    QStringList sets;
    QVariantList values;
    if (!parent.isEmpty()) {
        sets << QStringLiteral("ParentField = ?");
        values << parent;
    }
    if (!lists.isEmpty()) {
        sets << QStringLiteral("Lists = ?");
        values << lists;
    }
    if (m_flavour == Flavour::DocAdmin) {
        sets << QStringLiteral("Class_ID = ?");
        values << classId;
    }
    sets << QStringLiteral("TableSchema = ?");
    // The NULL carries the byte-array type, so it is bound as the same kind of value as a real
    // design.
    values << (schema && !schema->isEmpty() ? QVariant(*schema) : QVariant(QMetaType(QMetaType::QByteArray)));
    // The id comes last because its placeholder stands in the WHERE clause, after all the SET
    // parts.
    values << tableId;
    BoundSql::run(m_conn, QStringLiteral("UPDATE Table_List SET %1 WHERE Table_id = ?").arg(sets.join(QLatin1String(", "))), values);
}

// Registers a table in two steps: the INSERT sets the id and names, then writeTableList fills in
// the rest. Both callers run it inside the transaction that creates the table, so neither exists
// without the other. The display name starts out equal to the table name.
int ObjectTableService::AddNewTable(const QString &table, int classId, const QString &parent, const QString &lists,
                                    const QByteArray &schema)
{
    if (table.isEmpty())
        throw ObjectTableError(QStringLiteral("Table Name Is empty"));
    const int id = m_conn.GetNextID(QStringLiteral("Table_List"), QStringLiteral("Table_id"), QString()).toInt();
    // An id of 0 or less means that none could be obtained; the connection's own message explains
    // why.
    if (id <= 0)
        throw ObjectTableError(m_conn.ErrorMessage());
    // MethodAdmin stores NULL as Class_ID, and writeTableList leaves that column out for it too.
    BoundSql::run(m_conn, QStringLiteral("INSERT INTO Table_List (Table_id, Class_ID, Table_Name, Table_Display_Name) VALUES (?, ?, ?, ?)"),
                  {id, m_flavour == Flavour::DocAdmin ? QVariant(classId) : QVariant(QMetaType(QMetaType::Int)), table, table});
    writeTableList(id, classId, parent, lists, &schema);
    return id;
}

namespace {

// An uploaded design as both schema methods read it: the checked table name first, then the
// design's text, its columns, list columns and parent column.
struct UploadedDesign
{
    QString table;
    // The upload exactly as received; it is what gets stored in TableSchema, not a text rebuilt
    // from the columns.
    QByteArray xml;
    QList<ObjectColumn> columns;
    QString lists, parent;
};

// The name is checked before the stream is read, so a bad name fails without waiting for the
// upload. The dataset is only needed until the columns are taken from it and is freed on return.
UploadedDesign readUploadedDesign(const QString &tableName, QIODevice *stream, const ObjectTableService::Progress &progress)
{
    UploadedDesign d;
    d.table = checkedName(tableName, QStringLiteral("table"));
    d.xml = readUpload(stream, progress);
    auto design = loadDesign(d.xml);
    d.columns = designColumns(*design, &d.lists, &d.parent);
    return d;
}

} // namespace

bool ObjectTableService::CreateTableSchema(const QString &TableName, int Class_ID, QIODevice *XMLStream, const Progress &progress)
{
    const UploadedDesign d = readUploadedDesign(TableName, XMLStream, progress);
    // The statements are built before the transaction opens, so a design that cannot be turned
    // into SQL fails without touching the database.
    const QStringList sql = createStatements(d.table, d.columns, m_conn.engine());
    // Both checks are needed: a table can exist in the database without a Table_List row, and a
    // row can exist without its table.
    if (tableExists(m_conn, d.table) || registeredId(m_conn, d.table) > 0)
        throw ObjectTableError(QStringLiteral("A table named %1 already exists.").arg(d.table));
    {
        // The inner block ends the transaction before client access is refreshed and the audit row
        // is written.
        WriteTransaction tx(m_conn);
        run(m_conn, sql);
        AddNewTable(d.table, Class_ID, d.parent, d.lists, d.xml);
        tx.commit();
    }
    refreshClientAccess(m_conn);
    audit(QStringLiteral("New  Table Created :") + d.table);
    return true;
}

// Everything, the reading of the upload included, lies inside the try, so a bad name or design is
// audited as a failure too. The handler uses the caller's TableName because d no longer exists
// there, then passes the exception on.
bool ObjectTableService::UpdateTableSchema(const QString &TableName, int Class_ID, QIODevice *XMLStream,
                                           const QString &DeletedField, const QString &FieldNameChange, const Progress &progress)
{
    try {
        const UploadedDesign d = readUploadedDesign(TableName, XMLStream, progress);
        // The deletions and renames are interpreted against the newly uploaded columns, before
        // anything is changed.
        const TableChange change = parseChange(DeletedField, FieldNameChange, d.columns);
        {
            WriteTransaction tx(m_conn);
            applyChange(m_conn, d.table, change);
            // A table without a Table_List row is still altered; only the update of its
            // registration is skipped.
            if (const int id = registeredId(m_conn, d.table))
                writeTableList(id, Class_ID, d.parent, d.lists, &d.xml);
            tx.commit();
        }
        refreshClientAccess(m_conn);
        audit(QStringLiteral("Update Successfully to Table  :") + d.table);
        return true;
    } catch (...) {
        audit(QStringLiteral("Update Failed to Table:") + TableName);
        throw;
    }
}

// Changes only the Table_List row and leaves the table itself alone. An unregistered table counts
// as success with nothing done. An empty SchemaFileName sets the stored design to NULL, because
// writeTableList always writes TableSchema.
bool ObjectTableService::Update_TableList_Schema(const QString &TableName, const QString &SchemaFileName,
                                                 const QString &ListFields, const QString &ParentField, int Class_ID)
{
    const int id = registeredId(m_conn, TableName);
    if (id <= 0)
        return true;
    QByteArray schema;
    if (!SchemaFileName.isEmpty()) {
        // Only files of the server's own Temp folder: the name comes from the client.
        const QString name = QFileInfo(SchemaFileName).fileName();
        QFile f(TempPath() + name);
        if (name.isEmpty() || name.contains(QLatin1String("..")) || !f.open(QIODevice::ReadOnly))
            throw ObjectTableError(QStringLiteral("The schema file %1 cannot be read.").arg(SchemaFileName));
        schema = f.readAll();
    }
    writeTableList(id, Class_ID, ParentField, ListFields, &schema);
    return true;
}

// Merges two sources: the catalogue decides which columns exist, with their types and uniqueness,
// while Table_List adds the parent, the lists and the letter case of names. An unregistered table
// is still described, with class 0 and no list columns.
QString ObjectTableService::GetTableSchema(const QString &TableName, int *Class_ID)
{
    const QString table = checkedName(TableName, QStringLiteral("table"));
    const QList<ObjectColumn> columns = readColumns(m_conn, table);
    QString parent, lists;
    QByteArray storedDesign;
    int classId = 0;
    for (const QVariantList &row :
         query(m_conn, QStringLiteral("SELECT ParentField, Lists, Class_ID, TableSchema FROM Table_List WHERE upper(Table_Name) = upper(?)"),
               {table})) {
        parent = row.at(0).toString();
        lists = row.at(1).toString();
        classId = row.at(2).toInt();
        storedDesign = row.at(3).toByteArray();
        break;
    }
    // PostgreSQL keeps names in lower case: the stored design, when there is one, gives the
    // columns back the letters the designer used.
    QHash<QString, QString> designed;
    if (!storedDesign.isEmpty()) {
        try {
            auto d = loadDesign(storedDesign);
            for (d->first(); !d->eof(); d->next()) {
                const QString n = d->fieldByName(u"Field_name")->asString().trimmed();
                // The lower-case name is the key: a catalogue column orderno finds "OrderNo". A
                // column the design does not mention keeps its catalogue name.
                designed.insert(n.toLower(), n);
            }
        } catch (const std::exception &) {
            // an unreadable stored design only costs the letter case
        }
    }
    if (Class_ID)
        *Class_ID = classId;
    QList<QPair<QString, int>> pairs;
    for (const QString &item : lists.split(u'|', Qt::SkipEmptyParts)) {
        const QString t = item.trimmed();
        const int semi = t.indexOf(u';');
        // "Dept;12|City;7" gives the pairs Dept, 12 and City, 7. An item with no semicolon, or
        // with nothing before it, is dropped; "Dept;" is kept with list id 0.
        if (semi > 0)
            pairs.append({t.left(semi).trimmed(), t.mid(semi + 1).trimmed().toInt()});
    }
    auto op = TTable_Operation::Create_();
    DataSet &s = *op->TbSchema;
    int counter = 1;
    for (const ObjectColumn &c : columns) {
        s.append();
        // Types other than VarChar count as length 0, so the tests on particular lengths below can
        // match text columns only.
        const int len = c.adoType == AdoType::VarChar ? c.length : 0;
        int listId = 0;
        bool isList = false;
        // Length alone does not make a list, since a designer may ask for a plain text column of
        // 1024 characters; the name must also appear among the stored pairs.
        if (len == 1024)
            for (const auto &p : pairs)
                if (p.first.compare(c.name, Qt::CaseInsensitive) == 0) {
                    listId = p.second;
                    isList = true;
                }
        s.fieldByName(u"Field_id")->setAsInteger(counter++);
        s.fieldByName(u"COLUMN_NAME")->setAsString(designed.value(c.name.toLower(), c.name));
        s.fieldByName(u"DATA_TYPE")->setAsString(QString::number(isList ? 8 : c.adoType));
        s.fieldByName(u"CHARACTER_MAXIMUM_LENGTH")->setAsInteger(len);
        s.fieldByName(u"NUMERIC_PRECISION")->setAsInteger(0);
        s.fieldByName(u"NUMERIC_SCALE")->setAsInteger(0);
        // Image columns are recognised purely by their text length, so a text column of exactly
        // 2048 characters is reported as an image, and under MethodAdmin one of 254 as well.
        s.fieldByName(u"IsImage")->setAsBoolean(len == 2048 || (m_flavour == Flavour::MethodAdmin && len == 254));
        s.fieldByName(u"ISUnique")->setAsBoolean(c.unique);
        s.fieldByName(u"ISList")->setAsBoolean(isList);
        s.fieldByName(u"List_ID")->setAsInteger(listId);
        s.fieldByName(u"IsParentF")->setAsBoolean(len == 1024 && c.name.compare(parent, Qt::CaseInsensitive) == 0);
        s.post();
    }
    const QString path = TTable_Operation::GenFilename(QStringLiteral(".Xml"), true);
    // QSaveFile puts the file in place only on commit, so a failed write leaves no partial file
    // under the returned path.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(s.toXml()) < 0 || !f.commit())
        throw ObjectTableError(QStringLiteral("Cannot write the file %1").arg(path));
    return path;
}

// Serves two cases: a registered table only receives rows, while an unregistered one is created
// from TableStruct, filled and then registered. Creation, rows and registration share one
// transaction, and written lists the picture files that the rollback cannot undo.
bool ObjectTableService::MigrateTableData(const QString &TableName, int Class_ID, const QString &TableStruct,
                                          QIODevice *pFileData, const Progress &progress)
{
    QStringList written;
    try {
        const QString table = checkedName(TableName, QStringLiteral("table"));
        // Fixed once, before anything is created, and used throughout: it decides whether
        // TableStruct is read, how importRows treats the rows, and whether registration and the
        // access refresh follow.
        const bool registered = registeredId(m_conn, table) > 0;
        QByteArray rows;
        // The upload is read in full before the transaction opens, so a slow client does not keep
        // the transaction waiting.
        if (pFileData)
            rows = readUpload(pFileData, progress);
        {
            WriteTransaction tx(m_conn);
            if (!registered) {
                // The structure is a column list (dataset XML) or, from older clients, a "Create
                // table" text read as a design; either way the statements are ours.
                QList<ObjectColumn> columns;
                if (TableStruct.trimmed().startsWith(u'<')) {
                    columns = MigrationColumns(TableStruct.toUtf8());
                } else {
                    QString named;
                    columns = parseCreateTable(TableStruct, &named);
                    // The text must create the table the caller named, apart from case; otherwise
                    // a structure meant for one table would be built under another's name.
                    if (named.compare(table, Qt::CaseInsensitive) != 0)
                        throw ObjectTableError(QStringLiteral("The table's structure creates %1, not %2.").arg(named, table));
                }
                // Catches a table that exists in the database but has no Table_List row.
                if (tableExists(m_conn, table))
                    throw ObjectTableError(QStringLiteral("A table named %1 already exists.").arg(table));
                run(m_conn, createStatements(table, columns, m_conn.engine()));
            }
            if (!rows.isEmpty())
                importRows(m_conn, table, rows, registered, m_userId, storageFolder(), progress, &written);
            if (!registered)
                AddNewTable(table, Class_ID, QString(), QString(), QByteArray());
            tx.commit();
            // Must stay directly after the commit: if the refresh or the audit throws later, the
            // handler would otherwise delete files that saved rows refer to.
            written.clear(); // committed rows name them now
        }
        if (!registered)
            refreshClientAccess(m_conn);
        audit(QStringLiteral("Migrated and New  Table Created :") + table);
        return true;
    } catch (...) {
        // Reached with names in the list only when the transaction did not commit, so no saved row
        // points to these files.
        for (const QString &f : written)
            QFile::remove(f);
        audit(QStringLiteral("Migrate and New  Table Failed :") + TableName);
        throw;
    }
}

// An unregistered table is reported as success with nothing done.
bool ObjectTableService::UpgradeImageToArchive(const QString &pTableName, int Class_ID, const Progress &progress)
{
    QStringList written;
    try {
        const QString table = checkedName(pTableName, QStringLiteral("table"));
        const int id = registeredId(m_conn, table);
        if (id <= 0)
            return true;
        // The folder is made ready before the transaction, so failing to create it changes nothing
        // in the database.
        const QString folder = storageFolder();
        {
            WriteTransaction tx(m_conn);
            // Employee keeps its image columns, in any letter case, yet its Table_List row is
            // still updated below.
            if (table.compare(QLatin1String("Employee"), Qt::CaseInsensitive) != 0)
                moveImagesToFiles(m_conn, table, folder, progress, &written);
            // The null schema clears the stored design; from then on GetTableSchema returns the
            // names in the catalogue's own letter case. Parent and lists stay as they were.
            writeTableList(id, Class_ID, QString(), QString(), nullptr);
            tx.commit();
            written.clear(); // committed rows name them now
        }
        refreshClientAccess(m_conn);
        return true;
    } catch (...) {
        for (const QString &f : written)
            QFile::remove(f);
        throw;
    }
}
