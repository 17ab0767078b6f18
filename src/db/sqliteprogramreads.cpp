// What a client statement's program reads on SQLite (see sqliteprogramreads.h).
#include "db/sqliteprogramreads.h"

#include "db/clientsqlpolicy.h"

#include <QHash>
#include <QList>
#include <QScopeGuard>

#include <cstring>

namespace {

// One instruction of a program as EXPLAIN lists it.
struct Op
{
    // Rises within one program; listProgram() relies on that to find where the statement's own
    // program ends.
    int addr = 0;
    QByteArray opcode;
    // The meaning depends on the opcode. refusal() takes p1 as the cursor, p2 as the root page of
    // an open or the position of a Column, and p3 as the schema of an open.
    int p1 = 0, p2 = 0, p3 = 0, p5 = 0;
    QByteArray p4;
};

// A statement of the server's own on the connection (no authorizer is set around it).
class OwnStatement
{
public:
    OwnStatement(sqlite3 *db, const char *sql)
    {
        // A failed prepare leaves an invalid object instead of throwing: next() then gives false,
        // and valid() tells this from a query without rows.
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK)
            m_st = nullptr;
    }
    ~OwnStatement() { sqlite3_finalize(m_st); }
    OwnStatement(const OwnStatement &) = delete;
    OwnStatement &operator=(const OwnStatement &) = delete;
    sqlite3_stmt *get() const { return m_st; }
    bool valid() const { return m_st; }
    bool next() { return m_st && sqlite3_step(m_st) == SQLITE_ROW; }
    int integer(int i) const { return sqlite3_column_int(m_st, i); }
    QString text(int i) const
    {
        // Makes a copy, because SQLite's buffer lasts only until the next step.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_st, i)), sqlite3_column_bytes(m_st, i));
    }
    bool isNull(int i) const { return sqlite3_column_type(m_st, i) == SQLITE_NULL; }

private:
    sqlite3_stmt *m_st = nullptr;
};

// Knows just schemas 0 and 1; refusal() turns away higher numbers before a name is needed.
const char *schemaName(int schema) { return schema == 0 ? "main" : "temp"; }

// Root pages are numbered separately in each database, so the page alone is not unique. Schema 1
// with root 5 gives 4294967296 + 5 = 4294967301.
qint64 objectKey(int schema, int root) { return (qint64(schema) << 32) | quint32(root); }

bool is(const QByteArray &opcode, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (opcode == n)
            return true;
    return false;
}

// NoStatement lets the statement go on to its own run, where it fails alike; Several and Failed
// both end in a refusal.
enum class Listing { Listed, NoStatement, Several, Failed };

// The program's instructions, its triggers' programs left out (they follow it, their addresses
// counting from 0 again).
Listing listProgram(sqlite3 *db, const QByteArray &sql, QList<Op> *ops)
{
    // A client text that is itself an EXPLAIN becomes "EXPLAIN EXPLAIN ...", which does not
    // compile and so ends as NoStatement. The text must outlive the check of tail, which points
    // into it.
    const QByteArray text = "EXPLAIN " + sql;
    sqlite3_stmt *st = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, &tail) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return Listing::NoStatement;
    }
    // The driver runs one statement a call and refuses a text of more; so does this check.
    if (tail && *tail) {
        sqlite3_stmt *next = nullptr;
        // A rest of blanks or comments compiles to no statement and is allowed, as in "SELECT 1;
        // -- note". A rest that compiles to a statement, or fails to compile, counts as a second
        // one.
        const bool more = sqlite3_prepare_v2(db, tail, -1, &next, nullptr) != SQLITE_OK || next;
        sqlite3_finalize(next);
        if (more) {
            sqlite3_finalize(st);
            return Listing::Several;
        }
    }
    int last = -1;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        Op op;
        op.addr = sqlite3_column_int(st, 0);
        // After addresses 0 to 12, another 0 opens a trigger's program, and the listing stops
        // there.
        if (op.addr <= last)
            break;
        last = op.addr;
        op.opcode = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
        op.p1 = sqlite3_column_int(st, 2);
        op.p2 = sqlite3_column_int(st, 3);
        op.p3 = sqlite3_column_int(st, 4);
        if (sqlite3_column_type(st, 5) != SQLITE_NULL)
            op.p4 = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 5)));
        op.p5 = sqlite3_column_int(st, 6);
        ops->append(op);
    }
    sqlite3_finalize(st);
    // SQLITE_ROW is left when the loop broke off at a trigger's program, SQLITE_DONE when the list
    // ran out. Any other code means the list is cut short and cannot be judged.
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Listing::Listed : Listing::Failed;
}

} // namespace

QString SqliteProgramReads::refusalText()
{
    // The same words serve when the program or the catalogue cannot be read, so a check that
    // cannot be made refuses.
    return QStringLiteral("The statement reads a table or column that client statements may not read.");
}

bool SqliteProgramReads::schemaCurrent(sqlite3 *db)
{
    OwnStatement main(db, "PRAGMA main.schema_version");
    OwnStatement temp(db, "PRAGMA temp.schema_version");
    if (!main.next() || !temp.next())
        return false;
    // Both counters go into one number, so a change in either schema makes the cached objects
    // stale.
    const qint64 version = (qint64(main.integer(0)) << 32) | quint32(temp.integer(0));
    if (version == m_schemaVersion)
        return true;
    m_objects.clear();
    for (int schema : {0, 1}) {
        // Views, triggers and virtual tables have no root page of their own, so no cursor opens
        // them by one.
        const char *sql = schema == 0 ? "SELECT type, name, tbl_name, rootpage FROM main.sqlite_master WHERE rootpage > 0"
                                      : "SELECT type, name, tbl_name, rootpage FROM temp.sqlite_temp_master WHERE rootpage > 0";
        OwnStatement q(db, sql);
        if (!q.valid())
            return false;
        while (q.next()) {
            Object o;
            o.index = q.text(0) == QLatin1String("index");
            o.name = q.text(1);
            o.table = q.text(2);
            m_objects.insert(objectKey(schema, q.integer(3)), o);
        }
        // The schema table is not listed in itself.
        Object master;
        master.name = master.table = QLatin1String(schema == 0 ? "sqlite_master" : "sqlite_temp_master");
        // The schema table's root is page 1 in every SQLite database.
        m_objects.insert(objectKey(schema, 1), master);
    }
    // Stored last: if a catalogue query cannot be prepared, the old number stays and the next call
    // loads everything again.
    m_schemaVersion = version;
    return true;
}

bool SqliteProgramReads::readColumns(sqlite3 *db, int schema, Object &o)
{
    o.columnsRead = true;
    if (o.index) {
        // xinfo also lists what follows the key in each index record, such as the rowid, which a
        // program can read from the index too. An index on (a, lower(b)) gives "a", "*", "".
        OwnStatement q(db, "SELECT cid, name FROM pragma_index_xinfo(?1, ?2) ORDER BY seqno");
        if (!q.valid())
            return false;
        // SQLite has to copy this text, since the temporary UTF-8 array is gone after the call;
        // the schema name is a literal and needs no copy.
        sqlite3_bind_text(q.get(), 1, o.name.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(q.get(), 2, schemaName(schema), -1, SQLITE_STATIC);
        while (q.next())
            o.columns << (q.integer(0) == -1 ? QString() : q.integer(0) == -2 || q.isNull(1) ? QStringLiteral("*") : q.text(1));
        return !o.columns.isEmpty();
    }
    // A row holds its stored columns in order; virtual generated columns are computed, after them.
    OwnStatement q(db, "SELECT name, hidden FROM pragma_table_xinfo(?1, ?2) ORDER BY cid");
    if (!q.valid())
        return false;
    sqlite3_bind_text(q.get(), 1, o.table.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q.get(), 2, schemaName(schema), -1, SQLITE_STATIC);
    QStringList computed;
    while (q.next())
        (q.integer(1) == 2 ? computed : o.columns) << q.text(0);
    o.columns << computed;
    return !o.columns.isEmpty();
}

const SqliteProgramReads::Object *SqliteProgramReads::object(sqlite3 *db, int schema, int root)
{
    const auto it = m_objects.find(objectKey(schema, root));
    if (it == m_objects.end())
        return nullptr;
    // Columns are read on first use, so a reload of the catalogue does not query each table and
    // index.
    if (!it->columnsRead && !readColumns(db, schema, *it))
        return nullptr;
    // Points into m_objects, so it holds until the next reload. refusal() reloads before it takes
    // any such pointer.
    return &*it;
}

QString SqliteProgramReads::refusal(sqlite3 *db, const QString &sql, const ClientSqlPolicy &policy, Authorizer auth)
{
    void *authData = const_cast<ClientSqlPolicy *>(&policy);
    // The program as the statement will be compiled: under the client's authorizer.
    sqlite3_set_authorizer(db, auth, authData);
    QList<Op> ops;
    const Listing listed = listProgram(db, sql.toUtf8(), &ops);
    // The catalogue is read by the server's own statements.
    sqlite3_set_authorizer(db, nullptr, nullptr);
    // Covers each return from here on, so the connection has the client's authorizer again when
    // the statement runs.
    const auto restore = qScopeGuard([=] { sqlite3_set_authorizer(db, auth, authData); });
    if (listed == Listing::NoStatement)
        return QString(); // its own run fails alike (or it is an EXPLAIN, which reads no rows)
    if (listed == Listing::Failed)
        return refusalText();
    if (listed == Listing::Several)
        return QStringLiteral("A client statement must be a single statement.");
    if (!schemaCurrent(db))
        return refusalText();

    struct Cursor
    {
        const Object *object = nullptr;
        bool write = false;
    };
    // Holds what each cursor number stands for at this point of the listing, which is walked by
    // address and not in the order of execution.
    QHash<int, Cursor> cursors;
    // An unknown position counts as hidden. An expression does not tell which columns it uses, so
    // it counts as hidden when its table has any hidden column.
    const auto hiddenAt = [&policy](const Object &o, int position) {
        if (position < 0 || position >= o.columns.size())
            return true;
        const QString &column = o.columns.at(position);
        if (column == QLatin1String("*"))
            return policy.hasHiddenColumns(o.table);
        return !policy.mayRead(o.table, column);
    };
    for (const Op &op : std::as_const(ops)) {
        if (is(op.opcode, {"OpenRead", "OpenWrite", "ReopenIdx"})) {
            constexpr int rootInRegister = 0x10; // OPFLAG_P2ISREG: a table or index being made
            // Schemas above 1 are attached databases, which m_objects does not cover; a root held
            // in a register is not known from the listing.
            if (op.p3 > 1 || (op.p5 & rootInRegister))
                return refusalText();
            const Object *o = object(db, op.p3, op.p2);
            if (!o || !policy.mayRead(o->table))
                return refusalText();
            cursors.insert(op.p1, Cursor{o, op.opcode == "OpenWrite"});
        } else if (op.opcode == "OpenDup") {
            if (cursors.contains(op.p2))
                cursors.insert(op.p1, cursors.value(op.p2));
        } else if (is(op.opcode, {"OpenEphemeral", "OpenAutoindex", "OpenPseudo", "SorterOpen", "VOpen"})) {
            // These cursors do not stand on a table or index listed in m_objects. A number used
            // before must lose its old entry, or a later Column would be judged by the wrong
            // columns.
            cursors.remove(op.p1);
        } else if (op.opcode == "Column") {
            const auto c = cursors.constFind(op.p1);
            if (c != cursors.constEnd() && !c->write && hiddenAt(*c->object, op.p2))
                return refusalText();
        } else if (is(op.opcode, {"SeekGE", "SeekGT", "SeekLE", "SeekLT", "IdxGE", "IdxGT", "IdxLE", "IdxLT", "Found",
                                  "NotFound", "NoConflict", "IfNoHope"})) {
            // A search of an index compares its first P4 key columns (all of them when P4 is
            // not a count) with values of the statement's: a test of what they hold.
            const auto c = cursors.constFind(op.p1);
            // On a table these opcodes search by rowid, so only index cursors are examined.
            if (c == cursors.constEnd() || c->write || !c->object->index)
                continue;
            bool counted = false;
            // A P4 of "3" tests positions 0 to 2; an empty, zero or non-numeric P4 tests all the
            // index's columns.
            const int keys = op.p4.toInt(&counted);
            const int n = counted && keys > 0 ? keys : int(c->object->columns.size());
            for (int i = 0; i < n; ++i)
                if (hiddenAt(*c->object, i))
                    return refusalText();
        }
    }
    return QString();
}
