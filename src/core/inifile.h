// Machine-local settings files with Windows ini semantics: "[section]" lines, "key=value" lines,
// section and key names compared without regard to case, keys may hold blanks ("User name"),
// values are not escaped. Text is UTF-8 (a byte-order mark is accepted on reading).
//
// Like the platform's ini routines, every call reads the file afresh and every write goes to
// disk at once (written to a temporary file and renamed), so two IniFile objects on one file
// always agree. Layout, comments (";" lines) and the spelling of existing keys are kept.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class IniFile
{
public:
    explicit IniFile(QString fileName);

    const QString &fileName() const { return m_fileName; }

    // The value of the first key of that name in the first section of that name, with
    // surrounding blanks (and one pair of matching quotes) removed; defaultValue when absent.
    QString readString(const QString &section, const QString &key, const QString &defaultValue = QString()) const;
    // defaultValue when absent or not a decimal integer.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // "1"/"True" are true, "0"/"False" are false (any case); defaultValue otherwise.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList readSections() const;
    QStringList readSection(const QString &section) const;  // key names, in file order
    QList<QPair<QString, QString>> readSectionValues(const QString &section) const;

    // The writers return false when the file could not be written. Line breaks in a value
    // would split the line, so they are written as blanks.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);  // "1" / "0"
    bool deleteKey(const QString &section, const QString &key);
    bool eraseSection(const QString &section);

private:
    QString m_fileName;
};

// The text form in which settings are stored: Booleans "True"/"False", integers in decimal,
// strings as they are, a null value as the empty text.
QString SettingText(const QVariant &value);

// Reads ConfigFile(): always a string variant, the text form of Default when the key is absent.
QVariant ReadSetting(const QString &Section, const QString &Identifier, const QVariant &Default);
// Writes SettingText(pData) into ConfigFile(), creating the file, section or key as needed.
void SaveSetting(const QString &Section, const QString &Identifier, const QVariant &pData);
