// What the scanning window and the scanning helper program (apps/TarvaneScan) say to each other:
// the device and option records, and one report per line on the helper's standard output
// (a keyword, then tab-separated percent-coded fields). SANE itself is known only to the helper.
#pragma once

#include "imaging/imagelimits.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QIODevice;

namespace imaging {

// Names of the standard SANE options the window shows.
namespace scanoption {
inline const QString mode = QStringLiteral("mode");
inline const QString source = QStringLiteral("source");
inline const QString resolution = QStringLiteral("resolution");
inline const QString duplex = QStringLiteral("duplex");
inline const QString bottomRightX = QStringLiteral("br-x");
inline const QString bottomRightY = QStringLiteral("br-y");
} // namespace scanoption

struct ScanDevice {
    QString name;
    QString vendor;
    QString model;
    QString type;
    QString label() const;
};

struct ScanOption {
    enum Kind { Bool, Int, Fixed, String, Other };
    QString name;
    QString title;
    Kind kind = Other;
    QVariant value;
    QStringList choices;   // string lists
    QList<double> values;  // word lists
    double min = 0;
    double max = 0;
    bool hasRange = false;
    bool active = true;
    bool settable = true;
    bool isChoice() const { return !choices.isEmpty() || !values.isEmpty(); }
};

// Option values in the order they are applied; a later value of a name replaces the earlier.
using ScanSettings = QList<QPair<QString, QVariant>>;

namespace scanline {
// Reports of the helper. Every job ends with exactly one of End, Done, Cancelled or Error.
inline constexpr char Device[] = "device";         // name vendor model type
inline constexpr char Option[] = "option";         // see optionFields
inline constexpr char Refused[] = "refused";       // option-name message index: a setting refused (index: its place)
inline constexpr char PageStarted[] = "page-started"; // number (1 for the job's first page)
inline constexpr char Progress[] = "progress";     // percent of the page, -1 when the length is unknown
inline constexpr char Page[] = "page";             // file: a page complete under its final name
inline constexpr char End[] = "end";               // a listing is complete
inline constexpr char Done[] = "done";             // a scan is complete
inline constexpr char Cancelled[] = "cancelled";   // a scan stopped on the window's request
inline constexpr char Error[] = "error";           // message in the interface's language
} // namespace scanline

// What the window writes on the helper's standard input during a scan.
inline constexpr char kCancelCommand[] = "cancel\n";

struct ScanLine {
    QByteArray keyword;
    QStringList fields;
    QString field(int i) const { return fields.value(i); }
};

QByteArray encodeScanLine(const char *keyword, const QStringList &fields = {});
// A line without its end of line; an empty keyword for an empty line.
ScanLine decodeScanLine(const QByteArray &line);

// The longest report line the window takes, its end of line included. The longest real one, an
// option with its lists, is a few kilobytes; anything longer is a helper gone wrong, and reading
// on would buffer it without end.
inline constexpr qsizetype kMaxScanLineBytes = 64 * 1024;
enum class ScanLineRead { Line, None, TooLong };
// Takes the next complete report line from device into line. None while no whole line is there
// yet; TooLong when the next line, complete or not, is longer than kMaxScanLineBytes (the caller
// ends the job).
ScanLineRead readScanLine(QIODevice &device, QByteArray *line);

// The page file a "page" report names, as the window will keep it (folder + its name) when it is
// an existing regular file, no link, lying directly in folder once both are resolved; empty for
// any other path, which the window must neither keep nor later delete or rewrite.
QString acceptedPageFile(const QString &folder, const QString &reported);

QStringList deviceFields(const ScanDevice &device);
ScanDevice deviceFromFields(const QStringList &fields);
QStringList optionFields(const ScanOption &option);
ScanOption optionFromFields(const QStringList &fields);

// "name=value" for the helper's command line, and back.
QString settingArgument(const QString &name, const QVariant &value);
QPair<QString, QString> settingFromArgument(const QString &argument);

} // namespace imaging
