// Object-table designs as small datasets: the designer rows the client edits and uploads,
// the schema rows the server describes a table with, the translation from schema rows to
// designer rows, and the temporary files they are saved to.
#pragma once

#include "data/dataset.h"

#include <QString>

#include <memory>

// Column kinds of an object-table design (Data_type of the designer rows).
enum ObjectFieldType : quint16 {
    oftText = 0, oftNumber = 1, oftDate = 2, oftTime = 3, oftLogical = 4, oftAutoCounter = 5,
    oftImage = 6, oftAutoIncrement = 7, oftList = 8, oftNoKind = 100,
};

class TTable_Operation
{
public:
    TTable_Operation() = default;               // the client's plain object, without TbSchema
    static std::unique_ptr<TTable_Operation> Create_(); // with TbSchema created and open

    QString ListFields;
    QString ParentField;
    std::unique_ptr<DataSet> TbSchema;
    QString Schema_FileName;

    // Creates TbSchema anew: the schema fields, empty and open.
    void createSchemaDataSet();
    // A new, open, empty dataset with the designer fields; replaces db.
    static bool CreateExtDBForSchema(std::unique_ptr<DataSet> &db);
    static QString GetFieldDataType(quint16 FieldType);
    // A new unique name: 32 upper-case hexadecimal digits; with FullPath, inside the
    // program's Temp folder (created when missing) and followed by Ext.
    static QString GenFilename(const QString &Ext, bool FullPath);

    // Fills db with designer rows made from the schema file Schema_FileName, saves it (XML)
    // to a new temporary file and returns that file's path.
    QString GenerateDataSetFromSchema(DataSet &db);
    // Copies an older designer file into db field by field (fields db lacks are skipped),
    // saves it (binary) to a new temporary file and returns that file's path.
    QString GenerateDataSetFromOLDTemplate(const QString &Xmlfile, DataSet &db);

    static FieldDefs schemaFieldDefs();
    static FieldDefs designerFieldDefs();
};
