// Migration of one source table (or an explicit join) from another database reached through Qt
// Sql (SQLite, PostgreSQL, ODBC where its driver is present) into a new object table: the
// source's columns become a structured column list for the server, the rows are read into a
// dataset and sent with it in one call, so the server creates, fills and registers the table
// in one transaction or not at all.
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DataSet;

// A column as the server reads it (TFieldStructure): name, GetFieldDataType code, length,
// precision and scale.
struct MigrationColumn
{
    QString name;
    int dataType = 200;
    int maxLength = 0;
    int precision = 0;
    int scale = 0;
    // The source table the column comes from ("Default" for the fixed columns); named in the
    // refusal of a name given twice.
    QString table;
};

namespace ObjectMigration {

// The seven columns every migrated table begins with.
QList<MigrationColumn> defaultColumns();
// The column list (dataset XML) the server receives for the default columns and the selected
// source columns; a name given twice raises "Field with the same name already selected :"
// followed by ":" and the later column's table and name ("Orders.User_Id").
QByteArray columnListXml(const QList<MigrationColumn> &selected);

// The Qt Sql drivers a source can be opened with, of those present on this machine.
QStringList sourceDrivers();

class Source
{
public:
    Source();
    ~Source();
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;

    // Opens the source; false with errorText() when it cannot be opened.
    bool open(const QString &driver, const QString &database, const QString &host = QString(), int port = 0,
              const QString &user = QString(), const QString &password = QString());
    void close();
    bool isOpen() const;
    QString errorText() const { return m_error; }

    // User tables of the source (system tables left out), sorted.
    QStringList tables() const;
    // Columns of a table with their kinds; raises when the table is unknown.
    QList<MigrationColumn> columns(const QString &table) const;

    // Reads the selected columns of the table (or of the explicit join, "a JOIN b ON ...",
    // whose columns are named "table.column") into a new dataset. progress(rows) after every
    // 500 rows answers false to cancel (raises the silent abort). Raises with the row number
    // when the source fails while it is read.
    std::unique_ptr<DataSet> readRows(const QString &from, const QList<MigrationColumn> &selected,
                                      const std::function<bool(int)> &progress) const;

private:
    QString m_connection;
    QString m_error;
};

} // namespace ObjectMigration
