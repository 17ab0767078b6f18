// The fake server class used by the transport tests.
#include "fakeservice.h"

#include "appserver/call.h"
#include "appserver/session.h"
#include "core/errors.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QTemporaryFile>
#include <QThread>

// Supplies two scripted service classes and the probes that let a test see what a server did with
// them. fakeTable declares the signatures, and registerFake binds handlers to the same class and
// method names, so the two must be changed together. TFake handlers answer with values a test can
// work out beforehand, while TFailing handlers throw. Object lifetimes are recorded in state
// shared by the whole process: an atomic count of live TFake objects and a mutex-guarded list of
// destructions, which keeps growing until clearDestroyed is called.
QAtomicInt TFake::liveInstances;

namespace {
// Guards destroyedList, so destructors running on different threads can append while a test reads
// or clears the list.
QMutex destroyedLock;
QStringList destroyedList;

void noteDestroyed(const QString &what)
{
    QMutexLocker lock(&destroyedLock);
    destroyedList << what;
}

class FakeResource : public ServiceObject
{
public:
    // Leaves a "resource" entry, distinct from the "instance" entry of TFake, so the list shows
    // the order in which the two went away.
    ~FakeResource() override { noteDestroyed(QStringLiteral("resource")); }
};
} // namespace

QStringList TFake::destroyed()
{
    // The lock is held while the return value is copied, so the caller gets a snapshot that later
    // destructions do not change.
    QMutexLocker lock(&destroyedLock);
    return destroyedList;
}

void TFake::clearDestroyed()
{
    QMutexLocker lock(&destroyedLock);
    destroyedList.clear();
}

TFake::TFake(Session &s) : session(s)
{
    // Paired with the deref in the destructor, so the count returns to its earlier value once the
    // object is gone.
    liveInstances.ref();
    if (!s.resource(QStringLiteral("db")))
        s.setResource(QStringLiteral("db"), std::make_unique<FakeResource>());
}

TFake::~TFake()
{
    liveInstances.deref();
    noteDestroyed(QStringLiteral("instance"));
}

const MethodTable &fakeTable()
{
    // Built once, on the first call, and then shared; initialisation of a function-local static is
    // thread-safe, and the returned reference stays valid until the program ends.
    static const MethodTable table = [] {
        MethodTable t;
        const QString c = QStringLiteral("TFake");
        t.add(c, "GetVersion", "", "string").beforeLogin = true;
        t.add(c, "Login", "pUserName: string [url]; pUserID: Integer", "Boolean").beforeLogin = true;
        t.add(c, "Logout", "", "Boolean");
        t.add(c, "WhoAmI", "", "Integer");
        // Parameter order matters: the Echo handler reads by position, so a is 0, d is 3, h is 7
        // and j is 9. Inserting a parameter shifts every index after it.
        t.add(c, "Echo", "a: Integer; b: SmallInt; c: Double; d: Currency; e: Boolean; f: string; "
                         "g: bytes; var h: Integer; out i: string; out j: Currency", "string");
        t.add(c, "Upload", "pFileData: stream; pCallBack: callback; out Digest: string", "Integer");
        t.add(c, "Download", "Size: Integer; Seed: Integer; out FIndex: Integer", "stream");
        t.add(c, "Counter", "", "Integer");
        t.add(c, "ThreadName", "", "string");
        t.add(c, "Fail", "", "Boolean");
        t.add(c, "Sleep", "Ms: Integer", "Boolean");
        t.add(c, "NotBuilt", "", "Boolean");
        // Bindings that read their arguments by name: right, misnamed, as another kind.
        t.add(c, "Subtract", "Minuend: Integer; Subtrahend: Integer; out Difference: Integer", "Integer");
        t.add(c, "ReadMisnamed", "Minuend: Integer; Subtrahend: Integer", "Integer");
        t.add(c, "ReadOtherKind", "Minuend: Integer; Subtrahend: Integer", "Integer");

        // A class with an error text whose methods all throw: one per kind of failure answer.
        const QString f = QStringLiteral("TFailing");
        t.add(f, "ErrorMessage", "", "string");
        t.add(f, "Flag", "var Note: string; out Count: Integer", "Boolean");
        t.add(f, "Number", "", "Integer");
        // The declared failure value, -1, differs from the 5 the handler sets before throwing, so
        // a test can tell which of the two reached the caller.
        t.add(f, "Declared", "", "Integer").failsWith(Value::int32(-1));
        t.add(f, "Text", "", "string");
        t.add(f, "Money", "", "Currency");
        t.add(f, "File", "out FIndex: Integer", "stream");
        t.add(f, "Procedure", "out Detail: string");
        // Here too the values are kept apart: the handler first sets the result to 5 and pError to
        // "early", neither of which matches the declared 10 or the exception text.
        t.add(f, "WithErrorParam", "out pError: string", "Integer").failsWith(Value::int32(10)).errorTextIn(QStringLiteral("pError"));
        t.add(f, "Raising", "", "Boolean").failsAsCallError();
        t.add(f, "Misread", "A: Integer", "Boolean");
        t.add(f, "Aborted", "", "Boolean");
        return t;
    }();
    return table;
}

// Each byte depends only on its absolute position and the seed, so content made in blocks equals
// content made in one go, and a test can recompute any range. With offset 0 and seed 32, the first
// x is 32, and (32 >> 13) ^ (32 >> 5) gives byte 1.
QByteArray fakeContent(qint64 offset, qint64 n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) {
        const quint64 x = quint64(offset + i) * 2654435761u + quint64(seed);
        b[i] = char((x >> 13) ^ (x >> 5));
    }
    return b;
}

TFailing::TFailing(Session &) {}

void registerFake(ServiceRegistry &r)
{
    r.registerClass<TFailing>(QStringLiteral("TFailing"));
    r.registerMethod<TFailing>(QStringLiteral("TFailing"), QStringLiteral("ErrorMessage"),
                               std::function<void(TFailing &, Call &)>([](TFailing &o, Call &c) { c.setResult(Value::string(o.ErrorText)); }));
    // Asks for "B" although the table declares only "A", so the handler exercises a lookup by a
    // name that the declaration lacks.
    r.registerMethod<TFailing>(QStringLiteral("TFailing"), QStringLiteral("Misread"),
                               std::function<void(TFailing &, Call &)>([](TFailing &, Call &c) { c.setResult(Value::boolean(c.int32("B") > 0)); }));
    r.registerMethod<TFailing>(QStringLiteral("TFailing"), QStringLiteral("Aborted"),
                               std::function<void(TFailing &, Call &)>([](TFailing &, Call &) { RaiseError(QStringLiteral("aborted: no right")); }));
    // Each answers something first; a failure must not let any of it through.
    for (const char *name : {"Flag", "Number", "Declared", "Text", "Money", "File", "Procedure", "WithErrorParam", "Raising"}) {
        // The lambda captures this string by value because the handler is called long after the
        // loop variable is gone.
        const QString method = QString::fromLatin1(name);
        r.registerMethod<TFailing>(QStringLiteral("TFailing"), method,
                                   std::function<void(TFailing &, Call &)>([method](TFailing &, Call &c) {
            const MethodDecl &d = c.decl();
            // Fills whatever the declaration returns, so one handler serves all nine methods. For
            // Flag, Note becomes "early", Count becomes 5 and the result true before "Flag failed"
            // is thrown.
            for (int i = 0; i < d.params.size(); ++i)
                if (d.params[i].returned())
                    c.setOut(i, d.params[i].kind == ValueKind::String ? Value::string(QStringLiteral("early")) : Value::int32(5));
            // Only Boolean and Integer results are set early; Text, Money and File throw with no
            // result set, though File has already set FIndex to 5.
            if (d.result == ValueKind::Boolean)
                c.setResult(Value::boolean(true));
            else if (d.result == ValueKind::Int32)
                c.setResult(Value::int32(5));
            throw AppError(method + QStringLiteral(" failed"));
        }));
    }

    r.registerClass<TFake>(QStringLiteral("TFake"));
    // Capturing the registry by reference is fine here because m is used only while registerFake
    // runs; the handlers themselves do not hold it.
    auto m = [&r](const char *name, std::function<void(TFake &, Call &)> h) {
        r.registerMethod<TFake>(QStringLiteral("TFake"), QString::fromLatin1(name), std::move(h));
    };
    m("GetVersion", [](TFake &, Call &c) { c.setResult(Value::string(QStringLiteral("1.0.47"))); });
    m("Login", [](TFake &f, Call &c) {
        // The table puts the name at 0 and the ID at 1, while bindUser takes the ID first. WhoAmI
        // later reads this ID back from the session.
        f.session.bindUser(c.int32(1), c.string(0));
        c.setResult(Value::boolean(true));
    });
    m("Logout", [](TFake &f, Call &c) {
        f.session.clearUser();
        c.setResult(Value::boolean(true));
    });
    m("WhoAmI", [](TFake &f, Call &c) { c.setResult(Value::int32(f.session.userId())); });
    // Changes what it sends back, so a reply cannot pass by merely returning the input: h = 5
    // comes back as 6, f = "x" gives i = "out:x", and d is doubled on its scaled integer, with no
    // floating-point rounding. The result joins a to g with bars, using 17 significant digits so
    // that the double survives exactly.
    m("Echo", [](TFake &, Call &c) {
        c.setOut(7, Value::int32(c.int32(7) + 1));
        c.setOut(8, Value::string(QStringLiteral("out:") + c.string(5)));
        c.setOut(9, Value::currency(Currency{c.currency(3).scaled * 2}));
        c.setResult(Value::string(QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                      .arg(c.int32(0))
                                      .arg(c.int16(1))
                                      .arg(c.real(2), 0, 'g', 17)
                                      .arg(currencyText(c.currency(3)))
                                      .arg(c.boolean(4) ? "T" : "F")
                                      .arg(c.string(5))
                                      .arg(QString::fromLatin1(c.bytes(6).toHex()))));
    });
    // Copies the upload as the archive does: 16,384-byte blocks, a report per block after the
    // first, then 0.
    m("Upload", [](TFake &, Call &c) {
        QIODevice *in = c.stream(0);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray buf(16384, Qt::Uninitialized);
        qint64 total = 0;
        // The first block is read outside the loop because it is not reported. With full reads,
        // 40,000 bytes arrive as 16,384, 16,384 and 7,232, and the callback gets 16,384, 7,232 and
        // 0. An empty upload makes no callback and returns 0 with the digest of no data.
        qint64 n = in->read(buf.data(), buf.size());
        if (n > 0) {
            hash.addData(QByteArrayView(buf.constData(), n));
            total += n;
            do {
                n = in->read(buf.data(), buf.size());
                if (n < 0)
                    throw AppError(QStringLiteral("read failed"));
                hash.addData(QByteArrayView(buf.constData(), n));
                total += n;
                // Runs before the loop condition is tested, which is what sends the closing 0 at
                // the end of the data.
                c.callback(1, n);
            } while (n > 0);
        }
        c.setOut(2, Value::string(QString::fromLatin1(hash.result().toHex())));
        c.setResult(Value::int32(qint32(total)));
    });
    m("Download", [](TFake &, Call &c) {
        auto file = std::make_shared<QTemporaryFile>();
        if (!file->open())
            throw AppError(QStringLiteral("no temp file"));
        // Written in blocks of 1,048,576 bytes to limit memory use; a size of 1,500,000 takes one
        // full block and one of 451,424. The block offset goes to fakeContent, so the pattern runs
        // on across the boundary.
        const qint64 size = c.int32(0);
        for (qint64 off = 0; off < size; off += 1 << 20)
            file->write(fakeContent(off, qMin<qint64>(1 << 20, size - off), c.int32(1)));
        // Writing leaves the position at the end, so without this rewind a reader would find no
        // data.
        file->seek(0);
        c.setOut(2, Value::int32(7));
        // A negative size leaves the result unset while FIndex is still 7; size 0 does return a
        // stream, an empty one.
        if (size >= 0)
            c.setResult(Value::stream(file));
    });
    // The count lives in the TFake object, so successive answers show whether calls reached the
    // same instance.
    m("Counter", [](TFake &f, Call &c) { c.setResult(Value::int32(++f.counter)); });
    m("ThreadName", [](TFake &, Call &c) {
        // The thread object's address in hexadecimal; equal answers from two calls point to the
        // same thread, as long as it was alive throughout.
        c.setResult(Value::string(
            QStringLiteral("%1").arg(quintptr(QThread::currentThread()), 0, 16)));
    });
    m("Fail", [](TFake &, Call &) { throw AppError(QStringLiteral("the fake method failed")); });
    // Reads and writes by name, and gives the difference twice: 7 and 5 yield 2 both in Difference
    // and as the result.
    m("Subtract", [](TFake &, Call &c) {
        const int difference = c.int32("Minuend") - c.int32("Subtrahend");
        c.setOut("Difference", Value::int32(difference));
        c.setResult(Value::int32(difference));
    });
    m("ReadMisnamed", [](TFake &, Call &c) { c.setResult(Value::int32(c.int32("Minuend") - c.int32("subtrahend"))); });
    m("ReadOtherKind", [](TFake &, Call &c) { c.setResult(Value::int32(c.string("Minuend").size())); });
    m("Sleep", [](TFake &, Call &c) {
        // Blocks the thread that runs the handler for the whole time, which lets a test hold one
        // call open while it makes others.
        QThread::msleep(ulong(c.int32(0)));
        c.setResult(Value::boolean(true));
    });
}
