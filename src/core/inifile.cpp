/*
 * Treats an ini file as a list of text lines and parses single lines on demand, without building a
 * model of the file. A keyed read goes through loadLines, findSection and findKey, then parses the
 * hit. A write searches the same way under g_writeMutex, changes the list and hands all of it to
 * saveLines. Because both sides share one search, a write changes the very key a read would
 * return. An IniFile holds only the file name; the last two functions apply it to ConfigFile().
 */
#include "core/inifile.h"

#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>

namespace {

// Writers of one process take this lock around read-modify-write, so concurrent writers of
// the same file never lose each other's keys. Two programs never share one ini file.
QMutex g_writeMutex;

enum class LineKind { Other, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QString name;   // section name or key, trimmed
    QString value;  // for keys
};

// The file's lines; ok is false when the file exists but cannot be read, so a writer never
// replaces a file it could not read.
QStringList loadLines(const QString &fileName, bool *ok = nullptr)
{
    QFile file(fileName);
    if (ok)
        *ok = true;
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file counts as an empty one, so the first write can create it; a file that
        // exists but will not open is reported as unreadable.
        if (ok)
            *ok = !file.exists();
        return {};
    }
    QByteArray data = file.readAll();
    if (ok && file.error() != QFileDevice::NoError)
        *ok = false;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QString text = QString::fromUtf8(data);
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Text ending in a line break splits into one extra empty item: "a\nb\n" gives a, b and an
    // empty one. Dropping it keeps saveLines, which ends every line with '\n', from adding a blank
    // line per write.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool saveLines(const QString &fileName, const QStringList &lines)
{
    const QFileInfo info(fileName);
    if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (const QString &line : lines) {
        data += line.toUtf8();
        data += '\n';
    }
    // Only commit() replaces the target. After a short write it is not reached, and QSaveFile
    // discards its temporary file, leaving the old contents in place.
    return file.write(data) == data.size() && file.commit();
}

QString unquote(QString value)
{
    // A lone quote is too short to be a pair and stays. Blanks inside the quotes survive because
    // parse trims before calling this.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

ParsedLine parse(const QString &raw)
{
    ParsedLine p;
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        p.kind = LineKind::Section;
        // For "[Global]" close is 7, so six characters are taken from index 1. Without a closing
        // bracket the length is -1, which makes mid() take the rest of the line.
        p.name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
        return p;
    }
    if (line.startsWith(QLatin1Char(';')))
        return p;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Covers both no '=' (-1) and a line that starts with it (0), which would have an empty key
    // name.
    if (eq <= 0)
        return p;
    p.kind = LineKind::Key;
    p.name = line.left(eq).trimmed();
    p.value = unquote(line.mid(eq + 1).trimmed());
    return p;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Line range [begin, end) of the body of the first section of that name; begin is -1 when absent.
struct SectionRange
{
    qsizetype header = -1;
    qsizetype begin = -1;
    qsizetype end = -1;
};

SectionRange findSection(const QStringList &lines, const QString &section)
{
    SectionRange r;
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine p = parse(lines[i]);
        if (p.kind != LineKind::Section)
            continue;
        // The next heading ends the body, even one of the same name. With [A], x=1, [B] the range
        // of A is header 0, begin 1, end 2.
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (sameName(p.name, wanted)) {
            r.header = i;
            r.begin = i + 1;
        }
    }
    if (r.header >= 0)
        r.end = lines.size();
    return r;
}

qsizetype findKey(const QStringList &lines, const SectionRange &r, const QString &key)
{
    const QString wanted = key.trimmed();
    // An absent section has begin -1, so the loop does not run and callers can pass findSection's
    // result unchecked.
    for (qsizetype i = r.begin; i >= 0 && i < r.end; ++i) {
        const ParsedLine p = parse(lines[i]);
        if (p.kind == LineKind::Key && sameName(p.name, wanted))
            return i;
    }
    return -1;
}

QString oneLine(QString text)
{
    // The pair goes first so that a Windows line break becomes one blank, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

IniFile::IniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const QStringList lines = loadLines(m_fileName);
    const qsizetype i = findKey(lines, findSection(lines, section), key);
    return i < 0 ? defaultValue : parse(lines[i]).value;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    bool ok = false;
    // An absent key reads as empty text, which toInt rejects, as it does a number outside the
    // range of int; both give defaultValue.
    const int v = readString(section, key).toInt(&ok);
    return ok ? v : defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    const QString v = readString(section, key);
    if (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v == QLatin1String("0") || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

bool IniFile::sectionExists(const QString &section) const
{
    return findSection(loadLines(m_fileName), section).header >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    const QStringList lines = loadLines(m_fileName);
    return findKey(lines, findSection(lines, section), key) >= 0;
}

QStringList IniFile::readSections() const
{
    QStringList result;
    for (const QString &line : loadLines(m_fileName)) {
        const ParsedLine p = parse(line);
        if (p.kind != LineKind::Section)
            continue;
        bool seen = false;
        for (const QString &s : std::as_const(result))
            seen = seen || sameName(s, p.name);
        if (!seen)
            result << p.name;
    }
    return result;
}

QStringList IniFile::readSection(const QString &section) const
{
    QStringList keys;
    for (const auto &kv : readSectionValues(section))
        keys << kv.first;
    return keys;
}

QList<QPair<QString, QString>> IniFile::readSectionValues(const QString &section) const
{
    const QStringList lines = loadLines(m_fileName);
    const SectionRange r = findSection(lines, section);
    QList<QPair<QString, QString>> result;
    for (qsizetype i = r.begin; i >= 0 && i < r.end; ++i) {
        const ParsedLine p = parse(lines[i]);
        if (p.kind != LineKind::Key)
            continue;
        bool seen = false;
        // Later duplicates are dropped so that each pair matches what readString returns for that
        // key.
        for (const auto &kv : std::as_const(result))
            seen = seen || sameName(kv.first, p.name);
        if (!seen)
            result.append({p.name, p.value});
    }
    return result;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Held from reading to saving, since the whole file is written back. This QMutex is not
    // recursive, so nothing called below may lock it again.
    QMutexLocker lock(&g_writeMutex);
    bool readable = false;
    QStringList lines = loadLines(m_fileName, &readable);
    if (!readable)
        return false;
    const QString name = oneLine(key.trimmed());
    const QString text = oneLine(value);
    const SectionRange r = findSection(lines, section);
    if (r.header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + oneLine(section.trimmed()) + QLatin1Char(']');
        lines << name + QLatin1Char('=') + text;
        return saveLines(m_fileName, lines);
    }
    const qsizetype i = findKey(lines, r, key);
    if (i >= 0) {
        // The name comes from the file, so writing "user name" leaves an existing "User name"
        // spelled as it was.
        lines[i] = parse(lines[i]).name + QLatin1Char('=') + text;
    } else {
        qsizetype at = r.end;
        // Steps back over blank lines at the section's end, so the gap before the next heading
        // stays below the new key. With [A], x=1, a blank line and [B], end is 3 and the key goes
        // in at 2.
        while (at > r.begin && lines[at - 1].trimmed().isEmpty())
            --at;
        lines.insert(at, name + QLatin1Char('=') + text);
    }
    return saveLines(m_fileName, lines);
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    QMutexLocker lock(&g_writeMutex);
    bool readable = false;
    QStringList lines = loadLines(m_fileName, &readable);
    if (!readable)
        return false;
    const qsizetype i = findKey(lines, findSection(lines, section), key);
    // Nothing to delete counts as success and leaves the disk alone, so a missing file is not
    // created.
    if (i < 0)
        return true;
    lines.removeAt(i);
    return saveLines(m_fileName, lines);
}

bool IniFile::eraseSection(const QString &section)
{
    QMutexLocker lock(&g_writeMutex);
    bool readable = false;
    QStringList lines = loadLines(m_fileName, &readable);
    if (!readable)
        return false;
    const SectionRange r = findSection(lines, section);
    if (r.header < 0)
        return true;
    // Takes the heading and everything up to the next one, comments and blank lines included.
    lines.remove(r.header, r.end - r.header);
    return saveLines(m_fileName, lines);
}

QString SettingText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    // Handled before toString(), which would give lower-case "true" and "false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

QVariant ReadSetting(const QString &Section, const QString &Identifier, const QVariant &Default)
{
    // A null stored by SaveSetting leaves "key=" in the file, so it reads back as empty text and
    // Default is not used.
    return QVariant(IniFile(ConfigFile()).readString(Section, Identifier, SettingText(Default)));
}

void SaveSetting(const QString &Section, const QString &Identifier, const QVariant &pData)
{
    IniFile(ConfigFile()).writeString(Section, Identifier, SettingText(pData));
}
