// Object-table designs: schema rows, designer rows and their temporary files.
#include "data/tableoperation.h"

#include "core/paths.h"
#include "data/dataseterror.h"

#include <QDir>
#include <QUuid>

// Builds table designs as datasets and saves them to temporary files. One path loads a schema file
// into TbSchema and translates each column row into a designer row; the other copies an older
// template by field name. Both empty the caller's dataset, fill it with its controls disabled,
// merge the change log, save, close the dataset and return the new file's path. The caller
// therefore gets its result from that file, not from the dataset.
FieldDefs TTable_Operation::schemaFieldDefs()
{
    return {
        {QStringLiteral("Field_id"), FieldType::Integer},
        {QStringLiteral("DOMAIN_NAME"), FieldType::String, 60},
        {QStringLiteral("COLUMN_NAME"), FieldType::String, 30},
        {QStringLiteral("DATA_TYPE"), FieldType::String, 30},
        {QStringLiteral("CHARACTER_MAXIMUM_LENGTH"), FieldType::Integer},
        {QStringLiteral("NUMERIC_PRECISION"), FieldType::Word},
        {QStringLiteral("NUMERIC_SCALE"), FieldType::SmallInt},
        {QStringLiteral("IsImage"), FieldType::Boolean},
        {QStringLiteral("ISUnique"), FieldType::Boolean},
        {QStringLiteral("ISList"), FieldType::Boolean},
        {QStringLiteral("List_ID"), FieldType::SmallInt},
        {QStringLiteral("IsParentF"), FieldType::Boolean},
    };
}

// GenerateDataSetFromSchema() writes these fields by name and the template import matches on them,
// so a renamed field must be changed there too.
FieldDefs TTable_Operation::designerFieldDefs()
{
    return {
        {QStringLiteral("Field_id"), FieldType::Integer},
        {QStringLiteral("Data_type"), FieldType::Word},
        {QStringLiteral("Duplicate"), FieldType::Word},
        {QStringLiteral("ISDublicate"), FieldType::Boolean},
        {QStringLiteral("Field_name"), FieldType::String, 32},
        {QStringLiteral("FSize"), FieldType::Integer},
        {QStringLiteral("ISIMAge"), FieldType::Boolean},
        {QStringLiteral("Design_order"), FieldType::Integer},
        {QStringLiteral("AllowNull"), FieldType::Boolean},
        {QStringLiteral("ISList"), FieldType::Boolean},
        {QStringLiteral("List_ID"), FieldType::SmallInt},
        {QStringLiteral("IsParentF"), FieldType::Boolean},
    };
}

std::unique_ptr<TTable_Operation> TTable_Operation::Create_()
{
    auto op = std::make_unique<TTable_Operation>();
    op->createSchemaDataSet();
    return op;
}

// Replaces TbSchema with an open, empty dataset. Field pointers taken from the former one are
// invalid afterwards.
void TTable_Operation::createSchemaDataSet()
{
    TbSchema = std::make_unique<DataSet>();
    TbSchema->setFieldDefs(schemaFieldDefs());
    TbSchema->createDataSet();
}

// Replaces whatever db held. The result is true on each normal return; a failure shows only as an
// exception.
bool TTable_Operation::CreateExtDBForSchema(std::unique_ptr<DataSet> &db)
{
    db = std::make_unique<DataSet>();
    db->setFieldDefs(designerFieldDefs());
    db->createDataSet();
    return true;
}

// kindOfTypeName() compares these names exactly, case included, so changing a spelling here can
// turn a column into oftNoKind. Several codes share a name: 7 and 133 both give "Date", 134 and
// 135 both give "Time".
QString TTable_Operation::GetFieldDataType(quint16 FieldType)
{
    switch (FieldType) {
    case 0: return QStringLiteral("Empty");
    case 2: return QStringLiteral("SmallInt");
    case 3: return QStringLiteral("Integer");
    case 4: return QStringLiteral("Single");
    case 5: return QStringLiteral("numeric");
    case 6: return QStringLiteral("MONEY");
    case 7: return QStringLiteral("Date");
    case 8: return QStringLiteral("BSTR");
    case 9: return QStringLiteral("IDispatch");
    case 10: return QStringLiteral("Error");
    case 11: return QStringLiteral("Boolean");
    case 12: return QStringLiteral("Variant");
    case 13: return QStringLiteral("IUnknown");
    case 14: return QStringLiteral("Decimal");
    case 16: return QStringLiteral("TinyInt");
    case 17: return QStringLiteral("numeric");
    case 18: return QStringLiteral("UnsignedSmallInt");
    case 19: return QStringLiteral("UnsignedInt");
    case 20: return QStringLiteral("BigInt");
    case 21: return QStringLiteral("UnsignedBigInt");
    case 64: return QStringLiteral("FileTime");
    case 72: return QStringLiteral("GUID");
    case 128: return QStringLiteral("varbinary(max)");
    case 129: return QStringLiteral("Char");
    case 130: return QStringLiteral("WChar");
    case 131: return QStringLiteral("Numeric");
    case 132: return QStringLiteral("UserDefined");
    case 133: return QStringLiteral("Date");
    case 134: return QStringLiteral("Time");
    case 135: return QStringLiteral("Time");
    case 136: return QStringLiteral("Chapter");
    case 137: return QStringLiteral("DBFileTime");
    case 138: return QStringLiteral("PropVariant");
    case 139: return QStringLiteral("VarNumeric");
    case 140: return QStringLiteral("AutoInc");
    case 200: return QStringLiteral("VarChar");
    case 201: return QStringLiteral("LongVarChar");
    case 202: return QStringLiteral("VarWChar");
    case 203: return QStringLiteral("LongVarWChar");
    case 204: case 205: return QStringLiteral("varbinary(max)");
    default: return QStringLiteral("<Unknown>");
    }
}

// Returns folder, digits and Ext for a full path, or the 32 hex digits alone, without Ext, when
// FullPath is false. The folder is created in both cases.
QString TTable_Operation::GenFilename(const QString &Ext, bool FullPath)
{
    const QString temp = TempPath();
    if (!QDir().mkpath(temp))
        throw DataSetError(QStringLiteral("Cannot create the folder %1").arg(temp));
    // The GUID's 16 bytes in their order in memory: the first three groups little-endian.
    const QUuid id = QUuid::createUuid();
    QByteArray bytes = id.toRfc4122();
    // An identifier that starts 00112233-4455-6677 comes out as 33221100 5544 7766; the last eight
    // bytes keep their order.
    std::swap(bytes[0], bytes[3]);
    std::swap(bytes[1], bytes[2]);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
    const QString digits = QString::fromLatin1(bytes.toHex()).toUpper();
    // The parts are joined with no separator, so TempPath() has to end with one.
    return FullPath ? temp + digits + Ext : digits;
}

namespace {
// Maps a type name to the designer's kind. Names not listed, such as "numeric" or "BigInt", give
// oftNoKind.
ObjectFieldType kindOfTypeName(const QString &n)
{
    if (n == u"WChar" || n == u"Char" || n == u"VarChar" || n == u"LongVarChar" || n == u"VarWChar")
        return oftText;
    if (n == u"Boolean")
        return oftLogical;
    // GetFieldDataType() does not produce "DBTime" or "DBDate"; such names can arrive here from
    // the schema's DOMAIN_NAME.
    if (n == u"DBTime" || n == u"Time")
        return oftTime;
    if (n == u"DBDate" || n == u"Date")
        return oftDate;
    if (n == u"Integer" || n == u"MONEY" || n == u"SmallInt")
        return oftNumber;
    if (n == u"AutoInc")
        return oftAutoCounter;
    if (n == u"varbinary(max)")
        return oftImage;
    return oftNoKind;
}

// Empties db, opening it with the designer fields when it is not open.
void resetDesigner(DataSet &db)
{
    if (!db.active()) {
        // Field definitions the caller has already set are kept; the designer layout is only the
        // default.
        if (db.fieldDefs().isEmpty())
            db.setFieldDefs(TTable_Operation::designerFieldDefs());
        db.createDataSet();
    }
    db.emptyDataSet();
    // Merging after emptying settles the change log before new rows are added.
    db.mergeChangeLog();
}
} // namespace

QString TTable_Operation::GenerateDataSetFromSchema(DataSet &db)
{
    resetDesigner(db);
    createSchemaDataSet();
    TbSchema->loadFromFile(Schema_FileName);
    DataSet &s = *TbSchema;
    // A field the file lacks gives a null pointer, so the optional columns are tested before each
    // use.
    const auto get = [&](const char *name) -> Field * { return s.findField(QString::fromLatin1(name)); };
    Field *columnName = get("COLUMN_NAME"), *dataType = get("DATA_TYPE"), *domain = get("DOMAIN_NAME"),
          *maxLen = get("CHARACTER_MAXIMUM_LENGTH"), *isList = get("ISList"), *listId = get("List_ID"),
          *isParent = get("IsParentF"), *isUnique = get("ISUnique");
    // Only the name and type columns are required; without them no designer row can be built.
    if (!columnName || !dataType)
        throw DataSetError(QStringLiteral("The schema file %1 has no column rows").arg(Schema_FileName));

    // From here each way out of the loop must enable the controls again, which is why the handler
    // below does so before rethrowing.
    db.disableControls();
    try {
        int counter = 1;
        for (s.first(); !s.eof(); s.next()) {
            db.insert();
            db.fieldByName(u"Field_name")->setValue(columnName->value());
            // The type code is read as text; text that is not a number becomes 0, which gives
            // "Empty" and then oftNoKind.
            QString typeName = GetFieldDataType(quint16(dataType->asString().trimmed().toInt()));
            // For dates and times the domain name decides: code 135 gives "Time", but with a
            // domain of "Date" the column becomes oftDate.
            if ((typeName == u"Time" || typeName == u"Date") && domain)
                typeName = domain->asString();
            quint16 kind = kindOfTypeName(typeName);
            // A missing or null length counts as 0 for the image test below, while FSize receives
            // the original value, null included.
            const int size = maxLen && !maxLen->isNull() ? maxLen->asInteger() : 0;
            if (maxLen)
                db.fieldByName(u"FSize")->setValue(maxLen->value());
            db.fieldByName(u"ISIMAge")->setAsBoolean(size == 2048);
            // Rows are numbered from 1 in the order they are read, and Field_id gets the same
            // number; the schema's own Field_id is not used.
            db.fieldByName(u"Design_order")->setAsInteger(counter);
            db.fieldByName(u"Field_id")->setAsInteger(counter);
            const bool list = isList && isList->asBoolean();
            db.fieldByName(u"ISList")->setAsBoolean(list);
            // A list column overrides the kind found from its type, so an Integer column marked
            // ISList is stored as oftList. This must come before Data_type is written.
            if (list)
                kind = oftList;
            db.fieldByName(u"Data_type")->setAsInteger(kind);
            if (listId)
                db.fieldByName(u"List_ID")->setValue(listId->value());
            if (isParent)
                db.fieldByName(u"IsParentF")->setValue(isParent->value());
            // The meaning is reversed: a unique column stores 0 in Duplicate and any other stores
            // 1.
            if (isUnique) // an older file without the field leaves Duplicate unset
                db.fieldByName(u"Duplicate")->setAsInteger(isUnique->asBoolean() ? 0 : 1);
            db.post();
            ++counter;
        }
    } catch (...) {
        // Drops the half-filled row, so db is not left in insert mode when the error reaches the
        // caller.
        db.cancel();
        db.enableControls();
        throw;
    }
    db.enableControls();
    const QString path = GenFilename(QStringLiteral(".Xml"), true);
    // Merged before saving, so the file holds the rows as settled data and not as pending inserts.
    db.mergeChangeLog();
    db.saveToFile(path, DataSet::FileFormat::Xml);
    db.close();
    TbSchema->close();
    return path;
}

QString TTable_Operation::GenerateDataSetFromOLDTemplate(const QString &Xmlfile, DataSet &db)
{
    DataSet old;
    old.loadFromFile(Xmlfile);
    // Closing first makes resetDesigner() create the dataset afresh instead of only emptying the
    // open one.
    if (db.active())
        db.close();
    resetDesigner(db);
    db.disableControls();
    for (old.first(); !old.eof(); old.next()) {
        db.insert();
        for (int i = 0; i < old.fieldCount(); ++i) {
            // The handler sits inside the field loop, so a value that does not fit costs only that
            // field and the rest of the row is still copied.
            try {
                if (Field *f = db.findField(old.field(i)->fieldName()))
                    f->setValue(old.field(i)->value());
            } catch (const DataSetError &) {
                // A value this layout cannot hold is skipped like a missing field.
            }
        }
        // A row that cannot be posted ends the whole import, unlike a single value that does not
        // fit.
        try {
            db.post();
        } catch (...) {
            db.cancel();
            db.enableControls();
            throw;
        }
    }
    db.enableControls();
    old.close();
    const QString path = GenFilename(QStringLiteral(".Xml"), true);
    db.mergeChangeLog();
    db.saveToFile(path, DataSet::FileFormat::Binary);
    db.close();
    return path;
}
