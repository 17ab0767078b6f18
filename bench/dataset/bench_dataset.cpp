// Dataset speed and memory against plain containers holding the same values: loading
// 200,000 rows of 8 fields from a data packet, sorting by a text and by an integer column
// through a local index, and locating 10,000 keys. Run by hand in a release build.
#include "data/datapacket.h"
#include "data/dataset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
constexpr int Rows = 200000;
constexpr int Keys = 10000;

// One row of the plain side, with the same eight values as a dataset row. Its texts are UTF-16,
// two bytes a character, as in the count of raw bytes.
struct PlainRow
{
    qint32 id;
    qint32 code;
    std::u16string name;
    std::u16string city;
    double price;
    qint64 amount; // x 10,000
    qint32 day;
    bool active;
};

// Bytes the C library has handed out and not yet got back. The difference of two readings is the
// size of what was built between them and is still alive.
size_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // small blocks and mmapped large ones
}

// A word of lower-case letters, both lengths included: bounded() excludes its limit, hence the +
// 1. For 6 and 18 it draws 0 to 12 and adds 6.
QString randomWord(QRandomGenerator &rng, int minLen, int maxLen)
{
    const int n = minLen + int(rng.bounded(maxLen - minLen + 1));
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QChar(u'a' + rng.bounded(26));
    return s;
}

// The ratio is the dataset's time over the plain one, so above 1 means that the dataset is slower:
// 30 ms against 10 ms print 3.00.
void report(const char *what, qint64 oursNs, qint64 plainNs)
{
    std::printf("%-34s dataset %8.1f ms   plain %8.1f ms   ratio %.2f\n", what, oursNs / 1e6, plainNs / 1e6,
                plainNs > 0 ? double(oursNs) / double(plainNs) : 0.0);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The fixed seed makes the data and the keys the same on every run, so figures of different
    // runs can be compared.
    QRandomGenerator rng(2026);

    // Source values, shared by both sides.
    std::vector<qint32> ids(Rows), codes(Rows);
    // Ids and codes are shuffled runs of consecutive numbers, so no value occurs twice and the
    // rows do not arrive already sorted. A code therefore identifies exactly one row.
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(1));
    std::iota(codes.begin(), codes.end(), 1000000);
    std::shuffle(codes.begin(), codes.end(), std::mt19937(2));
    std::vector<QString> names(Rows), cities(Rows);
    std::vector<double> prices(Rows);
    std::vector<qint64> amounts(Rows);
    std::vector<qint32> days(Rows);
    size_t rawBytes = 0;
    for (int i = 0; i < Rows; ++i) {
        names[size_t(i)] = randomWord(rng, 6, 18);
        cities[size_t(i)] = randomWord(rng, 4, 10);
        prices[size_t(i)] = rng.generateDouble() * 1000;
        // Scaled by 10,000, so 12345678 stands for 1234.5678; the dataset gets it through
        // Currency::fromScaled and the plain row keeps the integer.
        amounts[size_t(i)] = qint64(rng.bounded(100000000));
        days[size_t(i)] = 2450000 + int(rng.bounded(20000));
        // The bare size of the values without lengths, padding or pointers. A name of 10 and a
        // city of 6 letters give 8 + 20 + 12 + 21 = 61 bytes. Both memory figures at the end are
        // divided by this total.
        rawBytes += 4 + 4 + size_t(names[size_t(i)].size()) * 2 + size_t(cities[size_t(i)].size()) * 2 + 8 + 8 + 4 + 1;
    }

    // The text sizes of 20 and 10 leave room for the longest generated name, 18 letters, and city,
    // 10 letters. The order must match the values in addRow() and the column number used in
    // valueAt() below.
    const FieldDefs defs = {{QStringLiteral("Id"), FieldType::Integer}, {QStringLiteral("Code"), FieldType::Integer},
                            {QStringLiteral("Name"), FieldType::String, 20}, {QStringLiteral("City"), FieldType::String, 10},
                            {QStringLiteral("Price"), FieldType::Float}, {QStringLiteral("Amount"), FieldType::Currency},
                            {QStringLiteral("Day"), FieldType::Date}, {QStringLiteral("Active"), FieldType::Boolean}};
    DataPacketWriter writer(defs);
    for (int i = 0; i < Rows; ++i)
        writer.addRow({ids[size_t(i)], codes[size_t(i)], names[size_t(i)], cities[size_t(i)], prices[size_t(i)],
                       QVariant::fromValue(Currency::fromScaled(amounts[size_t(i)])), QDate::fromJulianDay(days[size_t(i)]),
                       (i & 1) == 0});
    // Building the packet is not timed; the load figure covers only reading it into the dataset.
    const QByteArray packet = writer.finish();
    std::printf("%d rows x 8 fields, packet %.1f MB, raw values %.1f MB\n\n", Rows, packet.size() / 1e6, rawBytes / 1e6);

    QElapsedTimer t;

    // Load.
    const size_t heap0 = heapInUse();
    DataSet ds;
    t.start();
    ds.loadFromPacket(packet);
    const qint64 loadOurs = t.nsecsElapsed();
    // The packet and the source vectors are alive at both readings and so cancel out, leaving the
    // memory the dataset holds.
    const size_t heapDs = heapInUse() - heap0;

    const size_t heap1 = heapInUse();
    t.start();
    std::vector<PlainRow> plain;
    // Reserving the exact number of rows avoids regrowth during the timing and unused capacity in
    // the memory figure.
    plain.reserve(Rows);
    for (int i = 0; i < Rows; ++i)
        plain.push_back(PlainRow{ids[size_t(i)], codes[size_t(i)], names[size_t(i)].toStdU16String(),
                                 cities[size_t(i)].toStdU16String(), prices[size_t(i)], amounts[size_t(i)], days[size_t(i)],
                                 (i & 1) == 0});
    const qint64 loadPlain = t.nsecsElapsed();
    const size_t heapPlain = heapInUse() - heap1;
    report("load 200,000 rows", loadOurs, loadPlain);

    // Sort by a text column.
    std::vector<std::u16string> sortNames;
    // Copied before the timer starts. The plain side then sorts bare strings without their rows,
    // the least work a sort by name can take.
    for (const PlainRow &r : plain)
        sortNames.push_back(r.name);
    t.start();
    ds.setIndexFieldNames(QStringLiteral("Name"));
    const qint64 sortTextOurs = t.nsecsElapsed();
    t.start();
    std::sort(sortNames.begin(), sortNames.end());
    const qint64 sortTextPlain = t.nsecsElapsed();
    report("sort by text (local index)", sortTextOurs, sortTextPlain);
    // Column 2 is Name, counted from 0. The test catches a dataset order that differs from plain
    // code unit order at the first row; rows with equal names cannot trip it, because only the
    // text is compared.
    if (ds.valueAt(0, 2).toString().toStdU16String() != sortNames.front())
        std::printf("  ! different first row\n");

    // Sort by an integer column.
    std::vector<qint32> sortCodes = codes;
    t.start();
    ds.setIndexFieldNames(QStringLiteral("Code"));
    const qint64 sortIntOurs = t.nsecsElapsed();
    t.start();
    std::sort(sortCodes.begin(), sortCodes.end());
    const qint64 sortIntPlain = t.nsecsElapsed();
    report("sort by integer (local index)", sortIntOurs, sortIntPlain);

    // Locate 10,000 keys (the first call builds the key table, counted here).
    std::vector<qint32> keys(Keys);
    // Keys are taken from existing codes, possibly repeated, so every search should succeed and
    // both sides should count 10,000.
    for (int i = 0; i < Keys; ++i)
        keys[size_t(i)] = codes[size_t(rng.bounded(Rows))];
    // Leaves the order by Code before the timer starts, so that the searches do not run on the
    // index made for the sort.
    ds.setIndexFieldNames(QString());
    int found = 0;
    t.start();
    for (qint32 k : keys)
        found += ds.locate(QStringLiteral("Code"), k) ? 1 : 0;
    const qint64 locOurs = t.nsecsElapsed();
    t.start();
    // Building the map is inside the timing, to match the key table that the dataset builds on its
    // first call.
    std::unordered_map<qint32, int> byCode;
    byCode.reserve(Rows);
    for (int i = 0; i < Rows; ++i)
        byCode.emplace(plain[size_t(i)].code, i);
    int foundPlain = 0;
    for (qint32 k : keys)
        foundPlain += byCode.count(k) ? 1 : 0;
    const qint64 locPlain = t.nsecsElapsed();
    report("Locate 10,000 integer keys", locOurs, locPlain);

    // Drawn from the names in the same way. The counters are not reset, so after this step both
    // should stand at 20,000.
    std::vector<QString> textKeys(Keys);
    for (int i = 0; i < Keys; ++i)
        textKeys[size_t(i)] = names[size_t(rng.bounded(Rows))];
    t.start();
    for (const QString &k : textKeys)
        found += ds.locate(QStringLiteral("Name"), k) ? 1 : 0;
    const qint64 locTextOurs = t.nsecsElapsed();
    t.start();
    std::unordered_map<std::u16string, int> byName;
    byName.reserve(Rows);
    // Names may repeat; emplace() then keeps the first row. count() gives 0 or 1 either way, so
    // the number found is not affected.
    for (int i = 0; i < Rows; ++i)
        byName.emplace(plain[size_t(i)].name, i);
    for (const QString &k : textKeys)
        foundPlain += byName.count(k.toStdU16String()) ? 1 : 0;
    const qint64 locTextPlain = t.nsecsElapsed();
    report("Locate 10,000 text keys", locTextOurs, locTextPlain);
    // Compares how many keys were found, not which rows they led to.
    if (found != foundPlain)
        std::printf("  ! found %d, plain %d\n", found, foundPlain);

    // These figures are heap differences taken right after each load, before any index or key
    // table exists.
    std::printf("\nmemory after load: dataset %.1f MB (%.2f x raw), plain rows %.1f MB (%.2f x raw)\n",
                heapDs / 1e6, double(heapDs) / double(rawBytes), heapPlain / 1e6, double(heapPlain) / double(rawBytes));
    // This one is the dataset's own count from memoryUsed(), not a heap difference, so it is
    // measured differently from the line above.
    std::printf("dataset after sorting and locating (key table included): %.1f MB (%.2f x raw)\n",
                ds.memoryUsed() / 1e6, double(ds.memoryUsed()) / double(rawBytes));
    return 0;
}
