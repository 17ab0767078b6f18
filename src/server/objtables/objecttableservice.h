// The object-table service behind TdocAdmin's and TMethodAdmin's published methods: designs
// uploaded as designer rows become tables (registered in Table_List with their design), designs
// are read back from the catalogue, tables are changed keeping their rows, rows are imported and
// image columns are moved into files of the storage folder. Each change runs in one writing
// transaction, so a failure leaves the table and its registration as they were.
#pragma once

#include "server/objtables/objecttablesql.h"

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

class DataSet;
class Tx11AdoConnection;

class ObjectTableService
{
public:
    // TdocAdmin keeps a class id per table and writes audit rows; TMethodAdmin does neither.
    enum class Flavour { DocAdmin, MethodAdmin };
    using Progress = std::function<void(qint64)>; // a JSON number to the call's callback

    ObjectTableService(Tx11AdoConnection &conn, Flavour flavour, int userId);

    // Each method throws on failure (the text for the method's ErrorText); a failed change of
    // a table of TdocAdmin's leaves an audit row saying so.

    bool CreateTableSchema(const QString &TableName, int Class_ID, QIODevice *XMLStream, const Progress &progress);
    bool UpdateTableSchema(const QString &TableName, int Class_ID, QIODevice *XMLStream, const QString &DeletedField,
                           const QString &FieldNameChange, const Progress &progress);
    bool MigrateTableData(const QString &TableName, int Class_ID, const QString &TableStruct, QIODevice *pFileData,
                          const Progress &progress);
    // The schema rows of the table saved as a temporary XML file; its path.
    QString GetTableSchema(const QString &TableName, int *Class_ID);
    bool Update_TableList_Schema(const QString &TableName, const QString &SchemaFileName, const QString &ListFields,
                                 const QString &ParentField, int Class_ID);
    bool UpgradeImageToArchive(const QString &pTableName, int Class_ID, const Progress &progress);

    // Gives every table of the archive, new object tables included, to the client-SQL roles.
    static void refreshClientAccess(Tx11AdoConnection &conn);
    // The storage folder object-table files lie in, ending with '/'.
    static QString storageFolder();

private:
    void audit(const QString &remark);
    int AddNewTable(const QString &table, int classId, const QString &parent, const QString &lists, const QByteArray &schema);
    void writeTableList(int tableId, int classId, const QString &parent, const QString &lists, const QByteArray *schema);

    Tx11AdoConnection &m_conn;
    Flavour m_flavour;
    int m_userId;
};

// Designer rows to the columns of a design; fills the list columns ("name;id" joined by "|")
// and the parent column.
QList<ObjectColumn> designColumns(DataSet &design, QString *listFields, QString *parentField);
// The structured column list of a migration (dataset XML, one row per column: COLUMN_NAME,
// DATA_TYPE as a GetFieldDataType code, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION,
// NUMERIC_SCALE) read as a design. Text of 1 to 255 characters keeps its length, longer or
// unsized text is unlimited, decimals keep their fractions and date-times become dates.
QList<ObjectColumn> MigrationColumns(const QByteArray &xml);
// Reads an uploaded design (dataset XML) into a designer dataset.
std::unique_ptr<DataSet> loadDesign(const QByteArray &xml);

// Reads a whole upload in blocks of 16,384 bytes; reports each block after the first and
// finally 0.
QByteArray readUpload(QIODevice *stream, const ObjectTableService::Progress &progress);
