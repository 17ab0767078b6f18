// Reading a migration source and describing it to the server.
#include "objects/objectmigration.h"

#include "core/errors.h"
#include "core/language.h"
#include "data/dataset.h"
#include "data/field.h"
#include "objects/objectrules.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace ObjectMigration {

namespace {

// Opens a source database through Qt SQL, lists its tables and columns, and turns a selection of
// columns into an XML list and a set of copied rows. Each column is reduced to one of the kind
// codes below, and that code then decides the field type of a copied row and how its values are
// converted. A Source owns one named Qt connection: open() must succeed before columns() or
// readRows() is of use, while tables() returns an empty list until then. A failed open() reports
// through m_error and its result; the later steps raise errors.
enum Code { AdInteger = 3, AdDouble = 5, AdDate = 7, AdBoolean = 11, AdBigInt = 20, AdBinary = 128, AdNumeric = 131,
            AdTime = 134, AdTimeStamp = 135, AdVarChar = 200, AdLongVarChar = 201 };

// The kind of a column from its declared type text (SQLite reports most columns as text).
bool kindFromDeclared(const QString &declared, MigrationColumn &c)
{
    const QString t = declared.trimmed().toUpper();
    // SQLite allows a column without a type; returning false leaves the choice to kindFromField.
    if (t.isEmpty())
        return false;
    // Takes the numbers in brackets: "DECIMAL(10, 2)" gives n = 10 and scale = 2, "VARCHAR(50)"
    // gives 50 and 0, and a type without brackets gives 0 for both.
    static const QRegularExpression sized(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const QRegularExpressionMatch m = sized.match(t);
    const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int scale = m.hasMatch() ? m.captured(2).toInt() : 0;
    // The tests look for parts of words, so the longer word must come first: "BIGINT" also
    // contains "INT", and further down "DATETIME" and "TIMESTAMP" contain "DATE" or "TIME".
    if (t.contains(QLatin1String("BIGINT"))) {
        c.dataType = AdBigInt;
    } else if (t.contains(QLatin1String("INT"))) {
        c.dataType = AdInteger;
    } else if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB"))) {
        // "VARCHAR(50)" becomes short text; "TEXT", with n = 0, and "VARCHAR(4000)" become long
        // text, the latter still keeping 4000 as its maxLength.
        c.dataType = n > 0 && n <= 255 ? AdVarChar : AdLongVarChar;
        c.maxLength = n;
    } else if (t.contains(QLatin1String("BOOL")) || t == QLatin1String("BIT")) {
        c.dataType = AdBoolean;
    } else if (t.contains(QLatin1String("DATETIME")) || t.contains(QLatin1String("TIMESTAMP"))) {
        c.dataType = AdTimeStamp;
    } else if (t.contains(QLatin1String("DATE"))) {
        c.dataType = AdDate;
    } else if (t.contains(QLatin1String("TIME"))) {
        c.dataType = AdTime;
    } else if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BINARY")) || t.contains(QLatin1String("BYTEA"))
               || t.contains(QLatin1String("IMAGE"))) {
        c.dataType = AdBinary;
    } else if (t.contains(QLatin1String("DEC")) || t.contains(QLatin1String("NUM")) || t.contains(QLatin1String("MONEY"))
               || t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB"))) {
        c.dataType = AdNumeric;
        c.precision = n;
        c.scale = scale;
    } else {
        // The column is still untouched here, so the caller can pass it on to kindFromField.
        return false;
    }
    return true;
}

// Second choice after the declared type, and the only one for drivers other than SQLite, where
// columns() collects no declared types. It goes by the value type the driver reports for the
// column.
void kindFromField(const QSqlField &f, MigrationColumn &c)
{
    switch (f.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char:
    case QMetaType::UChar:
        c.dataType = AdInteger;
        break;
    case QMetaType::LongLong: case QMetaType::ULongLong:
        c.dataType = AdBigInt;
        break;
    case QMetaType::Double: case QMetaType::Float:
        c.dataType = AdNumeric;
        // Qt reports an unknown length or precision as -1; it is stored as 0, the same value that
        // kindFromDeclared uses for "not given".
        c.precision = qMax(0, f.length());
        c.scale = qMax(0, f.precision());
        break;
    case QMetaType::Bool:
        c.dataType = AdBoolean;
        break;
    case QMetaType::QDate:
        c.dataType = AdDate;
        break;
    case QMetaType::QTime:
        c.dataType = AdTime;
        break;
    case QMetaType::QDateTime:
        c.dataType = AdTimeStamp;
        break;
    case QMetaType::QByteArray:
        c.dataType = AdBinary;
        break;
    default:
        // An unknown length (-1) fails the first test and so counts as long text.
        c.dataType = f.length() > 0 && f.length() <= 255 ? AdVarChar : AdLongVarChar;
        c.maxLength = qMax(0, f.length());
    }
}

// Chooses the field type for copied rows. Text of either kind goes into a memo field, so *size
// stays 0 and the source's maxLength sets no limit here.
FieldType rowFieldType(const MigrationColumn &c, int *size)
{
    *size = 0;
    switch (c.dataType) {
    case AdInteger: return FieldType::Integer;
    case AdBigInt: return FieldType::LargeInt;
    case AdNumeric: case AdDouble: return FieldType::Float;
    case AdBoolean: return FieldType::Boolean;
    case AdDate: case AdTimeStamp: return FieldType::Date; // a date-time keeps its date
    case AdTime: return FieldType::Time;
    case AdBinary: return FieldType::Blob;
    default: return FieldType::Memo;
    }
}

// Reads a date from a real date value or from text, since SQLite has no date type of its own. The
// result is an invalid QDate when nothing fits, which readRows turns into null.
QDate dateOf(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    const QString s = v.toString().trimmed();
    for (const QString &fmt : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy/MM/dd"), QStringLiteral("dd/MM/yyyy")}) {
        // Only the first ten characters are tried, so "2024-03-15 10:30:00" gives 15 March 2024.
        // With slashes, a leading four-digit year is tried first, then day before month.
        const QDate d = QDate::fromString(s.left(10), fmt);
        if (d.isValid())
            return d;
    }
    const QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
    return dt.isValid() ? dt.date() : QDate();
}

// Quotes each part between dots separately, so that a.b becomes "a"."b" and not one identifier
// with a dot in it. The driver chooses the quote characters.
QString quotedIdent(const QSqlDatabase &db, const QString &name)
{
    QStringList parts;
    for (const QString &p : name.split(u'.'))
        parts << db.driver()->escapeIdentifier(p, QSqlDriver::FieldName);
    return parts.join(u'.');
}

} // namespace

// Columns that columnListXml puts ahead of the selected ones. Their names are therefore taken: a
// selected column with one of them is refused as a duplicate.
QList<MigrationColumn> defaultColumns()
{
    const QString table = QStringLiteral("Default");
    return {{QStringLiteral("AutoNo"), AdInteger, 0, 0, 0, table},
            {QStringLiteral("Card_Date"), AdDate, 0, 0, 0, table},
            {QStringLiteral("Print_Card_Before_Expire"), AdBoolean, 0, 0, 0, table},
            {QStringLiteral("Exp_date"), AdDate, 0, 0, 0, table},
            {QStringLiteral("Print_count"), AdInteger, 0, 0, 0, table},
            {QStringLiteral("PImage"), AdBinary, 0, 0, 0, table},
            {QStringLiteral("User_Id"), AdInteger, 0, 0, 0, table}};
}

// Builds the column list as a data set, one record per column, and returns its XML. The order of
// values in appendRecord must match the field definitions.
QByteArray columnListXml(const QList<MigrationColumn> &selected)
{
    DataSet ds;
    ds.addFieldDef(QStringLiteral("COLUMN_NAME"), FieldType::String, 128);
    ds.addFieldDef(QStringLiteral("DATA_TYPE"), FieldType::Integer);
    ds.addFieldDef(QStringLiteral("CHARACTER_MAXIMUM_LENGTH"), FieldType::Integer);
    ds.addFieldDef(QStringLiteral("NUMERIC_PRECISION"), FieldType::Integer);
    ds.addFieldDef(QStringLiteral("NUMERIC_SCALE"), FieldType::Integer);
    ds.createDataSet();
    QStringList seen;
    for (const MigrationColumn &c : defaultColumns() + selected) {
        // Only the part after the last dot is kept: "People.Name" gives "Name". Without a dot the
        // index is -1, so mid(0) keeps the whole name.
        const qsizetype dot = c.name.lastIndexOf(u'.');
        const QString name = c.name.mid(dot + 1);
        // Two joined tables can both supply a "Name", and case makes no difference: "autono"
        // collides with the default "AutoNo".
        if (seen.contains(name, Qt::CaseInsensitive)) {
            // The qMax matters for a name without a dot, because left(-1) would return the whole
            // name as the table.
            const QString table = !c.table.isEmpty() ? c.table : c.name.left(qMax<qsizetype>(dot, 0));
            RaiseError(BiMsg(QStringLiteral("تم اختيار حقل بنفس الاسم مسبقا : "), QStringLiteral("Field with the same name already selected :")) +
                       u':' + table + u'.' + name);
        }
        seen << name;
        // Called for its check alone; the result is dropped and the name is stored as it stands.
        ObjectRules::checkedObjectName(name);
        ds.appendRecord({name, c.dataType, c.maxLength, c.precision, c.scale});
    }
    return ds.toXml();
}

QStringList sourceDrivers()
{
    QStringList out;
    for (const char *d : {"QSQLITE", "QPSQL", "QODBC"})
        if (QSqlDatabase::isDriverAvailable(QString::fromLatin1(d)))
            out << QString::fromLatin1(d);
    return out;
}

// Qt keeps connections in one list by name, so a fresh UUID keeps two Source objects from sharing
// or replacing each other's connection.
Source::Source() : m_connection(QStringLiteral("migration-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

Source::~Source()
{
    close();
    QSqlDatabase::removeDatabase(m_connection);
}

bool Source::open(const QString &driver, const QString &database, const QString &host, int port, const QString &user,
                  const QString &password)
{
    close();
    m_error.clear();
    if (!sourceDrivers().contains(driver)) {
        m_error = QStringLiteral("The database driver %1 is not installed.").arg(driver);
        return false;
    }
    // The false argument fetches the connection without opening it, as the settings below have to
    // be in place first.
    QSqlDatabase db = QSqlDatabase::contains(m_connection) ? QSqlDatabase::database(m_connection, false)
                                                          : QSqlDatabase::addDatabase(driver, m_connection);
    if (db.driverName() != driver) {
        // A connection's driver is fixed when it is added, so a change of driver needs a new one.
        // The local handle is cleared first because Qt requires that no QSqlDatabase copy is in
        // use when a connection is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        db = QSqlDatabase::addDatabase(driver, m_connection);
    }
    db.setDatabaseName(database);
    db.setHostName(host);
    if (port > 0)
        db.setPort(port);
    db.setUserName(user);
    db.setPassword(password);
    // A SQLite source is only read: a missing file must not be created empty.
    if (driver == QLatin1String("QSQLITE"))
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    return true;
}

// Closes the connection but leaves it registered, so that open() can reuse it; only the destructor
// or a change of driver removes it.
void Source::close()
{
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::database(m_connection, false).close();
}

bool Source::isOpen() const
{
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

QStringList Source::tables() const
{
    if (!isOpen())
        return {};
    QStringList t = QSqlDatabase::database(m_connection, false).tables(QSql::Tables);
    // SQLite keeps internal tables such as sqlite_sequence under this prefix.
    t.removeIf([](const QString &n) { return n.startsWith(QLatin1String("sqlite_")); });
    t.sort(Qt::CaseInsensitive);
    return t;
}

QList<MigrationColumn> Source::columns(const QString &table) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QSqlRecord rec = db.record(table);
    if (rec.isEmpty())
        RaiseError(BiMsg(QStringLiteral("الجدول \"%1\" غير موجود فى المصدر").arg(table),
                         QStringLiteral("The source has no table \"%1\".").arg(table)));
    QHash<QString, QString> declared;
    if (db.driverName() == QLatin1String("QSQLITE")) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"));
        q.addBindValue(table);
        if (q.exec())
            while (q.next())
                declared.insert(q.value(0).toString().toLower(), q.value(1).toString());
    }
    QList<MigrationColumn> out;
    for (int i = 0; i < rec.count(); ++i) {
        MigrationColumn c;
        c.name = rec.fieldName(i);
        c.table = table;
        if (!kindFromDeclared(declared.value(c.name.toLower()), c))
            kindFromField(rec.field(i), c);
        out << c;
    }
    return out;
}

// Reads the selected columns into a new data set that the caller owns. Its fields carry the names
// without their table part, in the order of the selection.
std::unique_ptr<DataSet> Source::readRows(const QString &from, const QList<MigrationColumn> &selected,
                                          const std::function<bool(int)> &progress) const
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        RaiseError(BiMsg(QStringLiteral("المصدر غير مفتوح"), QStringLiteral("The source is not open.")));
    auto rows = std::make_unique<DataSet>();
    QStringList cols;
    for (const MigrationColumn &c : selected) {
        int size = 0;
        const FieldType t = rowFieldType(c, &size);
        rows->addFieldDef(c.name.mid(c.name.lastIndexOf(u'.') + 1), t, size);
        cols << quotedIdent(db, c.name);
    }
    rows->createDataSet();
    rows->setLogChanges(false);
    // One table, or a join the administrator wrote: "a JOIN b ON a.x = b.y".
    static const QRegularExpression join(QStringLiteral("\\bjoin\\b"), QRegularExpression::CaseInsensitiveOption);
    // A join goes into the statement as written, while a single table name is quoted. The word
    // must stand alone: "join_log" is still a table name, since the underscore counts as part of
    // the word.
    const QString source = join.match(from).hasMatch() ? from : quotedIdent(db, from);
    QSqlQuery q(db);
    // Must be set before exec(); it spares Qt from caching rows already passed.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QLatin1String(", ")), source)))
        RaiseError(BiMsg(QStringLiteral("تعذر قراءة المصدر: "), QStringLiteral("The source cannot be read: ")) + q.lastError().text());
    int n = 0;
    QVariantList values;
    while (q.next()) {
        values.clear();
        for (int i = 0; i < selected.size(); ++i) {
            QVariant v = q.value(i);
            // Without this test a null number would be copied as 0 and a null boolean as false.
            if (v.isNull()) {
                values << QVariant();
                continue;
            }
            switch (selected[i].dataType) {
            case AdDate: case AdTimeStamp: {
                const QDate d = dateOf(v);
                values << (d.isValid() ? QVariant(d) : QVariant());
                break;
            }
            case AdTime: {
                // Eight characters cover hh:mm:ss, so "10:15:30.250" is read as 10:15:30. Text
                // that is no time becomes null and does not stop the copy.
                const QTime t = v.metaType().id() == QMetaType::QTime ? v.toTime() : QTime::fromString(v.toString().left(8), Qt::ISODate);
                values << (t.isValid() ? QVariant(t) : QVariant());
                break;
            }
            case AdNumeric: case AdDouble:
                values << v.toDouble();
                break;
            case AdBoolean:
                values << v.toBool();
                break;
            default:
                values << v;
            }
        }
        rows->appendRecord(values);
        ++n;
        // With 1200 rows the callback runs at 500 and 1000, then once more at the end with 1200. A
        // false result cancels by exception, which also frees the rows read so far; the result of
        // the last call is ignored.
        if (n % 500 == 0 && progress && !progress(n))
            throw EAbort();
    }
    // next() returns false both at the end and on a failure, so only the error tells a full copy
    // from one that broke off.
    if (q.lastError().isValid())
        RaiseError(BiMsg(QStringLiteral("توقفت القراءة من المصدر بعد %1 سجل: ").arg(n),
                         QStringLiteral("Reading the source stopped after %1 rows: ").arg(n))
                   + q.lastError().text());
    if (progress)
        progress(n);
    return rows;
}

} // namespace ObjectMigration
