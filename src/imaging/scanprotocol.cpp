/*
 * Converts devices, options and settings to and from the text exchanged with the scanning helper.
 * A line is a keyword and tab-separated fields ended by a newline, with each field percent-coded
 * so that its text cannot contain either separator. Settings travel as name=value program
 * arguments instead. The writing and reading functions form pairs that depend on the same field
 * order, so a change to one side needs the same change in the other. It also bounds the line
 * length and checks reported page paths.
 */
#include "imaging/scanprotocol.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

namespace imaging {
namespace {

// Tabs, newlines and percent signs are coded, while the listed characters stay readable: "a\tb"
// becomes "a%09b".
QByteArray encodeField(const QString &text)
{
    return text.toUtf8().toPercentEncoding(" /:()+=@._-");
}

QString decodeField(const QByteArray &field)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

// A list inside one field: its entries percent-coded again, joined by commas.
QString joinList(const QStringList &items)
{
    QStringList coded;
    for (const QString &item : items)
        coded << QString::fromLatin1(item.toUtf8().toPercentEncoding());
    return coded.join(u',');
}

// Undoes joinList() on a field that decodeField() has already decoded once. A comma inside an
// entry is still "%2C" at this point, so splitting at commas is exact.
QStringList splitList(const QString &field)
{
    QStringList items;
    // Splitting an empty string would give one empty entry instead of an empty list.
    if (field.isEmpty())
        return items;
    for (const QString &item : field.split(u','))
        items << QString::fromUtf8(QByteArray::fromPercentEncoding(item.toLatin1()));
    return items;
}

// Seventeen significant digits let a double come back from its text unchanged.
QString number(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

QString ScanDevice::label() const
{
    // simplified() removes the gaps left by an empty vendor or model.
    return QStringLiteral("%1 %2 (%3)").arg(vendor, model, name).simplified();
}

QByteArray encodeScanLine(const char *keyword, const QStringList &fields)
{
    QByteArray line(keyword);
    for (const QString &f : fields)
        line += '\t' + encodeField(f);
    return line + '\n';
}

ScanLine decodeScanLine(const QByteArray &line)
{
    ScanLine result;
    // Trimming also takes off trailing tabs, so empty fields at the end of a line disappear; the
    // readers below use value(), which gives an empty string for a missing field.
    const QList<QByteArray> parts = line.trimmed().split('\t');
    result.keyword = parts.value(0);
    for (qsizetype i = 1; i < parts.size(); ++i)
        result.fields << decodeField(parts[i]);
    return result;
}

// Does not wait: None means that no full line has arrived yet. TooLong is also reported for an
// unfinished line that outgrew the bound, so a helper that sends no newline cannot fill memory.
ScanLineRead readScanLine(QIODevice &device, QByteArray *line)
{
    if (!device.canReadLine())
        return device.bytesAvailable() > kMaxScanLineBytes ? ScanLineRead::TooLong : ScanLineRead::None;
    // At most the bound, its end of line included (this form of readLine keeps room for a '\0').
    line->resize(kMaxScanLineBytes + 1);
    const qint64 n = device.readLine(line->data(), kMaxScanLineBytes + 1);
    line->resize(qMax<qint64>(0, n));
    return line->endsWith('\n') ? ScanLineRead::Line : ScanLineRead::TooLong;
}

// Returns an empty string unless the report is an absolute path to an existing regular file, not a
// link, lying directly in the folder.
QString acceptedPageFile(const QString &folder, const QString &reported)
{
    const QString home = QFileInfo(folder).canonicalFilePath();
    const QFileInfo page(reported);
    if (home.isEmpty() || reported.isEmpty() || !page.isAbsolute() || page.isSymLink() || !page.isFile())
        return {};
    // The folder the file lies in, resolved: "..", doubled slashes and linked folders on the way
    // all come out here.
    const QString in = QFileInfo(page.absolutePath()).canonicalFilePath();
    const QString file = page.canonicalFilePath();
    if (in != home || file != in + u'/' + page.fileName())
        return {};
    // The answer uses the caller's spelling of the folder: if /tmp/s links to /data/s, a report of
    // /data/s/p1 comes back as /tmp/s/p1.
    return QDir(folder).absoluteFilePath(page.fileName());
}

QStringList deviceFields(const ScanDevice &device)
{
    return {device.name, device.vendor, device.model, device.type};
}

ScanDevice deviceFromFields(const QStringList &fields)
{
    return {fields.value(0), fields.value(1), fields.value(2), fields.value(3)};
}

QStringList optionFields(const ScanOption &o)
{
    QStringList values;
    for (const double v : o.values)
        values << number(v);
    QString value;
    if (o.value.isValid())
        value = o.kind == ScanOption::Bool ? QString::number(int(o.value.toBool()))
                : o.kind == ScanOption::String ? o.value.toString()
                                               : number(o.value.toDouble());
    // The fourth field tells whether there is a value at all, which keeps an unset option apart
    // from one holding an empty string.
    return {o.name, o.title, QString::number(int(o.kind)), o.value.isValid() ? QStringLiteral("1") : QStringLiteral("0"),
            value, QString::number(int(o.active)), QString::number(int(o.settable)), QString::number(int(o.hasRange)),
            number(o.min), number(o.max), joinList(o.choices), joinList(values)};
}

ScanOption optionFromFields(const QStringList &f)
{
    ScanOption o;
    o.name = f.value(0);
    o.title = f.value(1);
    const int kind = f.value(2).toInt();
    // The number is checked before the cast, so a kind outside the enum is read as Other.
    o.kind = kind >= ScanOption::Bool && kind <= ScanOption::Other ? ScanOption::Kind(kind) : ScanOption::Other;
    if (f.value(3) == u"1") {
        switch (o.kind) {
        case ScanOption::Bool: o.value = f.value(4) == u"1"; break;
        case ScanOption::String: o.value = f.value(4); break;
        default: o.value = f.value(4).toDouble(); break;
        }
    }
    o.active = f.value(5) == u"1";
    o.settable = f.value(6) == u"1";
    o.hasRange = f.value(7) == u"1";
    o.min = f.value(8).toDouble();
    o.max = f.value(9).toDouble();
    o.choices = splitList(f.value(10));
    for (const QString &v : splitList(f.value(11)))
        o.values << v.toDouble();
    return o;
}

// A Bool is written as 1 or 0 and a Double through number(), so 300.0 for "resolution" gives
// "resolution=300".
QString settingArgument(const QString &name, const QVariant &value)
{
    const QString text = value.typeId() == QMetaType::Bool ? QString::number(int(value.toBool()))
                         : value.typeId() == QMetaType::Double ? number(value.toDouble())
                                                                : value.toString();
    return name + u'=' + text;
}

QPair<QString, QString> settingFromArgument(const QString &argument)
{
    // The first "=" separates, so a value may contain more of them but a name may not: "a=b=c"
    // gives "a" and "b=c".
    const qsizetype at = argument.indexOf(u'=');
    if (at < 0)
        return {argument, QString()};
    return {argument.left(at), argument.mid(at + 1)};
}

} // namespace imaging
