// Every list of the client at a million rows, sorted every way a user can sort it, on both
// engines, beside the engine alone running the same statements.
//
// The archive (1,000,000 documents in 10,000 folders with versions, three custom-field values and
// a keyword each, statuses, several users, every tenth assigned; 1,000,000 treatments in folders
// of 10,000 with a current assignment to two or three users, a completed one and a state
// history, two custom-field values and a keyword each) is filled once per engine and size and
// cached (see millionarchive.h), so a later run starts at once. An application server in this
// process serves it on loopback to a logged-in client, which makes each list's calls as the
// client program does: the list's condition (built by the client's own criteria code), the first
// packet (Provider_OpenPaged with the order of a header click), the next packet and the row count.
// Every statement the server sends meanwhile is taken down and then run again through sqlite3 /
// libpq directly: the "engine" columns, and our time over the engine's as the ratio.
//
// One line per list × order × engine: rows of the first packet, first / next / count ms, the
// engine alone, the ratios, and the targets (first < 200 ms, next < 100 ms, count < 500 ms, ours
// <= 1.3x the engine) marked where missed; at the end every miss, one a line, and the wall time.
// Each figure is the best of its runs, and runs until settled (at most --runs): one that meets its
// targets is not run again (another run could only lower it), nor one over a second within the
// ratio (far over its target); a miss runs again until two runs agree within 10 %. A run of ours
// over 1.3x its replay, which may have warmed the caches for the replay, is such a miss. A count
// whose statement an earlier order of the list measured is taken from there.
//
//   bench_lists [--pg host:port | --postgres] [--sqlite] [--cache DIR] [--docs N] [--treatments N]
//               [--folders N] [--per-folder N] [--runs N] [--lists REGEX] [--orders REGEX]
//               [--packet-rows N] [--replay-limit MS] [--ascending] [--refill] [--fill-only]
//
// Without an engine option SQLite runs, and PostgreSQL too when TARVANE_TEST_PG names a server;
// --pg/--postgres with --sqlite runs both, at once: each engine runs in a process of its own (this
// program started again with --engine); the table comes out whole at the end. Run from a release
// build, preferably with `nice -n 5`; the first run of a size fills its archives (minutes), later
// runs only measure.
#include "appserver/codings.h"
#include "appserver/methodtable.h"
#include "appserver/rpcclient.h"
#include "archive/docsearchcriteria.h"
#include "archive/doclistcommands.h"
#include "client/datamodule.h"
#include "common/benchtools.h"
#include "common/inprocessserver.h"
#include "core/assignees.h"
#include "core/dates.h"
#include "data/datapacket.h"
#include "data/dataset.h"
#include "lists/millionarchive.h"
#include "lists/statementtrace.h"
#include "server/frame/providerpaging.h"
#include "treatments/treatmentsearchcriteria.h"
#include "workflow/workflowtimer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A list as a client window opens it: its provider, and the calls that give it its condition.
struct ListCase
{
    QString name;
    QString provider;
    std::function<bool()> setup;
    QStringList orders; // the header clicks: "" the list's own order, "Column" or "Column DESC"
};

// The targets: a first page under 200 ms, a next page under 100 ms, a count under 500 ms, and
// ours at most 1.3x the engine alone running the same statements.
constexpr double kFirstTarget = 200, kNextTarget = 100, kCountTarget = 500, kRatioTarget = 1.3;
// Ours within 2 ms of the engine meets the ratio: the calls' own round trips and coding,
// which the replay does not make, would fail the ratio of the fastest pages alone.
constexpr double kRatioSlackMs = 2;
// A figure over a second misses its target by far: one run tells it (unless it misses the
// ratio too, which a cold run of ours may have caused).
constexpr double kSlowMs = 1000;

bool ratioMisses(double ours, double engine)
{
    return engine > 0 && ours > kRatioTarget * engine && ours - engine > kRatioSlackMs;
}

// One figure of a list and order (first page, next page or count) over its runs: the best of each
// side counts.
struct Timing
{
    double ours = std::numeric_limits<double>::infinity();
    double engine = std::numeric_limits<double>::infinity();
    bool traced = false;      // statements were sent (else the engine column is empty)
    QString failure;          // the replay failed
    double last = -1;         // ours in the latest run
    bool settled = false;     // no further run can change its verdict
    void keep(double o, double e, bool any, const QString &why)
    {
        ours = std::min(ours, o);
        if (e >= 0)
            engine = std::min(engine, e);
        traced = traced || any;
        if (!why.isEmpty())
            failure = why;
    }
    bool ratioMissed() const { return traced && !std::isinf(engine) && ratioMisses(ours, engine); }
    // After a run of ours that took o ms: a figure that meets its targets is settled (further runs
    // could only lower it), and so is one far over its target within the ratio, and a miss that
    // two runs in a row agree on (within 10 %, or 2 ms).
    void settle(double target, double o)
    {
        const double before = std::exchange(last, o);
        const bool met = ours < target && !ratioMissed();
        const bool agreed = before >= 0 && std::abs(o - before) <= std::max(0.1 * std::max(o, before), 2.0);
        settled = met || agreed || (o > kSlowMs && !ratioMissed());
    }
};

// --ascending: the other columns than the first (the name, or the key) ascending only.
bool g_ascendingOnly = false;

// The list's own order, then each column both ways.
QStringList bothWays(const QStringList &columns)
{
    QStringList out{QString()};
    for (const QString &c : columns) {
        out << c;
        if (!g_ascendingOnly || c == columns.first())
            out << c + QStringLiteral(" DESC");
    }
    return out;
}

class Runner
{
public:
    Runner(RpcClient &client, EngineReplay &replay, int runs, double replayLimit)
        : m_client(client), m_replay(replay), m_runs(runs), m_replayLimit(replayLimit)
    {
    }

    // A TdocAdmin method with its text arguments coded as the method table declares them.
    bool call(const QString &method, const QStringList &texts, CallResult *out = nullptr)
    {
        const MethodDecl *decl = MethodTable::standard().find(QStringLiteral("TdocAdmin"), method);
        QList<Value> args;
        qsizetype k = 0;
        for (const ParamDecl &p : decl->params)
            args << (p.sent() && k < texts.size() ? Value::string(encodeArgument(p.coding, texts[k++])) : Value());
        CallResult r = m_client.call(QStringLiteral("TdocAdmin.") + method, args);
        const bool ok = r.ok() && (r.result.kind() != ValueKind::Boolean || r.result.toBool());
        if (!ok)
            say(QStringLiteral("%1 failed: %2").arg(method, r.error.message));
        if (out)
            *out = r;
        return ok;
    }

    // One list in one order: an output line "ROW\t..." for the parent.
    void measure(const QString &engine, const ListCase &list, const QString &order)
    {
        if (list.name != m_countsOf) { // a count's figures serve the orders of its own list only
            m_counts.clear();
            m_countsOf = list.name;
        }
        QElapsedTimer line;
        line.start();
        Timing first, next, count;
        int rows = 0, total = -1, runs = 0;
        QString countKey;
        // Runs until every figure is settled (Timing::settle), at most --runs. The replay runs
        // right after ours and finds the pages ours read in the caches: a run of ours well over its
        // replay may have been the one that read them from disk, and is a miss until a run agrees.
        for (; runs < m_runs && !(first.settled && next.settled && count.settled); ++runs) {
            statementtrace::start();
            QElapsedTimer t;
            t.start();
            CallResult opened;
            const bool ok = list.setup() && call(QStringLiteral("Provider_OpenPaged"), {list.provider, order}, &opened);
            const double firstMs = t.nsecsElapsed() / 1e6;
            const auto firstSql = statementtrace::stop();
            if (!ok)
                return failed(engine, list, order, QStringLiteral("the first page failed"));
            const int instance = opened.out(2).toInt32();
            const bool more = opened.out(3).toBool();
            DataSet page;
            decodeDataPacket(opened.result.toBytes(), page);
            rows = page.rowCount();
            if (!more)
                next.settled = true;

            double nextMs = 0;
            std::vector<TracedStatement> nextSql;
            if (!next.settled) {
                statementtrace::start();
                t.restart();
                CallResult fetched;
                const bool fetchedOk = fetch(instance, &fetched);
                nextMs = t.nsecsElapsed() / 1e6;
                nextSql = statementtrace::stop();
                if (!fetchedOk)
                    return failed(engine, list, order, QStringLiteral("the next page failed"));
            }

            double countMs = 0;
            std::vector<TracedStatement> countSql;
            if (!count.settled) {
                statementtrace::start();
                t.restart();
                CallResult counted = m_client.call(QStringLiteral("TdocAdmin.Provider_RecordCount"),
                                                   {Value::int32(instance)});
                countMs = t.nsecsElapsed() / 1e6;
                countSql = statementtrace::stop();
                total = counted.result.toInt32();
            }
            m_client.call(QStringLiteral("TdocAdmin.Provider_ClosePaged"), {Value::int32(instance)});

            if (!first.settled) {
                replay(first, firstMs, firstSql);
                first.settle(kFirstTarget, firstMs);
            }
            if (!next.settled) {
                replay(next, nextMs, nextSql);
                next.settle(kNextTarget, nextMs);
            }
            if (!count.settled) {
                // The count's statement rarely depends on the order: one the list's other orders
                // measured already is not measured again.
                if (runs == 0 && !countSql.empty()) {
                    countKey.clear();
                    for (const TracedStatement &s : countSql)
                        countKey += QString::fromStdString(statementtrace::describe(s)) + u';';
                }
                const auto known = m_counts.constFind(countKey);
                if (!countKey.isEmpty() && known != m_counts.cend()) {
                    count = *known;
                    count.ours = std::min(count.ours, countMs);
                    count.settled = true;
                } else {
                    replay(count, countMs, countSql);
                    count.settle(kCountTarget, countMs);
                }
            }
        }
        if (!countKey.isEmpty() && !m_counts.contains(countKey))
            m_counts.insert(countKey, count);

        const auto ms = [](const Timing &t) { return std::isinf(t.ours) ? QStringLiteral("-") : QString::number(t.ours, 'f', 1); };
        const auto eng = [](const Timing &t) {
            if (!t.failure.isEmpty())
                return QStringLiteral("fail");
            return !t.traced || std::isinf(t.engine) ? QStringLiteral("-") : QString::number(t.engine, 'f', 1);
        };
        std::printf("ROW\t%s\t%s\t%s\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%.1f\n", qPrintable(list.name),
                    qPrintable(order.isEmpty() ? QStringLiteral("(own order)") : order), qPrintable(engine), rows,
                    total, qPrintable(ms(first)), qPrintable(eng(first)), qPrintable(ms(next)), qPrintable(eng(next)),
                    qPrintable(ms(count)), qPrintable(eng(count)), runs, line.nsecsElapsed() / 1e9);
        for (const auto &[what, t] : {std::pair {"first page", &first}, {"next page", &next}, {"count", &count}})
            if (!t->failure.isEmpty())
                std::printf("FAIL\t%s\t%s\t%s\tthe engine's replay of the %s: %s\n", qPrintable(list.name),
                            qPrintable(order.isEmpty() ? QStringLiteral("(own order)") : order), qPrintable(engine),
                            what, qPrintable(t->failure.simplified()));
        std::fflush(stdout);
    }

private:
    // A list that could not be measured: a line "FAIL\t..." for the parent's summary.
    static void failed(const QString &engine, const ListCase &list, const QString &order, const QString &what)
    {
        std::printf("FAIL\t%s\t%s\t%s\t%s\n", qPrintable(list.name),
                    qPrintable(order.isEmpty() ? QStringLiteral("(own order)") : order), qPrintable(engine),
                    qPrintable(what));
        std::fflush(stdout);
    }

    bool fetch(int instance, CallResult *out)
    {
        *out = m_client.call(QStringLiteral("TdocAdmin.Provider_FetchPacket"), {Value::int32(instance), Value()});
        if (!out->ok())
            say(QStringLiteral("Provider_FetchPacket failed: ") + out->error.message);
        return out->ok();
    }

    void replay(Timing &timing, double ours, const std::vector<TracedStatement> &sql)
    {
        int skipped = 0;
        QString error;
        // A page far over its target is not run again: its statements would take as long.
        const bool run = !sql.empty() && (m_replayLimit <= 0 || ours <= m_replayLimit);
        const double engine = run ? m_replay.run(sql, &skipped, &error) : -1;
        timing.keep(ours, engine, run, error);
        // TARVANE_BENCH_STATEMENTS=1: each statement on stderr, to read its plan by hand.
        static const bool show = qEnvironmentVariableIntValue("TARVANE_BENCH_STATEMENTS") != 0;
        for (const TracedStatement &s : sql)
            if (show)
                std::fprintf(stderr, "SQL\t%s\n", s.text.c_str());
    }

    RpcClient &m_client;
    EngineReplay &m_replay;
    int m_runs;
    double m_replayLimit;
    // The counts measured for the current list, by their statements.
    QString m_countsOf;
    QHash<QString, Timing> m_counts;
};

QList<ListCase> listCases(Runner &r, const MillionSizes &z)
{
    const int me = MillionArchive::SessionUser, group = MillionArchive::SessionGroup;
    const int today = todayInt();
    const QString middleFolder = QString::number(MillionArchive::FirstFolder + z.folders / 2);
    const QString setParams = QStringLiteral("SetProviderParams"), setEncr = QStringLiteral("SetProviderEncrParams");
    auto params = [&r, setParams](const QString &provider, const QString &where) {
        return [&r, setParams, provider, where] { return r.call(setParams, {provider, where}); };
    };
    auto encr = [&r, setEncr](const QString &provider, const QString &where) {
        return [&r, setEncr, provider, where] { return r.call(setEncr, {provider, where}); };
    };
    auto docCustom = [&r](const QString &where) {
        return [&r, where] { return r.call(QStringLiteral("AddCalssFieldsEncrToDocListView"), {QStringLiteral("1|3|6"), where}); };
    };
    auto treatmentCustom = [&r](const QString &where) {
        return [&r, where] {
            return r.call(QStringLiteral("AddCalssFieldsEncrToTreatmentListView"), {QStringLiteral("1|3"), where});
        };
    };

    // The archive window's columns (name, size, version, state, the custom columns) and the
    // others a list of documents carries (folder, its caption, dates, status, users).
    const QStringList docColumns{QStringLiteral("Doc_name"),  QStringLiteral("Doc_size"),    QStringLiteral("Doc_ver"),
                                 QStringLiteral("State"),     QStringLiteral("Folder_id"),   QStringLiteral("Caption"),
                                 QStringLiteral("Status_date"), QStringLiteral("Status_id"), QStringLiteral("User_name"),
                                 QStringLiteral("Doc_id")};
    const QStringList customColumns{QStringLiteral("City"), QStringLiteral("Age")};
    const QStringList searchColumns{QStringLiteral("Doc_name"),  QStringLiteral("Caption"),   QStringLiteral("Class_name"),
                                    QStringLiteral("Status_date"), QStringLiteral("Status_id"), QStringLiteral("Doc_ver"),
                                    QStringLiteral("Doc_id")};
    const QStringList treatmentColumns{QStringLiteral("Treatment_id"),   QStringLiteral("treatment_Serial"),
                                       QStringLiteral("Treatment_Name"), QStringLiteral("Treatment_Date"),
                                       QStringLiteral("Status_date"),    QStringLiteral("State"),
                                       QStringLiteral("Caption"),        QStringLiteral("type_Name"),
                                       QStringLiteral("State_name"),     QStringLiteral("Init_EntityName")};
    const QStringList assignedColumns{QStringLiteral("Treatment_id"),   QStringLiteral("treatment_Serial"),
                                      QStringLiteral("Treatment_Name"), QStringLiteral("Treatment_Date"),
                                      QStringLiteral("Status_date"),    QStringLiteral("State")};

    const QString whole = QStringLiteral(" (Doc_Store.Folder_id >= %1) ").arg(MillionArchive::FirstFolder);
    const QString folder = QStringLiteral(" (Doc_Store.Folder_id = %1) ").arg(middleFolder);

    auto search = [&](const char *name, const DocSearchCriteria &c) {
        DocSearchCriteria criteria = c;
        criteria.userId = me;
        criteria.groupId = group;
        return ListCase{QString::fromLatin1(name), QStringLiteral("Doc_Search"),
                        params(QStringLiteral("Doc_Search"), docSearchWhere(criteria)), bothWays(searchColumns)};
    };
    DocSearchCriteria byName, byCity, byNameCity, byKeyword, byKeywordName;
    byName.docName = QStringLiteral("document 12");
    byCity.classValues = {{6, QStringLiteral("city 12*")}};
    byNameCity.docName = QStringLiteral("document 1");
    byNameCity.classValues = {{6, QStringLiteral("city 1*")}};
    byKeyword.keywords = QStringLiteral("kw17");
    byKeywordName.keywords = QStringLiteral("kw17 kw18");
    byKeywordName.docName = QStringLiteral("document 1");

    TreatmentLateCriteria late;
    late.automatic = true;
    late.today = today;
    TreatmentSearchCriteria byTreatmentName;
    byTreatmentName.name = QStringLiteral("treatment");
    byTreatmentName.userId = me;
    byTreatmentName.groupId = group;
    TreatmentSearchCriteria narrow = byTreatmentName;
    narrow.name = QStringLiteral("treatment 12");

    // The tenth treatment folder: a tenth of its treatments are assigned to the session user.
    const QString treatmentFolder = QStringLiteral(" (Doc_TreatmentStore.Folder_id = %1) ").arg(MillionArchive::FirstFolder + 9);
    const QString everyTreatmentFolder = QStringLiteral(" (Doc_TreatmentStore.Folder_id >= %1) ").arg(MillionArchive::FirstFolder);
    const QString assignedToMe = treatmentFolder
        + QStringLiteral(" and %1").arg(assignmentNamesAnyOf(QStringLiteral("Doc_TreatmentStore.Current_Assignment_Id"), {me, group}));

    return {
        {QStringLiteral("whole archive, custom columns"), QStringLiteral("DocList1"), docCustom(whole),
         bothWays(docColumns + customColumns)},
        {QStringLiteral("folder, custom columns"), QStringLiteral("DocList1"), docCustom(folder),
         bothWays(docColumns + customColumns)},
        {QStringLiteral("whole archive"), QStringLiteral("DocList"), encr(QStringLiteral("DocList"), whole), bothWays(docColumns)},
        {QStringLiteral("folder"), QStringLiteral("DocList"), encr(QStringLiteral("DocList"), folder), bothWays(docColumns)},
        search("search: name *", byName),
        search("search: custom field *", byCity),
        search("search: name + custom field *", byNameCity),
        search("search: keyword", byKeyword),
        search("search: keywords + name", byKeywordName),
        {QStringLiteral("late treatments"), QStringLiteral("Treatment_Latedb"),
         params(QStringLiteral("Treatment_Latedb"), treatmentLateWhere(late)), bothWays(treatmentColumns)},
        {QStringLiteral("treatment search, users filter"), QStringLiteral("Treatment_Searchdb"),
         params(QStringLiteral("Treatment_Searchdb"), treatmentSearchWhere(byTreatmentName)), bothWays(treatmentColumns)},
        {QStringLiteral("treatment search, narrow name"), QStringLiteral("Treatment_Searchdb"),
         params(QStringLiteral("Treatment_Searchdb"), treatmentSearchWhere(narrow)), bothWays(treatmentColumns)},
        {QStringLiteral("assigned treatments"), QStringLiteral("Doc_Treatment_Assigned"), [] { return true; },
         bothWays(assignedColumns)},
        {QStringLiteral("assigned documents"), assignedDocumentsProvider(),
         encr(assignedDocumentsProvider(), assignedDocumentsCondition(me, group)), bothWays(docColumns)},
        {QStringLiteral("treatment browser, folder"), QStringLiteral("TreatmentList"),
         encr(QStringLiteral("TreatmentList"), treatmentFolder), bothWays(treatmentColumns)},
        {QStringLiteral("treatment browser, custom columns"), QStringLiteral("TreatmentList1"),
         treatmentCustom(treatmentFolder), bothWays(treatmentColumns + QStringList{QStringLiteral("Age")})},
        {QStringLiteral("treatment browser, custom columns, every folder"), QStringLiteral("TreatmentList1"),
         treatmentCustom(everyTreatmentFolder), bothWays(QStringList{QStringLiteral("Age")})},
        {QStringLiteral("treatment browser, assigned to me"), QStringLiteral("TreatmentList"),
         encr(QStringLiteral("TreatmentList"), assignedToMe), bothWays(treatmentColumns)},
    };
}

// One engine, in this process: prints "ROW" lines.
int measureEngine(const QCommandLineParser &p, const QString &engine)
{
    QLoggingCategory::setFilterRules(QStringLiteral("tarvane.*.info=false"));
    statementtrace::install();
    MillionSizes z;
    z.documents = p.value(QStringLiteral("docs")).toInt();
    z.treatments = p.value(QStringLiteral("treatments")).toInt();
    z.folders = std::max(1, p.value(QStringLiteral("folders")).toInt());
    z.treatmentsPerFolder = std::max(1, p.value(QStringLiteral("per-folder")).toInt());
    const bool postgres = engine == QLatin1String("postgresql");
    QString pgHost = p.value(QStringLiteral("pg"));
    if (postgres && pgHost.isEmpty())
        pgHost = qEnvironmentVariable("TARVANE_TEST_PG");
    MillionArchive archive;
    if (!archive.prepare(MillionArchive::cacheFolder(p.value(QStringLiteral("cache"))), z, postgres ? pgHost : QString(),
                         p.isSet(QStringLiteral("refill"))))
        return 1;
    if (archive.fillSeconds() > 0)
        std::fprintf(stderr, "%s: filled in %.1f s, indexes and statistics %.1f s\n", qPrintable(engine), archive.fillSeconds(),
                     archive.indexSeconds());
    if (p.isSet(QStringLiteral("fill-only")))
        return 0;

    if (p.isSet(QStringLiteral("packet-rows"))) {
        ProviderPagingSettings paging = providerPagingSettings();
        paging.packetRows = std::max(1, p.value(QStringLiteral("packet-rows")).toInt());
        setProviderPagingSettings(paging);
    }
    InProcessServer host;
    if (!host.start(archive.answers(), archive.config(), archive.home(), archive.password()))
        return 1;
    EngineReplay replay(archive.config());
    QString error;
    if (!replay.open(&error)) {
        std::fprintf(stderr, "engine connection: %s\n", qPrintable(error));
        return 1;
    }
    // The client's conditions name the session user as the client's login record does.
    secUser.User_id = MillionArchive::SessionUser;
    secUser.Parent_ID = MillionArchive::SessionGroup;

    g_ascendingOnly = p.isSet(QStringLiteral("ascending"));
    Runner runner(host.client, replay, std::max(1, p.value(QStringLiteral("runs")).toInt()),
                  p.value(QStringLiteral("replay-limit")).toDouble());
    const QRegularExpression lists(p.value(QStringLiteral("lists")), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression orders(p.value(QStringLiteral("orders")), QRegularExpression::CaseInsensitiveOption);
    const QString label = postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
    for (const ListCase &list : listCases(runner, z)) {
        if (!list.name.contains(lists))
            continue;
        for (const QString &order : list.orders)
            if (order.contains(orders))
                runner.measure(label, list, order);
    }
    host.server->stop();
    return 0;
}

QString mark(const QString &ms, double target)
{
    bool ok = false;
    const double v = ms.toDouble(&ok);
    return ok && v >= target ? ms + QStringLiteral(" !") : ms;
}

QString ratio(const QString &ours, const QString &engine)
{
    bool a = false, b = false;
    const double o = ours.toDouble(&a), e = engine.toDouble(&b);
    if (!a || !b || e <= 0)
        return QStringLiteral("-");
    const double r = o / e;
    return QString::number(r, 'f', 2) + (ratioMisses(o, e) ? QStringLiteral(" !") : QString());
}

// The whole table from the engines' lines.
void printTable(const QStringList &rows)
{
    std::printf("\n%-36s %-22s %-10s %6s %8s | %10s %8s %7s | %10s %8s %7s | %9s %8s %7s\n", "list", "order", "engine", "rows",
                "of", "first ms", "engine", "ratio", "next ms", "engine", "ratio", "count ms", "engine", "ratio");
    std::printf("%s\n", QByteArray(178, '-').constData());
    for (const QString &line : rows) {
        const QStringList f = line.split(u'\t');
        if (f.size() < 12)
            continue;
        std::printf("%-36s %-22s %-10s %6s %8s | %10s %8s %7s | %10s %8s %7s | %9s %8s %7s\n", qPrintable(f[1]),
                    qPrintable(f[2]), qPrintable(f[3]), qPrintable(f[4]), qPrintable(f[5]),
                    qPrintable(mark(f[6], kFirstTarget)), qPrintable(f[7]), qPrintable(ratio(f[6], f[7])),
                    qPrintable(mark(f[8], kNextTarget)), qPrintable(f[9]), qPrintable(ratio(f[8], f[9])),
                    qPrintable(mark(f[10], kCountTarget)), qPrintable(f[11]), qPrintable(ratio(f[10], f[11])));
    }
    std::printf("targets: first page < 200 ms, next page < 100 ms, count < 500 ms, ours <= 1.3x the engine alone (or "
                "within 2 ms of it); \"!\" marks a miss. \"-\": no next page, no statement (a spooled page), or a page "
                "over --replay-limit not run again.\n");
}

// Every miss of the table: a line per list, order and engine that missed (its missed targets
// with their figures), the number of misses by target, and the failures.
void printMisses(const QStringList &rows, const QStringList &failures)
{
    const struct
    {
        const char *name;
        int column;
        double target;
    } figures[] = {{"first page", 6, kFirstTarget}, {"next page", 8, kNextTarget}, {"count", 10, kCountTarget}};
    QStringList lines;
    QMap<QString, int> byTarget;
    for (const QString &line : rows) {
        const QStringList f = line.split(u'\t');
        if (f.size() < 12)
            continue;
        QStringList missed;
        for (const auto &g : figures) {
            bool a = false, b = false;
            const double ours = f[g.column].toDouble(&a), engine = f[g.column + 1].toDouble(&b);
            const QString name = QLatin1String(g.name);
            if (a && ours >= g.target) {
                missed << QStringLiteral("%1 %2 ms (< %3)").arg(name).arg(ours, 0, 'f', 1).arg(g.target);
                ++byTarget[QStringLiteral("%1 < %2 ms").arg(name).arg(g.target)];
            }
            if (a && b && ratioMisses(ours, engine)) {
                missed << QStringLiteral("%1 %2x the engine (%3 / %4 ms)")
                              .arg(name)
                              .arg(ours / engine, 0, 'f', 2)
                              .arg(ours, 0, 'f', 1)
                              .arg(engine, 0, 'f', 1);
                ++byTarget[QStringLiteral("%1 <= %2x the engine").arg(name).arg(kRatioTarget)];
            }
        }
        if (!missed.isEmpty())
            lines << QStringLiteral("%1  %2  %3  %4")
                         .arg(f[1].leftJustified(36), f[2].leftJustified(22), f[3].leftJustified(10),
                              missed.join(QStringLiteral("; ")));
    }
    QStringList counts;
    for (auto it = byTarget.cbegin(); it != byTarget.cend(); ++it)
        counts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    std::printf("\nmisses: %lld of %lld lines (%s)\n", static_cast<long long>(lines.size()),
                static_cast<long long>(rows.size()), qPrintable(counts.join(QStringLiteral(", "))));
    for (const QString &m : lines)
        std::printf("  %s\n", qPrintable(m));
    if (!failures.isEmpty()) {
        std::printf("failures: %lld\n", static_cast<long long>(failures.size()));
        for (const QString &line : failures)
            std::printf("  %s\n", qPrintable(line.section(u'\t', 1).replace(u'\t', QStringLiteral("  "))));
    }
}

// The load average over the last minute (Linux), to read the figures by.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(u' ', 0, 0)
                                          : QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Every list at a million documents and treatments, sorted every way, on SQLite and PostgreSQL, beside the engine "
        "alone running the same statements. The archives are filled once and cached (--cache)."));
    p.addHelpOption();
    p.addOption({QStringLiteral("pg"), QStringLiteral("PostgreSQL host:port (default: TARVANE_TEST_PG)"), QStringLiteral("hp")});
    p.addOption({QStringLiteral("postgres"), QStringLiteral("run PostgreSQL (on --pg or TARVANE_TEST_PG)")});
    p.addOption({QStringLiteral("sqlite"), QStringLiteral("run SQLite (default unless --pg/--postgres alone)")});
    p.addOption({QStringLiteral("engine"), QStringLiteral("one engine in this process (sqlite or postgresql)"),
                 QStringLiteral("name")});
    p.addOption({QStringLiteral("cache"), QStringLiteral("cache folder (default TARVANE_BENCH_CACHE or ~/.cache/tarvane-bench)"),
                 QStringLiteral("dir")});
    p.addOption({QStringLiteral("docs"), QStringLiteral("documents"), QStringLiteral("n"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("treatments"), QStringLiteral("treatments"), QStringLiteral("n"), QStringLiteral("1000000")});
    p.addOption({QStringLiteral("folders"), QStringLiteral("folders"), QStringLiteral("n"), QStringLiteral("10000")});
    p.addOption({QStringLiteral("per-folder"), QStringLiteral("treatments per treatment folder"), QStringLiteral("n"),
                 QStringLiteral("10000")});
    p.addOption({QStringLiteral("runs"),
                 QStringLiteral("most runs of each list and order (the best counts; a figure stops once settled)"),
                 QStringLiteral("n"), QStringLiteral("3")});
    p.addOption({QStringLiteral("lists"), QStringLiteral("only the lists whose name matches"), QStringLiteral("regex")});
    p.addOption({QStringLiteral("orders"), QStringLiteral("only the orders that match"), QStringLiteral("regex")});
    p.addOption({QStringLiteral("packet-rows"), QStringLiteral("rows of a packet (default: the server's, [Limits] PacketRows)"),
                 QStringLiteral("n")});
    p.addOption({QStringLiteral("replay-limit"),
                 QStringLiteral("pages of ours over this many ms are not run again by the engine (0: all)"), QStringLiteral("ms"),
                 QStringLiteral("5000")});
    p.addOption({QStringLiteral("ascending"),
                 QStringLiteral("descending orders only for the first column of each list (the name or the key)")});
    p.addOption({QStringLiteral("refill"), QStringLiteral("fill the archives again")});
    p.addOption({QStringLiteral("fill-only"), QStringLiteral("fill (or check) the cached archives, measure nothing")});
    p.process(app);

    if (p.isSet(QStringLiteral("engine")))
        return measureEngine(p, p.value(QStringLiteral("engine")));

    QStringList engines;
    const bool pg = p.isSet(QStringLiteral("pg")) || p.isSet(QStringLiteral("postgres"));
    if (p.isSet(QStringLiteral("sqlite")) || !pg)
        engines << QStringLiteral("sqlite");
    if (pg || (!p.isSet(QStringLiteral("sqlite")) && !qEnvironmentVariable("TARVANE_TEST_PG").isEmpty()))
        engines << QStringLiteral("postgresql");
    // The engines at once, each in its own process: the whole run takes as long as the slower.
    QElapsedTimer wall;
    wall.start();
    const QString loadBefore = loadAverage();
    struct Child
    {
        QString engine;
        QProcess process;
        QByteArray pending;
        double seconds = 0;
    };
    std::vector<std::unique_ptr<Child>> children;
    QStringList rows, failures;
    int status = 0, running = 0;
    QEventLoop loop;
    for (const QString &engine : engines) {
        auto child = std::make_unique<Child>();
        Child *c = child.get();
        c->engine = engine;
        const auto readLines = [c, &rows, &failures] {
            c->pending += c->process.readAllStandardOutput();
            qsizetype nl;
            while ((nl = c->pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(c->pending.left(nl));
                c->pending.remove(0, nl + 1);
                if (line.startsWith(QLatin1String("ROW\t"))) {
                    rows << line;
                    const QStringList f = line.split(u'\t');
                    // The progress: the figures, then the runs and seconds the line took.
                    std::fprintf(stderr, "  %s | %s runs, %s s\n", qPrintable(f.mid(1, 11).join(QStringLiteral(" | "))),
                                 qPrintable(f.value(12)), qPrintable(f.value(13)));
                } else if (line.startsWith(QLatin1String("FAIL\t"))) {
                    failures << line;
                    std::fprintf(stderr, "  %s\n",
                                 qPrintable(line.section(u'\t', 1).replace(u'\t', QStringLiteral(" | "))));
                } else {
                    std::printf("%s\n", qPrintable(line));
                    std::fflush(stdout);
                }
            }
        };
        QObject::connect(&c->process, &QProcess::readyReadStandardOutput, &loop, readLines);
        QObject::connect(&c->process, &QProcess::finished, &loop, [c, readLines, &wall, &status, &running, &loop] {
            readLines();
            c->seconds = wall.nsecsElapsed() / 1e9;
            if (c->process.exitStatus() != QProcess::NormalExit || c->process.exitCode() != 0)
                status = std::max(1, c->process.exitCode());
            if (--running == 0)
                loop.quit();
        });
        QStringList args = app.arguments().mid(1);
        args << QStringLiteral("--engine") << engine;
        c->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        c->process.start(app.applicationFilePath(), args);
        if (!c->process.waitForStarted()) {
            failures << QStringLiteral("FAIL\t%1: %2").arg(engine, c->process.errorString());
            status = 1;
            continue;
        }
        ++running;
        children.push_back(std::move(child));
    }
    if (running > 0)
        loop.exec();
    for (const auto &c : children)
        if (c->process.exitStatus() != QProcess::NormalExit || c->process.exitCode() != 0)
            failures << QStringLiteral("FAIL\t%1 ended with status %2").arg(c->engine).arg(c->process.exitCode());

    // Engines side by side: each list and order on every engine before the next.
    QStringList keys, table;
    for (const QString &row : rows)
        if (!keys.contains(row.section(u'\t', 1, 2)))
            keys << row.section(u'\t', 1, 2);
    for (const QString &key : keys)
        for (const QString &row : rows)
            if (row.section(u'\t', 1, 2) == key)
                table << row;
    printTable(table);
    printMisses(table, failures);
    QStringList took;
    for (const auto &c : children)
        took << QStringLiteral("%1 %2 min").arg(c->engine).arg(c->seconds / 60, 0, 'f', 1);
    std::printf("whole run: %.1f min (%s), load average %s at the start, %s at the end\n", wall.nsecsElapsed() / 6e10,
                qPrintable(took.join(QStringLiteral(", "))), qPrintable(loadBefore), qPrintable(loadAverage()));
    return status;
}
